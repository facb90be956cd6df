/*
 * Creates, redefines and places symbols, and renames, detaches or counts their instances, working
 * on copies of node lists and handing the results back. An instance is a group that carries a
 * symbol id and holds its own children, so changing a definition means giving the other instances
 * new copies. The commands first check for repeated ids, for symbols that reach themselves and for
 * clones that would lose their source, and only then copy. A running id counter and a copy
 * allowance pass through the successive copies of one command, and the final counter is returned
 * as the next free object id.
 */
#include "vector/symbol_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_set>

#include "vector/object_commands.h"
#include "vector/replacement.h"
#include "vector/tree_copies.h"
#include "vector/tree_walk.h"
#include "vector/width_profiles.h"

namespace quoril {

namespace {

// Returned when the counter is 0 or when numbering a copy could run past the largest 64-bit id.
constexpr const char* kNoUnusedIdsForCopy = "The document has no unused object IDs";

// Every node id under `nodes`, refused when one repeats (the copies below must keep ids unique
// across the document) or past the copy budget.
std::expected<std::uint64_t, std::string> gather_ids(const VectorNodeList& nodes, std::unordered_set<std::uint64_t>& ids) {
  // The id set belongs to the caller and may already hold ids from earlier calls, so a repeat
  // between two lists is refused as well. The count starts anew with each call.
  std::uint64_t count = 0;
  bool repeated = false;
  walk_vector_tree(nodes, [&](const VectorNode& n, std::span<const std::size_t>) {
    // This holds only the latest node's answer, so the code depends on the walk ending as soon as
    // the callback returns false.
    repeated = !ids.insert(n.id()).second;
    ++count;
    return !repeated && count <= kSymbolCopyBudget;
  });
  if (repeated) return std::unexpected(kSymbolDuplicateIds);
  if (count > kSymbolCopyBudget) return std::unexpected(kSymbolTooManyObjects);
  return count;
}

// The symbols `content` reaches, through nested instances and pattern paints, following each
// definition's own content; a symbol missing from the list ends that branch.
std::expected<std::unordered_set<std::uint64_t>, std::string> reached_symbols(
    const VectorNodeList& content, const std::vector<SharedRecord<SymbolDefinition>>& symbols) {
  // One budget variable is passed to every collection below rather than a new one per definition.
  // The gradient ids are gathered only because the call requires a set for them.
  std::uint64_t budget = kWalkBudget;
  std::unordered_set<std::uint64_t> reached, gradients;
  if (auto ok = collect_symbol_and_gradient_refs(content, 0, budget, reached, gradients); !ok)
    return std::unexpected(ok.error());
  std::vector<std::uint64_t> pending(reached.begin(), reached.end());
  std::unordered_set<std::uint64_t> followed;
  while (!pending.empty()) {
    const std::uint64_t id = pending.back();
    pending.pop_back();
    if (!followed.insert(id).second) continue;
    auto def = std::find_if(symbols.begin(), symbols.end(), [&](const auto& s) { return s && s->id == id; });
    // The missing id itself stays in the result, so callers also see links to symbols that are not
    // in the list.
    if (def == symbols.end()) continue;
    std::unordered_set<std::uint64_t> more;
    if (auto ok = collect_symbol_and_gradient_refs((*def)->roots, 0, budget, more, gradients); !ok)
      return std::unexpected(ok.error());
    // Only ids that are new to the result are queued, so definitions that refer to each other in a
    // circle still come to an end. If the content uses 3, and 3 uses 5, the result is {3, 5}.
    for (std::uint64_t s : more)
      if (reached.insert(s).second) pending.push_back(s);
  }
  return reached;
}

// A deep copy keeping every id; a linked clone whose source is not in `ids` becomes a plain
// path with the geometry it shows.
VectorNodeList unlink_clones_outside_set(const VectorNodeList& nodes, const std::unordered_set<std::uint64_t>& ids) {
  VectorNodeList out;
  out.reserve(nodes.size());
  for (const VectorNodeRef& n : nodes) {
    if (const VectorGroup* g = n->group()) {
      VectorGroup copy = *g;
      // The same id set goes down to every level, so a clone keeps its link when its source lies
      // in a different group of the copied content.
      copy.children = unlink_clones_outside_set(g->children, ids);
      out.push_back(make_vector_node(std::move(copy)));
      continue;
    }
    VectorObject copy = copy_object_leaf(*n->object());
    // Dropping the live part avoids a link to an object that the copy does not contain.
    if (const auto* clone = copy.live ? std::get_if<LiveClone>(&*copy.live) : nullptr; clone && !ids.contains(clone->source_id))
      copy.live.reset();
    out.push_back(make_vector_node(std::move(copy)));
  }
  return out;
}

std::vector<SymbolDefinition> definitions_copy(const std::vector<SharedRecord<SymbolDefinition>>& symbols) {
  std::vector<SymbolDefinition> out;
  // Null entries are dropped, so positions in the result can differ from those in the input; look
  // symbols up by id.
  for (const auto& s : symbols)
    if (s) out.push_back(*s);
  return out;
}

}  // namespace

std::expected<void, std::string> check_unique_object_ids(const VectorNodeList& nodes,
                                                         std::unordered_set<std::uint64_t>& ids) {
  // Ids already in the set count as repeats, and the new ones are left in it: the callers use it
  // afterwards as the list of copied ids or for its size. On failure it is only partly filled.
  bool repeated = false;
  walk_vector_tree(nodes, [&](const VectorNode& n, std::span<const std::size_t>) {
    repeated = !ids.insert(n.id()).second;
    return !repeated;
  });
  if (repeated) return std::unexpected(kSymbolDuplicateIds);
  return {};
}

std::expected<void, std::string> check_symbol_not_self_containing(
    const VectorNodeList& content, const std::vector<SharedRecord<SymbolDefinition>>& symbols, std::uint64_t symbol_id) {
  // Catches both a direct use and one through other definitions. The content's own nodes are the
  // starting point, so an enclosing instance has to be left out by passing its children.
  auto reached = reached_symbols(content, symbols);
  if (!reached) return std::unexpected(reached.error());
  if (reached->contains(symbol_id)) return std::unexpected(kSymbolContainsItself);
  return {};
}

std::expected<VectorNodeList, std::string> prepare_symbol_definition_copy(const VectorNodeList& content) {
  // The bounded pass and the id check both come before the recursive copy, so content that fails
  // either is never copied. Ids stay as they are, unlike in prepare_symbol_update_copy().
  std::uint64_t budget = kWalkBudget;
  if (auto ok = clone_object_subtree_bounded(content, 0, budget); !ok) return std::unexpected(ok.error());
  std::unordered_set<std::uint64_t> ids;
  if (auto ok = check_unique_object_ids(content, ids); !ok) return std::unexpected(ok.error());
  return unlink_clones_outside_set(content, ids);
}

std::expected<VectorNodeList, std::string> prepare_symbol_update_copy(const VectorNodeList& content,
                                                                      std::uint64_t& counter,
                                                                      std::uint64_t& allowance) {
  std::uint64_t budget = kWalkBudget;
  if (auto ok = clone_object_subtree_bounded(content, 0, budget); !ok) return std::unexpected(ok.error());
  // What the bounded pass took from the budget serves as the number of ids the copy may need.
  const std::uint64_t used = kWalkBudget - budget;
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  // Written as a subtraction so that the test itself cannot overflow. With the counter 2 below the
  // maximum and 3 used, 3 > 2 refuses the copy before any id is given out.
  if (counter == 0 || used > kLargest - counter) return std::unexpected(kNoUnusedIdsForCopy);
  std::unordered_set<std::uint64_t> ids;
  if (auto ok = check_unique_object_ids(content, ids); !ok) return std::unexpected(ok.error());
  // The allowance is lowered for the caller, so several copies made by one command share a single
  // limit instead of each getting the full one.
  if (allowance < ids.size()) return std::unexpected(kSymbolTooManyObjects);
  allowance -= ids.size();
  return copy_nodes_with_fresh_ids(content, counter);
}

std::expected<SymbolUpdate, std::string> create_symbol(const std::vector<SceneSnapshot>& layers, std::size_t active,
                                                       const std::set<std::uint64_t>& ids,
                                                       const std::vector<SharedRecord<SymbolDefinition>>& symbols,
                                                       std::uint64_t next_symbol_id, std::uint64_t next_object_id) {
  const std::uint64_t symbol_id = next_symbol_id;
  const bool taken =
      std::any_of(symbols.begin(), symbols.end(), [&](const auto& s) { return s && s->id == symbol_id; });
  // Zero and the largest value are not accepted as symbol ids, and an id already in the list would
  // make lookups by id ambiguous. The full list is reported with the same text.
  if (symbol_id == 0 || symbol_id == std::numeric_limits<std::uint64_t>::max() || taken ||
      symbols.size() >= kMaxSymbolDefinitions)
    return std::unexpected(kNoSymbolCapacity);
  if (active >= layers.size()) return std::unexpected(kGroupedSelectionChanged);

  SymbolUpdate out;
  std::uint64_t counter = next_object_id;
  // The scope is spelled out because the parameter of the same name hides the function. The group
  // takes its id before the definition's copies take theirs.
  auto group_id = ::quoril::next_object_id(counter);
  if (!group_id) return std::unexpected(group_id.error());
  auto grouped = group_nodes(layers[active].nodes, ids, *group_id);
  if (!grouped) return std::unexpected(grouped.error());
  const VectorGroup* group = find_group_by_id(*grouped, *group_id);
  if (!group) return std::unexpected(kGroupedSelectionChanged);
  // The instance keeps the selected objects themselves; the definition gets copies.
  const VectorNodeList content = group->children;
  // The content was copied out above because the group pointer leads into grouped, which
  // make_symbol_instance() changes later.
  std::unordered_set<std::uint64_t> seen;
  if (auto ok = gather_ids(content, seen); !ok) return std::unexpected(ok.error());
  // The symbol is not in the list yet, but the content may still hold a link to this very id,
  // which would become a loop once the definition is added.
  if (auto ok = check_symbol_not_self_containing(content, symbols, symbol_id); !ok) return std::unexpected(ok.error());
  std::uint64_t budget = kSymbolCopyBudget;
  auto copy = prepare_symbol_update_copy(content, counter, budget);
  if (!copy) return std::unexpected(copy.error());

  // The number comes from the length of the list, not from the symbol id: with two entries the
  // name is "Symbol 3". The instance and the definition start with the same name, which
  // rename_symbol_instances() later compares.
  const std::string name = fmt::format("Symbol {}", symbols.size() + 1);
  make_symbol_instance(*grouped, *group_id, content, symbol_id, name);
  out.symbols = definitions_copy(symbols);
  out.symbols.push_back({name, std::move(*copy), symbol_id});
  // Each change carries the nodes before and after, together with the layer id; the layers passed
  // in are not modified.
  out.changes.push_back({layers[active].nodes, layers[active].layer_id, std::move(*grouped)});
  out.next_object_id = counter;
  out.select_id = *group_id;
  return out;
}

std::expected<SymbolUpdate, std::string> redefine_symbol(const std::vector<SceneSnapshot>& layers,
                                                         std::uint64_t instance_id,
                                                         const std::vector<SharedRecord<SymbolDefinition>>& symbols,
                                                         std::uint64_t next_object_id) {
  const VectorGroup* instance = nullptr;
  for (const SceneSnapshot& layer : layers) {
    // Runs for every layer, even after the instance is found, because all of them are searched and
    // may be rewritten below.
    if (vector_nesting_depth(layer.nodes) > kMaxVectorNesting) return std::unexpected("Object nesting exceeds the clipboard limit");
    if (!instance) instance = find_group_by_id(layer.nodes, instance_id);
  }
  if (!instance || !instance->symbol) return std::unexpected(kSelectSymbolInstance);
  const std::uint64_t symbol_id = *instance->symbol;
  auto def = std::find_if(symbols.begin(), symbols.end(), [&](const auto& s) { return s && s->id == symbol_id; });
  if (def == symbols.end()) return std::unexpected(kSymbolDefinitionMissing);

  const VectorNodeList content = instance->children;
  // Checks the children and not the instance, whose own link to the symbol would otherwise always
  // count as containing itself.
  if (auto ok = check_symbol_not_self_containing(content, symbols, symbol_id); !ok) return std::unexpected(ok.error());
  // Only instances in the layers are refreshed below. A definition that reaches this symbol would
  // keep children made from the old content, so the command is refused while one exists.
  for (const auto& other : symbols) {
    if (!other || other->id == symbol_id || other->roots.empty()) continue;
    auto reached = reached_symbols(other->roots, symbols);
    if (!reached) return std::unexpected(reached.error());
    if (reached->contains(symbol_id)) return std::unexpected(kSymbolUsedByAnother);
  }

  // Every other instance of the symbol, with the ids its children hold now.
  struct Other {
    // An index into layers, and equally into lists and after, which are built in the same order.
    std::size_t layer;
    std::uint64_t group;
  };
  std::vector<Other> others;
  std::unordered_set<std::uint64_t> replaced_ids;
  std::vector<VectorNodeList> lists;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    lists.push_back(layers[i].nodes);
    for_each_group(layers[i].nodes, [&](std::uint64_t id, std::optional<std::uint64_t> link) {
      // The edited instance is left out because it already shows the new content and keeps its
      // objects and ids. A group without a link has an empty optional, which never equals an id.
      if (link == symbol_id && id != instance_id) others.push_back({i, id});
    });
  }
  // All instances add to one set, so an id shared by two of them is refused as a duplicate.
  for (const Other& o : others)
    if (auto ok = gather_ids(find_group_by_id(layers[o.layer].nodes, o.group)->children, replaced_ids); !ok)
      return std::unexpected(ok.error());
  // The objects with these ids are about to be replaced by copies with fresh ids, so a clone
  // elsewhere that points at one of them would lose its source.
  if (any_external_clone_of(lists, replaced_ids)) return std::unexpected(kCloneOutsideInstance);

  std::uint64_t counter = next_object_id;
  // Shared by the definition and every instance: a definition of 10 objects with 4 other instances
  // takes 50 from it.
  std::uint64_t budget = kSymbolCopyBudget;
  auto definition = prepare_symbol_update_copy(content, counter, budget);
  if (!definition) return std::unexpected(definition.error());
  std::vector<VectorNodeList> after = lists;
  for (const Other& o : others) {
    // Every instance needs its own copy with new ids, since object ids must not repeat within the
    // document.
    auto children = prepare_symbol_update_copy(*definition, counter, budget);
    if (!children) return std::unexpected(children.error());
    redefine_symbol_instance(after[o.layer], o.group, *children);
  }

  SymbolUpdate out;
  out.symbols = definitions_copy(symbols);
  // Looked up again because out.symbols is a separate list without the null entries. Only the
  // roots are replaced, so the name and id of the symbol stay.
  auto edited = std::find_if(out.symbols.begin(), out.symbols.end(), [&](const SymbolDefinition& s) { return s.id == symbol_id; });
  if (edited == out.symbols.end()) return std::unexpected("The symbol definition changed.");
  edited->roots = std::move(*definition);
  // Layers whose list came out equal to the original get no entry, so the update names just those
  // that changed.
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (after[i] != layers[i].nodes) out.changes.push_back({layers[i].nodes, layers[i].layer_id, std::move(after[i])});
  out.next_object_id = counter;
  out.select_id = instance_id;
  return out;
}

std::expected<PlacedSymbol, std::string> place_symbol(const VectorNodeList& nodes, const SymbolDefinition& symbol,
                                                      const std::vector<SharedRecord<SymbolDefinition>>& symbols,
                                                      const std::optional<std::array<float, 4>>& content_box,
                                                      std::array<float, 2> canvas, std::size_t placed_before,
                                                      std::uint64_t next_object_id, const VectorTransform& destination) {
  const auto inverse = invert_affine_2d(destination);
  // The first four values form the linear part, and a determinant near zero means that the group
  // flattens its content. No placement inside it could then be worked out from the inverse.
  if (std::abs(destination[0] * destination[3] - destination[1] * destination[2]) < 1e-12 || !inverse)
    return std::unexpected(kDestinationGroupUnavailable);
  // Refuses a definition that already leads back to itself, before anything is copied.
  if (auto ok = check_symbol_not_self_containing(symbol.roots, symbols, symbol.id); !ok) return std::unexpected(ok.error());
  std::uint64_t counter = next_object_id;
  std::uint64_t budget = kSymbolCopyBudget;
  auto children = prepare_symbol_update_copy(symbol.roots, counter, budget);
  if (!children) return std::unexpected(children.error());
  // The instance needs one more id after its children. The largest value is refused so that the
  // increment below cannot wrap round to 0.
  if (counter == 0 || counter == std::numeric_limits<std::uint64_t>::max())
    return std::unexpected("The document has no unused object IDs.");
  // Without a content box the symbol's own origin takes the place of the box centre.
  const std::array<float, 4> box = content_box.value_or(std::array<float, 4>{0, 0, 0, 0});
  // Shifts each further placement by 12 so that it does not cover the last one exactly: 0, 12, up
  // to 84, then back to 0 for the ninth.
  const float cascade = 12.0f * float(placed_before % 8);
  VectorGroup instance;
  instance.id = counter++;
  instance.name = symbol.name;
  instance.symbol = symbol.id;
  instance.children = std::move(*children);
  // Moves the centre of the box to the centre of the canvas. For a canvas of 800 by 600, a box of
  // {100, 50, 300, 150} and two earlier placements, x is 400 - 200 + 24 = 224 and y is 300 - 100 +
  // 24 = 224.
  const VectorTransform at{1, 0, 0, 1, canvas[0] / 2 - (box[0] + box[2]) / 2 + cascade,
                           canvas[1] / 2 - (box[1] + box[3]) / 2 + cascade};
  // The destination's inverse is worked in so that the group's own transform does not move or
  // scale the placed symbol away from that position.
  instance.transform = compose_transforms(*inverse, at);
  PlacedSymbol out;
  out.instance_id = instance.id;
  // The instance goes at the end of a copy of the list; the caller's list is left alone.
  out.nodes = nodes;
  out.nodes.push_back(make_vector_node(std::move(instance)));
  out.next_object_id = counter;
  return out;
}

std::size_t count_symbol_instances(const VectorNodeList& nodes, std::uint64_t symbol_id) {
  std::size_t n = 0;
  // Groups without a link compare unequal to the id, so plain groups add nothing.
  for_each_group(nodes, [&](std::uint64_t, std::optional<std::uint64_t> link) { n += link == symbol_id ? 1 : 0; });
  return n;
}

namespace {

// Edits every instance of the symbol at any depth, copying only the groups on the way to one.
bool edit_symbol_instances(VectorNodeList& nodes, std::uint64_t symbol_id, const std::function<bool(VectorGroup&)>& edit) {
  bool changed = false;
  for (VectorNodeRef& slot : nodes) {
    const VectorGroup* g = slot->group();
    if (!g) continue;
    // The children are edited in a local list first, which shows whether anything below changed
    // before the shared node is touched.
    VectorNodeList children = g->children;
    const bool inner = edit_symbol_instances(children, symbol_id, edit);
    if (g->symbol == symbol_id) {
      VectorGroup probe = *g;
      // The trial run on a copy tells whether the edit would change this group, so untouched
      // groups are not made editable. The edit can therefore run twice for one instance and must
      // give the same result both times, with no effect outside the group it receives.
      if (!edit(probe) && !inner) continue;
      // From here on only target is used, since making the slot editable may put another node in
      // place of the one g points to.
      VectorGroup& target = *make_node_editable(slot).group();
      edit(target);
      // Comes after the edit and replaces the whole child list, so an edit must not rely on
      // changes it makes to the children itself.
      if (inner) target.children = std::move(children);
      changed = true;
    } else if (inner) {
      make_node_editable(slot).group()->children = std::move(children);
      changed = true;
    }
  }
  return changed;
}

}  // namespace

bool rename_symbol_instances(VectorNodeList& nodes, std::uint64_t symbol_id, const std::string& old_name,
                             const std::string& new_name) {
  return edit_symbol_instances(nodes, symbol_id, [&](VectorGroup& g) {
    // An instance whose name differs from the symbol's old one keeps its name, so names given to
    // single instances survive the rename.
    if (g.name != old_name) return false;
    g.name = new_name;
    return true;
  });
}

bool detach_symbol_instances(VectorNodeList& nodes, std::uint64_t symbol_id) {
  return edit_symbol_instances(nodes, symbol_id, [](VectorGroup& g) {
    // Removes just the link: the group, its children and their ids remain, and later changes to
    // the definition no longer reach it.
    g.symbol.reset();
    return true;
  });
}

bool paints_with_symbol(const VectorNodeList& nodes, std::uint64_t symbol_id) {
  bool found = false;
  walk_vector_tree(nodes, [&](const VectorNode& n, std::span<const std::size_t>) {
    if (const VectorObject* o = n.object())
      for (const AppearanceItem& row : o->appearance.rows)
        if (const auto* p = std::get_if<PatternPaint>(&row.paint); p && p->symbol == symbol_id) found = true;
    return !found;
  });
  return found;
}

bool symbol_needed_elsewhere(const std::vector<SharedRecord<SymbolDefinition>>& symbols, std::uint64_t symbol_id) {
  for (const auto& other : symbols) {
    // The symbol's own definition does not count as a use elsewhere.
    if (!other || other->id == symbol_id || other->roots.empty()) continue;
    auto reached = reached_symbols(other->roots, symbols);
    // A search that fails counts as a use, so the caller is never told that a symbol is unneeded
    // when that could not be established. Indirect use through a third symbol counts as well.
    if (!reached || reached->contains(symbol_id)) return true;
  }
  return false;
}

}  // namespace quoril
