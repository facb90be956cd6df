// Saving one appearance as a style file and giving a style file's appearance to objects: the
// pure halves of Save and Apply Appearance Style (the commands add the panels, the file and
// the undo step).
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <vector>

#include "document/layers.h"
#include "vector/style_file.h"
#include "vector/vector_node.h"

namespace quoril {

inline constexpr const char* kStyleTooLarge = "The style's embedded artwork exceeds 8 MB.";
inline constexpr const char* kStyleCannotReopen = "The style cannot be reopened: {}";

// The file for `appearance`: one object "Style" with the id `object_id` (taken, not spent),
// no geometry, wearing the appearance, stored as symbol 0, with every symbol definition and
// shared gradient its rows reach and their text layouts and advanced entries.
std::expected<GraphicStyleFile, std::string> build_appearance_style(
    const Appearance& appearance, std::uint64_t object_id, const std::vector<SharedRecord<SymbolDefinition>>& symbols,
    const std::vector<SharedRecord<SharedGradient>>& gradients);

// The file's text, refused past 8 MB or when it does not read back as a style.
std::expected<std::string, std::string> encode_appearance_style(const GraphicStyleFile& file);

// Gives `appearance` (rows, opacity, blend) to every object listed in `ids` or inside a listed
// group; locked and hidden nodes keep theirs with everything under them, and only the nodes
// that change are copied. False when nothing changed.
bool restyle_nodes(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, const Appearance& appearance,
                   bool inside_selected = false);

}  // namespace quoril
