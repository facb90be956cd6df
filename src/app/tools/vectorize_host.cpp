#include "app/workspace_state.h"
#include "app/tools/vectorize_host.h"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "app/app.h"
#include "app/book/book_host.h"
#include "app/canvas/canvas_view_input.h"
#include "app/effects/linked_layers_host.h"
#include "app/ui_access.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "canvas/layer_pixels.h"
#include "book/book_state.h"
#include "common/channel.h"
#include "common/pixel_resize.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/vectorize_window.h"
#include "ui/gui/gui_renderer.h"
#include "ui/gui/ui_context.h"
#include "vector/trace/trace_resample.h"
#include "app/effects/filter_host.h"

namespace quoril {

// The session's records live in the named namespace: the host state that holds them is
// declared outside this file.
using TracePixels = std::shared_ptr<const std::vector<std::uint8_t>>;

struct PreviewTraceResult {
  std::vector<std::uint8_t> pixels;
  TraceSettings settings;
  std::uint64_t generation = 0;
  std::size_t width = 0, height = 0;
  std::uint32_t shape_count = 0;
};

// Which document a session belongs to: the front tab's id, or the Book page while a Book
// is open.
struct TraceDocumentIdentity {
  std::uint64_t id = 0;
  bool book = false;
  std::uint64_t page = 0;
  bool operator==(const TraceDocumentIdentity&) const = default;
};

struct VectorizeSession {
  bool preview_running = false;
  std::uint64_t running_generation = 0;
  std::optional<TraceSettings> pending;
  std::uint64_t generation = 0;
  TraceDocumentIdentity source;
  std::optional<Receiver<std::vector<TracedShape>>> apply_receiver;
  std::optional<Receiver<PreviewTraceResult>> preview_receiver;
  std::optional<TraceSettings> shown;
  TracePixels snapshot, preview_pixels;
  std::uint64_t layer_id = 0;
  std::size_t crop_x = 0, crop_y = 0, crop_width = 0, crop_height = 0;
  std::size_t preview_width = 0, preview_height = 0;
  float preview_factor = 1.0f;
};

struct VectorizeHostState {
  std::optional<VectorizeSession> session;
  VectorizeSettings window;  // the window's record; window state Closed hides it
  UiTexture preview_texture;
  std::uint32_t preview_shapes = 0;
  bool preview_busy = false, apply_busy = false;
  // Workers are joined, never left running past the host: a trace at quit would use the
  // pool while the process tears down. A cancelled session's worker keeps running unseen
  // until it ends; it is joined once it says it is done.
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers;
  // A full trace that arrived while a filter dialog held the document: applied once it
  // closes, so the user's Apply is not lost (Cancel of a new session drops it).
  struct HeldResult {
    VectorizeSession session;
    std::vector<TracedShape> shapes;
  };
  std::optional<HeldResult> held;

  VectorizeHostState() { window.window = VectorizeWindowState::Closed; }
  ~VectorizeHostState() {
    session.reset();  // receivers gone: the workers' sends fail and they end
    for (Worker& w : workers) {
      if (w.thread.joinable()) w.thread.join();
    }
  }
};

namespace {

VectorizeHostState& vectorize_host_of(ToolsPart& app) {
  if (!app.vectorize) app.vectorize = std::make_shared<VectorizeHostState>();
  return *app.vectorize;
}

TraceDocumentIdentity trace_document_identity(const BookPart& app) {
  if (app.book_open) {
    const BookState* book = open_book(app);
    if (!book || book->active_page >= book->pages.size()) return {};
    return {0, true, book->pages[book->active_page].id};
  }
  if (app.active_tab >= app.tabs.size()) return {};
  return {app.tabs[app.active_tab].id, false, 0};
}

void close_vectorize_window(VectorizeHostState& h) {
  h.window.window = VectorizeWindowState::Closed;
  h.preview_texture = UiTexture{};
  h.preview_busy = h.apply_busy = false;
}

// Joins the workers that have finished; joining them then takes no time.
void reap_trace_workers(VectorizeHostState& h) {
  std::erase_if(h.workers, [](VectorizeHostState::Worker& w) {
    if (!w.done->load(std::memory_order_acquire)) return false;
    if (w.thread.joinable()) w.thread.join();
    return true;
  });
}

template <class Body>
bool start_trace_worker(VectorizeHostState& h, Body body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread t([body = std::move(body), done]() mutable {
      body();
      done->store(true, std::memory_order_release);
    });
    h.workers.push_back({std::move(t), std::move(done)});
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void start_preview_trace(ToolsPart& app, const TraceSettings& settings) {
  VectorizeHostState& h = vectorize_host_of(app);
  if (!h.session) return;
  VectorizeSession& s = *h.session;
  if (s.preview_running) {
    s.pending = settings;
    return;
  }
  ++s.generation;
  s.preview_running = true;
  s.running_generation = s.generation;
  auto [sender, receiver] = make_channel<PreviewTraceResult>();
  s.preview_receiver = std::move(receiver);
  h.preview_busy = true;
  const bool started = start_trace_worker(h, [sender = std::move(sender), settings, pixels = s.preview_pixels,
                                        w = s.preview_width, ht = s.preview_height, generation = s.generation] {
    try {
      const auto shapes = trace_image(*pixels, w, ht, settings);
      PreviewTraceResult result{render_trace_preview(shapes, w, ht), settings, generation, w, ht,
                                std::uint32_t(shapes.size())};
      (void)sender.send(std::move(result));
    } catch (...) {
      // A failed trace sends nothing: the host sees the channel close and moves on.
    }
  });
  if (!started) s.preview_receiver.reset();
}

}  // namespace

void request_vectorize_preview(ToolsPart& app, const VectorizeSettings& settings) {
  VectorizeHostState& h = vectorize_host_of(app);
  if (!h.session) return;
  const TraceSettings t = vectorize_trace_settings(settings, h.session->preview_factor);
  if (h.session->shown && same_trace_settings(*h.session->shown, t)) return;
  start_preview_trace(app, t);
}

void open_vectorize_layer(ToolsPart& app) {
  if (!app.live || !app.store) return;
  if (app_animation_mode(app)) {
    show_notice(app, std::string(tr("vectorize.animation.title")), std::string(tr("vectorize.animation.text")));
    return;
  }
  if (filter_dialog_open(app)) return;
  settle_canvas_paint(app);
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  if (layers.layers.empty() || layers.active_layer >= layers.layers.size()) return;
  const Layer& layer = layers.layers[layers.active_layer];
  if (!layer_is_plain(layer)) {
    show_notice(app, std::string(tr("vectorize.needs_raster.title")), std::string(tr("vectorize.needs_raster.text")));
    return;
  }
  auto pixels = read_layer_pixels(*app.store, CanvasSize{doc.width, doc.height}, layer.tiles);
  if (!pixels) {
    show_notice(app, std::string(tr("vectorize.title")), std::string(tr("vectorize.unreadable")));
    return;
  }
  unpremultiply_linear_pixels(*pixels);
  const auto crop = find_trace_crop(*pixels, doc.width, doc.height);
  if (!crop) {
    show_notice(app, std::string(tr("vectorize.nothing.title")), std::string(tr("vectorize.nothing.empty_layer")));
    return;
  }
  auto snapshot = std::make_shared<const std::vector<std::uint8_t>>(copy_trace_crop(*pixels, doc.width, *crop));
  pixels->clear();
  pixels->shrink_to_fit();  // an 8k canvas is 256 MB: only the crop stays
  TracePreviewImage preview = prepare_trace_preview_image(*snapshot, crop->width, crop->height);

  VectorizeHostState& h = vectorize_host_of(app);
  VectorizeSession s;
  s.source = trace_document_identity(app);
  s.snapshot = std::move(snapshot);
  s.preview_width = preview.width;
  s.preview_height = preview.height;
  s.preview_factor = preview.factor;
  s.preview_pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(preview.pixels));
  s.layer_id = layer.id;
  s.crop_x = crop->x, s.crop_y = crop->y, s.crop_width = crop->width, s.crop_height = crop->height;
  h.session = std::move(s);
  h.preview_texture = UiTexture{};
  h.apply_busy = false;
  reap_trace_workers(h);
  request_vectorize_preview(app, VectorizeSettings{});
  if (h.window.window == VectorizeWindowState::Closed) h.window = VectorizeSettings{};
  request_app_redraw(app);
}

void apply_vectorize_trace(ToolsPart& app, const VectorizeSettings& settings) {
  VectorizeHostState& h = vectorize_host_of(app);
  if (!h.session) {
    close_vectorize_window(h);
    return;
  }
  VectorizeSession& s = *h.session;
  if (s.apply_receiver) return;
  if (!(trace_document_identity(app) == s.source)) {
    show_notice(app, std::string(tr("vectorize.other_document.title")), std::string(tr("vectorize.other_document.text")));
    return;
  }
  const TraceSettings t = vectorize_trace_settings(settings, 1.0f);
  auto [sender, receiver] = make_channel<std::vector<TracedShape>>();
  s.apply_receiver = std::move(receiver);
  const bool started = start_trace_worker(h, [sender = std::move(sender), t, pixels = s.snapshot, w = s.crop_width,
                                        ht = s.crop_height] {
    try {
      (void)sender.send(trace_image(*pixels, w, ht, t));
    } catch (...) {
      // Nothing sent: "Vectorize failed" follows when the channel closes.
    }
  });
  if (!started) s.apply_receiver.reset();
  h.apply_busy = started;
  request_app_redraw(app);
}

void cancel_vectorize_layer(ToolsPart& app) {
  VectorizeHostState& h = vectorize_host_of(app);
  h.session.reset();
  h.held.reset();
  close_vectorize_window(h);
  request_app_redraw(app);
}

bool vectorize_session_open(const ToolsPart& app) { return app.vectorize && app.vectorize->session.has_value(); }

bool vectorize_window_shown(const ToolsPart& app) {
  return app.vectorize && app.vectorize->window.window != VectorizeWindowState::Closed;
}

bool vectorize_working(const ToolsPart& app) {
  if (!app.vectorize) return false;
  const VectorizeHostState& h = *app.vectorize;
  return h.held || (h.session && (h.session->apply_receiver || h.session->preview_receiver));
}

namespace {

std::uint64_t next_free_trace_object_id(const DocumentsPart& app) {
  std::uint64_t next = std::max<std::uint64_t>(app.live->content.next_object_id, 1);
  for (const Layer& layer : app.live->content.layers_state.layers) {
    if (!layer.graphic) continue;
    walk_vector_tree(layer.graphic->nodes, [&](const VectorNode& node, std::span<const std::size_t>) {
      if (node.id() >= next && node.id() < kLastVectorId) next = node.id() + 1;
      return true;
    });
  }
  return next;
}

void add_traced_layer(CanvasPart& app, const VectorizeSession& s, const std::vector<TracedShape>& shapes) {
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  std::optional<std::uint64_t> source_index;
  for (std::uint64_t i = 0; i < layers.layers.size(); ++i) {
    if (layers.layers[i].id == s.layer_id) {
      source_index = i;
      break;
    }
  }
  if (!source_index) {
    show_notice(app, std::string(tr("vectorize.layer_gone.title")), std::string(tr("vectorize.layer_gone.text")));
    return;
  }
  if (shapes.empty()) {
    show_notice(app, std::string(tr("vectorize.nothing.title")), std::string(tr("vectorize.nothing.no_shapes")));
    return;
  }
  std::uint64_t next_id = next_free_trace_object_id(app);
  if (next_id > kLastVectorId - shapes.size()) {
    show_notice(app, std::string(tr("vectorize.cannot_create.title")), kNoUnusedObjectIds);
    return;
  }
  // The document's anchor budget holds for traces as for any new object.
  constexpr std::uint64_t kDocumentAnchors = 67108864;
  std::uint64_t existing = 0, traced = 0;
  for (const Layer& layer : layers.layers) {
    if (!layer.graphic) continue;
    walk_vector_tree(layer.graphic->nodes, [&](const VectorNode& node, std::span<const std::size_t>) {
      if (const VectorObject* o = node.object())
        for (const SubPath& sp : o->subpaths) existing += sp.anchors.size();
      return true;
    });
  }
  for (const TracedShape& shape : shapes)
    for (const SubPath& sp : shape.paths) traced += sp.anchors.size();
  if (existing + traced > kDocumentAnchors) {
    const std::uint64_t left = existing >= kDocumentAnchors ? 0 : kDocumentAnchors - existing;
    show_notice(app, std::string(tr("vectorize.cannot_create.title")),
                tr_args("vectorize.too_many_anchors", {{"traced", std::to_string(traced)}, {"left", std::to_string(left)},
                                                       {"limit", std::to_string(kDocumentAnchors)}}));
    return;
  }
  const std::string source_name = layers.layers[*source_index].name;
  settle_canvas_paint(app);
  TracedObjects objects = traced_shapes_to_objects(shapes, float(s.crop_x), float(s.crop_y), next_id);
  UndoHistory& history = *doc.undo_history;
  begin_undo_group(history);
  select_single_layer(layers, *source_index);
  const std::uint64_t index = add_graphic_layer(layers);
  push_undo_entry(history, LayerAddedEntry{index, layers.layers[index].id});
  set_layer_name(layers, index, fmt::format("Trace of {}", source_name));
  (void)commit_vector_artwork(layers, history, index, std::move(objects.nodes), app.store, doc.width, doc.height);
  end_undo_group(history);
  doc.next_object_id = next_id;
  app.canvas_needs_composite = true;
}

void apply_traced_result(BookPart& app, const VectorizeSession& s, const std::vector<TracedShape>& shapes) {
  if (!(trace_document_identity(app) == s.source)) {
    show_notice(app, std::string(tr("vectorize.not_applied.title")), std::string(tr("vectorize.not_applied.text")));
    return;
  }
  add_traced_layer(app, s, shapes);
}

bool poll_vectorize_apply(BookPart& app, VectorizeHostState& h) {
  if (h.held && app.live && !filter_dialog_open(app)) {
    const auto held = std::exchange(h.held, std::nullopt);
    apply_traced_result(app, held->session, held->shapes);
    request_app_redraw(app);
    return true;
  }
  if (!h.session || !h.session->apply_receiver) return false;
  auto got = h.session->apply_receiver->try_recv();
  if (!got && got.error() == ChannelError::Empty) return false;
  VectorizeSession s = std::move(*h.session);
  h.session.reset();
  close_vectorize_window(h);
  if (!got) {
    show_notice(app, std::string(tr("vectorize.failed.title")), std::string(tr("vectorize.failed.text")));
  } else if (app.live && filter_dialog_open(app)) {
    h.held = VectorizeHostState::HeldResult{std::move(s), std::move(*got)};
  } else if (app.live) {
    apply_traced_result(app, s, *got);
  }
  reap_trace_workers(h);
  request_app_redraw(app);
  return true;
}

bool poll_vectorize_preview(ToolsPart& app, VectorizeHostState& h) {
  if (!h.session || !h.session->preview_receiver) return false;
  VectorizeSession& s = *h.session;
  auto got = s.preview_receiver->try_recv();
  if (!got && got.error() == ChannelError::Empty) return false;
  s.preview_receiver.reset();
  const bool was_running = s.preview_running;
  s.preview_running = false;
  std::optional<TraceSettings> pending = std::exchange(s.pending, std::nullopt);
  if (got && was_running && got->generation == s.running_generation && got->generation == s.generation) {
    s.shown = got->settings;
    if (h.preview_texture) {
      h.preview_texture.update(std::uint32_t(got->width), std::uint32_t(got->height), got->pixels);
    } else {
      h.preview_texture = make_ui_texture(app, std::uint32_t(got->width), std::uint32_t(got->height), got->pixels);
    }
    h.preview_shapes = got->shape_count;
  }
  if (pending) {
    start_preview_trace(app, *pending);
  } else {
    h.preview_busy = false;
  }
  request_app_redraw(app);
  return true;
}

}  // namespace

bool poll_vectorize_work(ToolsPart& app) {
  if (!app.vectorize) return false;
  VectorizeHostState& h = *app.vectorize;
  const bool applied = poll_vectorize_apply(app, h);
  const bool previewed = poll_vectorize_preview(app, h);
  reap_trace_workers(h);
  return applied || previewed;
}

void settle_vectorize_work(ToolsPart& app) {
  // Waits for the workers only: a result held back by a filter dialog stays held.
  auto running = [&] {
    return app.vectorize && app.vectorize->session &&
           (app.vectorize->session->apply_receiver || app.vectorize->session->preview_receiver);
  };
  while (running()) {
    if (!poll_vectorize_work(app)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  (void)poll_vectorize_work(app);  // a held result whose guard has cleared
}

void vectorize_window_frame(ToolsPart& app, std::vector<AppAction>& actions) {
  (void)actions;
  if (!app.vectorize) return;
  VectorizeHostState& h = *app.vectorize;
  if (h.window.window == VectorizeWindowState::Closed) return;
  VectorizeWindowFields fields{h.window.colors,    h.window.detail,      h.window.smoothing,   h.window.speckle,
                               h.window.threshold, h.window.colour_mode, h.window.ignore_white};
  VectorizeWindowView view;
  if (h.preview_texture) {
    view.preview = VectorizePreviewPicture{h.preview_texture.id(), h.preview_texture.width(),
                                           h.preview_texture.height(), h.preview_shapes};
  }
  view.preview_busy = h.preview_busy;
  view.apply_busy = h.apply_busy;
  UiContext* ui = ui_host_context(app);
  if (!ui) return;
  const VectorizeWindowVerdict verdict = vectorize_window(*ui, fields, view);
  h.window.colors = fields.colors, h.window.detail = fields.detail, h.window.smoothing = fields.smoothing;
  h.window.speckle = fields.speckle, h.window.threshold = fields.threshold;
  h.window.colour_mode = fields.colour_mode, h.window.ignore_white = fields.ignore_white;
  const double now =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (verdict == VectorizeWindowVerdict::Changed) h.window.window = VectorizeWindowState::Changed;
  if (h.window.window == VectorizeWindowState::Changed && now - h.window.last_request_time > kVectorizeRequestInterval) {
    h.window.window = VectorizeWindowState::Open;
    h.window.last_request_time = now;
    request_vectorize_preview(app, h.window);
  } else if (h.window.window == VectorizeWindowState::Changed) {
    ui->repaint().request_after(std::chrono::milliseconds(80));  // the held-back request goes out without more input
  }
  if (verdict == VectorizeWindowVerdict::Apply) apply_vectorize_trace(app, h.window);
  if (verdict == VectorizeWindowVerdict::Cancel) cancel_vectorize_layer(app);
  if (h.preview_busy || h.apply_busy) request_app_redraw(app);
}

void register_vectorize_routes(ToolsPart& app, ActionRoutes& routes) {
  ToolsPart* a = &app;
  routes.add(action_owner(ActionTag::VectorizeLayer), ActionTag::VectorizeLayer,
             [a](AppAction&&) { open_vectorize_layer(*a); });
  // The window drives its session directly; these tags reach the same steps from the
  // command table: a preview of the window's settings, Apply and Cancel.
  routes.add(action_owner(ActionTag::OpenVectorizeDialog), ActionTag::OpenVectorizeDialog,
             [a](AppAction&&) { request_vectorize_preview(*a, vectorize_host_of(*a).window); });
  routes.add(action_owner(ActionTag::ApplyVectorizeTrace), ActionTag::ApplyVectorizeTrace,
             [a](AppAction&&) { apply_vectorize_trace(*a, vectorize_host_of(*a).window); });
  routes.add(action_owner(ActionTag::SetVectorizeIgnoreWhite), ActionTag::SetVectorizeIgnoreWhite,
             [a](AppAction&&) { cancel_vectorize_layer(*a); });
}

}  // namespace quoril
