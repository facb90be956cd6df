#include "io/raster/psd_import.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include <tbb/parallel_for.h>

#include "color/adjustments/color_lookup.h"
#include "color/icc/embedded_profile.h"
#include "color/icc/press_profile.h"
#include "effects/generated_layers.h"
#include "files/bounded_read.h"
#include "files/file_syscalls.h"
#include "files/mapped_read.h"
#include "io/psd/psd_mask_feather.h"
#include "io/psd/psd_reader.h"
#include "io/raster/psd_vector_mask_model.h"

namespace quoril {

namespace {

// The rows through the profile in bands on the task pool: Little CMS spends about as long on a
// pixel as the rest of the open does, and a layer's rows convert one by one. The transform is
// made without its cache, so bands may share it. The first failing band's error, if any.
std::expected<void, ProfileConversionError> psd_rows_through_profile(const ProfileOutcome& outcome,
                                                                     std::span<std::uint8_t> pixels,
                                                                     std::uint64_t width) {
  constexpr std::uint64_t kBandRows = 32;
  const std::uint64_t row = width * 4;
  if (outcome.kind != ProfileOutcome::Kind::Converted || row == 0 || pixels.size() % row != 0 ||
      pixels.size() / row <= kBandRows)
    return transform_rgba_rows(outcome, pixels, width);
  const std::uint64_t bands = (pixels.size() / row + kBandRows - 1) / kBandRows;
  std::mutex lock;
  std::optional<std::pair<std::uint64_t, ProfileConversionError>> failed;
  tbb::parallel_for(std::uint64_t{0}, bands, [&](std::uint64_t band) {
    const std::uint64_t first = band * kBandRows * row;
    const std::uint64_t bytes = std::min<std::uint64_t>(kBandRows * row, pixels.size() - first);
    if (auto run = transform_rgba_rows(outcome, pixels.subspan(first, bytes), width); !run) {
      std::lock_guard hold(lock);
      if (!failed || failed->first > band) failed.emplace(band, run.error());
    }
  });
  if (failed) return std::unexpected(failed->second);
  return {};
}

std::optional<ImportedBounds> bounds_of(const std::optional<PsdPlaneBounds>& b) {
  if (!b) return std::nullopt;
  return ImportedBounds{b->left, b->top, b->width, b->height};
}

std::optional<ImportedMask> moved_mask(std::optional<PsdMaskPlane>& mask) {
  if (!mask) return std::nullopt;
  return ImportedMask{std::move(mask->plane), mask->enabled, bounds_of(mask->bounds), mask->outside};
}

// A CMYK document's embedded profile as its conversion to sRGB, when it is a CMYK profile
// that passes the checks; none otherwise (the reader's ink model then stands in).
std::optional<PsdCmykTransform> cmyk_transform_of(std::span<const std::uint8_t> profile) {
  if (profile.empty() || !check_icc_tag_table(profile)) return std::nullopt;
  auto press = open_press_profile_bytes(std::vector<std::uint8_t>(profile.begin(), profile.end()), "embedded", PressProfileUse::ReadInks);
  if (!press) return std::nullopt;
  return [core = press->core](std::span<const std::uint8_t> inks, std::span<std::uint8_t> rgb) {
    if (!core || inks.size() / 4 != rgb.size() / 3) return false;
    press_from_cmyk(*core, inks.data(), rgb.data(), rgb.size() / 3);
    return true;
  };
}

ImportedText imported_text_of(const PsdTextImport& t) {
  ImportedText out;
  TextLayerData& r = out.record;
  r.text = t.text;
  r.font_family = t.font_name;
  r.bold = t.bold;
  r.italic = t.italic;
  r.underline = t.underline;
  r.size = t.font_size;
  r.align = t.alignment;
  r.tracking = t.letter_spacing;
  r.color = t.fill;
  r.position = {t.center_x, t.center_y};
  r.rotation = t.rotation;
  r.wrap_width = t.box_width;
  out.leading = t.line_height;
  return out;
}

// The embedded originals of placed layers, and how many layers still want each. Every layer
// keeps its own copy (it may be replaced alone later); the last one takes the file's bytes.
struct PlacedOriginals {
  PsdEmbeddedFileStore& files;
  std::map<std::string, std::size_t> uses;
  std::uint64_t carried = 0;
};

void carry_placed_original(ImportedLayer& layer, const PlacedLayerTransform& placed, PlacedOriginals& originals,
                           std::vector<std::string>& notes) {
  const auto file = originals.files.find(placed.unique_id);
  if (file == originals.files.end()) return;  // the reader keeps a placement only with its file
  const bool last = --originals.uses[placed.unique_id] == 0;
  const std::uint64_t size = file->second.bytes.size();
  if (originals.carried + size > kPsdPlacedOriginalMax) {
    notes.push_back(fmt::format("\"{}\" keeps Photoshop's rendered pixels unchanged, but its embedded original exceeds "
                                "the import memory budget and cannot be replaced or exported as an original.",
                                layer.name));
    return;
  }
  originals.carried += size;
  PlacedImageData& out = layer.placed_original.emplace();
  out.text_1 = placed.unique_id;
  out.text_2 = file->second.name;
  out.flags = file->second.type;
  out.embedded = last ? std::move(file->second.bytes) : file->second.bytes;
  out.quad = placed.corners;
}

// The fill becomes opaque across the canvas, so a layer kept within bounds is widened first;
// the mask is kept within its own bounds again after.
std::expected<void, std::string> shape_mask(PsdImportLayer& layer, std::uint32_t width, std::uint32_t height,
                                            PsdLayout layout) {
  const std::size_t n = std::size_t{width} * height;
  if (!widen_psd_layer(layer, width, height))
    return std::unexpected(fmt::format("PSD layer canvas allocation failed ({} bytes)", n * 4));
  if (layer.pixels.size() != n * 4) return {};
  PsdMaskPlane mask;
  mask.plane.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    mask.plane[i] = layer.pixels[4 * i + 3];
    layer.pixels[4 * i + 3] = 255;
  }
  const PsdVectorMask& path = *layer.vector_mask;
  apply_mask_density_feather(mask.plane, width, height,
                             path.density_enabled ? std::optional<std::uint8_t>(path.density) : std::nullopt,
                             path.feather);
  layer.mask = std::move(mask);
  if (layout == PsdLayout::Bounds) crop_psd_mask(*layer.mask, width, height);
  return {};
}

BlendMode blend_of(std::uint8_t code) { return blend_mode_from_byte(code).value_or(BlendMode::Normal); }

// With no Background, a deep knockout cuts down to nothing, which the canvas keeps only up to
// the first group around the layer that does not pass through: where that group is laid over
// what lies below it, those layers show again. Each such layer says so.
void note_deep_knockouts_in_groups(LayeredImport& out) {
  std::vector<std::optional<std::size_t>> folder_of(out.layers.size());
  for (std::size_t f = 0; f < out.folders.size(); ++f)
    for (const std::size_t member : out.folders[f].members)
      if (member < folder_of.size()) folder_of[member] = f;
  for (std::size_t i = 0; i < out.layers.size(); ++i) {
    const ImportedLayer& layer = out.layers[i];
    if (layer.knockout != Knockout::Deep || !layer.visible) continue;
    std::optional<std::size_t> at = folder_of[i];
    // Bounded by the folder count: the chain of parents visits each folder once at most.
    for (std::size_t step = 0; at && *at < out.folders.size() && step < out.folders.size(); ++step) {
      const ImportedFolder& folder = out.folders[*at];
      if (folder.blend_mode != BlendMode::PassThrough) {
        out.notes.push_back(fmt::format("\"{}\" knocks out deep, which in a document without a Background layer "
                                        "Photoshop cuts through every group down to transparency. Quoril cuts it down "
                                        "to transparency within the group \"{}\" only, so where the layer lies, what "
                                        "lies below that group shows through.",
                                        layer.name, folder.name));
        break;
      }
      at = folder.parent;
    }
  }
}

}  // namespace

std::expected<LayeredImport, std::string> read_psd_bytes(std::span<const std::uint8_t> file, std::uint64_t file_bytes,
                                                         PsdLayout layout, PsdSource source, PsdPixels when,
                                                         std::shared_ptr<const void> file_owner) {
  auto doc = read_psd_document(file, cmyk_transform_of, file_bytes, layout, source, when);
  if (!doc) return std::unexpected(doc.error());
  LayeredImport out;
  out.width = doc->header.width;
  out.height = doc->header.height;
  if (doc->resources.resolution) out.resolution = *doc->resources.resolution;
  out.notes = std::move(doc->notes);
  if (doc->mixes_stored_values) out.color_mixing = ColorMixing::StoredValues;
  else if (doc->modes_on_linear_values) out.color_mixing = ColorMixing::LinearModes;
  out.bottom_is_background = doc->tree.bottom_is_background;

  // Deep floats, CMYK, Lab and multichannel were converted by their own formulas: a profile
  // for them describes other numbers than the pixels now hold.
  const PsdColorCode color = doc->header.word.color();
  const bool profiled = doc->header.word.depth() != 32 && color != PsdColorCode::Cmyk && color != PsdColorCode::Lab &&
                        color != PsdColorCode::Multichannel;
  std::optional<std::span<const std::uint8_t>> profile;
  // An empty profile resource describes nothing: the pixels are taken as they are.
  if (profiled && doc->resources.icc_profile && !doc->resources.icc_profile->empty()) profile = std::span<const std::uint8_t>(*doc->resources.icc_profile);
  const bool grey = color == PsdColorCode::Grayscale || color == PsdColorCode::Duotone;
  auto outcome = convert_embedded_rgb_profile(profile, {grey ? SampleModel::Gray : SampleModel::Rgb, false});
  if (!outcome) return std::unexpected(fmt_profile_conversion_error(outcome.error()));

  // Adjustment layers act on the composite as the canvas holds it: the colours the profile
  // converted to, where Photoshop applies them in the file's own colour space.
  std::vector<std::string> converted_adjustments;
  if (outcome->kind == ProfileOutcome::Kind::Converted)
    for (const PsdImportLayer& source : doc->tree.layers)
      if (source.adjustment && source.visible) converted_adjustments.push_back(fmt::format("\"{}\"", source.name));

  PlacedOriginals originals{doc->tree.embedded_files, {}};
  for (const PsdImportLayer& source : doc->tree.layers)
    if (source.placed) ++originals.uses[source.placed->unique_id];
  out.layers.reserve(doc->tree.layers.size());
  for (PsdImportLayer& source : doc->tree.layers) {
    // A shape (a fill with a vector mask and no stored mask) keeps its outline as its mask:
    // the fill's coverage becomes the mask, and the fill itself opaque.
    if (source.fill && source.vector_mask && !source.mask && !source.adjustment)
      if (auto shaped = shape_mask(source, out.width, out.height, layout); !shaped) return std::unexpected(shaped.error());
    // The path stays editable beside Photoshop's rendering of it only; the reader keeps no
    // path without one.
    if (!source.mask) source.vector_mask.reset();

    if (source.adjustment) source.pixels.clear();
    // A lookup table is only known good once the colour area has built it.
    if (const auto* lookup = source.adjustment ? std::get_if<ColorLookupWire>(&*source.adjustment) : nullptr)
      if (auto checked = check_color_lookup(*lookup); !checked) {
        out.notes.push_back(fmt::format("\"{}\" is a Color Lookup adjustment layer with data Quoril could not read: "
                                        "{}. It came in empty, so its color change is not in this document.",
                                        source.name, checked.error()));
        source.adjustment.reset();
      }
    if (auto run = source.pixels.empty() ? std::expected<void, ProfileConversionError>{}
                                         : psd_rows_through_profile(*outcome, source.pixels,
                                                               source.bounds ? source.bounds->width : out.width);
        !run)
      return std::unexpected(fmt_profile_conversion_error(run.error()));
    // An effect whose strength lies inside its mode carries that strength in its colour, laid
    // now that the profile has taken the colour to the canvas's space; its layer is then laid
    // at its owner's opacity alone. The strength is what the drawn layer was laid with: the
    // effect's opacity, faded by the Fill where the layer blends its interior effects. One
    // that no longer clips keeps its cover: laid whole it would cover all beneath.
    if (const auto& laid = source.strength_laid_at; laid && source.clipped && !source.pixels.empty()) {
      const float strength = laid->owner_opacity > 0.0f ? std::clamp(source.opacity / laid->owner_opacity, 0.0f, 1.0f)
                                                        : laid->effect_opacity;
      lay_strength_inside_mode(source.pixels, blend_of(source.blend_mode), strength, doc->modes_on_linear_values);
      source.opacity = laid->owner_opacity;
    }
    ImportedLayer layer;
    if (source.later && source.bounds) {
      // Decoded as the layer is built, the profile then taken the same way.
      layer.later_rows = [later = source.later, profile = *outcome, width = source.bounds->width, file_owner](
                             std::uint64_t first, std::span<std::uint8_t> rows) -> std::expected<void, std::string> {
        if (auto d = decode_psd_later_rows(*later, first, rows); !d) return d;
        if (auto run = psd_rows_through_profile(profile, rows, width); !run)
          return std::unexpected(fmt_profile_conversion_error(run.error()));
        return {};
      };
      // Without a profile to take, rows go straight where the tiles hold them.
      if (outcome->kind != ProfileOutcome::Kind::Converted && psd_later_rows_into_runs(*source.later))
        layer.later_runs = [later = source.later, file_owner](std::uint64_t first, std::uint64_t count,
                                                             std::span<const PictureRowRun> runs) {
          std::vector<PsdRowRun> into;
          into.reserve(runs.size());
          for (const PictureRowRun& run : runs) into.push_back({run.at, run.stride, run.x0});
          return decode_psd_later_rows_into(*later, first, count, into);
        };
      layer.later_done = [later = source.later, file_owner]() -> std::expected<void, std::string> {
        if (auto unshown = check_psd_later_unshown_rows(*later); !unshown) return unshown;
        finish_psd_later_rows(*later);
        return {};
      };
      layer.later_pixels = [later = std::move(source.later), profile = *outcome, width = source.bounds->width,
                            file_owner](std::vector<std::uint8_t>& plane) -> std::expected<void, std::string> {
        if (auto d = decode_psd_later_pixels(*later, plane); !d) return d;
        if (auto run = psd_rows_through_profile(profile, plane, width); !run)
          return std::unexpected(fmt_profile_conversion_error(run.error()));
        return {};
      };
    }
    layer.name = std::move(source.name);
    layer.pixels = std::move(source.pixels);
    layer.bounds = bounds_of(source.bounds);
    layer.opacity = source.opacity;
    layer.visible = source.visible;
    layer.clipped = source.clipped;
    layer.blend_mode = blend_of(source.blend_mode);
    layer.knockout = source.knockout == 2 ? Knockout::Deep : source.knockout == 1 ? Knockout::Shallow : Knockout::None;
    layer.fill_opacity = source.fill_opacity;
    layer.mask = moved_mask(source.mask);
    if (source.vector_mask && layer.mask) {
      layer.vector_mask = std::make_shared<const VectorMask>(vector_mask_from_psd(*source.vector_mask));
      layer.painted_mask = moved_mask(source.painted_mask);
    }
    layer.adjustment = std::move(source.adjustment);
    layer.fill = std::move(source.fill);
    if (source.effects) layer.effects = std::make_shared<const LayerEffects>(std::move(*source.effects));
    layer.effect_layers = std::move(source.effect_layers);
    if (source.text) layer.text = imported_text_of(*source.text);
    if (source.placed) carry_placed_original(layer, *source.placed, originals, out.notes);
    out.layers.push_back(std::move(layer));
  }
  for (PsdImportFolder& source : doc->tree.folders) {
    ImportedFolder folder;
    folder.parent = source.parent;
    folder.name = std::move(source.name);
    folder.opacity = source.opacity;
    folder.fill = source.fill;
    folder.visible = source.visible;
    folder.collapsed = source.collapsed;
    folder.blend_mode = blend_of(source.blend_mode);
    folder.members = std::move(source.layers);
    folder.mask = moved_mask(source.mask);
    out.folders.push_back(std::move(folder));
  }
  if (!out.bottom_is_background) note_deep_knockouts_in_groups(out);
  if (outcome->kind == ProfileOutcome::Kind::Converted)
    out.notes.push_back(fmt::format("This PSD used the \"{}\" color profile. Quoril converted its pixels to the sRGB "
                                    "working space. The original file was not changed.",
                                    outcome->name));
  // Photoshop mixes an RGB document's layers in its own colors and converts the result; the
  // canvas mixes the converted colors, which add, multiply and fade otherwise. (Grey gamma
  // and the sRGB curve lie too close for that to show.)
  const bool mixes = !grey && (std::ranges::any_of(out.layers,
                                                   [](const ImportedLayer& l) {
                                                     return l.visible && (l.effects || l.blend_mode != BlendMode::Normal ||
                                                                          l.opacity < 1.0f);
                                                   }) ||
                                std::ranges::any_of(out.folders, [](const ImportedFolder& f) {
                                  return f.visible && (f.blend_mode != BlendMode::Normal || f.opacity < 1.0f);
                                }));
  if (outcome->kind == ProfileOutcome::Kind::Converted && mixes)
    out.notes.push_back(fmt::format("Photoshop mixes this document's layers in the \"{}\" colors and converts the "
                                    "result; Quoril mixes them in sRGB. Where layers mix through blend modes, opacity "
                                    "or layer effects, the colors may differ from Photoshop's.",
                                    outcome->name));
  if (!converted_adjustments.empty()) {
    const std::size_t n = converted_adjustments.size();
    constexpr std::size_t kNamed = 4;
    std::string names;
    for (std::size_t i = 0; i < std::min(n, kNamed); ++i)
      names += (i == 0 ? "" : i + 1 == n ? " and " : ", ") + converted_adjustments[i];
    if (n > kNamed) names += fmt::format(" and {} more", n - kNamed);
    out.notes.push_back(fmt::format("{} {} here to the sRGB colors the pixels were converted to. Photoshop applies {} "
                                    "in the \"{}\" color space, so where {} the picture may differ from Photoshop's.",
                                    n == 1 ? "The adjustment layer " + names : "The adjustment layers " + names,
                                    n == 1 ? "is applied" : "are applied", n == 1 ? "it" : "them", outcome->name,
                                    n == 1 ? "it acts" : "they act"));
  }
  // The profile's own note, alone: the stored picture is read through the same conversion, and
  // no layer mixes in a way the conversion would change (that adds the mixing note).
  out.notes_keep_stored_picture = outcome->kind == ProfileOutcome::Kind::Converted && out.notes.size() == 1;
  return out;
}

namespace {

std::uint64_t be_at(std::span<const std::uint8_t> b, std::uint64_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + i];
  return v;
}

// How much of a PSD its layers need: everything before the merged image that ends the file,
// which is only the picture when there are no layer records. None while the head read so far
// is too short to tell; the whole file when it has no layers or its lengths do not add up
// (the reader then says what is wrong).
std::optional<std::uint64_t> psd_bytes_for_layers(std::span<const std::uint8_t> head, std::uint64_t file_size) {
  const auto have = [&](std::uint64_t n) { return head.size() >= n; };
  if (!have(30)) return head.size() >= file_size ? std::optional(file_size) : std::nullopt;
  const bool psb = be_at(head, 4, 2) == 2;
  const int wide = psb ? 8 : 4;
  std::uint64_t at = 30 + be_at(head, 26, 4);
  if (!have(at + 4)) return at + 4 > file_size ? std::optional(file_size) : std::nullopt;
  at += 4 + be_at(head, at, 4);
  const std::uint64_t section_at = at + wide, info_at = section_at + wide;
  if (!have(info_at + 2)) return info_at + 2 > file_size ? std::optional(file_size) : std::nullopt;
  const std::uint64_t section = be_at(head, at, wide);
  if (section > file_size || be_at(head, section_at, wide) == 0 || be_at(head, info_at, 2) == 0) return file_size;
  return std::min(file_size, section_at + section);
}

}  // namespace

namespace {

constexpr const char* kPsdChangedWhileRead = "the PSD file changed while it was read (another program wrote to it)";

// The file read where the system holds it: a layered file of gigabytes costs no copy and no
// fresh memory of its own. A layer's channels are decoded from the mapping as it is built, so
// each decode ends by asking whether the file was still whole.
std::optional<std::expected<LayeredImport, std::string>> read_mapped_psd(const std::filesystem::path& path,
                                                                         PsdPixels when) {
  auto mapped = map_file_for_reading(path, kPsdFileMax);
  if (!mapped) return std::nullopt;
  const std::span<const std::uint8_t> file = mapped->bytes();
  // Only the layers' bytes are read ahead; the merged picture after them only when the file
  // has no layers to show.
  mapped->load(0, psd_bytes_for_layers(file, file.size()).value_or(file.size()));
  auto layered = read_psd_bytes(file, 0, PsdLayout::Bounds, PsdSource::Spent, when, mapped);
  if (!mapped->intact()) return std::unexpected(std::string(kPsdChangedWhileRead));
  if (!layered) return layered;
  for (ImportedLayer& layer : layered->layers) {
    if (layer.later_pixels)
      layer.later_pixels = [decode = std::move(layer.later_pixels),
                            mapped](std::vector<std::uint8_t>& plane) -> std::expected<void, std::string> {
        auto decoded = decode(plane);
        if (!mapped->intact()) return std::unexpected(std::string(kPsdChangedWhileRead));
        return decoded;
      };
    // Decoded a band at a time, the layer asks once it is done: a band that failed is decoded
    // again whole for its words, which ask too.
    if (layer.later_done)
      layer.later_done = [done = std::move(layer.later_done), mapped]() -> std::expected<void, std::string> {
        if (!mapped->intact()) return std::unexpected(std::string(kPsdChangedWhileRead));
        return done();
      };
  }
  return layered;
}

}  // namespace

std::expected<LayeredImport, std::string> read_psd_file(const std::filesystem::path& path, PsdPixels when) {
  if (auto mapped = read_mapped_psd(path, when)) return std::move(*mapped);
  // The merged image is read only when the file has no layers to show instead: at print sizes
  // it is a second canvas of pixels beside the layers the open decodes.
  std::uint64_t file_size = 0;
  auto bytes = read_bounded_file(path, kPsdFileMax, [&](std::span<const std::uint8_t> head, std::uint64_t size) {
    file_size = size;
    return psd_bytes_for_layers(head, size);
  });
  const auto refused = [](const BoundedReadError& error) {
    return std::unexpected(std::visit(
        [](const auto& e) -> std::string {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, BoundedReadError::Io>)
            return fmt::format("failed to read PSD: {}", std::generic_category().message(e.error_number));
          else if constexpr (std::is_same_v<E, BoundedReadError::TooLarge>)
            return fmt::format("PSD file is too large ({} bytes; the import limit is {} bytes)", e.bytes, kPsdFileMax);
          else if constexpr (std::is_same_v<E, BoundedReadError::NotRegularFile>)
            return "could not read PSD: it is not a regular file";
          else
            return "could not read PSD: not enough memory";
        },
        error.value));
  };
  if (!bytes) return refused(bytes.error());
  if (bytes->size() < file_size) {
    // The bytes were read for this import alone: its layers' channel data is spent as it decodes
    // (a failed read that spent some reads the file again below).
    auto owner = std::make_shared<std::vector<std::uint8_t>>(std::move(*bytes));
    auto layered = read_psd_bytes(*owner, file_size, PsdLayout::Bounds, PsdSource::Spent, when, owner);
    // A file whose records come to no layer at all shows its merged image: read whole.
    if (layered) return layered;
    bytes = read_bounded_file(path, kPsdFileMax);
    if (!bytes) return refused(bytes.error());
  }
  auto owner = std::make_shared<std::vector<std::uint8_t>>(std::move(*bytes));
  return read_psd_bytes(*owner, 0, PsdLayout::Bounds, PsdSource::Spent, when, owner);
}

namespace {

// The version information resource (1057): its second field says whether the merged image is
// real. A writer that saved without it leaves a blank picture there.
constexpr std::uint16_t kPsdVersionInfoResource = 1057;

// Layer comps: the file keeps other arrangements of its layers, and the stored picture may be
// of one the layers do not open in.
constexpr std::uint16_t kPsdLayerCompsResource = 1065;

// The data of the first resource `id` in the resources block; none when there is none or the
// walk meets bytes that are not a resource before it.
std::optional<std::span<const std::uint8_t>> find_resource(std::span<const std::uint8_t> block, std::uint16_t wanted) {
  std::uint64_t at = 0;
  while (at + 12 <= block.size()) {
    if (std::memcmp(block.data() + at, "8BIM", 4) != 0) return std::nullopt;
    const auto id = std::uint16_t(be_at(block, at + 4, 2));
    // The name: a Pascal string padded to an even length.
    const std::uint64_t name = 1 + std::uint64_t{block[at + 6]};
    std::uint64_t size_at = at + 6 + name + (name & 1);
    if (size_at + 4 > block.size()) return std::nullopt;
    const std::uint64_t size = be_at(block, size_at, 4), data_at = size_at + 4;
    if (size > block.size() - data_at) return std::nullopt;
    if (id == wanted) return block.subspan(data_at, size);
    at = data_at + size + (size & 1);
  }
  return std::nullopt;
}

// False when the resources block holds a version information resource whose merged data flag
// is clear; true otherwise (none said: older writers always stored a real one).
bool merged_data_is_real(std::span<const std::uint8_t> block) {
  const auto info = find_resource(block, kPsdVersionInfoResource);
  return !info || info->size() < 5 || (*info)[4] != 0;
}

// Whether the layer records, at the head of the layer section `head` (all of it when `whole`),
// open as the stored picture shows them: every layer and folder shown, none with effects (the
// canvas draws those itself, not as the writer did). None while `head` is too short to tell.
// A file with no layer records opens from that picture itself.
std::optional<bool> records_open_as_stored(std::span<const std::uint8_t> head, bool psb, bool whole) {
  const std::optional<bool> short_head = whole ? std::optional(false) : std::nullopt;
  PsdCursor c(head);
  const auto info_length = c.section_length(psb);
  if (!info_length) return short_head;
  const std::uint64_t info_at = c.position();
  std::uint64_t records_at = info_at;
  const auto count_at = [&](std::uint64_t at) -> std::optional<std::int16_t> {
    if (at > head.size() || head.size() - at < 2) return std::nullopt;
    return std::int16_t(be_at(head, at, 2));
  };
  std::optional<std::int16_t> count = *info_length > 0 ? count_at(info_at) : std::int16_t{0};
  if (!count) return short_head;
  if (*count == 0) {
    // Deep documents keep their records in a global block after the global mask information.
    if (*info_length > head.size() - info_at) return short_head;
    PsdCursor after(head, info_at + *info_length);
    const auto mask_length = after.u32();
    if (!mask_length || !after.skip(*mask_length)) return short_head;
    // Its channel data follows the records in the same block, so the block is mostly past the
    // head: where the walk is cut, the block it was cut at still begins there.
    std::optional<PsdCutBlock> cut;
    const auto blocks = walk_psd_blocks(head, after.position(), psb, &cut);
    const auto is_deep = [](const std::array<char, 4>& key) {
      return std::memcmp(key.data(), "Lr16", 4) == 0 || std::memcmp(key.data(), "Lr32", 4) == 0;
    };
    const auto deep = std::ranges::find_if(blocks, [&](const PsdLayerBlock& b) { return is_deep(b.key); });
    if (deep != blocks.end()) records_at = std::uint64_t(deep->payload.data() - head.data());
    else if (cut && is_deep(cut->key)) records_at = head.size() - cut->available;
    else if (cut || !whole) return short_head;
    else return true;  // no records anywhere: the document is the stored picture
    count = count_at(records_at);
    if (!count) return short_head;
  }
  PsdCursor records(head, records_at + 2);
  const int layers = std::abs(int(*count));
  for (int i = 0; i < layers; ++i) {
    const auto record = read_psd_layer_record(records, psb);
    if (!record) return short_head;
    if (!record->visible) return false;
    for (const PsdLayerBlock& block : list_layer_blocks(*record, psb))
      for (const char* effects : {"lfx2", "lrFX", "lmfx", "lfxs"})
        if (std::memcmp(block.key.data(), effects, 4) == 0) return false;
  }
  return true;
}

struct ClosedFd {
  int fd;
  ~ClosedFd() {
    if (fd >= 0) ::close(fd);
  }
};

// `n` bytes at `at`, all of them, or none.
std::optional<std::vector<std::uint8_t>> bytes_at(int fd, std::uint64_t at, std::uint64_t n) {
  std::vector<std::uint8_t> out;
  try {
    out.resize(n);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (pread_fully(fd, out, at) != ssize_t(n)) return std::nullopt;
  return out;
}

// The same read from the file, a growing head of the layer section at a time: a few layers'
// records are kilobytes, but one holding large extra data may ask for more. Past the common
// read limit the records are not looked through and the picture is not shown.
bool layers_open_as_stored(int fd, std::uint64_t section_at, std::uint64_t section, bool psb) {
  for (std::uint64_t window = std::min<std::uint64_t>(section, 1u << 20);; window = std::min(section, window * 8)) {
    const auto head = bytes_at(fd, section_at, window);
    if (!head) return false;
    if (const auto open = records_open_as_stored(*head, psb, window == section)) return *open;
    if (window == section || window >= kCommonReadLimit) return false;
  }
}

}  // namespace

std::optional<PsdMergedLook> read_psd_merged_look(const std::filesystem::path& path) {
  const ClosedFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  struct stat st{};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const std::uint64_t size = std::uint64_t(st.st_size);
  if (size > kPsdFileMax) return std::nullopt;
  const auto head = bytes_at(file.fd, 0, 30);
  if (!head) return std::nullopt;
  PsdCursor cursor(*head);
  const auto header = read_psd_header(cursor);
  if (!header) return std::nullopt;
  const PsdColorCode color = header->word.color();
  if (color != PsdColorCode::Rgb && color != PsdColorCode::Grayscale) return std::nullopt;
  if (std::uint64_t{header->width} * header->height > kPsdLookPixelsMax) return std::nullopt;
  // The colour mode data, then the resources (read: they say whether the merged data is real),
  // then the layer section's length: the merged image follows it to the end of the file.
  const bool psb = header->word.psb();
  const int wide = psb ? 8 : 4;
  std::uint64_t at = 30 + be_at(*head, 26, 4);
  const auto resources_length = bytes_at(file.fd, at, 4);
  if (!resources_length || at + 4 > size) return std::nullopt;
  const std::uint64_t resources = be_at(*resources_length, 0, 4);
  if (resources > kCommonReadLimit || resources > size - at - 4) return std::nullopt;
  const auto block = bytes_at(file.fd, at + 4, resources);
  if (!block || !merged_data_is_real(*block)) return std::nullopt;
  const auto named = read_psd_image_resources(*block);  // which extra channels are alpha
  if (!named) return std::nullopt;
  at += 4 + resources;
  const auto section_length = bytes_at(file.fd, at, std::uint64_t(wide));
  if (!section_length) return std::nullopt;
  const std::uint64_t section = be_at(*section_length, 0, wide);
  if (section > size - at - std::uint64_t(wide)) return std::nullopt;
  // The picture is shown as the document only where the layers open as it shows them.
  if (find_resource(*block, kPsdLayerCompsResource) || !layers_open_as_stored(file.fd, at + std::uint64_t(wide), section, psb))
    return std::nullopt;
  at += std::uint64_t(wide) + section;
  // At most the channels raw with their row tables and a packing's worst growth: a merged
  // image past it is not one the reader would take either.
  const std::uint64_t rows = std::uint64_t{header->channels} * header->height;
  const std::uint64_t row_bytes = (std::uint64_t{header->width} * std::max<std::uint32_t>(header->word.depth(), 8) / 8);
  const std::uint64_t most = 2 + rows * (row_bytes + row_bytes / 127 + 2 + std::uint64_t(psb ? 4 : 2));
  if (size - at > most) return std::nullopt;
  const auto merged = bytes_at(file.fd, at, size - at);
  if (!merged) return std::nullopt;
  PsdCursor tail(*merged);
  std::vector<std::string> notes;
  auto picture = decode_psd_merged_image(tail, header->channels, header->width, header->height, header->word,
                                         named->alpha_name_count, notes);
  if (!picture || picture->pixels.size() != std::uint64_t{header->width} * header->height * 4) return std::nullopt;
  // A writer that kept no picture may leave the place blank: nothing to show there.
  bool shows = false;
  for (std::size_t i = 3; i < picture->pixels.size() && !shows; i += 4) shows = picture->pixels[i] != 0;
  if (!shows) return std::nullopt;
  // The layers go through the file's embedded profile to sRGB as they are read: the picture
  // shown before them does too, or its colours would jump when they land. A profile the layers'
  // read would refuse leaves nothing to show (that read says why).
  if (header->word.depth() != 32 && named->icc_profile && !named->icc_profile->empty()) {
    const auto outcome = convert_embedded_rgb_profile(std::span<const std::uint8_t>(*named->icc_profile),
                                                      {color == PsdColorCode::Grayscale ? SampleModel::Gray : SampleModel::Rgb, false});
    if (!outcome || !psd_rows_through_profile(*outcome, picture->pixels, header->width)) return std::nullopt;
  }
  return PsdMergedLook{header->width, header->height, std::move(picture->pixels)};
}

}  // namespace quoril
