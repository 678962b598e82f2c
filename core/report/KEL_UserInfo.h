#pragma once
// One file owner of a report's owner totals: the owner's name, its id within
// its KEL_UserList, and the number and total size of the files counted for it.
//
// Thread safety: none; the list's owner serialises every access.

#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;

inline constexpr uint32_t KEL_NO_USER_ID = 0xFFFFFFFFu;

class KEL_UserInfo : public KEL_Object {
 public:
  // The name may be none or empty (an owner without a name); the id stays
  // KEL_NO_USER_ID until a list assigns one.
  explicit KEL_UserInfo(const char* name = nullptr);
  ~KEL_UserInfo() override = default;
  KEL_UserInfo(const KEL_UserInfo&) = default;
  KEL_UserInfo& operator=(const KEL_UserInfo&) = default;

  const char* GetUserName() const { return m_name.c_str(); }
  void SetUserName(const char* name) { m_name = name ? name : ""; }
  uint32_t GetUserId() const { return m_userId; }
  void SetUserId(uint32_t id) { m_userId = id; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t value) { m_totalFiles = value; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t value) { m_totalSpace = value; }

  // Counts one file of `size` bytes.
  void AddFile(uint64_t size) {
    ++m_totalFiles;
    m_totalSpace += size;
  }

  // Adds "UserName", "UserId", "TotalFiles" and "TotalSpace" to `object`.
  // 0 when a field cannot be added.
  int Serialize(KEL_ConfigObj* object) const;
  // Reads the same four fields; a missing field leaves its member as it was.
  int Deserialize(const KEL_ConfigObj* object);

 private:
  std::string m_name;
  uint32_t m_userId = KEL_NO_USER_ID;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
};
