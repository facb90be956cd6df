// Writing an export-set run off the main thread: every file into a hidden staging folder
// beside the destination, each created exclusively and synced to the disk, then one rename
// that never replaces anything publishes them all. A failure keeps what was written in the
// staging folder and says where it is; a cancel taken before the rename always stops it.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/staged_write.h"
#include "vector/export_set_jobs.h"

namespace quoril {

// Published at the destination, or the text of why not.
using ExportSetOutcome = std::expected<std::filesystem::path, std::string>;

struct ExportSetBatch {
  std::promise<ExportSetOutcome> outcome;
  std::filesystem::path staging_parent;  // the folder that holds the destination
  std::vector<ExportSetJob> jobs;
  std::filesystem::path destination;            // a new folder, or the new file of a one-file run
  std::optional<std::string> single_file_name;  // a one-file run's only file
  std::shared_ptr<ExportControl> control;
  // Files written so far, for the progress line the window shows.
  std::shared_ptr<std::atomic<std::uint32_t>> written;
  std::function<void(std::size_t)> before_file;  // called before each file: a test's stand-in for a worker that dies
};

// Checks the destination (new, in an existing folder) and the file names (1 to 256 plain
// names, all different), then starts the "vector-export" thread that runs the batch.
std::expected<std::future<ExportSetOutcome>, std::string> start_export_set_worker(
    std::vector<ExportSetJob> jobs, std::filesystem::path destination, bool single_file,
    std::shared_ptr<ExportControl> control, std::shared_ptr<std::atomic<std::uint32_t>> written,
    std::function<void(std::size_t)> before_file = {});

// The run itself; its result is the outcome it sends.
void run_export_set_worker(ExportSetBatch batch);

// A snapshot resized in 16-bit premultiplied colour with a separable Lanczos-3 filter, down
// the columns first and then along the rows.
std::vector<std::uint8_t> resize_export_pixels(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                               std::uint32_t height, std::uint32_t out_width,
                                               std::uint32_t out_height);

}  // namespace quoril
