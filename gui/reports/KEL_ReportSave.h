#pragma once
// Saving a classification or duplicate report from its results window:
// the empty-report box, the save dialog, the report's new title, then a
// file export on the reporter's thread or a store into the report
// database, each followed in a progress dialog that stays open at the end.
// Both windows call these; they run in the GUI thread.
//
// The database password of the user configuration goes to the connection
// only: no box, report or log line ever shows it.

#include <cstdint>

#include "core/classify/libcls.h"
#include "platform/containers/KEL_NameHashTable.h"

class KEL_AppContext;
class KEL_ClsReport;
class KEL_ClsResultsGroup;
class KEL_DupReport;
class QWidget;

// What a classification window hands to the save.
struct KEL_ClsSaveSource {
  QWidget* parent = nullptr;
  // The window's context: the save dialog's and the database settings.
  KEL_AppContext* context = nullptr;
  KEL_ClsReport* report = nullptr;
  // The window's current group (none at the top): scopes 0 to 2 export it.
  KEL_ClsResultsGroup* currentGroup = nullptr;
  int filterActive = 0;
  // The category panel's table and the space it put into categories; a
  // table without records is not handed to the reporter.
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* categories = nullptr;
  uint32_t categoryCount = 0;
  uint64_t categorySpace = 0;
};

// What a duplicate window hands to the save.
struct KEL_DupSaveSource {
  QWidget* parent = nullptr;
  // The window's context: the save dialog's and the database settings.
  KEL_AppContext* context = nullptr;
  KEL_DupReport* report = nullptr;
  int filterActive = 0;
  uint32_t filteredSets = 0;      // sets of the last filter run
  uint64_t filteredSpace = 0;     // their wasted space
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* categories = nullptr;
  uint32_t categoryCount = 0;
  uint64_t categorySpace = 0;
};

// The whole save: the empty-report box, the dialog, the title (changed even
// when the save then fails), the export group (classification), then the
// file or database save. 1 when a save ran.
int KEL_SaveReport(const KEL_ClsSaveSource& source);
int KEL_SaveReport(const KEL_DupSaveSource& source);

// A file export (formats 0 to 3) to `path` as given (the caller added any
// ".gz"). 1 when the export started and its progress dialog ran; 0 when it
// could not start (no box of its own).
int KEL_DoSaveReport(const KEL_ClsSaveSource& source, const char* path, unsigned long format,
                     unsigned long levels, unsigned long filesPerClass, int compressed);
int KEL_DoSaveReport(const KEL_DupSaveSource& source, const char* path, unsigned long format,
                     unsigned long maxSets, int compressed);

// A store of the whole report into the report database of the user
// configuration. Boxes: database export off, no connection, already
// stored. 1 when the store started and its progress dialog ran.
int KEL_DoSaveToDatabase(const KEL_ClsSaveSource& source);
int KEL_DoSaveToDatabase(const KEL_DupSaveSource& source);
