#include "io/pdf/pdf_writer.h"
#include "io/pdf/pdf_objects.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace quoril {


PdfResult pdf_write_bytes(PdfWriter& w, std::string_view text) {
  const std::uint64_t end = w.size + std::uint64_t{text.size()};
  if (end > kPdfBytesMax || end < w.size) return std::unexpected(std::string("The PDF exceeds the supported file size."));
  if (w.sink) {
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (auto r = w.sink->write_all(data); !r) return std::unexpected("Could not write the PDF: " + r.error());
  } else {
    w.bytes.insert(w.bytes.end(), text.begin(), text.end());
  }
  w.size = end;
  return {};
}
PdfResult pdf_write_bytes(PdfWriter& w, std::span<const std::uint8_t> data) {
  return pdf_write_bytes(w, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::expected<std::uint32_t, std::string> pdf_allocate_object(PdfWriter& w) {
  if (w.offsets.size() >= kPdfObjectsMax) return std::unexpected(std::string("The PDF has too many objects."));
  w.offsets.emplace_back();
  return static_cast<std::uint32_t>(w.offsets.size() - 1);
}

static PdfResult pdf_begin_object(PdfWriter& w, std::uint32_t number) {
  w.offsets.at(number) = w.size;
  return pdf_write_bytes(w, fmt::format("{} 0 obj\n", number));
}

PdfResult pdf_write_object(PdfWriter& w, std::uint32_t number, std::string_view body) {
  if (auto r = pdf_begin_object(w, number); !r) return r;
  if (auto r = pdf_write_bytes(w, body); !r) return r;
  return pdf_write_bytes(w, "\nendobj\n");
}

PdfResult pdf_write_stream_object(PdfWriter& w, std::uint32_t number, std::string_view entries,
                           std::span<const std::uint8_t> data) {
  if (auto r = pdf_begin_object(w, number); !r) return r;
  if (auto r = pdf_write_bytes(w, fmt::format("<< {} /Length {} >>\nstream\n", entries, data.size())); !r) return r;
  if (auto r = pdf_write_bytes(w, data); !r) return r;
  return pdf_write_bytes(w, "\nendstream\nendobj\n");
}

static std::string image_entries(std::uint32_t width, std::uint32_t height, PdfSamples samples,
                                 std::optional<std::uint32_t> soft_mask) {
  return fmt::format(
      "/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /{} /BitsPerComponent 8 /Filter /FlateDecode{}",
      width, height, samples == PdfSamples::Grey ? "DeviceGray" : "DeviceRGB",
      soft_mask ? fmt::format(" /SMask {} 0 R", *soft_mask) : std::string());
}

PdfResult pdf_write_image_stream(PdfWriter& w, std::uint32_t number, std::uint32_t width, std::uint32_t height,
                                 PdfSamples samples, std::optional<std::uint32_t> soft_mask, std::span<const std::uint8_t> data) {
  return pdf_write_stream_object(w, number, image_entries(width, height, samples, soft_mask), data);
}

PdfResult pdf_write_image_stream_deflating(PdfWriter& w, std::uint32_t number, std::uint32_t length,
                                           std::uint32_t width, std::uint32_t height, PdfSamples samples,
                                           std::optional<std::uint32_t> soft_mask,
                                           const std::function<PdfResult(const PdfSamplesWriter&)>& fill) {
  if (auto r = pdf_begin_object(w, number); !r) return r;
  if (auto r = pdf_write_bytes(w, fmt::format("<< {} /Length {} 0 R >>\nstream\n",
                                              image_entries(width, height, samples, soft_mask), length));
      !r)
    return r;
  const std::uint64_t start = w.size;
  z_stream z{};
  if (deflateInit(&z, 6) != Z_OK) return std::unexpected(std::string("deflate failed"));
  std::vector<std::uint8_t> out(1u << 16);
  // Deflates what `z` holds, every piece of its output into the file.
  const auto drain = [&](int flush) -> PdfResult {
    int status = Z_OK;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      status = deflate(&z, flush);
      if (status == Z_STREAM_ERROR) return std::unexpected(std::string("deflate failed"));
      if (auto r = pdf_write_bytes(w, std::span<const std::uint8_t>(out.data(), out.size() - z.avail_out)); !r) return r;
    } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    return {};
  };
  auto filled = fill([&](std::span<const std::uint8_t> data) -> PdfResult {
    if (w.stop.stop_requested()) return std::unexpected(std::string("the export was cancelled"));
    while (!data.empty()) {
      const std::size_t take = std::min<std::size_t>(data.size(), 1u << 30);
      z.next_in = const_cast<Bytef*>(data.data());
      z.avail_in = static_cast<uInt>(take);
      if (auto r = drain(Z_NO_FLUSH); !r) return r;
      data = data.subspan(take);
    }
    return {};
  });
  if (filled) {
    z.next_in = nullptr;
    z.avail_in = 0;
    filled = drain(Z_FINISH);
  }
  deflateEnd(&z);
  if (!filled) return filled;
  const std::uint64_t count = w.size - start;
  if (auto r = pdf_write_bytes(w, "\nendstream\nendobj\n"); !r) return r;
  return pdf_write_object(w, length, std::to_string(count));
}

PdfResult pdf_write_image_from_rows(PdfWriter& w, std::uint32_t number, std::uint32_t width, std::uint32_t height,
                                    PdfSamples samples, std::optional<std::uint32_t> soft_mask,
                                    const PdfRowsSource& rows) {
  auto length = pdf_allocate_object(w);
  if (!length) return std::unexpected(length.error());
  const std::size_t wide = width, channels = samples == PdfSamples::Grey ? 1 : 3;
  return pdf_write_image_stream_deflating(
      w, number, *length, width, height, samples, soft_mask, [&](const PdfSamplesWriter& put) -> PdfResult {
        std::vector<std::uint8_t> taken;
        std::uint64_t seen = 0;
        auto made = rows([&](std::span<const std::uint8_t> rgba, std::uint32_t count) -> PdfResult {
          if (rgba.size() != wide * count * 4) return std::unexpected(std::string("PDF image rows do not match its width"));
          seen += count;
          taken.resize(wide * count * channels);
          for (std::size_t p = 0, n = wide * count; p < n; ++p)
            if (channels == 1)
              taken[p] = rgba[p * 4 + 3];
            else
              std::memcpy(taken.data() + p * 3, rgba.data() + p * 4, 3);
          return put(taken);
        });
        if (!made) return made;
        if (seen != height) return std::unexpected(std::string("PDF image rows do not match its height"));
        return {};
      });
}

PdfRowsSource pdf_rows_of(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  return [rgba, width, height](const PdfRowsWriter& write) -> PdfResult {
    const std::size_t row = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; y += 64) {
      const std::uint32_t n = std::min<std::uint32_t>(64, height - y);
      if (auto r = write(rgba.subspan(y * row, n * row), n); !r) return r;
    }
    return {};
  };
}

bool pdf_translucent(std::span<const std::uint8_t> rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 255) return true;
  return false;
}

PdfResult pdf_write_header(PdfWriter& w) {
  if (w.header_written) return {};
  if (auto r = pdf_write_bytes(w, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"); !r) return r;
  if (auto r = pdf_write_object(w, 3, "<< /Producer (Quoril) >>"); !r) return r;
  w.header_written = true;
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> pdf_deflate_bytes(std::span<const std::uint8_t> data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK)
    return std::unexpected(std::string("deflate failed"));
  out.resize(size);
  return out;
}

namespace {

bool box_fits(const PdfRect& b, double w, double h) {
  return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1) && b.x0 >= 0 &&
         b.x0 < b.x1 && b.x1 <= w && b.y0 >= 0 && b.y0 < b.y1 && b.y1 <= h;
}

// The numbers of a page's objects (the page, its picture, the picture's soft mask when it has
// one, its content), taken before any is written; the header then, once.
struct PageNumbers {
  std::uint32_t page = 0, image = 0;
  std::optional<std::uint32_t> mask;
  std::uint32_t content = 0;
};
std::expected<PageNumbers, std::string> page_numbers(PdfWriter& w, bool masked) {
  try {
    w.pages.reserve(w.pages.size() + 1);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("Too many PDF pages: not enough memory"));
  }
  PageNumbers n;
  auto p = pdf_allocate_object(w);
  if (!p) return std::unexpected(p.error());
  auto image = pdf_allocate_object(w);
  if (!image) return std::unexpected(image.error());
  n.page = *p, n.image = *image;
  if (masked) {
    auto s = pdf_allocate_object(w);
    if (!s) return std::unexpected(s.error());
    n.mask = *s;
  }
  auto content = pdf_allocate_object(w);
  if (!content) return std::unexpected(content.error());
  n.content = *content;
  if (auto r = pdf_write_header(w); !r) return std::unexpected(r.error());
  return n;
}

// The page's objects once its picture is written: the content that draws it and the page.
PdfResult page_objects(PdfWriter& w, const PdfPageImage& page, const std::string& w_text, const std::string& h_text,
                       std::uint32_t p, std::uint32_t image, std::uint32_t content) {
  const std::string stream = fmt::format("q\n{} 0 0 {} 0 0 cm\n/Im0 Do\nQ\n", w_text, h_text);
  if (auto r = pdf_write_stream_object(
          w, content, "", std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()));
      !r)
    return r;
  if (auto r = pdf_write_object(w, p,
                            fmt::format("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 {} {}]{}{} /Resources << /XObject "
                                        "<< /Im0 {} 0 R >> >> /Contents {} 0 R >>",
                                        w_text, h_text, pdf_box_entry("TrimBox", page.trim_box),
                                        pdf_box_entry("BleedBox", page.bleed_box), image, content));
      !r)
    return r;
  w.pages.push_back(p);
  return {};
}

// A large page's picture deflated into the file from its pixels as they lie (its soft mask
// first, when any pixel is translucent), with no copy of its samples.
PdfResult streamed_page_body(PdfWriter& w, const PdfPageImage& page, const std::string& w_text,
                             const std::string& h_text) {
  const bool translucent = pdf_translucent(page.pixels);
  auto numbers = page_numbers(w, translucent);
  if (!numbers) return std::unexpected(numbers.error());
  const auto [p, image, mask, content] = *numbers;
  const PdfRowsSource rows = pdf_rows_of(page.pixels, page.width, page.height);
  if (mask)
    if (auto r = pdf_write_image_from_rows(w, *mask, page.width, page.height, PdfSamples::Grey, std::nullopt, rows); !r)
      return r;
  if (auto r = pdf_write_image_from_rows(w, image, page.width, page.height, PdfSamples::Rgb, mask, rows); !r) return r;
  return page_objects(w, page, w_text, h_text, p, image, content);
}

// The page's size in points as the page writes it, once its size, pixels (unless they come
// as rows), resolution and boxes are checked.
std::expected<std::pair<std::string, std::string>, std::string> page_size_text(const PdfPageImage& page, bool held) {
  if (page.width < 1 || page.height < 1 || page.width > kPdfImageEdgeMax || page.height > kPdfImageEdgeMax ||
      (held && page.pixels.size() != std::uint64_t{page.width} * page.height * 4))
    return std::unexpected(fmt::format(
        "PDF image dimensions must be between 1 and {} pixels with matching RGBA data.", kPdfImageEdgeMax));
  if (!std::isfinite(page.dpi) || !(page.dpi > 0.0f))
    return std::unexpected(std::string("PDF resolution must be a finite, positive DPI value."));
  const double W = double(std::uint64_t{page.width} * 72) / double(page.dpi);
  const double H = double(std::uint64_t{page.height} * 72) / double(page.dpi);
  if (!(W >= 0.000001 && W <= 14400.0 && H >= 0.000001 && H <= 14400.0))
    return std::unexpected(std::string("The PDF page size is outside the supported range. Adjust the canvas DPI."));
  if (page.trim_box && !box_fits(*page.trim_box, W, H))
    return std::unexpected(std::string("The PDF trim box must fit inside the page."));
  if (page.bleed_box && !box_fits(*page.bleed_box, W, H))
    return std::unexpected(std::string("The PDF bleed box must fit inside the page."));
  return std::pair{pdf_number(W), pdf_number(H)};
}

PdfResult page_body(PdfWriter& w, const PdfPageImage& page) {
  auto size = page_size_text(page, true);
  if (!size) return std::unexpected(size.error());
  const auto& [w_text, h_text] = *size;
  const std::size_t count = std::size_t{page.width} * page.height;
  if (w.sink && page.pixels.size() >= kPdfStreamedPictureBytes) return streamed_page_body(w, page, w_text, h_text);
  std::vector<std::uint8_t> rgb;
  bool translucent = false;
  try {
    rgb.reserve(count * 3);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("PDF image is too large: not enough memory for the colour samples"));
  }
  for (std::size_t i = 0; i < count; ++i) {
    rgb.insert(rgb.end(), page.pixels.begin() + i * 4, page.pixels.begin() + i * 4 + 3);
    translucent = translucent || page.pixels[i * 4 + 3] != 255;
  }
  auto colour = pdf_deflate_bytes(rgb);
  if (!colour) return std::unexpected("PDF image is too large: " + colour.error());
  rgb = {};
  std::optional<std::vector<std::uint8_t>> alpha;
  if (translucent) {
    std::vector<std::uint8_t> a;
    try {
      a.reserve(count);
    } catch (const std::bad_alloc&) {
      return std::unexpected(std::string("PDF alpha mask is too large: not enough memory for the alpha samples"));
    }
    for (std::size_t i = 0; i < count; ++i) a.push_back(page.pixels[i * 4 + 3]);
    auto packed = pdf_deflate_bytes(a);
    if (!packed) return std::unexpected("PDF alpha mask is too large: " + packed.error());
    alpha = std::move(*packed);
  }
  auto numbers = page_numbers(w, alpha.has_value());
  if (!numbers) return std::unexpected(numbers.error());
  const auto [p, image, mask, content] = *numbers;
  if (auto r = pdf_write_image_stream(w, image, page.width, page.height, PdfSamples::Rgb, mask, *colour); !r) return r;
  if (mask)
    if (auto r = pdf_write_image_stream(w, *mask, page.width, page.height, PdfSamples::Grey, std::nullopt, *alpha); !r) return r;
  return page_objects(w, page, w_text, h_text, p, image, content);
}

}  // namespace

std::expected<void, std::string> PdfBufferedSink::write_all(std::span<const std::uint8_t> data) {
  if (buffer_.size() + data.size() > kBufferBytes) {
    if (auto r = flush(); !r) return r;
    if (data.size() >= kBufferBytes) return raw_(data);
  }
  buffer_.insert(buffer_.end(), data.begin(), data.end());
  return {};
}

std::expected<void, std::string> PdfBufferedSink::flush() {
  if (buffer_.empty()) return {};
  auto r = raw_(buffer_);
  buffer_.clear();
  return r;
}

std::string pdf_number(double value) {
  std::string text = fmt::format("{:.9f}", value);
  if (std::signbit(value) && !text.starts_with('-')) text.insert(text.begin(), '-');
  while (text.ends_with('0')) text.pop_back();
  if (text.ends_with('.')) text.pop_back();
  return text;
}

std::string pdf_box_entry(std::string_view name, const std::optional<PdfRect>& box) {
  if (!box) return {};
  return fmt::format(" /{} [{} {} {} {}]", name, pdf_number(box->x0), pdf_number(box->y0), pdf_number(box->x1),
                     pdf_number(box->y1));
}

std::expected<void, std::string> write_pdf_raster_page(PdfWriter& writer, const PdfPageImage& page) {
  if (writer.error) return std::unexpected(*writer.error);
  auto written = page_body(writer, page);
  if (!written) writer.error = written.error();
  return written;
}

std::expected<void, std::string> write_pdf_raster_page(PdfWriter& writer, const PdfPageImage& page,
                                                       const PdfRowsSource& rows) {
  if (writer.error) return std::unexpected(*writer.error);
  auto written = [&]() -> PdfResult {
    auto size = page_size_text(page, false);
    if (!size) return std::unexpected(size.error());
    const auto& [w_text, h_text] = *size;
    auto numbers = page_numbers(writer, true);
    if (!numbers) return std::unexpected(numbers.error());
    const auto [p, image, mask, content] = *numbers;
    bool translucent = false;
    const PdfRowsSource watched = [&](const PdfRowsWriter& write) {
      return rows([&](std::span<const std::uint8_t> rgba, std::uint32_t count) {
        for (std::size_t i = 3; i < rgba.size() && !translucent; i += 4) translucent = rgba[i] != 255;
        return write(rgba, count);
      });
    };
    // An opaque page's soft mask stays in the file, unused.
    if (auto r = pdf_write_image_from_rows(writer, *mask, page.width, page.height, PdfSamples::Grey, std::nullopt, watched);
        !r)
      return r;
    if (auto r = pdf_write_image_from_rows(writer, image, page.width, page.height, PdfSamples::Rgb,
                                           translucent ? mask : std::nullopt, rows);
        !r)
      return r;
    return page_objects(writer, page, w_text, h_text, p, image, content);
  }();
  if (!written) writer.error = written.error();
  return written;
}

std::expected<std::vector<std::uint8_t>, std::string> finish_pdf_document(PdfWriter&& writer) {
  PdfWriter w = std::move(writer);
  if (w.error) return std::unexpected(*w.error);
  if (w.pages.empty()) return std::unexpected(std::string("The PDF needs at least one page."));
  std::string kids;
  for (std::uint32_t p : w.pages) kids += fmt::format("{}{} 0 R", kids.empty() ? "" : " ", p);
  if (auto r = pdf_write_object(w, 1, fmt::format("<< /Type /Pages /Count {} /Kids [{}] >>", w.pages.size(), kids)); !r)
    return std::unexpected(r.error());
  if (auto r = pdf_write_object(w, 2, "<< /Type /Catalog /Pages 1 0 R >>"); !r) return std::unexpected(r.error());
  const std::uint64_t xref = w.size;
  std::string table = fmt::format("xref\n0 {}\n0000000000 65535 f \n", w.offsets.size());
  for (std::size_t i = 1; i < w.offsets.size(); ++i) {
    if (!w.offsets[i]) return std::unexpected(std::string("The PDF contains an incomplete object."));
    table += fmt::format("{:010} 00000 n \n", *w.offsets[i]);
  }
  table += fmt::format("trailer\n<< /Size {} /Root 2 0 R /Info 3 0 R >>\nstartxref\n{}\n%%EOF\n", w.offsets.size(), xref);
  if (auto r = pdf_write_bytes(w, table); !r) return std::unexpected(r.error());
  if (w.sink)
    if (auto r = w.sink->flush(); !r) return std::unexpected("Could not finish the PDF: " + r.error());
  return std::move(w.bytes);
}

}  // namespace quoril
