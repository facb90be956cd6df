// The errors and export notes the lower areas word in English reach the user in the
// interface's language: each is produced by the real code and read in German.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "animation/audio/audio_decode.h"
#include "io/animation/export_audio.h"
#include "io/animation/export_staging.h"
#include "io/timelapse/timelapse_export.h"
#include "io/timelapse/timelapse_recorder.h"
#include "book/book_file.h"
#include "effects/effects_edit.h"
#include "effects/generated_layers.h"
#include "color/icc/profile_error.h"
#include "files/staged_write.h"
#include "io/native/container/container_verify.h"
#include "io/native/container/text_kerning_entry.h"
#include "io/native/container/zip_reader.h"
#include "io/native/load/doc_file_loader.h"
#include "io/native/load/doc_restore.h"
#include "tiles/tile_store.h"
#include "io/psd/engine_data.h"
#include "io/psd/psd_channels.h"
#include "io/psd/psd_pattern_store.h"
#include "io/psd/psd_text_import.h"
#include "io/psd/psd_vector_mask.h"
#include "common/fixed_error_texts.h"
#include "io/pdf/pdf_folder_tree.h"
#include "io/raster/export_notes.h"
#include "tools/paint_engine.h"
#include "vector/commands/path_combine.h"
#include "vector/commands/path_operations.h"
#include "vector/geometry/width_edit.h"
#include "vector/object_clipboard.h"
#include "vector/object_commands.h"
#include "vector/tree_walk.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "io_native/doc_restore_test_support.h"
#include "io_native/zip_test_support.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

class LowerErrorTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quoril_lower_error_text_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    set_ui_language("de");
  }
  void TearDown() override {
    set_ui_language("en-US");
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  fs::path folder_;
};

TEST_F(LowerErrorTextTest, OpenFailuresReadInGerman) {
  const auto missing = decode_document_at_path(folder_ / "missing.quoril");
  ASSERT_FALSE(missing);
  EXPECT_EQ(tr_error_text(missing.error().display()),
            "Lesen fehlgeschlagen: Datei oder Ordner nicht gefunden (Systemfehler 2)");

  const fs::path foreign = folder_ / "notes.quoril";
  std::ofstream(foreign) << "plain words, not a document";
  const auto not_ours = decode_document_at_path(foreign);
  ASSERT_FALSE(not_ours);
  EXPECT_EQ(tr_error_text(not_ours.error().display()), "kein Quoril-Dokument");
}

// The open notice lists a damaged kerning entry with the reason the decoder gave.
TEST_F(LowerErrorTextTest, ADamagedKerningEntryReadsInGerman) {
  std::vector<std::uint8_t> entry = encode_text_kerning(std::vector<std::uint64_t>{1, 2});
  entry.resize(entry.size() - 3);
  const auto damage = decode_text_kerning(entry);
  ASSERT_FALSE(damage);
  EXPECT_EQ(tr_error_text("kerning.bin: " + damage.error() + "; text objects keep the font's kerning"),
            "kerning.bin: 23 Bytes enthalten weniger IDs als die Anzahl 2; Textobjekte behalten die "
            "Unterschneidung der Schrift");
  EXPECT_EQ(tr_error_text("kerning.bin: too short; text objects keep the font's kerning"),
            "kerning.bin: zu kurz; Textobjekte behalten die Unterschneidung der Schrift");
}

TEST_F(LowerErrorTextTest, SaveIntoAMissingFolderReadsInGerman) {
  const std::uint8_t bytes[] = {1, 2, 3};
  const auto written = write_file_atomically(folder_ / "gone" / "a.quoril", bytes);
  ASSERT_FALSE(written);
  const std::string german = tr_error_text(written.error());
  EXPECT_TRUE(german.starts_with("der Zielordner ")) << german;
  EXPECT_TRUE(german.ends_with(" konnte nicht geöffnet werden: Datei oder Ordner nicht gefunden (Systemfehler 2)"))
      << german;
}

// An animation export that stops says why in German, the sound sidecar's and the
// destination's refusals alike.
TEST_F(LowerErrorTextTest, AnimationExportFailuresReadInGerman) {
  AudioExportSpan no_channels;
  no_channels.sample_rate = 48000;
  const auto wav = plan_wav_sidecar(no_channels, folder_ / "clip.gif");
  ASSERT_FALSE(wav);
  EXPECT_EQ(tr_error_text(wav.error()), "Die Kanalanzahl der WAV-Datei wird nicht unterstützt.");
  const auto staging = animation_staging_path(folder_ / "..", "part");
  ASSERT_FALSE(staging);
  EXPECT_EQ(tr_error_text(staging.error()), "ungültiges Ziel für den Animationsexport");
}

// The sound track's failures reach the timeline and the import notice: the decoder's own
// refusals, and the texts the player words when no device plays the sound.
TEST_F(LowerErrorTextTest, AudioFailuresReadInGerman) {
  const auto empty = decode_audio({}, "wav");
  ASSERT_FALSE(empty);
  EXPECT_EQ(tr_error_text(empty.error()), "die Audiodatei ist leer");
  const std::vector<std::uint8_t> noise(4096, 0x5A);
  const auto foreign = decode_audio(noise, "wav");
  ASSERT_FALSE(foreign);
  EXPECT_TRUE(tr_error_text(foreign.error()).starts_with("keine unterstützte Audiodatei: ")) << foreign.error();
  EXPECT_EQ(tr_error_text("the audio decoder crashed"), "der Audio-Decoder ist abgestürzt");
  EXPECT_EQ(tr_error_text("no audio output device (dsp: No such audio device)"),
            "kein Audioausgabegerät (dsp: No such audio device)");
  EXPECT_EQ(tr_error_text("could not open the audio stream: the device has no channels or rate"),
            "der Audiostream konnte nicht geöffnet werden: das Gerät hat keine Kanäle oder keine Abtastrate");
}

// The timelapse's refusals and export failures, as its notices show them.
TEST_F(LowerErrorTextTest, TimelapseFailuresReadInGerman) {
  TimelapseRecorder recorder;
  ASSERT_TRUE(start_timelapse_segment(recorder, 64, 48, folder_));
  const auto twice = start_timelapse_segment(recorder, 64, 48, folder_);
  ASSERT_FALSE(twice);
  EXPECT_EQ(tr_error_text(twice.error()), "ein Zeitraffer wird bereits aufgenommen");
  discard_timelapse_segment(recorder);
  const auto nothing = run_timelapse_export(build_timelapse_export_job(recorder, folder_ / "none.mp4", std::nullopt));
  ASSERT_FALSE(nothing);
  EXPECT_EQ(tr_error_text(nothing.error()), "Schreiben fehlgeschlagen: keine Segmente zum Exportieren");
  EXPECT_EQ(tr_error_text("export copy failed: out of memory"),
            "die Exportkopie ist fehlgeschlagen: " + tr_error_text("out of memory"));
}

TEST_F(LowerErrorTextTest, EveryExportNoteHasItsTranslation) {
  // A note is "{label}: {explanation}."; the export host looks up each half.
  // Every code, so a note added later is held to it too (codes with no note give no line).
  for (unsigned feature = 0; feature <= 255; ++feature) {
    for (std::uint8_t target = 0; target < 7; ++target) {
      const auto line = export_limitation_line(static_cast<std::uint8_t>(feature), ExportTarget(target));
      if (!line) continue;
      SCOPED_TRACE(*line);
      const std::size_t colon = line->find(": ");
      ASSERT_NE(colon, std::string::npos);
      ASSERT_TRUE(line->ends_with('.'));
      EXPECT_TRUE(has_error_text_form(line->substr(0, colon), "export_note."));
      EXPECT_TRUE(has_error_text_form(line->substr(colon + 2, line->size() - colon - 3), "export_note."));
    }
  }
  const auto body = exported_with_changes_body("a.png", ExportTarget::Png, {"N"}, std::nullopt);
  ASSERT_TRUE(body);
  EXPECT_EQ(tr_error_text(*body, "export_note."),
            "a.png wurde geschrieben, aber PNG kann nicht alles aufnehmen, was dieses Dokument enthält.\n\nN");
}

// The canvas shows the paint engine's notice of a stopped brush worker through these forms.
TEST_F(LowerErrorTextTest, TheBrushWorkersNoticesHaveTheirTranslations) {
  for (std::string_view text : {kBrushStoppedTitle, kBrushStoppedResetBody, kBrushStoppedBody})
    EXPECT_NE(tr_error_text(text), text) << text;
}

TEST_F(LowerErrorTextTest, VectorCommandRefusalsHaveTheirTranslations) {
  for (std::string_view refusal :
       {kCombineGroup, kCombineSpecialKind, kCombineTooComplex, kCombineDependentClones, kCombineNoDestination,
        kCombineSingularDestination, kCombineEmptyArea, kPathValueOutOfRange, kPathNothingSelected,
        kPathGroupSelected, kPathAdvancedSelected, kPathTextOrClone, kPathTooComplex, kPathInvalidGeometry,
        kPathOffsetEmpty, kPathOutlineEmpty, kPathOutlineDependentClones, kNothingToCopy, kPathParentSingular,
        kMoveSplitsCloneLink, kNothingToMove, kNothingToGroup, kWalkOverBudget, kWalkTooDeep, kMoveIntoItself,
        kMoveDestinationUnusable, kMoveMovesCloneSource, kGroupTooDeep}) {
    EXPECT_NE(tr_error_text(refusal), refusal) << refusal;
  }
}

// The PDF export's folder refusals and the fixed limit texts of GIF import, the export
// read-back and the text-layout check, as the lower areas word them.
TEST_F(LowerErrorTextTest, FolderTreeAndFixedLimitTextsHaveTheirTranslations) {
  std::vector<std::string> texts = {gif_frames_memory_message(), canvas_export_limit_message(),
                                    text_layout_overflow_error()};
  const std::vector<PdfStackItem> broken[] = {
      {{PdfStackKind::FolderClose}}, {{PdfStackKind::FolderOpen, 0, true, false, 1}}};
  for (const auto& items : broken) {
    std::size_t position = 0;
    texts.push_back(build_pdf_folder_tree(items, position, false, std::nullopt, 0).error());
  }
  std::size_t position = 0;
  texts.push_back(build_pdf_folder_tree({}, position, false, std::nullopt, kPdfFolderDepthLimit).error());
  for (const std::string& text : texts) EXPECT_NE(tr_error_text(text), text) << text;
  EXPECT_EQ(tr_error_text("PDF export found an unclosed folder."),
            "Der PDF-Export hat einen nicht geschlossenen Ordner gefunden.");
}

// The reasons a layer's live effects cannot be previewed, as the check words them.
TEST_F(LowerErrorTextTest, LiveEffectPreviewRefusalsReadInGerman) {
  const std::vector<Layer> no_layers;
  const std::uint64_t twice[] = {7, 7};
  struct Case {
    std::uint32_t width;
    std::span<const std::uint64_t> owners;
    std::string_view german;
  };
  const Case cases[] = {
      {0, twice, "die Leinwandmaße sind ungültig"},
      {10, twice, "ein Effektträger wurde mehrfach angefordert"},
      {10, std::span(twice, 1), "ein Effektträger existiert nicht mehr"},
  };
  for (const Case& c : cases) {
    const auto refusal = effect_preview_refusal(no_layers, c.owners, c.width, 10, 0);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(tr_error_text(*refusal), c.german) << *refusal;
  }
}

// The video encoder's refusals reach the timelapse and export notices in German, and a
// library's reason inside a sentence is read too.
TEST_F(LowerErrorTextTest, EncoderFaultsReadInGerman) {
  const auto big = TimelapseEncoderHandle::start(folder_ / "big.mp4", UniqueFd{}, 5000, 3000, 23);
  ASSERT_FALSE(big);
  EXPECT_EQ(tr_error_text(big.error()),
            "5000x3000 ist größer, als der eingebaute Video-Encoder unterstützt (bis 3840 an der langen und 2160 an "
            "der kurzen Seite)");
  TimelapseEncoderHandle finished;
  const auto sent = finished.send_frame({});
  ASSERT_FALSE(sent);
  EXPECT_EQ(tr_error_text(sent.error()), "der Encoder ist bereits fertig");
  EXPECT_EQ(tr_error_text("could not start the AAC encoder: out of memory"),
            "der AAC-Encoder konnte nicht gestartet werden: kein Arbeitsspeicher mehr frei");
}

// A vector tool's refusal from the geometry code reads in German in its notice.
TEST_F(LowerErrorTextTest, WidthEditingRefusalReadsInGerman) {
  const auto refused = width_edit_polyline(VectorObject{}, VectorTransform{1, 0, 0, 1, 0, 0});
  ASSERT_FALSE(refused);
  EXPECT_EQ(tr_error_text(refused.error()),
            "Wählen Sie einen Pfad. Wandeln Sie einen zusammengesetzten Pfad zurück oder lösen Sie einen Klon, bevor "
            "Sie seine Breite bearbeiten.");
}

TEST_F(LowerErrorTextTest, EffectsBookAndProfileErrorsReadInGerman) {
  DocumentLayers layers;
  LayerEffectsEdit edit;
  edit.owner_id = 7;  // no such layer
  const auto gone = render_effect_outputs(layers, edit, EffectsCanvas{}, LayerEffects{}, {});
  ASSERT_FALSE(gone);
  EXPECT_EQ(tr_error_text(gone.error()), "Die Ebene mit den Effekten existiert nicht mehr.");
  const std::uint8_t junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'b', 'o', 'o', 'k', 0, 0, 0, 0, 0, 0};
  const auto book = decode_book_file(junk);
  ASSERT_FALSE(book);
  EXPECT_NE(tr_error_text(book.error()), book.error()) << book.error();
  // The reason inside the sentence is translated too.
  EXPECT_EQ(tr_error_text(fmt_profile_conversion_error(ProfileConversionError::ProfileTooLarge)),
            "Diese Datei verwendet ein eingebettetes Farbprofil, das Quoril nicht sicher umrechnen kann (das Profil "
            "ist zu groß). Wandeln Sie sie in einem farbverwalteten Programm in sRGB um und versuchen Sie es erneut. "
            "Es wurde nichts importiert.");
}

// A PSD's damaged text, vector masks, channels, EngineData and patterns are named in the import
// notice with the decoder's reason: each reads in German, the reason inside its sentence too.
TEST_F(LowerErrorTextTest, PsdDecoderReasonsReadInGerman) {
  const std::vector<std::uint8_t> short_text(20, 0);
  const std::vector<PsdLayerBlock> blocks{{{'T', 'y', 'S', 'h'}, short_text}};
  std::vector<std::string> notes;
  EXPECT_FALSE(import_psd_text_layer(blocks, 64, 64, "Titel", notes));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(tr_error_text(notes[0], "import_note."),
            "Die Textebene „Titel“ konnte nicht als bearbeitbarer Text gelesen werden (der Block ist zu kurz für eine "
            "Transformation); ihre Wörter kommen daher als Pixel an.")
      << notes[0];

  std::vector<std::string> reasons;
  const auto keep = [&](const auto& result) {
    ASSERT_FALSE(result);
    reasons.push_back(result.error());
  };
  keep(read_psd_vector_mask(std::vector<std::uint8_t>(4, 0), 64, 64));
  keep(read_psd_vector_mask(std::vector<std::uint8_t>{0, 0, 0, 7, 0, 0, 0, 0}, 64, 64));
  keep(read_psd_vector_mask(std::vector<std::uint8_t>{0, 0, 0, 3, 0, 0, 0, 0}, 64, 64));
  const std::uint8_t dict_open[] = {'<', '<', ' ', '/', 'A', ' ', '1'};
  keep(parse_engine_data(dict_open));
  const std::uint8_t twice[] = {'<', '<', '/', 'A', ' ', '1', ' ', '/', 'A', ' ', '2', '>', '>'};
  keep(parse_engine_data(twice));
  const std::uint8_t table[] = {0, 9};
  keep(read_packbits_row_table(table, 4, false, "PSD layer channel"));
  keep(read_packbits_row_table(table, 4, false, "PSD merged image"));
  keep(inflate_psd_zip_channel(std::vector<std::uint8_t>(16, 0xEE), 8, 8, false, 8));
  std::vector<std::uint8_t> unpacked;
  const std::uint8_t overrun[] = {3, 1, 2, 3, 4};
  keep(unpack_packbits_row(overrun, 2, unpacked));
  for (const std::string& reason : reasons) {
    const std::string german = tr_error_text(reason);
    EXPECT_NE(german, reason);
    for (std::string_view english : {"the ", " has ", " is ", "could not", "declares"})
      EXPECT_EQ(german.find(english), std::string::npos) << reason << " -> " << german;
  }

  // A pattern record too short for its header, in the import notice's sentence.
  const std::vector<std::uint8_t> short_pattern{0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0};
  PsdPatternBudget budget;
  PsdPatternStore patterns;
  std::vector<std::string> pattern_notes;
  read_psd_pattern_block(short_pattern, budget, pattern_notes, patterns);
  ASSERT_FALSE(pattern_notes.empty());
  const std::string pattern_note = tr_error_text(pattern_notes[0], "import_note.");
  EXPECT_NE(pattern_note.find("(abgeschnittener Kopf)"), std::string::npos) << pattern_notes[0] << " -> " << pattern_note;
  const std::uint8_t plane[4] = {};
  const auto compression = decode_pattern_plane(plane, 2, 2, 7);
  ASSERT_FALSE(compression);
  EXPECT_EQ(tr_error_text(compression.error()), "nicht unterstützte Ebenenkompression 7");
}

// The compression library's own words for a damaged ZIP channel come inside the channel's
// sentence: both read in German, not only the sentence around them.
TEST_F(LowerErrorTextTest, ZipChannelDamageReadsInGermanToTheLastWord) {
  const struct {
    std::vector<std::uint8_t> stream;
    std::string_view german;
  } cases[] = {
      {std::vector<std::uint8_t>(16, 0xEE), "(falsche Kopfprüfung)"},
      {{0x78, 0x9C, 0x07, 0, 0, 0, 0, 0}, "(ungültiger Blocktyp)"},
  };
  for (const auto& c : cases) {
    const auto result = inflate_psd_zip_channel(c.stream, 8, 8, false, 8);
    ASSERT_FALSE(result);
    EXPECT_EQ(tr_error_text(result.error()),
              "ein ZIP-Kanal der PSD konnte nicht dekodiert werden " + std::string(c.german))
        << result.error();
  }
}

// A damaged entry of a ZIP-based file (OpenRaster and the like) names the entry and what is
// wrong with it, down to the compression library's words, in German.
TEST_F(LowerErrorTextTest, ZipEntryFaultsReadInGerman) {
  const test::Bytes body = test::bytes_of("payload payload payload payload");
  const struct {
    test::RawZipEntry bad;
    std::string_view german;
  } cases[] = {
      {{.name = "c", .data = body, .crc = 1}, "ZIP-Eintrag c besteht die Prüfsumme nicht"},
      {{.name = "c", .data = body, .corrupt_local_signature = true}, "beschädigter lokaler ZIP-Header für c"},
      {{.name = "c", .data = body, .uncompressed = 5}, "ZIP-Eintrag c speichert 31 Bytes, gibt aber 5 an"},
      {{.name = "c", .data = body, .method = 12}, "ZIP-Eintrag c verwendet die nicht unterstützte Methode 12"},
      {{.name = "c", .data = test::bytes_of("\xff\xff\xff"), .method = 8, .uncompressed = 3},
       "ZIP-Eintrag c ließ sich nicht entpacken: ungültiger Blocktyp"},
  };
  for (const auto& c : cases) {
    const auto read = read_zip_archive(test::make_raw_zip({c.bad}));
    ASSERT_FALSE(read);
    EXPECT_EQ(tr_error_text(read.error()), c.german) << read.error();
  }
}

// A stored animation the loader refuses, and one it opens with a drawing left blank, say so
// in German.
TEST_F(LowerErrorTextTest, AnimationLoadMessagesReadInGerman) {
  auto with_cels = [](std::vector<CelTrackEntry> keys, std::vector<CelData> cels) {
    DecodedDocument d = test::decoded_with_layers({1});
    d.record.anim_meta = AnimMeta{4, 12, 0, 0, OnionData{}};
    d.record.cel_tracks = std::move(keys);
    d.record.cels = std::move(cels);
    return restore_document(std::move(d), make_tile_store(nullptr, 8));
  };
  const auto twice = with_cels({{1, 0, 5}}, {CelData{5, {std::nullopt}}, CelData{5, {std::nullopt}}});
  ASSERT_FALSE(twice);
  EXPECT_EQ(tr_error_text(twice.error()),
            "Die gespeicherte Animation enthält doppelte Cel-IDs. Bewahren Sie die Originaldatei zur Wiederherstellung auf.");
  const auto blank = with_cels({{1, 0, 5}, {1, 2, 6}}, {});
  ASSERT_TRUE(blank) << blank.error();
  ASSERT_EQ(blank->warnings.size(), 1u);
  EXPECT_EQ(tr_error_text(blank->warnings[0]), "Ebene „Layer“: ihre Zeichnung auf Frame 3 fehlte und wurde leer geöffnet");
}

// A saved file that does not read back refuses the save with what was wrong with it, in German
// down to the part of the file that could not be read.
TEST_F(LowerErrorTextTest, ASavedFileThatDoesNotReadBackReadsInGerman) {
  const struct {
    std::string bytes;
    std::string_view german;
  } cases[] = {
      {"not a document", "sie beginnt nicht mit einem Quoril-Header"},
      {std::string("PK\x03\x04\x14\x00\x00\x00", 8),
       "im nativen ZIP ließ sich der mimetype-Header nicht lesen (unerwartetes Dateiende)"},
  };
  for (const auto& c : cases) {
    const fs::path path = folder_ / "staged";
    {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::lseek(fd, 0, SEEK_END);  // the save checks what it wrote, up to where it stopped writing
    const auto verified = verify_staged_document(fd);
    ::close(fd);
    ASSERT_FALSE(verified);
    EXPECT_EQ(tr_error_text(verified.error()),
              "die Datei ließ sich nicht korrekt zurücklesen (" + std::string(c.german) +
                  "). Es wurde nichts gespeichert, die vorige Fassung ist also unversehrt. Bitte speichern Sie "
                  "erneut, am besten an einem anderen Ort.")
        << verified.error();
  }
}

}  // namespace
}  // namespace quoril
