// The PSD open keeps each layer within the bounds of what it shows: the documents it builds
// are those the canvas layout builds, and its memory follows the layers' content.
#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <initializer_list>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "diagnostics/outside_programs.h"
#include "diagnostics/temp_folder.h"
#include "document/canvas_raster.h"
#include "hand_psd.h"
#include "io/raster/image_import.h"
#include "io/psd/psd_reader.h"
#include "io/raster/layered_import.h"
#include "io/raster/psd_import.h"
#include "tiles/tile_store.h"

namespace quoril {
namespace {

using namespace hand_psd;

std::filesystem::path source_dir() {
  const char* root = std::getenv("QUORIL_SOURCE_DIR");
  return root ? root : ".";
}

Bytes file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every picture a built document holds, in order: each layer's pixels, mask and painted mask,
// each folder's mask.
std::vector<std::vector<std::uint8_t>> document_planes(const std::shared_ptr<TileStore>& store,
                                                       const LoadedDocument& doc) {
  std::vector<std::vector<std::uint8_t>> out;
  const auto pixels = [&](const TileGrid& grid) { return read_grid_pixels(store, grid, doc.width, doc.height).value(); };
  const auto mask = [&](const TileGrid& grid) { return read_grid_mask_plane(store, grid, doc.width, doc.height).value(); };
  for (const Layer& layer : doc.layers_state.layers) {
    out.push_back(pixels(layer.tiles));
    out.push_back(layer.mask ? mask(layer.mask->tiles) : std::vector<std::uint8_t>{});
    out.push_back(layer.painted_mask ? mask(layer.painted_mask->tiles) : std::vector<std::uint8_t>{});
  }
  for (const auto& [id, m] : doc.layers_state.folder_masks) out.push_back(mask(m.tiles));
  return out;
}

TEST(PsdBounds, EveryFileOpensToTheSameDocumentAsAtCanvasSize) {
  // The files other programs wrote, and the fuzz corpus our writer seeded (folders, masks,
  // painted and vector masks, effects, clipping, adjustment and fill layers, shapes, deep and
  // grey documents) with its mutations.
  std::vector<std::filesystem::path> files;
  for (const char* name : {"layers.psd", "krita_layers.psd", "deep16.psd", "krita_deep16.psd", "grey.psd"})
    files.push_back(source_dir() / "tests/io_psd/fixtures" / name);
  for (const auto& entry : std::filesystem::directory_iterator(source_dir() / "fuzz/corpus/psd_layer_section_fuzz"))
    files.push_back(entry.path());
  ASSERT_GT(files.size(), 5u) << "the fuzz corpus is missing";
  std::size_t compared = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const Bytes bytes = file_bytes(path);
    auto canvas = read_psd_bytes(bytes, 0, PsdLayout::Canvas);
    if (!canvas) continue;
    auto bounded = read_psd_bytes(bytes, 0, PsdLayout::Bounds);
    ASSERT_TRUE(bounded) << bounded.error();
    EXPECT_EQ(bounded->notes, canvas->notes);
    auto store = make_tile_store(nullptr, 64);
    auto a = build_layered_document(store, std::move(*canvas), "a.psd");
    auto b = build_layered_document(store, std::move(*bounded), "b.psd");
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a) continue;
    ASSERT_EQ(a->layers_state.layers.size(), b->layers_state.layers.size());
    const auto want = document_planes(store, *a), got = document_planes(store, *b);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "plane " << i;
    ++compared;
  }
  EXPECT_GT(compared, 5u);
}

// A PackBits channel of the given rows, each a literal stretch and then a run of its last
// byte (rows of at least two samples, at most 129).
Bytes packbits_channel(const std::vector<Bytes>& rows) {
  std::vector<Bytes> packed;
  for (const Bytes& row : rows) {
    const std::size_t literal = row.size() / 2, run = row.size() - literal;
    Bytes p{std::uint8_t(literal - 1)};
    p.insert(p.end(), row.begin(), row.begin() + std::ptrdiff_t(literal));
    p.push_back(std::uint8_t(257 - run));
    p.push_back(row.back());
    packed.push_back(std::move(p));
  }
  Bytes out{0, 1};
  for (const Bytes& p : packed) put16(out, static_cast<std::uint32_t>(p.size()));
  for (const Bytes& p : packed) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A plain layer over the rectangle, its channels `ids` (raw, or PackBits of rows whose second
// half is flat) with samples that differ from layer to layer, and transparency that reaches 0.
HandLayer plain_layer(const std::string& name, std::int32_t top, std::int32_t left, std::int32_t bottom,
                      std::int32_t right, std::initializer_list<std::int16_t> ids, bool packbits, std::uint8_t seed) {
  HandLayer l{top, left, bottom, right};
  l.name = name;
  const std::size_t w = std::size_t(right - left), h = std::size_t(bottom - top);
  for (const std::int16_t id : ids) {
    std::vector<Bytes> rows(h, Bytes(w));
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        rows[y][x] = std::uint8_t(id == -1 ? (x * 37 + y * 11 + seed) % 5 * 60 : x * 13 + y * 7 + id * 50 + seed);
    Bytes all;
    for (const Bytes& r : rows) all.insert(all.end(), r.begin(), r.end());
    l.channels.push_back({id, packbits ? packbits_channel(rows) : raw_channel(all)});
  }
  return l;
}

HandLayer group_marker(std::uint32_t kind, const std::string& name = {}, std::uint8_t clipping = 0) {
  HandLayer marker;
  marker.name = name;
  marker.clipping = clipping;
  Bytes payload;
  put32(payload, kind);
  marker.blocks = section_block("lsct", payload);
  return marker;
}

// Plain layers of every shape one after another, so that the plane they decode into is used
// again larger, smaller and offset: canvas-wide, inside, past the top left corner, without
// transparency, with a channel only checked, with colour channels missing, and a group
// clipped to a plain layer.
Bytes plain_layers_file() {
  std::vector<HandLayer> layers{
      plain_layer("Canvas", 0, 0, 30, 40, {0, 1, 2, -1}, false, 1),
      plain_layer("Inside", 5, 6, 21, 26, {-1, 0, 1, 2}, true, 2),
      plain_layer("Past the corner", -4, -6, 10, 12, {0, 1, 2, -1}, true, 3),
      plain_layer("Opaque", 12, 20, 28, 38, {0, 1, 2}, false, 4),
      plain_layer("Spot", 2, 30, 9, 39, {0, 1, 2, -1, 3}, true, 5),
      plain_layer("Red alone", 3, 3, 27, 37, {0, -1}, false, 9),
      plain_layer("Base", 8, 4, 24, 30, {0, 1, 2, -1}, true, 6),
      group_marker(3),
      plain_layer("In the group", 0, 0, 30, 40, {0, 1, 2, -1}, false, 7),
      group_marker(1, "Clipped", 1),
      plain_layer("Top", 20, 2, 29, 12, {0, 1, 2, -1}, true, 8),
  };
  return file_of(header(40, 30, 4, 8, 3), section_of(layer_info(layers)), {0, 0});
}

// The same with a PackBits row that does not decode to its width: in the first layer, or in a
// later one after plain layers that decode.
Bytes broken_row_file(bool first) {
  std::vector<HandLayer> layers{plain_layer("Ground", 0, 0, 6, 8, {0, 1, 2, -1}, true, 1),
                                plain_layer("Over", 1, 1, 5, 7, {0, 1, 2, -1}, true, 2)};
  Bytes& data = layers[first ? 0 : 1].channels[2].second;
  data[2 + 2 * (first ? 6 : 4)] += 1;  // the first row's literal stretch claims one byte more
  return file_of(header(8, 6, 4, 8, 3), section_of(layer_info(layers)), {0, 0});
}

// Plain layers whose channels are decoded only as they are built, one after another into one
// plane, make the document the bounds layout builds from layers read whole, with its notes; a
// file that open refuses is refused in the same words, on the read or on the build.
TEST(PsdBounds, LayersDecodedAsTheyAreBuiltMakeTheSameDocument) {
  std::vector<std::pair<std::string, Bytes>> files{{"plain layers", plain_layers_file()},
                                                   {"broken first row", broken_row_file(true)},
                                                   {"broken later row", broken_row_file(false)}};
  for (const char* name : {"layers.psd", "krita_layers.psd", "deep16.psd", "krita_deep16.psd", "grey.psd"})
    files.emplace_back(name, file_bytes(source_dir() / "tests/io_psd/fixtures" / name));
  for (const auto& entry : std::filesystem::directory_iterator(source_dir() / "fuzz/corpus/psd_layer_section_fuzz"))
    files.emplace_back(entry.path().filename().string(), file_bytes(entry.path()));
  std::size_t waited = 0, refused = 0;
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    auto store = make_tile_store(nullptr, 64);
    std::vector<std::string> notes[2];
    const auto open = [&](PsdPixels when, std::vector<std::string>& notes) -> std::expected<LoadedDocument, std::string> {
      // Read from a copy of its own, whose channel bytes go back as they decode.
      Bytes file = bytes;
      auto import = read_psd_bytes(file, 0, PsdLayout::Bounds, PsdSource::Spent, when);
      if (!import) return std::unexpected(import.error());
      notes = import->notes;
      for (const ImportedLayer& l : import->layers) waited += l.later_pixels != nullptr;
      return build_layered_document(store, std::move(*import), "a.psd");
    };
    auto now = open(PsdPixels::Now, notes[0]);
    auto later = open(PsdPixels::Later, notes[1]);
    ASSERT_EQ(later.has_value(), now.has_value()) << (now ? later.error() : now.error());
    if (!now) {
      EXPECT_EQ(later.error(), now.error());
      ++refused;
      continue;
    }
    EXPECT_EQ(notes[1], notes[0]);
    const auto want = document_planes(store, *now), got = document_planes(store, *later);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "plane " << i;
    ASSERT_EQ(later->layers_state.folder_masks.size(), now->layers_state.folder_masks.size());
  }
  EXPECT_GE(waited, 10u) << "the plain layers were decoded as they were read";
  EXPECT_GE(refused, 2u);
  auto broken = read_psd_bytes(broken_row_file(false), 0, PsdLayout::Bounds);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("PSD layer PackBits row 1: ")) << broken.error();
}

// Each channel's samples land in their own byte of every pixel, whatever order the channels
// are stored in, raw or PackBits, read whole or as rows when built: the rows are wide enough
// to be woven in blocks, with pixels left over after the last block.
TEST(PsdBounds, WovenLayersHoldEachChannelInItsOwnByte) {
  constexpr std::uint32_t kWidth = 48, kHeight = 5;
  constexpr std::int32_t kLeft = 3, kRight = 40;  // 37 pixels: two blocks of sixteen and five more
  const auto sample = [](std::int16_t id, std::size_t x, std::size_t y) {
    return std::uint8_t(id == -1 ? 200 + (x * 3 + y) % 56 : x * 5 + y * 17 + std::size_t(id) * 80 + 1);
  };
  for (const bool packbits : {false, true})
    for (const std::initializer_list<std::int16_t> ids : {std::initializer_list<std::int16_t>{0, 1, 2, -1},
                                                          std::initializer_list<std::int16_t>{-1, 2, 0, 1}}) {
      SCOPED_TRACE(fmt::format("packbits {}, first channel {}", packbits, *ids.begin()));
      HandLayer l{0, kLeft, std::int32_t(kHeight), kRight};
      l.name = "Woven";
      const std::size_t w = std::size_t(kRight - kLeft);
      for (const std::int16_t id : ids) {
        std::vector<Bytes> rows(kHeight, Bytes(w));
        Bytes all;
        for (std::size_t y = 0; y < kHeight; ++y) {
          for (std::size_t x = 0; x < w; ++x) rows[y][x] = sample(id, x, y);
          all.insert(all.end(), rows[y].begin(), rows[y].end());
        }
        l.channels.push_back({id, packbits ? packbits_channel(rows) : raw_channel(all)});
      }
      const Bytes file = file_of(header(kWidth, kHeight, 4, 8, 3), section_of(layer_info({l})), {0, 0});
      // The pixel at (x, y) of the layer's rectangle, as the channels' samples say; PackBits
      // rows hold their last literal byte from the middle on.
      const auto want = [&](std::size_t x, std::size_t y, std::size_t byte) {
        const std::int16_t id = byte == 3 ? -1 : std::int16_t(byte);
        const std::size_t at = packbits && x >= w / 2 ? w - 1 : x;
        return sample(id, at, y);
      };
      const auto check = [&](const std::uint8_t* rgba, std::size_t x0, std::size_t stride, const char* how) {
        for (std::size_t y = 0; y < kHeight; ++y)
          for (std::size_t x = 0; x < w; ++x)
            for (std::size_t byte = 0; byte < 4; ++byte)
              ASSERT_EQ(rgba[y * stride + (x0 + x) * 4 + byte], want(x, y, byte))
                  << how << ": pixel " << x << ", " << y << " byte " << byte;
      };
      auto now = read_psd_bytes(file, 0, PsdLayout::Bounds, PsdSource::Kept, PsdPixels::Now);
      ASSERT_TRUE(now) << now.error();
      ASSERT_EQ(now->layers.size(), 1u);
      ASSERT_EQ(now->layers[0].pixels.size(), w * kHeight * 4);
      check(now->layers[0].pixels.data(), 0, w * 4, "read whole");
      auto later = read_psd_bytes(file, 0, PsdLayout::Bounds, PsdSource::Kept, PsdPixels::Later);
      ASSERT_TRUE(later) << later.error();
      ASSERT_TRUE(later->layers[0].later_rows);
      std::vector<std::uint8_t> rows(w * kHeight * 4, 0x55);
      // Asked for in two pieces, as bands ask for them.
      ASSERT_TRUE(later->layers[0].later_rows(0, std::span(rows).first(w * 2 * 4)));
      ASSERT_TRUE(later->layers[0].later_rows(2, std::span(rows).subspan(w * 2 * 4)));
      check(rows.data(), 0, w * 4, "as rows");
    }
}

// A PackBits channel of rows of any width: literal stretches of up to 128 bytes, and row
// `broken` (if any) one byte short of its width.
Bytes literal_packbits_channel(const std::vector<Bytes>& rows, std::size_t broken = SIZE_MAX) {
  std::vector<Bytes> packed;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    const Bytes& row = rows[y];
    const std::size_t n = y == broken ? row.size() - 1 : row.size();
    Bytes p;
    for (std::size_t at = 0; at < n; at += 128) {
      const std::size_t take = std::min<std::size_t>(128, n - at);
      p.push_back(std::uint8_t(take - 1));
      p.insert(p.end(), row.begin() + std::ptrdiff_t(at), row.begin() + std::ptrdiff_t(at + take));
    }
    packed.push_back(std::move(p));
  }
  Bytes out{0, 1};
  for (const Bytes& p : packed) put16(out, static_cast<std::uint32_t>(p.size()));
  for (const Bytes& p : packed) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Layers large enough to cover whole tiles, whose rows are decoded straight into the tiles
// they cover, make the document read whole makes: tiles of noise (kept raw), flat ones
// (packed into runs, their memory used again for the next tile) and clear ones (none), beside
// tiles the layer covers only in part, at offsets off the tiles' edges and past the canvas's
// right edge; a damaged row in a covered tile fails the build in the read's own words.
TEST(PsdBounds, LayersBuiltStraightIntoTheirTilesMakeTheSameDocument) {
  constexpr std::uint32_t kWidth = 600, kHeight = 530;
  // Each 256-pixel cell of the canvas its own kind: noise, one flat colour, or clear.
  const auto sample = [](std::int16_t id, std::int64_t x, std::int64_t y, std::uint8_t seed) {
    const std::int64_t kind = (x / 256 + 2 * (y / 256) + seed) % 3;
    if (kind == 2) return std::uint8_t(id == -1 ? 0 : 90);
    if (kind == 1) return std::uint8_t(id == -1 ? 255 : 40 + id * 60 + seed);
    return std::uint8_t(((x * 7919 + y * 104729 + (id + 2) * 31 + seed) * 2654435761u) >> 13);
  };
  const auto layer = [&](const char* name, std::int32_t top, std::int32_t left, std::int32_t bottom,
                         std::int32_t right, bool packbits, std::uint8_t seed, std::size_t broken = SIZE_MAX) {
    HandLayer l{top, left, bottom, right};
    l.name = name;
    const std::size_t w = std::size_t(right - left), h = std::size_t(bottom - top);
    for (const std::int16_t id : {0, 1, 2, -1}) {
      std::vector<Bytes> rows(h, Bytes(w));
      Bytes all;
      for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) rows[y][x] = sample(id, left + std::int64_t(x), top + std::int64_t(y), seed);
        all.insert(all.end(), rows[y].begin(), rows[y].end());
      }
      l.channels.push_back({id, packbits ? literal_packbits_channel(rows, id == 1 ? broken : SIZE_MAX) : raw_channel(all)});
    }
    return l;
  };
  struct Case {
    const char* what;
    std::vector<HandLayer> layers;
    bool fails = false;
  };
  std::vector<Case> cases;
  cases.push_back({"whole canvas, raw", {layer("Canvas", 0, 0, kHeight, kWidth, false, 0)}});
  cases.push_back({"offsets and edges",
                   {layer("Canvas", 0, 0, kHeight, kWidth, true, 1), layer("On the grid", 256, 256, 512, 512, false, 2),
                    layer("Off the grid", 40, 100, 520, 560, true, 0),
                    layer("Past the right edge", 0, 256, 300, 700, false, 1),
                    layer("Past the corner", -20, -30, 300, 280, true, 2)}});
  cases.push_back({"damaged row in a covered tile", {layer("Canvas", 0, 0, kHeight, kWidth, true, 0, 100)}, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = file_of(header(kWidth, kHeight, 4, 8, 3), section_of(layer_info(c.layers)), {0, 0});
    auto store = make_tile_store(nullptr, 64);
    const auto open = [&](PsdPixels when) -> std::expected<LoadedDocument, std::string> {
      auto import = read_psd_bytes(file, 0, PsdLayout::Bounds, PsdSource::Kept, when);
      if (!import) return std::unexpected(import.error());
      if (when == PsdPixels::Later)
        for (const ImportedLayer& l : import->layers)
          if (!l.name.starts_with("Past")) EXPECT_TRUE(l.later_runs) << l.name << " is built into its tiles";
      return build_layered_document(store, std::move(*import), "a.psd");
    };
    auto now = open(PsdPixels::Now);
    auto later = open(PsdPixels::Later);
    ASSERT_EQ(now.has_value(), !c.fails) << (now ? "" : now.error());
    ASSERT_EQ(later.has_value(), now.has_value()) << (later ? "" : later.error());
    if (!now) {
      EXPECT_EQ(later.error(), now.error());
      continue;
    }
    const auto want = document_planes(store, *now), got = document_planes(store, *later);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(got[i] == want[i]) << "plane " << i;
    // Each kind of tile was met.
    std::size_t clear = 0, kept = 0;
    for (const TileRef& t : later->layers_state.layers[0].tiles) (t ? kept : clear) += 1;
    EXPECT_GT(clear, 0u);
    EXPECT_GT(kept, 0u);
  }
}

// Thirty small layers on a large canvas, in a file far too short to pay for thirty canvas
// planes.
Bytes many_small_layers(std::uint32_t edge, std::uint32_t layers, std::uint32_t side) {
  std::vector<HandLayer> records;
  for (std::uint32_t i = 0; i < layers; ++i) {
    HandLayer l;
    l.top = std::int32_t(i * 61 % (edge - side));
    l.left = std::int32_t(i * 97 % (edge - side));
    l.bottom = l.top + std::int32_t(side);
    l.right = l.left + std::int32_t(side);
    l.name = "Dab " + std::to_string(i);
    for (std::int16_t id : {0, 1, 2, -1}) {
      Bytes samples(std::size_t{side} * side);
      for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = std::uint8_t(id == -1 ? 255 : (k * 7 + i * 13 + id) & 0xFF);
      l.channels.push_back({id, raw_channel(samples)});
    }
    records.push_back(std::move(l));
  }
  return file_of(header(edge, edge, 4, 8, 3), section_of(layer_info(records)), {0, 0});
}

TEST(PsdBounds, ManySmallLayersOnALargeCanvasKeepNearTheirContent) {
  constexpr std::uint32_t kEdge = 2048, kLayers = 30, kSide = 16;
  const Bytes file = many_small_layers(kEdge, kLayers, kSide);
  const std::uint64_t canvas = std::uint64_t{kEdge} * kEdge * 4;
  ASSERT_LT(std::uint64_t(file.size()) * kPsdZipRatioMax, kLayers * canvas) << "the file pays for fewer canvas planes";

  auto wide = read_psd_document(file, {}, 0, PsdLayout::Canvas);
  ASSERT_FALSE(wide) << "laid out at canvas size, the layers are more than the file pays for";

  auto doc = read_psd_document(file, {}, 0, PsdLayout::Bounds);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.layers.size(), kLayers);
  const std::uint64_t content = std::uint64_t{kLayers} * kSide * kSide * 4;
  // The reader's own accounting: the layers kept, and one layer's canvas plane and two
  // masks in flight.
  EXPECT_LE(doc->tree.planes_peak, content + canvas / 4 * 6);
  for (std::uint32_t i = 0; i < kLayers; ++i) {
    const PsdImportLayer& l = doc->tree.layers[i];
    ASSERT_TRUE(l.bounds) << i;
    EXPECT_EQ(*l.bounds, (PsdPlaneBounds{i * 97 % (kEdge - kSide), i * 61 % (kEdge - kSide), kSide, kSide})) << i;
    ASSERT_EQ(l.pixels.size(), std::size_t{kSide} * kSide * 4);
    EXPECT_EQ(l.pixels[4 * 5 + 1], std::uint8_t((5 * 7 + i * 13 + 1) & 0xFF)) << "green of pixel 5 of layer " << i;
    EXPECT_EQ(l.pixels[4 * 5 + 3], 255);
  }

  // The layer in flight is still paid for before anything is decoded: one small layer on the
  // largest canvas, in a file of a few kilobytes, cannot make the open allocate a canvas.
  const Bytes short_file = many_small_layers(16384, 1, kSide);
  for (const PsdLayout layout : {PsdLayout::Canvas, PsdLayout::Bounds}) {
    auto refused = read_psd_document(short_file, {}, 0, layout);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "PSD layer data is too large or implausibly small for its declared canvas size");
  }

  // Built, each layer holds tiles only where its bounds lie.
  auto store = make_tile_store(nullptr, 64);
  auto import = read_psd_bytes(file, 0, PsdLayout::Bounds);
  ASSERT_TRUE(import) << import.error();
  auto built = build_layered_document(store, std::move(*import), "dabs.psd");
  ASSERT_TRUE(built) << built.error();
  const Layer& last = built->layers_state.layers.back();
  const auto pixels = read_grid_pixels(store, last.tiles, kEdge, kEdge).value();
  const std::uint32_t x0 = (kLayers - 1) * 97 % (kEdge - kSide), y0 = (kLayers - 1) * 61 % (kEdge - kSide);
  const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return pixels[(std::size_t{y} * kEdge + x) * 4 + 3]; };
  EXPECT_EQ(alpha(x0, y0), 255);
  EXPECT_EQ(alpha(x0 + kSide - 1, y0 + kSide - 1), 255);
  EXPECT_EQ(alpha(x0 - 1, y0), 0);
  EXPECT_EQ(alpha(x0 + kSide, y0 + kSide - 1), 0);
}

// A PSD ImageMagick writes of layers at offsets opens with each layer where ImageMagick
// places it on the canvas.
TEST(PsdBounds, ImageMagickLayersAtOffsetsOpenWhereItPlacesThem) {
  if (!test::have_program("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  test::TempFolder dir;
  const std::string psd = (dir.path / "offsets.psd").string();
  const std::string made = test::command_output(fmt::format(
      "convert -size 300x200 xc:white \\( -size 80x60 xc:gray50 -seed 3 +noise Random -repage +20+30 \\) "
      "\\( -size 100x50 xc:gray50 -seed 4 +noise Random -repage +190+140 \\) -depth 8 '{}' 2>&1",
      psd));
  ASSERT_TRUE(std::filesystem::exists(psd)) << made;
  auto import = read_psd_file(psd);
  ASSERT_TRUE(import) << import.error();
  ASSERT_EQ(import->layers.size(), 2u);
  EXPECT_TRUE(import->layers[0].bounds && import->layers[1].bounds) << "each kept within what it shows";
  auto store = make_tile_store(nullptr, 64);
  auto doc = build_layered_document(store, std::move(*import), "offsets.psd");
  ASSERT_TRUE(doc) << doc.error();
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::string placed = (dir.path / fmt::format("layer{}.png", i)).string();
    test::command_output(fmt::format("convert '{0}[0]' -alpha transparent '{0}[{1}]' -background none -flatten -depth 8 "
                               "PNG32:'{2}' 2>&1",
                               psd, i + 1, placed));
    auto want = decode_import_bytes(test::read_file_bytes(placed));
    ASSERT_TRUE(want) << want.error().display();
    const auto got = read_grid_pixels(store, doc->layers_state.layers[i].tiles, 300, 200).value();
    ASSERT_EQ(got.size(), want->pixels.size());
    // Opaque noise: no premultiplying touches it.
    std::size_t differing = 0;
    for (std::size_t k = 0; k < got.size(); ++k) differing += got[k] != want->pixels[k];
    EXPECT_EQ(differing, 0u);
  }
}

// A plain layer decodes straight into the part of the canvas its rectangle covers: wherever
// the rectangle lies, with or without a transparency channel, widened it is the layer the
// canvas layout reads.
TEST(PsdBounds, PlainLayersDecodeWithinTheirRectangleWhereverItLies) {
  constexpr std::uint32_t w = 20, h = 12;
  struct Case {
    const char* what;
    std::int32_t top, left, bottom, right;
  };
  const Case cases[] = {{"inside", 2, 3, 7, 11},       {"past the top left", -4, -6, 5, 4},
                        {"past the bottom right", 8, 15, 19, 27}, {"over the whole canvas", -1, -1, 13, 21},
                        {"outside", 30, 40, 33, 44},   {"empty", 5, 5, 5, 9}};
  for (const Case& c : cases)
    for (const bool alpha : {true, false}) {
      SCOPED_TRACE(fmt::format("{}, alpha {}", c.what, alpha));
      HandLayer l{c.top, c.left, c.bottom, c.right};
      l.name = "Plain";
      const std::size_t n = std::size_t(std::max(0, c.bottom - c.top)) * std::size_t(std::max(0, c.right - c.left));
      for (std::int16_t id : {0, 1, 2, -1}) {
        if (id == -1 && !alpha) continue;
        Bytes samples(n);
        for (std::size_t k = 0; k < n; ++k) samples[k] = std::uint8_t(id == -1 ? (k * 29) & 0xFF : k * 11 + id * 70);
        l.channels.push_back({id, raw_channel(samples)});
      }
      const Bytes file = file_of(header(w, h, alpha ? 4 : 3, 8, 3), section_of(layer_info({l})), {0, 0});
      auto wide = read_psd_document(file, {}, 0, PsdLayout::Canvas);
      auto kept = read_psd_document(file, {}, 0, PsdLayout::Bounds);
      ASSERT_TRUE(wide) << wide.error();
      ASSERT_TRUE(kept) << kept.error();
      ASSERT_EQ(kept->tree.layers.size(), 1u);
      PsdImportLayer got = kept->tree.layers[0];
      ASSERT_TRUE(got.bounds);
      EXPECT_LE(got.pixels.size(), std::max<std::size_t>(n, 1) * 4) << "no more than the rectangle";
      ASSERT_TRUE(widen_psd_layer(got, w, h));
      const auto& want = wide->tree.layers[0].pixels;
      ASSERT_EQ(got.pixels.size(), want.size());
      for (std::size_t i = 0; i < want.size(); i += 4) {
        ASSERT_EQ(got.pixels[i + 3], want[i + 3]) << "alpha of pixel " << i / 4;
        if (want[i + 3] != 0) ASSERT_TRUE(std::equal(&want[i], &want[i + 3], &got.pixels[i])) << "pixel " << i / 4;
      }
    }
}

TEST(PsdBounds, PlanesCropToWhatTheyShowAndWidenBack) {
  // A layer's pixels to their alpha; a mask to the pixels that differ from those around them.
  constexpr std::uint32_t w = 5, h = 4;
  PsdImportLayer layer;
  layer.pixels.assign(std::size_t{w} * h * 4, 9);  // colour without alpha is nothing kept
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) layer.pixels[i * 4 + 3] = 0;
  layer.pixels[(1 * w + 1) * 4 + 3] = 200;
  layer.pixels[(2 * w + 3) * 4 + 3] = 50;
  layer.mask = PsdMaskPlane{std::vector<std::uint8_t>(std::size_t{w} * h, 0), true};
  layer.mask->plane[3 * w + 4] = 77;
  crop_psd_layer(layer, w, h);
  ASSERT_TRUE(layer.bounds);
  EXPECT_EQ(*layer.bounds, (PsdPlaneBounds{1, 1, 3, 2}));
  EXPECT_EQ(layer.pixels.size(), 3u * 2 * 4);
  ASSERT_TRUE(layer.mask->bounds);
  EXPECT_EQ(*layer.mask->bounds, (PsdPlaneBounds{4, 3, 1, 1}));
  EXPECT_EQ(layer.mask->outside, 0);
  EXPECT_EQ(psd_alpha_at(layer, 3, 2, w), 50);
  EXPECT_EQ(psd_alpha_at(layer, 0, 0, w), 0);
  EXPECT_EQ(psd_mask_at(*layer.mask, 4, 3, w), 77);
  EXPECT_EQ(psd_mask_at(*layer.mask, 0, 3, w), 0);
  ASSERT_TRUE(widen_psd_layer(layer, w, h));
  EXPECT_FALSE(layer.bounds);
  ASSERT_EQ(layer.pixels.size(), std::size_t{w} * h * 4);
  EXPECT_EQ(layer.pixels[(1 * w + 1) * 4 + 3], 200);
  EXPECT_EQ(layer.pixels[(1 * w + 1) * 4], 9);
  EXPECT_EQ(layer.mask->plane[3 * w + 4], 77);
  EXPECT_EQ(layer.mask->plane[0], 0);

  // Nothing shows: no pixels at all; everything shows: the plane stays as it was.
  PsdImportLayer empty;
  empty.pixels.assign(std::size_t{w} * h * 4, 0);
  crop_psd_layer(empty, w, h);
  EXPECT_TRUE(empty.pixels.empty());
  EXPECT_EQ(*empty.bounds, PsdPlaneBounds{});
  PsdImportLayer full;
  full.pixels.assign(std::size_t{w} * h * 4, 255);
  crop_psd_layer(full, w, h);
  EXPECT_FALSE(full.bounds);
  EXPECT_EQ(full.pixels.size(), std::size_t{w} * h * 4);
}

// Round shapes (a disc, a ring, a lone pixel at a middle row's end) reach furthest left and
// right on rows between their first and last: the bounds are the whole box, found by looking
// at every pixel, and widening the cut plane gives back the plane it was cut from, for a
// layer's alpha and a mask alike.
TEST(PsdBounds, RoundShapesKeepTheirWidestMiddleRows) {
  constexpr std::uint32_t w = 23, h = 17;
  struct Shape {
    const char* name;
    bool (*inside)(int x, int y);
  };
  const Shape shapes[] = {
      {"disc", [](int x, int y) { return (x - 11) * (x - 11) + (y - 8) * (y - 8) <= 36; }},
      {"disc off centre", [](int x, int y) { return (x - 16) * (x - 16) + (y - 6) * (y - 6) <= 20; }},
      {"ring", [](int x, int y) {
         const int d = (x - 10) * (x - 10) + (y - 9) * (y - 9);
         return d <= 49 && d >= 16;
       }},
      {"middle row's right end", [](int x, int y) { return (x == 5 && (y == 3 || y == 12)) || (x == 19 && y == 8); }},
      {"middle row's left end", [](int x, int y) { return (x == 15 && (y == 2 || y == 14)) || (x == 1 && y == 9); }},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::uint32_t left = w, top = h, right = 0, bottom = 0;
    PsdImportLayer layer;
    layer.pixels.assign(std::size_t{w} * h * 4, 0);
    layer.mask = PsdMaskPlane{std::vector<std::uint8_t>(std::size_t{w} * h, 255), true};
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        if (!shape.inside(int(x), int(y))) continue;
        const std::size_t i = std::size_t(y) * w + x;
        layer.pixels[i * 4] = std::uint8_t(x * 11);
        layer.pixels[i * 4 + 3] = std::uint8_t(1 + (x * 7 + y * 3) % 254);
        layer.mask->plane[i] = std::uint8_t((x * 5 + y) % 200);
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
      }
    const std::vector<std::uint8_t> pixels = layer.pixels, mask = layer.mask->plane;
    crop_psd_layer(layer, w, h);
    const PsdPlaneBounds box{left, top, right - left, bottom - top};
    ASSERT_TRUE(layer.bounds);
    EXPECT_EQ(*layer.bounds, box);
    ASSERT_TRUE(layer.mask->bounds);
    EXPECT_EQ(*layer.mask->bounds, box);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        ASSERT_EQ(psd_alpha_at(layer, x, y, w), pixels[(std::size_t(y) * w + x) * 4 + 3]) << x << ", " << y;
        ASSERT_EQ(psd_mask_at(*layer.mask, x, y, w), mask[std::size_t(y) * w + x]) << x << ", " << y;
      }
    ASSERT_TRUE(widen_psd_layer(layer, w, h));
    EXPECT_EQ(layer.pixels, pixels);
    EXPECT_EQ(layer.mask->plane, mask);
  }
}

// Blend If ranges for the tones beneath read the layers beneath a band of rows at a time, and
// those layers keep waiting to be made into tiles as they decode: they are never held whole.
// The canvas spans several bands, with a ramp beneath that crosses the cut in each and a
// translucent PackBits patch in stripes at an offset; a hole beneath in the last band, or a damaged row
// in the patch, is met as when the layers were read whole.
TEST(PsdBounds, RangesForTheTonesBeneathReadTheLayersBeneathByBands) {
  constexpr std::int32_t kWidth = 256, kHeight = 700;
  constexpr std::int32_t kTop = 150, kLeft = 40, kBottom = 520, kRight = 200;
  enum Fault { None, Hole, Damaged };
  const auto file = [&](Fault fault) {
    HandLayer ramp{0, 0, kHeight, kWidth};
    ramp.name = "Ramp";
    Bytes grey(std::size_t(kWidth) * kHeight), alpha(grey.size(), 255);
    for (std::size_t y = 0; y < std::size_t(kHeight); ++y)
      std::fill_n(grey.begin() + std::ptrdiff_t(y * kWidth), kWidth, std::uint8_t(y % 256));
    if (fault == Hole) alpha[690 * kWidth + 9] = 0;
    ramp.channels = {{-1, raw_channel(alpha)}, {0, raw_channel(grey)}, {1, raw_channel(grey)}, {2, raw_channel(grey)}};
    HandLayer patch{kTop, kLeft, kBottom, kRight};
    patch.name = "Patch";
    patch.opacity = 128;  // black at half strength: every tone beneath falls under the cut
    // In stripes of ten rows, so that a row read from the wrong place shows.
    const std::vector<Bytes> dark(std::size_t(kBottom - kTop), Bytes(std::size_t(kRight - kLeft), 0));
    std::vector<Bytes> stripes = dark;
    for (std::size_t r = 0; r < stripes.size(); ++r) std::ranges::fill(stripes[r], r / 10 % 2 ? 0 : 255);
    for (std::int16_t id : {-1, 0, 1, 2}) patch.channels.push_back({id, packbits_channel(id == -1 ? stripes : dark)});
    // Row 300's literal stretch claims a byte more (each row packs to 83 bytes).
    if (fault == Damaged) patch.channels[2].second[2 + 2 * dark.size() + 300 * 83] += 1;
    HandLayer over{0, 0, kHeight, kWidth};
    over.name = "Over";
    for (std::int16_t id : {-1, 0, 1, 2}) over.channels.push_back({id, raw_channel(Bytes(grey.size(), id == -1 ? 255 : 90))});
    // Its own grey whole, the grey beneath cut hard at 128, every other pair whole.
    for (int pair = 0; pair < 5; ++pair)
      for (const Bytes& r : {Bytes{0, 0, 255, 255}, pair == 0 ? Bytes{128, 128, 255, 255} : Bytes{0, 0, 255, 255}})
        over.blend_ranges.insert(over.blend_ranges.end(), r.begin(), r.end());
    return file_of(header(kWidth, kHeight, 4, 8, 3), section_of(layer_info({ramp, patch, over})), {0, 0});
  };
  for (const Fault fault : {None, Hole, Damaged}) {
    SCOPED_TRACE(int(fault));
    const Bytes bytes = file(fault);
    auto store = make_tile_store(nullptr, 64);
    std::size_t waiting = 0;
    std::vector<std::string> notes[2];
    const auto open = [&](PsdPixels when, std::vector<std::string>& notes) -> std::expected<LoadedDocument, std::string> {
      Bytes copy = bytes;
      auto import = read_psd_bytes(copy, 0, PsdLayout::Bounds, PsdSource::Spent, when);
      if (!import) return std::unexpected(import.error());
      if (when == PsdPixels::Later)
        for (const ImportedLayer& l : import->layers) waiting += l.later_rows != nullptr;
      notes = import->notes;
      return build_layered_document(store, std::move(*import), "a.psd");
    };
    auto now = open(PsdPixels::Now, notes[0]);
    auto later = open(PsdPixels::Later, notes[1]);
    if (fault == Damaged) {
      ASSERT_FALSE(now);
      ASSERT_FALSE(later) << "a damaged layer beneath fails the open";
      EXPECT_EQ(later.error(), now.error());
      EXPECT_TRUE(now.error().starts_with("PSD layer PackBits row 301: ")) << now.error();
      continue;
    }
    ASSERT_TRUE(now) << now.error();
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(waiting, 2u) << "the ramp and the patch wait until they are built";
    EXPECT_EQ(notes[1], notes[0]);
    const auto want = document_planes(store, *now), got = document_planes(store, *later);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "plane " << i;
    const auto over = std::ranges::find(later->layers_state.layers, std::string("Over"), &Layer::name);
    ASSERT_NE(over, later->layers_state.layers.end());
    if (fault == Hole) {
      EXPECT_FALSE(over->mask) << "what lies beneath the hole is not said";
      EXPECT_TRUE(std::ranges::any_of(notes[1], [](const std::string& n) { return n.contains("came in blending every tone"); }))
          << ::testing::PrintToString(notes[1]);
      continue;
    }
    ASSERT_TRUE(over->mask);
    const auto mask = read_grid_mask_plane(store, over->mask->tiles, later->width, later->height).value();
    std::size_t wrong = 0;
    for (std::int32_t y = 0; y < kHeight; ++y)
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const bool patched = y >= kTop && y < kBottom && x >= kLeft && x < kRight && (y - kTop) / 10 % 2 == 0;
        wrong += mask[std::size_t(y) * kWidth + x] != (y % 256 >= 128 && !patched ? 255 : 0);
      }
    EXPECT_EQ(wrong, 0u);
  }
}

}  // namespace
}  // namespace quoril
