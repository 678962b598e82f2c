// Fuzz target for the XML reader: the input is parsed as a document (old
// unescaped documents go through the repair pass inside the parser) with and
// without upper-casing and trimming, and every element of a parsed tree is
// visited, attributes included. The input is also taken as a value: escaped,
// wrapped in an element and parsed back it must come out unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/xml/KEL_XmlParser.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

void Visit(const KEL_XmlElement* root) {
  std::vector<const KEL_XmlElement*> pending{root};
  while (!pending.empty()) {
    const KEL_XmlElement* element = pending.back();
    pending.pop_back();
    const KEL_ConfigObj* attributes = element->GetAttributes();
    QRX_FUZZ_CHECK(attributes && attributes->GetFieldCount() == element->GetAttributeCount());
    for (size_t i = 0; i < element->GetElementCount(); ++i) pending.push_back(element->GetElementAt(i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qrxfuzz::Silence();
  const char* text = reinterpret_cast<const char*>(data);
  for (int mode = 0; mode < 2; ++mode) {
    KEL_XmlParser parser(mode, mode);
    KEL_XmlFile file;
    if (parser.LoadXmlData(text, size, &file)) {
      QRX_FUZZ_CHECK(file.GetFirstElement() != nullptr);
      Visit(file.GetFirstElement());
    } else {
      QRX_FUZZ_CHECK(file.GetFirstElement() == nullptr);
    }
  }

  std::string_view value(text, size);
  const std::string escaped = KEL_XmlEscape(value);
  const std::string document = "<v a='" + escaped + "'>" + escaped + "</v>";
  KEL_XmlParser parser(1, 1);
  KEL_XmlFile file;
  QRX_FUZZ_CHECK(parser.LoadXmlData(document.data(), document.size(), &file) == 1);
  const KEL_XmlElement* root = file.GetFirstElement();
  // Attribute values are handed out as C texts: they end at a NUL byte.
  QRX_FUZZ_CHECK(root && std::string_view(root->GetAttribute("A")) == value.substr(0, value.find('\0')));
  QRX_FUZZ_CHECK(value.empty() ? root->GetValue() == nullptr
                               : root->GetValue() && std::string_view(root->GetValue(), root->GetValueLength()) == value);
  return 0;
}
