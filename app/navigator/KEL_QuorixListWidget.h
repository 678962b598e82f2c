#pragma once
// The list view of the central view (List, Icons and Thumbnails modes): a
// thin view over the file rows' model that hands mouse presses on to the
// main window, so a press on empty space clears the selection. GUI thread
// only.

#include <QListView>

class KEL_QuorixGui;

class KEL_QuorixListWidget : public QListView {
  Q_OBJECT

 public:
  // `owner` is borrowed.
  KEL_QuorixListWidget(QWidget* parent, KEL_QuorixGui* owner);
  ~KEL_QuorixListWidget() override = default;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  // An in-place rename ends: the owner renames (Enter) or restores.
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  KEL_QuorixGui* m_owner;
};
