// The Computer panel over a mount table fixture whose mount points are real
// folder trees: volume rows by kind, the worker's one-level reads collected
// per tick, expanding and collapsing, clicks, the context menu, drops, and a
// worker whose read is blocked as on a hung mount.
#include <sys/stat.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPalette>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/mainwindow/KEL_WindowViewHost.h"
#include "app/navigator/KEL_ExpLocation.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/panels/KEL_MultiViewTree.h"
#include "app/panels/KEL_PanelDropSink.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "tests/app/panels/PanelTestEnv.h"

namespace test_computer_panel {

using qrxtest::ChildTexts;
using qrxtest::TempDir;
using qrxtest::TopTexts;

void MakeDir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

// net/ (network, empty), vol1/ (local: a/{a1,a2/deep}, b, .hidden, a file),
// vol2/ (RAM disk: 120 folders, each with one folder), and volumes that get
// no row: a CD, a floppy and a local disk whose mount point is missing.
struct Volumes {
  TempDir dir;
  std::string net = dir / "net", vol1 = dir / "vol1", vol2 = dir / "vol2";
  std::unique_ptr<qrxtest::MountTable> table;
  Volumes() {
    for (const std::string& path : {net, vol1, vol1 + "/a", vol1 + "/a/a1", vol1 + "/a/a2",
                                    vol1 + "/a/a2/deep", vol1 + "/b", vol1 + "/.hidden", vol2,
                                    dir / "cd", dir / "floppy"}) {
      MakeDir(path);
    }
    dir.WriteFile("vol1/file.txt", "x");
    for (int i = 0; i < 120; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "d%03d", i);
      MakeDir(vol2 + "/" + name);
      MakeDir(vol2 + "/" + name + "/x");
    }
    table = std::make_unique<qrxtest::MountTable>(
        dir, std::vector<qrxtest::MountTable::Mount>{
                 {vol1, "ext4", "/dev/qrxa1"},
                 {vol2, "tmpfs", "tmpfs"},
                 {net, "nfs4", "server:/export"},
                 {dir / "cd", "iso9660", "/dev/sr0"},
                 {dir / "floppy", "vfat", "/dev/fd0"},
                 {dir / "missing", "ext4", "/dev/qrxb1"},
             });
  }
};

class ComputerPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    KEL_MultiViewTreeCtrl::SetWaitStepMs(300);
    qrxtest::StartPanelWindow(&window);
    panel = window.GetLeftPanel();
    ASSERT_EQ(panel->SetViewType(KEL_MVIEW_COMPUTER), 1);
    tree = dynamic_cast<KEL_MultiViewTree*>(panel->GetHandler());
    ASSERT_NE(tree, nullptr);
  }
  void TearDown() override {
    KEL_MultiViewTreeCtrl::SetReadHook({});
    KEL_MultiViewTreeCtrl::SetWaitStepMs(0);
    KEL_PanelDropSink::SetStarter({});
  }
  // Waits until the worker answered everything asked, then takes one tick.
  void Tick() {
    // Without processing events: the window's own 500 ms timer must not
    // take a tick of its own meanwhile.
    for (int i = 0; i < 2000 && tree->GetWorker()->IsIdle() != 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(tree->GetWorker()->IsIdle(), 1);
    panel->PollUpdates();
  }
  QTreeWidgetItem* Top(int i) { return panel->topLevelItem(i); }
  void Click(QTreeWidgetItem* row) {
    panel->setCurrentItem(row);
    row->setSelected(true);
    emit panel->itemClicked(row, 0);
  }

  Volumes volumes;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window{context, nullptr};
  KEL_MultiView* panel = nullptr;
  KEL_MultiViewTree* tree = nullptr;
};

bool SameIcon(const QIcon& icon, const char* path) {
  return icon.pixmap(16, 16).toImage() == KEL_ImageIcon(path).pixmap(16, 16).toImage();
}

TEST_F(ComputerPanel, VolumeRowsByKindAndOneLevelOfFoldersPerRequest) {
  EXPECT_EQ(panel->headerItem()->text(0), "Computer");
  const QStringList expected = {"Network Drive " + QString::fromStdString(volumes.net),
                                "Local Disk " + QString::fromStdString(volumes.vol1),
                                "RAM Disk " + QString::fromStdString(volumes.vol2)};
  ASSERT_EQ(TopTexts(panel), expected) << "CD, floppy and the volume not ready get no row";
  EXPECT_TRUE(SameIcon(Top(0)->icon(0), ":/images/quor_network_drive_16px.png"));
  EXPECT_TRUE(SameIcon(Top(1)->icon(0), ":/images/quor_hard_disk_16px.png"));
  EXPECT_TRUE(SameIcon(Top(2)->icon(0), ":/images/quor_ram_disk_16px.png"));
  EXPECT_EQ(tree->GetWorker()->GetRequestsSent(), 3u) << "each shown volume asks when it fills";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Top(i)->childCount(), 0) << "nothing read on the GUI thread";

  Tick();
  EXPECT_EQ(Top(0)->childCount(), 0) << "no sub-folders: no expand indicator";
  EXPECT_EQ(ChildTexts(Top(1)), QStringList({"a", "b"})) << "folders only, no dot names";
  EXPECT_EQ(Top(2)->childCount(), 120);
  EXPECT_EQ(tree->RowPath(Top(1)->child(0)), volumes.vol1 + "/a");
  EXPECT_EQ(Top(1)->data(1, Qt::UserRole).toInt(), KEL_MultiViewTree::kNotAskedMarker);

  // Expanding asks for the children's sub-folders once; collapsing a row
  // whose children have children discards them and asks again next time.
  const uint32_t before = tree->GetWorker()->GetRequestsSent();
  Top(1)->setExpanded(true);
  EXPECT_EQ(tree->GetWorker()->GetRequestsSent(), before + 2);
  EXPECT_EQ(tree->ItemExpanded(Top(1)), 1);
  EXPECT_EQ(tree->GetWorker()->GetRequestsSent(), before + 2) << "asked once";
  Tick();
  QTreeWidgetItem* a = Top(1)->child(0);
  EXPECT_EQ(ChildTexts(a), QStringList({"a1", "a2"}));
  EXPECT_EQ(Top(1)->child(1)->childCount(), 0);
  EXPECT_EQ(tree->RowPath(a->child(1)), volumes.vol1 + "/a/a2");

  Top(1)->setExpanded(false);
  EXPECT_EQ(a->childCount(), 0) << "grandchildren deleted after a flush";
  EXPECT_EQ(Top(1)->childCount(), 2) << "the row keeps its own children";
  EXPECT_EQ(Top(1)->data(1, Qt::UserRole).toInt(), KEL_MultiViewTree::kNotAskedMarker);
  Top(1)->setExpanded(true);
  Tick();
  EXPECT_EQ(ChildTexts(Top(1)->child(0)), QStringList({"a1", "a2"})) << "asked again";
  Top(1)->child(0)->setExpanded(true);
  ASSERT_TRUE(qrxtest::SaveToGallery(panel, "side_panel_computer"));
}

TEST_F(ComputerPanel, RepliesForManyFoldersArriveFiftyPerTickAndKeepTheSelection) {
  Tick();
  QTreeWidgetItem* vol2 = Top(2);
  Click(Top(0));
  vol2->setExpanded(true);
  auto withChildren = [&] {
    int count = 0;
    for (int i = 0; i < vol2->childCount(); ++i) count += vol2->child(i)->childCount() > 0;
    return count;
  };
  for (int expected : {50, 100, 120, 120}) {
    Tick();
    EXPECT_EQ(withChildren(), expected);
  }
  EXPECT_EQ(panel->currentItem(), Top(0)) << "the selection is restored after rows were added";
  EXPECT_TRUE(Top(0)->isSelected());
}

TEST_F(ComputerPanel, ClickOpensTheFolderAndExpandsOnlyThatBranch) {
  // (The fixture's volume roots are no real mounts, so the view cannot open
  // them as disks; their folders open as anywhere.)
  Tick();
  Top(2)->setExpanded(true);
  Tick();
  QTreeWidgetItem* d0 = Top(2)->child(0);
  QTreeWidgetItem* d1 = Top(2)->child(1);
  auto location = [&] {
    EXPECT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
    return std::string(window.GetExpManager()->GetLocation()->GetPath());
  };
  Click(d0);
  EXPECT_TRUE(d0->isExpanded());
  EXPECT_EQ(location(), volumes.vol2 + "/d000");
  Click(d1);
  EXPECT_TRUE(d1->isExpanded());
  EXPECT_FALSE(d0->isExpanded()) << "expanded siblings collapse";
  EXPECT_EQ(location(), volumes.vol2 + "/d001");
  Click(d1);
  EXPECT_TRUE(d1->isExpanded()) << "an expanded row only opens";
  Tick();
  QTreeWidgetItem* x = d1->child(0);
  ASSERT_NE(x, nullptr);
  Click(x);
  EXPECT_EQ(location(), volumes.vol2 + "/d001/x");
  EXPECT_FALSE(x->isExpanded()) << "a row without children stays as it is";

  // The context menu: Collapse/Expand only for a selected row with
  // children, Properties only for a selected row.
  auto texts = [&] {
    std::unique_ptr<QMenu> menu(tree->BuildContextMenu());
    QStringList out;
    for (QAction* action : menu->actions()) out << (action->isSeparator() ? "-" : action->text());
    return out;
  };
  EXPECT_EQ(texts(), QStringList({"Refresh All", "Collapse All", "-", "Properties ..."}));
  Click(d1);
  EXPECT_EQ(texts(),
            QStringList({"Collapse", "-", "Refresh All", "Collapse All", "-", "Properties ..."}));
  d1->setExpanded(false);
  EXPECT_EQ(texts().first(), "Expand");
  panel->clearSelection();
  EXPECT_EQ(texts(), QStringList({"Refresh All", "Collapse All"}));

  // Refresh All rebuilds the volumes collapsed, asking for their folders anew.
  Top(1)->setExpanded(true);
  tree->ResetTree();
  ASSERT_EQ(panel->topLevelItemCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(Top(i)->isExpanded());
    EXPECT_EQ(Top(i)->childCount(), 0);
  }
  Tick();
  EXPECT_EQ(ChildTexts(Top(1)), QStringList({"a", "b"}));
}

// A drag of the program's own views dropped at a row's position.
class Drag {
 public:
  explicit Drag(bool ours) {
    if (ours) mime_.setData(KEL_MultiViewDropTarget::kMimeFormat, QByteArray());
    else mime_.setText("plain");
  }
  QMimeData* mime() { return &mime_; }

 private:
  QMimeData mime_;
};

QPoint Centre(QTreeWidget* panel, QTreeWidgetItem* row) {
  return panel->visualItemRect(row).center();
}

// Under a dark palette the row a drag is over reads (the text drawn on it
// against its background), and the row left looks as the others again.
TEST_F(ComputerPanel, TheDropRowReadsUnderADarkPalette) {
  Tick();
  panel->resize(300, 400);
  panel->setPalette(qrxtest::DarkPalette());
  Drag ours(true);
  const QPoint at = Centre(panel, Top(0));
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, ours.mime(), Qt::LeftButton, Qt::NoModifier);
  tree->DragEnter(&enter);
  QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, ours.mime(), Qt::LeftButton, Qt::NoModifier);
  tree->DragMove(&move);
  ASSERT_EQ(tree->GetHighlightedRow(), Top(0));
  const QColor background = Top(0)->background(0).color();
  const QVariant foreground = Top(0)->data(0, Qt::ForegroundRole);
  const QColor text = foreground.isValid() ? foreground.value<QBrush>().color() : panel->palette().color(QPalette::Text);
  EXPECT_GE(KEL_ColourContrast(text, background), 4.5) << background.name().toStdString() << " under "
                                                        << text.name().toStdString();
  QDragLeaveEvent leave;
  tree->DragLeave(&leave);
  EXPECT_FALSE(Top(0)->data(0, Qt::BackgroundRole).isValid());
  EXPECT_FALSE(Top(0)->data(0, Qt::ForegroundRole).isValid());
}

TEST_F(ComputerPanel, DropsCopyIntoTheRowsFolderAndMoveWithAlt) {
  struct Call {
    int move;
    std::string destination;
  };
  std::vector<Call> calls;
  KEL_PanelDropSink::SetStarter([&](KEL_PanelHost*, int move, const std::string& destination) {
    calls.push_back({move, destination});
    return 1;
  });
  Tick();
  panel->resize(300, 400);
  Top(1)->setExpanded(true);
  Tick();
  QTreeWidgetItem* b = Top(1)->child(1);
  const QPoint at = Centre(panel, b);
  Drag ours(true), foreign(false);

  // Entering, moving and dropping without the format is ignored.
  QDragEnterEvent enterForeign(at, Qt::CopyAction | Qt::MoveAction, foreign.mime(), Qt::LeftButton,
                               Qt::NoModifier);
  tree->DragEnter(&enterForeign);
  EXPECT_FALSE(enterForeign.isAccepted());
  QDragMoveEvent moveForeign(at, Qt::CopyAction | Qt::MoveAction, foreign.mime(), Qt::LeftButton,
                             Qt::NoModifier);
  tree->DragMove(&moveForeign);
  EXPECT_FALSE(moveForeign.isAccepted());
  EXPECT_EQ(tree->GetHighlightedRow(), nullptr);
  QDropEvent dropForeign(at, Qt::CopyAction | Qt::MoveAction, foreign.mime(), Qt::LeftButton,
                         Qt::NoModifier);
  tree->Drop(&dropForeign);
  EXPECT_FALSE(dropForeign.isAccepted());
  EXPECT_TRUE(calls.empty());

  // Ours: the row under the cursor is painted; moving on gives the old one
  // its own look (the palette's) back; leaving forgets the preset
  // destination.
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, ours.mime(), Qt::LeftButton,
                        Qt::NoModifier);
  tree->DragEnter(&enter);
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, ours.mime(), Qt::LeftButton,
                      Qt::NoModifier);
  tree->DragMove(&move);
  EXPECT_TRUE(move.isAccepted());
  EXPECT_EQ(move.dropAction(), Qt::CopyAction);
  EXPECT_EQ(tree->GetHighlightedRow(), b);
  EXPECT_EQ(b->background(0).color(), QColor("#B6DAE8"));
  QDragMoveEvent moveOn(Centre(panel, Top(0)), Qt::CopyAction | Qt::MoveAction, ours.mime(),
                        Qt::LeftButton, Qt::AltModifier);
  tree->DragMove(&moveOn);
  EXPECT_EQ(moveOn.dropAction(), Qt::MoveAction) << "Alt held";
  EXPECT_FALSE(b->data(0, Qt::BackgroundRole).isValid());
  EXPECT_EQ(tree->GetHighlightedRow(), Top(0));
  KEL_PanelDropSink::SetPresetDestination(window.GetViewHost(), "/somewhere");
  QDragLeaveEvent leave;
  tree->DragLeave(&leave);
  EXPECT_EQ(KEL_PanelDropSink::GetPresetDestination(window.GetViewHost()), "");
  EXPECT_FALSE(Top(0)->data(0, Qt::BackgroundRole).isValid());

  // A drop copies into the row's folder; with Alt held at the drop it moves.
  QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, ours.mime(), Qt::LeftButton,
                  Qt::NoModifier);
  EXPECT_EQ(tree->Drop(&drop), 1);
  EXPECT_TRUE(drop.isAccepted());
  QDropEvent dropAlt(Centre(panel, Top(2)), Qt::CopyAction | Qt::MoveAction, ours.mime(),
                     Qt::LeftButton, Qt::AltModifier);
  EXPECT_EQ(tree->Drop(&dropAlt), 1);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].move, 0);
  EXPECT_EQ(calls[0].destination, volumes.vol1 + "/b");
  EXPECT_EQ(calls[1].move, 1);
  EXPECT_EQ(calls[1].destination, volumes.vol2);
  EXPECT_EQ(KEL_PanelDropSink::GetPresetDestination(window.GetViewHost()), "") << "used once";

  // A drop beside the rows is ignored.
  QDropEvent nowhere(QPoint(5, 390), Qt::CopyAction, ours.mime(), Qt::LeftButton, Qt::NoModifier);
  EXPECT_EQ(tree->Drop(&nowhere), 0);
  EXPECT_EQ(calls.size(), 2u);
}

// A read that blocks until released, as on a hung network mount.
class BlockedRead {
 public:
  explicit BlockedRead(std::string path) : path_(std::move(path)) {
    KEL_MultiViewTreeCtrl::SetReadHook([this](const std::string& read) {
      if (read != path_) return;
      std::unique_lock<std::mutex> lock(mutex_);
      entered_ = true;
      released_cv_.wait(lock, [this] { return released_; });
    });
  }
  ~BlockedRead() { Release(); }
  bool Entered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entered_;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }

 private:
  std::string path_;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool entered_ = false, released_ = false;
};

TEST_F(ComputerPanel, BlockedReadMakesTheFlushTimeOutAndNoReplyReachesADeletedRow) {
  Tick();
  Top(1)->setExpanded(true);
  Tick();
  ASSERT_EQ(Top(1)->child(0)->childCount(), 2);

  // The first of vol2's 120 reads blocks; the rest wait behind it.
  qrxtest::ReportCapture reports;
  BlockedRead blocked(volumes.vol2 + "/d000");
  Top(2)->setExpanded(true);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return blocked.Entered(); }));

  Top(1)->setExpanded(false);
  EXPECT_TRUE(reports.HasSubstring("flush request timeout"));
  EXPECT_EQ(Top(1)->child(0)->childCount(), 2) << "a failed flush deletes nothing";

  // Refresh All deletes every row while the blocked read still names one.
  tree->ResetTree();
  ASSERT_EQ(panel->topLevelItemCount(), 3);
  blocked.Release();
  Tick();
  Tick();
  EXPECT_EQ(ChildTexts(Top(1)), QStringList({"a", "b"}));
  ASSERT_EQ(Top(2)->childCount(), 120);
  for (int i = 0; i < 120; ++i) {
    EXPECT_EQ(Top(2)->child(i)->childCount(), 0) << "the old read's reply found no row";
  }
}

TEST_F(ComputerPanel, ClosingWithAReadBlockedReportsOnceAndWaitsForIt) {
  Tick();
  qrxtest::ReportCapture reports;
  BlockedRead blocked(volumes.vol1 + "/a");
  Top(1)->setExpanded(true);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return blocked.Entered(); }));
  std::atomic<bool> released{false};
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    released = true;
    blocked.Release();
  });
  panel->SetViewType(KEL_MVIEW_STATUS);  // deletes the Computer handler and its worker
  EXPECT_TRUE(released.load()) << "returned only when the read came back";
  releaser.join();
  size_t stuck = 0;
  for (const std::string& text : reports.texts()) stuck += text.find("does not end") != std::string::npos;
  EXPECT_EQ(stuck, 1u);
}

TEST(ComputerPanelVolumes, NoVolumeAtAllLeavesThePanelEmptyWithAReport) {
  TempDir dir;
  qrxtest::MountTable table(dir, {});
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  qrxtest::StartPanelWindow(&window);
  qrxtest::ReportCapture reports;
  KEL_MultiView* panel = window.GetLeftPanel();
  panel->SetViewType(KEL_MVIEW_COMPUTER);
  EXPECT_EQ(panel->topLevelItemCount(), 0);
  EXPECT_TRUE(reports.Has("KEL_MultiViewTree::InitVolumeList: no disk volumes detected"));
}

}  // namespace
