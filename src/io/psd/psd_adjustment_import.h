// Photoshop adjustment layers read back: the tagged block of a layer record (levels, curves,
// colour balance, posterize, gradient map, invert, threshold, hue/saturation, exposure, photo
// filter, selective colour, channel mixer) as the program's adjustment. What the adjustment
// model cannot hold is dropped with a note; a block that breaks its layout brings no
// adjustment, and the note says the layer came in empty.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/fill_adjustment_records.h"

namespace quoril {

// Up to 16 points of one curve, sorted, at least 1/255 apart; the identity with fewer than 2.
AdjCurve curve_from_points(std::vector<AdjCurvePoint> points);

// Photoshop draws the curve through a Curves record's points as a natural cubic spline,
// clipped to the tone range and level past the end points; the canvas draws a monotone cubic,
// which bends less between points far apart. The curve the canvas draws as Photoshop draws the
// file's points: those points and up to the 16 a curve holds added between them (how many,
// and whether it then follows Photoshop's within a level and a half).
struct PsdCurveFit {
  AdjCurve curve;
  std::size_t added = 0;
  bool close = true;
};
PsdCurveFit psd_curve_for_canvas(const AdjCurve& psd);
// The other way, for the file: points on whole levels that Photoshop draws as the canvas
// draws `canvas`.
AdjCurve canvas_curve_for_psd(const AdjCurve& canvas);

// A contour of a layer effect: points on 0..1 both ways, in increasing x, each smooth unless
// it is a corner. Photoshop bends a contour as it bends a curve, a natural cubic spline, which
// breaks at each corner; past the end points it stays level. At most 16 points.
struct PsdContourPoint {
  float x = 0, y = 0;
  bool corner = false;
};
inline constexpr std::size_t kPsdContourPointsMax = 16;
// The output byte for each input byte.
std::array<std::uint8_t, 256> psd_contour_table(std::span<const PsdContourPoint> points);

// The block walk over a record's additional information from `start` (`psb`: the large
// form's): payload of the first block with `key`, or none.
std::optional<std::span<const std::uint8_t>> find_adjustment_block(std::span<const std::uint8_t> bytes,
                                                                   std::size_t start, std::string_view key, bool psb);

// A layer's effects reference point ("fxrp" payload: x then y, big-endian doubles, in canvas
// pixels): where Photoshop starts a pattern linked with the layer, moving it with the layer.
// None when the payload is short or a value is not a sane position.
std::optional<std::array<double, 2>> psd_reference_point(std::span<const std::uint8_t> payload);

std::string_view adjustment_display_name(std::string_view key);
// The name of the first adjustment block among a record's blocks ("Levels", "Invert"...), or
// empty.
std::string_view find_adjustment_kind(std::span<const std::uint8_t> bytes, std::size_t start, bool psb);

// The channels a document's Levels and Curves records stand for: red, green and blue; one
// grey channel, which a block may keep in its master or its first channel record; or cyan,
// magenta, yellow (taken as red, green and blue) and a black plate the RGB picture has not.
enum class PsdToneChannels : std::uint8_t { Rgb, Single, Cmyk };

std::optional<AdjustmentKind> decode_psd_adjustment(std::span<const std::uint8_t> bytes, std::size_t start, bool psb,
                                                    std::string_view layer_name, std::vector<std::string>& notes,
                                                    PsdToneChannels channels = PsdToneChannels::Rgb);

}  // namespace quoril
