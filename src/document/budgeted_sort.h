// Sorting Enclose and Fill's work list in place under the operation's step budget and
// deadline, so that a huge list cannot stall the main thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace quoril {

struct FillWorkItem {
  std::uint32_t position = 0;  // not part of the order
  std::array<std::uint8_t, 4> key4{};
  std::array<std::uint8_t, 2> key2{};
  std::array<std::uint32_t, 6> values{};
  std::int32_t last = 0;
};

struct WorkBudget {
  static constexpr std::uint64_t kDisabled = ~std::uint64_t{0};
  std::uint64_t steps = 0;  // kDisabled ends any budgeted loop at once
  std::uint64_t step_limit = 0;
  std::uint64_t next_check = 1024;
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

enum class WorkResult : std::uint8_t { Done = 255, TooManySteps = 3, DeadlinePassed = 4 };

// Orders items by key4, key2, the six values and `last`, each in turn.
bool fill_work_item_less(const FillWorkItem& a, const FillWorkItem& b);
// Heap sort; on TooManySteps or DeadlinePassed the list is left partly ordered.
WorkResult sort_fill_work_items(std::span<FillWorkItem> items, WorkBudget& budget);

}  // namespace quoril
