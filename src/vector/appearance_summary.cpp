/*
 * Compares the visible, unlocked objects under a selection with the first of them and lists the
 * names of the properties that differ. The selection is flattened to leaf objects, appearance
 * properties are tested over all of them, and text properties over the text objects alone. The
 * queries at the end look names up in that list, so a name must be spelled the same where it is
 * marked and where it is asked for.
 */
#include "vector/appearance_summary.h"

#include <algorithm>
#include <functional>

#include "vector/appearance_stack.h"
#include "vector/vector_paint.h"

namespace quoril {

namespace {

void collect_summary_leaves(const VectorNode& n, std::vector<const VectorObject*>& out) {
  // Returning here leaves out everything under a hidden or locked group as well.
  if (n.hidden() || n.locked()) return;
  if (const VectorGroup* g = n.group()) {
    for (const VectorNodeRef& child : g->children) collect_summary_leaves(*child, out);
    return;
  }
  out.push_back(n.object());
}

const AppearanceItem* first_summary_row(const Appearance& a, AppearanceRowKind kind) {
  for (const AppearanceItem& row : a.rows)
    if (row.kind == kind) return &row;
  return nullptr;
}

// A first-row property: an object without such a row matches only a reference without one.
using RowTest = std::function<bool(const AppearanceItem&, const AppearanceItem&)>;
bool same_first_row(const Appearance& a, const Appearance& reference, AppearanceRowKind kind, const RowTest& same) {
  const AppearanceItem* have = first_summary_row(a, kind);
  const AppearanceItem* want = first_summary_row(reference, kind);
  if (!have || !want) return !have && !want;
  return same(*have, *want);
}

bool same_text_layout(const LiveText& a, const LiveText& b) {
  if (a.layout != b.layout) return false;
  // Only the fields the shared layout kind uses are compared, so a leftover width does not make
  // two texts on a path differ.
  if (a.layout == TextLayoutKind::Area) return a.width == b.width && a.height == b.height;
  if (a.layout == TextLayoutKind::OnPath)
    return a.start == b.start && a.offset == b.offset && a.reverse == b.reverse && a.baseline == b.baseline;
  return true;
}

const LiveText* text_of_object(const VectorObject& o) { return o.live ? std::get_if<LiveText>(&*o.live) : nullptr; }

}  // namespace

AppearanceSummary summarize_selection_appearance(std::span<const VectorNode* const> selection,
                                                 const TextSizeTest& same_size) {
  AppearanceSummary out;
  std::vector<const VectorObject*> objects;
  for (const VectorNode* n : selection)
    if (n) collect_summary_leaves(*n, objects);
  // With nothing to read, both the appearance and the text stay unset and no name is mixed.
  if (objects.empty()) return out;
  const Appearance& reference = objects.front()->appearance;
  out.appearance = reference;
  const auto mark = [&](const char* name, auto&& same) {
    // The reference is compared with itself too: a NaN opacity equals nothing.
    if (std::any_of(objects.begin(), objects.end(), [&](const VectorObject* o) { return !same(o->appearance); }))
      out.mixed.push_back(name);
  };
  const auto first_stroke_same = [&](auto&& field) {
    // `field` is captured by value because the returned test outlives this call; `reference` lives
    // until the summary is returned.
    return [&reference, field](const Appearance& a) {
      return same_first_row(a, reference, AppearanceRowKind::Stroke, field);
    };
  };
  // The order of these calls is the order of the names in the result. The row tests look at the
  // first row of a kind only: if two objects share their first fill and one has a second, "Fill"
  // is not mixed but "Appearance stack" is.
  mark("Fill", [&](const Appearance& a) { return same_first_row(a, reference, AppearanceRowKind::Fill, fill_rows_eq); });
  mark("Stroke", first_stroke_same([](const AppearanceItem& x, const AppearanceItem& y) {
         return x.visible == y.visible && paint_eq(x.paint, y.paint);
       }));
  // An object without a stroke, against a reference that has one, is mixed in all five stroke
  // properties, this one included.
  mark("Width", first_stroke_same([](const AppearanceItem& x, const AppearanceItem& y) { return x.width == y.width; }));
  mark("Cap", first_stroke_same([](const AppearanceItem& x, const AppearanceItem& y) { return x.cap == y.cap; }));
  mark("Join", first_stroke_same([](const AppearanceItem& x, const AppearanceItem& y) { return x.join == y.join; }));
  mark("Stroke details", first_stroke_same([](const AppearanceItem& x, const AppearanceItem& y) { return appearance_item_eq(x, y); }));
  mark("Opacity", [&](const Appearance& a) { return a.opacity == reference.opacity; });
  mark("Blend mode", [&](const Appearance& a) { return a.blend == reference.blend; });
  mark("Appearance stack", [&](const Appearance& a) { return rows_eq(a.rows, reference.rows); });

  std::vector<const LiveText*> texts;
  for (const VectorObject* o : objects)
    if (const LiveText* t = text_of_object(*o)) texts.push_back(t);
  // Objects that are not text are ignored from here on, so one text beside a plain path leaves the
  // text names unmixed.
  if (texts.empty()) return out;
  const LiveText& first = *texts.front();
  out.text = first;
  const auto text_mark = [&](const char* name, auto&& same) {
    if (std::any_of(texts.begin(), texts.end(), [&](const LiveText* t) { return !same(*t); })) out.mixed.push_back(name);
  };
  text_mark("Text", [&](const LiveText& t) { return t.text == first.text; });
  text_mark("Font", [&](const LiveText& t) { return t.family == first.family; });
  text_mark("Bold", [&](const LiveText& t) { return t.bold == first.bold; });
  text_mark("Italic", [&](const LiveText& t) { return t.italic == first.italic; });
  // An empty std::function throws when called, so without a test the stored sizes are compared.
  text_mark("Size", [&](const LiveText& t) { return same_size ? same_size(t, first) : t.size == first.size; });
  text_mark("Tracking", [&](const LiveText& t) { return t.tracking == first.tracking; });
  text_mark("Kerning", [&](const LiveText& t) { return t.kerning == first.kerning; });
  text_mark("Line spacing", [&](const LiveText& t) { return t.line_spacing == first.line_spacing; });
  text_mark("Text alignment", [&](const LiveText& t) { return t.align == first.align; });
  text_mark("Text layout", [&](const LiveText& t) { return same_text_layout(t, first); });
  return out;
}

bool summary_mixes(const AppearanceSummary& summary, std::string_view name) {
  // `name` is a string_view, so this compares characters and not pointers.
  return std::any_of(summary.mixed.begin(), summary.mixed.end(), [&](const char* m) { return name == m; });
}

// A differing fill or stroke row already shows up in "Appearance stack", so the names for single
// rows need no question of their own. Text differences do not count.
bool summary_mixes_appearance(const AppearanceSummary& summary) {
  return summary_mixes(summary, "Opacity") || summary_mixes(summary, "Blend mode") ||
         summary_mixes(summary, "Appearance stack");
}

}  // namespace quoril
