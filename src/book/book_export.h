// Exporting a Book: every page as PNG files (a tall page optionally cut into numbered
// strips), or all pages as one PDF whose boxes carry the bleed. The page pixels come from the
// caller one page at a time in page order (the application composites them on its export
// worker from layers it took on the main thread); the worker side here encodes, writes into a private staging folder beside the
// output and publishes each file under its final name without ever replacing an entry. A
// failure or a stop removes every file it had published, so an export is all or nothing.
#pragma once

#include "book/book_state.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quoril {

inline constexpr std::uint64_t kBookExportPixelsMax = 33'554'432;

// The failure of a worker that could not go on (out of memory, a library fault); its
// published files were removed as for any failure.
inline constexpr std::string_view kBookExportWorkerStopped =
    "The Book export worker stopped unexpectedly. Quoril attempted to remove every partial page output.";

struct BookExportPage {
  std::size_t index = 0;
  std::vector<std::uint8_t> rgba;  // straight sRGB RGBA8, rows from the top
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PageSetup setup;  // the page's own, or the Book's default
};

struct BookExportRequest {
  std::filesystem::path chosen;
  bool pdf = false;
  bool split = false;
  std::uint32_t slice_height = 1280;
  std::uint64_t page_count = 0;
  std::uint32_t page_height = 0;
  float dpi = 300.0f;
};

struct BookExportDone {
  std::vector<std::filesystem::path> written;
};
struct BookExportStopped {};
struct BookExportFailed {
  std::string error;
};
using BookExportOutcome = std::variant<BookExportDone, BookExportStopped, BookExportFailed>;

// The checks before anything is written: sizes, then outputs that already exist. A refusal
// is the notice to show.
std::optional<BookNotice> check_book_export(const BookExportRequest& request, std::uint32_t page_width);

// The composite of one page document, ready for the worker, as the page looks: its comic
// panels drawn on unless `burn_panels` is off (the "Burn Panels into Export" preference, as
// for a document's own export). The layers' tiles must be the caller's alone when this runs
// on another thread than the one painting on the page.
std::expected<BookExportPage, std::string> render_book_page(const LoadedDocument& doc, std::size_t index,
                                                            const PageSetup& setup, bool burn_panels = true);
std::expected<BookExportPage, std::string> render_book_page_layers(const DocumentLayers& layers, std::uint32_t width,
                                                                   std::uint32_t height, std::size_t index,
                                                                   const PageSetup& setup, bool burn_panels = true);

// None ends the page stream. Called on the worker's thread.
using BookPageFeed = std::function<std::optional<BookExportPage>()>;
BookExportOutcome run_book_export_worker(const BookExportRequest& request, const BookPageFeed& next_page,
                                         const std::atomic<bool>& stop);

}  // namespace quoril
