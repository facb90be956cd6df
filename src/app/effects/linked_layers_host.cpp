#include "app/workspace_state.h"
#include "app/effects/linked_layers_host.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/effects/effects_host.h"
#include "app/effects/effects_mode.h"
#include "app/live_document.h"
#include "canvas/compositor.h"
#include "effects/generated_layers.h"
#include "common/background_priority.h"
#include "document_commands/linked_layers.h"
#include "records/doc_restore_records.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/commands/dispatcher.h"
#include "app/app_gpu.h"

namespace quoril {

// One colour layer's solve on a worker thread; dropping it stops the solve and waits for the
// thread, which sees the stop within milliseconds.
struct ColourSolveJob {
  ColorizeSolveInput input;
  std::optional<TileGrid> result;  // written by the worker before `done`
  std::atomic<bool> done{false};
  std::filesystem::path hold;  // QUORIL_HOLD_COLOUR_SOLVE as the solve began; empty: none
  // Set by Cancel or the drop: the solve gives up (a held one ends its hold) and lands nothing.
  std::atomic<bool> stopped{false};
  std::atomic<std::uint32_t> thousandths{0};
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::thread worker;
  ~ColourSolveJob() {
    stopped.store(true);
    if (worker.joinable()) worker.join();
  }
};

// A solve quicker than this shows no progress line, so a hint on a small canvas never
// flickers the status bar.
constexpr auto kShowSolveProgressAfter = std::chrono::milliseconds(250);
// Past the solve's first steps (the lines read, the hints placed): where a test hold waits.
constexpr std::uint32_t kSolveHeldFrom = 50;

struct LinkedLayersHost {
  const void* document = nullptr;  // the open document the queues and solves belong to
  LinkedLayers state;
  // At most one solve runs per colour layer; the newest request made meanwhile waits for it.
  std::map<std::uint64_t, std::unique_ptr<ColourSolveJob>> running;
  std::map<std::uint64_t, ColorizeSolveInput> waiting;
  // Solves of a document no longer live, finishing unseen.
  std::vector<std::unique_ptr<ColourSolveJob>> dropped;
  std::optional<int> shown_percent;  // the progress line's figure in the last frame asked for
};

namespace {

LinkedLayersHost& linked_host_of(EffectsPart& app) {
  if (!app.linked_layers) app.linked_layers = std::make_shared<LinkedLayersHost>();
  LinkedLayersHost& host = *app.linked_layers;
  if (host.document != app.live.get()) {
    for (auto& [id, job] : host.running) {
      job->stopped.store(true);  // nothing will show what it solves
      host.dropped.push_back(std::move(job));
    }
    host.running.clear();
    host.waiting.clear();
    host.state = LinkedLayers{};
    host.document = app.live.get();
  }
  std::erase_if(host.dropped, [](const auto& job) { return job->done.load(); });
  return host;
}

LinkedLayers& linked_layers_of(EffectsPart& app) { return linked_host_of(app).state; }

void start_colour_solve(LinkedLayersHost& host, ColorizeSolveInput&& input) {
  const std::uint64_t id = input.layer_id;
  if (host.running.contains(id)) {
    host.waiting.insert_or_assign(id, std::move(input));
    return;
  }
  auto job = std::make_unique<ColourSolveJob>();
  job->input = std::move(input);
  // With QUORIL_HOLD_COLOUR_SOLVE naming a file, a solve waits partway through its flood while
  // that file exists: tests look at the window while a solve surely runs, however fast the
  // machine solves. Read here, on the window's thread: a worker reading the environment could race a
  // setenv there.
  if (const char* held = std::getenv("QUORIL_HOLD_COLOUR_SOLVE")) job->hold = held;
  ColourSolveJob* j = job.get();
  job->worker = std::thread([j] {
    lower_this_thread_priority();
    bool held = !j->hold.empty();
    const auto reached = [j, &held](std::uint32_t thousandths) {
      j->thousandths.store(thousandths);
      // Held once the flood is under way: the colour layer's pixels are half solved then, and
      // a Cancel must leave none of them.
      if (!held || thousandths <= kSolveHeldFrom) return;
      held = false;
      std::error_code error;
      while (!j->stopped.load() && std::filesystem::exists(j->hold, error))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    j->result = run_colorize_solve(j->input, ColorizeSolveWatch{&j->stopped, reached});
    j->done.store(true);
  });
  host.running.emplace(id, std::move(job));
}

// The pixels of these layers changed: the panel, their live effects and the canvas follow.
void show_replaced_layers(EffectsPart& app, const LinkedRefreshed& done) {
  LoadedDocument& doc = app.live->content;
  doc.layers_state.change_stamp = draw_layer_change_stamp();  // the panel's thumbnails follow
  for (const auto& [id, cells] : done.layers) {
    if (auto at = layer_index_of(doc.layers_state, id); at && doc.layers_state.layers[*at].live_effects)
      mark_app_layer_effects_dirty(app, id, kEffectPixelsChanged);  // its effects follow the new pixels
    if (cells && app.gpu && app.gpu->compositor)
      mark_tiles_dirty(*app.gpu->compositor, *cells);
    else
      app.canvas_needs_composite = true;
  }
  request_app_redraw(app);
}

// Takes the finished solves (or, with `wait`, every one under way and every waiting request,
// solved here) into the live document.
LinkedRefreshed take_colour_solves(DocumentsPart& app, LinkedLayersHost& host, bool wait) {
  LinkedRefreshed done;
  DocumentLayers& doc = app.live->content.layers_state;
  for (auto it = host.running.begin(); it != host.running.end();) {
    ColourSolveJob& job = *it->second;
    if (!wait && !job.done.load()) {
      ++it;
      continue;
    }
    job.worker.join();
    if (job.result && install_colorize_solve(doc, job.input, std::move(*job.result)))
      done.layers.emplace_back(job.input.layer_id, std::nullopt);
    it = host.running.erase(it);
  }
  for (auto it = host.waiting.begin(); it != host.waiting.end();) {
    if (host.running.contains(it->first)) {
      ++it;
      continue;
    }
    ColorizeSolveInput input = std::move(it->second);
    it = host.waiting.erase(it);
    if (!wait) {
      start_colour_solve(host, std::move(input));
      continue;
    }
    if (auto solved = run_colorize_solve(input); solved && install_colorize_solve(doc, input, std::move(*solved)))
      done.layers.emplace_back(input.layer_id, std::nullopt);
  }
  return done;
}

}  // namespace

bool land_colour_solves(EffectsPart& app) {
  if (!app.live || !app.linked_layers) return false;
  LinkedLayersHost& host = linked_host_of(app);
  const LinkedRefreshed done = take_colour_solves(app, host, false);
  // The status bar's line follows a long solve: a frame when it shows, moves on or goes.
  std::optional<int> percent;
  if (const auto solved = colour_solve_progress(app)) percent = int(std::floor(*solved * 100.0f));
  const bool line_moved = std::exchange(host.shown_percent, percent) != percent;
  if (done.layers.empty()) {
    if (line_moved) request_app_redraw(app);
    return line_moved;
  }
  show_replaced_layers(app, done);
  return true;
}

bool colour_solves_running(const EffectsPart& app) { return app.linked_layers && !app.linked_layers->running.empty(); }

std::optional<float> colour_solve_progress(const EffectsPart& app) {
  if (!app.linked_layers || app.linked_layers->document != app.live.get()) return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  std::optional<float> slowest;
  for (const auto& [id, job] : app.linked_layers->running) {
    if (now - job->started < kShowSolveProgressAfter) continue;
    const float done = float(job->thousandths.load()) / 1000.0f;
    slowest = std::min(slowest.value_or(1.0f), done);
  }
  return slowest;
}

std::optional<CanvasPreparationLine> colour_solve_line(const EffectsPart& app) {
  const auto solved = colour_solve_progress(app);
  if (!solved) return std::nullopt;
  CanvasPreparationLine line;
  line.done = *solved;
  line.text = tr_args("colorize.solve.progress", {{"percent", std::to_string(int(std::floor(line.done * 100.0f)))}});
  line.cancel = true;
  return line;
}

void cancel_colour_solves(EffectsPart& app) {
  if (!app.linked_layers) return;
  LinkedLayersHost& host = *app.linked_layers;
  // The stopped solves finish unseen and are joined once done, so Cancel never waits; each
  // colour layer keeps the colours of its last finished solve until its hints or lines change.
  for (auto& [id, job] : host.running) {
    job->stopped.store(true);
    host.dropped.push_back(std::move(job));
  }
  host.running.clear();
  host.waiting.clear();
  request_app_redraw(app);
}

void resolve_app_linked_layers(EffectsPart& app, bool solve_aside) {
  if (!app.live || !app.store) return;
  LoadedDocument& doc = app.live->content;
  LinkedLayersHost& host = linked_host_of(app);
  LinkedLayers& state = host.state;
  if (solve_aside) {
    (void)land_colour_solves(app);
  } else if (!host.running.empty() || !host.waiting.empty()) {
    const LinkedRefreshed waited = take_colour_solves(app, host, true);
    if (!waited.layers.empty()) show_replaced_layers(app, waited);
  }
  if (state.seen.empty() && state.clone_refresh.empty() && state.colour_solves.empty()) {
    bool linked = false;
    for (const Layer& l : doc.layers_state.layers) linked = linked || l.clone_source || l.colorize;
    if (!linked) return;
  }
  LinkedRefreshContext ctx{doc.layers_state, doc.undo_history.get(), app.store, doc.width, doc.height,
                           app_animation_mode(app),
                           [&app](std::string_view title, std::string_view detail, std::uint8_t level) {
                             show_status(app, tr_error_text(title), tr_error_text(detail), level > 0);
                           }};
  if (solve_aside) ctx.solve_aside = [&host](ColorizeSolveInput&& input) { start_colour_solve(host, std::move(input)); };
  const std::uint64_t revision = doc.layers_state.revision;
  LinkedRefreshed done = resolve_linked_layers(state, ctx);
  if (done.layers.empty() && doc.layers_state.revision == revision) return;
  show_replaced_layers(app, done);
}

void drop_app_linked_work(EffectsPart& app, std::uint64_t layer_id) {
  if (!app.live) return;
  drop_linked_work(linked_layers_of(app), layer_id);
  app.linked_layers->waiting.erase(layer_id);
}

std::vector<std::uint64_t> app_colour_layers_of(DocumentsPart& app, std::uint64_t layer_id) {
  std::vector<std::uint64_t> out;
  if (!app.live) return out;
  for (const Layer& l : app.live->content.layers_state.layers)
    if (l.colorize && l.colorize->data.source_id == layer_id) out.push_back(l.id);
  return out;
}

bool refuse_on_clone_layer(DocumentsPart& app, std::string_view operation) {
  if (!app.live) return false;
  const DocumentLayers& layers = app.live->content.layers_state;
  if (layers.active_layer >= layers.layers.size() || !layers.layers[layers.active_layer].clone_source) return false;
  auto [title, detail] = clone_refusal_status(layers, operation);
  show_status(app, std::move(title), std::move(detail), true);
  return true;
}

bool refuse_on_locked_layer(DocumentsPart& app) {
  if (!app.live) return false;
  const DocumentLayers& layers = app.live->content.layers_state;
  if (layers.active_layer >= layers.layers.size() || !layers.layers[layers.active_layer].locked) return false;
  show_status(app, std::string(tr("status.layer_locked.title")), std::string(tr("status.layer_locked.detail")), true);
  return true;
}

void register_linked_layer_routes(DocumentsPart& app, ActionRoutes& r) {
  DocumentsPart* a = &app;
  using T = ActionTag;
  r.add(action_owner(T::NewCloneLayer), T::NewCloneLayer,
        [a](AppAction&&) { run_layer_command(*a, [](LayerCommandContext& ctx) { create_clone_layer(ctx); }); });
  // The layer's id, or the active layer without one.
  r.add(action_owner(T::BreakCloneLink), T::BreakCloneLink, [a](AppAction&& action) {
    if (!a->live) return;
    const DocumentLayers& layers = a->live->content.layers_state;
    const auto* id = action.get<std::uint64_t>();
    if (!id && layers.active_layer >= layers.layers.size()) return;
    const std::uint64_t layer = id ? *id : layers.layers[layers.active_layer].id;
    run_layer_command(*a, [layer](LayerCommandContext& ctx) { break_clone_link(ctx, layer); });
  });
  // dx in the low 32 bits, dy in the high 32 bits, both signed.
  r.add(action_owner(T::SetCloneOffset), T::SetCloneOffset, [a](AppAction&& action) {
    if (const auto* packed = action.get<std::uint64_t>())
      run_layer_command(*a, [p = *packed](LayerCommandContext& ctx) { set_clone_offset(ctx, p); });
  });
}

}  // namespace quoril
