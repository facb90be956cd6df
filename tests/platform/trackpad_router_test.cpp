#include "platform/trackpad_router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quoril {
namespace {

constexpr GestureRoute kPanel{10, 10, RouteTarget::Interface};
constexpr GestureRoute kCanvas{500, 400, RouteTarget::Canvas};

struct Step {
  GestureKind kind;
  MotionPhase phase;
  GestureSource source;
  GestureRoute anchor;
  std::optional<GestureRoute> want;
};

constexpr auto S = GestureKind::Scroll;
constexpr auto P = GestureKind::Pinch;
constexpr auto Start = MotionPhase::Start;
constexpr auto Move = MotionPhase::Move;
constexpr auto End = MotionPhase::End;
constexpr auto Cancel = MotionPhase::Cancel;
constexpr auto Phased = GestureSource::Phased;
constexpr auto Momentum = GestureSource::Momentum;
constexpr auto Unphased = GestureSource::Unphased;
constexpr auto Direct = GestureSource::Direct;

void play(const std::string& name, const std::vector<Step>& steps) {
  TrackpadRouter router;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    EXPECT_EQ(route_trackpad_gesture(router, s.kind, s.phase, s.source, s.anchor), s.want) << name << " step " << i;
  }
}

TEST(TrackpadRouter, StreamsKeepTheirFirstDecision) {
  play("a scroll over a panel stays with it, momentum included",
       {{S, Start, Phased, kPanel, kPanel},
        {S, Move, Phased, kCanvas, kPanel},
        {S, End, Phased, kCanvas, kPanel},
        {S, Start, Momentum, kCanvas, kPanel},
        {S, Move, Momentum, kCanvas, kPanel},
        {S, End, Momentum, kCanvas, kPanel},
        {S, Move, Momentum, kCanvas, std::nullopt}});
  play("momentum with nothing saved is dropped", {{S, End, Momentum, kCanvas, std::nullopt}, {S, Start, Momentum, kCanvas, std::nullopt}});
  play("a new touch during momentum decides afresh; old momentum is dropped",
       {{S, Start, Phased, kPanel, kPanel},
        {S, End, Phased, kPanel, kPanel},
        {S, Start, Momentum, kPanel, kPanel},
        {S, Start, Phased, kCanvas, kCanvas},
        {S, Move, Momentum, kPanel, std::nullopt},
        {S, End, Momentum, kPanel, std::nullopt},
        {S, Move, Phased, kPanel, kCanvas}});
  play("a pinch joins a scroll; the stream ends when both have",
       {{S, Start, Phased, kCanvas, kCanvas},
        {P, Start, Direct, kPanel, kCanvas},
        {S, End, Phased, kPanel, kCanvas},
        {S, Start, Momentum, kPanel, kCanvas},
        {S, End, Momentum, kPanel, kCanvas},
        {P, End, Direct, kPanel, kCanvas},
        {P, Move, Direct, kPanel, kPanel}});
  play("a pinch that ends after a phased scroll end hands its route to the momentum",
       {{P, Start, Direct, kPanel, kPanel},
        {S, Start, Phased, kCanvas, kPanel},
        {S, End, Phased, kCanvas, kPanel},
        {P, End, Direct, kCanvas, kPanel},
        {S, Start, Momentum, kCanvas, kPanel}});
  play("unphased wheel steps are routed one by one",
       {{S, Move, Unphased, kPanel, kPanel}, {S, Move, Unphased, kCanvas, kCanvas}});
  play("a cancel without a stream forgets the saved route",
       {{S, Start, Phased, kPanel, kPanel},
        {S, End, Phased, kPanel, kPanel},
        {S, Cancel, Phased, kCanvas, std::nullopt},
        {S, Start, Momentum, kCanvas, std::nullopt}});
  play("an end from the other source is ignored",
       {{S, Start, Phased, kPanel, kPanel}, {S, End, Momentum, kCanvas, std::nullopt}, {S, Move, Phased, kCanvas, kPanel}});
}

TEST(TrackpadRouter, ResetAndSmartMagnify) {
  TrackpadRouter router;
  EXPECT_EQ(route_smart_magnify(router, kPanel), kPanel);
  route_trackpad_gesture(router, S, Start, Phased, kCanvas);
  EXPECT_EQ(route_smart_magnify(router, kPanel), kCanvas);
  reset_trackpad_streams(router);
  EXPECT_EQ(route_trackpad_gesture(router, S, End, Phased, kPanel), std::nullopt);
  EXPECT_EQ(route_trackpad_gesture(router, S, Move, Phased, kPanel), kPanel);
}

}  // namespace
}  // namespace quoril
