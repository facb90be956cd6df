/*
 * Encodes and decodes the "KERN" entry, which began as a list of ids and grew by appending one
 * section per version. The encoder picks the lowest version that holds everything in use and
 * writes every section up to it, empty ones included. The decoder walks the same sections with a
 * shrinking span and stops after the entry's version, leaving trailing bytes unread. Two further
 * functions move the layer lists between the export sets and the form the entry carries. A new
 * section must go at the end of both encoder and decoder, under a new version number.
 */
#include "io/native/container/text_kerning_entry.h"

#include "records/record_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace quoril {

namespace {

constexpr char kKerningMagic[4] = {'K', 'E', 'R', 'N'};
// Magic, version and id count: the ids start at byte 10.
constexpr std::size_t kKerningHeaderSize = 4 + 2 + 4;
constexpr std::size_t kFocalRadiusSize = 8 + 4 + 4;
// The mixing whose modes work on linear values is written as linear light in the mixing byte,
// which older builds read (and refuse past 1), with a mark of its own after the last field.
constexpr std::uint8_t kLinearModesMixing = 2;

}  // namespace

// Counts and values are written as given, without checking them against the limits the decoder
// enforces. Callers have to stay inside those limits, or the entry will be refused as a whole when
// it is read.
std::vector<std::uint8_t> encode_text_kerning(std::span<const std::uint64_t> ids,
                                              std::span<const GradientFocalRadiusData> focal_radii,
                                              std::uint8_t color_mixing,
                                              std::span<const std::pair<std::uint64_t, float>> folder_fills,
                                              std::span<const ExportSetLayers> set_layers,
                                              std::span<const LayerKnockoutEntry> knockouts,
                                              bool bottom_is_background,
                                              std::span<const EffectShapeEntry> effect_shapes,
                                              bool effect_strength_in_colour) {
  std::vector<std::uint8_t> out;
  ByteVectorSink sink(out);
  RecordWriter w(sink);
  w.put(kKerningMagic, sizeof kKerningMagic);
  const bool cones = std::any_of(focal_radii.begin(), focal_radii.end(), [](const auto& e) { return e.cone; });
  const bool linear_modes = color_mixing == kLinearModesMixing;
  const bool glow_gradients =
      std::any_of(effect_shapes.begin(), effect_shapes.end(), [](const auto& e) { return !e.gradient.empty(); });
  // Tested from the newest feature down, so the first match is the highest version needed. A
  // document with only knockouts gets version 7: its focal circle, folder fill and export set
  // counts are written as 0 and its mixing byte as 0, then the knockouts follow. A new feature
  // belongs at the top of this chain, otherwise an older feature would win and its section would
  // be cut off.
  const std::uint16_t version = effect_strength_in_colour ? 12
                                : glow_gradients          ? 11
                                : !effect_shapes.empty()   ? 10
                                : linear_modes          ? 9
                                : !bottom_is_background ? 8
                                : !knockouts.empty()      ? 7
                                : !set_layers.empty()   ? 6
                                : !folder_fills.empty() ? 5
                                : cones                 ? 4
                                : color_mixing != 0     ? 3
                                : focal_radii.empty()   ? 1
                                                        : 2;
  w.put_value(version);
  w.put_value(static_cast<std::uint32_t>(ids.size()));
  for (std::uint64_t id : ids) w.put_value(id);
  // Each of these returns ends the entry after the last section its version has, so the order of
  // the sections below is the order of the versions.
  if (version < 2) return out;
  w.put_value(static_cast<std::uint32_t>(focal_radii.size()));
  for (const GradientFocalRadiusData& e : focal_radii) {
    w.put_value(e.obj_id);
    w.put_value(e.row);
    w.put_value(e.radius);
  }
  if (version < 3) return out;
  // Mixing 2 goes out as 0 here and gets its mark in the version 9 section; the decoder joins the
  // two again.
  w.put_value(static_cast<std::uint8_t>(linear_modes ? 0 : color_mixing));
  if (version < 4) return out;
  // The cone marks form a run of their own after the mixing byte, one per focal circle in the same
  // order, so the 16-byte circle records of version 2 keep their size. Without focal circles
  // nothing is written here.
  for (const GradientFocalRadiusData& e : focal_radii) w.put_value(static_cast<std::uint8_t>(e.cone ? 1 : 0));
  if (version < 5) return out;
  w.put_value(static_cast<std::uint32_t>(folder_fills.size()));
  for (const auto& [id, fill] : folder_fills) {
    w.put_value(id);
    w.put_value(fill);
  }
  if (version < 6) return out;
  w.put_value(static_cast<std::uint32_t>(set_layers.size()));
  for (const ExportSetLayers& set : set_layers) {
    w.put_value(set.set_id);
    w.put_value(static_cast<std::uint32_t>(set.layers.size()));
    for (const std::uint64_t id : set.layers) w.put_value(id);
  }
  if (version < 7) return out;
  w.put_value(static_cast<std::uint32_t>(knockouts.size()));
  for (const LayerKnockoutEntry& k : knockouts) {
    w.put_value(k.layer_id);
    w.put_value(k.knockout);
    w.put_value(k.fill);
  }
  if (version < 8) return out;
  // The sense is inverted: 0 stands for the default, true, so versions above 8 that don't use this
  // setting carry a 0.
  w.put_value(static_cast<std::uint8_t>(bottom_is_background ? 0 : 1));
  if (version < 9) return out;
  w.put_value(static_cast<std::uint8_t>(linear_modes ? 1 : 0));
  if (version < 10) return out;
  w.put_value(static_cast<std::uint32_t>(effect_shapes.size()));
  for (const EffectShapeEntry& e : effect_shapes) {
    w.put_value(e.layer_id);
    w.put_value(e.kind);
    w.put_value(e.index);
    w.put_value(e.range);
    // One byte holds both presence and smoothing: 0 is no contour, 1 a plain one, 2 an
    // anti-aliased one. The table follows only for 1 and 2, so shape records vary in length.
    w.put_value(static_cast<std::uint8_t>(!e.contour ? 0 : e.contour->anti_aliased ? 2 : 1));
    if (e.contour) w.put(e.contour->table.data(), e.contour->table.size());
  }
  if (version < 11) return out;
  // Gradients come after all the shapes instead of inside them, which leaves the version 10
  // section unchanged. They are matched to their shapes by position alone, so both loops must run
  // over the list in the same order.
  for (const EffectShapeEntry& e : effect_shapes) {
    // The stop count has to fit one byte, and the decoder takes 0 for no gradient but refuses a
    // single stop.
    w.put_value(static_cast<std::uint8_t>(e.gradient.size()));
    for (const EffectGradientStopWire& stop : e.gradient) {
      w.put_value(stop.position);
      w.put(stop.color.data(), 3);
      w.put_value(stop.opacity);
    }
  }
  if (version < 12) return out;
  w.put_value(static_cast<std::uint8_t>(effect_strength_in_colour ? 1 : 0));
  return out;
}

// Every count is checked against its limit and against the bytes left before anything is sized or
// copied from it. Any failure discards the whole entry, including the sections already read, so
// the caller never gets a partly filled result.
std::expected<ObjectEntryLists, std::string> decode_text_kerning(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 6) return std::unexpected("too short");
  if (std::memcmp(bytes.data(), kKerningMagic, sizeof kKerningMagic) != 0)
    return std::unexpected("not a kerning entry");
  std::uint16_t version = 0;
  std::memcpy(&version, bytes.data() + 4, sizeof version);
  // Versions above 12 are accepted: the sections known here are read and the rest is ignored.
  if (version == 0) return std::unexpected(fmt::format("version {} is not known", version));
  if (bytes.size() < kKerningHeaderSize) return std::unexpected("too short");
  std::uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 6, sizeof count);
  if (count > kTextKerningIdLimit)
    return std::unexpected(fmt::format("{} ids is more than the limit of {}", count, kTextKerningIdLimit));
  // Dividing the available bytes avoids multiplying an unchecked count. A 26-byte entry has 16
  // bytes after the header, so it can hold 2 ids and a count of 3 is refused.
  if ((bytes.size() - kKerningHeaderSize) / sizeof(std::uint64_t) < count)
    return std::unexpected(fmt::format("{} bytes hold fewer ids than the count {}", bytes.size(), count));
  ObjectEntryLists out;
  out.kerning_off.resize(count);
  // The copy is skipped for zero ids because an empty vector may have a null data pointer, which
  // memcpy must not be given.
  if (count) std::memcpy(out.kerning_off.data(), bytes.data() + kKerningHeaderSize, count * sizeof(std::uint64_t));
  if (version < 2) return out;
  std::span<const std::uint8_t> rest = bytes.subspan(kKerningHeaderSize + std::size_t(count) * sizeof(std::uint64_t));
  if (rest.size() < 4) return std::unexpected("too short");
  std::uint32_t circles = 0;
  std::memcpy(&circles, rest.data(), sizeof circles);
  if (circles > kFocalRadiusLimit)
    return std::unexpected(fmt::format("{} focal circles is more than the limit of {}", circles, kFocalRadiusLimit));
  rest = rest.subspan(4);
  if (rest.size() / kFocalRadiusSize < circles)
    return std::unexpected(fmt::format("{} bytes hold fewer focal circles than the count {}", bytes.size(), circles));
  out.focal_radii.resize(circles);
  // The fields are copied out one by one because the records are packed and may lie unaligned in
  // the buffer.
  for (GradientFocalRadiusData& e : out.focal_radii) {
    std::memcpy(&e.obj_id, rest.data(), 8);
    std::memcpy(&e.row, rest.data() + 8, 4);
    std::memcpy(&e.radius, rest.data() + 12, 4);
    rest = rest.subspan(kFocalRadiusSize);
  }
  if (version < 3) return out;
  if (rest.empty()) return std::unexpected("too short");
  if (rest[0] > 1) return std::unexpected(fmt::format("colour mixing {} is not known", rest[0]));
  out.color_mixing = rest[0];
  if (version < 4) return out;
  // The mixing byte is stepped over only now, after the version check. The later one-byte sections
  // do the same, so at each of those returns the span still starts at the byte just read.
  rest = rest.subspan(1);
  if (rest.size() < out.focal_radii.size())
    return std::unexpected(fmt::format("{} bytes hold fewer cone marks than the {} focal circles", bytes.size(),
                                       out.focal_radii.size()));
  for (std::size_t i = 0; i < out.focal_radii.size(); ++i) {
    if (rest[i] > 1) return std::unexpected(fmt::format("cone mark {} is not known", rest[i]));
    out.focal_radii[i].cone = rest[i] == 1;
  }
  if (version < 5) return out;
  rest = rest.subspan(out.focal_radii.size());
  if (rest.size() < 4) return std::unexpected("too short");
  std::uint32_t fills = 0;
  std::memcpy(&fills, rest.data(), sizeof fills);
  if (fills > kFolderFillLimit)
    return std::unexpected(fmt::format("{} folder fills is more than the limit of {}", fills, kFolderFillLimit));
  rest = rest.subspan(4);
  constexpr std::size_t kFolderFillSize = 8 + 4;
  if (rest.size() / kFolderFillSize < fills)
    return std::unexpected(fmt::format("{} bytes hold fewer folder fills than the count {}", bytes.size(), fills));
  out.folder_fills.resize(fills);
  for (auto& [id, fill] : out.folder_fills) {
    std::memcpy(&id, rest.data(), 8);
    std::memcpy(&fill, rest.data() + 8, 4);
    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    if (!(fill >= 0.0f && fill <= 1.0f))
      return std::unexpected(fmt::format("folder {} has a Fill of {}, outside 0 to 1", id, fill));
    rest = rest.subspan(kFolderFillSize);
  }
  if (version < 6) return out;
  if (rest.size() < 4) return std::unexpected("too short");
  std::uint32_t sets = 0;
  std::memcpy(&sets, rest.data(), sizeof sets);
  if (sets > kExportSetLayerSetsLimit)
    return std::unexpected(fmt::format("{} export sets is more than the limit of {}", sets, kExportSetLayerSetsLimit));
  rest = rest.subspan(4);
  // Sets differ in length, so the total cannot be checked up front as it is for the fixed-size
  // lists. The limit above bounds this allocation, and each set checks its own bytes in the loop.
  out.export_set_layers.resize(sets);
  for (ExportSetLayers& set : out.export_set_layers) {
    if (rest.size() < 12) return std::unexpected("too short");
    std::uint32_t layers = 0;
    std::memcpy(&set.set_id, rest.data(), 8);
    std::memcpy(&layers, rest.data() + 8, 4);
    if (layers > kExportSetLayersLimit)
      return std::unexpected(fmt::format("export set {} takes {} layers, more than the limit of {}", set.set_id, layers,
                                         kExportSetLayersLimit));
    // Past the set's id and layer count, the span starts at its layer ids, so the check below
    // measures only the bytes available for them.
    rest = rest.subspan(12);
    if (rest.size() / sizeof(std::uint64_t) < layers)
      return std::unexpected(fmt::format("{} bytes hold fewer layers than export set {} takes", bytes.size(), set.set_id));
    set.layers.resize(layers);
    if (layers) std::memcpy(set.layers.data(), rest.data(), std::size_t(layers) * sizeof(std::uint64_t));
    rest = rest.subspan(std::size_t(layers) * sizeof(std::uint64_t));
  }
  if (version < 7) return out;
  if (rest.size() < 4) return std::unexpected("too short");
  std::uint32_t knockouts = 0;
  std::memcpy(&knockouts, rest.data(), sizeof knockouts);
  if (knockouts > kLayerKnockoutLimit)
    return std::unexpected(
        fmt::format("{} knockout layers is more than the limit of {}", knockouts, kLayerKnockoutLimit));
  rest = rest.subspan(4);
  constexpr std::size_t kKnockoutSize = 8 + 1 + 4;
  if (rest.size() / kKnockoutSize < knockouts)
    return std::unexpected(
        fmt::format("{} bytes hold fewer knockout layers than the count {}", bytes.size(), knockouts));
  out.knockouts.resize(knockouts);
  // Packed 13-byte records: the layer id at 0, the knockout at 8 and the fill at 9. A knockout of
  // 0 is refused, since a layer without one has no place in the list.
  for (LayerKnockoutEntry& k : out.knockouts) {
    std::memcpy(&k.layer_id, rest.data(), 8);
    k.knockout = rest[8];
    std::memcpy(&k.fill, rest.data() + 9, 4);
    if (k.knockout < 1 || k.knockout > 2)
      return std::unexpected(fmt::format("layer {} has a knockout {} that is not known", k.layer_id, k.knockout));
    if (!(k.fill >= 0.0f && k.fill <= 1.0f))
      return std::unexpected(fmt::format("layer {} has a Fill of {}, outside 0 to 1", k.layer_id, k.fill));
    rest = rest.subspan(kKnockoutSize);
  }
  if (version < 8) return out;
  if (rest.empty()) return std::unexpected("too short");
  if (rest[0] > 1) return std::unexpected(fmt::format("the Background byte {} is not known", rest[0]));
  out.bottom_is_background = rest[0] == 0;
  if (version < 9) return out;
  rest = rest.subspan(1);
  if (rest.empty()) return std::unexpected("too short");
  if (rest[0] > 1) return std::unexpected(fmt::format("the linear modes mark {} is not known", rest[0]));
  // The encoder pairs the mark only with a mixing byte of 0, so a 1 in both places contradicts
  // itself and is treated as damage.
  if (rest[0] == 1 && out.color_mixing != 0)
    return std::unexpected(fmt::format("the linear modes mark is set on colour mixing {}", out.color_mixing));
  // Restores the value the encoder split: byte 0 with mark 1 becomes mixing 2, while byte 0 with
  // mark 0 stays 0.
  if (rest[0] == 1) out.color_mixing = kLinearModesMixing;
  if (version < 10) return out;
  rest = rest.subspan(1);
  if (rest.size() < 4) return std::unexpected("too short");
  std::uint32_t shapes = 0;
  std::memcpy(&shapes, rest.data(), sizeof shapes);
  if (shapes > kEffectShapeLimit)
    return std::unexpected(fmt::format("{} glow shapes is more than the limit of {}", shapes, kEffectShapeLimit));
  rest = rest.subspan(4);
  constexpr std::size_t kShapeSize = 8 + 1 + 4 + 4 + 1;
  // This counts only the fixed 18 bytes of each shape, a lower bound that keeps the resize in
  // proportion to the input. Contour tables come on top of it.
  if (rest.size() / kShapeSize < shapes)
    return std::unexpected(fmt::format("{} bytes hold fewer glow shapes than the count {}", bytes.size(), shapes));
  out.effect_shapes.resize(shapes);
  for (EffectShapeEntry& e : out.effect_shapes) {
    // Needed again for each shape, because the tables of earlier shapes use up bytes the first
    // check counted. Two shapes in 36 bytes pass that check, but if the first has a contour, its
    // table cannot fit in the 18 bytes left.
    if (rest.size() < kShapeSize)
      return std::unexpected(fmt::format("{} bytes hold fewer glow shapes than the count {}", bytes.size(), shapes));
    std::memcpy(&e.layer_id, rest.data(), 8);
    e.kind = rest[8];
    std::memcpy(&e.index, rest.data() + 9, 4);
    std::memcpy(&e.range, rest.data() + 13, 4);
    const std::uint8_t mark = rest[17];
    // The span moves past the fixed part before the checks, so when a contour follows, its table
    // starts at the front.
    rest = rest.subspan(kShapeSize);
    if (e.kind > kShapedInnerGlow) return std::unexpected(fmt::format("glow kind {} is not known", e.kind));
    if (!(e.range >= 0.01f && e.range <= 1.0f))
      return std::unexpected(fmt::format("a glow has a range of {}, outside 0.01 to 1", e.range));
    if (mark > 2) return std::unexpected(fmt::format("a glow's contour mark {} is not known", mark));
    // Without a contour the optional stays empty and no table bytes follow, so the next shape
    // starts right here.
    if (mark == 0) continue;
    if (rest.size() < 256)
      return std::unexpected(fmt::format("{} bytes hold fewer glow shapes than the count {}", bytes.size(), shapes));
    e.contour.emplace();
    std::memcpy(e.contour->table.data(), rest.data(), 256);
    e.contour->anti_aliased = mark == 2;
    rest = rest.subspan(256);
  }
  if (version < 11) return out;
  constexpr std::size_t kStopSize = 4 + 3 + 4;
  // Runs over the shapes just read, with no count of its own: each shape has a stop count byte,
  // even when it is 0.
  for (EffectShapeEntry& e : out.effect_shapes) {
    if (rest.empty()) return std::unexpected("too short");
    const std::size_t stops = rest[0];
    rest = rest.subspan(1);
    if (stops == 1 || stops > kGlowGradientStopLimit)
      return std::unexpected(fmt::format("a glow's gradient has {} stops, not 0 or 2 to {}", stops, kGlowGradientStopLimit));
    // A stop takes 11 bytes: position at 0, three colour bytes at 4 and opacity at 7.
    if (rest.size() / kStopSize < stops)
      return std::unexpected(fmt::format("{} bytes hold fewer gradient stops than a glow's count {}", bytes.size(), stops));
    e.gradient.resize(stops);
    // Starts at the lowest valid position, so the first stop always passes the order test. Equal
    // positions are allowed: 0, 0.5, 0.5, 1 is accepted, while 0.5 followed by 0.4 is refused.
    float before = 0.0f;
    for (EffectGradientStopWire& stop : e.gradient) {
      std::memcpy(&stop.position, rest.data(), 4);
      std::memcpy(stop.color.data(), rest.data() + 4, 3);
      std::memcpy(&stop.opacity, rest.data() + 7, 4);
      rest = rest.subspan(kStopSize);
      // The range test comes before the order test and also rejects NaN, which would slip through
      // the plain less-than below.
      if (!(stop.position >= 0.0f && stop.position <= 1.0f) || !(stop.opacity >= 0.0f && stop.opacity <= 1.0f))
        return std::unexpected(fmt::format("a glow's gradient stop at {} with opacity {} is outside 0 to 1",
                                           stop.position, stop.opacity));
      // The glow is drawn only from stops in order, so a list out of order is damage here, not
      // a stack refused when it is drawn.
      if (stop.position < before)
        return std::unexpected(fmt::format("a glow's gradient stop at {} comes after one at {}", stop.position, before));
      before = stop.position;
    }
  }
  if (version < 12) return out;
  if (rest.empty()) return std::unexpected("too short");
  if (rest[0] > 1) return std::unexpected(fmt::format("the effect strength mark {} is not known", rest[0]));
  // The encoder picks version 12 only when this is true, but a 0 is still accepted and means the
  // default.
  out.effect_strength_in_colour = rest[0] == 1;
  return out;
}

// Collects the layer lists for the encoder. Sets with no layers are left out, so a document where
// no set has any yields an empty list and does not raise the entry's version.
std::vector<ExportSetLayers> export_set_layers_of(const Deliverables& deliverables) {
  std::vector<ExportSetLayers> out;
  for (const ExportSet& set : deliverables.sets)
    if (!set.layers.empty()) out.push_back({set.id, set.layers});
  return out;
}

// Puts decoded lists back by set id. An id that matches no set is ignored, and sets that are not
// listed keep the layers they have. If the same set is listed twice, the later list replaces the
// earlier one.
void attach_export_set_layers(Deliverables& deliverables, std::span<const ExportSetLayers> set_layers) {
  for (const ExportSetLayers& listed : set_layers)
    for (ExportSet& set : deliverables.sets)
      // Only an objects set takes layers; the list of any other kind of set is damage left aside.
      if (set.id == listed.set_id && std::holds_alternative<std::vector<std::uint64_t>>(set.scope)) {
        // A repeated or zero id names no second layer: it is left out, as the set's checks ask.
        set.layers.clear();
        // The first occurrence keeps its place, so the order of the list survives: 5, 0, 5, 7
        // becomes 5, 7.
        for (const std::uint64_t id : listed.layers)
          if (id != 0 && std::ranges::find(set.layers, id) == set.layers.end()) set.layers.push_back(id);
      }
}

}  // namespace quoril
