#include "text/font_registry.h"

#include "text/font_handle.h"

#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <tuple>

#include "common/unicode_text.h"
#include "text/font_scan.h"

#include "common/assert.h"
#include "files/bounded_read.h"

namespace quoril {

// ---- Faces ----------------------------------------------------------------------------------

namespace {

// One FreeType library for the process; faces made from it are used on one thread at a time
// (each face by the registry that owns it), while creating and freeing faces is serialised.
struct FreeTypeLibrary {
  FT_Library library = nullptr;
  std::mutex mutex;
  FreeTypeLibrary() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
};

FreeTypeLibrary& freetype() {
  static FreeTypeLibrary* lib = new FreeTypeLibrary;  // never freed: faces may outlive statics
  return *lib;
}


// A borrow of one cache for the length of a scope.
class Borrow {
 public:
  explicit Borrow(bool& flag) : flag_(flag) {
    QUORIL_ASSERT(!flag_, "a font registry cache was borrowed while already in use");
    flag_ = true;
  }
  ~Borrow() { flag_ = false; }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;

 private:
  bool& flag_;
};

std::uint64_t coverage_key(std::size_t family, char32_t ch) {
  return (static_cast<std::uint64_t>(family) << 32) | static_cast<std::uint32_t>(ch);
}

}  // namespace

FreeTypeUse use_freetype() {
  FreeTypeLibrary& ft = freetype();
  return {ft.library, std::unique_lock(ft.mutex)};
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

FontFace::Handle::~Handle() {
  if (hb_font != nullptr) hb_font_destroy(hb_font);
  if (hb_face != nullptr) hb_face_destroy(hb_face);
  if (hb_blob != nullptr) hb_blob_destroy(hb_blob);
  if (face == nullptr) return;
  std::lock_guard lock(freetype().mutex);
  FT_Done_Face(face);
}

std::uint32_t FontFace::glyph_index(char32_t ch) const {
  if (!handle || handle->face == nullptr) return 0;
  return FT_Get_Char_Index(handle->face, static_cast<FT_ULong>(ch));
}

std::int32_t FontFace::advance_units(std::uint32_t glyph) const {
  if (!handle || handle->face == nullptr || glyph >= static_cast<std::uint32_t>(handle->face->num_glyphs)) return 0;
  FT_Fixed advance = 0;
  if (FT_Get_Advance(handle->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP, &advance) != 0)
    return 0;
  return static_cast<std::int32_t>(advance);
}

std::vector<std::uint8_t> FontFace::table(std::uint32_t tag) const {
  std::vector<std::uint8_t> out;
  if (!handle || handle->face == nullptr || !FT_IS_SFNT(handle->face)) return out;
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(handle->face, tag, 0, nullptr, &length) != 0 || length == 0) return out;
  out.resize(length);
  if (FT_Load_Sfnt_Table(handle->face, tag, 0, out.data(), &length) != 0) out.clear();
  return out;
}

bool FontFace::shapeable() const {
  return handle && handle->hb_font != nullptr && hb_face_get_glyph_count(handle->hb_face) > 0;
}

FontStyleSlot font_style_slot(bool bold, bool italic) {
  if (bold) return italic ? FontStyleSlot::BoldItalic : FontStyleSlot::Bold;
  return italic ? FontStyleSlot::Italic : FontStyleSlot::Regular;
}

SharedFontFace read_font_face(const FontFile& file) {
  auto bytes = read_bounded_file(file.path, kFontFileLimit);
  if (!bytes || bytes->empty()) return nullptr;
  return read_font_face_bytes(std::move(*bytes), file.face_index);
}

SharedFontFace read_font_face_bytes(std::vector<std::uint8_t> bytes, std::uint32_t face_index) {
  if (bytes.empty() || bytes.size() > kFontFileLimit) return nullptr;
  const FontFile file{{}, face_index};
  auto handle = std::make_shared<FontFace::Handle>();
  handle->bytes = std::move(bytes);
  FreeTypeLibrary& ft = freetype();
  {
    std::lock_guard lock(ft.mutex);
    if (ft.library == nullptr) return nullptr;
    if (FT_New_Memory_Face(ft.library, handle->bytes.data(), static_cast<FT_Long>(handle->bytes.size()),
                           static_cast<FT_Long>(file.face_index), &handle->face) != 0) {
      handle->face = nullptr;
      return nullptr;
    }
  }
  auto face = std::make_shared<FontFace>();
  const FT_Face f = handle->face;
  if (f->family_name != nullptr) face->family_name = f->family_name;
  face->face_index = file.face_index;
  face->units_per_em = f->units_per_EM;
  // FreeType gives a bitmap-only face (colour emoji) no em; its head table still holds one,
  // which its advances and picture metrics are in.
  if (face->units_per_em == 0)
    if (const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(f, FT_SFNT_HEAD)); head != nullptr)
      face->units_per_em = head->Units_Per_EM;
  face->ascender = f->ascender;
  face->descender = f->descender;
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA));
  if (hhea != nullptr) {
    face->ascender = hhea->Ascender;
    face->descender = hhea->Descender;
    face->line_gap = hhea->Line_Gap;
  }
  FT_ULong os2_length = 0;
  if (FT_IS_SFNT(f) && FT_Load_Sfnt_Table(f, font_tag('O', 'S', '/', '2'), 0, nullptr, &os2_length) == 0)
    face->os2_length = static_cast<std::uint32_t>(os2_length);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
  if (os2 != nullptr && os2->version != 0xFFFF) {
    face->typo_ascender = os2->sTypoAscender;
    face->typo_descender = os2->sTypoDescender;
    face->typo_line_gap = os2->sTypoLineGap;
    face->fs_selection = os2->fsSelection;
    if (os2->version >= 4 && (os2->fsSelection & 0x80) != 0) {
      face->ascender = os2->sTypoAscender;
      face->descender = os2->sTypoDescender;
      face->line_gap = os2->sTypoLineGap;
    }
  }
  // The shaper reads the same bytes; a face it cannot read is still usable unshaped.
  handle->hb_blob = hb_blob_create(reinterpret_cast<const char*>(handle->bytes.data()),
                                   static_cast<unsigned>(handle->bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  handle->hb_face = hb_face_create(handle->hb_blob, file.face_index);
  handle->hb_font = hb_font_create(handle->hb_face);
  const int upem = static_cast<int>(hb_face_get_upem(handle->hb_face));
  hb_font_set_scale(handle->hb_font, upem, upem);
  face->handle = std::move(handle);
  return face;
}

// ---- The family list ------------------------------------------------------------------------

FontScan build_font_scan(const std::vector<FaceRecord>& records) {
  struct Candidate {
    FontFile file;
    int weight_distance = 0;
    int width_distance = 0;
  };
  std::map<std::string, std::array<std::optional<Candidate>, 4>> families;  // byte order
  std::vector<std::tuple<std::string, std::string, bool, bool>> postscript;  // name, family, bold, italic
  for (const FaceRecord& r : records) {
    if (r.postscript_name) postscript.emplace_back(*r.postscript_name, r.family, r.bold, r.italic);
    auto& slot = families[r.family][static_cast<std::size_t>(font_style_slot(r.bold, r.italic))];
    // Faces of other weights and widths share a typographic family's four slots: the one
    // nearest the slot's own weight (400, 700 bold) and the normal width wins, then the
    // first met, so a family's regular slot never holds its extra-light face.
    const Candidate candidate{{r.path, r.face_index}, std::abs(static_cast<int>(r.weight) - (r.bold ? 700 : 400)),
                              std::abs(static_cast<int>(r.width) - 5)};
    if (!slot || std::pair(candidate.weight_distance, candidate.width_distance) <
                     std::pair(slot->weight_distance, slot->width_distance))
      slot = candidate;
  }
  FontScan out;
  out.families.reserve(families.size());
  std::map<std::string_view, std::size_t> index;
  for (auto& [name, slots] : families) {
    FontFamilyEntry entry{name, {}};
    for (std::size_t s = 0; s < slots.size(); ++s)
      if (slots[s]) entry.styles[s] = slots[s]->file;
    index.emplace(name, out.families.size());
    out.families.push_back(std::move(entry));
  }
  for (auto& [name, family, bold, italic] : postscript)
    out.postscript_index.emplace(to_lower_text(name), PostScriptEntry{index.at(family), bold, italic});
  return out;
}

FontScan scan_font_folders(std::stop_token stop) {
  std::vector<std::filesystem::path> files;
  walk_font_folders(system_font_folders(), files);
  std::vector<std::vector<FaceRecord>> per_file(files.size());
  if (!stop.stop_requested())
    tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
      if (!stop.stop_requested()) per_file[i] = read_font_faces(files[i]);
    });
  std::vector<FaceRecord> records;
  for (auto& faces : per_file)
    for (FaceRecord& r : faces) records.push_back(std::move(r));
  return build_font_scan(records);
}

std::vector<FontFamilyEntry> scan_font_families() { return scan_font_folders().families; }

std::optional<std::size_t> choose_default_family(const std::vector<FontFamilyEntry>& families) {
  if (families.empty()) return std::nullopt;
  static constexpr std::string_view kPreferred[] = {"Helvetica Neue", "Helvetica", "Arial", "Segoe UI", "SF Pro Text",
                                                    "SF Pro", "Noto Sans", "DejaVu Sans", "Liberation Sans", "Roboto",
                                                    "Inter", "Open Sans", "Cantarell", "Ubuntu"};
  for (const std::string_view preferred : kPreferred)
    for (std::size_t f = 0; f < families.size(); ++f)
      if (equal_ignoring_ascii_case(families[f].name, preferred)) return f;
  for (std::size_t f = 0; f < std::min<std::size_t>(families.size(), 64); ++f) {
    for (const auto& slot : families[f].styles) {
      if (!slot) continue;
      const SharedFontFace face = read_font_face(*slot);
      if (face && face->glyph_index(U'A') != 0 && face->glyph_index(U'a') != 0) return f;
      break;
    }
  }
  return 0;
}

// ---- The registry ---------------------------------------------------------------------------

FontRegistry::FontRegistry(std::vector<FontFamilyEntry> families, std::map<std::string, PostScriptEntry> postscript_index)
    : families_(std::move(families)),
      postscript_index_(std::move(postscript_index)),
      default_family_(choose_default_family(families_)) {}

FontRegistry::FontRegistry(FontScan scan) : FontRegistry(std::move(scan.families), std::move(scan.postscript_index)) {}

std::optional<PostScriptEntry> FontRegistry::find_postscript(std::string_view name) const {
  const auto it = postscript_index_.find(to_lower_text(name));
  if (it == postscript_index_.end()) return std::nullopt;
  return it->second;
}

bool FontRegistry::coverage_cached(std::size_t family, char32_t ch) const {
  Borrow borrow(coverage_borrowed_);
  return coverage_.contains(coverage_key(family, ch));
}

bool FontRegistry::covers(std::size_t family, char32_t ch) { return font_covers_char(*this, family, ch); }

SharedFontFace FontRegistry::load_face(std::size_t family, bool bold, bool italic) {
  return load_font_face(*this, family, bold, italic);
}

SharedFontFace load_font_face(FontRegistry& registry, std::size_t family, bool bold, bool italic) {
  if (family >= registry.families_.size()) return nullptr;
  const auto& styles = registry.families_[family].styles;
  std::optional<FontStyleSlot> slot;
  for (FontStyleSlot s : {font_style_slot(bold, italic), FontStyleSlot::Regular, FontStyleSlot::Bold,
                          FontStyleSlot::Italic, FontStyleSlot::BoldItalic}) {
    if (styles[static_cast<std::size_t>(s)]) {
      slot = s;
      break;
    }
  }
  if (!slot) return nullptr;
  {
    Borrow borrow(registry.faces_borrowed_);
    if (auto it = registry.faces_.find({family, *slot}); it != registry.faces_.end()) return it->second;
  }
  SharedFontFace face = read_font_face(*styles[static_cast<std::size_t>(*slot)]);
  ++registry.face_reads_;
  // A failure is not kept: a font file being installed or replaced loads on the next try.
  if (!face) return nullptr;
  Borrow borrow(registry.faces_borrowed_);
  registry.faces_[{family, *slot}] = face;
  return face;
}

bool font_covers_char(FontRegistry& registry, std::size_t family, char32_t ch) {
  const std::uint64_t key = coverage_key(family, ch);
  {
    Borrow borrow(registry.coverage_borrowed_);
    if (auto it = registry.coverage_.find(key); it != registry.coverage_.end()) return it->second;
  }
  const SharedFontFace face = load_font_face(registry, family, false, false);
  const bool covered = face && face->glyph_index(ch) != 0;
  Borrow borrow(registry.coverage_borrowed_);
  registry.coverage_[key] = covered;
  return covered;
}

}  // namespace quoril
