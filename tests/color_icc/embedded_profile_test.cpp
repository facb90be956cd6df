/*
 * Checks how embedded ICC profiles are judged and turned into sRGB conversions, mostly by
 * comparing results with Little CMS. A test typically takes a profile from the helpers in
 * icc_test_profiles, hands its bytes to convert_embedded_rgb_profile, looks at the outcome's kind
 * or error, and then feeds that outcome and a pixel buffer to a row transform. The refusal tests
 * instead patch big-endian fields of a valid profile at fixed offsets: total size at 0, tag count
 * at 128, and 12-byte tag entries (signature, offset, size) from 132. A last group covers dropping
 * oversized measurement text while the rest of the profile keeps working.
 */
#include "color/icc/embedded_profile.h"
#include "color/icc/srgb_profile.h"
#include "color_icc/icc_test_profiles.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace quoril {
namespace {

// ICC numbers are big-endian, so the bytes 00 00 0A 44 read as 2628. There is no bounds check: at
// + 3 must lie inside the span.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
// Overwrites four bytes in place with shifts of 24, 16, 8 and 0, the reverse of be32. The vector
// never grows, so the field must already exist.
void put_be32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

// Pins the built-in profile down to its offsets, so a change in how it is generated shows up here
// even if the colours stay the same.
TEST(BuiltinSrgbProfile, LayoutAndCurveAreFixed) {
  const auto p = builtin_srgb_profile();
  ASSERT_EQ(p.size(), 2628u);
  EXPECT_EQ(be32(p, 0), 2628u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data() + 36), 4), "acsp");
  EXPECT_EQ(be32(p, 128), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data() + 132), 4), "bTRC");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data() + 132 + 9 * 12), 4), "wtpt");
  for (std::size_t e : {0u, 5u, 7u}) {  // bTRC, gTRC, rTRC share one block
    // In a tag entry the offset follows the 4-byte signature and the size follows the offset. 2060
    // is a 12-byte curve header plus 1024 samples of 2 bytes.
    EXPECT_EQ(be32(p, 132 + e * 12 + 4), 440u);
    EXPECT_EQ(be32(p, 132 + e * 12 + 8), 2060u);
  }
  // Skips the curve's type, reserved and count words, then joins two big-endian bytes. Sample 1 is
  // read from bytes 454 and 455.
  auto sample = [&](int j) { return p[440 + 12 + j * 2] << 8 | p[440 + 12 + j * 2 + 1]; };
  EXPECT_EQ(sample(0), 0);
  // On the linear part of the sRGB curve: 1 / 1023 / 12.92 * 65535 is about 4.96, which rounds to
  // 5.
  EXPECT_EQ(sample(1), 5);
  EXPECT_EQ(sample(5), 25);
  EXPECT_EQ(sample(511), 13998);
  EXPECT_EQ(sample(1022), 65389);
  EXPECT_EQ(sample(1023), 65535);
  EXPECT_EQ(icc_profile_description(p), "sRGB IEC61966-2.1");
  // Little CMS reads it as an RGB display profile.
  cmsHPROFILE h = cmsOpenProfileFromMem(p.data(), static_cast<cmsUInt32Number>(p.size()));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(cmsGetColorSpace(h), cmsSigRgbData);
  cmsCloseProfile(h);
}

// Two threads may make the first request at once. Comparing the data pointers asks for more than
// equal bytes: both spans must view the same storage. They are read only after both joins, so the
// test itself has no race on a and b.
TEST(BuiltinSrgbProfile, SameBytesFromEveryThread) {
  std::span<const std::uint8_t> a, b;
  std::thread t1([&] { a = builtin_srgb_profile(); });
  std::thread t2([&] { b = builtin_srgb_profile(); });
  t1.join();
  t2.join();
  EXPECT_EQ(a.data(), b.data());
}

// Three ways to end without a conversion to apply, each with its own kind, so a caller can tell a
// missing profile from one that was looked at and found to be sRGB already.
TEST(EmbeddedProfile, OutcomesForSrgbLikeProfiles) {
  auto none = convert_embedded_rgb_profile(std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->kind, ProfileOutcome::Kind::NoProfile);

  auto builtin = convert_embedded_rgb_profile(builtin_srgb_profile());
  ASSERT_TRUE(builtin);
  EXPECT_EQ(builtin->kind, ProfileOutcome::Kind::BuiltinSrgb);

  // Another maker's sRGB: different bytes, same colours.
  const auto other = test::lcms_srgb_profile();
  auto unchanged = convert_embedded_rgb_profile(other);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->kind, ProfileOutcome::Kind::Unchanged);
  EXPECT_FALSE(unchanged->conversion);
}

TEST(EmbeddedProfile, WideGamutProfilesConvertLikeLittleCms) {
  std::vector<std::uint8_t> pixels;
  // Each level makes one pixel with unequal channels, so swapped channels would show. For 37 the
  // pixel is 37, 218, 18 with alpha 37.
  for (int v : {0, 37, 128, 200, 255})
    pixels.insert(pixels.end(), {std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t(v / 2), std::uint8_t(v)});
  for (const auto& [profile, name] : {std::pair{test::display_p3_profile(), "Display P3"},
                                      std::pair{test::adobe_rgb_profile(), "Adobe RGB (1998)"}}) {
    auto outcome = convert_embedded_rgb_profile(profile);
    ASSERT_TRUE(outcome) << name;
    EXPECT_EQ(outcome->kind, ProfileOutcome::Kind::Converted);
    EXPECT_EQ(outcome->name, name);
    // The transform works in place, so it gets a copy and the source pixels stay available for the
    // reference and the alpha check.
    std::vector<std::uint8_t> converted = pixels;
    ASSERT_TRUE(transform_rgba_rows(*outcome, converted, 5));
    EXPECT_EQ(converted, test::lcms_reference_to_srgb(profile, pixels)) << name;
    for (std::size_t i = 3; i < pixels.size(); i += 4) EXPECT_EQ(converted[i], pixels[i]);
  }
}

// Every 8-bit colour, a red level a row, comes out as Little CMS's own RGBA8 transform gives it,
// whatever alpha stands beside it (kept as it was).
TEST(EmbeddedProfile, EveryColourConvertsAsLittleCmsTakesIt) {
  for (const auto& [profile, name] : {std::pair{test::display_p3_profile(), "Display P3"},
                                      std::pair{test::adobe_rgb_profile(), "Adobe RGB (1998)"}}) {
    auto outcome = convert_embedded_rgb_profile(profile);
    ASSERT_TRUE(outcome) << name;
    ASSERT_EQ(outcome->kind, ProfileOutcome::Kind::Converted) << name;
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // Without the copy-alpha flag Little CMS leaves the extra channel of the output unwritten, and
    // the comparison below would fail on alpha alone.
    cmsHTRANSFORM reference = cmsCreateTransform(in, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
    ASSERT_NE(reference, nullptr) << name;
    // One red level at a time: 65536 pixels hold each pairing of green and blue once, which keeps
    // the buffers at 256 KiB instead of 64 MiB.
    std::vector<std::uint8_t> row(65536 * 4), expected(row.size());
    std::size_t differing = 0;
    for (int r = 0; r < 256; ++r) {
      for (std::size_t k = 0; k < 65536; ++k) {
        // The high byte of k is green and the low byte is blue. Alpha is scrambled so that it
        // varies beside the colours: r = 3 and k = 258 give 3, 1, 2 with alpha 1809 mod 256 = 17.
        const std::uint8_t colour[4] = {std::uint8_t(r), std::uint8_t(k >> 8), std::uint8_t(k), std::uint8_t(k * 7 + r)};
        std::memcpy(&row[k * 4], colour, 4);
      }
      cmsDoTransform(reference, row.data(), expected.data(), 65536);
      std::vector<std::uint8_t> converted = row;
      // The last argument is the row width in pixels, so this buffer is handled as 256 rows of
      // 256.
      ASSERT_TRUE(transform_rgba_rows(*outcome, converted, 256)) << name;
      // Differences are counted and reported once per profile, since an expectation for each of
      // the 67 million bytes would be slow and could flood the log.
      for (std::size_t i = 0; i < row.size(); ++i) differing += converted[i] != expected[i];
    }
    cmsDeleteTransform(reference);
    cmsCloseProfile(in);
    cmsCloseProfile(srgb);
    EXPECT_EQ(differing, 0u) << name;
  }
}

TEST(EmbeddedProfile, GrayProfilesBuildATable) {
  // On an RGB image a gray profile describes nothing the file holds: it is ignored.
  auto on_rgb = convert_embedded_rgb_profile(test::gray_gamma_profile(1.0));
  ASSERT_TRUE(on_rgb);
  EXPECT_EQ(on_rgb->kind, ProfileOutcome::Kind::Ignored);
  EXPECT_FALSE(on_rgb->conversion);
  // The second argument describes the file's samples: gray or not, and whether they are 16 bits
  // deep. The same profile bytes that were ignored above are converted once the samples are gray.
  auto gamma1 = convert_embedded_rgb_profile(test::gray_gamma_profile(1.0), {SampleModel::Gray, false});
  ASSERT_TRUE(gamma1);
  EXPECT_EQ(gamma1->kind, ProfileOutcome::Kind::Converted);
  // Green and blue deliberately disagree with red here. Only red is taken as the gray level, and
  // the result is written to all three channels, which is why px[8] and px[9] must match.
  std::vector<std::uint8_t> px = {0, 9, 9, 7, 255, 1, 1, 200, 128, 0, 0, 30};
  ASSERT_TRUE(transform_rgba_rows(*gamma1, px, 3));
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[3], 7);
  EXPECT_EQ(px[4], 255);
  EXPECT_EQ(px[7], 200);
  EXPECT_GT(px[8], 180);  // linear mid gray is lighter in sRGB
  EXPECT_EQ(px[8], px[9]);

  // 16-bit levels through the same profile, at their own precision: 0x8000 lies between the
  // 8-bit levels 127 and 128 and lands between what they give.
  auto deep = convert_embedded_rgb_profile(test::gray_gamma_profile(1.0), {SampleModel::Gray, true});
  ASSERT_TRUE(deep);
  // An 8-bit level v corresponds to v * 257 in 16 bits, so 127 is 0x7F7F (32639), 128 is 0x8080
  // (32896), and 0x8000 (32768) falls between them. Alpha is narrowed too: 0x8080 becomes 128.
  const std::vector<std::uint16_t> samples = {0x8000, 0x8000, 0x8000, 0xFFFF, 0x7F7F, 0x7F7F, 0x7F7F, 0x8080};
  std::vector<std::uint8_t> out(samples.size());
  ASSERT_TRUE(transform_rgba16_rows(*deep, samples, out, 2));
  EXPECT_EQ(out[3], 255);
  EXPECT_EQ(out[7], 128);
  std::vector<std::uint8_t> eight = {127, 127, 127, 255, 128, 128, 128, 255};
  ASSERT_TRUE(transform_rgba_rows(*gamma1, eight, 2));
  // Both bounds are inclusive because rounding to 8 bits can put the in-between level on either
  // neighbour's result.
  EXPECT_GE(out[0], eight[0]);
  EXPECT_LE(out[0], eight[4]);
  EXPECT_EQ(out[4], eight[0]) << "0x7F7F is level 127 exactly";
}

// Profiles are kept once built (pictures of one camera share one): each profile, asked for
// again after others, still converts as its own, and the same bytes for 8-bit and for 16-bit
// samples give each its own conversion.
TEST(EmbeddedProfile, AProfileAskedForAgainConvertsAsItsOwn) {
  // Equal sizes matter: a lookup that compared only lengths would return the wrong conversion, and
  // the assertion keeps this test able to notice that.
  const std::vector<std::uint8_t> linear = test::gray_gamma_profile(1.0), dark = test::gray_gamma_profile(1.5);
  ASSERT_EQ(linear.size(), dark.size()) << "profiles told apart by their bytes, not their size";
  const std::vector<std::uint8_t> levels = {0, 37, 128, 200, 255};
  // The same five levels widened by 257, for instance 37 * 257 = 0x2525.
  const std::vector<std::uint16_t> deep_levels = {0, 0x2525, 0x8080, 0xC8C8, 0xFFFF};
  // The second linear and dark rounds ask again after the other profile has been used, and the
  // inner loop switches sample depth between requests for the same bytes.
  for (const auto* profile : {&linear, &dark, &linear, &dark}) {
    for (const bool sixteen : {false, true}) {
      auto outcome = convert_embedded_rgb_profile(*profile, {SampleModel::Gray, sixteen});
      ASSERT_TRUE(outcome);
      ASSERT_EQ(outcome->kind, ProfileOutcome::Kind::Converted);
      std::vector<std::uint8_t> rgb;
      if (sixteen) {
        std::vector<std::uint16_t> samples;
        for (std::uint16_t v : deep_levels) samples.insert(samples.end(), {v, v, v, 0xFFFF});
        std::vector<std::uint8_t> out(samples.size());
        ASSERT_TRUE(transform_rgba16_rows(*outcome, samples, out, deep_levels.size()));
        // The references hold RGB only, so the alpha byte of each output pixel is dropped before
        // comparing.
        for (std::size_t i = 0; i < out.size(); i += 4) rgb.insert(rgb.end(), out.begin() + i, out.begin() + i + 3);
        EXPECT_EQ(rgb, test::lcms_deep_reference_to_srgb(*profile, deep_levels, true)) << (profile == &dark);
      } else {
        std::vector<std::uint8_t> px;
        for (std::uint8_t v : levels) px.insert(px.end(), {v, v, v, 255});
        ASSERT_TRUE(transform_rgba_rows(*outcome, px, levels.size()));
        for (std::size_t i = 0; i < px.size(); i += 4) rgb.insert(rgb.end(), px.begin() + i, px.begin() + i + 3);
        EXPECT_EQ(rgb, test::lcms_gray8_reference_to_srgb(*profile, levels)) << (profile == &dark);
      }
    }
  }
}

// Each case damages or replaces a profile in one respect, and the exact error is checked, so the
// order in which the checks run matters as well as their presence.
TEST(EmbeddedProfile, RefusalsNameTheirReason) {
  const auto p3 = test::display_p3_profile();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    ProfileConversionError want;
  };
  std::vector<Case> cases;
  // One byte past 4 MiB (4 * 1048576 = 4194304). The content is all zeros and has no valid header
  // either, so the size has to be judged first to give this answer.
  cases.push_back({"over 4 MiB", std::vector<std::uint8_t>(4'194'305, 0), ProfileConversionError::ProfileTooLarge});
  {
    auto b = p3;
    put_be32(b, 0, static_cast<std::uint32_t>(b.size() + 1));
    cases.push_back({"declared size off by one", b, ProfileConversionError::ProfileMalformed});
  }
  {
    auto b = p3;
    // Only the count is raised and no entries are added. The wanted answer is too complex, not
    // malformed, so the count must be judged before the entries it promises.
    put_be32(b, 128, 4097);
    cases.push_back({"4097 tags", b, ProfileConversionError::ProfileTooComplex});
  }
  {
    auto b = p3;  // first tag's data moved into the tag table
    put_be32(b, 132 + 4, 132);
    cases.push_back({"tag over the table", b, ProfileConversionError::ProfileMalformed});
  }
  {
    auto b = p3;  // two tags overlapping in part
    // The second entry now starts 4 bytes into the first tag's data and covers 8 bytes. It shares
    // bytes with the first tag without naming the same range, unlike the sharing accepted in
    // TagsMayShareOneElement.
    put_be32(b, 132 + 12 + 4, be32(b, 132 + 4) + 4);
    put_be32(b, 132 + 12 + 8, 8);
    cases.push_back({"partial overlap", b, ProfileConversionError::ProfileMalformed});
  }
  // These two are well-formed profiles of the wrong colour space, so the refusal must come from
  // the space itself.
  cases.push_back({"Lab", test::lab_profile(), ProfileConversionError::NotRgbProfile});
  cases.push_back({"CMYK", test::cmyk_press_profile(), ProfileConversionError::NotRgbProfile});
  for (const Case& c : cases) {
    auto outcome = convert_embedded_rgb_profile(c.bytes);
    ASSERT_FALSE(outcome) << c.what;
    EXPECT_EQ(outcome.error(), c.want) << c.what;
  }
  EXPECT_EQ(fmt_profile_conversion_error(ProfileConversionError::ProfileTooLarge),
            "This file uses an embedded color profile Quoril cannot convert safely (the profile is "
            "too large). Convert it to sRGB in a color-managed editor and try again. Nothing was "
            "imported.");
  // Metadata errors open with a different sentence from profile errors, while the advice and the
  // closing statement are the same.
  EXPECT_EQ(fmt_profile_conversion_error(ProfileConversionError::UnsupportedMetadataColorSpace),
            "This file uses color metadata Quoril cannot convert safely (the color metadata "
            "describes an unsupported color space). Convert it to sRGB in a color-managed editor "
            "and try again. Nothing was imported.");
}

// Sharing one element is ordinary in ICC files; the built-in profile does it with its three
// curves. The limits check must therefore accept two entries whose offset and size are both equal.
TEST(EmbeddedProfile, TagsMayShareOneElement) {
  auto b = test::display_p3_profile();
  // Point the second tag at the first tag's element, size and all.
  put_be32(b, 132 + 12 + 4, be32(b, 132 + 4));
  put_be32(b, 132 + 12 + 8, be32(b, 132 + 8));
  EXPECT_TRUE(check_embedded_profile_limits(b));
}

TEST(EmbeddedProfile, RowTransformChecksTheBuffer) {
  auto outcome = convert_embedded_rgb_profile(test::display_p3_profile());
  ASSERT_TRUE(outcome);
  std::vector<std::uint8_t> twelve(12, 100), sixteen(16, 100);
  sixteen[3] = 1;
  sixteen[15] = 77;
  // A row of 2 pixels takes 8 bytes, so 12 bytes make one and a half rows and are refused. The
  // 16-byte buffer below makes exactly two.
  EXPECT_EQ(transform_rgba_rows(*outcome, twelve, 2).error(), ProfileConversionError::PixelBufferMalformed);
  ASSERT_TRUE(transform_rgba_rows(*outcome, sixteen, 2));
  EXPECT_EQ(sixteen[3], 1);
  EXPECT_EQ(sixteen[7], 100);
  EXPECT_EQ(sixteen[15], 77);
  std::vector<std::uint8_t> empty;
  // No pixels at width 0 counts as success, so the row check must not divide by the width
  // unguarded.
  EXPECT_TRUE(transform_rgba_rows(*outcome, empty, 0));
}

// The cases fix the cleaning rules: a missing name, or one with nothing left after cleaning, gets
// the fallback; double quotes become single; runs of whitespace shrink to one space and the ends
// are trimmed. Exactly 80 characters pass unchanged, while 100 are cut to 80 plus three dots.
TEST(EmbeddedProfile, DisplayNames) {
  const std::string hundred(100, 'x');
  struct Case {
    std::optional<std::string> in;
    std::string want;
  };
  const Case cases[] = {
      {std::nullopt, "embedded RGB profile"},
      {"  \t\x01  ", "embedded RGB profile"},
      {"Say \"hi\"", "Say 'hi'"},
      {"\n  Wide\t\t gamut  ", "Wide gamut"},
      {hundred, std::string(80, 'x') + "..."},
      {std::string(80, 'y'), std::string(80, 'y')},
  };
  for (const Case& c : cases) EXPECT_EQ(profile_display_name(c.in), c.want);
}

TEST(EmbeddedProfile, TiffSignatures) {
  // The byte-order mark decides how the next two bytes read: II with 42 is classic TIFF, MM with
  // 43 is BigTIFF. The third array has the right start but is one byte short.
  const std::uint8_t le[] = {0x49, 0x49, 0x2A, 0x00}, big[] = {0x4D, 0x4D, 0x00, 0x2B}, no[] = {0x49, 0x49, 0x2A};
  EXPECT_TRUE(is_tiff_signature(le));
  EXPECT_TRUE(is_tiff_signature(big));
  EXPECT_FALSE(is_tiff_signature(no));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The tag table's signatures, in order.
std::vector<std::string> tag_signatures(const std::vector<std::uint8_t>& p) {
  // Reads the count and entries without bounds checks, so it is meant for profiles whose table is
  // intact.
  std::vector<std::string> out;
  const std::uint32_t count = std::uint32_t(p[128]) << 24 | std::uint32_t(p[129]) << 16 | std::uint32_t(p[130]) << 8 | p[131];
  for (std::uint32_t i = 0; i < count; ++i) out.emplace_back(reinterpret_cast<const char*>(p.data() + 132 + 12 * i), 4);
  return out;
}

// A press profile's measurement text ('targ') past the text budget is left out and the rest of
// the profile kept, working as before; text the program reads (the description) is never left
// out, so a profile whose description alone passes the budget is still refused, and a
// profile within the budget, or malformed, comes back as it was.
TEST(EmbeddedProfileLimits, UnreadTextPastTheBudgetIsLeftOut) {
  const std::vector<std::uint8_t> plain = test::cmyk_press_profile();
  const std::vector<std::uint8_t> measured = test::cmyk_press_profile_with_target(734'000);
  ASSERT_EQ(check_icc_tag_table(measured).error(), ProfileConversionError::ProfileTooComplex);
  const std::vector<std::uint8_t> kept = without_unread_text_tags(measured);
  ASSERT_TRUE(check_icc_tag_table(kept));
  ASSERT_TRUE(check_embedded_profile_limits(kept));
  // The expected list comes from the measured profile itself, so the remaining tags must also keep
  // their order.
  std::vector<std::string> expected = tag_signatures(measured);
  std::erase(expected, "targ");
  EXPECT_EQ(tag_signatures(kept), expected);
  // The small allowance leaves room for slight layout differences but not for any real part of the
  // 734000 bytes of text.
  EXPECT_LT(kept.size(), plain.size() + 64);
  EXPECT_EQ(icc_profile_description(kept), "Test Press CMYK");
  // The transform it makes is the plain profile's.
  cmsHPROFILE a = cmsOpenProfileFromMem(kept.data(), cmsUInt32Number(kept.size()));
  cmsHPROFILE b = cmsOpenProfileFromMem(plain.data(), cmsUInt32Number(plain.size()));
  ASSERT_TRUE(a && b);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM ta = cmsCreateTransform(a, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsHTRANSFORM tb = cmsCreateTransform(b, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  ASSERT_TRUE(ta && tb);
  // Two CMYK pixels of 4 bytes each, giving 6 bytes of RGB.
  const std::uint8_t inks[8] = {10, 200, 30, 0, 255, 0, 128, 64};
  std::uint8_t ra[6], rb[6];
  cmsDoTransform(ta, inks, ra, 2);
  cmsDoTransform(tb, inks, rb, 2);
  EXPECT_TRUE(std::equal(ra, ra + 6, rb));
  for (void* t : {ta, tb}) cmsDeleteTransform(t);
  for (cmsHPROFILE h : {a, b, srgb}) cmsCloseProfile(h);

  EXPECT_EQ(without_unread_text_tags(plain), plain);
  // The description is read: past the budget it is not left out.
  cmsHPROFILE wordy = cmsOpenProfileFromMem(plain.data(), cmsUInt32Number(plain.size()));
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", std::string(300'000, 'x').c_str());
  cmsWriteTag(wordy, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
  cmsUInt32Number size = 0;
  // With a null buffer the call only reports the size needed; the second call fills the vector.
  cmsSaveProfileToMem(wordy, nullptr, &size);
  std::vector<std::uint8_t> long_name(size);
  cmsSaveProfileToMem(wordy, long_name.data(), &size);
  cmsCloseProfile(wordy);
  EXPECT_EQ(without_unread_text_tags(long_name), long_name);
  EXPECT_EQ(check_icc_tag_table(without_unread_text_tags(long_name)).error(), ProfileConversionError::ProfileTooComplex);
  // A table entry past the end stays malformed.
  std::vector<std::uint8_t> broken = measured;
  // This is the high byte of a big-endian size, so the tag claims at least 0x7F000000 bytes. The
  // profile also carries the oversized text, yet nothing may be removed when the table cannot be
  // relied on.
  broken[132 + 8] = 0x7f;  // the first tag's size
  EXPECT_EQ(without_unread_text_tags(broken), broken);
}

}  // namespace
}  // namespace quoril
