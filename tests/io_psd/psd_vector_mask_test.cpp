// Vector masks in PSD files: path records, the block written and read back, every refusal
// of the reader, and a whole document whose masked layer keeps its path and painted mask.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <limits>
#include <optional>
#include <string>

#include "descriptor/big_endian_out.h"
#include "io/psd/psd_fill_render.h"
#include "io/psd/psd_reader.h"
#include "io/psd/psd_vector_mask.h"
#include "io/psd/psd_writer.h"
#include "tiles/tile_store.h"
#include "document/layers.h"
#include "io/raster/document_export.h"
#include "io/raster/layered_export.h"
#include "io/raster/layered_import.h"
#include "io/raster/psd_import.h"
#include "io/raster/psd_vector_mask_model.h"
#include "vector/vector_mask.h"
#include "support/text_bytes.h"
#include "io_psd/hand_psd.h"

namespace quoril {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::be32;

// Knots travel in 8.24 fixed point of the canvas size: a few millionths of a pixel move.
void expect_same_paths(const std::vector<PsdPathSubpath>& a, const std::vector<PsdPathSubpath>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t s = 0; s < a.size(); ++s) {
    EXPECT_EQ(a[s].closed, b[s].closed);
    ASSERT_EQ(a[s].anchors.size(), b[s].anchors.size());
    for (std::size_t i = 0; i < a[s].anchors.size(); ++i) {
      const PsdPathAnchor &p = a[s].anchors[i], &q = b[s].anchors[i];
      EXPECT_EQ(p.linked, q.linked);
      for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(p.in_handle[k], q.in_handle[k], 1e-3);
        EXPECT_NEAR(p.pos[k], q.pos[k], 1e-3);
        EXPECT_NEAR(p.out_handle[k], q.out_handle[k], 1e-3);
      }
    }
  }
}

PsdPathAnchor corner(float x, float y) { return {{x, y}, {x, y}, {x, y}, false}; }

// A closed rectangle, unioned.
PsdVectorMask rectangle_mask(float x0, float y0, float x1, float y1) {
  PsdVectorMask m;
  m.subpaths.push_back({{corner(x0, y0), corner(x1, y0), corner(x1, y1), corner(x0, y1)}, true});
  m.component_ops = {1};
  m.record_words = {1};
  m.subpath_ids = {7};
  return m;
}

// A layer whose mask is the rendering of a rectangle path, with a switched-off painted mask.
PsdWriterLayer masked_layer(std::uint32_t w, std::uint32_t h) {
  PsdWriterLayer layer;
  layer.name = "Masked";
  layer.rgba = Bytes(w * h * 4, 180);
  layer.bottom = h;
  layer.right = w;
  layer.mask = Bytes(w * h, 0);
  for (std::uint32_t y = 1; y < 4; ++y)
    for (std::uint32_t x = 2; x < 6; ++x) layer.mask[y * w + x] = 255;
  layer.vector_mask = rectangle_mask(2, 1, 6, 4);
  layer.painted_mask = Bytes(w * h, 77);
  layer.painted_mask_disabled = true;
  return layer;
}

// Hand-made blocks: the header, then records.
Bytes block_of(std::uint32_t version, std::uint32_t flags, std::initializer_list<Bytes> records) {
  Bytes out;
  put32(out, version);
  put32(out, flags);
  for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}
Bytes record(std::uint8_t selector, Bytes data = {}) {
  Bytes out;
  write_psd_path_record(out, selector, data);
  return out;
}
Bytes length_record(std::uint16_t knots, bool closed = true, std::uint16_t op = 1, std::uint16_t word = 1) {
  Bytes d;
  put16(d, knots);
  put16(d, op);
  put16(d, word);
  return record(closed ? 0 : 3, d);
}
Bytes knot(std::uint8_t selector, std::int32_t v = 0, std::int32_t h = 0) {
  Bytes d;
  for (int i = 0; i < 3; ++i) {
    put32(d, static_cast<std::uint32_t>(v));
    put32(d, static_cast<std::uint32_t>(h));
  }
  return record(selector, d);
}

TEST(PsdVectorMask, PathRecordsAreTwentySixBytes) {
  EXPECT_EQ(record(6), Bytes({0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const Bytes initial = record(8, {0, 1});
  EXPECT_EQ(initial.size(), 26u);
  EXPECT_EQ(Bytes(initial.begin(), initial.begin() + 4), (Bytes{0, 8, 0, 1}));
  const Bytes full = record(1, Bytes(24, 9));
  EXPECT_EQ(full.size(), 26u);
  EXPECT_EQ(full.back(), 9);
}

TEST(PsdVectorMask, WrittenMasksReadBackAndKnotsLandOnTheCanvas) {
  PsdVectorMask m = rectangle_mask(250, 300, 750, 450);
  m.subpaths.push_back({{{{10, 20}, {40, 20}, {70, 20}, true}, corner(40, 90)}, false});
  m.component_ops.push_back(2);
  m.record_words.push_back(1);
  m.subpath_ids.push_back(0x01020304);
  m.flags = 5;
  m.initial_fill = true;
  const auto block = encode_psd_vector_mask(m, 1000, 600);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size(), 8 + 26 * (2 + 1 + 4 + 1 + 2) + 2u);
  EXPECT_EQ(be32(*block, 0), 3u);
  EXPECT_EQ(be32(*block, 4), 5u);
  // The first knot: one half down (8,388,608), one quarter across (4,194,304).
  const std::size_t first_knot = 8 + 26 * 3;
  EXPECT_EQ((*block)[first_knot + 1], 2) << "closed corner";
  EXPECT_EQ(be32(*block, first_knot + 2 + 8), 8'388'608u);
  EXPECT_EQ(be32(*block, first_knot + 2 + 12), 4'194'304u);
  EXPECT_EQ((*block)[8 + 26 * 7 + 1], 3) << "open subpath";
  EXPECT_EQ((*block)[8 + 26 * 8 + 1], 4) << "open linked knot";

  auto read = read_psd_vector_mask(*block, 1000, 600);
  ASSERT_TRUE(read) << read.error();
  expect_same_paths(read->subpaths, m.subpaths);
  EXPECT_EQ(read->component_ops, m.component_ops);
  EXPECT_EQ(read->subpath_ids, m.subpath_ids);
  EXPECT_EQ(read->flags, 5u);
  EXPECT_TRUE(read->initial_fill);

  // The transform applies before the coordinates are normalised.
  PsdVectorMask moved = rectangle_mask(0, 0, 10, 10);
  moved.transform = {2, 0, 0, 2, 100, 50};
  auto back = read_psd_vector_mask(*encode_psd_vector_mask(moved, 1000, 600), 1000, 600);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->subpaths[0].anchors[2].pos[0], 120, 1e-3);
  EXPECT_NEAR(back->subpaths[0].anchors[2].pos[1], 70, 1e-3);
}

TEST(PsdVectorMask, MasksOutsideTheFormatAreNotWritten) {
  const auto with = [](auto change) {
    PsdVectorMask m = rectangle_mask(0, 0, 10, 10);
    change(m);
    return encode_psd_vector_mask(m, 100, 100).has_value();
  };
  EXPECT_TRUE(with([](PsdVectorMask&) {}));
  EXPECT_FALSE(with([](PsdVectorMask& m) { m.subpaths.clear(); }));
  EXPECT_FALSE(with([](PsdVectorMask& m) { m.component_ops = {4}; }));
  EXPECT_TRUE(with([](PsdVectorMask& m) { m.record_words = {2}; }));
  EXPECT_FALSE(with([](PsdVectorMask& m) { m.component_ops = {kPsdPathContinues}; }));
  EXPECT_FALSE(with([](PsdVectorMask& m) { m.subpath_ids.clear(); }));
  EXPECT_FALSE(with([](PsdVectorMask& m) { m.flags = 8; }));
  EXPECT_FALSE(with([](PsdVectorMask& m) { m.subpaths[0].anchors[1].pos[0] = 127 * 100; }));
  EXPECT_TRUE(with([](PsdVectorMask& m) { m.subpaths[0].anchors[1].pos[0] = 126 * 100; }));
  EXPECT_FALSE(with([](PsdVectorMask& m) { m.subpaths[0].anchors[0].out_handle[1] = std::numeric_limits<float>::quiet_NaN(); }));
  EXPECT_FALSE(with([](PsdVectorMask& m) {
    m.subpaths.assign(kPsdVectorMaskSubpathsMax + 1, m.subpaths[0]);
    m.component_ops.assign(m.subpaths.size(), 1);
    m.record_words.assign(m.subpaths.size(), 1);
    m.subpath_ids.assign(m.subpaths.size(), 0);
  }));
  EXPECT_FALSE(with([](PsdVectorMask& m) { m.subpaths[0].anchors.assign(kPsdVectorMaskKnotsPerSubpathMax + 1, corner(1, 1)); }));
  EXPECT_FALSE(encode_psd_vector_mask(rectangle_mask(0, 0, 1, 1), 0, 10));
}

// A closed square over columns x0..x1 of an 8 x 2 canvas, as one component `op`.
Bytes square_records(int x0, int x1, std::uint16_t op, bool closed = true) {
  Bytes out = length_record(4, closed, op);
  const auto h = [](int x) { return static_cast<std::int32_t>(x * (1 << 24) / 8); };
  for (const auto& [v, x] : std::array<std::pair<std::int32_t, int>, 4>{{{0, x0}, {0, x1}, {1 << 24, x1}, {1 << 24, x0}}}) {
    const Bytes k = knot(closed ? 2 : 5, v, h(x));
    out.insert(out.end(), k.begin(), k.end());
  }
  return out;
}

// What Photoshop writes beside the published records: a subpath continuing the component
// before it, a record word other than 1, a path with no components that starts filled, an
// open subpath (filled as if closed).
TEST(PsdVectorMask, PhotoshopsOwnPathFormsReadAndDraw) {
  const Bytes fill = record(6), filled = record(8, {0, 1});
  const Bytes left = square_records(0, 4, 1), middle = square_records(2, 6, 3),
              right = square_records(6, 8, kPsdPathContinues);
  auto read = read_psd_vector_mask(block_of(3, 0, {fill, left, middle, right}), 8, 2);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->subpaths.size(), 3u);
  // The intersection takes the middle and right squares as one shape: columns 2..3 remain.
  const auto drawn = rasterize_psd_vector_mask(*read, 8, 2);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(*drawn, (Bytes{0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0}));
  const auto again = encode_psd_vector_mask(*read, 8, 2);
  ASSERT_TRUE(again);
  EXPECT_EQ(read_psd_vector_mask(*again, 8, 2)->component_ops, (std::vector<std::uint16_t>{1, 3, kPsdPathContinues}));

  Bytes worded = length_record(1, true, 1, 2);
  const Bytes k = knot(2);
  worded.insert(worded.end(), k.begin(), k.end());
  auto words = read_psd_vector_mask(block_of(3, 0, {fill, worded}), 8, 2);
  ASSERT_TRUE(words) << words.error();
  EXPECT_EQ(words->record_words, (std::vector<std::uint16_t>{2}));
  EXPECT_EQ(read_psd_vector_mask(*encode_psd_vector_mask(*words, 8, 2), 8, 2)->record_words, words->record_words);

  auto empty = read_psd_vector_mask(block_of(3, 0, {fill, filled}), 8, 2);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->subpaths.empty());
  EXPECT_EQ(*rasterize_psd_vector_mask(*empty, 8, 2), Bytes(16, 255));

  auto open = read_psd_vector_mask(block_of(3, 0, {fill, square_records(0, 4, 1, false)}), 8, 2);
  ASSERT_TRUE(open) << open.error();
  EXPECT_EQ(*rasterize_psd_vector_mask(*open, 8, 2), (Bytes{255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0}));
}

TEST(PsdVectorMask, BadBlocksAreRefusedWithTheirReason) {
  const Bytes fill = record(6);
  struct Case {
    Bytes block;
    std::string message;
  };
  Bytes trailing = block_of(3, 0, {fill, length_record(1), knot(2)});
  trailing.push_back(0);
  Bytes nonzero_tail = block_of(3, 0, {fill, length_record(1), knot(2)});
  nonzero_tail.insert(nonzero_tail.end(), {0, 1});
  Bytes reserved = length_record(1);
  reserved[20] = 1;
  const Case cases[] = {
      {Bytes(7, 0), "the vector-mask block is shorter than its 8-byte header"},
      {block_of(2, 0, {}), "unsupported vector-mask version 2"},
      {block_of(3, 9, {}), "unsupported vector-mask flags 0x00000009"},
      {trailing, "the vector-mask block has an invalid 1-byte trailing fragment"},
      {nonzero_tail, "the vector-mask block has an invalid 2-byte trailing fragment"},
      {block_of(3, 0, {}), "the vector-mask block has no fill-rule record"},
      {block_of(3, 0, {fill}), "the vector-mask block has no subpaths and no initial fill"},
      {block_of(3, 0, {fill, length_record(2), knot(2), length_record(1)}),
       "a new subpath starts after only 1 of 2 declared knots"},
      {block_of(3, 0, {fill, length_record(0)}), "a vector-mask subpath declares zero knots"},
      {block_of(3, 0, {fill, length_record(8193)}), "a vector-mask subpath declares 8193 knots; the safe limit is 8192"},
      {block_of(3, 0, {fill, reserved}), "the vector-mask subpath-length record has non-zero reserved bytes"},
      {block_of(3, 0, {fill, length_record(1, true, 4)}), "unsupported vector-mask component operation 4"},
      {block_of(3, 0, {fill, length_record(1, true, 0xFFFF)}), "unsupported vector-mask component operation 65535"},
      {block_of(3, 0, {fill, knot(1)}), "Bezier-knot selector 1 appears before a subpath length record"},
      {block_of(3, 0, {fill, length_record(1, false), knot(2)}), "Bezier-knot selector 2 does not match its open subpath"},
      {block_of(3, 0, {length_record(1), fill}), "the fill-rule record interrupts a declared subpath"},
      {block_of(3, 0, {fill, fill}), "the vector-mask block repeats its fill-rule record"},
      {block_of(3, 0, {record(6, {0, 1})}), "the vector-mask fill-rule record has non-zero reserved bytes"},
      {block_of(3, 0, {length_record(1), record(8)}), "the initial-fill record interrupts a declared subpath"},
      {block_of(3, 0, {record(8), record(8)}), "the vector-mask block repeats its initial-fill record"},
      {block_of(3, 0, {record(8, {0, 2})}), "the vector-mask initial-fill record is malformed"},
      {block_of(3, 0, {fill, record(7)}), "unsupported vector-mask path selector 7"},
      {block_of(3, 0, {fill, record(9)}), "unsupported vector-mask path selector 9"},
      {block_of(3, 0, {fill, length_record(3), knot(1)}), "the vector-mask block ends after only 1 of 3 declared knots"},
  };
  for (const Case& c : cases) {
    auto read = read_psd_vector_mask(c.block, 100, 100);
    ASSERT_FALSE(read) << c.message;
    EXPECT_EQ(read.error(), c.message);
  }
  // Knot totals: four subpaths of 8,000 fit, the fifth passes 32,768.
  Bytes many = block_of(3, 0, {fill});
  for (int s = 0; s < 5; ++s) {
    const Bytes l = length_record(8000);
    many.insert(many.end(), l.begin(), l.end());
    if (s < 4)
      for (int k = 0; k < 8000; ++k) {
        const Bytes n = knot(2);
        many.insert(many.end(), n.begin(), n.end());
      }
  }
  EXPECT_EQ(read_psd_vector_mask(many, 10, 10).error(), "the vector-mask block exceeds the safe limit of 32768 knots");
  Bytes two_zero = block_of(3, 0, {fill, length_record(1), knot(2)});
  two_zero.insert(two_zero.end(), {0, 0});
  EXPECT_TRUE(read_psd_vector_mask(two_zero, 10, 10));
}

// The mask data of a layer with a written vector mask: the plain 24 bytes, the 28 bytes with a
// feather, the 36 bytes with the painted mask's own fields.
TEST(PsdVectorMask, MaskDataDescribesThePathAndThePaintedMask) {
  constexpr std::uint32_t w = 4, h = 2;
  struct Case {
    std::optional<double> feather;
    bool density_enabled;
    std::uint8_t density;
    bool painted;
    std::size_t mask_length;
    std::uint8_t flags;
  };
  const Case cases[] = {
      {std::nullopt, true, 255, false, 20, 0},
      {2.5, false, 255, false, 28, 8 + 16},
      {std::nullopt, false, 0, true, 36, 8},
      {1.0, true, 128, true, 36 + 1 + 1 + 8 + 2, 8 + 16},
  };
  for (const Case& c : cases) {
    PsdWriterLayer layer;
    layer.name = "V";
    layer.mask = Bytes(w * h, 200);
    layer.vector_mask = rectangle_mask(0, 0, 2, 2);
    layer.vector_mask->feather = c.feather;
    layer.vector_mask->density_enabled = c.density_enabled;
    layer.vector_mask->density = c.density;
    if (c.painted) layer.painted_mask = Bytes(w * h, 100);
    const std::vector<PsdSectionRecord> records{layer};
    Bytes out;
    ASSERT_TRUE(write_psd_layer_section(out, records, w, h));
    const std::string text(out.begin(), out.end());
    const std::size_t channels = c.painted ? 6 : 5;
    EXPECT_EQ(out[10 + 16 + 1], channels);
    const std::size_t extra = 10 + 16 + 2 + 6 * channels + 12;
    const std::size_t mask_at = extra + 4;
    EXPECT_EQ(be32(out, mask_at), c.mask_length) << c.mask_length;
    EXPECT_EQ(out[mask_at + 4 + 16 + 1], c.flags) << c.mask_length;
    EXPECT_NE(text.find("8BIMvmsk"), std::string::npos);
  }
  // Without a mask plane no path is written; a path the format cannot hold leaves the plain form.
  PsdWriterLayer bare;
  bare.vector_mask = rectangle_mask(0, 0, 2, 2);
  PsdWriterLayer unwritable = bare;
  unwritable.mask = Bytes(w * h, 1);
  unwritable.painted_mask = Bytes(w * h, 1);
  unwritable.vector_mask->flags = 9;
  unwritable.vector_mask->feather = 3.0;
  for (const PsdWriterLayer& layer : {bare, unwritable}) {
    Bytes out;
    ASSERT_TRUE(write_psd_layer_section(out, std::vector<PsdSectionRecord>{layer}, w, h));
    EXPECT_EQ(std::string(out.begin(), out.end()).find("vmsk"), std::string::npos);
  }
}

// A whole document: the masked layer comes back with its path, its painted mask (channel
// -3, enabled or not as written) and Photoshop-style effective mask; text and effects
// blocks ride along in the record.
TEST(PsdVectorMask, DocumentsKeepPathsAndPaintedMasks) {
  constexpr std::uint32_t w = 8, h = 6;
  PsdWriterLayer layer = masked_layer(w, h);
  layer.effects_block = {0, 0, 0, 0, 0, 0, 0, 16};
  layer.text_block = {1, 2};
  const std::vector<PsdSectionRecord> records{layer};
  auto file = write_psd_document(w, h, 72.0f, {}, records, Bytes(w * h * 4, 255));
  ASSERT_TRUE(file) << file.error();
  const std::string text(file->begin(), file->end());
  const std::size_t vmsk = text.find("8BIMvmsk"), tysh = text.find("8BIMTySh"), lfx2 = text.find("8BIMlfx2");
  ASSERT_NE(vmsk, std::string::npos);
  EXPECT_LT(vmsk, tysh);
  EXPECT_LT(tysh, lfx2);
  auto doc = read_psd_document(*file);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.layers.size(), 1u);
  const PsdImportLayer& back = doc->tree.layers[0];
  ASSERT_TRUE(back.vector_mask);
  expect_same_paths(back.vector_mask->subpaths, layer.vector_mask->subpaths);
  ASSERT_TRUE(back.mask);
  EXPECT_EQ(back.mask->plane, layer.mask);
  ASSERT_TRUE(back.painted_mask);
  EXPECT_EQ(back.painted_mask->plane, layer.painted_mask);
  EXPECT_FALSE(back.painted_mask->enabled);

  // A broken path keeps the stored mask and says why.
  std::string broken = text;
  broken[vmsk + 12 + 3] = 4;  // version 4
  auto bad = read_psd_document(Bytes(broken.begin(), broken.end()));
  ASSERT_TRUE(bad) << bad.error();
  EXPECT_FALSE(bad->tree.layers[0].vector_mask);
  EXPECT_TRUE(bad->tree.layers[0].mask);
  bool noted = false;
  for (const std::string& n : bad->notes) noted = noted || n.find("unsupported vector-mask version 4") != std::string::npos;
  EXPECT_TRUE(noted);
}

// Opened as a document, the masked layer's path is its editable vector mask (smooth knots
// smooth, corners corners) beside the stored rendering and painted mask; exported again, the
// same path, rendering and painted mask are written.
TEST(PsdVectorMask, OpenedDocumentsKeepTheEditablePathAndExportItAgain) {
  constexpr std::uint32_t w = 8, h = 6;
  PsdWriterLayer layer = masked_layer(w, h);
  layer.vector_mask->subpaths[0].anchors[1] = {{5, 0.5f}, {6, 1}, {6.5f, 1.5f}, true};
  layer.vector_mask->flags = 1;
  layer.vector_mask->initial_fill = true;
  const std::vector<PsdSectionRecord> records{layer};
  auto file = write_psd_document(w, h, 72.0f, {}, records, Bytes(w * h * 4, 255));
  ASSERT_TRUE(file) << file.error();
  auto import = read_psd_bytes(*file);
  ASSERT_TRUE(import) << import.error();
  for (const std::string& note : import->notes) EXPECT_EQ(note.find("vector mask"), std::string::npos) << note;
  auto store = make_tile_store(nullptr, kMinCachePages);
  auto doc = build_layered_document(store, std::move(*import), "masked.psd");
  ASSERT_TRUE(doc) << doc.error();
  const Layer& opened = doc->layers_state.layers.at(0);
  ASSERT_TRUE(opened.vector_mask && opened.mask && opened.painted_mask);
  EXPECT_EQ(opened.vector_mask->path.name, "Vector Mask");
  const std::vector<AnchorKind> kinds{AnchorKind::Corner, AnchorKind::Smooth, AnchorKind::Corner, AnchorKind::Corner};
  ASSERT_EQ(opened.vector_mask->path.subpaths.size(), 1u);
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(opened.vector_mask->path.subpaths[0].anchors.at(i).kind, kinds[i]);
  EXPECT_EQ(opened.vector_mask->roles, layer.vector_mask->component_ops);
  EXPECT_EQ(opened.vector_mask->list_c, layer.vector_mask->subpath_ids);
  EXPECT_EQ(opened.vector_mask->value, 1u);
  EXPECT_TRUE(opened.vector_mask->flag);
  EXPECT_FALSE(opened.painted_mask->enabled);

  auto exported = render_psd_layer(doc->layers_state, 0, store, w, h);
  ASSERT_TRUE(exported) << exported.error();
  ASSERT_TRUE(exported->vector_mask);
  expect_same_paths(exported->vector_mask->subpaths, layer.vector_mask->subpaths);
  EXPECT_EQ(exported->vector_mask->flags, 1u);
  EXPECT_TRUE(exported->vector_mask->initial_fill);
  EXPECT_EQ(exported->mask, layer.mask);
  EXPECT_EQ(exported->painted_mask, layer.painted_mask);
  EXPECT_TRUE(exported->painted_mask_disabled);
  const std::vector<ExportLayerPixels> layers{*exported};
  auto again = build_psd_document({Bytes(w * h * 4, 255), w, h}, 72.0f, layers, {});
  ASSERT_TRUE(again) << again.error();
  auto back = read_psd_document(*again);
  ASSERT_TRUE(back) << back.error();
  const PsdImportLayer& reread = back->tree.layers.at(0);
  ASSERT_TRUE(reread.vector_mask && reread.painted_mask);
  expect_same_paths(reread.vector_mask->subpaths, layer.vector_mask->subpaths);
  EXPECT_EQ(reread.painted_mask->plane, layer.painted_mask);
}

// A layer whose only mask is its path, as this program writes it (the path's rendering in
// channel -2, no painted mask beside it), opens as it was saved however soft the path's edges:
// the stored rendering is its mask, no painted mask is found in it, and saved again it keeps
// that form.
TEST(PsdVectorMask, APathAloneAsWrittenHereOpensAsSaved) {
  constexpr std::uint32_t w = 8, h = 6;
  PsdWriterLayer layer;
  layer.name = "Path alone";
  layer.rgba = Bytes(w * h * 4, 180);
  layer.bottom = h;
  layer.right = w;
  layer.vector_mask = rectangle_mask(2.5f, 1, 6, 4.5f);
  auto rendering = rasterize_psd_vector_mask(*layer.vector_mask, w, h);
  ASSERT_TRUE(rendering);
  layer.mask = *rendering;
  ASSERT_TRUE(std::ranges::any_of(layer.mask, [](std::uint8_t v) { return v > 0 && v < 255; })) << "a soft edge";
  auto file = write_psd_document(w, h, 72.0f, {}, std::vector<PsdSectionRecord>{layer}, Bytes(w * h * 4, 255));
  ASSERT_TRUE(file) << file.error();
  auto read = read_psd_document(*file);
  ASSERT_TRUE(read) << read.error();
  const PsdImportLayer& back = read->tree.layers.at(0);
  ASSERT_TRUE(back.vector_mask && back.mask);
  EXPECT_EQ(back.mask->plane, layer.mask);
  EXPECT_FALSE(back.painted_mask);

  auto import = read_psd_bytes(*file);
  ASSERT_TRUE(import) << import.error();
  auto store = make_tile_store(nullptr, kMinCachePages);
  auto doc = build_layered_document(store, std::move(*import), "path.psd");
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_FALSE(doc->layers_state.layers.at(0).painted_mask);
  auto exported = render_psd_layer(doc->layers_state, 0, store, w, h);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(exported->mask, layer.mask);
  EXPECT_TRUE(exported->painted_mask.empty());
}

// A path moved as an object leaves with its knots where they show on the canvas.
TEST(PsdVectorMask, ThePathsOwnTransformIsAppliedOnExport) {
  VectorMask mask = vector_mask_from_psd(rectangle_mask(1, 1, 3, 2));
  mask.path.transform = {2, 0, 0, 1, 10, 5};
  const PsdVectorMask out = psd_vector_mask_from(mask);
  expect_same_paths(out.subpaths, rectangle_mask(12, 6, 16, 7).subpaths);
  EXPECT_EQ(out.subpath_ids, std::vector<std::uint32_t>{7});
}

constexpr std::uint32_t kSide = 8;

// An opaque layer of one colour over the canvas, its samples as deep as the document.
hand_psd::HandLayer solid_layer(std::string name, std::array<std::uint8_t, 3> rgb, std::uint16_t depth) {
  using namespace hand_psd;
  HandLayer l;
  l.bottom = l.right = kSide;
  const auto plane = [&](std::uint8_t v) {
    Bytes samples;
    for (std::uint32_t i = 0; i < kSide * kSide; ++i) {
      if (depth == 8) samples.push_back(v);
      else if (depth == 16) put16(samples, v * 257u);
      else put32(samples, v ? 0x3F800000u : 0u);
    }
    return raw_channel(samples);
  };
  l.channels.push_back({-1, plane(255)});
  for (std::int16_t id : {0, 1, 2}) l.channels.push_back({id, plane(rgb[std::size_t(id)])});
  l.name = std::move(name);
  return l;
}

hand_psd::HandLayer empty_record(std::string name, Bytes blocks, std::string key = "norm") {
  hand_psd::HandLayer l;
  for (std::int16_t id : {-1, 0, 1, 2}) l.channels.push_back({id, Bytes{0, 0}});
  l.name = std::move(name);
  l.blocks = std::move(blocks);
  l.key = std::move(key);
  return l;
}

// The document's composite, an 8 x 8 RGB file of `layers` at `depth` (deep layers in their own
// block of the section).
std::vector<std::uint8_t> composite_of(const std::vector<hand_psd::HandLayer>& layers, std::uint16_t depth,
                                       std::vector<std::string>* notes = nullptr) {
  using namespace hand_psd;
  Bytes section;
  if (depth == 8) {
    section = section_of(layer_info(layers));
  } else {
    put32(section, 0);
    put32(section, 0);
    const Bytes deep = section_block(depth == 16 ? "Lr16" : "Lr32", layer_info(layers));
    section.insert(section.end(), deep.begin(), deep.end());
  }
  auto import = read_psd_bytes(file_of(header(kSide, kSide, 3, depth, 3), section, {}));
  EXPECT_TRUE(import) << import.error();
  if (!import) return {};
  if (notes) *notes = import->notes;
  auto doc = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*import), "path.psd");
  EXPECT_TRUE(doc) << doc.error();
  if (!doc) return {};
  auto merged = composite_document_rgba(doc->layers_state, kSide, kSide, 0);
  EXPECT_TRUE(merged) << merged.error();
  return merged ? *merged : std::vector<std::uint8_t>{};
}

// A record may hold a path without its drawing in a mask channel (a deep document always does,
// an 8-bit one another program wrote may): the path alone then shapes the layer or the group it
// masks, inverted or switched off as it says, and an empty path hides what it masks.
TEST(PsdVectorMask, APathWithoutItsDrawingShapesTheLayerOrGroup) {
  using namespace hand_psd;
  enum class Holder { Layer, NormalGroup, PassThroughGroup };
  struct Case {
    std::uint16_t depth;
    Holder holder;
    std::uint32_t flags;  // the path's: 1 inverted, 4 switched off
    bool empty;
    const char* inside;   // a row across the canvas: 'r' the masked red, 'w' the white below
  };
  const Case cases[] = {
      {16, Holder::Layer, 0, false, "wwrrrrww"},          {32, Holder::Layer, 0, false, "wwrrrrww"},
      {32, Holder::NormalGroup, 0, false, "wwrrrrww"},    {32, Holder::PassThroughGroup, 0, false, "wwrrrrww"},
      {16, Holder::PassThroughGroup, 0, false, "wwrrrrww"},
      {32, Holder::Layer, 1, false, "rrwwwwrr"},          {32, Holder::PassThroughGroup, 1, false, "rrwwwwrr"},
      {32, Holder::Layer, 4, false, "rrrrrrrr"},          {32, Holder::NormalGroup, 4, false, "rrrrrrrr"},
      {32, Holder::Layer, 0, true, "wwwwwwww"},
      {8, Holder::Layer, 0, false, "wwrrrrww"},           {8, Holder::PassThroughGroup, 0, false, "wwrrrrww"},
      {8, Holder::Layer, 1, false, "rrwwwwrr"},           {8, Holder::Layer, 4, false, "rrrrrrrr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.depth << "-bit, holder " << int(c.holder) << ", flags " << c.flags
                                      << (c.empty ? ", empty path" : ""));
    PsdVectorMask path = hand_psd::square_path(2, 2, 6, 6);
    path.flags = c.flags;
    auto vmsk = encode_psd_vector_mask(path, kSide, kSide);
    ASSERT_TRUE(vmsk);
    // An empty path: the version, the flags, the fill rule record and an initial fill of nothing.
    if (c.empty) {
      vmsk->assign(8 + 2 * 26, 0);
      (*vmsk)[3] = 3;
      (*vmsk)[9] = 6;
      (*vmsk)[8 + 26 + 1] = 8;
    }
    const Bytes block = section_block("vmsk", *vmsk);
    std::vector<HandLayer> layers{solid_layer("White", {255, 255, 255}, c.depth)};
    HandLayer red = solid_layer("Red", {255, 0, 0}, c.depth);
    if (c.holder == Holder::Layer) {
      red.blocks = block;
      layers.push_back(red);
    } else {
      const std::string key = c.holder == Holder::PassThroughGroup ? "pass" : "norm";
      layers.push_back(empty_record("</Layer group>", divider(3)));
      layers.push_back(red);
      Bytes blocks = divider(1, key);
      blocks.insert(blocks.end(), block.begin(), block.end());
      layers.push_back(empty_record("Group", blocks, key));
    }
    std::vector<std::string> notes;
    const auto merged = composite_of(layers, c.depth, &notes);
    ASSERT_EQ(merged.size(), std::size_t{kSide} * kSide * 4);
    for (const std::string& note : notes) EXPECT_FALSE(note.contains("vector")) << note;
    std::string row;
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const std::uint8_t* p = &merged[(4 * kSide + x) * 4];
      row += p[0] == 255 && p[1] == 0 && p[2] == 0 ? 'r' : p[0] == 255 && p[1] == 255 && p[2] == 255 ? 'w' : '?';
    }
    EXPECT_EQ(row, c.inside);
  }
}


// A record whose mask data says its mask is the path's rendering, with the path's density or
// feather, may hold no channel with that rendering (a deep document's path always stands
// alone): the path then shapes the layer or group, with the density and feather the mask data
// gives it, whatever rectangle and default colour that data holds.
TEST(PsdVectorMask, APathWhoseRenderingTheFileLacksTakesTheMaskDatasDensityAndFeather) {
  using namespace hand_psd;
  // Mask data of the path's rendering with parameters: its rectangle, default colour 0, the
  // rendered and parameters flags, then the vector density (4) or feather (8).
  const auto mask_data = [](std::array<std::int32_t, 4> rect, std::optional<std::uint8_t> density,
                            std::optional<double> feather) {
    Bytes m;
    for (const std::int32_t v : rect) put32(m, static_cast<std::uint32_t>(v));
    m.insert(m.end(), {0, 0x18, std::uint8_t((density ? 4 : 0) | (feather ? 8 : 0))});
    if (density) m.push_back(*density);
    if (feather) put64(m, std::bit_cast<std::uint64_t>(*feather));
    while (m.size() % 4) m.push_back(0);
    return m;
  };
  struct Case {
    std::uint16_t depth;
    bool group;
    std::array<std::int32_t, 4> rect;
    std::optional<std::uint8_t> density;
    std::optional<double> feather;
  };
  const std::array<std::int32_t, 4> path_bounds{2, 2, 6, 6}, none{0, 0, 0, 0};
  const Case cases[] = {
      {32, false, path_bounds, 128, std::nullopt}, {16, false, path_bounds, 128, std::nullopt},
      {8, false, none, 128, std::nullopt},         {32, true, path_bounds, 128, std::nullopt},
      {32, false, path_bounds, std::nullopt, 1.5}, {8, false, none, std::nullopt, 1.5},
      {16, true, none, std::nullopt, 1.5},         {32, false, path_bounds, 128, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.depth << "-bit" << (c.group ? ", group" : "") << ", density "
                                      << int(c.density.value_or(255)) << ", feather " << c.feather.value_or(0));
    auto vmsk = encode_psd_vector_mask(square_path(2, 2, 6, 6), kSide, kSide);
    ASSERT_TRUE(vmsk);
    const Bytes block = section_block("vmsk", *vmsk);
    std::vector<HandLayer> layers{solid_layer("White", {255, 255, 255}, c.depth)};
    HandLayer red = solid_layer("Red", {255, 0, 0}, c.depth);
    if (!c.group) {
      red.blocks = block;
      red.mask = mask_data(c.rect, c.density, c.feather);
      layers.push_back(red);
    } else {
      layers.push_back(empty_record("</Layer group>", divider(3)));
      layers.push_back(red);
      Bytes blocks = divider(1, "norm");
      blocks.insert(blocks.end(), block.begin(), block.end());
      HandLayer group = empty_record("Group", blocks);
      group.mask = mask_data(c.rect, c.density, c.feather);
      layers.push_back(group);
    }
    std::vector<std::string> notes;
    const auto merged = composite_of(layers, c.depth, &notes);
    ASSERT_EQ(merged.size(), std::size_t{kSide} * kSide * 4);
    for (const std::string& note : notes) EXPECT_FALSE(note.contains("vector")) << note;
    // How much red shows across the middle row: 1 where green is 0, 0 where it is white.
    std::array<double, kSide> red_share{};
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const std::uint8_t* p = &merged[(4 * kSide + x) * 4];
      EXPECT_EQ(p[0], 255) << x;
      EXPECT_NEAR(p[1], p[2], 1) << x;
      red_share[x] = 1.0 - p[1] / 255.0;
    }
    // The density lets the red show half outside the path (0.5 in linear light is 188 encoded).
    const double outside = c.density ? 1.0 - 188 / 255.0 : 0.0;
    if (!c.feather) {
      for (std::uint32_t x = 0; x < kSide; ++x)
        EXPECT_NEAR(red_share[x], x >= 2 && x < 6 ? 1.0 : outside, 0.02) << x;
      continue;
    }
    // Feathered, the edge softens both ways, the same on either side: less than full inside it,
    // more than the outside beyond it, and rising towards the middle.
    for (std::uint32_t x = 0; x < kSide / 2; ++x) EXPECT_NEAR(red_share[x], red_share[kSide - 1 - x], 0.02) << x;
    EXPECT_LT(red_share[2], 0.95);
    EXPECT_GT(red_share[1], outside + 0.05);
    EXPECT_GT(red_share[0], outside - 0.01);
    EXPECT_LT(red_share[0], red_share[1]);
    EXPECT_LT(red_share[1], red_share[2]);
    EXPECT_LE(red_share[2], red_share[3]);
  }
}


// A path beside a painted mask that a deep document holds alone (the painted mask in channel
// -2, not flagged as the path's rendering, no channel -3): the layer shows through both, the
// path with its own density, the painted mask with its own or switched off; the path and the
// painted mask stay apart, and go out as both. An 8-bit file's channel -2 is shown as stored.
TEST(PsdVectorMask, APathBesideAPaintedMaskHeldAloneShowsThroughBoth) {
  using namespace hand_psd;
  struct Case {
    std::uint16_t depth;
    std::uint8_t mask_flags;                      // 2: the painted mask is switched off
    std::optional<std::uint8_t> user_density, vector_density;
    const char* row;                              // 'r' red, 'w' white, 'p' half red
  };
  const Case cases[] = {
      {32, 0, std::nullopt, std::nullopt, "wwrrwwww"}, {16, 0, std::nullopt, std::nullopt, "wwrrwwww"},
      {8, 0, std::nullopt, std::nullopt, "rrrrwwww"},  {32, 2, std::nullopt, std::nullopt, "wwrrrrww"},
      {32, 0, 128, std::nullopt, "wwrrppww"},          {8, 0, std::nullopt, 128, "rrrrwwww"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.depth << "-bit, flags " << int(c.mask_flags) << ", densities "
                                      << int(c.user_density.value_or(255)) << "/" << int(c.vector_density.value_or(255)));
    auto vmsk = encode_psd_vector_mask(square_path(2, 2, 6, 6), kSide, kSide);
    ASSERT_TRUE(vmsk);
    HandLayer red = solid_layer("Red", {255, 0, 0}, c.depth);
    red.blocks = section_block("vmsk", *vmsk);
    // The painted mask over the whole canvas: its left half shows, its right half hides.
    for (const std::uint32_t v : {0u, 0u, kSide, kSide}) put32(red.mask, v);
    const std::uint8_t parameters = (c.user_density ? 1 : 0) | (c.vector_density ? 4 : 0);
    red.mask.insert(red.mask.end(), {0, std::uint8_t(c.mask_flags | (parameters ? 16 : 0))});
    if (parameters) red.mask.push_back(parameters);
    if (c.user_density) red.mask.push_back(*c.user_density);
    if (c.vector_density) red.mask.push_back(*c.vector_density);
    while (red.mask.size() % 4) red.mask.push_back(0);
    Bytes samples;
    for (std::uint32_t i = 0; i < kSide * kSide; ++i) {
      const bool shows = i % kSide < kSide / 2;
      if (c.depth == 8) samples.push_back(shows ? 255 : 0);
      else if (c.depth == 16) put16(samples, shows ? 65535 : 0);
      else put32(samples, shows ? 0x3F800000u : 0u);
    }
    red.channels.push_back({-2, raw_channel(samples)});
    std::vector<std::string> notes;
    const auto merged = composite_of({solid_layer("White", {255, 255, 255}, c.depth), red}, c.depth, &notes);
    ASSERT_EQ(merged.size(), std::size_t{kSide} * kSide * 4);
    for (const std::string& note : notes) EXPECT_FALSE(note.contains("vector")) << note;
    std::string row;
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const std::uint8_t* p = &merged[(4 * kSide + x) * 4];
      row += p[0] != 255 || std::abs(p[1] - p[2]) > 1 ? '?' : p[1] == 0 ? 'r' : p[1] == 255 ? 'w'
             : std::abs(p[1] - 188) <= 2                                   ? 'p'
                                                                           : '?';
    }
    EXPECT_EQ(row, c.row);
  }
  // The layer keeps its path and its painted mask apart, and a PSD written from it keeps both.
  auto vmsk = encode_psd_vector_mask(square_path(2, 2, 6, 6), kSide, kSide);
  ASSERT_TRUE(vmsk);
  HandLayer red = solid_layer("Red", {255, 0, 0}, 32);
  red.blocks = section_block("vmsk", *vmsk);
  for (const std::uint32_t v : {0u, 0u, kSide, kSide}) put32(red.mask, v);
  red.mask.insert(red.mask.end(), {0, 0, 0, 0});
  Bytes samples;
  for (std::uint32_t i = 0; i < kSide * kSide; ++i) put32(samples, i % kSide < kSide / 2 ? 0x3F800000u : 0u);
  red.channels.push_back({-2, raw_channel(samples)});
  Bytes section;
  put32(section, 0);
  put32(section, 0);
  const Bytes deep = section_block("Lr32", layer_info({solid_layer("White", {255, 255, 255}, 32), red}));
  section.insert(section.end(), deep.begin(), deep.end());
  auto import = read_psd_bytes(file_of(header(kSide, kSide, 3, 32, 3), section, {}));
  ASSERT_TRUE(import) << import.error();
  auto store = make_tile_store(nullptr, kMinCachePages);
  auto doc = build_layered_document(store, std::move(*import), "path.psd");
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->layers_state.layers.size(), 2u);
  const Layer& opened = doc->layers_state.layers.at(1);
  ASSERT_TRUE(opened.vector_mask && opened.mask && opened.painted_mask);
  EXPECT_TRUE(opened.painted_mask->enabled);
  const auto before = composite_document_rgba(doc->layers_state, kSide, kSide, 0);
  ASSERT_TRUE(before);
  std::vector<ExportLayerPixels> layers;
  for (std::size_t i = 0; i < 2; ++i) {
    auto exported = render_psd_layer(doc->layers_state, i, store, kSide, kSide);
    ASSERT_TRUE(exported) << exported.error();
    layers.push_back(std::move(*exported));
  }
  ASSERT_TRUE(layers[1].vector_mask);
  Bytes painted(kSide * kSide);
  for (std::uint32_t i = 0; i < kSide * kSide; ++i) painted[i] = i % kSide < kSide / 2 ? 255 : 0;
  EXPECT_EQ(layers[1].painted_mask, painted);
  auto again = build_psd_document({Bytes(kSide * kSide * 4, 255), kSide, kSide}, 72.0f, layers, {});
  ASSERT_TRUE(again) << again.error();
  auto reread = read_psd_bytes(*again);
  ASSERT_TRUE(reread) << reread.error();
  auto back = build_layered_document(store, std::move(*reread), "again.psd");
  ASSERT_TRUE(back) << back.error();
  const auto after = composite_document_rgba(back->layers_state, kSide, kSide, 0);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before);
}

}  // namespace
}  // namespace quoril
