// The action dispatcher: every AppAction runs through execute_action, which refuses what the
// App's modal states forbid (seven guards, in a fixed order), settles queued paint input and
// the pending selection snapshot, then hands the action to the route its owner registered.
//
// Each owning subsystem registers one route per tag it owns (ActionRoutes::add checks the
// owner and refuses a second route); fill_missing_routes gives the tags whose owner has not
// landed yet a stand-in that says so, so a complete table is the rule and an unrouted tag
// is a bug a test catches, never a crash with unsaved work.
//
// execute_action is re-entrant: a route may run further actions through the same dispatcher
// (DropLayerOnLayer, vector commands), and each nested call passes every guard again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "ui/commands/app_action.h"

namespace quoril {

// What the dispatcher reads of the App and asks of it; the App implements it, tests fake it.
class DispatchHost {
 public:
  virtual ~DispatchHost() = default;

  // The modal states, each only tested for presence.
  virtual bool quit_wait() const = 0;
  virtual bool pressure_calibration_open() const = 0;
  // A filter dialog kind is set or one of the filter preview slots holds a preview.
  virtual bool filter_dialog_open() const = 0;
  virtual bool layer_effects_editor_open() const = 0;
  // interaction_in_progress, a stroke under way, or pointer samples still queued.
  virtual bool canvas_interaction() const = 0;
  // A native file panel request is pending or an export waits for confirmation.
  virtual bool save_or_export_confirmation_pending() const = 0;
  virtual bool book_page_export_running() const = 0;
  virtual bool book_open() const = 0;
  // Work on the live document runs on a worker (a canvas resize): the document is held until
  // it lands or is cancelled.
  virtual bool document_work_running() const { return false; }
  // A Fill Bucket job runs on its worker; settling the paint input would wait for it.
  virtual bool fill_running() const { return false; }

  // Work of the guards and of the steps before the chain.
  virtual void show_notice(std::string_view title, std::string_view body) = 0;
  virtual void save_book() = 0;
  virtual void choose_book_save_path() = 0;
  virtual void request_book_close() = 0;
  virtual void commit_filter_preview_and_close_dialog() = 0;
  virtual void process_paint_input() = 0;
  // Before an action that adjusts an open transform session: the queued input, without
  // settling the session it adjusts.
  virtual void process_input_keeping_sessions() { process_paint_input(); }
  // Commits a pending selection-state snapshot (nothing when none is pending).
  virtual void commit_pending_selection_state() = 0;
  virtual void commit_pending_edits() = 0;

  // Frame drain.
  virtual bool tile_fault_recorded() = 0;
  virtual void handle_tile_fault() = 0;

  // A tag reached the end of the chain with no route: logged, the action dropped.
  virtual void unrouted_action(ActionTag tag) = 0;
};

using ActionRoute = std::function<void(AppAction&&)>;

class ActionRoutes {
 public:
  // Registers the route of one tag. The owner named must be the tag's owner in
  // actions.def and the tag must not have a route yet (both are internal rules).
  void add(ActionOwner owner, ActionTag tag, ActionRoute route);
  // The same route for several tags of one owner.
  void add(ActionOwner owner, std::initializer_list<ActionTag> tags, const ActionRoute& route);

  bool has(ActionTag tag) const { return static_cast<bool>(routes_[index(tag)]); }
  int registrations(ActionTag tag) const { return counts_[index(tag)]; }
  const ActionRoute& route(ActionTag tag) const { return routes_[index(tag)]; }

  // Gives every tag without a route the route `make(tag)` builds; returns how many.
  std::size_t fill_missing(const std::function<ActionRoute(ActionTag)>& make);

 private:
  static std::size_t index(ActionTag t) { return static_cast<std::size_t>(t); }
  std::array<ActionRoute, kActionCount> routes_;
  std::array<std::uint8_t, kActionCount> counts_{};
};

// The stand-in route of a tag whose owner has not landed: shows `show_status` a line that
// names the command and says it is not available yet.
ActionRoute not_available_route(ActionTag tag,
                                std::function<void(std::string_view title,
                                                   std::string_view detail)> show_status);

struct ActionDispatcher {
  DispatchHost* host = nullptr;
  ActionRoutes routes;
};

void execute_action(ActionDispatcher& dispatcher, AppAction action);

enum class DrainEnd : std::uint8_t { Complete, TileFault, CalibrationClosed };

// The per-frame drain: runs the frame's actions in order; after each one a recorded tile
// fault drops the rest and runs fault handling; when the pressure calibration was open at
// the start, ApplyPressureCalibration or CancelPressureCalibration ends the drain.
DrainEnd drain_frame_actions(ActionDispatcher& dispatcher, std::vector<AppAction> actions);

}  // namespace quoril
