// A test hook for checks of the real program before painting reaches the window: with
// QUORIL_TEST_EDIT_LAYER=1 in the environment, the first document shown gets one opaque blue
// layer on top, recorded as an unsaved change. Without the variable nothing happens.
#pragma once

namespace quoril {

struct App;

void apply_test_edit_hook(App& app);

}  // namespace quoril
