/*
 * Reads two kinds of length-prefixed records, patterns and embedded files, into stores keyed by
 * id. A caller passes each block of a kind to its read function with the same budget and store,
 * then calls the matching finish function once after the last block. The budget carries the
 * running totals and the ids whose latest readable record failed, so a later block can clear or
 * add to them. A bad record costs only itself and a note; an exhausted budget ends reading, and
 * finish then empties the store.
 */
#include "io/psd/psd_pattern_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "common/utf8_lossy.h"
#include "descriptor/descriptor_writer.h"
#include "descriptor/action_descriptor.h"
#include "io/psd/psd_cursor.h"

namespace quoril {

namespace {

constexpr std::uint64_t kPatternRecordsMax = 4'096;
constexpr std::uint64_t kPatternHeldMax = 268'435'456;
// Bounds the pixels already held plus what one decode needs at its peak: 8 bytes a pixel, four for
// the planes and four for the RGBA they are merged into.
constexpr std::uint64_t kPatternHeldWorkMax = 536'870'912;
constexpr std::uint64_t kPatternWorkMax = 1'073'741'824;
// One pattern at this edge both ways has 67,108,864 pixels, so its RGBA takes 268,435,456 bytes
// and exactly fills kPatternHeldMax; a larger edge could never be held.
constexpr std::uint32_t kPatternEdgeMax = 8'192;
constexpr std::uint32_t kPatternNameMax = 1'024;

using Fail = std::unexpected<std::string>;

// The name (UTF-16, trailing NULs dropped) and id (Pascal) after the 16-byte header; where
// the id ends.
struct Names {
  std::string name, id;
  std::size_t end = 0;
};
// Reads only the name and id, so skip_id can use it on a record whose pixels are bad or cut off.
// With 5 UTF-16 units the name fills bytes 16 to 25, the id's length byte is at 26 and its text
// starts at 27.
std::expected<Names, std::string> read_names(std::span<const std::uint8_t> r) {
  if (r.size() < 16) return Fail(std::string("truncated header"));
  const std::uint32_t count = psd_be32(r.data() + 12);
  if (count > kPatternNameMax) return Fail(std::string("implausible pattern name length"));
  if (r.size() - 16 < std::size_t{count} * 2) return Fail(std::string("truncated name"));
  Names out;
  std::u16string units;
  for (std::uint32_t i = 0; i < count; ++i) units.push_back(char16_t(psd_be16(r.data() + 16 + 2 * i)));
  while (!units.empty() && units.back() == 0) units.pop_back();
  out.name = utf8_from_utf16(units);
  std::size_t at = 16 + std::size_t{count} * 2;
  // The first test keeps the subtraction from wrapping and the length byte readable.
  if (at >= r.size() || r.size() - at - 1 < r[at]) return Fail(std::string("truncated id"));
  out.id = utf8_lossy(r.subspan(at + 1, r[at]));
  out.end = at + 1 + r[at];
  return out;
}

// Charges a pattern's decode work before its planes are read, so a record that fails later has
// still spent it. `held` is only tested here; read_psd_pattern_block adds to it when a pattern
// succeeds. Passing a limit marks the whole budget exhausted, not just this record.
std::expected<void, std::string> reserve(PsdPatternBudget& b, std::uint64_t pixels) {
  if (b.held + 4 * pixels > kPatternHeldMax || b.held + 8 * pixels > kPatternHeldWorkMax ||
      b.work + 8 * pixels > kPatternWorkMax) {
    b.exhausted = true;
    return Fail(std::string("the pattern memory or decode-work limit was reached"));
  }
  b.work += 8 * pixels;
  return {};
}

// Turns one record into RGBA: the header and names are checked first, then the array list, and the
// budget is charged only once the size is known to be plausible. Any error rejects the whole
// record; no partial pattern is returned.
std::expected<PsdPattern, std::string> decode_record(std::span<const std::uint8_t> r, PsdPatternBudget& budget) {
  if (r.size() < 12) return Fail(std::string("truncated header"));
  const std::uint32_t version = psd_be32(r.data());
  if (version != 1) return Fail(fmt::format("unsupported pattern version {}", version));
  const std::uint32_t mode = psd_be32(r.data() + 4);
  // Height comes before width here, and both are signed, so the test for less than 1 also catches
  // negative sizes.
  const auto h = static_cast<std::int16_t>(psd_be16(r.data() + 8)), w = static_cast<std::int16_t>(psd_be16(r.data() + 10));
  if (w < 1 || h < 1 || std::uint32_t(w) > kPatternEdgeMax || std::uint32_t(h) > kPatternEdgeMax)
    return Fail(fmt::format("implausible pattern size {}x{}", w, h));
  auto names = read_names(r);
  if (!names) return Fail(names.error());
  if (mode != 3) return Fail(fmt::format("unsupported pattern image mode {}", mode));
  const std::uint32_t width = std::uint32_t(w), height = std::uint32_t(h);
  PsdCursor c(r, names->end);
  const auto list = [&]() -> std::expected<std::uint32_t, std::string> {
    auto v = c.u32();
    auto len = c.u32();
    auto rect = c.take(16);
    auto channels = c.u32();
    if (!v || !len || !rect || !channels) return Fail(std::string("truncated array list"));
    if (*v != 3) return Fail(fmt::format("unsupported array-list version {}", *v));
    // The rect runs top, left, bottom, right, so height is compared at offset 8 and width at 12.
    if (psd_be32(rect->data()) != 0 || psd_be32(rect->data() + 4) != 0 || psd_be32(rect->data() + 8) != height ||
        psd_be32(rect->data() + 12) != width)
      return Fail(std::string("array-list rect disagrees with the pattern size"));
    if (*channels > 64) return Fail(fmt::format("implausible channel count {}", *channels));
    return *channels;
  }();
  if (!list) return Fail(list.error());
  if (auto ok = reserve(budget, std::uint64_t{width} * height); !ok) return Fail(ok.error());
  std::optional<std::vector<std::uint8_t>> planes[4];
  // The table has two slots more than the declared channels. Slots 0 to 2 are colour and the two
  // past the count are alpha: with 24 channels, slots 3 to 23 must be unwritten, and 24 or 25
  // fills planes[3], the later one written replacing the other.
  for (std::uint32_t slot = 0; slot < *list + 2; ++slot) {
    auto written = c.u32();
    if (!written) return Fail(std::string("truncated slot table"));
    // An unwritten slot is just this one word, with no length after it.
    if (*written == 0) continue;
    auto length = c.u32();
    if (!length) return Fail(std::string("truncated slot"));
    // The plane's data starts at byte 23, after its rect, depth and compression byte; this minimum
    // keeps the fixed reads below and subspan(23) in range.
    if (*length < 23) return Fail(std::string("slot shorter than its own header"));
    auto body = c.take(*length);
    if (!body) return Fail(std::string("truncated slot"));
    const std::uint8_t* p = body->data();
    if (psd_be32(p + 4) != 0 || psd_be32(p + 8) != 0 || psd_be32(p + 12) != height || psd_be32(p + 16) != width)
      return Fail(std::string("a plane's rect disagrees with the pattern size"));
    if (const std::uint16_t depth = psd_be16(p + 20); depth != 8) return Fail(fmt::format("unsupported plane depth {}", depth));
    if (slot >= 3 && slot < *list) return Fail(fmt::format("unsupported extra color plane in slot {}", slot));
    auto plane = decode_pattern_plane(body->subspan(23), width, height, p[22]);
    if (!plane) return Fail(plane.error());
    planes[slot < 3 ? slot : 3] = std::move(*plane);
  }
  if (!planes[0] || !planes[1] || !planes[2]) return Fail(std::string("missing color planes"));
  PsdPattern out{names->id, names->name, width, height, {}};
  try {
    // The planes are still alive here, which is why reserve counts 8 bytes a pixel and not 4.
    out.rgba.resize(std::size_t{width} * height * 4);
  } catch (const std::bad_alloc&) {
    return Fail(std::string("pattern too large to allocate"));
  }
  // Interleaves the planes; a pattern without an alpha plane comes out opaque.
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
    for (int k = 0; k < 4; ++k) out.rgba[i * 4 + k] = k < 3 ? (*planes[k])[i] : planes[3] ? (*planes[3])[i] : 255;
  return out;
}

// Marks a failed record's id so that finish_psd_pattern_store removes any earlier pattern under
// it. Only version 1 records are read, since read_names relies on that layout.
void skip_id(std::span<const std::uint8_t> r, PsdPatternBudget& budget) {
  if (r.size() < 16 || psd_be32(r.data()) != 1) return;
  if (auto names = read_names(r)) budget.skipped.insert(names->id);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> decode_pattern_plane(std::span<const std::uint8_t> data,
                                                                           std::uint32_t width, std::uint32_t height,
                                                                           std::uint8_t compression) {
  const std::size_t size = std::size_t{width} * height;
  if (compression == 0) {
    if (data.size() < size) return Fail(std::string("raw plane shorter than its rect"));
    return std::vector<std::uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
  }
  if (compression != 1) return Fail(fmt::format("unsupported plane compression {}", compression));
  if (data.size() < std::size_t{height} * 2) return Fail(std::string("RLE plane missing its row table"));
  // The row table and all row lengths are summed and checked before anything is allocated, so the
  // subspan of each row below stays inside `data`.
  std::uint64_t total = std::uint64_t{height} * 2;
  for (std::uint32_t y = 0; y < height; ++y) total += psd_be16(data.data() + 2 * y);
  if (total > data.size()) return Fail(std::string("RLE row runs past the plane"));
  std::vector<std::uint8_t> out;
  try {
    out.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return Fail(std::string("pattern plane too large to allocate"));
  }
  std::size_t at = std::size_t{height} * 2;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t n = psd_be16(data.data() + 2 * y);
    const auto row = data.subspan(at, n);
    // The next row starts where the table says, even if this one fills its width before using all
    // its bytes.
    at += n;
    std::size_t i = 0, x = 0;
    std::uint8_t* dst = out.data() + std::size_t{y} * width;
    while (x < width) {
      if (i >= row.size()) return Fail(std::string("RLE row ended early"));
      // A control of 2 copies the next 3 bytes, 254 repeats the next byte 3 times, and 128 does
      // nothing. Each turn uses up at least one byte, so a row full of 128s still ends with an
      // error.
      const std::uint8_t control = row[i++];
      if (control < 128) {
        const std::size_t count = control + 1u;
        if (row.size() - i < count || x + count > width) return Fail(std::string("RLE literal overruns its row"));
        std::copy_n(row.begin() + static_cast<std::ptrdiff_t>(i), count, dst + x);
        i += count, x += count;
      } else if (control > 128) {
        const std::size_t count = 257u - control;
        if (i >= row.size()) return Fail(std::string("RLE repeat missing its value"));
        if (x + count > width) return Fail(std::string("RLE repeat overruns its row"));
        std::fill_n(dst + x, count, row[i++]);
        x += count;
      }
    }
  }
  return out;
}

void read_psd_pattern_block(std::span<const std::uint8_t> payload, PsdPatternBudget& budget,
                            std::vector<std::string>& notes, PsdPatternStore& store) {
  if (payload.size() < 4 || budget.exhausted) return;
  std::vector<PsdPattern> found;
  std::size_t at = 0;
  // The subtraction cannot wrap, because the loop breaks as soon as `at` passes the end.
  while (payload.size() - at >= 4 && !budget.exhausted) {
    if (++budget.records > kPatternRecordsMax) {
      budget.exhausted = true;
      notes.push_back(fmt::format("Photoshop pattern import stopped ({}). Remaining pattern fills keep their rendered "
                                  "pixels without live pattern editing.",
                                  "the pattern record limit was reached"));
      break;
    }
    const std::uint32_t length = psd_be32(payload.data() + at);
    if (length == 0) break;
    const auto rest = payload.subspan(at + 4);
    if (length > rest.size()) {
      // The id may still be readable in the bytes that are there, so it is marked even though the
      // record is cut off.
      skip_id(rest, budget);
      notes.push_back("A Photoshop pattern block declares more data than it holds; the remaining patterns were skipped.");
      break;
    }
    const auto record = rest.first(length);
    if (auto pattern = decode_record(record, budget)) {
      // A good record clears an earlier failure under the same id, as a later failure would mark
      // it again: the last record decides.
      budget.skipped.erase(pattern->id);
      // Counts every decoded pattern, including one that a later record with the same id replaces.
      budget.held += pattern->rgba.size();
      found.push_back(std::move(*pattern));
    } else {
      skip_id(record, budget);
      notes.push_back(fmt::format("A Photoshop pattern could not be decoded ({}). A fill layer using it keeps its "
                                  "rendered pixels without a live fill.",
                                  pattern.error()));
    }
    // Records are padded to a multiple of 4 after the length word: a length of 13 advances 4 + 16
    // = 20 bytes. Padding missing after the last record is not an error; the loop just ends.
    at += 4 + (std::size_t{length} + 3) / 4 * 4;
    if (at > payload.size()) break;
  }
  // Stored in file order, so a duplicate id keeps its last pattern, also across blocks.
  for (PsdPattern& p : found) store[p.id] = std::move(p);
}

// Must run after the last block: a skipped id can still be cleared by a good record until then.
void finish_psd_pattern_store(PsdPatternStore& store, const PsdPatternBudget& budget, std::vector<std::string>& notes) {
  for (const std::string& id : budget.skipped) store.erase(id);
  if (!budget.exhausted) return;
  store.clear();
  notes.push_back("The Photoshop pattern store exceeded its resource limit. All pattern fills keep their rendered "
                  "pixels without editable pattern tiles; a skipped duplicate ID cannot safely reuse an earlier tile.");
}

namespace {

constexpr std::uint64_t kEmbeddedRecordsMax = 4'096;
// Caps both a single file's length and the running total of the import.
constexpr std::uint64_t kEmbeddedHeldMax = 268'435'456;
constexpr std::uint32_t kEmbeddedNameMax = 4'096;

// The record's type and its id (a Pascal string at 8), when they can be read.
std::optional<std::string> embedded_id(std::span<const std::uint8_t> r) {
  // Testing for more than 8 bytes first keeps `size - 9` from wrapping.
  if (r.size() <= 8 || std::memcmp(r.data(), "liFD", 4) != 0 || r.size() - 9 < r[8]) return std::nullopt;
  return utf8_lossy(r.subspan(9, r[8]));
}

// A stored file, none for a linked one, or the reason it cannot be read.
std::expected<std::optional<PsdEmbeddedFile>, std::string> decode_embedded(std::span<const std::uint8_t> r,
                                                                          PsdEmbeddedBudget& budget) {
  if (r.size() < 8) return Fail(std::string("truncated entry"));
  if (r.size() == 8 || r.size() - 9 < r[8]) return Fail(std::string("truncated id"));
  PsdEmbeddedFile out;
  out.id = utf8_lossy(r.subspan(9, r[8]));
  // The name follows the id directly: a 36-byte id puts the cursor at 45.
  PsdCursor c(r, 9 + std::size_t{r[8]});
  auto count = c.u32();
  if (!count || *count > kEmbeddedNameMax) return Fail(std::string("truncated name"));
  auto units = c.take(std::uint64_t{*count} * 2);
  if (!units) return Fail(std::string("truncated name"));
  std::u16string name;
  for (std::uint32_t i = 0; i < *count; ++i) name.push_back(char16_t(psd_be16(units->data() + 2 * i)));
  while (!name.empty() && name.back() == 0) name.pop_back();
  out.name = utf8_from_utf16(name);
  auto type = c.take(4);
  if (!type) return Fail(std::string("truncated type"));
  std::copy_n(type->begin(), 4, out.type.begin());
  if (!c.skip(4)) return Fail(std::string("truncated creator"));
  auto length = c.u64();
  if (!length) return Fail(std::string("truncated length"));
  // Any other record type is passed over with an empty result, which is not a failure: it adds no
  // note and no skipped id. The fields before this point must still be readable.
  if (std::memcmp(r.data(), "liFD", 4) != 0) return std::optional<PsdEmbeddedFile>{};
  // Capping the length here keeps the sum with budget.held below from overflowing.
  if (*length < 1 || *length > kEmbeddedHeldMax) return Fail(fmt::format("implausible embedded file length {}", *length));
  auto open_descriptor = c.u8();
  if (!open_descriptor) return Fail(std::string("truncated descriptor flag"));
  if (*open_descriptor != 0) {
    // The descriptor is parsed from a view of the remaining bytes, so the cursor is then moved
    // past it to reach the file's bytes.
    auto d = read_versioned_descriptor(c.rest());
    if (!d) return Fail(fmt::format("open descriptor: {}", d.error()));
    c.skip(4 + d->consumed);
  }
  auto file = c.take(*length);
  if (!file) return Fail(std::string("file bytes run past the entry"));
  // The store is keyed by id, so a file without one could not be found again.
  if (out.id.empty()) return Fail(std::string("embedded file has an empty id"));
  if (budget.held + *length > kEmbeddedHeldMax) {
    budget.exhausted = true;
    return Fail(std::string("the embedded-original memory limit was reached"));
  }
  budget.held += *length;
  try {
    out.bytes.assign(file->begin(), file->end());
  } catch (const std::bad_alloc&) {
    // Unlike a failed pattern allocation, which loses one record, running out of memory here
    // exhausts the budget and so empties the whole store.
    budget.exhausted = true;
    return Fail(std::string("not enough memory to retain the embedded original"));
  }
  return std::optional<PsdEmbeddedFile>(std::move(out));
}

}  // namespace

void read_psd_embedded_block(std::span<const std::uint8_t> payload, PsdEmbeddedBudget& budget,
                             std::vector<std::string>& notes, PsdEmbeddedFileStore& store) {
  if (payload.size() < 12 || budget.exhausted) return;
  std::vector<PsdEmbeddedFile> found;
  std::size_t at = 0;
  while (payload.size() - at >= 12 && !budget.exhausted) {
    if (++budget.records > kEmbeddedRecordsMax) {
      budget.exhausted = true;
      notes.push_back("the embedded-original record limit was reached");
      break;
    }
    std::uint64_t length = 0;
    // The length is 64-bit and big-endian; it is compared with the bytes left before being
    // narrowed to size_t.
    for (int i = 0; i < 8; ++i) length = (length << 8) | payload[at + i];
    if (length == 0) break;
    const auto rest = payload.subspan(at + 8);
    if (length > rest.size()) {
      if (auto id = embedded_id(rest); id && !id->empty()) budget.skipped.insert(*id);
      notes.push_back("A Photoshop embedded-file store declares more data than it holds; the remaining embedded "
                      "originals were skipped.");
      break;
    }
    const auto record = rest.first(static_cast<std::size_t>(length));
    // There are three outcomes: an error marks the id and adds a note, an empty optional is passed
    // over silently, and a file is kept and clears its id.
    if (auto file = decode_embedded(record, budget); !file) {
      if (auto id = embedded_id(record); id && !id->empty()) budget.skipped.insert(*id);
      notes.push_back(fmt::format("A Photoshop embedded file could not be decoded ({}). A smart object using it keeps "
                                  "its rendered pixels without the original.",
                                  file.error()));
    } else if (*file) {
      budget.skipped.erase((*file)->id);
      found.push_back(std::move(**file));
    }
    // A length of 10 advances 8 + 12 = 20 bytes. `at` is set only when the result lies within the
    // payload, which keeps the loop's subtraction from wrapping.
    const std::uint64_t next = at + 8 + (length + 3) / 4 * 4;
    if (next > payload.size()) break;
    at = static_cast<std::size_t>(next);
  }
  for (PsdEmbeddedFile& f : found) store[f.id] = std::move(f);
}

// Call once after the last block, as with patterns; ids in `skipped` lose even a file that an
// earlier record stored.
void finish_psd_embedded_store(PsdEmbeddedFileStore& store, const PsdEmbeddedBudget& budget,
                               std::vector<std::string>& notes) {
  for (const std::string& id : budget.skipped) store.erase(id);
  if (!budget.exhausted) return;
  store.clear();
  notes.push_back("The Photoshop embedded-original store exceeded its resource limit or available memory. All smart "
                  "objects keep their rendered pixels without editable originals; a skipped duplicate ID cannot safely "
                  "reuse an earlier file.");
}

}  // namespace quoril
