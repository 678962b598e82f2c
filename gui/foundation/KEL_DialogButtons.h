#pragma once
// The buttons of every dialog: push buttons that take part in the dialog's
// default-button logic. Return presses the button that has focus, else the
// dialog's default (Ok, Save, Show ...); Escape rejects through QDialog.
// Toolbars keep KEL_ToolButton. GUI thread only.

#include <QPushButton>
#include <QTabWidget>

#include <initializer_list>

class QBoxLayout;
class QDialog;
class QHBoxLayout;
class KEL_QuorStatusLabel;

class KEL_DialogButton : public QPushButton {
 public:
  // `text` is UTF-8 and may carry a mnemonic ("&Save"). The width is a
  // minimum: a longer text or a larger font widens the button.
  KEL_DialogButton(QWidget* parent, const char* text, int minimumWidth = 0);
  ~KEL_DialogButton() override = default;

  // Text beside a small icon of the image at `imagePath` (a resource path). 1.
  int SetSmallIcon(const char* imagePath);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The small "..." button beside a field that opens a chooser: as narrow as
// its text, so the field keeps the row's width.
class KEL_BrowseButton : public KEL_DialogButton {
 public:
  explicit KEL_BrowseButton(QWidget* parent, const char* text = "...");
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
};

// Standard texts, so one role reads the same in every dialog.
namespace KEL_ButtonText {
inline constexpr const char* kOk = "&OK";
inline constexpr const char* kCancel = "Cancel";
inline constexpr const char* kClose = "&Close";
inline constexpr const char* kSave = "&Save";
}  // namespace KEL_ButtonText

// One row of dialog buttons: `leading` (buttons or selectors) at the left edge, a stretch, then
// `trailing` in order. The row's default button (Return when no button has
// focus) is `defaultButton`, which may be null for a row without one.
QHBoxLayout* KEL_MakeButtonRow(std::initializer_list<QWidget*> leading,
                               std::initializer_list<QPushButton*> trailing,
                               QPushButton* defaultButton);

// The body of an engine's start question in `dialog` (which has no layout
// yet): `text` in an info banner, a sunken line, then "&Advanced Options
// ..." at the left and "&Start" (the default, focused) and Cancel at the
// right; Start accepts and Cancel rejects. The caller connects Advanced.
struct KEL_StartQuestion {
  KEL_QuorStatusLabel* status;
  KEL_DialogButton* advanced;
  KEL_DialogButton* start;
  KEL_DialogButton* cancel;
};
KEL_StartQuestion KEL_BuildStartQuestion(QDialog* dialog, const char* text);

// The text of a button without its mnemonic marker ("&Save" -> "Save").
QString KEL_PlainButtonText(const QString& text);

// The pages of a dialog: every tab title stays whole at any font. The tab
// bar never scrolls or elides; the widget asks its layout for the room.
class KEL_TabWidget : public QTabWidget {
 public:
  explicit KEL_TabWidget(QWidget* parent);
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;
};
