/*
 * Converts a vector mask between canvas pixels and 26-byte path records. Encoding checks the
 * mask's counts and lists first, then writes the header, the fill rule, the initial fill and, per
 * subpath, a length record followed by its knots. Reading walks the records as a small state
 * machine: a length record opens a subpath, knots of the matching kind fill it, and the declared
 * count closes it. Points are stored relative to the canvas, so both directions need the same
 * width and height. Encoding applies the mask's transform to the points, while reading leaves the
 * transform at identity.
 */
#include "io/psd/psd_vector_mask.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "descriptor/big_endian_out.h"
#include "io/psd/psd_cursor.h"

namespace quoril {

namespace {

// Two bytes of selector and 24 of data.
constexpr std::size_t kRecordSize = 26;
constexpr double kFixedOne = 16'777'216.0;  // 2^24
// Only the three low flag bits may be set.
constexpr std::uint32_t kFlagsLimit = 8;

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The three points of a knot in 8.24 fixed point, each vertical then horizontal; nothing
// when a point is not finite or lands 127 canvas sizes or more away.
std::optional<std::array<std::uint8_t, 24>> knot_data(const PsdPathAnchor& anchor, const std::array<float, 6>& t,
                                                      std::uint32_t width, std::uint32_t height) {
  std::array<std::uint8_t, 24> data{};
  std::size_t at = 0;
  for (const auto& p : {anchor.in_handle, anchor.pos, anchor.out_handle}) {
    // Column layout: x = a*x + c*y + tx and y = b*x + d*y + ty. The handles are absolute points,
    // so they take the translation as well.
    const double x = double(t[0]) * p[0] + double(t[2]) * p[1] + t[4];
    const double y = double(t[1]) * p[0] + double(t[3]) * p[1] + t[5];
    for (const double v : {y / height, x / width}) {
      // 127 * 2^24 is 2,130,706,432, still inside a signed 32-bit integer; without this bound the
      // cast below could overflow.
      if (!std::isfinite(v) || std::abs(v) >= 127.0) return std::nullopt;
      // x = 50 on a 200 pixel canvas is 0.25, stored as 0x00400000. Going through the signed type
      // gives negatives their two's complement form: -0.25 becomes 0xFFC00000.
      const auto fixed = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::round(v * kFixedOne)));
      for (int shift = 24; shift >= 0; shift -= 8) data[at++] = static_cast<std::uint8_t>(fixed >> shift);
    }
  }
  return data;
}

bool writable(const PsdVectorMask& mask, std::uint32_t width, std::uint32_t height) {
  const std::size_t n = mask.subpaths.size();
  if (width == 0 || height == 0 || n == 0 || n > kPsdVectorMaskSubpathsMax) return false;
  // The encoder indexes these lists by subpath number, so their lengths must agree.
  if (mask.component_ops.size() != n || mask.record_words.size() != n || mask.subpath_ids.size() != n) return false;
  if (mask.flags >= kFlagsLimit) return false;
  // The first subpath has no component before it to continue, so kPsdPathContinues is refused here
  // though allowed further on.
  if (mask.component_ops[0] > 3) return false;
  if (std::ranges::any_of(mask.component_ops, [](std::uint16_t op) { return op > 3 && op != kPsdPathContinues; }))
    return false;
  std::size_t knots = 0;
  for (const PsdPathSubpath& s : mask.subpaths) {
    // The per-subpath limit also keeps the count within the 16-bit field of the length record.
    if (s.anchors.empty() || s.anchors.size() > kPsdVectorMaskKnotsPerSubpathMax) return false;
    knots += s.anchors.size();
  }
  return knots <= kPsdVectorMaskKnotsMax;
}

}  // namespace

void write_psd_path_record(std::vector<std::uint8_t>& out, std::uint8_t selector, std::span<const std::uint8_t> data) {
  // Data beyond 24 bytes is cut without notice. The selector is a big-endian 16-bit word whose
  // high byte is zero.
  const std::size_t n = std::min<std::size_t>(data.size(), kRecordSize - 2);
  out.push_back(0);
  out.push_back(selector);
  out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  out.insert(out.end(), kRecordSize - 2 - n, 0);
}

std::optional<std::vector<std::uint8_t>> encode_psd_vector_mask(const PsdVectorMask& mask, std::uint32_t width,
                                                                std::uint32_t height) {
  // Also rules out a zero width or height, by which knot_data divides.
  if (!writable(mask, width, height)) return std::nullopt;
  std::vector<std::uint8_t> out;
  put32(out, 3);
  put32(out, mask.flags);
  write_psd_path_record(out, 6);
  const std::array<std::uint8_t, 2> initial{0, std::uint8_t(mask.initial_fill ? 1 : 0)};
  write_psd_path_record(out, 8, initial);
  for (std::size_t i = 0; i < mask.subpaths.size(); ++i) {
    const PsdPathSubpath& s = mask.subpaths[i];
    // Within the record, the count lies at byte 2, the operation at 4, the extra word at 6, four
    // zeros at 8 and the id at 12; the padding fills bytes 16 to 25. The reader insists on those
    // zeros.
    std::vector<std::uint8_t> length;
    put16(length, static_cast<std::uint32_t>(s.anchors.size()));
    put16(length, mask.component_ops[i]);
    put16(length, mask.record_words[i]);
    put32(length, 0);
    put32(length, mask.subpath_ids[i]);
    write_psd_path_record(out, s.closed ? 0 : 3, length);
    for (const PsdPathAnchor& a : s.anchors) {
      const auto data = knot_data(a, mask.transform, width, height);
      // One point out of range drops the whole mask, not just its subpath.
      if (!data) return std::nullopt;
      const std::uint8_t selector = s.closed ? (a.linked ? 1 : 2) : (a.linked ? 4 : 5);
      write_psd_path_record(out, selector, *data);
    }
  }
  // The reader accepts either no tail or exactly these two zero bytes after the last record.
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::expected<PsdVectorMask, std::string> read_psd_vector_mask(std::span<const std::uint8_t> block,
                                                               std::uint32_t width, std::uint32_t height) {
  using Fail = std::unexpected<std::string>;
  if (block.size() < 8) return Fail("the vector-mask block is shorter than its 8-byte header");
  const std::uint32_t version = psd_be32(block.data());
  if (version != 3) return Fail(fmt::format("unsupported vector-mask version {}", version));
  PsdVectorMask mask;
  mask.flags = psd_be32(block.data() + 4);
  if (mask.flags >= kFlagsLimit) return Fail(fmt::format("unsupported vector-mask flags 0x{:08x}", mask.flags));
  const std::size_t records = (block.size() - 8) / kRecordSize;
  // The writer stays well below this: at most 2 + 4,096 + 32,768 = 36,866 records.
  if (records > kPsdVectorMaskRecordsMax)
    return Fail(fmt::format("the vector-mask block has {} records; the safe limit is {}", records,
                            kPsdVectorMaskRecordsMax));
  const std::span<const std::uint8_t> tail = block.subspan(8 + records * kRecordSize);
  if (!(tail.empty() || (tail.size() == 2 && all_zero(tail))))
    return Fail(fmt::format("the vector-mask block has an invalid {}-byte trailing fragment", tail.size()));

  // The subpath being filled. declared, op, word and id belong to it and are stored only when its
  // last knot arrives.
  std::optional<PsdPathSubpath> open;
  std::size_t declared = 0, knots_total = 0;
  std::uint16_t op = 0, word = 0;
  std::uint32_t id = 0;
  bool fill_rule = false, initial = false;
  const auto coordinate = [](const std::uint8_t* p, std::uint32_t size) {
    // The value is signed, so points left of or above the canvas survive: 0x00400000 at size 200
    // gives 50.
    return float(static_cast<std::int32_t>(psd_be32(p))) * float(1.0 / kFixedOne) * float(size);
  };
  for (std::size_t r = 0; r < records; ++r) {
    const std::uint8_t* rec = block.data() + 8 + r * kRecordSize;
    const std::uint16_t selector = psd_be16(rec);
    switch (selector) {
      case 0:
      case 3: {
        if (open) return Fail(fmt::format("a new subpath starts after only {} of {} declared knots", open->anchors.size(), declared));
        const std::uint16_t count = psd_be16(rec + 2);
        // A zero count could never complete, because completion is tested only after a knot is
        // added.
        if (count == 0) return Fail(std::string("a vector-mask subpath declares zero knots"));
        if (mask.subpaths.size() >= kPsdVectorMaskSubpathsMax)
          return Fail(fmt::format("the vector-mask block exceeds the safe limit of {} subpaths", kPsdVectorMaskSubpathsMax));
        if (count > kPsdVectorMaskKnotsPerSubpathMax)
          return Fail(fmt::format("a vector-mask subpath declares {} knots; the safe limit is {}", count,
                                  kPsdVectorMaskKnotsPerSubpathMax));
        // Totals use declared counts, so the limits are enforced before any memory is reserved for
        // the knots.
        if (knots_total + count > kPsdVectorMaskKnotsMax)
          return Fail(fmt::format("the vector-mask block exceeds the safe limit of {} knots", kPsdVectorMaskKnotsMax));
        if (!all_zero({rec + 8, 4}) || !all_zero({rec + 16, 10}))
          return Fail(std::string("the vector-mask subpath-length record has non-zero reserved bytes"));
        op = psd_be16(rec + 4);
        // 0xFFFF continues the component before it: both are drawn as one shape.
        if (op > 3 && !(op == kPsdPathContinues && !mask.subpaths.empty()))
          return Fail(fmt::format("unsupported vector-mask component operation {}", op));
        // A word whose meaning is not published; it changes nothing drawn and is written back as read.
        word = psd_be16(rec + 6);
        id = psd_be32(rec + 12);
        knots_total += count;
        declared = count;
        open.emplace();
        open->closed = selector == 0;
        open->anchors.reserve(count);
        break;
      }
      case 1:
      case 2:
      case 4:
      case 5: {
        if (!open) return Fail(fmt::format("Bezier-knot selector {} appears before a subpath length record", selector));
        const bool closed_kind = selector <= 2;
        if (closed_kind != open->closed)
          return Fail(fmt::format("Bezier-knot selector {} does not match its {} subpath", selector,
                                  open->closed ? "closed" : "open"));
        PsdPathAnchor a;
        a.linked = selector == 1 || selector == 4;
        std::array<float, 2>* points[] = {&a.in_handle, &a.pos, &a.out_handle};
        // A point takes eight bytes, vertical first, hence the extra 4 for x: for k = 1, y is read
        // at byte 10 and x at byte 14.
        for (int k = 0; k < 3; ++k)
          *points[k] = {coordinate(rec + 2 + 8 * k + 4, width), coordinate(rec + 2 + 8 * k, height)};
        open->anchors.push_back(a);
        // All four lists grow together here, keeping them parallel. The reset is needed because
        // moving out of the optional leaves it engaged, and the next length record would then be
        // refused as an interruption.
        if (open->anchors.size() == declared) {
          mask.subpaths.push_back(std::move(*open));
          mask.component_ops.push_back(op);
          mask.record_words.push_back(word);
          mask.subpath_ids.push_back(id);
          open.reset();
        }
        break;
      }
      case 6:
        // The fill rule may stand before, between or after complete subpaths, but only once.
        if (open) return Fail(std::string("the fill-rule record interrupts a declared subpath"));
        if (fill_rule) return Fail(std::string("the vector-mask block repeats its fill-rule record"));
        if (!all_zero({rec + 2, 24})) return Fail(std::string("the vector-mask fill-rule record has non-zero reserved bytes"));
        fill_rule = true;
        break;
      case 8: {
        if (open) return Fail(std::string("the initial-fill record interrupts a declared subpath"));
        if (initial) return Fail(std::string("the vector-mask block repeats its initial-fill record"));
        const std::uint16_t value = psd_be16(rec + 2);
        if (value > 1 || !all_zero({rec + 4, 22})) return Fail(std::string("the vector-mask initial-fill record is malformed"));
        mask.initial_fill = value == 1;
        initial = true;
        break;
      }
      default:
        return Fail(fmt::format("unsupported vector-mask path selector {}", selector));
    }
  }
  if (open) return Fail(fmt::format("the vector-mask block ends after only {} of {} declared knots", open->anchors.size(), declared));
  if (!fill_rule) return Fail(std::string("the vector-mask block has no fill-rule record"));
  // A mask without subpaths is readable if it states its initial fill, yet encode_psd_vector_mask
  // refuses to write one. With subpaths the record is optional and the fill stays false.
  if (mask.subpaths.empty() && !initial)
    return Fail(std::string("the vector-mask block has no subpaths and no initial fill"));
  return mask;
}

}  // namespace quoril
