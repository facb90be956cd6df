#include "app/documents/canvas_preparation.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/documents/document_tabs.h"

namespace quoril {
namespace {

// A frame slower than this halves the budget, one quicker than kQuickFrame grows it.
constexpr double kSlowFrameMs = 40.0, kQuickFrameMs = 20.0;
constexpr std::uint64_t kMaxBudget = 4096;

// The tab Cancel would close: still live and unchanged.
std::optional<std::size_t> cancellable_tab(const App& app) {
  const auto& p = app.canvas_preparation;
  if (!p.cancel_tab || !app.live) return std::nullopt;
  const auto index = tab_index_of(app, *p.cancel_tab);
  if (!index || *index != app.active_tab || document_tab_unsaved(app, *index)) return std::nullopt;
  return index;
}

}  // namespace

void step_canvas_preparation(App& app, std::uint64_t before, std::uint64_t left,
                             std::chrono::steady_clock::time_point now) {
  auto& p = app.canvas_preparation;
  if (p.left > 0 && p.last_step) {
    const double ms = std::chrono::duration<double, std::milli>(now - *p.last_step).count();
    if (ms > kSlowFrameMs)
      p.tile_budget = std::max<std::uint64_t>(1, p.tile_budget / 2);
    else if (ms < kQuickFrameMs)
      p.tile_budget = std::min(kMaxBudget, p.tile_budget + p.tile_budget / 2 + 1);
  }
  if (left == 0) {
    p.total = p.left = 0;
    p.last_step.reset();
    p.cancel_tab.reset();
    return;
  }
  if (p.left == 0 || before > p.total) p.total = before;
  p.left = left;
  p.last_step = now;
  request_app_redraw(app);
}

void offer_canvas_preparation_cancel(App& app) {
  if (DocumentTab* tab = live_tab(app)) app.canvas_preparation.cancel_tab = tab->id;
}

std::optional<CanvasPreparationLine> canvas_preparation_line(const App& app) {
  const auto& p = app.canvas_preparation;
  if (p.left == 0 || p.total == 0 || !app.live) return std::nullopt;
  CanvasPreparationLine line;
  line.done = float(p.total - std::min(p.left, p.total)) / float(p.total);
  line.text = fmt::format("Preparing canvas… {}%", int(std::floor(line.done * 100.0f)));
  line.cancel = cancellable_tab(app).has_value();
  return line;
}

void cancel_canvas_preparation(App& app) {
  const auto index = cancellable_tab(app);
  if (!index) return;
  const std::uint64_t id = app.tabs[*index].id;
  const std::uint64_t budget = app.canvas_preparation.tile_budget;
  app.canvas_preparation = {};
  app.canvas_preparation.tile_budget = budget;
  discard_document_tab(app, id);
}

}  // namespace quoril
