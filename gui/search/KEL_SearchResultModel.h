#pragma once
// The item model of the live search result list: five columns (icon, file
// name, directory, size, last modified) over the rows of a
// KEL_SearchResultRows, which it owns. No item per row: the texts are made
// when the view asks. The result's index in the report is the user role of
// column 0. GUI thread only (the row source reads the report safely while a
// run adds to it).

#include <QAbstractTableModel>
#include <QIcon>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/search/KEL_SearchResultRows.h"

class KEL_PixmapFactory;
class KEL_SearchReport;

class KEL_SearchResultModel : public QAbstractTableModel {
 public:
  enum { kColumns = 5 };

  // `icons`: where file-type icons come from, or none for the generic icon
  // on every row (a report from elsewhere: its files may not be here).
  KEL_SearchResultModel(QObject* parent, KEL_SearchReport* report, std::mutex* lock,
                        KEL_PixmapFactory* icons);
  ~KEL_SearchResultModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Adds the rows of up to `maximum` more results (see
  // KEL_SearchResultRows::Update). 0 when a result could not be read yet.
  int AddRows(uint32_t maximum);
  // Removes `rows` (any order) and their results from the report. 1.
  int RemoveRows(std::vector<int> rows);

  KEL_SearchResultRows& Rows() { return m_rows; }
  const KEL_SearchResultRows& Rows() const { return m_rows; }

 private:
  KEL_SearchResultRows m_rows;
  // Rows the view knows of: the source grows first, then the rows are
  // announced.
  size_t m_visible = 0;
  KEL_PixmapFactory* m_icons;
  QIcon m_fileIcon;
  // File-type icons by type key, made when first shown.
  mutable std::unordered_map<std::string, QIcon> m_typeIcons;
};
