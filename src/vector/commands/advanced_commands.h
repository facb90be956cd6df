// The commands that make, re-parameterise, release and expand advanced objects (blends, mesh
// gradients, envelopes, perspective deformations, live effects): their operand checks, the
// parameters a new object starts with, the document's advanced limits, and the trees they
// hand back for one commit. A refusal changes nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vector/advanced_restore.h"
#include "vector/scene_passes.h"

namespace quoril {

enum class AdvancedKind : std::uint8_t { Blend = 0, Mesh = 1, Envelope = 2, Perspective = 3, LiveEffects = 4 };

inline constexpr const char* kAdvancedNeedsCount =
    "Select exactly {} unlocked path object(s). Enter groups to select their contents.";
inline constexpr const char* kAdvancedNotPath =
    "Convert text to paths, unlink clones and expand existing advanced objects first.";
inline constexpr const char* kAdvancedSourceCloned = "Unlink clones of the selected source objects first.";
inline constexpr const char* kAdvancedSingularStart = "The first endpoint has a singular transform.";
inline constexpr const char* kAdvancedMeshFills = "A mesh needs exactly one fill row. Simplify the Appearance stack first.";
inline constexpr const char* kAdvancedOverOutputBudget =
    "Advanced output exceeds the document memory budget. Reduce the steps or copies, or expand or release another "
    "advanced object first.";
// The document-wide limits an edit is held to, beside the 4096 objects: the parameters all
// advanced objects store, and their generated output.
inline constexpr std::uint64_t kAdvancedParameterBudget = 33'554'432;
inline constexpr const char* kAdvancedOverParameterBudget = "Advanced parameters exceed the document metadata budget.";
inline constexpr const char* kAdvancedOverDocumentBudget =
    "Advanced output exceeds the document memory budget. Reduce the steps or copies, or expand or release advanced "
    "objects before saving or adding more.";
inline constexpr const char* kAdvancedSelectOne = "Select an advanced object.";
inline constexpr const char* kAdvancedDependentClones = "Unlink dependent clones first.";
inline constexpr const char* kAdvancedGroupSelected = "Select advanced objects directly, inside groups.";
inline constexpr const char* kAdvancedNotAdvanced = "Every selected object must be an advanced object.";
inline constexpr const char* kAdvancedMeshExpand =
    "Mesh colors cannot expand to a single flat path. Keep the editable mesh, release its source, or use Rasterize.";
inline constexpr const char* kAdvancedExpandMask =
    "Release the clipping or mask group before expanding its mask into multiple objects.";
inline constexpr const char* kAdvancedIdsExhausted = "Object IDs are exhausted.";

// The artwork outside the layers a command may change: the other graphic layers, the symbol
// definitions and the layers the undo history still holds. Clones there still count as
// referring to an operand, and their advanced objects count toward the document's limits.
struct AdvancedSurroundings {
  std::vector<VectorNodeList> lists;
};

struct AdvancedOutcome {
  std::vector<SceneChange> changes;
  std::vector<std::uint64_t> selected;
  std::uint64_t next_object_id = 1;
};

// The document as it would be after `changes` (`layers` and `surroundings` together being the
// whole document; a change naming none of `layers` is new artwork): the limit text when a
// tree is nested past the limit, or the document would hold more than 4096 advanced objects,
// more than 33,554,432 bytes of their parameters or more generated output than the budget.
std::optional<std::string> check_advanced_limits(std::span<const SceneSnapshot> layers,
                                                 const std::vector<SceneChange>& changes,
                                                 const AdvancedSurroundings& surroundings);
// Generates again the output of every advanced object of `after` that is not the very node
// `before` holds (an edit reached it: its appearance or source may have changed), copy on
// write. A mesh whose first fill row took another solid colour follows it at every point.
// The first object whose output cannot be built gives the refusal; nothing is left half
// rebuilt in the nodes shared with `before`.
std::expected<void, std::string> rebuild_advanced_outputs(const VectorNodeList& before, VectorNodeList& after);
// The limits a commit of `changes` must meet: all of them when it adds advanced objects or
// output; when it only holds advanced objects whose output it rebuilds, still the output
// budget, so a document already past it takes no such commit. A commit without advanced
// objects passes.
std::optional<std::string> check_commit_advanced_limits(std::span<const SceneSnapshot> layers,
                                                        const std::vector<SceneChange>& changes,
                                                        const AdvancedSurroundings& surroundings);
// Whether `changes` add advanced objects or generated output anywhere.
bool changes_add_advanced_output(const std::vector<SceneChange>& changes);
// Whether `changes` leave some tree holding more advanced objects than before (rather than only
// rebuilding the output of the ones it held).
bool changes_add_advanced_objects(const std::vector<SceneChange>& changes);

// A plain path, a live shape or a live offset: the objects whose outline an advanced object
// can be generated from.
bool can_source_advanced_object(const VectorObject& o);

// Make Blend (two objects, the first the start) or one of the other kinds (one object). The
// source object keeps its id and place and becomes the advanced object; a blend's end object
// is removed.
std::expected<AdvancedOutcome, std::string> make_advanced_object(std::span<const SceneSnapshot> layers,
                                                                 const AdvancedSurroundings& surroundings,
                                                                 const std::set<std::uint64_t>& ids, AdvancedKind kind);

// Release (`expand` false) brings back the source paths, a blend's end object too; Expand
// turns the generated output into plain paths, a group of them when the output has pieces.
std::expected<AdvancedOutcome, std::string> finish_advanced_objects(std::span<const SceneSnapshot> layers,
                                                                    const AdvancedSurroundings& surroundings,
                                                                    const std::set<std::uint64_t>& ids, bool expand,
                                                                    std::uint64_t next_object_id);

// New parameters for the one selected advanced object, of the same kind as it holds. None,
// silently, when the selection is not one advanced object of that kind.
std::expected<std::optional<AdvancedOutcome>, std::string> update_advanced_object(
    std::span<const SceneSnapshot> layers, const AdvancedSurroundings& surroundings,
    const std::set<std::uint64_t>& ids, const AdvParameters& parameters);

}  // namespace quoril
