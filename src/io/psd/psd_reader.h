// Photoshop documents (PSD and the large PSB form) read into layers and folders: the header
// checked against the program's limits, the colour mode data and image resources, the layer
// and mask section (records, channel image data, folders from the section dividers, masks),
// and the merged image when the file has no layers. Pixels arrive as straight RGBA8 in the
// file's colour space (RGB, grey, indexed, CMYK, Lab, duotone and multichannel all converted
// to RGB); the caller applies the embedded profile.
//
// Layout: each layer is assembled on canvas-size planes. In the canvas layout it is kept so;
// in the bounds layout, once complete, it is kept within the bounds of what it shows (pixels
// with alpha, a mask's pixels that differ from the value all around them), so an import holds
// its layers' content and one layer in flight rather than layers x canvas.
//
// Budgets: every plane an import keeps (at canvas size, or in the bounds layout at the part of
// the canvas its record covers, plus one layer's planes in flight) counts against at most
// 8,192 times the channel bytes of the file and the machine's import memory; the whole budget
// is committed before the first channel is decoded, so a short hostile file fails before any
// large allocation. A kept plane larger than its record promised (a feathered mask, an
// effect) pays the difference as it is kept, naming the limit when it does not fit.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "effects/layer_effect_entries.h"
#include "io/psd/psd_channels.h"
#include "io/psd/psd_layer_record.h"
#include "io/psd/psd_mixing.h"
#include "io/psd/psd_pattern_store.h"
#include "io/psd/psd_placed_transform.h"
#include "io/psd/psd_text_record.h"
#include "io/psd/psd_vector_mask.h"
#include "records/fill_adjustment_records.h"

namespace quoril {

inline constexpr std::uint32_t kPsdEdgeMax = 30'000;
inline constexpr std::uint32_t kPsbEdgeMax = 300'000;
inline constexpr std::uint32_t kPsdOpenEdgeMax = 16'384;
inline constexpr std::uint16_t kPsdHeaderChannelsMax = 56;
inline constexpr std::size_t kPsdProfileMax = 4'194'304;
inline constexpr std::uint64_t kPsdBudgetCeiling = 4'294'967'296;

// The memory an import may take for its canvas-size layer planes: half the machine's memory,
// never less than the general ceiling.
std::uint64_t psd_import_memory_ceiling();

enum class PsdLayout : std::uint8_t { Canvas, Bounds };

// Whether the file's bytes are the reader's own to spend: read for this import alone and never
// read again, a layer's channel data then goes back to the system once decoded (reading as
// zero afterwards), so the file and the layers' planes are not both held whole.
enum class PsdSource : std::uint8_t { Kept, Spent };

// When a plain pixel layer's channels are decoded: as the file is read, or only when the layer
// is built (`PsdImportLayer::later`), so an open holds one layer's plane at a time instead of
// every layer's at once. Later is for a caller that builds each layer and lets the file's
// bytes outlive the import.
enum class PsdPixels : std::uint8_t { Now, Later };
struct PsdLaterChannels;

// The part of the canvas a plane covers, inside the canvas.
struct PsdPlaneBounds {
  std::uint32_t left = 0, top = 0, width = 0, height = 0;
  bool operator==(const PsdPlaneBounds&) const = default;
};

struct PsdMaskPlane {
  std::vector<std::uint8_t> plane;  // canvas width x height (or `bounds`), 255 shows
  bool enabled = true;
  // When set, `plane` covers only these bounds and every other pixel is `outside`.
  std::optional<PsdPlaneBounds> bounds;
  std::uint8_t outside = 255;
};

struct PsdImportLayer {
  std::string name;
  // Canvas width x height x 4 (or `bounds`), straight RGBA8; none for adjustments.
  std::vector<std::uint8_t> pixels;
  std::optional<PsdPlaneBounds> bounds;  // set: `pixels` cover these, the rest is transparent
  // Set for a layer read with PsdPixels::Later whose channels wait: `pixels` is empty and
  // `bounds` says what decode_psd_later_pixels will fill. Only plain layers wait (8-bit RGB,
  // raw or PackBits colour and transparency, no mask, effects, fill or lowered Fill).
  std::shared_ptr<const PsdLaterChannels> later;
  std::optional<AdjustmentKind> adjustment;
  std::optional<FillKind> fill;  // a fill layer: editable, its pixels as Photoshop drew them
  std::optional<PsdMaskPlane> mask;
  // The vector mask's path (`mask` is then Photoshop's rendering of it) and the painted mask
  // kept beside it.
  std::optional<PsdVectorMask> vector_mask;
  std::optional<PsdMaskPlane> painted_mask;
  // The layer's live effects, drawn into the layers listed (indices in the layer list, in
  // slot order); its own pixels are without them.
  std::optional<LayerEffects> effects;
  std::vector<std::size_t> effect_layers;
  // A text layer's words and style; its pixels are Photoshop's rendering of them.
  std::optional<PsdTextImport> text;
  // A placed layer's content id and corners, present only when the file embeds its original
  // (`ImportedLayerTree::embedded_files` under that id); its pixels are Photoshop's rendering.
  std::optional<PlacedLayerTransform> placed;
  float opacity = 1.0f;
  bool visible = true;
  bool clipped = false;
  std::uint8_t blend_mode = 0;
  // A knockout layer (1 shallow, 2 deep) keeps its Fill apart from its opacity: the Fill fades
  // its content but not the hole it makes.
  std::uint8_t knockout = 0;
  float fill_opacity = 1.0f;
  // A drawn effect clipped to its layer whose strength lies inside its mode (a dodge or burn):
  // its owner's opacity, which it is laid at once its own strength is in its colour, and the
  // effect's opacity. The import lays that colour after the profile, which would bend a
  // strength-weighted one.
  struct StrengthInMode {
    float owner_opacity = 1.0f;
    float effect_opacity = 1.0f;
  };
  std::optional<StrengthInMode> strength_laid_at;
};

struct PsdImportFolder {
  std::optional<std::size_t> parent;
  std::string name;
  std::vector<std::size_t> layers;  // directly inside, bottom first
  std::optional<PsdMaskPlane> mask;
  float opacity = 1.0f;
  // Kept apart from opacity only on a Pass Through group, where it changes how the modes in
  // it blend; elsewhere it is folded into the opacity.
  float fill = 1.0f;
  bool visible = true;
  bool collapsed = false;
  std::uint8_t blend_mode = 0;
};

// Layers bottom first; folders in the order they close (inner before outer).
// The largest embedded original a placed layer keeps.
inline constexpr std::size_t kPsdPlacedOriginalMax = 256u << 20;

struct ImportedLayerTree {
  std::vector<PsdImportLayer> layers;
  std::vector<PsdImportFolder> folders;
  PsdEmbeddedFileStore embedded_files;  // the originals of placed layers, by unique id
  // Whether the bottom layer is a Background, which knockouts cut down to: Photoshop keeps no
  // transparency for one, and it lies outside every group.
  bool bottom_is_background = true;
  // The most bytes the import's layer planes were committed at once, by its own accounting.
  std::uint64_t planes_peak = 0;
};

struct PsdHeader {
  std::uint32_t width = 0, height = 0;
  std::uint16_t channels = 0;
  PsdHeaderWord word;
};

struct PsdImageResources {
  std::optional<std::uint64_t> alpha_name_count;
  std::optional<std::vector<std::uint8_t>> icc_profile;
  std::optional<float> resolution;
  // The program that wrote the file, from its version information (its first 256 characters,
  // those outside ASCII as '?'); none when the file does not say.
  std::optional<std::string> writer;
  PsdGlobalLight light;
  // How the file says it mixes (kPsdMixingResource): this program wrote it of a document
  // that mixed so. Linear light when it does not say, or says what this build does not know.
  PsdMixing mixing = PsdMixing::LinearLight;
  // An indexed document's colour that stands for no colour at all: its pixels are clear.
  std::optional<std::uint8_t> transparent_index;
};

// A CMYK document's conversion through its embedded profile: ink amounts (0 none, 255 full),
// four bytes a pixel, to sRGB, three bytes a pixel; false when it failed. The reader is
// given a maker (the colour area builds it), which answers none for a profile it cannot use;
// without a conversion a generic ink model stands in.
using PsdCmykTransform = std::function<bool(std::span<const std::uint8_t>, std::span<std::uint8_t>)>;
using PsdCmykTransformMaker = std::function<std::optional<PsdCmykTransform>(std::span<const std::uint8_t>)>;

struct PsdDocument {
  PsdHeader header;
  PsdImageResources resources;
  ImportedLayerTree tree;
  std::vector<std::string> notes;
  // Photoshop mixes an 8- or 16-bit document on its stored colours (a 32-bit one in linear
  // light): a file it wrote opens mixing so.
  bool mixes_stored_values = false;
  // A 32-bit document is linear light throughout: its blend modes work on the linear values
  // too, whoever wrote it.
  bool modes_on_linear_values = false;
};

// The first 26 bytes, checked: signature, version, channel count, size, depth, colour mode.
std::expected<PsdHeader, std::string> read_psd_header(PsdCursor& cursor);
std::expected<PsdImageResources, std::string> read_psd_image_resources(std::span<const std::uint8_t> bytes);
std::expected<std::array<std::uint8_t, 768>, std::string> read_indexed_color_table(std::span<const std::uint8_t> bytes);

std::expected<ImportedLayerTree, std::string> read_psd_layer_and_mask_section(std::span<const std::uint8_t> section,
                                                                              std::uint32_t width,
                                                                              std::uint32_t height,
                                                                              PsdHeaderWord header,
                                                                              std::vector<std::string>& notes,
                                                                              const PsdCmykTransform* cmyk = nullptr,
                                                                              std::uint64_t file_bytes = 0,
                                                                              PsdLayout layout = PsdLayout::Canvas,
                                                                              bool grey_profiled = false,
                                                                              PsdGlobalLight light = {},
                                                                              PsdSource source = PsdSource::Kept,
                                                                              bool photoshop_wrote = false,
                                                                              PsdPixels when = PsdPixels::Now);

std::expected<PsdImportLayer, std::string> decode_psd_merged_image(PsdCursor& cursor, std::uint16_t channels,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   PsdHeaderWord header,
                                                                   std::optional<std::uint64_t> alpha_names,
                                                                   std::vector<std::string>& notes,
                                                                   const PsdCmykTransform* cmyk = nullptr);

// In place: CMYK (through `cmyk`, else the generic ink model), Lab, duotone and multichannel
// to RGB. `k_plane` is the stored black of a CMYK canvas, or empty. A Lab colour outside sRGB
// is clipped channel by channel, and sets `lab_clipped` when given.
std::expected<void, std::string> convert_psd_colors_to_rgb(std::vector<std::uint8_t>& canvas, PsdColorCode color,
                                                           std::span<const std::uint8_t> k_plane,
                                                           const PsdCmykTransform* cmyk = nullptr,
                                                           bool* lab_clipped = nullptr);

// Said once for a Lab document some of whose colours lay outside sRGB.
extern const char* const kLabColorsClipped;

// The whole file: header to layers (or the merged image as one "Background" layer).
// `file_bytes`: the file's length when `file` is only its part up to the merged image (what a
// file with layers needs), for the budgets the whole file pays for.
std::expected<PsdDocument, std::string> read_psd_document(std::span<const std::uint8_t> file,
                                                          const PsdCmykTransformMaker& make_cmyk = {},
                                                          std::uint64_t file_bytes = 0,
                                                          PsdLayout layout = PsdLayout::Canvas,
                                                          PsdSource source = PsdSource::Kept,
                                                          PsdPixels when = PsdPixels::Now);

// A waiting layer's pixels (straight RGBA8 of its `bounds`) into `plane`, which is resized to
// them and whose pages are used again when it is large enough: the same bytes, and the same
// failure text, as reading with PsdPixels::Now gives. The file's bytes the channels lie in
// must still be there; with PsdSource::Spent they go back once decoded, so it decodes once.
std::expected<void, std::string> decode_psd_later_pixels(const PsdLaterChannels& later,
                                                         std::vector<std::uint8_t>& plane);
// Rows [first, first + rows.size() / (4 * width)) of the same plane alone, whole rows into
// `rows`: the bytes decode_psd_later_pixels gives them. Bands of one layer may decode side by
// side on several threads; a band that fails says so, though not always in the words the whole
// plane's decode would (it reports the first failure in channel order). Once every band is done,
// finish_psd_later_rows hands the channels' bytes back where the layer spends them.
std::expected<void, std::string> decode_psd_later_rows(const PsdLaterChannels& later, std::uint64_t first,
                                                       std::span<std::uint8_t> rows);
// Where rows go when they are decoded straight into the tiles they make: column x of the k-th
// row asked for lands at `at + k * stride + (x - x0) * 4`, the run holding columns from x0 up
// to the next run's x0 (the last one to the plane's width).
struct PsdRowRun {
  std::uint8_t* at = nullptr;
  std::size_t stride = 0;
  std::uint64_t x0 = 0;
};
// Whether a waiting layer's rows can be decoded into runs: its four channels make its pixels
// (red, green, blue, transparency) and its rectangle lies within the plane's width.
bool psd_later_rows_into_runs(const PsdLaterChannels& later);
// Rows [first, first + count) of the plane into `runs` (columns ascending from 0, together
// the plane's width): the bytes decode_psd_later_rows gives them, with its failures.
std::expected<void, std::string> decode_psd_later_rows_into(const PsdLaterChannels& later, std::uint64_t first,
                                                            std::uint64_t count, std::span<const PsdRowRun> runs);
// The rows no band holds (those of the layer's rectangle past the plane's top and bottom)
// checked as the whole plane's decode checks them; the first that fails says why.
std::expected<void, std::string> check_psd_later_unshown_rows(const PsdLaterChannels& later);
void finish_psd_later_rows(const PsdLaterChannels& later);

// A canvas-size layer or mask plane kept within the bounds of what it shows; one that shows
// across the whole canvas (or whose smaller plane cannot be allocated) stays as it is.
void crop_psd_layer(PsdImportLayer& layer, std::uint32_t width, std::uint32_t height);
void crop_psd_mask(PsdMaskPlane& mask, std::uint32_t width, std::uint32_t height);
// And back to the canvas: false when the plane could not be allocated.
bool widen_psd_layer(PsdImportLayer& layer, std::uint32_t width, std::uint32_t height);
bool widen_psd_mask(PsdMaskPlane& mask, std::uint32_t width, std::uint32_t height);
// The bytes a layer's planes (pixels and masks) hold; a waiting layer's at what it will hold.
std::uint64_t psd_layer_bytes(const PsdImportLayer& layer);
// Samples at canvas pixel (x, y), wherever the plane lies: alpha, and a mask's coverage.
std::uint8_t psd_alpha_at(const PsdImportLayer& layer, std::uint32_t x, std::uint32_t y, std::uint32_t width);
std::uint8_t psd_mask_at(const PsdMaskPlane& mask, std::uint32_t x, std::uint32_t y, std::uint32_t width);

}  // namespace quoril
