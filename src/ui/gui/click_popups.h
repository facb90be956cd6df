// Popups that open only on a click of their opener: a panel's settings button, a button that
// drops a menu, a drop-down list. Their openers go through these helpers, which open the
// popup on the click as the toolkit does, and also when it was asked for by its id
// (UiContext::open_click_popup); each frame notes the openers it drew, so that what goes
// through the whole interface (the localisation walk) opens every such popup the way a click
// on its opener would, without clicking anything else on the way.
//
// The ids are the toolkit's popup ids, relative to the ID stack where the opener is drawn.
#pragma once

namespace quoril {

// Opens the popup named `popup` when `clicked` (the opener's button was pressed this frame)
// or when it was asked for; answers whether it opened it now.
bool open_popup_on_click(bool clicked, const char* popup);
// The toolkit's drop-down list (BeginCombo), whose popup may also be asked for by its id.
bool begin_click_combo(const char* label, const char* preview, int flags = 0);

}  // namespace quoril
