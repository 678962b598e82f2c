// The system proxy as the environment names it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/net/KEL_HttpProxyInfo.h"

TEST(HttpProxyInfo, ReadsTheEnvironmentForms) {
  struct Case {
    const char* lower;
    const char* upper;
    int ok;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {
      {nullptr, nullptr, 0, "", 0},
      {"", nullptr, 0, "", 0},
      {"proxy.local:3128", nullptr, 1, "proxy.local", 3128},
      {"http://proxy.local/", nullptr, 1, "proxy.local", 80},
      {"http://user:secret@10.0.0.1:8080/path", nullptr, 1, "10.0.0.1", 8080},
      {"http://[::1]:3128", nullptr, 1, "::1", 3128},
      {nullptr, "UPPER:81", 1, "UPPER", 81},
      {"lower:82", "UPPER:81", 1, "lower", 82},
      {"proxy:0", nullptr, 0, "", 0},
      {"proxy:99999", nullptr, 0, "", 0},
      {"proxy:12ab", nullptr, 0, "", 0},
      {"http://:8080", nullptr, 0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lower ? c.lower : "(unset)") + " / " + (c.upper ? c.upper : "(unset)"));
    if (c.lower) {
      setenv("http_proxy", c.lower, 1);
    } else {
      unsetenv("http_proxy");
    }
    if (c.upper) {
      setenv("HTTP_PROXY", c.upper, 1);
    } else {
      unsetenv("HTTP_PROXY");
    }
    char host[256] = "junk";
    uint16_t port = 0;
    EXPECT_EQ(c.ok, KEL_GetHttpProxyInfo(host, sizeof(host), &port));
    EXPECT_STREQ(c.host, host);
    if (c.ok) {
      EXPECT_EQ(c.port, port);
    }
  }
  setenv("http_proxy", "a-rather-long-proxy-name:1", 1);
  char small[8];
  uint16_t port = 0;
  EXPECT_EQ(0, KEL_GetHttpProxyInfo(small, sizeof(small), &port));
  EXPECT_STREQ("", small);
  unsetenv("http_proxy");
}
