#include "platform/trackpad_router.h"

namespace quoril {

namespace {

std::uint8_t bit_of(GestureKind k) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(k)); }
constexpr std::uint8_t kScrollBit = 1;

GestureRoute open_stream(TrackpadRouter& r, std::uint8_t kinds, std::uint8_t source, const GestureRoute& route) {
  r.saved_route.reset();
  r.stream = GestureStream{route, kinds, source, false};
  return route;
}

std::optional<GestureRoute> route_scroll_end(TrackpadRouter& r, MotionPhase phase, GestureSource source) {
  const bool cancel = phase == MotionPhase::Cancel;
  if (!r.stream) {
    if (cancel) {
      r.saved_route.reset();
      return std::nullopt;
    }
    if (source == GestureSource::Momentum) {
      auto saved = r.saved_route;
      r.saved_route.reset();
      return saved;
    }
    return std::nullopt;
  }
  GestureStream& s = *r.stream;
  if (s.kinds & kScrollBit) {
    if (s.source != static_cast<std::uint8_t>(source)) return std::nullopt;
    const GestureRoute route = s.route;
    s.kinds &= ~kScrollBit;
    s.source = kNoScrollSource;
    const bool others = s.kinds != 0;
    if (source == GestureSource::Phased && !cancel) {
      if (others) {
        s.ending = true;
      } else {
        r.stream.reset();
        r.saved_route = route;
      }
    } else if (others) {
      s.ending = false;
    } else {
      r.stream.reset();
      r.saved_route.reset();
    }
    return route;
  }
  if (source == GestureSource::Momentum && s.ending) {
    s.ending = false;
    return s.route;
  }
  if (cancel) {
    r.saved_route.reset();
    s.ending = false;
  }
  return std::nullopt;
}

}  // namespace

std::optional<GestureRoute> route_trackpad_gesture(TrackpadRouter& r, GestureKind kind, MotionPhase phase,
                                                   GestureSource source, const GestureRoute& anchor) {
  const bool start_or_move = phase == MotionPhase::Start || phase == MotionPhase::Move;
  if (kind == GestureKind::Scroll) {
    if (source == GestureSource::Unphased) {
      r.saved_route.reset();
      if (!r.stream) return anchor;
      r.stream->ending = false;
      return r.stream->route;
    }
    if (!start_or_move) return route_scroll_end(r, phase, source);
    if (source == GestureSource::Momentum) {
      if (!r.stream) {
        auto saved = r.saved_route;
        r.saved_route.reset();
        if (!saved) return std::nullopt;
        r.stream = GestureStream{*saved, kScrollBit, static_cast<std::uint8_t>(GestureSource::Momentum), false};
        return *saved;
      }
      GestureStream& s = *r.stream;
      const bool momentum_scroll =
          s.source == static_cast<std::uint8_t>(GestureSource::Momentum) && (s.kinds & kScrollBit);
      if (!momentum_scroll && !s.ending) return std::nullopt;
      s.kinds |= kScrollBit;
      s.source = static_cast<std::uint8_t>(GestureSource::Momentum);
      s.ending = false;
      return s.route;
    }
    // Phased: a Start during a momentum-only stream takes a fresh decision.
    const bool replaces = phase == MotionPhase::Start && r.stream && r.stream->kinds == kScrollBit &&
                          r.stream->source == static_cast<std::uint8_t>(GestureSource::Momentum);
    if (!r.stream || replaces)
      return open_stream(r, kScrollBit, static_cast<std::uint8_t>(GestureSource::Phased), anchor);
    GestureStream& s = *r.stream;
    s.kinds |= kScrollBit;
    s.source = static_cast<std::uint8_t>(GestureSource::Phased);
    s.ending = false;
    return s.route;
  }

  // Pinch and rotation.
  const std::uint8_t bit = bit_of(kind);
  if (start_or_move) {
    if (!r.stream) return open_stream(r, bit, kNoScrollSource, anchor);
    r.stream->kinds |= bit;
    return r.stream->route;
  }
  if (!r.stream || !(r.stream->kinds & bit)) return std::nullopt;
  GestureStream& s = *r.stream;
  s.kinds &= ~bit;
  const GestureRoute route = s.route;
  if (s.kinds != 0) return route;
  const bool ending = s.ending;
  r.stream.reset();
  if (ending) {
    r.saved_route = route;
  } else {
    r.saved_route.reset();
  }
  return route;
}

GestureRoute route_smart_magnify(TrackpadRouter& r, const GestureRoute& anchor) {
  if (r.stream) {
    r.stream->ending = false;
    return r.stream->route;
  }
  r.saved_route.reset();
  return anchor;
}

void reset_trackpad_streams(TrackpadRouter& r) {
  r.stream.reset();
  r.saved_route.reset();
}

}  // namespace quoril
