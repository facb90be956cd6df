// PDF files written front to back, into memory or streamed into a byte sink as each object is
// complete: objects with their offsets, pages, and at the end the page tree, the catalog, the
// cross-reference table and the trailer. The raster page shows one RGBA image over the whole
// page, its alpha as a soft mask.
#pragma once

#include <cstdint>
#include <map>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace quoril {

inline constexpr std::uint32_t kPdfImageEdgeMax = 16'384;
inline constexpr std::size_t kPdfObjectsMax = 1'000'000;
inline constexpr std::uint64_t kPdfBytesMax = 9'999'999'999ull;

// Where a streaming writer's bytes go (the file being staged): write every byte of a run, and
// flush; each fails with the I/O error's text.
struct PdfByteSink {
  virtual ~PdfByteSink() = default;
  virtual std::expected<void, std::string> write_all(std::span<const std::uint8_t> data) = 0;
  virtual std::expected<void, std::string> flush() = 0;
};

// A sink that gathers the writes in 8,192 bytes before handing them on, so that a long file
// of many small objects costs few system writes.
class PdfBufferedSink final : public PdfByteSink {
 public:
  using RawWrite = std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>;
  explicit PdfBufferedSink(RawWrite raw) : raw_(std::move(raw)) {}
  std::expected<void, std::string> write_all(std::span<const std::uint8_t> data) override;
  std::expected<void, std::string> flush() override;

 private:
  static constexpr std::size_t kBufferBytes = 8'192;
  RawWrite raw_;
  std::vector<std::uint8_t> buffer_;
};

struct PdfWriter {
  PdfWriter() = default;
  // Streams into `sink`, which must outlive the writer; `bytes` then stays empty.
  explicit PdfWriter(PdfByteSink& sink) : sink(&sink) {}
  std::vector<std::optional<std::uint64_t>> offsets = std::vector<std::optional<std::uint64_t>>(4);
  PdfByteSink* sink = nullptr;
  std::vector<std::uint8_t> bytes;  // the file so far when there is no sink
  std::uint64_t size = 0;           // bytes written so far: the offset of the next one
  std::vector<std::uint32_t> pages;
  bool header_written = false;
  std::optional<std::string> error;
  // Each embedded font's Type 0 object, written once for every page that uses it.
  std::map<const void*, std::uint32_t> fonts;
  // Ends a picture made as it is written (a Cancel), between its bands.
  std::stop_token stop;
};

// Hands a picture's rows (straight RGBA, top to bottom) over to `write`, a band at a time.
using PdfRowsWriter = std::function<std::expected<void, std::string>(std::span<const std::uint8_t> rows, std::uint32_t count)>;
using PdfRowsSource = std::function<std::expected<void, std::string>(const PdfRowsWriter& write)>;
// A picture at least this large is deflated into a streaming writer's file as its samples are
// taken from it, never copied or deflated whole beside it.
inline constexpr std::uint64_t kPdfStreamedPictureBytes = 64ull << 20;

struct PdfRect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct PdfPageImage {
  std::optional<PdfRect> trim_box;
  std::optional<PdfRect> bleed_box;
  std::span<const std::uint8_t> pixels;  // straight RGBA8, rows from the top
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float dpi = 72.0f;
};

// Fixed notation with nine decimals, trailing zeros and a trailing point removed.
std::string pdf_number(double value);
std::string pdf_box_entry(std::string_view name, const std::optional<PdfRect>& box);

std::expected<void, std::string> write_pdf_raster_page(PdfWriter& writer, const PdfPageImage& page);
// The same page of `page.width` x `page.height` (its `pixels` unused) from rows made as it is
// written, a pass over them for each stream deflated into the writer's file: the soft mask's
// first, then the colour's, which refers to it only when some alpha was below 255.
std::expected<void, std::string> write_pdf_raster_page(PdfWriter& writer, const PdfPageImage& page,
                                                       const PdfRowsSource& rows);
// The finished file's bytes (none for a streaming writer, whose sink is flushed instead).
std::expected<std::vector<std::uint8_t>, std::string> finish_pdf_document(PdfWriter&& writer);

}  // namespace quoril
