// Enclose and Fill: inside a selection, every area that is not connected (through pixels of
// similar colour) to the selection's outline is to be filled, typically the specks between
// hatching strokes. The work runs under a fixed budget of memory, steps, work items, contour
// size and wall time, so a huge selection stops with a reason instead of freezing the program.
#pragma once

#include "tools/fill/fill_region.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quoril {

struct EncloseFillBudget {
  std::uint64_t bytes_in_use = 0;
  std::uint64_t peak_bytes = 0;
  std::uint64_t steps = 0;
  std::uint64_t items = 0;
  std::uint64_t next_clock_check = 1024;
  std::uint64_t memory_limit = 201'326'592;
  std::uint64_t contour_limit = 262'144;
  std::uint64_t work_list_limit = 8'388'608;  // bytes: 2,097,152 entries of 4 bytes
  std::uint64_t item_limit = 512'000'000;
  std::uint64_t step_limit = 8'000'000'000;
  std::optional<std::chrono::steady_clock::duration> time_limit = std::chrono::seconds(6);
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// The budget with the standard limits, its clock started now.
EncloseFillBudget start_enclose_fill_budget();

enum class EncloseFillError : std::uint8_t { InputInvalid = 0, Memory = 1, Contour = 2, Steps = 3, Time = 4 };

inline constexpr std::string_view kEncloseFillStoppedTitle = "Enclose and Fill stopped";
std::string_view enclose_fill_error_text(EncloseFillError e);

struct EncloseFillResult {
  std::vector<std::uint8_t> mask;  // over the bounds, 1 = fill
  std::uint64_t count = 0;
};

std::expected<EncloseFillResult, EncloseFillError> enclose_and_fill_regions(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, std::uint8_t tolerance,
    std::span<const std::uint8_t> selection, const RegionBounds& bounds, bool premultiplied, std::uint8_t sample,
    EncloseFillBudget& budget);

std::expected<void, EncloseFillError> push_fill_work_item(EncloseFillBudget& budget, std::vector<std::uint32_t>& list,
                                                          std::uint32_t entry, std::size_t entry_limit);

}  // namespace quoril
