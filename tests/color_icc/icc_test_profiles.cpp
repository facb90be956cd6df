/*
 * Builds small ICC profiles in memory with Little CMS and computes reference conversions to sRGB
 * for tests to compare against. The profile makers set up a handle, write its tags and pass it to
 * save, which serialises and closes it, so callers only ever receive bytes. The reference
 * functions go the other way: they open such bytes, run one relative colorimetric transform
 * without the pixel cache, and release everything before returning. A transform that cannot be
 * created aborts the process, since there is no result to compare with.
 */
#include "color_icc/icc_test_profiles.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quoril::test {

namespace {

// Takes over the handle: it is closed here and must not be used afterwards. The first call, with a
// null buffer, only measures the size.
std::vector<std::uint8_t> save(cmsHPROFILE p) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(p, nullptr, &size);
  std::vector<std::uint8_t> out(size);
  cmsSaveProfileToMem(p, out.data(), &size);
  cmsCloseProfile(p);
  return out;
}

// Takes ownership of curve and frees it once, although the same pointer serves all three channels.
// The text and curve can be freed before saving because the profile keeps its own copies.
std::vector<std::uint8_t> rgb_profile(cmsCIExyYTRIPLE primaries, cmsToneCurve* curve, const char* name) {
  cmsCIExyY d65;
  // 6504 K gives the D65 white point.
  cmsWhitePointFromTemp(&d65, 6504);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", name);
  // Replaces the generic description that Little CMS puts into a new RGB profile, so that the name
  // can be checked later.
  cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
  cmsFreeToneCurve(curve);
  return save(p);
}

cmsToneCurve* srgb_curve() {
  // Parametric type 4 takes g, a, b, c, d: (a * x + b)^g from d upwards and c * x below it. An
  // input of 0.5 gives about 0.526^2.4 = 0.214. The caller owns the returned curve.
  const double params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, params);
}

// Sampler for the ink-to-Lab table. Each ink darkens its channel and black scales all three, so no
// ink gives rgb 1, 1, 1, whose XYZ sums to the D50 white (0.9642, 1, 0.8252) and so to Lab 100, 0,
// 0. Full black gives zero whatever the other inks are.
int cmyk_to_lab(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  double rgb[3];
  const double k = in[3] / 65535.0;
  for (int i = 0; i < 3; ++i) rgb[i] = (1.0 - in[i] / 65535.0) * (1.0 - k);
  cmsCIEXYZ xyz;
  // Linear-light ink mixture through sRGB primaries.
  auto lin = [](double v) { return v; };
  xyz.X = 0.4360747 * lin(rgb[0]) + 0.3850649 * lin(rgb[1]) + 0.1430804 * lin(rgb[2]);
  xyz.Y = 0.2225045 * lin(rgb[0]) + 0.7168786 * lin(rgb[1]) + 0.0606169 * lin(rgb[2]);
  xyz.Z = 0.0139322 * lin(rgb[0]) + 0.0971045 * lin(rgb[1]) + 0.7141733 * lin(rgb[2]);
  cmsCIELab lab;
  cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
  cmsFloat2LabEncoded(out, &lab);
  // A nonzero return lets the sampling go on to the next grid node.
  return 1;
}

// The rough inverse of cmyk_to_lab, using the inverse matrix. Many Lab grid nodes lie outside the
// RGB range, so the channels are clamped before black is derived from the largest one.
int lab_to_cmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  cmsCIELab lab;
  cmsLabEncoded2Float(&lab, in);
  cmsCIEXYZ xyz;
  cmsLab2XYZ(cmsD50_XYZ(), &xyz, &lab);
  const double r = 3.1338561 * xyz.X - 1.6168667 * xyz.Y - 0.4906146 * xyz.Z;
  const double g = -0.9787684 * xyz.X + 1.9161415 * xyz.Y + 0.0334540 * xyz.Z;
  const double b = 0.0719453 * xyz.X - 0.2289914 * xyz.Y + 1.4052427 * xyz.Z;
  const double rgb[3] = {std::clamp(r, 0.0, 1.0), std::clamp(g, 0.0, 1.0), std::clamp(b, 0.0, 1.0)};
  const double k = 1.0 - std::max({rgb[0], rgb[1], rgb[2]});
  for (int i = 0; i < 3; ++i) {
    // Takes the black share out of each ink: rgb 0.4, 0.2, 0.1 gives k = 0.6 and inks 0, 0.5,
    // 0.75. At k = 1 the divisor would be zero, so pure black uses no coloured ink.
    const double c = k >= 1.0 ? 0.0 : (1.0 - rgb[i] - k) / (1.0 - k);
    out[i] = static_cast<cmsUInt16Number>(std::lround(std::clamp(c, 0.0, 1.0) * 65535));
  }
  out[3] = static_cast<cmsUInt16Number>(std::lround(k * 65535));
  return 1;
}

}  // namespace

std::vector<std::uint8_t> display_p3_profile() {
  return rgb_profile({{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}}, srgb_curve(),
                     "Display P3");
}

// The gamma is 563 / 256 = 2.19921875. rgb_profile frees the curve built here.
std::vector<std::uint8_t> adobe_rgb_profile() {
  return rgb_profile({{0.640, 0.330, 1.0}, {0.210, 0.710, 1.0}, {0.150, 0.060, 1.0}},
                     cmsBuildGamma(nullptr, 563.0 / 256.0), "Adobe RGB (1998)");
}

std::vector<std::uint8_t> lcms_srgb_profile() { return save(cmsCreate_sRGBProfile()); }

std::vector<std::uint8_t> lab_profile() { return save(cmsCreateLab4Profile(nullptr)); }

// A gamma of 1 makes the gray levels linear light. The curve is freed before saving, as the
// profile has its own copy.
std::vector<std::uint8_t> gray_gamma_profile(double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return save(p);
}

std::vector<std::uint8_t> cmyk_press_profile() { return cmyk_press_profile_with_target(0); }

// Builds an output profile with tables in both directions. A target_bytes of 0 writes no
// measurement text, which is what cmyk_press_profile relies on.
std::vector<std::uint8_t> cmyk_press_profile_with_target(std::size_t target_bytes) {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 2.1);  // lut16 tags take a bare CLUT
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);
  // 9 nodes for each of 4 inks make 6561 nodes of 3 values. The null table is filled by the
  // sampler on the next line, and once inserted the stage belongs to the pipeline and is freed
  // with it.
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, cmyk_to_lab, nullptr, 0);
  cmsPipelineInsertStage(a2b, cmsAT_END, clut);
  cmsWriteTag(p, cmsSigAToB0Tag, a2b);
  // The same table serves the perceptual and the relative colorimetric intent.
  cmsWriteTag(p, cmsSigAToB1Tag, a2b);
  cmsPipelineFree(a2b);
  cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 4);
  // Three inputs allow a finer grid: 17 * 17 * 17 = 4913 nodes of 4 inks.
  cmsStage* clut2 = cmsStageAllocCLut16bit(nullptr, 17, 3, 4, nullptr);
  cmsStageSampleCLut16bit(clut2, lab_to_cmyk, nullptr, 0);
  cmsPipelineInsertStage(b2a, cmsAT_END, clut2);
  cmsWriteTag(p, cmsSigBToA0Tag, b2a);
  cmsWriteTag(p, cmsSigBToA1Tag, b2a);
  cmsPipelineFree(b2a);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", "Test Press CMYK");
  cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
  if (target_bytes > 0) {
    std::string target = "CGATS.17\nBEGIN_DATA\n";
    for (std::size_t row = 0; target.size() < target_bytes; ++row)
      target += std::to_string(row) + " 12.5 40.25 7.75 0.5 53.1 -8.2 14.9\n";
    // The loop adds whole rows until the text is long enough, so the last row is cut here to reach
    // exactly target_bytes.
    target.resize(target_bytes);
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, cmsNoLanguage, cmsNoCountry, target.c_str());
    cmsWriteTag(p, cmsSigCharTargetTag, text);
    cmsMLUfree(text);
  }
  return save(p);
}

// Expects whole RGBA pixels, 4 bytes each; alpha is carried over by the copy-alpha flag.
std::vector<std::uint8_t> lcms_reference_to_srgb(const std::vector<std::uint8_t>& profile,
                                                 const std::vector<std::uint8_t>& rgba) {
  cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGBA_8, out, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
  if (!t) std::abort();
  std::vector<std::uint8_t> result(rgba.size());
  cmsDoTransform(t, rgba.data(), result.data(), static_cast<cmsUInt32Number>(rgba.size() / 4));
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return result;
}

std::vector<std::uint8_t> lcms_deep_reference_to_srgb(const std::vector<std::uint8_t>& profile,
                                                     const std::vector<std::uint16_t>& samples, bool gray) {
  cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, gray ? TYPE_GRAY_16 : TYPE_RGB_16, out, TYPE_RGB_8,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  if (!t) std::abort();
  // Gray input has one sample per pixel and RGB has three, but the output is 3 bytes per pixel
  // either way: 5 gray samples give 15 bytes.
  const std::size_t pixels = samples.size() / (gray ? 1 : 3);
  std::vector<std::uint8_t> result(pixels * 3);
  cmsDoTransform(t, samples.data(), result.data(), static_cast<cmsUInt32Number>(pixels));
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return result;
}

// Reads the levels as 8-bit gray rather than widening them for the 16-bit path, so 8-bit
// conversions are compared with Little CMS at the same input depth.
std::vector<std::uint8_t> lcms_gray8_reference_to_srgb(const std::vector<std::uint8_t>& profile,
                                                      const std::vector<std::uint8_t>& levels) {
  cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_GRAY_8, out, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  if (!t) std::abort();
  std::vector<std::uint8_t> result(levels.size() * 3);
  cmsDoTransform(t, levels.data(), result.data(), static_cast<cmsUInt32Number>(levels.size()));
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return result;
}

}  // namespace quoril::test
