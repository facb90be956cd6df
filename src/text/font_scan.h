// Font discovery: the folders fonts are installed in, a bounded walk below them, and the
// faces each font file holds (family from the 'name' table, style from OS/2 and 'post').
// Called on a scan thread; nothing here touches the registry the main thread uses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quoril {

struct FaceRecord {
  std::string family;
  std::filesystem::path path;
  std::uint32_t face_index = 0;
  bool bold = false;
  bool italic = false;
  std::optional<std::string> postscript_name;
  std::uint16_t weight = 400;  // OS/2 usWeightClass, 400 without the table
  std::uint16_t width = 5;  // OS/2 usWidthClass, 5 without the table
};

inline constexpr std::size_t kMaxFontFiles = 10000;
inline constexpr int kMaxFontFolderDepth = 6;
inline constexpr std::uint32_t kMaxFacesPerFile = 256;

// The folders to scan, in scan order: the system font folders, the user's (~/.fonts and
// $XDG_DATA_HOME/fonts) and fontconfig's configured folders; only existing directories,
// sorted by path components and without duplicates. `home` empty leaves the user's out.
std::vector<std::filesystem::path> font_folders(const std::filesystem::path& home,
                                                const std::filesystem::path& data_home,
                                                const std::vector<std::filesystem::path>& configured);
// The same for this process: HOME (else the user database), XDG_DATA_HOME and fontconfig.
std::vector<std::filesystem::path> system_font_folders();

// Appends the .ttf, .otf and .ttc files below `folder` (six levels deep at most, at most
// kMaxFontFiles in all). A folder or file reached twice through links is taken once.
void walk_font_folders(const std::vector<std::filesystem::path>& folders, std::vector<std::filesystem::path>& files);

// The faces of one file; empty when it cannot be read, is over 64 MiB or holds no face
// that parses with a usable family name. Faces without outlines are left out.
std::vector<FaceRecord> read_font_faces(const std::filesystem::path& path);

// The family name and PostScript name a 'name' table gives (raw table bytes).
struct FaceNames {
  std::optional<std::string> family;
  std::optional<std::string> postscript;
};
FaceNames read_face_names(const std::vector<std::uint8_t>& name_table);

}  // namespace quoril
