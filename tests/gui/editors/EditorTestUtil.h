#pragma once
// Helpers of the rule editor tests: answering the modal dialog a slot opens,
// the configuration form of a rule, and the entries of an operator combo.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLocale>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/rules/KEL_SearchRule.h"
#include "platform/config/KEL_ConfigObj.h"

namespace edtest {

// Runs `act` on the next modal dialog once it is open (checked again on
// each turn of the event loop, so a dialog opened by a slot that runs later
// is met too). `act` fills it and accepts or rejects it, as a user would.
inline void WhenModal(std::function<void(QDialog*)> act, int turns = 200) {
  QTimer::singleShot(0, [act = std::move(act), turns]() mutable {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog && dialog->isVisible()) {
      act(dialog);
    } else if (turns > 0) {
      WhenModal(std::move(act), turns - 1);
    } else {
      ADD_FAILURE() << "no modal dialog opened";
    }
  });
}

// The rule's configuration form as bytes.
inline std::string Form(const KEL_SearchRule& rule) {
  KEL_ConfigObj object("Rule");
  EXPECT_EQ(rule.Serialize(&object), 1);
  std::string out;
  object.SerializeToBuffer(&out);
  return out;
}

using Entries = std::vector<std::pair<std::string, unsigned long>>;

inline Entries EntriesOf(const QComboBox* box) {
  Entries out;
  for (int i = 0; i < box->count(); ++i)
    out.emplace_back(box->itemText(i).toStdString(),
                     static_cast<unsigned long>(box->itemData(i).toULongLong()));
  return out;
}

// The row of `tree` whose item type is `type`; null when none.
inline QTreeWidgetItem* RowOfType(QTreeWidget* tree, int type) {
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    if (tree->topLevelItem(i)->type() == type) return tree->topLevelItem(i);
  return nullptr;
}

// Dates show as "dd-MMM-yyyy" in English while a test runs.
class EnglishDates : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void TearDown() override { QLocale::setDefault(saved_); }

 private:
  QLocale saved_;
};

}  // namespace edtest
