#include "app/animation/animation_export_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <thread>
#include <variant>

#include "animation/audio/audio_decode.h"
#include "animation/camera_keys.h"
#include "animation/frame_cels.h"
#include "animation/channel_eval.h"
#include "common/process_values.h"
#include "io/animation/camera_view.h"
#include "app/animation/animation_host.h"
#include "app/animation/audio_player.h"
#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/documents/file_panels.h"
#include "app/documents/pending_replace.h"
#include "app/live_document.h"
#include "app/animation/timeline_host.h"
#include "canvas/cpu/compositor_inputs.h"
#include "canvas/cpu/reference_composite.h"
#include "canvas/tile_readback.h"
#include "common/memory_guard.h"
#include "common/pixel_resize.h"
#include "common/system_error.h"
#include "common/utf8_lossy.h"
#include "document/canvas_raster.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "io/raster/document_export.h"
#include "platform/window.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "tiles/tile_blob.h"
#include "tools/transform/transform_pass.h"

namespace quoril {

namespace fs = std::filesystem;

// A frame made on a worker: the whole picture, or only the cells that differ from the frame
// before it in the run (the rest is that frame's, which the main thread holds).
struct CellPatch {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};
struct MadeFrame {
  std::vector<std::uint8_t> whole;  // empty: `patches` go over the frame before
  std::vector<CellPatch> patches;
};

// The job (frames still to render) and the worker (still encoding after the last frame).
struct AnimationExportRun {
  AnimationExportFormat format = AnimationExportFormat::Gif;
  AnimationExportSpec spec;  // handed to the worker
  // The worker before the sender: the sender goes first when the run is dropped, closing the
  // channel, so the worker's join never waits on it.
  std::optional<ExportWorkerHandle> worker;
  std::optional<FrameSender> sender;
  std::vector<std::uint8_t> pending;  // a frame the full channel refused, sent first
  bool job = true;                    // frames remain to be rendered
  bool cancelled = false;
  std::uint32_t start = 0, end = 0, cursor = 0, step = 1, frame_before = 0;
  std::uint32_t canvas_w = 0, canvas_h = 0;
  std::uint64_t tab_id = 0;  // the exported document's tab
  AnimationExportFilter filter = AnimationExportFilter::Smooth;
  std::string progress;
  float fraction = 0.0f;
  // Frames composited ahead on worker threads, in frame order from `cursor`: the document as
  // it stood when the first frame was taken (its tiles read back to the CPU then), shared by
  // the workers, so neither the playhead nor an edit made meanwhile reaches the export.
  std::shared_ptr<const Timeline> timeline;
  std::shared_ptr<const DocumentLayers> layers;
  decltype(AnimationInputs::ghost_placements) ghost_shift{};
  std::deque<std::future<std::expected<MadeFrame, std::string>>> ahead;
  std::vector<std::uint8_t> last;  // the frame taken last, which the next one's changed cells go over
  std::uint32_t ahead_cursor = 0;  // the next frame to start
  std::uint32_t workers = 1;
};

namespace {

constexpr std::uint32_t kMaxExportEndFrame = 9999;

std::atomic<std::uint64_t> export_composites{0};

// An export's outcome goes to the status bar and stays at the timeline bar's end until the next.
void export_status(AnimationPart& app, std::string text, bool warning) {
  animation_host(app).export_status = text;
  show_status(app, std::move(text), {}, warning);
}

std::string shown_name(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
  if (name.empty() || utf8_lossy(bytes) != name) return "animation";
  return name;
}

bool export_allowed(AnimationPart& app) {
  return timeline_active(app) && app.live->content.timeline.frame_count >= 2 && !animation_export_running(app);
}

// Playback stops and every open edit lands in the layers before the first frame is taken.
bool settle_for_export(AnimationPart& app) {
  stop_playback(app);
  if (!finish_pending_edits(app)) return false;
  settle_canvas_paint(app);
  request_app_redraw(app);
  return true;
}

void end_job(App& app, AnimationExportRun& run) {
  run.job = false;
  run.sender.reset();  // closes the channel: the worker finishes or sees a short stream
  run.pending.clear();
  // The frame to return to is the exported document's, not that of a document switched to.
  if (timeline_active(app) && current_tab_id(app) == run.tab_id) go_to_frame(app, run.frame_before);
  request_app_redraw(app);
}

void fail_job(App& app, AnimationExportRun& run, const std::string& message) {
  if (run.worker) run.worker->cancel();
  run.cancelled = true;
  end_job(app, run);
  export_status(app, fmt::format("{} {}", tr("dialog.export.failed"), tr_error_text(message)), true);
  show_notice(app, std::string(tr("anim_export.failed_title")), tr_error_text(message));
}

AnimationWritten* written_of(ExportWorkerResult& r) { return std::get_if<AnimationWritten>(&r); }

void start_worker(AnimationExportRun& run) {
  auto [sender, receiver] = make_frame_channel();
  run.sender.emplace(std::move(sender));
  run.worker.emplace(spawn_export_worker(run.spec, std::move(receiver)));
}

// The document's sound where it falls on frames first..last: none without an audio track,
// with a muted one or when the trimmed sound plays outside the range. The player's decoded
// samples are shared when it holds this track's; else the track is decoded now (the export
// waits for it).
std::expected<std::optional<ExportAudioSource>, std::string> prepare_export_audio(const Timeline& t,
                                                                                 const AudioPlayer& player,
                                                                                 std::uint32_t first,
                                                                                 std::uint32_t last) {
  if (!t.audio || t.audio->muted) return std::nullopt;
  const AudioTrack& track = *t.audio;
  const auto* embedded = std::get_if<EmbeddedAudio>(&track.source);
  const auto* linked = std::get_if<LinkedAudio>(&track.source);
  if ((!embedded || !embedded->bytes) && (!linked || linked->path.empty())) return std::nullopt;
  std::optional<DecodedAudio> decoded;
  if (player.decoded && player.source_key == audio_source_key(track)) {
    decoded = *player.decoded;
  } else {
    std::vector<std::uint8_t> read_bytes;
    std::span<const std::uint8_t> bytes;
    std::string hint;
    if (embedded && embedded->bytes) {
      bytes = *embedded->bytes;
      hint = audio_extension_hint(embedded->name);
    } else {
      auto read = read_audio_file(linked->path);
      if (!read) return std::unexpected(read.error());
      read_bytes = std::move(*read);
      bytes = read_bytes;
      hint = audio_extension_hint(linked->path);
    }
    auto fresh = decode_audio(bytes, hint);
    if (!fresh) return std::unexpected(fresh.error());
    decoded = std::move(*fresh);
  }
  ExportAudioSource source;
  source.samples = decoded->samples;
  source.sample_rate = decoded->sample_rate;
  source.channels = decoded->channels;
  source.start_frame = track.start_frame;
  source.trim_start = track.trim_start;
  source.trim_end = track.trim_end;
  source.volume = track.gain;
  source.fps = std::max<std::uint32_t>(t.frame_rate, 1);
  if (!audio_overlaps_range(source, first, last)) return std::nullopt;
  return source;
}

// The AAC track's samples from the range's first frame, placed, trimmed and gained.
std::expected<ExportAudio, std::string> embedded_export_audio(const ExportAudioSource& source, std::uint32_t first,
                                                              std::uint32_t last) {
  auto span = plan_audio_export_span(source, first, last);
  if (!span) return std::unexpected(span.error());
  // Leading silence is rendered too; past four decode budgets it would not fit in memory.
  auto samples = render_audio_span(*span, 4 * kMaxDecodedAudioValues);
  if (!samples) return std::unexpected(samples.error());
  return ExportAudio{std::make_shared<const std::vector<float>>(std::move(*samples)), span->sample_rate, span->channels};
}

// The camera at `frame` when the document has camera keys (a channel without keys stands at
// its default).
std::optional<CameraView> camera_at(const Timeline& t, std::uint32_t frame) {
  bool keyed = false;
  std::array<float, kCameraChannels> values = kCameraChannelDefaults;
  for (std::size_t c = 0; c < kCameraChannels; ++c) {
    if (auto v = evaluate_channel(t.camera.channels[c], frame)) {
      values[c] = *v;
      keyed = true;
    }
  }
  if (!keyed) return std::nullopt;
  return CameraView{values[0], values[1], values[2], values[3]};
}

// The current frame, composited on the CPU as the image export does, with the keyed
// opacities and layer placements the canvas shows on this frame.
std::expected<std::vector<std::uint8_t>, std::string> render_current_frame(AnimationPart& app) {
  const LoadedDocument& doc = app.live->content;
  return composite_animation_frame(doc.layers_state, app.store, timeline_composite_inputs(app), doc.width, doc.height);
}

// Whether a cell's pixels depend only on what the layers hold at that cell, so a frame can be
// the one before it with its changed cells composited again: no keyed placement or camera
// moves the picture, no layer effect or adjustment layer reaches past a cell, and every keyed
// opacity is the same on both frames.
bool cells_stand_alone(const DocumentLayers& layers, const AnimationInputs& now, const AnimationInputs& before,
                       const Timeline& t, std::uint32_t frame, std::uint32_t previous) {
  if (now.any_transform_keys || now.keyed_opacity != before.keyed_opacity) return false;
  if (camera_at(t, frame) || camera_at(t, previous)) return false;
  return std::ranges::none_of(layers.layers, [](const Layer& l) { return l.live_effects || l.adjustment; });
}

// The cells whose tiles differ between the two frames' layers, as runs along each row of tiles
// (first column, row, last column, row).
std::vector<std::array<std::uint64_t, 4>> changed_cell_runs(const DocumentLayers& before, const DocumentLayers& now) {
  std::vector<std::array<std::uint64_t, 4>> runs;
  const std::uint64_t across = std::max<std::uint64_t>(now.tiles_across, 1);
  const std::vector<std::uint64_t> cells = changed_cells(layer_tile_ids(before), now);
  for (const std::uint64_t cell : cells) {
    const std::uint64_t x = cell % across, y = cell / across;
    if (!runs.empty() && runs.back()[1] == y && runs.back()[2] + 1 == x) runs.back()[2] = x;
    else runs.push_back({x, y, x, y});
  }
  return runs;
}

// One frame of the document as the run took it, composited on the CPU as the image export
// does, with the keyed opacities, layer placements and camera of that frame. Runs on a worker:
// it reads only the run's shared snapshot and keeps the tiles it makes in a store of its own.
// Given the frame before it in the run, only the cells that changed since are composited.
std::expected<MadeFrame, std::string> render_frame(std::shared_ptr<const Timeline> snapshot,
                                                   std::shared_ptr<const DocumentLayers> layers,
                                                   decltype(AnimationInputs::ghost_placements) ghost_shift,
                                                   std::uint32_t frame, std::optional<std::uint32_t> previous,
                                                   std::uint32_t width, std::uint32_t height) {
  // A held frame (on twos every second one) is the frame before again: nothing to composite.
  if (previous && frame_repeats(*snapshot, *layers, frame, *previous)) return MadeFrame{};
  export_composites.fetch_add(1, std::memory_order_relaxed);
  const DocumentLayers shown = layers_at_frame(*snapshot, *layers, frame);
  Timeline at = *snapshot;  // shares the cels' tiles; only the frame differs
  at.current_frame = frame;
  AnimationInputs in;
  fill_animation_inputs(in, at, width, height);
  in.ghost_placements = ghost_shift;
  MadeFrame made;
  if (previous) {
    Timeline was = *snapshot;
    was.current_frame = *previous;
    AnimationInputs before;
    fill_animation_inputs(before, was, width, height);
    if (cells_stand_alone(shown, in, before, at, frame, *previous)) {
      const DocumentLayers earlier = layers_at_frame(*snapshot, *layers, *previous);
      for (const auto& run : changed_cell_runs(earlier, shown)) {
        auto pixels = composite_document_cells(shown, width, height, 0, run, &in);
        if (!pixels) return std::unexpected(pixels.error());
        CellPatch patch;
        patch.x = static_cast<std::uint32_t>(run[0] * kTileSize);
        patch.y = static_cast<std::uint32_t>(run[1] * kTileSize);
        patch.width = std::min<std::uint32_t>(width - patch.x, static_cast<std::uint32_t>((run[2] - run[0] + 1) * kTileSize));
        patch.height = std::min<std::uint32_t>(height - patch.y, kTileSize);
        patch.rgba = std::move(*pixels);
        made.patches.push_back(std::move(patch));
      }
      return made;
    }
  }
  auto pixels = composite_animation_frame(shown, make_tile_store(nullptr, 64), &in, width, height);
  if (!pixels) return std::unexpected(pixels.error());
  if (auto camera = camera_at(at, frame)) *pixels = render_animation_frame(*pixels, width, height, *camera);
  made.whole = std::move(*pixels);
  return made;
}

// The frame a worker made, over the frame before it when it holds only changed cells.
std::vector<std::uint8_t> take_made_frame(MadeFrame made, std::vector<std::uint8_t>& last, std::uint32_t width) {
  if (made.whole.empty()) {
    for (const CellPatch& p : made.patches)
      for (std::uint32_t r = 0; r < p.height; ++r)
        std::memcpy(last.data() + (std::size_t{p.y + r} * width + p.x) * 4, p.rgba.data() + std::size_t{r} * p.width * 4,
                    std::size_t{p.width} * 4);
  } else {
    last = std::move(made.whole);
  }
  return last;
}

// The threads that composite frames ahead: the cores this process may run on (the encoder
// runs beside them), fewer when the frames in flight would not fit in memory.
std::uint32_t export_workers(std::uint32_t width, std::uint32_t height) {
  std::uint32_t workers = std::clamp(usable_cores(), 1u, 8u);
  const std::uint64_t frame_bytes = std::uint64_t{width} * height * 4;
  while (workers > 1 && !allocation_may_succeed(frame_bytes * 4 * workers)) --workers;
  return workers;
}

// Keeps the workers busy on the frames after the one awaited; the first call takes the
// snapshot. False when the tiles could not be read back.
std::expected<void, std::string> fill_frames_ahead(App& app, AnimationExportRun& run) {
  if (!run.timeline) {
    if (auto synced = sync_all_tiles_to_cpu(*app.store); !synced) return std::unexpected(synced.error().message());
    const LoadedDocument& doc = app.live->content;
    run.timeline = std::make_shared<const Timeline>(doc.timeline);
    run.layers = std::make_shared<const DocumentLayers>(doc.layers_state);
    if (const AnimationInputs* in = timeline_composite_inputs(app)) run.ghost_shift = in->ghost_placements;
    run.workers = export_workers(run.canvas_w, run.canvas_h);
    run.ahead_cursor = run.cursor;
  }
  while (run.ahead.size() < run.workers && run.ahead_cursor <= run.end) {
    // The first frame of a pass is made whole; each after it from the frame before.
    const std::optional<std::uint32_t> previous =
        run.ahead_cursor == run.start ? std::nullopt : std::optional<std::uint32_t>(run.ahead_cursor - run.step);
    run.ahead.push_back(std::async(std::launch::async, render_frame, run.timeline, run.layers, run.ghost_shift,
                                   run.ahead_cursor, previous, run.canvas_w, run.canvas_h));
    run.ahead_cursor += run.step;
  }
  return {};
}

}  // namespace

bool animation_export_running(const AnimationPart& app) { return app.animation_export != nullptr; }

std::optional<std::string> animation_export_progress(const AnimationPart& app) {
  if (!app.animation_export) return std::nullopt;
  return app.animation_export->progress;
}

float animation_export_fraction(const AnimationPart& app) { return app.animation_export ? app.animation_export->fraction : 0.0f; }

std::uint64_t animation_export_composites() { return export_composites.load(std::memory_order_relaxed); }

namespace {

// The file dialog names the kind of file in the interface language.
std::string_view animation_filter_key(AnimationExportFormat format) {
  switch (format) {
    case AnimationExportFormat::Gif: return "anim_export.filter.gif";
    case AnimationExportFormat::Mp4: return "anim_export.filter.mp4";
    case AnimationExportFormat::Apng: return "anim_export.filter.apng";
    case AnimationExportFormat::PngSequence: break;
  }
  return "anim_export.filter.png_sequence";
}

}  // namespace

void choose_animation_export_destination(AnimationPart& app, AnimationExportFormat format) {
  if (!export_allowed(app)) return;
  if (!settle_for_export(app)) return;
  const AnimationFormatInfo info = animation_format_info(format);
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Save;
  request.title = std::string(tr("menu.export_animation"));
  request.filters = {{std::string(tr(animation_filter_key(format))), {std::string(info.extension)}}};
  request.file_name = std::string(info.default_name);
  const fs::path* path = app.live->path ? &*app.live->path : nullptr;
  if (path && path->has_parent_path() && path->parent_path() != *path) request.folder = path->parent_path();
  if (!request.folder) request.folder = documents_folder();
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  if (show_file_panel(app, PendingFileDialog::Purpose::ExportAnimation, current_tab_id(app), request))
    app.file_dialog->export_format = static_cast<std::uint8_t>(format);
}

void export_animation_to(AnimationPart& app, AnimationExportFormat format, fs::path chosen) {
  if (!export_allowed(app)) return;
  const std::string extension = fmt::format(".{}", animation_format_info(format).extension);
  std::string lower = chosen.extension().string();
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (lower != extension) chosen += extension;  // checked again below as `renamed`
  auto destination = inspect_animation_destination(chosen, format);
  if (!destination) {
    show_notice(app, std::string(tr("anim_export.notice_title")),
                tr_args("anim_export.inspect_failed", {{"error", tr_error_text(destination.error())}}));
    return;
  }
  const bool renamed = lower != extension;
  const bool occupied = std::holds_alternative<AnimationExportDestination::ExistingFile>(destination->kind) ||
                        (std::holds_alternative<AnimationExportDestination::PngSequenceFamily>(destination->kind) &&
                         !std::get<AnimationExportDestination::PngSequenceFamily>(destination->kind).files.empty());
  // The save panel asked about the name it showed; anything else there is asked here.
  const PendingReplace::Kind kind = format == AnimationExportFormat::Gif   ? PendingReplace::Kind::AnimationGif
                                    : format == AnimationExportFormat::Mp4 ? PendingReplace::Kind::AnimationMp4
                                    : format == AnimationExportFormat::Apng ? PendingReplace::Kind::AnimationApng
                                                                            : PendingReplace::Kind::AnimationPngSequence;
  if (occupied && (format == AnimationExportFormat::PngSequence || renamed)) {
    app_pending_replace(app) = PendingReplace{kind, chosen};
    request_app_redraw(app);
    return;
  }
  start_animation_export(app, format, std::move(chosen));
}

void start_animation_export(AnimationPart& app, AnimationExportFormat format, fs::path path) {
  if (!export_allowed(app)) return;
  if (!settle_for_export(app)) return;
  const auto notice = [&](std::string_view key) {
    show_notice(app, std::string(tr("anim_export.notice_title")), std::string(tr(key)));
  };
  const Timeline& t = app.live->content.timeline;
  const std::uint32_t last = t.frame_count > 0 ? t.frame_count - 1 : 0;
  std::uint32_t start = 0, end = last;
  if (t.loop_range) {
    start = std::min(t.loop_range->first, last);
    end = std::min(t.loop_range->second, last);
  }
  if (end > kMaxExportEndFrame) return notice("anim_export.range_outside");
  if (end < start) return notice("anim_export.range_invalid");
  if (t.frame_rate < 1 || t.frame_rate > 60) return notice("anim_export.rate_invalid");
  auto destination = inspect_animation_destination(path, format);
  if (!destination) {
    show_notice(app, std::string(tr("anim_export.notice_title")),
                tr_args("anim_export.inspect_failed", {{"error", tr_error_text(destination.error())}}));
    return;
  }
  const AnimationExportSettings options = app.settings.anim_export.value_or(AnimationExportSettings{});
  const LoadedDocument& doc = app.live->content;
  const AnimationFrameSize asked = requested_export_size(doc.width, doc.height, options.scale_pct);
  const AnimationFrameSize size = clamp_animation_export_size(asked.width, asked.height, format);
  if (size != asked) {
    const std::string_view which = format == AnimationExportFormat::Gif   ? "gif"
                                   : format == AnimationExportFormat::Mp4 ? "mp4"
                                                                          : "png";
    show_notice(app, std::string(tr("anim_export.smaller_title")),
                tr_args("anim_export.smaller_body",
                        {{"width", std::to_string(size.width)},
                         {"height", std::to_string(size.height)},
                         {"asked_width", std::to_string(asked.width)},
                         {"asked_height", std::to_string(asked.height)},
                         {"reason", tr(fmt::format("anim_export.reason_{}", which))},
                         {"advice", which == "png" ? std::string_view() : tr(fmt::format("anim_export.advice_{}", which))}}));
  }
  // An output this large could not be held in memory several times over (frames wait in the
  // channel, and APNG keeps the previous one): refused before the system runs out.
  const std::uint64_t frame_bytes = std::uint64_t{size.width} * size.height * 4;
  if (!allocation_may_succeed(frame_bytes * 6)) {
    show_notice(app, std::string(tr("anim_export.notice_title")),
                tr_args("anim_export.too_large", {{"width", std::to_string(size.width)},
                                                  {"height", std::to_string(size.height)}}));
    return;
  }

  // GIF and APNG carry no sound; a PNG sequence has no container for it, so its sound goes
  // into a WAV beside it, as an MP4's does when asked.
  std::optional<ExportAudio> audio;
  std::optional<WavSidecarPlan> sidecar;
  const bool takes_audio = format == AnimationExportFormat::Mp4 || format == AnimationExportFormat::PngSequence;
  if (takes_audio && options.audio != AnimationExportAudio::Off) {
    const auto audio_notice = [&](const std::string& text) {
      show_notice(app, std::string(tr("anim_export.audio_title")), tr_error_text(text));
    };
    auto prepared = prepare_export_audio(t, animation_host(app).audio, start, end);
    if (!prepared) return audio_notice(prepared.error());
    if (*prepared && format == AnimationExportFormat::Mp4 && options.audio == AnimationExportAudio::Embedded) {
      auto embedded = embedded_export_audio(**prepared, start, end);
      if (!embedded) return audio_notice(embedded.error());
      audio = std::move(*embedded);
    } else if (*prepared) {
      auto span = plan_audio_export_span(**prepared, start, end);
      if (!span) return audio_notice(span.error());
      auto plan = plan_wav_sidecar(std::move(*span), path);
      if (!plan) return audio_notice(plan.error());
      sidecar = std::move(*plan);
    }
  }

  auto run = std::make_shared<AnimationExportRun>();
  run->format = format;
  run->step = std::clamp<std::uint32_t>(options.step == 0 ? 1 : options.step, 1, 8);
  run->start = start;
  run->end = end;
  run->cursor = start;
  run->frame_before = t.current_frame;
  run->canvas_w = doc.width;
  run->canvas_h = doc.height;
  run->tab_id = current_tab_id(app);
  run->filter = options.filter;
  const std::uint32_t in_range = end - start + 1;
  run->spec.format = format;
  run->spec.destination = std::move(*destination);
  run->spec.first_frame = start;
  run->spec.frame_count = in_range;
  run->spec.fps = t.frame_rate;
  run->spec.step = run->step;
  run->spec.width = size.width;
  run->spec.height = size.height;
  run->spec.audio = std::move(audio);
  run->spec.sidecar = std::move(sidecar);
  start_worker(*run);
  run->progress = tr("anim_export.starting");
  app.animation_export = std::move(run);
  request_app_redraw(app);
}

bool pump_animation_export(App& app) {
  if (!app.animation_export) return false;
  AnimationExportRun& run = *app.animation_export;
  if (run.job) {
    if (!timeline_active(app)) {
      cancel_animation_export(app, "");
      return true;
    }
    // Frames of another document must not land in this export.
    if (current_tab_id(app) != run.tab_id) {
      cancel_animation_export(app, tr("anim_export.reason_document_switched"));
      return true;
    }
    const std::uint32_t total = (run.end - run.start) / run.step + 1;
    const std::uint32_t index = (run.cursor - run.start) / run.step + 1;
    if (!run.pending.empty()) {
      const FrameSendOutcome sent = run.sender->try_send(run.pending);
      if (sent == FrameSendOutcome::Disconnected) end_job(app, run);
      request_app_redraw(app);
      return true;
    }
    if (run.cursor > run.end) {
      end_job(app, run);
      run.progress = tr("anim_export.encoding");
      return true;
    }
    const auto failed = [&](const std::string& error) {
      fail_job(app, run,
               tr_args("anim_export.read_failed",
                       {{"index", std::to_string(index)}, {"total", std::to_string(total)}, {"error", tr_error_text(error)}}));
      return true;
    };
    // The canvas may have been resized meanwhile; its frames no longer fit the export.
    if (app.live->content.width != run.canvas_w || app.live->content.height != run.canvas_h)
      return failed(std::string(tr("anim_export.reason_canvas_resized")));
    std::expected<std::vector<std::uint8_t>, std::string> frame;
    if (!app.live->content.timeline.channel_tracks.empty()) {
      // Keyed adjustment values are set on the layers frame by frame: such a document is
      // composited frame by frame at the playhead.
      const Timeline& t = app.live->content.timeline;
      if (run.cursor != run.start && !run.last.empty() &&
          frame_repeats(t, app.live->content.layers_state, run.cursor, run.cursor - run.step)) {
        frame = run.last;
      } else {
        go_to_frame(app, run.cursor);
        export_composites.fetch_add(1, std::memory_order_relaxed);
        frame = render_current_frame(app);
        if (frame)
          if (auto camera = camera_at(app.live->content.timeline, run.cursor))
            *frame = render_animation_frame(*frame, run.canvas_w, run.canvas_h, *camera);
        if (frame) run.last = *frame;
      }
    } else {
      if (auto filled = fill_frames_ahead(app, run); !filled) return failed(filled.error());
      // The window keeps drawing while the frame is made; it is taken at a later redraw.
      if (run.ahead.front().wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
        request_app_redraw(app);
        return true;
      }
      auto made = run.ahead.front().get();
      run.ahead.pop_front();
      if (made) frame = take_made_frame(std::move(*made), run.last, run.canvas_w);
      else frame = std::unexpected(made.error());
    }
    if (!frame) return failed(frame.error());
    if (run.spec.width != run.canvas_w || run.spec.height != run.canvas_h) {
      Rgba8Buffer resized = run.filter == AnimationExportFilter::Sharp
                                ? resample_rgba_nearest(*frame, run.canvas_w, run.canvas_h, run.spec.width, run.spec.height)
                                : resample_rgba(*frame, run.canvas_w, run.canvas_h, run.spec.width, run.spec.height);
      frame->assign(resized.begin(), resized.end());
    }
    run.progress = tr_args("anim_export.exporting_frame", {{"index", std::to_string(index)}, {"total", std::to_string(total)}});
    run.fraction = static_cast<float>(index) / static_cast<float>(total);
    const FrameSendOutcome sent = run.sender->try_send(*frame);
    if (sent == FrameSendOutcome::Full) run.pending = std::move(*frame);
    if (sent == FrameSendOutcome::Disconnected) {
      end_job(app, run);
      return true;
    }
    run.cursor += run.step;
    if (run.cursor > run.end && run.pending.empty()) {
      end_job(app, run);
      run.progress = tr("anim_export.encoding");
    }
    request_app_redraw(app);
    return true;
  }
  // The worker encodes the last frames and publishes; its result is collected once.
  if (run.worker && !run.worker->finished()) return false;
  std::shared_ptr<AnimationExportRun> done = std::move(app.animation_export);
  ExportWorkerResult result = done->worker ? done->worker->join() : ExportWorkerResult{ExportStreamEnded{}};
  request_app_redraw(app);
  if (AnimationWritten* written = written_of(result)) {
    if (done->cancelled) return true;
    if (written->sidecar_name)
      export_status(app, tr_args("anim_export.exported_with_sidecar",
                               {{"name", shown_name(written->path)}, {"sidecar", *written->sidecar_name}}), false);
    else
      export_status(app, tr_args("anim_export.exported", {{"name", shown_name(written->path)}}), false);
    note_export_finished(app, written->path);
    return true;
  }
  if (std::holds_alternative<ExportStreamEnded>(result)) {
    if (!done->cancelled) {
      export_status(app, std::string(tr("anim_export.stream_ended_status")), true);
      show_notice(app, std::string(tr("anim_export.failed_title")), std::string(tr("anim_export.stream_ended")));
    }
    return true;
  }
  const std::string& message = std::get<ExportFailed>(result).message;
  export_status(app, fmt::format("{} {}", tr("dialog.export.failed"), tr_error_text(message)), true);
  show_notice(app, std::string(tr("anim_export.failed_title")),
              tr_args("anim_export.encoder_failed", {{"error", tr_error_text(message)}}));
  return true;
}

void cancel_animation_export(App& app, std::string_view reason) {
  if (!app.animation_export) return;
  AnimationExportRun& run = *app.animation_export;
  // Cancelling also reaches a worker that is still encoding after the last frame: it checks
  // the flag before it publishes, under the same lock.
  run.cancelled = true;
  if (run.worker) run.worker->cancel();
  if (run.job) end_job(app, run);
  if (!run.worker) app.animation_export.reset();
  export_status(app, reason.empty() ? std::string(tr("anim_export.canceled_plain"))
                                    : tr_args("anim_export.canceled", {{"reason", reason}}),
                false);
  request_app_redraw(app);
}

namespace {

// The open panel for an audio file: the formats the decoder reads, starting beside the
// document when it has a file.
FileDialogRequest audio_open_request(const DocumentsPart& app, std::string_view title_key) {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Open;
  request.title = std::string(tr(title_key));
  request.filters = {{std::string(tr("anim_audio.filter_formats")), {"wav", "mp3", "ogg", "flac", "m4a", "aac", "mp4"}}};
  const fs::path* path = app.live && app.live->path ? &*app.live->path : nullptr;
  if (path && path->has_parent_path() && path->parent_path() != *path) request.folder = path->parent_path();
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  return request;
}

const std::optional<AudioTrack>& live_audio(const DocumentsPart& app) { return app.live->content.timeline.audio; }

}  // namespace

void import_audio_command(DocumentsPart& app) {
  if (!timeline_active(app)) return;
  show_file_panel(app, PendingFileDialog::Purpose::ImportAudio, current_tab_id(app),
                  audio_open_request(app, "anim_audio.panel_title"));
}

bool same_audio_path(const fs::path& a, const fs::path& b) {
  const auto parts = [](const fs::path& p) {
    std::vector<fs::path> out;
    for (const fs::path& part : p)
      if (!part.empty() && part != ".") out.push_back(part);
    return out;
  };
  return parts(a) == parts(b);
}

std::string embedded_audio_extension(const std::string& name) {
  std::string ext = audio_extension_hint(fs::path(name));
  return ext.empty() ? std::string("wav") : ext;
}

void relink_audio_command(DocumentsPart& app) {
  if (!timeline_active(app) || !live_audio(app)) return;
  show_file_panel(app, PendingFileDialog::Purpose::RelinkAudio, current_tab_id(app),
                  audio_open_request(app, "anim_audio.relink_title"));
}

void relink_audio_to(AnimationPart& app, const fs::path& path) {
  if (!timeline_active(app) || !live_audio(app)) return;
  const AudioTrack& now = *live_audio(app);
  const auto* linked = std::get_if<LinkedAudio>(&now.source);
  if (linked && !linked->path.empty() && same_audio_path(linked->path, path)) return;
  // Placement and level stay; an embedded track gives its bytes up for the link.
  AudioTrack track = now;
  track.source = LinkedAudio{path.string()};
  set_timeline_audio(app, std::move(track));
}

void set_audio_embedded(AnimationPart& app, bool embed) {
  if (!timeline_active(app) || !live_audio(app)) return;
  const AudioTrack& now = *live_audio(app);
  const auto* linked = std::get_if<LinkedAudio>(&now.source);
  const auto* embedded = std::get_if<EmbeddedAudio>(&now.source);
  if ((linked && !linked->path.empty()) != embed) return;  // already where it was asked to be
  if (!embed) {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.title = std::string(tr("anim_audio.save_title"));
    const std::string name = embedded ? embedded->name : std::string();
    request.filters = {{std::string(tr("anim_audio.filter_file")), {embedded_audio_extension(name)}}};
    request.file_name = name;
    const fs::path* doc = app.live->path ? &*app.live->path : nullptr;
    if (doc && doc->has_parent_path() && doc->parent_path() != *doc) request.folder = doc->parent_path();
    if (!request.folder) request.folder = documents_folder();
    request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
    show_file_panel(app, PendingFileDialog::Purpose::UnembedAudio, current_tab_id(app), request);
    return;
  }
  const fs::path path(linked->path);
  auto bytes = read_audio_file(path);
  if (!bytes) {
    show_notice(app, std::string(tr("anim_audio.embed_title")), tr_error_text(bytes.error()));
    return;
  }
  AudioTrack track = now;
  const auto stem = path.filename().u8string();
  const auto whole = path.u8string();
  const auto& shown = stem.empty() ? whole : stem;
  track.source = EmbeddedAudio{utf8_lossy({reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size()}),
                               std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes))};
  set_timeline_audio(app, std::move(track));
}

void unembed_audio_to(AnimationPart& app, const fs::path& path) {
  if (!timeline_active(app) || !live_audio(app)) return;
  const AudioTrack& now = *live_audio(app);
  const auto* embedded = std::get_if<EmbeddedAudio>(&now.source);
  if (!embedded || !embedded->bytes) return;  // linked meanwhile: nothing to write
  const std::shared_ptr<const std::vector<std::uint8_t>> bytes = embedded->bytes;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool written = file != nullptr;
  int error = file ? 0 : errno;
  if (file) {
    if (!bytes->empty() && std::fwrite(bytes->data(), 1, bytes->size(), file) != bytes->size()) {
      written = false;
      error = errno;
    }
    if (std::fclose(file) != 0 && written) {
      written = false;
      error = errno;
    }
  }
  if (!written) {
    show_notice(app, std::string(tr("anim_audio.save_failed_title")),
                tr_args("anim_audio.save_failed", {{"path", path.string()}, {"error", system_error_text(error)}}));
    return;
  }
  AudioTrack track = now;
  track.source = LinkedAudio{path.string()};
  // The file is on disk now, whatever the transaction does: the user is told which way it went.
  const std::string title(tr("anim_audio.saved_unchanged_title"));
  const std::string body = tr_args("anim_audio.saved_unchanged", {{"path", path.string()}});
  set_timeline_audio(app, std::move(track), &title, &body);
}

void import_audio_from(AnimationPart& app, const fs::path& path) {
  if (!timeline_active(app)) return;
  auto bytes = read_audio_file(path);
  auto refuse = [&](const std::string& why) {
    show_notice(app, std::string(tr("anim_audio.import_failed")), why);
  };
  if (!bytes) return refuse(tr_error_text(bytes.error()));
  // Decoded once here so a file that cannot play is refused now, not at the export.
  if (auto decoded = decode_audio(*bytes, audio_extension_hint(path)); !decoded)
    return refuse(fmt::format("{}: {}", shown_name(path), tr_error_text(decoded.error())));
  AudioTrack track;
  track.source = EmbeddedAudio{path.filename().string(), std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes))};
  set_timeline_audio(app, std::move(track));
  show_status(app, tr_args("anim_audio.imported", {{"name", shown_name(path)}}), {}, false);
}

void register_animation_export_routes(App& app, ActionRoutes& routes) {
  App* a = &app;
  routes.add(ActionOwner::Animation, ActionTag::ExportAnimation, [a](AppAction&& action) {
    const auto* format = action.get<std::uint8_t>();
    if (!format || *format > 3) return;
    AnimationHostState& h = animation_host(*a);
    h.dialog_format.reset();
    h.last_format = *format;
    choose_animation_export_destination(*a, static_cast<AnimationExportFormat>(*format));
  });
  routes.add(ActionOwner::Animation, ActionTag::CancelAnimationExport,
             [a](AppAction&&) { cancel_animation_export(*a, ""); });
  routes.add(ActionOwner::Animation, ActionTag::LoadAudio, [a](AppAction&&) { import_audio_command(*a); });
  // The sound's source is not changed under a running export, which reads it.
  routes.add(ActionOwner::Animation, ActionTag::RemoveAudio, [a](AppAction&&) {
    if (a->animation_export || !timeline_active(*a) || !a->live->content.timeline.audio) return;
    if (set_timeline_audio(*a, std::nullopt)) stop_playback_audio(*a);  // the sound stops at once
  });
  // Another sound in place of the track: the same panel as Load, not under a running export.
  routes.add(ActionOwner::Animation, ActionTag::ReplaceAudio, [a](AppAction&&) {
    if (!a->animation_export && timeline_active(*a) && a->live->content.timeline.audio) import_audio_command(*a);
  });
  routes.add(ActionOwner::Animation, ActionTag::RelinkAudio, [a](AppAction&&) {
    if (!a->animation_export) relink_audio_command(*a);
  });
  routes.add(ActionOwner::Animation, ActionTag::SetEmbedAudio, [a](AppAction&& action) {
    const auto* embed = action.get<std::uint8_t>();
    if (embed && !a->animation_export) set_audio_embedded(*a, *embed != 0);
  });
  register_animation_dialog_routes(app, routes);
}

// ============================================================================ keyed placements

namespace {

// The layer's pixels through its enabled raster mask, as the compositor fills a keyed
// layer's scratch target: colour scaled in linear light, alpha by the coverage.
void apply_mask_plane(std::vector<std::uint8_t>& rgba, std::span<const std::uint8_t> plane) {
  for (std::size_t i = 0; i < plane.size(); ++i) {
    if (plane[i] == 255) continue;
    const float m = float(plane[i]) / 255.0f;
    std::uint8_t* p = rgba.data() + i * 4;
    for (int k = 0; k < 3; ++k)
      p[k] = std::uint8_t(std::lround(std::clamp(srgb_encode_value(srgb_decode_value(p[k] / 255.0f) * m), 0.0f, 1.0f) * 255.0f));
    p[3] = std::uint8_t(std::lround(p[3] * m));
  }
}

}  // namespace

std::vector<std::uint8_t> resample_canvas_rgba(std::span<const std::uint8_t> source, std::uint32_t width,
                                               std::uint32_t height, const Affine2x3& transform) {
  if (width == 0 || height == 0) return {};
  // The transform pass's bilinear sampling, with the whole canvas as the floating area.
  const Projective forward{transform[0], transform[2], transform[4], transform[1], transform[3], transform[5], 0, 0, 1};
  return render_transform(TransformSource{source, 0, 0, width, height}, forward, PixelBox{0, 0, width - 1, height - 1},
                          TransformFilter::Bilinear);
}

std::expected<DocumentLayers, GpuTileError> layers_placed_by_keys(const DocumentLayers& doc,
                                                                  const std::shared_ptr<TileStore>& store,
                                                                  const AnimationInputs& in, std::uint32_t width,
                                                                  std::uint32_t height) {
  DocumentLayers placed = doc;
  if (!in.animation_mode || in.frame_count < 2 || in.layer_subset_readback || !in.any_transform_keys ||
      !in.layer_transform)
    return placed;
  for (Layer& layer : placed.layers) {
    const Affine2x3 t = in.layer_transform(layer.id, in.current_frame);
    if (is_identity_transform(t)) continue;
    auto pixels = read_grid_pixels(store, layer.tiles, width, height);
    if (!pixels) return std::unexpected(pixels.error());
    if (layer.mask && layer.mask->enabled) {
      auto plane = read_grid_mask_plane(store, layer.mask->tiles, width, height);
      if (!plane) return std::unexpected(plane.error());
      apply_mask_plane(*pixels, *plane);
      layer.mask.reset();
    }
    layer.tiles = grid_from_rgba(store, resample_canvas_rgba(*pixels, width, height, t), width, height);
    layer.occupancy = tile_occupancy(layer.tiles, placed.tiles_across);
  }
  return placed;
}

std::expected<std::vector<std::uint8_t>, std::string> composite_animation_frame(const DocumentLayers& doc,
                                                                                const std::shared_ptr<TileStore>& store,
                                                                                const AnimationInputs* in,
                                                                                std::uint32_t width,
                                                                                std::uint32_t height) {
  if (!in || !store) return composite_document_rgba(doc, width, height, 0);
  auto placed = layers_placed_by_keys(doc, store, *in, width, height);
  if (!placed) return std::unexpected(placed.error().message());
  return composite_document_rgba(*placed, width, height, 0, in);
}

}  // namespace quoril
