/*
 * Turns a folder of images or an animated GIF into a PreparedSequence: one tile grid per drawing,
 * a frame rate and a hold count for each drawing. Both imports decode one frame at a time and hand
 * it to cel_from_drawing; the first frame fixes the canvas size, which is checked before anything
 * is converted. Folder frames take their holds from a timing file or get one tick apiece, while
 * GIF delays go through gif_timing. Either way validate_animation_timing must accept the result
 * before it is returned. Failures come back as message text, and incomplete or adjusted imports
 * are explained in notes.
 */
#include "io/raster/image_sequence.h"

#include "tiles/tile.h"
#include "common/system_error.h"
#include "common/utf8_lossy.h"
#include "io/raster/image_document.h"
#include "io/raster/image_import.h"
#include "io/raster/import_limits.h"
#include "io/raster/sequence_timing.h"
#include "io/raster/watermark.h"

#include <dirent.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quoril {

// The folder must already be canonical, because the last test compares it with the parent of the
// resolved path. That test also refuses names that lead elsewhere: "sub/a.png" resolves to a file
// whose parent is the subfolder, not the folder itself.
std::expected<std::filesystem::path, std::string> check_sequence_file(const std::filesystem::path& folder,
                                                                      std::string_view name) {
  const std::filesystem::path joined = folder / name;
  struct stat st {};
  // lstat describes the entry itself, where stat would follow a symbolic link and describe its
  // target. A link to a regular file therefore fails the S_ISREG test below.
  if (::lstat(joined.c_str(), &st) != 0)
    return std::unexpected(fmt::format("Missing sequence file {}: {}", joined.string(), system_error_text(errno)));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(
        fmt::format("Sequence file {} must be a regular file, not a link or directory.", joined.string()));
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(joined, ec);
  if (ec) return std::unexpected(fmt::format("Couldn't resolve {}: {}", joined.string(), system_error_text(ec.value())));
  if (!canonical.has_parent_path() || canonical.parent_path() != folder)
    return std::unexpected(std::string("A sequence file resolves outside the selected folder."));
  return canonical;
}

// Stops at the first name that fails, so the caller gets either a path for each name, in the given
// order and with repeats kept, or a single message.
std::expected<std::vector<std::filesystem::path>, std::string> check_sequence_files(
    const std::filesystem::path& folder, const std::vector<std::string>& names) {
  std::vector<std::filesystem::path> out;
  for (const std::string& name : names) {
    auto checked = check_sequence_file(folder, name);
    if (!checked) return std::unexpected(checked.error());
    out.push_back(std::move(*checked));
  }
  return out;
}

namespace {

// Prices the grids before any drawing is converted: 8 bytes per cell and 24 per grid. A 1920x1080
// canvas needs 8 x 5 = 40 cells, so 344 bytes per cel and 103,200 for 300 cels. The tiles' pixel
// bytes are not part of this sum.
std::expected<void, std::string> check_cel_grids(const std::shared_ptr<TileStore>& store, std::uint32_t width,
                                                 std::uint32_t height, std::size_t count) {
  if (auto ok = check_import_edge_limit(width, height); !ok) return std::unexpected(ok.error());
  if (auto fault = tile_store_fault(*store)) return std::unexpected(fault->message());
  // Rounds up so that a partial tile at the right or bottom edge gets its own cell: a width of 256
  // gives 1 column, 257 gives 2.
  const std::uint64_t tx = (width + 255) / 256, ty = (height + 255) / 256;
  if (count * tx * ty * 8 + count * 24 > kSequenceImportBudget)
    return std::unexpected(std::string("Animation tile grids exceed the 256 MiB import budget."));
  return {};
}

// One drawing (straight sRGB RGBA8, width x height) made into the document's tiles, then
// released, so a sequence holds one decoded frame at a time however long it is.
std::expected<TileGrid, std::string> cel_from_drawing(const std::shared_ptr<TileStore>& store, std::uint32_t width,
                                                      std::uint32_t height, std::vector<std::uint8_t> drawing) {
  // The copies below compute their offsets from width and height alone, so this test is what keeps
  // them inside the buffer. Widening width first makes the product 64-bit.
  if (drawing.size() != std::uint64_t{width} * height * 4)
    return std::unexpected(std::string("Animation frame dimensions do not match the canvas."));
  const std::uint64_t tx = (width + 255) / 256, ty = (height + 255) / 256;
  straight_to_tile_rgba8(drawing);
  // Cells run row by row from the top left and start out empty; a cell whose pixels are all
  // transparent stays that way.
  TileGrid grid(tx * ty);
  std::vector<std::uint8_t> scratch(256 * 256 * 4);
  for (std::uint64_t i = 0; i < tx * ty; ++i) {
    // The buffer is reused for each tile, and edge tiles fill only part of it. Without the
    // clearing, pixels of the tile before would show up beyond the canvas edge.
    std::fill(scratch.begin(), scratch.end(), 0);
    // For a 300x200 canvas there are 2 columns and 1 row. Cell 1 starts at x0 = 256, y0 = 0 and
    // copies 200 rows of 44 pixels; the rest of its 256x256 area stays zero.
    const std::uint64_t x0 = (i % tx) * 256, y0 = (i / tx) * 256;
    const std::uint64_t rows = std::min<std::uint64_t>(256, height - y0), cols = std::min<std::uint64_t>(256, width - x0);
    bool visible = false;
    for (std::uint64_t r = 0; r < rows; ++r) {
      const std::uint8_t* src = drawing.data() + ((y0 + r) * width + x0) * 4;
      // A tile row is 256 pixels of 4 bytes, hence the step of 1024, while the source steps by the
      // canvas width.
      std::memcpy(scratch.data() + r * 1024, src, cols * 4);
      // One pixel with non-zero alpha is enough to keep the tile. The scan ends there, but the row
      // copies must go on.
      for (std::uint64_t c = 0; c < cols && !visible; ++c) visible = src[c * 4 + 3] != 0;
    }
    if (!visible) continue;
    auto tile = tile_from_packed(store, pack_tile(scratch));
    if (!tile) return std::unexpected(std::string("Couldn't prepare animation tile data"));
    grid[i] = std::move(*tile);
  }
  // Asks the store again once the tiles are made, so that a fault raised meanwhile fails the
  // import instead of returning the grid.
  if (auto fault = tile_store_fault(*store)) return std::unexpected(fault->message());
  return grid;
}

}  // namespace

// The count and the budget are settled before the first conversion. Moving each drawing into
// cel_from_drawing frees its pixels before the next one is converted, and a failure discards the
// grids made so far.
std::expected<std::vector<TileGrid>, std::string> prepare_animation_cels(
    const std::shared_ptr<TileStore>& store, std::uint32_t width, std::uint32_t height,
    std::vector<std::vector<std::uint8_t>> drawings, std::size_t expected_count) {
  if (drawings.size() != expected_count) return std::unexpected(std::string("Animation drawings do not match their timing."));
  if (auto ok = check_cel_grids(store, width, height, drawings.size()); !ok) return std::unexpected(ok.error());
  std::vector<TileGrid> grids;
  for (auto& drawing : drawings) {
    auto grid = cel_from_drawing(store, width, height, std::move(drawing));
    if (!grid) return std::unexpected(grid.error());
    grids.push_back(std::move(*grid));
  }
  return grids;
}

// Only converted profiles are named, and without any there is no note. Names A, B, A, C, D are
// listed as "A", "B", "C" and 1 other profile(s).
std::optional<std::string> sequence_profile_note(const std::vector<ProfileOutcome>& outcomes) {
  std::vector<std::string> names;
  for (const ProfileOutcome& o : outcomes)
    if (o.kind == ProfileOutcome::Kind::Converted) names.push_back(o.name);
  if (names.empty()) return std::nullopt;
  // unique removes only neighbouring repeats, so the names have to be sorted first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string listed;
  for (std::size_t i = 0; i < std::min<std::size_t>(names.size(), 3); ++i) {
    if (i) listed += ", ";
    listed += "\"" + names[i] + "\"";
  }
  if (names.size() > 3) listed += fmt::format(" and {} other profile(s)", names.size() - 3);
  return fmt::format(
      "One or more images in this sequence used {}. Quoril converted their pixels to the sRGB working space. "
      "The original files were not changed.",
      listed);
}

namespace {

// Only the text after the last dot counts, in either case: "a.PNG" passes, while "png" and ".png"
// do not, the latter because it has nothing before the dot. The content is not looked at here.
bool is_image_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view k : {"png", "jpg", "jpeg", "gif", "webp", "bmp", "tga", "tif", "tiff", "heic", "heif", "avif"})
    if (ext == k) return true;
  return false;
}

// Serves as a sort key only; order_untimed_images keeps the untouched name beside it, since the
// lossy, lower-cased text may no longer match the file on disk.
std::string lowered_stem(std::string_view name) {
  const auto dot = name.rfind('.');
  std::string_view stem = (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
  std::string text = utf8_lossy(std::span(reinterpret_cast<const std::uint8_t*>(stem.data()), stem.size()));
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Takes the last run of digits, wherever it stands: "shot2_frame010b" gives 10. Leading zeros do
// not matter, so "007" and "7" are equal.
std::optional<std::uint64_t> last_number(std::string_view stem) {
  std::size_t end = stem.size();
  while (end > 0 && !std::isdigit(static_cast<unsigned char>(stem[end - 1]))) --end;
  if (end == 0) return std::nullopt;
  std::size_t start = end;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(stem[start - 1]))) --start;
  std::uint64_t value = 0;
  // A number too large for 64 bits counts as no number, so the name sorts among the unnumbered
  // ones instead of wrapping to a small value.
  for (std::size_t i = start; i < end; ++i)
    if (__builtin_mul_overflow(value, 10u, &value) || __builtin_add_overflow(value, unsigned(stem[i] - '0'), &value))
      return std::nullopt;
  return value;
}

}  // namespace

std::expected<SequenceFolder, std::string> scan_sequence_folder(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::unexpected(fmt::format("Couldn't read the sequence folder: {}", system_error_text(errno)));
  SequenceFolder out;
  std::size_t seen = 0;
  // Errors inside the loop are stored here and followed by a break, not returned at once, so that
  // closedir is reached on each path.
  std::optional<std::string> failure;
  for (;;) {
    // readdir returns null both at the end of the folder and on an error. Only errno tells them
    // apart, and it must be cleared before each call because a successful call need not reset it.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) failure = fmt::format("Couldn't inspect a sequence folder entry: {}", system_error_text(errno));
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Counts subfolders and unrelated files too, which bounds the scan itself; the limit on images
    // is separate.
    if (++seen > kMaxSequenceFolderEntries) {
      failure = "The sequence folder has too many entries. Move the intended sequence and its timing file into a "
                "separate folder.";
      break;
    }
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The suffix is 12 characters long, so a file called just ".timing.json" qualifies. Only the
    // name is recorded; prepare_image_sequence later checks that it is a regular file.
    if (lower.size() >= 12 && lower.ends_with(".timing.json")) {
      if (out.timing_file) {
        failure = "This folder contains multiple sequence timing files. Move the desired PNG sequence and its timing "
                  "file into a separate folder, then import that folder.";
        break;
      }
      out.timing_file = name;
      continue;
    }
    std::error_code ec;
    // The extension is tested first, which spares a file system query for other names. With the
    // error code passed in, an entry that can't be examined is skipped instead of throwing.
    if (!is_image_extension(name) || !std::filesystem::is_regular_file(folder / name, ec)) continue;
    if (out.images.size() == kMaxSequenceImages) {
      failure = "This folder contains more than 10,000 images. Move the intended sequence into a separate folder.";
      break;
    }
    out.images.push_back(name);
  }
  ::closedir(dir);
  if (failure) return std::unexpected(*failure);
  return out;
}

// "frame10.png", "cover.png" and "frame2.png" come out as frame2, frame10, cover: numbers compare
// by value, and names without one go last.
std::vector<std::string> order_untimed_images(std::vector<std::string> names) {
  struct Key {
    std::optional<std::uint64_t> number;
    std::string stem;
    std::size_t position;
    std::string name;
  };
  std::vector<Key> keys;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string stem = lowered_stem(names[i]);
    // The number has to be read before the next line moves the stem away.
    const auto number = last_number(stem);
    keys.push_back({number, std::move(stem), i, std::move(names[i])});
  }
  // The has_value test comes first so that the dereference below sees two numbers. Position
  // decides between equal stems, as with "a1.png" and "a1.jpg", so no two keys tie.
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.number.has_value() != b.number.has_value()) return a.number.has_value();
    if (a.number != b.number) return *a.number < *b.number;
    if (a.stem != b.stem) return a.stem < b.stem;
    return a.position < b.position;
  });
  std::vector<std::string> out;
  for (Key& k : keys) out.push_back(std::move(k.name));
  return out;
}

// A timing file makes the import strict: a listed image that is missing, unreadable or of another
// size ends it, because the holds belong to particular drawings. Without one, later images that
// can't be decoded are skipped and other sizes are resized.
std::expected<PreparedSequence, std::string> prepare_image_sequence(const std::shared_ptr<TileStore>& store,
                                                                    const std::filesystem::path& chosen) {
  std::error_code ec;
  // check_sequence_file compares parents with this path, so it has to be resolved before use.
  const std::filesystem::path folder = std::filesystem::canonical(chosen, ec);
  if (ec) return std::unexpected(fmt::format("Couldn't read the sequence folder: {}", system_error_text(ec.value())));
  auto scan = scan_sequence_folder(folder);
  if (!scan) return std::unexpected(scan.error());

  PreparedSequence out;
  std::vector<std::filesystem::path> files;
  const bool timed = scan->timing_file.has_value();
  if (timed) {
    auto timing_path = check_sequence_file(folder, *scan->timing_file);
    if (!timing_path) return std::unexpected(timing_path.error());
    auto opened = open_import_file(*timing_path);
    if (!opened) return std::unexpected(opened.error());
    // The size is checked before the contents are read into memory.
    if (opened->snapshot.size > kMaxSequenceTimingBytes)
      return std::unexpected(std::string("The sequence timing file exceeds the 2 MiB limit."));
    auto bytes = read_import_file(*opened);
    if (!bytes) return std::unexpected(bytes.error());
    auto timing = read_sequence_timing(*bytes);
    if (!timing) return std::unexpected(timing.error());
    auto resolved = check_sequence_files(folder, timing->file_names);
    if (!resolved) return std::unexpected(resolved.error());
    files = std::move(*resolved);
    out.holds = timing->holds;
    out.frames_per_second = timing->frames_per_second;
  } else {
    if (scan->images.empty())
      return std::unexpected(std::string("That folder has no images (PNG, JPEG, WebP, BMP, TGA, TIFF, or GIF)."));
    for (const std::string& name : order_untimed_images(std::move(scan->images))) files.push_back(folder / name);
  }

  // Even in an untimed folder a failure here ends the import, since the first image sets the
  // canvas size for the rest.
  auto first = decode_import_image(files.front());
  if (!first) return std::unexpected(import_failure_body(files.front(), first.error().display()));
  const std::uint32_t W = first->width, H = first->height;
  // Each frame goes into the document's tiles as soon as it is decoded, so the import holds one
  // decoded frame at a time (bounded as any single image is) however long the sequence.
  const std::size_t planned = timed ? files.size() : std::min<std::size_t>(files.size(), kMaxUntimedSequenceFrames);
  if (auto ok = check_cel_grids(store, W, H, planned); !ok) return std::unexpected(ok.error());
  std::vector<ProfileOutcome> outcomes;
  outcomes.push_back(std::move(first->profile));
  auto first_cel = cel_from_drawing(store, W, H, std::move(first->pixels));
  if (!first_cel) return std::unexpected(first_cel.error());
  out.cels.push_back(std::move(*first_cel));
  std::size_t skipped = 0;
  for (std::size_t i = 1; i < planned; ++i) {
    const std::filesystem::path& path = files[i];
    auto image = decode_import_image(path);
    if (!image) {
      // A failed profile conversion ends the import even when untimed; only other decoding
      // failures may be skipped.
      if (std::holds_alternative<ProfileConversionError>(image.error().value))
        return std::unexpected(fmt::format("Couldn't safely import {}:\n{}", path.string(), image.error().display()));
      if (timed)
        return std::unexpected(fmt::format(
            "Couldn't read timed PNG {}:\n{}\nRestore the complete sequence before importing; no timed frames were "
            "dropped.",
            path.string(), image.error().display()));
      // A skipped file still uses up one of the planned places; no later file is taken in its
      // stead.
      ++skipped;
      continue;
    }
    if (image->width != W || image->height != H) {
      if (timed)
        return std::unexpected(fmt::format(
            "Timed PNG {} has different dimensions. Restore the complete original export before importing; no "
            "frames were resized or dropped.",
            path.string()));
      // cel_from_drawing rejects a buffer that doesn't match the canvas, so resizing has to come
      // first.
      image->pixels = resize_rgba_triangle(image->pixels, image->width, image->height, W, H);
    }
    outcomes.push_back(std::move(image->profile));
    auto cel = cel_from_drawing(store, W, H, std::move(image->pixels));
    if (!cel) return std::unexpected(cel.error());
    out.cels.push_back(std::move(*cel));
  }
  const std::size_t obtained = out.cels.size();
  // The assignment waits until the loop is over because skipped files have no cel and must have no
  // hold. Untimed frames keep the default rate of 12 fps, one tick each.
  if (!timed) out.holds.assign(obtained, 1);
  if (auto valid = validate_animation_timing(out.frames_per_second, out.holds); !valid)
    return std::unexpected(valid.error());
  if (out.holds.size() != obtained) return std::unexpected(std::string("Animation drawings do not match their timing."));
  out.width = W;
  out.height = H;
  const std::string folder_name = utf8_lossy(std::span(
      reinterpret_cast<const std::uint8_t*>(folder.filename().native().data()), folder.filename().native().size()));
  // The name is empty when the folder is the file system root, and a name of nothing but
  // whitespace would be unreadable as a layer; both get the default.
  out.layer_name = folder_name.find_first_not_of(" \t\r\n\v\f") == std::string::npos ? default_sequence_name()
                                                                                        : folder_name;
  // With 400 untimed files, 2 of the first 300 undecodable, the note reports 298 frames from 400
  // images, the stop at 300 and the 2 skipped.
  if (planned < files.size() || skipped > 0) {
    std::string note = fmt::format("Imported {} frames from {} image(s).", obtained, files.size());
    if (planned < files.size())
      note += fmt::format("\nStopped at the first {} (the safe animation-import memory or frame limit).", planned);
    if (skipped > 0) note += fmt::format("\n{} file(s) could not be decoded and were skipped.", skipped);
    out.notes.push_back(std::move(note));
  }
  if (auto profiles = sequence_profile_note(outcomes)) out.notes.push_back(std::move(*profiles));
  return out;
}

// Both imports go through here. An excess is refused, not trimmed: 2,001 drawings held for 5 ticks
// each make 10,005 and fail.
std::expected<std::uint32_t, std::string> validate_animation_timing(std::uint32_t frames_per_second,
                                                                    const std::vector<std::uint32_t>& holds) {
  if (frames_per_second < 1 || frames_per_second > 60 || holds.empty() || holds.size() > 10'000)
    return std::unexpected(std::string("Animation timing has an unsupported frame rate or drawing count."));
  std::uint64_t total = 0;
  // The sum is 64-bit and tested after each hold, so even the largest 32-bit hold can't wrap it,
  // and the total fits the 32-bit result.
  for (std::uint32_t hold : holds)
    if (hold == 0 || (total += hold) > 10'000)
      return std::unexpected(std::string(
          "Animation timing needs more than 10,000 timeline frames or contains an empty hold. Split the source "
          "into shorter clips before importing."));
  return static_cast<std::uint32_t>(total);
}

namespace {

// In this unit both a millisecond (3) and 1/12 s (250) are whole numbers, so delays can be added
// without rounding.
constexpr std::uint64_t kUnitsPerSecond = 3000;  // a delay unit is 1/3000 s

// Overflow sticks at the largest value; a wrapped sum or product could look like a small, fitting
// time.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? ~std::uint64_t{0} : r;
}
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? ~std::uint64_t{0} : r;
}

// Tests whether each drawing's end time, summed from the start, lies within 15 units (5 ms) of a
// tick and each drawing gets a tick of its own. At 30 fps a 33 ms delay is 99 units: tick 1 is at
// 100, 1 unit off. The drift adds up, so the sixteenth such drawing, 16 units off, makes the rate
// fail.
bool close_rate_fits(const std::vector<std::uint64_t>& units, std::uint64_t rate) {
  std::uint64_t sum = 0, previous = 0;
  bool first = true;
  for (std::uint64_t u : units) {
    sum = sat_add(sum, u);
    const std::uint64_t tick = sat_add(sat_mul(sum, rate), 1500) / kUnitsPerSecond;
    if (!first && tick <= previous) return false;
    if (first && tick == 0) return false;
    const std::uint64_t back = sat_mul(tick, kUnitsPerSecond) / rate;
    if ((back > sum ? back - sum : sum - back) > 15) return false;
    previous = tick;
    first = false;
  }
  return true;
}

}  // namespace

// Tries exact rates first, lowest one winning. Delays of 100 and 40 ms are 300 and 120 units; 50
// is the first rate that makes both whole, giving holds of 5 and 2. An empty list yields rate 1
// and no holds, which validate_animation_timing refuses.
std::expected<GifTiming, std::string> gif_timing(const std::vector<std::uint32_t>& delays_ms) {
  GifTiming out;
  std::vector<std::uint64_t> units;
  for (std::uint32_t d : delays_ms) {
    out.had_zero_delay = out.had_zero_delay || d == 0;
    // An unspecified delay becomes 250 units, 1/12 s; had_zero_delay lets the caller say so in a
    // note.
    units.push_back(d == 0 ? 250 : 3ull * d);
  }
  std::optional<std::uint32_t> rate;
  for (std::uint32_t m = 1; m <= 60 && !rate; ++m)
    if (std::all_of(units.begin(), units.end(), [&](std::uint64_t u) { return (u * m) % kUnitsPerSecond == 0; }))
      rate = m;
  // Tried from slowest to fastest, and only if no exact rate was found. A rate accepted here is
  // not marked approximate.
  for (std::uint32_t p : {6u, 8u, 10u, 12u, 15u, 24u, 25u, 30u, 48u, 50u, 60u})
    if (!rate && close_rate_fits(units, p)) rate = p;
  if (!rate) {
    rate = 60;
    out.approximate = true;
  }
  out.frames_per_second = *rate;
  // Each end time is rounded from the running sum and the hold is the distance from the previous
  // end, so rounding errors do not pile up from drawing to drawing.
  std::uint64_t sum = 0, end = 0;
  for (std::uint64_t u : units) {
    if (__builtin_add_overflow(sum, u, &sum)) return std::unexpected(std::string("GIF duration overflowed"));
    std::uint64_t product = 0;
    // The bound is the largest 64-bit value minus 1500, so adding the rounding term below can't
    // wrap.
    if (__builtin_mul_overflow(sum, std::uint64_t{*rate}, &product) || product > 18'446'744'073'709'550'115ull)
      return std::unexpected(std::string("GIF duration overflowed"));
    std::uint64_t tick = (product + 1500) / kUnitsPerSecond;
    // Keeps each hold at one tick or more. Three 10 ms drawings at 60 fps end at ticks 1, 1 and 2
    // after rounding; they are pushed to 1, 2 and 3, which makes the clip run longer than its
    // source.
    if (tick <= end) tick = end + 1;
    if (tick - end > 0xFFFFFFFFull) return std::unexpected(std::string("GIF hold is too long"));
    out.holds.push_back(static_cast<std::uint32_t>(tick - end));
    end = tick;
  }
  return out;
}

namespace {

// Cells of `grid` whose tile packs to the same bytes as the previous cel's there share those
// bytes (each cel keeps a tile of its own): an animation repaints little from one drawing to
// the next. The bytes the grid adds.
std::uint64_t share_unchanged_tiles(const std::shared_ptr<TileStore>& store, TileGrid& grid, const TileGrid* previous) {
  // Only the cel directly before is compared, so in a sequence A, B, A the third drawing's tiles
  // are counted again where B differs. Empty cells and shared tiles add nothing.
  std::uint64_t added = 0;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (!grid[i]) continue;
    SharedBytes mine;
    {
      // The lock covers only the read of the packed bytes. It is released before the other tile's
      // lock is taken, so two tile locks are never held together.
      std::lock_guard lock(grid[i]->mutex);
      mine = grid[i]->state.packed;
    }
    if (previous && i < previous->size() && (*previous)[i]) {
      SharedBytes theirs;
      {
        std::lock_guard lock((*previous)[i]->mutex);
        theirs = (*previous)[i]->state.packed;
      }
      if (theirs.bytes() == mine.bytes()) {
        grid[i] = std::make_shared<Tile>(store, std::move(theirs));
        continue;
      }
    }
    added += mine.size();
  }
  return added;
}

}  // namespace

std::expected<PreparedSequence, std::string> prepare_gif_import(const std::shared_ptr<TileStore>& store,
                                                                const std::filesystem::path& path) {
  // Each frame becomes its cel as it decodes: the import holds one whole frame and the cels'
  // tiles, whose bytes (and grids) answer to the animation budget.
  std::vector<TileGrid> cels;
  std::vector<std::uint32_t> delays;
  std::uint32_t W = 0, H = 0;
  std::uint64_t held = 0;
  bool over_budget = false;
  std::optional<std::string> failed;
  // Returning false ends the stream. The variables outside tell why: failed holds an error
  // message, while over_budget means a valid but shortened import.
  auto gif = stream_gif_frames(path, kMaxGifCels, [&](GifFrame&& f) {
    // The first frame fixes the canvas, and its size must pass these tests before cel_from_drawing
    // allocates a grid from it.
    if (cels.empty()) {
      W = f.image.width;
      H = f.image.height;
      if (W == 0 || H == 0) {
        failed = "The GIF has no pixels.";
        return false;
      }
      if (W > kMaxImportEdge || H > kMaxImportEdge) {
        failed = fmt::format("{}x{} is larger than the {} px canvas limit.", W, H, kMaxImportEdge);
        return false;
      }
      if (auto fault = tile_store_fault(*store)) {
        failed = fault->message();
        return false;
      }
    }
    auto grid = cel_from_drawing(store, W, H, std::move(f.image.pixels));
    if (!grid) {
      failed = grid.error();
      return false;
    }
    // Sharing has to come before the budget test, so that repeated tiles aren't charged. A
    // 1920x1080 frame identical to the one before costs only its grid, 40 x 8 + 24 = 344 bytes.
    const std::uint64_t added =
        share_unchanged_tiles(store, *grid, cels.empty() ? nullptr : &cels.back()) + grid->size() * 8 + 24;
    // The first drawing always comes in; later ones while the budget holds them.
    if (!cels.empty() && held + added > kGifCelBudgetBytes) {
      over_budget = true;
      return false;
    }
    held += added;
    // The cel and its delay are added together, after the last early return, so a refused frame
    // leaves neither behind and the holds match the cels.
    cels.push_back(std::move(*grid));
    delays.push_back(f.delay_ms);
    return true;
  });
  // Looked at before the stream's own result, so the callback's specific message is the one
  // reported.
  if (failed) return std::unexpected(*failed);
  if (!gif) return std::unexpected(import_failure_body(path, gif.error().display()));
  if (cels.empty()) return std::unexpected(std::string("The GIF has no frames."));
  auto timing = gif_timing(delays);
  if (!timing) return std::unexpected(timing.error());
  // The total in ticks is kept for the duration given in the rounding note below.
  auto total = validate_animation_timing(timing->frames_per_second, timing->holds);
  if (!total) return std::unexpected(total.error());
  PreparedSequence out;
  out.width = W;
  out.height = H;
  out.frames_per_second = timing->frames_per_second;
  out.holds = timing->holds;
  out.cels = std::move(cels);
  out.layer_name = image_layer_name(path);
  if (out.layer_name == "Imported image") out.layer_name = "GIF";
  if (timing->had_zero_delay)
    out.notes.push_back(
        "The GIF includes zero (unspecified) frame delays. Quoril interpreted each of those drawings as 1/12 "
        "second, matching its legacy import default.");
  if (timing->approximate)
    out.notes.push_back(fmt::format(
        "Some GIF delays cannot be represented exactly at Quoril's supported frame rates. Holds were rounded "
        "cumulatively at {} fps, with at least one tick per drawing. The imported duration is {} ticks ({:.3f} "
        "seconds).",
        timing->frames_per_second, *total, double(*total) / timing->frames_per_second));
  // The stream and the budget test can each cut the import short, and both lead to the same note.
  // The frames already taken stay valid, so this is not a failure.
  if (gif->stopped_early || over_budget)
    out.notes.push_back(fmt::format(
        "Imported the first {} frames and stopped at Quoril's safe animation-import memory or frame limit. The GIF "
        "may contain additional frames.",
        out.cels.size()));
  if (auto note = color_profile_converted_note(gif->profile, "This GIF")) out.notes.push_back(std::move(*note));
  return out;
}

}  // namespace quoril
