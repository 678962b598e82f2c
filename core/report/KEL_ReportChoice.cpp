#include "core/report/KEL_ReportChoice.h"

#include "platform/config/KEL_ConfigObj.h"

int KEL_ReportChoice::AddFields(KEL_ConfigObj* object, bool withTitle) const {
  return object->AddField("SaveReport", static_cast<int32_t>(save)) &&
                 object->AddField("ReportType", type) && object->AddField("ReportFile", file) &&
                 (!withTitle || object->AddField("ReportTitle", title))
             ? 1
             : 0;
}
