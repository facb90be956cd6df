// File > Export Animation as a user meets it in the real window (a private virtual display,
// synthetic input): a new Animation canvas gets a stroke on frame 2 and a third frame, the
// File menu's Export Animation > GIF opens the save panel, and the file written holds the
// three frames, with the stroke on the second only. FFmpeg's tools read the file back (the
// check of the frames is skipped without them); the timeline bar's end then names the file
// written. Set QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "animation/timeline_ops.h"
#include "app/program_window.h"
#include "tiles/tile_store.h"
#include "files/bounded_read.h"
#include "io/native/load/doc_restore_load.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Window points (the window is 1280 x 800), as in the timeline's own window test.
constexpr std::array<int, 2> kExportAnimationPreset{76, 396};
constexpr std::array<int, 2> kExportNewCanvas{134, 130};
constexpr std::array<int, 2> kExportCreate{787, 570};
constexpr std::array<int, 2> kExportNewFrame{45, 516};
constexpr std::array<int, 4> kExportStroke{540, 200, 720, 350};
// The File menu, its Export Animation item and the GIF entry of that submenu.
constexpr std::array<int, 2> kExportFileMenu{28, 14};
constexpr std::array<int, 2> kExportAnimation{80, 349};
constexpr std::array<int, 2> kGifEntry{240, 384};
// The timeline's Export button and, in the Export Animation dialog over a document without
// audio, the MP4 and PNG sequence chips, the "2nd" step and Export… (with the PNG note and
// the Audio row the dialog is taller and its button lower). Export… is clicked at its middle:
// the dialog is as wide as its longest line, so its right-aligned button moves with the texts.
constexpr std::array<int, 2> kTimelineExport{1245, 516};
constexpr std::array<int, 2> kDialogMp4{581, 296};
constexpr std::array<int, 2> kDialogPngSequence{650, 296};
constexpr std::array<int, 2> kDialogEverySecond{558, 369};
constexpr std::array<int, 2> kDialogSizeField{554, 401};
constexpr std::array<int, 2> kDialogExport{838, 549};
constexpr std::array<int, 2> kDialogExportWithAudio{838, 574};
// File > Import Animation > Audio… and the timeline's Play button.
constexpr std::array<int, 2> kImportAnimation{80, 313};
constexpr std::array<int, 2> kImportAudio{236, 348};
constexpr std::array<int, 2> kPlay{84, 484};
// The right end of the timeline bar, where the last export's outcome shows.
constexpr std::array<int, 4> kBarEnd{1000, 510, 275, 12};
// The OK of the notice that the GIF is written smaller than the canvas.
constexpr std::array<int, 2> kSmallerNoticeOk{814, 460};

bool have_tool(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

struct ExportAnimationWindow : test::ProgramWindow {
  ExportAnimationWindow() : ProgramWindow("quoril-export-animation-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    // The audio device is SDL's file writer, so what playback sends to it can be read back.
    program = std::make_unique<test::Program>(
        display.name, std::vector<std::string>{},
        std::vector<std::pair<std::string, std::string>>{{"SDL_AUDIODRIVER", "disk"},
                                                         {"SDL_DISKAUDIOFILE", sound_out().string()}});
    window = program->window();
    ASSERT_FALSE(window.empty()) << "the main window never appeared";
    settle();
  }
  std::filesystem::path sound_out() const { return folder.path / "device.raw"; }
  // A new Animation canvas with a stroke on frame 2 of three.
  void three_frames() {
    click(kExportAnimationPreset[0], kExportAnimationPreset[1]);
    click(kExportNewCanvas[0], kExportNewCanvas[1]);
    std::this_thread::sleep_for(500ms);
    click(kExportCreate[0], kExportCreate[1]);
    click(kExportNewFrame[0], kExportNewFrame[1]);
    drag(kExportStroke[0], kExportStroke[1], kExportStroke[2], kExportStroke[3]);
    click(kExportNewFrame[0], kExportNewFrame[1]);
  }
};

TEST_F(ExportAnimationWindow, GifOfThreeFramesFromTheFileMenu) {
  three_frames();
  shot("export_animation_three_frames");

  click(kExportFileMenu[0], kExportFileMenu[1]);
  hover(kExportAnimation[0] - 6, kExportAnimation[1]);
  hover(kExportAnimation[0], kExportAnimation[1]);
  hover(kGifEntry[0], kExportAnimation[1]);
  hover(kGifEntry[0], kGifEntry[1]);
  shot("export_animation_menu");
  Display* x = XOpenDisplay(display.name.c_str());
  ASSERT_NE(x, nullptr);
  const auto bar_text = [&] {
    return test::count_window_points(x, window, kBarEnd, [](int r, int g, int b) { return r > 120 && g > 120 && b > 120; });
  };
  const int bar_before = bar_text();
  test::run(display.name, "xdotool click 1");
  const auto out = folder.path / "walk.gif";
  ASSERT_TRUE(answer_file_panel("Export Animation", out)) << "the save panel never showed";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out); })) << "the GIF was written";
  settle();
  click(kSmallerNoticeOk[0], kSmallerNoticeOk[1]);  // the notice dims the window behind it
  EXPECT_TRUE(eventually([&] { return bar_text() > bar_before + 10; }))
      << "the bar's end says what was exported: " << bar_before << " light points, then " << bar_text();
  XCloseDisplay(x);
  shot("export_animation_done");
  // Nothing but the file: no staging name is left beside it.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path))
    entries += entry.path().filename().string().starts_with(".quoril-animation-") ? 100 : 0;
  EXPECT_EQ(entries, 0);

  if (!have_tool("ffprobe") || !have_tool("ffmpeg")) GTEST_SKIP() << "ffprobe/ffmpeg not installed: the frames are not read back";
  EXPECT_EQ(test::run(display.name, "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" +
                                        out.string() + "'"),
            "3\n");
  // Frame 2 holds the stroke: dark pixels there, none on frames 1 and 3 (paper only).
  const auto gray = folder.path / "frames.gray";
  test::run(display.name, "ffmpeg -v error -i '" + out.string() + "' -fps_mode passthrough -f rawvideo -pix_fmt gray '" +
                              gray.string() + "'");
  std::ifstream in(gray, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(bytes.size() % 3, 0u);
  const std::size_t frame = bytes.size() / 3;
  std::array<int, 3> dark{};
  for (std::size_t i = 0; i < bytes.size(); ++i) dark[i / frame] += static_cast<unsigned char>(bytes[i]) < 80;
  EXPECT_EQ(dark[0], 0);
  EXPECT_GT(dark[1], 40);
  EXPECT_EQ(dark[2], 0);
}

// The status the bar's end shows once an export ends goes before the buttons: the timeline's
// Export button stays where it was, so a click where it was still lands on it.
TEST_F(ExportAnimationWindow, TheExportButtonKeepsItsPlaceBesideTheStatus) {
  three_frames();
  Display* x = XOpenDisplay(display.name.c_str());
  ASSERT_NE(x, nullptr);
  // The Export button's face, as a list of its pixels; the pointer rests away from it.
  const auto button_face = [&] {
    std::vector<unsigned long> face;
    if (XImage* image = XGetImage(x, std::stoul(window), kTimelineExport[0] - 30, kTimelineExport[1] - 8, 60, 16,
                                  AllPlanes, ZPixmap)) {
      for (int y = 0; y < 16; ++y)
        for (int px = 0; px < 60; ++px) face.push_back(XGetPixel(image, px, y) & 0xFFFFFF);
      XDestroyImage(image);
    }
    return face;
  };
  const auto bar_text = [&] {
    return test::count_window_points(x, window, kBarEnd, [](int r, int g, int b) { return r > 120 && g > 120 && b > 120; });
  };
  hover(640, 300);
  const auto face_before = button_face();
  const int bar_before = bar_text();
  click(kTimelineExport[0], kTimelineExport[1]);
  click(kDialogExport[0], kDialogExport[1]);
  const auto out = folder.path / "walk.gif";
  ASSERT_TRUE(answer_file_panel("Export Animation", out)) << "the save panel never showed";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out); })) << "the GIF was written";
  settle();
  click(kSmallerNoticeOk[0], kSmallerNoticeOk[1]);
  test::run(display.name, "xdotool windowfocus --sync " + window);
  hover(640, 300);
  ASSERT_TRUE(eventually([&] { return bar_text() > bar_before + 10; })) << "the bar's end names the export";
  shot("export_button_beside_status");
  EXPECT_TRUE(eventually([&] { return button_face() == face_before; })) << "the Export button moved";
  XCloseDisplay(x);
  EXPECT_EQ(program->terminate(), 0);
}

// The timeline's Export opens the dialog; MP4 and every 2nd frame are chosen there, kept in
// the settings file, and the movie has the two frames 1 and 3.
TEST_F(ExportAnimationWindow, DialogChoicesShapeTheMovieAndStayInTheSettings) {
  three_frames();
  click(kTimelineExport[0], kTimelineExport[1]);
  click(kDialogMp4[0], kDialogMp4[1]);
  click(kDialogEverySecond[0], kDialogEverySecond[1]);
  // A typed size below the field's range is held to its 10 %.
  test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kDialogSizeField[0]) + " " +
                              std::to_string(kDialogSizeField[1]) + " keydown ctrl click 1 keyup ctrl");
  settle();
  test::run(display.name, "xdotool type 5");
  key("Return");
  shot("export_animation_dialog");
  click(kDialogExport[0], kDialogExport[1]);
  const auto out = folder.path / "walk.mp4";
  ASSERT_TRUE(answer_file_panel("Export Animation", out)) << "the save panel never showed";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out); })) << "the movie was written";
  std::ifstream settings(program->home / "config" / "quoril" / "settings.toml");
  const std::string text{std::istreambuf_iterator<char>(settings), {}};
  EXPECT_NE(text.find("[anim_export]\nstep = 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("scale_pct = 10\n"), std::string::npos) << text;
  if (!have_tool("ffprobe")) GTEST_SKIP() << "ffprobe not installed: the movie is not read back";
  EXPECT_EQ(test::run(display.name, "ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames "
                                    "-of csv=p=0 '" + out.string() + "'"),
            "h264,2\n");
  EXPECT_EQ(test::run(display.name, "ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + out.string() + "'"),
            "206,206\n")
      << "a tenth of the 2048-pixel canvas (205), raised to the even side H.264 takes";
}

// Imported sound plays through the device while the timeline plays, and a PNG folder takes it
// along as a WAV named after it, as long as the exported range.
TEST_F(ExportAnimationWindow, AudioPlaysWithTheTimelineAndGoesBesideAPngFolder) {
  if (!have_tool("ffmpeg") || !have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg makes the sound file";
  const auto tone = folder.path / "tone.wav";
  test::run(display.name, "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=2 -ac 2 '" + tone.string() + "'");
  three_frames();
  click(kExportFileMenu[0], kExportFileMenu[1]);
  hover(kImportAnimation[0] - 6, kImportAnimation[1]);
  hover(kImportAnimation[0], kImportAnimation[1]);
  hover(kImportAudio[0] + 30, kImportAnimation[1]);
  hover(kImportAudio[0], kImportAudio[1]);
  shot("export_animation_import_menu");
  test::run(display.name, "xdotool click 1");
  const bool opened = answer_file_panel("Import Audio", tone);
  shot("export_animation_import_panel");
  ASSERT_TRUE(opened) << "the open panel never showed";
  settle();
  shot("export_animation_audio_imported");

  const auto before = std::filesystem::exists(sound_out()) ? std::filesystem::file_size(sound_out()) : 0;
  // The samples above silence the device took since Play (the decoding runs beside the frames,
  // so the tone may start a little after the playhead does).
  const auto loud_played = [&] {
    std::ifstream raw(sound_out(), std::ios::binary);
    if (!raw) return 0;
    raw.seekg(static_cast<std::streamoff>(before));
    const std::string played{std::istreambuf_iterator<char>(raw), {}};
    int loud = 0;
    for (std::size_t i = 0; i + 4 <= played.size(); i += 4) {
      float v = 0;
      std::memcpy(&v, played.data() + i, 4);
      loud += std::abs(v) > 0.01f;
    }
    return loud;
  };
  // Played until the tone has reached the device, not for a fixed time. While it plays the
  // window keeps drawing and never idles, so the clicks on Play do not wait for it to.
  hover(kPlay[0], kPlay[1]);
  test::run(display.name, "xdotool click 1");
  const bool heard = eventually([&] { return loud_played() > 20000; });
  test::run(display.name, "xdotool click 1");
  settle();
  ASSERT_TRUE(std::filesystem::exists(sound_out())) << "the audio device never opened";
  EXPECT_TRUE(heard) << "the tone reached the device while playing: " << loud_played() << " loud samples";

  click(kTimelineExport[0], kTimelineExport[1]);
  click(kDialogPngSequence[0], kDialogPngSequence[1]);
  shot("export_animation_dialog_audio");
  click(kDialogExportWithAudio[0], kDialogExportWithAudio[1]);
  const auto out = folder.path / "walk.png";
  ASSERT_TRUE(answer_file_panel("Export Animation", out)) << "the save panel never showed";
  const auto wav = folder.path / "walk.wav";
  // The WAV is placed after the frames.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(wav); }));
  EXPECT_TRUE(std::filesystem::exists(folder.path / "walk_0003.png"));
  EXPECT_EQ(test::run(display.name, "ffprobe -v error -show_entries stream=codec_name,channels,duration -of csv=p=0 '" +
                                        wav.string() + "'"),
            "pcm_s16le,2,0.250000\n");
  // The open audio device and its mixer go cleanly with the program.
  EXPECT_EQ(program->terminate(), 0);
}

// A new animation saved from the window, with the playhead on its third frame (so the drawing
// shown lives in the layer), opens again with every frame's drawing: the stroke on frame 2.
TEST_F(ExportAnimationWindow, ASavedAnimationOpensAgainWithItsDrawings) {
  three_frames();
  key("ctrl+s");
  const auto path = folder.path / "walk.quoril";
  ASSERT_TRUE(answer_file_panel("Save As", path)) << "the save panel never showed";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(path); })) << "the document was saved";
  std::this_thread::sleep_for(500ms);  // the worker's rename, then nothing more is written
  auto bytes = read_bounded_file(path, 1u << 30);
  ASSERT_TRUE(bytes);
  auto saved = load_document_from_bytes(*bytes, bytes->size(), make_tile_store(nullptr, 8));
  ASSERT_TRUE(saved) << saved.error().display();
  const Timeline& t = saved->timeline;
  EXPECT_EQ(t.frame_count, 3u);
  EXPECT_EQ(t.current_frame, 2u);
  const std::uint64_t layer = saved->layers_state.layers.back().id;
  ASSERT_TRUE(t.exposures.contains(layer));
  const auto drawn = [&](std::uint32_t frame) {
    const auto cel = cel_shown_at_frame(t, layer, frame);
    const TileGrid* pixels = cel ? cel_pixels(t, *cel) : nullptr;
    return pixels && std::any_of(pixels->begin(), pixels->end(), [](const TileRef& tile) { return tile != nullptr; });
  };
  EXPECT_FALSE(drawn(0));
  EXPECT_TRUE(drawn(1)) << "the stroke of frame 2";
  EXPECT_FALSE(drawn(2)) << "the frame shown is the layer's own (empty) tiles";
}

// The dialog's format chips and the chosen format's description, in window pixels.
constexpr std::array<int, 4> kDialogFormatTexts{430, 284, 420, 72};

std::vector<std::uint32_t> window_pixels(const std::string& display_name, const std::string& window,
                                         const std::array<int, 4>& rect) {
  std::vector<std::uint32_t> pixels;
  Display* d = XOpenDisplay(display_name.c_str());
  if (!d) return pixels;
  if (XImage* image = XGetImage(d, std::stoul(window), rect[0], rect[1], rect[2], rect[3], AllPlanes, ZPixmap)) {
    for (int y = 0; y < rect[3]; ++y)
      for (int x = 0; x < rect[2]; ++x) pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return pixels;
}

// The same dialog with the system asking for English, then German: the format chips and the
// description under them are drawn in German words, not the English ones.
struct ExportAnimationLanguageWindow : ExportAnimationWindow {
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  void start_in(const std::string& language) {
    program = std::make_unique<test::Program>(display.name, std::vector<std::string>{},
                                              std::vector<std::pair<std::string, std::string>>{{"LANGUAGE", language}});
    window = program->window();
    ASSERT_FALSE(window.empty()) << "the main window never appeared";
    settle();
  }
};

TEST_F(ExportAnimationLanguageWindow, FormatTextsFollowTheLanguage) {
  std::map<std::string, std::vector<std::uint32_t>> texts;
  for (const std::string language : {"en-US", "de"}) {
    SCOPED_TRACE(language);
    start_in(language);
    three_frames();
    click(kTimelineExport[0], kTimelineExport[1]);
    click(kDialogMp4[0], kDialogMp4[1]);
    shot("export_animation_dialog_" + language);
    texts[language] = window_pixels(display.name, window, kDialogFormatTexts);
    ASSERT_FALSE(texts[language].empty()) << "the window could not be read";
    program.reset();
  }
  EXPECT_NE(texts["de"], texts["en-US"]) << "the format texts are still English";
}

}  // namespace
}  // namespace quoril
