// Overlays that report work in progress rather than edits: the dimmed window with a centred
// spinner while a save or export runs (it informs but takes no input), and the frame time
// readout in the top right corner while Show Frame Time is on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quoril {

class UiContext;

// What the busy popup says: a Book page export, an export or a save, in that order; none
// when nothing the user waits for runs.
std::optional<std::string_view> busy_text(bool saving, bool exporting, bool exporting_pages);
// "frame {} ms / worst {} ms", each rounded to whole milliseconds.
std::string frame_time_label(float average_ms, float worst_ms);
// The readout's distance below the top edge: 12 points with the mode bar hidden, else 56.
float frame_time_readout_top(bool mode_bar_hidden);

// Inside the frame: the dimming over the whole screen and the centred popup (asks for the
// frames its spinner needs).
void busy_overlay(UiContext& context, std::string_view text, std::string_view detail = {});
void frame_time_readout(UiContext& context, float average_ms, float worst_ms, bool mode_bar_hidden);
// "memory 312 MB resident": the debug readout of the memory the program holds, drawn under
// the frame time's line.
std::string memory_readout_label(std::uint64_t resident_bytes);
void memory_readout(UiContext& context, std::uint64_t resident_bytes, bool mode_bar_hidden);

}  // namespace quoril
