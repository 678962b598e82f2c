#include "platform/net/KEL_HttpProxyInfo.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int ParseProxy(const std::string& value, std::string* host, uint16_t* port) {
  std::string rest = value;
  const size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest.erase(0, scheme + 3);
  const size_t slash = rest.find('/');
  if (slash != std::string::npos) rest.resize(slash);
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) rest.erase(0, at + 1);
  std::string name;
  std::string portText;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return 0;
    name = rest.substr(1, close - 1);
    std::string after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return 0;
      portText = after.substr(1);
    }
  } else {
    const size_t colon = rest.find(':');
    name = rest.substr(0, colon);
    if (colon != std::string::npos) portText = rest.substr(colon + 1);
  }
  if (name.empty()) return 0;
  unsigned long number = 80;
  if (!portText.empty()) {
    if (portText.find_first_not_of("0123456789") != std::string::npos || portText.size() > 5) return 0;
    number = std::strtoul(portText.c_str(), nullptr, 10);
    if (number == 0 || number > 65535) return 0;
  }
  *host = name;
  *port = static_cast<uint16_t>(number);
  return 1;
}

}  // namespace

int KEL_GetHttpProxyInfo(char* host, size_t length, uint16_t* port) {
  if (!host || length == 0 || !port) return 0;
  host[0] = 0;
  for (const char* variable : {"http_proxy", "HTTP_PROXY"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    std::string name;
    uint16_t number = 0;
    if (!ParseProxy(value, &name, &number)) return 0;
    if (name.size() >= length) return 0;
    std::memcpy(host, name.c_str(), name.size() + 1);
    *port = number;
    return 1;
  }
  return 0;
}
