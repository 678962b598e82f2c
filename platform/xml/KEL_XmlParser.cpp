/*
 * Turns XML text into a tree of KEL_XmlElement by driving expat with handlers that share one
 * ParseState. LoadXmlFile reads the file into memory and hands over to LoadXmlData, which runs
 * ParseOnce and, if the document is malformed, runs it again on a repaired copy. OnStart adds a
 * new element under the innermost open one, OnText gathers characters, and OnEnd trims, decodes
 * and stores them. A handler that gives up calls Refuse, which stops expat and rules out a second
 * run. The target file receives the tree only after a successful parse.
 */
#include "platform/xml/KEL_XmlParser.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_File.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

// The stack and the texts grow and shrink together, one entry per open element. The raw pointers
// stay good while siblings are added, since a parent's vector holds unique_ptrs and not the
// elements themselves.
struct ParseState {
  XML_Parser parser = nullptr;
  bool upperCase = true;
  bool trim = true;
  std::unique_ptr<KEL_XmlElement> root;
  std::vector<KEL_XmlElement*> stack;  // open elements, owned by the tree
  std::vector<std::string> texts;      // text gathered for each open element
  std::string refusal;                 // why we stopped the parser ourselves
  size_t nodes = 0;                    // elements and attributes built
};

std::string MakeName(const XML_Char* name, bool upper) {
  std::string out(name);
  if (upper)
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The first reason wins. XML_FALSE makes the stop final and XML_Parse fail, yet expat may still
// call a handler afterwards; hence the refusal tests at the top of OnStart, OnEnd and OnText.
void Refuse(ParseState* st, const char* why) {
  if (st->refusal.empty()) st->refusal = why;
  XML_StopParser(st->parser, XML_FALSE);
}

void XMLCALL OnStart(void* userData, const XML_Char* name, const XML_Char** attrs) {
  auto* st = static_cast<ParseState*>(userData);
  if (!st->refusal.empty()) return;
  if (st->stack.size() >= KEL_XML_MAX_DEPTH) {
    Refuse(st, "elements nested too deeply");
    return;
  }
  size_t attributes = 0;
  while (attrs[attributes]) ++attributes;
  // attrs alternates names and values up to a null, so three attributes make six entries and count
  // as 1 + 6 / 2 = 4 nodes. The limit is checked before anything is built.
  st->nodes += 1 + attributes / 2;
  if (st->nodes > KEL_XML_MAX_NODES) {
    Refuse(st, "too many elements");
    return;
  }
  try {
    auto element = std::make_unique<KEL_XmlElement>(MakeName(name, st->upperCase).c_str());
    for (size_t i = 0; attrs[i] && attrs[i + 1]; i += 2)
      element->AddAttribute(MakeName(attrs[i], st->upperCase).c_str(),
                            KEL_XmlDecodeValue(attrs[i + 1]).c_str());
    KEL_XmlElement* raw;
    if (st->stack.empty()) {
      st->root = std::move(element);
      raw = st->root.get();
    } else {
      raw = st->stack.back()->AddElement(std::move(element));
      if (!raw) {
        Refuse(st, "out of memory");
        return;
      }
    }
    st->stack.push_back(raw);
    st->texts.emplace_back();
  } catch (const std::bad_alloc&) {
    // Caught here because an exception must not unwind through expat, which is C code.
    Refuse(st, "out of memory");
  }
}

void XMLCALL OnEnd(void* userData, const XML_Char*) {
  auto* st = static_cast<ParseState*>(userData);
  // An element refused in OnStart was never pushed, but expat can still report its end if it is an
  // empty-element tag; popping then would take the parent's entry.
  if (!st->refusal.empty() || st->stack.empty()) return;
  std::string_view text = st->texts.back();
  // Trimming comes before decoding, so blanks that were escaped survive. For "\n  ab \n" first is
  // 3 and the last non-blank is 4, giving 4 - 3 + 1 = 2 characters. Text of blanks alone becomes
  // empty, which SetValue stores as none.
  if (st->trim) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
      text = {};
    } else {
      text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    }
  }
  if (!st->stack.back()->SetValue(KEL_XmlDecodeValue(text))) Refuse(st, "out of memory");
  st->stack.pop_back();
  st->texts.pop_back();
}

void XMLCALL OnText(void* userData, const XML_Char* s, int len) {
  auto* st = static_cast<ParseState*>(userData);
  if (!st->refusal.empty() || st->texts.empty()) return;
  try {
    // expat may deliver one text in several pieces, without a terminating null. Text before and
    // after a child element ends up in the same string.
    st->texts.back().append(s, static_cast<size_t>(len));
  } catch (const std::bad_alloc&) {
    Refuse(st, "out of memory");
  }
}

void XMLCALL OnEntityDecl(void* userData, const XML_Char*, int, const XML_Char*, int,
                          const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  Refuse(static_cast<ParseState*>(userData), "entity declarations are not accepted");
}

// One parse of `data`. On failure `error` says why; `fatal` is set when
// repairing the document cannot help (our own refusals).
std::unique_ptr<KEL_XmlElement> ParseOnce(std::string_view data, bool upper, bool trim,
                                          std::string& error, bool& fatal) {
  ParseState st;
  st.upperCase = upper;
  st.trim = trim;
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                      &XML_ParserFree);
  if (!parser) {
    error = "out of memory";
    fatal = true;
    return nullptr;
  }
  st.parser = parser.get();
  XML_SetUserData(parser.get(), &st);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetEntityDeclHandler(parser.get(), OnEntityDecl);

  // Feed in bounded pieces: expat takes an int length.
  constexpr size_t kPiece = 1u << 20;
  bool ok = true;
  size_t at = 0;
  // An empty document still goes through once, with last set, so that expat reports it. A document
  // of 2.5 MiB goes in as 1, 1 and 0.5 MiB, with only the final piece marked last.
  do {
    const size_t n = std::min(kPiece, data.size() - at);
    const bool last = at + n == data.size();
    if (XML_Parse(parser.get(), data.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      ok = false;
      break;
    }
    at += n;
  } while (at < data.size());

  // Tested first: a refusal makes XML_Parse fail too, but expat would only say that parsing was
  // aborted.
  if (!st.refusal.empty()) {
    error = st.refusal;
    fatal = true;
    return nullptr;
  }
  if (!ok || !st.root) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s at line %lu, column %lu",
                  ok ? "no element found" : XML_ErrorString(XML_GetErrorCode(parser.get())),
                  static_cast<unsigned long>(XML_GetCurrentLineNumber(parser.get())),
                  static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser.get())));
    error = buf;
    return nullptr;
  }
  return std::move(st.root);
}

}  // namespace

KEL_XmlParser::KEL_XmlParser(int upperCaseNames, int trimText)
    : m_upperCaseNames(upperCaseNames), m_trimText(trimText) {
  m_valid = 1;
}

int KEL_XmlParser::LoadXmlData(const char* data, size_t length, KEL_XmlFile* file,
                               const char* source) {
  if (!file || (!data && length)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_XmlParser::LoadXmlData: invalid parameter");
    return 0;
  }
  // The arguments must not point into the tree that `file` holds, since it is freed here.
  file->Clear();
  if (!source) source = "<memory>";
  try {
    const std::string_view doc(data ? data : "", length);
    std::string error;
    bool fatal = false;
    auto root = ParseOnce(doc, m_upperCaseNames != 0, m_trimText != 0, error, fatal);
    if (!root && !fatal) {
      // Older writers put values in unescaped; try again with them repaired.
      std::string ignored;
      // The error of the first run is the one reported, as its line and column fit the document
      // the caller has.
      root = ParseOnce(KEL_XmlRepairDocument(doc), m_upperCaseNames != 0, m_trimText != 0, ignored,
                       fatal);
    }
    if (!root) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_XmlParser::LoadXmlFile: %s - %s", error.c_str(), source);
      return 0;
    }
    file->SetRoot(std::move(root));
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(length));
    return 0;
  }
  return 1;
}

int KEL_XmlParser::LoadXmlFile(const char* path, KEL_XmlFile* file) {
  if (!path || !*path || !file) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_XmlParser::LoadXmlFile: invalid parameter");
    return 0;
  }
  file->Clear();
  // A nonzero result acts as the errno of a failed open, and the real open is skipped.
  int err = KEL_FaultHit(KEL_FAULT_OPEN);
  const int fd = err ? -1 : KEL_OpenFileContent(path, O_RDONLY, 0, &err);
  if (fd < 0) {
    KEL_SetLastErrorFromErrno(err);
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_XmlParser::LoadXmlFile: cannot open file - %s", path);
    return 0;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat sb {};
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    KEL_SetLastErrorFromErrno(S_ISDIR(sb.st_mode) ? EISDIR : errno);
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_XmlParser::LoadXmlFile: cannot open file - %s", path);
    return 0;
  }
  if (static_cast<uint64_t>(sb.st_size) > KEL_XML_MAX_FILE_SIZE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_XmlParser::LoadXmlFile: file is too large - %s", path);
    return 0;
  }
  std::string data;
  try {
    data.reserve(static_cast<size_t>(sb.st_size));
    char buf[65536];
    for (;;) {
      err = KEL_FaultHit(KEL_FAULT_READ);
      const ssize_t n = err ? -1 : ::read(fd, buf, sizeof buf);
      if (n < 0) {
        // Only a real interrupted read is retried; an injected error ends the load even if it is
        // EINTR.
        if (!err && errno == EINTR) continue;
        KEL_SetLastErrorFromErrno(err ? err : errno);
        KEL_REPORT(KEL_LEVEL_ERROR, "KEL_XmlParser::LoadXmlFile: cannot read file - %s", path);
        return 0;
      }
      if (n == 0) break;
      // The file may have grown since fstat, so the limit applies to the bytes read as well;
      // exactly 64 MiB still passes.
      if (data.size() + static_cast<size_t>(n) > KEL_XML_MAX_FILE_SIZE) {
        KEL_REPORT(KEL_LEVEL_ERROR, "KEL_XmlParser::LoadXmlFile: file is too large - %s", path);
        return 0;
      }
      data.append(buf, static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(sb.st_size));
    return 0;
  }
  return LoadXmlData(data.data(), data.size(), file, path);
}
