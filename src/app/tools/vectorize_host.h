// Image > Vectorize Layer: traces the active raster layer into filled shapes on a new
// graphic layer. Opening reads the layer once, crops it to its visible pixels and keeps a
// small copy that preview workers trace whenever a setting changes (one job at a time, only
// the newest waiting settings kept, superseded results dropped by generation). Apply traces
// the full crop on another worker and adds the result as one undo step: the new layer above
// the source and its objects. Cancel drops the session; its workers finish unseen.
#pragma once

#include <vector>

#include "app/app_parts.h"
#include "ui/commands/app_action.h"
#include "vector/trace/vectorize_session.h"

namespace quoril {

struct App;
class ActionRoutes;
struct VectorizeHostState;

void register_vectorize_routes(ToolsPart& app, ActionRoutes& routes);

void open_vectorize_layer(ToolsPart& app);
void request_vectorize_preview(ToolsPart& app, const VectorizeSettings& settings);
void apply_vectorize_trace(ToolsPart& app, const VectorizeSettings& settings);
void cancel_vectorize_layer(ToolsPart& app);

// A session is open (its window shows) or a trace still runs for one.
bool vectorize_session_open(const ToolsPart& app);
bool vectorize_working(const ToolsPart& app);
// The Vectorize Layer window is on screen (it takes Escape).
bool vectorize_window_shown(const ToolsPart& app);
// Between frames: the full-resolution result first, then the preview. True when something
// arrived.
bool poll_vectorize_work(ToolsPart& app);
// Once a frame: the window, its controls feeding previews, Apply and Cancel.
void vectorize_window_frame(ToolsPart& app, std::vector<AppAction>& actions);

// Waits for the running jobs and takes their results (tests).
void settle_vectorize_work(ToolsPart& app);

}  // namespace quoril
