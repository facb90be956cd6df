// A Liquefy stroke's pointer tracking: the press, the moves and the release turned into evenly
// spaced dabs (the first after a short lead-in, partial ones weighted by the distance they
// stand for), and the repeat of Pinch, Expand and Twirl while the pen is held still (after
// 450 ms, then 60 per second, at most 4 in one frame). Also the start rules that every stroke
// passes first: which layers it deforms and why a press is refused. Pure functions of their
// arguments; the App feeds them the pointer and the clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quoril {

struct DocumentLayers;

enum class LiquefyMode : std::uint8_t { Push = 0, Pinch = 1, Expand = 2, Twirl = 3 };

struct LiquefyDab {
  float x = 0, y = 0;    // canvas pixels
  float dx = 0, dy = 0;  // this dab's position minus the previous dab's
  float pressure = 1;
  float weight = 1;      // 0..1, the share of a full spacing this dab stands for
  bool alt = false;
};

struct LiquefyPoint {
  float x = 0, y = 0, pressure = 1;
};

using LiquefyClock = std::chrono::steady_clock;

struct LiquefyStroke {
  float radius = 1, strength = 0;
  LiquefyMode mode = LiquefyMode::Push;
  bool reverse = false;
  bool alt = false;  // at the last movement
  float spacing = 1, first_distance = 1;
  float budget = 1, remaining = 1;
  std::optional<LiquefyPoint> last_point;
  std::optional<LiquefyPoint> last_dab;
  std::optional<LiquefyClock::time_point> repeat_deadline;
  float anchor_x = 0, anchor_y = 0;  // view pixels where the repeat was last re-armed
  std::vector<LiquefyDab> queue;
};

// The brush radius of a size (size / 2, at least 1).
float liquefy_radius(float size);
// The side of the square scratch a dab reads from.
std::uint32_t liquefy_scratch_side(float radius);

struct LiquefyPress {
  float size = 96, strength = 0.5f;
  LiquefyMode mode = LiquefyMode::Push;
  bool reverse = false, alt = false;
  LiquefyPoint at;            // canvas pixels
  float view_x = 0, view_y = 0;
  LiquefyClock::time_point now;
};

LiquefyStroke start_liquefy_stroke(const LiquefyPress& press);
// A pointer sample during the stroke (canvas point, view point).
void liquefy_move(LiquefyStroke& s, LiquefyPoint at, float view_x, float view_y, bool alt, LiquefyClock::time_point now);
// The final partial dab, and the tracking cleared.
void liquefy_end_stroke(LiquefyStroke& s);
// Queues the held-still repeats that are due by `now`; true when it queued any.
bool liquefy_repeat_tick(LiquefyStroke& s, LiquefyClock::time_point now);

// ---- starting a stroke

struct LiquefyStartContext {
  bool mask_editing = false;    // painting goes to the active layer's enabled mask
  bool has_selection = false;
  bool animation = false;       // Animation mode with two or more frames
  bool active_transform_keyed = false;  // the active layer shows through a non-identity key here
  bool active_has_key = true;           // the active layer has a cel at the current frame
  std::vector<std::uint64_t> transform_keyed;  // layer ids shown through a non-identity key
  std::uint32_t width = 0, height = 0;
};

struct LiquefyRefusal {
  std::string_view title, body;
  // The interface language's words for the same title and body.
  std::string_view title_key, body_key;
};

// The selected layers a stroke deforms, in selection order: not the bottom one, unlocked, raster
// pixels only (no vector, text, generated, clone or colour layer), holding painted pixels, and
// not shown through a transform key.
std::vector<std::uint64_t> liquefy_target_layers(const DocumentLayers& layers, std::span<const std::uint64_t> transform_keyed);

// Saturating estimate of the temporary memory a stroke over `targets` layers needs.
std::uint64_t liquefy_memory_estimate(std::uint32_t width, std::uint32_t height, std::uint64_t targets, float radius);
inline constexpr std::uint64_t kLiquefyMemoryLimit = 536'870'912;

// The first start rule about the layers that fails (mask, selection, locks, animation, targets),
// with its notice; none when they allow a stroke. The live-effects check comes after these.
std::optional<LiquefyRefusal> liquefy_layer_refusal(const DocumentLayers& layers, const LiquefyStartContext& ctx);
// The last start rule: the temporary memory of a stroke over `targets` layers.
std::optional<LiquefyRefusal> liquefy_memory_refusal(const LiquefyStartContext& ctx, std::size_t targets, float size);
// The layer rules, then the memory rule (without the live-effects check between them).
std::optional<LiquefyRefusal> liquefy_refusal(const DocumentLayers& layers, const LiquefyStartContext& ctx, float size);

}  // namespace quoril
