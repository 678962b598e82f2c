/*
 * Holds the named, typed fields of a configuration object, finds and changes them, and turns a
 * whole tree of them into two stored forms and back. The binary form, framed by a header and a
 * checksum, goes to a buffer or a file; the line form goes to a string store. Writers first run
 * CheckWritable over the tree and then walk it recursively. Readers build a separate object and
 * move its fields into this one only once the whole input is accepted, so a failed read leaves the
 * old fields in place. A successful AddField passes ownership of the field to the object.
 */
#include "platform/config/KEL_ConfigObj.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_AtomicFile.h"
#include "platform/file/KEL_File.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

namespace {

// ---- limits every reader enforces -------------------------------------
constexpr size_t kMaxDepth = 64;
// Both readers and EncodeNode enforce this limit; it also fits the 16-bit length that precedes a
// name in the binary form.
constexpr size_t kMaxName = 4096;
constexpr size_t kMaxText = 16u * 1024 * 1024;
constexpr size_t kMaxFile = 64u * 1024 * 1024;
// Fields (objects included) one load may build. Each costs far more memory
// than the 3 bytes it may take in a file, so the file size alone does not
// bound a load: a million fields is some 200 MB, far above any real
// configuration, report header or state file.
constexpr size_t kMaxNodes = 1000000;
// A line-form text value is one line of the store once escaped.
constexpr size_t kMaxLineText = KEL_StringStor::kMaxLine - 2;

// ---- binary form ------------------------------------------------------
constexpr char kMagic[8] = {'Q', 'R', 'X', 'C', 'O', 'N', 'F', 0x1a};
constexpr uint16_t kVersion = 1;
// 8 bytes of magic, 2 of version, 2 written as zero and 4 of payload length.
constexpr size_t kHeaderSize = 16;
// The CRC-32 over the header and the payload.
constexpr size_t kTrailerSize = 4;
// Top bit of a node's type byte. Decoder refuses a byte with any of the bits 0x70 set, so a type
// number has to fit in the low four bits.
constexpr uint8_t kHasName = 0x80;
// Smallest node: a type byte and a 16-bit value.
constexpr size_t kMinNode = 3;

// Atomic because one thread may replace the hook while another is in Save. Null means no hook.
std::atomic<KEL_ConfigSaveHook> g_saveHook{nullptr};

// The Put functions write the low byte first, whatever the byte order of the machine: 0x1234
// becomes 34 12.
void Put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xff));
  out->push_back(static_cast<char>(v >> 8));
}
void Put32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void Put64(std::string* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
// memcpy keeps the exact bit pattern, so negative zero and the payload of a NaN survive a round
// trip, and it avoids reading a double through a pointer of another type.
uint64_t DoubleBits(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}
double BitsDouble(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Appends one node: type byte, optional name (16-bit length and bytes), then the value. An unnamed
// uint16 of 5 takes 3 bytes: type, 05, 00. A uint32 named "ab" takes 9: type with kHasName, 02 00,
// two name bytes and four value bytes. On false, `out` holds a partial node and must be thrown
// away.
bool EncodeNode(const KEL_Field& f, std::string* out, size_t depth) {
  if (depth > kMaxDepth) return false;
  const char* name = f.GetName();
  const size_t nameLen = name ? std::strlen(name) : 0;
  if (nameLen > kMaxName) return false;
  // A field without a name and one with an empty name are stored differently: the empty name sets
  // kHasName and writes a length of 0.
  out->push_back(static_cast<char>(f.GetType() | (name ? kHasName : 0)));
  if (name) {
    Put16(out, static_cast<uint16_t>(nameLen));
    out->append(name, nameLen);
  }
  switch (f.GetType()) {
    case KEL_FIELD_OBJECT: {
      const KEL_ConfigObj* obj = f.AsObject();
      // The count precedes the children and there is no end mark, so it must equal the number of
      // fields the loop below writes; otherwise the decoder loses its place.
      Put32(out, static_cast<uint32_t>(obj->GetFieldCount()));
      for (const KEL_Field* c = obj->GetFieldList()->GetHead(); c; c = c->GetNextField())
        if (!EncodeNode(*c, out, depth + 1)) return false;
      return true;
    }
    case KEL_FIELD_TEXT:
      if (f.GetText().size() > kMaxText) return false;
      Put32(out, static_cast<uint32_t>(f.GetText().size()));
      out->append(f.GetText());
      return true;
    case KEL_FIELD_UINT16: Put16(out, static_cast<uint16_t>(f.GetRawInt())); return true;
    // Signed and unsigned values share one encoding. An int of -1 is stored as FF FF FF FF, and
    // the type byte tells the decoder to turn it back into a signed number.
    case KEL_FIELD_INT:
    case KEL_FIELD_UINT32: Put32(out, static_cast<uint32_t>(f.GetRawInt())); return true;
    case KEL_FIELD_UINT64:
    case KEL_FIELD_INT64: Put64(out, f.GetRawInt()); return true;
    case KEL_FIELD_DOUBLE: Put64(out, DoubleBits(f.GetDoubleValue())); return true;
    default: return false;
  }
}

// Reads the binary form; every read is checked against the end.
class Decoder {
 public:
  // Borrows the data without copying it, so the buffer must outlive the decoder.
  Decoder(const unsigned char* data, size_t length) : p_(data), end_(data + length) {}
  const char* error = nullptr;

  // Reads one node. The root fills `into` itself; any other node becomes a new field added to
  // `into`. The root's children are read at depth 0 again, while EncodeNode puts them at depth 1,
  // so whatever depth the writer allows is accepted here.
  bool Node(KEL_ConfigObj* into, bool isRoot, size_t depth) {
    if (depth > kMaxDepth) return Fail("objects nested too deeply");
    if (++nodes_ > kMaxNodes) return Fail("too many fields");
    uint8_t tag;
    if (!Get8(&tag)) return false;
    const uint8_t type = tag & static_cast<uint8_t>(~kHasName);
    // The type is checked before it is used to choose how many bytes to read; a wrong guess would
    // misplace all that follows.
    if (type >= KEL_FIELD_TYPE_COUNT || (tag & 0x70)) return Fail("unknown field type");
    std::string name;
    const bool hasName = (tag & kHasName) != 0;
    if (hasName) {
      uint16_t len;
      if (!Get16(&len)) return false;
      if (len > kMaxName) return Fail("name too long");
      if (!Bytes(len, &name)) return false;
      // Names are C texts everywhere else: one with a NUL would come back cut.
      if (name.find('\0') != std::string::npos) return Fail("name holds a NUL byte");
    }
    // The root's name has been read to get past it but is not used: the object being filled keeps
    // its own name.
    if (isRoot) {
      if (type != KEL_FIELD_OBJECT) return Fail("root is not an object");
      return Children(into, depth);
    }
    if (type == KEL_FIELD_OBJECT) {
      // The unique_ptr owns the half-built child, so an error deeper down frees what was built of
      // it. Only a complete child is handed to the parent.
      auto child = std::unique_ptr<KEL_ConfigObj>(
          new (std::nothrow) KEL_ConfigObj(hasName ? name.c_str() : nullptr, into));
      if (!child) return Fail("out of memory");
      if (hasName) child->SetName(name);
      if (!Children(child.get(), depth + 1)) return false;
      // This overload does no duplicate check, so fields that share a name are kept as they were
      // stored, in the same order.
      into->AddField(child.release());
      return true;
    }
    // The text type is only a starting value; the setter called below gives the field its real
    // type.
    auto field = std::unique_ptr<KEL_Field>(new (std::nothrow) KEL_Field(nullptr, KEL_FIELD_TEXT));
    if (!field) return Fail("out of memory");
    if (hasName) field->SetName(name);
    switch (type) {
      case KEL_FIELD_TEXT: {
        uint32_t len;
        if (!Get32(&len)) return false;
        if (len > kMaxText) return Fail("text too long");
        std::string text;
        if (!Bytes(len, &text)) return false;
        field->SetText(text);
        break;
      }
      case KEL_FIELD_UINT16: {
        uint16_t v;
        if (!Get16(&v)) return false;
        field->SetUint16(v);
        break;
      }
      case KEL_FIELD_INT:
      case KEL_FIELD_UINT32: {
        uint32_t v;
        if (!Get32(&v)) return false;
        if (type == KEL_FIELD_INT) field->SetInt(static_cast<int32_t>(v));
        else field->SetUint32(v);
        break;
      }
      // The 64-bit types share one read. A double travels as its bit pattern and not as a
      // converted number.
      default: {
        uint64_t v;
        if (!Get64(&v)) return false;
        if (type == KEL_FIELD_UINT64) field->SetUint64(v);
        else if (type == KEL_FIELD_INT64) field->SetInt64(static_cast<int64_t>(v));
        else field->SetDouble(BitsDouble(v));
        break;
      }
    }
    into->AddField(field.release());
    return true;
  }

  // To be asked after the root node was read: bytes left over mean that the payload length and the
  // node tree disagree.
  bool AtEnd() const { return p_ == end_; }

 private:
  // Reads a 32-bit count and then that many nodes into `obj`. An object with no fields is just a
  // count of 0.
  bool Children(KEL_ConfigObj* obj, size_t depth) {
    uint32_t count;
    if (!Get32(&count)) return false;
    // Each child needs at least kMinNode bytes: a larger count is damage,
    // and refusing it here bounds the work before anything is allocated.
    if (count > static_cast<size_t>(end_ - p_) / kMinNode) return Fail("field count exceeds the data");
    for (uint32_t i = 0; i < count; ++i)
      if (!Node(obj, false, depth)) return false;
    return true;
  }
  // Keeps the first reason, which is the innermost one, and returns false so that callers can
  // write "return Fail(...)".
  bool Fail(const char* why) {
    if (!error) error = why;
    return false;
  }
  // Compares with the bytes that remain instead of computing p_ + n, which could point beyond the
  // buffer for a large n.
  bool Need(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) return Fail("data ends early");
    return true;
  }
  bool Get8(uint8_t* v) {
    if (!Need(1)) return false;
    *v = *p_++;
    return true;
  }
  bool Get16(uint16_t* v) {
    if (!Need(2)) return false;
    *v = static_cast<uint16_t>(p_[0] | (p_[1] << 8));
    p_ += 2;
    return true;
  }
  bool Get32(uint32_t* v) {
    if (!Need(4)) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(p_[i]) << (8 * i);
    p_ += 4;
    return true;
  }
  bool Get64(uint64_t* v) {
    if (!Need(8)) return false;
    *v = 0;
    for (int i = 0; i < 8; ++i) *v |= static_cast<uint64_t>(p_[i]) << (8 * i);
    p_ += 8;
    return true;
  }
  bool Bytes(size_t n, std::string* out) {
    if (!Need(n)) return false;
    out->assign(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return true;
  }
  // Next unread byte. It moves only after Need has agreed, so it does not pass end_.
  const unsigned char* p_;
  const unsigned char* end_;
  // Counts over the whole tree, not per object, so many small objects cannot add up past
  // kMaxNodes.
  size_t nodes_ = 0;
};

// zlib takes the length as a uInt, so longer data is fed in slices of at most 1 GiB, each
// continuing from the previous value. Data within kMaxFile takes a single slice.
uint32_t Crc(const void* data, size_t length) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const Bytef* p = static_cast<const Bytef*>(data);
  while (length > 0) {
    const uInt chunk = length > (1u << 30) ? (1u << 30) : static_cast<uInt>(length);
    crc = crc32(crc, p, chunk);
    p += chunk;
    length -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

// Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
// shifted by 24 would reach the sign bit.
uint32_t Read32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Checks the file frame and decodes the payload into `into`.
const char* DecodeFile(const std::string& data, KEL_ConfigObj* into) {
  // The checks go from cheap to costly, and each relies on the one before: the size test must come
  // first because the magic, version and length are read at fixed offsets.
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  if (data.size() < kHeaderSize + kTrailerSize) return "file too short";
  if (std::memcmp(p, kMagic, sizeof kMagic) != 0) return "not a configuration file";
  const uint16_t version = static_cast<uint16_t>(p[8] | (p[9] << 8));
  if (version == 0 || version > kVersion) return "unsupported format version";
  const uint32_t payload = Read32(p + 12);
  // Added in 64 bits so that a payload length near 4 GiB cannot wrap round to a matching size. An
  // unnamed empty root has a 5-byte payload, so its file must be exactly 16 + 5 + 4 = 25 bytes.
  // Once this holds, the checksum read below stays inside the data.
  if (static_cast<uint64_t>(payload) + kHeaderSize + kTrailerSize != data.size())
    return "length does not match the file";
  // The header is covered too, so a changed version or length is noticed as well as a changed
  // payload.
  if (Crc(p, kHeaderSize + payload) != Read32(p + kHeaderSize + payload)) return "checksum mismatch";
  Decoder d(p + kHeaderSize, payload);
  if (!d.Node(into, true, 0)) return d.error ? d.error : "damaged data";
  if (!d.AtEnd()) return "trailing data";
  return nullptr;
}

// ---- line form ----------------------------------------------------------
// Kind letters of the lines an object is written as.
constexpr char kLineObject = '{';
constexpr char kLineEnd = '}';
constexpr char kLineText = 't';
constexpr char kLineValue = '=';

// LineReader::Object must know each letter given here, or a store written with it could not be
// read back. The letter also carries the type: 5 written as 'h' comes back as uint16 and as 'u' as
// uint32.
char KindLetter(KEL_FieldType type) {
  switch (type) {
    case KEL_FIELD_INT: return 'i';
    case KEL_FIELD_UINT16: return 'h';
    case KEL_FIELD_UINT32: return 'u';
    case KEL_FIELD_UINT64: return 'q';
    case KEL_FIELD_INT64: return 'l';
    case KEL_FIELD_DOUBLE: return 'd';
    case KEL_FIELD_TEXT: return kLineText;
    default: return kLineObject;
  }
}

// The fixed part goes through "%s" when there is no name, so a percent sign in it would not be
// taken as a format. With a name, the store escapes the name and joins it to the fixed part, and
// LineReader::Name takes it apart again.
int WriteHead(KEL_StringStor* store, const char* fixed, const char* name) {
  if (!name) return store->WriteString("%s", fixed);
  return store->WriteNamedBytes(name, std::strlen(name), fixed);
}

// Escaped length of a text value in the line form.
size_t EscapedSize(const std::string& text) {
  // One extra character for each backslash, newline and carriage return: a text of 'a', newline,
  // 'b' counts as 4.
  size_t n = text.size();
  for (char c : text) n += (c == '\\' || c == '\n' || c == '\r') ? 1 : 0;
  return n;
}

// Checks what the readers will refuse before anything is written, so that a
// save never succeeds with a file that cannot be read back. `lineForm` adds
// the line length limit on text values. Returns the reason, or none.
const char* CheckWritable(const KEL_Field& f, bool lineForm, size_t depth, size_t* nodes) {
  // Uses the same depth count as EncodeNode and WriteLines, with the root at 0. `nodes` is shared
  // by the whole recursion and has to start at 0.
  if (depth > kMaxDepth) return "objects nested too deeply";
  if (++*nodes > kMaxNodes) return "too many fields";
  if (f.IsObject()) {
    for (const KEL_Field* c = f.AsObject()->GetFieldList()->GetHead(); c; c = c->GetNextField())
      if (const char* why = CheckWritable(*c, lineForm, depth + 1, nodes)) return why;
  } else if (f.GetType() == KEL_FIELD_TEXT) {
    if (f.GetText().size() > kMaxText) return "text too long";
    if (lineForm && EscapedSize(f.GetText()) > kMaxLineText) return "text too long for a line";
  }
  return nullptr;
}

// Writes an object as an opening line, its children and an end line, and a number as one line. It
// stops at the first failure, and lines already written stay in the store.
bool WriteLines(const KEL_Field& f, KEL_StringStor* store, size_t depth) {
  if (depth > kMaxDepth) return false;
  if (f.IsObject()) {
    const char open[2] = {kLineObject, 0};
    if (!WriteHead(store, open, f.GetName())) return false;
    for (const KEL_Field* c = f.AsObject()->GetFieldList()->GetHead(); c; c = c->GetNextField())
      if (!WriteLines(*c, store, depth + 1)) return false;
    return store->WriteString("%c", kLineEnd) != 0;
  }
  char fixed[64];
  const char kind = KindLetter(f.GetType());
  switch (f.GetType()) {
    // A text takes two lines, the first for its name and the second for its value, so the reader
    // need not find where a name ends and a value starts.
    case KEL_FIELD_TEXT: {
      const char t[2] = {kLineText, 0};
      if (!WriteHead(store, t, f.GetName())) return false;
      const char v[2] = {kLineValue, 0};
      return store->WriteNamedBytes(f.GetText().data(), f.GetText().size(), v) != 0;
    }
    case KEL_FIELD_INT:
    case KEL_FIELD_INT64:
      std::snprintf(fixed, sizeof fixed, "%c %" PRId64, kind, static_cast<int64_t>(f.GetRawInt()));
      break;
    case KEL_FIELD_DOUBLE:
      // The bits are written as 16 hex digits, since a decimal form could lose precision: 1.0
      // becomes "d 3ff0000000000000".
      std::snprintf(fixed, sizeof fixed, "%c %016" PRIx64, kind, DoubleBits(f.GetDoubleValue()));
      break;
    default:
      std::snprintf(fixed, sizeof fixed, "%c %" PRIu64, kind, f.GetRawInt());
      break;
  }
  return WriteHead(store, fixed, f.GetName()) != 0;
}

// Parses a decimal (or, with hex, 16 hex digits) number token of `line`
// starting at *pos; leaves *pos after the token.
bool NumberToken(const std::string& line, size_t* pos, bool isSigned, bool hex, uint64_t* out) {
  // Works on a local index and stores it only on success, so a failed parse leaves *pos unchanged.
  // In a line starting "i -5", a *pos of 2 becomes 4.
  size_t i = *pos;
  const size_t start = i;
  if (isSigned && i < line.size() && line[i] == '-') ++i;
  const size_t digits = i;
  while (i < line.size() && (hex ? std::isxdigit(static_cast<unsigned char>(line[i]))
                                 : std::isdigit(static_cast<unsigned char>(line[i]))))
    ++i;
  // 20 digits are enough for the largest 64-bit number, 18446744073709551615. Longer runs are
  // refused here, and 20-digit numbers that are still too large by the errno test below.
  if (i == digits || i - digits > 20) return false;
  const std::string token = line.substr(start, i - start);
  // strtoll and strtoull report overflow through errno but do not clear it, so an old value would
  // look like a failure.
  errno = 0;
  char* end = nullptr;
  if (isSigned) {
    const long long v = std::strtoll(token.c_str(), &end, 10);
    if (errno || *end) return false;
    *out = static_cast<uint64_t>(static_cast<int64_t>(v));
  } else {
    const unsigned long long v = std::strtoull(token.c_str(), &end, hex ? 16 : 10);
    if (errno || *end) return false;
    *out = v;
  }
  *pos = i;
  return true;
}

// Rebuilds an object tree from the lines WriteLines produces. It holds one line at a time: Next
// replaces line_, and Name and Object work on whatever line it holds. The first error is kept for
// the caller's report.
class LineReader {
 public:
  explicit LineReader(KEL_StringStor* store) : store_(store) {}
  const char* error = nullptr;

  // Reads an object whose "{" line has just been read into line_.
  bool Object(KEL_ConfigObj* obj, size_t depth) {
    if (depth > kMaxDepth) return Fail("objects nested too deeply");
    for (;;) {
      // The end of the store is an error here, because an object has to be closed by its own end
      // line.
      if (!Next()) return Fail("object not closed");
      if (++nodes_ > kMaxNodes) return Fail("too many fields");
      if (line_.empty()) return Fail("empty line");
      const char kind = line_[0];
      if (kind == kLineEnd) {
        if (line_.size() != 1) return Fail("malformed end line");
        return true;
      }
      std::string name;
      bool hasName = false;
      if (kind == kLineObject) {
        if (!Name(1, &name, &hasName)) return false;
        auto child = std::unique_ptr<KEL_ConfigObj>(new (std::nothrow) KEL_ConfigObj(nullptr, obj));
        if (!child) return Fail("out of memory");
        if (hasName) child->SetName(name);
        // The nested call consumes the child's lines up to and including its end line, so the loop
        // goes on with the next line of this object.
        if (!Object(child.get(), depth + 1)) return false;
        obj->AddField(child.release());
        continue;
      }
      auto field = std::unique_ptr<KEL_Field>(new (std::nothrow) KEL_Field(nullptr, KEL_FIELD_TEXT));
      if (!field) return Fail("out of memory");
      if (kind == kLineText) {
        // The name must be taken before Next is called, which overwrites the line that holds it.
        if (!Name(1, &name, &hasName)) return false;
        if (!Next() || line_.empty() || line_[0] != kLineValue) return Fail("text value missing");
        std::string value;
        if (!KEL_StringStor::ReadName(line_.data(), line_.size(), 1, &value) || value.size() > kMaxText)
          return Fail("malformed text value");
        field->SetText(value);
      } else {
        if (line_.size() < 3 || line_[1] != ' ') return Fail("malformed field line");
        // Past the kind letter and the space.
        size_t pos = 2;
        uint64_t v = 0;
        const bool isSigned = kind == 'i' || kind == 'l';
        if (!NumberToken(line_, &pos, isSigned, kind == 'd', &v)) return Fail("malformed number");
        switch (kind) {
          case 'i':
            // `v` carries the signed number as 64 raw bits, so it is cast back before comparing.
            // "i 2147483648" is refused here instead of wrapping to a negative int.
            if (static_cast<int64_t>(v) < INT32_MIN || static_cast<int64_t>(v) > INT32_MAX)
              return Fail("number out of range");
            field->SetInt(static_cast<int32_t>(static_cast<int64_t>(v)));
            break;
          case 'h':
            if (v > UINT16_MAX) return Fail("number out of range");
            field->SetUint16(static_cast<uint16_t>(v));
            break;
          case 'u':
            if (v > UINT32_MAX) return Fail("number out of range");
            field->SetUint32(static_cast<uint32_t>(v));
            break;
          case 'q': field->SetUint64(v); break;
          case 'l': field->SetInt64(static_cast<int64_t>(v)); break;
          case 'd': field->SetDouble(BitsDouble(v)); break;
          default: return Fail("unknown line kind");
        }
        // NumberToken left `pos` just after the number, so what remains of the line is the name;
        // nothing remaining means an unnamed field.
        if (!Name(pos, &name, &hasName)) return false;
      }
      if (hasName) field->SetName(name);
      obj->AddField(field.release());
    }
  }

  bool Next() {
    if (!store_->GetNextString(&line_)) return false;
    return true;
  }
  const std::string& line() const { return line_; }

  // The name after position: none when the line ends there.
  bool Name(size_t pos, std::string* name, bool* hasName) {
    // A line that ends here means no name at all, which differs from an empty name; hasName keeps
    // the two apart for the caller.
    if (pos == line_.size()) {
      *hasName = false;
      return true;
    }
    *hasName = true;
    if (!KEL_StringStor::ReadName(line_.data(), line_.size(), pos, name) ||
        name->size() > kMaxName || name->find('\0') != std::string::npos)
      return Fail("malformed name");
    return true;
  }
  bool Fail(const char* why) {
    if (!error) error = why;
    return false;
  }

 private:
  KEL_StringStor* store_;
  std::string line_;
  size_t nodes_ = 0;
};

// Creates the missing folders of `dir` (0700), only inside the user's
// configuration folder; elsewhere the folder must exist.
bool MakeParents(const std::string& dir) {
  struct stat st {};
  // An existing folder is accepted wherever it is, with its permissions left alone; any other kind
  // of file of that name makes the call fail.
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!KEL_IsInUserConfigDir(dir.c_str())) return false;
  // Starting at 1 steps over a leading slash, which would otherwise give an empty first part. For
  // "/a/b" the loop makes "/a", then "/a/b", and ends with pos 5 beyond the length 4.
  size_t pos = 1;
  while (pos <= dir.size()) {
    size_t slash = dir.find('/', pos);
    if (slash == std::string::npos) slash = dir.size();
    const std::string part = dir.substr(0, slash);
    // The upper folders usually exist already, so EEXIST is no failure. It also covers another
    // process making the same folder in the meantime.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    pos = slash + 1;
  }
  return true;
}

}  // namespace

void KEL_SetConfigSaveHook(KEL_ConfigSaveHook hook) { g_saveHook.store(hook); }

// The parent is only recorded. The new object joins the parent's list through AddField, not here.
KEL_ConfigObj::KEL_ConfigObj(const char* name, KEL_ConfigObj* parent)
    : KEL_Field(name, KEL_FIELD_OBJECT) {
  m_parent = parent;
  m_valid = 1;
}

KEL_ConfigObj::~KEL_ConfigObj() = default;

// ---- field list operations ----------------------------------------------

int KEL_ConfigObj::AddField(const char* name, KEL_Field* field, int rejectDuplicate) {
  if (!field) return 0;
  // Fields without a name are never taken as duplicates of one another.
  if (rejectDuplicate && name && m_fields.GetItem(name, nullptr)) {
    KEL_GetReportFunction(__FILE__, __LINE__)(KEL_LEVEL_DEBUG, "Duplicate field name - %s", name);
    return 0;
  }
  // From here on the list owns the field. Where 0 is returned the field was not added and is still
  // the caller's to free, which AddValue and AddChildObj rely on.
  if (!m_fields.AddItemToTail(field)) return 0;
  field->SetName(name);
  field->SetParent(this);
  return 1;
}

int KEL_ConfigObj::AddField(KEL_Field* field) { return AddField(field, 0, 1); }

int KEL_ConfigObj::AddField(KEL_Field* field, int rejectDuplicate) {
  return AddField(field, rejectDuplicate, 1);
}

// With setParent 0 the field joins the list but keeps whatever parent it had.
int KEL_ConfigObj::AddField(KEL_Field* field, int rejectDuplicate, int setParent) {
  if (!field) return 0;
  const char* name = field->GetName();
  if (rejectDuplicate && name && m_fields.GetItem(name, nullptr)) {
    KEL_GetReportFunction(__FILE__, __LINE__)(KEL_LEVEL_DEBUG, "Duplicate field name - %s", name);
    return 0;
  }
  if (!m_fields.AddItemToTail(field)) return 0;
  if (setParent) field->SetParent(this);
  return 1;
}

namespace {
// Creates a field, lets `set` give it its value and type, and adds it. The unique_ptr frees the
// field when it is refused, for example as a duplicate, and lets go only after the list has taken
// it.
template <typename Setter>
int AddValue(KEL_ConfigObj* obj, const char* name, int rejectDuplicate, Setter set) {
  auto field = std::unique_ptr<KEL_Field>(new (std::nothrow) KEL_Field(name, KEL_FIELD_TEXT));
  if (!field) return 0;
  set(field.get());
  if (!obj->AddField(name, field.get(), rejectDuplicate)) return 0;
  field.release();
  return 1;
}
}  // namespace

// strlen is not called on a null text; it is passed on with length 0.
int KEL_ConfigObj::AddField(const char* name, const char* text, int rejectDuplicate) {
  return AddTextField(name, text, text ? std::strlen(text) : 0, rejectDuplicate);
}
// Goes by size and not by a terminator, so the part of a text after a NUL byte is passed on too.
int KEL_ConfigObj::AddField(const char* name, const std::string& text, int rejectDuplicate) {
  return AddTextField(name, text.data(), text.size(), rejectDuplicate);
}
int KEL_ConfigObj::AddTextField(const char* name, const char* data, size_t length,
                                int rejectDuplicate) {
  return AddValue(this, name, rejectDuplicate, [&](KEL_Field* f) { f->SetText(data, length); });
}
// The C++ type of the argument picks the overload and with it the stored type, so changing a
// caller's variable from int32_t to uint32_t also changes what is saved.
int KEL_ConfigObj::AddField(const char* name, int32_t value, int rejectDuplicate) {
  return AddValue(this, name, rejectDuplicate, [&](KEL_Field* f) { f->SetInt(value); });
}
int KEL_ConfigObj::AddField(const char* name, uint16_t value, int rejectDuplicate) {
  return AddValue(this, name, rejectDuplicate, [&](KEL_Field* f) { f->SetUint16(value); });
}
int KEL_ConfigObj::AddField(const char* name, uint32_t value, int rejectDuplicate) {
  return AddValue(this, name, rejectDuplicate, [&](KEL_Field* f) { f->SetUint32(value); });
}
int KEL_ConfigObj::AddField(const char* name, uint64_t value, int rejectDuplicate) {
  return AddValue(this, name, rejectDuplicate, [&](KEL_Field* f) { f->SetUint64(value); });
}
int KEL_ConfigObj::AddField(const char* name, int64_t value, int rejectDuplicate) {
  return AddValue(this, name, rejectDuplicate, [&](KEL_Field* f) { f->SetInt64(value); });
}
int KEL_ConfigObj::AddField(const char* name, double value, int rejectDuplicate) {
  return AddValue(this, name, rejectDuplicate, [&](KEL_Field* f) { f->SetDouble(value); });
}

// ---- reading values -------------------------------------------------------

namespace {

// Null for a null name, an unknown name or a field that is an object, so the getters that use it
// need a single test.
const KEL_Field* FindPlain(const KEL_FieldList& list, const char* name) {
  KEL_Field* f = nullptr;
  if (!name || !list.GetItem(name, &f) || f->IsObject()) return nullptr;
  return f;
}

// A text that is one whole decimal number (an optional sign, digits, an
// optional fraction) in the range of T; nothing else.
template <typename T>
int NumberFromText(const std::string& text, T* value) {
  const char* begin = text.c_str();
  // The strto functions skip leading white space, so " 5" would be accepted without this test.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return 0;
  errno = 0;
  char* end = nullptr;
  if constexpr (std::is_floating_point_v<T>) {
    const double d = std::strtod(begin, &end);
    // Conversion must end exactly at the end of the text. For "12abc" it stops after 2 of 5
    // characters, so the text is refused; an embedded NUL is caught the same way.
    if (end != begin + text.size() || errno == ERANGE) return 0;
    *value = static_cast<T>(d);
  } else if constexpr (std::is_signed_v<T>) {
    const long long n = std::strtoll(begin, &end, 10);
    if (end != begin + text.size() || errno == ERANGE || n < std::numeric_limits<T>::lowest() ||
        n > std::numeric_limits<T>::max())
      return 0;
    *value = static_cast<T>(n);
  } else {
    // strtoull accepts a minus sign and negates the result as unsigned, so "-1" would come back as
    // the largest number.
    if (text[0] == '-') return 0;
    const unsigned long long n = std::strtoull(begin, &end, 10);
    if (end != begin + text.size() || errno == ERANGE || n > std::numeric_limits<T>::max()) return 0;
    *value = static_cast<T>(n);
  }
  return 1;
}

// Common part of the integer getters. Texts count as numbers only if `fromText` is set, and then a
// value outside T is refused. A stored integer is simply cast: a uint32 of 70000 read as uint16
// gives 70000 - 65536 = 4464.
template <typename T>
int GetNumber(const KEL_FieldList& list, const char* name, T* value, bool fromText) {
  const KEL_Field* f = FindPlain(list, name);
  if (!f || !value) return 0;
  if (fromText && f->GetType() == KEL_FIELD_TEXT) return NumberFromText(f->GetText(), value);
  if (!f->IsNumber()) return 0;
  if (f->GetType() == KEL_FIELD_DOUBLE) {
    const double d = f->GetDoubleValue();
    // A double is limited before the cast, because casting one that does not fit T is undefined.
    // NaN gives 0, 300.7 gives 300, and 1e10 read as int32_t gives 2147483647.
    if (std::isnan(d)) *value = 0;
    else if (d <= static_cast<double>(std::numeric_limits<T>::lowest())) *value = std::numeric_limits<T>::lowest();
    else if (d >= static_cast<double>(std::numeric_limits<T>::max())) *value = std::numeric_limits<T>::max();
    else *value = static_cast<T>(d);
    return 1;
  }
  *value = static_cast<T>(f->GetRawInt());
  return 1;
}

}  // namespace

int KEL_ConfigObj::GetField(const char* name, std::string* text) const {
  const KEL_Field* f = FindPlain(m_fields, name);
  if (!f || !text || f->GetType() != KEL_FIELD_TEXT) return 0;
  *text = f->GetText();
  return 1;
}

// Hands out a pointer into the field's own text: the caller must not free it, and must not use it
// after the field is changed or removed.
int KEL_ConfigObj::GetField(const char* name, const char** text) const {
  const KEL_Field* f = FindPlain(m_fields, name);
  if (!f || !text || f->GetType() != KEL_FIELD_TEXT) return 0;
  *text = f->GetText().c_str();
  return 1;
}

int KEL_ConfigObj::GetField(const char* name, char* buffer, size_t length) const {
  const KEL_Field* f = FindPlain(m_fields, name);
  if (!f || !buffer || length == 0 || f->GetType() != KEL_FIELD_TEXT) return 0;
  const std::string& t = f->GetText();
  size_t n = t.size();
  // Equal lengths are cut too, because the terminator needs a byte. Take 'a' followed by the
  // two-byte character C3 A9 and a buffer of 3: n becomes 2, t[2] is the continuation byte A9, k
  // moves back to the lead byte at 1, and the result is "a".
  if (n >= length) {
    n = length - 1;
    // Back off over UTF-8 continuation bytes so a character is not split.
    size_t k = n;
    while (k > 0 && k + 3 > n && (static_cast<unsigned char>(t[k]) & 0xC0) == 0x80) --k;
    // Cut before the lead byte only if the search really ended on one; after plain ASCII the first
    // cut was already right.
    if ((static_cast<unsigned char>(t[k]) & 0xC0) == 0xC0) n = k;
  }
  std::memcpy(buffer, t.data(), n);
  buffer[n] = 0;
  return 1;
}

int KEL_ConfigObj::GetField(const char* name, int32_t* value) const {
  return GetNumber(m_fields, name, value, m_numbersFromText);
}
int KEL_ConfigObj::GetField(const char* name, uint16_t* value) const {
  return GetNumber(m_fields, name, value, m_numbersFromText);
}
int KEL_ConfigObj::GetField(const char* name, uint32_t* value) const {
  return GetNumber(m_fields, name, value, m_numbersFromText);
}
int KEL_ConfigObj::GetField(const char* name, uint64_t* value) const {
  return GetNumber(m_fields, name, value, m_numbersFromText);
}
int KEL_ConfigObj::GetField(const char* name, int64_t* value) const {
  return GetNumber(m_fields, name, value, m_numbersFromText);
}

// Not built on GetNumber, which casts the raw unsigned bits: an int of -1 would come out as about
// 1.8e19. Signed types therefore go through int64_t first.
int KEL_ConfigObj::GetField(const char* name, double* value) const {
  const KEL_Field* f = FindPlain(m_fields, name);
  if (!f || !value) return 0;
  if (m_numbersFromText && f->GetType() == KEL_FIELD_TEXT) return NumberFromText(f->GetText(), value);
  if (!f->IsNumber()) return 0;
  switch (f->GetType()) {
    case KEL_FIELD_DOUBLE: *value = f->GetDoubleValue(); break;
    case KEL_FIELD_INT:
    case KEL_FIELD_INT64: *value = static_cast<double>(static_cast<int64_t>(f->GetRawInt())); break;
    default: *value = static_cast<double>(f->GetRawInt()); break;
  }
  return 1;
}

namespace {
// An existing plain field is changed in place and so keeps its position in the list, though its
// type may change. An object is not overwritten by a value. With no plain field found, a new one
// is added at the end.
template <typename Setter>
int SetValue(KEL_ConfigObj* obj, KEL_FieldList* list, const char* name, Setter set) {
  if (!name) return 0;
  KEL_Field* f = nullptr;
  if (list->GetItem(name, &f) && !f->IsObject()) {
    set(f);
    return 1;
  }
  return AddValue(obj, name, 0, set);
}
}  // namespace

int KEL_ConfigObj::SetField(const char* name, const char* text) {
  // Copied first, because `text` may be a pointer that GetField returned from this very field,
  // whose storage SetText is about to replace. Null is stored as an empty text.
  const std::string t = text ? text : "";
  return SetValue(this, &m_fields, name, [&](KEL_Field* f) { f->SetText(t); });
}
int KEL_ConfigObj::SetField(const char* name, uint32_t value) {
  return SetValue(this, &m_fields, name, [&](KEL_Field* f) { f->SetUint32(value); });
}
int KEL_ConfigObj::SetField(const char* name, int32_t value) {
  return SetValue(this, &m_fields, name, [&](KEL_Field* f) { f->SetInt(value); });
}
int KEL_ConfigObj::SetField(const char* name, uint64_t value) {
  return SetValue(this, &m_fields, name, [&](KEL_Field* f) { f->SetUint64(value); });
}

int KEL_ConfigObj::GetFieldByIndex(size_t index, KEL_Field** field) const {
  return m_fields.GetItemByPos(index, field);
}

// Finds objects as well as plain fields, unlike the GetField overloads.
int KEL_ConfigObj::GetFieldByName(const char* name, KEL_Field** field) const {
  if (!name || m_fields.GetCount() == 0) return 0;
  return m_fields.GetItem(name, field);
}

size_t KEL_ConfigObj::GetTotalFieldCount() const {
  // Starts at 1 to count the object itself.
  size_t total = 1;
  for (const KEL_Field* f = m_fields.GetHead(); f; f = f->GetNextField()) total += f->GetTotalFieldCount();
  return total;
}

size_t KEL_ConfigObj::GetDataSize() const {
  size_t size = GetNameLength() + 11;
  for (const KEL_Field* f = m_fields.GetHead(); f; f = f->GetNextField()) size += f->GetDataSize();
  return size;
}

// The returned child belongs to this object's list. Null means that memory ran out or that the
// field was refused, and then the child has been freed.
KEL_ConfigObj* KEL_ConfigObj::AddChildObj(const char* name, int rejectDuplicate) {
  auto child = std::unique_ptr<KEL_ConfigObj>(new (std::nothrow) KEL_ConfigObj(name, this));
  if (!child || !AddField(name, child.get(), rejectDuplicate)) return nullptr;
  return child.release();
}

// Passes over plain fields of the same name, so a value and an object may share a name and the
// object is still found.
KEL_ConfigObj* KEL_ConfigObj::GetChildObj(const char* name) const {
  if (!name) return nullptr;
  for (KEL_Field* f = m_fields.GetHead(); f; f = f->GetNextField()) {
    const char* own = f->GetName();
    if (f->IsObject() && own && std::strcmp(own, name) == 0) return f->AsObject();
  }
  return nullptr;
}

void KEL_ConfigObj::Clear() { m_fields.Clear(); }

KEL_Field* KEL_ConfigObj::Clone() const {
  // The name is given here because CopyFrom copies only the fields.
  auto copy = std::unique_ptr<KEL_ConfigObj>(new (std::nothrow) KEL_ConfigObj(GetName()));
  if (!copy || !copy->CopyFrom(*this)) return nullptr;
  return copy.release();
}

int KEL_ConfigObj::CopyFrom(const KEL_ConfigObj& other) {
  if (&other == this) return 1;
  // All clones are made before the old fields are cleared. A failed clone thus leaves this object
  // as it was, and `other` may even be one of its own descendants.
  KEL_ConfigObj fresh;
  for (const KEL_Field* f = other.m_fields.GetHead(); f; f = f->GetNextField()) {
    KEL_Field* c = f->Clone();
    if (!c) return 0;
    fresh.AddField(c);
  }
  m_fields.Clear();
  while (KEL_Field* f = fresh.m_fields.GetHead()) {
    // Each field is unlinked before it is added here, since a field can be in one list at a time
    // and `fresh` would otherwise destroy it on return. AddField also resets the parent, which
    // still points at the local object.
    fresh.m_fields.RemoveListItem(f);
    AddField(f);
  }
  return 1;
}

int KEL_ConfigObj::IsEqual(const KEL_Field& other) const {
  if (!other.IsObject()) return 0;
  const KEL_ConfigObj& o = *other.AsObject();
  const char* a = GetName();
  const char* b = o.GetName();
  // No name and an empty name are different. The null test comes first so that strcmp gets two
  // real texts.
  if ((a == nullptr) != (b == nullptr) || (a && std::strcmp(a, b) != 0)) return 0;
  if (m_fields.GetCount() != o.m_fields.GetCount()) return 0;
  // Fields are compared pairwise in list order, so the same fields in another order are not equal.
  for (const KEL_Field *x = m_fields.GetHead(), *y = o.m_fields.GetHead(); x && y;
       x = x->GetNextField(), y = y->GetNextField())
    if (!x->IsEqual(*y)) return 0;
  return 1;
}

// ---- stored forms -----------------------------------------------------------

int KEL_ConfigObj::Serialize(KEL_StringStor* store) const {
  size_t nodes = 0;
  // Done before the first line is written, so an object over a limit adds nothing to the store. A
  // write error later on can still leave part of the object there.
  const char* why = CheckWritable(*this, true, 0, &nodes);
  if (!why && (!store || !WriteLines(*this, store, 0))) why = "write error";
  if (why) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ConfigObj::Serialize: cannot write object %s: %s",
               GetName() ? GetName() : "", why);
    return 0;
  }
  return 1;
}

int KEL_ConfigObj::Deserialize(KEL_StringStor* store) {
  if (!store) return 0;
  LineReader reader(store);
  KEL_ConfigObj fresh;
  bool ok = reader.Next();
  if (!ok) reader.Fail("no object found");
  else if (reader.line().empty() || reader.line()[0] != kLineObject) ok = reader.Fail("no object found");
  else {
    // The name on the opening line must be well formed but is then dropped; this object keeps its
    // own. Reading stops right after the matching end line, so a further object in the same store
    // can be read next.
    std::string name;
    bool hasName = false;
    ok = reader.Name(1, &name, &hasName) && reader.Object(&fresh, 0);
  }
  if (!ok) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ConfigObj::Deserialize: %s", reader.error ? reader.error : "read error");
    return 0;
  }
  m_fields.Clear();
  while (KEL_Field* f = fresh.m_fields.GetHead()) {
    fresh.m_fields.RemoveListItem(f);
    AddField(f);
  }
  return 1;
}

// Looks for a number directly inside the next object of the store, not in nested ones. It returns
// at the first match and leaves the store in the middle of the object, so the store has to be
// repositioned before that object can be read whole.
int KEL_ConfigObj::FindNumberField(KEL_StringStor* store, const char* name, uint64_t* value) {
  if (!store || !name || !value) return 0;
  std::string line;
  if (!store->GetNextString(&line) || line.empty() || line[0] != kLineObject) return 0;
  // Walks the lines of the next object without building it: only the
  // nesting depth is kept, so a header of any size costs one line of memory.
  size_t depth = 1;
  while (depth > 0 && store->GetNextString(&line)) {
    if (line.empty()) return 0;
    const char kind = line[0];
    if (kind == kLineObject) {
      if (++depth > kMaxDepth) return 0;
    } else if (kind == kLineEnd) {
      --depth;
    } else if (kind == kLineText) {
      // The value line must be skipped unread: a '=' followed by a space and digits would pass the
      // tests for a number field below.
      if (!store->GetNextString(&line)) return 0;  // its value line
    } else if (depth == 1 && line.size() > 2 && line[1] == ' ' && kind != 'd') {
      size_t pos = 2;
      uint64_t v = 0;
      std::string fieldName;
      // A signed number is returned as its 64-bit pattern, so the caller has to cast -1 back from
      // the largest uint64_t. Doubles were left out above.
      if (NumberToken(line, &pos, kind == 'i' || kind == 'l', false, &v) &&
          KEL_StringStor::ReadName(line.data(), line.size(), pos, &fieldName) && fieldName == name) {
        *value = v;
        return 1;
      }
    }
  }
  return 0;
}

int KEL_ConfigObj::SerializeToBuffer(std::string* out) const {
  if (!out) return 0;
  std::string payload;
  size_t nodes = 0;
  const char* why = CheckWritable(*this, false, 0, &nodes);
  if (!why && (!EncodeNode(*this, &payload, 0) ||
               payload.size() > kMaxFile - kHeaderSize - kTrailerSize))
    why = "object too large";
  if (why) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ConfigObj::SerializeToBuffer: %s", why);
    return 0;
  }
  // Built in a local string and moved to `out` at the end, so a failure leaves the caller's text
  // unchanged.
  std::string data(kMagic, sizeof kMagic);
  Put16(&data, kVersion);
  // Keeps the payload length at offset 12, where DecodeFile reads it.
  Put16(&data, 0);
  Put32(&data, static_cast<uint32_t>(payload.size()));
  data += payload;
  // The checksum is computed before Put32 appends it, so it covers the header and payload but not
  // itself.
  Put32(&data, Crc(data.data(), data.size()));
  *out = std::move(data);
  return 1;
}

int KEL_ConfigObj::DeserializeFromBuffer(const void* data, size_t length) {
  if (!data && length) return 0;
  KEL_ConfigObj fresh;
  // The size is checked first, so that oversized data is not even copied.
  const char* why = length > kMaxFile
                        ? "file too large"
                        : DecodeFile(std::string(static_cast<const char*>(data), length), &fresh);
  if (why) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ConfigObj::DeserializeFromBuffer: %s", why);
    return 0;
  }
  m_fields.Clear();
  while (KEL_Field* f = fresh.m_fields.GetHead()) {
    fresh.m_fields.RemoveListItem(f);
    AddField(f);
  }
  return 1;
}

int KEL_ConfigObj::Save(const char* path) const {
  auto report = KEL_GetReportFunction(__FILE__, __LINE__);
  if (!path || !*path) {
    report(KEL_LEVEL_ERROR, "KEL_ConfigObj::Save: no file name");
    return 0;
  }
  std::string data;
  // Comes before any work on disk, so an object that cannot be written creates no folder and
  // touches no file.
  if (!SerializeToBuffer(&data)) return 0;
  const std::string target(path);
  const size_t slash = target.rfind('/');
  // "a.conf" gives ".", "/a.conf" gives "/" and "/x/a.conf" gives "/x".
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  if (!MakeParents(dir)) {
    KEL_SetLastErrorFromErrno(errno ? errno : ENOENT);
    report(KEL_LEVEL_ERROR, "KEL_ConfigObj::Save: cannot create folder %s", dir.c_str());
    return 0;
  }
  KEL_AtomicFile file;
  if (!file.Open(path, 0600, 1) || !file.Write(data.data(), data.size())) return 0;
  // The hook runs when the data has been written but before Commit, and gets the temporary path.
  // The pointer is loaded once, so the value tested is the value called even if another thread
  // changes it meanwhile.
  if (KEL_ConfigSaveHook hook = g_saveHook.load()) hook(file.GetTempPath());
  return file.Commit();
}

int KEL_ConfigObj::Load(const char* path) {
  auto report = KEL_GetReportFunction(__FILE__, __LINE__);
  if (!path || !*path) {
    report(KEL_LEVEL_ERROR, "KEL_ConfigObj::Load: no file name");
    return 0;
  }
  // A nonzero result is used as the errno of a failed open, and the real open is then skipped.
  int err = KEL_FaultHit(KEL_FAULT_OPEN);
  const int fd = err ? -1 : KEL_OpenFileContent(path, O_RDONLY, 0, &err);
  if (fd < 0) {
    KEL_SetLastErrorFromErrno(err);
    report(KEL_LEVEL_ERROR, "KEL_ConfigObj::Load: cannot open %s: %s", path, std::strerror(err));
    return 0;
  }
  std::string data;
  const char* why = nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > kMaxFile) {
    // Refuses early by the reported size; the loop below checks again because the file may grow
    // while it is read.
    why = "file too large";
  } else {
    // Read to the end, never more than the limit, whatever the size said.
    char block[65536];
    for (;;) {
      if (int injected = KEL_FaultHit(KEL_FAULT_READ)) {
        err = injected;
        why = "read error";
        break;
      }
      const ssize_t n = ::read(fd, block, sizeof block);
      if (n < 0) {
        // A signal interrupted the read before any data arrived, so it is simply tried again.
        if (errno == EINTR) continue;
        err = errno;
        why = "read error";
        break;
      }
      if (n == 0) break;
      data.append(block, static_cast<size_t>(n));
      // Tested after each block, so the text exceeds the limit by less than one block before the
      // loop stops.
      if (data.size() > kMaxFile) {
        why = "file too large";
        break;
      }
    }
  }
  ::close(fd);
  KEL_ConfigObj fresh;
  if (!why) why = DecodeFile(data, &fresh);
  if (why) {
    // Without a recorded system error the content itself was refused, and EBADMSG stands for that.
    KEL_SetLastErrorFromErrno(err ? err : EBADMSG);
    report(KEL_LEVEL_ERROR, "KEL_ConfigObj::Load: %s: %s", path, why);
    return 0;
  }
  // Reached only after the whole file was decoded, so any earlier failure keeps the current
  // settings.
  m_fields.Clear();
  while (KEL_Field* f = fresh.m_fields.GetHead()) {
    fresh.m_fields.RemoveListItem(f);
    AddField(f);
  }
  return 1;
}
