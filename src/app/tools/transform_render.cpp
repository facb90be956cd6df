/*
 * Copies a transform session's numbers into a shared job, resamples the pixels on a detached
 * thread, and hands the result back under the job's mutex. The caller starts a job, polls its done
 * flag without locking, then takes the result, which blocks if the worker is still busy.
 */
#include "app/tools/transform_render.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/tools/raster_tools_state.h"
#include "tools/transform/mesh_warp.h"
#include "tools/transform/transform_pass.h"

namespace quoril {

struct TransformRenderJob {
  // The session's numbers at the start, and the pixels they move.
  ToolId tool = tool::kTransform;
  TransformParams params;
  MeshGrid mesh;
  std::vector<Vec2> mesh_points;
  std::shared_ptr<const std::vector<std::uint8_t>> lifted;
  TransformSource source;
  std::uint32_t width = 0, height = 0;

  TransformRendered result;
  std::atomic<bool> done{false};
  std::mutex lock;
  std::condition_variable finished;
  std::chrono::steady_clock::time_point started;
};

namespace {

TransformRendered render(const TransformRenderJob& job) {
  TransformRendered out;
  if (job.tool == tool::kMesh) {
    out.bounds = mesh_dest_bounds(job.mesh, job.mesh_points, job.width, job.height);
    if (out.bounds) out.drawn = render_mesh_warp(job.source, job.mesh, job.mesh_points, *out.bounds);
  } else {
    out.bounds = transform_dest_bounds(job.width, job.height, job.params);
    const auto map = transform_forward_map(job.params);
    // Without a forward map `drawn` stays empty even though `bounds` may be set, so the two need
    // separate checks.
    if (out.bounds && map) out.drawn = render_transform(job.source, *map, *out.bounds, TransformFilter::Bilinear);
  }
  return out;
}

}  // namespace

std::shared_ptr<TransformRenderJob> start_transform_render(const TransformLive& t, std::uint32_t width,
                                                           std::uint32_t height) {
  auto job = std::make_shared<TransformRenderJob>();
  job->tool = t.tool;
  job->params = t.geo.params;
  // The mesh is copied only for the Mesh tool, as the other branch of the render never reads it.
  if (t.tool == tool::kMesh) {
    job->mesh = t.mesh;
    job->mesh_points = t.mesh_points;
  }
  job->lifted = t.lifted;
  job->source = t.source;
  job->width = width;
  job->height = height;
  job->started = std::chrono::steady_clock::now();
  // The lambda holds its own shared pointer, so the job outlives a caller that drops it
  // mid-render.
  std::thread([job] {
    TransformRendered out = render(*job);
    {
      std::lock_guard hold(job->lock);
      job->result = std::move(out);
      // Set under the lock, after the result: a waiter cannot miss the wake-up between its check
      // and its sleep, and a true flag means the pixels are complete.
      job->done = true;
    }
    job->finished.notify_all();
  }).detach();
  return job;
}

bool transform_render_done(const TransformRenderJob& job) { return job.done.load(); }

TransformRendered take_transform_render(TransformRenderJob& job) {
  std::unique_lock hold(job.lock);
  job.finished.wait(hold, [&] { return job.done.load(); });
  // Moves the pixels out, so a job can be taken only once.
  return std::move(job.result);
}

float transform_render_seconds(const TransformRenderJob& job) {
  // Keeps growing after the render is done, since no end time is stored.
  return std::chrono::duration<float>(std::chrono::steady_clock::now() - job.started).count();
}

}  // namespace quoril
