#pragma once
// A line store: a text file written and read one line at a time, holding the
// report files, task state files and the text blocks inside them.
//
// Lines end with LF when written; CR LF is accepted when read (the CR is
// dropped). A line holds any bytes but LF; a line longer than 1 MiB is
// refused when read (a damaged or foreign file must not make the reader grow
// without bound) and, so that whatever is written can be read back, when
// written.
//
// Names and paths inside record lines. A file name on Linux may hold any
// byte but "/" and NUL, line breaks included. Every record whose last item is
// a name or path writes it with WriteNamedString: the record's fixed part,
// exactly one blank, then the name escaped ("\" as "\\", LF as "\n", CR as
// "\r"). Readers take it back with ReadName at the position just after the
// fixed part, which gives the exact bytes back (leading blanks kept). This
// store holds the one writer and the one reader of that form.
//
// Thread safety: one object is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_File;

class KEL_StringStor : public KEL_Object {
 public:
  // Longest line GetNextString accepts and the writers write.
  static constexpr size_t kMaxLine = 1024 * 1024;

  KEL_StringStor();
  ~KEL_StringStor() override;
  KEL_StringStor(const KEL_StringStor&) = delete;
  KEL_StringStor& operator=(const KEL_StringStor&) = delete;

  // Creates (or truncates) the file for writing with a KEL_File open mode
  // (1556 by default). 0 when it cannot be created (last error set, nothing
  // reported: callers name the file in their own messages).
  int Create(const char* path, uint32_t fileFlags = 1556);
  // Starts writing through a duplicate of `descriptor` (open for writing,
  // the caller's): the file an atomic save writes (KEL_AtomicFile's handle).
  // Of the open mode only KEL_FILE_UNBUFFERED counts here.
  int CreateOnHandle(int descriptor, uint32_t fileFlags = 1556);
  // Opens an existing file for reading. 0 when it cannot be opened.
  int Open(const char* path);
  // Writes buffered lines out and closes. 0 when any write since Create
  // failed or closing failed; the file is then incomplete.
  int Close();

  // Writes one line, formatted like printf. 0 when not created for writing
  // or when the data cannot be written.
  int WriteString(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Writes one line whose last item is a name: the formatted fixed part, one
  // blank, the escaped name. A null or empty format writes only the escaped
  // name (no blank).
  int WriteNamedString(const char* name, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  // Same for a name of `length` bytes (may hold NUL-free arbitrary bytes).
  int WriteNamedBytes(const char* name, size_t length, const char* fixedPart);

  // Reads the next line (without its line end). 0 at the end of the file, on
  // a read error and for an over-long line (reported).
  int GetNextString(std::string* line);
  // Same into a caller's buffer of `length` bytes; a line that does not fit
  // gives 0 (reported) instead of being cut.
  int GetNextString(char* buffer, size_t length);

  // The escaped form of a name, and back. With `quote` an apostrophe is
  // escaped too ("\'"), for a text that a record puts between apostrophes.
  // Unescape fails (0) on a "\" that is not followed by "\", "n", "r" or
  // "'", and on a raw CR or LF.
  static std::string EscapeName(const char* name, size_t length, int quote = 0);
  static int UnescapeName(const char* text, size_t length, std::string* name);
  // Takes the name that a WriteNamedString line carries after its fixed
  // part: `position` is the offset just after the fixed part's last item,
  // where exactly one blank must follow. 0 when the blank is missing or the
  // escape is malformed. A line that ends at `position` gives the empty name.
  static int ReadName(const char* line, size_t position, std::string* name);
  // The same for a line of `length` bytes, which may hold NUL bytes (a text
  // value written with WriteNamedBytes keeps them).
  static int ReadName(const char* line, size_t length, size_t position, std::string* name);

  // Takes a text that a record wrote between apostrophes, escaped with
  // `quote` set: line[position] must be the opening apostrophe; `end`
  // receives the offset just after the closing one. 0 when either is
  // missing or the escape is malformed.
  static int ReadQuoted(const char* line, size_t length, size_t position, std::string* text,
                        size_t* end);

  int IsWriting() const { return m_writing; }
  // 1 when a file open for reading has no line left: every line was taken
  // and the file ends there. May read ahead to find out; a read error gives 0
  // (the next GetNextString then fails), so a reader can tell a damaged last
  // line from one followed by more.
  int IsEof();

 private:
  int FlushBuffer();
  int AppendLine(const std::string& line);
  int FillBuffer();

  std::unique_ptr<KEL_File> m_file;
  int m_writing = 0;
  int m_failed = 0;      // a write failed since Create
  std::string m_buffer;  // pending output, or read-ahead input
  size_t m_readPos = 0;
  int m_eof = 0;
};
