/*
 * Checks how the pixmap factory turns a path into an icon or a thumbnail, which entry its cache
 * drops, and how an image record keeps its angle and file details. The factory asks an icon source
 * for pictures and files the results under a type key or the full path, so the tests compare
 * pointers with the caches to see which way a call went. Sessions decide evictions: a pixmap
 * handed out in the current session stays, so the order of InitSession and the requests matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "gui/icons/KEL_PixmapFactory.h"
#include "gui/viewer/KEL_ImageData.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

// Answers with a plain square and remembers what it was asked.
class FakeSource : public KEL_IconSource {
 public:
  QImage TypeIcon(const std::string& fileName, int size) override {
    typeAsks.push_back(fileName);
    // Blue marks an icon made by type and red one made for a single file, so one pixel tells a
    // test which method produced it.
    return Square(size, Qt::blue);
  }
  QImage FileIcon(const std::string& path, int size) override {
    fileAsks.push_back(path);
    return noFileIcons ? QImage() : Square(size, Qt::red);
  }
  static QImage Square(int size, QColor color) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
  }
  std::vector<std::string> typeAsks, fileAsks;
  bool noFileIcons = false;
};

std::string MakeImage(const qrxtest::TempDir& dir, const std::string& name, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::green);
  const std::string path = dir / name;
  // save picks the format from the suffix of `name`. EXPECT is used because ASSERT returns without
  // a value and would not compile here.
  EXPECT_TRUE(image.save(QString::fromStdString(path)));
  return path;
}

TEST(PixmapFactory, TypeKeysBuiltInPictureAndFileSpecificIcons) {
  auto source = std::make_shared<FakeSource>();
  KEL_PixmapFactory factory(source);
  KEL_Pixmap* a = nullptr;
  KEL_Pixmap* b = nullptr;
  // The key is the extension in upper case plus _S or _L for the size, so .TXT and .txt meet in
  // TXT_S whatever the folder.
  ASSERT_EQ(factory.CreateFileTypeIconSmall("/x/a.TXT", &a), 1);
  ASSERT_EQ(factory.CreateFileIconSmall("/y/b.txt", &b), 1);
  EXPECT_EQ(a, b);  // one key, TXT_S, for both
  EXPECT_EQ(factory.TypeIcons().GetCount(), 1u);
  EXPECT_NE(factory.TypeIcons().Find("TXT_S"), nullptr);
  // One ask for two requests shows that the second came from the cache; the source gets the name
  // without its folder.
  EXPECT_EQ(source->typeAsks, std::vector<std::string>{"a.TXT"});
  KEL_Pixmap* large = nullptr;
  ASSERT_EQ(factory.CreateFileIconLarge("b.txt", &large), 1);
  EXPECT_NE(large, a);
  EXPECT_EQ(large->GetImage().width(), 32);

  // No extension: no icon, *out untouched.
  KEL_Pixmap* none = nullptr;
  // "trailing." has a dot but nothing after it, and "/dir/" ends without a file name; both count
  // as having no extension.
  for (const char* path : {"/src/README", "Makefile", "/dir/", "trailing.", ""}) {
    EXPECT_EQ(factory.CreateFileIconSmall(path, &none), 0) << path;
    EXPECT_EQ(none, nullptr);
  }
  // Report files: the built-in picture of the size, nothing cached.
  KEL_Pixmap* report = nullptr;
  ASSERT_EQ(factory.CreateFileIconSmall("r.qzr", &report), 1);
  EXPECT_EQ(report, factory.BuiltIn(0));
  ASSERT_EQ(factory.CreateFileIconLarge("r.QzR", &report), 1);
  EXPECT_EQ(report, factory.BuiltIn(1));
  EXPECT_EQ(report->GetImage().width(), 32);
  EXPECT_EQ(report->GetSession(), KEL_PIXMAP_BUILTIN_SESSION);
  // The two are TXT_S and TXT_L from above; the .qzr requests added none.
  EXPECT_EQ(factory.TypeIcons().GetCount(), 2u);

  // Desktop entries, icon images and executables with an extension get
  // their own icons while file-specific icons are on.
  qrxtest::TempDir dir;
  const std::string tool = dir.WriteFile("tool.sh", "#!/bin/sh\n");
  // Both scripts have the same extension; the execute bit set here gives tool.sh an icon of its
  // own, while plain.sh falls to SH_S.
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  const std::string plain = dir.WriteFile("plain.sh", "");
  KEL_Pixmap* p = nullptr;
  for (const std::string& path : {tool, dir / "app.desktop", dir / "pic.ico"}) {
    ASSERT_EQ(factory.CreateFileIconSmall(path.c_str(), &p), 1) << path;
    EXPECT_EQ(factory.FileIcons().Find(path), p);
    EXPECT_EQ(p->GetImage().pixelColor(0, 0), QColor(Qt::red));
  }
  ASSERT_EQ(factory.CreateFileIconSmall(plain.c_str(), &p), 1);
  EXPECT_EQ(factory.TypeIcons().Find("SH_S"), p);
  EXPECT_EQ(source->fileAsks.size(), 3u);

  factory.SetFileSpecificIcons(0);
  ASSERT_EQ(factory.CreateFileIconSmall(tool.c_str(), &p), 1);
  // The SH_S entry made for plain.sh now serves tool.sh, although an icon under its own path was
  // cached before.
  EXPECT_EQ(p, factory.TypeIcons().Find("SH_S"));
  EXPECT_EQ(source->fileAsks.size(), 3u);
}

TEST(PixmapFactory, ThumbnailsScaleAndTheCacheKeepsTheSessionOnScreen) {
  qrxtest::TempDir dir;
  KEL_PixmapFactory factory(std::make_shared<FakeSource>());
  struct Case { int w, h, tw, th; };
  // A side of 95 is kept, while 96 is scaled to fit 94: 40 * 94 / 96 is 39.2, giving 39, and 40 *
  // 94 / 300 is 12.5, giving 13.
  for (const Case& c : {Case{95, 40, 95, 40}, Case{96, 40, 94, 39}, Case{200, 200, 94, 94},
                        Case{40, 300, 13, 94}}) {
    const std::string path =
        MakeImage(dir, std::to_string(c.w) + "x" + std::to_string(c.h) + ".png", c.w, c.h);
    KEL_Pixmap* thumb = nullptr;
    ASSERT_EQ(factory.CreateThumbnailPixmap(path.c_str(), &thumb), 1) << path;
    EXPECT_EQ(thumb->GetImage().width(), c.tw) << path;
    EXPECT_EQ(thumb->GetImage().height(), c.th) << path;
  }
  // Not an image the preview shows: the large icon; unreadable: nothing.
  KEL_Pixmap* p = nullptr;
  ASSERT_EQ(factory.CreateThumbnailPixmap((dir / "notes.txt").c_str(), &p), 1);
  EXPECT_EQ(p, factory.TypeIcons().Find("TXT_L"));
  const std::string broken = dir.WriteFile("broken.png", "not a png");
  EXPECT_EQ(factory.CreateThumbnailPixmap(broken.c_str(), &p), 0);
  // p held the TXT_L icon until now, so the null proves that a failed thumbnail clears the out
  // pointer.
  EXPECT_EQ(p, nullptr);

  KEL_PixmapFactory fresh(std::make_shared<FakeSource>());
  const std::string source = MakeImage(dir, "src.png", 10, 10);
  std::vector<std::string> paths;
  for (int i = 0; i < 102; ++i) {
    paths.push_back(dir / ("t" + std::to_string(i) + ".png"));
    // Hard links give 102 distinct paths, and so 102 cache keys, from one encoded image.
    ASSERT_EQ(link(source.c_str(), paths.back().c_str()), 0);
  }
  for (int i = 0; i < 101; ++i) ASSERT_EQ(fresh.CreateThumbnailPixmap(paths[i].c_str(), &p), 1);
  EXPECT_EQ(fresh.Thumbnails().GetCount(), 101u);  // all on screen: none evicted
  fresh.InitSession();
  // Handing out the oldest again moves it into the new session.
  ASSERT_EQ(fresh.CreateThumbnailPixmap(paths[0].c_str(), &p), 1);
  EXPECT_EQ(p->GetSession(), 1u);
  // paths[0] now belongs to session 1, so paths[1] is the oldest of session 0 and makes room for
  // this one.
  ASSERT_EQ(fresh.CreateThumbnailPixmap(paths[101].c_str(), &p), 1);
  EXPECT_EQ(fresh.Thumbnails().GetCount(), 101u);  // one went: the oldest of session 0
  EXPECT_NE(fresh.Thumbnails().Find(paths[0]), nullptr);
  EXPECT_EQ(fresh.Thumbnails().Find(paths[1]), nullptr);
  EXPECT_NE(fresh.Thumbnails().Find(paths[2]), nullptr);
}

TEST(PixmapFactory, CacheEvictsAtMostOneEntryOfAnotherSession) {
  KEL_PixmapCache cache(2);
  cache.AddPixmap(0, new KEL_Pixmap(0), "a");
  cache.AddPixmap(1, new KEL_Pixmap(1), "b");
  cache.AddPixmap(1, new KEL_Pixmap(1), "c");
  EXPECT_EQ(cache.GetCount(), 2u);
  EXPECT_EQ(cache.Find("a"), nullptr);
  cache.AddPixmap(1, new KEL_Pixmap(1), "d");
  EXPECT_EQ(cache.GetCount(), 3u);  // all of session 1: stays over capacity
  // b, c and d now belong to another session, yet one add removes one entry: b goes, e comes, and
  // the count stays 3, above the capacity of 2.
  cache.AddPixmap(2, new KEL_Pixmap(2), "e");
  EXPECT_EQ(cache.GetCount(), 3u);
  EXPECT_EQ(cache.Find("b"), nullptr);
  EXPECT_EQ(cache.ClearAll(), 1);
  EXPECT_EQ(cache.GetCount(), 0u);
}

TEST(ImageData, AnglesWrapOnceAndInfoComesFromTheFile) {
  qrxtest::TempDir dir;
  const std::string path = dir.WriteFile("p.png", "12345");
  KEL_ImageData data((dir.path() + "/./p.png").c_str());
  EXPECT_EQ(std::string(data.GetFileName()), path);
  EXPECT_EQ(data.GetImageId(), KEL_IMAGE_NO_ID);
  for (int i = 0; i < 4; ++i) data.AddAngle(90);
  EXPECT_EQ(data.GetRequiredAngle(), 0u);
  data.SubstractAngle(90);
  EXPECT_EQ(data.GetRequiredAngle(), 270u);
  data.SetRequiredAngle(350);
  // 350 + 400 is 750, and one turn less is 390, so a step above 360 can leave the angle past a
  // full turn.
  data.AddAngle(400);  // wraps once only
  EXPECT_EQ(data.GetRequiredAngle(), 390u);
  ASSERT_EQ(data.UpdateImageInfo(), 1);
  EXPECT_EQ(data.GetFileSize(), 5u);
  const std::string modified = data.GetLastModified();
  EXPECT_FALSE(modified.empty());
  KEL_ImageData copy = data;
  EXPECT_EQ(copy.GetFileSize(), 5u);
  // With the file gone the update fails, and the size and time read earlier stay as they were.
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(data.UpdateImageInfo(), 0);
  EXPECT_EQ(data.GetFileSize(), 5u);
  EXPECT_EQ(modified, data.GetLastModified());
}

}  // namespace
