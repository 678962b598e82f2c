#pragma once
// The pictures views put before file names: 16- and 32-pixel icons of file
// types and of single files, and thumbnails of images, kept in three bounded
// caches. A session number protects the pictures of the listing on screen:
// the navigator starts a new session for each directory it reads, and only
// pictures not handed out in the current session are evicted.
//
// Type icons are keyed by the upper-cased extension and a size tag ("TXT_S",
// "PNG_L"), so a directory of a thousand text files asks the icon source
// once. A name without an extension gets no icon. File-specific icons (on
// by default) are those of desktop entries, icon images and executables
// that have an extension; they are keyed by path.
//
// GUI thread only; nothing here is locked. Every picture handed out stays
// the factory's: callers never delete it.

#include <QImage>
#include <QString>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/base/KEL_Object.h"

// A picture and the session it was last handed out in.
class KEL_Pixmap : public KEL_Object {
 public:
  explicit KEL_Pixmap(uint32_t session = 0) : m_session(session) { m_valid = 1; }
  uint32_t GetSession() const { return m_session; }
  void SetSession(uint32_t session) { m_session = session; }
  const QImage& GetImage() const { return m_image; }
  void SetImage(const QImage& image) { m_image = image; }

 private:
  uint32_t m_session;
  QImage m_image;
};

// Session of the built-in pictures: never evicted, never refreshed.
inline constexpr uint32_t KEL_PIXMAP_BUILTIN_SESSION = 4294967295u;

// Pictures in insertion order with an index by key.
class KEL_PixmapCache {
 public:
  explicit KEL_PixmapCache(unsigned long capacity) : m_capacity(capacity) {}
  ~KEL_PixmapCache() { ClearAll(); }
  KEL_PixmapCache(const KEL_PixmapCache&) = delete;
  KEL_PixmapCache& operator=(const KEL_PixmapCache&) = delete;

  int ClearAll();
  // Appends the picture (the cache owns it) and, when the cache then holds
  // more than its capacity, removes the oldest entry of another session than
  // `session`: at most one, none when all belong to it (the cache then stays
  // over its capacity). Always 1.
  int AddPixmap(unsigned long session, KEL_Pixmap* pixmap, const char* key);
  // The oldest entry under `key`, or none.
  KEL_Pixmap* Find(const std::string& key) const;
  size_t GetCount() const { return m_entries.size(); }
  unsigned long GetCapacity() const { return m_capacity; }

 private:
  struct Entry {
    std::string key;
    std::unique_ptr<KEL_Pixmap> pixmap;
  };
  using Entries = std::list<Entry>;

  unsigned long m_capacity;
  Entries m_entries;
  std::unordered_map<std::string, Entries::iterator> m_index;
};

// Where the pictures come from; tests put in their own.
class KEL_IconSource {
 public:
  virtual ~KEL_IconSource() = default;
  // The icon of a file type, for a file called `fileName` (it need not
  // exist), `size` pixels square. A null image when there is none.
  virtual QImage TypeIcon(const std::string& fileName, int size);
  // The icon of the file itself (a desktop entry's "Icon", an icon image,
  // an executable's icon). A null image when there is none.
  virtual QImage FileIcon(const std::string& path, int size);
};

class KEL_PixmapFactory : public KEL_Object {
 public:
  // `source`: where icons come from (none: the desktop's theme and types).
  explicit KEL_PixmapFactory(std::shared_ptr<KEL_IconSource> source = {});
  ~KEL_PixmapFactory() override;

  int InitSession();
  uint32_t GetSession() const { return m_session; }
  int GetFileSpecificIcons() const { return m_fileSpecificIcons; }
  void SetFileSpecificIcons(int on) { m_fileSpecificIcons = on; }

  int CreateFileTypeIconSmall(const char* path, KEL_Pixmap** out);
  // `mode` (optional): the file's type and permission bits as its listing
  // read them, so the file is not looked up again by its path.
  int CreateFileIconSmall(const char* path, KEL_Pixmap** out, const uint32_t* mode = nullptr);
  int CreateFileIconLarge(const char* path, KEL_Pixmap** out, const uint32_t* mode = nullptr);
  // A thumbnail of an image file the preview can show, else the large icon.
  int CreateThumbnailPixmap(const char* path, KEL_Pixmap** out, const uint32_t* mode = nullptr);

  // The type-icon key of a path ("TXT_S"); empty when its name has no
  // extension.
  static std::string TypeKey(const char* path, const char* sizeTag);

  const KEL_PixmapCache& TypeIcons() const { return m_typeIcons; }
  const KEL_PixmapCache& FileIcons() const { return m_fileIcons; }
  const KEL_PixmapCache& Thumbnails() const { return m_thumbnails; }
  KEL_Pixmap* BuiltIn(int large) { return large ? &m_largeBuiltIn : &m_smallBuiltIn; }

 protected:
  int CreatePreviewThumbnail(const char* path, unsigned long size, KEL_Pixmap** out);
  int CreateFilePixmap(const char* path, unsigned long size, const char* sizeTag,
                       KEL_Pixmap** out, const uint32_t* mode = nullptr);
  int CreateFileTypePixmap(const char* path, unsigned long size, const char* sizeTag,
                           KEL_Pixmap** out);

 private:
  // Steps shared by both icon kinds: 1 when `path` has an extension (upper
  // case in *ext); a report file gets the built-in picture in *out (and 2).
  int PrepareIcon(const char* path, unsigned long size, std::string* ext, KEL_Pixmap** out);
  int CacheImage(KEL_PixmapCache* cache, const std::string& key, const QImage& image,
                 KEL_Pixmap** out);
  bool IsFileSpecific(const char* path, const std::string& ext, const uint32_t* mode) const;

  std::shared_ptr<KEL_IconSource> m_source;
  KEL_PixmapCache m_typeIcons{1000};
  KEL_PixmapCache m_fileIcons{500};
  KEL_PixmapCache m_thumbnails{100};
  int m_fileSpecificIcons = 1;
  uint32_t m_session = 0;
  KEL_Pixmap m_smallBuiltIn{KEL_PIXMAP_BUILTIN_SESSION};
  KEL_Pixmap m_largeBuiltIn{KEL_PIXMAP_BUILTIN_SESSION};
};
