#pragma once
// Helpers of the application options tests: a user configuration in the
// test's own configuration folder, the pages of a dialog, and answering the
// modal dialogs a page opens.

#include <QApplication>
#include <QDialog>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/foundation/KEL_DialogButtons.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/appoptions/KEL_QuorixOptionsDlg.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/config/KEL_Field.h"

namespace optest {

// The tab texts of a dialog, in order.
inline std::vector<std::string> TabTexts(KEL_QuorixOptionsDlg* dialog) {
  std::vector<std::string> texts;
  for (int i = 0; i < dialog->GetTabWidget()->count(); ++i)
    texts.push_back(KEL_PlainButtonText(dialog->GetTabWidget()->tabText(i)).toStdString());
  return texts;
}

// The dialog's page of class T (none when absent).
template <class T>
T* Page(KEL_QuorixOptionsDlg* dialog) {
  for (int i = 0; i < dialog->GetTabWidget()->count(); ++i) {
    if (auto* page = dynamic_cast<T*>(dialog->GetTabWidget()->widget(i))) return page;
  }
  return nullptr;
}

// Runs `act` on the next modal dialog once it is open (polling, since the
// dialog may open after other event-loop work).
inline void OnNextModal(std::function<void(QDialog*)> act) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    timer->stop();
    timer->deleteLater();
    act(dialog);
  });
  timer->start(10);
}

// The stored text of an advanced option ("<none>" when missing).
inline std::string OptionText(KEL_QuorConfigUser* user, const char* name) {
  KEL_Field* field = nullptr;
  if (!user->GetAdvancedOptions()->GetFieldByName(name, &field)) return "<none>";
  return field->IsNumber() ? std::to_string(static_cast<int64_t>(field->GetRawInt())) : field->GetText();
}

// The whole stored form of a configuration, to compare two states.
inline std::string StoredForm(KEL_QuorConfigUser* user) {
  KEL_ConfigObj object("QuorConf");
  user->Serialize(&object);
  std::string text;
  object.SerializeToBuffer(&text);
  return text;
}

}  // namespace optest
