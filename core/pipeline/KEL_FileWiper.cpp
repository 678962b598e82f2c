/*
 * Overwrites a file in place with the passes its wipe mode selects. WipeFile checks the mode and
 * the name, opens the target once through OpenTarget, then for each pass polls the cancel event,
 * confirms with StillNamed that the name still leads to the opened inode, and lets WriteOnePass
 * fill one buffer and write it over the current length. WipePass runs a single pass with its own
 * open and close. Failures go through Fail, which sets the error code and returns 0; the KEL_File
 * is owned by a unique_ptr, so early returns release it.
 */
#include "core/pipeline/KEL_FileWiper.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "core/base/KEL_ProcessOptions.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_File.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"

namespace {

// Shares its value with kUnsupportedMode, so a caller that sees 100 can tell the two apart only by
// the reported text.
constexpr uint32_t kNoMemory = 100;
constexpr uint32_t kUnsupportedMode = 100;
constexpr uint32_t kCannotAccess = 103;
constexpr uint32_t kCanceled = 120;

struct Pass {
  uint32_t pattern;
  bool random;
};

constexpr Pass R{0, true};
constexpr Pass P(uint32_t pattern) { return Pass{pattern, false}; }

// Indexes the table without a range check, so callers must first test mode against
// KEL_WIPE_MODE_COUNT, as GetPassCount and WipeFile do. The table is built on first use and the
// returned reference stays valid afterwards.
const std::vector<Pass>& PassesOf(uint32_t mode) {
  static const std::vector<Pass> kModes[KEL_WIPE_MODE_COUNT] = {
      {P(0x00000000)},
      {P(0x00000000), P(0xFFFFFFFF)},
      {P(0x00000000), P(0xFFFFFFFF), R},
      {P(0x00000000), P(0xFFFFFFFF), P(0x00000000), P(0xFFFFFFFF)},
      {P(0x00000000), P(0xFFFFFFFF), P(0x00000000), P(0xFFFFFFFF), R},
      {P(0x55555555), P(0xAAAAAAAA), P(0x55555555), P(0xAAAAAAAA), P(0x55555555),
       P(0xAAAAAAAA), R},
      {P(0xFFFFFFFF), P(0x00000000), R, R, R, R, R},
      {R,           R,           R,           R,           P(0x55555555), P(0xAAAAAAAA),
       P(0x92492492), P(0x49249249), P(0x24924924), P(0x00000000), P(0x11111111),
       P(0x22222222), P(0x33333333), P(0x44444444), P(0x55555555), P(0x66666666),
       P(0x77777777), P(0x88888888), P(0x99999999), P(0xAAAAAAAA), P(0xBBBBBBBB),
       P(0xCCCCCCCC), P(0xDDDDDDDD), P(0xEEEEEEEE), P(0xFFFFFFFF), P(0x92492492),
       P(0x49249249), P(0x24924924), P(0x6DB6DB6D), P(0xB6DB6DB6), P(0xDB6DB6DB),
       R,           R,           R,           R},
  };
  return kModes[mode];
}

std::atomic<KEL_WipePassHook> g_passHook{nullptr};
std::atomic<void*> g_passHookContext{nullptr};

int Fail(uint32_t* error, uint32_t code) {
  if (error) *error = code;
  return 0;
}

std::mt19937_64 SeededGenerator() {
  std::random_device device;
  // Eight draws give the seed sequence 256 bits to spread over the generator's state; a single
  // draw would allow only 2^32 different streams.
  std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(),
                     device()};
  return std::mt19937_64(seed);
}

}  // namespace

void KEL_SetWipePassHook(KEL_WipePassHook hook, void* context) {
  // The context is stored before the hook, and WipeFile loads them in the opposite order, so a
  // wipe that sees a newly installed hook also sees its context.
  g_passHookContext.store(context);
  g_passHook.store(hook);
}

uint32_t KEL_FileWiper::GetPassCount(uint32_t mode) {
  return mode < KEL_WIPE_MODE_COUNT ? static_cast<uint32_t>(PassesOf(mode).size()) : 0;
}

KEL_FileWiper::KEL_FileWiper(const KEL_ProcessOptions* options, KEL_Event* cancel)
    : m_options(options), m_cancel(cancel), m_random(SeededGenerator()) {
  m_valid = options ? 1 : 0;
}

int KEL_FileWiper::IsCancelled(uint32_t delay) const {
  if (!m_cancel) return 0;
  // With no delay the event is only polled. Otherwise the wait doubles as the pause between
  // blocks, and a cancel cuts it short.
  if (delay == 0) return m_cancel->GetState() == 1 ? 1 : 0;
  return m_cancel->Wait(delay) == 1 ? 1 : 0;
}

int KEL_FileWiper::WipeFile(const char* path, uint32_t* error) {
  // Reset before any check, so the getters describe this call even when it fails early.
  m_notWiped = 0;
  m_notWipedReason = "";
  if (error) *error = 0;
  if (!m_options || !path || !*path) return Fail(error, kCannotAccess);
  const uint32_t mode = m_options->GetWipeMode();
  if (mode >= KEL_WIPE_MODE_COUNT) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported wipe mode - %ld", static_cast<long>(mode));
    return Fail(error, kUnsupportedMode);
  }

  struct stat st {};
  // lstat looks at the name itself; stat would follow a link and hide it from the next test.
  if (::lstat(path, &st) != 0) return Fail(error, kCannotAccess);
  if (S_ISLNK(st.st_mode)) {
    m_notWiped = 1;
    m_notWipedReason = "the path is a symbolic link";
    return 1;
  }
  // The data stays readable through the other names, so the file is left alone and the call still
  // returns 1. Directories and devices pass this test and are refused by OpenTarget with 103.
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
    m_notWiped = 1;
    m_notWipedReason = "the file has other hard links";
    return 1;
  }

  // The file is opened once and every pass runs on that open file; before
  // each pass and after the last one the name must still lead to it, so a
  // file renamed over the name meanwhile is never overwritten (nor deleted
  // by the caller as if it had been wiped).
  std::unique_ptr<KEL_File> file;
  uint64_t device = 0;
  uint64_t inode = 0;
  if (!OpenTarget(path, &file, &device, &inode, error)) return 0;
  const std::vector<Pass>& passes = PassesOf(mode);
  const uint32_t count = static_cast<uint32_t>(passes.size());
  for (uint32_t i = 0; i < count; ++i) {
    if (IsCancelled(0)) return Fail(error, kCanceled);
    if (!StillNamed(path, device, inode, error)) return 0;
    // Each pass asks for the length again and starts at offset 0, so a file that grew since the
    // last pass is covered to its new end.
    if (!WriteOnePass(file.get(), passes[i].pattern, passes[i].random ? 1 : 0, error)) return 0;
    if (KEL_WipePassHook hook = g_passHook.load()) {
      hook(g_passHookContext.load(), m_reportPath.empty() ? path : m_reportPath.c_str(), i,
           count);
    }
  }
  if (!StillNamed(path, device, inode, error)) return 0;
  // A failed close fails the wipe too, even though all passes were written and flushed.
  if (!file->Close()) return Fail(error, KEL_GetLastError());
  return 1;
}

int KEL_FileWiper::OpenTarget(const char* path, std::unique_ptr<KEL_File>* file,
                              uint64_t* device, uint64_t* inode, uint32_t* error) {
  // The name is checked before the open and the opened file compared with
  // it afterwards, so a name swapped for a link in between is refused.
  struct stat named {};
  if (::lstat(path, &named) != 0 || !S_ISREG(named.st_mode) || named.st_nlink != 1)
    return Fail(error, kCannotAccess);
  file->reset(new (std::nothrow) KEL_File(path, KEL_FILE_MODE_WRITE));
  if (!*file || !(*file)->IsValid()) return Fail(error, kCannotAccess);
  struct stat opened {};
  // Device and inode together identify a file, so a match proves the open reached the file checked
  // above. The link count is read again because a hard link may have been added in between.
  if (::fstat((*file)->GetDescriptor(), &opened) != 0 || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino || opened.st_nlink != 1)
    return Fail(error, kCannotAccess);
  *device = opened.st_dev;
  *inode = opened.st_ino;
  return 1;
}

int KEL_FileWiper::StillNamed(const char* path, uint64_t device, uint64_t inode,
                              uint32_t* error) {
  struct stat now {};
  // A link put in the file's place has its own inode and so fails here, as does a name that no
  // longer exists.
  if (::lstat(path, &now) == 0 && static_cast<uint64_t>(now.st_dev) == device &&
      static_cast<uint64_t>(now.st_ino) == inode) {
    return 1;
  }
  KEL_REPORT(KEL_LEVEL_ERROR, "File replaced while being wiped, left alone - %s",
             m_reportPath.empty() ? path : m_reportPath.c_str());
  return Fail(error, kCannotAccess);
}

int KEL_FileWiper::WipePass(const char* path, uint32_t pattern, int random, uint32_t* error) {
  if (error) *error = 0;
  if (!m_options || !path || !*path) return Fail(error, kCannotAccess);
  std::unique_ptr<KEL_File> file;
  uint64_t device = 0;
  uint64_t inode = 0;
  if (!OpenTarget(path, &file, &device, &inode, error)) return 0;
  if (!WriteOnePass(file.get(), pattern, random, error)) return 0;
  if (!file->Close()) return Fail(error, KEL_GetLastError());
  return 1;
}

int KEL_FileWiper::WriteOnePass(KEL_File* file, uint32_t pattern, int random, uint32_t* error) {
  std::unique_ptr<unsigned char[]> buffer;
  // An injected fault leaves the buffer null, which takes the same path as a real allocation
  // failure.
  if (!KEL_FaultHit(KEL_FAULT_ALLOC))
    buffer.reset(new (std::nothrow) unsigned char[KEL_WIPE_BUFFER_SIZE]);
  if (!buffer) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to alloc %ld bytes of memory",
               static_cast<long>(KEL_WIPE_BUFFER_SIZE));
    return Fail(error, kNoMemory);
  }
  if (random) {
    // Each 64-bit draw fills eight bytes, low byte first; the inner bound keeps the last word
    // inside the buffer.
    for (uint32_t i = 0; i < KEL_WIPE_BUFFER_SIZE; i += 8) {
      const uint64_t word = m_random();
      for (uint32_t b = 0; b < 8 && i + b < KEL_WIPE_BUFFER_SIZE; ++b)
        buffer[i + b] = static_cast<unsigned char>(word >> (8 * b));
    }
  } else {
    // Low byte first: 0x92492492 is laid down as 92 24 49 92. The buffer size is a multiple of 4,
    // so the pattern runs on unbroken from one write to the next.
    for (uint32_t i = 0; i < KEL_WIPE_BUFFER_SIZE; i += 4) {
      for (uint32_t b = 0; b < 4; ++b)
        buffer[i + b] = static_cast<unsigned char>(pattern >> (8 * b));
    }
  }

  uint64_t remaining = 0;
  if (!file->GetFileLength(&remaining) || !file->SetPos(0)) return Fail(error, kCannotAccess);
  // An empty file has nothing to overwrite and counts as a finished pass.
  if (remaining == 0) return 1;

  const uint32_t delay = m_options->GetBlockDelay();
  while (remaining > 0) {
    // A file of 600,000 bytes takes writes of 256,000, 256,000 and 88,000. The minimum is taken in
    // 64 bits, so lengths above 4 GB are not cut short before the cast.
    const uint32_t chunk =
        static_cast<uint32_t>(std::min<uint64_t>(remaining, KEL_WIPE_BUFFER_SIZE));
    if (!file->Write(buffer.get(), chunk)) return Fail(error, KEL_GetLastError());
    remaining -= chunk;
    // Checked after the last block as well, so a cancel there fails the pass before its flush.
    if (IsCancelled(delay)) return Fail(error, kCanceled);
  }
  if (!file->Flush()) return Fail(error, KEL_GetLastError());
  return 1;
}
