// One layer record of a Photoshop file's layer information: its rectangle, channel list,
// blend key, opacity, flags, and from its extra data the layer mask (with the mask
// parameters and the real mask part), the name and the additional-information blocks.
// The fixed fields refuse the file when they do not fit; the extra data never does: reading
// it stops at the first length that does not fit, keeping what came before.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/psd/psd_artboard.h"
#include "io/psd/psd_cursor.h"
#include "effects/layer_effect_entries.h"
#include "effects/layer_effects_render.h"
#include "io/psd/psd_placed_transform.h"
#include "io/psd/psd_text_record.h"
#include "io/psd/psd_vector_mask.h"
#include "records/fill_adjustment_records.h"

namespace quoril {

// The document's global light (image resources 1037 and 1049, in degrees): the angle and
// altitude of every shadow and bevel that is set to use it. None where the file keeps none.
struct PsdGlobalLight {
  std::optional<float> angle, altitude;
};

inline constexpr std::uint16_t kPsdLayerChannelsMax = 59;
inline constexpr std::uint8_t kPsdBlendUnknown = 255;
inline constexpr std::uint8_t kPsdPassThrough = 26;

struct PsdChannelEntry {
  std::int16_t id = 0;
  std::uint64_t length = 0;
};

struct PsdRect {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  bool empty() const { return right <= left || bottom <= top; }
};

struct PsdMaskParameters {
  std::optional<std::uint8_t> user_density;
  std::optional<double> user_feather;
  std::optional<std::uint8_t> vector_density;
  std::optional<double> vector_feather;
  bool any() const { return user_density || user_feather || vector_density || vector_feather; }
};

struct PsdRealMask {
  bool disabled = false, invert = false, from_rendering = false;
  std::uint8_t default_colour = 0;
  PsdRect rect;
};

struct PsdLayerMask {
  bool present = false;
  PsdRect rect;
  std::uint8_t default_colour = 0;
  bool disabled = false, invert = false, from_rendering = false;
  PsdMaskParameters parameters;
  bool parameters_unreadable = false;
  std::optional<PsdRealMask> real;
  // A mask that hides something: it is not all-revealing with nothing painted.
  bool usable() const { return present && (default_colour != 255 || !rect.empty()); }
};

// A stroke painted with a gradient or a pattern: the stack cannot hold it, but it can be drawn
// as the stroke's band coloured by the gradient, or the pattern, laid over the layer.
struct PsdGradientStroke {
  EffectStroke stroke;  // its colour unused
  EffectGradientOverlayWire gradient;
  std::optional<EffectPatternOverlayWire> pattern;  // paints the band in place of the gradient
  std::array<float, 2> offset{};  // the gradient's centre moved, in percent of its box
};

// A gradient overlay of the stack (its index in `gradient_overlays`) whose centre Photoshop
// moved from the middle of its box, in percent of the box's width and height.
struct PsdMovedGradient {
  std::size_t overlay = 0;
  std::array<float, 2> offset{};
};

// A drop or inner shadow of the stack (its index in its list) whose contour is not the
// straight line: the cover byte each cover byte becomes.
struct PsdContouredShadow {
  bool inner = false;
  std::size_t shadow = 0;
  std::array<std::uint8_t, 256> table{};
};

// What a stack holds that its live form cannot: drawn with the layer's effects as fixed layers.
struct PsdEffectsApart {
  std::vector<PsdMovedGradient> moved_gradients;
  std::vector<std::size_t> uncut_shadows;  // drop shadows the layer does not knock out (indices)
  std::vector<PsdContouredShadow> contoured_shadows;
  std::vector<EffectSatin> satins;  // no live stack holds one
  bool empty() const {
    return moved_gradients.empty() && uncut_shadows.empty() && contoured_shadows.empty() && satins.empty();
  }
};

enum class PsdSectionDivider : std::uint8_t { OpenFolder = 0, ClosedFolder = 1, Bounding = 2, None = 255 };

struct PsdLayerRecord {
  PsdLayerMask mask;
  std::vector<PsdChannelEntry> channels;
  PsdRect rect;
  std::string name;
  std::uint8_t blend_mode = 0;
  std::array<std::uint8_t, 4> blend_key{};
  bool blend_key_unknown = false;
  float opacity = 1.0f;
  bool clipped = false;
  bool visible = true;
  // From the additional information.
  float fill_opacity = 1.0f;  // "iOpa": fades the layer's own content, not its effects
  bool interior_blend = false;  // "infx": the effects over the content fade with it
  bool mask_hides_effects = false;  // "lmgm": the painted mask cuts the effects, not the content they follow
  std::uint8_t knockout = 0;  // "knko": 1 shallow, 2 deep, on a layer the canvas knocks out with
  bool stroked_shape = false;   // "vstk": its path is stroked, into its own pixels
  bool shape_fill_off = false;  // "vstk": its fill is switched off
  std::optional<EffectStroke> shape_stroke;  // that stroke, when it is one colour the effects can draw
  std::optional<PsdArtboard> artboard;  // a group's, with a background to paint
  PsdSectionDivider divider = PsdSectionDivider::None;
  std::optional<std::array<std::uint8_t, 4>> divider_blend_key;
  bool vector_mask_key = false;
  // A record without a mask of its own (but an 8-bit fill's, whose pixels hold its shape): a
  // path it holds was not drawn into a mask channel, as Photoshop's 8-bit files draw it, and
  // stands alone.
  bool path_alone = false;
  std::optional<PsdVectorMask> vector_mask;  // the path, when it could be read
  std::optional<LayerEffects> effects;
  std::vector<PsdGradientStroke> gradient_strokes;  // drawn beside `effects`, which cannot hold them
  PsdEffectsApart effects_apart;                      // likewise drawn, in place of those effects' own
  std::optional<PsdTextImport> text;
  std::optional<PlacedLayerTransform> placed;
  std::optional<AdjustmentKind> adjustment;
  std::optional<FillKind> fill;
  // Notes given once the layer is assembled: the adjustment reader's, once its use is known;
  // a fill reader's, in the form for stored pixels and (`deferred_empty_notes`) for none.
  std::vector<std::string> deferred_notes, deferred_empty_notes;
  std::span<const std::uint8_t> extra;            // the whole extra data
  // The Blend If ranges: 4 bytes each (black low and high, white low and high), for the
  // layer's own tones then those beneath, the composite grey first, then each channel.
  std::span<const std::uint8_t> blend_ranges;
  std::uint64_t additional_offset = 0;            // where the blocks begin in it; none past its end
  bool psb = false;  // read from the large form, whose long keys' block lengths are 8 bytes
  bool lists_channel(std::int16_t id) const;
  bool folder_marker() const { return divider != PsdSectionDivider::None; }
};

// The blend-mode code of a 4-byte key, or kPsdBlendUnknown.
std::uint8_t psd_blend_mode_from_key(std::span<const std::uint8_t, 4> key);

std::expected<PsdLayerRecord, std::string> read_psd_layer_record(PsdCursor& cursor, bool psb);
// Whether the Blend If ranges let every tone blend (each range 0, 0, 255, 255), the composite
// grey's only where it counts (Lab and grey documents do not use it).
bool psd_blend_ranges_full(std::span<const std::uint8_t> ranges, bool grey_counts);

// The additional-information blocks of a record: key and payload, in stored order. The walk
// stops at the first block whose signature or length does not fit.
struct PsdLayerBlock {
  std::array<char, 4> key{};
  std::span<const std::uint8_t> payload;
};
// A signed block whose length runs past the data that holds it: the walk stops before it.
struct PsdCutBlock {
  std::array<char, 4> key{};
  std::uint64_t declared = 0, available = 0;
};
// The same walk over any run of blocks (the document's global blocks too), from `at`; `cut`
// is given the block the walk stopped at for want of its bytes, if any.
std::vector<PsdLayerBlock> walk_psd_blocks(std::span<const std::uint8_t> bytes, std::uint64_t at, bool psb,
                                           std::optional<PsdCutBlock>* cut = nullptr);
std::vector<PsdLayerBlock> list_layer_blocks(const PsdLayerRecord& record, bool psb,
                                             std::optional<PsdCutBlock>* cut = nullptr);
// The note for a cut block: `whose` names its owner ("The layer \"A\"'s", "The document's").
std::string psd_cut_block_note(const PsdCutBlock& cut, std::string_view whose);
std::optional<std::span<const std::uint8_t>> find_layer_block(const std::vector<PsdLayerBlock>& blocks, const char* key);

// The layer's Unicode name ("luni": a u32 count, then UTF-16BE units), which Photoshop
// writes beside the Pascal name, that one cut to 31 bytes of the system encoding. None when
// the block is missing, does not hold its count, or names nothing.
std::optional<std::string> read_unicode_layer_name(const std::vector<PsdLayerBlock>& blocks);

// The fill opacity of "iOpa" (its first byte), 1 without the block.
float read_fill_opacity(const std::vector<PsdLayerBlock>& blocks);

// Sets the divider code and key from the record's "lsct" block.
void read_section_divider(PsdLayerRecord& record, const std::vector<PsdLayerBlock>& blocks);

// A key as the blend-key notice writes it: printable ASCII as it is, the usual escapes,
// every other byte as \xNN.
std::string escape_psd_key(std::span<const std::uint8_t, 4> key);

}  // namespace quoril
