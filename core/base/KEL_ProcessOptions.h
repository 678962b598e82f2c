#pragma once
// How the engines that write or delete files process them: what to do with
// an existing target, parallel streams, pacing, retries, meta data copied
// with a file, verification and wiping before a delete.
//
// Stored as a configuration object (fourteen number fields) and exchanged as
// a "<process>" XML element that carries only what differs from the
// defaults and only the parts the caller's operation type supports. Known
// losses of the XML form: "DoMove" has no element; the delays travel only
// with a speed other than FULL; the wipe mode travels only when wipe is on.
//
// A plain value object: copying copies every field. One thread at a time.

#include <cstdint>

#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;
class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;

// What to do when the target exists.
enum : uint32_t {
  KEL_OVERWRITE_ALWAYS = 0,
  KEL_OVERWRITE_SKIP = 1,
  KEL_OVERWRITE_GEN_NAME = 2,
  KEL_OVERWRITE_IF_NEWER = 3,
};

// Meta data copied with a file.
enum : uint32_t {
  KEL_COPY_META_ATTR = 0x1,
  KEL_COPY_META_OWNER = 0x2,
  KEL_COPY_META_TIME = 0x4,
  KEL_COPY_META_DACL = 0x8,
  KEL_COPY_META_SACL = 0x20,
  KEL_COPY_META_DTIME = 0x100,
  KEL_COPY_META_PERM = 0x200,
};

// Speed.
enum : uint32_t {
  KEL_PERF_FULL = 0,
  KEL_PERF_MEDIUM = 1,
  KEL_PERF_LOW = 2,
  KEL_PERF_MANUAL = 3,
};

// Wipe modes (the pass sequences live with the file wiper).
enum : uint32_t {
  KEL_WIPE_ZERO_1 = 0,
  KEL_WIPE_ALT_2 = 1,
  KEL_WIPE_ALT_3 = 2,
  KEL_WIPE_ALT_4 = 3,
  KEL_WIPE_ALT_5 = 4,
  KEL_WIPE_DOD_7 = 5,
  KEL_WIPE_BS_7 = 6,
  KEL_WIPE_GMS_35 = 7,
  KEL_WIPE_MODE_COUNT = 8,
};

// Part flags of ExportXml: which settings the caller's operation supports.
enum : uint32_t {
  KEL_PO_XML_OVERWRITE = 0x1,
  KEL_PO_XML_STREAMS = 0x2,
  KEL_PO_XML_RETRY_COUNT = 0x10,
  KEL_PO_XML_RETRY_DELAY = 0x20,
  KEL_PO_XML_PENDING_TASKS = 0x40,
  KEL_PO_XML_COPY = 0x80,
  KEL_PO_XML_PROGRESS = 0x100,
  KEL_PO_XML_VERIFY = 0x200,
  KEL_PO_XML_WIPE = 0x800,
  KEL_PO_XML_SPEED = 0x2000,
  KEL_PO_XML_ALL = 0x2BF3,
};

class KEL_ProcessOptions : public KEL_Object {
 public:
  // The defaults: overwrite ALWAYS, 1 stream, no delays, no retries, retry
  // delay 60, 1000 pending tasks, no meta data, every switch off, speed
  // FULL, wipe mode ZERO-1.
  KEL_ProcessOptions();
  ~KEL_ProcessOptions() override = default;
  KEL_ProcessOptions(const KEL_ProcessOptions&) = default;
  KEL_ProcessOptions& operator=(const KEL_ProcessOptions&) = default;

  // Clears `object` and writes the fourteen fields. 1; 0 for no object or
  // when memory runs out.
  int Serialize(KEL_ConfigObj* object) const;
  // Reads every field present; missing fields keep their value. 0 only for
  // no object.
  int Deserialize(const KEL_ConfigObj* object);
  // Takes over every field of `other` through the stored form. 1 or 0 as
  // Serialize.
  int SetContent(const KEL_ProcessOptions* other);

  // "ALWAYS", "SKIP", "GEN-NAME", "IF-NEWER"; other values "ALWAYS".
  const char* GetOverwriteModeName() const;
  // "ZERO-1" ... "GMS-35"; other values "SZ".
  const char* GetWipeModeName() const;
  static const char* GetWipeModeName(uint32_t mode);
  // 1 when owner or access-control meta data is copied.
  int AdminPermissionsRequired() const;

  // Writes "<process>" at `level` with one line per setting (at level + 1)
  // whose part flag is in `parts` and whose value is not the default, then
  // "</process>"; writes nothing when no setting qualifies. 1, or 0 when the
  // exporter runs out of memory.
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter, uint32_t parts) const;
  // Reads a PROCESS element (upper-case names). Missing elements give the
  // defaults (show progress off, so an export reads back as it was); a
  // missing COPY keeps the copy flags; a speed of FULL keeps the delays. 0
  // after a report at the first bad value, keeping what was read before it.
  // `user` is not needed by the options themselves.
  int ImportXml(KEL_QuorConfigUser* user, const KEL_XmlElement* element);

  uint32_t GetOverwriteMode() const { return m_overwriteMode; }
  void SetOverwriteMode(uint32_t value) { m_overwriteMode = value; }
  uint32_t GetStreamCount() const { return m_streamCount; }
  void SetStreamCount(uint32_t value) { m_streamCount = value; }
  uint32_t GetFileDelay() const { return m_fileDelay; }
  void SetFileDelay(uint32_t value) { m_fileDelay = value; }
  uint32_t GetBlockDelay() const { return m_blockDelay; }
  void SetBlockDelay(uint32_t value) { m_blockDelay = value; }
  uint32_t GetRetryCount() const { return m_retryCount; }
  void SetRetryCount(uint32_t value) { m_retryCount = value; }
  uint32_t GetRetryTimeOut() const { return m_retryTimeOut; }
  void SetRetryTimeOut(uint32_t value) { m_retryTimeOut = value; }
  uint32_t GetMaxPendingTask() const { return m_maxPendingTask; }
  void SetMaxPendingTask(uint32_t value) { m_maxPendingTask = value; }
  uint32_t GetCopyMetaData() const { return m_copyMetaData; }
  void SetCopyMetaData(uint32_t value) { m_copyMetaData = value; }
  uint32_t GetShowProgress() const { return m_showProgress; }
  void SetShowProgress(uint32_t value) { m_showProgress = value; }
  uint32_t GetDoVerify() const { return m_doVerify; }
  void SetDoVerify(uint32_t value) { m_doVerify = value; }
  uint32_t GetDoMove() const { return m_doMove; }
  void SetDoMove(uint32_t value) { m_doMove = value; }
  uint32_t GetDoWipe() const { return m_doWipe; }
  void SetDoWipe(uint32_t value) { m_doWipe = value; }
  uint32_t GetPerfMode() const { return m_perfMode; }
  void SetPerfMode(uint32_t value) { m_perfMode = value; }
  uint32_t GetWipeMode() const { return m_wipeMode; }
  void SetWipeMode(uint32_t value) { m_wipeMode = value; }

 private:
  uint32_t m_overwriteMode = KEL_OVERWRITE_ALWAYS;
  uint32_t m_streamCount = 1;
  uint32_t m_fileDelay = 0;
  uint32_t m_blockDelay = 0;
  uint32_t m_retryCount = 0;
  uint32_t m_retryTimeOut = 60;
  uint32_t m_maxPendingTask = 1000;
  uint32_t m_copyMetaData = 0;
  uint32_t m_showProgress = 0;
  uint32_t m_doVerify = 0;
  uint32_t m_doMove = 0;
  uint32_t m_doWipe = 0;
  uint32_t m_perfMode = KEL_PERF_FULL;
  uint32_t m_wipeMode = KEL_WIPE_ZERO_1;
};
