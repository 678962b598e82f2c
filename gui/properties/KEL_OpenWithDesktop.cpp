/*
 * Passes a path to the installed opener if one is set, else to the desktop as a local file URL.
 */
#include "gui/properties/KEL_OpenWithDesktop.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include <utility>

namespace {
// Function-local, so it is constructed on first use.
KEL_DesktopOpener& Installed() {
  static KEL_DesktopOpener opener;
  return opener;
}
}  // namespace

int KEL_OpenWithDesktop(const std::string& path) {
  if (Installed()) return Installed()(path);
  if (path.empty()) return 0;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str()))) ? 1 : 0;
}

KEL_DesktopOpener KEL_SetDesktopOpener(KEL_DesktopOpener opener) {
  return std::exchange(Installed(), std::move(opener));
}
