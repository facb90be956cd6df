// The shared kernels under advanced objects (blends, meshes, envelopes, perspective, live
// effects): geometry limits, budgeted flattening, densification, resampling by arc length,
// contour correspondence, source bounds and the default envelope grid. Every limit is
// checked before the work it bounds; failures are full sentences, never partial geometry.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

inline constexpr std::size_t kAdvancedContours = 1024;
inline constexpr std::size_t kAdvancedAnchors = 32768;
inline constexpr std::uint32_t kAdvancedWorkSteps = 131072;

std::expected<void, std::string> validate_advanced_geometry(std::span<const SubPath> subpaths);
std::expected<std::vector<VectorPoint>, std::string> flatten_subpath_for_deformation(const SubPath& subpath,
                                                                                    std::uint32_t& budget);
std::expected<std::vector<SubPath>, std::string> densify_subpaths(std::span<const SubPath> subpaths, float step);
std::expected<std::vector<SubPath>, std::string> resample_contours(std::span<const SubPath> subpaths, std::size_t count);
void align_contour_start(const SubPath& start, SubPath& end);
std::expected<std::pair<VectorPoint, VectorPoint>, std::string> advanced_source_bounds(std::span<const SubPath> subpaths);
std::array<VectorPoint, 9> default_envelope_grid(float left, float top, float right, float bottom);

}  // namespace quoril
