/*
 * Rebuilds the generated geometry of objects in a vector tree from parameters indexed by object
 * id, and reckons the bytes that geometry holds. Entries are collected from a tree, indexed by id,
 * and the index is then handed to the restore with a budget and a builder. The index points into
 * the entry list, so that list must stay alive and unresized while the index is in use. The
 * restore and the tree total share one estimate, so both charge an object by the same rule.
 */
#include "vector/advanced_restore.h"

#include <fmt/format.h>

#include "vector/tree_walk.h"

namespace quoril {

namespace {

std::uint64_t anchors_in(const std::vector<SubPath>& subpaths) {
  std::uint64_t n = 0;
  for (const SubPath& sp : subpaths) n += sp.anchors.size();
  return n;
}

std::uint64_t parameter_bytes(const AdvParameters& parameters) {
  struct Bytes {
    std::uint64_t operator()(const AdvBlend& b) const {
      // std::visit needs an overload for each alternative, so a new kind of parameters must get
      // its size here before this compiles.
      std::uint64_t n = 0;
      for (const AdvSubPath& sp : b.end) n += sp.anchors.size();
      return 32 * n;
    }
    std::uint64_t operator()(const AdvMesh& m) const { return 12 * std::uint64_t(m.points.size()); }
    std::uint64_t operator()(const AdvEnvelope& e) const { return 8 * std::uint64_t(e.points.size()); }
    std::uint64_t operator()(const AdvPerspective&) const { return 48; }
    std::uint64_t operator()(const AdvEffects& e) const { return 20 * std::uint64_t(e.rows.size()); }
  };
  return std::visit(Bytes{}, parameters);
}

const AdvancedLive* advanced_of(const VectorObject& o) {
  const AdvancedBox* box = o.live ? std::get_if<AdvancedBox>(&*o.live) : nullptr;
  return box ? &**box : nullptr;
}

}  // namespace

const char* advanced_kind_name(const AdvParameters& parameters) {
  // Picked by the variant's index, so the names must stay in the order of the alternatives of
  // AdvParameters.
  static constexpr const char* kNames[] = {"Blend", "Mesh Gradient", "Envelope", "Perspective", "Live Effects"};
  return kNames[parameters.index()];
}

std::uint64_t advanced_object_estimate(const VectorObject& object, const AdvParameters& parameters) {
  // What evaluating the object holds: its output and its generated pieces (a blend's steps, a
  // mesh's patches, often the most). The source path is the object's own and counted with it.
  std::uint64_t anchors = 0;
  if (const AdvancedLive* a = advanced_of(object)) {
    anchors += anchors_in(a->output);
    for (const AdvancedPiece& piece : a->pieces) anchors += anchors_in(piece.subpaths);
  }
  // With 100 output anchors, no pieces and perspective parameters: 3200 + 48 + 512 = 3760.
  return 32 * anchors + parameter_bytes(parameters) + 512;
}

std::uint64_t tree_advanced_bytes(const VectorNodeList& nodes) {
  std::uint64_t total = 0;
  for (const VectorObject* o : collect_leaf_objects(nodes))
    if (const AdvancedLive* a = advanced_of(*o)) total += advanced_object_estimate(*o, a->parameters);
  return total;
}

void collect_advanced_parameters(const VectorNodeList& nodes, std::vector<AdvancedObject>& out) {
  for (const VectorObject* o : collect_leaf_objects(nodes))
    if (const AdvancedLive* a = advanced_of(*o)) out.push_back({o->id, a->parameters});
}

AdvancedIndex index_advanced_parameters(const std::vector<AdvancedObject>& entries) {
  AdvancedIndex index;
  for (const AdvancedObject& e : entries) index[e.id] = &e.parameters;
  return index;
}

std::expected<void, std::string> restore_procedural_appearances(VectorNodeList& nodes, const AdvancedIndex& index,
                                                                std::uint64_t& budget,
                                                                std::vector<std::string>* warnings,
                                                                const AdvancedBuilder& build) {
  if (nodes.empty() || index.empty()) return {};
  // Recursion stays within the tree's nesting limit.
  for (VectorNodeRef& slot : nodes) {
    if (slot->group()) {
      // The budget goes down by reference, so all levels draw on one sum. An error from below
      // returns at once, and objects restored before it keep their new geometry.
      if (auto r = restore_procedural_appearances(make_node_editable(slot).group()->children, index, budget, warnings,
                                                  build);
          !r)
        return r;
      continue;
    }
    auto it = index.find(slot->id());
    if (it == index.end()) continue;
    const VectorObject& o = *slot->object();
    std::expected<AdvancedLive, std::string> built = build(o, *it->second);
    if (built) {
      // Built on a copy, because the estimate reads the live data and a result over budget must
      // leave the tree untouched.
      VectorObject rebuilt = o;
      rebuilt.live = LiveData(AdvancedBox(std::move(*built)));
      std::uint64_t estimate = advanced_object_estimate(rebuilt, *it->second);
      // Tested before subtracting, since the unsigned budget would wrap. From 5000, an estimate of
      // 3760 leaves 1240: a second such object is refused, yet a later one of 1000 still fits.
      if (budget >= estimate) {
        budget -= estimate;
        // May put a new node in the slot, so `o` must not be read after this.
        make_node_editable(slot).object()->live = std::move(rebuilt.live);
        continue;
      }
      // Turns the used-up result into an error, so that a failed build and a spent budget share
      // the handling below.
      built = std::unexpected(kAdvancedOverBudget);
    }
    if (!warnings) return std::unexpected(built.error());
    warnings->push_back(fmt::format(
        "object {} ({}): its {} settings could not be rebuilt ({}); its retained source path is available as an "
        "ordinary path; the procedural appearance was not restored",
        o.id, o.name, advanced_kind_name(*it->second), built.error()));
  }
  return {};
}

}  // namespace quoril
