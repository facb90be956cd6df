#include "ui/dock/timeline_height.h"

#include <algorithm>
#include <cmath>

namespace quoril {

bool timeline_top_edge_hit(const UiRect& panel, UiPoint release) {
  return std::abs(release.y - panel.min.y) <= 4.0f && release.x >= panel.min.x && release.x <= panel.max.x;
}

float timeline_fit_height(float screen_height, float panel_height, float extra_height) {
  const float wanted = panel_height + (std::isfinite(extra_height) ? extra_height : 0.0f);
  return std::min(std::max(0.7f * screen_height, 120.0f), std::max(120.0f, wanted));
}

std::optional<float> timeline_height_request(const UiRect& panel, UiPoint release, float screen_height,
                                             float extra_height) {
  if (!timeline_top_edge_hit(panel, release)) return std::nullopt;
  return timeline_fit_height(screen_height, panel.height(), extra_height);
}

}  // namespace quoril
