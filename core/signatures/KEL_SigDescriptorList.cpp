#include "core/signatures/KEL_SigDescriptorList.h"

#include <sys/stat.h>

#include <cstring>

#include "core/config/KEL_QuorConfigUser.h"
#include "platform/dir/KEL_Dir.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

std::string SetFileName(int32_t id, const char* extension) {
  return "quorsig_" + std::to_string(id) + extension;
}

// 1 when anything (a dangling link too) has this name.
int EntryExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 ? 1 : 0;
}

// Deletes `path` only when it is one of the set's own files: named exactly
// `expected` and a regular file (never a link, whatever it points to).
void DeleteOwnFile(const std::string& path, const std::string& expected) {
  struct stat info;
  if (path.empty() || ::lstat(path.c_str(), &info) != 0) return;
  const char* name = KEL_GetFileName(path.c_str());
  if (!name || expected != name) {
    KEL_REPORT(KEL_LEVEL_WARNING, "Signature file not deleted, not the set's own - %s", path.c_str());
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    KEL_REPORT(KEL_LEVEL_WARNING, "Signature file not deleted, not a regular file - %s", path.c_str());
    return;
  }
  if (!KEL_DeleteFile(path.c_str())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot delete file - %s", path.c_str());
  }
}

}  // namespace

void KEL_SigDescriptorList::ClearSigList() {
  m_nextId = 0;
  m_list.clear();
}

KEL_SigDescriptorFile* KEL_SigDescriptorList::GetSignatureAt(size_t index) const {
  return index < m_list.size() ? m_list[index].get() : nullptr;
}

int KEL_SigDescriptorList::GetSignature(int32_t id, KEL_SigDescriptorFile** descriptor) const {
  for (const auto& item : m_list) {
    if (item->GetSignatureId() == id) {
      if (descriptor) *descriptor = item.get();
      return 1;
    }
  }
  return 0;
}

int KEL_SigDescriptorList::GetSignature(const char* name, KEL_SigDescriptorFile** descriptor) const {
  if (!name) return 0;
  for (const auto& item : m_list) {
    if (std::strcmp(item->GetSignatureName(), name) == 0) {
      if (descriptor) *descriptor = item.get();
      return 1;
    }
  }
  return 0;
}

int KEL_SigDescriptorList::AddSignature(std::unique_ptr<KEL_SigDescriptorFile>& descriptor) {
  if (GetSignature(descriptor->GetSignatureName(), nullptr)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate signature name - %s", descriptor->GetSignatureName());
    return 0;
  }
  m_list.push_back(std::move(descriptor));
  return 1;
}

int KEL_SigDescriptorList::LoadSignatureList(const char* dataDir) {
  char path[4096];
  if (!dataDir || !KEL_NormalizePath(dataDir, path, sizeof path, 1) || !KEL_IsPathExists(path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid data directory - %s", dataDir ? dataDir : "");
    return 0;
  }
  ClearSigList();
  KEL_Dir listing(path, "*.qzn", 0, 0, 0);
  for (uint32_t i = 0; i < listing.GetCount(); ++i) {
    const char* entry = listing.GetEntry(i);
    auto descriptor = std::make_unique<KEL_SigDescriptorFile>();
    if (!descriptor->Load(entry)) {
      // One damaged set must not lock the user out of the others: it is
      // left out (and its files left alone; a new set's id passes them).
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to load signature descriptor - %s", entry);
      continue;
    }
    const int32_t id = descriptor->GetSignatureId();
    // The largest id, not the last listed: the listing order is the file
    // system's.
    if (AddSignature(descriptor) && id >= m_nextId) {
      m_nextId = id < INT32_MAX ? id + 1 : id;
    }
  }
  return 1;
}

int KEL_SigDescriptorList::AddSignature(const KEL_QuorConfigUser* configUser, const char* name,
                                        int32_t signatureType, KEL_SigDescriptorFile** descriptor) {
  if (!name) name = "";
  if (GetSignature(name, nullptr)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate signature name - %s", name);
    return 0;
  }
  const std::string dataDir = configUser ? configUser->GetDataDirectory() : "";
  // Past every listed id and every id whose files are in the folder (a set
  // whose descriptor failed to list, or a data file left behind).
  int32_t id = m_nextId < 0 ? 0 : m_nextId;
  for (;;) {
    if (id == INT32_MAX) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create signature descriptor object");
      return 0;
    }
    if (!GetSignature(id, nullptr) && !EntryExists(dataDir + "/" + SetFileName(id, ".qzn")) &&
        !EntryExists(dataDir + "/" + SetFileName(id, ".sig"))) {
      break;
    }
    ++id;
  }
  auto created = std::make_unique<KEL_SigDescriptorFile>();
  created->SetSignatureId(id);
  created->SetSignatureName(name);
  created->SetDescrFileName((dataDir + "/" + SetFileName(id, ".qzn")).c_str());
  created->SetDataFileName((dataDir + "/" + SetFileName(id, ".sig")).c_str());
  tagKEL_DATE date{};
  tagKEL_TIME time{};
  KEL_GetCurrentDate(&date);
  KEL_GetCurrentTime(&time);
  created->SetDate(date);
  created->SetTime(time);
  created->SetSignatureType(signatureType);
  KEL_SigDescriptorFile* raw = created.get();
  if (!AddSignature(created)) return 0;
  m_nextId = id + 1;
  if (descriptor) *descriptor = raw;
  return 1;
}

int KEL_SigDescriptorList::DeleteSignature(int32_t id) {
  for (auto it = m_list.begin(); it != m_list.end(); ++it) {
    if ((*it)->GetSignatureId() != id) continue;
    std::unique_ptr<KEL_SigDescriptorFile> descriptor = std::move(*it);
    m_list.erase(it);
    const std::string descrFile = descriptor->GetDescrFileName();
    DeleteOwnFile(descrFile, SetFileName(id, ".qzn"));
    // The configuration file's previous copy, left by a second save.
    if (!descrFile.empty()) DeleteOwnFile(descrFile + ".bak", SetFileName(id, ".qzn.bak"));
    DeleteOwnFile(descriptor->GetDataFileName(), SetFileName(id, ".sig"));
    return 1;
  }
  KEL_REPORT(KEL_LEVEL_ERROR, "Invalid signature id - %ld", static_cast<long>(id));
  return 0;
}

int KEL_SigDescriptorList::DeleteSignature(const char* name) {
  KEL_SigDescriptorFile* descriptor = nullptr;
  if (!GetSignature(name, &descriptor)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid signature name - %s", name ? name : "");
    return 0;
  }
  return DeleteSignature(descriptor->GetSignatureId());
}
