// The command line: how its arguments are read, and `quoril --export` run as the built
// program without a display, whose files must be the very bytes the window's exports write
// for the same document (the window's side driven here on an App without a window, as the
// window's commands run), a CMYK TIFF through a press profile and a Book's pages included.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/frame/file_panel_answers.h"
#include "app/app.h"
#include "app/app_fixture.h"
#include "app/animation/animation_export_host.h"
#include "app/animation/timeline_host.h"
#include "app/book/book_host.h"
#include "app/cli/command_line.h"
#include "app/commands/app_commands.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/animation_import.h"
#include "app/documents/document_open.h"
#include "app/documents/export_job.h"
#include "app/documents/file_panels.h"
#include "app/panels/workspace_host.h"
#include "app/tools/paper_and_artwork.h"
#include "app/tools/text_tool_host.h"
#include "book/book_state.h"
#include "color_icc/icc_test_profiles.h"
#include "io/raster/export_encoders.h"
#include "io/raster/image_import.h"
#include "settings/settings.h"
#include "io/psd/psd_adjustment_blocks.h"
#include "io/psd/psd_effects_export.h"
#include "io/psd/psd_writer.h"
#include "effects/layer_effect_entries.h"
#include "platform/file_dialog.h"
#include "ui/book/book_export_dialog.h"
#include "support/command_output.h"
#include "ui/book/new_book_form.h"
#include "vector/vector_fixtures.h"
#include "app/workspace_state.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

CommandLine parsed(std::vector<std::string> args) {
  args.insert(args.begin(), "quoril");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, ReadsTheWindowsFilesTheOptionsAndRefusesWhatItDoesNotKnow) {
  using K = CommandLine::Kind;
  EXPECT_EQ(parsed({}).kind, K::Window);
  EXPECT_EQ(parsed({"a.quoril", "b.png"}).files, (std::vector<std::string>{"a.quoril", "b.png"}));
  EXPECT_EQ(parsed({"--", "--odd name.png"}).files, (std::vector<std::string>{"--odd name.png"}));
  EXPECT_EQ(parsed({"a.png", "--help"}).kind, K::Help);
  EXPECT_EQ(parsed({"-h"}).kind, K::Help);
  EXPECT_EQ(parsed({"--version"}).kind, K::Version);

  const CommandLine one = parsed({"--export", "out.tif", "in.psd", "--press-profile=press.icc"});
  ASSERT_EQ(one.kind, K::Export);
  EXPECT_EQ(one.export_command.output, "out.tif");
  EXPECT_EQ(one.export_command.inputs, (std::vector<fs::path>{"in.psd"}));
  EXPECT_EQ(one.export_command.press_profile, fs::path("press.icc"));
  const CommandLine batch = parsed({"--export=out/", "a.png", "b.ora", "--format", ".jpg"});
  ASSERT_EQ(batch.kind, K::Export);
  EXPECT_EQ(batch.export_command.inputs.size(), 2u);
  EXPECT_EQ(batch.export_command.format, "jpg");
  EXPECT_EQ(one.export_command.flatten, std::nullopt);
  EXPECT_EQ(parsed({"--export", "o.svg", "--flatten", "i.quoril"}).export_command.flatten, true);
  EXPECT_EQ(parsed({"--keep-vectors", "--export", "o.pdf", "i.quoril"}).export_command.flatten, false);
  EXPECT_EQ(one.export_command.png_level, std::nullopt);
  EXPECT_EQ(parsed({"--export", "o.png", "i.quoril", "--png-level", "12"}).export_command.png_level, 12u);
  EXPECT_EQ(parsed({"--png-level=0", "--export", "o.png", "i.quoril"}).export_command.png_level, 0u);

  const std::pair<std::vector<std::string>, std::string> refusals[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-x", "a.png"}, "unknown option '-x'"},
      {{"--export"}, "--export needs the output file"},
      {{"--export", "out.png"}, "--export needs an input file"},
      {{"--export", "a.png", "b.png", "--export", "c.png"}, "--export is given twice"},
      {{"a.png", "--format", "png"}, "go with --export"},
      {{"--export", "o.tif", "i.png", "--press-profile"}, "--press-profile needs"},
      {{"--export", "o.svg", "i.quoril", "--flatten", "--keep-vectors"}, "cannot both be given"},
      {{"i.quoril", "--flatten"}, "go with --export"},
      {{"i.quoril", "--png-level", "3"}, "go with --export"},
      {{"--export", "o.png", "i.quoril", "--png-level", "13"}, "--png-level needs a level from 0"},
      {{"--export", "o.png", "i.quoril", "--png-level=-1"}, "--png-level needs a level from 0"},
      {{"--export", "o.png", "i.quoril", "--png-level", "fast"}, "--png-level needs a level from 0"},
      {{"--export", "o.png", "i.quoril", "--png-level"}, "--png-level needs a level from 0"},
  };
  for (const auto& [args, said] : refusals) {
    const CommandLine line = parsed(args);
    EXPECT_EQ(line.kind, K::Refused) << said;
    EXPECT_NE(line.error.find(said), std::string::npos) << line.error;
    EXPECT_EQ(line.error.find('\n'), std::string::npos) << "one line";
  }
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The built program beside this test, run with no display and preferences of its own
// (none: the defaults, as the App of the window's side below has them).
// `in`: the folder it runs in, when not this test's own.
int run_program(const fs::path& config, const std::vector<std::string>& args, const fs::path& in = {}) {
  const fs::path binary = fs::read_symlink("/proc/self/exe").parent_path() / "quoril";
  std::string command = in.empty() ? "" : "cd '" + in.string() + "' && ";
  command += "env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + config.string() + "' '" + binary.string() + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " > /dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls the window's export until it ends.
void finish_window_export(App& app) {
  for (int i = 0; i < 20000 && app.running_export; ++i) {
    if (poll_image_export(app)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// What a command prints on standard output, and its exit status.
std::pair<std::string, int> output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {out, -1};
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// `quoril` answers --help, --version and a wrong command line itself, as the program proper
// beside it answers them, with a handful of shared libraries loaded instead of every one the
// program links (two hundred of them took most of 85 ms to map before the version showed).
TEST(CommandLine, TheFrontAnswersHelpAndVersionAsTheProgramDoesWithFewLibraries) {
  const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
  const std::string front = "'" + (folder / "quoril").string() + "'";
  const std::string proper = "'" + (folder / "quoril-main").string() + "'";
  for (const std::string args : {" --version", " --help", " -h a.png", " --bogus 2>/dev/null", " --format png 2>/dev/null"}) {
    EXPECT_EQ(output_of(front + args), output_of(proper + args)) << args;
  }
  EXPECT_EQ(output_of(front + " --version").first, version_line() + "\n");
  // The loader names each library it maps: none for the front linked statically.
  const auto [libraries, status] = output_of("LD_DEBUG=files " + front + " --version 2>&1");
  ASSERT_EQ(status, 0);
  std::size_t count = 0;
  for (std::size_t at = libraries.find("generating link map"); at != std::string::npos;
       at = libraries.find("generating link map", at + 1))
    ++count;
  EXPECT_LE(count, 4u) << libraries;  // libc, libm and libacl where it cannot be static
}

struct ExportCommandLine : ::testing::Test {
  test::TempFolder folder{"quoril-command-line"};
  fs::path config = folder.path / "config";
};

TEST_F(ExportCommandLine, WritesTheBytesTheWindowsExportsWrite) {
  // A picture with a layered PSD made from it: both inputs go through every flat and layered export.
  const fs::path png = folder.path / "scan.png";
  std::vector<std::uint8_t> pixels(48 * 32 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 7);
  ASSERT_TRUE(export_png_file({pixels, 48, 32}, std::nullopt, {}, 0.0f, std::nullopt, png));
  const fs::path psd = folder.path / "layers.psd";
  ASSERT_EQ(run_program(config, {"--export", psd.string(), png.string()}), 0);
  const fs::path profile = folder.path / "press.icc";
  const auto profile_bytes = test::cmyk_press_profile();
  std::ofstream(profile, std::ios::binary).write(reinterpret_cast<const char*>(profile_bytes.data()),
                                                 static_cast<std::streamsize>(profile_bytes.size()));

  struct Kind {
    const char* extension;
    std::optional<ImageExportKind> flat;
    std::optional<LayeredExportKind> layered;
  };
  const Kind kinds[] = {{"png", ImageExportKind::Png, {}},       {"jpg", ImageExportKind::Jpeg, {}},
                        {"pdf", ImageExportKind::Pdf, {}},
                        {"tif", ImageExportKind::CmykTiff, {}},  {"psd", {}, LayeredExportKind::Psd},
                        {"ora", {}, LayeredExportKind::OpenRaster}, {"svg", {}, LayeredExportKind::Svg}};
  for (const fs::path& input : {png, psd}) {
    for (const Kind& kind : kinds) {
      const std::string name = input.stem().string() + "." + kind.extension;
      const fs::path ours = folder.path / ("cli-" + name), window = folder.path / ("window-" + name);
      std::vector<std::string> args{"--export", ours.string(), input.string()};
      if (kind.flat == ImageExportKind::CmykTiff) args.insert(args.end(), {"--press-profile", profile.string()});
      ASSERT_EQ(run_program(config, args), 0) << name;

      test::FakeApp fake;
      App& app = fake.app;
      app.settings.soft_proof_profile = profile.string();
      open_path(app, input, OpenedBy::Command);
      ASSERT_TRUE(app.live) << name;
      if (kind.flat) export_image_to(app, *kind.flat, window);
      else export_layered_to(app, *kind.layered, window);
      finish_window_export(app);
      ASSERT_TRUE(export_toast_shown(app)) << name << ": " << (app.notice ? app.notice->body : "");
      const std::string written = file_bytes(ours);
      EXPECT_FALSE(written.empty()) << name;
      EXPECT_TRUE(written == file_bytes(window)) << name << ": the command line's file differs from the window's";
    }
  }
}

// --png-level reaches the encoder, in place of the preference: stored (0) is larger than the
// default, and every level reads back to the same pixels.
TEST_F(ExportCommandLine, PngLevelComesFromTheOptionOrThePreference) {
  const fs::path png = folder.path / "grain.png";
  std::vector<std::uint8_t> pixels(96 * 64 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 200 : (i / 4) % 61 * 3);
  ASSERT_TRUE(export_png_file({pixels, 96, 64}, std::nullopt, {}, 0.0f, std::nullopt, png));
  std::vector<std::uint8_t> first;
  const auto size_of = [&](const std::vector<std::string>& extra, const char* name) {
    std::vector<std::string> args = {"--export", (folder.path / name).string(), png.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_EQ(run_program(config, args), 0) << name;
    const auto back = load_raster_image(folder.path / name);
    EXPECT_TRUE(back.has_value()) << name;
    if (back && first.empty()) first = back->pixels;
    EXPECT_TRUE(back && back->pixels == first) << name;
    return fs::file_size(folder.path / name);
  };
  const auto fastest = size_of({}, "default.png");
  const auto stored = size_of({"--png-level", "0"}, "stored.png");
  EXPECT_GT(stored, fastest);
  AppSettings prefs;
  prefs.png_compression_level = 0;
  fs::create_directories(config / "quoril");
  ASSERT_TRUE(write_settings_file(prefs, config / "quoril" / "settings.toml"));
  EXPECT_EQ(size_of({}, "preferred.png"), stored);
  EXPECT_EQ(size_of({"--png-level=1"}, "overridden.png"), fastest);
}

// What a player takes from a video: the stream's declared form and timing, every packet's
// time and kind, and the decoded pictures as coded (no conversion), with the encoder's note of
// the settings it ran with. The note's thread counts are left out: x264 takes as many threads
// as the export may use cores, so the same export differs there between machines or affinities.
std::string video_as_played(const fs::path& path) {
  const std::string quoted = "'" + path.string() + "'";
  std::string seen = test::command_output(
      "ffprobe -v error -of compact -show_entries "
      "stream=codec_name,profile,level,width,height,pix_fmt,color_range,color_space,color_primaries,"
      "color_transfer,r_frame_rate,time_base,nb_frames,duration_ts:packet=pts,dts,duration,flags " + quoted);
  const std::string bytes = file_bytes(path);
  if (const auto at = bytes.find("options: "); at != std::string::npos) {
    std::string note = bytes.substr(at, bytes.find('\0', at) - at);
    for (const char* field : {" threads=", " lookahead_threads="})
      if (const auto f = note.find(field); f != std::string::npos)
        note.erase(f, note.find(' ', f + 1) - f);
    seen += note + "\n";
  }
  return seen + test::command_output("ffmpeg -v error -i " + quoted + " -fps_mode passthrough -f rawvideo -");
}

TEST_F(ExportCommandLine, WritesTheAnimationTheWindowsExportAnimationWrites) {
  const fs::path frames = folder.path / "frames";
  fs::create_directories(frames);
  for (std::uint8_t k = 0; k < 4; ++k) {
    std::vector<std::uint8_t> pixels(32 * 20 * 4, 255);
    for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = static_cast<std::uint8_t>(k * 60 + i % 50);
    ASSERT_TRUE(export_png_file({pixels, 32, 20}, std::nullopt, {}, 0.0f, std::nullopt,
                                frames / ("frame_000" + std::to_string(k + 1) + ".png")));
  }
  ASSERT_EQ(std::system("command -v ffmpeg > /dev/null 2>&1"), 0) << "ffmpeg is needed to read the exports back";
  for (const auto& [extension, format] : {std::pair{"gif", AnimationExportFormat::Gif},
                                          std::pair{"apng", AnimationExportFormat::Apng},
                                          std::pair{"mp4", AnimationExportFormat::Mp4}}) {
    const fs::path ours = folder.path / (std::string("cli.") + extension);
    const fs::path window = folder.path / (std::string("window.") + extension);
    ASSERT_EQ(run_program(config, {"--export", ours.string(), frames.string()}), 0) << extension;
    test::FakeApp fake;
    App& app = fake.app;
    import_image_sequence_from(app, frames);
    ASSERT_TRUE(app.live);
    set_windowless_mode(app, DocumentMode::Animation);
    start_animation_export(app, format, window);
    ASSERT_TRUE(animation_export_running(app)) << extension << ": frames " << app.live->content.timeline.frame_count
                                               << ", animation " << timeline_active(app);
    // Bounded by time, not by pumps: a pump that finds the encoder's queue full returns at once.
    const auto deadline = std::chrono::steady_clock::now() + test::kHangLimit;
    while (animation_export_running(app) && std::chrono::steady_clock::now() < deadline)
      if (!pump_animation_export(app)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(export_toast_shown(app)) << extension << ": " << (app.notice ? app.notice->body : "");
    EXPECT_FALSE(file_bytes(ours).empty());
    if (format != AnimationExportFormat::Mp4) {
      EXPECT_TRUE(file_bytes(ours) == file_bytes(window)) << extension;
      continue;
    }
    const std::string played = video_as_played(ours);
    EXPECT_GT(played.size(), 4u * 32 * 20 * 3 / 2) << "the video was not read back";
    EXPECT_TRUE(played == video_as_played(window)) << "the command line's video plays otherwise than the window's";
  }
  // The frames hold 200 colours in all: the GIF has every pixel as it was drawn (ffmpeg reads
  // it back; the dependency script installs it).
  const std::string decoded = test::command_output("ffmpeg -v error -i '" + (folder.path / "cli.gif").string() +
                                                   "' -fps_mode passthrough -f rawvideo -pix_fmt rgba -");
  ASSERT_EQ(decoded.size(), 4u * 32 * 20 * 4);
  for (std::uint8_t k = 0; k < 4; ++k) {
    auto image = load_raster_image(frames / ("frame_000" + std::to_string(k + 1) + ".png"));
    ASSERT_TRUE(image);
    EXPECT_TRUE(std::equal(image->pixels.begin(), image->pixels.end(), decoded.begin() + k * 32 * 20 * 4,
                           [](std::uint8_t a, char b) { return a == std::uint8_t(b); }))
        << "frame " << int(k) << " of the GIF is not the picture drawn";
  }
}

// A save panel that answers at once.
struct AnsweringSavePanel : FileDialog {
  fs::path chosen;
  explicit AnsweringSavePanel(fs::path p) : chosen(std::move(p)) {}
  std::optional<FileDialogAnswer> poll() override { return FileDialogChosen{chosen, {chosen}}; }
};

TEST_F(ExportCommandLine, ExportsABooksPagesAsTheBookScreenDoes) {
  test::FakeApp fake;
  App& app = fake.app;
  NewBookSettings settings;
  settings.page_width = 64;
  settings.page_height = 96;
  settings.dpi = 150.0f;
  settings.paper_color = Rgb8{250, 240, 200};
  run_app_action(app, make_action<ActionTag::CreateBook>(RecordPayload::of(settings)));
  run_app_action(app, make_action<ActionTag::AddBookPage>());
  ASSERT_TRUE(app.book_open);
  const fs::path book = folder.path / "vol.quorilbook";
  continue_book_panel(app, BookPanel::SaveAs, book);
  ASSERT_TRUE(fs::exists(book)) << (app.notice ? app.notice->body : "");

  for (const bool pdf : {false, true}) {
    const fs::path ours = folder.path / "cli" / (pdf ? "vol.pdf" : "page.png");
    const fs::path window = folder.path / "window" / (pdf ? "vol.pdf" : "page.png");
    fs::create_directories(ours.parent_path());
    fs::create_directories(window.parent_path());
    ASSERT_EQ(run_program(config, {"--export", ours.string(), book.string()}), 0) << ours;
    app.show_file_dialog = [window](const FileDialogRequest&) -> std::expected<std::unique_ptr<FileDialog>, std::string> {
      return std::make_unique<AnsweringSavePanel>(window);
    };
    run_app_action(app, make_action<ActionTag::ExportBookPages>());
    ASSERT_NE(book_export_options(app), nullptr);
    BookExportChoice choice = *book_export_options(app);
    choice.pdf = pdf;
    run_app_action(app, make_action<ActionTag::StartBookExport>(RecordPayload::of(choice)));
    poll_file_panel(app);
    for (int i = 0; i < 20000 && book_export_running(app); ++i) {
      drive_book_export(app);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(book_export_running(app));
  }
  // The same files, byte for byte: two pages as PNGs, and one PDF.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path / "window")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
  for (const std::string& name : names) {
    const std::string ours = file_bytes(folder.path / "cli" / name);
    EXPECT_FALSE(ours.empty()) << name;
    EXPECT_TRUE(ours == file_bytes(folder.path / "window" / name)) << name;
  }
  // An output a Book cannot have is refused and names the choice.
  EXPECT_EQ(run_program(config, {"--export", (folder.path / "vol.psd").string(), book.string()}), 1);
  EXPECT_FALSE(fs::exists(folder.path / "vol.psd"));
}

// A poster of a line of text over a red card: the command line's PDF is the window's, byte for
// byte, and both carry the words in an embedded font (not outlines only). The window has its
// fonts once their scan arrived; the command line must not write before it has them too.
TEST_F(ExportCommandLine, APdfOfTextIsTheWindowsPdfWithTheWordsInItsFonts) {
  test::FakeApp window_side;
  App& app = window_side.app;
  if (!test::fonts_arrived(app)) GTEST_SKIP() << "no installed fonts";
  VectorObject title = test::text_object(text_font_registry(app), 2, "Quoril poster", 24, 20, 120);
  ASSERT_FALSE(title.subpaths.empty());
  const VectorObject card = test::filled_rectangle(1, 20, 20, 140, 90, {200, 30, 30, 255});
  const fs::path poster = folder.path / "poster.quoril";
  test::write_paper_and_artwork(poster, {make_vector_node(card), make_vector_node(std::move(title))}, 3);
  ASSERT_FALSE(HasFatalFailure());

  const fs::path ours = folder.path / "cli.pdf", window = folder.path / "window.pdf";
  ASSERT_EQ(run_program(config, {"--export", ours.string(), poster.string()}), 0);
  open_path(app, poster, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  export_image_to(app, ImageExportKind::Pdf, window);
  finish_window_export(app);
  ASSERT_TRUE(export_toast_shown(app)) << (app.notice ? app.notice->body : "");
  const std::string written = file_bytes(ours);
  ASSERT_FALSE(written.empty());
  EXPECT_NE(written.find("/FontFile"), std::string::npos) << "the command line's PDF embeds no font";
  EXPECT_TRUE(written == file_bytes(window)) << "the command line's PDF differs from the window's";
  if (std::system("command -v pdftotext > /dev/null 2>&1") == 0)
    EXPECT_NE(test::command_output("pdftotext '" + ours.string() + "' -").find("Quoril poster"), std::string::npos);
}

// A Text-tool layer leaves in a PSD as editable text, its words in the installed font it names,
// as the window writes it once its fonts arrived: the command line's PSD is the window's, byte
// for byte. Written before the fonts, the layer would go as its pixels alone.
TEST_F(ExportCommandLine, APsdOfATextLayerKeepsItsTextEditableAsTheWindowsDoes) {
  test::FakeApp window_side;
  App& app = window_side.app;
  if (!test::fonts_arrived(app)) GTEST_SKIP() << "no installed fonts";
  DocFile doc = test::blank_doc_file(256, 96);
  LayerData paper;
  paper.id = 0;
  paper.name = "Paper";
  paper.tiles.push_back(test::solid_tile_blob(255, 255, 255));
  doc.layers.push_back(std::move(paper));
  LayerData title;
  title.id = 1;
  title.name = "Title";
  title.tiles.push_back(test::solid_tile_blob(20, 20, 20));
  doc.layers.push_back(std::move(title));
  doc.active_layer = 1;
  TextLayerData words;
  words.text = "Quoril title";
  words.font_family = installed_font_families(app).front();
  words.size = 24;
  words.position = {20, 40};
  doc.text_layers = {TextLayerEntry{1, words}};
  const fs::path titled = folder.path / "titled.quoril";
  test::write_doc_file(titled, std::move(doc));
  ASSERT_FALSE(HasFatalFailure());

  const fs::path ours = folder.path / "cli.psd", window = folder.path / "window.psd";
  ASSERT_EQ(run_program(config, {"--export", ours.string(), titled.string()}), 0);
  open_path(app, titled, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  ASSERT_TRUE(app.live->content.layers_state.layers.at(1).text) << "the fixture holds no text layer";
  export_layered_to(app, LayeredExportKind::Psd, window);
  finish_window_export(app);
  ASSERT_TRUE(export_toast_shown(app)) << (app.notice ? app.notice->body : "");
  const std::string written = file_bytes(ours);
  ASSERT_FALSE(written.empty());
  EXPECT_NE(written.find("TySh"), std::string::npos) << "the command line's PSD holds no editable text";
  EXPECT_TRUE(written == file_bytes(window)) << "the command line's PSD differs from the window's";
}

// An SVG that links a picture in a folder beside it converts alike whether it is named by its
// whole path or, in its own folder, by its bare name: the linked pictures are read both times,
// the one below the SVG's folder and the one beside it alike.
TEST_F(ExportCommandLine, AnSvgNamedByItsBareNameReadsThePicturesItLinks) {
  const fs::path art = folder.path / "art";
  fs::create_directories(art / "img");
  std::vector<std::uint8_t> dot(8 * 8 * 4, 0);
  for (std::size_t i = 0; i < dot.size(); i += 4) dot[i + 1] = dot[i + 3] = 255;
  ASSERT_TRUE(export_png_file({dot, 8, 8}, std::nullopt, {}, 0.0f, std::nullopt, art / "img" / "dot.png"));
  ASSERT_TRUE(export_png_file({dot, 8, 8}, std::nullopt, {}, 0.0f, std::nullopt, folder.path / "outside.png"));
  std::ofstream(art / "pic.svg") << R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="40" height="20">
<rect width="40" height="20" fill="white"/>
<image x="0" y="0" width="20" height="20" xlink:href="img/dot.png"/>
<image x="20" y="0" width="20" height="20" xlink:href="../outside.png"/>
</svg>)";
  const fs::path whole = folder.path / "whole.png", bare = folder.path / "bare.png";
  ASSERT_EQ(run_program(config, {"--export", whole.string(), (art / "pic.svg").string()}), 0);
  ASSERT_EQ(run_program(config, {"--export", "../bare.png", "pic.svg"}, art), 0);
  for (const fs::path& png : {whole, bare}) {
    auto image = load_raster_image(png);
    ASSERT_TRUE(image) << png;
    ASSERT_EQ(image->width, 40u);
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
      const std::uint8_t* p = image->pixels.data() + (std::size_t(y) * image->width + x) * 4;
      return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(10, 10), (std::array<int, 3>{0, 255, 0})) << png << ": the picture in the SVG's folder";
    EXPECT_EQ(at(30, 10), (std::array<int, 3>{0, 255, 0})) << png << ": the picture beside its folder";
  }
  EXPECT_TRUE(file_bytes(whole) == file_bytes(bare));
}

// What a program says on standard error, and its exit status, with preferences of its own.
enum class Streams : std::uint8_t { Errors, Both };
std::pair<std::string, int> said_by_program(const fs::path& config, const std::vector<std::string>& args,
                                            Streams streams = Streams::Errors) {
  const fs::path binary = fs::read_symlink("/proc/self/exe").parent_path() / "quoril";
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + config.string() + "' '" + binary.string() + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  return output_of(command + (streams == Streams::Both ? " 2>&1" : " 2>&1 >/dev/null"));
}

// A picture of `path` as the viewer draws it, `w` x `h`.
std::optional<RgbaImage> viewer_picture(const std::string& command, const fs::path& png) {
  if (std::system(command.c_str()) != 0) return std::nullopt;
  auto image = load_raster_image(png);
  if (!image) return std::nullopt;
  return std::move(*image);
}

// The largest difference of a channel between two pictures of one size, and how many pixels
// differ by more than `by`.
std::pair<int, std::size_t> difference(const RgbaImage& a, const RgbaImage& b, int by) {
  int most = 0;
  std::size_t over = 0;
  for (std::size_t i = 0; i + 3 < a.pixels.size() && i + 3 < b.pixels.size(); i += 4) {
    int here = 0;
    for (int c = 0; c < 3; ++c) here = std::max(here, std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])));
    most = std::max(most, here);
    over += here > by;
  }
  return {most, over};
}

// Raster documents whose look depends on where layers are blended: a Multiply glaze at 60%, a
// shape whose drop shadow multiplies, and an Invert adjustment layer, each over white paper
// and a ramp of colours. Exported as SVG or PDF with --flatten, rsvg-convert and poppler draw
// them as the PNG export (the canvas) shows them; kept as vectors they draw them otherwise,
// and the command line says so. A PDF page draws an adjustment layer from the composite
// itself, so it has nothing to offer there. (Poppler's cairo renderer is the one used:
// pdftoppm widens every image by a pixel at its right and bottom edges, the page's own too.)
TEST_F(ExportCommandLine, FlattenedSvgAndPdfOfBlendingPixelLayersDrawWhatTheCanvasShows) {
  if (std::system("command -v rsvg-convert > /dev/null 2>&1 && command -v pdftocairo > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs rsvg-convert and pdftocairo";
  constexpr std::uint32_t w = 192, h = 128;
  const auto layer = [&](const char* name, auto colour_at) {
    PsdWriterLayer out;
    out.name = name;
    out.right = w, out.bottom = h;
    out.rgba.resize(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::array<std::uint8_t, 4> c = colour_at(x, y);
        std::copy(c.begin(), c.end(), out.rgba.begin() + (std::size_t{y} * w + x) * 4);
      }
    return out;
  };
  const PsdWriterLayer paper = layer("Paper", [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 4>{255, 255, 255, 255}; });
  const PsdWriterLayer ramp = layer("Ramp", [](std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 4> {
    if (x < 12 || y < 12) return {0, 0, 0, 0};
    return {std::uint8_t(x * 255 / (w - 1)), std::uint8_t(40 + y), 140, 255};
  });
  const auto square = [](std::array<std::uint8_t, 4> c) {
    return [c](std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 4> {
      return x >= 30 && x < 150 && y >= 24 && y < 96 ? c : std::array<std::uint8_t, 4>{0, 0, 0, 0};
    };
  };
  PsdWriterLayer glaze = layer("Glaze", square({240, 200, 60, 255}));
  glaze.blend_mode = std::uint8_t(BlendMode::Multiply);
  glaze.opacity = 0.6f;
  PsdWriterLayer styled = layer("Styled", square({230, 60, 40, 255}));
  LayerEffects fx;
  fx.drop_shadows = {{{0, 0, 0}, BlendMode::Multiply, 0.75f, 120, 12, 0, 4}};
  styled.effects_block = *write_psd_layer_effects(fx);
  PsdWriterLayer invert;
  invert.name = "Invert";
  invert.adjustment = true;
  invert.adjustment_blocks = encode_psd_adjustment_layer(AdjustmentKind{InvertData{}});
  struct Case {
    const char* name;
    PsdWriterLayer top;
    bool pdf_offers;
  };
  for (const Case& c : {Case{"glaze", glaze, true}, Case{"shadow", styled, true}, Case{"invert", invert, false}}) {
    SCOPED_TRACE(c.name);
    const std::vector<PsdSectionRecord> records{paper, ramp, c.top};
    auto file = write_psd_document(w, h, 72.0f, {}, records, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255));
    ASSERT_TRUE(file) << file.error();
    const fs::path psd = folder.path / (std::string(c.name) + ".psd");
    std::ofstream(psd, std::ios::binary).write(reinterpret_cast<const char*>(file->data()), std::streamsize(file->size()));
    const auto out = [&](const std::string& suffix) { return folder.path / (std::string(c.name) + suffix); };
    ASSERT_EQ(run_program(config, {"--export", out(".png").string(), psd.string()}), 0);
    auto canvas = load_raster_image(out(".png"));
    ASSERT_TRUE(canvas);
    const auto svg_picture = [&](const std::string& svg) {
      return viewer_picture(fmt::format("rsvg-convert -w {} -h {} -b white -o '{}' '{}'", w, h, svg + ".png", svg),
                            svg + ".png");
    };
    const auto pdf_picture = [&](const std::string& pdf) {
      return viewer_picture(fmt::format("pdftocairo -png -singlefile -scale-to-x {} -scale-to-y {} '{}' '{}'", w, h, pdf,
                                        pdf + "-page"),
                            pdf + "-page.png");
    };
    for (const char* kind : {".svg", ".pdf"}) {
      SCOPED_TRACE(kind);
      const std::string flat = out(std::string("-flat") + kind).string(), kept = out(std::string("-kept") + kind).string();
      const bool svg = std::string_view(kind) == ".svg", offers = svg || c.pdf_offers;
      const auto [said, status] = said_by_program(config, {"--export", kept, psd.string()});
      ASSERT_EQ(status, 0) << said;
      EXPECT_EQ(said.find("--flatten") != std::string::npos, offers) << "the offer to flatten: " << said;
      const auto [flat_said, flat_status] =
          said_by_program(config, {"--export", flat, psd.string(), "--flatten"}, Streams::Both);
      ASSERT_EQ(flat_status, 0) << flat_said;
      // An SVG leaves an adjustment layer out unless it is flattened, when its effect is in the
      // pictures: the note says so only then.
      if (svg) {
        const std::string left_out = "its effect is not applied in the file";
        const std::string listed = said_by_program(config, {"--export", kept, psd.string()}, Streams::Both).first;
        EXPECT_EQ(listed.find(left_out) != std::string::npos, c.top.adjustment) << listed;
        EXPECT_EQ(flat_said.find(left_out), std::string::npos) << flat_said;
      }
      const auto flattened = svg ? svg_picture(flat) : pdf_picture(flat);
      const auto as_kept = svg ? svg_picture(kept) : pdf_picture(kept);
      ASSERT_TRUE(flattened && as_kept);
      ASSERT_EQ(flattened->width, w);
      const auto [most, over] = difference(*canvas, *flattened, 3);
      EXPECT_EQ(over, 0u) << "flattened: " << over << " pixels off, by up to " << most;
      if (offers) EXPECT_GT(difference(*canvas, *as_kept, 3).first, 8) << "kept as vectors, the viewer draws it otherwise";
      else EXPECT_EQ(difference(*canvas, *as_kept, 3).second, 0u) << "nothing to flatten";
    }
  }
}

}  // namespace
}  // namespace quoril
