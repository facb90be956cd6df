// A fake App for the application core's tests: a CPU-only tile store, a frame back end whose
// answers the test sets, and documents made in memory or written as native files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/live_document.h"
#include "app/frame/frame.h"
#include "book/book_text.h"
#include "records/doc_file.h"
#include "vector/vector_node.h"

namespace quoril {
struct Compositor;
}

namespace quoril::test {

struct FakeBackend : FrameBackend {
  bool faulted = false;
  bool surface = true;
  std::optional<std::uint8_t> recreate_failure;
  bool composite_ok = true;
  std::uint8_t acquire = kFramePresented;
  int composites = 0;
  int presented = 0;

  bool tile_store_faulted() override { return faulted; }
  bool has_surface() override { return surface; }
  std::optional<std::uint8_t> recreate_surface() override {
    if (!recreate_failure) surface = true;
    return recreate_failure;
  }
  bool composite_canvas(App&) override {
    ++composites;
    return composite_ok;
  }
  std::uint8_t acquire_frame() override { return acquire; }
  void render_and_present(App&) override { ++presented; }
};

struct FakeApp {
  App app;
  FakeBackend* backend = nullptr;
  int redraws = 0;
  int ui_runs = 0;
  FakeApp();
};

// The settings of a small Book: 64 x 96 white pages at 150 DPI, 6 px bleed, 10 px safe margin.
NewBookSettings small_book();
// A document of w x h in memory, on the app's store; unsaved when `unsaved`.
std::unique_ptr<OpenDocument> make_document(App& app, std::uint32_t width, std::uint32_t height,
                                            std::optional<std::filesystem::path> path, bool unsaved);
// One stored 256 x 256 tile of one opaque colour.
std::vector<std::uint8_t> solid_tile_blob(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// The headless GPU device under the App: a GPU tile store and a compositor over a canvas of
// width x height. False without a device (the caller skips).
bool attach_headless_gpu(App& app, std::uint32_t width, std::uint32_t height);
// attach_headless_gpu with a window's GPU side over a headless surface of width x height (its
// surface, colour lookups and canvas quad), so the GPU frame backend draws whole frames. False
// without a device or a surface.
bool attach_headless_window_gpu(App& app, std::uint32_t width, std::uint32_t height);
// After attach_headless_gpu: the live document as the front tab `id` (at `path`) of a window
// zoomed out, its close level following the view and none held.
Compositor& show_zoomed_out_in_tab(App& app, std::uint64_t id, const std::filesystem::path& path);
// The canvas shown at composite level `level`, left and brought back unchanged: the levels it
// kept laid back and a frame of the view at that level composited, so its tiles are held there.
// False where a step failed.
bool bring_back_at_level(Compositor& c, const DocumentLayers& doc, std::uint32_t level);
// A side x side document of one layer of one opaque colour on every tile, with the headless
// GPU under it and its canvas made: false without a device (the caller skips).
bool attach_painted_canvas(App& app, std::uint32_t side);
// A pointer event of a retouch tool (Smudge, Blur, Clone...) at the canvas point, at full
// pressure; false when the point is outside the window or the tool did not take the event.
bool retouch_at(App& app, ToolId tool, std::uint8_t phase, float x, float y);
// A document record of the size (72 DPI, 256-pixel tiles) with no layers.
DocFile blank_doc_file(std::uint32_t width, std::uint32_t height);
// Writes the record as a native document (a failure fails the test).
void write_doc_file(const std::filesystem::path& path, DocFile doc);
// Writes a native document of one layer filled with one opaque colour.
void write_solid_document(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                          std::uint8_t r, std::uint8_t g, std::uint8_t b);
// A 256 x 256 document: an opaque blue layer under an opaque red one at half opacity (the
// active layer), which shows purple.
void write_blue_under_half_red(const std::filesystem::path& path);
// A 512 x 512 document: white paper, a red block over its top-left quarter, and an empty layer
// named `top_name` on top (the active one).
void write_red_block_document(const std::filesystem::path& path, const std::string& top_name);
// The first pixel of the first stored tile of the file's first layer (or of the layer named
// `layer`), as RGBA; none when the file does not open or the layer holds no tile.
std::optional<std::array<std::uint8_t, 4>> first_stored_pixel(const std::filesystem::path& path,
                                                              std::string_view layer = {});

// A side x side white paper, a colour layer over it whose one green hint (40, 160, 90) floods
// the whole canvas, and the empty line layer it is solved from on top, active (the one a user
// draws on): opening it starts a solve, and a save asked for meanwhile waits for it.
void write_colour_layer_document(const std::filesystem::path& path, std::uint32_t side,
                                 const Deliverables& artboards = {});

// How long work that must end may take before a test calls it hung: long, since a machine
// loaded by other builds and tests runs a large save many times slower than an idle one.
inline constexpr std::chrono::seconds kHangLimit{120};

// Runs the App's Save of the current document (to its own path) through the frame loop, as
// the window does (a colour solve under way holds the save back until it lands), and waits
// for the save to start and end (one that never does fails the test).
void save_in_place(App& app);
// Writes `file` as a native document, opens it in Animation mode and gives it `frames` frames,
// each drawn by `draw_frame` (called with the frame current, its cels loaded into the layers),
// then saves it in place, on frame 0.
void write_animation(const std::filesystem::path& path, DocFile file, std::uint32_t frames,
                     const std::function<void(App&, std::uint32_t)>& draw_frame);
// What File > Save runs, with no frame between: the save is queued and started at once, and
// the test waits for it to end; behind a colour solve under way it goes on through the frames
// until the solve lands, as in save_in_place.
void save_current_and_wait(App& app);
// Writes a white document of the size whose graphic layer (above the paper) holds the nodes,
// saved by the program's own save; false when it cannot be made.
bool write_artwork_document(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                            VectorNodeList nodes);

// A folder of its own under the temporary folder, removed with the object.
struct TempFolder {
  std::filesystem::path path;
  explicit TempFolder(const std::string& name);
  ~TempFolder();
};

// Writes `text` as the whole file at `path`, replacing what was there.
void write_text(const std::filesystem::path& path, const std::string& text);

// The font scan runs in the background: polls until it has arrived (about ten seconds at
// most); false when no fonts came.
bool fonts_arrived(App& app);

}  // namespace quoril::test
