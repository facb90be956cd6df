// What an export format cannot carry: the inventory of document features some formats lose
// (one code per kind, scanned from the document), and the note line of a (feature, format)
// pair. Flat images are followed by their notes in one notice; the layered formats show
// theirs before their save panel opens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

struct LoadedDocument;
enum class BlendMode : std::uint8_t;

// The modes CSS compositing names; the rest blend as Normal in an SVG viewer.
bool svg_expresses(BlendMode mode);

enum class ExportTarget : std::uint8_t { Png, Jpeg, Pdf, CmykTiff, Psd, Svg, OpenRaster };

// "PNG", "JPEG", "PDF", "CMYK TIFF", "PSD", "SVG", "OpenRaster".
std::string_view export_target_name(ExportTarget target);

// The code of layers drawn with an opacity or a blend mode, translucent vector paint and
// adjustment layers, whose look SVG and PDF viewers make in another space than the canvas.
inline constexpr std::uint8_t kTranslucentBlendingFeature = 25;
// Adjustment layers, which SVG leaves out; layers in modes SVG has no name for (Normal there).
inline constexpr std::uint8_t kAdjustmentLayerFeature = 10;
inline constexpr std::uint8_t kUnnamedBlendModeFeature = 13;
// Knockout layers, which SVG, PDF and OpenRaster lay on as ordinary layers.
inline constexpr std::uint8_t kKnockoutFeature = 26;
// A Background that knockouts cut down to, with an opacity, Fill or style: PSD keeps it the
// Background, which Photoshop draws without them.
inline constexpr std::uint8_t kKnockedBackgroundFeature = 27;
// A plain bottom layer that knockouts cut down to: it goes out as the Background, which has no
// transparency, so whatever of it is erased or see-through goes out white or paper-coloured.
inline constexpr std::uint8_t kKnockedClearBackgroundFeature = 28;
// Layers in Photoshop's Soft Light, which OpenRaster writes as its standard soft light and SVG
// viewers blend as Normal.
inline constexpr std::uint8_t kPhotoshopSoftLightFeature = 29;
// Layers in the standard Soft Light, which PSD can only write as Photoshop's own: there they
// show lighter, and the file reopens with them in Soft Light (Photoshop).
inline constexpr std::uint8_t kStandardSoftLightFeature = 30;

// Feature codes, each once, in the order of the checks. `animation_mode`: the document is
// worked on in Animation (a multi-frame timeline is code 0 then, else 1).
std::vector<std::uint8_t> collect_export_features(const LoadedDocument& doc, bool animation_mode);

// "{label}: {explanation}." or none when the format carries the feature.
std::optional<std::string> export_limitation_line(std::uint8_t feature, ExportTarget target);
// The lines of the features (sorted, repeats dropped) that the format cannot carry.
std::vector<std::string> export_notes(ExportTarget target, std::vector<std::uint8_t> features);

// The body of "Exported with changes" after a flat image was written and read back, or none
// when there is nothing to say. `given`: a note the export itself has (a PDF page as image).
std::optional<std::string> exported_with_changes_body(std::string_view file_name, ExportTarget target,
                                                      const std::vector<std::string>& notes,
                                                      const std::optional<std::string>& given);

}  // namespace quoril
