// One table over the export threads of the engines (hash list, search,
// sync preview, classification, duplicates, disk space, change monitor,
// stored signature sets, organiser preview) in each of their formats, the
// native report files among them, and the helpers every exporter writes
// through:
//  - a run stopped half-way (what the progress dialog's Stop, Escape and
//    close do) and a run that meets a full file system both leave a file
//    already at the target byte for byte, leave no temporary file, and end
//    failed ("Operation Canceled" or "Operation Failed");
//  - names that break documents (line breaks, invalid UTF-8, cells a
//    spreadsheet would run as formulas) read back intact through Python's
//    csv module and html.parser.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base/KEL_ProgressObj.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsReporter.h"
#include "core/classify/KEL_ClsResultsClass.h"
#include "core/classify/KEL_ClsResultsGroup.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeReporter.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupReporter.h"
#include "core/hash/KEL_HashReport.h"
#include "core/hash/KEL_HashReporter.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/monitor/KEL_MonReporter.h"
#include "core/organizer/KEL_HsmExporter.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmReport.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_ReportExporter.h"
#include "core/search/KEL_SearchOperation.h"
#include "core/search/KEL_SearchReport.h"
#include "core/search/KEL_SearchReporter.h"
#include "core/signatures/KEL_SigExporter.h"
#include "core/signatures/KEL_SigManager.h"
#include "core/signatures/KEL_SigStorageFile.h"
#include "core/sync/KEL_SyncExporter.h"
#include "core/sync/KEL_SyncReport.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/sync/KEL_Event.h"
#include "tests/core/diskspace/SizeReportFixture.h"
#include "tests/support/DamagedFile.h"
#include "tests/support/InPlaceSave.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace test_export_table {

using qrxtest::ListDir;
using qrxtest::ReadFile;
using qrxtest::TempDir;

// Names that break documents.
const std::vector<std::string> kHostile = {
    "new\nline.txt", "car\rriage.txt", "bad\xff\xfe.txt", "=cmd|' /C calc'!A0",
    "-minus.txt",    "@at.txt",        "+plus.txt",       "a,b \"q\".txt",
    "all\n\r\\three.txt",
};

std::string NameAt(size_t i) {
  return i < kHostile.size() ? kHostile[i] : "file-" + std::to_string(i);
}

// The reports of the table, each with `count` entries (the hostile names
// first, then plain ones), as a run leaves them. Those of the later
// engines are made when a row first asks for them.
struct Reports {
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  KEL_HashReport hash{nullptr, nullptr};
  KEL_SearchReport search{nullptr, &user};
  KEL_SyncReport sync{&product, &user};
  size_t count;

  explicit Reports(size_t entries) : count(entries) {
    hash.SetSignatureType(2);
    const uint32_t folder = search.GetPathHash()->GetPathId("/d");
    const tagKEL_DATE_TIME modified{2026, 3, 7, 9, 5, 2};
    KEL_SearchOperation op(&user);
    op.SetMaxResult(0xFFFFFFFFu);
    for (size_t i = 0; i < count; ++i) {
      const std::string name = NameAt(i);
      KEL_FileTask task;
      task.SetDirName("/d");
      task.SetFileName(name.c_str());
      task.SetSize(100);
      task.SetStatus(1);
      const unsigned char digest[16] = {1, 2, 3};
      task.SetSignature(digest, 16);
      EXPECT_EQ(hash.AddSignature(&task), 1);
      EXPECT_EQ(search.GetFilePool()->AddResult(search.GetMemPool(), name.c_str(), "owner", folder,
                                                100, &modified),
                1);
      tagKEL_SYNC_ACTION* action = sync.NewAction();
      action->type = 1;
      action->selected = 1;
      action->sourceId = static_cast<int32_t>(sync.GetPathId("/s"));
      action->destId = static_cast<int32_t>(sync.GetPathId("/d"));
      EXPECT_EQ(sync.SetActionName(action, name.data(), name.size()), 1);
      sync.AddAction(action);
    }
    EXPECT_EQ(search.UpdateResults(&op, static_cast<uint32_t>(count), 100 * count, 10, 1.0), 1);
  }

  // Every file in one class of one group.
  KEL_ClsReport* Cls() {
    if (cls_) return cls_.get();
    cls_ = std::make_unique<KEL_ClsReport>(nullptr, nullptr);
    KEL_ClsResultsModule* module = cls_->GetResultsModule();
    module->SetModuleName("Plug-in");
    KEL_ClsResultsGroup* group = nullptr;
    KEL_ClsResultsClass* files = nullptr;
    EXPECT_EQ(module->AddGroup("Group", &group), 1);
    EXPECT_EQ(module->AddClass("Files", &files), 1);
    group->AddClass(files);
    const uint32_t dir = cls_->GetPathHash()->GetPathId("/d");
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(files->GetFilePool()->AddFile(cls_->GetMemPool(), dir, NameAt(i).c_str(), 100, 0,
                                              0, 0, nullptr),
                1);
    for (auto* item : {static_cast<KEL_ClsResultTotals*>(files), static_cast<KEL_ClsResultTotals*>(group)}) {
      item->SetFileCount(static_cast<uint32_t>(count));
      item->SetTotalSize(100 * count);
    }
    module->SetTotalFiles(static_cast<uint32_t>(count));
    module->SetTotalSpace(100 * count);
    cls_->SetTotalFiles(static_cast<uint32_t>(count));
    cls_->SetTotalSpace(100 * count);
    cls_->UpdateResults();
    return cls_.get();
  }

  // Two-file sets, each file of its own name.
  KEL_DupReport* Dup() {
    if (dup_) return dup_.get();
    dup_ = std::make_unique<KEL_DupReport>(nullptr, nullptr);
    const uint32_t dir = dup_->GetPathHash()->GetPathId("/d");
    for (size_t i = 0; i < count; i += 2) {
      KEL_DupSet* set = nullptr;
      dup_->AddSet(&set);
      set->SetFileSize(100);
      set->SetWastedSpace(100);
      for (size_t f = i; f < i + 2; ++f) {
        KEL_DupFile* file = nullptr;
        set->AddFile(KEL_DUP_NO_ID, &file);
        file->SetName(NameAt(f).c_str());
        file->SetPathId(dir);
        file->SetFileSize(100);
      }
      set->Init(nullptr);
    }
    dup_->SetDupSets(static_cast<uint32_t>((count + 1) / 2));
    dup_->UpdateResults();
    return dup_.get();
  }

  KEL_SizeReport* Size() {
    if (size_) return size_.get();
    size_ = std::make_unique<KEL_SizeReport>(nullptr, nullptr);
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(sizefix::AddFile(size_.get(), {"/d", NameAt(i), 100, "owner"}), 1);
    size_->SetTotalFiles(static_cast<uint32_t>(count));
    size_->SetTotalSpace(100 * count);
    return size_.get();
  }

  KEL_MonReport* Mon() {
    if (mon_) return mon_.get();
    mon_ = std::make_unique<KEL_MonReport>();
    const tagKEL_DATE date{2026, 12, 14, 1};
    const tagKEL_TIME time{12, 0, 0};
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(mon_->AddChange("/d", NameAt(i).c_str(), "owner", 0, 100, date, time, nullptr), 1);
    mon_->UpdateResults();
    return mon_.get();
  }

  KEL_HsmReport* Hsm() {
    if (hsm_) return hsm_.get();
    hsm_ = std::make_unique<KEL_HsmReport>(&product, &user);
    KEL_HsmOperation* op = nullptr;
    EXPECT_EQ(ops_.AddOperation("copy", &op), 1);
    op->GetAction()->SetType(KEL_HSM_COPY_TO);
    EXPECT_EQ(op->GetAction()->SetValue("/dest"), 1);
    for (size_t i = 0; i < count; ++i) {
      KEL_FileTask task(KEL_FileTaskKind::kScan);
      task.SetDirName("/d");
      task.SetFileName(NameAt(i).c_str());
      task.SetSize(100);
      task.SetScanRoot("/d");
      EXPECT_EQ(hsm_->AddAction(&task, op), 1);
    }
    return hsm_.get();
  }

  // A stored signature set whose data file lists every file; its id into
  // *id.
  KEL_SigManager* Sig(int32_t* id) {
    if (!sig_) {
      sigUser_.SetDataDirectory(sigDir_.path().c_str());
      sig_ = std::make_unique<KEL_SigManager>(nullptr, &sigUser_);
      EXPECT_EQ(sig_->LoadSigList(), 1);
      EXPECT_EQ(sig_->AddSignature(&sigUser_, "set", 0, &sigId_), 1);
      KEL_SigDescriptorFile* set = nullptr;
      EXPECT_EQ(sig_->GetSigList()->GetSignature(sigId_, &set), 1);
      set->GetProperties()->AddField("Total Files", std::to_string(count).c_str());
      set->GetProperties()->AddField("Signature Type", "SHA256");
      const unsigned char digest[32] = {1, 2, 3};
      std::string data;
      for (size_t i = 0; i < count; ++i)
        data += KEL_SigStorageFile::FormatLine(100, digest, 32, ("/d/" + NameAt(i)).c_str()) + "\n";
      FILE* file = std::fopen(set->GetDataFileName(), "w");
      EXPECT_NE(file, nullptr);
      if (file) {
        std::fwrite(data.data(), 1, data.size(), file);
        std::fclose(file);
      }
    }
    *id = sigId_;
    return sig_.get();
  }

 private:
  std::unique_ptr<KEL_ClsReport> cls_;
  std::unique_ptr<KEL_DupReport> dup_;
  std::unique_ptr<KEL_SizeReport> size_;
  std::unique_ptr<KEL_MonReport> mon_;
  KEL_HsmOperationList ops_{&user};
  std::unique_ptr<KEL_HsmReport> hsm_;
  TempDir sigDir_;
  KEL_QuorConfigUser sigUser_{nullptr};
  std::unique_ptr<KEL_SigManager> sig_;
  int32_t sigId_ = -1;
};

// One export thread of the table, started on `path`.
struct Job {
  std::unique_ptr<KEL_ProgressObj> owner;
  KEL_ProgressObj* progress = nullptr;
};

struct Row {
  const char* what;
  int csv;   // 1 CSV, 0 HTML, -1 neither (text, lists)
  std::function<Job(Reports*, const std::string&)> start;
};

// `setUp` sets the reporter's options before the start: listings of
// every entry, where a reporter keeps fewer by default.
template <class Reporter, class Report>
Job Start(Report* report, uint32_t type, const std::string& path,
          const std::function<void(Reporter*)>& setUp = {}) {
  auto reporter = std::make_unique<Reporter>();
  if (setUp) setUp(reporter.get());
  EXPECT_EQ(reporter->StartExport(report, type, path.c_str()), 1);
  Job job;
  job.progress = reporter.get();
  job.owner = std::move(reporter);
  return job;
}

const std::function<void(KEL_DupReporter*)> kAllSets = [](KEL_DupReporter* r) {
  r->SetMaxSet(0xFFFFFFFFu);
};
const std::function<void(KEL_MonReporter*)> kAllChanges = [](KEL_MonReporter* r) {
  r->SetMaxChange(0xFFFFFFFFu);
};

Job StartSig(Reports* reports, int32_t format, const std::string& path) {
  int32_t id = -1;
  KEL_SigManager* manager = reports->Sig(&id);
  auto exporter = std::make_unique<KEL_SigExporter>();
  EXPECT_EQ(exporter->StartExport(manager, id, format, path.c_str()), 1);
  Job job;
  job.progress = exporter.get();
  job.owner = std::move(exporter);
  return job;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"hash html", 0, [](Reports* r, const std::string& p) { return Start<KEL_HashReporter>(&r->hash, KEL_HASH_EXPORT_HTML, p); }},
      {"hash text", -1, [](Reports* r, const std::string& p) { return Start<KEL_HashReporter>(&r->hash, KEL_HASH_EXPORT_TEXT, p); }},
      {"hash csv", 1, [](Reports* r, const std::string& p) { return Start<KEL_HashReporter>(&r->hash, KEL_HASH_EXPORT_CSV, p); }},
      {"hash digests", -1, [](Reports* r, const std::string& p) { return Start<KEL_HashReporter>(&r->hash, KEL_HASH_EXPORT_DIGESTS, p); }},
      {"search html", 0, [](Reports* r, const std::string& p) { return Start<KEL_SearchReporter>(&r->search, KEL_SEARCH_EXPORT_HTML, p); }},
      {"search text", -1, [](Reports* r, const std::string& p) { return Start<KEL_SearchReporter>(&r->search, KEL_SEARCH_EXPORT_TEXT, p); }},
      {"search csv", 1, [](Reports* r, const std::string& p) { return Start<KEL_SearchReporter>(&r->search, KEL_SEARCH_EXPORT_CSV, p); }},
      {"search native", -1, [](Reports* r, const std::string& p) { return Start<KEL_SearchReporter>(&r->search, KEL_SEARCH_EXPORT_NATIVE, p); }},
      {"search list", -1, [](Reports* r, const std::string& p) { return Start<KEL_SearchReporter>(&r->search, KEL_SEARCH_EXPORT_LIST, p); }},
      {"sync html", 0, [](Reports* r, const std::string& p) { return Start<KEL_SyncExporter>(&r->sync, KEL_SYNC_EXPORT_HTML, p); }},
      {"sync text", -1, [](Reports* r, const std::string& p) { return Start<KEL_SyncExporter>(&r->sync, KEL_SYNC_EXPORT_TEXT, p); }},
      {"sync csv", 1, [](Reports* r, const std::string& p) { return Start<KEL_SyncExporter>(&r->sync, KEL_SYNC_EXPORT_CSV, p); }},
      {"classification html", 0, [](Reports* r, const std::string& p) { return Start<KEL_ClsReporter>(r->Cls(), KEL_CLS_EXPORT_HTML, p); }},
      {"classification text", -1, [](Reports* r, const std::string& p) { return Start<KEL_ClsReporter>(r->Cls(), KEL_CLS_EXPORT_TEXT, p); }},
      {"classification csv", 1, [](Reports* r, const std::string& p) { return Start<KEL_ClsReporter>(r->Cls(), KEL_CLS_EXPORT_CSV, p); }},
      {"classification native", -1, [](Reports* r, const std::string& p) { return Start<KEL_ClsReporter>(r->Cls(), KEL_CLS_EXPORT_NATIVE, p); }},
      {"duplicates html", 0, [](Reports* r, const std::string& p) { return Start<KEL_DupReporter>(r->Dup(), KEL_DUP_EXPORT_HTML, p, kAllSets); }},
      {"duplicates text", -1, [](Reports* r, const std::string& p) { return Start<KEL_DupReporter>(r->Dup(), KEL_DUP_EXPORT_TEXT, p, kAllSets); }},
      {"duplicates csv", 1, [](Reports* r, const std::string& p) { return Start<KEL_DupReporter>(r->Dup(), KEL_DUP_EXPORT_CSV, p, kAllSets); }},
      {"duplicates native", -1, [](Reports* r, const std::string& p) { return Start<KEL_DupReporter>(r->Dup(), KEL_DUP_EXPORT_NATIVE, p); }},
      {"disk space html", 0, [](Reports* r, const std::string& p) { return Start<KEL_SizeReporter>(r->Size(), KEL_SIZE_EXPORT_HTML, p); }},
      {"disk space text", -1, [](Reports* r, const std::string& p) { return Start<KEL_SizeReporter>(r->Size(), KEL_SIZE_EXPORT_TEXT, p); }},
      {"disk space csv", 1, [](Reports* r, const std::string& p) { return Start<KEL_SizeReporter>(r->Size(), KEL_SIZE_EXPORT_CSV, p); }},
      {"disk space native", -1, [](Reports* r, const std::string& p) { return Start<KEL_SizeReporter>(r->Size(), KEL_SIZE_EXPORT_NATIVE, p); }},
      {"monitor html", 0, [](Reports* r, const std::string& p) { return Start<KEL_MonReporter>(r->Mon(), KEL_MON_EXPORT_HTML, p, kAllChanges); }},
      {"monitor text", -1, [](Reports* r, const std::string& p) { return Start<KEL_MonReporter>(r->Mon(), KEL_MON_EXPORT_TEXT, p, kAllChanges); }},
      {"monitor csv", 1, [](Reports* r, const std::string& p) { return Start<KEL_MonReporter>(r->Mon(), KEL_MON_EXPORT_CSV, p, kAllChanges); }},
      {"monitor native", -1, [](Reports* r, const std::string& p) { return Start<KEL_MonReporter>(r->Mon(), KEL_MON_EXPORT_NATIVE, p, kAllChanges); }},
      {"signatures html", 0, [](Reports* r, const std::string& p) { return StartSig(r, 0, p); }},
      {"signatures text", -1, [](Reports* r, const std::string& p) { return StartSig(r, 1, p); }},
      {"signatures csv", 1, [](Reports* r, const std::string& p) { return StartSig(r, 2, p); }},
      {"organiser html", 0, [](Reports* r, const std::string& p) { return Start<KEL_HsmExporter>(r->Hsm(), KEL_HSM_EXPORT_HTML, p); }},
      {"organiser text", -1, [](Reports* r, const std::string& p) { return Start<KEL_HsmExporter>(r->Hsm(), KEL_HSM_EXPORT_TEXT, p); }},
      {"organiser csv", 1, [](Reports* r, const std::string& p) { return Start<KEL_HsmExporter>(r->Hsm(), KEL_HSM_EXPORT_CSV, p); }},
  };
  return rows;
}

// What the reader at `script` prints for `path`: the texts it found, each
// ended by a NUL, as the bytes they stand for (invalid UTF-8 kept).
std::string Python(const std::string& script, const std::string& path) {
  const std::string command = "/usr/bin/python3 '" + script + "' '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

std::vector<std::string> SplitNul(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  return parts;
}

constexpr const char* kCsvReader = R"(import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8', errors='surrogateescape') as f:
    for row in csv.reader(f, strict=True):
        for cell in row:
            sys.stdout.buffer.write(cell.encode('utf-8', 'surrogateescape') + b'\0')
)";

// HTML must be valid UTF-8: it is decoded strictly. Every text of a table
// cell is printed.
constexpr const char* kHtmlReader = R"(import sys
from html.parser import HTMLParser
class Cells(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.cell = None
    def handle_starttag(self, tag, attrs):
        if tag == 'td': self.cell = ''
    def handle_endtag(self, tag):
        if tag == 'td' and self.cell is not None:
            sys.stdout.buffer.write(self.cell.encode('utf-8') + b'\0')
            self.cell = None
    def handle_data(self, data):
        if self.cell is not None: self.cell += data
with open(sys.argv[1], 'rb') as f:
    Cells().feed(f.read().decode('utf-8', 'strict'))
)";

// `name` as a CSV cell shows it (a formula start gets a quote) and as an
// HTML page shows it (invalid bytes as \xHH).
std::string CsvShown(const std::string& name) {
  return std::string("=+-@\t\r").find(name[0]) != std::string::npos ? "'" + name : name;
}
std::string HtmlShown(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x80) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool HasCellEndingIn(const std::vector<std::string>& cells, const std::string& tail) {
  for (const std::string& cell : cells)
    if (cell.size() >= tail.size() && cell.compare(cell.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  return false;
}

class ExportTable : public ::testing::Test {
 protected:
  // The target holds the old bytes (a replaced one is too long to show).
  static void ExpectOldFile(const std::string& target) {
    const std::string now = ReadFile(target);
    EXPECT_TRUE(now == "the user's old file\n") << now.size() << " bytes: " << now.substr(0, 200);
  }
  // Only the target is there: no temporary file beside it.
  void ExpectOnlyTarget(const std::string& folder, const std::string& name) {
    EXPECT_EQ(ListDir(folder), (std::vector<std::string>{name}));
  }
  TempDir dir_;
};

TEST_F(ExportTable, AStopHalfWayKeepsTheOldFileAndReadsAsCanceled) {
  Reports reports(200000);
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    const std::string target = dir_.WriteFile("target", "the user's old file\n");
    Job job = row.start(&reports, target);
    ASSERT_NE(job.progress->GetStopRequest(), nullptr) << "the progress dialog can stop it";
    job.progress->GetStopRequest()->Set();
    EXPECT_EQ(qrxtest::EndStatus(job.progress), 0u);
    EXPECT_EQ(job.progress->GetStatusString(), "Operation Canceled");
    ExpectOldFile(target);
    ExpectOnlyTarget(dir_.path(), "target");
  }
}

TEST_F(ExportTable, AFullFileSystemKeepsTheOldFileAndReadsAsFailed) {
  const std::string mountPoint = dir_ / "small";
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs mount here";
  const std::string target = mountPoint + "/target";
  {
    Reports reports(3000);
    for (const Row& row : Rows()) {
      SCOPED_TRACE(row.what);
      ASSERT_EQ(dir_.WriteFile("small/target", "the user's old file\n"), target);
      // The rest of the file system filled up.
      dir_.WriteFile("small/filler", "");
      FILE* filler = std::fopen((mountPoint + "/filler").c_str(), "wb");
      ASSERT_NE(filler, nullptr);
      const std::string block(4096, 'x');
      while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
      }
      std::fclose(filler);
      Job job = row.start(&reports, target);
      EXPECT_EQ(qrxtest::EndStatus(job.progress), 0u);
      EXPECT_EQ(job.progress->GetStatusString(), "Operation Failed");
      ExpectOldFile(target);
      ::unlink((mountPoint + "/filler").c_str());
      ExpectOnlyTarget(mountPoint, "target");
    }
  }
  EXPECT_EQ(::umount2(mountPoint.c_str(), MNT_DETACH), 0);
}

// A target written in place (a second hard link, or an owner this process
// cannot give a new file) on a file system with room for the temporary
// file only: the save fails before a byte of the target changes, and leaves
// no temporary file. The sync preview's HTML export and a native report.
TEST_F(ExportTable, AFullFileSystemKeepsALinkedOrForeignTargetWhole) {
  qrxtest::NearlyFullDisk disk(dir_ / "small");
  if (!disk.ok()) GTEST_SKIP() << "no tmpfs mount here";
  Reports reports(3000);
  for (const Row& row : Rows()) {
    if (std::string(row.what) != "sync html" && std::string(row.what) != "search native") continue;
    // The size of the document, written where there is room.
    const std::string measured = dir_ / "measured";
    ASSERT_EQ(qrxtest::EndStatus(row.start(&reports, measured).progress), 1u);
    const size_t size = ReadFile(measured).size();
    ASSERT_GT(size, 3 * 4096u);
    for (const bool otherOwner : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (otherOwner ? ", other owner" : ", hard-linked"));
      const std::string target = disk / "target";
      const std::string other = disk / "other-name";
      ASSERT_EQ(dir_.WriteFile("small/target", "the user's old file\n"), target);
      if (otherOwner) {
        ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);
      } else {
        ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
      }
      ASSERT_TRUE(disk.LeaveRoom(size));
      {
        qrxtest::NoChownScope noChown;
        ASSERT_TRUE(noChown.ok());
        Job job = row.start(&reports, target);
        EXPECT_EQ(qrxtest::EndStatus(job.progress), 0u);
        EXPECT_EQ(job.progress->GetStatusString(), "Operation Failed");
      }
      disk.Empty();
      ExpectOldFile(target);
      if (!otherOwner) ExpectOldFile(other);
      ::unlink(other.c_str());
      ExpectOnlyTarget(disk / "", "target");
      ::unlink(target.c_str());
    }
  }
}

// A native report file cut short or with one byte changed anywhere (its
// header, its body, its end line) is refused as a whole: nothing of it is
// loaded, and a restore (which checks each file through the same loader
// before it touches the database) takes none of it.
TEST_F(ExportTable, DamagedNativeReportsAreRefused) {
  Reports reports(40);
  struct Native {
    const char* row;
    std::function<int(Reports*, const std::string&)> load;
  };
  const Native natives[] = {
      {"search native", [](Reports* r, const std::string& p) { return KEL_SearchReport(nullptr, &r->user).Load(p.c_str()); }},
      {"classification native", [](Reports*, const std::string& p) { return KEL_ClsReport(nullptr, nullptr).Load(p.c_str()); }},
      {"duplicates native", [](Reports*, const std::string& p) { return KEL_DupReport(nullptr, nullptr).Load(p.c_str()); }},
      {"disk space native", [](Reports*, const std::string& p) { return KEL_SizeReport(nullptr, nullptr).Load(p.c_str()); }},
      {"monitor native", [](Reports*, const std::string& p) { return KEL_MonReport().Load(p.c_str(), nullptr); }},
  };
  int checked = 0;
  for (const Row& row : Rows()) {
    for (const Native& native : natives) {
      if (std::string(row.what) != native.row) continue;
      SCOPED_TRACE(row.what);
      const std::string whole = dir_ / "whole";
      ASSERT_EQ(qrxtest::EndStatus(row.start(&reports, whole).progress), 1u);
      const std::string bytes = ReadFile(whole);
      ASSERT_EQ(bytes.compare(bytes.rfind('\n', bytes.size() - 2) + 1, 4, "End "), 0)
          << "the file ends with its end line";
      ASSERT_EQ(native.load(&reports, whole), 1) << "the whole file loads";
      for (const qrxtest::DamagedCopy& d : qrxtest::DamagedCopies(bytes)) {
        SCOPED_TRACE(d.what);
        const std::string path = dir_.WriteFile("damaged", d.bytes);
        qrxtest::ReportCapture capture;
        EXPECT_EQ(native.load(&reports, path), 0);
        EXPECT_GT(capture.count(), 0u) << "a refused file is reported";
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, 5);
}

TEST_F(ExportTable, HostileNamesReadBackIntactInCsvAndHtml) {
  const std::string csvReader = dir_.WriteFile("csv_reader.py", kCsvReader);
  const std::string htmlReader = dir_.WriteFile("html_reader.py", kHtmlReader);
  Reports reports(kHostile.size());
  int checked = 0;
  for (const Row& row : Rows()) {
    if (row.csv < 0) continue;
    SCOPED_TRACE(row.what);
    const std::string path = dir_ / "doc";
    Job job = row.start(&reports, path);
    ASSERT_EQ(qrxtest::EndStatus(job.progress), 1u);
    const std::vector<std::string> cells =
        SplitNul(Python(row.csv ? csvReader : htmlReader, path));
    ASSERT_FALSE(cells.empty());
    for (const std::string& name : kHostile) {
      const std::string shown = row.csv ? CsvShown("/d/" + name) : HtmlShown(name);
      // A whole path cell, or a name cell (the sync preview lists names).
      EXPECT_TRUE(HasCellEndingIn(cells, shown) ||
                  HasCellEndingIn(cells, row.csv ? CsvShown(name) : shown))
          << "name " << HtmlShown(name);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 18);
}

// Every text export writes a name's line feed, carriage return and
// backslash escaped, says so under its title, and the escaped name reads
// back as the name: one entry stays one line.
TEST_F(ExportTable, HostileNamesReadBackIntactInText) {
  Reports reports(kHostile.size());
  int checked = 0;
  for (const Row& row : Rows()) {
    if (std::string(row.what).find(" text") == std::string::npos) continue;
    SCOPED_TRACE(row.what);
    const std::string path = dir_ / "doc.txt";
    ASSERT_EQ(qrxtest::EndStatus(row.start(&reports, path).progress), 1u);
    const std::string text = ReadFile(path);
    // Under the title (the signature documents have none: first).
    EXPECT_NE(("\n" + text).find(std::string("\n") + KEL_TEXT_NAMES_NOTE + "\n"),
              std::string::npos)
        << "the note on escaped names";
    for (const std::string& name : kHostile) {
      if (name.find_first_of("\n\r\\") == std::string::npos) continue;
      EXPECT_EQ(text.find(name), std::string::npos) << "written raw: " << HtmlShown(name);
      // The escaped name is listed whole (it ends its line, or a blank
      // follows it: the sync preview's source before its arrow) and reads
      // back as the name.
      const std::string escaped = KEL_TextName(name);
      const size_t at = text.find(escaped);
      ASSERT_NE(at, std::string::npos) << "not listed: " << HtmlShown(name);
      ASSERT_LT(at + escaped.size(), text.size());
      EXPECT_NE(std::string("\n ").find(text[at + escaped.size()]), std::string::npos);
      std::string back;
      ASSERT_EQ(KEL_StringStor::UnescapeName(escaped.data(), escaped.size(), &back), 1);
      EXPECT_EQ(back, name);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 9);
}

// The two helpers on their own: a formula start gets its quote (and only
// then), quoting follows RFC 4180, and the HTML text is valid UTF-8 with
// invalid bytes shown, valid sequences of every length kept.
TEST(ExportHelpers, CsvFieldAndHtmlEscape) {
  const struct {
    const char* in;
    const char* csv;
  } fields[] = {
      {"plain", "plain"},
      {"=1+2", "'=1+2"},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"x=1", "x=1"},
      {"", ""},
  };
  for (const auto& f : fields) EXPECT_EQ(KEL_CsvField(f.in), f.csv) << f.in;
  EXPECT_EQ(KEL_HtmlEscape("<a href='x'>&\"</a>"), "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;");
  EXPECT_EQ(KEL_HtmlEscape("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(KEL_HtmlEscape("a\xFF" "b"), "a\\xFFb");
  EXPECT_EQ(KEL_HtmlEscape("\xC0\xAF"), "\\xC0\\xAF") << "an overlong form";
  EXPECT_EQ(KEL_HtmlEscape("\xED\xA0\x80"), "\\xED\\xA0\\x80") << "a surrogate";
  EXPECT_EQ(KEL_HtmlEscape("\xE2\x82"), "\\xE2\\x82") << "cut short";
}

}  // namespace
