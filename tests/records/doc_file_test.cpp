// The whole document record: layouts of versions 29 to 70, the manifest form, the vector
// scene with its nesting limit, fills, adjustments and reference boards.
#include "records/doc_file.h"

#include "allocation_probe.h"
#include "records/capped_buffer.h"
#include "record_test_util.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>

namespace quoril {

// Test-only: a record in the layout of its own version, so the generic helpers apply.
struct VersionedDoc {
  DocFile doc;
};
void record_io(RecordWriter& w, const VersionedDoc& v) { doc_file_io(w, v.doc, v.doc.version); }
void record_io(RecordReader& r, VersionedDoc& v) { doc_file_io(r, v.doc); }

namespace {

using namespace quoril::testing;

std::shared_ptr<const std::vector<uint8_t>> pattern_pixels(uint32_t w, uint32_t h) {
  auto p = std::make_shared<std::vector<uint8_t>>(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < p->size(); ++i) (*p)[i] = static_cast<uint8_t>(i * 7 + i / 5);
  return p;
}

ReferenceImageData image(uint32_t w, uint32_t h) {
  ReferenceImageData im;
  im.id = 3;
  im.width = w;
  im.height = h;
  im.pixels = pattern_pixels(w, h);
  im.position = {1, 2};
  im.scale = 2;
  im.flip_vertical = true;
  return im;
}

ObjectWire object(uint64_t id) {
  ObjectWire o;
  o.id = id;
  o.subpaths = {SubPathWire{{AnchorWire{{1, 2}, {3, 4}, {5, 6}, 1}}, true}};
  StrokeWire stroke;
  stroke.paint = PaintSolid{{1, 2, 3, 4}, 9, 0.5f};
  stroke.dash = {1, 2};
  stroke.width_profile = std::vector<Vec2f>{{0, 1}};
  o.appearance.rows = {FillWire{PaintGradient{}, 1, true}, stroke};
  o.live = LiveStar{5, 10, 4, 1};
  o.name = "Star";
  return o;
}

AdvBlend blend_with_fill() {
  AdvBlend b;
  b.end = {AdvSubPath{{AdvAnchor{}}, true}};
  b.end_style.fill = Rgba8Bytes{1, 2, 3, 4};
  return b;
}

LayerData layer_with_id(uint64_t id) {
  LayerData l;
  l.id = id;
  return l;
}

// A record that uses every field of the newest layout at least once.
DocFile full_doc() {
  DocFile d;
  d.width = 300;
  d.height = 200;
  d.layers = {LayerData{1, "L", 0, 1, true, {std::nullopt, std::nullopt}}};
  d.history.undo = {SavedLayerAdded{0}};
  d.groups = {GroupData{2, "G", 26, 1, true, {1}}};
  d.text_layers = {TextLayerEntry{1, {}}};
  d.brushes = {BrushData{}};
  d.stats = {1000, 12};
  d.vector_trees = {VectorTreeEntry{1, 0, {Shadow{object(5)},
                                           Shadow{ShadowGroup{6, {Shadow{object(7)}}, "g"}}}}};
  d.anim_meta = AnimMeta{};
  d.frame_pair = FramePair{0, 3};
  d.fill_layers = {{1, Rgba8Bytes{1, 2, 3, 4}}, {2, FillGradient{}}, {3, PatternFillData{}}};
  ColorLookupWire lut{"Warm", "warm.cube", {'L', 'U', 'T'}, std::vector<uint8_t>{1}, true, 1, 0};
  d.adjustment_layers = {{1, CurvesData{}}, {2, lut}, {3, MedianData{2}}};
  d.selections = {NamedSelectionData{1, "s", 1, 1, {0, 7}}};
  d.reference_boards.boards = {ReferenceBoardData{{image(3, 2)}, {4, 5}, 1.5f}};
  d.auto_spacing = {{0, 1.5f}};
  d.text_layout_epochs = {{1, 2}};
  d.vector_masks = {VectorMaskData{1, object(9), {1}, {2}, {3}, 4, true,
                                   VectorMaskPaintedData{true, {std::nullopt}}}};
  d.layer_effects = {LayerEffectEntry{1, {2}, {{EffectShadowWire{}}, {}, EffectGlowWire{}, {}, {}}}};
  d.vector_mask_params = {{1, 2, 0.5}};
  d.placed_images = {PlacedImageData{1, "a", "b", {1, 2, 3, 4}, {9, 9}, {}}};
  d.folder_masks = {MaskData{2, true, {std::nullopt}}};
  d.onion_markers = {{true, 3, 0.5f}};
  d.channel_key_tracks = {ChannelKeyTrack{1, 2, {ChannelKeyData{4, 0.5f, 1}}}};
  d.layer_attachments = {{1, 2}};
  d.audio_tracks = {AudioTrackData{"a", "a.wav", {1, 2}, 3, 1, 2, 3, true}};
  d.gradient_spreads = {{5, 0, 1}};
  d.anchor_kinds = {{5, 0, 0, 2}};
  d.group_composites = {{6, 0.5f, 3, true}};
  d.live_arcs = {LiveArcData{5}};
  d.clone_links = {{5, 7}};
  d.shared_gradients = {SharedGradientData{1, "grad", {}, 1, 2}};
  d.gradient_links = {{5, 0, 1}};
  d.clip_modes = {{6, 1}};
  SymbolData symbol;
  symbol.id = 1;
  symbol.name = "sym";
  symbol.scene = {Shadow{object(11)}};
  d.symbols = {symbol};
  d.symbol_pairs = {{1, 5}};
  d.pattern_paints = {PatternPaintData{5}};
  d.live_offsets = {{5, 2.5f}};
  d.vector_texts = {VectorTextData{5, "hi", "Sans"}};
  d.live_spirals = {{5, 3, 1, 10}};
  d.text_layouts = {GraphicTextLayoutData{5, 1, 2, 3, {{0, 0}}}};
  d.advanced.deliverables.artboards = {Artboard{1, "A", {0, 0, 10, 10}}};
  d.advanced.deliverables.sets = {ExportSet{2, "S", std::vector<uint64_t>{5}, 1, 2}};
  d.advanced.deliverables.active = 1;
  d.advanced.objects = {AdvancedObject{5, AdvEffects{{AdvEffect{3}}}},
                        AdvancedObject{7, blend_with_fill()}};
  d.corner_styles = {{5, 0, 0, 200}};
  d.path_object_ids = {5};
  d.page_color = Rgb8{9, 8, 7};
  d.clone_layer_links = {{1, 2, -1, 16384}};
  d.extended_effects = {ExtendedEffectsEntry{1, {EffectInnerGlowWire{}},
                                             {EffectGradientOverlayWire{{EffectGradientStopWire{}}}},
                                             {EffectPatternOverlayWire{}}, EffectBevelWire{}}};
  d.text_spans = {TextSpanData{1, uint64_t{5}, 0, 3, "Serif", true, std::nullopt, 12.0f, std::nullopt, 0}};
  d.retained_transforms = {
      RetainedTransformData{1, {0, 0, 2, 2}, {1}, {{0, std::nullopt}}, 3,
                            RetainedAffine{{}, {}, 1, std::array<float, 8>{}}},
      RetainedTransformData{2, {}, {}, {}, 0, RetainedWarp{{}, 2, 2, {{0, 0}}}}};
  d.colorize_layers = {ColorizeLayerData{1, 2, {ColorizeHintData{{1, 2, 3, 4}, 5, {{1, 1}}}}, 1,
                                         0.5f, std::nullopt}};
  return d;
}

std::vector<uint8_t> encode_layout(DocFile d, uint32_t version) {
  d.version = version;
  return encode_to_vector(VersionedDoc{d});
}

TEST(DocFile, LayoutSizesOfAnEmptyRecord) {
  // 28 fixed bytes, 30 empty lists, the history's two lists and the statistics pair (16 each),
  // two absent optionals.
  EXPECT_EQ(encode_layout(DocFile{}, 30).size(), 302u);
  // Versions 31 to 70 add 33 lists, the advanced data (34 bytes) and an optional colour:
  // 75 top-level fields in all.
  EXPECT_EQ(encode_layout(DocFile{}, 70).size(), 302u + 33 * 8 + 34 + 1);
  EXPECT_EQ(encode_to_vector(AdvancedData{}).size(), 34u);
  // Versions that add nothing share the previous layout.
  for (auto [a, b] : {std::pair{31, 35}, {38, 39}, {40, 41}, {44, 45}, {63, 65}}) {
    auto x = encode_layout(DocFile{}, a);
    auto y = encode_layout(DocFile{}, b);
    ASSERT_EQ(x.size(), y.size());
    EXPECT_TRUE(std::equal(x.begin() + 4, x.end(), y.begin() + 4)) << a;
  }
}

TEST(DocFile, Version63IsVersion62WithTheColourTag) {
  const DocFile d = full_doc();
  auto v62 = encode_layout(d, 62);
  auto v63 = encode_layout(DocFile{d}, 63);
  DocFile no_colour = d;
  no_colour.page_color.reset();
  auto v63_plain = encode_layout(no_colour, 63);
  ASSERT_EQ(v63_plain.size(), v62.size() + 1);
  EXPECT_TRUE(std::equal(v62.begin() + 4, v62.end(), v63_plain.begin() + 4));
  EXPECT_EQ(v63_plain.back(), 0);
  EXPECT_EQ(v63.size(), v62.size() + 4);
}

TEST(DocFile, EveryLayoutRoundTripsThroughEveryReader) {
  const DocFile d = full_doc();
  for (uint32_t version = kDocFileFirstVersion; version <= kDocFileLastVersion; ++version) {
    SCOPED_TRACE(version);
    DocFile v = d;
    v.version = version;
    const auto bytes = encode_to_vector(VersionedDoc{v});
    for (ReaderKind kind : kAllReaders) {
      if (kind == ReaderKind::Manifest && version < kManifestFirstVersion) continue;
      auto back = decode_with<VersionedDoc>(kind, bytes);
      ASSERT_TRUE(back.has_value()) << back.error().message();
      EXPECT_EQ(encode_to_vector(*back), bytes);
    }
  }
}

TEST(DocFile, EveryPrefixOfAFullRecordFails) {
  DocFile d = full_doc();
  d.reference_boards.boards.clear();  // keeps the sweep fast; boards have their own tests
  expect_truncation_fails<VersionedDoc>(encode_to_vector(VersionedDoc{d}));
}

TEST(DocFile, ManifestRefusesTrailingAndMissingBytes) {
  auto bytes = encode_layout(full_doc(), 70);
  ASSERT_TRUE(decode_manifest_doc_file(bytes).has_value());
  bytes.push_back(0);
  auto extra = decode_manifest_doc_file(bytes);
  ASSERT_FALSE(extra.has_value());
  EXPECT_EQ(extra.error().message(), "Slice had bytes remaining after deserialization");
  bytes.resize(bytes.size() - 2);
  auto short_one = decode_manifest_doc_file(bytes);
  ASSERT_FALSE(short_one.has_value());
  EXPECT_EQ(short_one.error().message(), "the size limit has been reached");
}

TEST(DocFile, TheThreeSinksAndTheManifestBodyAgree) {
  const DocFile d = full_doc();
  const auto expected = encode_layout(d, 70);
  std::vector<uint8_t> body;
  ByteVectorSink vec(body);
  DocFile old = d;
  old.version = 44;  // the manifest body is the newest layout whatever the field holds
  ASSERT_TRUE(encode_manifest_body(old, vec).has_value());
  EXPECT_EQ(body.size(), expected.size());
  EXPECT_TRUE(std::equal(body.begin() + 4, body.end(), expected.begin() + 4));

  CappedDocumentBuffer capped{{}, expected.size()};
  ASSERT_TRUE(encode_document_stream_to_vec(d, capped).has_value());
  EXPECT_EQ(capped.bytes, expected);
  CappedDocumentBuffer too_small{{}, expected.size() - 1};
  EXPECT_FALSE(encode_document_stream_to_vec(d, too_small).has_value());

  TempFile file;
  BufferedFileSink sink(file.fd());
  ASSERT_TRUE(encode_document_stream_to_file(d, sink).has_value());
  ASSERT_TRUE(sink.flush().has_value());
  EXPECT_EQ(file.contents(), expected);
}

TEST(DocFile, PinnedSizesOfTheSceneFillAndAdjustmentRecords) {
  ToolGradient two_stops;
  two_stops.stops = {ToolGradientStop{}, ToolGradientStop{1}};
  const std::pair<const char*, std::size_t> sizes[] = {
      {"curves entry", encode_to_vector(AdjustmentLayerEntry{1, CurvesData{}}).size()},
      {"invert entry", encode_to_vector(AdjustmentLayerEntry{1, InvertData{}}).size()},
      {"solid fill", encode_to_vector(FillLayerEntry{1, Rgba8Bytes{}}).size()},
      {"two-stop gradient fill",
       encode_to_vector(FillLayerEntry{1, FillGradient{{}, {}, two_stops}}).size()},
      {"empty colorize layer", encode_to_vector(ColorizeLayerData{}).size()},
      {"empty group node", encode_to_vector(Shadow{ShadowGroup{}}).size()},
      {"rect live shape", encode_to_vector(LiveShapeWire{LiveRect{}}).size()},
      {"bare object", encode_to_vector(ObjectWire{}).size()},
      {"bare object node", encode_to_vector(Shadow{ObjectWire{}}).size()},
      {"anchor", encode_to_vector(AnchorWire{}).size()},
      {"export set, no scope", encode_to_vector(ExportSet{}).size()},
      {"effects parameters", encode_to_vector(AdvParameters{AdvEffects{}}).size()},
      {"clone layer link", encode_to_vector(CloneLayerLink{}).size()},
      {"side table: pattern paint", encode_to_vector(PatternPaintData{}).size()},
      {"side table: live arc", encode_to_vector(LiveArcData{}).size()},
  };
  const std::size_t expected[] = {532, 12, 16, 65, 27, 4 + 8 + 8 + 8 + 2 + 24, 4 + 24, 67, 71, 25,
                                  8 + 8 + 4 + 4 + 4, 12, 24, 64, 33};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    EXPECT_EQ(sizes[i].second, expected[i]) << sizes[i].first;
  }
  EXPECT_EQ(encode_to_vector(PaintWire{PaintNone{}}), hex("00000000"));
}

TEST(DocFile, SideTableElementSizes) {
  const std::size_t sizes[] = {
      encode_to_vector(GradientSpreadData{}).size(), encode_to_vector(AnchorKindData{}).size(),
      encode_to_vector(GroupCompositeData{}).size(), encode_to_vector(LiveArcData{}).size(),
      encode_to_vector(CloneLinkData{}).size(),      encode_to_vector(GradientLinkData{}).size(),
      encode_to_vector(ClipModeData{}).size(),       encode_to_vector(PatternPaintData{}).size(),
      encode_to_vector(LiveOffsetData{}).size(),     encode_to_vector(LiveSpiralData{}).size(),
      encode_to_vector(GraphicCornerStyleData{}).size(),
  };
  const std::size_t expected[] = {13, 17, 17, 33, 16, 20, 9, 64, 12, 20, 17};
  for (std::size_t i = 0; i < std::size(sizes); ++i) EXPECT_EQ(sizes[i], expected[i]) << i;
  // An empty symbol: id, name, then fourteen zero counts.
  SymbolData symbol;
  symbol.name = "S";
  EXPECT_EQ(encode_to_vector(symbol).size(), 8u + 8 + 1 + 14 * 8);
  // A layer effect entry with no effects: id, ids, four empty lists and an absent glow.
  EXPECT_EQ(encode_to_vector(LayerEffectEntry{}).size(), 8u + 8 + 8 + 8 + 1 + 8 + 8);
  // A vector mask without painted data ends with the single byte 0.
  EXPECT_EQ(encode_to_vector(VectorMaskData{}).back(), 0);
}

std::vector<Shadow> nested(uint32_t depth) {
  Shadow node{object(1)};
  for (uint32_t i = 1; i < depth; ++i) node = Shadow{ShadowGroup{i, {std::move(node)}, "", false, false, {1, 0, 0, 1, 0, 0}}};
  std::vector<Shadow> top;
  top.push_back(std::move(node));
  return top;
}

TEST(DocFile, SceneNestingIsLimitedAndTheLimitRecovers) {
  const auto ok = encode_to_vector(nested(128));
  const auto deep = encode_to_vector(nested(129));
  for (ReaderKind kind : kAllReaders) {
    SCOPED_TRACE(reader_name(kind));
    EXPECT_TRUE((decode_with<std::vector<Shadow>>(kind, ok).has_value()));
    auto d = decode_with<std::vector<Shadow>>(kind, deep);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().message(), "vector scene is nested too deeply");
    EXPECT_TRUE((decode_with<std::vector<Shadow>>(kind, ok).has_value()));
  }
  // A failure deep inside the tree unwinds the count as well.
  auto cut = ok;
  cut.resize(cut.size() / 2);
  EXPECT_FALSE((decode_with<std::vector<Shadow>>(ReaderKind::Stream, cut).has_value()));
  EXPECT_TRUE((decode_with<std::vector<Shadow>>(ReaderKind::Stream, ok).has_value()));
}

TEST(DocFile, VariantIndexesAreCheckedWithTheirCounts) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t count;
  };
  auto check = [](auto decoded, uint32_t index, uint32_t count) {
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message(),
              fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}",
                          index, count));
  };
  check(decode_with<AdjustmentKind>(ReaderKind::Manifest, hex("15000000")), 21, 21);
  check(decode_with<LiveShapeWire>(ReaderKind::Manifest, hex("05000000")), 5, 5);
  check(decode_with<PaintWire>(ReaderKind::Manifest, hex("03000000")), 3, 3);
  check(decode_with<FillKind>(ReaderKind::Manifest, hex("03000000")), 3, 3);
  check(decode_with<SpanTarget>(ReaderKind::Manifest, hex("02000000")), 2, 2);
  check(decode_with<Shadow>(ReaderKind::Manifest, hex("02000000")), 2, 2);
  ColorLookupWire lut;
  auto lut_bytes = encode_to_vector(lut);
  lut_bytes[lut_bytes.size() - 8] = 2;  // data order
  check(decode_with<ColorLookupWire>(ReaderKind::Manifest, lut_bytes), 2, 2);
  check(decode_with<CurvesData>(ReaderKind::Manifest,
                                [] {
                                  auto b = encode_to_vector(CurvesData{});
                                  b[b.size() - 4] = 4;
                                  return b;
                                }()),
        4, 4);
  // A clone offset is signed.
  auto link = decode_with<CloneLayerLink>(
      ReaderKind::Manifest, hex("0100000000000000 0200000000000000 FFFFFFFF 00400000"));
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->offset_x, -1);
  EXPECT_EQ(link->offset_y, 16384);
}

TEST(DocFile, LaterRecordsCheckTheirTagsAndSwitches) {
  const char* kBool2 = "invalid u8 while decoding bool, expected 0 or 1, found 2";
  // Page colour: the last byte of an empty version 63 record.
  DocFile d;
  d.version = 63;
  const std::size_t page_tag = encode_layout(d, 63).size() - 1;
  auto page = encode_layout(d, 63);
  page[page_tag] = 2;
  auto decoded = decode_with<VersionedDoc>(ReaderKind::Manifest, page);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().message(), "tag for enum is not valid, found 2");
  // Extended effects: the bevel tag is the entry's last byte when absent.
  ExtendedEffectsEntry fx;
  expect_byte_refused(fx, 8 + 8 + 8 + 8, 3, "tag for enum is not valid, found 3");
  // Gradient overlay: reverse after the stop list and the shape; align is the last byte.
  EffectGradientOverlayWire overlay;
  expect_byte_refused(overlay, 8 + 1, 2, kBool2);
  expect_byte_refused(overlay, encode_to_vector(overlay).size() - 1, 2, kBool2);
  // Text span: a present bold whose byte is 2, and a bold tag of 2.
  TextSpanData span;
  span.bold = true;
  const std::size_t bold_tag = 8 + 4 + 4 + 4 + 1;
  expect_byte_refused(span, bold_tag + 1, 2, kBool2);
  expect_byte_refused(span, bold_tag, 2, "tag for enum is not valid, found 2");
  // A retained affine transform's quad tag.
  expect_byte_refused(RetainedParamsWire{RetainedAffine{}}, 4 + 16 + 28 + 1, 2,
                      "tag for enum is not valid, found 2");
}

std::vector<uint8_t> lookup_with_name(std::size_t name_length) {
  ColorLookupWire w;
  w.name.assign(name_length, 'n');
  return encode_to_vector(w);
}

TEST(DocFile, ColorLookupLimitsAreCheckedBeforeReading) {
  EXPECT_TRUE(decode_with<ColorLookupWire>(ReaderKind::Stream, lookup_with_name(4096)).has_value());
  auto long_name = decode_with<ColorLookupWire>(ReaderKind::Stream, lookup_with_name(4097));
  ASSERT_FALSE(long_name.has_value());
  EXPECT_EQ(long_name.error().message(), "Color Lookup name is 4097 bytes; the limit is 4096");

  // A cube one byte over 64 MiB is refused on its length alone.
  auto bytes = hex("0000000000000000 0000000000000000 0100000400000000");
  AllocationProbe probe;
  auto big_cube = decode_with<ColorLookupWire>(ReaderKind::Manifest, bytes);
  EXPECT_LT(probe.largest(), 4096u);
  ASSERT_FALSE(big_cube.has_value());
  EXPECT_EQ(big_cube.error().message(),
            "Color Lookup data is 67108865 bytes; the limit is 67108864");

  auto bad_utf8 = lookup_with_name(2);
  bad_utf8[8] = 0xC3;
  bad_utf8[9] = 0x28;
  auto e = decode_with<ColorLookupWire>(ReaderKind::Manifest, bad_utf8);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message(), "invalid utf-8 sequence of 1 bytes from index 0");
}

RecordDecodeError board_error(const std::vector<uint8_t>& bytes) {
  auto d = decode_with<ReferenceBoards>(ReaderKind::Manifest, bytes);
  return d ? RecordDecodeError::custom("ok") : d.error();
}

TEST(DocFile, ReferenceBoardsKeepPixelsAndEnforceTheirLimits) {
  ReferenceBoards boards;
  boards.boards = {ReferenceBoardData{std::vector<ReferenceImageData>(24, image(4, 3)), {1, 2}, 2}};
  auto back = decode_with<ReferenceBoards>(ReaderKind::File, encode_to_vector(boards));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  ASSERT_EQ(back->boards[0].images.size(), 24u);
  EXPECT_EQ(*back->boards[0].images[5].pixels, *boards.boards[0].images[5].pixels);
  EXPECT_TRUE(back->boards[0].images[5].flip_vertical);

  boards.boards[0].images.push_back(image(1, 1));
  std::vector<uint8_t> out;
  ByteVectorSink sink(out);
  auto too_many = encode_record(sink, boards);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().message(), "reference board has too many images");

  struct EncodeCase {
    ReferenceImageData im;
    const char* message;
  };
  ReferenceImageData short_buffer = image(4, 4);
  short_buffer.pixels = pattern_pixels(4, 3);
  ReferenceImageData zero = image(1, 1);
  zero.width = 0;
  ReferenceImageData wide = image(1, 1);
  wide.width = 2049;
  for (const EncodeCase& c : {EncodeCase{wide, "invalid reference image pixel buffer"},
                              EncodeCase{zero, "invalid reference image dimensions"},
                              EncodeCase{short_buffer, "invalid reference image pixel buffer"}}) {
    ReferenceBoards one{{ReferenceBoardData{{c.im}}}};
    std::vector<uint8_t> o;
    ByteVectorSink s(o);
    auto r = encode_record(s, one);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
  }

  // Forged stored dimensions on decode.
  ReferenceBoards good{{ReferenceBoardData{{image(3, 2)}}}};
  const auto bytes = encode_to_vector(good);
  auto with_size = [&](uint32_t w, uint32_t h) {
    auto b = bytes;
    std::memcpy(b.data() + 24, &w, 4);
    std::memcpy(b.data() + 28, &h, 4);
    return b;
  };
  EXPECT_EQ(board_error(with_size(2049, 1)).message(),
            "reference image exceeds the 2048 pixel dimension limit");
  EXPECT_EQ(board_error(with_size(0, 10)).message(), "invalid reference image dimensions");
  EXPECT_EQ(board_error(with_size(2, 3)).message(),
            "reference image dimensions do not match its PNG");
  auto two = bytes;
  two[0] = 2;
  EXPECT_EQ(board_error(two).message(), "document has multiple reference boards");
  auto many = bytes;
  many[8] = 25;
  EXPECT_EQ(board_error(many).message(), "reference board has too many images");
  auto not_png = bytes;
  not_png[40] = 'X';  // first byte of the PNG signature
  EXPECT_NE(board_error(not_png).message(), "ok");
}

TEST(DocFile, ReferenceBoardFloatsAreRepaired) {
  ReferenceImageData im = image(1, 1);
  ReferenceBoards boards{{ReferenceBoardData{{im, im, im}, {INFINITY, NAN}, NAN}}};
  boards.boards[0].images[0].position = {NAN, 5};
  boards.boards[0].images[0].scale = INFINITY;
  boards.boards[0].images[1].scale = 0;
  boards.boards[0].images[2].scale = 50;
  auto back = decode_with<ReferenceBoards>(ReaderKind::Stream, encode_to_vector(boards));
  ASSERT_TRUE(back.has_value());
  const auto& b = back->boards[0];
  EXPECT_EQ(b.images[0].position, (Vec2f{0, 5}));
  EXPECT_EQ(b.images[0].scale, 1.0f);
  EXPECT_EQ(b.images[1].scale, 0.05f);
  EXPECT_EQ(b.images[2].scale, 10.0f);
  EXPECT_EQ(b.pan, (Vec2f{0, 0}));
  EXPECT_EQ(b.zoom, 1.0f);
  boards.boards[0].zoom = 9;
  EXPECT_EQ(decode_with<ReferenceBoards>(ReaderKind::Stream, encode_to_vector(boards))
                ->boards[0].zoom, 8.0f);
}

TEST(DocFile, ADecodedBoardIsSavedWithItsOwnPngs) {
  ReferenceBoards boards{{ReferenceBoardData{{image(5, 4)}, {0, 0}, 1}}};
  // Another valid PNG of the same pixels, as another encoder would write it.
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = 5;
  img.height = 4;
  img.format = PNG_FORMAT_RGBA;
  const auto& pixels = *boards.boards[0].images[0].pixels;
  png_alloc_size_t size = 0;
  ASSERT_TRUE(png_image_write_get_memory_size(img, size, 0, pixels.data(), 0, nullptr));
  std::vector<uint8_t> other(size);
  ASSERT_TRUE(png_image_write_to_memory(&img, other.data(), &size, 0, pixels.data(), 0, nullptr));
  other.resize(size);
  ReferenceImageData carried = image(5, 4);
  carried.png = std::make_shared<const std::vector<uint8_t>>(other);
  const auto stored = encode_to_vector(ReferenceBoards{{ReferenceBoardData{{carried}, {0, 0}, 1}}});
  auto back = decode_with<ReferenceBoards>(ReaderKind::Manifest, stored);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back->boards[0].images[0].pixels, pixels);
  EXPECT_EQ(*back->boards[0].images[0].png, other);
  EXPECT_EQ(encode_to_vector(*back), stored);
}

TEST(DocFile, AGreyPngOfSixteenBitsBecomesRgba8) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = 2;
  img.height = 1;
  img.format = PNG_FORMAT_LINEAR_Y;
  const uint16_t grey[2] = {0, 65535};
  png_alloc_size_t size = 0;
  ASSERT_TRUE(png_image_write_get_memory_size(img, size, 0, grey, 0, nullptr));
  std::vector<uint8_t> png(size);
  ASSERT_TRUE(png_image_write_to_memory(&img, png.data(), &size, 0, grey, 0, nullptr));
  png.resize(size);
  auto decoded = decode_embedded_png(png, std::pair{2u, 1u});
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->rgba, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}));
}

TEST(DocFile, RemovedLayerWalksResumeAfterEachMatch) {
  SavedHistory h;
  h.undo = {SavedLayerAdded{}, SavedLayerRemoved{0, layer_with_id(4)}};
  h.redo = {SavedLayerRemoved{0, layer_with_id(5)}, SavedLayerRemoved{1, layer_with_id(4)}};
  RemovedLayerWalk walk;
  std::vector<uint64_t> ids;
  while (const LayerData* l = next_removed_layer(h, walk)) ids.push_back(l->id);
  EXPECT_EQ(ids, (std::vector<uint64_t>{4, 5, 4}));
  RemovedLayerWalk find;
  EXPECT_EQ(find_removed_layer(h, find, 4), &std::get<SavedLayerRemoved>(h.undo[1]).layer);
  EXPECT_EQ(find_removed_layer(h, find, 4), &std::get<SavedLayerRemoved>(h.redo[1]).layer);
  EXPECT_EQ(find_removed_layer(h, find, 4), nullptr);

  std::vector<LayerKeyTrackData> tracks{{1, {}, {LayerKeyData{9}}}};
  EXPECT_FALSE(any_layer_key_at_or_after(tracks, 10));
  EXPECT_TRUE(any_layer_key_at_or_after(tracks, 9));
  EXPECT_FALSE(any_channel_key_at_or_after({}, 0));
  EXPECT_TRUE(any_channel_key_at_or_after({ChannelKeyTrack{1, 0, {ChannelKeyData{3}}}}, 3));
}

// Two adjustments are equal exactly when every parameter is: a byte of a lookup table, an
// unused curve slot and a NaN all count; the sign of a zero does not. Each row changes one
// parameter of an adjustment built apart from the one it is compared with.
TEST(AdjustmentEquality, EveryParameterCountsWithoutTolerance) {
  const auto lut = [] {
    return AdjustmentKind{ColorLookupWire{"Warm", "warm.cube", {'L', 'U', 'T'}, std::vector<uint8_t>{1}, true, 1, 0}};
  };
  const auto exposure = [](float value) { return AdjustmentKind{ExposureData{value, 0.0f, 1.0f}}; };
  const auto curves = [](std::size_t slot, float x) {
    CurvesData c;
    c.curves[0].count = 2;
    c.curves[0].points[slot].x = x;
    return AdjustmentKind{c};
  };
  EXPECT_EQ(lut(), lut());
  EXPECT_EQ(exposure(0.0f), exposure(-0.0f));
  EXPECT_EQ(curves(9, 0.0f), curves(9, 0.0f));

  struct Row {
    const char* what;
    AdjustmentKind a, b;
  };
  const auto changed_lut = [&](auto change) {
    AdjustmentKind k = lut();
    change(std::get<ColorLookupWire>(k));
    return k;
  };
  const Row rows[] = {
      {"a byte of the profile", lut(), changed_lut([](ColorLookupWire& w) { w.profile->at(0) = 2; })},
      {"no profile", lut(), changed_lut([](ColorLookupWire& w) { w.profile.reset(); })},
      {"a byte of the table", lut(), changed_lut([](ColorLookupWire& w) { w.cube[2] = 'V'; })},
      {"the table's order", lut(), changed_lut([](ColorLookupWire& w) { w.table_order = 1; })},
      {"a NaN exposure", exposure(NAN), exposure(NAN)},
      {"the exposure", exposure(0.5f), exposure(0.25f)},
      {"another kind", AdjustmentKind{ExposureData{}}, AdjustmentKind{LevelsData{}}},
      {"a curve point beyond the count", curves(9, 0.0f), curves(9, 0.5f)},
      {"a levels gamma", AdjustmentKind{LevelsData{}}, AdjustmentKind{LevelsData{0, 1, 1.5f, 0, 1}}},
      {"a colour balance flag", AdjustmentKind{ColorBalanceData{}}, AdjustmentKind{ColorBalanceData{{}, {}, {}, false}}},
  };
  for (const Row& r : rows) EXPECT_NE(r.a, r.b) << r.what;
}

}  // namespace
}  // namespace quoril
