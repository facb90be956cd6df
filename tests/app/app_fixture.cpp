#include "app/app_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/animation/timeline_host.h"
#include "app/commands/app_commands.h"
#include "app/panels/workspace_host.h"
#include "ui/commands/app_action.h"
#include "app/documents/document_open.h"
#include "app/documents/document_save.h"
#include "app/effects/linked_layers_host.h"
#include "app/app_gpu.h"
#include "app/frame/surface_config.h"
#include "canvas/window_surface.h"
#include "platform/gpu/surface.h"
#include "app/canvas/canvas_reset.h"
#include "app/canvas/canvas_view_input.h"
#include "app/tools/retouch_host.h"
#include "app/tools/text_tool_host.h"
#include "canvas/composite_keep.h"
#include "canvas/compositor.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "canvas/tile_residency.h"
#include "tiles/tile_blob.h"
#include "tiles/tile_store.h"
#include "document/layer_tree.h"
#include "records/doc_file.h"
#include "io/native/load/doc_file_loader.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_native.h"
#include "platform_gpu/headless_device.h"

namespace quoril::test {

// The raw backend pointer is taken before ownership moves to app.frame, so tests can still reach
// the backend; it lives only as long as app.frame keeps that object. Both hooks capture this, so a
// FakeApp must stay at its address once built. They only count calls, and the UI hook also returns
// an output asking for a repaint after 500 ms.
FakeApp::FakeApp() {
  auto backend_owned = std::make_unique<FakeBackend>();
  backend = backend_owned.get();
  app.frame = std::move(backend_owned);
  app.store = make_tile_store(nullptr, kMinCachePages);
  app.request_redraw = [this] { ++redraws; };
  app.ui_hooks.run_ui_frame = [this](App&) {
    ++ui_runs;
    UiFrameOutput out;
    out.repaint_delay = std::chrono::milliseconds(500);
    return out;
  };
}

NewBookSettings small_book() {
  NewBookSettings s;
  s.page_width = 64;
  s.page_height = 96;
  s.dpi = 150.0f;
  s.paper_color = Rgb8{255, 255, 255};
  s.page_setup = {6.0f, 10.0f};
  return s;
}

// Returns the document without installing it: the caller puts it in app.live. Its tiles come from
// the app.store of this moment, so replace the store before the call, not after. The unsaved state
// is given through failed_save, with no edit made and an empty undo history.
std::unique_ptr<OpenDocument> make_document(App& app, std::uint32_t width, std::uint32_t height,
                                            std::optional<std::filesystem::path> path, bool unsaved) {
  auto doc = std::make_unique<OpenDocument>();
  doc->content.layers_state = build_new_document(app.store, width, height, std::nullopt);
  doc->content.undo_history = make_empty_undo_history();
  doc->content.width = width;
  doc->content.height = height;
  doc->path = std::move(path);
  doc->failed_save = unsaved;
  return doc;
}

// Takes canvas coordinates and maps them to the window, since the tool event expects a pointer
// position there. False means either that the point has no place in the window or that the tool
// did not take the event.
bool retouch_at(App& app, ToolId tool, std::uint8_t phase, float x, float y) {
  const auto at = app_canvas_to_window(app, x, y);
  if (!at) return false;
  CanvasPointerEvent e;
  e.x = (*at)[0];
  e.y = (*at)[1];
  e.phase = phase;
  e.pressure = 1.0f;
  return retouch_tool_event(app, tool, e);
}

// Needs app.gpu with its compositor in place. The tab goes at the end and becomes the active one,
// and the returned reference is to the compositor app.gpu owns, so it ends with that.
Compositor& show_zoomed_out_in_tab(App& app, std::uint64_t id, const std::filesystem::path& path) {
  DocumentTab tab;
  tab.id = id;
  tab.path = path;
  app.tabs.push_back(std::move(tab));
  app.active_tab = app.tabs.size() - 1;
  Compositor& c = *app.gpu->compositor;
  c.close_follows_view = true;
  drop_close_level(c);
  return c;
}

// The order matters: the level has to exist before it can be kept, it must be kept before the
// reset, and it is offered back before the composite that may use it. The canvas is reset to its
// own size, so the kept levels still fit.
bool bring_back_at_level(Compositor& c, const DocumentLayers& doc, std::uint32_t level) {
  if (!read_back_composite_level(c, level)) return false;  // the level made, as the view's frames make it
  const auto kept = keep_canvas_levels(c, doc, level);
  if (!kept) return false;
  reset_canvas(c, c.width, c.height);
  offer_kept_canvas_levels(c, kept);
  CompositeInputs shown;
  shown.view_level = level;
  return composite_canvas(c, doc, shown).has_value();
}

// False with no test failure when there is no device, which lets a test skip itself; a device
// whose compositor cannot be made is recorded as a failure too. The tile store is replaced by one
// on the device, so documents for this app are to be made afterwards.
bool attach_headless_gpu(App& app, std::uint32_t width, std::uint32_t height) {
  auto device = testing::shared_test_device();
  if (!device) return false;
  app.device = device;
  app.store = make_gpu_tile_store(device, 64);
  auto compositor = create_compositor(device, app.store);
  EXPECT_TRUE(compositor.has_value()) << (compositor ? "" : compositor.error());
  if (!compositor) return false;
  app.gpu = std::make_unique<AppGpu>();
  app.gpu->compositor = std::move(*compositor);
  app.gpu->surface.configuration.width = width;
  app.gpu->surface.configuration.height = height;
  reset_canvas(*app.gpu->compositor, width, height);
  return true;
}

bool attach_headless_window_gpu(App& app, std::uint32_t width, std::uint32_t height) {
  if (!attach_headless_gpu(app, width, height)) return false;
  AppGpu& g = *app.gpu;
  g.surface.device = app.device;
  g.surface.label = "main";
  g.surface.configuration = main_surface_configuration(width, height);
  if (!create_window_surface(g.surface, [=] { return gpu::Surface::create_headless(width, height); })) return false;
  g.compositor->close_follows_view = true;
  g.lookup = create_color_lookup_set(*app.device);
  g.quad_vertices = app.device->create_buffer({"canvas quad", 64, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  g.quad_indices = app.device->create_buffer({"canvas quad indices", 12, gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst});
  // Two triangles sharing the edge from corner 0 to corner 2. Six indices of two bytes each fill
  // the 12 bytes the index buffer was created with; a wider index type would need a larger buffer.
  const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  app.device->queue().write_buffer(g.quad_indices, 0, {reinterpret_cast<const std::uint8_t*>(indices), sizeof(indices)});
  return true;
}

// The document is made after the GPU is attached, so its tiles come from the GPU store. The
// canvas, first sized 800 x 600 with the surface, is then reset to the document's square; only the
// first layer is painted.
bool attach_painted_canvas(App& app, std::uint32_t side) {
  if (!attach_headless_gpu(app, 800, 600)) return false;
  app.live = make_document(app, side, side, std::nullopt, false);
  for (auto& tile : app.live->content.layers_state.layers.front().tiles)
    tile = solid_color_tile(app.store, {0.2, 0.5, 0.8, 1.0});
  EXPECT_TRUE(reset_canvas_for_document(app, side, side));
  return true;
}

// One whole opaque tile, 256 x 256 with four bytes a pixel, matching the tile_size that
// blank_doc_file sets. The two have to change together.
std::vector<std::uint8_t> solid_tile_blob(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> pixels(256 * 256 * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = r;
    pixels[i + 1] = g;
    pixels[i + 2] = b;
    pixels[i + 3] = 255;
  }
  const TileBlob blob = pack_tile(pixels);
  return std::vector<std::uint8_t>(blob.begin(), blob.end());
}

DocFile blank_doc_file(std::uint32_t width, std::uint32_t height) {
  DocFile doc;
  doc.width = width;
  doc.height = height;
  doc.dpi = 72.0f;
  doc.tile_size = 256;
  return doc;
}

// A failed ASSERT leaves only this function, and the caller runs on. A caller that must stop wraps
// the call in ASSERT_NO_FATAL_FAILURE, as write_animation does.
void write_doc_file(const std::filesystem::path& path, DocFile doc) {
  auto body = write_native_container(std::move(doc), std::nullopt);
  ASSERT_TRUE(body.has_value()) << body.error();
  auto saved = save_native_document_staged(std::move(*body), path);
  ASSERT_TRUE(saved.has_value()) << saved.error();
}

void write_solid_document(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                          std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  DocFile doc = blank_doc_file(width, height);
  // Both sides round up to whole tiles: 300 x 256 gives 2 * 1 = 2 cells. Edge cells get a full
  // tile as well, so the colour runs past the document's edge there.
  const std::uint64_t cells = std::uint64_t{(width + 255) / 256} * ((height + 255) / 256);
  const std::vector<std::uint8_t> blob = solid_tile_blob(r, g, b);
  LayerData layer;
  layer.id = 0;
  layer.name = "Layer 1";
  layer.tiles.resize(cells);
  for (auto& tile : layer.tiles) tile = blob;
  doc.layers.push_back(std::move(layer));
  doc.active_layer = 0;
  write_doc_file(path, std::move(doc));
}

// Layers are listed from the bottom up, so red, pushed second, lies over blue at half opacity.
void write_blue_under_half_red(const std::filesystem::path& path) {
  DocFile doc = blank_doc_file(256, 256);
  LayerData blue;
  blue.id = 0;
  blue.name = "Blue";
  blue.tiles.push_back(solid_tile_blob(0, 0, 255));
  doc.layers.push_back(std::move(blue));
  LayerData red;
  red.id = 1;
  red.name = "Red";
  red.opacity = 0.5f;
  red.tiles.push_back(solid_tile_blob(255, 0, 0));
  doc.layers.push_back(std::move(red));
  doc.active_layer = 1;
  write_doc_file(path, std::move(doc));
}

// 512 x 512 makes four tiles. The paper fills them all, red has only the first, and the top layer,
// which is the active one, stores none.
void write_red_block_document(const std::filesystem::path& path, const std::string& top_name) {
  DocFile doc = blank_doc_file(512, 512);
  LayerData paper, red, top;
  paper.id = 0;
  paper.name = "Paper";
  for (int i = 0; i < 4; ++i) paper.tiles.push_back(solid_tile_blob(255, 255, 255));
  red.id = 1;
  red.name = "Red";
  red.tiles.resize(4);
  red.tiles[0] = solid_tile_blob(255, 0, 0);
  top.id = 2;
  top.name = top_name;
  top.tiles.resize(4);
  doc.layers = {std::move(paper), std::move(red), std::move(top)};
  doc.active_layer = 2;
  write_doc_file(path, std::move(doc));
}

// The document already has one frame when it enters animation mode, so NewFrame runs only from the
// second on: for 3 frames it runs at f = 1 and f = 2, and the later assert checks the total. Each
// frame is made current before draw_frame is called, so the callback can draw on the live layers.
void write_animation(const std::filesystem::path& path, DocFile file, std::uint32_t frames,
                     const std::function<void(App&, std::uint32_t)>& draw_frame) {
  ASSERT_NO_FATAL_FAILURE(write_doc_file(path, std::move(file)));
  FakeApp fake;
  App& app = fake.app;
  open_path(app, path, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  set_windowless_mode(app, DocumentMode::Animation);
  for (std::uint32_t f = 0; f < frames; ++f) {
    if (f > 0) run_app_action(app, make_action<ActionTag::NewFrame>());
    go_to_frame(app, f);
    draw_frame(app, f);
    // Raised here because the callback may write tiles directly, without going through a command.
    ++app.live->content.layers_state.revision;
  }
  go_to_frame(app, 0);
  ASSERT_EQ(app.live->content.timeline.frame_count, frames);
  app.live->side_changes = true;
  save_in_place(app);
}

namespace {

// A save asked for goes on as in the window: while it waits for its turn (a command not yet
// run, a job a colour solve holds back frame after frame until the solve lands) the window's
// frames run, landing solves as its composite does; once started, what it writes is fixed and
// the wait is for its end. A wait for a count of frames, or for a save already running, would
// have the test read the file as it was.
void finish_asked_save(App& app) {
  using namespace std::chrono_literals;
  // The app's clock is made up: it moves 16 ms per frame run, however long the frame really takes.
  // Only give_up follows real time, so a save that hangs ends the loop instead of the test run.
  Instant now = Instant{} + 1h;
  const auto give_up = std::chrono::steady_clock::now() + kHangLimit;
  while ((!app.commands.empty() || app.job || app.running_save) && std::chrono::steady_clock::now() < give_up) {
    if (!app.commands.empty() || app.job) {
      update_frame(app, now += 16ms);
      resolve_app_linked_layers(app, true);  // what the window's composite lands each frame
    } else {
      std::this_thread::sleep_for(1ms);
    }
    // Called on every pass, also while only the writing is left: in that branch it is the one call
    // that touches app, so the end of the save is taken up here.
    report_save_outcome(app);
  }
  ASSERT_FALSE(app.job) << "the save never started";
  ASSERT_FALSE(app.running_save) << "the save never finished";
}

}  // namespace

// Goes through the command queue, so the save starts only when a frame run by finish_asked_save
// picks the command up.
void save_in_place(App& app) {
  app.commands.push_back({AppCommand::Kind::Save});
  finish_asked_save(app);
}

void save_current_and_wait(App& app) {
  save_current(app);
  // With nothing queued the wait below would return at once, and the test would read the old file
  // as if it had been saved.
  ASSERT_TRUE(app.job || app.running_save) << "no save was queued";
  // As the window's frame would: a colour solve under way holds the save back until it lands.
  if (!colour_solves_running(app)) start_pending_save_or_export(app);
  finish_asked_save(app);
}

// On false the file is still the plain white document written first. True says the artwork was
// committed; a save that goes wrong shows as a test failure raised inside save_in_place.
bool write_artwork_document(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                            VectorNodeList nodes) {
  FakeApp fake;
  App& app = fake.app;
  write_solid_document(path, width, height, 255, 255, 255);
  open_path(app, path, OpenedBy::Command);
  if (!app.live) return false;
  run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
  LoadedDocument& doc = app.live->content;
  if (!commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, std::move(nodes), app.store, doc.width, doc.height))
    return false;
  save_in_place(app);
  return true;
}

void write_colour_layer_document(const std::filesystem::path& path, std::uint32_t side, const Deliverables& artboards) {
  DocFile doc = blank_doc_file(side, side);
  const std::uint64_t cells = std::uint64_t{(side + 255) / 256} * ((side + 255) / 256);
  LayerData paper;
  paper.id = 0;
  paper.name = "Paper";
  paper.tiles.assign(cells, solid_tile_blob(255, 255, 255));
  doc.layers.push_back(std::move(paper));
  // Ids and positions differ on purpose of the stacking: Colours (id 2) lands at position 1 and
  // Lines (id 1) above it at position 2. The colour record links layers by id, while active_layer
  // below counts positions, so its 2 means Lines.
  for (std::uint64_t id : {2, 1}) {
    LayerData layer;
    layer.id = id;
    layer.name = id == 1 ? "Lines" : "Colours";
    layer.tiles.resize(cells);
    doc.layers.push_back(std::move(layer));
  }
  ColorizeLayerData colours;
  colours.layer_id = 2;
  colours.source_id = 1;
  colours.mode = 1;
  // Hint points are laid out for a side of 2048 and scaled: a side of 1024 gives 0.5, so the hint
  // runs from (200, 200) to (450, 250). The 16 beside them is not scaled.
  const float at = float(side) / 2048.0f;
  colours.hints = {ColorizeHintData{Rgba8Bytes{40, 160, 90, 255}, 16, {{400 * at, 400 * at}, {900 * at, 500 * at}}}};
  doc.colorize_layers.push_back(colours);
  doc.active_layer = 2;  // the lines
  doc.advanced.deliverables = artboards;
  write_doc_file(path, std::move(doc));
}

// Reads the first pixel of the first tile that has data, skipping empty cells, so it need not be
// the document's corner. An empty layer name takes the first layer, and of equal names the first
// wins. A file that does not decode, an unknown name and a layer with no stored tile all give
// nullopt.
std::optional<std::array<std::uint8_t, 4>> first_stored_pixel(const std::filesystem::path& path,
                                                              std::string_view layer) {
  auto decoded = decode_document_at_path(path);
  if (!decoded || decoded->record.layers.empty()) return std::nullopt;
  const auto& layers = decoded->record.layers;
  const auto named = layer.empty() ? layers.begin() : std::ranges::find(layers, layer, &LayerData::name);
  if (named == layers.end()) return std::nullopt;
  for (const auto& tile : named->tiles) {
    if (!tile) continue;
    const TilePixels pixels = unpack_tile_blob(*tile);
    return std::array<std::uint8_t, 4>{pixels[0], pixels[1], pixels[2], pixels[3]};
  }
  return std::nullopt;
}

TempFolder::TempFolder(const std::string& name) {
  // Each folder is new, also for a test repeated in one process (--gtest_repeat): what the
  // process remembers of a folder (a recovery session it adopted there) is not the next one's.
  static std::atomic<unsigned> made{0};
  path = std::filesystem::temp_directory_path() /
         (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(made.fetch_add(1) + 1));
  // The process id can come round again, so a folder left by an earlier run may have this very
  // name; it is cleared before use.
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
}

TempFolder::~TempFolder() {
  // The error code keeps remove_all from throwing on a filesystem error, which would end the
  // process when raised in a destructor.
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Polls up to 200 times, 50 ms apart, so about 10 seconds before it gives up with false. The
// loading is advanced by the poll itself, so sleeping alone would not do.
bool fonts_arrived(App& app) {
  for (int i = 0; i < 200; ++i) {
    poll_font_loading(app);
    if (text_fonts_known(app)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace quoril::test
