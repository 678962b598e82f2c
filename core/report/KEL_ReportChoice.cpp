#include "core/report/KEL_ReportChoice.h"

#include "platform/config/KEL_ConfigObj.h"
#include "platform/text/KEL_Text.h"

std::string KEL_ReportChoice::Clip(const char* text, size_t max) {
  std::string out(text ? text : "");
  if (out.size() <= max) return out;
  std::string buffer(max + 1, '\0');
  KEL_StrnCpy(buffer.data(), out.c_str(), buffer.size());
  return buffer.c_str();
}

int KEL_ReportChoice::AddFields(KEL_ConfigObj* object, bool withTitle) const {
  return object->AddField("SaveReport", static_cast<int32_t>(save)) &&
                 object->AddField("ReportType", type) && object->AddField("ReportFile", file) &&
                 (!withTitle || object->AddField("ReportTitle", title))
             ? 1
             : 0;
}

void KEL_ReportChoice::ReadFields(const KEL_ConfigObj* object, size_t fileMax, size_t titleMax) {
  int32_t flag = 0;
  if (object->GetField("SaveReport", &flag)) save = flag;
  object->GetField("ReportType", &type);
  // A text without a limit is taken whole, as stored.
  const auto take = [](const std::string& text, size_t max) {
    return max == KEL_REPORT_NO_LIMIT ? text : Clip(text.c_str(), max);
  };
  std::string text;
  if (object->GetField("ReportFile", &text)) file = take(text, fileMax);
  if (object->GetField("ReportTitle", &text)) title = take(text, titleMax);
}
