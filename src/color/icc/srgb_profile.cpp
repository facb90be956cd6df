/*
 * Builds an sRGB ICC profile in memory, once, and hands out a view of it. The tag contents are
 * made first as separate blocks, then laid out to learn their offsets and the total size, and only
 * then are the header, tag table and data written in that order. The values are constants or
 * computed from constants, with no clock or file read.
 */
#include "color/icc/srgb_profile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

namespace quoril {

namespace {

// ICC numbers are big-endian, so the top byte goes first: 1024 becomes 00 00 04 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}
void put_zeros(std::vector<std::uint8_t>& out, std::size_t n) { out.insert(out.end(), n, 0); }

// A 20-byte XYZ tag: type, four reserved zeros and three signed 16.16 fixed-point numbers, in
// which 0x00010000 is 1.0.
std::vector<std::uint8_t> xyz_block(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  std::vector<std::uint8_t> b;
  put_text(b, "XYZ ");
  put_zeros(b, 4);
  put_u32(b, x);
  put_u32(b, y);
  put_u32(b, z);
  return b;
}

// Decodes one of 1024 evenly spaced sRGB levels to linear light in 16 bits. Up to j = 41 the
// straight part applies (41 gives 203), above it the power curve; 0 gives 0 and 1023 gives 65535.
std::uint16_t srgb_curve_sample(int j) {
  const double d = j / 1023.0;
  const double lin = d <= 0.04045 ? d / 12.92 : std::pow((d + 0.055) / 1.055, 2.4);
  return static_cast<std::uint16_t>(std::clamp(std::round(lin * 65535.0), 0.0, 65535.0));
}

// The order of the blocks matters: the entries further down refer to them by position.
std::vector<std::uint8_t> build_profile() {
  std::vector<std::vector<std::uint8_t>> blocks;
  {  // desc, version 2 text description
    std::vector<std::uint8_t> b;
    put_text(b, "desc");
    put_zeros(b, 4);
    // The length counts the closing zero: 17 characters and 1.
    put_u32(b, 18);
    put_text(b, "sRGB IEC61966-2.1");
    b.push_back(0);
    // The Unicode and ScriptCode parts of the description stay empty, but their fixed fields must
    // still be present.
    put_zeros(b, 4 + 4 + 2 + 1 + 67);
    blocks.push_back(std::move(b));
  }
  blocks.push_back(xyz_block(0x0000F6D6, 0x00010000, 0x0000D32D));  // wtpt
  blocks.push_back(xyz_block(0x00006FA2, 0x000038F5, 0x00000390));  // rXYZ
  blocks.push_back(xyz_block(0x00006299, 0x0000B785, 0x000018DA));  // gXYZ
  blocks.push_back(xyz_block(0x000024A0, 0x00000F84, 0x0000B6CF));  // bXYZ
  {  // the shared tone curve
    std::vector<std::uint8_t> b;
    put_text(b, "curv");
    put_zeros(b, 4);
    put_u32(b, 1024);
    for (int j = 0; j < 1024; ++j) put_u16(b, srgb_curve_sample(j));
    blocks.push_back(std::move(b));
  }
  {  // cprt
    std::vector<std::uint8_t> b;
    put_text(b, "text");
    put_zeros(b, 4);
    put_text(b, "Generated from the public sRGB IEC61966-2.1 definition. No rights reserved.");
    b.push_back(0);
    blocks.push_back(std::move(b));
  }
  {  // chad: Bradford D65 to D50
    std::vector<std::uint8_t> b;
    put_text(b, "sf32");
    put_zeros(b, 4);
    // Row by row in the same 16.16 form, negatives in two's complement: 0xFFFFF325 is -3291 /
    // 65536, about -0.050.
    for (std::uint32_t v : {0x00010C42u, 0x000005DEu, 0xFFFFF325u, 0x00000793u, 0x0000FD90u,
                            0xFFFFFBA1u, 0xFFFFFDA2u, 0x000003DCu, 0x0000C06Eu})
      put_u32(b, v);
    blocks.push_back(std::move(b));
  }

  struct Entry {
    std::array<char, 4> sig;
    std::size_t block;
  };
  // The three tone curve tags share block 5, so its 2,060 bytes are stored once.
  std::vector<Entry> entries = {{{'d', 'e', 's', 'c'}, 0}, {{'w', 't', 'p', 't'}, 1},
                                {{'r', 'X', 'Y', 'Z'}, 2}, {{'g', 'X', 'Y', 'Z'}, 3},
                                {{'b', 'X', 'Y', 'Z'}, 4}, {{'r', 'T', 'R', 'C'}, 5},
                                {{'g', 'T', 'R', 'C'}, 5}, {{'b', 'T', 'R', 'C'}, 5},
                                {{'c', 'p', 'r', 't'}, 6}, {{'c', 'h', 'a', 'd'}, 7}};
  // Puts the tag table in byte order of the signatures, starting with bTRC and bXYZ. Blocks keep
  // their own order, since an entry carries its block's position with it.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::lexicographical_compare(a.sig.begin(), a.sig.end(), b.sig.begin(), b.sig.end(),
                                        [](char x, char y) {
                                          return static_cast<unsigned char>(x) <
                                                 static_cast<unsigned char>(y);
                                        });
  });

  // Offsets count from the start of the profile: 128 header bytes, the tag count and 10 entries of
  // 12 bytes put the first block at 252.
  const std::size_t data_start = 128 + 4 + entries.size() * 12;
  std::vector<std::uint8_t> data;
  std::vector<std::size_t> offsets;
  // Blocks must start on multiples of 4. The 108-byte description puts the next one at 360.
  for (const auto& b : blocks) {
    while ((data_start + data.size()) % 4 != 0) data.push_back(0);
    offsets.push_back(data_start + data.size());
    data.insert(data.end(), b.begin(), b.end());
  }
  // The size is the header's first field, so the layout has to be finished before writing starts.
  const std::uint32_t total = static_cast<std::uint32_t>(data_start + data.size());

  std::vector<std::uint8_t> out;
  out.reserve(total);
  put_u32(out, total);
  put_u32(out, 0);
  put_u32(out, 0x02100000);
  put_text(out, "mntr");
  put_text(out, "RGB ");
  put_text(out, "XYZ ");
  for (std::uint16_t v : {2026, 1, 1, 0, 0, 0}) put_u16(out, v);
  put_text(out, "acsp");
  put_zeros(out, 4 + 4 + 4 + 4 + 8);  // platform, flags, manufacturer, model, attributes
  put_u32(out, 0);                    // rendering intent
  put_u32(out, 0x0000F6D6);
  put_u32(out, 0x00010000);
  put_u32(out, 0x0000D32D);
  put_zeros(out, 4 + 16 + 28);  // creator, profile id, reserved
  put_u32(out, static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    out.insert(out.end(), e.sig.begin(), e.sig.end());
    put_u32(out, static_cast<std::uint32_t>(offsets[e.block]));
    // The block's own length, without any padding that follows it.
    put_u32(out, static_cast<std::uint32_t>(blocks[e.block].size()));
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace

std::span<const std::uint8_t> builtin_srgb_profile() {
  static const std::vector<std::uint8_t> profile = build_profile();
  return profile;
}

}  // namespace quoril
