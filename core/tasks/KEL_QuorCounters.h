#pragma once
// The counters record every engine fills on request (UpdateCounters) and its
// stored form inside a configuration object.
//
// An engine fills only the fields that concern it; the rest stay 0.

#include <cstdint>

class KEL_ConfigObj;

struct tagKEL_QUOR_COUNTERS {
  uint32_t TotalFiles = 0;      // files scanned
  uint64_t TotalSpace = 0;      // bytes scanned
  uint32_t ProcessedFiles = 0;  // files processed (organiser)
  uint64_t ProcessedSpace = 0;  // bytes processed (organiser)
  uint32_t MatchingFiles = 0;   // files that matched (search)
  uint64_t MatchingSpace = 0;   // bytes of the matching files; not stored
  uint32_t ErrorFiles = 0;      // files with errors
  uint32_t SyncFiles = 0;       // files to synchronise
  uint64_t SyncSpace = 0;       // bytes to synchronise
  uint32_t DupSets = 0;         // duplicate sets
  uint32_t DupFiles = 0;        // duplicate files
  uint64_t WastedSpace = 0;     // bytes held by duplicates
  uint64_t FreedSpace = 0;      // bytes freed
  uint32_t SelectedFiles = 0;   // files selected for an action
  uint64_t SelectedSpace = 0;   // bytes selected for an action
  uint32_t UnknownFiles = 0;    // files in no class (classification)
  uint32_t TotalClasses = 0;    // classes found (classification)
  uint32_t ActionCount = 0;     // actions of the run
};

// Empties `object` and adds one field per stored counter, each named like the
// counter ("TotalFiles" ...; MatchingSpace is not stored). 1, or 0 when
// either argument is none or memory runs out.
int KEL_QuorSerializeCounters(const tagKEL_QUOR_COUNTERS* counters, KEL_ConfigObj* object);
// Zeroes the whole record, then reads the stored keys; a missing key leaves
// its counter at 0. 1, or 0 when either argument is none.
int KEL_QuorDeserializeCounters(tagKEL_QUOR_COUNTERS* counters, const KEL_ConfigObj* object);
