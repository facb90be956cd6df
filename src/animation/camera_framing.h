// How the canvas shows an animation through its keyed 2-D camera: the camera's framing of the
// canvas put in place of the canvas itself, so the picture on screen is the exported frame at
// the view's pan, zoom and turn. The camera is a similarity (move, turn, uniform zoom), so the
// view through it is again a plain view mapping and nothing on the raster side changes.
#pragma once

#include "animation/channel_eval.h"
#include "document/view_transform.h"

namespace quoril {

// The view that puts canvas point p where `view` puts the camera frame's point for p: the
// camera centre lands on the frame centre, zoomed and turned as the exported frame shows it.
ViewState view_through_camera(const ViewState& view, const CameraSample& camera);

}  // namespace quoril
