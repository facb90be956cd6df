// The readers write their import notes, open warnings and refusals in English, and the notice
// matches each one to a stored form to show it in the interface's language. Here the real
// readers run on files that give notes, and every text they give must match a form that each
// language fills: a note added to a reader without its form, or a form left behind when a
// note's wording changes, fails.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/native/container/zip_writer.h"
#include "descriptor/descriptor_writer.h"
#include "io/native/load/doc_restore.h"
#include "effects/layer_effect_entries.h"
#include "io/psd/psd_effects_export.h"
#include "io/psd/psd_effects_import.h"
#include "io/psd/psd_pattern_store.h"
#include "io/raster/image_import.h"
#include "io/raster/image_sequence.h"
#include "io/raster/openraster_import.h"
#include "io/raster/psd_import.h"
#include "io/raster/svg_import.h"
#include "io/svg/svg_scene.h"
#include "tiles/tile_store.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "io_native/doc_restore_test_support.h"
#include "io_psd/hand_psd.h"
#include "color_icc/icc_test_profiles.h"

namespace quoril {
namespace {

using namespace hand_psd;

void expect_notes_read_in_every_language(const std::vector<std::string>& notes, std::size_t at_least,
                                         std::string_view scope = "import_note.") {
  EXPECT_GE(notes.size(), at_least) << "the fixture no longer gives the notes it was made for";
  for (const std::string& note : notes) {
    SCOPED_TRACE(note);
    if (!has_error_text_form(note, scope)) {
      ADD_FAILURE() << "no stored form matches this note";
      continue;
    }
    for (const UiLanguage& lang : ui_languages()) {
      if (lang.code == "en-US") continue;
      set_ui_language(lang.code);
      EXPECT_NE(tr_error_text(note, scope), note) << lang.code;
    }
    set_ui_language("en-US");
  }
}

HandLayer pixel_layer(std::string name, std::string key = "norm", Bytes blocks = {}, int colour_channels = 3) {
  HandLayer l;
  l.bottom = l.right = 1;
  for (std::int16_t id = -1; id < colour_channels; ++id) l.channels.push_back({id, raw_channel({200})});
  l.name = std::move(name);
  l.key = std::move(key);
  l.blocks = std::move(blocks);
  return l;
}

Bytes psd_block(std::string_view key, std::uint32_t value) {
  Bytes payload;
  put32(payload, value);
  return section_block(key, payload);
}

std::vector<std::string> psd_notes(const Bytes& file) {
  auto imported = read_psd_bytes(file);
  EXPECT_TRUE(imported) << imported.error();
  return imported ? imported->notes : std::vector<std::string>{};
}

// Layers Quoril cannot take as they stand, and documents in colour modes it converts.
TEST(ImportNoteForms, PhotoshopNotesReadInEveryLanguage) {
  SCOPED_TRACE("layers");
  // An unknown blend key, a Fill opacity in a mode where fill is not opacity, and a folder
  // opened with no end marker.
  const Bytes rgb = file_of(header(1, 1, 3, 8, 3),
                            section_of(layer_info({pixel_layer("Odd", "zzzz"),
                                                   pixel_layer("Dodge", "div ", section_block("iOpa", {128, 0, 0, 0})),
                                                   pixel_layer("Open", "norm", psd_block("lsct", 1))})),
                            {});
  expect_notes_read_in_every_language(psd_notes(rgb), 3);

  // Groups set to pass through that Photoshop blends whole: one with its Fill lowered holding
  // an adjustment layer, one with a layer clipped to it.
  const auto end_marker = [] {
    HandLayer l;
    l.name = "</Layer group>";
    l.blocks = divider(3);
    return l;
  };
  const auto passing = [](Bytes extra) {
    HandLayer l;
    l.name = "Passing";
    l.blocks = divider(1, "pass");
    l.blocks.insert(l.blocks.end(), extra.begin(), extra.end());
    return l;
  };
  HandLayer invert;
  invert.name = "Invert";
  invert.blocks = section_block("nvrt", {});
  HandLayer clipped = pixel_layer("Over");
  clipped.clipping = 1;
  for (const auto& layers :
       {std::vector<HandLayer>{end_marker(), invert, passing(section_block("iOpa", {102, 0, 0, 0}))},
        std::vector<HandLayer>{end_marker(), pixel_layer("Inside"), passing({}), clipped}}) {
    const auto notes = psd_notes(file_of(header(1, 1, 3, 8, 3), section_of(layer_info(layers)), {}));
    const bool whole = std::ranges::any_of(notes, [](const std::string& n) { return n.contains("Pass Through"); });
    EXPECT_TRUE(whole) << "the group no longer comes in blended whole";
    expect_notes_read_in_every_language(notes, 1);
    // The reason inside the sentence is read in the language too.
    for (const UiLanguage& lang : ui_languages()) {
      if (lang.code == "en-US") continue;
      set_ui_language(lang.code);
      for (const std::string& note : notes)
        for (const char* reason : {"it holds an adjustment layer", "a layer is clipped to it"})
          EXPECT_FALSE(tr_error_text(note, "import_note.").contains(reason)) << lang.code << ": " << note;
    }
    set_ui_language("en-US");
  }

  // What cannot knock out: a group and a clipped layer set to.
  HandLayer cut_clipped = pixel_layer("Cut", "norm", section_block("knko", {1, 0, 0, 0}));
  cut_clipped.clipping = 1;
  HandLayer cutter = passing(section_block("knko", {2, 0, 0, 0}));
  cutter.name = "Cutter";
  const auto knockouts = psd_notes(file_of(
      header(1, 1, 3, 8, 3), section_of(layer_info({end_marker(), pixel_layer("Inside"), cut_clipped, cutter})), {}));
  EXPECT_EQ(std::ranges::count_if(knockouts, [](const std::string& n) { return n.contains("knock out"); }), 2);
  expect_notes_read_in_every_language(knockouts, 2);
  // What a knockout layer brings that the canvas draws otherwise: a layer clipped to it, a
  // deep knockout in a Normal group with no Background, and its Fill kept apart beside an
  // effect and beside an interior effect that fades with it.
  LayerEffects shadow_fx, overlay_fx;
  shadow_fx.drop_shadows.push_back(EffectShadow{.opacity = 1.0f, .distance = 1.0f});
  overlay_fx.color_overlays.push_back(EffectColorOverlay{.color = {255, 0, 0}, .opacity = 1.0f});
  const auto shadow = write_psd_layer_effects(shadow_fx), overlay = write_psd_layer_effects(overlay_fx);
  ASSERT_TRUE(shadow && overlay);
  HandLayer normal_group = passing({});
  normal_group.name = "Group";
  normal_group.blocks = divider(1);
  const Bytes knocks = section_block("knko", {1, 0, 0, 0}), half = section_block("iOpa", {128, 0, 0, 0});
  Bytes faded = knocks;
  for (const Bytes& b : {half, section_block("lfx2", *shadow)}) faded.insert(faded.end(), b.begin(), b.end());
  Bytes interior = knocks;
  for (const Bytes& b : {half, section_block("lfx2", *overlay), section_block("infx", {1, 0, 0, 0})})
    interior.insert(interior.end(), b.begin(), b.end());
  const auto drawn_otherwise = psd_notes(file_of(
      header(1, 1, 3, 8, 3),
      section_of(layer_info({pixel_layer("Back"), pixel_layer("Base", "norm", knocks), clipped, end_marker(),
                             pixel_layer("Deep", "norm", section_block("knko", {2, 0, 0, 0})), normal_group,
                             pixel_layer("Faded", "norm", faded), pixel_layer("Interior", "norm", interior)})),
      {}));
  expect_notes_read_in_every_language(drawn_otherwise, 4);
  // Clip bases at a lowered Fill: one at 0 that comes in hidden, one whose clipped layers clip
  // to a hidden copy of its shape, and a knockout one that keeps cutting beside that copy.
  const Bytes none = section_block("iOpa", {0, 0, 0, 0});
  Bytes punch = knocks;
  punch.insert(punch.end(), none.begin(), none.end());
  const auto clip_bases = psd_notes(file_of(
      header(1, 1, 3, 8, 3),
      section_of(layer_info({pixel_layer("Back"), pixel_layer("Zero", "norm", none), clipped,
                             pixel_layer("Half", "norm", half), clipped, pixel_layer("Punch", "norm", punch), clipped})),
      {}));
  EXPECT_EQ(std::ranges::count_if(clip_bases, [](const std::string& n) { return n.contains("clipped to it"); }), 3);
  expect_notes_read_in_every_language(clip_bases, 3);
  // A gradient overlay moved from its centre, drawn as fixed layers.
  LayerEffects ramp_fx;
  ramp_fx.gradient_overlays = {{{{0, {0, 0, 0}, 1}, {1, {255, 255, 255}, 1}}, 0, false, 0, 1, 0, 1, true}};
  auto ramp = write_psd_layer_effects(ramp_fx);
  ASSERT_TRUE(ramp);
  const std::string across("HrznUntF#Prc", 12);
  const auto at = std::search(ramp->begin(), ramp->end(), across.begin(), across.end());
  ASSERT_NE(at, ramp->end());
  const auto quarter = std::bit_cast<std::uint64_t>(25.0);
  for (int k = 0; k < 8; ++k) at[std::ptrdiff_t(12 + k)] = std::uint8_t(quarter >> (56 - 8 * k));
  const auto moved = psd_notes(file_of(
      header(1, 1, 3, 8, 3), section_of(layer_info({pixel_layer("Ramp", "norm", section_block("lfx2", *ramp))})), {}));
  EXPECT_EQ(std::ranges::count_if(moved, [](const std::string& n) { return n.contains("moved from its centre"); }), 1);
  expect_notes_read_in_every_language(moved, 1);
  // A drop shadow the layer does not knock out, under a Fill of 0.
  LayerEffects shown_fx;
  shown_fx.drop_shadows.push_back(EffectShadow{.opacity = 1.0f});
  auto shown = write_psd_layer_effects(shown_fx);
  ASSERT_TRUE(shown);
  const std::string conceals("layerConcealsbool\x01", 18);
  const auto flag = std::search(shown->begin(), shown->end(), conceals.begin(), conceals.end());
  ASSERT_NE(flag, shown->end());
  flag[17] = 0;
  Bytes through = section_block("lfx2", *shown);
  through.insert(through.end(), none.begin(), none.end());
  const auto uncut = psd_notes(
      file_of(header(1, 1, 3, 8, 3), section_of(layer_info({pixel_layer("Through", "norm", through)})), {}));
  EXPECT_EQ(std::ranges::count_if(uncut, [](const std::string& n) { return n.contains("does not knock out"); }), 1);
  expect_notes_read_in_every_language(uncut, 1);

  const auto flat = [](std::uint16_t channels, std::uint16_t depth, std::uint16_t mode, Bytes samples) {
    samples.insert(samples.begin(), {0, 0});
    return file_of(header(1, 1, channels, depth, mode), {}, samples);
  };
  const std::uint32_t bright = std::bit_cast<std::uint32_t>(2.0f);
  Bytes floats;
  for (int c = 0; c < 3; ++c) put32(floats, bright);
  const struct {
    const char* what;
    Bytes file;
  } documents[] = {
      {"CMYK without a profile, a layer blending on its inks",
       file_of(header(1, 1, 4, 8, 4), section_of(layer_info({pixel_layer("Ink", "mul ", {}, 4)})), {})},
      {"multichannel", flat(2, 16, 7, {0x40, 0x00, 0xFF, 0xFF})},
      {"multichannel, three channels", flat(3, 8, 7, {1, 2, 3})},
      {"multichannel, five channels", flat(5, 8, 7, {1, 2, 3, 4, 5})},
      {"duotone", flat(1, 8, 8, {0x80})},
      {"32-bit brighter than white", flat(3, 32, 3, floats)},
  };
  for (const auto& d : documents) {
    SCOPED_TRACE(d.what);
    expect_notes_read_in_every_language(psd_notes(d.file), 1);
  }

  // A pattern record too short for its header.
  const Bytes short_pattern{0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0};
  PsdPatternBudget budget;
  PsdPatternStore patterns;
  std::vector<std::string> pattern_notes;
  read_psd_pattern_block(short_pattern, budget, pattern_notes, patterns);
  expect_notes_read_in_every_language(pattern_notes, 1);
}

// What each Photoshop Hue/Saturation the canvas cannot hold came in as, read in every
// language: Colorize and colour ranges over colours and over greys, and a master Lightness
// lightening and darkening.
TEST(ImportNoteForms, HueSaturationNotesReadInEveryLanguage) {
  const auto hue = [](bool colorize, std::int16_t lightness, std::int16_t reds_saturation) {
    Bytes p;
    put16(p, 2);
    p.insert(p.end(), {std::uint8_t(colorize ? 1 : 0), 0});
    for (std::int16_t v : {120, 50, 0, 0, 0, int(lightness)}) put16(p, static_cast<std::uint16_t>(v));
    for (std::size_t r = 0; r < 6; ++r) {
      for (std::uint16_t v : {315, 345, 15, 45}) put16(p, v);
      for (std::int16_t v : {0, r == 0 ? int(reds_saturation) : 0, 0}) put16(p, static_cast<std::uint16_t>(v));
    }
    HandLayer l;
    l.name = "Tint";
    l.blocks = section_block("hue2", p);
    const Bytes id = section_block("lyid", {0, 0, 0, 7});
    l.blocks.insert(l.blocks.end(), id.begin(), id.end());
    return l;
  };
  for (const std::uint16_t mode : {3, 1}) {
    const std::uint16_t channels = mode == 3 ? 3 : 1;
    const auto notes = psd_notes(file_of(header(1, 1, channels, 8, mode),
                                         section_of(layer_info({hue(true, 0, 0), hue(false, 0, -40), hue(false, 8, 0),
                                                                hue(false, -30, 0)})),
                                         {}));
    expect_notes_read_in_every_language(notes, mode == 3 ? 4 : 2);
  }
}

// A note that names an adjustment's kind names it in the interface's language too, as its
// menu does: a German note about an unreadable Curves layer says "Gradationskurven".
TEST(ImportNoteForms, AdjustmentKindsReadInEveryLanguage) {
  HandLayer curves, balance;
  curves.name = "Tone";
  curves.blocks = section_block("curv", {0});
  balance.name = "Warm";
  balance.blocks = section_block("blnc", {0, 1});
  const auto notes = psd_notes(file_of(header(1, 1, 3, 8, 3), section_of(layer_info({curves, balance})), {}));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_TRUE(notes[0].contains("Curves adjustment layer")) << notes[0];
  expect_notes_read_in_every_language(notes, 2);
  const struct {
    const char* language;
    const char* curves;
    const char* balance;
  } names[] = {{"de", "Gradationskurven", "Farbbalance"},
               {"fr", "Courbes", "Balance des couleurs"},
               {"es", "Curvas", "Equilibrio de color"},
               {"ja", "トーンカーブ", "カラーバランス"}};
  for (const auto& n : names) {
    set_ui_language(n.language);
    const std::string tone = tr_error_text(notes[0], "import_note."), warm = tr_error_text(notes[1], "import_note.");
    EXPECT_TRUE(tone.contains(n.curves) && !tone.contains("Curves")) << n.language << ": " << tone;
    EXPECT_TRUE(warm.contains(n.balance) && !warm.contains("Color Balance")) << n.language << ": " << warm;
  }
  set_ui_language("en-US");
}

// A Gradient Map blending in linear light or perceptually comes in as a Color Lookup, and a
// group's own effects are drawn as fixed layers: each says so in every language.
TEST(ImportNoteForms, GradientMapsAndGroupEffectsReadInEveryLanguage) {
  const auto map = [](const char* method) {
    return gradient_map_v3_block(method, {{0, {0, 0, 0}}, {4096, {65535, 65535, 65535}}});
  };
  HandLayer linear, perceptual, end, group;
  linear.name = "Linear";
  linear.blocks = map("Lnr ");
  perceptual.name = "Perceptual";
  perceptual.blocks = map("Perc");
  end.name = "</Layer group>";
  end.blocks = divider(3);
  group.name = "Shadowed";
  Bytes items;
  write_descriptor_object(items, "DrSh", "DrSh", 1);
  write_descriptor_bool(items, "enab", true);
  Bytes payload;
  put32(payload, 0);
  put32(payload, 16);
  write_descriptor_class(payload, "null", 1);
  payload.insert(payload.end(), items.begin(), items.end());
  while (payload.size() % 4) payload.push_back(0);
  group.blocks = divider(1);
  const Bytes fx = section_block("lfx2", payload);
  group.blocks.insert(group.blocks.end(), fx.begin(), fx.end());
  const auto notes =
      psd_notes(file_of(header(1, 1, 3, 8, 3),
                        section_of(layer_info({linear, perceptual, end, pixel_layer("Inside"), group})), {}));
  ASSERT_EQ(notes.size(), 3u) << (notes.empty() ? "" : notes[0]);
  expect_notes_read_in_every_language(notes, 3);
}

// The layer effects a layer wears that the canvas cannot draw are named in the interface's
// language, in the words the Layer Effects editor gives those effects where it has them: a
// German note says "Kontur", not "gradient stroke".
TEST(ImportNoteForms, UndrawableEffectNamesReadInEveryLanguage) {
  Bytes items;
  write_descriptor_object(items, "FrFX", "FrFX", 2);
  write_descriptor_bool(items, "enab", true);
  write_descriptor_enum(items, "PntT", "FrFl", "GrFl");
  write_descriptor_object(items, "ChFX", "ChFX", 1);
  write_descriptor_bool(items, "enab", true);
  Bytes payload;
  put32(payload, 0);
  put32(payload, 16);
  write_descriptor_class(payload, "null", 2);
  payload.insert(payload.end(), items.begin(), items.end());
  while (payload.size() % 4) payload.push_back(0);
  std::vector<std::string> notes;
  read_psd_layer_effects({{{'l', 'f', 'x', '2'}, payload}}, "Logo", notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].contains("wears a gradient stroke and satin")) << notes[0];
  expect_notes_read_in_every_language(notes, 1);

  // Every name the readers give, in a list beside another; `editor` is the editor's own name
  // for the effect, which the language's name holds.
  const struct {
    const char* key;
    const char* editor;
  } names[] = {{"gradient_outer_glow", "outer_glow"},
               {"gradient_inner_glow", "inner_glow"},
               {"gradient_stroke", "stroke"},
               {"pattern_stroke", "stroke"},
               {"stroke_emboss", "bevel"},
               {"satin", nullptr},
               {"drop_shadow_uncut", "drop_shadow"},
               {"shadow_contour", nullptr},
               {"gradient_overlay_moved", "gradient_overlay"},
               {"pattern_overlay_unusable", "pattern_overlay"},
               {"pattern_stroke_unusable", "stroke"},
               {"pattern_overlay_over_budget", "pattern_overlay"},
               {"pattern_stroke_over_budget", "stroke"}};
  const auto english = [](std::string key) { return std::string(english_table().texts.at(key)); };
  const auto lower = [](std::string_view text) {
    std::string s(text);
    for (char& c : s) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return s;
  };
  const std::string form = english("import_note.psd.effects_unsupported");
  for (const UiLanguage& lang : ui_languages()) {
    if (lang.code == "en-US") continue;
    set_ui_language(lang.code);
    for (const auto& n : names) {
      const std::string key = std::string("effect_name.") + n.key, name = english(key);
      const std::string list = name + " and " + english("effect_name.satin");
      const TrArg args[] = {{"layer", "Logo"}, {"effects", list}};
      const std::string note = tr_error_text(fill_placeholders(form, args), "import_note.");
      SCOPED_TRACE(std::string(lang.code) + ": " + note);
      EXPECT_TRUE(note.contains(tr(key)) && note.contains(tr("effect_name.satin")));
      // Joined as the language joins a list ("und", "et", "y", "と"), not with the English "and".
      const std::string joined[] = {std::string(tr(key)), std::string(tr("effect_name.satin"))};
      EXPECT_TRUE(note.contains(tr_list(joined)));
      EXPECT_FALSE(note.contains(" and "));
      EXPECT_FALSE(note.contains(list));
      if (name.contains(' ')) EXPECT_FALSE(note.contains(name));
      if (n.editor) EXPECT_TRUE(lower(note).contains(lower(tr(std::string("layer_effects.") + n.editor))));
    }
  }
  set_ui_language("en-US");
}

// The effects an import draws as fixed layers beside their layer (an emboss or a chiselled
// bevel, gradient and pattern strokes) are named in the note in the interface's language, and
// so is the note of strokes left out past the memory limit.
TEST(ImportNoteForms, EffectsDrawnAsFixedLayersReadInEveryLanguage) {
  const std::string fixed = "\"Logo\" has {}, which Quoril's layer effects cannot hold. It was drawn, with the "
                            "layer's other effects, as fixed layers beside it.";
  const std::string left_out = "\"Logo\" has {} Quoril could not draw within the import memory limit, so its "
                               "artwork arrived without {}.";
  struct Note {
    std::string text;
    const char* name;  // the effect name's key
  };
  std::vector<Note> notes;
  for (const char* bevel : {"emboss", "pillow_emboss", "inner_bevel_chiselled_hard", "inner_bevel_chiselled_soft",
                            "outer_bevel_chiselled_hard", "outer_bevel_chiselled_soft", "emboss_chiselled_hard",
                            "emboss_chiselled_soft", "pillow_emboss_chiselled_hard", "pillow_emboss_chiselled_soft",
                            "satin"})
    notes.push_back({fmt::format(fmt::runtime(fixed), english_table().texts.at(std::string("effect_name.") + bevel)),
                     bevel});
  for (const auto& [stroke, rest] : {std::pair{"gradient_stroke", "it"}, std::pair{"pattern_stroke", "it"},
                                     std::pair{"gradient_and_pattern_strokes", "some of them"}}) {
    const std::string_view name = english_table().texts.at(std::string("effect_name.") + stroke);
    notes.push_back({fmt::format(fmt::runtime(fixed), name), stroke});
    notes.push_back({fmt::format(fmt::runtime(left_out), name, rest), stroke});
  }
  std::vector<std::string> texts;
  for (const Note& n : notes) texts.push_back(n.text);
  // The notes of effects drawn fixed for the layer's mask, an outside stroke or a shape's fading
  // fill, which name no effect.
  for (const char* why :
       {"has a layer mask and effects. Photoshop draws the effects round what the mask leaves of the layer, and so "
        "does this import, as fixed layers beside it: Quoril's live effects would go round the whole layer instead.",
        "has an outside stroke and pixels that let what lies beneath show. Photoshop draws such a stroke under the "
        "layer, where it shows through them, and so does this import, with the layer's effects as fixed layers "
        "beside it: Quoril's live stroke would go round the layer's pixels instead.",
        "has a layer mask set to hide its effects. Photoshop cuts the effects by the mask, and so does this import, "
        "as fixed layers beside it: Quoril's live effects would show beyond the mask.",
        "is a shape whose fill fades out before its outline. Photoshop draws its effects around the outline, and so "
        "does this import, as fixed layers beside it: Quoril's live effects would follow the fill instead.",
        "has a shadow shaped by a contour, which Quoril's layer effects cannot hold. It was drawn, with the layer's "
        "other effects, as fixed layers beside it.",
        "has a glow shaped by a contour, which Quoril's glows do not hold. It came in fading straight, so its fade can "
        "differ from Photoshop's.",
        "has a glow with a range, jitter or the Precise technique, which Quoril's glows do not hold. It came in as a "
        "softer glow over its whole size without jitter, so its fade can differ from Photoshop's.",
        "has a bevel shaped by a gloss contour, a contour or a texture, which Quoril's bevel does not hold. It came in "
        "shaded without them, so its light and shade can differ from Photoshop's.",
        "blends only some of its tones, or those beneath it, by its Blend If ranges, which Quoril does not have. It "
        "came in blending every tone, so it can cover what Photoshop lets show.",
        "blends only some of its own tones, by its Blend If ranges, which Quoril does not have. They came in as the "
        "layer's mask, which keeps its pixels; the mask will not follow later changes to the layer.",
        "blends only some of its own tones, by its Blend If ranges, which Quoril does not have. They came in as the "
        "layer's mask, which keeps its pixels, with its grey read from the colours as Rec. 601 weighs them, which can "
        "differ slightly from Photoshop's; the mask will not follow later changes to the layer."})
    texts.push_back(std::string("\"Logo\" ") + why);
  expect_notes_read_in_every_language(texts, texts.size());
  for (const UiLanguage& lang : ui_languages()) {
    if (lang.code == "en-US") continue;
    set_ui_language(lang.code);
    for (const Note& n : notes) {
      const std::string note = tr_error_text(n.text, "import_note.");
      SCOPED_TRACE(std::string(lang.code) + ": " + note);
      EXPECT_TRUE(note.contains(tr(std::string("effect_name.") + n.name)));
      EXPECT_FALSE(note.contains("fixed layers") || note.contains("chiselled") || note.contains("arrived"));
    }
  }
  set_ui_language("en-US");
}

// A shape's stroke under the layers clipped to it: the note that they cover it comes from the
// real reader, and the two forms of the note for a copy drawn over them read as well.
TEST(ImportNoteForms, ShapeStrokeUnderClippedLayersReadsInEveryLanguage) {
  Bytes stroke = begin_descriptor_block(1);
  write_descriptor_bool(stroke, "strokeEnabled", true);
  HandLayer above = pixel_layer("Above");
  above.clipping = 1;
  std::vector<std::string> notes = psd_notes(file_of(
      header(1, 1, 3, 8, 3), section_of(layer_info({pixel_layer("Logo", "norm", section_block("vstk", stroke)), above})),
      {}));
  const auto covered = std::ranges::count_if(notes, [](const std::string& n) { return n.contains("they cover it"); });
  EXPECT_EQ(covered, 1) << "the fixture no longer gives the note";
  const std::string copied = "\"Logo\" is a shape with a stroke, which Photoshop draws over the layers clipped to it. "
                             "Quoril keeps the stroke in the shape's own pixels, under those layers, so a copy of the "
                             "stroke came in over them, as a fixed layer{}; it will not follow later changes to the "
                             "shape.";
  for (const char* with : {"", " with the shape's effects"}) notes.push_back(fmt::format(fmt::runtime(copied), with));
  expect_notes_read_in_every_language(notes, 3);
}

// A wrong mimetype, a layer that does not decode, one past the decode budget, one whose
// picture is missing, and a blend mode this program does not have.
TEST(ImportNoteForms, OpenRasterNotesReadInEveryLanguage) {
  const std::string stack = R"(<?xml version="1.0" encoding="UTF-8"?>
<image w="4" h="4"><stack>
 <layer name="gone" src="data/missing.png"/>
 <layer name="broken" src="data/broken.png" composite-op="svg:exclusion"/>
 <layer name="deep" src="data/deep.png"/>
</stack></image>)";
  StoredZipBuilder zip;
  const auto add = [&](std::string_view name, std::string_view text) {
    append_stored_zip_entry(zip, std::string(name), Bytes(text.begin(), text.end()));
  };
  add("mimetype", "image/png");
  add("stack.xml", stack);
  add("data/broken.png", "not a picture");
  // A 16384 x 16384 picture of 16-bit RGBA samples whose image data holds no row; interlaced
  // and under a profile, it would be read whole at its depth.
  const auto deep_png = [](bool interlaced, const Bytes& icc) {
    Bytes deep = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto chunk = [&](std::string_view type, Bytes data) {
      for (int shift : {24, 16, 8, 0}) deep.push_back(std::uint8_t(data.size() >> shift));
      data.insert(data.begin(), type.begin(), type.end());
      deep.insert(deep.end(), data.begin(), data.end());
      const auto crc = std::uint32_t(crc32(0, data.data(), uInt(data.size())));
      for (int shift : {24, 16, 8, 0}) deep.push_back(std::uint8_t(crc >> shift));
    };
    chunk("IHDR", {0, 0, 0x40, 0, 0, 0, 0x40, 0, 16, 6, 0, 0, std::uint8_t(interlaced)});
    if (!icc.empty()) {
      uLongf packed_size = compressBound(uLong(icc.size()));
      Bytes packed(packed_size);
      compress(packed.data(), &packed_size, icc.data(), uLong(icc.size()));
      Bytes data{'p', 0, 0};
      data.insert(data.end(), packed.begin(), packed.begin() + std::ptrdiff_t(packed_size));
      chunk("iCCP", data);
    }
    chunk("IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    return deep;
  };
  const Bytes deep = deep_png(false, {});
  append_stored_zip_entry(zip, "data/deep.png", deep);
  auto imported = read_openraster_archive(finish_zip_archive(std::move(zip)));
  ASSERT_TRUE(imported) << imported.error();
  expect_notes_read_in_every_language(imported->notes, 5);
  // The same picture opened on its own, interlaced under a profile, is refused with the image
  // import's decode limit.
  const auto alone = decode_import_bytes(deep_png(true, test::display_p3_profile()));
  ASSERT_FALSE(alone);
  expect_notes_read_in_every_language({alone.error().display()}, 1, "");
}

// A picture's colour profile, as the image, GIF, replacement-image and sequence imports word it.
TEST(ImportNoteForms, ColourProfileNotesReadInEveryLanguage) {
  std::vector<std::string> notes;
  for (const auto kind : {ProfileOutcome::Kind::Converted, ProfileOutcome::Kind::Ignored}) {
    ProfileOutcome outcome;
    outcome.kind = kind;
    outcome.name = "Wide Gamut";
    for (std::string_view label : {"This image", "This GIF", "The replacement image"})
      if (auto note = color_profile_converted_note(outcome, label)) notes.push_back(*note);
    if (auto note = sequence_profile_note({outcome, outcome})) notes.push_back(*note);
  }
  expect_notes_read_in_every_language(notes, 7);
}

// What an SVG lost on the way in, one of each and several of each.
TEST(ImportNoteForms, SvgNotesReadInEveryLanguage) {
  for (const std::uint64_t n : {1u, 2u}) {
    SCOPED_TRACE(n);
    SvgImportCounts counts;
    counts.text_not_laid_out = true;
    for (std::uint64_t* count :
         {&counts.text_elements, &counts.empty_pattern_fills, &counts.masks_dropped, &counts.masks_flattened,
          &counts.filters_ignored, &counts.filters_flattened, &counts.pixel_work_exceeded,
          &counts.filter_primitive_left_out, &counts.clips_dropped, &counts.images_straightened,
          &counts.images_not_decoded, &counts.images_not_read, &counts.foreign_objects, &counts.css_imports_left_out,
          &counts.groups_split,
          &counts.strokes_approximated, &counts.strokes_outlined, &counts.strokes_clipped,
          &counts.filters_as_effects, &counts.patterns_flattened, &counts.values_too_long,
          &counts.custom_properties_over_budget})
      *count = n;
    counts.left_out_primitive_names = {"feTurbulence", "feImage"};
    counts.outlined_names = {"a", "b", "c", "d", "e"};
    expect_notes_read_in_every_language(svg_import_notes(counts), 22);
  }
}

// An SVG that draws nothing opens empty, and says so.
TEST(ImportNoteForms, EmptySvgNoteReadsInEveryLanguage) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("quoril_import_note_empty_" + std::to_string(::getpid()) + ".svg");
  std::ofstream(file) << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 20 10\"/>";
  auto opened = open_svg_document(make_tile_store(nullptr, 8), file, SvgOutlineStrokes::No);
  std::filesystem::remove(file);
  ASSERT_TRUE(opened) << opened.error();
  expect_notes_read_in_every_language(opened->notes, 1);
}

// A stored document that opens with parts left out lists each in the open notice: a layer
// with no pixels, an adjustment naming no layer, a clone of itself.
TEST(ImportNoteForms, DamagedDocumentWarningsReadInEveryLanguage) {
  DecodedDocument d = test::decoded_with_layers({1, 2});
  d.record.layers[0].tiles.clear();
  d.record.adjustment_layers.push_back({99, AdjustmentKind{}});
  d.record.clone_layer_links.push_back({2, 2, 0, 0});
  auto restored = restore_document(std::move(d), make_tile_store(nullptr, 8));
  ASSERT_TRUE(restored) << restored.error();
  expect_notes_read_in_every_language(restored->warnings, 3, "error.");
}

// A reader's refusal is the body of its failure notice, read with the same forms.
TEST(ImportNoteForms, ImportRefusalsReadInEveryLanguage) {
  std::vector<std::string> refusals;
  const auto keep = [&](const auto& result) {
    ASSERT_FALSE(result);
    refusals.push_back(result.error());
  };
  const std::filesystem::path empty =
      std::filesystem::temp_directory_path() / ("quoril_import_note_forms_" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  keep(prepare_image_sequence(make_tile_store(nullptr, 8), empty));
  std::filesystem::remove_all(empty);
  keep(validate_animation_timing(0, {1}));
  StoredZipBuilder zip;
  append_stored_zip_entry(zip, "mimetype", Bytes{'i', 'm', 'a', 'g', 'e', '/', 'o', 'r', 'a'});
  keep(read_openraster_archive(finish_zip_archive(std::move(zip))));
  keep(read_psd_bytes(Bytes(64, 0)));
  expect_notes_read_in_every_language(refusals, 4, "error.");
}

}  // namespace
}  // namespace quoril
