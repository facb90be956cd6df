// The statistics rows of the timelapse section: active drawing time, strokes, layers and
// canvas, each a label cell and a value cell of the caller's two-column table. The texts
// are not localised.
#pragma once

#include <cstdint>
#include <string>

namespace quoril {

// "{}h {}m {}s" from an hour on, "{}m {}s" from a minute on, else "{}s".
std::string drawing_time_text(std::uint64_t milliseconds);
// Decimal with "," between groups of three digits from the right: 1234567 reads 1,234,567.
std::string grouped_count_text(std::uint64_t count);
// "{w} × {h} px @ {dpi} DPI", the resolution without decimals.
std::string canvas_stats_text(std::uint32_t width, std::uint32_t height, float dpi);

struct TimelapseStats {
  std::uint64_t drawing_ms = 0;
  std::uint64_t strokes = 0;
  std::uint32_t canvas_width = 0, canvas_height = 0;
  float dpi = 0;
  std::uint64_t layers = 0;
};

// Inside a two-column table: the four rows.
void timelapse_stats_rows(const TimelapseStats& stats);
// The width of the widest row label in the interface language (the first column's width).
float timelapse_stats_label_width();

}  // namespace quoril
