/*
 * Runs one save on its own thread and turns the result into what the user interface should show
 * and do. The worker's thread calls run_save_job, which builds the body, saves it and sends one
 * result through a channel. The owner calls poll until that result arrives and then passes it to
 * describe_save_outcome, which sets the follow-up flags and either a notice or a status line.
 */
#include "io/native/save/save_outcome.h"

#include "common/channel.h"
#include "common/utf8_lossy.h"
#include "files/staged_write.h"

#include <fmt/format.h>

#include <span>
#include <string_view>
#include <thread>
#include <vector>

namespace quoril {

namespace {

std::string lossy_text(std::string_view bytes) {
  return utf8_lossy({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace

// Anything thrown while building or saving becomes SaveJobCrashed here; an exception that left the
// thread's function would end the whole program.
SaveJobResult run_save_job(SaveBodyBuilder build_body, const std::filesystem::path& destination) {
  try {
    auto body = build_body();
    if (!body) return SaveJobFailed{std::move(body.error())};
    auto saved = save_native_document_staged(std::move(*body), destination);
    if (!saved) return SaveJobFailed{std::move(saved.error())};
    return SaveJobSaved{std::move(saved->durability_warning), std::move(saved->leftover_warning)};
  } catch (...) {
    return SaveJobCrashed{};
  }
}

struct SaveWorker::State {
  Receiver<SaveJobResult> results;
  std::thread thread;
  bool done = false;
};

SaveWorker::SaveWorker(SaveBodyBuilder build_body, std::filesystem::path destination) {
  auto [sender, receiver] = make_channel<SaveJobResult>();
  state_ = std::make_unique<State>(State{std::move(receiver), {}, false});
  state_->thread = std::thread(
      [sender = std::move(sender), build = std::move(build_body),
       destination = std::move(destination)]() mutable {
        (void)sender.send(run_save_job(std::move(build), destination));
      });
}

SaveWorker::~SaveWorker() {
  // Blocks until a running save has finished, because destroying a joinable std::thread terminates
  // the program.
  if (state_->thread.joinable()) state_->thread.join();
}

// Never waits for the save. An empty return means either that no result has arrived or that it was
// already handed over, since the result is given out once.
std::optional<SaveJobResult> SaveWorker::poll() {
  if (state_->done) return std::nullopt;
  auto result = state_->results.try_recv();
  if (!result) return std::nullopt;
  state_->done = true;
  state_->thread.join();  // it has sent its result and is ending
  return std::move(*result);
}

std::string save_display_name(const std::filesystem::path& destination) {
  const std::string& text = destination.native();
  std::string_view last;
  // Keeps the last part that is neither empty nor a single dot, so "/a/b/./" gives "b". A path
  // with no such part, or one ending in "..", is shown whole.
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t slash = std::min(text.find('/', at), text.size());
    const std::string_view part(text.data() + at, slash - at);
    if (!part.empty() && part != ".") last = part;
    at = slash + 1;
  }
  if (last.empty() || last == "..") return lossy_text(text);
  return lossy_text(last);
}

std::uint64_t home_thumbnail_key(const std::filesystem::path& path) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : path.native()) {
    // The cast keeps bytes above 127 from being sign-extended into the upper bits. The key depends
    // on the exact spelling, so "/a/b" and "/a//b" are hashed as different paths.
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

SaveOutcomeView describe_save_outcome(const SaveJobResult& result,
                                      const std::filesystem::path& destination,
                                      std::uint64_t unreadable_timelapse_segments) {
  SaveOutcomeView view;
  const std::string path_text = lossy_text(destination.native());
  if (const auto* saved = std::get_if<SaveJobSaved>(&result)) {
    view.document_saved = true;
    view.record_home_thumbnail = true;
    const auto warning = durable_write_notice(path_text, saved->durability_warning, saved->leftover_warning);
    view.durability_warning_flag = saved->durability_warning.has_value();
    // The recovery snapshot is given up only when the folder sync was confirmed; a leftover file
    // alone does not keep it.
    view.discard_recovery_snapshot = !view.durability_warning_flag;
    if (warning) {
      // A waiting close goes ahead only after the user has read where the leftover is.
      view.notice = SaveNotice{warning->title, warning->body};
      return view;
    }
    view.pending_close_may_proceed = true;
    const std::string name = save_display_name(destination);
    if (unreadable_timelapse_segments > 0) {
      view.status = SaveStatusLine{
          fmt::format("Saved {} without {} unreadable timelapse segment(s)", name,
                      unreadable_timelapse_segments),
          fmt::format("{}. The artwork is saved; the recording lost the frames in the "
                      "segment(s) that could not be read.",
                      path_text),
          SaveMessageLevel::Warning};
    } else {
      view.status = SaveStatusLine{fmt::format("Saved {}", name), path_text,
                                   SaveMessageLevel::Normal};
    }
    return view;
  }
  // Failed and crashed saves both end here, without document_saved or the permission to close
  // being set.
  view.restore_presave_state = true;
  const std::string body =
      std::holds_alternative<SaveJobFailed>(result)
          ? fmt::format("Writing {} failed: {}", path_text, std::get<SaveJobFailed>(result).error)
          : std::string("The background save thread crashed.");
  view.notice = SaveNotice{"Save failed", body};
  return view;
}

}  // namespace quoril
