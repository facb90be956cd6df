// Fuzz target for the PSD reader: every input ends in layers and folders that fit the canvas
// (canvas-size pixels, none for adjustment layers, canvas-size masks, member and parent
// indices inside their lists) or in a failure text. Read again keeping layers within their
// bounds, it opens too, every plane fits its bounds inside the canvas, and widened back to
// the canvas each shows what the canvas layout read (alpha, colour where alpha is not zero,
// masks); read a third time with the plain layers decoded only when asked, those are the
// bounds layout's bytes, and a file that layout refuses fails there too. Seeds are written by our own PSD writer:
// folders, masks, adjustment layers, effects, vector masks, shapes without pixels, Unicode
// names, deep layers.
#include "fuzz_driver.h"
#include "descriptor/big_endian_out.h"
#include "descriptor/descriptor_writer.h"
#include "io/psd/psd_reader.h"
#include "io/psd/psd_adjustment_blocks.h"
#include "io/psd/psd_effects_export.h"
#include "io/psd/psd_writer.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <tuple>

namespace {

// Read again with the plain layers' pixels decoded only when asked, each such layer decoded
// into one plane used again: every layer is what the bounds layout read (the same bounds, the
// same bytes), or, where that read failed, the file fails too, on the read or on a decode.
void check_later_pixels(std::span<const uint8_t> file, const quoril::PsdDocument* bounded) {
  using namespace quoril;
  auto later = read_psd_document(file, {}, 0, PsdLayout::Bounds, PsdSource::Kept, PsdPixels::Later);
  if (!later) {
    if (later.error().empty() || bounded) std::abort();
    return;
  }
  if (bounded && later->tree.layers.size() != bounded->tree.layers.size()) std::abort();
  std::vector<uint8_t> plane(7, 1);  // starts holding bytes of its own, as a plane used again does
  for (std::size_t i = 0; i < later->tree.layers.size(); ++i) {
    const PsdImportLayer& got = later->tree.layers[i];
    if (got.later) {
      if (!got.pixels.empty() || !got.bounds) std::abort();
      auto decoded = decode_psd_later_pixels(*got.later, plane);
      // The same rows a band at a time (bands of 7, then the rest): the same bytes, or a failure
      // where the whole plane fails.
      const std::uint64_t row = std::uint64_t{got.bounds->width} * 4;
      std::vector<uint8_t> bands(plane.size(), 3);
      bool band_failed = false;
      for (std::uint64_t first = 0; row && first < got.bounds->height && !band_failed; first += 7) {
        const std::uint64_t rows = std::min<std::uint64_t>(7, got.bounds->height - first);
        auto band = decode_psd_later_rows(*got.later, first, std::span<uint8_t>(bands).subspan(first * row, rows * row));
        band_failed = !band;
        if (band_failed && band.error().empty()) std::abort();
      }
      // And into runs, as tiles take them: the columns split at a third of the width, each
      // part into memory of its own width. The same bytes, or a failure where the bands fail.
      bool runs_failed = false;
      std::vector<uint8_t> runs;
      if (row && psd_later_rows_into_runs(*got.later)) {
        const std::uint64_t w = got.bounds->width, h = got.bounds->height, split = w / 3;
        std::vector<uint8_t> left(split * h * 4, 5), right((w - split) * h * 4, 5);
        for (std::uint64_t first = 0; first < h && !runs_failed; first += 7) {
          const std::uint64_t rows = std::min<std::uint64_t>(7, h - first);
          std::vector<PsdRowRun> into;
          if (split) into.push_back({left.data() + first * split * 4, split * 4, 0});
          into.push_back({right.data() + first * (w - split) * 4, (w - split) * 4, split});
          auto done = decode_psd_later_rows_into(*got.later, first, rows, into);
          runs_failed = !done;
          if (runs_failed && done.error().empty()) std::abort();
        }
        if (runs_failed != band_failed) std::abort();
        for (std::uint64_t y = 0; y < h && !runs_failed; ++y) {
          runs.insert(runs.end(), left.begin() + std::ptrdiff_t(y * split * 4), left.begin() + std::ptrdiff_t((y + 1) * split * 4));
          runs.insert(runs.end(), right.begin() + std::ptrdiff_t(y * (w - split) * 4),
                      right.begin() + std::ptrdiff_t((y + 1) * (w - split) * 4));
        }
      }
      if (!decoded) {
        if (decoded.error().empty() || bounded || (row && !band_failed)) std::abort();
        return;
      }
      if (band_failed || (row && bands != plane)) std::abort();
      if (!runs.empty() && runs != plane) std::abort();
    }
    if (!bounded) continue;
    const PsdImportLayer& want = bounded->tree.layers[i];
    if (got.bounds != want.bounds || (got.later ? plane : got.pixels) != want.pixels) std::abort();
  }
  if (!bounded) std::abort();  // the bounds layout refused what this read and decoded whole
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace quoril;
  auto doc = read_psd_document(std::span<const uint8_t>(data, size));
  if (!doc) {
    if (doc.error().empty()) std::abort();
    // A file too big for the canvas layout may still open keeping layers within their bounds:
    // such large canvases of many layers are what decoding pixels later is for.
    auto bounded = read_psd_document(std::span<const uint8_t>(data, size), {}, 0, PsdLayout::Bounds);
    if (!bounded && bounded.error().empty()) std::abort();
    check_later_pixels(std::span<const uint8_t>(data, size), bounded ? &*bounded : nullptr);
    return 0;
  }
  const std::uint64_t plane = std::uint64_t{doc->header.width} * doc->header.height;
  const auto mask_fits = [&](const std::optional<PsdMaskPlane>& m) { return !m || m->plane.size() == plane; };
  if (doc->tree.layers.empty()) std::abort();
  for (const PsdImportLayer& l : doc->tree.layers)
    if ((l.adjustment ? !l.pixels.empty() : l.pixels.size() != plane * 4) || !mask_fits(l.mask) || l.name.empty())
      std::abort();
  for (std::size_t j = 0; j < doc->tree.folders.size(); ++j) {
    const PsdImportFolder& f = doc->tree.folders[j];
    if (!mask_fits(f.mask) || (f.parent && *f.parent <= j)) std::abort();
    for (std::size_t member : f.layers)
      if (member >= doc->tree.layers.size()) std::abort();
  }
  auto bounded = read_psd_document(std::span<const uint8_t>(data, size), {}, 0, PsdLayout::Bounds);
  if (!bounded || bounded->tree.layers.size() != doc->tree.layers.size() ||
      bounded->tree.folders.size() != doc->tree.folders.size())
    std::abort();
  const std::uint32_t w = doc->header.width, h = doc->header.height;
  const auto fits = [&](const std::optional<PsdPlaneBounds>& b, std::size_t bytes, std::size_t bpp) {
    return !b || (b->left <= w && b->top <= h && b->width <= w - b->left && b->height <= h - b->top &&
                  bytes == std::size_t{b->width} * b->height * bpp);
  };
  const auto same_mask = [&](std::optional<PsdMaskPlane> got, const std::optional<PsdMaskPlane>& want) {
    if (got.has_value() != want.has_value()) return false;
    if (!got) return true;
    if (!fits(got->bounds, got->plane.size(), 1) || !widen_psd_mask(*got, w, h)) return false;
    return got->plane == want->plane;
  };
  for (std::size_t i = 0; i < doc->tree.layers.size(); ++i) {
    PsdImportLayer got = bounded->tree.layers[i];
    const PsdImportLayer& want = doc->tree.layers[i];
    if (!fits(got.bounds, got.pixels.size(), 4) || !same_mask(got.mask, want.mask) ||
        !same_mask(got.painted_mask, want.painted_mask))
      std::abort();
    got.mask.reset();
    got.painted_mask.reset();
    if (!widen_psd_layer(got, w, h) || got.pixels.size() != want.pixels.size()) std::abort();
    for (std::size_t k = 0; k < want.pixels.size(); k += 4)
      if (got.pixels[k + 3] != want.pixels[k + 3] ||
          (want.pixels[k + 3] != 0 && !std::equal(&got.pixels[k], &got.pixels[k + 3], &want.pixels[k])))
        std::abort();
  }
  for (std::size_t j = 0; j < doc->tree.folders.size(); ++j)
    if (!same_mask(bounded->tree.folders[j].mask, doc->tree.folders[j].mask)) std::abort();
  check_later_pixels(std::span<const uint8_t>(data, size), &*bounded);
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril;
  std::vector<std::vector<uint8_t>> seeds;
  const std::uint32_t w = 6, h = 4;
  PsdWriterLayer layer;
  layer.name = "Ink";
  layer.rgba.assign(3 * 2 * 4, 0);
  for (std::size_t i = 0; i < layer.rgba.size(); ++i) layer.rgba[i] = static_cast<uint8_t>(i * 37);
  layer.top = 1;
  layer.left = 2;
  layer.bottom = 3;
  layer.right = 5;
  layer.mask.assign(std::size_t{w} * h, 200);
  PsdWriterLayer plain;
  plain.name = "Flat";
  plain.rgba.assign(std::size_t{w} * h * 4, 90);
  plain.bottom = h;
  plain.right = w;
  PsdWriterFolder folder{"Group", 26, 0.5f, true, false, std::vector<uint8_t>(std::size_t{w} * h, 30), false};
  const std::vector<uint8_t> merged(std::size_t{w} * h * 4, 120);
  const std::vector<PsdSectionRecord> nested{plain, PsdDivider{}, layer, PsdDivider{}, plain, folder, folder};
  if (auto f = write_psd_document(w, h, 72.0f, {}, nested, merged)) seeds.push_back(*f);
  if (auto f = write_psd_document(w, h, 300.0f, std::vector<uint8_t>(12, 7), {}, merged)) seeds.push_back(*f);
  // Effects and a vector mask beside a painted mask.
  {
    LayerEffects fx;
    fx.drop_shadows = {{{0, 0, 0}, BlendMode::Multiply, 0.8f, 120, 1, 0.2f, 1}};
    fx.strokes = {{{255, 0, 0}, BlendMode::Normal, 1, 1, 2}};
    fx.outer_glow = EffectGlowWire{{255, 255, 0}, 0, {0.5f, 0, 2}};
    PsdWriterLayer styled = layer;
    styled.effects_block = *write_psd_layer_effects(fx);
    styled.vector_mask = PsdVectorMask{};
    styled.vector_mask->subpaths = {{{{{1, 1}, {1, 1}, {2, 1}, false}, {{4, 3}, {4, 3}, {4, 3}, true}}, true}};
    styled.vector_mask->component_ops = {1};
    styled.vector_mask->record_words = {1};
    styled.vector_mask->subpath_ids = {0};
    styled.vector_mask->feather = 1.5;
    styled.painted_mask.assign(std::size_t{w} * h, 60);
    if (auto f = write_psd_document(w, h, 72.0f, {}, std::vector<PsdSectionRecord>{plain, styled}, merged))
      seeds.push_back(*f);
  }
  // Effects our writer does not make: a drop shadow and a glow shaped by a contour (smooth, then
  // a corner), and a satin mapped by one, so the contour and satin readers are reached.
  {
    std::vector<uint8_t> fx;
    quoril::put32(fx, 0);
    quoril::put32(fx, 16);
    write_descriptor_class(fx, "null", 4);
    write_descriptor_bool(fx, "masterFXSwitch", true);
    const auto contour = [&](std::string_view key) {
      write_descriptor_object(fx, key, "ShpC", 1);
      write_descriptor_list(fx, "Crv ", 3);
      for (const auto& [x, y, smooth] : {std::tuple{0.0, 0.0, true}, {128.0, 255.0, false}, {255.0, 40.0, true}}) {
        fx.insert(fx.end(), {'O', 'b', 'j', 'c'});
        write_descriptor_class(fx, "CrPt", 3);
        write_descriptor_double(fx, "Hrzn", x);
        write_descriptor_double(fx, "Vrtc", y);
        write_descriptor_bool(fx, "Cnty", smooth);
      }
    };
    write_descriptor_object(fx, "DrSh", "DrSh", 7);
    write_descriptor_bool(fx, "enab", true);
    write_descriptor_rgb(fx, "Clr ", 0, 0, 0);
    write_descriptor_enum(fx, "Md  ", "BlnM", "Mltp");
    write_descriptor_unit_float(fx, "Opct", "#Prc", 75);
    write_descriptor_unit_float(fx, "Dstn", "#Pxl", 2);
    write_descriptor_unit_float(fx, "blur", "#Pxl", 2);
    contour("TrnS");
    write_descriptor_object(fx, "OrGl", "OrGl", 4);
    write_descriptor_bool(fx, "enab", true);
    write_descriptor_enum(fx, "Md  ", "BlnM", "Scrn");
    write_descriptor_rgb(fx, "Clr ", 255, 255, 0);
    contour("TrnS");
    write_descriptor_object(fx, "ChFX", "ChFX", 9);
    write_descriptor_bool(fx, "enab", true);
    write_descriptor_enum(fx, "Md  ", "BlnM", "Mltp");
    write_descriptor_rgb(fx, "Clr ", 0, 0, 255);
    write_descriptor_unit_float(fx, "Opct", "#Prc", 50);
    write_descriptor_unit_float(fx, "lagl", "#Ang", 30);
    write_descriptor_unit_float(fx, "Dstn", "#Pxl", 2);
    write_descriptor_unit_float(fx, "blur", "#Pxl", 1);
    write_descriptor_bool(fx, "Invr", true);
    contour("MpgS");
    while (fx.size() % 4) fx.push_back(0);
    PsdWriterLayer shaped = layer;
    shaped.effects_block = std::move(fx);
    if (auto f = write_psd_document(w, h, 72.0f, {}, std::vector<PsdSectionRecord>{plain, shaped}, merged))
      seeds.push_back(*f);
  }
  // Glows coloured by gradients, as the writer puts them.
  {
    LayerEffects fx;
    fx.outer_glow = EffectGlowWire{{255, 0, 0}, 0, {1, 0, 3}};
    fx.outer_glow->gradient = {{0, {255, 0, 0}, 1}, {0.5f, {0, 255, 0}, 0.5f}, {1, {0, 0, 255}, 0.1f}};
    fx.inner_glows = {EffectInnerGlowWire{{0, 0, 255}, 0, 1, 0, 2}};
    fx.inner_glows[0].gradient = fx.outer_glow->gradient;
    PsdWriterLayer glowing = layer;
    glowing.effects_block = *write_psd_layer_effects(fx);
    if (auto f = write_psd_document(w, h, 72.0f, {}, std::vector<PsdSectionRecord>{plain, glowing}, merged))
      seeds.push_back(*f);
  }
  // A group with effects of its own over a layer with effects and a clipped one, inside another
  // group: its effects are drawn from what it shows and laid around it.
  {
    LayerEffects fx;
    fx.drop_shadows = {{{0, 0, 0}, BlendMode::Multiply, 0.8f, 120, 1, 0.2f, 1}};
    fx.color_overlays = {{{0, 200, 0}, BlendMode::Normal, 0.5f}};
    PsdWriterLayer styled = layer;
    styled.effects_block = *write_psd_layer_effects(fx);
    PsdWriterLayer clipped = plain;
    clipped.clipped = true;
    PsdWriterFolder shadowed = folder;
    shadowed.blend_mode = 0;
    shadowed.effects_block = *write_psd_layer_effects(fx);
    const std::vector<PsdSectionRecord> groups{plain, PsdDivider{}, PsdDivider{}, styled, clipped, shadowed, folder};
    if (auto f = write_psd_document(w, h, 72.0f, {}, groups, merged)) seeds.push_back(*f);
  }
  // Adjustment layers of several kinds, fixed records and descriptors.
  std::vector<PsdSectionRecord> adjustments{plain};
  LevelsData levels{0.1f, 0.9f, 1.5f, 0.0f, 1.0f};
  for (const AdjustmentKind& kind : {AdjustmentKind{levels}, AdjustmentKind{HslData{20.0f, 0.1f, 0.0f}},
                                     AdjustmentKind{ModernBrightnessContrastData{10, 20, false}},
                                     AdjustmentKind{BlackWhiteData{}}, AdjustmentKind{InvertData{}}}) {
    PsdWriterLayer a;
    a.name = "Adjust";
    a.adjustment = true;
    a.adjustment_blocks = encode_psd_adjustment_layer(kind);
    a.mask.assign(std::size_t{w} * h, 99);
    adjustments.emplace_back(std::move(a));
  }
  if (auto f = write_psd_document(w, h, 72.0f, {}, adjustments, merged)) seeds.push_back(*f);
  // A shape stored without pixels: a solid fill, its path and its rendering as the mask,
  // under a name only the Unicode name block holds.
  {
    PsdWriterLayer shape;
    shape.name = "Фон 👽 and a name past thirty-one bytes";
    shape.fill_block = encode_psd_solid_fill({200, 10, 10, 255});
    shape.vector_mask = PsdVectorMask{};
    shape.vector_mask->subpaths = {{{{{1, 1}, {1, 1}, {1, 1}, false}, {{5, 1}, {5, 1}, {5, 1}, false},
                                     {{3, 3}, {3, 3}, {3, 3}, false}},
                                    true}};
    shape.vector_mask->component_ops = {1};
    shape.vector_mask->record_words = {1};
    shape.vector_mask->subpath_ids = {0};
    shape.mask.assign(std::size_t{w} * h, 255);
    if (auto f = write_psd_document(w, h, 72.0f, {}, std::vector<PsdSectionRecord>{plain, shape}, merged))
      seeds.push_back(*f);
  }
  // A 16-bit greyscale document whose layers lie in an "Lr16" block, with a ZIP channel.
  std::vector<uint8_t> deep;
  for (char c : std::string_view("8BPS")) deep.push_back(static_cast<uint8_t>(c));
  put16(deep, 1);
  deep.insert(deep.end(), 6, 0);
  put16(deep, 2);
  put32(deep, 1);
  put32(deep, 2);
  put16(deep, 16);
  put16(deep, 1);
  put32(deep, 0);
  put32(deep, 0);
  std::vector<uint8_t> info;
  put16(info, 1);
  for (std::uint32_t v : {0u, 0u, 1u, 2u}) put32(info, v);
  put16(info, 2);
  const std::vector<uint8_t> grey{0, 0, 0x80, 0x00, 0xFF, 0xFF};
  const std::vector<uint8_t> zipped{0, 2, 0x78, 0x9C, 0xFB, 0xFF, 0x9F, 0x81, 0x01, 0x00, 0x06, 0xFD, 0x01, 0xFF};
  put16(info, 0);
  put32(info, static_cast<std::uint32_t>(grey.size()));
  put16(info, 0xFFFF);
  put32(info, static_cast<std::uint32_t>(zipped.size()));
  for (char c : std::string_view("8BIMnorm")) info.push_back(static_cast<uint8_t>(c));
  info.insert(info.end(), {255, 0, 0, 0});
  put32(info, 12);
  put32(info, 0);
  put32(info, 0);
  info.insert(info.end(), {1, 'D', 0, 0});
  info.insert(info.end(), grey.begin(), grey.end());
  info.insert(info.end(), zipped.begin(), zipped.end());
  std::vector<uint8_t> section;
  put32(section, 0);
  put32(section, 0);
  for (char c : std::string_view("8BIMLr16")) section.push_back(static_cast<uint8_t>(c));
  put32(section, static_cast<std::uint32_t>(info.size()));
  section.insert(section.end(), info.begin(), info.end());
  put32(deep, static_cast<std::uint32_t>(section.size()));
  deep.insert(deep.end(), section.begin(), section.end());
  deep.insert(deep.end(), {0, 0});
  deep.insert(deep.end(), 2 * 2 * 2, 0x40);
  seeds.push_back(deep);
  // The first file on a canvas too large to hold a plane of it per layer: only the bounds
  // layout opens it, and its layers decode later.
  std::vector<uint8_t> wide = seeds.front();
  for (std::size_t at : {14u, 18u}) {
    wide[at] = 0, wide[at + 1] = 0, wide[at + 2] = 0x04, wide[at + 3] = 0;
  }
  seeds.push_back(std::move(wide));
  return seeds;
}
