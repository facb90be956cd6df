// The command palette's model: the rows it shows for a query (the browse list of starred,
// recent and all commands, or a ranked search), its keyboard rules, and the settings lists
// it keeps (recents, at most 8, newest first; favourites in star order). No drawing here:
// the palette view draws these rows and reports back the chosen id and star toggles.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/commands/catalogue.h"
#include "ui/commands/key_chord.h"

namespace quoril {

struct PaletteRow {
  std::string id;
  std::string title;
  std::optional<std::string> shortcut;
  std::string_view group;
  std::optional<std::string_view> reason;
  bool starred = false;
};

// The rank of one catalogue row for the words of a query (already lower-cased), or none when
// a word matches nowhere: per word 1000 minus its first byte offset in the title, 300 in the
// title or keywords, 120 when its characters occur in order in the title, 60 in title or
// keywords; minus the title's byte length.
std::optional<std::int32_t> palette_score(std::string_view title_lower,
                                          std::string_view keywords_lower,
                                          std::span<const std::string_view> words);

struct PaletteInputs {
  std::string_view query;
  std::span<const std::string> favorites;
  std::span<const std::string> recents;
  std::span<const CommandSpec> specs;
  const CommandContext* context = nullptr;
  const BindingList* bindings = nullptr;
};

// The rows of this frame, in display order.
std::vector<PaletteRow> build_palette_rows(const PaletteInputs& in);
PaletteRow palette_row(const CommandSpec& spec, const PaletteInputs& in, std::string_view group);

// The Quick Access items: each favourite that names a row, in star order.
struct QuickAccessItem {
  std::string id;
  std::string title;
  std::optional<std::string_view> reason;
};

// The shortcuts editor's search: the (already lower-cased) query is found in the lower-cased
// title, the lower-cased shortcut text or the id text as it is; an empty query matches all.
bool shortcut_row_matches(std::string_view title, std::string_view shortcut, std::string_view id,
                          std::string_view query_lower);

struct PaletteState {
  std::string query;
  std::size_t selected = 0;
  bool open = false;
  bool focus_request = false;
  // The query changed (or the palette opened): once the rows of the new query are built, the
  // highlight moves to the first row that can run.
  bool pick_default = false;
};

// The row Enter runs when the user has not moved the highlight: the first that can run now,
// else the first row.
std::size_t default_palette_selection(std::span<const PaletteRow> rows);
// Applies a pending default pick to the rows built for the current query.
void settle_palette_selection(PaletteState& state, std::span<const PaletteRow> rows);

// Opening: an empty query, the first row selected, focus asked for.
void open_palette(PaletteState& state);

// The keys of one frame (each at most once), and what they did.
struct PaletteKeys {
  bool down = false;
  bool up = false;
  bool enter = false;  // only counts while the search field has the keyboard focus
  bool escape = false;
  bool query_changed = false;
};
struct PaletteKeyResult {
  std::optional<std::string> chosen;
  bool close = false;
  bool selection_moved = false;
};
PaletteKeyResult apply_palette_keys(PaletteState& state, std::span<const PaletteRow> rows,
                                    const PaletteKeys& keys);

// Layout figures of the palette window, in points.
float palette_field_width(float available_width);
float palette_list_height(float available_height);

// Running a row by id: the id moves to the front of the recents (no copies, at most 8).
void record_recent_command(std::vector<std::string>& recents, std::string_view id);
// Starring: the first copy is removed, or the id appended.
void toggle_favorite(std::vector<std::string>& favorites, std::string_view id);

// What running a command by id needs of the App.
class CommandRunHost {
 public:
  virtual ~CommandRunHost() = default;
  // An interaction, a modal dialog, a pending operation or export.
  virtual bool modal_state_active() const = 0;
  virtual const CommandContext& command_context() const = 0;
  virtual std::vector<std::string>& command_recents() = 0;
  virtual void save_settings_or_notify() = 0;
  virtual void flush_pending_layer_region() = 0;
  virtual void run_command(const CommandId& id) = 0;
  virtual void execute_action(AppAction action) = 0;
};

enum class RunByIdResult : std::uint8_t { Ran, Gated, UnknownId, Unavailable };
RunByIdResult run_command_by_id(CommandRunHost& host, std::span<const CommandSpec> specs,
                                std::string_view id);

}  // namespace quoril
