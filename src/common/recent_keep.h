// A few values kept for the process, the most recently asked first: what is costly to make
// and often asked for again (a profile's transforms, a baked font atlas). Any thread.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

namespace quoril {

template <class T>
class RecentKeep {
 public:
  explicit RecentKeep(std::size_t capacity) : capacity_(capacity) {}

  // A copy of the first kept value `match` takes, which becomes the most recent; none when no
  // value matches.
  template <class Match>
  std::optional<T> find(Match&& match) {
    std::lock_guard lock(mutex_);
    for (auto at = kept_.begin(); at != kept_.end(); ++at) {
      if (!match(std::as_const(*at))) continue;
      kept_.splice(kept_.begin(), kept_, at);
      return kept_.front();
    }
    return std::nullopt;
  }

  // Kept as the most recent; the least recent goes once more than `capacity` are kept.
  void add(T value) {
    std::list<T> one;
    one.push_back(std::move(value));
    std::lock_guard lock(mutex_);
    kept_.splice(kept_.begin(), one);
    if (kept_.size() > capacity_) kept_.pop_back();
  }

 private:
  std::mutex mutex_;
  std::list<T> kept_;
  const std::size_t capacity_;
};

}  // namespace quoril
