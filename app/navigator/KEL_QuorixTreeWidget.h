#pragma once
// The tree view of the central view (Details mode and the computer root's
// disk list): a thin view over the file rows' model or the disk rows that
// hands mouse presses on to the main window, so a press on empty space
// clears the selection. GUI thread only.

#include <QTreeView>

class KEL_QuorixGui;

class KEL_QuorixTreeWidget : public QTreeView {
  Q_OBJECT

 public:
  // `owner` is borrowed.
  KEL_QuorixTreeWidget(QWidget* parent, KEL_QuorixGui* owner);
  ~KEL_QuorixTreeWidget() override = default;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  // An in-place rename ends: the owner renames (Enter) or restores.
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  KEL_QuorixGui* m_owner;
};
