// The main thread's share of background work at every wake-up of the event loop, so that it
// also happens while no frame is drawn: the time-driven effects of the painting tools (a held
// stroke snapping to a shape, the Liquefy brush repeating while the pen rests), the periodic
// recovery backup, and, when the shell's poll time has come, the polling of background jobs.
//
// Main thread only. Every step returns at once when nothing is due; a Liquefy repeat catches
// up at most four periods per tick however late the tick is.
#pragma once

#include <optional>

#include "app/app_parts.h"
#include "platform/loop_event.h"
#include "tools/tool_id.h"

namespace quoril {

struct App;

// One tick, on the monotonic clock (`now` is that clock's reading; the shell passes its loop's
// clock). With `poll_due` false only the tool effects and the backup run. True when a redraw
// of the main window is due: a held stroke snapped, Liquefy samples were queued, a backup
// started or finished, or a polled job changed what the window shows. `input_read_until`:
// the moment up to which all input has been read (none: now); a held stroke is judged at it,
// since input still waiting behind a busy pass may show the pen moving.
bool background_tick(App& app, bool poll_due, Instant now, std::optional<Instant> input_read_until = std::nullopt);
bool background_tick(App& app, bool poll_due);

// What the held-stroke snap looks at.
struct HeldStrokeState {
  ToolId tool = tool::kBrush;
  bool stroke_in_progress = false;
  bool shape_pending = false;                // a snapped shape is already showing
  std::optional<Instant> resting_since;      // the pen has not moved since; none: not armed
};
HeldStrokeState held_stroke_state(const ToolsPart& app);
// Due once the pen of a painting tool's stroke has rested 0.8 s; a clock that reads earlier
// than the resting time is not due.
bool held_stroke_snap_due(const HeldStrokeState& state, Instant now);

// The Liquefy brush acting on while the pen rests: 60 samples a second on the grid that
// started at the session's next repeat time, at most 4 per call. True when samples were queued.
bool liquefy_hold_repeat(ToolsPart& app, Instant now);

}  // namespace quoril
