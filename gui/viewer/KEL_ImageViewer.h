#pragma once
// The program's own full-screen image viewer and its floating EXIF pane.
//
// The viewer lists the previewable images of one folder (in the listing's
// name order, dot files only with "Show Protected System Files", FIFOs,
// sockets and devices never opened), shows one at a time at its own size or
// scaled down to the screen keeping its proportions, steps through them with
// wrap-around, rotates the shown image in quarter turns (each image keeps
// its own angle while the viewer is open; nothing is written to the file),
// runs a slide show every 3 seconds and shows the file's name, folder,
// dimensions, modification time and size. Names are shown as text, never as
// markup. The EXIF pane lists the tags of a decoded ".JPG" file.
//
// Lifecycle: construct, LoadDirectory(path of one image), exec(), destroy;
// the EXIF reader is the caller's and outlives the viewer. GUI thread only.

#include <QDialog>
#include <QPoint>
#include <QRect>

#include "gui/viewer/KEL_ImageData.h"
#include "platform/containers/KEL_List.h"

class KEL_AppContext;
class QLabel;
class QToolButton;
class QTreeWidget;
class KEL_ExifReader;
class KEL_ImageViewer;
class KEL_QuorConfig;
class KEL_QuorConfigUser;

using KEL_ImageList = KEL_List<KEL_ImageData*>;

class KEL_ImageExifPane : public QDialog {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 204;

  KEL_ImageExifPane(KEL_ImageViewer* viewer, KEL_QuorConfigUser* configUser,
                    KEL_ExifReader* reader);

  // Fills the tag list for `path` by the EXIF viewer's rules: 1 when a row
  // was added; 0 for no path, no EXIF data or no matching tag.
  int LoadExifTags(const char* path);
  // Empties the tag list. 1.
  int Clear();

  QTreeWidget* GetTree() const { return m_tree; }
  QToolButton* GetCloseButton() const { return m_close; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  KEL_QuorConfigUser* m_configUser;
  KEL_ExifReader* m_reader;
  KEL_ImageViewer* m_viewer;
  QLabel* m_title;
  QToolButton* m_close;
  QTreeWidget* m_tree;
  QPoint m_dragOffset;
};

class KEL_ImageViewer : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kSlideStopped = 10;
  static constexpr int kSlideRunning = 11;
  static constexpr int kSlideIntervalMs = 3000;

  // `images`: a list to show instead of the viewer's own (not owned), or
  // none; `startId`: the id of the image to show first, or -1. `screen`:
  // the geometry to fill, or none for the primary screen's (tests give one).
  KEL_ImageViewer(QWidget* parent, KEL_AppContext& context, KEL_ImageList* images, KEL_ExifReader* reader,
                  int startId, const QRect* screen = nullptr);
  ~KEL_ImageViewer() override;
  KEL_ImageViewer(const KEL_ImageViewer&) = delete;
  KEL_ImageViewer& operator=(const KEL_ImageViewer&) = delete;

  // Lists the images of the folder of `path` and shows `path` (byte for
  // byte its normalised form), else the first image. 1 listed; 0 when a
  // record could not be made ("Cannot create image data object"): the
  // listing stops there and nothing is shown.
  int LoadDirectory(const char* path);

  // Called by the pane when it closes.
  void ExifPaneClosed();

  // State for tests and the gallery.
  KEL_ImageList* GetImageList() const { return m_images; }
  KEL_ImageData* GetCurrentImage() const { return m_current ? m_current->GetItem() : nullptr; }
  int GetSlideState() const { return m_slideState; }
  int IsSlideTimerRunning() const { return m_timerId != -1; }
  int GetSlideTimerId() const { return m_timerId; }
  int GetToolbarWidth() const { return m_toolbarWidth; }
  int GetCaptionIndent() const { return m_captionIndent; }
  int GetDetailsIndent() const { return m_detailsIndent; }
  QLabel* GetImageLabel() const { return m_imageLabel; }
  QLabel* GetInfoLabel() const { return m_infoLabel; }
  QLabel* GetCaptionLabel() const { return m_captionLabel; }
  QLabel* GetDetailsLabel() const { return m_detailsLabel; }
  QToolButton* GetRotateLeftButton() const { return m_rotateLeft; }
  QToolButton* GetRotateRightButton() const { return m_rotateRight; }
  QToolButton* GetPrevButton() const { return m_prev; }
  QToolButton* GetPlayButton() const { return m_play; }
  QToolButton* GetNextButton() const { return m_next; }
  QToolButton* GetExifButton() const { return m_exif; }
  QToolButton* GetCloseButton() const { return m_closeButton; }
  KEL_ImageExifPane* GetExifPane() const { return m_pane; }
  // The area an image must fit in (the image label less its frame).
  QSize GetAvailableArea() const;

 public slots:
  void RotateLeft();
  void RotateRight();
  void PrevImage();
  void NextImage();
  void PlayStop();
  void ViewExif();

 protected:
  void timerEvent(QTimerEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Shows the current image (the first when none is current and the list
  // is not empty). 1 shown; 0 for an empty list or a failed decode.
  int ShowImage();
  // The empty state: "No Image to Display", buttons off, pane closed.
  void ShowNoImage();
  void UpdateExifPane();
  void StopSlideShow();

  KEL_QuorConfigUser* m_configUser;
  KEL_ImageList* m_images;
  KEL_ImageList::Node* m_current = nullptr;
  KEL_ImageList m_ownImages;
  int m_slideState = kSlideStopped;
  int m_timerId = -1;
  int m_toolbarWidth = 480;
  int m_captionIndent = 60;
  int m_detailsIndent = 20;
  QRect m_screen;
  QLabel* m_imageLabel = nullptr;
  QLabel* m_infoLabel = nullptr;
  QLabel* m_captionLabel = nullptr;
  QLabel* m_detailsLabel = nullptr;
  QToolButton* m_rotateLeft = nullptr;
  QToolButton* m_rotateRight = nullptr;
  QToolButton* m_prev = nullptr;
  QToolButton* m_play = nullptr;
  QToolButton* m_next = nullptr;
  QToolButton* m_exif = nullptr;
  QToolButton* m_closeButton = nullptr;
  KEL_ExifReader* m_reader;
  KEL_ImageExifPane* m_pane = nullptr;
};
