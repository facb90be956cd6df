/*
 * Turns a stroke width preset and a taper into profile points, and recovers both from the points
 * alone. The two setters rely on that round trip: they match the row's present points first, then
 * build the new list. The positions in preset_points are therefore repeated in
 * match_width_profile_preset, and the two must change together. The last two functions stand
 * apart: one inverts a 2D affine matrix, the other tallies optional ids.
 */
#include "vector/width_profiles.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

struct PresetPoint {
  float position;
  bool thin;
};

std::vector<PresetPoint> preset_points(WidthProfilePreset kind) {
  switch (kind) {
    case WidthProfilePreset::TaperEnd: return {{0, false}, {1, true}};
    case WidthProfilePreset::TaperStart: return {{0, true}, {1, false}};
    case WidthProfilePreset::TaperBoth: return {{0, true}, {0.5f, false}, {1, true}};
    case WidthProfilePreset::Bulge: return {{0, true}, {0.3f, false}, {0.5f, false}, {0.7f, false}, {1, true}};
    case WidthProfilePreset::Wave: return {{0, false}, {0.25f, true}, {0.5f, false}, {0.75f, true}, {1, false}};
    case WidthProfilePreset::Uniform: break;
  }
  return {};
}

// The finite test comes first because std::clamp would hand a NaN straight back. Either infinity
// also reads as full taper.
float clean_taper(float taper) { return std::isfinite(taper) ? std::clamp(taper, 0.0f, 1.0f) : 1.0f; }

}  // namespace

WidthProfile build_width_profile(WidthProfilePreset kind, float taper) {
  // A taper of 0.6 gives a thin width of 0.4. A taper of 1 stops at 0.02, which reads back as
  // about 0.98 and builds practically the same points again.
  float thin = std::max(1.0f - clean_taper(taper), kMinThinWidth);
  WidthProfile out;
  for (PresetPoint p : preset_points(kind)) out.push_back({p.position, p.thin ? thin : 1.0f});
  return out;
}

std::optional<PresetMatch> match_width_profile_preset(const WidthProfile& points) {
  // The presets are told apart by their positions and full points; the thin width is read
  // from the points as it is (a hand-edited 1.5 or 0 still names its preset), and the tests
  // run in this order, so (0, 1), (1, 1) reads as Taper end.
  const auto near = [](float a, float b) { return std::fabs(a - b) <= 0.001f; };
  const auto at = [&points](std::size_t i) { return points[i][0]; };
  const auto width = [&points](std::size_t i) { return points[i][1]; };
  const auto found = [](WidthProfilePreset kind, float thin) {
    return std::optional<PresetMatch>(PresetMatch{kind, clean_taper(1.0f - thin)});
  };
  // Branching on the count first keeps the index lambdas inside the list, since they do no bounds
  // check.
  switch (points.size()) {
    case 2:
      if (near(at(0), 0) && near(width(0), 1) && near(at(1), 1)) return found(WidthProfilePreset::TaperEnd, width(1));
      if (near(at(0), 0) && near(at(1), 1) && near(width(1), 1)) return found(WidthProfilePreset::TaperStart, width(0));
      break;
    case 3:
      if (near(at(0), 0) && near(at(1), 0.5f) && near(width(1), 1) && near(at(2), 1) && near(width(0), width(2)))
        return found(WidthProfilePreset::TaperBoth, width(0));
      break;
    case 5:
      if (near(at(0), 0) && near(at(1), 0.3f) && near(at(2), 0.5f) && near(at(3), 0.7f) && near(at(4), 1) &&
          near(width(1), 1) && near(width(2), 1) && near(width(3), 1) && near(width(0), width(4)))
        return found(WidthProfilePreset::Bulge, width(0));
      if (near(at(0), 0) && near(width(0), 1) && near(at(1), 0.25f) && near(at(2), 0.5f) && near(width(2), 1) &&
          near(at(3), 0.75f) && near(width(1), width(3)) && near(at(4), 1) && near(width(4), 1))
        return found(WidthProfilePreset::Wave, width(1));
      break;
    default:
      break;
  }
  return std::nullopt;
}

void set_width_profile_preset(WidthProfilePreset kind, AppearanceItem& row) {
  // The empty test also catches an enum value outside the named presets, so no row is left holding
  // an empty profile.
  if (kind == WidthProfilePreset::Uniform || preset_points(kind).empty()) {
    row.width_profile.reset();
    return;
  }
  float taper = 1.0f;
  if (row.width_profile)
    if (auto match = match_width_profile_preset(*row.width_profile)) taper = match->taper;
  row.width_profile = build_width_profile(kind, taper);
}

void set_width_profile_taper(AppearanceItem& row, float taper) {
  if (!row.width_profile) return;
  auto match = match_width_profile_preset(*row.width_profile);
  if (!match) return;
  row.width_profile = build_width_profile(match->kind, taper);
}

std::optional<VectorTransform> invert_affine_2d(const VectorTransform& t) {
  float det = t[0] * t[3] - t[1] * t[2];
  // Written as a negated >= so that a NaN determinant is refused too; a plain < would let it
  // through.
  if (!(std::fabs(det) >= 1e-12f)) return std::nullopt;
  float a = t[3] / det, b = -t[1] / det, c = -t[2] / det, d = t[0] / det;
  // The new translation is the old one sent through the inverted linear part and negated. For {2,
  // 0, 0, 2, 10, 6} the determinant is 4 and the result is {0.5, 0, 0, 0.5, -5, -3}.
  return VectorTransform{a, b, c, d, -(a * t[4] + c * t[5]), -(b * t[4] + d * t[5])};
}

void count_id(std::map<std::uint64_t, std::uint64_t>& counts, std::optional<std::uint64_t> id) {
  if (id) ++counts[*id];
}

}  // namespace quoril
