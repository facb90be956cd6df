// Evaluating an advanced object: the geometry (and generated items) that a blend, a mesh
// gradient, an envelope, a perspective deformation or a stack of live effects draws from the
// object's own sub-paths, and the simple appearance a blend can interpolate.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "records/doc_extension_records.h"
#include "vector/vector_node.h"

namespace quoril {

// Stored sub-paths (a blend's end shape) as the model's; anchor kinds and corner styles past
// the known ones become the last known.
std::vector<SubPath> stored_to_subpaths(const std::vector<AdvSubPath>& stored);
// One visible non-zero fill and one plain stroke, both unlinked solid colours at full tint,
// under Normal blending; anything else is refused with the sentence the user sees.
std::expected<BlendStyle, std::string> blend_style_from_appearance(const Appearance& appearance);
// Exactly a Fill row then a Stroke row; a missing colour becomes transparent black.
Appearance blend_style_appearance(const BlendStyle& style);

// The evaluated record: the first fill row's paint, the output sub-paths, the generated items
// (blend steps, Copies parts) and the parameters it was evaluated with.
std::expected<AdvancedLive, std::string> build_advanced_geometry(std::span<const SubPath> source,
                                                                 const Appearance& appearance,
                                                                 AdvParameters parameters);

}  // namespace quoril
