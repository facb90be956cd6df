// The stores a PSD file keeps in its global blocks. Patterns ("Patt", "Pat2", "Pat3") are
// decoded by id so pattern fill layers stay editable. Bounded: at most 4,096 records, 256 MiB of pixels
// held and 1 GiB of decoding work per import; a store past its budget is dropped whole with
// one note, and an id whose last record failed resolves to nothing.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace quoril {

struct PsdPattern {
  std::string id, name;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width x height x 4, rows top to bottom
};
using PsdPatternStore = std::map<std::string, PsdPattern>;

struct PsdPatternBudget {
  std::set<std::string> skipped;
  std::uint64_t held = 0, work = 0, records = 0;
  bool exhausted = false;
};

void read_psd_pattern_block(std::span<const std::uint8_t> payload, PsdPatternBudget& budget,
                            std::vector<std::string>& notes, PsdPatternStore& store);
void finish_psd_pattern_store(PsdPatternStore& store, const PsdPatternBudget& budget, std::vector<std::string>& notes);

// The original files embedded for smart objects ("lnk2", "lnk3", "lnkD", "lnkE"), by unique
// id: at most 4,096 records and 256 MiB of file bytes per import; files linked from outside
// are passed over.
struct PsdEmbeddedFile {
  std::string id, name;
  std::array<std::uint8_t, 4> type{};
  std::vector<std::uint8_t> bytes;
};
using PsdEmbeddedFileStore = std::map<std::string, PsdEmbeddedFile>;

struct PsdEmbeddedBudget {
  std::set<std::string> skipped;
  std::uint64_t held = 0, records = 0;
  bool exhausted = false;
};

void read_psd_embedded_block(std::span<const std::uint8_t> payload, PsdEmbeddedBudget& budget,
                             std::vector<std::string>& notes, PsdEmbeddedFileStore& store);
void finish_psd_embedded_store(PsdEmbeddedFileStore& store, const PsdEmbeddedBudget& budget,
                               std::vector<std::string>& notes);

// One plane of `width` x `height` bytes, raw (0) or PackBits rows after a row table (1).
std::expected<std::vector<std::uint8_t>, std::string> decode_pattern_plane(std::span<const std::uint8_t> data,
                                                                           std::uint32_t width, std::uint32_t height,
                                                                           std::uint8_t compression);

}  // namespace quoril
