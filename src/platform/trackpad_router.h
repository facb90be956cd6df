// Decides once per gesture stream whether a trackpad scroll, pinch or rotation goes to the
// canvas or to the interface, and keeps that decision for the whole stream, momentum
// included, even when the pointer crosses onto the other target halfway through.
//
// Invariant: an open stream holds at least one gesture kind; it closes when its last one
// ends. A stream that closes with a phased scroll end keeps its route for the momentum that
// may follow (saved_route).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/window_event.h"

namespace quoril {

enum class RouteTarget : std::uint8_t { Canvas = 0, Interface = 1 };

struct GestureRoute {
  double x = 0, y = 0;  // content-view pixels, captured when the stream opened
  RouteTarget target = RouteTarget::Canvas;
  bool operator==(const GestureRoute&) const = default;
};

enum class GestureKind : std::uint8_t { Scroll = 0, Pinch = 1, Rotation = 2 };
enum class GestureSource : std::uint8_t { Direct = 0, Phased = 1, Momentum = 2, Unphased = 3 };

inline constexpr std::uint8_t kNoScrollSource = 255;

struct GestureStream {
  GestureRoute route;
  std::uint8_t kinds = 0;  // bits 1 scroll, 2 pinch, 4 rotation
  std::uint8_t source = kNoScrollSource;  // Phased or Momentum while a scroll is part of it
  bool ending = false;
};

struct TrackpadRouter {
  std::optional<GestureStream> stream;
  std::optional<GestureRoute> saved_route;
};

// The route of one event, or none when it belongs to no stream and is dropped.
std::optional<GestureRoute> route_trackpad_gesture(TrackpadRouter& router, GestureKind kind, MotionPhase phase,
                                                   GestureSource source, const GestureRoute& anchor);
GestureRoute route_smart_magnify(TrackpadRouter& router, const GestureRoute& anchor);
void reset_trackpad_streams(TrackpadRouter& router);

}  // namespace quoril
