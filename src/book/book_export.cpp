/*
 * Exports a Book as one PDF or as a sequence of PNG files without replacing anything that already
 * exists. check_book_export looks for reasons to refuse, the render functions turn a document into
 * page pixels, and run_book_export_worker pulls finished pages from a feed in index order. Each
 * output is written in a private staging folder, synced, and then renamed to its final name.
 * ExportStaging records what was published, and end_with uses that record to confirm a finished
 * export or to undo a stopped or failed one.
 */
#include "book/book_export.h"
#include "canvas/cpu/panel_burn.h"

#include "common/system_error.h"
#include "files/staged_write.h"
#include "io/pdf/pdf_writer.h"
#include "io/raster/document_export.h"
#include "io/raster/export_encoders.h"
#include "io/raster/read_back.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quoril {

namespace fs = std::filesystem;

namespace {

// The private folder beside the outputs: every file is written here first, then renamed to
// its final name, which must not exist.
struct ExportStaging {
  // Device and inode tell whether the path still names the same file, and the size shows a change
  // of length made in place.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
  };
  fs::path folder;
  // Runs parallel to identities: the two are pushed and cleared together, and outputs_unchanged
  // pairs them by index.
  std::vector<fs::path> published;
  std::vector<Identity> identities;  // of each published file, as it was published
  std::size_t files = 0;
};

std::optional<ExportStaging::Identity> identity_of(const fs::path& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link put in an output's place is compared as itself
  // and shows up as a change.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return ExportStaging::Identity{st.st_dev, st.st_ino, st.st_size};
}

// Another program may have replaced or changed an output between its publishing and the end
// of the export: the export then says so rather than report files it did not write.
bool outputs_unchanged(const ExportStaging& staging) {
  for (std::size_t i = 0; i < staging.published.size(); ++i) {
    const auto now = identity_of(staging.published[i]);
    const ExportStaging::Identity& then = staging.identities[i];
    if (!now || now->device != then.device || now->inode != then.inode || now->size != then.size) return false;
  }
  return true;
}

// The name is unique within the process by its counter and across processes by the pid and
// the clock; mkdir fails on an existing entry, so an old or foreign folder is never reused.
std::expected<ExportStaging, std::string> create_export_staging(const fs::path& output_folder) {
  static std::atomic<std::uint64_t> created{0};
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  const fs::path folder =
      output_folder / fmt::format(".quoril-book-export-{}-{}-{}", ::getpid(), nanoseconds, created.fetch_add(1) + 1);
  // The folder sits in the output folder itself, which keeps the later renames within one file
  // system, where rename can work.
  if (::mkdir(folder.c_str(), 0777) != 0)
    return std::unexpected(fmt::format("could not create Book export staging: {}", system_error_text(errno)));
  return ExportStaging{folder, {}, {}, 0};
}

// Writes the bytes to a new staging file, syncs it and publishes it under `final_path`.
std::expected<void, std::string> publish_bytes(ExportStaging& staging, std::span<const std::uint8_t> bytes,
                                               const fs::path& final_path, const fs::path& staged) {
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as existing. A lookup
  // that fails for another reason also gives a type other than not_found, and the export is
  // refused.
  if (fs::symlink_status(final_path, ec).type() != fs::file_type::not_found)
    return std::unexpected(fmt::format("refusing to replace existing export {}", final_path.string()));
  UniqueFd fd(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return std::unexpected(fmt::format("could not create export staging file: {}", system_error_text(errno)));
  if (auto failed = write_all(fd.get(), bytes)) return std::unexpected(std::move(*failed));
  // The data is synced before the rename, so the final name is not given to a file whose contents
  // are still waiting to be written.
  if (const int e = sync_fully(fd.get())) return std::unexpected(system_error_text(e));
  fd.reset();
  // A file that appeared at the destination since the first look is not replaced either; the
  // staged page stays in the staging folder.
  if (const int e = rename_without_replacing(staged, final_path))
    return std::unexpected(
        fmt::format("could not finish PNG sequence at {}: {}", final_path.string(), system_error_text(e)));
  // Recorded only after the rename succeeded, so a rollback does not touch a file that blocked the
  // export.
  staging.published.push_back(final_path);
  // If the fresh file cannot be looked up, a zeroed identity stands in; it will not match a real
  // file later, so the export ends as changed rather than done.
  staging.identities.push_back(identity_of(final_path).value_or(ExportStaging::Identity{}));
  ++staging.files;
  return {};
}

std::expected<void, std::string> write_book_page_png(ExportStaging& staging, std::span<const std::uint8_t> rows,
                                                     std::uint32_t width, std::uint32_t row_count,
                                                     const fs::path& final_path, float dpi) {
  // Numbered by files published so far, not by page, so each strip of a split page gets its own
  // staged name: the first is page-00000000.png, the next page-00000001.png.
  const fs::path staged = staging.folder / fmt::format("page-{:08}.png", staging.files);
  auto png = encode_png_rgba(rows, width, row_count);
  if (!png) return std::unexpected(fmt::format("PNG encode failed for {}: {}", staged.string(), png.error()));
  // The resolution goes into the encoded bytes, so it has to be added before they are written out.
  insert_png_phys(*png, dpi);
  return publish_bytes(staging, *png, final_path, staged);
}

// Removes what was published; an error names the files that could not be removed.
std::optional<std::string> roll_back(ExportStaging& staging) {
  std::vector<std::string> left;
  for (const fs::path& path : staging.published) {
    std::error_code ec;
    // Removing a file that is already gone is not an error for fs::remove, so only files that are
    // still there end up in the list.
    fs::remove(path, ec);
    if (ec) left.push_back(path.string());
  }
  staging.published.clear();
  staging.identities.clear();
  std::error_code ec;
  // A failure to remove the staging folder is ignored; the returned text is about published files
  // alone.
  fs::remove_all(staging.folder, ec);
  if (left.empty()) return std::nullopt;
  std::string list;
  for (const std::string& l : left) list += (list.empty() ? "" : "\n") + l;
  return fmt::format("These exported files could not be removed:\n{}", list);
}

// Settles every export that got a staging folder. A finished one is checked against the recorded
// identities before the folder goes; a stopped or failed one is rolled back. If the rollback
// leaves files behind, even a stopped export is returned as failed, so that the user learns which
// files remain.
BookExportOutcome end_with(ExportStaging& staging, BookExportOutcome outcome) {
  if (std::holds_alternative<BookExportDone>(outcome)) {
    // A changed output is left alone, and so is the staging folder, for the user to look at.
    if (!outputs_unchanged(staging))
      return BookExportFailed{fmt::format(
          "PNG sequence output or recovery data changed before final verification; recovery artifacts retained in {}",
          staging.folder.string())};
    std::error_code ec;
    fs::remove_all(staging.folder, ec);
    return outcome;
  }
  const auto rollback = roll_back(staging);
  if (!rollback) return outcome;
  const auto* failed = std::get_if<BookExportFailed>(&outcome);
  return BookExportFailed{fmt::format("{}\n\n{}", failed ? failed->error : "Book export cancelled", *rollback)};
}

std::string out_of_order(std::size_t page) { return fmt::format("Book export page stream was out of order at page {}", page); }

BookExportOutcome run_pdf(const BookExportRequest& request, const BookPageFeed& next_page,
                          const std::atomic<bool>& stop, ExportStaging& staging) {
  // The pages stream into the staged file as they are written, so a long Book never sits in
  // memory whole; the file is checked as a PDF before it is published under the chosen name.
  const fs::path staged = staging.folder / "book.pdf";
  UniqueFd fd(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return BookExportFailed{fmt::format("Could not stage Book PDF: {}", system_error_text(errno))};
  PdfBufferedSink sink([&fd](std::span<const std::uint8_t> data) -> std::expected<void, std::string> {
    if (auto failed = write_all(fd.get(), data)) return std::unexpected(*failed);
    return {};
  });
  PdfWriter writer(sink);
  std::uint64_t received = 0;
  while (auto page = next_page()) {
    if (stop) return BookExportStopped{};
    // Pages must arrive as 0, 1, 2 and so on, below page_count. The message counts from 1: if page
    // index 4 arrives when 2 is due, it names page 3; if index 5 arrives in turn for a five-page
    // Book, it names page 6.
    if (page->index != received || page->index >= request.page_count)
      return BookExportFailed{out_of_order(page->index != received ? received + 1 : page->index + 1)};
    // Pixels become PDF points, 72 to the inch: 2480 pixels at 300 DPI give 595.2 points. The
    // division relies on a positive DPI, which check_book_export demands for a PDF.
    const double w = page->width * 72.0 / request.dpi;
    const double h = page->height * 72.0 / request.dpi;
    PdfPageImage image;
    image.bleed_box = PdfRect{0, 0, w, h};
    if (page->setup.bleed > 0.0f) {
      // The bleed is taken off all four sides to get the trim box. At 300 DPI a bleed of 36 pixels
      // is 8.64 points, so a page 595.2 points wide is trimmed from 8.64 to 586.56.
      const double b = page->setup.bleed * 72.0 / request.dpi;
      image.trim_box = PdfRect{b, b, w - b, h - b};
    }
    image.pixels = page->rgba;
    image.width = page->width;
    image.height = page->height;
    image.dpi = request.dpi;
    if (auto written = write_pdf_raster_page(writer, image); !written) return BookExportFailed{written.error()};
    ++received;
  }
  // Checked before the page count, so a feed that ends early because of a stop is reported as
  // stopped and not as a shortfall.
  if (stop) return BookExportStopped{};
  if (received < request.page_count)
    return BookExportFailed{fmt::format("Book export stopped after {} of {} pages", received, request.page_count)};
  // Finishing the document comes before the sync, and the sync before the read-back, so the check
  // sees the complete file.
  if (auto finished = finish_pdf_document(std::move(writer)); !finished) return BookExportFailed{finished.error()};
  if (const int e = sync_fully(fd.get())) return BookExportFailed{system_error_text(e)};
  // Assigning an empty UniqueFd closes the staged file before it is read back and renamed.
  fd = UniqueFd();
  if (auto verified = verify_export_read_back(staged, {ReadBackKind::Pdf, 0, 0}); !verified)
    return BookExportFailed{verified.error()};
  // The last point at which a stop is honoured; once the rename succeeds the export counts as
  // done.
  if (stop) return BookExportStopped{};
  std::error_code ec;
  if (fs::symlink_status(request.chosen, ec).type() != fs::file_type::not_found)
    return BookExportFailed{fmt::format("refusing to replace existing export {}", request.chosen.string())};
  if (const int e = rename_without_replacing(staged, request.chosen))
    return BookExportFailed{e == EEXIST ? fmt::format("refusing to replace existing export {}", request.chosen.string())
                                        : system_error_text(e)};
  staging.published.push_back(request.chosen);
  staging.identities.push_back(identity_of(request.chosen).value_or(ExportStaging::Identity{}));
  return BookExportDone{staging.published};
}

// Publishes each PNG as soon as its page or strip is encoded, so earlier outputs already carry
// their final names when a later page fails. end_with removes them in that case.
BookExportOutcome run_png(const BookExportRequest& request, const BookPageFeed& next_page,
                          const std::atomic<bool>& stop, ExportStaging& staging) {
  // The names are worked out in advance from the requested page height, and the loop takes them in
  // order across pages and strips.
  const auto names =
      book_page_output_paths(request.chosen, request.page_count, request.page_height, request.split, request.slice_height);
  std::uint64_t received = 0;
  std::size_t name = 0;
  while (auto page = next_page()) {
    if (stop) return BookExportStopped{};
    if (page->index != received || page->index >= request.page_count) return BookExportFailed{out_of_order(received + 1)};
    const std::size_t row_bytes = std::size_t{page->width} * 4;
    const bool strips = request.split && request.slice_height > 0 && page->height > request.slice_height;
    // A page no taller than the slice height, or one that is not to be split, is a single step. A
    // 2500-pixel page with slices of 1000 gives strips of 1000, 1000 and 500 rows.
    const std::uint32_t step = strips ? request.slice_height : page->height;
    for (std::uint32_t row = 0; row < page->height; row += step) {
      if (stop) return BookExportStopped{};
      // Pages taller than the request promised can need more strips than there are names; the
      // export then fails instead of reading past the list.
      if (name >= names.size()) return BookExportFailed{out_of_order(received + 1)};
      const std::uint32_t rows = std::min(step, page->height - row);
      const std::span<const std::uint8_t> bytes =
          std::span(page->rgba).subspan(row * row_bytes, std::min(rows * row_bytes, page->rgba.size() - row * row_bytes));
      if (auto written = write_book_page_png(staging, bytes, page->width, rows, names[name++], request.dpi); !written)
        return BookExportFailed{written.error()};
    }
    ++received;
  }
  if (stop) return BookExportStopped{};
  if (received != request.page_count)
    return BookExportFailed{fmt::format("Book export stopped after {} of {} pages", received, request.page_count)};
  return BookExportDone{staging.published};
}

}  // namespace

// Returns a notice for the first obstacle found, or nothing when the export may start. Sizes are
// tested before the disk is touched. The look at existing files is an early answer for the user
// only: publishing checks again, since files can appear in between.
std::optional<BookNotice> check_book_export(const BookExportRequest& request, std::uint32_t page_width) {
  const std::uint32_t w = page_width, h = request.page_height;
  if (w > 16384 || h > 16384)
    return BookNotice{"Book pages are too large to export",
                      fmt::format("Book export is limited to {} pixels on either edge so one page cannot exhaust system "
                                  "memory. This Book is {}x{} pixels per page.",
                                  16384, w, h)};
  const std::uint64_t pixels = std::uint64_t{w} * h;
  // The needed size in the message assumes four bytes per pixel and rounds up to whole MiB:
  // 36,000,000 pixels are 144,000,000 bytes, about 137.3 MiB, shown as 138.
  if (pixels > kBookExportPixelsMax)
    return BookNotice{"Book pages are too large to export",
                      fmt::format("Book export limits one rendered page to {} MiB so the encoder and GPU readback cannot "
                                  "exhaust system memory. This Book needs about {} MiB per rendered page.",
                                  128, (pixels * 4 + (1u << 20) - 1) >> 20)};
  if (request.pdf) {
    const double d = request.dpi;
    const auto fits = [d](std::uint32_t px) {
      const double pt = px * 72.0 / d;
      // The upper limit of 14400 points is the 200 inches named in the message. A 16384-pixel edge
      // fails at 72 DPI, where it is 16384 points, but passes at 300 DPI with about 3932.
      return pt >= 0.000001 && pt <= 14400.0;
    };
    // The DPI is tested first, and the short circuit keeps fits from dividing by zero or by a
    // value that is not finite.
    if (!std::isfinite(d) || !(d > 0.0) || !fits(w) || !fits(h))
      return BookNotice{"Book pages are too large for PDF",
                        fmt::format("A PDF page can be at most {} inches on a side. At {} DPI, this Book's {}x{} pixel "
                                    "pages are {:.1f} by {:.1f} inches, and a Book's resolution cannot be changed. Export "
                                    "the pages as PNG instead.",
                                    200, request.dpi, w, h, w / d, h / d)};
  }
  const std::vector<fs::path> outputs =
      request.pdf ? std::vector<fs::path>{request.chosen}
                  : book_page_output_paths(request.chosen, request.page_count, h, request.split, request.slice_height);
  std::string existing;
  int found = 0;
  for (const fs::path& path : outputs) {
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) continue;
    existing += (existing.empty() ? "" : "\n") + path.string();
    // Three names are enough for the notice, so a long sequence does not fill it or cost more
    // lookups.
    if (++found == 3) break;
  }
  if (found > 0)
    return BookNotice{"Book export would replace files",
                      fmt::format("Export stopped before writing because these output files already exist:\n\n{}\n\n"
                                  "Choose a different base name or move the existing files.",
                                  existing)};
  return std::nullopt;
}

std::expected<BookExportPage, std::string> render_book_page_layers(const DocumentLayers& layers, std::uint32_t width,
                                                                   std::uint32_t height, std::size_t index,
                                                                   const PageSetup& setup, bool burn_panels) {
  auto rgba = composite_document_rgba(layers, width, height, 0);
  if (!rgba) return std::unexpected(std::move(rgba.error()));
  // The panels are burnt into the finished composite, so they lie over all the layers.
  if (burn_panels && !layers.panels.empty())
    burn_panels_into_image(*rgba, width, height, layers.panels, 1.0f, 0.0f, kWhitePaper);
  return BookExportPage{index, std::move(*rgba), width, height, setup};
}

std::expected<BookExportPage, std::string> render_book_page(const LoadedDocument& doc, std::size_t index,
                                                            const PageSetup& setup, bool burn_panels) {
  return render_book_page_layers(doc.layers_state, doc.width, doc.height, index, setup, burn_panels);
}

BookExportOutcome run_book_export_worker(const BookExportRequest& request, const BookPageFeed& next_page,
                                         const std::atomic<bool>& stop) {
  // A bare file name has no parent path; the current folder is used then, so staging still lands
  // beside the output.
  const fs::path folder = request.chosen.has_parent_path() ? request.chosen.parent_path() : fs::path(".");
  auto staging = create_export_staging(folder);
  if (!staging) return BookExportFailed{staging.error()};
  BookExportOutcome outcome;
  // The staging record lives outside the try block, so end_with can still undo published files
  // after an exception from encoding, writing or the page feed.
  try {
    outcome = request.pdf ? run_pdf(request, next_page, stop, *staging) : run_png(request, next_page, stop, *staging);
  } catch (const std::exception&) {
    // Out of memory or a library fault mid-page: what was published so far still goes.
    outcome = BookExportFailed{std::string(kBookExportWorkerStopped)};
  }
  return end_with(*staging, std::move(outcome));
}

}  // namespace quoril
