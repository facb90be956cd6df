#include "io/svg/svg_text_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "common/unicode_text.h"
#include "io/svg/svg_format.h"
#include "text/text_block.h"
#include "text/text_layout.h"

namespace quoril {

const std::vector<FontFamilyEntry>& svg_installed_families() {
  static const std::vector<FontFamilyEntry> families = scan_font_families();
  return families;
}

namespace {

bool blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Decoded d = decode_utf8_at(text, i);
    if (!is_unicode_white_space(d.c)) return false;
    i += d.len;
  }
  return true;
}

std::string hex_colour(Rgb8 c) { return fmt::format("#{:02x}{:02x}{:02x}", c[0], c[1], c[2]); }

}  // namespace

std::optional<SvgTextBlock> svg_text_block(const TextBlock& block, FontRegistry& fonts) {
  if (blank(block.text) || fonts.families().empty()) return std::nullopt;
  const auto& families = fonts.families();
  const auto family = std::find_if(families.begin(), families.end(), [&](const FontFamilyEntry& f) {
    return equal_ignoring_ascii_case(f.name, block.family);
  });
  if (family == families.end()) return std::nullopt;
  const std::size_t index = static_cast<std::size_t>(family - families.begin());
  SharedFontFace face = fonts.load_face(index, block.bold, block.italic);
  if (!face) return std::nullopt;
  const FontRunList runs = build_text_block_runs(block, face, fonts);
  const auto layout = layout_text_block(block.text, runs, text_layout_params(block));
  if (!layout || !std::isfinite(layout->width) || !std::isfinite(layout->height)) return std::nullopt;
  // SVG sizes a font by its em; the layout sizes it by ascender to descender.
  const int extent = int(face->ascender) - int(face->descender);
  const float em = extent > 0 && face->units_per_em != 0 ? float(face->units_per_em) * block.size / float(extent)
                                                          : block.size;
  if (!std::isfinite(em) || !(em > 0.0f)) return std::nullopt;

  SvgTextBlock out;
  const TextAlign align = text_align(block.align);
  for (const TextLine& line : layout->lines)
    out.lines.push_back({block.text.substr(line.text_start, line.text_length),
                         align == TextAlign::Justify && !line.final_line});
  out.font_family = family->name;
  out.centre_x = block.position[0];
  out.centre_y = block.position[1];
  out.box_width = std::max(layout->width, 1.0f);
  out.box_height = std::max(layout->height, 1.0f);
  if (block.outline) {
    out.outline = true;
    out.outline_width = std::isfinite(block.outline->width) ? std::clamp(block.outline->width, 0.0f, 128.0f) : 0.0f;
    out.outline_color = block.outline->color;
  }
  out.font_size = em;
  out.letter_spacing = block.tracking;
  out.rotation = block.rotation;
  out.first_baseline = layout->ascent;
  out.line_advance = layout->line_height;
  out.bold = block.bold;
  out.italic = block.italic;
  out.underline = block.underline;
  out.alignment = align == TextAlign::Center ? 1 : align == TextAlign::Right ? 2 : 0;
  out.fill = block.color;
  return out;
}

void write_svg_text_block(const SvgTextBlock& b, std::string& body) {
  if (b.lines.empty()) return;
  const float left = b.centre_x - b.box_width * 0.5f;
  const float x = b.alignment == 1 ? b.centre_x : b.alignment == 2 ? left + b.box_width : left;
  const char* anchor = b.alignment == 1 ? " text-anchor=\"middle\"" : b.alignment == 2 ? " text-anchor=\"end\"" : "";
  std::string attrs = fmt::format(" font-family=\"{}\" font-size=\"{}\" fill=\"{}\"", xml_escape(b.font_family),
                                  svg_number(b.font_size), hex_colour(b.fill));
  if (b.bold) attrs += " font-weight=\"bold\"";
  if (b.italic) attrs += " font-style=\"italic\"";
  if (b.underline) attrs += " text-decoration=\"underline\"";
  if (std::fabs(b.letter_spacing) > 0.0001f) attrs += fmt::format(" letter-spacing=\"{}\"", svg_number(b.letter_spacing));
  // The stroke lies under the fill, so twice the width shows the outline's own width.
  if (b.outline)
    attrs += fmt::format(" paint-order=\"stroke\" stroke=\"{}\" stroke-width=\"{}\" stroke-linejoin=\"round\"",
                         hex_colour(b.outline_color), svg_number(b.outline_width * 2.0f));
  if (std::fabs(b.rotation) > 0.000001f)
    attrs += fmt::format(" transform=\"rotate({} {} {})\"", svg_number(b.rotation * 57.29578f), svg_number(b.centre_x),
                         svg_number(b.centre_y));
  body += fmt::format("<text{}{}>\n", attrs, anchor);
  const float y0 = b.centre_y - b.box_height * 0.5f + b.first_baseline;
  for (std::size_t i = 0; i < b.lines.size(); ++i) {
    const SvgTextLine& line = b.lines[i];
    if (line.text.empty()) continue;
    const std::string stretch =
        line.justified ? fmt::format(" textLength=\"{}\" lengthAdjust=\"spacing\"", svg_number(b.box_width)) : "";
    body += fmt::format("<tspan x=\"{}\" y=\"{}\"{}>{}</tspan>\n", svg_number(x),
                        svg_number(static_cast<float>(i) * b.line_advance + y0), stretch, xml_escape(line.text));
  }
  body += "</text>\n";
}

}  // namespace quoril
