// A numbered PNG folder: "<stem>_0001.png"… plus "<stem>.timing.json" beside the chosen
// name. Every file is first written into a private staging folder; then the previous family
// of that name moves into the staging folder, the new files are linked into place without
// replacing anything, and both are checked again. A failure while the folder is being
// changed rolls the whole family back.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <future>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/process_values.h"
#include "io/animation/export_encoders.h"
#include "common/system_error.h"
#include "files/staging_cleanup.h"
#include "io/raster/export_encoders.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

// Counts decimal digits by repeated division, with a floor of four: 250 frames give 3 and so 4,
// 12000 frames give 5. The file names and the timing file both take their width from here with the
// same frame count, so they agree.
std::uint32_t index_digits(std::uint64_t n) {
  std::uint32_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return std::max<std::uint32_t>(digits, 4);
}

using Listing = std::vector<std::pair<fs::path, AnimationFileIdentity>>;

// Compares position by position, so two listings with the same files in a different order count as
// different. Callers must bring both sides into the same order first.
bool same_listing(const Listing& a, const Listing& b) { return a == b; }

// One earlier file of the family, moved aside. The identity comes from the authorized listing and
// lets a rollback tell whether the backup is still that same file before putting it back.
struct Preserved {
  fs::path backup;
  fs::path family_path;
  AnimationFileIdentity identity;
};

// The publication's bookkeeping: what was moved aside and what was linked in.
struct FamilyPublication {
  // Holds the staged files, the backups and, during a rollback, the new files taken out of the
  // folder again.
  fs::path staging;
  std::vector<Preserved> preserved;
  // Final path and the identity its staged file had just before linking.
  std::vector<std::pair<fs::path, AnimationFileIdentity>> published;
};

// Undoes a publication newest first. The new files have to leave before the old ones return,
// because a restore refuses an occupied destination. A problem with one file is noted and the loop
// goes on, so as much as possible is restored. An empty result means that everything was undone.
std::string roll_back_family(FamilyPublication& p) {
  std::vector<std::string> problems;
  std::uint32_t k = 0;
  for (auto it = p.published.rbegin(); it != p.published.rend(); ++it, ++k) {
    const fs::path& path = it->first;
    struct stat st{};
    // Symbolic links are not followed, so a link placed at this path is itself what gets
    // inspected. A path that no longer exists needs no undoing and is not reported.
    if (file_syscalls().fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT)
        problems.push_back(fmt::format("could not inspect promoted PNG frame {}: {}", path.string(),
                                       system_error_text(errno)));
      continue;
    }
    // A file that someone else put here since is left where it is.
    if (!file_still_matches(path, it->second)) {
      problems.push_back(fmt::format(
          "could not remove promoted PNG frame {} because a different file now occupies that path", path.string()));
      continue;
    }
    // The new file is moved into the staging folder instead of being deleted at its public name.
    // The counter also advances on skipped files, so no two quarantine names collide.
    const fs::path quarantine = p.staging / fmt::format(".rollback-new-{:08}", k);
    if (const int e = rename_without_replacing(path, quarantine))
      problems.push_back(
          fmt::format("could not quarantine promoted PNG frame {}: {}", path.string(), system_error_text(e)));
  }
  for (auto it = p.preserved.rbegin(); it != p.preserved.rend(); ++it) {
    struct stat st{};
    // Success here means that something occupies the old name. The backup then stays in the
    // staging folder, and the message says where to find it.
    if (file_syscalls().fstatat(AT_FDCWD, it->family_path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      problems.push_back(
          fmt::format("could not restore previous PNG frame {} because its destination is occupied; backup preserved at {}",
                      it->family_path.string(), it->backup.string()));
      continue;
    }
    // Here errno still comes from the failed stat. Only ENOENT shows that the name is free; other
    // errors leave it unknown, so nothing is moved.
    if (errno != ENOENT) {
      problems.push_back(fmt::format("could not inspect PNG frame {} before restoring {}: {}", it->family_path.string(),
                                     it->backup.string(), system_error_text(errno)));
      continue;
    }
    if (!file_still_matches(it->backup, it->identity)) {
      problems.push_back(fmt::format("could not restore previous PNG frame {} because backup {} changed; backup retained",
                                     it->family_path.string(), it->backup.string()));
      continue;
    }
    if (const int e = rename_without_replacing(it->backup, it->family_path))
      problems.push_back(fmt::format("could not restore previous PNG frame {} from {}: {}", it->family_path.string(),
                                     it->backup.string(), system_error_text(e)));
  }
  // After a problem the staging folder may hold the sole copy of a user's earlier frame, so it is
  // removed only when each step succeeded.
  if (problems.empty()) {
    if (auto removed = remove_animation_staging_output(p.staging); !removed)
      problems.push_back(fmt::format("could not remove PNG staging directory {}: {}", p.staging.string(),
                                     removed.error()));
  }
  std::string text;
  for (const std::string& problem : problems) text += (text.empty() ? "" : "\n") + problem;
  return text;
}

// Builds the text from counts alone, without looking at the files. With first_frame 0, step 4 and
// 3 entries, file_index runs 1, 2, 3 and source_frame runs 1, 5, 9, since both are written
// one-based from zero-based values.
std::string timing_json(const AnimationExportSpec& spec, const std::string& stem, std::uint32_t entries) {
  nlohmann::json frames = nlohmann::json::array();
  // A step of 0 counts as 1; otherwise each entry would name the same source frame.
  const std::uint32_t step = std::max<std::uint32_t>(spec.step, 1);
  for (std::uint32_t i = 0; i < entries; ++i)
    frames.push_back({{"file_index", std::uint64_t{i} + 1},
                      {"source_frame", spec.first_frame + i * step + 1},
                      {"hold_ticks", frames_covered(i, spec.frame_count, step)}});
  // The total is the selected frame count before stepping, not the number of PNG files.
  const nlohmann::json wire = {
      {"schema", "quoril.animation-timing"},
      {"version", 1},
      {"frames_per_second", spec.fps},
      {"total_ticks", spec.frame_count},
      {"file_prefix", stem + "_"},
      {"file_suffix", ".png"},
      {"file_index_digits", std::uint64_t{index_digits(entries)}},
      {"frame_numbering", "one-based"},
      {"frames", frames},
      {"usage",
       "Each numbered PNG holds for hold_ticks / frames_per_second seconds. The final hold ends at the selected "
       "range. Importing every PNG at one fixed frame rate may change the duration."}};
  return wire.dump(2);
}

}  // namespace

// Works in two stages. Until the first old file is moved, an error leaves through fail, which just
// drops the staging folder; after that it leaves through roll_back, which also repairs the family.
// A stream that stops short or a cancelled export gives ExportStreamEnded, not a failure.
ExportWorkerResult encode_png_sequence(const AnimationExportSpec& spec, FrameReceiver& frames,
                                       ExportControl& control) {
  // This variant carries the listing the export was authorized to replace, which is compared with
  // the folder before anything is moved.
  const auto* family = std::get_if<AnimationExportDestination::PngSequenceFamily>(&spec.destination.kind);
  if (!family) return ExportFailed{"PNG sequence received single-file export authorization"};
  const fs::path& destination = spec.destination.path;
  // A bare file name has an empty parent path, which could not be opened for the sync at the end,
  // so the current directory is named explicitly.
  const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  const std::string stem = png_sequence_stem(destination);
  const std::uint32_t expected = expected_export_frames(spec.frame_count, spec.step);
  // The width comes from the expected total, not the running count, so the names of one export are
  // equally wide and sort in frame order.
  const std::uint32_t digits = index_digits(expected);

  auto staging = animation_staging_path(destination, "frames");
  if (!staging) return ExportFailed{staging.error()};
  if (auto made = create_animation_staging(*staging, true); !made)
    return ExportFailed{fmt::format("could not create animation staging directory {}: {}", staging->string(),
                                    system_error_text(made.error()))};
  // Until publication starts, every ending removes the staging folder.
  auto fail = [&](ExportWorkerResult result) -> ExportWorkerResult {
    // A leftover staging folder turns a quiet ending into a failure, so that the user hears of it;
    // an existing failure keeps its message and gains this one. The result passed in must be
    // ExportStreamEnded or ExportFailed, because std::get throws on anything else.
    if (auto removed = remove_animation_staging_output(*staging); !removed) {
      if (std::holds_alternative<ExportStreamEnded>(result)) return ExportFailed{removed.error()};
      return ExportFailed{fmt::format("{}\n\n{}", std::get<ExportFailed>(result).message, removed.error())};
    }
    return result;
  };

  std::vector<std::pair<fs::path, fs::path>> staged;  // (staged, final)
  // Frames are encoded and written side by side, as many at once as there are cores (each
  // holds its frame until written); the first failure in frame order is the export's.
  std::deque<std::future<std::expected<void, std::string>>> writing;
  // At least 1, because the loop below passes in_flight - 1 and a zero would wrap to a huge
  // number, which would remove the bound on frames held in memory.
  const std::size_t in_flight = std::max(1u, usable_cores());
  // Waits for the oldest writes until at most keep are unfinished. With 8 cores the loop calls
  // settle(7) after each push, so the next push brings the total back to 8. Taking from the front
  // makes the reported failure the earliest in frame order.
  const auto settle = [&](std::size_t keep) -> std::expected<void, std::string> {
    std::expected<void, std::string> first;
    while (writing.size() > keep) {
      auto written = writing.front().get();
      writing.pop_front();
      // An expected<void> starts out as success, so first being true means no failure has been
      // recorded yet; later ones are dropped.
      if (!written && first) {
        first = std::move(written);
        keep = 0;  // no more frames: wait for the rest, which write into the staging folder
      }
    }
    return first;
  };
  std::optional<ExportWorkerResult> failed;
  std::uint32_t count = 0;
  while (auto frame = frames.recv()) {
    ++count;
    // Checked before the frame is queued, so a surplus frame is never written.
    if (count > expected) {
      failed = ExportFailed{fmt::format("animation stream produced more than the expected {} frames", expected)};
      break;
    }
    // Four bytes per pixel. The cast comes first so that the multiplication is done in size_t and
    // not in the narrower type of the dimensions.
    if (frame->size() != static_cast<std::size_t>(spec.width) * spec.height * 4) {
      failed = ExportFailed{"a frame was the wrong size for the canvas"};
      break;
    }
    const std::string name = fmt::format("{}_{:0{}}.png", stem, count, digits);
    // The task owns its pixels and copies of everything else it uses, so the loop may go on to the
    // next frame. The async policy forces a thread; a deferred task would not start until settle
    // asked for its result.
    writing.push_back(std::async(std::launch::async, [pixels = std::move(*frame), w = spec.width, h = spec.height,
                                                      path = *staging / name, count]() -> std::expected<void, std::string> {
      auto png = encode_png_rgba(pixels, w, h);
      if (!png) return std::unexpected(fmt::format("PNG encode failed on frame {}: {}", count, png.error()));
      if (auto w = write_file_atomically(path, *png); !w) return std::unexpected(w.error());
      return {};
    }));
    // Listed before the write is known to have succeeded, which is sound because publishing starts
    // only after settle(0) has confirmed each write.
    staged.emplace_back(*staging / name, folder / name);
    if (auto settled = settle(in_flight - 1); !settled) {
      failed = ExportFailed{settled.error()};
      break;
    }
  }
  // This must come before fail: tasks still running would write into a folder that is being
  // removed. An error found in the loop takes precedence over one found here.
  if (auto settled = settle(0); !settled && !failed) failed = ExportFailed{settled.error()};
  if (failed) return fail(std::move(*failed));
  // Fewer frames than expected means that the sender stopped early, so nothing is published.
  if (count < expected) return fail(ExportStreamEnded{});
  {
    // At this point count equals expected, so the entries match the staged PNG files one to one.
    const std::string json = timing_json(spec, stem, expected);
    const fs::path name = timing_file_path(destination).filename();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
    if (auto w = write_file_atomically(*staging / name, bytes); !w) return fail(ExportFailed{w.error()});
    staged.emplace_back(*staging / name, folder / name);
  }
  // The frames reach the disk before any old file is moved aside.
  if (const int fd = ::open(staging->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }

  // Held until the function returns. Cancellation is looked at once, under the lock; past this
  // point the export either completes or reports a failure.
  ExportControlLock lock(control);
  if (control.cancelled) return fail(ExportStreamEnded{});
  // From here the folder may hold the user's earlier frames: no signal handler empties it.
  // One doing so already means the process is ending.
  if (!leave_open_staging_file(*staging)) return fail(ExportStreamEnded{});
  auto now = scan_png_sequence_family(destination);
  if (!now) return fail(ExportFailed{now.error()});
  // Files added, removed or replaced since the authorization stop the export here, while the
  // folder is still untouched.
  if (!same_listing(*now, family->files))
    return fail(ExportFailed{"the PNG sequence family changed after the export was authorized"});

  FamilyPublication publication{*staging, {}, {}};
  // Captures the publication by reference, so it undoes exactly what has been recorded when it is
  // called. Problems met while undoing are appended to the original reason.
  auto roll_back = [&](std::string text) -> ExportWorkerResult {
    if (std::string problems = roll_back_family(publication); !problems.empty())
      text = fmt::format("{}\n\n{}", text, problems);
    return ExportFailed{text};
  };
  for (std::size_t j = 0; j < family->files.size(); ++j) {
    const auto& [path, identity] = family->files[j];
    // The identity is checked before the move and again on the backup, because another program
    // could swap the file between this check and the rename.
    if (!file_still_matches(path, identity))
      return roll_back(fmt::format("PNG sequence destination {} changed after it was authorized", path.string()));
    const fs::path backup = *staging / fmt::format(".previous-{:08}", j);
    if (const int e = rename_without_replacing(path, backup))
      return roll_back(fmt::format("could not preserve previous PNG frame {}: {}", path.string(), system_error_text(e)));
    // Recorded before the second check, so that a mismatch there still passes through the
    // rollback, which reports the changed backup and keeps it.
    publication.preserved.push_back({backup, path, identity});
    if (!file_still_matches(backup, identity))
      return roll_back(fmt::format("PNG sequence destination {} changed while it was being preserved", path.string()));
  }
  // The old names must all be vacant now; a family file that appeared in the meantime would mix
  // with the new sequence.
  if (auto after = scan_png_sequence_family(destination); !after || !after->empty())
    return roll_back(after ? std::string("the PNG sequence family changed while existing frames were being preserved")
                           : after.error());
  std::sort(staged.begin(), staged.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  for (const auto& [from, to] : staged) {
    // Taken from the staged file, so later checks compare the public name with what this export
    // wrote.
    auto identity = inspect_regular_file(from);
    if (!identity) return roll_back(identity.error());
    if (const int e = link_without_replacing(from, to))
      return roll_back(fmt::format("could not finish PNG sequence at {}: {}", to.string(), system_error_text(e)));
    // Added only once the link exists, so a rollback does not touch a path where linking failed.
    publication.published.emplace_back(to, *identity);
  }
  auto listed = scan_png_sequence_family(destination);
  if (!listed) return roll_back(listed.error());
  // A copy is sorted for the comparison, leaving the record that a rollback walks backwards in its
  // own order.
  Listing published = publication.published;
  std::sort(published.begin(), published.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (!same_listing(*listed, published))
    return roll_back("the PNG sequence family changed while new frames were being published");
  // The new directory entries are synced before the staging folder, with the previous files in it,
  // is removed. A failed sync does not fail the export.
  if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    (void)sync_fully(fd);
    ::close(fd);
  }
  // The last look before the backups are deleted: the new files must be in place and the old ones
  // still intact in the staging folder.
  const bool intact =
      std::all_of(publication.published.begin(), publication.published.end(),
                  [](const auto& p) { return file_still_matches(p.first, p.second); }) &&
      std::all_of(publication.preserved.begin(), publication.preserved.end(),
                  [](const Preserved& p) { return file_still_matches(p.backup, p.identity); });
  // No rollback here, since files that have changed can no longer be moved about with confidence.
  // The staging folder stays for recovery by hand.
  if (!intact)
    return ExportFailed{fmt::format(
        "PNG sequence output or recovery data changed before final verification; recovery artifacts retained in {}",
        staging->string())};
  (void)remove_animation_staging_output(*staging);
  // The count covers the PNG frames and leaves out the timing file.
  return AnimationWritten{folder, count, std::nullopt};
}

}  // namespace quoril
