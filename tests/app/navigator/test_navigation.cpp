// The main window's navigation over a real fixture tree: the history with
// Back, Forward and its menus, the navigation bar's segments and address
// line, Up, and Home.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_NavigatorHost.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixNavigator.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "gui/foundation/KEL_AppContext.h"
#include "platform/config/KEL_Field.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/path/KEL_Path.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"
#include "app/navigator/KEL_LocationController.h"

namespace {

using qrxtest::TempDir;
using Tweak = std::function<void(KEL_QuorConfigUser*)>;

// The order matters: the context supplies the user configuration, the options are written next,
// and ReadAdvancedFlags and InitInterface run last so that they see the values set here. Both
// button options are switched on, because the segment tests depend on them. A fatal assertion here
// ends this helper but not the test that called it.
void StartWindow(KEL_QuorixGui* window, const Tweak& tweak = {}) {
  ASSERT_EQ(qrxtest::LoadContext(*window), 1) << "product configuration beside the test program";
  window->GetConfigUser()->SetFirstStart(0);
  window->GetConfigUser()->SetAdvancedOption("Show Navigation Bar", 1);
  window->GetConfigUser()->SetAdvancedOption("Show Directories' Buttons on Navigation Bar", 1);
  // The tweak runs after the options above, so it can override them. An empty std::function
  // converts to false and is skipped.
  if (tweak) tweak(window->GetConfigUser());
  window->GetCommands()->ReadAdvancedFlags();
  ASSERT_EQ(window->InitInterface(), 1);
}

// Reading goes on after an opening call has returned, so the tests wait here before they look at
// the location or the bar. False means the wait ended while a read was still running.
bool Settled(KEL_QuorixGui* window) {
  return qrxtest::WaitUntil([&] { return !window->IsReading(); });
}

// The wait runs only if OpenLocation returned nonzero; a refused opening gives false at once.
bool Open(KEL_QuorixGui* window, const std::string& path) {
  return window->GetLocationController()->OpenLocation(path.c_str(), 1, 1) && Settled(window);
}

// The computer root is reported as a single backslash, the same spelling its history entry has, so
// results can be compared directly with entries of History().
std::string Shown(KEL_QuorixGui* window) {
  KEL_ExpLocation* location = window->GetExpManager()->GetLocation();
  return location->IsComputerRoot() ? "\\" : location->GetPath();
}

// The history, oldest first.
std::vector<std::string> History(KEL_QuorixGui* window) {
  std::vector<std::string> paths;
  const KEL_FieldList* list = window->GetConfigUser()->GetHistory()->GetFieldList();
  // The head of the list is the oldest entry and new visits go to the tail, which is why tests
  // read the newest one with back().
  for (KEL_Field* field = list->GetHead(); field; field = field->GetNextField()) {
    paths.push_back(field->GetName());
  }
  return paths;
}

// A menu's entries: texts, "-" for a separator.
std::vector<std::string> Entries(QMenu* menu) {
  std::vector<std::string> texts;
  for (QAction* action : menu->actions()) {
    texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  }
  return texts;
}

// The History menu as its rebuild makes it (the timer that runs it 10 ms
// after a change is seen by the main window's menu test).
std::vector<std::string> HistoryMenu(KEL_QuorixGui* window) {
  // Rebuilding here directly spares the tests a wait for the timer. Menu actions are looked up
  // after this call, so that their indexes match the current history.
  window->GetLocationController()->UpdateHistoryMenu();
  return Entries(window->GetHistoryMenu());
}

QToolButton* Back(KEL_QuorixGui* window) { return window->GetNavigator()->GetBackButton(); }
QToolButton* Forward(KEL_QuorixGui* window) { return window->GetNavigator()->GetForwardButton(); }

// Folders a..l under a temporary root.
struct Places {
  TempDir dir;
  // mkdir creates one level only, so a nested name such as "top/nested" needs an earlier call for
  // "top".
  std::string Make(const std::string& name) {
    const std::string path = dir / name;
    mkdir(path.c_str(), 0755);
    return path;
  }
};

// --- history -------------------------------------------------------------------------

TEST(History, VisitsBackForwardRevisitsAndTheTenNewest) {
  Places places;
  const std::string a = places.Make("a"), b = places.Make("b"), c = places.Make("c");
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  ASSERT_TRUE(Settled(&window));
  // The start at the computer root is recorded like any other opening.
  EXPECT_EQ(History(&window), std::vector<std::string>({"\\"}));
  EXPECT_EQ(HistoryMenu(&window), std::vector<std::string>({"Computer Home", "-", "Clear History"}));
  EXPECT_FALSE(Back(&window)->isEnabled());
  EXPECT_FALSE(Forward(&window)->isEnabled());

  // The computer root entry is dropped so that a, b and c are the whole history. With three
  // entries the oldest then stands at position 2, which the step table below relies on.
  window.GetConfigUser()->GetHistory()->GetFieldList()->Clear();
  ASSERT_TRUE(Open(&window, a));
  ASSERT_TRUE(Open(&window, b));
  ASSERT_TRUE(Open(&window, c));
  const std::vector<std::string> abc = {a, b, c};
  EXPECT_EQ(HistoryMenu(&window), std::vector<std::string>({a, b, c, "-", "Clear History"}));

  // Steps: what opens, the position, Back and Forward enabled; the list
  // never changes.
  struct Step {
    const char* name;
    std::function<int()> run;
    std::string shown;
    // Counted from the newest entry, so in {a, b, c} c is 0, b is 1 and a is 2. Back raises it and
    // Forward lowers it.
    unsigned long position;
    bool back;
    bool forward;
  };
  // The rows build on each other: each starts from the location and position the previous one
  // left, so they cannot be reordered or run alone. The third and sixth rows push against the two
  // ends, where location and position must stay as they were.
  const Step steps[] = {
      {"back", [&] { return window.GetLocationController()->HistoryBack(); }, b, 1, true, true},
      {"back again", [&] { return window.GetLocationController()->HistoryBack(); }, a, 2, false, true},
      {"back at the oldest", [&] { return window.GetLocationController()->HistoryBack(); }, a, 2, false, true},
      {"forward", [&] { return window.GetLocationController()->HistoryForward(); }, b, 1, true, true},
      {"forward to the newest", [&] { return window.GetLocationController()->HistoryForward(); }, c, 0, true, false},
      {"forward at the newest", [&] { return window.GetLocationController()->HistoryForward(); }, c, 0, true, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // The step's return value is not looked at. The checks below judge the resulting state, which
    // serves the steps that move and those at the ends alike.
    step.run();
    ASSERT_TRUE(Settled(&window));
    EXPECT_EQ(Shown(&window), step.shown);
    EXPECT_EQ(window.GetLocationController()->GetHistoryPosition(), step.position);
    EXPECT_EQ(Back(&window)->isEnabled(), step.back);
    EXPECT_EQ(Forward(&window)->isEnabled(), step.forward);
    EXPECT_EQ(History(&window), abc);
    // The mark that a history step is under way has to be gone once the step is over. Otherwise
    // the next ordinary opening could be taken for a step and stay unrecorded.
    EXPECT_EQ(window.GetLocationController()->IsHistoryNavigating(), 0);
  }

  // The buttons do the same as the steps.
  Back(&window)->click();
  ASSERT_TRUE(Settled(&window));
  EXPECT_EQ(Shown(&window), b);
  Forward(&window)->click();
  ASSERT_TRUE(Settled(&window));
  EXPECT_EQ(Shown(&window), c);

  // The same location twice in a row changes nothing; a revisit moves to
  // the newest end and sets the position back to 0.
  window.GetLocationController()->HistoryBack();
  ASSERT_TRUE(Settled(&window));
  ASSERT_TRUE(Open(&window, a));
  EXPECT_EQ(History(&window), std::vector<std::string>({b, c, a}));
  EXPECT_EQ(window.GetLocationController()->GetHistoryPosition(), 0u);
  ASSERT_TRUE(Open(&window, a));
  EXPECT_EQ(History(&window), std::vector<std::string>({b, c, a}));
  EXPECT_FALSE(Forward(&window)->isEnabled());

  // Eleven more places keep the ten newest.
  std::vector<std::string> newest;
  for (char name = 'd'; name <= 'n'; ++name) {
    const std::string path = places.Make(std::string(1, name));
    ASSERT_TRUE(Open(&window, path));
    newest.push_back(path);
  }
  // The names d to n are eleven places on top of the three already recorded, fourteen in all. Ten
  // are kept, so b, c, a and also d fall out, and e to n remain.
  newest.erase(newest.begin());
  EXPECT_EQ(History(&window), newest);
  EXPECT_EQ(prompts.count(), 0u);
}

TEST(History, MenuChoicesPopupAndClearing) {
  Places places;
  const std::string a = places.Make("a"), b = places.Make("b"), c = places.Make("c");
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  ASSERT_TRUE(Settled(&window));
  // The computer root entry from the start is kept this time, so the history has four entries and
  // its oldest, the root, is at position 3.
  for (const std::string& path : {a, b, c}) ASSERT_TRUE(Open(&window, path));
  ASSERT_EQ(History(&window), std::vector<std::string>({"\\", a, b, c}));
  HistoryMenu(&window);

  // A choice sets the position to its distance from the newest; the list
  // keeps its order, and Back and Forward go on from there.
  QAction* choice = window.GetHistoryMenu()->actions().at(1);
  ASSERT_EQ(choice->text().toStdString(), a);
  choice->trigger();
  ASSERT_TRUE(Settled(&window));
  EXPECT_EQ(Shown(&window), a);
  EXPECT_EQ(window.GetLocationController()->GetHistoryPosition(), 2u);
  EXPECT_EQ(History(&window), std::vector<std::string>({"\\", a, b, c}));
  window.GetLocationController()->HistoryForward();
  ASSERT_TRUE(Settled(&window));
  EXPECT_EQ(Shown(&window), b);
  // Forward left the position at 1. Two steps back without a wait between them take it through 2
  // to 3, the computer root, where Back has nothing older to go to.
  window.GetLocationController()->HistoryBack();
  window.GetLocationController()->HistoryBack();
  ASSERT_TRUE(Settled(&window));
  EXPECT_EQ(Shown(&window), "\\");
  EXPECT_FALSE(Back(&window)->isEnabled());

  // "Computer Home" while the computer root is shown opens nothing.
  HistoryMenu(&window);
  QAction* home = window.GetHistoryMenu()->actions().at(0);
  ASSERT_EQ(home->text(), "Computer Home");
  home->trigger();
  // Checked right after the trigger, without waiting: a wait would let a read that had started
  // finish unnoticed.
  EXPECT_EQ(window.IsReading(), 0);
  EXPECT_EQ(Shown(&window), "\\");
  EXPECT_EQ(window.GetLocationController()->GetHistoryPosition(), 3u);

  // The History button's popup lists the same entries at the button and
  // opens a choice.
  window.show();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.isVisible(); }));
  window.GetNavigator()->GetHistoryButton()->click();
  QMenu* popup = window.GetNavigator()->GetHistoryPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(Entries(popup), std::vector<std::string>({"Computer Home", a, b, c, "-", "Clear History"}));
  EXPECT_TRUE(qrxtest::SaveToGallery(popup, "navigation_history_popup"));
  // Indexes 0 to 2 are "Computer Home", a and b, so 3 is c. Triggering an action from code does
  // not close the menu, hence the explicit close.
  popup->actions().at(3)->trigger();
  popup->close();
  ASSERT_TRUE(Settled(&window));
  EXPECT_EQ(Shown(&window), c);
  EXPECT_EQ(window.GetLocationController()->GetHistoryPosition(), 0u);

  // A long path is shortened in the menu; the path itself opens.
  std::string deep = places.Make(std::string(50, 'x'));
  deep = places.Make(std::string(50, 'x') + "/" + std::string(30, 'y'));
  ASSERT_TRUE(Open(&window, deep));
  const std::vector<std::string> entries = HistoryMenu(&window);
  // The last two entries are the separator and "Clear History", so the third from the end is the
  // place visited last.
  const std::string shortened = entries.at(entries.size() - 3);
  EXPECT_EQ(shortened.size(), 60u);
  EXPECT_NE(shortened.find("..."), std::string::npos);

  // Clear History leaves the separator and itself, and disables both
  // steps.
  window.GetLocationController()->HistoryBack();
  ASSERT_TRUE(Settled(&window));
  ASSERT_TRUE(Forward(&window)->isEnabled());
  window.GetHistoryMenu()->actions().back()->trigger();
  EXPECT_TRUE(History(&window).empty());
  EXPECT_EQ(HistoryMenu(&window), std::vector<std::string>({"-", "Clear History"}));
  EXPECT_FALSE(Back(&window)->isEnabled());
  EXPECT_FALSE(Forward(&window)->isEnabled());
  EXPECT_EQ(window.GetLocationController()->GetHistoryPosition(), 0u);
}

TEST(History, AFailedStepDoesNotKeepTheNextNavigationOut) {
  Places places;
  const std::string a = places.Make("a"), b = places.Make("b"), c = places.Make("c");
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  ASSERT_TRUE(Settled(&window));
  ASSERT_TRUE(Open(&window, a));
  ASSERT_TRUE(Open(&window, b));
  // The folder that Back will ask for disappears while b is shown. rmdir works because the folder
  // is empty.
  rmdir(a.c_str());
  // The failure is reported by the return value itself, so no wait is needed before the checks.
  EXPECT_EQ(window.GetLocationController()->HistoryBack(), 0);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text.toStdString(), "Cannot open location: " + a);
  EXPECT_EQ(window.GetLocationController()->IsHistoryNavigating(), 0);
  EXPECT_EQ(Shown(&window), b);
  // The next ordinary opening is recorded.
  ASSERT_TRUE(Open(&window, c));
  // The failed step neither removed a from the history nor kept c out: a stays listed although its
  // folder is gone.
  EXPECT_EQ(History(&window), std::vector<std::string>({"\\", a, b, c}));
  EXPECT_EQ(window.GetLocationController()->GetHistoryPosition(), 0u);

  // The same after a step to the computer root that was already shown.
  ASSERT_TRUE(Open(&window, "\\"));
  // The root is already shown, so this step has nothing new to open. The mark set for a history
  // step must still be taken back, or the opening of b that follows would not reach the newest
  // end.
  window.GetLocationController()->GoToHistoryEntry("\\", 1);
  EXPECT_EQ(window.GetLocationController()->IsHistoryNavigating(), 0);
  ASSERT_TRUE(Open(&window, b));
  EXPECT_EQ(History(&window).back(), b);
}

TEST(History, SurvivesARestartInTheUserConfiguration) {
  Places places;
  const std::string a = places.Make("a");
  qrxtest::PromptScript prompts;
  {
      // The first window and its context live in a scope of their own, so they are destroyed
      // before the second pair is created. What the second window knows of the history can then
      // come only from the saved configuration.
      KEL_AppContext context;
      KEL_QuorixGui window(context, nullptr);
      StartWindow(&window);
      ASSERT_TRUE(Settled(&window));
      ASSERT_TRUE(Open(&window, a));
      ASSERT_EQ(window.GetConfigUser()->SaveConfig(), 1);
  }
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  ASSERT_TRUE(Settled(&window));
  // The saved history is {"\\", a}. The second start opens the computer root again, and as a
  // revisit that entry moves from the oldest place to the newest.
  EXPECT_EQ(History(&window), std::vector<std::string>({a, "\\"}));
  EXPECT_EQ(HistoryMenu(&window), std::vector<std::string>({a, "Computer Home", "-", "Clear History"}));
}

// --- navigation bar ------------------------------------------------------------------

tagKEL_DISK_VOLUME RootVolume(uint32_t kind, const char* root) {
  // The braces zero all fields, so those not set below are zero. snprintf cuts an overlong root to
  // the size of the field and still terminates it.
  tagKEL_DISK_VOLUME volume{};
  volume.kind = kind;
  volume.valid = 1;
  std::snprintf(volume.rootPath, sizeof volume.rootPath, "%s", root);
  return volume;
}

// Writes the links as one line for the segment table. "home=/home [x.png] *" would be a link with
// the text home, the path /home, the icon file x.png, and current. The path is left out when it
// equals the text or when the link is the "..." one.
std::string Describe(const std::vector<KEL_QuorixNavigatorLink>& links) {
  std::string text;
  for (const KEL_QuorixNavigatorLink& link : links) {
    if (!text.empty()) text += " | ";
    text += link.text;
    if (link.path != link.text && !link.ellipsis) text += "=" + link.path;
    // Only the file name of the icon is kept. An icon name without a slash comes out whole,
    // because npos + 1 wraps to 0.
    if (!link.icon.empty()) text += " [" + link.icon.substr(link.icon.rfind('/') + 1) + "]";
    if (link.current) text += " *";
  }
  return text;
}

TEST(NavigatorLinks, SegmentTable) {
  // Three volumes of different kinds let the table show that a segment carries an icon exactly
  // where its path is a volume's root: /home has one, while /media and /home/user have none.
  const std::vector<tagKEL_DISK_VOLUME> volumes = {RootVolume(KEL_VOLUME_LOCAL, "/"),
                                                   RootVolume(KEL_VOLUME_NETWORK, "/home"),
                                                   RootVolume(KEL_VOLUME_REMOVABLE, "/media/stick")};
  const QFontMetrics metrics(QApplication::font());
  // 18 characters, three dots and 19 characters make 40.
  const std::string forty = std::string(18, 'a') + "..." + std::string(19, 'z');
  // Besides plain paths, the rows cover a trailing slash and doubled slashes, which add no empty
  // segments, and characters such as ; $ ( ) and the backslash, which are ordinary parts of a
  // Linux file name and must not split or change a segment.
  const struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"/", "/ [quor_hard_disk_16px.png] *"},
      {"/home/user/docs",
       "/ [quor_hard_disk_16px.png] | home=/home [quor_network_drive_16px.png] | user=/home/user | "
       "docs=/home/user/docs *"},
      {"/home", "/ [quor_hard_disk_16px.png] | home=/home [quor_network_drive_16px.png] *"},
      {"/media/stick/", "/ [quor_hard_disk_16px.png] | media=/media | "
                        "stick=/media/stick [quor_removable_disk_16px.png] *"},
      {"//srv//a;b $(c)", "/ [quor_hard_disk_16px.png] | srv=/srv | a;b $(c)=/srv/a;b $(c) *"},
      {"/x\\y", "/ [quor_hard_disk_16px.png] | x\\y=/x\\y *"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<KEL_QuorixNavigatorLink> links;
    int total = 0;
    ASSERT_EQ(KEL_BuildNavigatorLinks(c.path, volumes, metrics, &links, &total), 1);
    EXPECT_EQ(Describe(links), c.expected);
    int sum = 0;
    for (const auto& link : links) {
      // The width belongs to the text as shown, which for a shortened name is not the last part of
      // the path, plus 16 pixels. The total must be the plain sum, since collapsing compares it
      // with the space available.
      EXPECT_EQ(link.width, metrics.horizontalAdvance(QString::fromStdString(link.text)) + 16);
      sum += link.width;
    }
    EXPECT_EQ(total, sum);
  }
  // A long name is shown by 40 characters; its path stays whole.
  const std::string name = std::string(18, 'a') + std::string(30, 'm') + std::string(19, 'z');
  std::vector<KEL_QuorixNavigatorLink> links;
  int total = 0;
  ASSERT_EQ(KEL_BuildNavigatorLinks(("/" + name).c_str(), volumes, metrics, &links, &total), 1);
  EXPECT_EQ(links.back().text, forty);
  EXPECT_EQ(links.back().path, "/" + name);
  // Nothing for what is not an absolute path.
  EXPECT_EQ(KEL_BuildNavigatorLinks("", volumes, metrics, &links, &total), 0);
  // A lone backslash stands for the computer root, which has no segments.
  EXPECT_EQ(KEL_BuildNavigatorLinks("\\", volumes, metrics, &links, &total), 0);
  EXPECT_EQ(KEL_BuildNavigatorLinks("home/user", volumes, metrics, &links, &total), 0);
}

TEST(NavigatorLinks, CollapseKeepsTheFirstAndTheLastThatFit) {
  // Makes links named a, b, c and so on with the given widths and marks the last one current. The
  // list must not be empty, because back() is called on it.
  auto make = [](std::vector<int> widths) {
    std::vector<KEL_QuorixNavigatorLink> links;
    for (size_t i = 0; i < widths.size(); ++i) {
      KEL_QuorixNavigatorLink link;
      link.text = std::string(1, static_cast<char>('a' + i));
      link.width = widths[i];
      links.push_back(link);
    }
    links.back().current = 1;
    return links;
  };
  // Each text is followed by a space, and "!" marks the "..." link, so a real segment called "..."
  // could not pass for it.
  auto texts = [](const std::vector<KEL_QuorixNavigatorLink>& links) {
    std::string out;
    for (const auto& link : links) out += link.text + (link.ellipsis ? "!" : "") + " ";
    return out;
  };
  // The four widths add up to 180, so 180 keeps everything. With 179 the first takes 30, then d
  // and c are added from the end: 30 + 60 + 50 = 140, and b would make 180. With 100 only d fits,
  // as 30 + 60 = 90 and c would make 140. With 89 even d is too wide. The first segment stays even
  // where it does not fit itself, as in the last row.
  const struct {
    std::vector<int> widths;
    int space;
    const char* expected;
  } cases[] = {
      {{30, 40, 50, 60}, 180, "a b c d "},  // fits exactly
      {{30, 40, 50, 60}, 179, "a ...! c d "},
      {{30, 40, 50, 60}, 100, "a ...! d "},
      {{30, 40, 50, 60}, 90, "a ...! d "},   // the "..." is not counted
      {{30, 40, 50, 60}, 89, "a ...! "},     // nothing fits behind it
      {{30, 40, 50, 60}, -50, "a ...! "},    // a view narrower than the bar's own buttons
      {{30}, 10, "a ...! "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.space);
    std::vector<KEL_QuorixNavigatorLink> links = make(c.widths);
    int total = 0;
    for (int width : c.widths) total += width;
    ASSERT_EQ(KEL_CollapseNavigatorLinks(&links, total, c.space), 1);
    EXPECT_EQ(texts(links), c.expected);
  }
  std::vector<KEL_QuorixNavigatorLink> none;
  // An empty list gives 0 although the total of 10 exceeds the space of 5: there is no first
  // segment to keep.
  EXPECT_EQ(KEL_CollapseNavigatorLinks(&none, 10, 5), 0);
}

// Reads the buttons really in the bar, not the links they came from. " *" marks the current one
// and " (off)" a disabled one, so the collapsed part reads "... (off)".
std::vector<std::string> Segments(KEL_QuorixGui* window) {
  std::vector<std::string> texts;
  for (KEL_QuorixNavigatorItem* item : window->GetNavigator()->GetItems()) {
    std::string text = item->text().toStdString();
    if (item->IsCurrent()) text += " *";
    if (!item->isEnabled()) text += " (off)";
    texts.push_back(text);
  }
  return texts;
}

std::string Address(KEL_QuorixGui* window) {
  return window->GetNavigator()->GetAddressLine()->text().toStdString();
}

TEST(NavigationBar, SegmentsFollowTheLocationAndAClickOpensAnAncestorWithoutRebuilding) {
  Places places;
  const std::string root = places.Make("top");
  const std::string deep = places.Make("top/mid");
  places.Make("top/mid/leaf");
  const std::string leaf = deep + "/leaf";
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  // Wide enough that no segment is collapsed, whatever the length of the temporary root's path.
  window.resize(3000, 700);
  window.show();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.isVisible(); }));
  ASSERT_TRUE(Settled(&window));
  // The computer root: no segments, an empty address, Home bold.
  EXPECT_TRUE(Segments(&window).empty());
  EXPECT_EQ(Address(&window), "");
  EXPECT_TRUE(window.GetNavigator()->IsHomeCurrent());
  EXPECT_EQ(window.GetNavigator()->GetHomeButton()->styleSheet(), KEL_NAV_STYLE_CURRENT);

  ASSERT_TRUE(Open(&window, leaf));
  // The temporary root differs between runs, so the expected segments are cut from the path
  // itself. /tmp/r/top would give "/", "tmp", "r" and "top"; starting at 1 skips the leading
  // slash, which has its own segment.
  std::vector<std::string> expected = {"/"};
  for (size_t at = 1; at < leaf.size();) {
    const size_t slash = leaf.find('/', at);
    expected.push_back(leaf.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  expected.back() += " *";
  EXPECT_EQ(Segments(&window), expected);
  EXPECT_EQ(Address(&window), leaf);
  EXPECT_FALSE(window.GetNavigator()->IsHomeCurrent());
  // A copy of the button pointers, taken before any click, against which the bar is compared
  // later. After the click on "top" its last two pointers must not be followed, since those
  // segments have left the bar.
  const auto items = window.GetNavigator()->GetItems();
  EXPECT_EQ(items.back()->styleSheet(), KEL_NAV_STYLE_CURRENT);
  EXPECT_EQ(items[1]->styleSheet(), KEL_NAV_STYLE_NORMAL);
  EXPECT_FALSE(items.front()->icon().isNull()) << "the root file system's icon";
  EXPECT_TRUE(qrxtest::SaveToGallery(window.GetNavigator(), "navigation_bar_nested"));

  // The current segment does nothing.
  items.back()->click();
  EXPECT_FALSE(window.IsReading());
  EXPECT_EQ(Shown(&window), leaf);
  EXPECT_EQ(window.GetNavigator()->GetItems().size(), items.size());

  // "top" (three from the end): the segments to its right go, it becomes
  // current and its folder opens; the rest of the bar stays as it was.
  KEL_QuorixNavigatorItem* top = items[items.size() - 3];
  ASSERT_EQ(top->GetPath(), root);
  top->click();
  ASSERT_TRUE(Settled(&window));
  EXPECT_EQ(Shown(&window), root);
  EXPECT_EQ(Address(&window), root);
  ASSERT_EQ(window.GetNavigator()->GetItems().size(), items.size() - 2);
  // Compares addresses for the segments that stay and leaves out mid and leaf. Equal pointers
  // prove that the bar was shortened in place. Writing i + 2 on the left avoids subtracting from
  // an unsigned size.
  for (size_t i = 0; i + 2 < items.size(); ++i) {
    EXPECT_EQ(window.GetNavigator()->GetItems()[i], items[i]) << "the same buttons, not rebuilt";
  }
  EXPECT_TRUE(top->IsCurrent());
  EXPECT_EQ(top->styleSheet(), KEL_NAV_STYLE_CURRENT);
  EXPECT_EQ(History(&window).back(), root);

  // Home opens the computer root and makes itself current.
  window.GetNavigator()->GetHomeButton()->click();
  ASSERT_TRUE(Settled(&window));
  EXPECT_EQ(Shown(&window), "\\");
  EXPECT_TRUE(Segments(&window).empty());
  EXPECT_TRUE(window.GetNavigator()->IsHomeCurrent());
  EXPECT_EQ(prompts.count(), 0u);
}

TEST(NavigationBar, ANarrowViewCollapsesAndTheOptionOffShowsNoSegments) {
  Places places;
  std::string path = places.dir.path();
  for (const char* name : {"first_rather_long_folder_name", "second_rather_long_folder_name",
                           "third_rather_long_folder_name", "fourth_rather_long_folder_name"}) {
    // Each folder is made inside the one before, so path ends up four levels deep.
    path += std::string("/") + name;
    mkdir(path.c_str(), 0755);
  }
  qrxtest::PromptScript prompts;
  {
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  window.resize(700, 500);
  window.show();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.isVisible(); }));
  ASSERT_TRUE(Open(&window, path));
  const std::vector<std::string> segments = Segments(&window);
  // At least the first segment, the "..." and the current one must be there before the indexes
  // below are used.
  ASSERT_GE(segments.size(), 3u);
  EXPECT_EQ(segments[0], "/");
  EXPECT_EQ(segments[1], "... (off)");
  EXPECT_EQ(segments.back(), "fourth_rather_long_folder_name *");
  EXPECT_EQ(window.GetNavigator()->GetItems()[1]->styleSheet(), KEL_NAV_STYLE_ELLIPSIS);
  // What is shown behind "..." fits the view's width less 230.
  const QFontMetrics metrics(window.GetNavigator()->GetSegmentFont());
  // Adds up the widths the way collapsing does: text plus 16 for each segment, measured in the
  // bar's own segment font. Index 1 is the "...", which is left out because collapsing does not
  // count it either.
  int width = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i == 1) continue;
    width += metrics.horizontalAdvance(window.GetNavigator()->GetItems()[i]->text()) + 16;
  }
  EXPECT_LE(width, window.GetView()->width() - KEL_NAV_RESERVED_WIDTH);
  EXPECT_TRUE(qrxtest::SaveToGallery(window.GetNavigator(), "navigation_bar_collapsed"));
  // A wider window shows them all again.
  window.resize(3000, 500);
  // The segments are laid out anew some time after the resize, so the test waits for their number
  // to grow instead of reading them at once.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return Segments(&window).size() > segments.size(); }));
  EXPECT_EQ(Segments(&window)[1].find("..."), std::string::npos);
  }

  // With the option off: no segments anywhere and Home is always bold.
  KEL_AppContext plainContext;
  KEL_QuorixGui plain(plainContext, nullptr);
  // Runs after StartWindow has switched this option on, and so overrides it for this window.
  StartWindow(&plain, [](KEL_QuorConfigUser* user) {
    user->SetAdvancedOption("Show Directories' Buttons on Navigation Bar", 0);
  });
  ASSERT_TRUE(Open(&plain, path));
  EXPECT_TRUE(Segments(&plain).empty());
  EXPECT_TRUE(plain.GetNavigator()->IsHomeCurrent());
  // The address line shows the whole path even when the segments are switched off.
  EXPECT_EQ(Address(&plain), path);
}

// A host that records what is asked of it, one line per call, and answers
// with nothing: a bar over it needs no window.
class RecordingHost : public KEL_NavigatorHost {
 public:
  std::vector<std::string> calls;

  QWidget* DialogParent() override {
    Note("DialogParent");
    return nullptr;
  }
  KEL_SelectionModel* Selection() override {
    Note("Selection");
    return nullptr;
  }
  int LaunchEngine(KEL_DiskEngine, const std::vector<std::string>&,
                   const std::vector<std::string>&) override {
    Note("LaunchEngine");
    return 0;
  }
  KEL_ExpManager* DirectoryReader() override {
    Note("DirectoryReader");
    return nullptr;
  }
  int HandleViewKey(QKeyEvent*) override {
    Note("HandleViewKey");
    return 0;
  }
  void ShowItemMenu(QContextMenuEvent*) override { Note("ShowItemMenu"); }
  void FillHistoryMenu(QMenu* menu) override {
    Note("FillHistoryMenu");
    // The path travels in the action's data as bytes. OpenHistoryAction below notes that data and
    // not the text, so the test sees what a chosen entry really hands over.
    menu->addAction("/srv/old")->setData(QByteArray("/srv/old"));
  }
  void EditorClosed(int accept) override { Note("EditorClosed " + std::to_string(accept)); }
  void OpenSegment(const char* path) override { Note(std::string("OpenSegment ") + path); }
  void OpenHome() override { Note("OpenHome"); }
  void OpenTypedText(const QString& text) override { Note("OpenTypedText " + text.toStdString()); }
  void StepBack() override { Note("StepBack"); }
  void StepForward() override { Note("StepForward"); }
  void OpenHistoryAction(QAction* action) override {
    Note("OpenHistoryAction " + action->data().toByteArray().toStdString());
  }

 private:
  void Note(const std::string& call) { calls.push_back(call); }
};

TEST(NavigationBar, EachControlAsksTheHostOnce) {
  // Declared before the widget that holds the bar, so it is destroyed after it: the bar keeps
  // using the host for as long as it lives.
  RecordingHost host;
  QWidget holder;
  // The holder is the Qt parent and deletes the bar, so the test must not.
  auto* bar = new KEL_QuorixNavigator(&holder, host);
  const std::vector<std::pair<std::string, std::string>> segments = {
      {"/", "/"}, {"srv", "/srv"}, {"data", "/srv/data"}};
  for (const auto& [text, path] : segments) {
    KEL_QuorixNavigatorLink link;
    link.text = text;
    link.path = path;
    link.current = path == "/srv/data";
    ASSERT_EQ(bar->AddLink(link), 1);
  }
  holder.resize(900, 40);
  holder.show();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return holder.isVisible(); }));
  ASSERT_TRUE(host.calls.empty()) << "building the bar asks nothing";

  // The rows share one bar and their order counts. The current segment is clicked while all three
  // segments are still there, because the ancestor's click after it shortens the bar, and the
  // History entry needs the pop-up that the History row opened.
  struct Case {
    const char* control;
    std::function<void()> use;
    std::vector<std::string> asked;
  } cases[] = {
      {"Back", [&] { bar->GetBackButton()->click(); }, {"StepBack"}},
      {"Forward", [&] { bar->GetForwardButton()->click(); }, {"StepForward"}},
      {"Home", [&] { bar->GetHomeButton()->click(); }, {"OpenHome"}},
      {"address line",
       [&] {
         bar->GetAddressLine()->setText("/srv/typed here");
         QTest::keyClick(bar->GetAddressLine(), Qt::Key_Return);
       },
       {"OpenTypedText /srv/typed here"}},
      {"current segment", [&] { bar->GetItems().back()->click(); }, {}},
      {"an ancestor segment", [&] { bar->GetItems()[1]->click(); }, {"OpenSegment /srv"}},
      {"History", [&] { bar->GetHistoryButton()->click(); }, {"FillHistoryMenu"}},
      {"History entry",
       [&] {
         ASSERT_NE(bar->GetHistoryPopup(), nullptr);
         bar->GetHistoryPopup()->actions().at(0)->trigger();
       },
       {"OpenHistoryAction /srv/old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    // Cleared before each use, so the comparison is exact: a call too many fails just like a
    // missing one.
    host.calls.clear();
    c.use();
    EXPECT_EQ(host.calls, c.asked);
  }
  // The segment click kept the segments up to the one clicked.
  ASSERT_EQ(bar->GetItems().size(), 2u);
  EXPECT_TRUE(bar->GetItems()[1]->IsCurrent());
  if (bar->GetHistoryPopup()) bar->GetHistoryPopup()->close();
}

// The window may close while the History pop-up still exists (open, or
// closed but not yet deleted): the bar takes the pop-up with it and nothing
// of the pop-up's leaving runs on the bar once the bar's own destructor has
// ended (the address sanitizer's build checks that).
TEST(NavigationBar, GoesWithItsHistoryPopupStillThere) {
  for (const bool closedFirst : {false, true}) {
    SCOPED_TRACE(closedFirst ? "pop-up closed, deletion pending" : "pop-up open");
    RecordingHost host;
    // Held by a unique_ptr so that the test picks the moment of destruction, which takes the bar
    // along as a child.
    auto holder = std::make_unique<QWidget>();
    auto* bar = new KEL_QuorixNavigator(holder.get(), host);
    holder->resize(600, 40);
    holder->show();
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return holder->isVisible(); }));
    bar->GetHistoryButton()->click();
    // A QPointer turns null when its object is destroyed, so the pop-up's end can be checked
    // without touching freed memory.
    QPointer<QMenu> popup = bar->GetHistoryPopup();
    ASSERT_NE(popup, nullptr);
    if (closedFirst) popup->close();
    holder.reset();
    EXPECT_EQ(popup, nullptr) << "the pop-up outlived its bar";
    // Filling the menu is the one request made; neither closing the pop-up nor destroying the bar
    // asks the host for anything.
    EXPECT_EQ(host.calls, std::vector<std::string>{"FillHistoryMenu"});
  }
}

TEST(AddressLine, TypedTextTable) {
  Places places;
  const std::string colon = places.Make("a:b");
  const std::string plain = places.Make("plain");
  struct Case {
    const char* name;
    QString typed;
    std::string opened;  // empty: nothing opens
    const char* box;     // the message, or none
    std::string address; // what the line shows afterwards
  };
  // The second row leaves plain by ".." and ends in two slashes, yet must open and show the bare
  // path of a:b. Empty text leads to the computer root, whose address is empty as well.
  const Case cases[] = {
      {"a colon in a name", QString::fromStdString(colon), colon, nullptr, colon},
      {"dots and slashes", QString::fromStdString(plain + "/../a:b//"), colon, nullptr, colon},
      {"empty", QString(), "\\", nullptr, ""},
      {"a line feed", QString::fromStdString(plain + "\n"), "", "The specified file system location is invalid.", ""},
      {"a carriage return", QString::fromStdString(plain + "\rx"), "", "The specified file system location is invalid.", ""},
      {"a NUL", QString::fromStdString(plain) + QChar(0) + "x", "", "The specified file system location is invalid.", ""},
      {"missing", QString::fromStdString(plain + "/none"), "", "Cannot open location: ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own prompts, context and window, so the count starts at zero and nothing
    // typed in one row carries over to the next.
    qrxtest::PromptScript prompts;
    KEL_AppContext context;
    KEL_QuorixGui window(context, nullptr);
    StartWindow(&window);
    ASSERT_TRUE(Open(&window, plain));
    QLineEdit* line = window.GetNavigator()->GetAddressLine();
    line->setText(c.typed);
    // Texts with these characters go straight to the controller, so it receives them unchanged
    // whatever the line edit would make of them.
    if (c.typed.contains(QChar('\n')) || c.typed.contains(QChar('\r')) || c.typed.contains(QChar(0))) {
      // What the line hands on when such a text reached it (a paste).
      window.GetLocationController()->OpenTypedAddress(c.typed);
    } else {
      QTest::keyClick(line, Qt::Key_Return);
    }
    ASSERT_TRUE(Settled(&window));
    if (!c.opened.empty()) {
      EXPECT_EQ(Shown(&window), c.opened);
      EXPECT_EQ(History(&window).back(), c.opened);
    } else {
      EXPECT_EQ(Shown(&window), plain);
    }
    if (c.box) {
      ASSERT_EQ(prompts.count(), 1u);
      // Position 0 means the message begins with the expected text. The box for a missing folder
      // goes on with the path, so a full comparison would not fit both kinds of message.
      EXPECT_EQ(prompts.requests()[0].text.toStdString().find(c.box), 0u);
    } else {
      EXPECT_EQ(prompts.count(), 0u);
    }
    // The two failures leave the line differently: text rejected for its characters is cleared,
    // while a well-formed path that could not be opened stays as typed.
    if (std::string(c.name) == "missing") {
      EXPECT_EQ(line->text(), c.typed) << "a failed opening keeps the typed text";
    } else {
      EXPECT_EQ(Address(&window), c.address);
    }
  }
}

TEST(GoUp, ParentsOfNestedFoldersMountPointsAndTheRoot) {
  Places places;
  const std::string top = places.Make("top");
  const std::string nested = places.Make("top/nested");
  // A mount point other than "/" goes to its parent folder, not to the
  // computer root.
  std::vector<tagKEL_DISK_VOLUME> volumes;
  KEL_GetDiskVolumeList(&volumes);
  std::string mount;
  // Looks through the volumes of the machine running the test for one mounted below "/". If there
  // is none, mount stays empty and its row is skipped in the loop.
  for (const tagKEL_DISK_VOLUME& volume : volumes) {
    if (std::string(volume.rootPath) != "/" && KEL_IsPathExists(volume.rootPath)) {
      mount = volume.rootPath;
      break;
    }
  }
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  StartWindow(&window);
  // The siblings give top more than one row, so the check of the current row can tell nested from
  // another folder.
  places.Make("top/another");
  places.Make("top/zzz");
  // For a mount at /media/stick the last slash is at 6, giving the parent /media and the row
  // stick. For /home it is at 0, and the minimum length of 1 keeps "/" as the parent. The trailing
  // slash on top must not count as a level: going up leads to top's parent, not to top.
  const struct {
    std::string from;
    std::string to;
    std::string current;  // the row current afterwards; empty: not checked
  } cases[] = {{nested, top, "nested"},
               {top + "/", places.dir.path(), "top"},
               {"/", "\\", ""},
               {mount, mount.empty() ? "" : mount.substr(0, std::max<size_t>(1, mount.rfind('/'))),
                mount.substr(mount.rfind('/') + 1)}};
  // Details and list are shown by separate widgets, each with its own current index, so every case
  // runs in both.
  for (const int mode : {KEL_VIEW_DETAILS, KEL_VIEW_LIST}) {
    window.GetConfigUser()->SetViewMode(static_cast<uint32_t>(mode));
    mode == KEL_VIEW_DETAILS ? window.GetCommands()->SetDetailedView() : window.GetCommands()->SetListView();
    for (const auto& c : cases) {
      if (c.from.empty()) continue;
      SCOPED_TRACE(c.from + " in mode " + std::to_string(mode));
      ASSERT_TRUE(Open(&window, c.from));
      window.GetLocationController()->GoUp();
      ASSERT_TRUE(Settled(&window));
      EXPECT_EQ(Shown(&window), c.to);
      if (c.current.empty()) continue;
      // The folder just left is the current row, so the next move starts
      // from it.
      QAbstractItemView* view = mode == KEL_VIEW_DETAILS
                                    ? static_cast<QAbstractItemView*>(window.GetTreeWidget())
                                    : static_cast<QAbstractItemView*>(window.GetListWidget());
      const QModelIndex current = view->currentIndex();
      // An invalid index has row -1, so this must hold before the row is used to look up the name.
      ASSERT_TRUE(current.isValid());
      EXPECT_EQ(window.GetView()->GetFileModel()->GetText(current.row()).toStdString(), c.current);
    }
  }
  // At the computer root nothing opens (only a report is made).
  ASSERT_TRUE(Open(&window, "\\"));
  // Taken after the root was opened, so that any entry GoUp added would show as a difference.
  const size_t history = History(&window).size();
  window.GetLocationController()->GoUp();
  EXPECT_EQ(Shown(&window), "\\");
  EXPECT_EQ(History(&window).size(), history);
  // None of the openings raised a message box, and the report made at the root does not count as
  // one.
  EXPECT_EQ(prompts.count(), 0u);
}

}  // namespace
