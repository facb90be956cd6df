#include "ui/commands/palette_model.h"

#include <algorithm>
#include <set>

#include "ui/commands/localisation.h"
#include "ui/commands/unicode_text.h"

namespace quoril {

namespace {

constexpr std::size_t kMaxRecents = 8;

bool chars_in_order(std::string_view hay, std::string_view needle) {
  std::size_t pos = 0;
  for (char c : needle) {
    pos = hay.find(c, pos);
    if (pos == std::string_view::npos) return false;
    ++pos;
  }
  return true;
}

// The browse list groups the rest of the catalogue in this category order.
constexpr CommandCategory kBrowseOrder[] = {
    CommandCategory::File,   CommandCategory::Edit,   CommandCategory::Selection,
    CommandCategory::Layer,  CommandCategory::Filter, CommandCategory::Object,
    CommandCategory::Path,   CommandCategory::View,   CommandCategory::Tools,
    CommandCategory::Panels, CommandCategory::Workspace, CommandCategory::Animation,
    CommandCategory::App};

int browse_rank(CommandCategory c) {
  for (int i = 0; i < 13; ++i) {
    if (kBrowseOrder[i] == c) return i;
  }
  return 13;
}

// A row shows no chord that a press would spend on another command.
std::optional<std::string> shortcut_of(const CommandSpec& spec, const BindingList* bindings, bool vector_mode) {
  const auto* id = std::get_if<CommandId>(&spec.action);
  if (id == nullptr || bindings == nullptr) return std::nullopt;
  const Binding* b = find_binding(*bindings, *id);
  if (b == nullptr || !b->chord.is_chord() || !chord_in_force(*bindings, *b, vector_mode)) return std::nullopt;
  return format_key_chord(b->chord);
}

}  // namespace

std::optional<std::int32_t> palette_score(std::string_view t, std::string_view k,
                                          std::span<const std::string_view> words) {
  std::string h;
  h.reserve(t.size() + 1 + k.size());
  h.append(t).append(" ").append(k);
  std::int32_t score = 0;
  for (std::string_view w : words) {
    if (const std::size_t at = t.find(w); at != std::string_view::npos) {
      score += 1000 - static_cast<std::int32_t>(std::min<std::size_t>(at, 1 << 20));
    } else if (h.find(w) != std::string::npos) {
      score += 300;
    } else if (chars_in_order(t, w)) {
      score += 120;
    } else if (chars_in_order(h, w)) {
      score += 60;
    } else {
      return std::nullopt;
    }
  }
  return score - static_cast<std::int32_t>(std::min<std::size_t>(t.size(), 1 << 20));
}

PaletteRow palette_row(const CommandSpec& spec, const PaletteInputs& in, std::string_view group) {
  PaletteRow row;
  row.id = std::string(spec.id);
  row.title = std::string(spec.title);
  row.shortcut = shortcut_of(spec, in.bindings, in.context != nullptr && in.context->mode == DocumentMode::Vector);
  row.group = group;
  if (in.context != nullptr) row.reason = action_unavailable_reason(spec, *in.context);
  row.starred = std::find(in.favorites.begin(), in.favorites.end(), spec.id) != in.favorites.end();
  return row;
}

std::vector<PaletteRow> build_palette_rows(const PaletteInputs& in) {
  const std::string q = to_lower_text(trim_white_space(in.query));
  std::vector<PaletteRow> rows;
  if (q.empty()) {
    std::set<std::string_view> listed;
    auto add_list = [&](std::span<const std::string> ids, std::string_view group) {
      for (const std::string& id : ids) {
        const CommandSpec* spec = find_command_spec(in.specs, id);
        if (spec == nullptr || !listed.insert(spec->id).second) continue;
        rows.push_back(palette_row(*spec, in, group));
      }
    };
    add_list(in.favorites, tr("palette.favorites"));
    add_list(in.recents, tr("palette.recent"));
    std::vector<const CommandSpec*> rest;
    for (const CommandSpec& s : in.specs) {
      if (!listed.contains(s.id)) rest.push_back(&s);
    }
    std::stable_sort(rest.begin(), rest.end(), [](const CommandSpec* a, const CommandSpec* b) {
      return browse_rank(a->category) < browse_rank(b->category);
    });
    for (const CommandSpec* s : rest) rows.push_back(palette_row(*s, in, category_label(s->category)));
    return rows;
  }
  const std::vector<std::string_view> words = split_white_space(q);
  struct Scored {
    std::int32_t score;
    const CommandSpec* spec;
  };
  std::vector<Scored> matches;
  for (const CommandSpec& s : in.specs) {
    const std::string t = to_lower_text(s.title);
    const std::string k = to_lower_text(s.keywords);
    if (auto score = palette_score(t, k, words)) matches.push_back({*score, &s});
  }
  std::stable_sort(matches.begin(), matches.end(),
                   [](const Scored& a, const Scored& b) { return a.score > b.score; });
  rows.reserve(matches.size());
  for (const Scored& m : matches) rows.push_back(palette_row(*m.spec, in, category_label(m.spec->category)));
  return rows;
}

bool shortcut_row_matches(std::string_view title, std::string_view shortcut, std::string_view id,
                          std::string_view query_lower) {
  if (query_lower.empty()) return true;
  return to_lower_text(title).find(query_lower) != std::string::npos ||
         to_lower_text(shortcut).find(query_lower) != std::string::npos ||
         id.find(query_lower) != std::string_view::npos;
}

void open_palette(PaletteState& state) {
  state.open = true;
  state.focus_request = true;
  state.query.clear();
  state.selected = 0;
  state.pick_default = true;
}

std::size_t default_palette_selection(std::span<const PaletteRow> rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].reason) return i;
  }
  return 0;
}

void settle_palette_selection(PaletteState& state, std::span<const PaletteRow> rows) {
  if (!state.pick_default) return;
  state.selected = default_palette_selection(rows);
  state.pick_default = false;
}

PaletteKeyResult apply_palette_keys(PaletteState& state, std::span<const PaletteRow> rows,
                                    const PaletteKeys& keys) {
  PaletteKeyResult result;
  if (keys.query_changed) {
    state.selected = 0;
    state.pick_default = true;
  }
  if (keys.escape) result.close = true;
  if (!rows.empty()) {
    const std::size_t before = state.selected;
    if (keys.down) state.selected = std::min(state.selected + 1, rows.size() - 1);
    if (keys.up && state.selected > 0) --state.selected;
    result.selection_moved = state.selected != before;
    if (keys.enter && state.selected < rows.size() && !rows[state.selected].reason) {
      result.chosen = rows[state.selected].id;
    }
  }
  return result;
}

float palette_field_width(float w) { return std::min(std::max(w - 32.0f, 0.0f), 520.0f); }
float palette_list_height(float h) { return std::clamp(h - 160.0f, 60.0f, 360.0f); }

void record_recent_command(std::vector<std::string>& recents, std::string_view id) {
  std::erase(recents, id);
  recents.insert(recents.begin(), std::string(id));
  if (recents.size() > kMaxRecents) recents.resize(kMaxRecents);
}

void toggle_favorite(std::vector<std::string>& favorites, std::string_view id) {
  if (auto it = std::find(favorites.begin(), favorites.end(), id); it != favorites.end()) {
    favorites.erase(it);
  } else {
    favorites.emplace_back(id);
  }
}

RunByIdResult run_command_by_id(CommandRunHost& host, std::span<const CommandSpec> specs,
                                std::string_view id) {
  if (host.modal_state_active()) return RunByIdResult::Gated;
  const CommandSpec* spec = find_command_spec(specs, id);
  if (spec == nullptr) return RunByIdResult::UnknownId;
  if (action_unavailable_reason(*spec, host.command_context())) return RunByIdResult::Unavailable;
  record_recent_command(host.command_recents(), spec->id);
  host.save_settings_or_notify();
  if (const auto* command = std::get_if<CommandId>(&spec->action)) {
    host.flush_pending_layer_region();
    host.run_command(*command);
  } else {
    host.execute_action(clone_app_action(std::get<AppAction>(spec->action)));
  }
  return RunByIdResult::Ran;
}

}  // namespace quoril
