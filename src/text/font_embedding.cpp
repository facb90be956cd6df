#include "text/font_embedding.h"

#include <hb-subset.h>

#include <algorithm>

#include FT_TRUETYPE_TABLES_H

#include "text/font_handle.h"
#include "text/font_registry.h"

namespace quoril {

namespace {

std::uint16_t os2_field(const std::vector<std::uint8_t>& t, std::size_t at) {
  return at + 1 < t.size() ? std::uint16_t((t[at] << 8) | t[at + 1]) : 0;
}

struct SubsetDeleter {
  void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
  void operator()(hb_face_t* f) const { hb_face_destroy(f); }
  void operator()(hb_subset_input_t* i) const { hb_subset_input_destroy(i); }
};

}  // namespace

bool font_allows_embedding(const FontFace& face) {
  const std::vector<std::uint8_t> os2 = face.table(font_tag('O', 'S', '/', '2'));
  if (os2.size() < 10) return true;
  const std::uint16_t fs_type = os2_field(os2, 8);
  // Bit 1: restricted licence embedding; bit 9: bitmap embedding only.
  return (fs_type & 0x0002) == 0 && (fs_type & 0x0200) == 0;
}

std::optional<EmbeddedFontProgram> embedded_font_subset(const FontFace& face, std::span<const std::uint16_t> glyphs) {
  if (!face.handle || face.handle->hb_face == nullptr || face.handle->face == nullptr || !FT_IS_SFNT(face.handle->face))
    return std::nullopt;
  if (!font_allows_embedding(face)) return std::nullopt;
  EmbeddedFontProgram out;
  const std::vector<std::uint8_t> os2 = face.table(font_tag('O', 'S', '/', '2'));
  // Bit 8: the licence asks for the whole font.
  const bool whole = os2.size() >= 10 && (os2_field(os2, 8) & 0x0100) != 0;
  std::unique_ptr<hb_subset_input_t, SubsetDeleter> input(whole ? nullptr : hb_subset_input_create_or_fail());
  if (input) {
    hb_set_t* set = hb_subset_input_glyph_set(input.get());
    hb_set_add(set, 0);
    for (std::uint16_t g : glyphs) hb_set_add(set, g);
    // Glyph ids stay as the layout gave them, so the file's codes are the glyph ids.
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS);
    std::unique_ptr<hb_face_t, SubsetDeleter> subset(hb_subset_or_fail(face.handle->hb_face, input.get()));
    if (subset) {
      std::unique_ptr<hb_blob_t, SubsetDeleter> blob(hb_face_reference_blob(subset.get()));
      unsigned length = 0;
      const char* data = hb_blob_get_data(blob.get(), &length);
      if (data != nullptr && length > 0)
        out.bytes.assign(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + length);
    }
  }
  // Without a subset the face travels whole, where its file holds it alone.
  if (out.bytes.empty() && face.face_index == 0) out.bytes = face.handle->bytes;
  if (out.bytes.empty()) return std::nullopt;
  out.cff = !face.table(font_tag('C', 'F', 'F', ' ')).empty();
  std::string name;
  {
    const FreeTypeUse ft = use_freetype();
    if (const char* ps = FT_Get_Postscript_Name(face.handle->face)) name = ps;
    const FT_Face f = face.handle->face;
    out.bbox = {std::int16_t(f->bbox.xMin), std::int16_t(f->bbox.yMin), std::int16_t(f->bbox.xMax), std::int16_t(f->bbox.yMax)};
    out.italic = (f->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  }
  for (char c : name)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out.postscript_name += c;
  if (out.postscript_name.empty()) out.postscript_name = "Font";
  out.units_per_em = face.units_per_em == 0 ? 1000 : face.units_per_em;
  out.ascender = face.ascender;
  out.descender = face.descender;
  return out;
}

}  // namespace quoril
