/*
 * Holds the default tool strips and turns layouts into stored names and back. restore makes two
 * passes, first over the stored slots and then over the defaults, and one table of taken tools
 * carries across both so that no tool appears twice. For the raster strip it then gathers the
 * drawing guides into one slot. The two rearranging functions edit a strip in place, return false
 * when they leave it unchanged, and consult the raster defaults to decide which tools belong
 * together.
 */
#include "ui/tools/tool_strip_layout.h"

#include <algorithm>
#include <array>

#include "tools/tool_id.h"

namespace quoril {

namespace {

using namespace tool;

// The tool whose stored name is exactly the text.
std::optional<ToolId> tool_named(std::string_view name) {
  const ToolId t = parse_tool_name(name);
  // parse_tool_name returns a plain ToolId with no sign of failure, so the id is turned back into
  // its name and compared. Text that doesn't survive the round trip is rejected.
  if (tool_name(t) != name) return std::nullopt;
  return t;
}

// These are the same six tools, in the same order, as the guide group in
// default_tool_strip_groups. restore relies on that when it replaces scattered guides with this
// whole list.
constexpr std::array<ToolId, 6> kGuideTools = {kRulerLinear, kRulerParallel, kRulerRadial,
                                               kRulerConcentric, kSymmetry, kPerspective};

bool is_guide(ToolId t) { return std::find(kGuideTools.begin(), kGuideTools.end(), t) != kGuideTools.end(); }

bool contains(const ToolSlot& slot, ToolId t) { return std::find(slot.begin(), slot.end(), t) != slot.end(); }

// The defaults decide which tools may appear and the stored layout decides where. An empty stored
// layout gives back the defaults, because the second pass then adds each default slot unchanged.
ToolStripLayout restore(const StoredToolLayout& stored, const ToolStripLayout& defaults, bool raster) {
  std::vector<ToolId> allowed;
  for (const ToolSlot& s : defaults) allowed.insert(allowed.end(), s.begin(), s.end());
  // Indexed by ToolId. A stored tool is looked up here only after the allowed test, so the index
  // comes from the defaults' own tools.
  std::vector<bool> taken(kToolCount, false);
  ToolStripLayout out;
  for (const auto& names : stored) {
    ToolSlot slot;
    for (const std::string& name : names) {
      const std::optional<ToolId> named = tool_named(name);
      if (!named) continue;
      const ToolId t = *named;
      if (std::find(allowed.begin(), allowed.end(), t) == allowed.end()) continue;
      if (taken[t]) continue;
      taken[t] = true;
      slot.push_back(t);
    }
    if (!slot.empty()) out.push_back(std::move(slot));
  }
  // Tools not yet placed go at the end, still grouped as in the defaults. If the stored strip
  // names kClone but not kHeal, kHeal gets a new slot of its own here rather than joining kClone.
  for (const ToolSlot& d : defaults) {
    ToolSlot rest;
    for (ToolId t : d)
      if (!taken[t]) {
        taken[t] = true;
        rest.push_back(t);
      }
    if (!rest.empty()) out.push_back(std::move(rest));
  }
  if (!raster) return out;

  // The drawing-guide tools share one slot, in their fixed order.
  std::size_t guide_slots = 0;
  std::optional<std::size_t> first_guide_slot;
  bool only_guides = true;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool any = std::any_of(out[i].begin(), out[i].end(), is_guide);
    if (!any) continue;
    ++guide_slots;
    if (!first_guide_slot) first_guide_slot = i;
    if (!std::all_of(out[i].begin(), out[i].end(), is_guide)) only_guides = false;
  }
  // A single slot holding nothing but guides is left as it is, including the order stored for it.
  // Returning on a count of 0 also means first_guide_slot has a value below.
  if (guide_slots == 0 || (guide_slots == 1 && only_guides)) return out;
  ToolStripLayout kept;
  for (ToolSlot& s : out) {
    std::erase_if(s, is_guide);
    if (!s.empty()) kept.push_back(std::move(s));
  }
  // Slots before the first guide slot hold no guides and so survive the loop, which keeps the
  // index valid in kept. With {kBrush}, {kRulerLinear, kLasso}, {kSymmetry}, {kPan} the index is
  // 1, and the guides land between {kBrush} and {kLasso}.
  const std::size_t at = std::min(*first_guide_slot, kept.size());
  kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), ToolSlot(kGuideTools.begin(), kGuideTools.end()));
  return kept;
}

}  // namespace

// The order inside a slot matters beyond display, as merge_tool_into_group ranks tools by it. A
// tool left out here is dropped when a raster layout is restored.
ToolStripLayout default_tool_strip_groups() {
  return {{kBrush},
          {kInkPen},
          {kRasterPencil},
          {kAirbrush},
          {kEraser},
          {kSmudge},
          {kClone, kHeal},
          {kSelectRect, kSelectEllipse, kLasso, kSelectPolygon},
          {kMagicWand},
          {kEyedropper},
          {kFill, kColorize},
          {kGradient},
          {kRectangle, kEllipse, kLine, kCurve},
          {kText},
          {kLayerMove},
          {kMesh, kLiquefy},
          {kCrop},
          {kRulerLinear, kRulerParallel, kRulerRadial, kRulerConcentric, kSymmetry, kPerspective},
          {kOperate, kLineEdit},
          {kPan}};
}

// The strip view's captions refer to these slots by index, so regrouping them means updating that
// table as well.
ToolStripLayout default_vector_tool_strip_groups() {
  return {{kGraphicSelect, kGraphicLasso},
          {kDirectSelect},
          {kGraphicRectangle, kGraphicEllipse, kGraphicPolygon, kGraphicStar, kGraphicSpiral},
          {kGraphicLine},
          {kPen, kCurvature},
          {kPencil, kGraphicBrush},
          {kVectorEraser, kScissors, kKnife, kJoin},
          {kShapeBuilder, kPathfinder},
          {kGraphicWidth},
          {kGraphicRotate, kGraphicScale, kGraphicReflect},
          {kGraphicType},
          {kArtboard},
          {kPan},
          {kZoom},
          {kGraphicGradient, kGraphicStylePicker}};
}

StoredToolLayout tool_strip_groups_to_names(const ToolStripLayout& layout) {
  StoredToolLayout out;
  for (const ToolSlot& s : layout) {
    std::vector<std::string> names;
    for (ToolId t : s) names.emplace_back(tool_name(t));
    out.push_back(std::move(names));
  }
  return out;
}

ToolStripLayout restore_tool_layout(const StoredToolLayout& stored) {
  return restore(stored, default_tool_strip_groups(), true);
}

ToolStripLayout restore_vector_tool_layout(const StoredToolLayout& stored) {
  return restore(stored, default_vector_tool_strip_groups(), false);
}

// The target is an insertion point counted before anything is removed. For a lone tool in slot 1,
// targets 1 and 2 both mean its present place and change nothing, while target 4 becomes 3 once
// its slot is erased.
bool move_tool_to_own_slot(ToolStripLayout& strip, ToolId tool, std::size_t target) {
  auto it = std::find_if(strip.begin(), strip.end(), [&](const ToolSlot& s) { return contains(s, tool); });
  if (it == strip.end()) return false;
  const std::size_t index = static_cast<std::size_t>(it - strip.begin());
  if (it->size() == 1) {
    if (target == index || target == index + 1) return false;
    ToolSlot slot = std::move(*it);
    strip.erase(it);
    std::size_t at = target > index ? target - 1 : target;
    at = std::min(at, strip.size());
    strip.insert(strip.begin() + static_cast<std::ptrdiff_t>(at), std::move(slot));
    return true;
  }
  // The group held at least two tools, so it can't become empty and the slot count is unchanged.
  // The target therefore needs no shift, just a cap at the end.
  std::erase(*it, tool);
  strip.insert(strip.begin() + static_cast<std::ptrdiff_t>(std::min(target, strip.size())), ToolSlot{tool});
  return true;
}

// Works only for a tool that stands alone. It joins the first slot that holds another member of
// its default group, and returns false if there is none.
bool merge_tool_into_group(ToolStripLayout& strip, ToolId tool) {
  auto own = std::find_if(strip.begin(), strip.end(), [&](const ToolSlot& s) { return s == ToolSlot{tool}; });
  if (own == strip.end()) return false;
  const ToolStripLayout defaults = default_tool_strip_groups();
  auto group = std::find_if(defaults.begin(), defaults.end(), [&](const ToolSlot& s) { return contains(s, tool); });
  if (group == defaults.end()) return false;
  auto target = std::find_if(strip.begin(), strip.end(), [&](const ToolSlot& s) {
    if (s == ToolSlot{tool}) return false;
    return std::any_of(s.begin(), s.end(), [&](ToolId t) { return t != tool && contains(*group, t); });
  });
  if (target == strip.end()) return false;
  const auto rank = [&](ToolId t) { return std::find(group->begin(), group->end(), t) - group->begin(); };
  ToolSlot merged = *target;
  // Finds the first tool that ranks later in the default group or lies outside it. Adding kLasso
  // (rank 2) to {kSelectRect, kSelectPolygon} stops at kSelectPolygon (rank 3), giving
  // kSelectRect, kLasso, kSelectPolygon.
  auto pos = std::find_if(merged.begin(), merged.end(), [&](ToolId t) { return !contains(*group, t) || rank(t) > rank(tool); });
  merged.insert(pos, tool);
  const std::size_t target_index = static_cast<std::size_t>(target - strip.begin());
  // The merged slot is written before the lone one is erased, since erasing first could shift
  // target_index. The merged slot has at least two tools, so the search below can't match it.
  strip[target_index] = std::move(merged);
  strip.erase(std::find(strip.begin(), strip.end(), ToolSlot{tool}));
  return true;
}

void restore_tool_strips(ToolStrips& strips, const std::optional<StoredToolLayout>& raster,
                         std::optional<std::uint32_t> raster_version, const std::optional<StoredToolLayout>& vector,
                         std::optional<std::uint32_t> vector_version) {
  // An absent version compares unequal to kToolLayoutVersion, so a layout stored without one is
  // ignored and the strip stays as it was.
  if (raster && raster_version == kToolLayoutVersion) strips.raster = restore_tool_layout(*raster);
  if (vector && vector_version == kToolLayoutVersion) strips.vector = restore_vector_tool_layout(*vector);
}

}  // namespace quoril
