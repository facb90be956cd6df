// The rules every list of artboards and export sets obeys, wherever the list comes from
// (a stored document, an edit, an import). The first failing rule's text is returned, ready
// to show the user; the checks run in a fixed order so the same list always reports the
// same failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace quoril {

struct Deliverables;

inline constexpr std::size_t kMaxArtboards = 256;
inline constexpr std::size_t kMaxExportSets = 256;
inline constexpr std::size_t kMaxDeliverableNameBytes = 256;
inline constexpr std::size_t kMaxExportSetObjects = 4096;
inline constexpr float kMinExportScale = 0.1f;
inline constexpr float kMaxExportScale = 8.0f;

struct CanvasBounds {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// An independent copy: names and Objects scopes are duplicated, everything else copied.
Deliverables clone_artboards(const Deliverables& deliverables);
// Every field equal, lists in order, floats by IEEE equality (a NaN rectangle never equals
// its own copy, so an edit of it is always recorded). An edit whose result is equal to the
// record it started from records nothing.
bool artboard_set_eq(const Deliverables& a, const Deliverables& b);

// Without a canvas, artboards are not tested against the canvas edges (their size and
// finiteness still are).
std::expected<void, std::string> validate_artboards(const Deliverables& deliverables,
                                                    std::optional<CanvasBounds> canvas);

}  // namespace quoril
