// The static table of the 133 vector commands: id ("vector.blend", also the locale key of
// its title), menu category (an English name that identifies it, not shown), search keywords, the requirement that says when it may run and
// the action it builds. Menus, bindings, the catalogue and the executor reach vector
// commands only through it. Row order is meaningful: lookups take the first row of an id.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ui/commands/app_action.h"

namespace quoril {

struct VectorCommandRow {
  enum class RowPayload : std::uint8_t { None, U8, U8x2, U8x3, U32F32 };

  std::string_view id;
  std::string_view category;
  std::string_view keywords;
  std::uint8_t requirement = 1;  // VectorRequirement 0..19
  ActionTag tag = ActionTag::VectorCommand;
  RowPayload payload = RowPayload::None;
  std::uint8_t bytes[3] = {0, 0, 0};
};

struct VectorSelectionSummary {
  std::uint64_t selected_objects = 0;
  std::uint64_t selected_anchors = 0;
  bool book_open = false;
  bool document_open = false;
  bool has_group = false;
  bool has_clip_group = false;
  bool has_linked_clone = false;
  bool has_symbol_instance = false;
  bool has_compound_path = false;
  bool has_visible_stroke = false;
  bool has_editable_text = false;
  bool isolation_active = false;
  bool clipboard_ready = true;
  bool has_previous_selection = false;
  bool has_advanced_object = false;
};

std::span<const VectorCommandRow> vector_command_rows();
// The row's title in the interface language.
std::string_view vector_command_title(const VectorCommandRow& row);
const VectorCommandRow* find_vector_command(std::string_view id);
// The action a row builds; always the same for a row.
AppAction vector_row_action(const VectorCommandRow& row);
// None when the requirement holds, else the reason in the interface language ("Select a group").
std::optional<std::string_view> vector_requirement_reason(std::uint8_t requirement,
                                                          const VectorSelectionSummary& s);

}  // namespace quoril
