// The graph editors of the filter dialog, drawn with the toolkit over the pointer models of
// color/panels/tone_graphs.h: the Curves graph, the Levels graph and the Gradient Map stop
// bar. Each draws at the cursor, edits the record in place and answers whether it changed.
// The theme's accent and border colours reach them through the toolkit's style.
#pragma once

#include <array>
#include <cstdint>

#include "color/panels/option_rows_model.h"

namespace quoril {

bool curves_graph(CurvesData& curves, const LayerHistogram* histogram);
bool levels_graph(LevelsData& levels, const std::array<std::uint32_t, 256>* histogram, bool log_scale);
bool gradient_map_bar(GradientMapData& map);

}  // namespace quoril
