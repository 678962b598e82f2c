#pragma once
// One page of the properties dialog: a three-column list ("", "Property",
// "Value", an icon in the first column) filled in one of four modes, and
// what the page puts into the dialog's status strip.
//
//   General      the properties of one file or folder
//   File System  the fields of the file system that holds a path
//   Disk Space   the disks of a selection with their summed sizes
//   Statistics   counts gathered by a selection scout while the page shows
//
// GUI thread only; a Statistics page's scout walks on its own thread and the
// page's 50 ms timer reads its counters.

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class KEL_FilePropDlg;
class KEL_SelectScout;

enum : int {
  KEL_PROPTAB_EMPTY = -1,
  KEL_PROPTAB_GENERAL = 0,
  KEL_PROPTAB_FILE_SYSTEM = 1,
  KEL_PROPTAB_DISK_SPACE = 2,
  KEL_PROPTAB_STATISTICS = 3,
};

// The rows of a Statistics page, in their order.
enum : int {
  KEL_STAT_DIRECTORIES,
  KEL_STAT_MAX_DEPTH,
  KEL_STAT_TOTAL_FILES,
  KEL_STAT_TOTAL_SPACE,
  KEL_STAT_AVERAGE_SIZE,
  KEL_STAT_MAX_SIZE,
  KEL_STAT_MIN_SIZE,
  KEL_STAT_UNICODE_NAMES,
  KEL_STAT_MAX_NAME_LENGTH,
  KEL_STAT_LONG_NAMES,
  KEL_STAT_ROWS
};

class KEL_FilePropTab : public QWidget {
 public:
  // `owner` gives the status strip, the configuration and the disk
  // services; `propertyWidth` is the width of the "Property" column.
  KEL_FilePropTab(QWidget* parent, KEL_FilePropDlg* owner, int propertyWidth);
  ~KEL_FilePropTab() override;

  // Each returns 1 and sets its mode when the page could be filled; else 0
  // and the page stays as it was. A General page that cannot read the
  // path reports it.
  int ShowFileProperties(const char* path);
  int ShowFileSystemInfo(const char* path);
  // 0 when no item of the selection has a disk.
  int ShowDiskSpace(const std::vector<std::string>* directories,
                    const std::vector<std::string>* files);
  // Starts the scout over the lists, which must outlive the page. 0 when it
  // does not start (the rows then keep "0").
  int ShowStatistics(const std::vector<std::string>* directories,
                     const std::vector<std::string>* files);

  // Puts the page's summary into the owner's status strip. 0 for a
  // Statistics page without a scout; 1 otherwise.
  int UpdateStatusStrip();

  // Appends a row (texts are UTF-8). 1.
  int AddRow(const char* iconPath, const char* property, const char* value,
             QTreeWidgetItem** item = nullptr);

  // The icon of a General row by its field name, and of a File System row
  // by its value.
  static const char* FieldIcon(const std::string& name);
  static const char* ValueIcon(const std::string& value);

  int GetMode() const { return m_mode; }
  QTreeWidget* GetList() const { return m_list; }
  KEL_SelectScout* GetScout() const { return m_scout.get(); }
  uint64_t GetTotalSpace() const { return m_total; }
  uint64_t GetUsedSpace() const { return m_used; }
  uint64_t GetFreeSpace() const { return m_free; }
  int IsReadOnly() const { return m_readOnly; }
  unsigned long GetUsedPercent() const { return m_usedPercent; }
  unsigned long GetFreePercent() const { return m_freePercent; }
  // True while the statistics timer runs.
  bool IsTiming() const { return m_timer != 0; }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void WriteCounters();
  // The icon of the four space rows of a Disk Space page.
  const char* SpaceIcon() const;

  KEL_FilePropDlg* m_owner;
  int m_mode = KEL_PROPTAB_EMPTY;
  std::string m_path;
  std::string m_fileSystem;
  QTreeWidget* m_list;
  uint64_t m_total = 0;
  uint64_t m_used = 0;
  uint64_t m_free = 0;
  int m_readOnly = 0;
  unsigned long m_usedPercent = 0;
  unsigned long m_freePercent = 100;
  std::unique_ptr<KEL_SelectScout> m_scout;
  QTreeWidgetItem* m_stats[KEL_STAT_ROWS] = {};
  int m_timer = 0;
};
