/*
 * Heap sort in the caller's span that charges each heap level and each extraction to a WorkBudget.
 * The sort builds a max-heap, then swaps the largest item to the end of a shrinking range;
 * take_step is asked before each of these moves, and its refusal is passed straight up. The budget
 * keeps its count after the call, so later work with the same budget goes on from there.
 */
#include "document/budgeted_sort.h"

#include <tuple>
#include <utility>

namespace quoril {

namespace {

bool deadline_passed(const WorkBudget& b) {
  return b.deadline && std::chrono::steady_clock::now() >= *b.deadline;
}

// One budgeted step: Done while the budget allows going on.
WorkResult take_step(WorkBudget& b) {
  // Tested before the increment, which would wrap kDisabled to 0 and let the work run on.
  if (b.steps == WorkBudget::kDisabled) return WorkResult::TooManySteps;
  ++b.steps;
  if (b.steps > b.step_limit) return WorkResult::TooManySteps;
  if (b.steps >= b.next_check) {
    if (deadline_passed(b)) return WorkResult::DeadlinePassed;
    // Spaces the clock reads 1024 steps apart; near the top it stays at kDisabled instead of
    // wrapping to a small number.
    b.next_check = b.next_check > WorkBudget::kDisabled - 1024 ? WorkBudget::kDisabled
                                                                : b.next_check + 1024;
  }
  return WorkResult::Done;
}

// Moves item `at` down the max-heap of the first `size` items; every level is one step.
WorkResult sift_fill_work_item(std::span<FillWorkItem> items, std::size_t at, std::size_t size,
                               WorkBudget& b) {
  for (;;) {
    if (auto r = take_step(b); r != WorkResult::Done) return r;
    std::size_t largest = at, l = 2 * at + 1, r = l + 1;
    if (l < size && fill_work_item_less(items[largest], items[l])) largest = l;
    if (r < size && fill_work_item_less(items[largest], items[r])) largest = r;
    if (largest == at) return WorkResult::Done;
    std::swap(items[at], items[largest]);
    at = largest;
  }
}

}  // namespace

bool fill_work_item_less(const FillWorkItem& a, const FillWorkItem& b) {
  return std::tie(a.key4, a.key2, a.values, a.last) < std::tie(b.key4, b.key2, b.values, b.last);
}

WorkResult sort_fill_work_items(std::span<FillWorkItem> items, WorkBudget& budget) {
  if (deadline_passed(budget)) return WorkResult::DeadlinePassed;
  std::size_t n = items.size();
  // Items from n / 2 on have no children: with n = 5 only k = 1 and then k = 0 are sifted.
  for (std::size_t k = n / 2; k-- > 0;)
    if (auto r = sift_fill_work_item(items, k, n, budget); r != WorkResult::Done) return r;
  for (std::size_t m = n; m > 1; --m) {
    if (auto r = take_step(budget); r != WorkResult::Done) return r;
    std::swap(items[0], items[m - 1]);
    if (auto r = sift_fill_work_item(items, 0, m - 1, budget); r != WorkResult::Done) return r;
  }
  // A sort that finishes late reports DeadlinePassed although its items are in order.
  return deadline_passed(budget) ? WorkResult::DeadlinePassed : WorkResult::Done;
}

}  // namespace quoril
