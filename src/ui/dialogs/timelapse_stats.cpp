/*
 * Turns the numbers of a TimelapseStats into text and writes them into the table cells of the
 * current ImGui table. The three text functions depend on nothing but their arguments, while the
 * width and the rows read the same key list, so the measured column fits the labels drawn.
 */
#include "ui/dialogs/timelapse_stats.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "ui/commands/localisation.h"

namespace quoril {

std::string drawing_time_text(std::uint64_t ms) {
  const std::uint64_t s = ms / 1000;
  // Fractions of a second are dropped: 3,599,999 ms reads "59m 59s" and 3,600,000 ms reads "1h 0m
  // 0s".
  if (ms > 3'599'999) return fmt::format("{}h {}m {}s", ms / 3'600'000, (s % 3600) / 60, s % 60);
  if (s >= 60) return fmt::format("{}m {}s", s / 60, s % 60);
  return fmt::format("{}s", s);
}

std::string grouped_count_text(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: "1234567" gets one before the
    // 2 and the 5. The test on i keeps "123" from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string canvas_stats_text(std::uint32_t width, std::uint32_t height, float dpi) {
  // NaN and infinity show as 0, and 72.5 reads 73.
  const double shown = std::isfinite(dpi) ? std::round(static_cast<double>(dpi)) : 0.0;
  return fmt::format("{} \u00d7 {} px @ {:.0f} DPI", width, height, shown);
}

namespace {

constexpr std::array<std::string_view, 4> kRowKeys{"dialog.stats.drawing_time", "dialog.stats.strokes",
                                                   "dialog.stats.layers", "dialog.stats.canvas"};

}  // namespace

float timelapse_stats_label_width() {
  float widest = 0.0f;
  for (std::string_view key : kRowKeys) {
    const std::string_view label = tr(key);
    widest = std::max(widest, ImGui::CalcTextSize(label.data(), label.data() + label.size()).x);
  }
  return widest;
}

void timelapse_stats_rows(const TimelapseStats& stats) {
  const auto row = [](std::string_view key, const std::string& value) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    const std::string_view label = tr(key);
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(value.c_str());
  };
  row(kRowKeys[0], drawing_time_text(stats.drawing_ms));
  row(kRowKeys[1], grouped_count_text(stats.strokes));
  row(kRowKeys[2], grouped_count_text(stats.layers));
  row(kRowKeys[3], canvas_stats_text(stats.canvas_width, stats.canvas_height, stats.dpi));
}

}  // namespace quoril
