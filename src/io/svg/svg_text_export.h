// A text layer as SVG text: its block laid out in the installed face it names, line by line,
// so that the file keeps the words editable. Blocks whose family is not installed, whose text
// is blank or whose face does not lay out stay behind; the export then writes their pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/rgb8.h"
#include "text/font_registry.h"

namespace quoril {

struct TextBlock;

struct SvgTextLine {
  std::string text;
  bool justified = false;  // stretched to the box width
};

struct SvgTextBlock {
  std::vector<SvgTextLine> lines;  // top to bottom
  std::string font_family;
  float centre_x = 0, centre_y = 0, box_width = 1, box_height = 1;  // canvas pixels
  bool outline = false;
  float outline_width = 0;
  Rgb8 outline_color{};
  float font_size = 0;  // em size
  float letter_spacing = 0;
  float rotation = 0;        // radians about the centre
  float first_baseline = 0;  // from the top of the box
  float line_advance = 0;
  bool bold = false, italic = false, underline = false;
  std::uint8_t alignment = 0;  // 0 left, 1 centre, 2 right (justified lines start at the left)
  Rgb8 fill{};
};

// The installed font families, scanned once per process (the first SVG import or export
// that meets text pays for it).
const std::vector<FontFamilyEntry>& svg_installed_families();

// The block laid out as SVG text in the first installed family whose name matches its family
// (ASCII case ignored), in the face of its style or the nearest one the family has; none when
// the text is blank, the family is not there, or the face does not read or lay out. The
// registry keeps each face it read, so one export reads a face once, a failing one too.
std::optional<SvgTextBlock> svg_text_block(const TextBlock& block, FontRegistry& fonts);

// Appends the block's `text` element (nothing for a block without lines).
void write_svg_text_block(const SvgTextBlock& block, std::string& body);

}  // namespace quoril
