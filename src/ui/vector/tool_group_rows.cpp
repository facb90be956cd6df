/*
 * Draws the header and tool rows of one tool group and turns clicks into whole-layout actions. The
 * four rearranging functions take the layout by value, change that copy and return it, or return
 * nothing when the move cannot apply. post_layout drops the empty result, so a refused move posts
 * no action. The row functions leave the summary's own layout as it was for the rest of the frame.
 */
#include "ui/vector/tool_group_rows.h"

#include <imgui.h>

#include <string>
#include <utility>

#include "ui/commands/localisation.h"
#include "ui/tools/tool_catalog.h"
#include "ui/vector/panel_text.h"

namespace quoril {

namespace {

// The group is tested first, since groups[group] may be indexed only once the group is known to
// exist.
bool holds(const ToolGroups& groups, std::size_t group, std::size_t tool) {
  return group < groups.size() && tool < groups[group].size();
}

void post_layout(std::optional<ToolGroups> layout, std::vector<AppAction>& actions) {
  if (layout) actions.push_back(make_action<ActionTag::SetVectorToolLayout>(RecordPayload::of(std::move(*layout))));
}

bool explained_small_button(const char* key, const char* hover_key) {
  const bool clicked = ImGui::SmallButton(std::string(tr(key)).c_str());
  vpanel::hover_text(hover_key);
  return clicked;
}

}  // namespace

std::optional<ToolGroups> swap_tool_groups(ToolGroups groups, std::size_t group, bool with_next) {
  // The neighbour is tested before the swap: the first group has none above, the last none below.
  // With three groups, group 2 and with_next fails because 2 + 1 >= 3.
  if (group >= groups.size() || (with_next ? group + 1 >= groups.size() : group == 0)) return std::nullopt;
  std::swap(groups[group], groups[with_next ? group + 1 : group - 1]);
  return groups;
}

std::optional<ToolGroups> make_tool_primary(ToolGroups groups, std::size_t group, std::size_t tool) {
  if (!holds(groups, group, tool) || tool == 0) return std::nullopt;
  std::swap(groups[group][0], groups[group][tool]);
  return groups;
}

std::optional<ToolGroups> separate_tool(ToolGroups groups, std::size_t group, std::size_t tool) {
  // A tool already alone in its group stays, as taking it out would leave an empty group behind.
  if (!holds(groups, group, tool) || groups[group].size() < 2) return std::nullopt;
  // The id is copied before erase removes it. Separating tool 1 of group 0 in {{4, 7}, {9}} gives
  // {{4}, {7}, {9}}.
  const std::uint8_t id = groups[group][tool];
  groups[group].erase(groups[group].begin() + static_cast<std::ptrdiff_t>(tool));
  groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(group) + 1, std::vector<std::uint8_t>{id});
  return groups;
}

std::optional<ToolGroups> move_tool_to_group_above(ToolGroups groups, std::size_t group, std::size_t tool) {
  if (!holds(groups, group, tool) || group == 0) return std::nullopt;
  const std::uint8_t id = groups[group][tool];
  groups[group].erase(groups[group].begin() + static_cast<std::ptrdiff_t>(tool));
  // The tool is appended before empty groups are erased; erasing first could shift the groups and
  // make group - 1 name another one. {{4}, {7}} with group 1, tool 0 becomes {{4, 7}}.
  groups[group - 1].push_back(id);
  std::erase_if(groups, [](const std::vector<std::uint8_t>& g) { return g.empty(); });
  return groups;
}

void tool_group_header_row(std::size_t group, const ObjectPropertiesSummary& s, std::vector<AppAction>& actions) {
  ImGui::PushID(static_cast<int>(group));
  ImGui::AlignTextToFramePadding();
  ImGui::TextDisabled("%s", tr_args("vpanel.tools.group", {{"number", std::to_string(group + 1)}}).c_str());
  ImGui::SameLine();
  ImGui::BeginDisabled(group == 0);
  if (ImGui::Button(std::string(tr("vpanel.tools.up")).c_str())) post_layout(swap_tool_groups(s.tool_groups, group, false), actions);
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginDisabled(group + 1 >= s.tool_groups.size());
  if (ImGui::Button(std::string(tr("vpanel.tools.down")).c_str())) post_layout(swap_tool_groups(s.tool_groups, group, true), actions);
  ImGui::EndDisabled();
  ImGui::PopID();
}

void tool_group_tool_row(std::uint8_t tool, std::size_t position, std::size_t group, const ObjectPropertiesSummary& s,
                         std::vector<AppAction>& actions) {
  if (group >= s.tool_groups.size()) return;
  const std::vector<std::uint8_t>& members = s.tool_groups[group];
  ImGui::PushID(static_cast<int>(tool));
  if (ImGui::Button(tool_label(tool).c_str())) actions.push_back(make_action<ActionTag::SelectTool>(tool));
  for (const auto& [id, chord] : s.tool_keys) {
    if (id != tool) continue;
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("%s", chord.c_str());
  }
  // position is the tool's place in the whole group, and place 0 is already the primary, so it
  // gets no button.
  if (position > 0) {
    ImGui::SameLine();
    if (explained_small_button("vpanel.tools.make_primary", "vpanel.tools.make_primary.hover"))
      post_layout(make_tool_primary(s.tool_groups, group, position), actions);
  }
  if (members.size() > 1) {
    ImGui::SameLine();
    if (explained_small_button("vpanel.tools.separate", "vpanel.tools.separate.hover"))
      post_layout(separate_tool(s.tool_groups, group, position), actions);
  }
  if (group > 0) {
    ImGui::SameLine();
    if (explained_small_button("vpanel.tools.group_above", "vpanel.tools.group_above.hover"))
      post_layout(move_tool_to_group_above(s.tool_groups, group, position), actions);
  }
  ImGui::PopID();
}

}  // namespace quoril
