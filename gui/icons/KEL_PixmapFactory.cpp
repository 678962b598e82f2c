/*
 * Turns a path into a picture to show: a key is made from the path and looked up in a cache, and a
 * miss asks the icon source or decodes the image and caches the result under that key. A hit
 * stamps the picture with the current session, a miss creates it with that session, and eviction
 * passes over pictures so stamped. A pointer handed out therefore holds through its session; a
 * later one may delete the picture. The icon calls leave the caller's pointer untouched when they
 * return 0, so the result must be checked first.
 */
#include "gui/icons/KEL_PixmapFactory.h"

#include <sys/stat.h>

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>

#include <algorithm>
#include <fstream>

#include "core/config/libquor.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

// ---- cache ---------------------------------------------------------------

int KEL_PixmapCache::ClearAll() {
  // The index holds iterators into the entry list, so the two are emptied together.
  m_index.clear();
  m_entries.clear();
  return 1;
}

KEL_Pixmap* KEL_PixmapCache::Find(const std::string& key) const {
  auto found = m_index.find(key);
  return found == m_index.end() ? nullptr : found->second->pixmap.get();
}

int KEL_PixmapCache::AddPixmap(unsigned long session, KEL_Pixmap* pixmap, const char* key) {
  std::string name = key ? key : "";
  m_entries.push_back(Entry{name, std::unique_ptr<KEL_Pixmap>(pixmap)});
  m_index.emplace(name, std::prev(m_entries.end()));  // keeps the oldest of a key
  // One picture comes in and at most one goes out, so a cache that grew past its capacity in a
  // large session keeps that size until ClearAll. With a capacity of 1000 and 1200 pictures of one
  // session, the next addition in a new session removes one and leaves 1200.
  if (m_entries.size() <= m_capacity) return 1;
  // Oldest first by insertion: a hit renews a picture's session but not its place in the list.
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->pixmap->GetSession() == session) continue;
    auto indexed = m_index.find(it->key);
    // The index may name an older entry of the same key that was skipped for its session; it then
    // stays as it is.
    if (indexed != m_index.end() && indexed->second == it) {
      m_index.erase(indexed);
      // Another entry of the same key (the cache allows them) takes its place.
      auto next = std::find_if(std::next(it), m_entries.end(),
                               [&](const Entry& e) { return e.key == it->key; });
      if (next != m_entries.end()) m_index.emplace(it->key, next);
    }
    // Erased last, since the key is read from the entry until here. Index iterators to other
    // entries stay valid, as a list erase touches only its own node.
    m_entries.erase(it);
    break;
  }
  return 1;
}

// ---- icon source ---------------------------------------------------------

namespace {

// A null image tells the caller to try its next choice. The picture can be smaller than asked for
// when the icon has no drawing that large.
QImage IconImage(const QIcon& icon, int size) {
  if (icon.isNull()) return {};
  return icon.pixmap(size, size).toImage();
}

// The longer side becomes `size` and the proportions stay: 64 by 32 read at 16 gives 16 by 8.
// Smaller images are enlarged the same way.
QImage ReadScaled(const QString& file, int size) {
  QImageReader reader(file);
  QImage image = reader.read();
  if (image.isNull()) return {};
  return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The "Icon" key of a desktop entry's main group.
std::string DesktopIconName(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  bool inMain = false;
  while (std::getline(in, line)) {
    // Each bracketed line ends the group before it, so the "Icon" of an action group is not taken
    // for the entry's own.
    if (!line.empty() && line[0] == '[') inMain = (line == "[Desktop Entry]");
    if (inMain && line.compare(0, 5, "Icon=") == 0) return line.substr(5);
  }
  return {};
}

}  // namespace

QImage KEL_IconSource::TypeIcon(const std::string& fileName, int size) {
  QString name = QString::fromUtf8(fileName.c_str());
  // Matching by extension goes by the name alone and does not read the file's contents.
  QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  // From the most exact icon to the plainest: the type's own, its generic one, the provider's for
  // this name, then the provider's for any file.
  QImage image = IconImage(QIcon::fromTheme(type.iconName()), size);
  if (image.isNull()) image = IconImage(QIcon::fromTheme(type.genericIconName()), size);
  if (image.isNull()) image = IconImage(QFileIconProvider().icon(QFileInfo(name)), size);
  if (image.isNull()) image = IconImage(QFileIconProvider().icon(QFileIconProvider::File), size);
  return image;
}

QImage KEL_IconSource::FileIcon(const std::string& path, int size) {
  QString file = QString::fromUtf8(path.c_str());
  const char* ext = KEL_GetExtension(KEL_GetFileName(path.c_str()));
  QString suffix = QString::fromUtf8(ext ? ext : "").toLower();
  if (suffix == "desktop") {
    QString icon = QString::fromUtf8(DesktopIconName(path).c_str());
    // An absolute path names an image file; other values are looked up as icon names in the theme.
    if (icon.startsWith('/')) return ReadScaled(icon, size);
    return IconImage(QIcon::fromTheme(icon), size);
  }
  if (suffix == "ico" || suffix == "svg" || suffix == "xpm") return ReadScaled(file, size);
  // Files that the factory sends here for their execute bit share this one theme icon.
  return IconImage(QIcon::fromTheme("application-x-executable"), size);
}

// ---- factory -------------------------------------------------------------

KEL_PixmapFactory::KEL_PixmapFactory(std::shared_ptr<KEL_IconSource> source)
    : m_source(source ? std::move(source) : std::make_shared<KEL_IconSource>()) {
  // The built-in pictures are members and are in no cache, so eviction can't reach them and their
  // pointers last as long as the factory.
  m_smallBuiltIn.SetImage(QImage(":/images/quorix_16px.png"));
  m_largeBuiltIn.SetImage(QImage(":/images/quorix_32px.png"));
  m_valid = 1;
}

KEL_PixmapFactory::~KEL_PixmapFactory() = default;

int KEL_PixmapFactory::InitSession() {
  // Moving the counter makes the cached pictures evictable until they are handed out again. None
  // is deleted here.
  ++m_session;
  return 1;
}

std::string KEL_PixmapFactory::TypeKey(const char* path, const char* sizeTag) {
  const char* name = path ? KEL_GetFileName(path) : nullptr;
  const char* ext = (name && name[0]) ? KEL_GetExtension(name) : nullptr;
  if (!ext || !ext[0]) return {};
  std::string key = ext;
  for (char& c : key) {
    // Only ASCII letters change, whatever the locale, so "a.txt" and "b.TXT" share one key and the
    // bytes of other UTF-8 characters stay whole.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key + "_" + sizeTag;
}

int KEL_PixmapFactory::PrepareIcon(const char* path, unsigned long size, std::string* ext,
                                   KEL_Pixmap** out) {
  // With an empty tag the key of "notes.txt" is "TXT_"; cutting the last character leaves "TXT".
  std::string key = TypeKey(path, "");
  if (key.empty()) return 0;
  *ext = key.substr(0, key.size() - 1);
  if (*ext == "QZR") {
    // The system's own report files: its picture, never cached.
    *out = BuiltIn(size != 16);
    return 2;
  }
  return 1;
}

bool KEL_PixmapFactory::IsFileSpecific(const char* path, const std::string& ext,
                                       const uint32_t* mode) const {
  if (!m_fileSpecificIcons) return false;
  if (ext == "DESKTOP" || ext == "ICO") return true;
  // Any one of the three execute bits is enough. The regular-file test keeps directories out,
  // whose execute bits mean search permission.
  if (mode) return S_ISREG(*mode) && (*mode & 0111);
  struct stat st {};
  // A path that can't be looked up counts as having no icon of its own and gets its type's.
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
}

int KEL_PixmapFactory::CacheImage(KEL_PixmapCache* cache, const std::string& key,
                                  const QImage& image, KEL_Pixmap** out) {
  // A failure isn't cached, so the next request for this key asks the source again.
  if (image.isNull()) return 0;
  auto* pixmap = new KEL_Pixmap(m_session);
  pixmap->SetImage(image);
  // The cache takes ownership. The new picture carries the current session, so the eviction inside
  // this call can't pick it and the pointer returned below is valid.
  cache->AddPixmap(m_session, pixmap, key.c_str());
  *out = pixmap;
  return 1;
}

int KEL_PixmapFactory::CreateFilePixmap(const char* path, unsigned long size, const char* sizeTag,
                                        KEL_Pixmap** out, const uint32_t* mode) {
  std::string ext;
  int prepared = PrepareIcon(path, size, &ext, out);
  // A 2 means the built-in picture is already in *out, which is success for the caller; 0 means
  // there is no extension and no icon.
  if (prepared != 1) return prepared ? 1 : 0;
  const bool own = IsFileSpecific(path, ext, mode);
  KEL_PixmapCache* cache = own ? &m_fileIcons : &m_typeIcons;
  const std::string key = own ? std::string(path) : ext + "_" + sizeTag;
  if (KEL_Pixmap* found = cache->Find(key)) {
    // Renewing the session keeps the picture from eviction while this listing is shown.
    found->SetSession(m_session);
    *out = found;
    return 1;
  }
  const int pixels = static_cast<int>(size);
  // For a plain type icon this is a null image, which leads to the TypeIcon call below.
  QImage image = own ? m_source->FileIcon(path, pixels) : QImage();
  // A file without an icon of its own still shows its type's, under its
  // own key, as the first file of a type does for the type.
  if (image.isNull()) image = m_source->TypeIcon(KEL_GetFileName(path), pixels);
  return CacheImage(cache, key, image, out);
}

int KEL_PixmapFactory::CreateFileTypePixmap(const char* path, unsigned long size,
                                            const char* sizeTag, KEL_Pixmap** out) {
  std::string ext;
  int prepared = PrepareIcon(path, size, &ext, out);
  if (prepared != 1) return prepared ? 1 : 0;
  // The same cache and key form as the type icons of CreateFilePixmap, so each method finds what
  // the other stored.
  const std::string key = ext + "_" + sizeTag;
  if (KEL_Pixmap* found = m_typeIcons.Find(key)) {
    found->SetSession(m_session);
    *out = found;
    return 1;
  }
  return CacheImage(&m_typeIcons, key,
                    m_source->TypeIcon(KEL_GetFileName(path), static_cast<int>(size)), out);
}

// In all the small and large calls "S" goes with 16 and "L" with 32. The tag alone tells sizes
// apart in the type cache, so another pairing would hand out pictures of the wrong size.
int KEL_PixmapFactory::CreateFileTypeIconSmall(const char* path, KEL_Pixmap** out) {
  return CreateFileTypePixmap(path, 16, "S", out);
}
int KEL_PixmapFactory::CreateFileIconSmall(const char* path, KEL_Pixmap** out,
                                           const uint32_t* mode) {
  return CreateFilePixmap(path, 16, "S", out, mode);
}
int KEL_PixmapFactory::CreateFileIconLarge(const char* path, KEL_Pixmap** out,
                                           const uint32_t* mode) {
  return CreateFilePixmap(path, 32, "L", out, mode);
}

int KEL_PixmapFactory::CreateThumbnailPixmap(const char* path, KEL_Pixmap** out,
                                             const uint32_t* mode) {
  // The choice is made before decoding: a supported image that can't be read gives 0, not the
  // large icon.
  if (KEL_IsImagePreviewSupported(path)) return CreatePreviewThumbnail(path, 96, out);
  return CreateFilePixmap(path, 32, "L", out, mode);
}

int KEL_PixmapFactory::CreatePreviewThumbnail(const char* path, unsigned long size,
                                              KEL_Pixmap** out) {
  *out = nullptr;
  if (!path || !path[0]) {
    KEL_REPORT(5, "KEL_PixmapFactory::CreatePreviewThumbnail: invalid file name");
    return 0;
  }
  if (KEL_Pixmap* found = m_thumbnails.Find(path)) {
    found->SetSession(m_session);
    *out = found;
    return 1;
  }
  QImageReader reader(QString::fromUtf8(path));
  QImage image = reader.read();
  if (image.isNull()) return 0;
  const int limit = static_cast<int>(size);
  // Only images reaching the limit are reduced, by their longer side to two pixels below it. At
  // 96, a 400 by 200 image becomes 94 by 47, while 80 by 60 stays as it is.
  if (image.width() >= limit || image.height() >= limit) {
    image = (image.width() > image.height())
                ? image.scaledToWidth(limit - 2, Qt::SmoothTransformation)
                : image.scaledToHeight(limit - 2, Qt::SmoothTransformation);
  }
  return CacheImage(&m_thumbnails, path, image, out);
}
