#pragma once
// The engines the program ships. Tests that pin the shipped menus exactly
// leave out the rows of any other registered engine: an engine added to the
// program puts its rows in those menus too.

#include <QString>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/engines/KEL_EngineEntry.h"

namespace qrxtest {

inline bool IsShippedEngine(const char* name) {
  static const std::vector<std::string> kShipped = {"search", "organizer", "classify", "disk space",
                                                    "duplicates", "hash",      "copy",     "delete",
                                                    "sync",   "monitor",   "cleanup",  "signatures"};
  return name && std::find(kShipped.begin(), kShipped.end(), name) != kShipped.end();
}

// The texts (mnemonics removed) that `text` picks from each command or page
// of the registered engines the program does not ship.
template <class Text>
QStringList AddedEngineTexts(Text text) {
  QStringList texts;
  for (const KEL_EngineEntry* entry : KEL_GetEngineEntries()) {
    if (IsShippedEngine(entry->name)) continue;
    for (const KEL_EngineCommand& command : entry->commands) {
      if (const char* t = text(&command, nullptr)) texts << QString::fromUtf8(t).remove('&');
    }
    for (const KEL_CommandPage& page : entry->pages) {
      if (const char* t = text(nullptr, &page)) texts << QString::fromUtf8(t).remove('&');
    }
  }
  return texts;
}

// `texts` (a separator is "-"; mnemonics removed) without `rows`; when a row
// went, the separators it left doubled or at the end go too.
inline QStringList WithoutRows(const QStringList& texts, const QStringList& rows) {
  QStringList kept;
  bool dropped = false;
  for (const QString& text : texts) {
    if (rows.contains(text)) {
      dropped = true;
    } else {
      kept << text;
    }
  }
  if (!dropped) return kept;
  QStringList collapsed;
  for (const QString& text : kept) {
    if (text == "-" && (collapsed.isEmpty() || collapsed.back() == "-")) continue;
    collapsed << text;
  }
  while (!collapsed.isEmpty() && collapsed.back() == "-") collapsed.removeLast();
  return collapsed;
}

}  // namespace qrxtest
