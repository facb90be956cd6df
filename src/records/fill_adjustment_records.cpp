/*
 * Lists the fields of the fill and adjustment records in stream order. One list serves both the
 * writer and the reader, so its order is the stored layout, whatever order the struct uses. Most
 * lists hand their values straight to `record_fields`. The Color Lookup record goes through
 * helpers that overload or branch on the direction, because its reader checks lengths and text
 * before it keeps them.
 */
#include "records/fill_adjustment_records.h"

#include "records/record_io.h"
#include "records/vector_records.h"

#include <fmt/format.h>

namespace quoril {

QUORIL_RECORD_FIELDS(PatternFillData) {
  // `pixels` is a vector with a length of its own; the width and height stored ahead of it do not
  // set how much is read.
  record_fields(io, v.name, v.pattern_id, v.width, v.height, v.pixels, v.scale, v.phase);
}
QUORIL_RECORD_FIELDS(FillGradient) {
  record_fields(io, v.start, v.end, v.gradient, unit<5>(v.shape), v.dither);
}

QUORIL_RECORD_FIELDS(AdjCurvePoint) { record_fields(io, v.x, v.y); }
// The whole 16-slot array goes through ahead of the count, so the count does not shorten the
// record.
QUORIL_RECORD_FIELDS(AdjCurve) { record_fields(io, v.points, v.count); }
QUORIL_RECORD_FIELDS(LevelsData) {
  record_fields(io, v.input_black, v.input_white, v.gamma, v.output_black, v.output_white);
}
QUORIL_RECORD_FIELDS(CurvesData) { record_fields(io, v.curves, unit<4>(v.channel)); }
QUORIL_RECORD_FIELDS(BrightnessContrastData) { record_fields(io, v.brightness, v.contrast); }
QUORIL_RECORD_FIELDS(ColorBalanceData) {
  record_fields(io, v.shadows, v.midtones, v.highlights, v.preserve_luminosity);
}
QUORIL_RECORD_FIELDS(PosterizeData) { record_fields(io, v.levels); }
QUORIL_RECORD_FIELDS(GradientMapStop) { record_fields(io, v.position, v.color); }
QUORIL_RECORD_FIELDS(GradientMapData) {
  // As with the curves, all 8 stops are in the record whatever `stop_count` says.
  record_fields(io, v.stops, v.stop_count, v.reverse, v.selected_stop);
}
QUORIL_RECORD_FIELDS(ThresholdData) { record_fields(io, v.level); }
QUORIL_RECORD_FIELDS(HslData) { record_fields(io, v.hue, v.saturation, v.lightness); }
QUORIL_RECORD_FIELDS(ExposureData) { record_fields(io, v.exposure, v.offset, v.gamma); }
QUORIL_RECORD_FIELDS(BlackWhiteData) {
  record_fields(io, v.reds, v.yellows, v.greens, v.cyans, v.blues, v.magentas, v.tint,
                v.tint_color);
}
QUORIL_RECORD_FIELDS(VibranceData) { record_fields(io, v.vibrance, v.saturation); }
QUORIL_RECORD_FIELDS(ModernBrightnessContrastData) {
  record_fields(io, v.brightness, v.contrast, v.auto_mode);
}
QUORIL_RECORD_FIELDS(PhotoFilterData) {
  record_fields(io, v.lightness, v.a, v.b, v.density, v.preserve_luminosity);
}
QUORIL_RECORD_FIELDS(SelectiveColorData) { record_fields(io, unit<2, 1>(v.method), v.ranges); }
QUORIL_RECORD_FIELDS(ChannelMixerData) { record_fields(io, v.monochrome, v.rows); }
QUORIL_RECORD_FIELDS(GaussianBlurData) { record_fields(io, v.radius); }
QUORIL_RECORD_FIELDS(MotionBlurData) { record_fields(io, v.angle, v.distance); }
QUORIL_RECORD_FIELDS(SharpenData) {
  record_fields(io, v.amount, v.radius, v.lightness_only, v.threshold);
}
QUORIL_RECORD_FIELDS(MedianData) { record_fields(io, v.radius); }

namespace {

// A length-prefixed byte field with a limit checked before any byte is read.
void bounded_bytes(RecordWriter& w, const std::vector<uint8_t>& v, uint64_t, const char*) {
  // The limit and label are taken only so that a shared field list can call either overload.
  record_io(w, v);
}
void bounded_bytes(RecordReader& r, std::vector<uint8_t>& v, uint64_t limit, const char* label) {
  v.clear();
  const uint64_t length = r.value<uint64_t>();
  // Without this test a length that failed to read would be taken for a real one.
  if (r.failed()) return;
  // The limit itself passes: a 4096-byte name is read, while a length of 4097 fails with "Color
  // Lookup name is 4097 bytes; the limit is 4096".
  if (length > limit) {
    r.fail(RecordDecodeError::custom(
        fmt::format("{} is {} bytes; the limit is {}", label, length, limit)));
    return;
  }
  r.bytes(v, length);
}

void bounded_text(RecordWriter& w, const std::string& v) { record_io(w, v); }
void bounded_text(RecordReader& r, std::string& v) {
  std::vector<uint8_t> bytes;
  bounded_bytes(r, bytes, kColorLookupNameLimit, "Color Lookup name");
  if (r.failed()) return;
  // The fault alone is the message here, without the string-decode prefix.
  if (auto fault = find_utf8_fault(bytes.data(), bytes.size())) {
    auto e = RecordDecodeError::invalid_utf8(fault->valid_up_to, fault->error_len);
    const std::string text = e.message();
    r.fail(RecordDecodeError::custom(text.substr(text.find(": ") + 2)));
    return;
  }
  // The text is assigned only after both checks, so a failed read leaves the earlier value in
  // place.
  v.assign(bytes.begin(), bytes.end());
}

template <class Io, class P>
void optional_profile(Io& io, P& profile) {
  if constexpr (std::is_same_v<Io, RecordWriter>) {
    record_io(io, profile);
  } else {
    profile.reset();
    if (!io.option_tag()) return;
    // `emplace` makes the profile present before its bytes are read, so a stored profile of length
    // 0 comes back empty rather than absent.
    bounded_bytes(io, profile.emplace(), kColorLookupDataLimit, "Color Lookup data");
  }
}

}  // namespace

QUORIL_RECORD_FIELDS(ColorLookupWire) {
  bounded_text(io, v.name);
  bounded_text(io, v.file_name);
  bounded_bytes(io, v.cube, kColorLookupDataLimit, "Color Lookup data");
  optional_profile(io, v.profile);
  record_fields(io, v.dither, unit<2>(v.data_order), unit<2>(v.table_order));
}

}  // namespace quoril
