// The App's side of vector text objects: Convert Text to Paths turns the selected text
// objects into plain path objects that keep their letter outlines.
#pragma once

namespace quoril {

struct App;

// Every visible, unlocked text object of the selection (those inside a selected group at any
// depth too) loses its text and keeps its outlines as its sub-paths, as one undo step; the
// selection stays. A selected linked clone refuses the whole conversion with a notice.
void convert_text_to_paths(App& app);

}  // namespace quoril
