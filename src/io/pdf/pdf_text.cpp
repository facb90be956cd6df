// Real text on a PDF page: each face the document shows is embedded once as a Type 0 font
// over its glyph ids (Identity-H), with the widths and a ToUnicode map so that a reader can
// select, search and copy the words; each glyph is placed by its own text matrix, which
// carries text on a path and every transform as the layout made them.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "io/pdf/pdf_objects.h"
#include "io/pdf/pdf_vector_page.h"
#include "text/font_registry.h"

namespace quoril {

namespace {

std::span<const std::uint8_t> text_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// UTF-8 as big-endian UTF-16 in hexadecimal; malformed bytes are left out.
std::string utf16_hex(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = 0;
    std::size_t n = 0;
    if (c < 0x80) cp = c, n = 1;
    else if ((c >> 5) == 6) cp = c & 0x1F, n = 2;
    else if ((c >> 4) == 14) cp = c & 0x0F, n = 3;
    else if ((c >> 3) == 30) cp = c & 0x07, n = 4;
    else {
      ++i;
      continue;
    }
    if (i + n > utf8.size()) break;
    bool ok = true;
    for (std::size_t k = 1; k < n; ++k) {
      const auto d = static_cast<unsigned char>(utf8[i + k]);
      ok = ok && (d >> 6) == 2;
      cp = (cp << 6) | (d & 0x3F);
    }
    i += n;
    if (!ok || cp > 0x10FFFF) continue;
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      out += fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
    } else {
      out += fmt::format("{:04X}", std::uint32_t(cp));
    }
  }
  return out;
}

std::string to_unicode_cmap(const PdfEmbeddedFont& font) {
  std::vector<std::string> entries;
  for (const auto& [glyph, chars] : font.characters) {
    const std::string hex = utf16_hex(chars);
    if (!hex.empty()) entries.push_back(fmt::format("<{:04X}> <{}>", glyph, hex));
  }
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> "
      "<FFFF>\nendcodespacerange\n";
  for (std::size_t i = 0; i < entries.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, entries.size() - i);
    out += fmt::format("{} beginbfchar\n", n);
    for (std::size_t k = 0; k < n; ++k) out += entries[i + k] + "\n";
    out += "endbfchar\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

double per_mille(double units, std::uint16_t upem) { return std::round(units * 1000.0 / std::max<std::uint16_t>(upem, 1)); }

std::expected<std::uint32_t, std::string> write_font_objects(PdfWriter& w, const PdfEmbeddedFont& font) {
  const EmbeddedFontProgram& p = font.program;
  auto packed = pdf_deflate_bytes(p.bytes);
  if (!packed) return std::unexpected("PDF font is too large: " + packed.error());
  auto file = pdf_allocate_object(w);
  if (!file) return std::unexpected(file.error());
  if (auto done = pdf_write_stream_object(w, *file,
                                          p.cff ? std::string("/Subtype /OpenType /Filter /FlateDecode")
                                                : fmt::format("/Length1 {} /Filter /FlateDecode", p.bytes.size()),
                                          *packed);
      !done)
    return std::unexpected(done.error());
  auto descriptor = pdf_allocate_object(w);
  if (!descriptor) return std::unexpected(descriptor.error());
  const std::uint16_t upem = p.units_per_em;
  if (auto done = pdf_write_object(
          w, *descriptor,
          fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags {} /FontBBox [{} {} {} {}] /ItalicAngle {} /Ascent {} "
                      "/Descent {} /CapHeight {} /StemV 80 /{} {} 0 R >>",
                      p.postscript_name, p.italic ? 4 + 64 : 4, per_mille(p.bbox[0], upem), per_mille(p.bbox[1], upem),
                      per_mille(p.bbox[2], upem), per_mille(p.bbox[3], upem), p.italic ? -12 : 0,
                      per_mille(p.ascender, upem), per_mille(p.descender, upem), per_mille(p.ascender, upem),
                      p.cff ? "FontFile3" : "FontFile2", *file));
      !done)
    return std::unexpected(done.error());
  std::string widths;
  for (const auto& [glyph, advance] : font.advances)
    widths += fmt::format("{}{} [{}]", widths.empty() ? "" : " ", glyph, per_mille(advance, upem));
  auto cid = pdf_allocate_object(w);
  if (!cid) return std::unexpected(cid.error());
  if (auto done = pdf_write_object(
          w, *cid,
          fmt::format("<< /Type /Font /Subtype /{} /BaseFont /{} /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                      "/Supplement 0 >> /FontDescriptor {} 0 R /DW 1000 /W [{}]{} >>",
                      p.cff ? "CIDFontType0" : "CIDFontType2", p.postscript_name, *descriptor, widths,
                      p.cff ? "" : " /CIDToGIDMap /Identity"));
      !done)
    return std::unexpected(done.error());
  const std::string cmap = to_unicode_cmap(font);
  auto unicode = pdf_allocate_object(w);
  if (!unicode) return std::unexpected(unicode.error());
  if (auto done = pdf_write_stream_object(w, *unicode, "", text_bytes(cmap)); !done) return std::unexpected(done.error());
  auto type0 = pdf_allocate_object(w);
  if (!type0) return std::unexpected(type0.error());
  if (auto done = pdf_write_object(w, *type0,
                                   fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding /Identity-H "
                                               "/DescendantFonts [{} 0 R] /ToUnicode {} 0 R >>",
                                               p.postscript_name, *cid, *unicode));
      !done)
    return std::unexpected(done.error());
  return *type0;
}

}  // namespace

std::shared_ptr<PdfEmbeddedFont> PdfFontSet::use(const SharedFontFace& face, std::uint16_t glyph,
                                                 const std::string& characters) {
  if (!face) return nullptr;
  auto it = fonts_.find(face.get());
  if (it == fonts_.end()) {
    // Only sfnt faces (those with a head table) can be embedded as the page writes fonts.
    if (!font_allows_embedding(*face) || face->table(0x68656164).empty()) return nullptr;
    it = fonts_.emplace(face.get(), Entry{face, std::make_shared<PdfEmbeddedFont>()}).first;
  }
  PdfEmbeddedFont& font = *it->second.font;
  font.advances.emplace(glyph, face->advance_units(glyph));
  if (!characters.empty()) font.characters.emplace(glyph, characters);
  return it->second.font;
}

std::vector<std::string> PdfFontSet::finish() {
  std::vector<std::string> failed;
  std::uint32_t tag = 0;
  for (auto& [key, entry] : fonts_) {
    std::vector<std::uint16_t> glyphs;
    for (const auto& [glyph, advance] : entry.font->advances) glyphs.push_back(glyph);
    auto program = embedded_font_subset(*entry.face, glyphs);
    if (!program) {
      failed.push_back(entry.face->family_name);
      entry.font->advances.clear();
      continue;
    }
    // A subset's name starts with six capitals of its own.
    std::string prefix;
    for (std::uint32_t v = tag++, k = 0; k < 6; ++k, v /= 26) prefix += char('A' + v % 26);
    program->postscript_name = prefix + "+" + program->postscript_name;
    entry.font->program = std::move(*program);
  }
  return failed;
}

std::expected<void, std::string> write_pdf_text_item(PdfWriter& w, const PdfTextItem& item, PdfResources& r) {
  if (!item.font || item.font->program.bytes.empty() || item.glyphs.empty()) return {};
  std::uint32_t font = 0;
  if (const auto it = w.fonts.find(item.font.get()); it != w.fonts.end()) {
    font = it->second;
  } else {
    auto written = write_font_objects(w, *item.font);
    if (!written) return std::unexpected(written.error());
    font = *written;
    w.fonts.emplace(item.font.get(), font);
  }
  if (std::find(r.fonts.begin(), r.fonts.end(), font) == r.fonts.end()) r.fonts.push_back(font);
  r.content += "q\n";
  if (item.clip) r.content += *item.clip + "W n\n";
  if (auto g = write_pdf_graphics_state(w, r, BlendMode::Normal, item.rgba[3] / 255.0f); !g) return g;
  r.content += fmt::format("{} {} {} rg\nBT\n/R{} 1 Tf\n", pdf_number(item.rgba[0] / 255.0), pdf_number(item.rgba[1] / 255.0),
                           pdf_number(item.rgba[2] / 255.0), font);
  for (const PdfTextGlyph& g : item.glyphs) {
    if (!std::all_of(g.em_to_document.begin(), g.em_to_document.end(), [](float v) { return std::isfinite(v); })) continue;
    r.content += fmt::format("{} Tm\n<{:04X}> Tj\n", pdf_matrix_text(g.em_to_document), g.glyph);
  }
  r.content += "ET\nQ\n";
  return {};
}

}  // namespace quoril
