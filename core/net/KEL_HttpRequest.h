#pragma once
// An incoming HTTP request (serving side) as KEL_HttpParser reads it: the
// method, URL and headers, the fields of a URL-encoded form and the parts of
// a multipart form.
//
// Ownership: the request owns its post data and every part in its part list.
// One thread uses a request at a time. Text fields keep at most 255 bytes.

#include <cstdint>
#include <string>

#include "core/net/KEL_HttpPart.h"
#include "platform/base/KEL_Object.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_List.h"

enum : int32_t {
  KEL_HTTP_METHOD_NONE = -1,
  KEL_HTTP_METHOD_GET = 0,
  KEL_HTTP_METHOD_POST = 1,
};

class KEL_HttpRequest : public KEL_Object {
 public:
  KEL_HttpRequest();
  ~KEL_HttpRequest() override;
  KEL_HttpRequest(const KEL_HttpRequest&) = delete;
  KEL_HttpRequest& operator=(const KEL_HttpRequest&) = delete;

  int32_t GetMethod() const { return m_method; }
  void SetMethod(int32_t method) { m_method = method; }
  uint32_t GetContentLength() const { return m_contentLength; }
  void SetContentLength(uint32_t length) { m_contentLength = length; }
  const char* GetUrl() const { return m_url.c_str(); }
  void SetUrl(const char* text) { m_url = KEL_HttpFieldText(text); }
  const char* GetUserAgent() const { return m_userAgent.c_str(); }
  void SetUserAgent(const char* text) { m_userAgent = KEL_HttpFieldText(text); }
  const char* GetHost() const { return m_host.c_str(); }
  void SetHost(const char* text) { m_host = KEL_HttpFieldText(text); }
  const char* GetReferer() const { return m_referer.c_str(); }
  void SetReferer(const char* text) { m_referer = KEL_HttpFieldText(text); }
  const char* GetContentType() const { return m_contentType.c_str(); }
  void SetContentType(const char* text) { m_contentType = KEL_HttpFieldText(text); }
  const char* GetPartBoundary() const { return m_partBoundary.c_str(); }
  void SetPartBoundary(const char* text) { m_partBoundary = KEL_HttpFieldText(text); }

  // One text field per form field of a URL-encoded body.
  KEL_ConfigObj* GetPostData() { return &m_postData; }
  // The parts of a multipart body in body order.
  KEL_List<KEL_HttpPart*>* GetPartList() { return &m_parts; }
  // Appends `part` (owned from now on). 0 when no node can be made; the
  // part is then deleted.
  int AddPart(KEL_HttpPart* part);

 private:
  int32_t m_method = KEL_HTTP_METHOD_NONE;
  uint32_t m_contentLength = 0;
  std::string m_url;
  std::string m_userAgent;
  std::string m_host;
  std::string m_referer;
  std::string m_contentType;
  std::string m_partBoundary;
  KEL_ConfigObj m_postData{"HttpRequestData"};
  KEL_List<KEL_HttpPart*> m_parts;
};
