/*
 * Moves text layouts between live text objects and flat records keyed by object id. Collecting
 * walks a tree and appends to the caller's list; restoring first indexes the records, then writes
 * each one into the text object with the same id. The index borrows the records, so their vector
 * must stay alive and unchanged until applying is done.
 */
#include "vector/text_layouts.h"

#include "vector/tree_copies.h"
#include "vector/tree_walk.h"

namespace quoril {

namespace {

const LiveText* text_of(const VectorObject& o) { return o.live ? std::get_if<LiveText>(&*o.live) : nullptr; }

}  // namespace

void collect_tree_text_layouts(const VectorNode& node, std::vector<GraphicTextLayoutData>& out) {
  auto add = [&](const VectorObject& o) {
    const LiveText* t = text_of(o);
    // Point text leaves no record, so applying never touches such an object's layout.
    if (!t || t->layout == TextLayoutKind::Point) return;
    GraphicTextLayoutData r;
    r.obj_id = o.id;
    r.overflow = t->overflow;
    if (t->layout == TextLayoutKind::Area) {
      r.kind = 1;
      r.width = t->width;
      r.height = t->height;
    } else {
      r.kind = 2;
      r.baseline.assign(t->baseline.begin(), t->baseline.end());
      r.start = t->start;
      r.offset = t->offset;
      r.reverse = t->reverse;
    }
    out.push_back(std::move(r));
  };
  if (const VectorObject* o = node.object()) return add(*o);
  for (const VectorObject* o : collect_leaf_objects(node.group()->children)) add(*o);
}

void collect_tree_text_layouts(const VectorNodeList& nodes, std::vector<GraphicTextLayoutData>& out) {
  for (const VectorNodeRef& n : nodes) collect_tree_text_layouts(*n, out);
}

TextLayoutIndex index_text_layouts(const std::vector<GraphicTextLayoutData>& records) {
  TextLayoutIndex index;
  // Assignment rather than insert lets a later duplicate replace the earlier one.
  for (const GraphicTextLayoutData& r : records) index[r.obj_id] = &r;
  return index;
}

void apply_text_layouts(VectorNodeList& nodes, const TextLayoutIndex& index) {
  if (index.empty()) return;
  // The test admits only text objects with a record, which is why the lookup and std::get below
  // cannot throw.
  for_each_matching_leaf(
      nodes, [&](const VectorObject& o) { return text_of(o) && index.contains(o.id); },
      [&](VectorObject& o) {
        const GraphicTextLayoutData& r = *index.at(o.id);
        auto& t = std::get<LiveText>(*o.live);
        if (r.kind == 2) {
          t.layout = TextLayoutKind::OnPath;
          t.baseline.assign(r.baseline.begin(), r.baseline.end());
          t.start = r.start;
          t.offset = r.offset;
          t.reverse = r.reverse;
        } else if (r.kind == 1) {
          t.layout = TextLayoutKind::Area;
          t.width = r.width;
          t.height = r.height;
        }
        // Set for a record of any kind, even one that leaves the layout as it was.
        t.overflow = r.overflow;
      });
}

}  // namespace quoril
