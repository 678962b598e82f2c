// Fuzz target for the configuration-object readers: the binary form (as it
// stands, and wrapped in a valid header and checksum so the decoder itself
// is reached) and the line form read from a line store. Whatever loads must
// survive a save and load in both forms unchanged.
//
// Input: one selector byte, then the data.

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_StringStor.h"

namespace {

// An in-memory file reachable by path, rewritten for every input.
class MemFile {
 public:
  MemFile() : m_fd(memfd_create("qrx-fuzz", MFD_CLOEXEC)) {
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
  }
  const char* Fill(const char* data, size_t size) {
    if (ftruncate(m_fd, 0) != 0) qrxfuzz::Broken("ftruncate");
    size_t done = 0;
    while (done < size) {
      ssize_t n = pwrite(m_fd, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) qrxfuzz::Broken("pwrite");
      done += static_cast<size_t>(n);
    }
    return m_path.c_str();
  }
  std::string Contents() const {
    std::string out(static_cast<size_t>(lseek(m_fd, 0, SEEK_END)), '\0');
    if (!out.empty() && pread(m_fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size()))
      qrxfuzz::Broken("pread");
    return out;
  }

 private:
  int m_fd;
  std::string m_path;
};

void Put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}
void Put32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string WrapPayload(const char* payload, size_t size) {
  std::string file("QRXCONF\x1A", 8);
  Put16(&file, 1);
  Put16(&file, 0);
  Put32(&file, static_cast<uint32_t>(size));
  file.append(payload, size);
  Put32(&file, static_cast<uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(file.data()), static_cast<uInt>(file.size()))));
  return file;
}

// A loaded object must come back equal from both stored forms.
void CheckRoundTrips(const KEL_ConfigObj& loaded) {
  std::string buffer;
  QRX_FUZZ_CHECK(loaded.SerializeToBuffer(&buffer) == 1);
  KEL_ConfigObj fromBuffer("fuzz");
  QRX_FUZZ_CHECK(fromBuffer.DeserializeFromBuffer(buffer.data(), buffer.size()) == 1);
  QRX_FUZZ_CHECK(fromBuffer.IsEqual(loaded) == 1);

  static MemFile lines;
  {
    KEL_StringStor out;
    QRX_FUZZ_CHECK(out.Create(lines.Fill("", 0)) == 1);
    QRX_FUZZ_CHECK(loaded.Serialize(&out) == 1);
    QRX_FUZZ_CHECK(out.Close() == 1);
  }
  KEL_StringStor in;
  QRX_FUZZ_CHECK(in.Open(lines.Fill(lines.Contents().data(), lines.Contents().size())) == 1);
  KEL_ConfigObj fromLines("fuzz");
  QRX_FUZZ_CHECK(fromLines.Deserialize(&in) == 1);
  QRX_FUZZ_CHECK(fromLines.IsEqual(loaded) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qrxfuzz::Silence();
  if (size == 0) return 0;
  const char* body = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  KEL_ConfigObj object("fuzz");
  int loaded = 0;
  switch (data[0] % 3) {
    case 0:
      loaded = object.DeserializeFromBuffer(body, length);
      break;
    case 1: {
      std::string file = WrapPayload(body, length);
      loaded = object.DeserializeFromBuffer(file.data(), file.size());
      break;
    }
    default: {
      static MemFile input;
      KEL_StringStor store;
      if (!store.Open(input.Fill(body, length))) qrxfuzz::Broken("open memory file");
      loaded = object.Deserialize(&store);
      break;
    }
  }
  if (loaded) CheckRoundTrips(object);
  return 0;
}
