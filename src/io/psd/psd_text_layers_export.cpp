/*
 * Builds type tool blocks one layer at a time: the text and font are checked, the text is laid
 * out, the measurements fill a model, and the model's placement and engine data are written into a
 * block that is read back. One PsdTextExportState runs through the layers in order, and its
 * remaining budget and text index move only once a block has been accepted. A layer that does not
 * qualify yields an empty optional and the run goes on; an error ends the run.
 */
#include "io/psd/psd_text_layers_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/unicode_text.h"
#include "io/psd/engine_data_writer.h"
#include "io/psd/psd_text_export.h"
#include "io/psd/psd_text_import.h"
#include "text/face_metrics.h"
#include "text/font_handle.h"
#include "text/font_registry.h"
#include "text/font_scan.h"
#include "text/text_layout.h"

namespace quoril {

namespace {

constexpr const char* kMetadataLimit =
    "Editable PSD text exceeds the metadata memory limit (8 MiB per layer, 64 MiB per export). Split the export or "
    "keep the text in the native document.";

using Fail = std::unexpected<std::string>;

// UTF-16 code units of UTF-8 text: one per character, two for those past U+FFFF.
std::uint64_t text_utf16_units(std::string_view text) {
  // Continuation bytes (10xxxxxx) add nothing and the lead byte decides: C3 A9 counts 1, F0 9F 98
  // 80 counts 2. The bytes are not validated.
  std::uint64_t n = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

// What one block may still reserve: the export's remainder, at most a layer's share.
std::uint64_t room(const PsdTextExportState& state) { return std::min(state.remaining, kPsdTextLayerBudget); }

std::int64_t rounded_tracking(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);  // halves away from zero
  // The int64 maximum becomes 2^63 as a double, one more than fits, so equality must saturate too;
  // casting such a value would be undefined.
  if (r >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) return std::numeric_limits<std::int64_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// The face's PostScript name and whether it has PostScript outlines; the family without
// spaces and no such outlines when the face names none.
std::pair<std::string, bool> postscript_name_of(const LoadedFont& face, std::string_view family) {
  const FaceNames names = read_face_names(face.table(font_tag('n', 'a', 'm', 'e')));
  if (names.postscript) {
    const bool cff = !face.table(font_tag('C', 'F', 'F', ' ')).empty() || !face.table(font_tag('C', 'F', 'F', '2')).empty();
    return {*names.postscript, cff};
  }
  std::string plain;
  for (const char c : family)
    if (c != ' ') plain += c;
  return {plain, false};
}

}  // namespace

std::optional<std::string> check_psd_text_limits(std::string_view text) {
  // The byte test comes first, so a huge text is refused without being scanned. It turns away no
  // valid text within the unit limit: UTF-8 needs at most three bytes per UTF-16 unit, 2,999,997
  // in all.
  if (text.size() >= 3'999'997 || text_utf16_units(text) > 999'999)
    return std::string(
        "Editable PSD text exceeds 999,999 content UTF-16 units; the PSD descriptor reserves one more unit for its "
        "terminator. Split the text into smaller layers or keep it in the native document.");
  std::uint64_t breaks = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    // CR LF is one break, so "a\r\nb" has two paragraphs. 8,191 breaks still pass, as they make
    // 8,192 paragraphs.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (++breaks >= 8'192)
      return std::string(
          "Editable PSD text exceeds the 8,192 paragraph limit. Split the text into smaller layers or keep it in the "
          "native document.");
  }
  return std::nullopt;
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> prepare_psd_text_block(
    PsdTextExportState& state, const TextLayerData& layer, TextEngine engine, FontRegistry& registry) {
  using Block = std::optional<std::vector<std::uint8_t>>;
  const std::string& text = layer.text;
  // Empty text ends here too, since nothing is found in it. An empty Block is a success without a
  // block, not an error.
  if (text.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return Block{};
  const auto& families = registry.families();
  const auto family = std::ranges::find_if(
      families, [&](const FontFamilyEntry& f) { return equal_ignoring_ascii_case(f.name, layer.font_family); });
  if (family == families.end()) return Block{};
  // Checked after the family lookup, so an overlong text in a font that is not installed is
  // skipped rather than stopping the export.
  if (auto limit = check_psd_text_limits(text)) return Fail(*limit);
  // An early estimate ahead of the costly font loading and layout: 1,000 units ask for 3,024
  // bytes. Within the unit limit it stays near 2 MB, so it fails only when the export's remainder
  // has run low.
  if (2 * text_utf16_units(text) + 1024 > room(state)) return Fail(kMetadataLimit);
  const SharedFontFace face = load_font_face(registry, static_cast<std::size_t>(family - families.begin()), layer.bold,
                                             layer.italic);
  if (!face) return Block{};

  TextLayoutParams params;
  params.box_width = layer.wrap_width;
  params.tracking = layer.tracking;
  params.line_spacing = layer.line_spacing;
  params.underline = layer.underline;
  params.engine = engine;
  params.align = layer.align <= 3 ? static_cast<std::uint8_t>(layer.align) : 0;
  if (layer.outline) params.outline = TextOutline{layer.outline->color, layer.outline->width};
  const auto layout = layout_text_run(text, face, layer.size, params);
  if (!layout) return Fail(std::string("The text layout cannot be prepared for editable PSD export."));
  if (!std::isfinite(layout->width) || !std::isfinite(layout->height) || !std::isfinite(layout->ascent))
    return Fail(std::string("The text layout contains unsupported non-finite dimensions."));

  // The layer's size runs from descender to ascender; Photoshop's is the em.
  const float span = static_cast<float>(face->ascender) - static_cast<float>(face->descender);
  const float s = layer.size;
  // With ascender 1900, descender -500 and 2000 units per em, size 24 gives 2000 * 24 / 2400 = 20.
  // Unusable face metrics leave the size as it is.
  const float em = face->units_per_em != 0 && span > 0 && std::isfinite(s) ? face->units_per_em * s / span : s;
  // Also refuses NaN, infinity and subnormal values; em is a divisor for the tracking below.
  if (!std::isnormal(em) || em <= 0) return Fail(std::string("The text font size is unsupported for editable PSD export."));

  auto [font_name, outline_flag] = postscript_name_of(*face, family->name);
  if (font_name.size() > 4'000'000 || text_utf16_units(font_name) > 1'000'000)
    return Fail(std::string("The font name is too long for editable PSD text."));
  if (auto limit = check_psd_text_limits(text)) return Fail(*limit);

  PsdTextExportModel m;
  m.text = text;
  m.font_name = std::move(font_name);
  m.outline_flag = outline_flag;
  m.font_size = em;
  const float sized = std::max(s, 1.0f);
  const FaceLineMetrics metrics = face_line_metrics(*face, engine, sized);
  const float natural = metrics.ascent - metrics.descent + metrics.line_gap;
  // NaN is handled apart because std::clamp would pass it through. A spacing of 1.5 over a natural
  // height of 30 gives a leading of 45.
  const float factor = std::isnan(layer.line_spacing) ? 0.1f : std::clamp(layer.line_spacing, 0.1f, 100.0f);
  m.leading = std::isfinite(natural) && natural > 0 ? factor * natural : sized;
  // Thousandths of the em: a tracking of 2 at em 20 becomes 100.
  m.tracking = rounded_tracking(static_cast<double>(layer.tracking) / em * 1000.0);
  // Values 1 and 2 trade places between the two numberings. The index is in range because
  // params.align was limited to 0..3 above.
  static constexpr std::int64_t kJustification[4] = {0, 2, 1, 3};
  m.justification = kJustification[params.align];
  m.x = layer.position[0];
  m.y = layer.position[1];
  m.rotation = layer.rotation;
  m.width = std::max(layout->width, 1.0f);
  m.height = std::max(layout->height, 1.0f);
  m.ascent = layout->ascent;
  m.text_index = state.text_index;
  m.underline = layer.underline;
  // A wrap width that is absent, not finite, zero or negative makes shape type 0.
  const bool box = layer.wrap_width && std::isfinite(*layer.wrap_width) && *layer.wrap_width > 0;
  m.shape_type = box ? 1 : 0;
  m.color = layer.color;
  auto placement = psd_text_placement(m);
  if (!placement) return Fail(placement.error());

  // Counted again on the converted text, whose line breaks may differ from the layer's.
  const std::uint64_t units = text_utf16_units(to_engine_line_breaks(text));
  const std::uint64_t reserve = 2 * units + 1024;
  // Must precede the subtraction in the next call, which is unsigned and would wrap if the reserve
  // exceeded the room.
  if (reserve > room(state)) return Fail(kMetadataLimit);
  auto engine_data = write_engine_data_document(m, static_cast<std::size_t>(room(state) - reserve));
  if (!engine_data) return Fail(engine_data.error());
  const std::uint64_t reserved = engine_data->size() + reserve;
  if (reserved > room(state)) return Fail(kMetadataLimit);
  std::vector<std::uint8_t> block = write_psd_text_block(m, *placement, *engine_data);
  if (auto broken = verify_psd_text_block(block))
    return Fail(fmt::format("Editable PSD text cannot be reopened: {}", *broken));
  // Charged last, so a failed or skipped layer uses neither budget nor index. The charge is the
  // engine data plus the reserve, not the block's own size, and cannot exceed what remains.
  state.remaining -= reserved;
  ++state.text_index;
  return Block{std::move(block)};
}

std::expected<std::vector<std::optional<std::vector<std::uint8_t>>>, std::string> prepare_psd_text_blocks(
    std::span<const PsdTextExportLayer> layers, FontRegistry& registry) {
  // Sized up front so that results keep their layers' positions; entries without text stay empty.
  std::vector<std::optional<std::vector<std::uint8_t>>> out(layers.size());
  PsdTextExportState state;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (!layers[i].text) continue;
    auto block = prepare_psd_text_block(state, *layers[i].text, layers[i].engine, registry);
    if (!block) return std::unexpected(fmt::format("Text layer \"{}\": {}", layers[i].name, block.error()));
    out[i] = std::move(*block);
  }
  return out;
}

}  // namespace quoril
