/*
 * Runs the full-screen viewer over a list of image records, with m_current as the node on show.
 * LoadDirectory fills the list through the ListImage callback and picks the starting node.
 * Stepping, rotating and the slide timer change only m_current or the record's angle and then call
 * ShowImage, which decodes the file afresh and renews the labels. ShowImage also marks the record
 * valid or not, and the EXIF pane relies on that mark, so it is refreshed after the decode. The
 * pane reports its closing back to the viewer, which then offers its button again.
 */
#include "gui/viewer/KEL_ImageViewer.h"

#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyleFactory>
#include <QToolButton>
#include <QTransform>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/viewer/KEL_ExifRows.h"
#include "platform/dir/KEL_ParseDir.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

namespace {

const char* const kLabelStyle = "QLabel { color: #a0a0a0; background-color: none; }";
const char* const kFlatStyle =
    "QToolButton { border: none; background-color: none; } QToolButton:hover { border: 1px "
    "solid #8f8f91; border-radius: 4px; background-color: #fdfdfd; }";
const char* const kRaisedStyle =
    "QToolButton { border: 1px solid #8f8f91; border-radius: 4px; background-color: "
    "qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0.0 #fafbfe, stop: 0.5 #d7d8db, stop: "
    "1.0 #f8f9fc); } QToolButton:hover { background-color: #f4f6f7; }";

// For labels in rich text: a file named "<b>x" becomes "&lt;b&gt;x" and appears as typed instead
// of turning the text bold.
QString Escaped(const std::string& text) { return QString::fromUtf8(text.c_str()).toHtmlEscaped(); }

// The part after the last "/".
std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The extension upper-cased (a to z only), empty when there is none.
std::string UpperExtension(const char* path) {
  // The folders are cut off first, so that "/a.b/c" has no extension; searching the whole path
  // would find the dot of the folder and give "b/c".
  const std::string name = BaseName(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return extension;
}

// What one listing carries through the callback's untyped pointer. `current` stays null when the
// wanted file is not met, and `failed` tells LoadDirectory that the listing was broken off by a
// record that could not be made.
struct ListContext {
  KEL_ImageViewer* viewer;
  KEL_ImageList* images;
  std::string wanted;
  KEL_ImageList::Node* current = nullptr;
  int failed = 0;
};

// Returns 1 to go on with the next entry, also for entries it passes over, and 0 to end the
// listing.
int ListImage(const tagKEL_LIST_ENTRY* entry, uint32_t*, void* context) {
  auto* list = static_cast<ListContext*>(context);
  // Only plain files: a FIFO would block the viewer, a device is no image.
  if (entry->type != KEL_ENTRY_FILE || entry->isSpecial) return 1;
  if (!KEL_IsImagePreviewSupported(entry->name)) return 1;
  std::string path = entry->dirPath;
  if (path.empty() || path.back() != '/') path += '/';
  path += entry->name;
  auto* image = new (std::nothrow) KEL_ImageData(path.c_str());
  // A file whose size and time cannot be read counts as a failure too and ends the listing, rather
  // than being left out. Deleting a null pointer does nothing, so one branch serves all three
  // cases.
  if (!image || !image->IsValid() || !image->UpdateImageInfo()) {
    delete image;
    KEL_REPORT(5, "Cannot create image data object");
    list->failed = 1;
    return 0;
  }
  uint32_t id = 0;
  image->SetImageId(list->images->GetNextId());
  // Until the list has accepted the record it belongs to this function, which therefore deletes it
  // when the add fails.
  if (list->images->AddNumberedItem(image, &id) == KEL_NO_ID) {
    delete image;
    KEL_REPORT(5, "Cannot create image data object");
    list->failed = 1;
    return 0;
  }
  // Relies on the add having put the new node at the tail. Both paths have been through the same
  // normalisation, so comparing the bytes is enough.
  if (list->wanted == image->GetFileName()) list->current = list->images->GetTail();
  return 1;
}

}  // namespace

// --- the EXIF pane --------------------------------------------------------

KEL_ImageExifPane::KEL_ImageExifPane(KEL_ImageViewer* viewer, KEL_QuorConfigUser* configUser,
                                     KEL_ExifReader* reader)
    : QDialog(viewer, Qt::Dialog | Qt::FramelessWindowHint),
      m_configUser(configUser),
      m_reader(reader),
      m_viewer(viewer) {
  setWindowOpacity(0.85);
  resize(kWidth, kHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(2);
  layout->setContentsMargins(2, 2, 2, 2);
  m_title = new QLabel("EXIF Viewer", this);
  m_title->setIndent(10);
  m_title->setFixedHeight(18);
  m_title->setStyleSheet(
      "QLabel { font-weight: bold; color: #204060; border: 1px solid #8f8f91; background-color: "
      "#C0D0D0 }");
  layout->addWidget(m_title);
  m_close = new QToolButton(m_title);
  m_close->setFixedSize(22, 22);
  // A plain cross: no symbol font is needed to draw it.
  m_close->setText(QString::fromUtf8("\xC3\x97"));
  m_close->setStyleSheet(
      "QToolButton { color: #204060; border: none; background-color: none; font-weight: bold;} "
      "QToolButton:hover { border: 1px solid #8f8f91; border-radius: 2px; background-color: "
      "#fdfdfd; }");
  m_close->setToolTip("Close EXIF Viewer");
  // The button is a child of the title, which is 18 pixels high against its own 22. At y = -2 it
  // overhangs by 2 pixels above and below, and the title clips the excess.
  m_close->move(kWidth - 20 - 4, -2);
  connect(m_close, &QToolButton::clicked, this, &QWidget::close);
  m_tree = new QTreeWidget(this);
  m_tree->setStyleSheet(
      "QTreeWidget { border: 1px solid #8f8f91; background-color: #406060; color: #D0D0D0; }");
  if (QStyle* fusion = QStyleFactory::create("Fusion")) {
    // QWidget::setStyle does not take ownership, so the scroll bar is made the parent and the
    // style is destroyed with it.
    fusion->setParent(m_tree->verticalScrollBar());
    m_tree->verticalScrollBar()->setStyle(fusion);
    QPalette palette = m_tree->verticalScrollBar()->palette();
    palette.setColor(QPalette::Window, QColor("#406060"));
    m_tree->verticalScrollBar()->setPalette(palette);
  }
  KEL_MakeFlat(m_tree);
  m_tree->setColumnCount(2);
  m_tree->setHeaderLabels({"Tag Name", "Value"});
  m_tree->setColumnWidth(0, 140);
  m_tree->header()->setSectionsMovable(false);
  m_tree->header()->hide();
  layout->addWidget(m_tree, 1);
}

int KEL_ImageExifPane::LoadExifTags(const char* path) {
  // Emptied before reading, so that the tags of the previous image do not stay when this one has
  // none.
  m_tree->clear();
  return KEL_ListExifRows(m_reader, m_configUser, path,
                          [this](unsigned long, const char* name, const char* value) {
                            auto* item = new QTreeWidgetItem(m_tree);
                            item->setText(0, QString::fromUtf8(name));
                            item->setText(1, QString::fromUtf8(value));
                            return true;
                          });
}

int KEL_ImageExifPane::Clear() {
  m_tree->clear();
  return 1;
}

void KEL_ImageExifPane::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Without a window frame there is no title bar to drag by, so the pane moves itself. Pressing
    // at (500, 300) with the corner at (480, 290) keeps (20, 10); moving to (510, 300) then puts
    // the corner at (490, 290).
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  event->accept();
}

void KEL_ImageExifPane::mouseMoveEvent(QMouseEvent* event) {
  // A move event names no single button that caused it; the ones held down are in buttons().
  if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - m_dragOffset);
  event->accept();
}

void KEL_ImageExifPane::closeEvent(QCloseEvent* event) {
  // Closing only hides the pane: the viewer keeps the object and shows it again at the next
  // request.
  if (m_viewer) m_viewer->ExifPaneClosed();
  QDialog::closeEvent(event);
}

// --- the viewer -----------------------------------------------------------

KEL_ImageViewer::KEL_ImageViewer(QWidget* parent, KEL_AppContext& context, KEL_ImageList* images,
                                 KEL_ExifReader* reader, int startId, const QRect* screen)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_configUser(context.GetConfigUser()),
      m_images(images ? images : &m_ownImages),
      m_reader(reader) {
  if (screen) {
    m_screen = *screen;
  } else if (QScreen* primary = QGuiApplication::primaryScreen()) {
    m_screen = primary->geometry();
  } else {
    m_screen = QRect(0, 0, 800, 600);
  }
  const int width = m_screen.width();
  const int height = m_screen.height();
  // The limits themselves belong to the narrower layout: 1024 pixels gives a toolbar of 400, and
  // 800 gives 360.
  if (width > 1024) {
    m_toolbarWidth = 480, m_captionIndent = 60, m_detailsIndent = 20;
  } else if (width > 800) {
    m_toolbarWidth = 400, m_captionIndent = 40, m_detailsIndent = 20;
  } else {
    m_toolbarWidth = 360, m_captionIndent = 20, m_detailsIndent = 10;
  }
  setGeometry(m_screen);
  setWindowState(Qt::WindowFullScreen);
  setModal(true);
  setWindowTitle("Quorix Image Viewer");
  QPalette black = palette();
  // Both colour groups are set, so that the background stays black while the EXIF pane is the
  // active window.
  black.setColor(QPalette::Active, QPalette::Window, Qt::black);
  black.setColor(QPalette::Inactive, QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(10, 10, 10, 0);
  m_imageLabel = new QLabel(this);
  m_imageLabel->setAlignment(Qt::AlignCenter);
  m_imageLabel->setTextFormat(Qt::PlainText);
  // The 20 are the side margins; the 90 are the top margin (10), the gap below the image (10), the
  // bar (60) and the space under it (10). A screen of 1920 x 1080 gives 1900 x 990. The size is
  // fixed so that ShowImage can measure the label before the dialog is laid out, and no pixmap can
  // stretch it.
  m_imageLabel->setFixedSize(width - 20, height - 90);
  m_imageLabel->setStyleSheet(
      "QLabel { border: 2px solid #406060; border-radius: 8px; background-color: none; color: "
      "#c0c0c0}");
  layout->addWidget(m_imageLabel, 1, Qt::AlignHCenter);
  layout->addSpacing(10);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(0);
  bar->setContentsMargins(0, 0, 0, 0);
  m_infoLabel = new QLabel(this);
  m_infoLabel->setFixedHeight(60);
  m_infoLabel->setStyleSheet(kLabelStyle);
  m_infoLabel->setAlignment(Qt::AlignCenter);
  m_infoLabel->setWordWrap(true);
  m_infoLabel->setTextFormat(Qt::RichText);
  bar->addWidget(m_infoLabel, 1);

  auto* toolbar = new QFrame(this);
  toolbar->setFixedSize(m_toolbarWidth, 60);
  // The leading dot limits the rule to QFrame itself; derived classes such as QLabel do not take
  // it on.
  toolbar->setStyleSheet(
      ".QFrame { border: 2px solid #80A0A0; border-radius: 8px; background-color: "
      "qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0.0 #f0f8ff, stop: 0.2 #c8d0d8, stop: "
      "0.5 #c0c8d0, stop: 0.8 #c8d0d8, stop: 1.0 #e8f0f8); }");
  auto* tools = new QHBoxLayout(toolbar);
  auto makeButton = [&](int size, const char* icon, const char* tip, const char* style,
                        void (KEL_ImageViewer::*slot)()) {
    auto* button = new QToolButton(toolbar);
    button->setFixedSize(size, size);
    button->setIcon(KEL_ImageIcon(icon));
    button->setIconSize(QSize(32, 32));
    button->setToolTip(tip);
    button->setStyleSheet(style);
    // A button that took the focus could keep the arrow keys from keyPressEvent.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, slot);
    return button;
  };
  m_rotateLeft = makeButton(40, ":/images/quor_rotate_left.png", "Rotate Left", kFlatStyle,
                            &KEL_ImageViewer::RotateLeft);
  m_rotateRight = makeButton(40, ":/images/quor_rotate_right.png", "Rotate Right", kFlatStyle,
                             &KEL_ImageViewer::RotateRight);
  m_prev = makeButton(28, ":/images/gal_16px.png", "Previous Image", kRaisedStyle,
                      &KEL_ImageViewer::PrevImage);
  m_play = makeButton(40, ":/images/quor_play.png", "Start Slide Show", kRaisedStyle,
                      &KEL_ImageViewer::PlayStop);
  m_next = makeButton(28, ":/images/gar_16px.png", "Next Image", kRaisedStyle,
                      &KEL_ImageViewer::NextImage);
  m_exif = makeButton(28, ":/images/quor_options_16px.png", "EXIF Viewer", kRaisedStyle,
                      &KEL_ImageViewer::ViewExif);
  // Made by hand because QWidget::close returns a bool and so does not fit the slot type that
  // makeButton takes.
  m_closeButton = new QToolButton(toolbar);
  m_closeButton->setFixedSize(40, 40);
  m_closeButton->setIcon(KEL_ImageIcon(":/images/quor_close.png"));
  m_closeButton->setIconSize(QSize(32, 32));
  m_closeButton->setToolTip("Close Image Viewer");
  m_closeButton->setStyleSheet(kFlatStyle);
  m_closeButton->setFocusPolicy(Qt::NoFocus);
  connect(m_closeButton, &QToolButton::clicked, this, &QWidget::close);
  tools->addWidget(m_rotateLeft);
  tools->addWidget(m_rotateRight);
  tools->addStretch(1);
  tools->addWidget(m_prev, 0, Qt::AlignVCenter);
  tools->addWidget(m_play);
  tools->addWidget(m_next, 0, Qt::AlignVCenter);
  tools->addStretch(1);
  tools->addWidget(m_exif);
  tools->addWidget(m_closeButton);
  bar->addWidget(toolbar);

  auto* details = new QFrame(this);
  details->setFixedHeight(60);
  auto* detailsLayout = new QHBoxLayout(details);
  detailsLayout->setSpacing(0);
  detailsLayout->setContentsMargins(0, 0, 0, 0);
  // These three lines stand beside the three that ShowImage writes into m_detailsLabel; their
  // order and number must match.
  m_captionLabel = new QLabel("Dimensions:<br>Modified:<br>File Size:", details);
  m_detailsLabel = new QLabel(details);
  for (QLabel* label : {m_captionLabel, m_detailsLabel}) {
    label->setFixedHeight(60);
    label->setStyleSheet(kLabelStyle);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setTextFormat(Qt::RichText);
  }
  m_captionLabel->setIndent(m_captionIndent);
  m_captionLabel->setMinimumWidth(m_captionIndent + 60);
  m_detailsLabel->setIndent(m_detailsIndent);
  detailsLayout->addWidget(m_captionLabel);
  detailsLayout->addWidget(m_detailsLabel, 1);
  bar->addWidget(details, 1);
  layout->addLayout(bar);
  layout->addSpacing(10);

  // A list handed in with images is shown at once. The viewer's own list is still empty here and
  // waits for LoadDirectory.
  if (m_images->GetCount() > 0) {
    if (startId != -1) m_current = m_images->GetNodeById(static_cast<uint32_t>(startId));
    ShowImage();
  }
  setFocus();
}

KEL_ImageViewer::~KEL_ImageViewer() {
  if (m_timerId != -1) killTimer(m_timerId);
  // Only the viewer's own list is emptied; one handed in is left to its owner.
  m_ownImages.ClearAll();
}

QSize KEL_ImageViewer::GetAvailableArea() const {
  // Takes 12 pixels off each side, which covers the 2-pixel border and leaves a gap. A label of
  // 1900 x 990 leaves 1876 x 966 for the image.
  return QSize(m_imageLabel->width() - 24, m_imageLabel->height() - 24);
}

int KEL_ImageViewer::LoadDirectory(const char* path) {
  if (!path) return 0;
  ListContext list{this, m_images, KEL_NormalizePathString(path, 0)};
  // The same fallback as in KEL_ImageData::SetFileName; without it a path that normalises to
  // nothing could not match its own record.
  if (list.wanted.empty()) list.wanted = path;
  char directory[4096] = "";
  KEL_GetDirName(list.wanted.c_str(), directory, sizeof directory);
  uint32_t flags = 0;
  if (m_configUser && m_configUser->GetAdvancedOption(KEL_ADVOPT_SHOW_HIDDEN_FILES)) {
    flags |= KEL_PARSE_SYSTEM;
  }
  uint32_t error = 0;
  KEL_ListDirLevel(directory, flags, &error, ListImage, &list);
  // Leaves before ShowImage, so the display stays as it was; records made up to that point remain
  // in the list.
  if (list.failed) return 0;
  // When the wanted file was not listed, a new viewer still has no current node and ShowImage
  // starts at the head.
  if (list.current) m_current = list.current;
  // A folder without images shows the empty state rather than a blank one.
  ShowImage();
  return 1;
}

void KEL_ImageViewer::ShowNoImage() {
  m_imageLabel->setPixmap(QPixmap());
  m_imageLabel->setText("No Image to Display");
  m_infoLabel->setText("No Image to Display");
  m_detailsLabel->clear();
  for (QToolButton* button : {m_rotateRight, m_rotateLeft, m_exif, m_prev, m_next, m_play}) {
    button->setEnabled(false);
  }
  // Closing the pane calls ExifPaneClosed, which would switch the EXIF button on again; it does
  // not, because m_current is null whenever this state is shown.
  if (m_pane) m_pane->close();
}

int KEL_ImageViewer::ShowImage() {
  const QSize area = GetAvailableArea();
  if (!m_current) m_current = m_images->GetHead();
  if (!m_current) {
    ShowNoImage();
    StopSlideShow();
    return 0;
  }
  KEL_ImageData* image = m_current->GetItem();
  char directory[4096] = "";
  KEL_GetDirName(image->GetFileName(), directory, sizeof directory);
  m_infoLabel->setText("<b>" + Escaped(BaseName(image->GetFileName())) + "</b><br><br>" +
                       Escaped(KEL_BuildShortName(directory, 40)));
  // Withdrawn before each attempt and given back only after a successful decode, so an empty or
  // broken file does not have its tags listed.
  image->SetImageValid(0);
  QString details;
  // The size is the one read when the record was made; a file that was empty then is not opened at
  // all.
  if (image->GetFileSize() == 0) {
    m_imageLabel->setPixmap(QPixmap());
    m_imageLabel->setText("Empty Image File");
    details = "<b>0 x 0 Pixels</b><br>";
  } else {
    // Only a regular file is decoded: a name may be a link to a FIFO or a
    // device, which must never be read (a FIFO would block the viewer).
    QFile file;
    struct stat status {};
    // stat follows links, so it judges the target. The name may stand for something else by the
    // time of the open: O_NONBLOCK keeps the opening of a FIFO from waiting for a writer.
    const int fd = stat(image->GetFileName(), &status) == 0 && S_ISREG(status.st_mode)
                       ? ::open(image->GetFileName(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                       : -1;
    // Checks once more, now on the opened descriptor, which can no longer change to another file.
    if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
      ::close(fd);
    } else if (fd >= 0) {
      // With AutoCloseHandle the QFile closes the descriptor when it goes out of scope, on the
      // early return as well.
      file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    }
    QImageReader reader(&file);
    const uint32_t angle = image->GetRequiredAngle();
    const bool quarter = angle == 90 || angle == 270;
    // The size as shown, after the rotation; a large image is decoded at
    // the size it is shown, where the format can do that.
    QSize full = reader.size();
    // A file of 4000 x 3000 turned by 90 is treated as 3000 x 4000 from here on, both for fitting
    // and for the dimensions shown.
    if (full.isValid() && quarter) full.transpose();
    if (full.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize) &&
        (full.width() > area.width() || full.height() > area.height())) {
      QSize decoded = full.scaled(area, Qt::KeepAspectRatio);
      // The decoder works on the unturned picture, so the fitted size is turned back for it. In an
      // area of 1876 x 966, 3000 x 4000 fits as 724 x 966, and the decoder is asked for 966 x 724.
      if (quarter) decoded.transpose();
      reader.setScaledSize(decoded);
    }
    QImage decoded = file.isOpen() ? reader.read() : QImage();
    // m_current stays on the failed image, so the user can still step past it, but a running slide
    // show ends here.
    if (decoded.isNull()) {
      m_imageLabel->setPixmap(QPixmap());
      m_imageLabel->setText("Error Loading Image");
      m_infoLabel->clear();
      m_detailsLabel->clear();
      if (m_pane) m_pane->close();
      StopSlideShow();
      return 0;
    }
    if (angle != 0) {
      QTransform turn;
      turn.rotate(angle);
      // The viewer turns in steps of 90, which only rearrange pixels, so the fast mode costs no
      // quality. Each turn starts from the file, so repeated turns do not add up losses.
      decoded = decoded.transformed(turn, Qt::FastTransformation);
    }
    // Some formats do not tell their size in advance. Such an image was decoded unscaled and is
    // already turned, so its size is taken now, before the scaling below would falsify it.
    if (!full.isValid()) full = decoded.size();
    // Catches images the decoder could not scale itself. Smaller ones are left alone and not
    // enlarged.
    if (decoded.width() > area.width() || decoded.height() > area.height()) {
      decoded = decoded.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    m_imageLabel->setPixmap(QPixmap::fromImage(decoded));
    details = QString("<b>%1 x %2 Pixels</b><br>").arg(full.width()).arg(full.height());
    image->SetImageValid(1);
  }
  // Must follow the setting of the valid mark, which decides whether the pane is filled or
  // emptied.
  UpdateExifPane();
  char size[256] = "";
  KEL_FormatSize(image->GetFileSize(), size, sizeof size);
  details += "<b>" + Escaped(image->GetLastModified()) + "</b><br><b>" + Escaped(size) + "</b>";
  m_detailsLabel->setText(details);
  // An empty file also ends here with 1: its message and details count as shown.
  return 1;
}

void KEL_ImageViewer::RotateLeft() {
  if (!m_current) return;
  // The angle is kept in the record, so the image is still turned when the user steps away and
  // comes back.
  m_current->GetItem()->SubstractAngle(90);
  ShowImage();
}

void KEL_ImageViewer::RotateRight() {
  if (!m_current) return;
  m_current->GetItem()->AddAngle(90);
  ShowImage();
}

void KEL_ImageViewer::PrevImage() {
  if (!m_current) return;
  auto* previous = static_cast<KEL_ImageList::Node*>(m_current->GetPrev());
  // From the first image on to the last; with a single image that is the same one, which is simply
  // decoded again.
  m_current = previous ? previous : m_images->GetTail();
  ShowImage();
}

void KEL_ImageViewer::NextImage() {
  if (!m_current) return;
  auto* next = static_cast<KEL_ImageList::Node*>(m_current->GetNext());
  m_current = next ? next : m_images->GetHead();
  ShowImage();
}

void KEL_ImageViewer::PlayStop() {
  if (m_slideState == kSlideRunning) {
    StopSlideShow();
    return;
  }
  if (!m_current) return;
  m_play->setIcon(KEL_ImageIcon(":/images/quor_stop.png"));
  m_play->setToolTip("Stop Slide Show");
  m_slideState = kSlideRunning;
  // The current image stays for one full interval before the first step. The check of the id keeps
  // a second timer from being started.
  if (m_images->GetCount() > 0 && m_timerId == -1) m_timerId = startTimer(kSlideIntervalMs);
}

void KEL_ImageViewer::StopSlideShow() {
  // ShowImage calls this on every failure, mostly with no show running; the button is then left
  // untouched.
  if (m_slideState != kSlideRunning && m_timerId == -1) return;
  m_play->setIcon(KEL_ImageIcon(":/images/quor_play.png"));
  m_play->setToolTip("Start Slide Show");
  if (m_timerId != -1) killTimer(m_timerId);
  m_timerId = -1;
  m_slideState = kSlideStopped;
}

void KEL_ImageViewer::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timerId) {
    // If the next image cannot be decoded, ShowImage stops the show from within this call, and
    // m_timerId is -1 on return.
    NextImage();
    return;
  }
  QDialog::timerEvent(event);
}

void KEL_ImageViewer::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    // Handled here and not by QDialog, so Escape takes the same way out as the close button.
    case Qt::Key_Escape: close(); break;
    case Qt::Key_Left: PrevImage(); break;
    case Qt::Key_Right: NextImage(); break;
    default: break;
  }
  // Every key stays here: none reaches the widgets behind the viewer.
  event->accept();
}

void KEL_ImageViewer::ViewExif() {
  // Made at the first request and reused afterwards; as a child of the viewer it is destroyed with
  // it.
  if (!m_pane) m_pane = new KEL_ImageExifPane(this, m_configUser, m_reader);
  // Places the pane 12 pixels inside the lower right corner of the image label. On 1920 x 1080 its
  // corner is at (1578, 784) and its far edges at 1898 and 988, against 1910 and 1000 for the
  // label.
  m_pane->move(m_screen.x() + m_screen.width() - KEL_ImageExifPane::kWidth - 22,
               m_screen.y() + m_screen.height() - KEL_ImageExifPane::kHeight - 92);
  m_pane->show();
  // Stays off while the pane is open; ExifPaneClosed switches it on again.
  m_exif->setEnabled(false);
  UpdateExifPane();
}

void KEL_ImageViewer::UpdateExifPane() {
  if (!m_pane) return;
  const KEL_ImageData* image = GetCurrentImage();
  // The name decides, not the content: "a.jpg" passes, while "a.jpeg" gives "JPEG" and leaves the
  // pane empty.
  if (image && image->GetImageValid() == 1 && UpperExtension(image->GetFileName()) == "JPG") {
    m_pane->LoadExifTags(image->GetFileName());
  } else {
    m_pane->Clear();
  }
}

void KEL_ImageViewer::ExifPaneClosed() {
  // Without a current image the viewer is in its empty state, where the button must stay off.
  if (m_current) m_exif->setEnabled(true);
}
