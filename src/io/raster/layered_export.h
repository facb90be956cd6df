// Layered exports (OpenRaster): each layer rendered alone (its mask and effects applied, its
// own opacity and blend mode left to the file), cropped to its painted pixels, with the
// folders around it; then the archive assembled, staged, read back and put in place.
//
// Rendering reads the tiles and so runs where they live (the main thread), one layer at a
// time; everything after it (PNG encoding, the archive, the write) runs anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "document/blend_mode.h"
#include "io/ora/openraster.h"
#include "io/psd/psd_vector_mask.h"
#include "io/psd/psd_writer.h"
#include "io/raster/document_export.h"
#include "io/raster/export_encoders.h"

namespace quoril {

struct VectorNode;
struct TextBlock;

struct DocumentLayers;
struct TileStore;

struct ExportFolderLink {
  std::uint64_t id = 0;
  std::string name;
  float opacity = 1.0f;
  bool visible = true;
  BlendMode blend_mode = BlendMode::Normal;
  bool collapsed = false;
  float fill = 1.0f;
};

struct ExportLayerPixels {
  std::string name;
  std::vector<std::uint8_t> rgba;  // straight RGBA8 of the crop
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::int32_t x = 0;
  std::int32_t y = 0;
  float opacity = 1.0f;
  bool visible = true;
  BlendMode blend_mode = BlendMode::Normal;
  bool clipped = false;
  // The editor's state of the layer, where the format keeps it (OpenRaster); `selected`: the
  // active layer.
  bool locked = false;
  bool transparency_locked = false;
  bool selected = false;
  // PSD keeps a knockout and the Fill beside the opacity; other formats fade by the Fill.
  Knockout knockout = Knockout::None;
  float fill = 1.0f;
  // PSD: the document's Background (its bottom layer outside every folder, while the document
  // counts it so), which goes out as the file's where it lies opaque over the whole canvas.
  bool background = false;
  std::vector<ExportFolderLink> folders;  // outermost first
  // Kept apart from the pixels where the format has them (PSD): the layer mask as a
  // canvas-sized plane (empty: none, or baked into the pixels), and an adjustment layer's
  // Photoshop blocks (empty for a kind without a Photoshop form).
  std::vector<std::uint8_t> mask;
  bool mask_disabled = false;
  bool adjustment = false;
  std::vector<std::uint8_t> adjustment_blocks;
  std::vector<std::uint8_t> fill_block;  // a solid-colour fill layer's "SoCo" payload
  // A vector layer's artwork where the format keeps it as vectors (SVG); empty otherwise.
  std::vector<std::shared_ptr<const VectorNode>> vector_nodes;
  // A text layer's text where the format keeps text (SVG); the pixels stand in when it cannot.
  std::shared_ptr<const TextBlock> text;
  // PSD: the layer's live effects in Photoshop's form (empty: none, or drawn into generated
  // layers that are exported as pixels).
  std::vector<std::uint8_t> effects_block;
  // PSD: the editable text of a text layer (empty: none; its pixels are written either way).
  std::vector<std::uint8_t> text_block;
  // PSD: the vector mask's path (`mask` is then its rendering) and the painted mask kept
  // beside it (canvas-sized; empty: none).
  std::optional<PsdVectorMask> vector_mask;
  std::vector<std::uint8_t> painted_mask;
  bool painted_mask_disabled = false;
  // A large layer's rows (straight RGBA8 of the crop, top to bottom) made again as its file is
  // written, in place of `rgba`, so its picture is never held whole; empty: `rgba` holds it.
  std::function<std::expected<void, std::string>(const PngRowsWriter& write)> rows;
  // With `rows` (and `rgba_rows`), what the pass that measured the crop found: the one colour
  // of every pixel of the crop, when it has only one, and whether every pixel of it is opaque.
  std::optional<std::array<std::uint8_t, 4>> one_colour;
  bool opaque = false;
  // PSD: a large layer's rows kept aside in place of `rgba` (render_psd_layer).
  std::shared_ptr<const PsdRgbaRows> rgba_rows;
};

// PSD: the effects blocks of the layers whose live effects Photoshop can hold, by layer
// index, and the ids of their generated layers, which the blocks stand for.
struct PsdEffectsPlan {
  std::map<std::size_t, std::vector<std::uint8_t>> blocks;
  std::set<std::uint64_t> skipped;
};
PsdEffectsPlan plan_psd_effects(const DocumentLayers& doc);

// A folder mask as a canvas-sized plane (255 shows), by folder id.
struct ExportFolderMask {
  std::vector<std::uint8_t> plane;
  bool disabled = false;
};
using ExportFolderMasks = std::map<std::uint64_t, ExportFolderMask>;

struct AlphaBox {
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool operator==(const AlphaBox&) const = default;
};
// The box of the pixels with non-zero alpha within the columns [col_begin, col_end) and rows
// [row_begin, row_end) of straight RGBA rows `row_width` wide; none when all are clear.
std::optional<AlphaBox> alpha_bounds(std::span<const std::uint8_t> rgba, std::uint32_t row_width,
                                     std::uint32_t col_begin, std::uint32_t col_end, std::uint32_t row_begin,
                                     std::uint32_t row_end);

// The layers a layered export writes, bottom first: adjustment layers only where the format
// holds them (PSD), as they hold no pixels.
enum class AdjustmentLayers : std::uint8_t { Leave, Keep };
std::vector<std::size_t> exported_layer_indices(const DocumentLayers& doc,
                                                AdjustmentLayers adjustments = AdjustmentLayers::Leave);
// What each layer (indexed like the layer list) is clipped to: nothing, a layer below it, or
// a visible folder that closed below it at the same level. A folder opens a level of its own
// (its first layers have nothing to clip to) unless it passes through.
struct ExportClipBase {
  enum class Kind : std::uint8_t { None, Layer, Folder };
  Kind kind = Kind::None;
  std::uint64_t value = 0;  // the base layer's index, or the base folder's id
  bool operator==(const ExportClipBase&) const = default;
};
std::vector<ExportClipBase> compute_clip_bases(const DocumentLayers& doc);
// Whether the canvas blends this clipped layer onto its base inside the base's own group (a
// visible layer beside it, or a folder that closed just below it), so a format that can draw
// that group keeps the layer clipped; otherwise it is cut by its base's alpha.
bool clip_joins_group(const DocumentLayers& doc, std::size_t index);
// A clipped layer in another mode than Normal as the colours its mode gives over the group it
// is clipped into (its base and the layers clipped below it), its mode then Normal: laid on
// plainly inside that group it draws what its mode drew.
std::expected<void, std::string> blend_into_group_colours(const DocumentLayers& doc, std::size_t index,
                                                          std::uint32_t width, std::uint32_t height,
                                                          ExportLayerPixels& out);

// The clip bases of one export, for formats that take the clip into the pixels: each layer's
// base is worked out once, and each base's alpha (one byte a pixel) is rendered once however
// many layers clip to it. A plane is let go once the last layer clipped to it has asked for
// it; the planes held stay within `budget_bytes`, past which the oldest goes and is rendered
// again if asked for, so the pixels out are the same either way. Made for one document,
// which must not change while it is in use.
inline constexpr std::uint64_t kExportClipAlphaBudget = 256ull << 20;
class ExportClipBases {
 public:
  ExportClipBases(const DocumentLayers& doc, std::uint32_t width, std::uint32_t height,
                  std::uint64_t budget_bytes = kExportClipAlphaBudget);
  const std::vector<ExportClipBase>& bases() const { return bases_; }
  // The alpha plane of the layer's base, valid until the next call; null when the layer has
  // none.
  std::expected<const std::vector<std::uint8_t>*, std::string> base_alpha(const DocumentLayers& doc, std::size_t layer);
  std::size_t renders() const { return renders_; }
  // For formats that lay every layer plainly over the ones below (SVG): the factor, one a
  // pixel, by which the alpha of a layer base and of each layer clipped to it in its group is
  // scaled so that, each laid over the last, they draw what the group drew over the backdrop.
  // Null for a layer outside such a group. Valid until the next call.
  std::expected<const std::vector<float>*, std::string> plain_alpha_scale(const DocumentLayers& doc, std::size_t layer);

 private:
  struct GroupScales {
    std::size_t base = 0;
    std::vector<std::size_t> members;  // the base first, then its clipped layers
    std::vector<std::vector<float>> scale;
  };
  std::optional<GroupScales> group_;
  struct Plane {
    ExportClipBase base;
    std::size_t last_user = 0;
    std::vector<std::uint8_t> alpha;
  };
  std::vector<ExportClipBase> bases_;
  std::vector<Plane> planes_;  // oldest first
  std::uint32_t width_ = 0, height_ = 0;
  std::uint64_t budget_ = 0;
  std::size_t renders_ = 0;
};

// Formats without clipping (OpenRaster) take the clip into the pixels: a clipped layer keeps
// only what lies over its base's alpha. PSD keeps the flag instead.
enum class ClipHandling : std::uint8_t { KeepFlag, Bake };
// One layer alone, cropped to its painted pixels (a clear layer is one clear pixel at 0, 0).
// `bases`, when given, is the export's cache for baking; without it the bases are worked out
// for this layer alone.
std::expected<ExportLayerPixels, std::string> render_export_layer(const DocumentLayers& doc, std::size_t index,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  ClipHandling clip = ClipHandling::KeepFlag,
                                                                  ExportClipBases* bases = nullptr);

// A layer for a format that lays every layer plainly over the ones below (SVG, PDF): a layer
// clipped into its base's group stays whole, and the base and the layers clipped to it are
// scaled (plain_alpha_scale) so that they show what the group showed; any other clipped layer
// is cut by its base's alpha.
std::expected<ExportLayerPixels, std::string> render_plain_export_layer(const DocumentLayers& doc, std::size_t index,
                                                                         std::uint32_t width, std::uint32_t height,
                                                                         ExportClipBases* bases = nullptr);

// OpenRaster's layer as render_export_layer gives it, except that a layer of at least
// `defer_bytes` of canvas pixels that clips to nothing is not kept: its crop comes from a pass
// over its composite's bands, and `rows` composites it again as the file is written. `doc`
// must outlive the written file; `stop` ends either pass.
inline constexpr std::uint64_t kDeferredLayerBytes = 64ull << 20;
std::expected<ExportLayerPixels, std::string> plan_openraster_layer(const DocumentLayers& doc, std::size_t index,
                                                                    std::uint32_t width, std::uint32_t height,
                                                                    ExportClipBases* bases, std::stop_token stop = {},
                                                                    std::uint64_t defer_bytes = kDeferredLayerBytes);

// OpenRaster has no folder masks: the layers under a folder with an active mask leave as one
// picture of the outermost such folder, entered once where its last layer stands. Each entry
// is a layer, or that folder standing for its layers.
struct ExportEntry {
  std::size_t layer = 0;
  std::optional<std::uint64_t> masked_folder;
};
std::vector<ExportEntry> openraster_export_entries(const DocumentLayers& doc);
// The masked folder's layers composited with its mask (and the masks of folders inside it) at
// full strength, cropped to their painted pixels and named after the folder; the folder's own
// opacity, blend mode and visibility stay on the folder around the picture.
std::expected<ExportLayerPixels, std::string> render_masked_folder(const DocumentLayers& doc, std::uint64_t folder,
                                                                   std::uint32_t width, std::uint32_t height);

// The size of the thumbnail of a width x height picture: its longer side at most 256.
std::pair<std::uint32_t, std::uint32_t> container_thumbnail_size(std::uint32_t width, std::uint32_t height);
// The thumbnail of an image: scaled so its longer side is at most 256 (sides at least 1).
ExportImage make_thumbnail_rgba(const ExportImage& image);

// The native save's container thumbnail, made on the save's worker from the composite it
// shares with the Home thumbnail: the scaled pixels, or nothing when the pixels do not fill
// width x height (the save then goes on without a thumbnail). Releases its share.
std::optional<ExportImage> thumbnail_from_shared_pixels(std::uint32_t width, std::uint32_t height,
                                                        std::shared_ptr<const std::vector<std::uint8_t>> pixels);
// The thumbnail as PNG (with the sRGB profile), or nothing when encoding fails.
std::optional<std::vector<std::uint8_t>> encode_thumbnail_png(ExportImage thumbnail);

// The OpenRaster archive of the rendered layers and the merged image.
std::expected<std::vector<std::uint8_t>, std::string> build_openraster_archive(
    const ExportImage& merged, std::span<const ExportLayerPixels> layers);
// Built, staged, read back by the OpenRaster rule and put in place.
std::expected<ExportWritten, std::string> write_openraster_export(const std::filesystem::path& path,
                                                                  const ExportImage& merged,
                                                                  std::span<const ExportLayerPixels> layers,
                                                                  OraMixing mixing = OraMixing::LinearLight);
// The same from layers the export gives up, each let go of once its picture is in the file,
// and the merged image's rows fed by `merged` (to the sink it is given, top to bottom, as
// composite_document_bands does) only after the last, encoded into its entry and reduced to
// the thumbnail as they come: the layers and the merged image are never held together, nor
// the merged image whole. A failure `merged` returns leaves nothing behind.
using MergedBands = std::function<std::expected<void, std::string>(const CompositeBandSink& sink)>;
std::expected<ExportWritten, std::string> write_openraster_export(const std::filesystem::path& path, std::uint32_t width,
                                                                  std::uint32_t height,
                                                                  std::vector<ExportLayerPixels>&& layers,
                                                                  const MergedBands& merged,
                                                                  OraMixing mixing = OraMixing::LinearLight);

// A layer as a PSD holds it: its pixels alone without its mask, the mask as a plane beside
// them; an adjustment layer as its Photoshop blocks and no pixels. Reads the mask tiles.
// Given `keep_in` (the export's folder), a layer of at least `keep_bytes` of canvas pixels is
// composited band by band into a file there that no name reaches and read back from it as
// the PSD is written (`rgba_rows`), so it is never held whole beside the document; `stop`
// ends that composite.
std::expected<ExportLayerPixels, std::string> render_psd_layer(const DocumentLayers& doc, std::size_t index,
                                                               const std::shared_ptr<TileStore>& store,
                                                               std::uint32_t width, std::uint32_t height,
                                                               const std::filesystem::path* keep_in = nullptr,
                                                               std::stop_token stop = {},
                                                               std::uint64_t keep_bytes = kDeferredLayerBytes);
// The merged image (the document's composite over `background`) kept the same way, for
// stream_psd_document to read as it writes.
std::expected<std::shared_ptr<const PsdRgbaRows>, std::string> kept_merged_image(
    const DocumentLayers& doc, std::uint32_t width, std::uint32_t height, std::uint32_t background,
    const std::filesystem::path& folder, std::stop_token stop = {});
// Every folder mask of the document, enabled or not.
std::expected<ExportFolderMasks, std::string> read_export_folder_masks(const DocumentLayers& doc,
                                                                       const std::shared_ptr<TileStore>& store,
                                                                       std::uint32_t width, std::uint32_t height);

// The Photoshop document of the same layers: folders become layer groups with their masks;
// each layer's effects are already in its pixels, its mask is the one it carries. `background`
// is the document's page colour word (bit 0 set when present): an opaque "Background" layer.
std::expected<std::vector<std::uint8_t>, std::string> build_psd_document(const ExportImage& merged, float dpi,
                                                                         std::span<const ExportLayerPixels> layers,
                                                                         const ExportFolderMasks& folder_masks = {},
                                                                         std::uint32_t background = 0);
// An animation exported to PSD as its frames: the range (the play range clamped to the
// timeline when one is set) once the checks pass. Refused when the canvas is empty, past
// 32,767 frames or a count that overflows (`too_large`), or when the export memory estimate
// (24 bytes a pixel a frame, 32 a pixel once, 4 KiB a frame, 1 MiB beside) passes 4 GiB
// (`estimate_mib`, rounded up).
inline constexpr std::uint64_t kPsdFramesBudgetMib = 4'096;
struct PsdFramesRange {
  std::uint32_t first = 0, last = 0;
};
struct PsdFramesRefusal {
  bool too_large = false;
  std::uint64_t estimate_mib = 0;
};
std::expected<PsdFramesRange, PsdFramesRefusal> psd_frames_range(
    std::uint32_t width, std::uint32_t height, std::uint32_t frame_count,
    std::optional<std::pair<std::uint32_t, std::uint32_t>> play_range);

std::expected<ExportWritten, std::string> write_psd_export(const std::filesystem::path& path, const ExportImage& merged,
                                                           float dpi, std::span<const ExportLayerPixels> layers,
                                                           const ExportFolderMasks& folder_masks = {},
                                                           std::uint32_t background = 0);
// The same from layers the export may give up: their pixels move into the file's records
// instead of being copied (a second copy of every layer at print sizes).
std::expected<ExportWritten, std::string> write_psd_export(const std::filesystem::path& path, const ExportImage& merged,
                                                           float dpi, std::vector<ExportLayerPixels>&& layers,
                                                           const ExportFolderMasks& folder_masks = {},
                                                           std::uint32_t background = 0);
// The same with the merged image (canvas-sized straight RGBA8) asked of `merged` only once
// every layer is in the file and let go of: the layers and the merged image are never held
// together. A failure `merged` returns leaves nothing behind. The file says how the document
// mixes its layers (`mixing`), so it reopens mixing so.
std::expected<ExportWritten, std::string> write_psd_export(const std::filesystem::path& path, std::uint32_t width,
                                                           std::uint32_t height, float dpi,
                                                           std::vector<ExportLayerPixels>&& layers,
                                                           const ExportFolderMasks& folder_masks,
                                                           std::uint32_t background, const PsdMergedSource& merged,
                                                           ColorMixing mixing = ColorMixing::LinearLight);
// How the merged image is to show the bottom layer: as the document draws it, or as the
// Background the file keeps it for the knockouts that cut down to it, which goes out without
// its masks, so the layers opened again draw it unmasked.
// A bottom layer that goes out as that Background laid over the paper's colour, or over white
// without one, and the merged image shows it so: composited over that paper.
enum class PsdMergedBottom : std::uint8_t { AsDrawn, AsBackground, AsBackgroundOverWhite };
using PsdMergedSourceFor = std::function<std::expected<PsdMergedImage, std::string>(PsdMergedBottom)>;
// The same, the merged image asked for as the file's layers will draw it when opened again.
std::expected<ExportWritten, std::string> write_psd_export(const std::filesystem::path& path, std::uint32_t width,
                                                           std::uint32_t height, float dpi,
                                                           std::vector<ExportLayerPixels>&& layers,
                                                           const ExportFolderMasks& folder_masks,
                                                           std::uint32_t background, const PsdMergedSourceFor& merged,
                                                           ColorMixing mixing = ColorMixing::LinearLight);
// The layers the merged image is composited from: the document's, the bottom layer's masks
// dropped for a bottom that goes out as the Background.
DocumentLayers psd_merged_layers(DocumentLayers doc, PsdMergedBottom bottom);
// The paper the merged image is composited over: white under a Background laid over white
// for want of a paper colour.
std::uint32_t psd_merged_background(std::uint32_t background, PsdMergedBottom bottom);

}  // namespace quoril
