// Replacing an existing file is the user's choice. The save panel confirms the name it was
// given, but the save and export commands add their format's extension to a name typed
// without one, and the file of that name may exist: such a request is parked here and the
// "Replace file?" window asks; Replace runs it, Cancel drops it. Parking a new request drops
// the one parked before.
#pragma once

#include "app/app_parts.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quoril {

struct App;

struct PendingReplace {
  enum class Kind : std::uint8_t {
    NativeDocument, Png, Jpeg, Pdf, Psd, OpenRaster, CmykTiff, Svg,
    AnimationGif, AnimationMp4, AnimationApng, AnimationPngSequence, Book
  };
  Kind kind = Kind::NativeDocument;
  std::filesystem::path path;
  // Book: the name dialog's "Save to Files" answer, kept with the request (the Book save
  // itself does not read it; what follows the save waits in the Book's own state).
  bool book_copy_elsewhere = false;
};

// Parks the request and shows the window when `destination` exists (links followed; an
// unreadable status counts as absent) and is not `confirmed`, the name the panel asked
// about. True when parked: the caller stops.
bool park_unconfirmed_replace(AppCore& app, PendingReplace request, const std::filesystem::path& confirmed);
const std::optional<PendingReplace>& pending_replace(const AppCore& app);
// The slot itself, kept with the dialogs' state, which draws the window.
std::optional<PendingReplace>& app_pending_replace(AppCore& app);
// The window's answers. A native save goes to the tab that is current at the answer.
void confirm_pending_replace(App& app);
void cancel_pending_replace(App& app);

}  // namespace quoril
