// The container entry "kerning.bin": the vector text objects whose kerning is off (None:
// tracking alone spaces the glyphs). The document record's versions are closed, so the
// choice travels beside it; a container without the entry opens with every text object on
// Metrics, and a reader that does not know the entry leaves it unread.
//
// Layout (little-endian): the four bytes "KERN", a u16 version (1 to 4), a u32 count, then
// that many u64 object ids. Version 2 appends the radial gradients' focal circles: a u32
// count, then per row a u64 object id, a u32 row and an f32 radius. Version 3 appends the
// document's colour mixing, one byte (0 linear light, 1 on the stored values); it is written
// only for a document that does not mix in linear light. Version 4 appends, per focal circle
// in their order, one byte: 1 where the focal point stays outside the gradient's circle (a
// cone), else 0; it is written only when one does. Version 5 appends the folders' Fill below
// 1: a u32 count, then per folder a u64 folder id and an f32 fill; it is written only when a
// folder has one, and a folder the entry does not list has a Fill of 1. Version 6 appends the
// raster layers export sets take beside their objects: a u32 count, then per set a u64 set id,
// a u32 layer count and that many u64 layer ids; it is written only when a set takes a layer,
// and a set the entry does not list takes its objects alone. Version 7 appends the knockout
// layers: a u32 count, then per layer a u64 layer id, a u8 knockout (1 shallow, 2 deep) and an
// f32 Fill; it is written only when a layer knocks out, and a layer the entry does not list
// knocks out nothing and has a Fill of 1. Version 8 appends one byte, 1 where the bottom layer
// is no Background (knockouts cut down to the paper alone), else 0; it is written only when it
// is none. Version 9 appends one byte, 1 where the document's mixing works its modes on linear
// values. Version 10 appends the glows' contours and ranges: a u32 count, then per glow a u64
// layer id, a u8 kind (0 the outer glow, 1 an inner glow), a u32 index among its kind, an f32
// range, a u8 contour (0 straight, 1 a table, 2 an anti-aliased table) and, with a table, its 256
// bytes; it is written only when a glow has either, and a build that stops at version 9 draws
// every glow straight over a range of a half. Version 12 appends, after the glows' gradients
// (version 11's fields), one byte, 1 where the generated layers of effects that carry their
// strength in their colour were saved so (a build before it saved them with their cover in
// their alpha and the effect's opacity in the layer's); it is written only when it is 1.
// Later versions may append
// fields after those; a reader takes what it knows and leaves the rest, so a build that knows
// only the ids still reads them from a version 2 entry.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "records/doc_extension_records.h"
#include "records/layer_records.h"
#include "records/vector_records.h"

namespace quoril {

// More ids than any document could hold text objects: a count past it is damage.
inline constexpr std::uint32_t kTextKerningIdLimit = 1'000'000;
// More gradient rows than a document could hold objects: a count past it is damage.
inline constexpr std::uint32_t kFocalRadiusLimit = 4'000'000;
// More folders than a document could hold: a count past it is damage.
inline constexpr std::uint32_t kFolderFillLimit = 1'000'000;
// A document's export sets, and the layers one set may take: counts past them are damage.
inline constexpr std::uint32_t kExportSetLayerSetsLimit = 256;
inline constexpr std::uint32_t kExportSetLayersLimit = 4096;
// More layers than a document could hold: a count past it is damage.
inline constexpr std::uint32_t kLayerKnockoutLimit = 1'000'000;
// Eleven glows a layer on more layers than a document could hold: a count past it is damage.
inline constexpr std::uint32_t kEffectShapeLimit = 1'000'000;
// The stops a glow's gradient holds at most, as a gradient overlay's.
inline constexpr std::size_t kGlowGradientStopLimit = 16;

// The raster layers one export set takes beside its objects.
struct ExportSetLayers {
  std::uint64_t set_id = 0;
  std::vector<std::uint64_t> layers;
  bool operator==(const ExportSetLayers&) const = default;
};

struct ObjectEntryLists {
  std::vector<std::uint64_t> kerning_off;
  std::vector<GradientFocalRadiusData> focal_radii;
  std::uint8_t color_mixing = 0;  // the document's (0 to 2), from version 3 (2 from version 9)
  std::vector<std::pair<std::uint64_t, float>> folder_fills;  // folder id and Fill, from version 5
  std::vector<ExportSetLayers> export_set_layers;              // from version 6
  std::vector<LayerKnockoutEntry> knockouts;                   // from version 7
  bool bottom_is_background = true;                            // from version 8
  std::vector<EffectShapeEntry> effect_shapes;                 // from version 10 (gradients from 11)
  bool effect_strength_in_colour = false;                      // from version 12
};

// Version 1 when there are no focal circles and the mixing is linear light (the bytes older
// builds wrote), version 2 with focal circles, version 3 with another mixing, version 4 with
// a cone among the circles, version 5 with a folder's Fill, version 6 with an export set's
// layers, version 7 with a knockout layer, version 8 with a bottom layer that is no Background,
// version 9 with a mixing whose modes work on linear values (colour mixing 2, which the mixing
// byte holds as 0: builds before it open such a document in linear light), version 10 with a
// glow's contour or range, version 11 with a glow coloured by a gradient (after the glows'
// shapes, each glow's stop count, u8, then its stops: position f32, red, green and blue u8,
// opacity f32; a build before it draws such a glow in its one colour), version 12 with
// effects whose generated layers carry their strength in their colour.
std::vector<std::uint8_t> encode_text_kerning(std::span<const std::uint64_t> kerning_off_ids,
                                              std::span<const GradientFocalRadiusData> focal_radii = {},
                                              std::uint8_t color_mixing = 0,
                                              std::span<const std::pair<std::uint64_t, float>> folder_fills = {},
                                              std::span<const ExportSetLayers> set_layers = {},
                                              std::span<const LayerKnockoutEntry> knockouts = {},
                                              bool bottom_is_background = true,
                                              std::span<const EffectShapeEntry> effect_shapes = {},
                                              bool effect_strength_in_colour = false);

// Errors name what was wrong: "too short", "not a kerning entry", "version {} is not known",
// "{} ids is more than the limit of {}", "{} bytes hold fewer ids than the count {}", and for
// the focal circles "{} focal circles is more than the limit of {}", "{} bytes hold fewer
// focal circles than the count {}", "colour mixing {} is not known", and for the folders'
// Fill "{} folder fills is more than the limit of {}", "{} bytes hold fewer folder fills than
// the count {}" and "folder {} has a Fill of {}, outside 0 to 1", and for the export sets'
// layers "{} export sets is more than the limit of {}", "export set {} takes {} layers, more than
// the limit of {}" and "{} bytes hold fewer layers than export set {} takes", and for the
// knockout layers "{} knockout layers is more than the limit of {}", "{} bytes hold fewer
// knockout layers than the count {}", "layer {} has a knockout {} that is not known" and
// "layer {} has a Fill of {}, outside 0 to 1", and "the Background byte {} is not known", and for
// the glows "{} glow shapes is more than the limit of {}", "{} bytes hold fewer glow shapes than
// the count {}", "glow kind {} is not known", "a glow has a range of {}, outside 0.01 to 1" and
// "a glow's contour mark {} is not known", and for their gradients "a glow's gradient has {}
// stops, not 0 or 2 to {}", "{} bytes hold fewer gradient stops than a glow's count {}" and
// "a glow's gradient stop at {} with opacity {} is outside 0 to 1" and "a glow's gradient stop
// at {} comes after one at {}", and "the effect strength mark {} is not known".
std::expected<ObjectEntryLists, std::string> decode_text_kerning(std::span<const std::uint8_t> bytes);

// The sets of `deliverables` that take layers, as the entry lists them.
std::vector<ExportSetLayers> export_set_layers_of(const Deliverables& deliverables);
// Gives each listed set that `deliverables` holds the layers the entry names for it.
void attach_export_set_layers(Deliverables& deliverables, std::span<const ExportSetLayers> set_layers);

}  // namespace quoril
