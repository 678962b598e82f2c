#pragma once
// The change list of the live change-monitor window: one row per change in
// arrival order, columns icon, Date, Time, Type, then Size and Owner when
// the view shows them, and Name (the full path).
//
// Rows are copies made when a change is taken from the change display; the
// display's records are handed back at once and never referred to again.
// Rows are kept in a deque so that trimming the oldest is cheap, and the
// view asks only for the rows it shows, so a list of a hundred thousand
// changes stays quick.
//
// GUI thread only.

#include <QAbstractTableModel>
#include <QIcon>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/time/KEL_Clock.h"

struct tagKEL_MONITOR_CHANGE;

// The change rate over the last seconds: fed the time and the number of
// changes recorded so far (a count that never falls within a session), it
// gives the changes per second over the newest samples spanning at most
// kSpanMs. A count below the last one (a new session) starts again.
class KEL_MonChangeRate {
 public:
  static constexpr uint64_t kSpanMs = 5000;
  void Add(uint64_t ms, uint64_t count);
  double PerSecond() const;
  void Clear() { m_samples.clear(); }

 private:
  struct Sample {
    uint64_t ms;
    uint64_t count;
  };
  std::deque<Sample> m_samples;
};

class KEL_MonChangeModel : public QAbstractTableModel {
 public:
  struct Row {
    uint32_t kind = 0;
    uint64_t size = 0;  // all bits set: unknown
    int hasOwner = 0;
    std::string owner;
    std::string name;  // the full path
    tagKEL_DATE date{};
    tagKEL_TIME time{};
  };

  explicit KEL_MonChangeModel(QObject* parent);

  // What one listed change takes in memory with a path of usual length
  // (the row, its strings and the deque's share), for the cost shown where
  // the list's length is set.
  static constexpr uint64_t kRowBytes = 224;

  // `dir` is the path of the change's folder, none when the report's path
  // table does not know it (the name alone is shown then).
  static Row MakeRow(const tagKEL_MONITOR_CHANGE& change, const char* dir);
  static QString TypeText(uint32_t kind);
  static const char* KindImage(uint32_t kind);

  // Which optional columns are shown; changes the columns (a model reset).
  void SetColumns(int showSize, int showOwner);
  int ShowsSize() const { return m_showSize; }
  int ShowsOwner() const { return m_showOwner; }
  // The column of the full path.
  int NameColumn() const { return 4 + m_showSize + m_showOwner; }

  // Appends at the bottom.
  void Append(std::vector<Row>&& rows);
  // Drops the `count` oldest rows; they count as dropped.
  void RemoveOldest(size_t count);
  // Empties the list; the dropped count starts again at 0.
  void Clear();
  // Rows dropped from the front since the last Clear.
  uint64_t Dropped() const { return m_dropped; }
  const Row& RowAt(size_t row) const { return m_rows[row]; }
  size_t Count() const { return m_rows.size(); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  // What a column shows: 0 icon, 1 date, 2 time, 3 type, 4 size, 5 owner,
  // 6 name.
  int ColumnKind(int column) const;

  std::deque<Row> m_rows;
  uint64_t m_dropped = 0;
  int m_showSize = 0;
  int m_showOwner = 0;
  QIcon m_icons[4];  // created, deleted, renamed, other
};
