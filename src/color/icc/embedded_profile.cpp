#include "color/icc/embedded_profile.h"

#include "color/icc/srgb_profile.h"
#include "common/recent_keep.h"
#include "common/utf8_encode.h"
#include "common/utf8_lossy.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace quoril {

// Little CMS's own evaluation of an 8-bit RGB matrix-shaper transform, made from the same
// pipeline by the same steps: each input byte through its curve to 1.14 fixed point, the
// matrix in 1.14 fixed point (each product kept in a table), clipped, and through the output
// curve to a byte. The library spends most of its time a pixel on unpacking, its 16-bit
// interface and calls through pointers; the arithmetic itself is a few lookups.
struct MatrixShaper8 {
  // One input byte's products with the three rows of the matrix side by side (the fourth lane
  // unused), so a pixel's three sums take three loads and two adds.
  using Lanes = std::int32_t __attribute__((vector_size(16)));
  std::array<std::array<Lanes, 256>, 3> terms{};  // [in][byte], lanes by output
  Lanes offset{};                                 // with the rounding half
  std::array<std::array<std::uint8_t, 16385>, 3> out{};

  void run(std::uint8_t* px, std::size_t pixels, std::size_t step) const {
    // The tables never alias the pixels: said, so the stores do not make every load wait.
    const Lanes* __restrict red = terms[0].data();
    const Lanes* __restrict green = terms[1].data();
    const Lanes* __restrict blue = terms[2].data();
    const std::uint8_t* __restrict out_red = out[0].data();
    const std::uint8_t* __restrict out_green = out[1].data();
    const std::uint8_t* __restrict out_blue = out[2].data();
    const Lanes zero{}, top{16384, 16384, 16384, 16384};
    for (std::size_t i = 0; i < pixels; ++i, px += step) {
      Lanes sums = (red[px[0]] + green[px[1]] + blue[px[2]] + offset) >> 14;
      sums = sums < zero ? zero : sums;
      sums = sums > top ? top : sums;
      const std::uint8_t r = out_red[sums[0]], g = out_green[sums[1]], b = out_blue[sums[2]];
      px[0] = r, px[1] = g, px[2] = b;
    }
  }
};

struct ColorConversion {
  cmsContext context = nullptr;
  // RGB8 to RGB8 (Little CMS's packed 8-bit form: a third quicker than RGBA8, whose alpha takes
  // its general path, for the same bytes); null for a gray table.
  cmsHTRANSFORM transform = nullptr;
  // The same transform evaluated here where Little CMS takes its matrix-shaper path, and its
  // bytes were found the library's own; null otherwise.
  std::unique_ptr<const MatrixShaper8> matrix_shaper;
  bool capturing = false;  // while `transform` is made: its pipeline is read into `matrix_shaper`
  std::array<std::uint8_t, 768> gray{};
  // For 16-bit samples: RGBA16 to RGBA8, or the gray table of every 16-bit level.
  cmsHTRANSFORM transform16 = nullptr;
  std::vector<std::uint8_t> gray16;

  ColorConversion() = default;
  ColorConversion(const ColorConversion&) = delete;
  ColorConversion& operator=(const ColorConversion&) = delete;
  ~ColorConversion() {
    if (transform) cmsDeleteTransform(transform);
    if (transform16) cmsDeleteTransform(transform16);
    if (context) cmsDeleteContext(context);
  }
};

namespace {

using E = ProfileConversionError;

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

bool sig_is(std::span<const std::uint8_t> b, std::size_t at, std::string_view sig) {
  return std::memcmp(b.data() + at, sig.data(), 4) == 0;
}

constexpr std::size_t kMaxTags = 4096;
constexpr std::uint64_t kTextBudget = 262'144;
constexpr std::uint64_t kTableBudget = 16'777'217;  // refused at or above
constexpr std::uint32_t kMaxMlucRecords = 64;

// Owns a profile handle opened in a conversion's context.
struct ProfileHandle {
  cmsHPROFILE handle = nullptr;
  ~ProfileHandle() {
    if (handle) cmsCloseProfile(handle);
  }
};

// Little CMS's floor of a double at 16 fractional bits (its default build's quick floor).
int lcms_quick_floor(double value) {
  const double shifted = value + 68719476736.0 * 1.5;
  std::int64_t bits;
  std::memcpy(&bits, &shifted, sizeof bits);
  return std::int32_t(std::uint32_t(std::uint64_t(bits))) >> 16;
}

std::uint16_t lcms_saturate_word(double d) {
  d += 0.5;
  if (d <= 0) return 0;
  if (d >= 65535.0) return 0xffff;
  return std::uint16_t(lcms_quick_floor(d - 32767.0) + 32767);
}

// Only for values well inside the 32-bit range (checked by the caller).
std::int32_t fixed14(double v) { return std::int32_t(std::floor(v * 16384.0 + 0.5)); }
bool fixed14_fits(double v) { return std::isfinite(v) && std::abs(v) < 65536.0; }

// The pipeline Little CMS is about to optimise as its 8-bit matrix-shaper evaluation, when it
// has that form: curves, one matrix (or two, the first without an offset), curves, between
// 8-bit RGB in and out, the matrix not an identity (that pipeline is made a set of curves).
// Values that could overflow its 32-bit sums leave the transform to the library.
std::unique_ptr<MatrixShaper8> read_matrix_shaper(const cmsPipeline* lut, cmsUInt32Number in, cmsUInt32Number out) {
  if (T_CHANNELS(in) != 3 || T_CHANNELS(out) != 3 || T_BYTES(in) != 1 || T_BYTES(out) != 1 || T_FLOAT(in) ||
      T_FLOAT(out) || T_EXTRA(in) != 0 || T_EXTRA(out) != 0)
    return nullptr;
  const cmsUInt32Number count = cmsPipelineStageCount(lut);
  if (count != 3 && count != 4) return nullptr;
  std::array<cmsStage*, 4> stages{};
  cmsStage* stage = cmsPipelineGetPtrToFirstStage(lut);
  for (cmsUInt32Number i = 0; i < count; ++i, stage = cmsStageNext(stage)) {
    if (!stage) return nullptr;
    stages[i] = stage;
    const bool curves = i == 0 || i + 1 == count;
    if (cmsStageType(stage) != (curves ? cmsSigCurveSetElemType : cmsSigMatrixElemType)) return nullptr;
    if (cmsStageInputChannels(stage) != 3 || cmsStageOutputChannels(stage) != 3) return nullptr;
  }
  const auto* first = static_cast<const _cmsStageMatrixData*>(cmsStageData(stages[1]));
  const auto* last = static_cast<const _cmsStageMatrixData*>(cmsStageData(stages[count - 2]));
  if (!first || !last || !first->Double || !last->Double) return nullptr;
  double m[3][3];
  if (count == 4) {
    if (first->Offset) return nullptr;
    // The product as the library forms it: the second matrix's rows by the first's columns.
    const double* a = last->Double;
    const double* b = first->Double;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = a[i * 3 + 0] * b[0 * 3 + j] + a[i * 3 + 1] * b[1 * 3 + j] + a[i * 3 + 2] * b[2 * 3 + j];
  } else {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = first->Double[i * 3 + j];
  }
  const double* offset = last->Offset;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (!fixed14_fits(m[i][j]) || (offset && !fixed14_fits(offset[i]))) return nullptr;
  // Near an identity the library may join the curves instead: left to it.
  bool near_identity = offset == nullptr;
  for (int i = 0; i < 3 && near_identity; ++i)
    for (int j = 0; j < 3; ++j) near_identity = near_identity && std::abs(m[i][j] - (i == j ? 1.0 : 0.0)) < 1e-3;
  if (near_identity) return nullptr;
  const auto* in_curves = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(stages[0]));
  const auto* out_curves = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(stages[count - 1]));
  if (!in_curves || !out_curves || in_curves->nCurves != 3 || out_curves->nCurves != 3 || !in_curves->TheCurves ||
      !out_curves->TheCurves)
    return nullptr;
  auto shaper = std::make_unique<MatrixShaper8>();
  std::array<std::array<std::int64_t, 256>, 3> first_shaper{};
  for (int c = 0; c < 3; ++c) {
    const cmsToneCurve* curve = in_curves->TheCurves[c];
    if (!curve) return nullptr;
    for (int i = 0; i < 256; ++i) {
      const float y = cmsEvalToneCurveFloat(curve, float(i / 255.0));
      if (!(y < 131072.0) || !fixed14_fits(y)) return nullptr;  // past the library's overflow mark
      first_shaper[c][i] = fixed14(y);
    }
  }
  for (int k = 0; k < 3; ++k) {
    std::int64_t most = 0x2000, least = 0x2000;
    const std::int64_t off = offset ? fixed14(offset[k]) : 0;
    for (int c = 0; c < 3; ++c) {
      const std::int64_t factor = fixed14(m[k][c]);
      std::int64_t hi = INT64_MIN, lo = INT64_MAX;
      for (int i = 0; i < 256; ++i) {
        const std::int64_t term = factor * first_shaper[c][i];
        if (term > INT32_MAX || term < INT32_MIN) return nullptr;
        shaper->terms[c][i][k] = std::int32_t(term);
        hi = std::max(hi, term), lo = std::min(lo, term);
      }
      most += hi, least += lo;
    }
    most += off, least += off;
    if (most > INT32_MAX || least < INT32_MIN) return nullptr;
    shaper->offset[k] = std::int32_t(off + 0x2000);
  }
  for (int c = 0; c < 3; ++c) {
    const cmsToneCurve* curve = out_curves->TheCurves[c];
    if (!curve) return nullptr;
    for (int i = 0; i <= 16384; ++i) {
      float v = cmsEvalToneCurveFloat(curve, float(i / 16384.0));
      v = std::clamp(v, 0.0f, 1.0f);
      const std::uint32_t w = lcms_saturate_word(double(v) * 65535.0);
      shaper->out[c][i] = std::uint8_t(((w * 65281u + 8388608u) >> 24) & 0xffu);
    }
  }
  return shaper;
}

// An optimisation step that only reads: the pipeline is left for the library's own steps.
cmsBool read_pipeline_as_matrix_shaper(cmsPipeline** lut, cmsUInt32Number, cmsUInt32Number* in, cmsUInt32Number* out,
                                       cmsUInt32Number*) {
  if (!lut || !*lut || !in || !out) return FALSE;
  auto* conversion = static_cast<ColorConversion*>(cmsGetContextUserData(cmsGetPipelineContextID(*lut)));
  if (conversion && conversion->capturing) {
    try {
      conversion->matrix_shaper = read_matrix_shaper(*lut, *in, *out);
    } catch (const std::bad_alloc&) {
      conversion->matrix_shaper.reset();  // nothing may unwind through the library
    }
  }
  return FALSE;
}

cmsPluginOptimization matrix_shaper_reader{{cmsPluginMagicNumber, LCMS_VERSION, cmsPluginOptimizationSig, nullptr},
                                           read_pipeline_as_matrix_shaper};

// Whether the evaluation above gives the library's bytes: a grid of colours through both.
bool matrix_shaper_agrees(const ColorConversion& c) try {
  std::vector<std::uint8_t> colours;
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 5) colours.insert(colours.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});
  for (int e = 0; e < 256; ++e)
    for (const auto& [r, g, b] : {std::array{e, e, e}, std::array{e, 0, 0}, std::array{0, e, 0}, std::array{0, 0, e}})
      colours.insert(colours.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});
  std::vector<std::uint8_t> theirs(colours.size()), ours = colours;
  cmsDoTransform(c.transform, colours.data(), theirs.data(), cmsUInt32Number(colours.size() / 3));
  c.matrix_shaper->run(ours.data(), ours.size() / 3, 3);
  return ours == theirs;
} catch (const std::bad_alloc&) {
  return false;
}

// The probe colours of the change test: gray, red, green and blue ramps, the secondaries and
// a 6 x 6 x 6 cube, all opaque.
std::vector<std::uint8_t> probe_row() {
  std::vector<std::uint8_t> row;
  row.reserve(1243 * 4);
  auto push = [&](int r, int g, int b) {
    row.insert(row.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 255});
  };
  for (int e = 0; e < 256; ++e) {
    push(e, e, e);
    push(e, 0, 0);
    push(0, e, 0);
    push(0, 0, e);
  }
  push(255, 255, 0);
  push(255, 0, 255);
  push(0, 255, 255);
  constexpr int kLevels[] = {0, 51, 102, 153, 204, 255};
  for (int r : kLevels)
    for (int g : kLevels)
      for (int b : kLevels) push(r, g, b);
  return row;
}

}  // namespace

std::expected<void, ProfileConversionError> check_embedded_profile_limits(
    std::span<const std::uint8_t> p) {
  if (p.size() > kMaxEmbeddedProfileBytes) return std::unexpected(E::ProfileTooLarge);
  return check_icc_tag_table(p);
}

std::expected<void, ProfileConversionError> check_icc_tag_table(std::span<const std::uint8_t> p) {
  if (p.size() < 132 || !sig_is(p, 36, "acsp") || be32(p, 0) != p.size())
    return std::unexpected(E::ProfileMalformed);
  const std::uint32_t count = be32(p, 128);
  if (count > kMaxTags) return std::unexpected(E::ProfileTooComplex);
  const std::uint64_t table_end = 132 + 12 * std::uint64_t{count};
  if (p.size() < table_end) return std::unexpected(E::ProfileMalformed);

  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  std::vector<std::uint32_t> signatures;
  try {
    ranges.reserve(count);
    signatures.reserve(count);
  } catch (const std::bad_alloc&) {
    return std::unexpected(E::OutOfMemory);
  }
  std::uint64_t text = 0, tables = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t e = 132 + std::size_t{i} * 12;
    const std::uint32_t sig = be32(p, e);
    const std::uint64_t offset = be32(p, e + 4), size = be32(p, e + 8);
    if (std::find(signatures.begin(), signatures.end(), sig) != signatures.end())
      return std::unexpected(E::ProfileMalformed);
    signatures.push_back(sig);
    if (size < 8 || offset < table_end || offset + size > p.size())
      return std::unexpected(E::ProfileMalformed);
    const auto elem = p.subspan(offset, size);
    const bool text_tag = sig_is(p, e, "cprt") || sig_is(p, e, "desc") || sig_is(p, e, "dmdd") ||
                          sig_is(p, e, "dmnd") || sig_is(p, e, "targ") || sig_is(p, e, "vued");
    if (text_tag) {
      if (sig_is(elem, 0, "desc")) {
        text += size;
      } else if (sig_is(elem, 0, "text")) {
        text += size - 8;
      } else if (sig_is(elem, 0, "mluc")) {
        if (size < 16) return std::unexpected(E::ProfileMalformed);
        const std::uint32_t records = be32(elem, 8), record_size = be32(elem, 12);
        if (records == 0 || record_size != 12) return std::unexpected(E::ProfileMalformed);
        if (records > kMaxMlucRecords) return std::unexpected(E::ProfileTooComplex);
        const std::uint64_t strings_start = 16 + 12 * std::uint64_t{records};
        if (size < strings_start) return std::unexpected(E::ProfileMalformed);
        for (std::uint32_t r = 0; r < records; ++r) {
          const std::size_t at = 16 + std::size_t{r} * 12;
          const std::uint64_t length = be32(elem, at + 4), start = be32(elem, at + 8);
          if (start < strings_start || length % 2 != 0 || start + length > size)
            return std::unexpected(E::ProfileMalformed);
          text += length;
        }
      }
      if (text > kTextBudget) return std::unexpected(E::ProfileTooComplex);
    }
    const bool table_tag = sig_is(p, e, "A2B0") || sig_is(p, e, "A2B1") ||
                           sig_is(p, e, "A2B2") || sig_is(p, e, "B2A0") ||
                           sig_is(p, e, "B2A1") || sig_is(p, e, "B2A2") || sig_is(p, e, "gamt");
    if (table_tag && (sig_is(elem, 0, "mAB ") || sig_is(elem, 0, "mBA ") ||
                      sig_is(elem, 0, "mft1") || sig_is(elem, 0, "mft2"))) {
      tables += size;
      if (tables >= kTableBudget) return std::unexpected(E::ProfileTooComplex);
    }
    if (sig_is(p, e, "cicp")) {
      if (size < 12 || !sig_is(elem, 0, "cicp")) return std::unexpected(E::ProfileMalformed);
      if (elem[9] == 16 || elem[9] == 18) return std::unexpected(E::UnsupportedHdrTransfer);
    }
    ranges.emplace_back(offset, offset + size);
  }
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i] == ranges[i - 1]) continue;  // tags may share one element
    if (ranges[i].first < ranges[i - 1].second) return std::unexpected(E::ProfileMalformed);
  }
  return {};
}

namespace {

struct TagEntry {
  std::uint32_t sig = 0;
  std::uint64_t offset = 0, size = 0;
};

// The tag table's entries when every element lies inside the profile and no two overlap
// unless they are one shared element; none otherwise (the checks then say what is wrong).
std::optional<std::vector<TagEntry>> sound_tag_entries(std::span<const std::uint8_t> p) {
  if (p.size() < 132 || !sig_is(p, 36, "acsp") || be32(p, 0) != p.size()) return std::nullopt;
  const std::uint32_t count = be32(p, 128);
  const std::uint64_t table_end = 132 + 12 * std::uint64_t{count};
  if (count > kMaxTags || p.size() < table_end) return std::nullopt;
  std::vector<TagEntry> tags;
  tags.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t e = 132 + std::size_t{i} * 12;
    const TagEntry t{be32(p, e), be32(p, e + 4), be32(p, e + 8)};
    if (t.size < 8 || t.offset < table_end || t.offset + t.size > p.size()) return std::nullopt;
    if (std::any_of(tags.begin(), tags.end(), [&](const TagEntry& o) { return o.sig == t.sig; })) return std::nullopt;
    tags.push_back(t);
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (const TagEntry& t : tags) ranges.emplace_back(t.offset, t.offset + t.size);
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i] != ranges[i - 1] && ranges[i].first < ranges[i - 1].second) return std::nullopt;
  return tags;
}

bool unread_text_signature(std::uint32_t sig) {
  constexpr std::array<std::string_view, 5> kUnread = {"targ", "cprt", "dmnd", "dmdd", "vued"};
  return std::any_of(kUnread.begin(), kUnread.end(), [&](std::string_view s) {
    return sig == (std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
                   std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]));
  });
}

// The profile laid out again with only `kept`: the header (its size set, its ID cleared), the
// table, then each element once, in their old order, on 4-byte boundaries.
std::vector<std::uint8_t> relaid_profile(std::span<const std::uint8_t> p, const std::vector<TagEntry>& kept) {
  std::vector<std::uint8_t> out(p.begin(), p.begin() + 128);
  const auto put32 = [&](std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = std::uint8_t(v >> (24 - 8 * i));
  };
  out.resize(132 + 12 * kept.size());
  put32(128, kept.size());
  std::vector<TagEntry> elements = kept;
  std::sort(elements.begin(), elements.end(), [](const TagEntry& a, const TagEntry& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.size < b.size;
  });
  std::vector<std::pair<TagEntry, std::uint64_t>> placed;  // an old element and its new offset
  for (const TagEntry& t : elements) {
    const bool shared = !placed.empty() && placed.back().first.offset == t.offset && placed.back().first.size == t.size;
    if (shared) continue;
    while (out.size() % 4 != 0) out.push_back(0);
    placed.emplace_back(t, out.size());
    out.insert(out.end(), p.begin() + std::ptrdiff_t(t.offset), p.begin() + std::ptrdiff_t(t.offset + t.size));
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const auto at = std::find_if(placed.begin(), placed.end(), [&](const auto& e) {
      return e.first.offset == kept[i].offset && e.first.size == kept[i].size;
    });
    put32(132 + 12 * i, kept[i].sig);
    put32(136 + 12 * i, at->second);
    put32(140 + 12 * i, kept[i].size);
  }
  put32(0, out.size());
  std::fill(out.begin() + 84, out.begin() + 100, std::uint8_t{0});  // the profile ID
  return out;
}

// Pictures from one camera or one folder carry the same profile, and building its transforms
// (and the change test's probes) costs more than decoding a small picture: the outcomes of the
// last few profiles are kept. A conversion is read-only once made, so pictures share it.
struct KeptOutcome {
  std::vector<std::uint8_t> bytes;
  ImageSamples samples;
  ProfileOutcome outcome;
};

RecentKeep<KeptOutcome>& kept_outcomes() {
  // Never destroyed: a reader may still be asking while the process ends.
  static auto* keep = new RecentKeep<KeptOutcome>(4);
  return *keep;
}

}  // namespace

std::vector<std::uint8_t> without_unread_text_tags(std::span<const std::uint8_t> p) {
  std::vector<std::uint8_t> out(p.begin(), p.end());
  auto checked = check_icc_tag_table(p);
  if (checked || checked.error() != E::ProfileTooComplex) return out;
  auto tags = sound_tag_entries(p);
  if (!tags) return out;
  std::vector<TagEntry> kept = std::move(*tags);
  for (;;) {
    // The largest text tag no transform reads goes first.
    auto largest = kept.end();
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if (unread_text_signature(it->sig) && (largest == kept.end() || it->size > largest->size)) largest = it;
    if (largest == kept.end()) return out;
    kept.erase(largest);
    std::vector<std::uint8_t> relaid = relaid_profile(p, kept);
    auto again = check_icc_tag_table(relaid);
    if (again) return relaid;
    if (again.error() != E::ProfileTooComplex) return out;
  }
}

namespace {

std::expected<ProfileOutcome, ProfileConversionError> build_profile_outcome(std::span<const std::uint8_t> bytes,
                                                                          ImageSamples samples) {
  std::shared_ptr<ColorConversion> conversion;
  try {
    conversion = std::make_shared<ColorConversion>();
  } catch (const std::bad_alloc&) {
    return std::unexpected(E::OutOfMemory);
  }
  conversion->context = cmsCreateContext(nullptr, conversion.get());
  if (!conversion->context) return std::unexpected(E::OutOfMemory);
  // A library that refuses the step only converts at its own pace.
  (void)cmsPluginTHR(conversion->context, &matrix_shaper_reader);
  ProfileHandle source{cmsOpenProfileFromMemTHR(conversion->context, bytes.data(),
                                                static_cast<cmsUInt32Number>(bytes.size()))};
  if (!source.handle) return std::unexpected(E::ProfileMalformed);

  const cmsColorSpaceSignature space = cmsGetColorSpace(source.handle);
  if (space != cmsSigRgbData && space != cmsSigGrayData) return std::unexpected(E::NotRgbProfile);
  const cmsColorSpaceSignature pcs = cmsGetPCS(source.handle);
  if (pcs != cmsSigXYZData && pcs != cmsSigLabData)
    return std::unexpected(E::UnsupportedConnectionSpace);
  const cmsProfileClassSignature cls = cmsGetDeviceClass(source.handle);
  if (cls != cmsSigInputClass && cls != cmsSigDisplayClass && cls != cmsSigOutputClass &&
      cls != cmsSigColorSpaceClass)
    return std::unexpected(E::UnsupportedProfileClass);

  // Converting other pixels than the profile describes would be nonsense (a gray profile
  // would take every colour from its red sample); readers keep the pixels and drop it.
  if ((space == cmsSigGrayData) != (samples.model == SampleModel::Gray))
    return ProfileOutcome{ProfileOutcome::Kind::Ignored, profile_display_name(icc_profile_description(bytes)), nullptr};

  const auto builtin = builtin_srgb_profile();
  if (bytes.size() == builtin.size() && std::equal(bytes.begin(), bytes.end(), builtin.begin()))
    return ProfileOutcome{ProfileOutcome::Kind::BuiltinSrgb, {}, nullptr};

  ProfileHandle srgb{cmsCreate_sRGBProfileTHR(conversion->context)};
  if (!srgb.handle) return std::unexpected(E::OutOfMemory);
  ProfileOutcome outcome;
  outcome.name = profile_display_name(icc_profile_description(bytes));

  bool unchanged = true;
  if (space == cmsSigGrayData) {
    cmsHTRANSFORM gray = cmsCreateTransformTHR(conversion->context, source.handle, TYPE_GRAY_8,
                                               srgb.handle, TYPE_RGB_8,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (!gray) return std::unexpected(E::NoSafeConversion);
    std::array<std::uint8_t, 256> levels;
    for (int i = 0; i < 256; ++i) levels[i] = static_cast<std::uint8_t>(i);
    cmsDoTransform(gray, levels.data(), conversion->gray.data(), 256);
    cmsDeleteTransform(gray);
    for (int i = 0; i < 256 && unchanged; ++i)
      for (int c = 0; c < 3; ++c)
        if (std::abs(int{conversion->gray[i * 3 + c]} - i) > 1) unchanged = false;
  } else {
    conversion->capturing = true;
    conversion->transform = cmsCreateTransformTHR(conversion->context, source.handle,
                                                  TYPE_RGB_8, srgb.handle, TYPE_RGB_8,
                                                  INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    conversion->capturing = false;
    if (!conversion->transform) return std::unexpected(E::NoSafeConversion);
    if (conversion->matrix_shaper && !matrix_shaper_agrees(*conversion)) conversion->matrix_shaper.reset();
    const std::vector<std::uint8_t> probes = probe_row();
    std::vector<std::uint8_t> converted = probes;
    ProfileOutcome trial{ProfileOutcome::Kind::Converted, {}, conversion};
    if (auto run = transform_rgba_rows(trial, converted, probes.size() / 4); !run)
      return std::unexpected(run.error());
    for (std::size_t i = 0; i < probes.size() && unchanged; ++i)
      if (std::abs(int{probes[i]} - int{converted[i]}) > 1) unchanged = false;
  }
  if (unchanged) {
    outcome.kind = ProfileOutcome::Kind::Unchanged;
    return outcome;
  }
  if (samples.sixteen_bit) {
    // 16-bit samples go through the profile at their own precision.
    if (space == cmsSigGrayData) {
      cmsHTRANSFORM gray = cmsCreateTransformTHR(conversion->context, source.handle, TYPE_GRAY_16, srgb.handle,
                                                 TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
      if (!gray) return std::unexpected(E::NoSafeConversion);
      std::vector<std::uint16_t> levels(65536);
      try {
        conversion->gray16.resize(65536 * 3);
      } catch (const std::bad_alloc&) {
        cmsDeleteTransform(gray);
        return std::unexpected(E::OutOfMemory);
      }
      for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint16_t>(i);
      cmsDoTransform(gray, levels.data(), conversion->gray16.data(), 65536);
      cmsDeleteTransform(gray);
    } else {
      conversion->transform16 = cmsCreateTransformTHR(conversion->context, source.handle, TYPE_RGBA_16, srgb.handle,
                                                      TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
      if (!conversion->transform16) return std::unexpected(E::NoSafeConversion);
    }
  }
  outcome.kind = ProfileOutcome::Kind::Converted;
  outcome.conversion = std::move(conversion);
  return outcome;
}

}  // namespace

std::expected<ProfileOutcome, ProfileConversionError> convert_embedded_rgb_profile(
    std::optional<std::span<const std::uint8_t>> profile, ImageSamples samples) {
  if (!profile) return ProfileOutcome{};
  const auto bytes = *profile;
  if (auto limits = check_embedded_profile_limits(bytes); !limits)
    return std::unexpected(limits.error());
  const auto same = [&](const KeptOutcome& k) {
    return k.samples.model == samples.model && k.samples.sixteen_bit == samples.sixteen_bit &&
           std::ranges::equal(k.bytes, bytes);
  };
  if (auto kept = kept_outcomes().find(same)) return std::move(kept->outcome);
  auto outcome = build_profile_outcome(bytes, samples);
  if (outcome) {
    try {
      kept_outcomes().add({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), samples, *outcome});
    } catch (const std::bad_alloc&) {
      // Not kept: the next picture with this profile builds it again.
    }
  }
  return outcome;
}

std::optional<std::string> icc_profile_description(std::span<const std::uint8_t> p) {
  if (p.size() < 132) return std::nullopt;
  const std::uint32_t count = be32(p, 128);
  if (count < 1 || count > 1024 || p.size() < 132 + std::size_t{count} * 12) return std::nullopt;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t e = 132 + std::size_t{i} * 12;
    if (!sig_is(p, e, "desc")) continue;
    const std::uint64_t offset = be32(p, e + 4), size = be32(p, e + 8);
    if (offset + size > p.size() || size < 4) return std::nullopt;
    const auto elem = p.subspan(offset, size);
    if (sig_is(elem, 0, "desc")) {
      if (size <= 11) return std::nullopt;
      const std::uint64_t n = be32(elem, 8);
      if (n == 0 || n + 11 > size) return std::nullopt;
      return utf8_lossy(elem.subspan(12, n - 1));
    }
    if (sig_is(elem, 0, "mluc")) {
      if (size <= 27) return std::nullopt;
      std::uint64_t length = be32(elem, 20);
      const std::uint64_t start = be32(elem, 24);
      if (start + length > size) return std::nullopt;
      length &= ~std::uint64_t{1};
      std::string out;
      for (std::uint64_t k = 0; k < length; k += 2) {
        char32_t unit = char32_t{elem[start + k]} << 8 | elem[start + k + 1];
        if (unit >= 0xD800 && unit < 0xDC00) {
          if (k + 3 >= length) return std::nullopt;
          const char32_t low = char32_t{elem[start + k + 2]} << 8 | elem[start + k + 3];
          if (low < 0xDC00 || low >= 0xE000) return std::nullopt;
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          k += 2;
        } else if (unit >= 0xDC00 && unit < 0xE000) {
          return std::nullopt;
        }
        append_utf8(out, unit);
      }
      return out;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// Decodes one scalar from valid UTF-8 (the callers' text always is).
char32_t next_scalar(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int extra = b0 < 0x80 ? 0 : b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
  char32_t c = extra == 0 ? b0 : extra == 1 ? (b0 & 0x1F) : extra == 2 ? (b0 & 0x0F) : (b0 & 0x07);
  ++i;
  for (; extra > 0 && i < s.size(); --extra, ++i) c = c << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
  return c;
}

bool is_separator(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == ' ' || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000 || c == 0x85 || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x206F);
}

}  // namespace

std::string profile_display_name(const std::optional<std::string>& description) {
  constexpr std::string_view kFallback = "embedded RGB profile";
  if (!description) return std::string(kFallback);
  const std::string valid = utf8_lossy(std::span(
      reinterpret_cast<const std::uint8_t*>(description->data()), description->size()));
  std::string out;
  std::size_t written = 0, i = 0;
  bool pending_space = false, cut = false;
  while (i < valid.size()) {
    if (written == 80) {
      cut = true;
      break;
    }
    const char32_t c = next_scalar(valid, i);
    if (is_separator(c)) {
      pending_space = written > 0;
      continue;
    }
    if (pending_space) {
      out += ' ';
      pending_space = false;
      if (++written == 80) {
        cut = i < valid.size();
        break;
      }
    }
    append_utf8(out, c == '"' ? char32_t{'\''} : c);
    ++written;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.empty()) return std::string(kFallback);
  return cut ? out + "..." : out;
}

std::expected<void, ProfileConversionError> transform_rgba_rows(const ProfileOutcome& outcome,
                                                                std::span<std::uint8_t> pixels,
                                                                std::uint64_t width) {
  if (pixels.empty() || width == 0) return {};
  const std::uint64_t row = width * 4;
  if (width > pixels.size() || pixels.size() % row != 0)
    return std::unexpected(E::PixelBufferMalformed);
  if (outcome.kind != ProfileOutcome::Kind::Converted || !outcome.conversion) return {};
  const ColorConversion& c = *outcome.conversion;
  if (!c.transform) {
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      const std::uint8_t* rgb = &c.gray[std::size_t{pixels[i]} * 3];
      pixels[i] = rgb[0];
      pixels[i + 1] = rgb[1];
      pixels[i + 2] = rgb[2];
    }
    return {};
  }
  if (c.matrix_shaper) {
    c.matrix_shaper->run(pixels.data(), pixels.size() / 4, 4);
    return {};
  }
  std::vector<std::uint8_t> scratch;
  try {
    scratch.resize(width * 3);
  } catch (const std::bad_alloc&) {
    return std::unexpected(E::OutOfMemory);
  }
  // A row's colours packed, converted where they lie, and put back beside their alpha.
  for (std::size_t start = 0; start < pixels.size(); start += row) {
    std::uint8_t* px = pixels.data() + start;
    std::uint8_t* rgb = scratch.data();
    for (std::size_t i = 0; i < width; ++i) std::memcpy(rgb + i * 3, px + i * 4, 3);
    cmsDoTransform(c.transform, rgb, rgb, static_cast<cmsUInt32Number>(width));
    for (std::size_t i = 0; i < width; ++i) std::memcpy(px + i * 4, rgb + i * 3, 3);
  }
  return {};
}

std::expected<void, ProfileConversionError> transform_rgba16_rows(const ProfileOutcome& outcome,
                                                                  std::span<const std::uint16_t> samples,
                                                                  std::span<std::uint8_t> out, std::uint64_t width) {
  if (samples.empty() || width == 0) return {};
  const std::uint64_t row = width * 4;
  if (width > samples.size() || samples.size() % row != 0 || out.size() != samples.size())
    return std::unexpected(E::PixelBufferMalformed);
  const auto to8 = [](std::uint16_t v) { return static_cast<std::uint8_t>((std::uint32_t{v} * 255 + 32767) / 65535); };
  for (std::size_t i = 3; i < samples.size(); i += 4) out[i] = to8(samples[i]);
  const ColorConversion* c = outcome.kind == ProfileOutcome::Kind::Converted ? outcome.conversion.get() : nullptr;
  if (c && !c->gray16.empty()) {
    for (std::size_t i = 0; i < samples.size(); i += 4) std::memcpy(&out[i], &c->gray16[std::size_t{samples[i]} * 3], 3);
    return {};
  }
  if (!c || !c->transform16) {
    // Kept as they are, or converted at 8 bits by an outcome made for 8-bit samples.
    for (std::size_t i = 0; i < samples.size(); ++i)
      if (i % 4 != 3) out[i] = to8(samples[i]);
    return transform_rgba_rows(outcome, out, width);
  }
  for (std::size_t start = 0; start < samples.size(); start += row)
    cmsDoTransform(c->transform16, samples.data() + start, out.data() + start, static_cast<cmsUInt32Number>(width));
  for (std::size_t i = 3; i < samples.size(); i += 4) out[i] = to8(samples[i]);  // alpha as it was
  return {};
}

bool is_tiff_signature(std::span<const std::uint8_t> h) {
  if (h.size() < 4) return false;
  static constexpr std::uint8_t kSigs[4][4] = {
      {0x49, 0x49, 0x2A, 0x00}, {0x4D, 0x4D, 0x00, 0x2A}, {0x49, 0x49, 0x2B, 0x00}, {0x4D, 0x4D, 0x00, 0x2B}};
  for (const auto& s : kSigs)
    if (std::memcmp(h.data(), s, 4) == 0) return true;
  return false;
}

}  // namespace quoril
