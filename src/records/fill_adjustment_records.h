// Stored records of fill layers (solid, gradient, pattern) and adjustment layers (the 21
// adjustment kinds, each with the lowest document version that stores it).
//
// Decoders keep values as stored; the one limit of their own is the Color Lookup record,
// whose names (4,096 bytes) and cube and profile (64 MiB) are checked before any byte is
// read: "{} is {} bytes; the limit is {}".
#pragma once

#include "common/rgb8.h"
#include "common/tool_gradient.h"
#include "records/scene_side_records.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quoril {

// Plain value types for the settings of fill and adjustment layers, with the variants that pick
// one kind per layer. A layer entry pairs an id with such a variant, and the variant holds the
// settings by value. The field lists in the matching .cpp file fix the stored order of each type's
// members, so a new member needs a place there as well as here. Equality is member by member
// throughout, and it covers values that the current settings may leave unused.
class RecordWriter;
class RecordReader;

// ---- fills ------------------------------------------------------------------------------

struct PatternFillData {
  std::string name;
  std::string pattern_id;
  uint32_t width = 0;
  uint32_t height = 0;
  // A 16 x 8 pattern takes 16 x 8 x 4 = 512 bytes.
  std::vector<uint8_t> pixels;  // RGBA, width x height x 4
  double scale = 100.0;         // percent
  std::array<double, 2> phase{};
  bool operator==(const PatternFillData&) const = default;
};

struct FillGradient {
  Vec2f start{};
  Vec2f end{};
  ToolGradient gradient;
  // Only the written value is replaced: a shape of 7 is stored as 0 while this field still holds
  // 7, so the record and its decoded copy then compare unequal.
  uint32_t shape = 0;  // 0..4; any other value writes 0
  bool dither = false;
  bool operator==(const FillGradient&) const = default;
};

using FillKind = std::variant<Rgba8Bytes, FillGradient, PatternFillData>;
using FillLayerEntry = std::pair<uint64_t, FillKind>;

// ---- adjustments --------------------------------------------------------------------------

struct AdjCurvePoint {
  float x = 0, y = 0;
  // The floats are compared exactly, so a point holding a NaN is unequal even to itself.
  bool operator==(const AdjCurvePoint&) const = default;
};
// Room for 16 points, while `count` can hold up to 255 and is kept as stored, so a loop over the
// points has to stop at 16 too. Equality compares all 16 slots: two curves with the same count and
// the same leading points still differ if a slot past the count differs.
struct AdjCurve {
  std::array<AdjCurvePoint, 16> points{};
  uint8_t count = 0;
  bool operator==(const AdjCurve&) const = default;
};
// The defaults are neutral: black 0 and white 1 on both sides, with a gamma of 1.
struct LevelsData {
  float input_black = 0, input_white = 1, gamma = 1, output_black = 0, output_white = 1;
  bool operator==(const LevelsData&) const = default;
};
// A fresh record has a count of 0 in all four curves, not a straight line of two points. The range
// of `channel`, 0 to 3, matches the indexes of `curves`.
struct CurvesData {
  std::array<AdjCurve, 4> curves{};
  uint32_t channel = 0;  // 0..3; any other value writes 0
  bool operator==(const CurvesData&) const = default;
};
struct BrightnessContrastData {
  float brightness = 0, contrast = 0;
  bool operator==(const BrightnessContrastData&) const = default;
};
struct ColorBalanceData {
  std::array<float, 3> shadows{}, midtones{}, highlights{};
  bool preserve_luminosity = true;
  bool operator==(const ColorBalanceData&) const = default;
};
struct PosterizeData {
  uint32_t levels = 4;
  bool operator==(const PosterizeData&) const = default;
};
struct GradientMapStop {
  float position = 0;
  Rgb8 color{};
  bool operator==(const GradientMapStop&) const = default;
};
// `selected_stop` is stored and compared like the rest, so two maps that differ only in the
// selected stop are unequal.
struct GradientMapData {
  std::array<GradientMapStop, 8> stops{};
  uint8_t stop_count = 0;
  bool reverse = false;
  uint8_t selected_stop = 0;
  bool operator==(const GradientMapData&) const = default;
};
// It has no members, so it has no field list; the variant's index says all there is to say.
struct InvertData {
  bool operator==(const InvertData&) const = default;
};
struct ThresholdData {
  float level = 0.5f;
  bool operator==(const ThresholdData&) const = default;
};
struct HslData {
  float hue = 0, saturation = 0, lightness = 0;
  bool operator==(const HslData&) const = default;
};
struct ExposureData {
  float exposure = 0, offset = 0, gamma = 1;
  bool operator==(const ExposureData&) const = default;
};
struct BlackWhiteData {
  int32_t reds = 0, yellows = 0, greens = 0, cyans = 0, blues = 0, magentas = 0;
  bool tint = false;
  // Stored and compared even when `tint` is false, so the colour survives while the tint is off.
  std::array<double, 3> tint_color{};
  bool operator==(const BlackWhiteData&) const = default;
};
struct VibranceData {
  int32_t vibrance = 0, saturation = 0;
  bool operator==(const VibranceData&) const = default;
};
struct ColorLookupWire {
  std::string name;
  std::string file_name;
  std::vector<uint8_t> cube;  // the .cube table text
  // Absent and present but empty are different values, both for equality and in the stored form.
  std::optional<std::vector<uint8_t>> profile;
  bool dither = false;
  uint32_t data_order = 0;   // 0 RGB, 1 BGR
  uint32_t table_order = 0;  // 0 RGB, 1 BGR
  bool operator==(const ColorLookupWire&) const = default;
};
// A kind of its own beside `BrightnessContrastData`, with whole numbers in place of floats and a
// flag. The two have different variant indexes (13 and 2), so one cannot be read as the other.
struct ModernBrightnessContrastData {
  int32_t brightness = 0, contrast = 0;
  bool auto_mode = false;
  bool operator==(const ModernBrightnessContrastData&) const = default;
};
struct PhotoFilterData {
  uint16_t lightness = 0;
  int16_t a = 0, b = 0;
  uint32_t density = 25;
  bool preserve_luminosity = true;
  bool operator==(const PhotoFilterData&) const = default;
};
struct SelectiveColorData {
  uint32_t method = 0;  // 0 relative, 1 absolute
  // Nine rows of four signed values, 36 in all, starting at 0.
  std::array<std::array<int16_t, 4>, 9> ranges{};
  bool operator==(const SelectiveColorData&) const = default;
};
struct ChannelMixerData {
  bool monochrome = false;
  std::array<std::array<int16_t, 5>, 4> rows{};
  bool operator==(const ChannelMixerData&) const = default;
};
struct GaussianBlurData {
  float radius = 0;
  bool operator==(const GaussianBlurData&) const = default;
};
struct MotionBlurData {
  float angle = 0;
  uint32_t distance = 2;
  bool operator==(const MotionBlurData&) const = default;
};
struct SharpenData {
  float amount = 0, radius = 1;
  bool lightness_only = false;
  uint8_t threshold = 0;
  bool operator==(const SharpenData&) const = default;
};
struct MedianData {
  uint32_t radius = 1;
  bool operator==(const MedianData&) const = default;
};

// Variant index = stored index = the adjustment kind tag. A struct rather than an alias, so
// code that only holds one (the undo history) can forward-declare it.
using AdjustmentKindVariant =
    std::variant<LevelsData, CurvesData, BrightnessContrastData, ColorBalanceData, PosterizeData,
                 GradientMapData, InvertData, ThresholdData, HslData, ExposureData,
                 BlackWhiteData, VibranceData, ColorLookupWire, ModernBrightnessContrastData,
                 PhotoFilterData, SelectiveColorData, ChannelMixerData, GaussianBlurData,
                 MotionBlurData, SharpenData, MedianData>;
// The index is what is stored, so a new kind belongs at the end: one placed before `InvertData`
// would turn its index 6 into 7, and older records would decode as another kind. A
// default-constructed value holds `LevelsData`, the first alternative. Equality compares the index
// first, then the settings.
struct AdjustmentKind : AdjustmentKindVariant {
  using AdjustmentKindVariant::AdjustmentKindVariant;
  bool operator==(const AdjustmentKind&) const = default;
};
using AdjustmentLayerEntry = std::pair<uint64_t, AdjustmentKind>;

// Counts bytes, not characters: 1,024 characters of four UTF-8 bytes each fill it. It applies to
// each of the two names.
inline constexpr uint64_t kColorLookupNameLimit = 4096;
// 64 x 1024 x 1024 bytes, applied to the cube and the profile separately.
inline constexpr uint64_t kColorLookupDataLimit = 67108864;

// Each type with a field list in the .cpp file has its line here, so a new settings struct with
// members needs both.
QUORIL_DECLARE_RECORD_IO(PatternFillData)
QUORIL_DECLARE_RECORD_IO(FillGradient)
QUORIL_DECLARE_RECORD_IO(AdjCurvePoint)
QUORIL_DECLARE_RECORD_IO(AdjCurve)
QUORIL_DECLARE_RECORD_IO(LevelsData)
QUORIL_DECLARE_RECORD_IO(CurvesData)
QUORIL_DECLARE_RECORD_IO(BrightnessContrastData)
QUORIL_DECLARE_RECORD_IO(ColorBalanceData)
QUORIL_DECLARE_RECORD_IO(PosterizeData)
QUORIL_DECLARE_RECORD_IO(GradientMapStop)
QUORIL_DECLARE_RECORD_IO(GradientMapData)
QUORIL_DECLARE_RECORD_IO(ThresholdData)
QUORIL_DECLARE_RECORD_IO(HslData)
QUORIL_DECLARE_RECORD_IO(ExposureData)
QUORIL_DECLARE_RECORD_IO(BlackWhiteData)
QUORIL_DECLARE_RECORD_IO(VibranceData)
QUORIL_DECLARE_RECORD_IO(ColorLookupWire)
QUORIL_DECLARE_RECORD_IO(ModernBrightnessContrastData)
QUORIL_DECLARE_RECORD_IO(PhotoFilterData)
QUORIL_DECLARE_RECORD_IO(SelectiveColorData)
QUORIL_DECLARE_RECORD_IO(ChannelMixerData)
QUORIL_DECLARE_RECORD_IO(GaussianBlurData)
QUORIL_DECLARE_RECORD_IO(MotionBlurData)
QUORIL_DECLARE_RECORD_IO(SharpenData)
QUORIL_DECLARE_RECORD_IO(MedianData)

}  // namespace quoril
