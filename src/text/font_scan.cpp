#include "text/font_scan.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>

#include "common/unicode_text.h"
#include "common/utf8_encode.h"
#include "text/font_handle.h"
#include "text/font_registry.h"

namespace quoril {

namespace {

bool path_components_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](const auto& x, const auto& y) { return x.native() < y.native(); });
}

bool has_font_extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  if (ext.size() != 3) return false;
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == "ttf" || ext == "otf" || ext == "ttc";
}

struct FileId {
  dev_t dev;
  ino_t ino;
  auto operator<=>(const FileId&) const = default;
};

struct Walk {
  std::vector<std::filesystem::path>& files;
  std::set<FileId> seen_folders;
  std::set<FileId> seen_files;
};

void walk_folder(Walk& walk, const std::filesystem::path& folder, int depth) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::filesystem::path path = it->path();
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) continue;
    const FileId id{st.st_dev, st.st_ino};
    if (S_ISDIR(st.st_mode)) {
      // Links can make cycles: each folder is walked once.
      if (depth < kMaxFontFolderDepth && walk.seen_folders.insert(id).second) walk_folder(walk, path, depth + 1);
      continue;
    }
    if (walk.files.size() >= kMaxFontFiles) continue;
    if (!has_font_extension(path.filename().string())) continue;
    if (walk.seen_files.insert(id).second) walk.files.push_back(path);
  }
}

std::optional<std::string> decode_utf16be(const std::uint8_t* p, std::size_t length) {
  if (length % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < length; i += 2) {
    char32_t u = static_cast<char32_t>((p[i] << 8) | p[i + 1]);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= length) return std::nullopt;
      const char32_t lo = static_cast<char32_t>((p[i + 2] << 8) | p[i + 3]);
      if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
    append_utf8(out, u);
  }
  return out;
}

std::uint16_t be16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return at + 2 <= b.size() ? static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]) : 0;
}

// FreeType libraries are not safe to share between threads creating faces: one per file.
class LocalFreeType {
 public:
  LocalFreeType() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~LocalFreeType() {
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  LocalFreeType(const LocalFreeType&) = delete;
  LocalFreeType& operator=(const LocalFreeType&) = delete;
  FT_Library get() const { return library_; }

 private:
  FT_Library library_ = nullptr;
};

std::vector<std::uint8_t> sfnt_table(FT_Face face, std::uint32_t tag) {
  std::vector<std::uint8_t> out;
  FT_ULong length = 0;
  if (!FT_IS_SFNT(face) || FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length == 0) return out;
  out.resize(length);
  if (FT_Load_Sfnt_Table(face, tag, 0, out.data(), &length) != 0) out.clear();
  return out;
}

}  // namespace

std::vector<std::filesystem::path> font_folders(const std::filesystem::path& home,
                                                const std::filesystem::path& data_home,
                                                const std::vector<std::filesystem::path>& configured) {
  std::vector<std::filesystem::path> candidates = {"/usr/share/fonts", "/usr/local/share/fonts"};
  if (!home.empty()) candidates.push_back(home / ".fonts");
  if (!data_home.empty()) candidates.push_back(data_home / "fonts");
  candidates.insert(candidates.end(), configured.begin(), configured.end());
  std::vector<std::filesystem::path> out;
  for (const auto& c : candidates) {
    std::error_code ec;
    if (std::filesystem::is_directory(c, ec)) out.push_back(c.lexically_normal());
  }
  std::stable_sort(out.begin(), out.end(), path_components_less);
  out.erase(std::unique(out.begin(), out.end(),
                        [](const auto& a, const auto& b) { return !path_components_less(a, b) && !path_components_less(b, a); }),
            out.end());
  return out;
}

std::vector<std::filesystem::path> system_font_folders() {
  std::filesystem::path home;
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
    home = h;
  } else {
    struct passwd pw{};
    struct passwd* result = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && *result->pw_dir != '\0')
      home = result->pw_dir;
  }
  std::filesystem::path data_home;
  if (const char* d = std::getenv("XDG_DATA_HOME"); d != nullptr && *d == '/') data_home = d;
  else if (!home.empty()) data_home = home / ".local" / "share";
  std::vector<std::filesystem::path> configured;
  if (FcConfig* config = FcInitLoadConfig()) {
    if (FcStrList* dirs = FcConfigGetConfigDirs(config)) {
      while (FcChar8* dir = FcStrListNext(dirs)) configured.emplace_back(reinterpret_cast<const char*>(dir));
      FcStrListDone(dirs);
    }
    FcConfigDestroy(config);
  }
  return font_folders(home, data_home, configured);
}

void walk_font_folders(const std::vector<std::filesystem::path>& folders, std::vector<std::filesystem::path>& files) {
  Walk walk{files, {}, {}};
  for (const auto& folder : folders) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0 || !walk.seen_folders.insert({st.st_dev, st.st_ino}).second) continue;
    walk_folder(walk, folder, 0);
  }
}

FaceNames read_face_names(const std::vector<std::uint8_t>& t) {
  FaceNames out;
  const std::size_t count = be16(t, 2), storage = be16(t, 4);
  std::optional<std::string> chosen[2];  // name ID 16, name ID 1
  int priority[2] = {0, 0};
  bool postscript_done = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t rec = 6 + 12 * i;
    if (rec + 12 > t.size()) break;
    const std::uint16_t platform = be16(t, rec), encoding = be16(t, rec + 2), language = be16(t, rec + 4);
    const std::uint16_t id = be16(t, rec + 6), length = be16(t, rec + 8), offset = be16(t, rec + 10);
    const std::size_t at = storage + static_cast<std::size_t>(offset);
    if (platform > 4 || at > t.size() || t.size() - at < length) break;
    if (id != 16 && id != 1 && id != 6) continue;
    const bool decodable = platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1));
    if (!decodable) continue;
    const auto text = decode_utf16be(t.data() + at, length);
    if (!text) continue;
    if (id == 6) {
      if (!postscript_done) {
        postscript_done = true;
        if (!trim_white_space(*text).empty()) out.postscript = *text;
      }
      continue;
    }
    const int slot = id == 16 ? 0 : 1;
    const int p = platform == 3 && language == 0x0409 ? 3 : 2;
    if (p > priority[slot]) {
      priority[slot] = p;
      chosen[slot] = *text;
    }
  }
  out.family = chosen[0] ? chosen[0] : chosen[1];
  return out;
}

std::vector<FaceRecord> read_font_faces(const std::filesystem::path& path) {
  std::vector<FaceRecord> out;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kFontFileLimit)
    return out;
  std::uint32_t faces = 1;
  {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[12] = {};
    if (in.read(reinterpret_cast<char*>(head), sizeof head) && std::equal(head, head + 4, "ttcf")) {
      const std::uint32_t n = (static_cast<std::uint32_t>(head[8]) << 24) | (head[9] << 16) | (head[10] << 8) | head[11];
      faces = std::clamp<std::uint32_t>(n, 1, kMaxFacesPerFile);
    }
  }
  LocalFreeType ft;
  if (ft.get() == nullptr) return out;
  for (std::uint32_t index = 0; index < faces; ++index) {
    FT_Face face = nullptr;
    if (FT_New_Face(ft.get(), path.c_str(), static_cast<FT_Long>(index), &face) != 0) continue;
    FaceRecord record;
    const FaceNames names = read_face_names(sfnt_table(face, font_tag('n', 'a', 'm', 'e')));
    // Bitmap-only faces (colour emoji strikes) draw nothing through outlines.
    const bool usable = FT_IS_SCALABLE(face) && names.family && !trim_white_space(*names.family).empty() &&
                        !names.family->starts_with('.');
    if (usable) {
      record.family = *names.family;
      record.path = path;
      record.face_index = index;
      record.postscript_name = names.postscript;
      const std::vector<std::uint8_t> os2 = sfnt_table(face, font_tag('O', 'S', '/', '2'));
      if (os2.size() >= 64) {
        const std::uint16_t selection = be16(os2, 62);
        record.bold = (selection & 0x20) != 0;
        record.italic = (selection & 0x01) != 0;
        record.weight = be16(os2, 4);
        record.width = be16(os2, 6);
      }
      if (!record.italic) {
        const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
        if (post != nullptr && post->italicAngle != 0) record.italic = true;
      }
      out.push_back(std::move(record));
    }
    FT_Done_Face(face);
  }
  return out;
}

}  // namespace quoril
