// Home screen thumbnail upkeep, the App's side: recent documents without a thumbnail are
// read quietly on a worker, one at a time and at a slow pace, and composited there into their
// picture (no tab, no recents, no notices; the window keeps drawing);
// finished thumbnail images arrive from the thumbnail workers on a channel and are handed to
// the interface, which makes them textures. The drawing is the Home screen's.
//
// At most 8 quiet opens per run, at least 0.7 seconds apart, each path tried once per run,
// files of at most 256 MiB.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/app_parts.h"
#include "app/home_state.h"
#include "common/channel.h"
#include "platform/loop_event.h"

namespace quoril {

struct App;
struct HomeRecentEntry;
struct LoadedDocument;

inline constexpr std::uint32_t kQuietOpensPerRun = 8;
inline constexpr auto kQuietOpenSpacing = std::chrono::milliseconds(700);
inline constexpr std::uint64_t kQuietOpenMaxBytes = 268'435'456;

// A finished thumbnail: straight RGBA rows of width x height, for the entry of `path`.
std::optional<std::filesystem::path> next_quiet_open_candidate(
    const std::vector<HomeRecentEntry>& entries, const std::vector<std::filesystem::path>& tried,
    const std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>& size_of);

// One step of the thumbnail loader's walk from `cursor`: the next entry that names a
// thumbnail file and whose key (the FNV-1a hash of its path's bytes as stored) is not in
// `known`; gives the key and the thumbnail file inside `folder`. A name that is not a plain
// file name is passed over: a stored list must not point the loader outside the folder.
struct MissingThumbnail {
  std::uint64_t key = 0;
  std::filesystem::path file;
  bool operator==(const MissingThumbnail&) const = default;
};
std::optional<MissingThumbnail> next_missing_thumbnail(const std::vector<HomeRecentEntry>& entries,
                                                       const std::unordered_set<std::uint64_t>& known,
                                                       const std::filesystem::path& folder, std::size_t& cursor);

// One step per full frame: takes the finished pictures of live documents and of a quiet open
// and, while the Home screen shows (no document, no tab, no Book, nothing modal), starts the
// next quiet open.
void quiet_open_for_thumbnail(DocumentsPart& app, Instant now);
// The live document's Home picture for the recent entry of `path`, composited on a worker from
// tiles sharing the document's (painting on goes to the originals) and recorded when it is
// done; a newer picture of the same file asked for meanwhile wins. None when the document's
// tiles cannot be read back.
void composite_home_picture_on_worker(DocumentsPart& app, const std::filesystem::path& path);
// The same for another document than the live one (a Book's cover while another page is live).
void composite_home_picture_on_worker(DocumentsPart& app, const std::filesystem::path& path, const LoadedDocument& doc);
// After the screen's composite of a frame: a document waiting for its picture, live and with
// every tile composited, gets it from a reduced level of the composite (a few small GPU passes
// in place of a whole-canvas composite on the CPU). `ghosts`: the frame shows onion skins,
// which the picture leaves for a later frame. Pictures of closed tabs are dropped.
void take_home_pictures_from_screen(DocumentsPart& app, bool ghosts);
// Hands every finished thumbnail to the interface; drops the channel once its senders are gone.
void drain_home_thumbnails(App& app);

// The picture a composite of the canvas size is reduced to (any thread).
struct HomeThumbnailPixels {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};
HomeThumbnailPixels home_thumbnail_pixels(std::span<const std::uint8_t> composite, std::uint32_t width,
                                          std::uint32_t height);

// The same for a picture made elsewhere (a save's or a quiet open's worker, the screen's
// composite), whatever document is live now.
void store_home_thumbnail(DocumentsPart& app, const std::filesystem::path& path, std::vector<std::uint8_t> rgba,
                          std::uint32_t width, std::uint32_t height);

// The thumbnail's size for a canvas: at most 256 on the longer edge, aspect kept by integer
// division, each edge at least 1 and never larger than the canvas.
std::pair<std::uint32_t, std::uint32_t> home_thumbnail_size(std::uint32_t width, std::uint32_t height);

// "{key:016x}.png".
std::string home_thumbnail_file_name(const std::filesystem::path& path);

// The thumbnail folder in the settings folder, made when missing; none without one.
std::optional<std::filesystem::path> home_thumbnail_folder();

}  // namespace quoril
