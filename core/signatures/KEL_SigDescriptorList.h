#pragma once
// The signature sets found in the user's data folder: one descriptor per
// "*.qzn" file there, each with a name unique within the list (compared
// exactly, so names differing in case are two names).
//
// Ids: a new set gets an id that no listed set has and whose descriptor or
// data file does not exist in the data folder, so a new set never writes
// over, or on cancel deletes, another set's files.
//
// Deleting removes only the set's own files: a stored file name is used
// when its last component is exactly "quorsig_<id>.qzn" or
// "quorsig_<id>.sig" for the set's id and names a regular file, so an
// edited descriptor cannot make a delete remove another file.
//
// Thread safety: none; the list belongs to the thread that owns it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/signatures/KEL_SigDescriptorFile.h"

class KEL_QuorConfigUser;

class KEL_SigDescriptorList : public KEL_Object {
 public:
  KEL_SigDescriptorList() { m_valid = 1; }
  ~KEL_SigDescriptorList() override = default;
  KEL_SigDescriptorList(const KEL_SigDescriptorList&) = delete;
  KEL_SigDescriptorList& operator=(const KEL_SigDescriptorList&) = delete;

  // Rebuilds the list from the descriptor files of `dataDir`. 0 when the
  // folder does not exist. A descriptor that cannot be loaded is left out
  // with an error naming it; the others are listed. A second descriptor
  // with a name already listed is left out (reported) and its files stay.
  int LoadSignatureList(const char* dataDir);
  // Makes the descriptor of a new set in the user's data folder, dated now,
  // and lists it; nothing is written to disk. 0 for a name already listed
  // ("Duplicate signature name - %s"). The list keeps ownership.
  int AddSignature(const KEL_QuorConfigUser* configUser, const char* name, int32_t signatureType,
                   KEL_SigDescriptorFile** descriptor);
  // Removes the set from the list and deletes its descriptor and data file
  // where they exist. 0 for an unknown id or name.
  int DeleteSignature(int32_t id);
  int DeleteSignature(const char* name);
  int GetSignature(int32_t id, KEL_SigDescriptorFile** descriptor) const;
  int GetSignature(const char* name, KEL_SigDescriptorFile** descriptor) const;
  size_t GetSignatureCount() const { return m_list.size(); }
  // The listed descriptor at `index` (oldest first), or none.
  KEL_SigDescriptorFile* GetSignatureAt(size_t index) const;
  void ClearSigList();
  int32_t GetNextId() const { return m_nextId; }

 protected:
  // Lists a loaded descriptor (taking it); 0 for a duplicate name, which the
  // caller still owns.
  int AddSignature(std::unique_ptr<KEL_SigDescriptorFile>& descriptor);

 private:
  int32_t m_nextId = 0;
  std::vector<std::unique_ptr<KEL_SigDescriptorFile>> m_list;
};
