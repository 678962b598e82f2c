#pragma once
// Icons for the directory reader's thread: the desktop's theme and the file
// icon provider may only be asked on the GUI thread, so the reader gets one
// picture per kind drawn from the program's own images, which any thread may
// load.

#include <QImage>

#include <mutex>

#include "gui/icons/KEL_PixmapFactory.h"

class KEL_PlainIconSource : public KEL_IconSource {
 public:
  // The plain file picture at `size` pixels; loaded once per size.
  QImage TypeIcon(const std::string& fileName, int size) override;
  // None: files are never opened for their own icon from the reader.
  QImage FileIcon(const std::string& path, int size) override;

 private:
  std::mutex m_mutex;  // guards m_small, m_large
  QImage m_small;
  QImage m_large;
};
