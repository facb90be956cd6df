// The Home screen's thumbnails as the App holds them: the quiet opens that picture recent
// files, the pictures of live documents on their way, and the thumbnails waiting for their
// textures (app/documents/home_thumbnails.h makes and lands them).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/channel.h"
#include "platform/loop_event.h"

namespace quoril {

struct App;

struct HomeThumbnail {
  std::filesystem::path path;
  std::string name;  // its file name in the settings folder's "thumbs"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// A Home picture on its way: a quiet open's worker reads the file into tiles of its own and
// composites it, a live document's worker composites tiles sharing the document's; the picture
// waits for the main thread. Dropping it (at a quit) asks the worker to stop and
// waits for it: the composite stops at its next row of tiles and its half-made picture is
// dropped, so a quit waits at most for one read or restore of a file of at most 256 MiB.
struct HomePictureJob {
  std::filesystem::path path;
  bool superseded = false;  // main thread only: a newer picture of the same file was asked for
  std::mutex lock;
  bool done = false;
  std::vector<std::uint8_t> rgba;  // empty: the file could not be read or composited
  std::uint32_t width = 0, height = 0;
  std::jthread thread;  // last, so it ends before the fields it writes go
};

struct HomeThumbnailState {
  std::optional<Instant> last_quiet_open;
  std::uint32_t quiet_opens = 0;
  std::vector<std::filesystem::path> tried;
  std::unique_ptr<HomePictureJob> quiet_opening;  // the one quiet open running
  // Pictures of live documents (a Book saved or installed, a document opened) on their way.
  std::vector<std::unique_ptr<HomePictureJob>> live_pictures;
  // Whether anything collects those pictures: the window's frames do; an App without a window
  // (the command line's conversions) never shows Home, so it composites none beside its work.
  bool pictures_collected = true;
  // The workers' channel; absent while none runs.
  std::unique_ptr<Receiver<HomeThumbnail>> channel;
  // Takes a finished thumbnail (the interface uploads it as a "home_thumb" texture).
  std::function<void(App&, HomeThumbnail)> set_home_thumb_texture;
  // Thumbnails waiting for their texture (made inside the next interface frame).
  std::vector<HomeThumbnail> arrived;
  // Documents opened on a worker whose picture is read from the screen's composite once it is
  // whole: the tab and the file the picture is for.
  struct FromScreen {
    std::uint64_t tab = 0;
    std::filesystem::path path;
  };
  std::vector<FromScreen> from_screen;
  // Thumbnail files being written, each on a worker of its own; finished ones are joined as the
  // next is started. Last, so that the App going (a quit) waits for them before anything else
  // here goes: a write never outlives the App, and each file is put in place whole or not at all.
  struct Write {
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
  };
  std::vector<Write> writes;
};

// The first entry without a thumbnail whose path was not tried and whose file exists and is
// small enough; `size_of` reads a file's size (none when its metadata cannot be read).

}  // namespace quoril
