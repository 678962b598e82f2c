#pragma once
// What the results-window tests do to a window's list and category panel
// (classification, disk space, duplicates): a base for their fixtures. The
// fixture `Window` derives from ResultsWindowFixture<Window> and holds the
// window as `dlg` (the window itself or an owning pointer); every call is
// made after the window exists.

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QTreeView>

#include <memory>
#include <string>
#include <vector>

namespace qrxtest {

namespace resultswindow {

template <class T>
T& Ref(T& window) {
  return window;
}
template <class T>
T& Ref(std::unique_ptr<T>& window) {
  return *window;
}
// An owning pointer gives its window as a plain pointer does, also from a
// const fixture.
template <class T>
T& Ref(const std::unique_ptr<T>& window) {
  return *window;
}

inline QString Text(const QString& text) { return text; }
inline QString Text(const char* text) { return QString::fromUtf8(text); }

}  // namespace resultswindow

template <class Window>
class ResultsWindowFixture {
 public:
  // The names of the list's rows, top down.
  QStringList Names() const {
    QStringList out;
    auto& model = *Dlg().GetModel();
    for (int i = 0; i < model.RowCount(); ++i) out << resultswindow::Text(model.GetRow(i)->name);
    return out;
  }
  int Row(const QString& name) const { return static_cast<int>(Names().indexOf(name)); }
  // Selects these rows (the first becomes current), as a user's clicks do.
  void Select(const std::vector<int>& rows) {
    QItemSelectionModel* sel = Dlg().GetView()->selectionModel();
    sel->clearSelection();
    bool first = true;
    for (int r : rows) {
      const QModelIndex index = Dlg().GetModel()->index(r, 0);
      if (first) sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
      sel->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
      first = false;
    }
  }
  // Double-clicks the row of that name.
  void Open(const QString& name) {
    const int r = Row(name);
    ASSERT_GE(r, 0) << name.toStdString();
    Select({r});
    Dlg().ItemClicked(Dlg().GetModel()->index(r, 1));
  }
  // Lets the classifier of the current scope finish and the category panel
  // show it.
  void Classified() {
    Dlg().GetClassifier()->Wait(60000);
    Dlg().GetPanel()->PollClassifier();
    Dlg().Tick();
  }

 private:
  auto& Dlg() { return resultswindow::Ref(static_cast<Window*>(this)->dlg); }
  auto& Dlg() const { return resultswindow::Ref(static_cast<const Window*>(this)->dlg); }
};

}  // namespace qrxtest
