/*
 * Dispatches on the expected kind to one check per format, after a stat has given the file's size
 * and ruled out an empty file. Raster, PSD and OpenRaster checks end in check_size, which compares
 * the size on disk with the one written; SVG and PDF are judged by their markers alone. Small
 * helpers return bare error texts, and the checks pass these through reason, so the user's
 * sentence is wrapped around them once.
 */
#include "io/raster/read_back.h"

#include "common/fixed_error_texts.h"
#include "common/system_error.h"
#include "files/file_syscalls.h"
#include "common/utf8_lossy.h"
#include "files/bounded_read.h"
#include "io/native/container/zip_reader.h"
#include "io/ora/openraster.h"
#include "io/raster/codecs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quoril {

namespace {

// Enough for every header our exports write (the ICC profile sits before the pixels).
constexpr std::uint64_t kHeaderReadBytes = (4u << 20) + (64u << 10);

std::unexpected<std::string> reason(std::string text) {
  return std::unexpected(readback_failure_text(text));
}

// Hitting the end of the file is no error: the result shrinks to the bytes read, so a caller that
// needs an exact count must test the size. The buffer is allocated at the full count first, so
// callers keep that bounded.
std::expected<std::vector<std::uint8_t>, std::string> read_range(int fd, std::uint64_t offset,
                                                                 std::uint64_t count) {
  std::vector<std::uint8_t> out(count);
  const ssize_t n = pread_fully(fd, out, offset);
  if (n < 0) return std::unexpected(system_error_text(errno));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::expected<void, std::string> check_size(std::uint32_t w, std::uint32_t h, const ReadBackExpectation& e) {
  // Two 32-bit sides multiplied in 64 bits cannot wrap, so the products are exact. The limit is
  // tested before equality, so an oversized canvas gets the limit message even when both sizes
  // agree.
  constexpr std::uint64_t kMaxPixels = (std::uint64_t{1} << 62) - 1;
  if (std::uint64_t{w} * h > kMaxPixels || std::uint64_t{e.width} * e.height > kMaxPixels)
    return reason(canvas_export_limit_message());
  if (w == e.width && h == e.height) return {};
  return reason(fmt::format("it is {}x{} on disk but {}x{} were written", w, h, e.width, e.height));
}

// Follows the trailer back to the cross-reference table. A file ending in
// "startxref\n1234\n%%EOF\n" yields 1234, and the five bytes at offset 1234 must then be "xref\n".
std::expected<void, std::string> check_pdf(const std::filesystem::path& path, std::uint64_t size) {
  auto head = read_first_bytes(path, 9);
  if (!head) return reason(head.error());
  if (head->size() != 9 || std::memcmp(head->data(), "%PDF-1.7\n", 9) != 0)
    return reason("it does not start with a PDF header");
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return reason(fmt::format("it could not be reopened ({})", system_error_text(errno)));
  // The cap at the file's size keeps size - n from wrapping below zero for a file shorter than 128
  // bytes.
  const std::uint64_t n = std::min<std::uint64_t>(size, 128);
  auto tail = read_range(fd.get(), size - n, n);
  if (!tail) return reason(tail.error());
  const std::string_view t(reinterpret_cast<const char*>(tail->data()), tail->size());
  // The last marker in the tail is the one that counts, as a PDF may hold several.
  const auto marker = t.rfind("startxref\n");
  constexpr std::string_view kEnd = "\n%%EOF\n";
  if (marker == std::string_view::npos) return reason("its completed PDF trailer is missing");
  // Ten is the length of "startxref\n", so rest starts at the first digit.
  const std::string_view rest = t.substr(marker + 10);
  if (rest.size() < kEnd.size() || !rest.ends_with(kEnd)) return reason("its completed PDF trailer is missing");
  auto offset = parse_decimal_u64(rest.substr(0, rest.size() - kEnd.size()));
  // An offset at or past the end is refused before it is used for a read.
  if (!offset || *offset >= size) return reason("its completed PDF trailer is missing");
  auto xref = read_range(fd.get(), *offset, 5);
  if (!xref) return reason(xref.error());
  // A short read sets no errno, so the I/O error text is chosen by hand.
  if (xref->size() < 5) return reason(system_error_text(EIO));
  if (std::memcmp(xref->data(), "xref\n", 5) != 0) return reason("its PDF cross-reference offset is invalid");
  return {};
}

ImageFormat format_by_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // A name such as ".png" is all stem and has no extension. Otherwise the last dot decides, so
  // "a.b.PNG" is a PNG.
  if (dot == std::string::npos || dot == 0) return ImageFormat::Unknown;
  std::string ext = name.substr(dot + 1);
  // The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
  // 0x7F can be.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "png") return ImageFormat::Png;
  if (ext == "jpg" || ext == "jpeg") return ImageFormat::Jpeg;
  if (ext == "gif") return ImageFormat::Gif;
  if (ext == "webp") return ImageFormat::WebP;
  if (ext == "bmp") return ImageFormat::Bmp;
  if (ext == "tif" || ext == "tiff") return ImageFormat::Tiff;
  if (ext == "tga") return ImageFormat::Tga;
  return ImageFormat::Unknown;
}

// The content decides the format first, from 16 bytes. The extension is only a fallback for data
// that detection does not recognise, such as TGA, whose header has no leading signature.
std::expected<void, std::string> check_raster(const std::filesystem::path& path, std::uint64_t size,
                                              const ReadBackExpectation& e) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return reason(fmt::format("it could not be reopened ({})", system_error_text(errno)));
  auto head = read_range(fd.get(), 0, std::min<std::uint64_t>(size, 16));
  if (!head) return reason(fmt::format("its format could not be read ({})", head.error()));
  ImageFormat format = detect_image_format(*head);
  if (format == ImageFormat::Unknown) format = format_by_extension(path);
  if (format == ImageFormat::Unknown)
    return reason(fmt::format("its header did not decode ({})", kUnknownFormatText));
  // TIFF keeps its directory anywhere in the file: libtiff reads just that from the file
  // itself, never the strips. The other formats lead with the header.
  std::expected<CodecHeader, std::string> header;
  if (format == ImageFormat::Tiff) {
    header = tiff_file_header(fd.get());
  } else {
    // At most 4,259,840 bytes are read however large the export is, so the codec has to find the
    // size within that prefix.
    auto bytes = read_range(fd.get(), 0, std::min(size, kHeaderReadBytes));
    if (!bytes) return reason(fmt::format("its format could not be read ({})", bytes.error()));
    header = read_codec_header(format, *bytes);
  }
  if (!header) return reason(fmt::format("its header did not decode ({})", header.error()));
  return check_size(header->width, header->height, e);
}

// Every entry is read through and its checksum checked, but only stack.xml (where the size
// lives) is kept: the layers' pictures pass by, so checking a large export holds none of it.
struct StackXmlOnly : ZipStreamedEntries {
  // True sends an entry through consume; stack.xml answers false, so its bytes stay in the walk's
  // result.
  bool wants(std::string_view name) const override { return name != "stack.xml"; }
  // The result is dropped here because faults are taken from what the walk returns, in
  // check_openraster.
  void consume(std::size_t, ZipEntryReader& reader) override { (void)reader.skip_rest(); }
};

std::expected<void, std::string> check_openraster(const std::filesystem::path& path, std::uint64_t size,
                                                  const ReadBackExpectation& e) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return reason(fmt::format("it could not be reopened ({})", system_error_text(errno)));
  ZipSource source = ZipSource::over_file(fd.get(), 0, size);
  StackXmlOnly streamed;
  auto walked = walk_zip_archive(source, ZipFaultPolicy::StopAtFirstFault, &streamed);
  // Tested before the walk's own result, so a failed file read is not reported as a malformed
  // archive.
  if (source.failure()) return reason(fmt::format("it could not be reopened ({})", *source.failure()));
  if (!walked) return reason(fmt::format("its archive did not parse ({})", walked.error()));
  std::optional<std::string> stack;
  for (const ZipWalkItem& item : *walked) {
    // One bad entry fails the whole export, even when stack.xml itself was read well.
    if (!item.data)
      return reason(fmt::format("its archive did not parse (ZIP entry {} {})", item.name,
                                describe_zip_entry_fault(item.data.error())));
    // With duplicate names the first stack.xml is used; later ones are still tested for faults
    // above.
    if (item.name == "stack.xml" && !stack) stack = utf8_lossy(*item.data);
  }
  if (!stack) return reason("it has no stack.xml");
  auto parsed = parse_stack_xml(*stack);
  if (!parsed) return reason(fmt::format("its stack.xml did not parse ({})", parsed.error()));
  return check_size(parsed->width, parsed->height, e);
}

}  // namespace

std::string readback_failure_text(std::string_view why) {
  return fmt::format("it did not read back correctly ({}). It may be damaged, so export it again.", why);
}

// A file shorter than the limit succeeds with fewer bytes. The error text is not yet wrapped,
// which leaves that to the caller.
std::expected<std::vector<std::uint8_t>, std::string> read_first_bytes(const std::filesystem::path& path,
                                                                       std::uint64_t limit) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(fmt::format("it could not be reopened ({})", system_error_text(errno)));
  auto bytes = read_range(fd.get(), 0, limit);
  if (!bytes) return std::unexpected(fmt::format("its first bytes could not be read ({})", bytes.error()));
  return bytes;
}

std::expected<void, std::string> verify_export_read_back(const std::filesystem::path& path,
                                                         const ReadBackExpectation& e) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return reason(fmt::format("it could not be reopened ({})", system_error_text(errno)));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // The checks below rely on a size of at least one.
  if (size == 0) return reason("it is empty");
  switch (e.kind) {
    case ReadBackKind::Psd: {
      auto head = read_first_bytes(path, 26);
      if (!head) return reason(head.error());
      // The full 26 bytes are required here, which is what makes the unchecked dereferences below
      // valid: the furthest read ends at byte 22.
      if (head->size() != 26 || std::memcmp(head->data(), "8BPS", 4) != 0)
        return reason("it does not start with a Photoshop header");
      // The PSD header stores height at 14 and width at 18, hence the reversed offsets.
      return check_size(*read_u32_be(*head, 18), *read_u32_be(*head, 14), e);
    }
    case ReadBackKind::Svg: {
      auto head = read_first_bytes(path, 1024);
      if (!head) return reason(head.error());
      // The root tag has to begin and end within the first 1024 bytes; the declared size is not
      // compared.
      const std::string_view text(reinterpret_cast<const char*>(head->data()), head->size());
      if (text.find("<svg") == std::string_view::npos) return reason("it has no SVG root element");
      return {};
    }
    case ReadBackKind::Pdf: return check_pdf(path, size);
    case ReadBackKind::OpenRaster: return check_openraster(path, size, e);
    case ReadBackKind::RasterImage: return check_raster(path, size, e);
  }
  // Reached only when kind holds a value outside the enumerators.
  return reason("its kind is unknown");
}

// Accepts one leading plus and any leading zeros, but no spaces, minus sign or empty text; a lone
// "+" is not a number.
std::expected<std::uint64_t, std::string> parse_decimal_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::unexpected(std::string("not a number"));
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected(std::string("not a number"));
    // Both steps can overflow. 18446744073709551615 passes, while the same number ending in 6
    // survives the multiplication and fails on the addition.
    if (__builtin_mul_overflow(value, 10u, &value) || __builtin_add_overflow(value, unsigned(c - '0'), &value))
      return std::unexpected(std::string("number too large"));
  }
  return value;
}

std::expected<std::uint32_t, std::string> read_u32_be(const std::vector<std::uint8_t>& b,
                                                      std::size_t offset) {
  // The offset is compared first so that the subtraction cannot wrap. Bytes 00 00 02 80 give 640.
  if (offset > b.size() || b.size() - offset < 4) return std::unexpected(std::string("out of range"));
  return std::uint32_t{b[offset]} << 24 | std::uint32_t{b[offset + 1]} << 16 |
         std::uint32_t{b[offset + 2]} << 8 | b[offset + 3];
}

}  // namespace quoril
