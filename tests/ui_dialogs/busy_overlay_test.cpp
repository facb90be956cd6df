// The work-in-progress overlays' texts and placement.
#include <gtest/gtest.h>

#include "ui/dialogs/busy_overlay.h"

namespace quoril {
namespace {

TEST(BusyOverlay, SaysWhatTheUserWaitsFor) {
  struct Case {
    bool saving, exporting, pages;
    std::optional<std::string_view> text;
  };
  // Exporting takes precedence over saving, and the page export has its own text. The escaped
  // bytes are the UTF-8 ellipsis.
  const Case cases[] = {
      {false, false, false, std::nullopt},
      {true, false, false, "Saving\xE2\x80\xA6"},
      {true, true, false, "Exporting\xE2\x80\xA6"},
      {true, true, true, "Exporting Book pages..."},
  };
  for (const Case& c : cases) EXPECT_EQ(busy_text(c.saving, c.exporting, c.pages), c.text);
}

TEST(BusyOverlay, FrameTimeReadsInWholeMillisecondsBelowTheModeBar) {
  EXPECT_EQ(frame_time_label(16.4f, 33.9f), "frame 16 ms / worst 34 ms");
  // An infinite time reads as 0 instead of reaching an integer conversion, which would be
  // undefined.
  EXPECT_EQ(frame_time_label(0.0f, std::numeric_limits<float>::infinity()), "frame 0 ms / worst 0 ms");
  // The argument moves the readout from 56 down to 12.
  EXPECT_EQ(frame_time_readout_top(false), 56.0f);
  EXPECT_EQ(frame_time_readout_top(true), 12.0f);
}

}  // namespace
}  // namespace quoril
