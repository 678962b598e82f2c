// The window's hand-over of its selection to the launcher's disk-space
// analysis (KEL_QuorixManager::HandBack). Kept apart from the rest of the
// window: the launcher's path list and the copy dialog's path list share a
// name.
#include <QItemSelectionModel>
#include <QTreeView>

#include "core/classify/KEL_ClsPreviewProc.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsResultsGroup.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "gui/classify/KEL_ClsResultModel.h"
#include "gui/classify/KEL_QuorixClsDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorixManager.h"

// Appends in list order: the classes as given, and within each class its file pool from head to
// tail. Nothing is cleared or compared, so a class with an empty pool adds nothing and a path that
// is already in `out` can appear again.
int KEL_QuorixClsDlg::BuildFileList(const std::vector<KEL_ClsResultsClass*>& classes,
                                    std::vector<std::string>* out) {
  for (KEL_ClsResultsClass* cls : classes)
    for (auto* node = cls->GetFilePool()->GetHead(); node; node = node->GetNext())
      out->push_back(FullPath(node));
  return 1;
}

// Recurses depth first through the overload for groups, then passes the group's own classes to the
// overload for classes. A group with subgroup S (file a) and class C (file b) gives a, then b. A 0
// from below ends the walk at once, leaving the paths appended so far in `out`.
int KEL_QuorixClsDlg::BuildFileList(const std::vector<KEL_ClsResultsGroup*>& groups,
                                    std::vector<std::string>* out) {
  for (KEL_ClsResultsGroup* group : groups) {
    std::vector<KEL_ClsResultsGroup*> subgroups;
    for (auto* n = group->GetGroupList()->GetHead(); n; n = n->GetNext()) subgroups.push_back(n->GetItem());
    if (!BuildFileList(subgroups, out)) return 0;
    std::vector<KEL_ClsResultsClass*> classes;
    for (auto* n = group->GetClassList()->GetHead(); n; n = n->GetNext()) classes.push_back(n->GetItem());
    if (!BuildFileList(classes, out)) return 0;
  }
  return 1;
}

void KEL_QuorixClsDlg::AnalyzeFiles() {
  if (!SelectedCurrent().isValid()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "Select one or more groups, classes or files to analyze.");
    return;
  }
  // Tested before the origin check, so a window without a launcher refuses without first asking
  // about the report's origin.
  if (!m_manager) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message",
                           "The selected operation is available for local reports only.");
    return;
  }
  tagKEL_CLS_SELECT select;
  // The order matters: the origin question comes first, and the selection record is filled only
  // when that check passes.
  if (!CheckReportValid() || !InitSelection(&select)) return;
  // Groups and classes give every file they hold, also those a filter left
  // out: the analysis looks at the files themselves.
  KEL_PathList files;
  // The record's mode tells which of its lists to read: 1 the files, 2 the classes, anything else
  // the groups.
  if (select.mode == 1) {
    for (auto* n = select.files.GetHead(); n; n = n->GetNext()) files.push_back(FullPath(n->GetItem()));
  } else if (select.mode == 2) {
    std::vector<KEL_ClsResultsClass*> classes;
    for (auto* n = select.classes.GetHead(); n; n = n->GetNext()) classes.push_back(n->GetItem());
    if (!BuildFileList(classes, &files)) return;
  } else {
    std::vector<KEL_ClsResultsGroup*> groups;
    for (auto* n = select.groups.GetHead(); n; n = n->GetNext()) groups.push_back(n->GetItem());
    if (!BuildFileList(groups, &files)) return;
  }
  // The paths are already copied into `files`, so clearing the selection cannot change what is
  // handed over.
  m_view->clearSelection();
  KEL_SizeCommandOperation settings(m_context.GetConfigUser());
  KEL_SizeOperation& operation = *settings.GetOperation();
  operation.InitDefaultOptions();
  operation.SetCommandName("Disk Space Analysis");
  const KEL_PathList dirs;
  // The request carries the addresses of locals (`settings`, `dirs`, `files`), which live only
  // until this method returns.
  m_manager->HandBack({.commandType = 3, .operation = &settings, .dirs = &dirs, .files = &files});
}
