// The layered Photoshop document writer: 8 bits per channel RGB with transparency, one layer
// record per layer, folders as layer groups (a bounding divider below the contents, the
// folder record above), the resolution and the sRGB profile as image resources, and the
// merged image. Layers arrive already rendered and cropped; this writer only lays out bytes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "io/psd/psd_mixing.h"
#include "io/psd/psd_vector_mask.h"
#include "records/record_writer.h"

namespace quoril {

// Rows of straight RGBA8 the writer reads as it packs them, for a picture kept outside memory
// (a layer or merged image too large to hold beside the document): each row is read when its
// channels are measured and again when they are written.
class PsdRgbaRows {
 public:
  virtual ~PsdRgbaRows() = default;
  // Row `r` (the picture's width x 4 bytes) into `out`; false when it cannot be read, which
  // fails the write.
  virtual bool read_row(std::uint32_t r, std::span<std::uint8_t> out) const = 0;
};

// One layer's pixels: straight RGBA8 of its rectangle (right and bottom exclusive); an empty
// rectangle has no pixels.
struct PsdWriterLayer {
  std::string name;
  std::vector<std::uint8_t> rgba;
  std::shared_ptr<const PsdRgbaRows> rgba_rows;  // in place of `rgba`: the rectangle's rows
  std::uint32_t top = 0, left = 0, bottom = 0, right = 0;
  // Every pixel of the rectangle this colour, in place of `rgba` (the Background layer).
  std::optional<std::array<std::uint8_t, 4>> uniform_rgba;
  std::uint8_t blend_mode = 0;  // the document's blend-mode code, 0 Normal .. 31
  float opacity = 1.0f;
  bool visible = true;
  bool clipped = false;
  // Written as the layer's knockout (1 shallow, 2 deep) and Fill when set.
  std::uint8_t knockout = 0;
  float fill = 1.0f;
  // Opaque over every pixel it holds: as the bottom record covering the canvas it goes out as
  // the file's Background, without transparency (what deep knockouts cut down to).
  bool background = false;
  // The document's Background with pixels that let the paper show. A Background has no
  // transparency, so kept the file's Background for the knockouts that cut down to it, it goes
  // out laid over white across the whole canvas (the white Photoshop gives a Background);
  // otherwise it stays an ordinary layer that keeps its transparency.
  bool over_white = false;
  // Laid over white as the document mixes: in linear light, else on the stored values.
  bool over_white_linear = false;
  // The layer mask as a canvas-sized plane (255 shows), written as channel -2; empty: none.
  std::vector<std::uint8_t> mask;
  bool mask_disabled = false;
  // An adjustment layer: no pixels, flagged so, with its tagged block(s) (none when the
  // adjustment has no Photoshop form).
  bool adjustment = false;
  std::vector<std::uint8_t> adjustment_blocks;
  // A solid-colour fill layer's "SoCo" payload; empty: none. Its pixels are written as well.
  std::vector<std::uint8_t> fill_block;
  // The vector mask, written as path records when it fits the format; `mask` is then its
  // rendering, and `painted_mask` (canvas-sized, channel -3) the painted mask kept beside it.
  std::optional<PsdVectorMask> vector_mask;
  std::vector<std::uint8_t> painted_mask;
  bool painted_mask_disabled = false;
  // The payloads of the editable text ("TySh") and layer effects ("lfx2") blocks; empty: none.
  std::vector<std::uint8_t> text_block;
  std::vector<std::uint8_t> effects_block;
};
struct PsdWriterFolder {
  std::string name;
  std::uint8_t blend_mode = 0;
  float opacity = 1.0f;
  bool visible = true;
  bool collapsed = false;
  std::vector<std::uint8_t> mask;  // the folder mask, as a layer's
  bool mask_disabled = false;
  float fill = 1.0f;  // written as the group's Fill when below 1
  std::vector<std::uint8_t> effects_block;  // the group's own "lfx2" payload, when it has one
};
struct PsdDivider {};
using PsdSectionRecord = std::variant<PsdWriterLayer, PsdDivider, PsdWriterFolder>;

inline constexpr std::uint32_t kPsdRecordsMax = 32'767;
// The records a document can need at most (each folder opens and closes), checked before
// anything is rendered: the limit's text, or nothing when it fits.
std::optional<std::string> psd_layer_limit_error(std::size_t layers, std::size_t folders, bool background);

// The 4-character key of a blend-mode code ("norm" for the modes Photoshop lacks).
const char* psd_blend_key(std::uint8_t blend_mode);
// PackBits of one row, appended; returns the packed length.
std::size_t pack_bits_row(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out);
void write_padded_pascal_name(std::vector<std::uint8_t>& out, std::string_view name);

void write_psd_header(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height);
// The resolution, and the profile when one is given.
// With a mixing other than linear light, the resource that names it (psd_mixing.h).
void write_psd_image_resources(std::vector<std::uint8_t>& out, float dpi, std::span<const std::uint8_t> icc_profile,
                               PsdMixing mixing = PsdMixing::LinearLight);
// "this document's layers do not fit in a PSD file; …" past the 4 GB section limit.
std::expected<void, std::string> write_psd_layer_section(std::vector<std::uint8_t>& out,
                                                         std::span<const PsdSectionRecord> records,
                                                         std::uint32_t width, std::uint32_t height);
// From straight RGBA8, written as Photoshop writes it and its readers take it: the colour
// blended over white by the alpha (which they take out again), then the alpha.
void write_psd_merged_image(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> rgba, std::uint32_t width,
                            std::uint32_t height);

// The background word: bit 0 asks for an opaque "Background" layer under every other, bits
// 8-15, 16-23 and 24-31 its red, green and blue; 0 asks for none.
inline constexpr std::uint32_t kPsdBackgroundLayer = 1;
std::uint32_t psd_background_word(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The whole file: header, no colour mode data, the resources, the layer section (records
// bottom first, the Background layer first when asked for) and the merged image (given as
// straight RGBA8 of the canvas).
std::expected<std::vector<std::uint8_t>, std::string> write_psd_document(
    std::uint32_t width, std::uint32_t height, float dpi, std::span<const std::uint8_t> icc_profile,
    std::span<const PsdSectionRecord> records, std::span<const std::uint8_t> merged_rgba,
    std::uint32_t background = 0);
// The same from records the writer may keep (their pixels are never copied).
std::expected<std::vector<std::uint8_t>, std::string> write_psd_document_of(
    std::uint32_t width, std::uint32_t height, float dpi, std::span<const std::uint8_t> icc_profile,
    std::vector<PsdSectionRecord>&& records, std::span<const std::uint8_t> merged_rgba, std::uint32_t background = 0);
// The same bytes into `sink` as they are laid out: every length is worked out first (each
// channel packed once to measure it), then the records go out and each channel is packed
// again straight into the sink, so neither the file nor any channel is ever held whole.
// `written` hears each record's index once its data is in the sink (its pixels may go then);
// the merged image is asked for after the last, so it need not exist beside the layers.
// Returns the file's length.
// The merged image as straight RGBA8 of the canvas, or its rows kept outside memory.
// Whether the bottom record goes out as the file's Background only because knockouts above
// cut down to it (with a paper colour, laid over it in place of the paper's own layer):
// readers then draw it as a Background, Normal and without its mask, where the document drew
// it with its mode and mask.
bool psd_bottom_kept_for_knockouts(std::span<const PsdSectionRecord> records, std::uint32_t background,
                                   std::uint32_t width, std::uint32_t height);
// Whether that bottom record goes out laid over a colour, as the file's Background holds it:
// white, or the paper's colour, which it takes in place of the paper's own layer.
bool psd_bottom_laid_over_white(std::span<const PsdSectionRecord> records, std::uint32_t background,
                                std::uint32_t width, std::uint32_t height);

struct PsdMergedImage {
  PsdMergedImage(std::span<const std::uint8_t> pixels) : rgba(pixels) {}
  PsdMergedImage(std::shared_ptr<const PsdRgbaRows> kept) : rows(std::move(kept)) {}
  std::span<const std::uint8_t> rgba;
  std::shared_ptr<const PsdRgbaRows> rows;
};
using PsdMergedSource = std::function<std::expected<PsdMergedImage, std::string>()>;
std::expected<std::uint64_t, std::string> stream_psd_document(
    RecordSink& sink, std::uint32_t width, std::uint32_t height, float dpi, std::span<const std::uint8_t> icc_profile,
    std::span<const PsdSectionRecord> records, const PsdMergedSource& merged_rgba, std::uint32_t background = 0,
    const std::function<void(std::size_t)>& written = {}, PsdMixing mixing = PsdMixing::LinearLight);

// An animation as a stack of plain layers, the first frame at the bottom: each frame is
// canvas-sized straight RGBA8, cut to its visible pixels.
struct PsdFrame {
  std::string name;
  std::span<const std::uint8_t> rgba;
};
std::expected<std::vector<std::uint8_t>, std::string> write_psd_frames_document(
    std::uint32_t width, std::uint32_t height, float dpi, std::span<const std::uint8_t> icc_profile,
    std::span<const PsdFrame> frames, std::span<const std::uint8_t> merged_rgba);

// The rectangle of the pixels with non-zero alpha in canvas-sized RGBA8 rows, within rows
// [row0, row1) and columns [col0, col1); all zero when there are none.
struct PsdAlphaBounds {
  std::uint32_t top = 0, left = 0, bottom = 0, right = 0;
};
PsdAlphaBounds psd_alpha_bounds(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t row0,
                                std::uint32_t row1, std::uint32_t col0, std::uint32_t col1);

}  // namespace quoril
