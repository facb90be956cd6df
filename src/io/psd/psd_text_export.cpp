/*
 * Works out where a text layout sits on the canvas, then serialises it as the binary type block.
 * Placement runs first: it picks a rectangle in text units from the shape type and justification,
 * then solves the transform. The writer copies both into the block, together with EngineData bytes
 * the caller has already built.
 */
#include "io/psd/psd_text_export.h"

#include <cmath>

#include "descriptor/big_endian_out.h"
#include "descriptor/descriptor_writer.h"

namespace quoril {

std::expected<PsdTextPlacement, std::string> psd_text_placement(const PsdTextExportModel& m) {
  if (!std::isfinite(m.leading) || !std::isfinite(m.rotation) || !std::isfinite(m.x) || !std::isfinite(m.y))
    return std::unexpected(std::string("Editable PSD text contains unsupported non-finite layout values."));
  const double w = m.width, h = m.height, a = m.ascent;
  // (ox, oy) is the centre of the rectangle in text units, so each branch must keep it in step
  // with its p.rect.
  double ox = w / 2, oy = h / 2;
  PsdTextPlacement p;
  if (m.shape_type == 1) {
    p.rect = {0, 0, w, h};
  } else if (m.justification == 2) {
    // Here y = 0 is the baseline, so the top edge is -a. With w=100, h=20, a=15 the rectangle is
    // {-50, -15, 50, 5} and its centre (0, -5).
    ox = 0, oy = h / 2 - a;
    p.rect = {-w / 2, -a, w / 2, h - a};
  } else if (m.justification == 1) {
    ox = -w / 2, oy = h / 2 - a;
    p.rect = {-w, -a, 0, h - a};
  } else {
    oy = h / 2 - a;
    p.rect = {0, -a, w, h - a};
  }
  const double c = std::cos(m.rotation), n = std::sin(m.rotation);
  // The translation is the target point minus the rotated centre, so rotation turns the text about
  // its centre.
  p.transform = {c, n, -n, c, m.x - (c * ox - n * oy), m.y - (n * ox + c * oy)};
  return p;
}

std::vector<std::uint8_t> write_psd_text_block(const PsdTextExportModel& m, const PsdTextPlacement& placement,
                                               std::span<const std::uint8_t> engine_data) {
  std::vector<std::uint8_t> out;
  out.reserve(engine_data.size() + 2 * m.text.size() + 1024);
  put16(out, 1);
  for (const double v : placement.transform) write_descriptor_f64(out, v);
  put16(out, 50);
  put32(out, 16);
  // The count 9 must match the fields written from here to EngineData, of which the loop supplies
  // two. The 5 ahead of the warp fields works the same way.
  write_descriptor_class(out, "TxLr", 9);
  write_descriptor_text(out, "Txt ", to_engine_line_breaks(m.text));
  write_descriptor_enum(out, "textGridding", "textGridding", "None");
  write_descriptor_enum(out, "Ornt", "Ornt", "Hrzn");
  write_descriptor_enum(out, "AntA", "Annt", "AnCr");
  write_descriptor_enum(out, "TxMg", "TxMg", "TxNM");
  for (const char* key : {"bounds", "boundingBox"}) {
    write_descriptor_object(out, key, key, 4);
    write_descriptor_unit_float(out, "Left", "#Pnt", placement.rect[0]);
    write_descriptor_unit_float(out, "Top ", "#Pnt", placement.rect[1]);
    write_descriptor_unit_float(out, "Rght", "#Pnt", placement.rect[2]);
    write_descriptor_unit_float(out, "Btom", "#Pnt", placement.rect[3]);
  }
  write_descriptor_long(out, "TextIndex", static_cast<std::int64_t>(m.text_index));
  write_descriptor_raw(out, "EngineData", {engine_data.begin(), engine_data.end()});
  put16(out, 1);
  put32(out, 16);
  // The warp class is written as a 4-byte string, not as a code.
  write_descriptor_unicode(out, "");
  put32(out, 4);
  out.insert(out.end(), {'w', 'a', 'r', 'p'});
  put32(out, 5);
  write_descriptor_enum(out, "warpStyle", "warpStyle", "warpNone");
  write_descriptor_double(out, "warpValue", 0.0);
  write_descriptor_double(out, "warpPerspective", 0.0);
  write_descriptor_double(out, "warpPerspectiveOther", 0.0);
  write_descriptor_enum(out, "warpRotate", "Ornt", "Hrzn");
  out.insert(out.end(), 16, 0);
  while (out.size() % 4) out.push_back(0);
  return out;
}

}  // namespace quoril
