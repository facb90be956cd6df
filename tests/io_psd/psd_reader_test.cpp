// The PSD reader: files written by our own writer come back with their layers, folders and
// masks; hand-made files pin the channel encodings, deep documents, the merged image, the
// header checks and the budgets; every prefix of a file fails cleanly.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <zlib.h>

#include <functional>
#include <string>

#include "descriptor/big_endian_out.h"
#include "io/psd/psd_channels.h"
#include "io/psd/psd_layer_record.h"
#include "io/psd/psd_reader.h"
#include "io/psd/psd_vector_mask.h"
#include "descriptor/descriptor_writer.h"
#include "io/raster/psd_import.h"
#include "io/raster/layered_import.h"
#include "io/psd/psd_writer.h"
#include "io_psd/hand_psd.h"

namespace quoril {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace hand_psd;

Bytes opaque_rgba(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  Bytes out(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = (i % 4 == 3) ? 255 : std::uint8_t(seed + i * 7);
  return out;
}

std::array<std::uint8_t, 4> pixel(const PsdImportLayer& layer, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * width + x) * 4;
  return {layer.pixels[at], layer.pixels[at + 1], layer.pixels[at + 2], layer.pixels[at + 3]};
}

TEST(PsdReader, OurOwnFilesComeBackWithLayersFoldersAndMasks) {
  const std::uint32_t w = 7, h = 5;
  PsdWriterLayer bottom;
  bottom.name = "Paper";
  bottom.rgba = opaque_rgba(w, h, 3);
  bottom.bottom = h;
  bottom.right = w;
  PsdWriterLayer inked;
  inked.name = "Ink";
  inked.rgba = opaque_rgba(3, 2, 40);
  inked.rgba[3] = 128;  // one translucent pixel
  inked.top = 1;
  inked.left = 2;
  inked.bottom = 3;
  inked.right = 5;
  inked.blend_mode = 1;
  inked.opacity = 0.6f;
  inked.visible = false;
  inked.mask.assign(std::size_t{w} * h, 255);
  inked.mask[0] = 0;
  inked.mask_disabled = true;
  PsdWriterLayer empty;
  empty.name = "";
  PsdWriterFolder folder{"Group A", 26, 0.5f, true, true, Bytes(std::size_t{w} * h, 90), false};
  const std::vector<PsdSectionRecord> records{bottom, PsdDivider{}, inked, empty, folder};
  auto file = write_psd_document(w, h, 144.0f, {}, records, opaque_rgba(w, h, 0));
  ASSERT_TRUE(file) << file.error();

  auto doc = read_psd_document(*file);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_TRUE(doc->notes.empty());
  EXPECT_EQ(doc->resources.resolution, 144.0f);
  const auto& layers = doc->tree.layers;
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0].name, "Paper");
  EXPECT_EQ(layers[0].pixels, bottom.rgba);
  EXPECT_EQ(layers[1].name, "Ink");
  EXPECT_EQ(layers[1].blend_mode, 1);
  EXPECT_FLOAT_EQ(layers[1].opacity, 153.0f / 255.0f);
  EXPECT_FALSE(layers[1].visible);
  EXPECT_EQ(pixel(layers[1], w, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << "outside its rectangle";
  EXPECT_EQ(pixel(layers[1], w, 2, 1), (std::array<std::uint8_t, 4>{inked.rgba[0], inked.rgba[1], inked.rgba[2], 128}));
  EXPECT_EQ(pixel(layers[1], w, 4, 2)[3], 255);
  ASSERT_TRUE(layers[1].mask);
  EXPECT_EQ(layers[1].mask->plane, inked.mask);
  EXPECT_FALSE(layers[1].mask->enabled);
  EXPECT_EQ(layers[2].name, "Layer 4") << "a nameless record is named by its place";
  EXPECT_EQ(layers[2].pixels, Bytes(std::size_t{w} * h * 4, 0));

  ASSERT_EQ(doc->tree.folders.size(), 1u);
  const PsdImportFolder& f = doc->tree.folders[0];
  EXPECT_EQ(f.name, "Group A");
  EXPECT_EQ(f.blend_mode, 26) << "pass through";
  EXPECT_TRUE(f.collapsed);
  EXPECT_FLOAT_EQ(f.opacity, 128.0f / 255.0f);
  EXPECT_EQ(f.layers, (std::vector<std::size_t>{1, 2}));
  ASSERT_TRUE(f.mask);
  EXPECT_EQ(f.mask->plane, Bytes(std::size_t{w} * h, 90));
}

// A layer's channels are decoded into the canvas a group of rows at a time: a layer taller
// than a group, its rectangle inset from the canvas, comes back whole and in place, its rows
// stored raw (noise) or packed (stripes).
// The samples of a document's one layer, a canvas-size plane, that differ from `want`'s; every
// one of them when the document or its layer is missing.
std::size_t samples_unlike(const std::expected<PsdDocument, std::string>& doc, std::uint32_t w, std::uint32_t h,
                           const std::function<std::uint8_t(std::uint32_t x, std::uint32_t y, std::size_t k)>& want) {
  const std::size_t all = std::size_t{w} * h * 4;
  if (!doc || doc->tree.layers.size() != 1 || doc->tree.layers[0].pixels.size() != all) {
    ADD_FAILURE() << (doc ? "the document does not hold one canvas-size layer" : doc.error());
    return all;
  }
  const Bytes& got = doc->tree.layers[0].pixels;
  std::size_t wrong = 0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::size_t k = 0; k < 4; ++k) wrong += got[(std::size_t{y} * w + x) * 4 + k] != want(x, y, k);
  return wrong;
}

TEST(PsdReader, LayersTallerThanADecodeGroupComeBackInPlace) {
  const std::uint32_t w = 2048, h = 2100;
  const std::uint32_t top = 7, left = 3, bottom = h, right = w - 1;
  const std::uint32_t cols = right - left, rows = bottom - top;
  ASSERT_GT(std::uint64_t{cols} * rows, kPsdChannelGroupBytes) << "more than one group of rows";
  struct Case {
    const char* name;
    std::function<std::uint8_t(std::size_t i, std::uint32_t row)> sample;
  };
  const Case cases[] = {
      {"noise", [](std::size_t i, std::uint32_t) { return std::uint8_t((i * 2654435761u) >> 13); }},
      {"stripes", [](std::size_t i, std::uint32_t row) { return std::uint8_t(i % 4 == 3 ? 200 : row * 3 + i % 4); }},
  };
  for (const Case& c : cases) {
    PsdWriterLayer layer;
    layer.name = c.name;
    layer.top = top, layer.left = left, layer.bottom = bottom, layer.right = right;
    layer.rgba.resize(std::size_t{cols} * rows * 4);
    for (std::size_t i = 0; i < layer.rgba.size(); ++i) layer.rgba[i] = c.sample(i, std::uint32_t(i / (cols * 4)));
    auto file = write_psd_document(w, h, 72.0f, {}, std::vector<PsdSectionRecord>{layer}, Bytes(std::size_t{w} * h * 4, 0));
    ASSERT_TRUE(file) << file.error();
    const auto wrong = samples_unlike(read_psd_document(*file), w, h, [&](std::uint32_t x, std::uint32_t y, std::size_t k) {
      const bool inside = y >= top && y < bottom && x >= left && x < right;
      return inside ? layer.rgba[((std::size_t{y} - top) * cols + (x - left)) * 4 + k] : std::uint8_t(0);
    });
    EXPECT_EQ(wrong, 0u) << c.name;
  }
}

// A layer's channels decode a band of rows at a time side by side, but come out as decoding
// them one after another gives: each channel's samples in place whatever its encoding, and of
// two broken rows the one met first in channel order, then row order.
TEST(PsdReader, ChannelsDecodedTogetherKeepTheirOrder) {
  constexpr std::uint32_t w = 256, h = 1030;  // several bands of rows
  const auto sample = [](std::int16_t id, std::uint32_t x, std::uint32_t y) {
    return std::uint8_t(id == -1 ? 128 + (x + y) % 100 : (x * 3 + y * 7 + std::uint32_t(id) * 50) & 0xFF);
  };
  const auto plane = [&](std::int16_t id) {
    Bytes out(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) out[std::size_t{y} * w + x] = sample(id, x, y);
    return out;
  };
  // PackBits as literal runs, one row broken (it stops a byte short) where asked.
  const auto packbits = [&](std::int16_t id, std::vector<std::uint32_t> broken = {}) {
    const Bytes p = plane(id);
    std::vector<Bytes> rows;
    for (std::uint32_t y = 0; y < h; ++y) {
      Bytes row;
      for (std::uint32_t x = 0; x < w; x += 128) {
        row.push_back(127);
        row.insert(row.end(), p.begin() + std::ptrdiff_t(std::size_t{y} * w + x), p.begin() + std::ptrdiff_t(std::size_t{y} * w + x + 128));
      }
      if (std::ranges::find(broken, y) != broken.end()) row.pop_back();
      rows.push_back(std::move(row));
    }
    Bytes out{0, 1};
    for (const Bytes& r : rows) put16(out, static_cast<std::uint32_t>(r.size()));
    for (const Bytes& r : rows) out.insert(out.end(), r.begin(), r.end());
    return out;
  };
  const auto zip = [&](std::int16_t id) {
    const Bytes p = plane(id);
    uLongf size = compressBound(uLong(p.size()));
    Bytes z(size);
    EXPECT_EQ(compress(z.data(), &size, p.data(), uLong(p.size())), Z_OK);
    z.resize(size);
    Bytes out{0, 2};
    out.insert(out.end(), z.begin(), z.end());
    return out;
  };
  const auto read = [&](std::vector<std::pair<std::int16_t, Bytes>> channels) {
    HandLayer layer;
    layer.bottom = std::int32_t(h), layer.right = std::int32_t(w);
    layer.channels = std::move(channels);
    return read_psd_document(file_of(header(w, h, 3, 8, 3), section_of(layer_info({layer})), {}));
  };

  // A zip channel among the others, and the four in another order than the pixel's.
  for (auto channels : {std::vector<std::pair<std::int16_t, Bytes>>{{0, packbits(0)}, {1, zip(1)}, {2, raw_channel(plane(2))}, {-1, packbits(-1)}},
                        std::vector<std::pair<std::int16_t, Bytes>>{{-1, packbits(-1)}, {2, raw_channel(plane(2))}, {0, packbits(0)}, {1, packbits(1)}}}) {
    const auto wrong = samples_unlike(read(channels), w, h, [&](std::uint32_t x, std::uint32_t y, std::size_t k) {
      return sample(k == 3 ? -1 : std::int16_t(k), x, y);
    });
    EXPECT_EQ(wrong, 0u) << "first channel " << channels[0].first;
  }

  const std::string short_row = "unexpected end of PSD data";
  struct Case {
    const char* name;
    std::vector<std::pair<std::int16_t, Bytes>> channels;
    std::string error;
  };
  const Case cases[] = {
      {"the first channel's late row before the second's early one",
       {{0, packbits(0, {1000})}, {1, packbits(1, {3})}, {2, raw_channel(plane(2))}, {-1, raw_channel(plane(-1))}},
       "PSD layer PackBits row 1001: " + short_row},
      {"the earlier of two rows of one channel, in different bands", {{0, packbits(0)}, {1, packbits(1, {900, 5})}},
       "PSD layer PackBits row 6: " + short_row},
      {"a broken row before a channel that is refused whole",
       {{0, packbits(0, {1020})}, {1, Bytes{0, 0, 1, 2, 3}}, {2, raw_channel(plane(2))}},
       "PSD layer PackBits row 1021: " + short_row},
  };
  for (const Case& c : cases) {
    auto broken = read(c.channels);
    ASSERT_FALSE(broken) << c.name;
    EXPECT_EQ(broken.error(), c.error) << c.name;
  }
}

TEST(PsdReader, ChannelEncodingsDecodeAndRefuseExactly) {
  bool brighter = false;
  struct Row {
    Bytes packed;
    std::size_t expected;
    std::string result;  // the decoded bytes as hex, or the error
  };
  const auto hex = [](const Bytes& b) {
    std::string s;
    for (std::uint8_t v : b) s += fmt::format("{:02x}", v);
    return s;
  };
  const Row rows[] = {
      {{0x80, 0x80, 0x01, 5, 6}, 2, "0506"},
      {{0x01, 5, 6, 0x80}, 2, "0506"},
      {{0xFF, 9}, 2, "0909"},
      {{0x81, 1}, 128, hex(Bytes(128, 1))},
      {{0xFF, 9}, 1, "PackBits row overran expected length"},
      {{0xFF}, 2, "unexpected end of PSD data"},
      {{0x02, 1}, 3, "unexpected end of PSD data"},
      {{0x00, 1}, 2, "PackBits row decoded to 1 bytes; expected 2"},
  };
  for (const Row& r : rows) {
    Bytes out;
    auto done = unpack_packbits_row(r.packed, r.expected, out);
    EXPECT_EQ(done ? hex(out) : done.error(), r.result) << hex(r.packed);
  }

  const PsdHeaderWord rgb8 = PsdHeaderWord::make(8, PsdColorCode::Rgb, false);
  const auto decode = [&](const Bytes& data, std::uint64_t w, std::uint64_t h, PsdHeaderWord word,
                          PsdTransfer transfer = PsdTransfer::Encode) {
    PsdCursor c(data);
    auto plane = decode_psd_layer_channel(c, w, h, data.size(), word, transfer, brighter);
    if (plane) {
      EXPECT_EQ(c.position(), data.size()) << "a channel is consumed whole";
    }
    return plane ? hex(*plane) : plane.error();
  };
  // PackBits channel: 2 rows of 2 bytes.
  EXPECT_EQ(decode({0, 1, 0, 2, 0, 2, 0xFF, 7, 0xFF, 8}, 2, 2, rgb8), "07070808");
  EXPECT_EQ(decode({0, 1, 0, 2, 0, 2, 0xFF, 7, 0xFF, 8, 0}, 2, 2, rgb8),
            "PSD layer channel PackBits payload has 1 trailing bytes after its declared rows");
  EXPECT_EQ(decode({0, 1, 0, 2, 0, 3, 0xFF, 7, 0xFF, 8}, 2, 2, rgb8),
            "PSD layer channel PackBits rows declare 5 bytes, but only 4 remain");
  EXPECT_EQ(decode({0, 1, 0, 2}, 2, 2, rgb8), "PSD layer channel PackBits row-length table is truncated");
  EXPECT_EQ(decode({0, 1, 0, 2, 0, 1, 0xFF, 7, 0xFF}, 2, 2, rgb8),
            "PSD layer PackBits row 2: unexpected end of PSD data");
  EXPECT_EQ(decode({0, 0, 1, 2, 3}, 2, 2, rgb8), "PSD raw channel has 3 sample bytes; expected 4");
  EXPECT_EQ(decode({0, 9}, 1, 1, rgb8), "unknown PSD channel compression (9)");
  EXPECT_EQ(decode({0}, 1, 1, rgb8), "unexpected end of PSD data");
  EXPECT_EQ(decode({0, 0}, 20'000, 20'000, rgb8), "PSD channel rectangle is too large");

  // Depths: 16-bit rounding, 1-bit rows, 32-bit floats with the transfer for colour only.
  const PsdHeaderWord deep = PsdHeaderWord::make(16, PsdColorCode::Rgb, false);
  EXPECT_EQ(decode({0, 0, 0x80, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x00, 0x81}, 4, 1, deep), "80ff0001");
  EXPECT_EQ(decode({0, 0, 0b10000000}, 3, 1, PsdHeaderWord::make(1, PsdColorCode::Bitmap, false)), "00ffff");
  const PsdHeaderWord flt = PsdHeaderWord::make(32, PsdColorCode::Rgb, false);
  const Bytes halves{0, 0, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0xC0, 0x00, 0x00, 0x7F, 0xC0, 0x00, 0x00};  // 0.5 1.5 NaN
  EXPECT_EQ(decode(halves, 3, 1, flt), "bcff00");
  EXPECT_TRUE(brighter);
  EXPECT_EQ(decode(halves, 3, 1, flt, PsdTransfer::None), "80ff00");

  // ZIP with prediction at 16 bits: (1, 1, 0xFFFF) sums to (1, 2, 1).
  const Bytes predicted{0, 1, 0, 1, 0xFF, 0xFF};
  Bytes z(compressBound(predicted.size()));
  uLongf z_size = z.size();
  ASSERT_EQ(compress(z.data(), &z_size, predicted.data(), predicted.size()), Z_OK);
  z.resize(z_size);
  auto inflated = inflate_psd_zip_channel(z, 6, 1, true, 16);
  ASSERT_TRUE(inflated) << inflated.error();
  EXPECT_EQ(hex(*inflated), "000100020001");
  EXPECT_EQ(inflate_psd_zip_channel(z, 3, 1, false, 8).error(), "PSD ZIP channel decoded to the wrong size");
  EXPECT_EQ(inflate_psd_zip_channel(z, 12, 1, false, 8).error(), "PSD ZIP channel decoded to the wrong size");
  EXPECT_EQ(inflate_psd_zip_channel(Bytes(10, 0), 100'000, 1, false, 8).error(),
            "PSD ZIP channel is too small for its declared size");
  EXPECT_TRUE(inflate_psd_zip_channel({}, 0, 0, false, 8)->empty());
  EXPECT_TRUE(inflate_psd_zip_channel(Bytes(z.begin(), z.end() - 3), 6, 1, false, 8).error().starts_with(
      "could not decode ZIP PSD channel"));
}

TEST(PsdReader, HeaderChecksNameTheLimit) {
  const std::pair<Bytes, std::string> cases[] = {
      {{'8', 'B', 'P'}, "unexpected end of PSD data"},
      {{'8', 'B', 'P', 'X'}, "not a PSD file"},
      {header(4, 4, 3, 8, 3, 3), "not a Photoshop document (unknown header version 3)"},
      {header(4, 4, 57, 8, 3), "PSD channel count is out of range"},
      {header(4, 4, 3, 12, 3), "only 1-bit, 8-bit, 16-bit and 32-bit PSD supported (this one is 12-bit)"},
      {header(4, 4, 3, 1, 3), "PSD color mode and 1-bit depth do not agree"},
      {header(4, 4, 3, 32, 9), "only RGB and grayscale 32-bit PSD supported (this color mode has no 32-bit form)"},
      {header(4, 4, 1, 16, 2), "only 8-bit indexed PSD supported (this one is 16-bit)"},
      {header(4, 4, 3, 8, 5), "unsupported PSD color mode (5)"},
      {header(40'000, 10, 3, 8, 3), "invalid PSD dimensions"},
      {header(40'000, 10, 3, 8, 3, 2),
       "40000x10 pixels is larger than Quoril opens (16384 pixels on either edge). Resize it in Photoshop and import "
       "again."},
      {header(0, 10, 3, 8, 3), "invalid PSD dimensions"},
  };
  for (const auto& [bytes, message] : cases) {
    auto doc = read_psd_document(bytes);
    ASSERT_FALSE(doc) << message;
    EXPECT_EQ(doc.error(), message);
  }
  Bytes indexed = header(1, 1, 1, 8, 2);
  put32(indexed, 767);
  indexed.resize(indexed.size() + 767);
  EXPECT_EQ(read_psd_document(indexed).error(), "indexed PSD is missing its 768-byte color table");
}

TEST(PsdReader, ImageResourcesKeepResolutionProfileAndAlphaNames) {
  const auto resource = [](std::uint16_t id, std::string_view name, const Bytes& data) {
    Bytes out;
    put_text(out, "8BIM");
    put16(out, id);
    out.push_back(static_cast<std::uint8_t>(name.size()));
    put_text(out, name);
    if (name.size() % 2 == 0) out.push_back(0);
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2) out.push_back(0);
    return out;
  };
  Bytes all = resource(1005, "", {0, 0x48, 0, 0, 0, 1, 0, 1});
  for (std::uint8_t b : resource(1000, "x", {1, 2, 3, 4, 5})) all.push_back(b);  // odd data, odd name
  for (std::uint8_t b : resource(1006, "ab", {1, 'A', 2, 'B', 'C'})) all.push_back(b);
  for (std::uint8_t b : resource(1039, "", {9, 9, 9})) all.push_back(b);
  auto read = read_psd_image_resources(all);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->resolution, 72.0f);
  EXPECT_EQ(read->alpha_name_count, 2u);
  EXPECT_EQ(read->icc_profile, (Bytes{9, 9, 9}));

  EXPECT_EQ(read_psd_image_resources(Bytes(all.begin(), all.end() - 1) ).error(), "unexpected end of PSD data");
  Bytes twice = all;
  for (std::uint8_t b : resource(1039, "", {})) twice.push_back(b);
  EXPECT_EQ(read_psd_image_resources(twice).error(), "PSD contains more than one embedded ICC profile");
  EXPECT_EQ(read_psd_image_resources(Bytes{'8', 'B'}).error(), "malformed PSD image-resources block");
  EXPECT_EQ(read_psd_image_resources(Bytes{'8', 'B', 'I', 'X', 0, 0}).error(),
            "malformed PSD image-resources signature");
  Bytes big;
  put_text(big, "8BIM");
  put16(big, 1039);
  big.insert(big.end(), {0, 0});
  put32(big, kPsdProfileMax + 1);
  big.resize(big.size() + kPsdProfileMax + 2);
  EXPECT_EQ(read_psd_image_resources(big).error(), "PSD embedded ICC profile exceeds the 4194304 byte import limit");
}

// The version information names the program that wrote the file. An 8- or 16-bit file
// Photoshop wrote opens mixing on its stored colours, as Photoshop mixed it, and says nothing
// of mixing; a 32-bit one (Photoshop mixes it in linear light) and files other programs (this
// one among them) wrote open in linear light, as before.
TEST(PsdReader, AFilePhotoshopWroteMixesOnItsStoredColours) {
  const auto layer = [](std::string name, std::uint8_t opacity, std::uint16_t depth) {
    HandLayer l;
    l.bottom = 1;
    l.right = 2;
    // Two pixels of full value at the depth: bytes, big-endian words, or floats of 1.
    const Bytes full = depth == 8 ? Bytes{255, 255} : depth == 16 ? Bytes{255, 255, 255, 255}
                                                                    : Bytes{0x3f, 0x80, 0, 0, 0x3f, 0x80, 0, 0};
    for (std::int16_t id : {-1, 0, 1, 2}) l.channels.push_back({id, raw_channel(full)});
    l.name = std::move(name);
    l.opacity = opacity;
    return l;
  };
  struct Case {
    const char* what;
    Bytes resources;
    std::uint16_t depth;
    std::optional<std::string> writer;
    bool stored;
  };
  const Case cases[] = {
      {"by Photoshop, 8 bits", version_info("Photoshop", 9), 8, "Photoshop", true},
      {"by Photoshop, 16 bits", version_info("Photoshop", 9), 16, "Photoshop", true},
      {"by Photoshop, 32 bits", version_info("Photoshop", 9), 32, "Photoshop", false},
      {"by another program", version_info("Painter", 7), 8, "Painter", false},
      {"no version information", {}, 8, std::nullopt, false},
      {"a name longer than its record", version_info("Photoshop", 4000), 8, "Photoshop", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = read_psd_document(file_of(header(2, 1, 3, c.depth, 3),
                                         section_of(layer_info({layer("Base", 255, c.depth), layer("Veil", 128, c.depth)})),
                                         {}, c.resources));
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->resources.writer, c.writer);
    EXPECT_EQ(doc->mixes_stored_values, c.stored);
    EXPECT_FALSE(std::ranges::any_of(doc->notes, [](const std::string& n) { return n.contains("linear light"); }));
  }
  // Its Exposure layers need no note: a file Photoshop wrote in 8 or 16 bits mixes on its
  // stored values, where Exposure counts its stops on a 2.2 power as Photoshop does; a 32-bit
  // one, or another program's, mixes in linear light, as both keep it.
  struct ExposureCase {
    const char* what;
    Bytes resources;
    std::uint16_t depth;
    float stops, offset;
    bool stored;
  };
  const ExposureCase exposures[] = {
      {"by Photoshop, 8 bits", version_info("Photoshop", 9), 8, -1.5f, 0.0f, true},
      {"by Photoshop, 16 bits, offset only", version_info("Photoshop", 9), 16, 0.0f, 0.1f, true},
      {"by Photoshop, 32 bits", version_info("Photoshop", 9), 32, -1.5f, 0.0f, false},
      {"by another program", version_info("Painter", 7), 8, -1.5f, 0.0f, false},
  };
  for (const ExposureCase& c : exposures) {
    SCOPED_TRACE(c.what);
    Bytes payload;
    put16(payload, 1);
    for (float v : {c.stops, c.offset, 1.0f}) put32(payload, std::bit_cast<std::uint32_t>(v));
    put16(payload, 0);
    HandLayer exposure;
    exposure.name = "Exposure 1";
    exposure.blocks = section_block("expA", payload);
    auto doc = read_psd_document(
        file_of(header(2, 1, 3, c.depth, 3), section_of(layer_info({layer("Base", 255, c.depth), exposure})), {},
                c.resources));
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->mixes_stored_values, c.stored);
    EXPECT_FALSE(std::ranges::any_of(doc->notes, [](const std::string& n) { return n.contains("Exposure 1"); }));
  }
  // A version record too short for a name leaves the writer unknown.
  Bytes short_info;
  put_text(short_info, "8BIM");
  put16(short_info, 1057);
  short_info.insert(short_info.end(), {0, 0, 0, 0, 0, 4, 0, 0, 0, 1});
  auto read = read_psd_image_resources(short_info);
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->writer);
}

TEST(PsdReader, DeepGreyLayersComeFromTheirGlobalBlock) {
  // A 16-bit greyscale document: the layer information lies in an "Lr16" block after a
  // zero-length layer information and an empty global mask.
  HandLayer grey;
  grey.bottom = 1;
  grey.right = 2;
  grey.name = "Deep";
  grey.channels = {{0, raw_channel({0x80, 0x00, 0xFF, 0xFF})}, {-1, raw_channel({0xFF, 0xFF, 0x00, 0x00})}};
  grey.key = "Norm";  // not a key: Normal, with a note
  Bytes section;
  put32(section, 0);
  put32(section, 0);
  for (std::uint8_t b : section_block("Lr16", layer_info({grey}))) section.push_back(b);
  auto doc = read_psd_document(file_of(header(2, 1, 2, 16, 1), section, {0, 0}));
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.layers.size(), 1u);
  EXPECT_EQ(doc->tree.layers[0].pixels, (Bytes{128, 128, 128, 255, 255, 255, 255, 0}));
  ASSERT_EQ(doc->notes.size(), 1u);
  EXPECT_EQ(doc->notes[0],
            "\"Deep\" uses an unsupported Photoshop layer blend mode key \"Norm\". The layer was kept, but Quoril uses "
            "Normal for its blend mode, so its appearance may differ from Photoshop.");
}

TEST(PsdReader, LargeDocumentFormUsesWideLengths) {
  // A PSB: 8-byte section and channel lengths, 4-byte PackBits row counts, and a global
  // "Lr32"-style long block length for the layer information in a 32-bit document.
  Bytes channel{0, 1};
  put32(channel, 2);  // one row of 2 bytes packs to 2 bytes: a run
  channel.insert(channel.end(), {0xFF, 200});
  Bytes info;
  put16(info, 1);
  for (std::uint32_t v : {0u, 0u, 1u, 2u}) put32(info, v);
  put16(info, 1);
  put16(info, 0);
  put64(info, channel.size());
  put_text(info, "8BIMnorm");
  info.insert(info.end(), {255, 0, 0, 0});
  Bytes extra;
  put32(extra, 0);
  put32(extra, 0);
  write_padded_pascal_name(extra, "Wide");
  put32(info, static_cast<std::uint32_t>(extra.size()));
  info.insert(info.end(), extra.begin(), extra.end());
  info.insert(info.end(), channel.begin(), channel.end());
  Bytes section;
  put64(section, info.size());
  section.insert(section.end(), info.begin(), info.end());
  put32(section, 0);
  Bytes file = header(2, 1, 1, 8, 1, 2);
  put32(file, 0);
  put32(file, 0);
  put64(file, section.size());
  file.insert(file.end(), section.begin(), section.end());
  file.insert(file.end(), {0, 0, 9, 9});
  auto doc = read_psd_document(file);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.layers.size(), 1u);
  EXPECT_EQ(doc->tree.layers[0].name, "Wide");
  EXPECT_EQ(doc->tree.layers[0].pixels, (Bytes{200, 200, 200, 255, 200, 200, 200, 255}));

  // The same 32-bit layers kept in an "Lr32" block, whose length is 8 bytes in a PSB.
  Bytes deep;
  put16(deep, 1);
  for (std::uint32_t v : {0u, 0u, 1u, 1u}) put32(deep, v);
  put16(deep, 1);
  put16(deep, 0);
  put64(deep, 6);
  put_text(deep, "8BIMnorm");
  deep.insert(deep.end(), {255, 0, 0, 0});
  put32(deep, static_cast<std::uint32_t>(extra.size()));
  deep.insert(deep.end(), extra.begin(), extra.end());
  deep.insert(deep.end(), {0, 0, 0x3F, 0x80, 0x00, 0x00});  // 1.0
  Bytes global;
  put64(global, 0);
  put32(global, 0);
  put_text(global, "8BIMLr32");
  put64(global, deep.size());
  global.insert(global.end(), deep.begin(), deep.end());
  Bytes deep_file = header(1, 1, 1, 32, 1, 2);
  put32(deep_file, 0);
  put32(deep_file, 0);
  put64(deep_file, global.size());
  deep_file.insert(deep_file.end(), global.begin(), global.end());
  deep_file.insert(deep_file.end(), {0, 0, 0, 0, 0, 0});
  doc = read_psd_document(deep_file);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.layers.size(), 1u);
  EXPECT_EQ(doc->tree.layers[0].pixels, (Bytes{255, 255, 255, 255}));
}

TEST(PsdReader, WithoutLayersTheMergedImageIsTheBackground) {
  // 2x1 RGB with a fourth channel: transparency unless an alpha name claims it.
  Bytes merged{0, 0};
  for (std::uint8_t v : {10, 20, 30, 40, 50, 60, 255, 0}) merged.push_back(v);
  auto doc = read_psd_document(file_of(header(2, 1, 4, 8, 3), {}, merged));
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.layers.size(), 1u);
  EXPECT_EQ(doc->tree.layers[0].name, "Background");
  EXPECT_EQ(doc->tree.layers[0].pixels, (Bytes{10, 30, 50, 255, 20, 40, 60, 0}));

  Bytes named;
  put_text(named, "8BIM");
  put16(named, 1006);
  named.insert(named.end(), {0, 0});
  put32(named, 2);
  named.insert(named.end(), {1, 'A'});
  doc = read_psd_document(file_of(header(2, 1, 4, 8, 3), {}, merged, named));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->tree.layers[0].pixels, (Bytes{10, 30, 50, 255, 20, 40, 60, 255}));

  // CMYK without ink is white (through the generic ink model, with its note); Lab mid-grey
  // and white.
  Bytes cmyk{0, 0, 255, 255, 255, 255};
  doc = read_psd_document(file_of(header(1, 1, 4, 8, 4), {}, cmyk));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->tree.layers[0].pixels, (Bytes{255, 255, 255, 255}));
  ASSERT_EQ(doc->notes.size(), 1u);
  EXPECT_TRUE(doc->notes[0].starts_with("This CMYK document carries no color profile")) << doc->notes[0];
  // Multichannel: three or more channels come in as red, green and blue, opaque, the rest left
  // out; fewer as grey.
  doc = read_psd_document(file_of(header(1, 1, 3, 8, 7), {}, {0, 0, 9, 8, 7}));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->tree.layers[0].pixels, (Bytes{9, 8, 7, 255})) << "three channels as red, green and blue";
  ASSERT_EQ(doc->notes.size(), 1u);
  EXPECT_EQ(doc->notes[0], "This is a multichannel document with 3 spot channels. They have no combined color, so "
                           "Quoril brought them in as red, green and blue.");
  doc = read_psd_document(file_of(header(1, 1, 5, 8, 7), {}, {0, 0, 9, 8, 7, 6, 5}));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->tree.layers[0].pixels, (Bytes{9, 8, 7, 255})) << "the fourth and fifth channels left out";
  ASSERT_EQ(doc->notes.size(), 1u);
  EXPECT_EQ(doc->notes[0], "This is a multichannel document with 5 spot channels. They have no combined color, so "
                           "Quoril brought in the first three as red, green and blue and left the other 2 out.");
  doc = read_psd_document(file_of(header(1, 1, 2, 8, 7), {}, {0, 0, 9, 8}));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->tree.layers[0].pixels, (Bytes{9, 9, 9, 255})) << "two channels: the first as grey";
  ASSERT_EQ(doc->notes.size(), 1u);
  EXPECT_EQ(doc->notes[0], "This is a multichannel document with 2 spot channels. They have no combined color, so "
                           "Quoril brought in the first channel as grayscale and left the other 1 out.");
  doc = read_psd_document(file_of(header(2, 1, 3, 8, 9), {}, {0, 0, 255, 0, 128, 128, 128, 128}));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->tree.layers[0].pixels, (Bytes{255, 255, 255, 255, 0, 0, 0, 255}));

  // A broken PackBits row of the second channel is counted over all channels.
  Bytes packed{0, 1};
  for (int i = 0; i < 2; ++i) put16(packed, 2);
  packed.insert(packed.end(), {0xFF, 1, 0x00, 1});
  EXPECT_EQ(read_psd_document(file_of(header(2, 1, 2, 8, 1), {}, packed)).error(),
            "PSD merged image PackBits row 2: PackBits row decoded to 1 bytes; expected 2");
  // Four PackBits channels of rows of unlike lengths, each read from where the rows before it
  // end; damaged in two channels, the file's first damaged row is the one named.
  const auto packed_rgba = [](bool damaged) {
    const std::vector<Bytes> rows = {{0x01, 1, 2}, {0x01, 3, 4},                                     // red
                                     {0xFF, 50}, damaged ? Bytes{0x00, 60} : Bytes{0x01, 60, 70},    // green
                                     {0xFF, 9}, {0xFF, 8},                                           // blue
                                     damaged ? Bytes{0x00, 255} : Bytes{0x01, 255, 128}, {0xFF, 255}};  // alpha
    Bytes out{0, 1};
    for (const Bytes& row : rows) put16(out, std::uint16_t(row.size()));
    for (const Bytes& row : rows) out.insert(out.end(), row.begin(), row.end());
    return out;
  };
  doc = read_psd_document(file_of(header(2, 2, 4, 8, 3), {}, packed_rgba(false)));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->tree.layers[0].pixels, (Bytes{1, 50, 9, 255, 2, 50, 9, 128, 3, 60, 8, 255, 4, 70, 8, 255}));
  EXPECT_EQ(read_psd_document(file_of(header(2, 2, 4, 8, 3), {}, packed_rgba(true))).error(),
            "PSD merged image PackBits row 4: PackBits row decoded to 1 bytes; expected 2");
}

TEST(PsdReader, ModesWithoutAColourOfTheirOwnKeepTheirTransparency) {
  // A duotone document's layers hold grey and transparency, as a grayscale one's do; a layer
  // 1 pixel wide on a 2-pixel canvas, half transparent, leaves the second pixel clear.
  HandLayer tone;
  tone.bottom = 1;
  tone.right = 1;
  tone.name = "Tone";
  tone.channels = {{-1, raw_channel({128})}, {0, raw_channel({90})}};
  for (const std::uint16_t mode : {1, 8}) {
    auto doc = read_psd_document(file_of(header(2, 1, 1, 8, mode), section_of(layer_info({tone})), {0, 0, 1, 1}));
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->tree.layers.size(), 1u);
    EXPECT_EQ(doc->tree.layers[0].pixels, (Bytes{90, 90, 90, 128, 0, 0, 0, 0})) << "mode " << mode;
  }

  // An indexed document's transparent colour (its own resource) leaves its pixels clear;
  // an index past the table marks none.
  const auto indexed = [](std::optional<std::uint16_t> clear) {
    Bytes file = header(3, 1, 1, 8, 2);
    put32(file, 768);
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) file.push_back(std::uint8_t(c == 0 ? i : c == 1 ? 255 - i : 7));
    Bytes resources;
    if (clear) {
      put_text(resources, "8BIM");
      put16(resources, 1047);
      resources.insert(resources.end(), {0, 0});
      put32(resources, 2);
      put16(resources, *clear);
    }
    put32(file, static_cast<std::uint32_t>(resources.size()));
    file.insert(file.end(), resources.begin(), resources.end());
    put32(file, 0);
    file.insert(file.end(), {0, 0, 5, 9, 5});
    return file;
  };
  auto doc = read_psd_document(indexed(5));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->tree.layers[0].pixels, (Bytes{5, 250, 7, 0, 9, 246, 7, 255, 5, 250, 7, 0}));
  for (const auto clear : {std::optional<std::uint16_t>{}, std::optional<std::uint16_t>{300}}) {
    doc = read_psd_document(indexed(clear));
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->tree.layers[0].pixels, (Bytes{5, 250, 7, 255, 9, 246, 7, 255, 5, 250, 7, 255}));
  }
}

TEST(PsdReader, BudgetsAndBalanceAreKept) {
  // One opaque layer of a 1000x250 canvas from 100 bytes of channel data.
  HandLayer big;
  big.bottom = 250;
  big.right = 1000;
  big.channels = {{0, Bytes(100, 0)}};
  auto doc = read_psd_document(file_of(header(1000, 250, 3, 8, 3), section_of(layer_info({big})), {0, 0}));
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "PSD layer data is too large or implausibly small for its declared canvas size");

  // A folder record without its bounding divider: the layers arrive flat, with a note.
  HandLayer layer;
  layer.bottom = 1;
  layer.right = 1;
  layer.name = "Solo";
  layer.channels = {{0, raw_channel({7})}, {1, raw_channel({8})}, {2, raw_channel({9})}};
  HandLayer folder;
  folder.name = "Lost";
  Bytes divider;
  put32(divider, 1);
  folder.blocks = section_block("lsct", divider);
  doc = read_psd_document(file_of(header(1, 1, 3, 8, 3), section_of(layer_info({layer, folder})), {0, 0}));
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.layers.size(), 1u);
  EXPECT_TRUE(doc->tree.folders.empty());
  EXPECT_EQ(doc->tree.layers[0].pixels, (Bytes{7, 8, 9, 255})) << "no transparency channel: opaque";
  ASSERT_EQ(doc->notes.size(), 1u);
  EXPECT_EQ(doc->notes[0],
            "The file's layer group markers do not balance, so its 1 layers were imported flat, without folders. The "
            "artwork itself is intact.");

  // What the reader does not carry is named: unreadable effects, a placed file, text.
  HandLayer styled = layer;
  styled.name = "Styled";
  styled.blocks = section_block("lfx2", Bytes(8, 0));
  for (std::uint8_t b : section_block("SoLd", Bytes(4, 0))) styled.blocks.push_back(b);
  for (std::uint8_t b : section_block("TySh", Bytes(4, 0))) styled.blocks.push_back(b);
  doc = read_psd_document(file_of(header(1, 1, 3, 8, 3), section_of(layer_info({styled})), {0, 0}));
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->notes.size(), 3u);
  EXPECT_EQ(doc->notes[0],
            "The layer \"Styled\" has layer effects Quoril could not read (unsupported Action Descriptor version 0; "
            "expected 16), so they are not in this document.");
  EXPECT_EQ(doc->notes[1],
            "The text layer \"Styled\" could not be read as editable text (the block is too short to hold a "
            "transform), so its words arrive as pixels.");
  EXPECT_TRUE(doc->notes[2].starts_with("\"Styled\" is a smart object whose usable original is not embedded"))
      << doc->notes[2];
  EXPECT_EQ(doc->tree.layers[0].pixels, (Bytes{7, 8, 9, 255})) << "its pixels still arrive";

  HandLayer channels = layer;
  channels.channels.assign(60, {0, raw_channel({1})});
  EXPECT_EQ(read_psd_document(file_of(header(1, 1, 3, 8, 3), section_of(layer_info({channels})), {0, 0})).error(),
            "PSD layer declares 60 channels; limit is 59");
}

// A record whose extra data is given whole: its fixed fields, then `extra`.
Bytes record_with_extra(const Bytes& extra) {
  Bytes r(16, 0);
  put16(r, 0);
  put_text(r, "8BIMnorm");
  r.insert(r.end(), {255, 0, 0, 0});
  put32(r, static_cast<std::uint32_t>(extra.size()));
  r.insert(r.end(), extra.begin(), extra.end());
  return r;
}

TEST(PsdReader, ExtraDataNeverRefusesTheRecord) {
  const auto read = [](const Bytes& extra) {
    const Bytes bytes = record_with_extra(extra);
    PsdCursor c(bytes);
    auto r = read_psd_layer_record(c, false);
    EXPECT_TRUE(r) << r.error();
    EXPECT_EQ(c.position(), bytes.size());
    return r ? *r : PsdLayerRecord{};
  };
  // Three bytes: no mask, no name, no blocks.
  PsdLayerRecord r = read({1, 2, 3});
  EXPECT_FALSE(r.mask.present);
  EXPECT_TRUE(r.name.empty());

  // A 20-byte mask block: rectangle, colour, flags (disabled, inverted), two spare bytes.
  Bytes mask;
  for (std::uint32_t v : {1u, 2u, 3u, 4u}) put32(mask, v);
  mask.insert(mask.end(), {0, 2 | 4, 0, 0});
  Bytes extra;
  put32(extra, 20);
  extra.insert(extra.end(), mask.begin(), mask.end());
  put32(extra, 0);
  extra.insert(extra.end(), {3, 'I', 'n', 'k'});
  r = read(extra);
  EXPECT_TRUE(r.mask.present);
  EXPECT_TRUE(r.mask.disabled);
  EXPECT_TRUE(r.mask.invert);
  EXPECT_FALSE(r.mask.real);
  EXPECT_EQ(r.mask.rect.right, 4);
  EXPECT_EQ(r.name, "Ink");

  // Mask parameters whose flags byte is 16 or more: the mask stays, unreadable parameters.
  Bytes params = mask;
  params[17] = 16;
  params[18] = 16;
  extra.clear();
  put32(extra, 20);
  extra.insert(extra.end(), params.begin(), params.end());
  r = read(extra);
  EXPECT_TRUE(r.mask.present);
  EXPECT_TRUE(r.mask.parameters_unreadable);
  EXPECT_FALSE(r.mask.real);

  // Density and a feather right after the flags.
  Bytes dense(mask.begin(), mask.begin() + 18);
  dense[17] = 16;
  dense.insert(dense.end(), {1 | 2, 128});
  const auto feather = std::bit_cast<std::uint64_t>(2.5);
  put32(dense, static_cast<std::uint32_t>(feather >> 32));
  put32(dense, static_cast<std::uint32_t>(feather));
  extra.clear();
  put32(extra, static_cast<std::uint32_t>(dense.size()));
  extra.insert(extra.end(), dense.begin(), dense.end());
  r = read(extra);
  EXPECT_FALSE(r.mask.parameters_unreadable);
  EXPECT_EQ(r.mask.parameters.user_density, 128);
  EXPECT_EQ(r.mask.parameters.user_feather, 2.5);

  // All four after the flags, padded to 40 bytes: the vector feather's last byte, at 36, is
  // not the flags of parameters after a real mask.
  Bytes four(mask.begin(), mask.begin() + 18);
  four[17] = 16;
  four.insert(four.end(), {1 | 2 | 4 | 8, 128});
  for (const double f : {2.0, 4.0}) {
    const auto bits = std::bit_cast<std::uint64_t>(f);
    put32(four, static_cast<std::uint32_t>(bits >> 32));
    put32(four, static_cast<std::uint32_t>(bits));
    if (f == 2.0) four.push_back(200);
  }
  four.insert(four.end(), 3, 0);
  ASSERT_EQ(four.size(), 40u);
  extra.clear();
  put32(extra, static_cast<std::uint32_t>(four.size()));
  extra.insert(extra.end(), four.begin(), four.end());
  r = read(extra);
  EXPECT_FALSE(r.mask.parameters_unreadable);
  EXPECT_FALSE(r.mask.real);
  EXPECT_EQ(r.mask.parameters.user_density, 128);
  EXPECT_EQ(r.mask.parameters.user_feather, 2.0);
  EXPECT_EQ(r.mask.parameters.vector_density, 200);
  EXPECT_EQ(r.mask.parameters.vector_feather, 4.0);
}

TEST(PsdReader, EveryPrefixOfAFileFailsWithAText) {
  PsdWriterLayer layer;
  layer.name = "Cut";
  layer.rgba = opaque_rgba(3, 3, 9);
  layer.bottom = 3;
  layer.right = 3;
  layer.mask.assign(9, 40);
  const std::vector<PsdSectionRecord> records{PsdDivider{}, layer, PsdWriterFolder{"F", 0, 1.0f, true, false, {}, false}};
  auto file = write_psd_document(3, 3, 72.0f, Bytes(40, 1), records, opaque_rgba(3, 3, 1));
  ASSERT_TRUE(file);
  ASSERT_TRUE(read_psd_document(*file));
  for (std::size_t n = 0; n < file->size(); ++n) {
    auto doc = read_psd_document(std::span<const std::uint8_t>(file->data(), n));
    if (!doc) {
      EXPECT_FALSE(doc.error().empty()) << n;
    }
  }
}


// A vector-mask path is kept only beside a stored mask it can stand for (or a shape fill's
// outline) and a painted mask that can be kept; the others say why, and once in all.
TEST(PsdReader, VectorMaskPathsNeedAMaskToStandBeside) {
  PsdVectorMask path;
  const auto corner = [](float x, float y) { return PsdPathAnchor{{x, y}, {x, y}, {x, y}, false}; };
  path.subpaths = {{{corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1)}, true}};
  path.component_ops = {1};
  path.record_words = {1};
  path.subpath_ids = {0};
  const Bytes vmsk = section_block("vmsk", *encode_psd_vector_mask(path, 1, 1));
  // The mask block: its rectangle, default colour, flags; then the vector parameters.
  const auto mask_block = [](std::int32_t right, std::uint8_t default_colour, bool parameters) {
    Bytes m;
    for (const std::int32_t v : {0, 0, 1, right}) put32(m, static_cast<std::uint32_t>(v));
    m.push_back(default_colour);
    m.push_back(parameters ? 16 : 0);  // bit 4: parameters follow
    if (parameters) m.insert(m.end(), {0x0C, 128, 0x40, 0x10, 0, 0, 0, 0, 0, 0});  // vector density 128, feather 4
    while (m.size() < 20) m.push_back(0);
    return m;
  };
  const auto layer_with = [&](std::string name, Bytes mask, bool mask_channel) {
    HandLayer l;
    l.name = std::move(name);
    l.bottom = l.right = 1;
    l.channels = {{0, raw_channel({7})}, {1, raw_channel({8})}, {2, raw_channel({9})}};
    if (mask_channel) l.channels.push_back({-2, raw_channel(mask.size() >= 16 && mask[15] == 1 ? Bytes{0} : Bytes{})});
    l.mask = std::move(mask);
    l.blocks = vmsk;
    return l;
  };
  const std::vector<HandLayer> layers{layer_with("Kept", mask_block(1, 0, true), true),
                                      layer_with("Empty", mask_block(0, 255, false), true),
                                      layer_with("Unlisted", mask_block(1, 0, false), false)};
  auto doc = read_psd_document(file_of(header(1, 1, 3, 8, 3), section_of(layer_info(layers)), {0, 0}));
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.layers.size(), 3u);
  ASSERT_TRUE(doc->tree.layers[0].vector_mask);
  EXPECT_TRUE(doc->tree.layers[0].vector_mask->density_enabled);
  EXPECT_EQ(doc->tree.layers[0].vector_mask->density, 128);
  EXPECT_FALSE(doc->tree.layers[1].vector_mask);
  EXPECT_FALSE(doc->tree.layers[2].vector_mask);
  // A shape: a solid fill with the path and no stored mask keeps the path, its outline (the
  // fill's coverage) becoming the mask and the fill opaque.
  Bytes fill = begin_descriptor_block(1);
  write_descriptor_rgb(fill, "Clr ", 255, 0, 0);
  fill.insert(fill.end(), 4 - fill.size() % 4 == 4 ? 0 : 4 - fill.size() % 4, 0);
  HandLayer shape = layer_with("Shape", {}, false);
  shape.right = 2;
  shape.channels = {{-1, raw_channel({255, 100})}, {0, raw_channel({255, 255})}, {1, raw_channel({0, 0})},
                    {2, raw_channel({0, 0})}};
  shape.blocks = section_block("SoCo", fill);
  shape.blocks.insert(shape.blocks.end(), vmsk.begin(), vmsk.end());
  auto shaped = read_psd_bytes(file_of(header(2, 1, 3, 8, 3), section_of(layer_info({shape})), {0, 0}));
  ASSERT_TRUE(shaped) << shaped.error();
  ASSERT_EQ(shaped->layers.size(), 1u);
  EXPECT_TRUE(shaped->layers[0].fill);
  EXPECT_TRUE(shaped->layers[0].vector_mask);
  ASSERT_TRUE(shaped->layers[0].mask);
  EXPECT_EQ(shaped->layers[0].mask->plane, (Bytes{255, 100}));
  EXPECT_EQ(shaped->layers[0].pixels, (Bytes{255, 0, 0, 255, 255, 0, 0, 255}));
  EXPECT_TRUE(shaped->notes.empty()) << shaped->notes.front();

  const std::string why = " has a decoded vector-mask path, but it has no usable effective mask raster. Its exact "
                          "Photoshop pixels are kept, but the path is not editable.";
  EXPECT_EQ(doc->notes, (std::vector<std::string>{
                            "\"Empty\"" + why, "\"Unlisted\"" + why,
                            "2 layers use a vector mask. Its shape arrives exact to the pixel, as a layer mask you can "
                            "paint on or switch off, but the path behind it is not carried, so the shape cannot be "
                            "reshaped by moving its points."}));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// A merged image of one value, PackBits-encoded as Photoshop stores it: runs of 128.
Bytes packed_merged(std::uint32_t w, std::uint32_t h, std::uint16_t channels, std::uint8_t value) {
  Bytes row;
  for (std::uint32_t left = w; left > 0;) {
    const std::uint32_t run = std::min<std::uint32_t>(left, 128);
    row.insert(row.end(), {static_cast<std::uint8_t>(257 - run), value});
    left -= run;
  }
  Bytes out{0, 1};
  for (std::uint32_t i = 0; i < std::uint32_t{h} * channels; ++i) put16(out, static_cast<std::uint32_t>(row.size()));
  for (std::uint32_t i = 0; i < std::uint32_t{h} * channels; ++i) out.insert(out.end(), row.begin(), row.end());
  return out;
}

// One image resource of `size` bytes (XMP-like padding a file out), its name of odd length.
Bytes padding_resource(std::size_t size) {
  Bytes out;
  put_text(out, "8BIM");
  put16(out, 1060);
  out.insert(out.end(), {3, 'p', 'a', 'd'});
  put32(out, static_cast<std::uint32_t>(size));
  out.insert(out.end(), size, 'x');
  if (size % 2) out.push_back(0);
  return out;
}

HandLayer small_layer(std::int32_t at, std::uint8_t value) {
  HandLayer l;
  l.top = l.left = at;
  l.bottom = l.right = at + 2;
  l.name = fmt::format("Dot {}", at);
  for (std::int16_t c = 0; c < 3; ++c) l.channels.push_back({c, raw_channel(Bytes(4, value))});
  return l;
}

// Files Photoshop writes every day whose layers store next to nothing for the size of their
// canvas (small and empty layers, fill layers, many records) open whole: the channel bytes
// pay only for what the channels decode, the canvas-size planes for the whole file and the
// machine's memory. A tiny file declaring a huge layout is still refused, naming the limit.
TEST(PsdReader, LayersThatStoreLittleForTheirCanvasOpen) {
  struct Case {
    const char* what;
    std::uint32_t size;
    std::vector<HandLayer> layers;
    std::size_t resource = 0;  // bytes of an image resource before the layers
  };
  std::vector<Case> cases;
  {
    Case c{"forty dots on a large canvas", 1024, {}};
    for (int i = 0; i < 40; ++i) c.layers.push_back(small_layer(i * 20, std::uint8_t(i * 6)));
    cases.push_back(std::move(c));
  }
  {
    Case c{"empty layers over a picture", 1024, {small_layer(5, 9)}};
    for (int i = 0; i < 30; ++i) {
      HandLayer empty;
      empty.name = fmt::format("Empty {}", i);
      for (std::int16_t ch = -1; ch < 3; ++ch) empty.channels.push_back({ch, Bytes{0, 0}});
      c.layers.push_back(std::move(empty));
    }
    cases.push_back(std::move(c));
  }
  {
    Case c{"colour fills without pixels", 1024, {}};
    for (int i = 0; i < 50; ++i) {
      HandLayer fill;
      fill.name = fmt::format("Fill {}", i);
      Bytes d = begin_descriptor_block(1);
      write_descriptor_rgb(d, "Clr ", std::uint8_t(i), 0, 0);
      while (d.size() % 4) d.push_back(0);
      fill.blocks = section_block("SoCo", d);
      c.layers.push_back(std::move(fill));
    }
    cases.push_back(std::move(c));
  }
  {
    Case c{"two thousand records", 48, {}};
    for (int i = 0; i < 2000; ++i) c.layers.push_back(small_layer(i % 46, std::uint8_t(i)));
    cases.push_back(std::move(c));
  }
  cases.push_back({"a large image resource", 1024, {small_layer(3, 40)}, 3'000'001});
  {
    // Photoshop keeps what lies past the canvas: a layer far larger than its canvas.
    HandLayer wide;
    wide.top = wide.left = -1000;
    wide.bottom = wide.right = 1048;
    wide.name = "Wide";
    for (std::int16_t c = 0; c < 3; ++c) wide.channels.push_back({c, packed_merged(2048, 2048, 1, 77)});
    cases.push_back({"a layer past its canvas", 48, {small_layer(1, 5), wide}});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes resources = c.resource ? padding_resource(c.resource) : Bytes{};
    auto doc = read_psd_document(file_of(header(c.size, c.size, 3, 8, 3), section_of(layer_info(c.layers)),
                                         packed_merged(c.size, c.size, 3, 200), resources));
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->tree.layers.size(), c.layers.size());
    const PsdImportLayer& last = doc->tree.layers.back();
    ASSERT_EQ(last.pixels.size(), std::size_t{c.size} * c.size * 4);
    const HandLayer& hand = c.layers.back();
    if (hand.name == "Wide") {
      EXPECT_EQ(pixel(last, c.size, 0, 47), (std::array<std::uint8_t, 4>{77, 77, 77, 255}));
    } else if (!hand.channels.empty() && hand.right > hand.left) {
      const std::uint8_t v = hand.channels[0].second[2];
      EXPECT_EQ(pixel(last, c.size, hand.left + 1, hand.top + 1), (std::array<std::uint8_t, 4>{v, v, v, 255}));
    } else if (c.layers.size() == 50) {
      EXPECT_EQ(pixel(last, c.size, 7, 9), (std::array<std::uint8_t, 4>{49, 0, 0, 255})) << "drawn from its fill";
    }
  }

  // An empty layer of the largest canvas in a file of a few hundred bytes claims a gigabyte
  // plane the file cannot account for.
  HandLayer empty;
  for (std::int16_t ch = 0; ch < 3; ++ch) empty.channels.push_back({ch, Bytes{0, 0}});
  auto bomb = read_psd_document(file_of(header(16384, 16384, 3, 8, 3), section_of(layer_info({empty})), {0, 0}));
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error(), "PSD layer data is too large or implausibly small for its declared canvas size");

  // A file that does account for its layout, but whose canvas-size planes would pass the
  // memory an import may take here, names that limit before taking any of it.
  const std::uint64_t plane = std::uint64_t{16384} * 16384 * 4;
  const std::uint64_t ceiling = psd_import_memory_ceiling();
  std::vector<HandLayer> many(ceiling / plane + 1, empty);
  const std::size_t pad = static_cast<std::size_t>((ceiling + plane) / kPsdZipRatioMax);
  auto over = read_psd_document(file_of(header(16384, 16384, 3, 8, 3), section_of(layer_info(many)), {0, 0},
                                        padding_resource(pad)));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), fmt::format("PSD layers need more than the {} MiB of memory this machine lets an import "
                                      "take, laid out at canvas size",
                                      ceiling >> 20));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

using namespace hand_psd;

// Folders nested thousands deep, as a damaged or hostile file may hold them, are walked
// without recursion: the file reads, every folder names the one around it, the layer inside
// arrives, and the document built from it opens.
TEST(PsdReader, FoldersNestedThousandsDeepReadWithoutRecursion) {
  constexpr int kDepth = 16'000;
  HandLayer layer;
  layer.bottom = 1;
  layer.right = 1;
  layer.name = "Inside";
  layer.channels = {{0, raw_channel({7})}, {1, raw_channel({8})}, {2, raw_channel({9})}};
  const auto divider = [](std::uint32_t kind) {
    HandLayer marker;
    Bytes payload;
    put32(payload, kind);
    marker.blocks = section_block("lsct", payload);
    return marker;
  };
  // Bottom first: the bounding dividers, the layer, then the folders that open them.
  std::vector<HandLayer> records(kDepth, divider(3));
  records.push_back(layer);
  for (int i = 0; i < kDepth; ++i) records.push_back(divider(1));
  const Bytes file = file_of(header(1, 1, 3, 8, 3), section_of(layer_info(records)), {0, 0});
  auto doc = read_psd_document(file);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.layers.size(), 1u);
  ASSERT_EQ(doc->tree.folders.size(), std::size_t(kDepth));
  std::size_t depth = 0;
  for (std::optional<std::size_t> at = doc->tree.folders.front().parent; at; at = doc->tree.folders[*at].parent) {
    ASSERT_LT(*at, doc->tree.folders.size());
    ASSERT_LE(++depth, std::size_t(kDepth));
  }
  EXPECT_EQ(depth, std::size_t(kDepth - 1));
  auto import = read_psd_bytes(file);
  ASSERT_TRUE(import) << import.error();
  auto built = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*import), "deep.psd");
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->layers_state.layers.size(), 1u);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {
// A block whose length runs past the record (or the section) that holds it cannot be read;
// the layer still comes in, and the note names the block that was lost.
TEST(PsdReader, ABlockCutShortIsNamedNotDroppedInSilence) {
  using namespace hand_psd;
  const Bytes settings = brightness_contrast_settings(40, 10);
  struct Case {
    std::size_t layer_short_by, global_short_by;
    std::string note;  // empty: none
  };
  const Case cases[] = {
      {0, 0, ""},
      {1, 0, "The layer \"BC\"'s \"CgEd\" block claims 132 bytes, but only 131 follow it, so Quoril could not read it"},
      {40, 0, "The layer \"BC\"'s \"CgEd\" block claims 132 bytes, but only 92 follow it"},
      {0, 3, "The document's \"Patt\" block claims 16 bytes, but only 13 follow it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    HandLayer ground;
    ground.bottom = ground.right = 1;
    ground.channels = {{0, raw_channel({200})}, {1, raw_channel({10})}, {2, raw_channel({20})}, {-1, raw_channel({255})}};
    ground.name = "Ground";
    HandLayer tone;
    tone.name = "BC";
    tone.blocks = section_block("brit", Bytes(8, 0));
    Bytes companion = section_block("CgEd", settings);
    companion.resize(companion.size() - c.layer_short_by);
    tone.blocks.insert(tone.blocks.end(), companion.begin(), companion.end());
    Bytes section = section_of(layer_info({ground, tone}));
    if (c.global_short_by) {
      Bytes global = section_block("Patt", Bytes(16, 0));
      global.resize(global.size() - c.global_short_by);
      section.insert(section.end(), global.begin(), global.end());
    }
    auto doc = read_psd_document(file_of(header(1, 1, 3, 8, 3), section, {}));
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->tree.layers.size(), 2u);
    EXPECT_EQ(doc->tree.layers[0].pixels[0], 200);
    ASSERT_TRUE(doc->tree.layers[1].adjustment);
    if (c.note.empty()) {
      EXPECT_TRUE(doc->notes.empty()) << doc->notes.front();
      EXPECT_TRUE(std::holds_alternative<ModernBrightnessContrastData>(*doc->tree.layers[1].adjustment));
    } else {
      ASSERT_EQ(doc->notes.size(), 1u);
      EXPECT_TRUE(doc->notes[0].starts_with(c.note)) << doc->notes[0];
    }
  }
}

}  // namespace
}  // namespace quoril
