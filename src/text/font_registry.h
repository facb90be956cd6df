// The installed font families and their loaded faces. The family list comes from a scan of
// the font folders (registry order: byte order of the names); a family has up to four style slots
// (regular, bold, italic, bold italic), each a font file and a face index inside it. Faces
// are read through FreeType when first asked for and kept, failures too, so a broken file is
// read once. Which characters a family covers is cached per (family, character).
//
// The registry is used only on the thread that lays text out. Each cache is guarded by a
// borrow flag: a re-entrant use of a cache that is already borrowed is an internal error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stop_token>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/font_fallback.h"

namespace quoril {

enum class FontStyleSlot : std::uint8_t { Regular = 0, Bold = 1, Italic = 2, BoldItalic = 3 };
FontStyleSlot font_style_slot(bool bold, bool italic);

struct FontFile {
  std::filesystem::path path;
  std::uint32_t face_index = 0;  // inside a collection
  bool operator==(const FontFile&) const = default;
};

struct FontFamilyEntry {
  std::string name;
  std::array<std::optional<FontFile>, 4> styles;  // by FontStyleSlot
  bool operator==(const FontFamilyEntry&) const = default;
};

// Font files larger than this are not read.
inline constexpr std::uint64_t kFontFileLimit = 64ull << 20;

// A face read from its file (a `LoadedFont`): immutable once built, shared by reference
// count, and valid after the registry that produced it is gone, because it owns the file's
// bytes. Outlines, shaping and metrics read it; it is used on one thread at a time.
struct FontFace {
  std::string family_name;  // as the file names it
  std::uint32_t face_index = 0;
  // Default metrics in font units: hhea, or the OS/2 typographic values when the font asks
  // for them (fsSelection bit 7, OS/2 version 4 or later).
  std::int16_t ascender = 0, descender = 0, line_gap = 0;
  std::uint16_t units_per_em = 0;
  // OS/2 as stored: its length (0 without the table) and the typographic values.
  std::uint32_t os2_length = 0;
  std::int16_t typo_ascender = 0, typo_descender = 0, typo_line_gap = 0;
  std::uint16_t fs_selection = 0;
  // The glyph id of ch, 0 when the face has none.
  std::uint32_t glyph_index(char32_t ch) const;
  // The advance width of a glyph in font units, 0 when the face has none for it.
  std::int32_t advance_units(std::uint32_t glyph) const;
  // The raw bytes of one table (empty without it).
  std::vector<std::uint8_t> table(std::uint32_t tag) const;
  // Whether the shaper could read the face (it has glyphs it can shape).
  bool shapeable() const;

  struct Handle;  // the FreeType face, the shaper's face and font, and the bytes they read
  std::shared_ptr<Handle> handle;
};
using LoadedFont = FontFace;

// Where a PostScript name leads: a family and the style of the face that carried it.
struct PostScriptEntry {
  std::size_t family = 0;
  bool bold = false;
  bool italic = false;
  bool operator==(const PostScriptEntry&) const = default;
};

struct FaceRecord;
// What a scan of the font folders found: families in byte order of their names (names
// differing only in case stay apart), and the PostScript names, lower-cased, first wins.
struct FontScan {
  std::vector<FontFamilyEntry> families;
  std::map<std::string, PostScriptEntry> postscript_index;
};
FontScan build_font_scan(const std::vector<FaceRecord>& records);
// Walks the font folders and reads every face, on the task pool. Slow: call it off the
// main thread. Once `stop` is requested the faces not yet read are skipped and the scan
// returns what it has, so whoever owns the scanning thread can end it quickly.
FontScan scan_font_folders(std::stop_token stop = {});
std::vector<FontFamilyEntry> scan_font_families();

// The family vector text without a family name uses: the first of a list of common sans
// families present (ASCII case ignored), else the first of the first 64 families whose
// face maps both "A" and "a", else family 0; none without families.
std::optional<std::size_t> choose_default_family(const std::vector<FontFamilyEntry>& families);

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// Reads one face: none when the file is missing, too large or not a font FreeType can parse.
SharedFontFace read_font_face(const FontFile& file);
// The same for a face held in memory (one a document carries): none past the file size limit.
SharedFontFace read_font_face_bytes(std::vector<std::uint8_t> bytes, std::uint32_t face_index = 0);

class FontRegistry final : public FontFallbackRegistry {
 public:
  explicit FontRegistry(std::vector<FontFamilyEntry> families, std::map<std::string, PostScriptEntry> postscript_index = {});
  explicit FontRegistry(FontScan scan);

  std::optional<std::size_t> default_family() const { return default_family_; }
  // The family and style a PostScript name (any case) belongs to.
  std::optional<PostScriptEntry> find_postscript(std::string_view name) const;

  const std::vector<FontFamilyEntry>& families() const { return families_; }
  // How many times a font file has been read (cache misses of the face cache).
  std::size_t face_reads() const { return face_reads_; }

  // FontFallbackRegistry
  std::size_t family_count() const override { return families_.size(); }
  std::string_view family_name(std::size_t family) const override { return families_.at(family).name; }
  bool coverage_cached(std::size_t family, char32_t ch) const override;
  bool covers(std::size_t family, char32_t ch) override;
  SharedFontFace load_face(std::size_t family, bool bold, bool italic) override;

 private:
  friend SharedFontFace load_font_face(FontRegistry&, std::size_t, bool, bool);
  friend bool font_covers_char(FontRegistry&, std::size_t, char32_t);

  std::vector<FontFamilyEntry> families_;
  std::map<std::string, PostScriptEntry> postscript_index_;
  std::optional<std::size_t> default_family_;
  std::map<std::pair<std::size_t, FontStyleSlot>, SharedFontFace> faces_;  // loaded faces only
  std::unordered_map<std::uint64_t, bool> coverage_;
  mutable bool faces_borrowed_ = false;
  mutable bool coverage_borrowed_ = false;
  std::size_t face_reads_ = 0;
};

// The family's face in the requested style; when that slot is empty the regular one, and
// when that is empty too the first present of bold, italic and bold italic. None when the
// family has no slot or the file cannot be read or parsed.
SharedFontFace load_font_face(FontRegistry& registry, std::size_t family, bool bold, bool italic);
// Whether the family's regular face maps ch to a glyph (a face that cannot be loaded covers
// nothing); answered from the coverage cache after the first time.
bool font_covers_char(FontRegistry& registry, std::size_t family, char32_t ch);

// An OpenType feature asked of the shaper: its tag's four letters, first in the high byte,
// and its value (0 sets it off, 1 on, more picks an alternate).
struct FontFeature {
  std::uint32_t tag = 0;
  std::uint32_t value = 1;
  bool operator==(const FontFeature&) const = default;
};

}  // namespace quoril
