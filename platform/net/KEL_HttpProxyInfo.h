#pragma once
// The system's HTTP proxy, as the environment names it.
//
// Any thread may call it; nothing is reported.

#include <cstddef>
#include <cstdint>

// Reads http_proxy, then HTTP_PROXY. Accepted forms: "host", "host:port",
// "scheme://host:port/path" and "scheme://user:password@host:port" (the
// credentials are dropped, never stored or reported), "[v6]:port". The port
// defaults to 80. 1 with the host (NUL-terminated, at most length - 1 bytes)
// and the port; 0 when neither variable names a usable proxy (unset, empty,
// a host that does not fit, a port that is not 1-65535), the buffer then
// holding an empty text.
int KEL_GetHttpProxyInfo(char* host, size_t length, uint16_t* port);
