// The parts of the application state, named for the declarations that take one. Each builds
// on the one before it, in the order of the rooms that own them (app.h holds them).
#pragma once

namespace quoril {

struct AppCore;
struct DocumentsPart;
struct DialogsPart;
struct CanvasPart;
struct EffectsPart;
struct AnimationPart;
struct SelectionPart;
struct BookPart;
struct ToolsPart;
struct PanelsPart;
struct App;

}  // namespace quoril
