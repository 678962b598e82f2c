#pragma once
// The Save menu of the preview windows and what its entries do: ask for the
// file (starting in the user's folder), start the window's exporter on it
// and follow the export in a progress dialog.
//
// The exporter outlives its progress dialog. Stop, Escape or closing the
// dialog while the export runs asks the exporter to stop: the file already
// at the target stays as it was.
//
// GUI thread only.

#include <QMenu>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class KEL_ProgressObj;
class QWidget;

// The file dialog's caption and filter of each document type (0 HTML,
// 1 text, 2 CSV).
struct KEL_PreviewExportKind {
  const char* caption;
  const char* filter;
};
const KEL_PreviewExportKind& KEL_PreviewExportKindOf(uint32_t type);
// The same for the signature windows, whose filters are the bare patterns
// ("*.html", "*.txt", "*.csv").
const KEL_PreviewExportKind& KEL_PatternExportKindOf(uint32_t type);

// The three entries of a Save menu ("&HTML Report ...", "&Text Report ...",
// "Excel &CSV Report ..."), each connected to the window's slot.
template <class Window>
void KEL_AddPreviewSaveActions(QMenu* menu, Window* window) {
  menu->addAction("&HTML Report ...", window, &Window::ExportHtmlReport);
  menu->addAction("&Text Report ...", window, &Window::ExportTextReport);
  menu->addAction("Excel &CSV Report ...", window, &Window::ExportCsvReport);
}

// What a Save entry does: the window's ExportReport with the type's caption
// and filter.
template <class Window>
int KEL_ExportPreviewAs(Window* window, uint32_t type) {
  const KEL_PreviewExportKind& kind = KEL_PreviewExportKindOf(type);
  return window->ExportReport(type, kind.caption, kind.filter);
}

// Asks for the file (`caption`, `filter`). 1 with the normalised path in
// `path`; 0 when the user cancelled or the name cannot be used.
int KEL_AskPreviewExportPath(QWidget* parent, const char* caption, const char* filter,
                             std::string* path);
// Asks for a report file (`caption`, `filter`) starting in the user's
// folder; the name is kept as typed, no extension added. 1 with the
// normalised path in `path` (`size` bytes); 0 when the user cancelled, or
// after an error report when the name cannot be used.
int KEL_AskReportFilePath(QWidget* parent, const char* caption, const char* filter, char* path,
                          size_t size);
// Follows a started export in a progress dialog until it ends or the user
// leaves it. 1 when the dialog ran.
int KEL_FollowPreviewExport(QWidget* parent, KEL_ProgressObj* exporter);

// The whole export of `report` (none: 0) as `type`. 1 after the progress
// dialog ran, else 0.
template <class Exporter, class Report>
int KEL_RunPreviewExport(QWidget* parent, Report* report, uint32_t type, const char* caption,
                         const char* filter) {
  if (!report) return 0;
  std::string path;
  if (!KEL_AskPreviewExportPath(parent, caption, filter, &path)) return 0;
  auto exporter = std::make_unique<Exporter>();
  if (!exporter->StartExport(report, type, path.c_str())) return 0;
  return KEL_FollowPreviewExport(parent, exporter.get());
}
