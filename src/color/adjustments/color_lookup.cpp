#include "color/adjustments/color_lookup.h"

#include "records/record_error.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <string_view>

namespace quoril {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The first bad UTF-8 sequence, described as the standard validators of other tools do.
std::optional<std::string> utf8_problem(Bytes s) {
  const auto fault = find_utf8_fault(s.data(), s.size());
  if (!fault) return std::nullopt;
  if (fault->error_len)
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *fault->error_len,
                       fault->valid_up_to);
  return fmt::format("incomplete utf-8 byte sequence from index {}", fault->valid_up_to);
}

// Length of the white-space character (Unicode White_Space) at p, or 0.
std::size_t space_at(std::string_view s, std::size_t p) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[p + k]); };
  const std::size_t left = s.size() - p;
  const std::uint8_t c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (left < 3) return 0;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
  if (c == 0xE2 && b(1) == 0x80 &&
      (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  return 0;
}

// Tokens of one line (comment already cut), split at runs of white space.
std::vector<std::string_view> tokens_of(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t p = 0;
  while (p < line.size()) {
    if (std::size_t w = space_at(line, p)) {
      p += w;
      continue;
    }
    const std::size_t start = p;
    while (p < line.size() && space_at(line, p) == 0) ++p;
    out.push_back(line.substr(start, p - start));
  }
  return out;
}

bool ieq(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

bool digit(char c) { return c >= '0' && c <= '9'; }

enum class NumberError { Invalid, NonFinite };

// A decimal 32-bit float: sign, digits with an optional point, an optional exponent; inf,
// infinity and nan (any case) are read but refused as non-finite, as is overflow.
std::expected<float, NumberError> parse_number(std::string_view t) {
  std::size_t p = 0;
  bool negative = false;
  if (p < t.size() && (t[p] == '+' || t[p] == '-')) negative = t[p++] == '-';
  const std::string_view body = t.substr(p);
  if (ieq(body, "inf") || ieq(body, "infinity") || ieq(body, "nan"))
    return std::unexpected(NumberError::NonFinite);
  std::size_t int_digits = 0, frac_digits = 0;
  const std::size_t mant_start = p;
  while (p < t.size() && digit(t[p])) ++p, ++int_digits;
  if (p < t.size() && t[p] == '.') {
    ++p;
    while (p < t.size() && digit(t[p])) ++p, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::unexpected(NumberError::Invalid);
  const std::size_t mant_end = p;
  long long exponent = 0;
  if (p < t.size() && (t[p] == 'e' || t[p] == 'E')) {
    ++p;
    bool exp_negative = false;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) exp_negative = t[p++] == '-';
    std::size_t exp_digits = 0;
    while (p < t.size() && digit(t[p])) {
      if (exponent < 100000) exponent = exponent * 10 + (t[p] - '0');
      ++p, ++exp_digits;
    }
    if (exp_digits == 0) return std::unexpected(NumberError::Invalid);
    if (exp_negative) exponent = -exponent;
  }
  if (p != t.size()) return std::unexpected(NumberError::Invalid);
  float value = 0;
  const char* first = t.data() + mant_start;
  const auto r = std::from_chars(first, t.data() + t.size(), value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: the decimal exponent of the first non-zero digit tells which.
    long long lead = -1;
    bool nonzero = false;
    long long pos = static_cast<long long>(int_digits);
    for (std::size_t k = mant_start; k < mant_end; ++k) {
      if (t[k] == '.') continue;
      --pos;
      if (t[k] != '0') {
        lead = pos;
        nonzero = true;
        break;
      }
    }
    if (nonzero && lead + exponent >= 0) return std::unexpected(NumberError::NonFinite);
    value = 0.0f;
  } else if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
    return std::unexpected(NumberError::Invalid);
  }
  if (!std::isfinite(value)) return std::unexpected(NumberError::NonFinite);
  return negative ? -value : value;
}

std::expected<float, std::string> number(std::string_view token, std::string_view name,
                                         std::size_t line) {
  auto v = parse_number(token);
  if (v) return *v;
  if (v.error() == NumberError::NonFinite)
    return std::unexpected(
        fmt::format("Color Lookup {} has a non-finite number on line {}", name, line));
  return std::unexpected(fmt::format("Color Lookup {} has an invalid number on line {}", name, line));
}

std::expected<std::array<float, 3>, std::string> triple(std::span<const std::string_view> tokens,
                                                        std::size_t line, std::string_view name) {
  if (tokens.size() != 3)
    return std::unexpected(
        fmt::format("Color Lookup {} on line {} needs exactly three numbers", name, line));
  std::array<float, 3> out{};
  for (std::size_t k = 0; k < 3; ++k) {
    auto v = number(tokens[k], name, line);
    if (!v) return std::unexpected(std::move(v.error()));
    out[k] = *v;
  }
  return out;
}

// An unsigned decimal with an optional "+", fitting a machine word.
std::optional<std::uint64_t> unsigned_decimal(std::string_view t) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty() || !std::all_of(t.begin(), t.end(), digit)) return std::nullopt;
  std::uint64_t v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc()) return std::nullopt;
  return v;
}

constexpr std::string_view kIdentityCube =
    "TITLE \"Quoril Identity\"\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n"
    "0 1 1\n1 1 1\n";

}  // namespace

std::expected<CubeTable, std::string> parse_cube(Bytes input) {
  if (auto bad = utf8_problem(input))
    return std::unexpected(fmt::format("Color Lookup cube is not UTF-8: {}", *bad));
  std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  if (text.size() > 2 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  CubeTable table;
  std::uint64_t needed = 0;  // edge cubed, once the edge is known
  std::size_t line_no = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = next;
    ++line_no;
    if (line.size() > kCubeLineLimit)
      return std::unexpected(fmt::format("Color Lookup line {} is {} bytes; the limit is {}",
                                         line_no, line.size(), kCubeLineLimit));
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    const auto tokens = tokens_of(line);
    if (tokens.empty()) continue;
    const std::string_view key = tokens[0];
    const std::span<const std::string_view> rest(tokens.data() + 1, tokens.size() - 1);
    if (key == "TITLE") continue;
    if (key == "LUT_3D_SIZE") {
      std::optional<std::uint64_t> v;
      if (rest.size() == 1 && table.edge == 0) v = unsigned_decimal(rest[0]);
      if (!v)
        return std::unexpected(
            fmt::format("Color Lookup has an invalid LUT_3D_SIZE on line {}", line_no));
      if (*v < 2 || *v > kCubeEdgeMax)
        return std::unexpected(
            fmt::format("Color Lookup cube edge {} is outside 2..={}", *v, kCubeEdgeMax));
      table.edge = static_cast<std::uint32_t>(*v);
      needed = std::uint64_t{table.edge} * table.edge * table.edge;
      try {
        table.samples.reserve(needed);
      } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("not enough memory for Color Lookup cube samples"));
      }
      continue;
    }
    if (key == "LUT_1D_SIZE" || key == "LUT_1D_INPUT_RANGE")
      return std::unexpected(fmt::format(
          "Color Lookup contains a 1D LUT on line {}; only 3D cubes are supported", line_no));
    if (key == "DOMAIN_MIN" || key == "DOMAIN_MAX") {
      auto v = triple(rest, line_no, key);
      if (!v) return std::unexpected(std::move(v.error()));
      (key == "DOMAIN_MIN" ? table.domain_min : table.domain_max) = *v;
      continue;
    }
    if (key == "LUT_3D_INPUT_RANGE") {
      if (rest.size() != 2)
        return std::unexpected(fmt::format(
            "Color Lookup LUT_3D_INPUT_RANGE on line {} needs two numbers", line_no));
      auto lo = number(rest[0], "LUT_3D_INPUT_RANGE minimum", line_no);
      if (!lo) return std::unexpected(std::move(lo.error()));
      auto hi = number(rest[1], "LUT_3D_INPUT_RANGE maximum", line_no);
      if (!hi) return std::unexpected(std::move(hi.error()));
      table.domain_min = {*lo, *lo, *lo};
      table.domain_max = {*hi, *hi, *hi};
      continue;
    }
    if (table.edge == 0)
      return std::unexpected(
          fmt::format("Color Lookup sample appears before LUT_3D_SIZE on line {}", line_no));
    if (table.samples.size() >= needed)
      return std::unexpected(fmt::format(
          "Color Lookup cube has more than {} samples; first extra sample is on line {}", needed,
          line_no));
    auto v = triple(tokens, line_no, "sample");
    if (!v) return std::unexpected(std::move(v.error()));
    table.samples.push_back(*v);
  }
  if (table.edge == 0) return std::unexpected(std::string("Color Lookup cube has no LUT_3D_SIZE"));
  if (table.samples.size() < needed)
    return std::unexpected(fmt::format("Color Lookup cube has {} samples; a {}x{}x{} cube needs {}",
                                       table.samples.size(), table.edge, table.edge, table.edge,
                                       needed));
  for (int c = 0; c < 3; ++c) {
    if (!(table.domain_max[c] > table.domain_min[c]))
      return std::unexpected(
          fmt::format("Color Lookup DOMAIN_MAX must exceed DOMAIN_MIN on channel {}", c));
  }
  return table;
}

namespace {

std::expected<void, std::string> validate_lookup(const std::string& name,
                                                 const std::string& file_name,
                                                 const std::vector<std::uint8_t>& cube,
                                                 const std::optional<std::vector<std::uint8_t>>& profile) {
  if (name.size() > kColorLookupNameLimit || file_name.size() > kColorLookupNameLimit)
    return std::unexpected(fmt::format("Color Lookup name is too long; the limit is {} bytes",
                                       kColorLookupNameLimit));
  if (cube.size() > kColorLookupDataLimit)
    return std::unexpected(fmt::format("{} is {} bytes; the limit is {}", "Color Lookup cube",
                                       cube.size(), kColorLookupDataLimit));
  if (auto parsed = parse_cube(cube); !parsed) return std::unexpected(std::move(parsed.error()));
  if (profile && profile->size() > kColorLookupDataLimit)
    return std::unexpected(fmt::format("{} is {} bytes; the limit is {}", "Color Lookup profile",
                                       profile->size(), kColorLookupDataLimit));
  return {};
}

}  // namespace

std::expected<ColorLookupWire, std::string> build_color_lookup(
    std::string name, std::string file_name, std::vector<std::uint8_t> cube,
    std::optional<std::vector<std::uint8_t>> profile, bool dither, std::uint32_t data_order,
    std::uint32_t table_order) {
  if (auto ok = validate_lookup(name, file_name, cube, profile); !ok)
    return std::unexpected(std::move(ok.error()));
  return ColorLookupWire{std::move(name), std::move(file_name), std::move(cube),
                         std::move(profile), dither, data_order, table_order};
}

std::expected<void, std::string> check_color_lookup(const ColorLookupWire& l) {
  return validate_lookup(l.name, l.file_name, l.cube, l.profile);
}

std::expected<void, std::string> check_color_lookups(
    const std::vector<AdjustmentLayerEntry>& adjustment_layers) {
  for (const auto& [id, kind] : adjustment_layers) {
    if (const auto* lookup = std::get_if<ColorLookupWire>(&kind))
      if (auto ok = check_color_lookup(*lookup); !ok) return ok;
  }
  return {};
}

ColorLookupWire identity_color_lookup() {
  ColorLookupWire l;
  l.name = "Identity";
  l.file_name = "identity.cube";
  l.cube.assign(kIdentityCube.begin(), kIdentityCube.end());
  l.table_order = 1;
  return l;
}

ColorLattice build_color_lookup_lattice(const ColorLookupWire& lookup) {
  auto parsed = parse_cube(lookup.cube);
  if (!parsed) return identity_lattice();
  const CubeTable& t = *parsed;
  const std::size_t e = t.edge;
  auto sample = [&](std::size_t r, std::size_t g, std::size_t b) -> const std::array<float, 3>& {
    return t.samples[r + g * e + b * e * e];
  };
  // Per axis and lattice point: the two table indices and the fraction between them.
  struct Axis {
    std::size_t i0, i1;
    float f;
  };
  std::array<std::array<Axis, kLatticeSide>, 3> axes{};
  for (int c = 0; c < 3; ++c) {
    for (std::size_t k = 0; k < kLatticeSide; ++k) {
      const float v = static_cast<float>(k) / static_cast<float>(kLatticeSide - 1);
      const float span = t.domain_max[c] - t.domain_min[c];
      const float pos =
          std::clamp((v - t.domain_min[c]) / span, 0.0f, 1.0f) * static_cast<float>(e - 1);
      const auto i0 = static_cast<std::size_t>(std::floor(pos));
      axes[c][k] = {i0, std::min(i0 + 1, e - 1), pos - static_cast<float>(i0)};
    }
  }
  ColorLattice out;
  for (std::size_t gi = 0; gi < kLatticeSide; ++gi)
    for (std::size_t bi = 0; bi < kLatticeSide; ++bi)
      for (std::size_t ri = 0; ri < kLatticeSide; ++ri) {
        const Axis& ar = axes[0][ri];
        const Axis& ag = axes[1][gi];
        const Axis& ab = axes[2][bi];
        const float fr = ar.f, fg = ag.f, fb = ab.f;
        auto C = [&](int x, int y, int z) -> const std::array<float, 3>& {
          return sample(x ? ar.i1 : ar.i0, y ? ag.i1 : ag.i0, z ? ab.i1 : ab.i0);
        };
        std::array<float, 3> res{};
        for (int ch = 0; ch < 3; ++ch) {
          const float c000 = C(0, 0, 0)[ch], c111 = C(1, 1, 1)[ch];
          float v;
          if (fr >= fg && fg >= fb)
            v = c000 + fr * (C(1, 0, 0)[ch] - c000) + fg * (C(1, 1, 0)[ch] - C(1, 0, 0)[ch]) +
                fb * (c111 - C(1, 1, 0)[ch]);
          else if (fr >= fg && fr >= fb)
            v = c000 + fr * (C(1, 0, 0)[ch] - c000) + fb * (C(1, 0, 1)[ch] - C(1, 0, 0)[ch]) +
                fg * (c111 - C(1, 0, 1)[ch]);
          else if (fr >= fg)
            v = c000 + fb * (C(0, 0, 1)[ch] - c000) + fr * (C(1, 0, 1)[ch] - C(0, 0, 1)[ch]) +
                fg * (c111 - C(1, 0, 1)[ch]);
          else if (fb >= fg)
            v = c000 + fb * (C(0, 0, 1)[ch] - c000) + fg * (C(0, 1, 1)[ch] - C(0, 0, 1)[ch]) +
                fr * (c111 - C(0, 1, 1)[ch]);
          else if (fb >= fr)
            v = c000 + fg * (C(0, 1, 0)[ch] - c000) + fb * (C(0, 1, 1)[ch] - C(0, 1, 0)[ch]) +
                fr * (c111 - C(0, 1, 1)[ch]);
          else
            v = c000 + fg * (C(0, 1, 0)[ch] - c000) + fr * (C(1, 1, 0)[ch] - C(0, 1, 0)[ch]) +
                fb * (c111 - C(1, 1, 0)[ch]);
          res[ch] = v;
        }
        set_lattice_point(out, lattice_index(ri, gi, bi) * 3,
                          {res[0] * 255.0, res[1] * 255.0, res[2] * 255.0});
      }
  return out;
}

}  // namespace quoril
