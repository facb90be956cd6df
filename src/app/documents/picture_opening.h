// A large picture shown while it decodes: once its header is read the window shows its canvas
// at the picture's size, fitted as the finished document will be, the rows decoded so far drawn
// from a reduced copy of them and the rest as a quiet loading pattern with the progress (or,
// for a JPEG or an interlaced PNG, the whole picture at once from its scaled decode or first
// pass, refined as its rows come or when it lands). The
// document itself lands only when the decode ended whole: nothing of a half picture can be
// edited, saved, recovered or listed, and a failed or cancelled open leaves no tab behind.
//
// The decoder's worker writes an OpeningPicture (under its lock); the window's thread reads it
// each frame. While it shows, no document is live (the one that was is parked in its tab and
// comes back when the open fails or is cancelled).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/app_parts.h"

namespace quoril {

struct App;
struct UiRect;
struct PictureRowsWatch;
struct DocumentOpening;
struct EarlyPictureRead;
struct CoarsePicture;

// The longest edge of the reduced copy: more than a fitted view of the largest picture shows.
inline constexpr std::uint32_t kOpeningPreviewEdge = 1024;

struct OpeningPicture {
  mutable std::mutex lock;
  std::uint32_t width = 0, height = 0;  // the picture's size; 0 until its header is read
  std::uint32_t step = 1;               // picture pixels a side per preview pixel (a power of two)
  std::uint32_t preview_width = 0, preview_height = 0;
  // The picture as its canvas shows it at the composite's level log2(step), over the white
  // Paper the document opens with: opaque sRGB RGBA8, preview_width x preview_height (the
  // last column and row reduce partial blocks); transparent where nothing came yet.
  std::vector<std::uint8_t> preview;
  std::uint32_t rows_done = 0;          // the picture's rows decoded, from the top
  std::uint32_t rows_taken = 0;         // every row decoded, above or below a strip still to come
  // A PNG inflated whole before its first row comes: the rows inflated so far (0: none heard),
  // and those of them the preview shows from the top ahead of their strips.
  std::uint32_t rows_inflated = 0;
  std::uint32_t rows_seen = 0;
  // Strips taken in below a strip still to come: [first row, end row) each.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rows_ahead;
  // The preview holds a first look at the whole picture (a JPEG's scaled decode): the rows
  // still to come show it instead of the loading pattern, and are refined as they arrive.
  bool whole = false;
  std::uint64_t revision = 0;           // grows with each strip taken in
  mutable std::uint64_t presented = 0;  // the revision a frame drew before the frame now
  // The window will not show it: the live document could not be set aside, and the open waits
  // in the status line.
  bool declined = false;
  // The whole look is the document's own picture, opaque (a layered file's stored composite of
  // layers that open as it shows them): its levels may stand for the canvas's until its tiles
  // are drawn, as a picture's own rows do.
  bool look_is_document = false;
};

// The size from the header: the preview is made for it, transparent. The same size again
// (the decoder confirming the one read ahead) keeps what the preview holds.
void begin_opening_picture(OpeningPicture& picture, std::uint32_t width, std::uint32_t height);
// A first look at the whole picture (straight RGBA8, look_width x look_height) reduced into
// the preview's rows not decoded yet, each preview pixel the average of the look pixels over
// it (or the nearest one, where the look is smaller than the preview), over the paper.
void take_opening_picture_look(OpeningPicture& picture, std::uint32_t look_width, std::uint32_t look_height,
                               std::span<const std::uint8_t> rgba);
// A strip of the picture's straight RGBA8 rows from `first_row` (a multiple of 256) reduced into
// the preview; each preview pixel the average of the picture pixels it covers, by coverage, in
// linear light and over the paper, as the canvas's reduced level composites them.
void take_opening_picture_rows(OpeningPicture& picture, std::uint32_t first_row, std::uint32_t rows,
                               std::span<const std::uint8_t> rgba);
// Rows a PNG's whole inflate is done with, ahead of their strips (PictureRowsWatch::inflated_rows),
// the next band below those seen: reduced into the preview as their strips would be, and shown.
// Their strips, once the inflate ended whole, are the same rows and are not reduced again.
void take_opening_picture_seen_rows(OpeningPicture& picture, std::uint32_t first_row, std::uint32_t rows,
                                    std::span<const std::uint8_t> rgba);

// The watch the decode reports to. With QUORIL_HOLD_OPENING_ROWS naming a file, the decode
// waits after each strip while that file exists and `dropped` (the opening's cancel, which
// outlives the decode) is false: tests and benches look at a picture half decoded through it.
PictureRowsWatch opening_picture_watch(std::shared_ptr<OpeningPicture> picture, const std::atomic<bool>* dropped);

// The canvas's levels from the preview's level out, once every row is in or the whole look is
// the document's (none before, or for a picture shown at its full size): what the document's
// canvas shows there, so the window offers them to the landed document's canvas as its first look.
std::vector<CoarsePicture> opening_picture_levels(const OpeningPicture& picture);
void offer_opening_picture_levels(App& app, const OpeningPicture& picture);

// Any thread: until a frame has put the picture as it is now on the screen, for `limit` at
// most; at once when the window declined it or `dropped` is set.
enum class OpeningShown : std::uint8_t { Shown, Declined, Dropped, TimedOut };
OpeningShown wait_until_opening_presented(const OpeningPicture& picture, const std::atomic<bool>& dropped,
                                          std::chrono::milliseconds limit);

// The command line's first file, when it is a PNG, a JPEG, a TIFF or a WebP: read, given its
// first look and decoded from the program's start (start_early_picture_read) into the picture
// its open then shows, so the decode does not wait for the window. Taken by the open of the
// same path; dropped once the command line's files are opened.
struct EarlyPictureOpen {
  std::filesystem::path path;
  std::shared_ptr<OpeningPicture> picture;
  std::shared_ptr<EarlyPictureRead> read;
};
std::shared_ptr<EarlyPictureOpen> start_early_picture_open(const std::filesystem::path& path);

// The picture the window shows now: the oldest opening's, once its size is known and while
// nothing else is live (no document, no Home, no Book). Its name is the status line's.
const OpeningPicture* shown_opening_picture(const DocumentsPart& app);
// Each frame before drawing: a picture whose size just arrived takes the window (the live
// document is parked in its tab first; when it cannot be, the picture waits in the status line
// as before).
void step_opening_pictures(App& app);
// Draws the shown picture over the canvas area (window pixels): the decoded rows from the
// preview, the rest as the loading pattern with the share decoded.
void draw_opening_picture(App& app, const UiRect& canvas);
// How far the oldest opening's decode got (0..1), when it tells: not while its preview holds a
// whole first look and no rows yet. Every row decoded counts, where the rows come in bands.
// A picture inflated whole first counts its inflate as most of the work (kInflateShare), its
// rows made into tiles after as the rest.
std::optional<float> opening_picture_progress(const DocumentsPart& app);
std::optional<float> opening_picture_share(const OpeningPicture& picture);
inline constexpr float kInflateShare = 0.7f;
// The share of `rows` of `height` decoded, `inflated` of them inflated whole before any came.
float opening_rows_share(std::uint32_t rows, std::uint32_t inflated, std::uint32_t height);

}  // namespace quoril
