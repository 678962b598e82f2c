/*
 * Runs KEL_ExifReader against small files written to a temporary folder. FixtureExif builds one
 * EXIF block with libexif, FixtureJpeg wraps it as a JPEG, and the test class writes it to disk
 * for its reader to open. The tests look tags up by number and by name, on an open file or by
 * path, then try damaged and foreign files, and finally list the tags of an open file.
 * ReportCapture tells quiet misses from misuse, which has to leave a report.
 */
#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/exif/KEL_ExifReader.h"
#include "tests/support/TestEnv.h"

namespace test_exif_reader_test {

constexpr unsigned long kMake = 0x010F;
constexpr unsigned long kModel = 0x0110;
constexpr unsigned long kDocumentName = 0x010D;  // recorded in IFD 0 and in the EXIF IFD
constexpr unsigned long kOrientation = 0x0112;
constexpr unsigned long kDateTimeOriginal = 0x9003;
constexpr unsigned long kArtist = 0x013B;

// Puts one text entry into the given IFD. The IFD keeps the entry through its own reference, so
// the local one is dropped at the end and exif_data_unref later frees entry and text.
void AddAscii(ExifData* data, ExifIfd ifd, unsigned long tag, const std::string& value) {
  ExifEntry* entry = exif_entry_new();
  entry->tag = static_cast<ExifTag>(tag);
  entry->format = EXIF_FORMAT_ASCII;
  entry->components = value.size() + 1;
  entry->size = static_cast<unsigned int>(value.size() + 1);
  entry->data = static_cast<unsigned char*>(std::malloc(entry->size));
  std::memcpy(entry->data, value.c_str(), entry->size);
  exif_content_add_entry(data->ifd[ifd], entry);
  exif_entry_unref(entry);
}

// The EXIF block of the fixture image, as libexif writes it ("Exif\0\0" ...).
std::string FixtureExif() {
  ExifData* data = exif_data_new();
  exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
  AddAscii(data, EXIF_IFD_0, kMake, "Quorix Optics");
  AddAscii(data, EXIF_IFD_0, kModel, "QX-1");
  AddAscii(data, EXIF_IFD_0, kDocumentName, "outer");
  ExifEntry* orientation = exif_entry_new();
  // The entry is attached before it is initialized, because exif_entry_initialize takes the byte
  // order from the data its parent belongs to and does nothing for an entry without a parent.
  exif_content_add_entry(data->ifd[EXIF_IFD_0], orientation);
  exif_entry_initialize(orientation, EXIF_TAG_ORIENTATION);  // 1, "Top-left"
  exif_entry_unref(orientation);
  AddAscii(data, EXIF_IFD_EXIF, kDateTimeOriginal, "2024:05:03 14:15:16");
  // Same tag as in IFD 0 but with another value, so a lookup shows which directory was read.
  AddAscii(data, EXIF_IFD_EXIF, kDocumentName, "inner");
  unsigned char* bytes = nullptr;
  unsigned int size = 0;
  exif_data_save_data(data, &bytes, &size);
  // Built with the explicit size, since the block holds NUL bytes from its "Exif\0\0" header on.
  std::string block(reinterpret_cast<char*>(bytes), size);
  std::free(bytes);
  exif_data_unref(data);
  return block;
}

std::string Segment(unsigned char marker, const std::string& payload) {
  // Two more than the payload, for the length field itself: the 14 bytes of Jfif give 16, written
  // as 00 10.
  size_t length = payload.size() + 2;
  std::string segment = {'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                         static_cast<char>(length & 0xFF)};
  return segment + payload;
}

const std::string kSoi("\xFF\xD8", 2);
const std::string kEoi("\xFF\xD9", 2);

std::string Jfif() { return Segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14)); }

std::string FixtureJpeg() { return kSoi + Segment(0xE1, FixtureExif()) + kEoi; }

// Each test gets a fresh object, so reader_ starts without data and dir_ is empty.
class ExifReaderTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    return dir_.WriteFile(name, content);
  }
  qrxtest::TempDir dir_;
  KEL_ExifReader reader_;
  char text_[4096] = {};
};

TEST_F(ExifReaderTest, ReadsTagsByIdAndByName) {
  ASSERT_EQ(reader_.OpenFile(Write("camera.JPG", FixtureJpeg()).c_str()), 1);
  struct Case {
    unsigned long tag;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {kMake, "Make", "Quorix Optics"},
      {kModel, "Model", "QX-1"},
      {kOrientation, "Orientation", "Top-left"},
      {kDateTimeOriginal, "DateTimeOriginal", "2024:05:03 14:15:16"},
      {kDocumentName, "DocumentName", "outer"},  // IFD 0 wins over the EXIF IFD
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name has to lead to the same number that the lookup by number uses, so both paths are
    // checked against one table row.
    EXPECT_EQ(KEL_ExifReader::GetTagId(c.name), c.tag);
    ASSERT_EQ(reader_.GetTagValue(c.tag, text_, sizeof text_), 1);
    EXPECT_STREQ(text_, c.value);
    ASSERT_EQ(reader_.GetTagValueByName(c.name, text_, sizeof text_), 1);
    EXPECT_STREQ(text_, c.value);
  }
  // Absent tags and unknown names are misses with an emptied text.
  std::strcpy(text_, "stale");
  EXPECT_EQ(reader_.GetTagValue(kArtist, text_, sizeof text_), 0);
  EXPECT_STREQ(text_, "");
  EXPECT_EQ(reader_.GetTagValueByName("NoSuchTag", text_, sizeof text_), 0);
  EXPECT_EQ(KEL_ExifReader::GetTagId("NoSuchTag"), KEL_EXIF_NO_TAG);
  // 0 is a real tag number, so an unknown name needs the separate KEL_EXIF_NO_TAG and callers
  // can't test for 0.
  EXPECT_EQ(KEL_ExifReader::GetTagId("GPSVersionID"), 0ul);
}

TEST_F(ExifReaderTest, PathFormOpensReadsAndReleases) {
  std::string path = Write("camera.JPG", FixtureJpeg());
  EXPECT_EQ(reader_.GetTagValue(path.c_str(), kModel, text_, sizeof text_), 1);
  EXPECT_STREQ(text_, "QX-1");
  // The lookup by path leaves no file data behind in the reader.
  EXPECT_FALSE(reader_.HasData());
  EXPECT_EQ(reader_.GetTagValue(path.c_str(), kArtist, text_, sizeof text_), 0);

  // The EXIF block may sit behind segments longer than one read block, and a
  // value is cut to the caller's size.
  std::string padded = kSoi + Jfif() + Segment(0xE2, std::string(10000, 'p')) +
                       Segment(0xE1, FixtureExif()) + kEoi;
  // Room for five characters and the NUL: "Quorix Optics" comes back as "Quori", and the call
  // still returns 1.
  char small[6];
  EXPECT_EQ(reader_.GetTagValue(Write("padded.JPG", padded).c_str(), kMake, small, sizeof small), 1);
  EXPECT_STREQ(small, "Quori");
}

TEST_F(ExifReaderTest, FilesWithoutReadableExifAreCleanMisses) {
  std::string exif = FixtureExif();
  std::string png("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0", 29);
  struct Case {
    const char* name;
    std::string content;
  };
  // The last two rows break the fixture's own block. "truncated" keeps 20 bytes, 4 of marker and
  // length and 16 of payload, while the length still promises the whole block. "badoffset"
  // overwrites bytes 10 to 13, the offset of IFD 0 after "Exif\0\0" and the 4 bytes of byte order
  // and magic number, with 0x7FFFFFFF, far past the end.
  const Case cases[] = {
      {"notes.JPG", "plain words, not an image at all\n"},
      {"empty.JPG", ""},
      {"picture.png", png + std::string(64, '\0')},
      {"plain.JPG", kSoi + Jfif() + Segment(0xDA, std::string(32, '\x11')) + kEoi},
      {"garbled.JPG", kSoi + Segment(0xE1, std::string("Exif\0\0", 6) + std::string(200, '\xA5')) + kEoi},
      {"truncated.JPG", kSoi + Segment(0xE1, exif).substr(0, 20)},
      {"badoffset.JPG", kSoi + Segment(0xE1, exif.substr(0, 10) + std::string("\xFF\xFF\xFF\x7F", 4) +
                                                 exif.substr(14)) + kEoi},
  };
  qrxtest::ReportCapture reports;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write(c.name, c.content);
    EXPECT_EQ(reader_.OpenFile(path.c_str()), 0);
    EXPECT_FALSE(reader_.HasData());
    // The lookup by path has to miss as well, not only OpenFile.
    EXPECT_EQ(reader_.GetTagValue(path.c_str(), kMake, text_, sizeof text_), 0);
  }
  EXPECT_EQ(reader_.OpenFile((dir_ / "missing.JPG").c_str()), 0);
  EXPECT_EQ(reader_.OpenFile(dir_.path().c_str()), 0);  // a folder
  // Unreadable input is an ordinary miss, so none of the calls above may report anything.
  EXPECT_EQ(reports.count(), 0u);
}

TEST_F(ExifReaderTest, OpenFileReplacesAndMissesForget) {
  ASSERT_EQ(reader_.OpenFile(Write("camera.JPG", FixtureJpeg()).c_str()), 1);
  EXPECT_EQ(reader_.OpenFile(Write("notes.txt", "text").c_str()), 0);
  // Starts after the failed open, so the report checked below comes from GetTagValue. The failed
  // open has dropped the camera data, and the reader acts as if nothing had been opened.
  qrxtest::ReportCapture reports;
  EXPECT_EQ(reader_.GetTagValue(kMake, text_, sizeof text_), 0);
  EXPECT_TRUE(reports.Has("Call KEL_ExifReader::OpenFile first.", 5));
}

TEST_F(ExifReaderTest, BuildTagListListsEachTagOnceAndOnlyTheFilesTags) {
  KEL_List<unsigned long> known;
  KEL_List<unsigned long> out;
  qrxtest::ReportCapture reports;
  EXPECT_EQ(reader_.BuildTagList(&known, &out), 0);  // no data yet
  ASSERT_EQ(reader_.OpenFile(Write("camera.JPG", FixtureJpeg()).c_str()), 1);

  out.AddItemWithId(0x1234, 0x1234);  // emptied first
  ASSERT_EQ(reader_.BuildTagList(&known, &out), 1);
  std::map<unsigned long, std::string> listed;
  for (auto* node = out.GetHead(); node; node = node->GetNext()) {
    EXPECT_EQ(node->GetId(), node->GetItem());
    // emplace returns false for a key already present, so a tag listed twice fails here.
    // DocumentName, recorded in two IFDs, is the one at risk.
    EXPECT_TRUE(listed.emplace(node->GetItem(), node->GetName() ? node->GetName() : "").second)
        << "tag " << node->GetItem() << " listed twice";
  }
  // Exactly the written tags plus the EXIF IFD pointer libexif writes into
  // IFD 0: nothing made up by the library.
  std::map<unsigned long, std::string> expected = {
      {kMake, "Quorix Optics"}, {kModel, "QX-1"},       {kDocumentName, "outer"},
      {kOrientation, "Top-left"}, {kDateTimeOriginal, "2024:05:03 14:15:16"}};
  // Taken out of the map only; out still lists the pointer tag, which the loop further down relies
  // on.
  listed.erase(0x8769);
  EXPECT_EQ(listed, expected);

  // Tags named in the known list are left out; when all are known, nothing.
  known.AddItemWithId(kMake, kMake);
  known.AddItemWithId(kDocumentName, kDocumentName);
  ASSERT_EQ(reader_.BuildTagList(&known, &out), 1);
  EXPECT_EQ(out.GetNodeById(kMake), nullptr);
  EXPECT_EQ(out.GetNodeById(kDocumentName), nullptr);
  EXPECT_NE(out.GetNodeById(kModel), nullptr);
  // Adds what is still listed, the pointer tag included, so known then covers every tag of the
  // file.
  for (auto* node = out.GetHead(); node; node = node->GetNext()) {
    known.AddItemWithId(node->GetId(), node->GetId());
  }
  EXPECT_EQ(reader_.BuildTagList(&known, &out), 0);
  EXPECT_EQ(out.GetCount(), 0u);
  // Checked before the null list is passed, because that call does report.
  EXPECT_EQ(reports.count(), 0u);

  EXPECT_EQ(reader_.BuildTagList(nullptr, &out), 0);
  EXPECT_TRUE(reports.Has("KEL_ExifReader::BuildTagList: invalid tag lists", 5));
}

}  // namespace
