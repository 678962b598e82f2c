/*
 * Writes a report's leading fields in list order, each with its stored type, and hands the texts
 * read back to the caller's cut function.
 */
#include "core/report/KEL_ReportHeader.h"

#include <type_traits>

#include "platform/config/KEL_ConfigObj.h"

int KEL_ReportHeader::Write(KEL_ConfigObj* state, std::initializer_list<Field> fields) {
  for (const Field& field : fields) {
    const int ok = std::visit(
        [&](auto value) -> int {
          // The pointer is dereferenced here, so a string field must not hold null; every other
          // alternative picks its AddField overload by its own type.
          if constexpr (std::is_same_v<decltype(value), const std::string*>)
            return state->AddField(field.name, *value);
          else
            return state->AddField(field.name, value);
        },
        field.value);
    if (!ok) return 0;
  }
  return 1;
}

void KEL_ReportHeader::ReadTexts(const KEL_ConfigObj* state, std::initializer_list<Text> texts,
                                 Cut cut) {
  for (const Text& text : texts) {
    std::string value;
    if (state->GetField(text.name, &value)) *text.text = cut(value, text.width);
  }
}
