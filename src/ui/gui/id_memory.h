// Typed per-id memory that lasts from frame to frame: a map from a 64-bit id to a value of
// any type. A lookup with the wrong type finds nothing (and never reinterprets the value).
#pragma once

#include <any>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace quoril {

class IdMemory {
 public:
  template <typename T>
  T* get(std::uint64_t id) {
    auto it = values_.find(id);
    return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  template <typename T>
  const T* get(std::uint64_t id) const {
    auto it = values_.find(id);
    return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  template <typename T>
  void set(std::uint64_t id, T value) {
    values_[id] = std::move(value);
  }
  template <typename T>
  T get_or(std::uint64_t id, T fallback) const {
    const T* v = get<T>(id);
    return v ? *v : fallback;
  }
  void remove(std::uint64_t id) { values_.erase(id); }
  bool contains(std::uint64_t id) const { return values_.contains(id); }

 private:
  std::unordered_map<std::uint64_t, std::any> values_;
};

// A stable id from a name, for the fixed ids of areas, memories and layers (FNV-1a 64).
constexpr std::uint64_t ui_id(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace quoril
