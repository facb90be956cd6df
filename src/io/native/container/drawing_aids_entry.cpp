/*
 * Turns the symmetry and perspective setup into a fixed 60-byte entry and back. Encoding writes
 * the fields in sequence with no padding, and decoding reads them in that same sequence, so the
 * two functions must change together. Decoding works in two stages: it reads every field first,
 * then checks flags, ranges and finiteness, and returns a setup only when all of them pass.
 */
#include "io/native/container/drawing_aids_entry.h"

#include "records/record_reader.h"
#include "records/record_writer.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

namespace quoril {

namespace {

constexpr char kAidsMagic[4] = {'A', 'I', 'D', 'S'};
constexpr std::uint16_t kAidsVersion = 1;
// Magic and version, then 20 bytes of symmetry, 27 of vanishing points and 7 more.
constexpr std::size_t kAidsVersion1Size = 4 + 2 + 20 + 27 + 7;

void put_flag(RecordWriter& w, bool on) { w.put_value<std::uint8_t>(on ? 1 : 0); }

}  // namespace

// Nothing is range-checked here, so a setup outside the limits that decode_drawing_aids enforces
// encodes without complaint but is refused on reading.
std::vector<std::uint8_t> encode_drawing_aids(const DrawingAidsSetup& s) {
  std::vector<std::uint8_t> out;
  ByteVectorSink sink(out);
  RecordWriter w(sink);
  w.put(kAidsMagic, sizeof kAidsMagic);
  w.put_value(kAidsVersion);
  put_flag(w, s.symmetry_on);
  w.put_value(s.symmetry_mode);
  w.put_value(s.symmetry_centre[0]);
  w.put_value(s.symmetry_centre[1]);
  w.put_value(s.symmetry_angle);
  w.put_value(s.symmetry_segments);
  put_flag(w, s.symmetry_option);
  put_flag(w, s.symmetry_visible);
  for (const VanishingPoint& p : s.vanishing_points) {
    put_flag(w, p.present);
    w.put_value(p.x);
    w.put_value(p.y);
  }
  w.put_value(s.eye_level);
  w.put_value(s.perspective_points);
  put_flag(w, s.perspective_snap);
  put_flag(w, s.perspective_visible);
  return out;
}

std::expected<DrawingAidsSetup, std::string> decode_drawing_aids(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 6) return std::unexpected("too short");
  if (std::memcmp(bytes.data(), kAidsMagic, sizeof kAidsMagic) != 0)
    return std::unexpected("not a drawing aids entry");
  std::uint16_t version = 0;
  std::memcpy(&version, bytes.data() + 4, sizeof version);
  // Only version 0 is refused. A version 2 entry passes as long as the version 1 fields are all
  // present.
  if (version == 0) return std::unexpected(fmt::format("version {} is not known", version));
  if (bytes.size() < kAidsVersion1Size) return std::unexpected("too short");

  // The reader sees just the 54 bytes after magic and version, so fields appended by a later
  // version are never touched.
  RecordReader r = RecordReader::over_manifest(bytes.subspan(6, kAidsVersion1Size - 6));
  std::optional<std::uint8_t> bad_flag;
  auto flag = [&] {
    const auto b = r.value<std::uint8_t>();
    // The first bad byte is remembered and reading goes on, which keeps the following fields
    // aligned.
    if (b > 1 && !bad_flag) bad_flag = b;
    return b == 1;
  };
  DrawingAidsSetup s;
  s.symmetry_on = flag();
  s.symmetry_mode = r.value<std::uint8_t>();
  // Braces guarantee left-to-right evaluation, so x is read before y; function arguments would not
  // give that order.
  s.symmetry_centre = {r.value<float>(), r.value<float>()};
  s.symmetry_angle = r.value<float>();
  s.symmetry_segments = r.value<std::uint32_t>();
  s.symmetry_option = flag();
  s.symmetry_visible = flag();
  for (VanishingPoint& p : s.vanishing_points) {
    p.present = flag();
    p.x = r.value<float>();
    p.y = r.value<float>();
  }
  s.eye_level = r.value<float>();
  s.perspective_points = r.value<std::uint8_t>();
  s.perspective_snap = flag();
  s.perspective_visible = flag();
  if (r.failed()) return std::unexpected("too short");

  if (bad_flag) return std::unexpected(fmt::format("a flag byte is {} (not 0 or 1)", *bad_flag));
  if (s.symmetry_mode > 4)
    return std::unexpected(fmt::format("symmetry mode {} is out of range", s.symmetry_mode));
  if (s.symmetry_segments < 2 || s.symmetry_segments > 24)
    return std::unexpected(fmt::format("symmetry segment count {} is outside 2 to 24", s.symmetry_segments));
  if (s.perspective_points > 3)
    return std::unexpected(fmt::format("{} vanishing points in use (at most 3)", s.perspective_points));
  // NaN and infinity fit in an f32 and pass the reads above, hence this separate test.
  bool finite = std::isfinite(s.symmetry_centre[0]) && std::isfinite(s.symmetry_centre[1]) &&
                std::isfinite(s.symmetry_angle) && std::isfinite(s.eye_level);
  for (const VanishingPoint& p : s.vanishing_points) finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
  if (!finite) return std::unexpected("a position or angle is not a finite number");
  return s;
}

}  // namespace quoril
