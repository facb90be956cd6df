// What each export format cannot carry: the scan of a document's features and the wording
// of the notes, per format.
#include "tiles/tile_store.h"
#include "document/layer_tree.h"
#include "io/native/load/doc_restore.h"
#include "records/doc_restore_records.h"
#include "effects/layer_effect_entries.h"
#include "io/raster/export_notes.h"
#include "io/raster/image_document.h"
#include "vector/vector_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace quoril {
namespace {

// A 4 x 4 white photo opened as a document.
ImageDocument white_photo(const std::shared_ptr<TileStore>& store) {
  DecodedImage image;
  image.width = 4;
  image.height = 4;
  image.pixels.assign(4 * 4 * 4, 255);
  return image_document_from_pixels(store, image, "photo");
}

TEST(ExportNotes, FeaturesOfTheDocumentInCheckOrder) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  ImageDocument made = white_photo(store);
  LoadedDocument& doc = made.content;
  EXPECT_EQ(collect_export_features(doc, false), (std::vector<std::uint8_t>{3})) << "one painted layer";

  DocumentLayers& layers = doc.layers_state;
  layers.layers[1].blend_mode = BlendMode::GrainMerge;  // neither SVG nor PSD has it
  layers.layers[0].blend_mode = BlendMode::Subtract;
  layers.layers[0].visible = false;                     // hidden: counts for neither
  layers.layers[1].live_effects = std::make_shared<const LayerEffects>();  // an empty stack
  doc.timeline.frame_count = 2;
  doc.guides.emplace_back();
  EXPECT_EQ(collect_export_features(doc, false), (std::vector<std::uint8_t>{3, 8, 13, 14, 1, 20}));
  EXPECT_EQ(collect_export_features(doc, true).back(), 20);
  EXPECT_EQ(collect_export_features(doc, true)[4], 0);

  LayerEffects patterned;
  patterned.pattern_overlays.emplace_back();
  layers.layers[1].live_effects = std::make_shared<const LayerEffects>(patterned);
  EXPECT_EQ(collect_export_features(doc, false)[1], 9);
  LayerEffects single;
  single.drop_shadows.emplace_back();
  layers.layers[1].live_effects = std::make_shared<const LayerEffects>(single);
  EXPECT_EQ(collect_export_features(doc, false), (std::vector<std::uint8_t>{3, 13, 14, 1, 20}))
      << "one shadow is expressible";
  // A text layer as the Text tool makes it: pixels, with its text kept beside them; masked, it
  // is also a masked text layer.
  layers.layers[1].text = std::make_shared<const TextLayerRecord>();
  layers.layers[1].clipped = true;
  const auto features = collect_export_features(doc, false);
  EXPECT_NE(std::find(features.begin(), features.end(), 4), features.end());
  EXPECT_NE(std::find(features.begin(), features.end(), 12), features.end());
}

// A mesh gradient in a graphic layer, even inside a group, is named before an SVG export: the
// file holds its colours as a picture.
TEST(ExportNotes, AMeshGradientIsNamedForSvg) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  ImageDocument made = white_photo(store);
  LoadedDocument& doc = made.content;
  VectorObject mesh;
  mesh.id = 2;
  AdvancedLive live;
  live.parameters = AdvMesh{2, 2, {}};
  mesh.live = LiveData{AdvancedBox(std::move(live))};
  VectorGroup group;
  group.id = 1;
  group.children = {make_vector_node(std::move(mesh))};
  GraphicContent content;
  content.nodes = {make_vector_node(std::move(group))};
  doc.layers_state.layers[1].graphic = std::make_shared<const GraphicContent>(std::move(content));
  const auto features = collect_export_features(doc, false);
  ASSERT_NE(std::find(features.begin(), features.end(), 7), features.end());
  const auto notes = export_notes(ExportTarget::Svg, features);
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      "Mesh gradients: a mesh gradient arrives as an embedded picture with its strokes drawn over it, "
                      "because SVG has no mesh gradient."),
            notes.end());
}

// Vector artwork that mixes translucent paint or a blend mode into what lies below (a fill
// of partial alpha, a fading gradient stop, an object's or a group's opacity or mode, the
// layer's own) is named for SVG, whose viewers mix in sRGB; opaque artwork and the other
// formats say nothing.
TEST(ExportNotes, TranslucentVectorArtworkIsNamedForSvgAndPdf) {
  const auto fill = [](std::uint8_t alpha) {
    AppearanceItem row;
    row.paint = SolidPaint{{200, 60, 40, alpha}, std::nullopt, 1.0f};
    return row;
  };
  const auto object = [&](std::uint8_t alpha) {
    VectorObject o;
    o.id = 3;
    o.appearance.rows = {fill(alpha)};
    return o;
  };
  struct Case {
    const char* what;
    std::function<VectorNodeList()> nodes;
    float layer_opacity;
    bool named;
  };
  const std::vector<Case> cases = {
      {"opaque", [&] { return VectorNodeList{make_vector_node(object(255))}; }, 1.0f, false},
      {"a translucent fill", [&] { return VectorNodeList{make_vector_node(object(128))}; }, 1.0f, true},
      {"an object's blend mode", [&] {
         VectorObject o = object(255);
         o.appearance.blend = BlendMode::Multiply;
         return VectorNodeList{make_vector_node(std::move(o))};
       }, 1.0f, true},
      {"a fading gradient", [&] {
         VectorObject o = object(255);
         GradientPaint g;
         g.ramp.stops = {ToolGradientStop{0, {0, 0, 0}, 255, false}, ToolGradientStop{1, {0, 0, 0}, 0, false}};
         o.appearance.rows[0].paint = g;
         return VectorNodeList{make_vector_node(std::move(o))};
       }, 1.0f, true},
      {"a group's opacity", [&] {
         VectorGroup g;
         g.id = 4;
         g.opacity = 0.5f;
         g.children = {make_vector_node(object(255))};
         return VectorNodeList{make_vector_node(std::move(g))};
       }, 1.0f, true},
      {"the layer's opacity", [&] { return VectorNodeList{make_vector_node(object(255))}; }, 0.6f, true},
  };
  const std::string line =
      "Translucent blending: SVG viewers mix translucent paint and blend modes in the file's sRGB values, while Quoril "
      "mixes them in linear light, so overlaps and blends can look darker there than on the canvas.";
  const std::string pdf_line =
      "Translucent blending: PDF readers mix translucent paint and blend modes in the file's sRGB values, while Quoril "
      "mixes them in linear light, so overlaps and blends can look darker there than on the canvas.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto store = make_tile_store(nullptr, kMinCachePages);
    ImageDocument made = white_photo(store);
    LoadedDocument& doc = made.content;
    GraphicContent content;
    content.nodes = c.nodes();
    doc.layers_state.layers[1].graphic = std::make_shared<const GraphicContent>(std::move(content));
    doc.layers_state.layers[1].opacity = c.layer_opacity;
    const auto features = collect_export_features(doc, false);
    const auto svg = export_notes(ExportTarget::Svg, features);
    EXPECT_EQ(std::find(svg.begin(), svg.end(), line) != svg.end(), c.named);
    // A PDF reader blends in the file's values too: the PDF says so in its own words.
    const auto pdf = export_notes(ExportTarget::Pdf, features);
    EXPECT_EQ(std::find(pdf.begin(), pdf.end(), line), pdf.end());
    EXPECT_EQ(std::find(pdf.begin(), pdf.end(), pdf_line) != pdf.end(), c.named);
    // A document that mixes on its stored values draws its objects as viewers do.
    doc.layers_state.color_mixing = ColorMixing::StoredValues;
    const auto stored = collect_export_features(doc, false);
    EXPECT_EQ(std::find(stored.begin(), stored.end(), kTranslucentBlendingFeature), stored.end());
  }
}

// A pixel layer drawn with an opacity or a mode, and an adjustment layer, over something shown
// (the paper, or the page colour) are mixed by viewers in the file's values too; a hidden or
// empty layer, one over nothing, or a Normal one at full strength, is not.
TEST(ExportNotes, TranslucentPixelLayersAndAdjustmentsAreNamed) {
  struct Case {
    const char* what;
    std::function<void(DocumentLayers&, Layer&)> change;
    bool named;
  };
  const auto multiply = [](DocumentLayers&, Layer& l) { l.blend_mode = BlendMode::Multiply; };
  const auto invert = [](DocumentLayers&, Layer& l) {
    l.adjustment = std::make_shared<const AdjustmentLayerRecord>(AdjustmentKind{InvertData{}});
    l.occupancy = {};
  };
  const Case cases[] = {
      {"a Normal layer at full strength", [](DocumentLayers&, Layer&) {}, false},
      {"a layer at 60%", [](DocumentLayers&, Layer& l) { l.opacity = 0.6f; }, true},
      {"a Multiply layer", multiply, true},
      {"a hidden Multiply layer", [&](DocumentLayers& d, Layer& l) { multiply(d, l), l.visible = false; }, false},
      {"a Multiply layer over hidden paper", [&](DocumentLayers& d, Layer& l) { multiply(d, l), d.layers[0].visible = false; }, false},
      {"a Multiply layer over hidden paper on the page colour",
       [&](DocumentLayers& d, Layer& l) { multiply(d, l), d.layers[0].visible = false, d.page_color = 0xFFFFFF01u; }, true},
      {"an empty layer at 60%", [](DocumentLayers&, Layer& l) { l.opacity = 0.6f, l.occupancy = {}; }, false},
      {"an adjustment layer", invert, true},
      {"an adjustment layer over hidden paper", [&](DocumentLayers& d, Layer& l) { invert(d, l), d.layers[0].visible = false; }, false},
      {"a layer at 60% of a document mixed on its stored values",
       [](DocumentLayers& d, Layer& l) { l.opacity = 0.6f, d.color_mixing = ColorMixing::StoredValues; }, false},
      {"an adjustment layer of a document mixed on its stored values",
       [&](DocumentLayers& d, Layer& l) { invert(d, l), d.color_mixing = ColorMixing::StoredValues; }, false},
  };
  for (const Case& c : cases) {
    auto store = make_tile_store(nullptr, kMinCachePages);
    ImageDocument made = white_photo(store);
    DocumentLayers& layers = made.content.layers_state;
    layers.page_color = 0;
    c.change(layers, layers.layers[1]);
    const auto features = collect_export_features(made.content, false);
    EXPECT_EQ(std::find(features.begin(), features.end(), kTranslucentBlendingFeature) != features.end(), c.named)
        << c.what;
  }
}

// What OpenRaster and SVG lose without a word otherwise: Exclusion (no OpenRaster name), an
// unmasked folder's opacity and isolation (SVG).
TEST(ExportNotes, BlendsAndFoldersThatAFormatLosesAreNamed) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  ImageDocument made = white_photo(store);
  LoadedDocument& doc = made.content;
  DocumentLayers& layers = doc.layers_state;
  layers.layers[1].blend_mode = BlendMode::Exclusion;
  FolderNode folder;
  folder.id = 4;
  folder.opacity = 0.5f;
  folder.blend_mode = BlendMode::PassThrough;
  layers.folders.push_back(folder);
  layers.layers[1].folder = 4;
  const auto features = collect_export_features(doc, false);
  const auto has = [&](std::uint8_t code) { return std::find(features.begin(), features.end(), code) != features.end(); };
  EXPECT_FALSE(has(13)) << "SVG names Exclusion";
  ASSERT_TRUE(has(23) && has(24));
  EXPECT_TRUE(export_limitation_line(23, ExportTarget::OpenRaster)->starts_with("More blend modes: Exclusion has no"));
  EXPECT_FALSE(export_limitation_line(23, ExportTarget::Svg));
  EXPECT_TRUE(export_limitation_line(24, ExportTarget::Svg)->starts_with("Folder opacity and isolation: "));
  EXPECT_FALSE(export_limitation_line(24, ExportTarget::OpenRaster)) << "OpenRaster keeps its folders";
  // A faded folder in any other mode is written as a group of its own, which draws it; so is
  // a faded Pass Through folder of Normal layers.
  for (const BlendMode mode : {BlendMode::Normal, BlendMode::Screen}) {
    layers.folders[0].blend_mode = mode;
    const auto kept = collect_export_features(doc, false);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), 24), 0) << static_cast<int>(mode);
  }
  layers.folders[0].blend_mode = BlendMode::PassThrough;
  layers.layers[1].blend_mode = BlendMode::Normal;
  const auto plain = collect_export_features(doc, false);
  EXPECT_EQ(std::count(plain.begin(), plain.end(), 24), 0);

  // A folder masked (written as a group) or at full strength passing through loses nothing;
  // the Multiply layer in it is blended by viewers in other values than the canvas's.
  layers.folders[0].opacity = 1.0f;
  layers.folders[0].blend_mode = BlendMode::PassThrough;
  layers.layers[1].blend_mode = BlendMode::Multiply;
  EXPECT_EQ(collect_export_features(doc, false), (std::vector<std::uint8_t>{3, 25}));

  // Photoshop's Soft Light: OpenRaster writes the standard one, SVG viewers blend it as Normal,
  // PSD keeps it; it is said once, on its own line.
  layers.layers[1].blend_mode = BlendMode::SoftLightPhotoshop;
  EXPECT_EQ(collect_export_features(doc, false), (std::vector<std::uint8_t>{3, kPhotoshopSoftLightFeature, 25}));
  EXPECT_TRUE(export_limitation_line(kPhotoshopSoftLightFeature, ExportTarget::OpenRaster)
                  ->starts_with("Soft Light (Photoshop): OpenRaster has no name for it, so those layers are written in "
                                "its standard Soft Light"));
  EXPECT_TRUE(export_limitation_line(kPhotoshopSoftLightFeature, ExportTarget::Svg)->ends_with("as Normal in SVG viewers."));
  for (const ExportTarget t : {ExportTarget::Psd, ExportTarget::Png, ExportTarget::Pdf})
    EXPECT_FALSE(export_limitation_line(kPhotoshopSoftLightFeature, t)) << export_target_name(t);

  // The standard Soft Light goes to PSD as Photoshop's own, which draws dark backdrops lighter
  // and reopens as it; SVG and OpenRaster name it.
  layers.layers[1].blend_mode = BlendMode::SoftLight;
  EXPECT_EQ(collect_export_features(doc, false), (std::vector<std::uint8_t>{3, kStandardSoftLightFeature, 25}));
  EXPECT_TRUE(export_limitation_line(kStandardSoftLightFeature, ExportTarget::Psd)
                  ->starts_with("Soft Light: Photoshop has only its own Soft Light, which lifts dark areas more"));
  for (const ExportTarget t : {ExportTarget::Svg, ExportTarget::OpenRaster, ExportTarget::Png, ExportTarget::Pdf})
    EXPECT_FALSE(export_limitation_line(kStandardSoftLightFeature, t)) << export_target_name(t);

  // A layer effect in it goes to PSD in Photoshop's Soft Light too, whichever kind it is; one
  // in Photoshop's own, or on a hidden layer, loses nothing.
  layers.layers[1].blend_mode = BlendMode::Normal;
  const auto effect_in = [](int kind, BlendMode mode) {
    const std::uint32_t code = effect_blend_code(mode);
    LayerEffects e;
    switch (kind) {
      case 0: e.drop_shadows.push_back(EffectShadow{.blend_mode = mode}); break;
      case 1: e.inner_shadows.push_back(EffectShadow{.blend_mode = mode}); break;
      case 2: e.strokes.push_back(EffectStroke{.blend_mode = mode}); break;
      case 3: e.color_overlays.push_back(EffectColorOverlay{.blend_mode = mode}); break;
      case 4: e.outer_glow = EffectGlowWire{.blend = code}; break;
      case 5: e.inner_glows.push_back(EffectInnerGlowWire{.blend = code}); break;
      case 6: e.gradient_overlays.push_back(EffectGradientOverlayWire{.blend = code}); break;
      case 7: e.pattern_overlays.push_back(EffectPatternOverlayWire{.blend = code}); break;
      case 8: e.bevel = EffectBevelWire{.highlight = {.blend = code}}; break;
      default: e.bevel = EffectBevelWire{.shadow = {.blend = code}}; break;
    }
    return std::make_shared<const LayerEffects>(std::move(e));
  };
  const auto notes_soft_light = [&] {
    const auto found = collect_export_features(doc, false);
    return std::find(found.begin(), found.end(), kStandardSoftLightFeature) != found.end();
  };
  for (int kind = 0; kind < 10; ++kind) {
    SCOPED_TRACE(kind);
    layers.layers[1].live_effects = effect_in(kind, BlendMode::SoftLight);
    EXPECT_TRUE(notes_soft_light());
    layers.layers[1].visible = false;
    EXPECT_FALSE(notes_soft_light()) << "hidden";
    layers.layers[1].visible = true;
    layers.layers[1].live_effects = effect_in(kind, BlendMode::SoftLightPhotoshop);
    EXPECT_FALSE(notes_soft_light()) << "Photoshop's own";
  }
  layers.layers[1].live_effects = nullptr;
}

// A visible knockout layer is named for the formats that lay it on as an ordinary layer (SVG,
// PDF, OpenRaster); the flat pictures and PSD carry it, and a hidden one cuts nothing.
TEST(ExportNotes, KnockoutLayersAreNamedWhereTheyAreLaidOnAsOrdinaryLayers) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  ImageDocument made = white_photo(store);
  LoadedDocument& doc = made.content;
  const auto named = [&] {
    const auto features = collect_export_features(doc, false);
    return std::find(features.begin(), features.end(), kKnockoutFeature) != features.end();
  };
  EXPECT_FALSE(named());
  doc.layers_state.layers[1].knockout = Knockout::Deep;
  EXPECT_TRUE(named());
  for (const ExportTarget t : {ExportTarget::Svg, ExportTarget::Pdf, ExportTarget::OpenRaster})
    EXPECT_TRUE(export_limitation_line(kKnockoutFeature, t)->starts_with("Knockout layers: a knockout layer arrives as "
                                                                          "an ordinary layer at its opacity and Fill"))
        << export_target_name(t);
  for (const ExportTarget t : {ExportTarget::Png, ExportTarget::Jpeg, ExportTarget::CmykTiff, ExportTarget::Psd})
    EXPECT_FALSE(export_limitation_line(kKnockoutFeature, t)) << export_target_name(t);
  // Over a Background with what a Background cannot hold in Photoshop, PSD says what it loses.
  const auto has = [&](std::uint8_t code) {
    const auto features = collect_export_features(doc, false);
    return std::find(features.begin(), features.end(), code) != features.end();
  };
  const auto background_named = [&] { return has(kKnockedBackgroundFeature); };
  doc.layers_state.bottom_layer_is_background = false;
  EXPECT_FALSE(has(kKnockedClearBackgroundFeature)) << "a bottom that is no Background keeps its transparency";
  doc.layers_state.bottom_layer_is_background = true;
  EXPECT_FALSE(background_named()) << "a plain Background loses nothing";
  // ... but what of it is erased goes out white, or in the paper's colour.
  EXPECT_TRUE(has(kKnockedClearBackgroundFeature));
  for (std::uint8_t t = 0; t < 7; ++t)
    EXPECT_EQ(export_limitation_line(kKnockedClearBackgroundFeature, ExportTarget(t)).has_value(),
              ExportTarget(t) == ExportTarget::Psd);
  EXPECT_TRUE(export_limitation_line(kKnockedClearBackgroundFeature, ExportTarget::Psd)
                  ->ends_with("is erased or see-through goes out white, or in the paper's colour."));
  doc.layers_state.layers[0].opacity = 0.5f;
  EXPECT_TRUE(background_named());
  EXPECT_FALSE(has(kKnockedClearBackgroundFeature)) << "a faded bottom that lets the paper show stays a layer";
  doc.layers_state.layers[0].opacity = 1.0f;
  doc.layers_state.layers[0].blend_mode = BlendMode::Multiply;
  EXPECT_TRUE(background_named()) << "a Multiply Background goes out Normal";
  doc.layers_state.layers[0].blend_mode = BlendMode::Normal;
  doc.layers_state.layers[0].mask = LayerMask{};
  EXPECT_TRUE(background_named()) << "a masked Background goes out whole";
  for (std::uint8_t t = 0; t < 7; ++t)
    EXPECT_EQ(export_limitation_line(kKnockedBackgroundFeature, ExportTarget(t)).has_value(), ExportTarget(t) == ExportTarget::Psd);
  EXPECT_TRUE(export_limitation_line(kKnockedBackgroundFeature, ExportTarget::Psd)
                  ->starts_with("Knockout layers: the bottom layer stays the file's Background"));
  doc.layers_state.layers[1].visible = false;
  EXPECT_FALSE(named());
  EXPECT_FALSE(background_named()) << "no knockout reaches it";
}

TEST(ExportNotes, LinesPerFormatInCodeOrder) {
  EXPECT_TRUE(export_notes(ExportTarget::Png, {}).empty());
  for (std::uint8_t t = 0; t < 7; ++t) EXPECT_FALSE(export_limitation_line(3, ExportTarget(t)));
  // Flat images lose only the other frames and the timelapse.
  EXPECT_TRUE(export_notes(ExportTarget::Png, {2, 4, 8, 20}).empty());
  EXPECT_EQ(export_notes(ExportTarget::Png, {22}),
            (std::vector<std::string>{
                "Timelapse: a timelapse is not part of an image file, so it stays in the Quoril document."}));
  const auto jpeg = export_notes(ExportTarget::Jpeg, {22, 1, 22});
  ASSERT_EQ(jpeg.size(), 2u);
  EXPECT_TRUE(jpeg[0].starts_with("Animation frames: only the frame you are on is exported."));
  EXPECT_TRUE(export_limitation_line(0, ExportTarget::Psd)->starts_with("Animation frames: every frame in the play range"));
  EXPECT_TRUE(export_limitation_line(1, ExportTarget::Psd)->starts_with("Animation frames: only the frame you are on"));
  EXPECT_EQ(*export_limitation_line(2, ExportTarget::OpenRaster),
            "Vector layers: vector layers arrive as pixels; OpenRaster has no vector artwork.");
  EXPECT_EQ(*export_limitation_line(21, ExportTarget::OpenRaster),
            "Saved selections: this is not part of an OpenRaster file, so it stays only in the Quoril document.");

  EXPECT_FALSE(exported_with_changes_body("a.png", ExportTarget::Png, {}, std::nullopt));
  EXPECT_EQ(*exported_with_changes_body("a.jpg", ExportTarget::Jpeg, jpeg, std::nullopt),
            "a.jpg was written, but JPEG cannot carry everything this document holds.\n\n" + jpeg[0] + "\n\n" + jpeg[1]);
  EXPECT_EQ(*exported_with_changes_body("a.pdf", ExportTarget::Pdf, {"N"}, "P"),
            "a.pdf was written, but PDF cannot carry everything this document holds.\n\nN\n\nP");
  EXPECT_EQ(*exported_with_changes_body("a.pdf", ExportTarget::Pdf, {}, "P"), "a.pdf was written.\n\nP");
}

}  // namespace
}  // namespace quoril
