#include "app/panels/export_set_worker.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <numbers>
#include <set>
#include <thread>

#include "common/system_error.h"
#include "io/raster/export_encoders.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kExportSetJobsMax = 256;

std::string worker_text(std::string_view key) { return std::string(tr(key)); }

// The control check before and after each file: the flag is read under the lock, and a
// control a thread left broken stops the run.
std::optional<std::string> control_stops(ExportControl& control) {
  ExportControlLock lock(control);
  if (control.broken) return worker_text("notice.export_sets.control_failed");
  if (control.cancelled) return worker_text("notice.export_sets.cancelled");
  return std::nullopt;
}

// A new file holding `bytes`, on the disk before it is closed.
std::optional<std::string> write_staging_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return system_error_text(errno);
  if (auto failure = write_all(fd, bytes)) {
    ::close(fd);
    return failure;
  }
  if (const int e = sync_fully(fd)) {
    ::close(fd);
    return system_error_text(e);
  }
  if (::close(fd) != 0) return system_error_text(errno);
  return std::nullopt;
}

// The control's own refusals in the interface's language; the system's texts as they come.
std::string publication_text(const std::string& english) {
  if (english == "Export control failed.") return worker_text("notice.export_sets.control_failed");
  if (english == "Export cancelled before publication.") return worker_text("notice.export_sets.cancelled");
  return tr_error_text(english);
}

double lanczos3(double x) {
  const auto sinc = [](double v) { return v == 0.0 ? 1.0 : std::sin(std::numbers::pi * v) / (std::numbers::pi * v); };
  return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// The source samples and normalised weights behind each output sample of one pass.
std::vector<Taps> lanczos_taps(std::uint32_t length, std::uint32_t out_length) {
  std::vector<Taps> taps(out_length);
  const double ratio = double(length) / double(out_length);
  const double stretch = std::max(1.0, ratio);
  const double last_index = double(length) - 1.0;
  for (std::uint32_t i = 0; i < out_length; ++i) {
    const double centre = (i + 0.5) * ratio;
    const double first = std::clamp(std::floor(centre - 3.0 * stretch), 0.0, last_index);
    const double last = std::max(first, std::min(std::ceil(centre + 3.0 * stretch) - 1.0, last_index));
    Taps& t = taps[i];
    t.first = std::uint32_t(first);
    double sum = 0.0;
    std::vector<double> w;
    for (double j = first; j <= last; ++j) {
      w.push_back(lanczos3((j - (centre - 0.5)) / stretch));
      sum += w.back();
    }
    for (const double v : w) t.weights.push_back(float(sum != 0.0 ? v / sum : 0.0));
  }
  return taps;
}

}  // namespace

std::vector<std::uint8_t> resize_export_pixels(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                               std::uint32_t height, std::uint32_t out_width,
                                               std::uint32_t out_height) {
  const std::size_t src_count = std::size_t(width) * height;
  std::vector<std::uint32_t> premultiplied(src_count * 4);
  for (std::size_t p = 0; p < src_count; ++p) {
    const std::uint32_t a = rgba[p * 4 + 3];
    for (int c = 0; c < 3; ++c) premultiplied[p * 4 + c] = std::uint32_t(rgba[p * 4 + c]) * a * 257 / 255;
    premultiplied[p * 4 + 3] = a * 257;
  }
  // Down the columns: source height to output height, kept as floats.
  const std::vector<Taps> rows = lanczos_taps(height, out_height);
  std::vector<float> columns(std::size_t(width) * out_height * 4);
  for (std::uint32_t y = 0; y < out_height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < rows[y].weights.size(); ++k)
          sum += rows[y].weights[k] * float(premultiplied[((rows[y].first + k) * width + x) * 4 + c]);
        columns[(std::size_t(y) * width + x) * 4 + c] = sum;
      }
  // Along the rows, rounded back to 16 bits, then un-premultiplied to 8.
  const std::vector<Taps> cols = lanczos_taps(width, out_width);
  std::vector<std::uint8_t> out(std::size_t(out_width) * out_height * 4);
  for (std::uint32_t y = 0; y < out_height; ++y)
    for (std::uint32_t x = 0; x < out_width; ++x) {
      std::array<std::uint32_t, 4> v{};
      for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < cols[x].weights.size(); ++k)
          sum += cols[x].weights[k] * columns[(std::size_t(y) * width + cols[x].first + k) * 4 + c];
        v[c] = std::uint32_t(std::clamp(std::round(sum), 0.0f, 65535.0f));
      }
      std::uint8_t* px = &out[(std::size_t(y) * out_width + x) * 4];
      const std::uint32_t a16 = v[3];
      for (int c = 0; c < 3; ++c) px[c] = a16 > 0 ? std::uint8_t(std::min<std::uint32_t>(255, (a16 / 2 + v[c] * 255) / a16)) : 0;
      px[3] = std::uint8_t((a16 + 128) / 257);
    }
  return out;
}

void run_export_set_worker(ExportSetBatch batch) {
  const auto send = [&batch](ExportSetOutcome outcome) {
    try {
      batch.outcome.set_value(std::move(outcome));
    } catch (const std::future_error&) {
      // The window dropped its end; nobody waits for the outcome.
    }
  };
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return send(std::unexpected(worker_text("notice.export_sets.clock")));
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const fs::path staging = batch.staging_parent / fmt::format(".quoril-export-{}-{}.partial", ::getpid(), ns);
  if (::mkdir(staging.c_str(), 0777) != 0) return send(std::unexpected(tr_error_text(system_error_text(errno))));
  const auto failed = [&](const std::string& why) {
    send(std::unexpected(tr_args("notice.export_sets.retained", {{"cause", why}, {"path", staging.string()}})));
  };
  // A worker that throws (out of memory, say) sends nothing, and the window says it stopped:
  // what it had staged is removed, so no half-written files stay beside the destination.
  try {
  std::uint64_t total_bytes = 0;
  for (std::size_t index = 0; index < batch.jobs.size(); ++index) {
    ExportSetJob& job = batch.jobs[index];
    if (auto stop = control_stops(*batch.control)) return failed(*stop);
    if (batch.before_file) batch.before_file(index);
    std::vector<std::uint8_t> bytes;
    if (auto* svg = std::get_if<ExportSetPayload::Svg>(&job.payload.value)) {
      bytes.assign(svg->text.begin(), svg->text.end());
    } else if (auto* whole = std::get_if<ExportSetPayload::Written>(&job.payload.value)) {
      std::expected<std::vector<std::uint8_t>, std::string> made =
          whole->write ? whole->write() : std::unexpected(worker_text("notice.export_sets.cannot_allocate"));
      if (!made) return failed(tr_error_text(made.error()));
      bytes = std::move(*made);
    } else if (auto* drawn = std::get_if<ExportSetPayload::SvgToPng>(&job.payload.value)) {
      std::expected<std::vector<std::uint8_t>, std::string> pixels =
          drawn->draw ? drawn->draw() : std::unexpected(worker_text("notice.export_sets.cannot_allocate"));
      if (!pixels) return failed(tr_error_text(pixels.error()));
      auto png = encode_png_rgba_without_profile(*pixels, drawn->out_width, drawn->out_height);
      if (!png) return failed(tr_error_text(png.error()));
      bytes = std::move(*png);
    } else {
      auto& snapshot = std::get<ExportSetPayload::Pixels>(job.payload.value);
      if (snapshot.crop) {
        auto made = snapshot.crop();
        if (!made) return failed(tr_error_text(made.error()));
        snapshot.rgba = std::move(*made);
      }
      const std::uint64_t need = std::uint64_t{snapshot.source_width} * snapshot.source_height;
      if (need > std::uint64_t(-1) / 4 || need * 4 > snapshot.rgba.size())
        return failed(worker_text("notice.export_sets.invalid_pixels"));
      std::vector<std::uint8_t> resized;
      std::span<const std::uint8_t> pixels(snapshot.rgba.data(), std::size_t(need * 4));
      if (snapshot.out_width != snapshot.source_width || snapshot.out_height != snapshot.source_height) {
        resized = resize_export_pixels(pixels, snapshot.source_width, snapshot.source_height, snapshot.out_width,
                                       snapshot.out_height);
        pixels = resized;
      }
      auto png = encode_png_rgba_without_profile(pixels, snapshot.out_width, snapshot.out_height);
      if (!png) return failed(tr_error_text(png.error()));
      bytes = std::move(*png);
    }
    // The job's own copy is written; let its memory go before the next one is encoded.
    job.payload = {};
    total_bytes += bytes.size();
    if (total_bytes > kExportRunBytesMax) return failed(worker_text("notice.export_sets.run_limit"));
    if (auto stop = control_stops(*batch.control)) return failed(*stop);
    if (auto failure = write_staging_file(staging / job.file_name, bytes)) return failed(tr_error_text(*failure));
    if (batch.written) batch.written->fetch_add(1);
  }
  const fs::path published = batch.single_file_name ? staging / *batch.single_file_name : staging;
  if (auto done = publish_export_staging(*batch.control, published, batch.destination); !done)
    return failed(publication_text(done.error()));
  // The folder is empty now; one that cannot be removed stays, the file is published.
  if (batch.single_file_name) ::rmdir(staging.c_str());
  send(batch.destination);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    throw;
  }
}

std::expected<std::future<ExportSetOutcome>, std::string> start_export_set_worker(
    std::vector<ExportSetJob> jobs, fs::path destination, bool single_file, std::shared_ptr<ExportControl> control,
    std::shared_ptr<std::atomic<std::uint32_t>> written, std::function<void(std::size_t)> before_file) {
  const auto refused = [](std::string_view key) { return std::unexpected(worker_text(key)); };
  if (jobs.empty() || jobs.size() > kExportSetJobsMax || (single_file && jobs.size() != 1))
    return refused("notice.export_sets.bad_batch");
  std::set<std::string> names;
  for (const ExportSetJob& job : jobs) {
    const fs::path name(job.file_name);
    if (job.file_name.empty() || name.has_parent_path() || name.filename() != name || job.file_name == "." ||
        job.file_name == ".." || !names.insert(job.file_name).second)
      return refused("notice.export_sets.bad_batch");
  }
  std::error_code ec;
  const fs::path parent = destination.parent_path();
  if (destination.filename().empty() || !fs::is_directory(parent, ec)) return refused("notice.export_sets.bad_batch");
  if (fs::symlink_status(destination, ec).type() != fs::file_type::not_found) return refused("notice.export_sets.exists");
  ExportSetBatch batch;
  batch.staging_parent = parent;
  batch.single_file_name = single_file ? std::optional(jobs.front().file_name) : std::nullopt;
  batch.jobs = std::move(jobs);
  batch.destination = std::move(destination);
  batch.control = std::move(control);
  batch.written = std::move(written);
  batch.before_file = std::move(before_file);
  std::future<ExportSetOutcome> outcome = batch.outcome.get_future();
  try {
    std::thread([batch = std::move(batch)]() mutable {
      pthread_setname_np(pthread_self(), "vector-export");
      try {
        run_export_set_worker(std::move(batch));
      } catch (...) {
        // The outcome's promise is broken by now, which the window reports as a worker that
        // stopped before reporting.
      }
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(tr_error_text(e.what()));
  }
  return outcome;
}

}  // namespace quoril
