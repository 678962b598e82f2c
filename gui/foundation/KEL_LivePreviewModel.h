#pragma once
// The list model of a live preview window: a growing table over the records
// of a preview scan's report, one record pointer per row and no item object.
//
// Records are consumed in report order, walking on from the last consumed
// record within the report's count (records are whole before they are
// counted). A record kind may leave some records without a row; they are
// still consumed. Rows are listed in that order, or, where the kind orders
// them (RowLess), each new row goes where that order puts it (after the
// rows equal to it). Column 0 carries the check box of the records whose kind
// says they have one; a change of a box by the user goes through the kind
// (which keeps the report's selection counters) and is signalled.
//
// KEL_LivePreviewRowsModel holds what does not depend on the record type;
// KEL_LivePreviewModel<Kind> adds the typed walk and the cells. A row kind
// supplies:
//   using Record, Report;
//   static constexpr int kColumns;
//   static const char* const kHeaders[kColumns];    // null: an empty header
//   explicit Kind(Report* report);
//   Report* GetReport() const;
//   uint32_t GetCount() const;                      // the report's records
//   Record* GetFirst() const;
//   static Record* GetNext(Record* record);
//   static bool HasRow(const Record& record);
//   static bool IsCheckable(const Record& record);
//   QVariant Data(const Record& record, int column, int role) const;
//   void SetSelected(Record* record, uint32_t selected) const;
// and may supply:
//   bool RowLess(const Record& a, const Record& b) const;
//
// GUI thread only; the scan's threads add records meanwhile.
#include <QAbstractTableModel>

#include <cstdint>
#include <functional>
#include <vector>

class KEL_LivePreviewRowsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The role that gives a row's record (its form is the row kind's).
  static constexpr int kRecordRole = Qt::UserRole;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Records consumed so far, listed or not.
  uint32_t GetShownCount() const { return m_shown; }
  // Tells the view every box may have changed.
  void RefreshChecks();

 signals:
  // A box was changed by the user.
  void SelectionChanged();

 protected:
  // `headers` has `columns` entries.
  KEL_LivePreviewRowsModel(QObject* parent, int columns, const char* const* headers);

  // The flags every cell has; column 0 of a row with a box adds the check.
  static Qt::ItemFlags CellFlags(const QModelIndex& index, bool checkable);
  void* GetRow(int row) const;
  // Lists `rows` after the last row (with `less`: each where `less` puts
  // it among the rows, after those equal to it) and counts `consumed` more
  // records.
  void AddRows(const std::vector<void*>& rows, uint32_t consumed,
               const std::function<bool(const void*, const void*)>& less = {});
  // The box at `index` was changed by the user.
  void BoxChanged(const QModelIndex& index);

  void* m_last = nullptr;  // the last consumed record

 private:
  int m_columns;
  const char* const* m_headers;
  std::vector<void*> m_rows;
  uint32_t m_shown = 0;
};

template <class Kind>
class KEL_LivePreviewModel : public KEL_LivePreviewRowsModel {
 public:
  using Record = typename Kind::Record;
  using Report = typename Kind::Report;

  KEL_LivePreviewModel(QObject* parent, Report* report)
      : KEL_LivePreviewRowsModel(parent, Kind::kColumns, Kind::kHeaders), m_kind(report) {}

  Record* GetRecord(int row) const { return static_cast<Record*>(GetRow(row)); }
  const Kind& GetKind() const { return m_kind; }

  QVariant data(const QModelIndex& index, int role) const override {
    const Record* record = GetRecord(index.row());
    if (!record || index.parent().isValid()) return {};
    return m_kind.Data(*record, index.column(), role);
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    Record* record = GetRecord(index.row());
    if (!record || index.column() != 0 || role != Qt::CheckStateRole || !Kind::IsCheckable(*record))
      return false;
    const uint32_t selected = static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked ? 1u : 0u;
    m_kind.SetSelected(record, selected);
    BoxChanged(index);
    return true;
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    const Record* record = index.isValid() && index.column() == 0 ? GetRecord(index.row()) : nullptr;
    return CellFlags(index, record && Kind::IsCheckable(*record));
  }

  // Consumes at most `maximum` more records (rows for those that have one).
  // The number consumed.
  uint32_t AppendRows(uint32_t maximum) {
    if (!m_kind.GetReport() || maximum == 0) return 0;
    // The count first: every record it covers is already linked.
    const uint32_t count = m_kind.GetCount();
    const uint32_t shown = GetShownCount();
    if (count <= shown) return 0;
    const uint32_t take = count - shown < maximum ? count - shown : maximum;
    Record* record = m_last ? Kind::GetNext(static_cast<Record*>(m_last)) : m_kind.GetFirst();
    std::vector<void*> added;
    uint32_t consumed = 0;
    while (record && consumed < take) {
      if (Kind::HasRow(*record)) added.push_back(record);
      m_last = record;
      ++consumed;
      if (consumed < take) record = Kind::GetNext(record);
    }
    if constexpr (requires(const Kind& kind, const Record& r) { kind.RowLess(r, r); }) {
      AddRows(added, consumed, [this](const void* a, const void* b) {
        return m_kind.RowLess(*static_cast<const Record*>(a), *static_cast<const Record*>(b));
      });
    } else {
      AddRows(added, consumed);
    }
    return consumed;
  }

 private:
  Kind m_kind;
};
