// Exports: encoders with their fixed settings, the verified staged write, and documents made
// from images going back out with the same pixels.
#include "color/icc/press_profile.h"
#include "color/icc/srgb_profile.h"
#include "color_icc/icc_test_profiles.h"
#include "document/canvas_raster.h"
#include "document/layer_tree.h"
#include "io/raster/document_export.h"
#include "io/raster/image_document.h"
#include "io/raster/image_import.h"
#include "io/raster/profile_probes.h"
#include "io/raster/read_back.h"
#include "io/raster/watermark.h"
#include "io_raster/raster_fixtures.h"
#include "records/allocation_probe.h"

#include "canvas/cpu/reference_composite.h"
#include "tiles/tile_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

#include <tbb/task_arena.h>

#include <thread>
#include <tuple>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>

namespace quoril {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

Bytes read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::size_t find(const Bytes& hay, std::string_view needle) {
  const auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
  return it == hay.end() ? std::string::npos : std::size_t(it - hay.begin());
}

TEST(ExportPng, RoundTripsWithTheBuiltinProfileAndPhys) {
  test::ScratchFolder dir;
  const Bytes rgba = test::pattern_rgba(31, 17, true);
  auto written = export_png_file({rgba, 31, 17}, std::nullopt, {}, 300.0f, std::nullopt, dir.path / "out.png");
  ASSERT_TRUE(written) << written.error();
  const Bytes file = read_all(dir.path / "out.png");
  // pHYs right after IHDR, before iCCP, with 11811 pixels per metre.
  EXPECT_EQ(find(file, "pHYs"), 37u);
  EXPECT_LT(find(file, "pHYs"), find(file, "iCCP"));
  EXPECT_EQ(Bytes(file.begin() + 41, file.begin() + 49), (Bytes{0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23}));
  auto profile = find_embedded_profile(file);
  ASSERT_TRUE(profile && *profile);
  const auto builtin = builtin_srgb_profile();
  EXPECT_TRUE(std::equal((*profile)->begin(), (*profile)->end(), builtin.begin(), builtin.end()));
  auto back = decode_import_image(dir.path / "out.png");
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(back->profile.kind, ProfileOutcome::Kind::BuiltinSrgb);
  EXPECT_EQ(back->pixels, rgba);
  EXPECT_EQ(test::libpng_reference_rgba(file), rgba);
  // The file is encoded straight to disk: the bytes of the in-memory encoder with the chunk
  // put in after IHDR, and the size reported is the file's.
  Bytes in_memory = *encode_png_rgba(rgba, 31, 17);
  insert_png_phys(in_memory, 300.0f);
  EXPECT_EQ(file, in_memory);
  EXPECT_EQ(written->bytes, file.size());
  // Without a resolution: no pHYs, the same bytes as the in-memory encoder.
  ASSERT_TRUE(export_png_file({rgba, 31, 17}, std::nullopt, {}, 0.0f, std::nullopt, dir.path / "plain.png"));
  EXPECT_EQ(read_all(dir.path / "plain.png"), *encode_png_rgba(rgba, 31, 17));
}

// Cropped, then scaled to the width: down, or (a width past the image) up, keeping the shape.
TEST(ExportPng, CropThenScale) {
  test::ScratchFolder dir;
  const Bytes rgba = test::pattern_rgba(40, 30, false);
  struct Case {
    const char* name;
    std::optional<CropRect> crop;
    std::uint32_t width, out_w, out_h;
  };
  const Case cases[] = {{"small.png", CropRect{20, 10, 5, 5}, 10, 10, 5}, {"grown.png", std::nullopt, 400, 400, 300}};
  for (const Case& c : cases) {
    auto written = export_png_file({rgba, 40, 30}, c.crop, ExportResize{1, c.width}, 0.0f, std::nullopt, dir.path / c.name);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->width, c.out_w) << c.name;
    EXPECT_EQ(written->height, c.out_h) << c.name;
    auto back = decode_import_image(dir.path / c.name);
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(back->width, c.out_w) << c.name;
    EXPECT_EQ(back->height, c.out_h) << c.name;
  }
}

TEST(ExportJpeg, TransparentPixelsBecomeWhiteAndTheProfileIsEmbedded) {
  test::ScratchFolder dir;
  Bytes rgba(8 * 8 * 4, 0);
  ASSERT_TRUE(export_jpeg_file({rgba, 8, 8}, std::nullopt, {}, std::nullopt, dir.path / "white.jpg"));
  const Bytes file = read_all(dir.path / "white.jpg");
  const Bytes decoded = test::libjpeg_reference(file, false);
  for (std::size_t i = 0; i < decoded.size(); i += 4)
    for (int c = 0; c < 3; ++c) ASSERT_GE(decoded[i + c], 254) << i;
  auto profile = find_embedded_profile(file);
  ASSERT_TRUE(profile && *profile);
  EXPECT_EQ((*profile)->size(), kBuiltinSrgbProfileSize);
  EXPECT_NE(find(file, "JFIF"), std::string::npos);
  EXPECT_EQ(file[find(file, "JFIF") + 5], 1);
  EXPECT_EQ(file[find(file, "JFIF") + 6], 2);
}

TEST(ExportReadBack, FailuresAreWrappedAndLeaveTheOldFile) {
  test::ScratchFolder dir;
  const auto png = dir.write("a.png", *encode_png_rgba(test::pattern_rgba(64, 48, false), 64, 48));
  EXPECT_TRUE(verify_export_read_back(png, {ReadBackKind::RasterImage, 64, 48}));
  EXPECT_EQ(verify_export_read_back(png, {ReadBackKind::RasterImage, 64, 49}).error(),
            "it did not read back correctly (it is 64x48 on disk but 64x49 were written). It may be "
            "damaged, so export it again.");
  // A canvas whose byte count would overflow is refused before any size is compared.
  EXPECT_EQ(verify_export_read_back(png, {ReadBackKind::RasterImage, 0x80000001u, 0x80000001u}).error(),
            "it did not read back correctly (the canvas dimensions exceed the export size limit). It "
            "may be damaged, so export it again.");
  EXPECT_EQ(verify_export_read_back(dir.write("empty.png", {}), {}).error(),
            "it did not read back correctly (it is empty). It may be damaged, so export it again.");
  const Bytes garbage = {1, 2, 3, 4, 5};
  EXPECT_EQ(verify_export_read_back(dir.write("junk.png", garbage), {}).error(),
            "it did not read back correctly (its header did not decode (unexpected end of file)). It "
            "may be damaged, so export it again.");
  // A PDF trailer and the other cheap rules.
  const std::string pdf = "%PDF-1.7\n1 0 obj\nxref\n0 1\ntrailer\nstartxref\n9\n%%EOF\n";
  const auto pdf_path = dir.write("a.pdf", Bytes(pdf.begin(), pdf.end()));
  EXPECT_EQ(verify_export_read_back(pdf_path, {ReadBackKind::Pdf, 0, 0}).error(),
            "it did not read back correctly (its PDF cross-reference offset is invalid). It may be "
            "damaged, so export it again.");
  const std::string good = "%PDF-1.7\nxref\n0 1\ntrailer\nstartxref\n9\n%%EOF\n";
  EXPECT_TRUE(verify_export_read_back(dir.write("b.pdf", Bytes(good.begin(), good.end())), {ReadBackKind::Pdf, 0, 0}));
  EXPECT_EQ(*parse_decimal_u64("18446744073709551615"), 18446744073709551615ull);
  EXPECT_FALSE(parse_decimal_u64("18446744073709551616"));
  EXPECT_EQ(*parse_decimal_u64("+42"), 42u);
  EXPECT_FALSE(parse_decimal_u64("4 2"));
  EXPECT_EQ(*read_u32_be({0, 0, 1, 0}, 0), 256u);
  // The staged write refuses to publish what does not read back: the old file stays.
  const Bytes old = read_all(png);
  auto refused = write_verified_raster(png, garbage, 64, 48);
  ASSERT_FALSE(refused);
  EXPECT_EQ(read_all(png), old);
  for (const auto& e : fs::directory_iterator(dir.path))
    EXPECT_FALSE(e.path().filename().string().starts_with(".quoril-tmp-"));
}

TEST(ImageDocument, OpensAsPaperAndImageAndExportsTheSamePixels) {
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  const Bytes rgba = test::pattern_rgba(300, 270, false);
  const auto path = dir.write("photo.final.png", test::encode_rgba_png(rgba, 300, 270));
  auto doc = open_image_document(store, path);
  ASSERT_TRUE(doc) << doc.error().display();
  const DocumentLayers& layers = doc->content.layers_state;
  ASSERT_EQ(layers.layers.size(), 2u);
  EXPECT_EQ(layers.layers[0].name, "Paper");
  EXPECT_EQ(layers.layers[1].name, "photo.final");
  EXPECT_EQ(layers.active_layer, 1u);
  EXPECT_EQ(doc->content.width, 300u);
  EXPECT_EQ(doc->content.dpi, 96.0f);
  EXPECT_FALSE(doc->profile_note);
  auto flat = composite_document_rgba(layers, 300, 270, 0);
  ASSERT_TRUE(flat) << flat.error();
  EXPECT_EQ(*flat, rgba);
  RasterExportOptions options;
  ASSERT_TRUE(export_document_image(layers, 300, 270, options, dir.path / "out.png"));
  EXPECT_EQ(test::libpng_reference_rgba(read_all(dir.path / "out.png")), rgba);
}

// A picture whose file and pixels are handed back as they are read, over many steps of each:
// the document still holds every pixel. Bytes a caller hands in are its own and stay.
TEST(ImageDocument, APictureSpentAsItOpensArrivesWhole) {
  constexpr std::uint32_t kW = 1400, kH = 1100;  // several MiB of encoded noise, five rows of tiles
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  std::mt19937 random(3);
  Bytes rgba(std::size_t{kW} * kH * 4);
  for (auto& b : rgba) b = std::uint8_t(random());
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  const auto path = dir.write("grain.png", test::encode_rgba_png(rgba, kW, kH));
  ASSERT_GT(fs::file_size(path), std::uintmax_t{5} << 20);
  auto doc = open_image_document(store, path);
  ASSERT_TRUE(doc) << doc.error().display();
  auto flat = composite_document_rgba(doc->content.layers_state, kW, kH, 0);
  ASSERT_TRUE(flat) << flat.error();
  EXPECT_TRUE(*flat == rgba);

  const Bytes png = read_all(path);
  const Bytes kept = png;
  auto decoded = decode_import_bytes(png);
  ASSERT_TRUE(decoded) << decoded.error().display();
  EXPECT_TRUE(decoded->pixels == rgba);
  EXPECT_TRUE(png == kept) << "the caller's bytes were spent";
}

TEST(ImageDocument, TranslucentPixelsSurviveTheTileForm) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  DecodedImage image;
  image.width = 256;
  image.height = 1;
  for (int a = 0; a < 256; ++a) image.pixels.insert(image.pixels.end(), {200, 100, 30, std::uint8_t(a)});
  const TileGrid tiles = image_layer_tiles(store, 256, 1, image);
  DocumentLayers doc = build_new_document(store, 256, 1, std::nullopt);
  doc.layers[0].tiles = tiles;
  auto flat = composite_document_rgba(doc, 256, 1, 0);
  ASSERT_TRUE(flat);
  for (int a = 1; a < 256; ++a) {
    EXPECT_EQ((*flat)[a * 4 + 3], a);
    // Premultiplied 8-bit storage loses colour precision at low alpha; it stays close above.
    if (a >= 64) {
      EXPECT_LE(std::abs(int((*flat)[a * 4]) - 200), 2) << a;
    }
  }
}

// A stop is looked at before each row of tiles: asked for before the first, no row is made and
// the flattened image is refused; a token never stopped gives the same bytes as none.
TEST(ImageDocument, AStoppedCompositeMakesNoRowAndGivesNothing) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  DecodedImage image;
  image.width = 600;
  image.height = 520;
  image.pixels.assign(std::size_t{600} * 520 * 4, 200);
  DocumentLayers doc = build_new_document(store, 600, 520, std::nullopt);
  add_image_layer_to_document(doc, store, 600, 520, image, "grey");
  const std::uint32_t white_paper = 0xFFFFFF01;
  std::stop_source stopped;
  stopped.request_stop();
  ReferenceInputs in{&doc, 600, 520, nullptr, nullptr, white_paper, stopped.get_token()};
  auto rows = reference_composite(in);
  ASSERT_TRUE(rows);
  EXPECT_TRUE(std::all_of(rows->begin(), rows->end(), [](std::uint8_t b) { return b == 0; }));
  auto refused = composite_document_rgba(doc, 600, 520, white_paper, nullptr, stopped.get_token());
  EXPECT_FALSE(refused);
  std::stop_source running;
  auto whole = composite_document_rgba(doc, 600, 520, white_paper, nullptr, running.get_token());
  auto plain = composite_document_rgba(doc, 600, 520, white_paper);
  ASSERT_TRUE(whole && plain);
  EXPECT_TRUE(*whole == *plain);
  EXPECT_EQ((*whole)[(std::size_t{519} * 600 + 599) * 4 + 3], 255) << "the last row is made";
}

// A w x h document of one layer of translucent pattern.
DocumentLayers pattern_document(const std::shared_ptr<TileStore>& store, std::uint32_t w, std::uint32_t h) {
  DecodedImage image;
  image.width = w;
  image.height = h;
  image.pixels = test::pattern_rgba(w, h, true);
  DocumentLayers doc = build_new_document(store, w, h, std::nullopt);
  add_image_layer_to_document(doc, store, w, h, image, "pattern");
  return doc;
}

// A large canvas is flattened a row of tiles at a time (the compositor's decoded tiles then
// last one row, not the whole canvas) and thumbnails are reduced from those bands: the bands
// come top to bottom, none taller than a tile, and each reduction is the same bytes as the
// whole composite reduced at once, whatever the sizes.
TEST(ImageDocument, BandsAndReductionsGiveTheWholeCompositesPixels) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  const std::uint32_t w = 600, h = 520;
  DocumentLayers doc = pattern_document(store, w, h);
  auto whole = composite_document_rgba(doc, w, h, 0);
  ASSERT_TRUE(whole);
  std::vector<std::uint8_t> joined;
  std::uint32_t next_row = 0;
  ASSERT_TRUE(composite_document_bands(doc, w, h, 0, [&](std::uint32_t y0, std::uint32_t rows, std::span<const std::uint8_t> rgba) {
    EXPECT_EQ(y0, next_row);
    EXPECT_LE(rows, 256u);
    EXPECT_EQ(rgba.size(), std::size_t{w} * rows * 4);
    next_row += rows;
    joined.insert(joined.end(), rgba.begin(), rgba.end());
    return std::expected<void, std::string>{};
  }));
  EXPECT_EQ(next_row, h);
  EXPECT_TRUE(joined == *whole);
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{256, 221}, {w, h}, {97, 13}, {1, 1}, {599, 519}};
  auto reduced = composite_document_reduced(doc, w, h, 0, sizes);
  ASSERT_TRUE(reduced);
  ASSERT_EQ(reduced->size(), std::size(sizes));
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const auto [tw, th] = sizes[i];
    const auto expected = tw == w && th == h ? *whole : resize_rgba_box(*whole, w, h, tw, th);
    EXPECT_TRUE((*reduced)[i] == expected) << tw << "x" << th;
  }
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_FALSE(composite_document_reduced(doc, w, h, 0, sizes, stopped.get_token()));
}

// Without a filter layer no cell of the composite reads another's tiles, so a row of many
// cells is made holding one cell's decoded sources and level (a megabyte of floats each), not
// the row's: the tile buffers made stay those of one cell however wide the canvas.
TEST(ImageDocument, ACompositeHoldsOneCellsTileBuffersNotTheRows) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  const std::uint32_t w = 12 * 256, h = 256;
  DocumentLayers doc = pattern_document(store, w, h);
  for (int extra = 0; extra < 2; ++extra) {
    DecodedImage image;
    image.width = w;
    image.height = h;
    image.pixels = test::pattern_rgba(w, h, extra == 0);
    add_image_layer_to_document(doc, store, w, h, image, "over");
  }
  // One thread: the row is one run of the compositor, whose buffers are all this call's.
  tbb::task_arena one(1);
  one.execute([&] {
    const CompositeBufferScope scope;
    ASSERT_TRUE(composite_document_rgba(doc, w, h, 0));
    EXPECT_LE(CompositeBufferScope::buffers_made(), doc.layers.size() + 2);
  });
}

// Without a filter layer a cell is composited a strip of rows at a time: its levels and
// decoded sources are a strip's (an eighth of a tile's megabyte of floats each), a raw tile is
// read where it lies instead of being copied into a block of the thread's own, and the
// canvas's last rows (here a cell cut short at 70 rows) come out whole all the same.
TEST(ImageDocument, ACompositeWithoutAFilterHoldsAStripOfRowsNotATile) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  const std::uint32_t w = 2 * 256, h = 256 + 70;
  DocumentLayers doc = pattern_document(store, w, h);
  DecodedImage image;
  image.width = w;
  image.height = h;
  image.pixels = test::pattern_rgba(w, h, false);
  add_image_layer_to_document(doc, store, w, h, image, "over");
  // A thread of its own, so any block it makes for its tiles is made within this composite;
  // one run on it, whose buffers are all this call's.
  std::thread([&] {
    tbb::task_arena one(1);
    one.execute([&] {
      {
        // The first row of cells, whose tiles are all raw (the row below is mostly clear).
        const CompositeBufferScope scope;
        ASSERT_TRUE(composite_document_cells(doc, w, h, 0, {0, 0, 1, 0}));
        const std::size_t tile_buffer = std::size_t{256} * 256 * 16;
        EXPECT_LE(CompositeBufferScope::buffers_made(), doc.layers.size() + 2);
        EXPECT_LE(CompositeBufferScope::bytes_made(), CompositeBufferScope::buffers_made() * tile_buffer / 8);
      }
      auto flat = composite_document_rgba(doc, w, h, 0);
      ASSERT_TRUE(flat);
      // The top layer is opaque: every pixel of the canvas's last row is made.
      for (std::uint32_t x = 0; x < w; ++x) EXPECT_EQ((*flat)[(std::size_t{h - 1} * w + x) * 4 + 3], 255) << x;
    });
  }).join();
}

TEST(ImageDocument, ImportCentresAndCropsEvenly) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  DecodedImage small;
  small.width = 100;
  small.height = 50;
  small.pixels.assign(100 * 50 * 4, 255);
  DocumentLayers doc = build_new_document(store, 1000, 1000, std::nullopt);
  const std::uint64_t at = add_image_layer_to_document(doc, store, 1000, 1000, small, "small");
  ASSERT_EQ(at, 1u);
  EXPECT_EQ(doc.active_layer, 1u);
  EXPECT_EQ(doc.layers[1].name, "small");
  auto flat = composite_document_rgba(doc, 1000, 1000, 0);
  ASSERT_TRUE(flat);
  auto alpha = [&](int x, int y) { return (*flat)[(std::size_t(y) * 1000 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(450, 475), 255);
  EXPECT_EQ(alpha(449, 475), 0);
  EXPECT_EQ(alpha(450, 474), 0);
  EXPECT_EQ(alpha(549, 524), 255);
  EXPECT_EQ(alpha(550, 524), 0);
  // Only cells with visible pixels get tiles.
  std::size_t present = 0;
  for (const auto& t : doc.layers[1].tiles) present += t != nullptr;
  EXPECT_EQ(present, 4u);  // x 450..549 and y 475..524 straddle the cell edges at 512
  // A transparent image makes no tiles at all.
  DecodedImage clear = small;
  std::fill(clear.pixels.begin(), clear.pixels.end(), 0);
  const TileGrid none = image_layer_tiles(store, 1000, 1000, clear);
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](const TileRef& t) { return !t; }));
}

TEST(ImageDocument, LayerNamesFromFileNames) {
  EXPECT_EQ(image_layer_name(".png"), ".png");
  EXPECT_EQ(image_layer_name("/a/photo.final.png"), "photo.final");
  EXPECT_EQ(image_layer_name("/a/   .png"), "Imported image");
  EXPECT_EQ(image_layer_name("/a/noext"), "noext");
  EXPECT_EQ(image_layer_name("/a/"), "Imported image");
}

TEST(ExportCmykTiff, ConvertsThroughThePressProfileAndEmbedsIt) {
  test::ScratchFolder dir;
  auto press = open_press_profile_bytes(test::cmyk_press_profile(), dir.path / "press.icc");
  ASSERT_TRUE(press) << press.error();
  const Bytes rgba = {255, 0, 0, 128, 0, 0, 0, 0, 0, 0, 255, 255, 10, 10, 10, 255};
  auto written = write_cmyk_tiff({rgba, 2, 2}, std::nullopt, {}, 300.0f, std::nullopt, press->core.get(),
                                 dir.path / "print.tif");
  ASSERT_TRUE(written) << written.error();
  const Bytes file = read_all(dir.path / "print.tif");
  auto profile = find_embedded_profile(file);
  ASSERT_TRUE(profile) << profile.error().display();
  ASSERT_TRUE(*profile);
  const auto bytes = press_profile_bytes(*press->core);
  EXPECT_TRUE(std::equal((*profile)->begin(), (*profile)->end(), bytes.begin(), bytes.end()));
  // The half-transparent red is flattened to (255, 127, 127) before conversion.
  const std::uint8_t flattened[3] = {255, 127, 127};
  std::uint8_t want[4];
  press_to_cmyk(*press->core, flattened, want, 1);
  const std::size_t strip = file.size();  // uncompressed data follows the 8-byte header
  ASSERT_GT(strip, 24u);
  EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 12), Bytes(want, want + 4));
  EXPECT_FALSE(write_cmyk_tiff({rgba, 2, 2}, std::nullopt, {}, 0.0f, std::nullopt, nullptr, dir.path / "x.tif"));

  // It opens again through the profile it carries: the inks written, as the press shows them.
  auto reopened = decode_import_bytes(file);
  ASSERT_TRUE(reopened) << reopened.error().display();
  std::uint8_t rgb[12];
  press_from_cmyk(*press->core, file.data() + 8, rgb, 4);
  Bytes expected;
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], 255});
  EXPECT_EQ(reopened->pixels, expected);
}

// The first directory of a little-endian TIFF: tag -> (type, count, value or offset).
std::map<std::uint16_t, std::array<std::uint32_t, 3>> tiff_directory(const Bytes& b) {
  auto u16 = [&](std::size_t at) { return std::uint32_t(b.at(at) | b.at(at + 1) << 8); };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::map<std::uint16_t, std::array<std::uint32_t, 3>> out;
  const std::size_t dir = u32(4);
  for (std::size_t i = 0, n = u16(dir); i < n; ++i) {
    const std::size_t at = dir + 2 + 12 * i;
    out[std::uint16_t(u16(at))] = {u16(at + 2), u32(at + 4), u32(at + 8)};
  }
  return out;
}

TEST(ExportCmykTiff, TheDirectoryCarriesPredictorAndTheResolutionInHundredths) {
  test::ScratchFolder dir;
  auto press = open_press_profile_bytes(test::cmyk_press_profile(), dir.path / "press.icc");
  ASSERT_TRUE(press) << press.error();
  struct Case {
    float dpi;
    std::uint32_t numerator, denominator, unit;
  };
  for (const Case& c : {Case{300.0f, 30000, 100, 2}, Case{72.125f, 7213, 100, 2}, Case{0.0f, 1, 1, 1}}) {
    const fs::path path = dir.path / fmt::format("print{}.tif", c.dpi);
    ASSERT_TRUE(write_cmyk_tiff({test::pattern_rgba(3, 2, true), 3, 2}, std::nullopt, {}, c.dpi, std::nullopt,
                                press->core.get(), path));
    const Bytes file = read_all(path);
    const auto tags = tiff_directory(file);
    auto u32 = [&](std::size_t at) { return std::uint32_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24); };
    EXPECT_EQ(tags.at(317), (std::array<std::uint32_t, 3>{3, 1, 1})) << "Predictor: SHORT 1";
    EXPECT_EQ(tags.at(332), (std::array<std::uint32_t, 3>{3, 1, 1})) << "InkSet: CMYK";
    EXPECT_EQ(tags.at(296)[2], c.unit);
    for (std::uint16_t res : {282, 283}) {
      ASSERT_EQ(tags.at(res)[0], 5u);
      EXPECT_EQ(u32(tags.at(res)[2]), c.numerator) << c.dpi;
      EXPECT_EQ(u32(tags.at(res)[2] + 4), c.denominator) << c.dpi;
    }
    EXPECT_EQ(tags.at(256), (std::array<std::uint32_t, 3>{4, 1, 3})) << "ImageWidth: LONG";
    EXPECT_EQ(tags.at(257), (std::array<std::uint32_t, 3>{4, 1, 2})) << "ImageLength: LONG";
    EXPECT_EQ(tags.at(278), (std::array<std::uint32_t, 3>{4, 1, 83334})) << "RowsPerStrip: LONG";
    EXPECT_EQ(tags.at(34675)[0], 7u) << "the profile is UNDEFINED";
    // libtiff still reads it as a 3 x 2 image at that resolution.
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint32_t width = 0;
    float xres = 0;
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) && width == 3);
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres));
    EXPECT_FLOAT_EQ(xres, float(c.numerator) / float(c.denominator));
    TIFFClose(tif);
  }
}

// A CMYK TIFF made from a document's bands (each flattened and converted a few rows at a time,
// its strips written straight into the file) is the file the whole picture gives when it is
// flattened, converted and encoded at once: for a translucent picture over several bands and
// strips, a width whose strips end inside a band, and a single row. A failure a band hands
// back, or a Cancel before the file is put in place, leaves nothing behind.
TEST(ExportCmykTiff, TheFileFromBandsIsTheWholePicturesFile) {
  test::ScratchFolder dir;
  auto press = open_press_profile_bytes(test::cmyk_press_profile(), dir.path / "press.icc");
  ASSERT_TRUE(press) << press.error();
  auto store = make_tile_store(nullptr, kMinCachePages);
  for (const auto [w, h] : {std::pair{700u, 530u}, std::pair{1203u, 300u}, std::pair{300u, 1u}}) {
    DocumentLayers doc = pattern_document(store, w, h);
    auto whole = composite_document_rgba(doc, w, h, 0);
    ASSERT_TRUE(whole);
    const std::vector<std::uint8_t> rgb = flatten_rgba_on_white(*whole);
    std::vector<std::uint8_t> cmyk(std::size_t{w} * h * 4);
    press_to_cmyk(*press->core, rgb.data(), cmyk.data(), std::size_t{w} * h);
    auto expected = encode_cmyk_tiff(cmyk, w, h, 300.0f, press_profile_bytes(*press->core));
    ASSERT_TRUE(expected) << expected.error();
    const auto bands = [&](const PngRowsWriter& write) {
      return composite_document_bands(doc, w, h, 0, [&](std::uint32_t, std::uint32_t rows, std::span<const std::uint8_t> rgba) {
        return write(rgba, rows);
      });
    };
    const fs::path path = dir.path / fmt::format("{}x{}.tif", w, h);
    auto written = export_cmyk_tiff_streamed(w, h, 300.0f, press->core.get(), path, bands);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->bytes, expected->size());
    EXPECT_TRUE(read_all(path) == *expected) << w << "x" << h;
    // The whole-picture writer, handed the composite, writes those bytes too.
    const fs::path again = dir.path / fmt::format("{}x{}-whole.tif", w, h);
    ASSERT_TRUE(write_cmyk_tiff({*whole, w, h}, std::nullopt, {}, 300.0f, std::nullopt, press->core.get(), again));
    EXPECT_TRUE(read_all(again) == *expected) << w << "x" << h;
    fs::remove(path);
    fs::remove(again);
  }
  const std::vector<std::uint8_t> grey(std::size_t{40} * 30 * 4, 128);
  const auto fails = [&](const PngRowsWriter& write) -> std::expected<void, std::string> {
    if (auto sent = write(std::span(grey).first(std::size_t{40} * 10 * 4), 10); !sent) return sent;
    return std::unexpected(std::string("the composite was stopped"));
  };
  auto failed = export_cmyk_tiff_streamed(40, 30, 72.0f, press->core.get(), dir.path / "failed.tif", fails);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("the composite was stopped"), std::string::npos) << failed.error();
  auto cancelled = export_cmyk_tiff_streamed(
      40, 30, 72.0f, press->core.get(), dir.path / "cancelled.tif",
      [&](const PngRowsWriter& write) { return write(grey, 30); }, [] { return false; });
  ASSERT_FALSE(cancelled);
  EXPECT_NE(cancelled.error().find("the export was cancelled"), std::string::npos) << cancelled.error();
  fs::remove(dir.path / "press.icc");
  for (const auto& left : fs::directory_iterator(dir.path)) ADD_FAILURE() << "left behind: " << left.path();
}

// A region reaching past the canvas fails each flattened export with its malformed-buffer
// text before anything is resized, stamped or written.
TEST(ExportCrop, ARegionPastTheImageFailsEveryWriterAndWritesNothing) {
  test::ScratchFolder dir;
  auto press = open_press_profile_bytes(test::cmyk_press_profile(), dir.path / "press.icc");
  ASSERT_TRUE(press) << press.error();
  WatermarkStamp stamp;
  stamp.pixels.assign(4 * 3 * 4, 255);
  stamp.width = 4;
  stamp.height = 3;
  const ExportResize shrink{1, 6};
  for (const CropRect rect : {CropRect{20, 10, 10, 0}, CropRect{10, 20, 0, 10}, CropRect{5, 5, 25, 25}}) {
    auto image = [] { return ExportImage{test::pattern_rgba(24, 20, true), 24, 20}; };
    auto png = export_png_file(image(), rect, shrink, 72.0f, stamp, dir.path / "a.png");
    ASSERT_FALSE(png);
    EXPECT_TRUE(png.error().starts_with("PNG export received a malformed pixel buffer: the export region"))
        << png.error();
    auto jpeg = export_jpeg_file(image(), rect, shrink, stamp, dir.path / "a.jpg");
    ASSERT_FALSE(jpeg);
    EXPECT_TRUE(jpeg.error().starts_with("JPEG export received a malformed pixel buffer")) << jpeg.error();
    auto pdf = write_raster_pdf(image(), rect, shrink, 72.0f, stamp, dir.path / "a.pdf");
    ASSERT_FALSE(pdf);
    EXPECT_TRUE(pdf.error().starts_with("PDF export received a malformed pixel buffer")) << pdf.error();
    auto tiff = write_cmyk_tiff(image(), rect, shrink, 72.0f, stamp, press->core.get(), dir.path / "a.tif");
    ASSERT_FALSE(tiff);
    EXPECT_EQ(tiff.error(), "CMYK export received a malformed pixel buffer");
  }
  for (const auto& left : fs::directory_iterator(dir.path)) ADD_FAILURE() << "left behind: " << left.path();
  // The same region moved inside the canvas exports at the shrunk size.
  auto inside = export_png_file({test::pattern_rgba(24, 20, true), 24, 20}, CropRect{12, 10, 12, 10}, shrink, 72.0f,
                                stamp, dir.path / "in.png");
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_EQ(inside->width, 6u);
  EXPECT_EQ(inside->height, 5u);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(ExportWatermark, ScaledToAShareOfTheFrame) {
  test::ScratchFolder dir;
  WatermarkSettings settings;
  EXPECT_TRUE(prepare_watermark(settings, 100, 100).error().starts_with("no watermark image chosen"));
  settings.path = dir.write("wide.png", test::encode_rgba_png(test::pattern_rgba(400, 200, true), 400, 200));
  auto wide = prepare_watermark(settings, 1000, 800);
  ASSERT_TRUE(wide) << wide.error();
  EXPECT_EQ(wide->width, 150u);
  EXPECT_EQ(wide->height, 75u);
  EXPECT_EQ(wide->pixels.size(), 150u * 75 * 4);
  EXPECT_EQ(wide->corner, 3);
  settings.path = dir.write("tall.png", test::encode_rgba_png(test::pattern_rgba(100, 1000, false), 100, 1000));
  settings.scale_pct = 90.0f;  // used as 50
  settings.margin_px = 2000;
  settings.opacity = 1.5f;
  auto tall = prepare_watermark(settings, 1000, 300);
  ASSERT_TRUE(tall) << tall.error();
  EXPECT_EQ(tall->width, 30u);
  EXPECT_EQ(tall->height, 300u);
  EXPECT_EQ(tall->margin, 512u);
  EXPECT_EQ(tall->opacity, 1.0f);
  settings.path = dir.path / "missing.png";
  EXPECT_TRUE(prepare_watermark(settings, 10, 10).error().starts_with("watermark image "));
  // Stamped bottom-right inside the frame even when the margin is larger than the space.
  std::vector<std::uint8_t> frame(40 * 300 * 4, 0);
  stamp_watermark(*tall, frame, 40, 300);
  EXPECT_EQ(frame[3], 255);  // x = 0: the stamp touches the left edge
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(ExportJpeg, RowWiseFlatteningMatchesTheWholeImageFlatten) {
  const test::Bytes rgba = test::pattern_rgba(37, 11, true);
  const auto icc = builtin_srgb_profile();
  EXPECT_EQ(*encode_jpeg_rgba_on_white(rgba, 37, 11, icc), *encode_jpeg_rgb(flatten_rgba_on_white(rgba), 37, 11, icc));
}

// The export encodes straight into its staged file: the very bytes of the encode in memory,
// the count it reports included; a picture JPEG cannot hold leaves no file.
TEST(ExportJpeg, TheFileIsEncodedStraightIntoItsPlace) {
  test::ScratchFolder dir;
  const test::Bytes rgba = test::pattern_rgba(300, 170, true);
  const auto path = dir.path / "art.jpg";
  auto written = export_jpeg_file({rgba, 300, 170}, std::nullopt, {}, std::nullopt, path);
  ASSERT_TRUE(written) << written.error();
  const auto whole = encode_jpeg_rgba_on_white(rgba, 300, 170, builtin_srgb_profile());
  ASSERT_TRUE(whole);
  EXPECT_TRUE(read_all(path) == *whole);
  EXPECT_EQ(written->bytes, whole->size());
  const auto wide = dir.path / "wide.jpg";
  auto refused = export_jpeg_file({test::Bytes(std::size_t{70'000} * 4, 9), 70'000, 1}, std::nullopt, {}, std::nullopt,
                                  wide);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "JPEG encode failed: 70000x1 is outside the JPEG size range of 1 to 65535 pixels a side");
  EXPECT_FALSE(fs::exists(wide));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(ExportOptions, FramingAndWidthGiveTheWrittenSizeAndItsSummary) {
  struct Case {
    std::uint32_t w, h;
    ExportFraming framing;
    std::uint32_t width_word, width;
    CropRect rect;  // width 0: no rectangle
    ExportSize out;
    const char* summary;
  };
  using F = ExportFraming;
  const Case cases[] = {
      {4000, 3000, F::Vertical, 0, 0, {1688, 3000, 1156, 0}, {1688, 3000}, "Writes a 1688 \u00d7 3000 px image, cropped from the canvas."},
      {4000, 3000, F::Wide, 0, 0, {4000, 2250, 0, 374}, {4000, 2250}, "Writes a 4000 \u00d7 2250 px image, cropped from the canvas."},
      {4000, 3000, F::Square, 0, 0, {3000, 3000, 500, 0}, {3000, 3000}, "Writes a 3000 \u00d7 3000 px image, cropped from the canvas."},
      {3000, 2000, F::Square, 1, 1080, {2000, 2000, 500, 0}, {1080, 1080},
       "Writes a 1080 \u00d7 1080 px image, cropped and scaled from the canvas."},
      {1001, 1001, F::Square, 0, 0, {1000, 1000, 0, 0}, {1000, 1000}, "Writes a 1000 \u00d7 1000 px image, cropped from the canvas."},
      {1920, 1080, F::Wide, 0, 0, {1920, 1080, 0, 0}, {1920, 1080}, "Writes a 1920 \u00d7 1080 px image."},
      {4000, 3000, F::Native, 1, 1000, {}, {1000, 750}, "Writes a 1000 \u00d7 750 px image, scaled from 4000 \u00d7 3000 px."},
      {4000, 3000, F::Native, 1, 5000, {}, {5000, 3750}, "Writes a 5000 \u00d7 3750 px image, scaled from 4000 \u00d7 3000 px."},
      {3000, 2000, F::Square, 1, 4000, {2000, 2000, 500, 0}, {4000, 4000},
       "Writes a 4000 \u00d7 4000 px image, cropped and scaled from the canvas."},
      {4000, 3000, F::Native, 2, 1000, {}, {4000, 3000}, "Writes a 4000 \u00d7 3000 px image."},  // word 2 is off
      {20, 1, F::Square, 1, 16, {}, {16, 1}, "Writes a 16 \u00d7 1 px image, scaled from 20 \u00d7 1 px."},
  };
  for (const Case& c : cases) {
    const auto rect = export_framing_rect(c.w, c.h, c.framing);
    ASSERT_EQ(rect.has_value(), c.rect.width != 0) << c.summary;
    if (rect) {
      EXPECT_EQ(rect->width, c.rect.width) << c.summary;
      EXPECT_EQ(rect->height, c.rect.height) << c.summary;
      EXPECT_EQ(rect->left, c.rect.left) << c.summary;
      EXPECT_EQ(rect->top, c.rect.top) << c.summary;
    }
    const ExportResize resize{c.width_word, c.width};
    EXPECT_EQ(scaled_export_size(c.w, c.h, rect, resize), c.out) << c.summary;
    EXPECT_EQ(flattened_export_summary(false, c.w, c.h, c.framing, resize), c.summary);
  }
  EXPECT_EQ(flattened_export_summary(true, 800, 600, F::Native, {}), "Writes a single-page PDF at 800 \u00d7 600 px.");
}

}  // namespace
}  // namespace quoril

#include "io/native/container/zip_reader.h"
#include "io/ora/openraster.h"
#include "io/raster/layered_export.h"

namespace quoril {
namespace {

// Damaged folder links (nesting past eight levels, a parent loop) end the layer's folder chain
// rather than nesting the file's stacks past what any document holds.
TEST(ExportOpenRaster, FolderChainsStopAtNineFoldersAndAtALoop) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, 16, 16, std::nullopt);
  for (std::uint64_t id = 1; id <= 12; ++id) {
    FolderNode f;
    f.id = id;
    f.name = "F" + std::to_string(id);
    if (id > 1) f.parent = id - 1;
    doc.folders.push_back(f);
  }
  doc.layers[0].folder = 12;
  auto deep = render_export_layer(doc, 0, 16, 16);
  ASSERT_TRUE(deep) << deep.error();
  std::vector<std::uint64_t> ids;
  for (const ExportFolderLink& f : deep->folders) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{4, 5, 6, 7, 8, 9, 10, 11, 12}));

  doc.folders[0].parent = 3;  // 3 -> 2 -> 1 -> 3
  doc.layers[0].folder = 3;
  auto looped = render_export_layer(doc, 0, 16, 16);
  ASSERT_TRUE(looped) << looped.error();
  ids.clear();
  for (const ExportFolderLink& f : looped->folders) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3}));
}

// A clear layer under a translucent grain patch whose crop spans several bands of rows.
DocumentLayers clear_and_tall_layers(const std::shared_ptr<TileStore>& store, std::uint32_t w, std::uint32_t h) {
  DocumentLayers doc = build_new_document(store, w, h, std::nullopt);
  DecodedImage patch;
  patch.width = 41;
  patch.height = 530;
  patch.pixels.resize(std::size_t{patch.width} * patch.height * 4);
  for (std::size_t i = 0; i < patch.pixels.size(); ++i) patch.pixels[i] = std::uint8_t(i % 4 == 3 ? 40 + i % 200 : i * 7);
  add_image_layer_to_document(doc, store, w, h, patch, "Tall");
  return doc;
}

// A large layer is not held rendered: its crop comes from a pass over its composite's bands
// and its rows are made again as its entry is written. The archive is the one made of the
// layers rendered whole, for a clear layer and one whose crop spans several bands.
TEST(ExportOpenRaster, ALayerMadeAgainAsItIsWrittenIsTheLayerRenderedWhole) {
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  const std::uint32_t w = 300, h = 600;
  DocumentLayers doc = clear_and_tall_layers(store, w, h);
  doc.layers[1].opacity = 0.5f;

  std::vector<ExportLayerPixels> whole, planned;
  for (std::size_t i : exported_layer_indices(doc)) {
    auto rendered = render_export_layer(doc, i, w, h, ClipHandling::Bake);
    auto later = plan_openraster_layer(doc, i, w, h, nullptr, {}, 0);
    ASSERT_TRUE(rendered && later);
    EXPECT_TRUE(later->rgba.empty() != !later->rows) << "rows in place of pixels, or pixels";
    EXPECT_EQ(std::tuple(later->x, later->y, later->width, later->height, later->opacity),
              std::tuple(rendered->x, rendered->y, rendered->width, rendered->height, rendered->opacity));
    whole.push_back(std::move(*rendered));
    planned.push_back(std::move(*later));
  }
  ASSERT_EQ(planned.size(), 2u);
  EXPECT_FALSE(planned[0].rows) << "a clear layer is one clear pixel";
  ASSERT_TRUE(planned[1].rows);
  EXPECT_GT(planned[1].height, 256u) << "more than one band";
  auto merged = composite_document_rgba(doc, w, h, 0);
  ASSERT_TRUE(merged);
  const auto bands = [&](const CompositeBandSink& sink) { return sink(0, h, *merged); };
  ASSERT_TRUE(write_openraster_export(dir.path / "whole.ora", w, h, std::move(whole), bands));
  ASSERT_TRUE(write_openraster_export(dir.path / "planned.ora", w, h, std::move(planned), bands));
  EXPECT_TRUE(read_all(dir.path / "planned.ora") == read_all(dir.path / "whole.ora"));
}

// A layer as wide as the canvas goes to its entry as its composite's own rows, a band at a
// time from its first painted row to its last, with no copy of each band made on the way.
TEST(ExportOpenRaster, ALayerAsWideAsTheCanvasIsWrittenFromItsBandsWithoutACopy) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  const std::uint32_t w = 1024, h = 600;
  DocumentLayers doc = build_new_document(store, w, h, std::nullopt);
  DecodedImage image;
  image.width = w;
  image.height = h - 200;  // centred: rows 100 to 499 are painted
  image.pixels = test::pattern_rgba(w, h - 200, true);
  add_image_layer_to_document(doc, store, w, h, image, "wide");
  auto planned = plan_openraster_layer(doc, 1, w, h, nullptr, {}, 0);
  ASSERT_TRUE(planned && planned->rows);
  ASSERT_EQ(std::tuple(planned->x, planned->y, planned->width, planned->height), std::tuple(0, 100, w, h - 200));
  std::vector<std::uint8_t> written;
  written.reserve(std::size_t{w} * h * 4);
  std::size_t largest = 0;
  {
    const quoril::testing::AllocationProbe probe;
    ASSERT_TRUE(planned->rows([&](std::span<const std::uint8_t> rows, std::uint32_t count) -> std::expected<void, std::string> {
      EXPECT_EQ(rows.size(), std::size_t{w} * count * 4);
      written.insert(written.end(), rows.begin(), rows.end());
      return {};
    }));
    largest = probe.largest();
  }
  EXPECT_LT(largest, std::size_t{w} * 256 * 4 / 2) << "a band's rows were copied";
  auto whole = render_export_layer(doc, 1, w, h, ClipHandling::Bake);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(written == whole->rgba);
}

// A layer rendered for a layered export over the cells it paints only is the layer rendered
// over the whole canvas, cropped: the same box and pixels, for patches that straddle cells,
// one in a folder at half opacity, one clipped and kept as a clipped layer, one past the
// canvas's last cell edge.
TEST(ExportLayered, ALayerRenderedOverItsCellsIsTheWholeCanvasCropped) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  constexpr std::uint32_t w = 900, h = 700;
  DocumentLayers doc = build_new_document(store, w, h, std::nullopt);
  const auto patch = [](std::uint32_t pw, std::uint32_t ph, std::uint32_t seed) {
    DecodedImage image;
    image.width = pw;
    image.height = ph;
    image.pixels.resize(std::size_t{pw} * ph * 4);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
      image.pixels[i] = std::uint8_t(i % 4 == 3 ? (i * 7 + seed) % 256 : (i * 13 + seed * 5) % 256);
    return image;
  };
  add_image_layer_to_document(doc, store, w, h, patch(300, 90, 1), "straddles");
  add_image_layer_to_document(doc, store, w, h, patch(880, 690, 2), "nearly whole");
  add_image_layer_to_document(doc, store, w, h, patch(37, 300, 3), "clipped");
  FolderNode folder;
  folder.id = 9;
  folder.opacity = 0.5f;
  doc.folders.push_back(folder);
  doc.layers[2].folder = 9;
  doc.layers[3].clipped = true;
  for (std::size_t i : exported_layer_indices(doc)) {
    SCOPED_TRACE(i);
    auto cells = render_export_layer(doc, i, w, h, ClipHandling::KeepFlag);
    ASSERT_TRUE(cells) << cells.error();
    DocumentLayers alone;
    alone.tile_count = doc.tile_count;
    alone.tiles_across = doc.tiles_across;
    Layer layer = doc.layers[i];
    layer.folder.reset();
    layer.opacity = 1.0f;
    layer.clipped = false;
    alone.layers.push_back(std::move(layer));
    auto whole = composite_document_rgba(alone, w, h, 0);
    ASSERT_TRUE(whole);
    const auto box = alpha_bounds(*whole, w, 0, w, 0, h);
    if (!box) {
      EXPECT_EQ(cells->rgba, std::vector<std::uint8_t>(4, 0));
      continue;
    }
    EXPECT_EQ(std::tuple(cells->x, cells->y, cells->width, cells->height),
              std::tuple(std::int32_t(box->left), std::int32_t(box->top), box->right - box->left, box->bottom - box->top));
    std::vector<std::uint8_t> cropped;
    for (std::uint32_t y = box->top; y < box->bottom; ++y)
      cropped.insert(cropped.end(), whole->begin() + (std::size_t{y} * w + box->left) * 4,
                     whole->begin() + (std::size_t{y} * w + box->right) * 4);
    EXPECT_TRUE(cells->rgba == cropped);
    EXPECT_EQ(cells->clipped, i == 3);
  }
}

TEST(ExportOpenRaster, EachLayerIsCroppedToItsPixelsAndTheArchiveReadsBack) {
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, 300, 200, std::nullopt);  // a clear layer
  DecodedImage patch;
  patch.width = 40;
  patch.height = 20;
  patch.pixels.assign(40 * 20 * 4, 0);
  for (std::size_t i = 0; i < patch.pixels.size(); i += 4) {
    patch.pixels[i] = 10;
    patch.pixels[i + 3] = 255;
  }
  // Imported images arrive centred: the patch lies at (130, 90).
  add_image_layer_to_document(doc, store, 300, 200, patch, "Patch & <Co>");
  FolderNode inks;
  inks.id = 7;
  inks.name = "Inks";
  inks.opacity = 0.5f;
  inks.blend_mode = BlendMode::PassThrough;
  doc.folders.push_back(inks);
  doc.layers[1].folder = 7;
  doc.layers[1].opacity = 0.75f;
  doc.layers[1].blend_mode = BlendMode::Multiply;

  std::vector<ExportLayerPixels> layers;
  for (std::size_t i : exported_layer_indices(doc)) {
    auto layer = render_export_layer(doc, i, 300, 200);
    ASSERT_TRUE(layer) << layer.error();
    layers.push_back(std::move(*layer));
  }
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].width, 1u) << "a clear layer is one clear pixel";
  EXPECT_EQ(layers[0].rgba, std::vector<std::uint8_t>(4, 0));
  EXPECT_EQ(layers[1].width, 40u);
  EXPECT_EQ(layers[1].height, 20u);
  EXPECT_EQ(layers[1].x, 130);
  EXPECT_EQ(layers[1].y, 90);
  EXPECT_EQ(layers[1].rgba[0], 10) << "rendered alone: the multiply and opacity are left to the file";
  ASSERT_EQ(layers[1].folders.size(), 1u);

  auto merged = composite_document_rgba(doc, 300, 200, 0);
  ASSERT_TRUE(merged);
  const auto path = dir.path / "art.ora";
  auto written = write_openraster_export(path, {*merged, 300, 200}, layers);
  ASSERT_TRUE(written) << written.error();
  // Written entry by entry into the file: the very archive assembled in memory.
  auto assembled = build_openraster_archive({*merged, 300, 200}, layers);
  ASSERT_TRUE(assembled);
  EXPECT_TRUE(read_all(path) == *assembled);
  EXPECT_EQ(written->bytes, assembled->size());
  // Layers given up go one by one as their pictures are written, and the merged image's rows
  // are asked for only after the last, encoded as they come: the same archive. A failure
  // after some of its rows are in the file leaves no file and nothing staged beside it.
  {
    std::vector<ExportLayerPixels> given = layers;
    const auto given_path = dir.path / "given.ora";
    const auto bands = [&](std::uint32_t fail_after) {
      return [&, fail_after](const CompositeBandSink& sink) -> std::expected<void, std::string> {
        for (std::uint32_t y = 0; y < 200; y += 64) {
          if (y >= fail_after) return std::unexpected(std::string("the export was cancelled"));
          const std::uint32_t rows = std::min(64u, 200 - y);
          const auto at = merged->begin() + std::ptrdiff_t{y} * 300 * 4;
          if (auto sent = sink(y, rows, {&*at, std::size_t{rows} * 300 * 4}); !sent) return sent;
        }
        return {};
      };
    };
    ASSERT_TRUE(write_openraster_export(given_path, 300, 200, std::move(given), bands(200)));
    EXPECT_TRUE(read_all(given_path) == *assembled);
    const std::size_t files_before = std::distance(fs::directory_iterator(dir.path), fs::directory_iterator());
    EXPECT_FALSE(write_openraster_export(dir.path / "refused.ora", 300, 200, std::vector<ExportLayerPixels>(layers),
                                         bands(128)));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), files_before)
        << "nothing staged is left behind";
    EXPECT_FALSE(fs::exists(dir.path / "refused.ora"));
    fs::remove(given_path);
  }
  auto entries = read_zip_archive(read_all(path));
  ASSERT_TRUE(entries);
  auto stack = find_zip_entry(*entries, "stack.xml");
  ASSERT_TRUE(stack);
  auto parsed = parse_stack_xml(std::string(stack->begin(), stack->end()));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->children.size(), 2u);
  const OraNode& folder = parsed->children[0];
  EXPECT_FALSE(folder.isolated) << "a pass-through folder";
  ASSERT_EQ(folder.children.size(), 1u);
  EXPECT_EQ(folder.children[0].name, "Patch & <Co>");
  EXPECT_EQ(folder.children[0].composite_op, "svg:multiply");
  EXPECT_EQ(folder.children[0].x, 130);
  auto png = find_zip_entry(*entries, folder.children[0].src);
  ASSERT_TRUE(png);
  const auto layer_png = dir.write("layer.png", std::vector<std::uint8_t>(png->begin(), png->end()));
  auto decoded = decode_import_image(layer_png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 40u);
  auto thumb = find_zip_entry(*entries, "Thumbnails/thumbnail.png");
  ASSERT_TRUE(thumb);

  // A file that does not read back as the size written is refused.
  EXPECT_FALSE(verify_export_read_back(path, {ReadBackKind::OpenRaster, 300, 201}));
  EXPECT_TRUE(verify_export_read_back(path, {ReadBackKind::OpenRaster, 300, 200}));
  // The layers' pictures are read through, not kept, yet still checked: one changed byte in
  // the layer's PNG and the archive does not read back.
  {
    std::vector<std::uint8_t> bytes = read_all(path);
    const auto at = std::search(bytes.begin(), bytes.end(), png->begin() + 40, png->begin() + 56);
    ASSERT_NE(at, bytes.end());
    *at ^= 0x5a;
    const auto damaged = dir.write("damaged.ora", bytes);
    const auto refused = verify_export_read_back(damaged, {ReadBackKind::OpenRaster, 300, 200});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("did not parse"), std::string::npos) << refused.error();
  }
  EXPECT_EQ(make_thumbnail_rgba({std::vector<std::uint8_t>(1000 * 10 * 4), 1000, 10}).height, 2u);
}

// OpenRaster has no folder masks: a masked folder leaves as one picture with its mask applied,
// at its last layer's place, inside the folder's own record (which keeps its opacity); a folder
// whose mask is switched off leaves its layers as they are.
TEST(ExportOpenRaster, AMaskedFolderLeavesAsOneMaskedPicture) {
  constexpr std::uint32_t kW = 300, kH = 200;
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, kW, kH, std::nullopt);  // layer 0: clear, outside
  DecodedImage red;
  red.width = kW;
  red.height = kH;
  red.pixels.assign(std::size_t{kW} * kH * 4, 0);
  for (std::size_t i = 0; i < red.pixels.size(); i += 4) red.pixels[i] = red.pixels[i + 3] = 255;
  for (int k = 0; k < 3; ++k) add_image_layer_to_document(doc, store, kW, kH, red, fmt::format("L{}", k));
  ASSERT_EQ(doc.layers.size(), 4u);
  FolderNode masked;
  masked.id = 5;
  masked.name = "Masked";
  masked.opacity = 0.5f;
  masked.blend_mode = BlendMode::Multiply;
  doc.folders.push_back(masked);
  doc.layers[1].folder = 5;
  doc.layers[2].folder = 5;
  // The mask hides the left half of the canvas.
  std::vector<std::uint8_t> plane(std::size_t{kW} * kH, 255);
  for (std::uint32_t y = 0; y < kH; ++y) std::fill_n(plane.begin() + std::size_t{y} * kW, kW / 2, 0);
  doc.folder_masks[5] = LayerMask{mask_grid_from_plane(store, plane, kW, kH), true};

  const auto entries = openraster_export_entries(doc);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].layer, 0u);
  EXPECT_FALSE(entries[0].masked_folder);
  EXPECT_EQ(entries[1].layer, 2u) << "at the folder's last layer";
  EXPECT_EQ(entries[1].masked_folder, std::optional<std::uint64_t>(5));
  EXPECT_EQ(entries[2].layer, 3u);

  const auto picture = render_masked_folder(doc, 5, kW, kH);
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_EQ(picture->name, "Masked");
  EXPECT_EQ(picture->x, 150) << "the masked half is cut away";
  EXPECT_EQ(picture->width, 150u);
  EXPECT_EQ(picture->rgba[0], 255);
  EXPECT_EQ(picture->rgba[3], 255) << "rendered at full strength";
  ASSERT_EQ(picture->folders.size(), 1u);
  EXPECT_FLOAT_EQ(picture->folders[0].opacity, 0.5f) << "the folder's opacity stays on the folder";
  EXPECT_EQ(picture->folders[0].blend_mode, BlendMode::Multiply);

  doc.folder_masks[5].enabled = false;
  EXPECT_EQ(openraster_export_entries(doc).size(), 4u);
  const auto lost = render_masked_folder(doc, 5, kW, kH);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), "folder 5 lost its active mask during export");
}

// The native save's thumbnail: the longer side at most 256, never enlarged, no side below 1;
// pixels that do not fill the canvas give none rather than a read past their end.
TEST(ExportThumbnail, ScalesTheSharedCompositeAndRefusesAShortOne) {
  struct Case {
    std::uint32_t width, height, thumb_width, thumb_height;
  };
  for (const Case& c : {Case{4000, 1000, 256, 64}, Case{100, 50, 100, 50}, Case{10000, 1, 256, 1}, Case{1, 600, 1, 256}}) {
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t{c.width} * c.height * 4, 200);
    const auto thumb = thumbnail_from_shared_pixels(c.width, c.height, pixels);
    ASSERT_TRUE(thumb) << c.width << "x" << c.height;
    EXPECT_EQ(thumb->width, c.thumb_width) << c.width << "x" << c.height;
    EXPECT_EQ(thumb->height, c.thumb_height) << c.width << "x" << c.height;
    EXPECT_EQ(pixels.use_count(), 1) << "the share is released";
    const auto png = encode_thumbnail_png(*thumb);
    ASSERT_TRUE(png);
    const auto decoded = decode_import_bytes(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels[0], 200);
  }
  auto short_pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t{300} * 200 * 4 - 1, 0);
  EXPECT_FALSE(thumbnail_from_shared_pixels(300, 200, short_pixels));
  EXPECT_FALSE(thumbnail_from_shared_pixels(300, 200, nullptr));
}

}  // namespace
}  // namespace quoril

#include "io/psd/psd_reader.h"
#include "io/raster/psd_import.h"
#include "io/psd/psd_writer.h"

namespace quoril {
namespace {

TEST(ExportPsd, FoldersBecomeGroupsAndTheFileReadsBack) {
  test::ScratchFolder dir;
  const Bytes merged(8 * 4 * 4, 255);
  ExportLayerPixels a;
  a.name = "Sketch";
  a.rgba = Bytes(2 * 2 * 4, 128);
  a.width = a.height = 2;
  a.x = 1;
  a.y = 1;
  a.folders = {{3, "Outer"}, {4, "Inner", 0.5f, true, BlendMode::PassThrough, true}};
  ExportLayerPixels b;
  b.name = "Ink";
  b.rgba = Bytes(4, 0);  // a clear layer
  b.folders = {{3, "Outer"}};
  const std::vector<ExportLayerPixels> layers{a, b};
  auto psd = build_psd_document({merged, 8, 4}, 300.0f, layers);
  ASSERT_TRUE(psd) << psd.error();
  const std::string text(psd->begin(), psd->end());
  // Bottom first: divider (Outer), divider (Inner), Sketch, folder Inner, Ink, folder Outer.
  const auto divider = text.find("</Layer group>");
  const auto second_divider = text.find("</Layer group>", divider + 1);
  const auto sketch = text.find("Sketch");
  const auto inner = text.find("Inner");
  const auto ink = text.find("Ink");
  const auto outer = text.find("Outer");
  EXPECT_LT(divider, second_divider);
  EXPECT_LT(second_divider, sketch);
  EXPECT_LT(sketch, inner);
  EXPECT_LT(inner, ink);
  EXPECT_LT(ink, outer);
  EXPECT_EQ((*psd)[26 + 4 + 4 + 28 + 12 + builtin_srgb_profile().size() + (builtin_srgb_profile().size() % 2) + 8 + 1],
            0xFA)
      << "six records";
  const auto path = dir.path / "art.psd";
  auto written = write_psd_export(path, {merged, 8, 4}, 300.0f, layers);
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(verify_export_read_back(path, {ReadBackKind::Psd, 8, 4}));
  // Layers the export gives up move into the file rather than being copied: the same bytes,
  // with and without the Background layer in front of them.
  EXPECT_TRUE(read_all(path) == *psd);
  for (const std::uint32_t background : {0u, psd_background_word(10, 20, 30)}) {
    const auto given = dir.path / "given.psd";
    ASSERT_TRUE(write_psd_export(given, {merged, 8, 4}, 300.0f, std::vector<ExportLayerPixels>(layers), {}, background));
    EXPECT_TRUE(read_all(given) == *build_psd_document({merged, 8, 4}, 300.0f, layers, {}, background)) << background;
  }
}


// A PSD read for its own import spends its layers' channel data as it decodes: most of the
// file reads as zero afterwards, and every layer (grain over the canvas, a translucent one
// within a rectangle, a clear one) arrives as from bytes kept, with the written pixels.
TEST(ExportPsd, ChannelDataSpentAsItDecodesGivesTheSameLayers) {
  constexpr std::uint32_t w = 1024, h = 768;
  std::uint32_t seed = 7;
  const auto grain = [&](std::size_t n) {
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    return out;
  };
  ExportLayerPixels noise;
  noise.name = "Grain";
  noise.rgba = grain(std::size_t{w} * h * 4);
  for (std::size_t i = 3; i < noise.rgba.size(); i += 4) noise.rgba[i] = 255;
  noise.width = w;
  noise.height = h;
  ExportLayerPixels veil;
  veil.name = "Veil";
  veil.rgba = grain(std::size_t{300} * 200 * 4);
  for (std::size_t i = 3; i < veil.rgba.size(); i += 4) veil.rgba[i] = std::uint8_t(40 + i % 200);
  veil.width = 300;
  veil.height = 200;
  veil.x = 500;
  veil.y = 400;
  ExportLayerPixels clear;
  clear.name = "Clear";
  clear.rgba = Bytes(4, 0);
  const std::vector<ExportLayerPixels> layers{noise, veil, clear};
  auto psd = build_psd_document({Bytes(std::size_t{w} * h * 4, 255), w, h}, 72.0f, layers);
  ASSERT_TRUE(psd) << psd.error();
  const Bytes file = *psd;
  auto kept = read_psd_bytes(*psd, 0, PsdLayout::Bounds, PsdSource::Kept);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_TRUE(*psd == file) << "bytes kept were spent";
  auto spent = read_psd_bytes(*psd, 0, PsdLayout::Bounds, PsdSource::Spent);
  ASSERT_TRUE(spent) << spent.error();
  EXPECT_GT(std::size_t(std::count(psd->begin(), psd->end(), std::uint8_t{0})), file.size() / 2)
      << "the channel data was not handed back";
  ASSERT_EQ(spent->layers.size(), kept->layers.size());
  for (std::size_t i = 0; i < spent->layers.size(); ++i) {
    EXPECT_TRUE(spent->layers[i].pixels == kept->layers[i].pixels) << i;
    EXPECT_EQ(spent->layers[i].bounds.has_value(), kept->layers[i].bounds.has_value()) << i;
  }
  ASSERT_GE(kept->layers.size(), 2u);
  EXPECT_TRUE(kept->layers[0].pixels == noise.rgba);
  EXPECT_TRUE(kept->layers[1].pixels == veil.rgba);
}

// A document of every kind of record the PSD writer lays out: groups with folder masks, a
// masked layer, a vector mask beside its painted mask, effects and text blocks, an
// adjustment and a fill layer, grain (raw channels), flat paint (PackBits) and a clear layer.
struct RichPsdFixture {
  static constexpr std::uint32_t w = 300, h = 70;
  ExportImage merged;
  std::vector<ExportLayerPixels> layers;
  ExportFolderMasks folder_masks;
  RichPsdFixture() {
    std::uint32_t seed = 12345;
    const auto grain = [&](std::size_t n) {
      Bytes out(n);
      for (auto& b : out) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
      return out;
    };
    merged = {grain(std::size_t{w} * h * 4), w, h};
    const ExportFolderLink outer{3, "Outer", 0.8f, true, BlendMode::Multiply, false};
    ExportLayerPixels noise;
    noise.name = "Grain";
    noise.rgba = grain(std::size_t{w} * h * 4);
    noise.width = w;
    noise.height = h;
    noise.folders = {outer};
    noise.effects_block = {0, 0, 0, 0, 0, 0, 0, 16};
    ExportLayerPixels flat;
    flat.name = "Fläche, a name longer than thirty-one bytes";
    flat.rgba = Bytes(std::size_t{200} * 40 * 4, 0);
    for (std::size_t i = 0; i < flat.rgba.size(); i += 4) flat.rgba[i] = flat.rgba[i + 3] = (i / 4) % 200 < 100 ? 255 : 10;
    flat.width = 200;
    flat.height = 40;
    flat.x = 50;
    flat.y = 20;
    flat.folders = {outer, {4, "Inner", 0.5f, false, BlendMode::PassThrough, true}};
    flat.mask = grain(std::size_t{w} * h);
    flat.mask_disabled = true;
    flat.text_block = {1, 2, 3};
    ExportLayerPixels path;
    path.name = "Path";
    path.rgba = Bytes(std::size_t{w} * h * 4, 180);
    path.width = w;
    path.height = h;
    path.mask = Bytes(std::size_t{w} * h, 0);
    std::fill(path.mask.begin() + w * 10, path.mask.begin() + w * 60, 255);
    path.vector_mask.emplace();
    const auto knot = [](float x, float y) { return PsdPathAnchor{{x, y}, {x, y}, {x, y}, false}; };
    path.vector_mask->subpaths.push_back({{knot(0, 10), knot(300, 10), knot(300, 60), knot(0, 60)}, true});
    path.vector_mask->component_ops = {1};
    path.vector_mask->record_words = {1};
    path.vector_mask->subpath_ids = {7};
    path.vector_mask->feather = 1.5;
    path.painted_mask = grain(std::size_t{w} * h);
    ExportLayerPixels adjustment;
    adjustment.name = "Levels";
    adjustment.rgba = Bytes(4, 0);
    adjustment.adjustment = true;
    adjustment.adjustment_blocks = {'8', 'B', 'I', 'M', 'n', 'v', 'r', 't', 0, 0, 0, 0};
    ExportLayerPixels fill;
    fill.name = "Fill";
    fill.rgba = Bytes(std::size_t{w} * h * 4, 77);
    fill.width = w;
    fill.height = h;
    fill.fill_block = {0, 0, 0, 16, 1, 2, 3, 4};
    fill.blend_mode = BlendMode::Screen;
    fill.opacity = 0.25f;
    fill.clipped = true;
    ExportLayerPixels clear;
    clear.name = "Clear";
    clear.rgba = Bytes(4, 0);
    clear.visible = false;
    layers = {noise, flat, path, adjustment, fill, clear};
    folder_masks[3] = {grain(std::size_t{w} * h), false};
    folder_masks[4] = {Bytes(std::size_t{w} * h, 255), true};
  }
};

// A PSD goes into its file as it is laid out (the records, then each channel as it is
// packed, then the merged image), never assembled whole: the file holds the bytes the
// in-memory writer gives, with and without the Background, from layers lent or given up.
// A large layer and merged image are composited band by band into a file beside the export
// that no name reaches, and read back from it as the PSD is written: the same file as from
// them rendered whole, nothing left in the folder. Rows that cannot be read back fail the
// write rather than give lengths that describe nothing.
TEST(ExportPsd, LayersAndTheMergedImageKeptAsideMakeTheSameFile) {
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  const std::uint32_t w = 300, h = 600;
  DocumentLayers doc = clear_and_tall_layers(store, w, h);
  doc.layers[1].blend_mode = BlendMode::Multiply;

  const fs::path keep_in = dir.path / "kept";
  fs::create_directories(keep_in);
  std::vector<ExportLayerPixels> whole, kept;
  for (std::size_t i : exported_layer_indices(doc)) {
    auto rendered = render_psd_layer(doc, i, store, w, h);
    auto aside = render_psd_layer(doc, i, store, w, h, &keep_in, {}, 0);
    ASSERT_TRUE(rendered && aside);
    whole.push_back(std::move(*rendered));
    kept.push_back(std::move(*aside));
  }
  ASSERT_TRUE(kept[1].rgba_rows && kept[1].rgba.empty());
  EXPECT_EQ(std::tuple(kept[1].x, kept[1].y, kept[1].width, kept[1].height),
            std::tuple(whole[1].x, whole[1].y, whole[1].width, whole[1].height));
  const auto background = psd_background_word(10, 20, 30);
  auto merged = composite_document_rgba(doc, w, h, background);
  auto merged_kept = kept_merged_image(doc, w, h, background, keep_in);
  ASSERT_TRUE(merged && merged_kept);
  const auto write = [&](const fs::path& path, std::vector<ExportLayerPixels>&& layers, PsdMergedImage image) {
    return write_psd_export(path, w, h, 72.0f, std::move(layers), {}, background,
                            [&]() -> std::expected<PsdMergedImage, std::string> { return image; });
  };
  ASSERT_TRUE(write(dir.path / "whole.psd", std::move(whole), std::span<const std::uint8_t>(*merged)));
  ASSERT_TRUE(write(dir.path / "kept.psd", std::move(kept), *merged_kept));
  EXPECT_TRUE(read_all(dir.path / "kept.psd") == read_all(dir.path / "whole.psd"));
  EXPECT_TRUE(fs::is_empty(keep_in)) << "the kept pixels have no name";

  struct Unreadable final : PsdRgbaRows {
    bool read_row(std::uint32_t r, std::span<std::uint8_t>) const override { return r < 3; }
  };
  PsdWriterLayer lost;
  lost.rgba_rows = std::make_shared<Unreadable>();
  lost.bottom = 8;
  lost.right = 8;
  Bytes out;
  ByteVectorSink sink(out);
  auto refused = stream_psd_document(sink, 8, 8, 72.0f, {}, std::vector<PsdSectionRecord>{lost},
                                     [] { return std::expected<PsdMergedImage, std::string>(std::span<const std::uint8_t>()); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the pixels kept aside for the file could not be read back");
}

TEST(ExportPsd, TheStreamedFileIsTheInMemoryDocument) {
  const RichPsdFixture f;
  test::ScratchFolder dir;
  for (const std::uint32_t background : {0u, psd_background_word(10, 20, 30)}) {
    SCOPED_TRACE(background);
    const auto in_memory = build_psd_document(f.merged, 300.0f, f.layers, f.folder_masks, background);
    ASSERT_TRUE(in_memory) << in_memory.error();
    if (const char* dump = std::getenv("QUORIL_PSD_DUMP")) {
      std::ofstream(fmt::format("{}/rich_{}.psd", dump, background), std::ios::binary)
          .write(reinterpret_cast<const char*>(in_memory->data()), std::streamsize(in_memory->size()));
    }
    const auto lent = dir.path / "lent.psd";
    ASSERT_TRUE(write_psd_export(lent, f.merged, 300.0f, std::span<const ExportLayerPixels>(f.layers), f.folder_masks,
                                 background));
    EXPECT_TRUE(read_all(lent) == *in_memory);
    const auto given = dir.path / "given.psd";
    ASSERT_TRUE(write_psd_export(given, f.merged, 300.0f, std::vector<ExportLayerPixels>(f.layers), f.folder_masks,
                                 background));
    EXPECT_TRUE(read_all(given) == *in_memory);
    auto doc = read_psd_document(*in_memory);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->tree.layers.size(), f.layers.size() + (background ? 1 : 0));

    // Into the sink a row or a record at a time, each layer let go of once its data is there,
    // and the merged image made only then.
    struct Writes final : RecordSink {
      Bytes bytes;
      std::size_t largest = 0;
      std::expected<void, EncodeError> write(std::span<const std::uint8_t> b) override {
        largest = std::max(largest, b.size());
        bytes.insert(bytes.end(), b.begin(), b.end());
        return {};
      }
    } sink;
    PsdWriterLayer grain;
    grain.name = "Grain";
    grain.rgba = f.layers[0].rgba;
    grain.bottom = f.h;
    grain.right = f.w;
    grain.mask = f.folder_masks.at(3).plane;
    PsdWriterFolder folder{"Outer", 2, 1.0f, true, false, f.folder_masks.at(3).plane, false};
    const std::vector<PsdSectionRecord> records{PsdDivider{}, grain, folder};
    const auto whole = write_psd_document(f.w, f.h, 300.0f, builtin_srgb_profile(), records, f.merged.pixels, background);
    ASSERT_TRUE(whole);
    std::vector<std::size_t> released_at;
    std::optional<std::size_t> merged_at;
    const auto merged = [&]() -> std::expected<std::span<const std::uint8_t>, std::string> {
      merged_at = sink.bytes.size();
      return f.merged.pixels;
    };
    auto streamed = stream_psd_document(sink, f.w, f.h, 300.0f, builtin_srgb_profile(), records, merged,
                                        background, [&](std::size_t i) {
                                          EXPECT_EQ(i, released_at.size());
                                          released_at.push_back(sink.bytes.size());
                                        });
    ASSERT_TRUE(streamed) << streamed.error();
    EXPECT_EQ(*streamed, whole->size());
    EXPECT_TRUE(sink.bytes == *whole);
    EXPECT_LT(sink.largest, std::size_t{f.w} * f.h) << "no channel, let alone the file, goes out whole";
    ASSERT_EQ(released_at.size(), records.size());
    EXPECT_TRUE(std::ranges::is_sorted(released_at));
    ASSERT_TRUE(merged_at);
    EXPECT_LE(released_at.back(), *merged_at) << "the merged image is asked for once the layers are gone";
    EXPECT_EQ(*merged_at, whole->size() - (2 + std::size_t{f.w} * f.h * 4)) << "just before its raw planes";
  }
  // Opened again, the file reads only as far as its layers: the same document as a read of
  // the whole file. One without layer records shows its merged image, and one whose records
  // come to no layer (a folder alone) is read whole for it.
  {
    const auto lent = dir.path / "lent.psd";
    auto opened = read_psd_file(lent);
    auto whole = read_psd_bytes(read_all(lent), 0, PsdLayout::Bounds);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(whole) << whole.error();
    ASSERT_EQ(opened->layers.size(), whole->layers.size());
    for (std::size_t i = 0; i < whole->layers.size(); ++i) {
      EXPECT_TRUE(opened->layers[i].pixels == whole->layers[i].pixels);
      EXPECT_EQ(opened->layers[i].bounds.has_value(), whole->layers[i].bounds.has_value());
    }
    const std::vector<std::vector<PsdSectionRecord>> no_layers{
        {}, {PsdDivider{}, PsdWriterFolder{"Empty", 0, 1.0f, true, false, {}, false}}};
    for (const auto& records : no_layers) {
      const auto flat = dir.write("flat.psd", *write_psd_document(f.w, f.h, 72.0f, {}, records, f.merged.pixels));
      auto read = read_psd_file(flat);
      ASSERT_TRUE(read) << read.error();
      ASSERT_EQ(read->layers.size(), 1u) << records.size();
      EXPECT_EQ(read->layers[0].pixels[3], f.merged.pixels[3]) << "the merged image is the picture";
      fs::remove(flat);
    }
  }
  // A merged image that cannot be made (a Cancel while it composites) leaves no file at all.
  const auto refused = dir.path / "refused.psd";
  EXPECT_FALSE(write_psd_export(refused, f.w, f.h, 300.0f, std::vector<ExportLayerPixels>(f.layers), f.folder_masks, 0,
                                []() -> std::expected<std::span<const std::uint8_t>, std::string> {
                                  return std::unexpected(std::string("the export was cancelled"));
                                }));
  for (const auto& entry : fs::directory_iterator(dir.path))
    EXPECT_TRUE(entry.path().filename() == "lent.psd" || entry.path().filename() == "given.psd") << entry.path();
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(ExportPdf, TheCroppedImageFillsAPageAtTheResolutionAndReadsBack) {
  test::ScratchFolder dir;
  const Bytes rgba = test::pattern_rgba(600, 300, true);
  const auto path = dir.path / "print.pdf";
  auto written = write_raster_pdf({rgba, 600, 300}, CropRect{300, 300, 150, 0}, {}, 150.0f, std::nullopt, path);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->width, 300u);
  const Bytes bytes = read_all(path);
  const std::string pdf(bytes.begin(), bytes.end());
  EXPECT_NE(pdf.find("/MediaBox [0 0 144 144]"), std::string::npos) << "300 px at 150 dpi is two inches";
  EXPECT_NE(pdf.find("/Width 300 /Height 300"), std::string::npos);
  EXPECT_TRUE(verify_export_read_back(path, {ReadBackKind::Pdf, 0, 0}));
  EXPECT_FALSE(write_raster_pdf({rgba, 600, 300}, std::nullopt, {}, 0.0f, std::nullopt, dir.path / "bad.pdf"));
  EXPECT_FALSE(fs::exists(dir.path / "bad.pdf")) << "a refused page writes nothing";
}

}  // namespace
}  // namespace quoril

#include "color/adjustment_layer.h"

namespace quoril {
namespace {

// ImageMagick's command, when a real one is installed (a stand-in may answer to the name).
std::optional<std::string> image_magick() {
  for (const char* candidate : {"magick", "/usr/bin/convert", "convert"})
    if (std::system(fmt::format("{} -version 2>/dev/null | grep -q 'Version: ImageMagick'", candidate).c_str()) == 0)
      return candidate;
  return std::nullopt;
}

// The image as straight RGBA8 as ImageMagick reads it; none without ImageMagick or on failure.
std::optional<std::string> peer_rgba(const fs::path& file) {
  const auto tool = image_magick();
  if (!tool) return std::nullopt;
  FILE* pipe = ::popen(fmt::format("{} '{}[0]' -depth 8 rgba:-", *tool, file.string()).c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

// A layer mask and a folder mask travel as mask channels (the layer's pixels whole), and an
// adjustment layer as its Photoshop block: nothing is baked in or left out.
// A document mixed on its stored values, or with its modes on linear values, says so in its
// PSD and reopens mixing so; one mixed in linear light writes the file as before and reopens in
// linear light.
TEST(ExportPsd, ADocumentReopensMixingAsItMixed) {
  const RichPsdFixture f;
  test::ScratchFolder dir;
  const auto merged = [&]() -> std::expected<std::span<const std::uint8_t>, std::string> { return f.merged.pixels; };
  for (const ColorMixing mixing : {ColorMixing::LinearLight, ColorMixing::StoredValues, ColorMixing::LinearModes}) {
    SCOPED_TRACE(int(mixing));
    const auto path = dir.path / fmt::format("mixed{}.psd", int(mixing));
    ASSERT_TRUE(write_psd_export(path, f.w, f.h, 300.0f, std::vector<ExportLayerPixels>(f.layers), f.folder_masks, 0,
                                 merged, mixing));
    auto opened = read_psd_file(path);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->color_mixing, mixing);
    auto built = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*opened), "mixed.psd");
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->layers_state.color_mixing, mixing);
    if (mixing == ColorMixing::LinearLight) {
      const auto in_memory = build_psd_document(f.merged, 300.0f, f.layers, f.folder_masks, 0);
      ASSERT_TRUE(in_memory) << in_memory.error();
      EXPECT_TRUE(read_all(path) == *in_memory);
    }
  }
}

TEST(ExportPsd, MasksAreChannelsAndAdjustmentLayersAreKept) {
  constexpr std::uint32_t w = 32, h = 16;
  auto store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc = build_new_document(store, w, h, std::nullopt);
  DecodedImage patch;
  patch.width = w;
  patch.height = h;
  patch.pixels.assign(std::size_t{w} * h * 4, 255);
  add_image_layer_to_document(doc, store, w, h, patch, "Paint");
  std::vector<std::uint8_t> half(std::size_t{w} * h, 255);
  std::fill(half.begin(), half.begin() + half.size() / 2, std::uint8_t{0});
  doc.layers[1].mask = LayerMask{mask_grid_from_plane(store, half, w, h), true};
  FolderNode group;
  group.id = 9;
  group.name = "Group";
  doc.folders.push_back(group);
  doc.layers[1].folder = 9;
  std::vector<std::uint8_t> left(std::size_t{w} * h, 0);
  for (std::uint32_t y = 0; y < h; ++y) std::fill_n(left.begin() + std::size_t{y} * w, w / 2, std::uint8_t{255});
  doc.folder_masks[9] = LayerMask{mask_grid_from_plane(store, left, w, h), true};
  Layer& invert = doc.layers[add_raster_layer(doc, 1)];
  invert.name = "Invert";
  invert.adjustment = std::make_shared<const AdjustmentLayerRecord>(AdjustmentKind{InvertData{}});

  const auto order = exported_layer_indices(doc, AdjustmentLayers::Keep);
  ASSERT_EQ(order.size(), 3u);
  std::vector<ExportLayerPixels> layers;
  for (const std::size_t i : order) {
    auto layer = render_psd_layer(doc, i, store, w, h);
    ASSERT_TRUE(layer) << layer.error();
    layers.push_back(std::move(*layer));
  }
  const auto named = [&](std::string_view name) -> const ExportLayerPixels& {
    return *std::find_if(layers.begin(), layers.end(), [&](const ExportLayerPixels& l) { return l.name == name; });
  };
  EXPECT_EQ(named("Paint").height, h) << "the whole layer, its mask apart";
  EXPECT_EQ(named("Paint").mask, half);
  EXPECT_TRUE(named("Invert").adjustment);
  EXPECT_FALSE(named("Invert").adjustment_blocks.empty());
  auto masks = read_export_folder_masks(doc, store, w, h);
  ASSERT_TRUE(masks) << masks.error();
  ASSERT_EQ(masks->count(9), 1u);
  EXPECT_EQ(masks->at(9).plane, left);

  auto merged = composite_document_rgba(doc, w, h, 0);
  ASSERT_TRUE(merged);
  auto psd = build_psd_document({*merged, w, h}, 72.0f, layers, *masks);
  ASSERT_TRUE(psd) << psd.error();
  const std::string text(psd->begin(), psd->end());
  EXPECT_NE(text.find("8BIMnvrt"), std::string::npos) << "the adjustment block";
  // Two masks over the canvas: the layer's and the folder's, each with its 20-byte mask data.
  const std::string mask_data = std::string("\0\0\0\x14\0\0\0\0\0\0\0\0\0\0\0\x10\0\0\0\x20\xFF\0", 22);
  const std::size_t first = text.find(mask_data);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find(mask_data, first + 1), std::string::npos);

  // A peer reads what it was given: the merged image inverted where the folder shows.
  test::ScratchFolder dir;
  const auto path = dir.path / "masks.psd";
  ASSERT_TRUE(write_psd_export(path, {*merged, w, h}, 72.0f, layers, *masks));
  const auto pixels = peer_rgba(path);
  if (!pixels) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_EQ(pixels->size(), std::size_t{w} * h * 4);
  for (const std::size_t i : {std::size_t{(h - 1) * w + 2}, std::size_t{(h - 1) * w + w - 2}, std::size_t{2}}) {
    EXPECT_EQ(std::uint8_t((*pixels)[i * 4 + 3]), (*merged)[i * 4 + 3]) << "pixel " << i;
    if ((*merged)[i * 4 + 3] == 255) {
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(std::uint8_t((*pixels)[i * 4 + c]), (*merged)[i * 4 + c]) << "pixel " << i << " channel " << c;
    }
  }
}

// Translucent merged pixels come back from a peer with their own colour, not washed out.
TEST(ExportPsd, APeerReadsTheTranslucentMergedImageAsItWas) {
  test::ScratchFolder dir;
  const Bytes merged{200, 40, 0, 128, 10, 20, 30, 255, 90, 180, 250, 60, 0, 0, 0, 0};
  const auto path = dir.path / "soft.psd";
  // With a layer the count is negative: readers take the merged alpha as its transparency.
  ExportLayerPixels clear;
  clear.rgba.assign(4, 0);
  ASSERT_TRUE(write_psd_export(path, {merged, 4, 1}, 72.0f, std::vector<ExportLayerPixels>{clear}));
  const auto pixels = peer_rgba(path);
  if (!pixels) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_EQ(pixels->size(), merged.size());
  for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(std::uint8_t((*pixels)[i]), merged[i], 2) << i;
}

}  // namespace
}  // namespace quoril
