/*
 * Reads OpenRaster files into a LayeredImport. Both entry points end in import_stack, which parses
 * the stack text, checks canvas size, layer count and pixel memory before a picture is decoded,
 * and lets TreeWalk turn the nested stacks into flat layer and folder lists. One entry point takes
 * an archive in memory; the other reads a file in two passes, the second guided by the names found
 * in the first. Missing or undecodable pictures and unknown blend modes become notes and the
 * import goes on; a bad stack, a crossed limit or no memory for a layer's canvas refuses the file.
 */
#include "io/raster/openraster_import.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <system_error>
#include <variant>

#include "common/utf8_lossy.h"
#include "common/zero_pages.h"
#include "files/bounded_read.h"
#include "files/file_syscalls.h"
#include "io/native/container/zip_reader.h"
#include "io/raster/codecs.h"

namespace quoril {

namespace {

constexpr std::string_view kMimetype = "image/openraster";

// A sum that does not fit stops at the nearest end of the range. Only two numbers of the same sign
// can overflow, so the sign of b alone tells which end. This keeps extreme offsets in a file far
// outside the canvas instead of wrapping back onto it.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Counts what the walk will append as layers: a stack adds its contents but nothing for itself, so
// a stack of two layers and an empty stack counts 2.
std::size_t count_layers(const std::vector<OraNode>& nodes) {
  std::size_t count = 0;
  for (const OraNode& node : nodes) count += node.is_stack ? count_layers(node.children) : 1;
  return count;
}

// The entry's text in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(std::span<const std::uint8_t> bytes) {
  const std::string text = utf8_lossy(bytes);
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
  return out + "\"";
}

// One pass over a parsed stack, writing into the caller's import. count_sources has to run before
// walk, because the decoding of a layer looks up how often its picture is used.
struct TreeWalk {
  const std::vector<ContainerEntry>& entries;
  std::uint32_t width;
  std::uint32_t height;
  LayeredImport& out;
  std::vector<std::string>& unknown_ops;
  std::map<std::string, std::size_t, std::less<>> source_uses;  // how many layers name each picture

  void count_sources(const std::vector<OraNode>& nodes) {
    for (const OraNode& node : nodes) {
      if (!node.is_stack) ++source_uses[node.src];
      count_sources(node.children);
    }
  }

  std::set<std::string, std::less<>> told_differences;  // the names whose difference is noted

  // Finds the mode for a composite op and notes at most once per op name that it draws
  // differently. An op without a match becomes Normal and is remembered once, in the order met,
  // for the single note that import_stack writes.
  BlendMode blend_mode(const std::string& op) {
    if (auto mode = blend_mode_from_composite_op(op)) {
      if (const std::string_view differs = composite_op_difference(op); !differs.empty() && told_differences.insert(op).second)
        out.notes.push_back(fmt::format("Layers in {} came in as {}, which draws otherwise than their program: {}.", op,
                                        blend_mode_name(*mode), differs));
      return *mode;
    }
    if (std::find(unknown_ops.begin(), unknown_ops.end(), op) == unknown_ops.end()) unknown_ops.push_back(op);
    return BlendMode::Normal;
  }

  // The layer image as straight RGBA8, or why it did not decode.
  static std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> data, bool consume) {
    // The header is read and judged before the pixels are decoded, so a small entry that claims a
    // huge picture is turned down without the memory being taken.
    const ImageFormat format = detect_image_format(data);
    auto header = read_codec_header(format, data);
    if (!header) return std::unexpected(header.error());
    if (header->width == 0 || header->height == 0 ||
        std::uint64_t{header->width} * header->height * 4 > kOpenRasterImageRgbaMax)
      return std::unexpected(std::string("embedded image exceeds the OpenRaster RGBA allocation budget"));
    // The need is rounded up and the limit down, so the two never print as equal: 10 MiB and one
    // byte shows as 11 MiB.
    if (header->output_bytes > kOpenRasterDecodeBudget)
      return std::unexpected(fmt::format("the embedded image needs {} MiB to decode, over the {} MiB OpenRaster decode limit",
                                         (header->output_bytes + 1'048'575) / 1'048'576, kOpenRasterDecodeBudget / 1'048'576));
    // The decoder may use only what the finished pixels leave of the budget. The check above keeps
    // this subtraction from wrapping.
    auto image = decode_codec_rgba(format, data, {0, kOpenRasterDecodeBudget - header->output_bytes, consume}, false);
    if (!image) return image;
    // The copies made later trust these sizes for their offsets, so a decoder result that
    // disagrees with the header is refused.
    if (image->width != header->width || image->height != header->height ||
        image->pixels.size() != std::size_t{image->width} * image->height * 4)
      return std::unexpected(std::string("embedded image dimensions changed during OpenRaster decoding"));
    return image;
  }

  void place(const RgbaImage& image, const OraNode& node, std::int64_t off_x, std::int64_t off_y,
             std::vector<std::uint8_t>& canvas) const {
    // A background tile smaller than the canvas in either direction is repeated from the top left
    // corner and its offsets are ignored. One that covers the canvas is placed like any other
    // picture.
    if (node.background_tile && (image.width < width || image.height < height)) {
      for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint8_t* src_row = image.pixels.data() + std::size_t(r % image.height) * image.width * 4;
        std::uint8_t* dst_row = canvas.data() + std::size_t(r) * width * 4;
        // The last run is cut at the edge: a 64 wide tile on a 150 wide canvas copies 64, 64 and
        // 22 pixels. The step cannot be 0, because decode_image refuses empty pictures.
        for (std::uint32_t c = 0; c < width; c += image.width) {
          const std::uint32_t run = std::min(image.width, width - c);
          std::copy_n(src_row, std::size_t(run) * 4, dst_row + std::size_t(c) * 4);
        }
      }
      return;
    }
    const std::int64_t left = saturating_add(off_x, node.x);
    const std::int64_t top = saturating_add(off_y, node.y);
    // The picture is cut to the canvas. With left at -30, a 100 wide picture on a 50 wide canvas
    // gives x0 = 0 and x1 = 50, and each copied row starts at column 30 of the picture.
    const std::int64_t x0 = std::max<std::int64_t>(left, 0);
    const std::int64_t y0 = std::max<std::int64_t>(top, 0);
    const std::int64_t x1 = std::min<std::int64_t>(saturating_add(left, image.width), width);
    const std::int64_t y1 = std::min<std::int64_t>(saturating_add(top, image.height), height);
    // A picture wholly outside the canvas leaves the layer clear, without a note.
    if (x1 <= x0 || y1 <= y0) return;
    for (std::int64_t y = y0; y < y1; ++y) {
      const std::uint8_t* src =
          image.pixels.data() + (std::size_t(y - top) * image.width + std::size_t(x0 - left)) * 4;
      std::copy_n(src, std::size_t(x1 - x0) * 4, canvas.data() + (std::size_t(y) * width + std::size_t(x0)) * 4);
    }
  }

  // Where the picture lands exactly on the canvas it becomes the layer's pixels as it is;
  // otherwise it is placed on a clear canvas made once it has decoded, so a layer never holds
  // its picture and a canvas-size copy of it together.
  std::expected<ImportedLayer, std::string> decode_layer(const OraNode& node, std::int64_t off_x,
                                                         std::int64_t off_y) {
    ImportedLayer layer;
    layer.name = node.name;
    // A layer laid on "svg:src-atop" shows only over what lies below it, keeping its alpha:
    // the clipping that the layers of a stack of their own have.
    layer.clipped = node.composite_op == "svg:src-atop";
    // For a clipped layer the lookup is skipped, so "svg:src-atop" brings no note about its mode.
    layer.blend_mode = layer.clipped ? BlendMode::Normal : blend_mode(node.composite_op);
    layer.opacity = node.opacity;
    layer.visible = node.visible;
    layer.selected = node.selected;
    layer.locked = node.edit_locked;
    layer.transparency_locked = node.alpha_locked;
    // Starts out as a failure, so a layer whose entry is missing takes the same way as one that
    // did not decode: a clear canvas with nothing placed on it.
    std::expected<RgbaImage, std::string> image = std::unexpected(std::string());
    if (const auto data = find_zip_entry(entries, node.src); !data) {
      out.notes.push_back(fmt::format("The layer {} points at {} which is not in the file, so it arrived empty.",
                                      node.name, node.src));
    } else {
      try {
        // The entries are this import's own: a picture no other layer names is spent as it decodes.
        image = decode_image(*data, source_uses[node.src] == 1);
      } catch (const std::bad_alloc&) {
        // Running out of memory while decoding costs only this picture and leads to the note
        // below. Failing to get the layer's own canvas further down ends the import.
        image = std::unexpected(std::string(kMemoryLimitText));
      }
      if (!image)
        out.notes.push_back(
            fmt::format("The layer {} did not decode ({}), so it arrived empty.", node.name, image.error()));
    }
    // Only the sum of the offsets counts: a layer at -10 in a stack at 10 lands at 0 and can keep
    // its decoded pixels.
    if (image && image->width == width && image->height == height && saturating_add(off_x, node.x) == 0 &&
        saturating_add(off_y, node.y) == 0) {
      layer.pixels = std::move(image->pixels);
      return layer;
    }
    try {
      // Clear until placed: only the pages a picture lands on become resident.
      zeros_not_resident(layer.pixels, std::size_t{width} * height * 4);
    } catch (const std::bad_alloc&) {
      return std::unexpected(std::string("not enough memory for OpenRaster layer pixels"));
    }
    if (image) place(*image, node, off_x, off_y, layer.pixels);
    return layer;
  }

  // Children last to first, so that layers arrive bottom first; a folder is listed before
  // its contents. Depth is bounded by the XML reader's nesting limit.
  std::expected<void, std::string> walk(const std::vector<OraNode>& nodes, std::optional<std::size_t> parent,
                                        std::int64_t off_x, std::int64_t off_y) {
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      const OraNode& node = *it;
      if (node.is_stack) {
        ImportedFolder folder;
        folder.parent = parent;
        folder.name = node.name;
        folder.opacity = node.opacity;
        folder.visible = node.visible;
        // A stack that is not isolated becomes a pass-through folder, and its composite op is not
        // looked up, so it brings no note either.
        folder.blend_mode = node.isolated ? blend_mode(node.composite_op) : BlendMode::PassThrough;
        // The size before the push is the index the folder is about to get. Its contents refer to
        // it by that index, since the list can grow and move while they are walked.
        const std::size_t id = out.folders.size();
        out.folders.push_back(std::move(folder));
        // Offsets add up on the way down: a stack at x 10 inside one at x 5 gives its layers a
        // start of 15.
        if (auto done = walk(node.children, id, saturating_add(off_x, node.x), saturating_add(off_y, node.y));
            !done)
          return done;
        continue;
      }
      auto layer = decode_layer(node, off_x, off_y);
      if (!layer) return std::unexpected(layer.error());
      // Read before the layer is appended, so the size is the index the layer will have. A layer
      // outside every stack is a member of no folder.
      if (parent) out.folders[*parent].members.push_back(out.layers.size());
      out.layers.push_back(std::move(*layer));
    }
    return {};
  }
};

// The alternatives are told apart at compile time, and whichever is not named here gets the
// out-of-memory text.
std::string read_error_text(const BoundedReadError& error) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, BoundedReadError::Io>)
          return fmt::format("could not read the file: {}", std::generic_category().message(e.error_number));
        else if constexpr (std::is_same_v<E, BoundedReadError::NotRegularFile>)
          return "OpenRaster input must be a regular file";
        else if constexpr (std::is_same_v<E, BoundedReadError::TooLarge>)
          return fmt::format("the file is {} MB; the OpenRaster importer caps at {} MB", e.bytes / 1'048'576,
                             kOpenRasterFileMax / 1'048'576);
        else
          return "not enough memory to read OpenRaster file";
      },
      error.value);
}

}  // namespace

std::expected<OpenRasterLimits, std::string> check_openraster_limits(const OraStack& stack,
                                                                     const OpenRasterBudget& budget) {
  if (stack.width < 1 || stack.height < 1 || stack.width > kLayeredImportEdgeMax ||
      stack.height > kLayeredImportEdgeMax)
    return std::unexpected(fmt::format("OpenRaster canvas {}x{} exceeds the supported 1..={} pixel range",
                                       stack.width, stack.height, kLayeredImportEdgeMax));
  // A layer is charged as a full canvas however small its picture is, because decode_layer gives
  // each one canvas-size pixels. Ten layers of 2000x1000 need 80,000,000 bytes, which the message
  // rounds up to 77 MiB.
  const std::size_t count = count_layers(stack.children);
  if (count > kOpenRasterLayersMax)
    return std::unexpected(fmt::format("OpenRaster file has more than {} layers, which is where the importer stops",
                                       kOpenRasterLayersMax));
  const std::uint64_t layer_bytes = std::uint64_t{stack.width} * stack.height * 4;
  const std::uint64_t need = layer_bytes * count;  // at most 2^30 * 4096: no overflow
  if (need > budget.pixel_memory)
    return std::unexpected(fmt::format(
        "OpenRaster layers need {} MiB of pixel memory ({} layers of {}x{}); this device allows {} MiB",
        (need + 1'048'575) / 1'048'576, count, stack.width, stack.height, budget.pixel_memory / 1'048'576));
  return OpenRasterLimits{layer_bytes, count};
}

// Fills only the lists and notes of the import. Checking the limits first and setting the canvas
// size are left to the caller, and on failure the lists keep what was added so far.
std::expected<void, std::string> import_openraster_tree(const std::vector<ContainerEntry>& entries,
                                                        const OraStack& stack, LayeredImport& out,
                                                        std::vector<std::string>& unknown_ops) {
  TreeWalk walk{entries, stack.width, stack.height, out, unknown_ops, {}, {}};
  walk.count_sources(stack.children);
  return walk.walk(stack.children, std::nullopt, 0, 0);
}

namespace {

// Gathers the picture names so that the file reader can pass over the other entries. The set holds
// a picture shared by several layers once.
void collect_sources(const std::vector<OraNode>& nodes, std::set<std::string, std::less<>>& out) {
  for (const OraNode& node : nodes) {
    if (!node.src.empty()) out.insert(node.src);
    collect_sources(node.children, out);
  }
}

// The import of a parsed stack from the archive's entries (those it names at least).
std::expected<LayeredImport, std::string> import_stack(const std::vector<ContainerEntry>& entries,
                                                       const std::string& stack_text, const OpenRasterBudget& budget) {
  LayeredImport out;
  // An archive without a mimetype entry passes without a note. The comparison is exact, so even a
  // trailing newline is reported.
  if (const auto mime = find_zip_entry(entries, "mimetype");
      mime && std::string_view(reinterpret_cast<const char*>(mime->data()), mime->size()) != kMimetype)
    out.notes.push_back(fmt::format(
        "Its mimetype entry says {} instead of image/openraster; it was read as OpenRaster anyway.", quoted(*mime)));
  auto stack = parse_stack_xml(stack_text);
  if (!stack) return std::unexpected(stack.error());
  auto limits = check_openraster_limits(*stack, budget);
  if (!limits) return std::unexpected(limits.error());
  // The count has passed the limit check by now, so this reserve is bounded by
  // kOpenRasterLayersMax.
  try {
    out.layers.reserve(limits->layer_count);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("not enough memory for OpenRaster layers"));
  }
  std::vector<std::string> unknown_ops;
  if (auto built = import_openraster_tree(entries, *stack, out, unknown_ops); !built)
    return std::unexpected(built.error());
  if (!unknown_ops.empty())
    out.notes.push_back(fmt::format("Blend modes this program does not have came across as Normal: {}.",
                                    fmt::join(unknown_ops, ", ")));
  out.width = stack->width;
  out.height = stack->height;
  out.resolution = 96.0f;
  // Any other mixing value leaves the import at its default, LinearLight.
  if (stack->mixing == OraMixing::StoredValues) out.color_mixing = ColorMixing::StoredValues;
  if (stack->mixing == OraMixing::LinearModes) out.color_mixing = ColorMixing::LinearModes;
  return out;
}

constexpr const char* kNoStack = "the archive has no stack.xml, so it is not an OpenRaster file";

}  // namespace

// Takes an archive that is already in memory and reads it without a name filter.
std::expected<LayeredImport, std::string> read_openraster_archive(std::span<const std::uint8_t> archive,
                                                                  const OpenRasterBudget& budget) {
  auto entries = read_zip_archive(archive);
  if (!entries) return std::unexpected(entries.error());
  const auto stack_bytes = find_zip_entry(*entries, "stack.xml");
  if (!stack_bytes) return std::unexpected(std::string(kNoStack));
  return import_stack(*entries, utf8_lossy(*stack_bytes), budget);
}

std::expected<LayeredImport, std::string> read_openraster_file(const std::filesystem::path& path) {
  // Read from the file an entry at a time: first the stack, then only the pictures it names
  // (never the merged image or the thumbnail), so the file is never held whole.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(read_error_text({BoundedReadError::Io{errno}}));
  // Type and size are asked of the open descriptor, not of the path, so they belong to the very
  // file that is read even if the path is replaced meanwhile.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(read_error_text({BoundedReadError::Io{errno}}));
  if (!S_ISREG(st.st_mode)) return std::unexpected(read_error_text({BoundedReadError::NotRegularFile{}}));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kOpenRasterFileMax) return std::unexpected(read_error_text({BoundedReadError::TooLarge{size}}));
  // The source works on the descriptor without owning it, so fd has to stay open until both passes
  // are done.
  ZipSource source = ZipSource::over_file(fd.get(), 0, size);
  const auto read = [&](const std::function<bool(std::string_view)>& keep)
      -> std::expected<std::vector<ContainerEntry>, std::string> {
    auto entries = read_zip_archive(source, keep);
    // A failure of the file itself is looked at first, because it explains more than what the zip
    // reader makes of the cut-off data.
    if (source.failure()) return std::unexpected(fmt::format("could not read the file: {}", *source.failure()));
    return entries;
  };
  auto head = read([](std::string_view name) { return name == "mimetype" || name == "stack.xml"; });
  if (!head) return std::unexpected(head.error());
  const auto stack_bytes = find_zip_entry(*head, "stack.xml");
  if (!stack_bytes) return std::unexpected(std::string(kNoStack));
  const std::string stack_text = utf8_lossy(*stack_bytes);
  std::set<std::string, std::less<>> sources;
  // A stack that does not parse is not reported here: no names are collected, and import_stack
  // parses the same text again and returns the error.
  if (auto stack = parse_stack_xml(stack_text)) collect_sources(stack->children, sources);
  // The mimetype entry is kept a second time because import_stack looks for it among these
  // entries. A name without an entry is no error here; its layer gets a note later.
  auto pictures = read([&](std::string_view name) { return name == "mimetype" || sources.contains(name); });
  if (!pictures) return std::unexpected(pictures.error());
  return import_stack(*pictures, stack_text, {});
}

}  // namespace quoril
