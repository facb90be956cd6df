#include "vector/export_set_jobs.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "vector/artboards.h"

namespace quoril {

namespace {

constexpr std::string_view kMissingArtboard = "An export set references a deleted artboard.";
constexpr std::string_view kBadRegion =
    "Artboards must have positive dimensions and fit inside the document canvas. For more space, enlarge the canvas "
    "with Canvas Size in the command palette.";
constexpr std::string_view kBadScale = "Export scale must be between 0.1 and 8.";
constexpr std::string_view kTooLarge = "Export is limited to 16 million pixels and 16384 pixels per side.";
constexpr std::string_view kSnapshotTooLarge = "A PNG snapshot is limited to 16 million pixels. Use smaller artboards.";
constexpr std::string_view kOverBudget = "Export snapshots exceed 256 MB. Export fewer assets at a time.";

std::unexpected<std::string> plan_failure(std::string_view text) { return std::unexpected(std::string(text)); }

// Negative and NaN become 0; values past the 32-bit range saturate.
std::uint32_t saturated_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967040.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

// Decodes one UTF-8 scalar value's length from its lead byte (bad bytes count as one).
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

}  // namespace

std::string export_file_name(const ExportSet& set) {
  std::string kept;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < set.name.size() && chars < kExportNameChars; ++chars) {
    const auto c = static_cast<unsigned char>(set.name[i]);
    const bool plain = c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    kept += plain ? static_cast<char>(c) : '_';
    i += utf8_length(c);
  }
  if (kept.empty()) kept = "asset";
  return fmt::format("{}-{}.{}", kept, set.id, export_set_extension(set.format));
}

std::string_view export_set_extension(std::uint32_t format) { return format == 2 ? "pdf" : format == 1 ? "svg" : "png"; }

std::expected<std::string, std::string> set_svg_viewport(std::string svg, std::uint32_t width, std::uint32_t height,
                                                         const std::array<float, 4>& region, std::uint32_t out_width,
                                                         std::uint32_t out_height) {
  const std::string canvas = fmt::format(R"(width="{}" height="{}" viewBox="0 0 {} {}")", width, height, width, height);
  const std::size_t at = svg.find(canvas);
  if (at == std::string::npos) return plan_failure("The SVG viewport could not be set. No output was published.");
  // fmt writes a float in its shortest form that reads back the same, without ".0".
  const float w = region[2] - region[0], h = region[3] - region[1];
  svg.replace(at, canvas.size(),
              fmt::format(R"(width="{}" height="{}" viewBox="{} {} {} {}")", out_width, out_height, region[0], region[1], w, h));
  return svg;
}

std::expected<std::array<std::uint32_t, 2>, std::string> export_output_size(float w, float h, float scale) {
  const float ow = std::ceil(w * scale), oh = std::ceil(h * scale);
  if (!std::isfinite(ow) || !std::isfinite(oh) || ow > float(kExportSideMax) || oh > float(kExportSideMax) || ow < 1.0f ||
      oh < 1.0f || ow * oh > float(kExportAreaMax))
    return plan_failure(kTooLarge);
  return std::array<std::uint32_t, 2>{saturated_u32(ow), saturated_u32(oh)};
}

std::expected<ExportSetPlan, std::string> plan_export_set(const ExportSet& set, std::span<const Artboard> artboards,
                                                          std::uint32_t width, std::uint32_t height) {
  ExportSetPlan plan;
  plan.region = {0, 0, float(width), float(height)};
  if (const auto* board = std::get_if<std::uint64_t>(&set.scope)) {
    const auto it = std::find_if(artboards.begin(), artboards.end(), [&](const Artboard& a) { return a.id == *board; });
    if (it == artboards.end()) return plan_failure(kMissingArtboard);
    plan.region = it->rect;
  }
  const auto& r = plan.region;
  if (!std::all_of(r.begin(), r.end(), [](float v) { return std::isfinite(v); }) || r[0] < 0 || r[1] < 0 ||
      r[2] > float(width) || r[3] > float(height) || !(r[2] - r[0] >= 1.0f) || !(r[3] - r[1] >= 1.0f))
    return plan_failure(kBadRegion);
  if (!std::isfinite(set.scale) || set.scale < kMinExportScale || set.scale > kMaxExportScale) return plan_failure(kBadScale);
  // A PDF page is drawn from the vector tree too, at any size within the output limits.
  plan.svg_route = set.format == 1 || set.format == 2 || std::holds_alternative<std::vector<std::uint64_t>>(set.scope);
  if (plan.svg_route) return plan;
  const std::uint32_t left = saturated_u32(std::floor(r[0])), top = saturated_u32(std::floor(r[1]));
  const std::uint32_t right = saturated_u32(std::ceil(r[2])), bottom = saturated_u32(std::ceil(r[3]));
  const std::uint32_t sw = right - left, sh = bottom - top;
  auto size = export_output_size(float(sw), float(sh), set.scale);
  if (!size) return std::unexpected(size.error());
  if (std::uint64_t{sw} * sh > kExportAreaMax) return plan_failure(kSnapshotTooLarge);
  plan.source = {left, top, sw, sh};
  plan.out_width = (*size)[0];
  plan.out_height = (*size)[1];
  return plan;
}

std::expected<std::vector<std::uint8_t>, std::string> crop_export_snapshot(std::span<const std::uint8_t> composite,
                                                                           std::uint32_t canvas_width,
                                                                           const std::array<std::uint32_t, 4>& source) {
  const auto [left, top, width, height] = source;
  const std::size_t row = std::size_t(width) * 4;
  std::vector<std::uint8_t> crop;
  crop.reserve(row * height);
  for (std::uint64_t y = top; y < std::uint64_t{top} + height; ++y) {
    const std::uint64_t at = (y * canvas_width + left) * 4;
    if (at + row > composite.size()) return plan_failure("Canvas pixels changed during export.");
    crop.insert(crop.end(), composite.begin() + std::ptrdiff_t(at), composite.begin() + std::ptrdiff_t(at + row));
  }
  return crop;
}

std::expected<void, std::string> charge_export_budget(std::uint64_t& remaining, std::uint64_t bytes) {
  if (bytes > remaining) return plan_failure(kOverBudget);
  remaining -= bytes;
  return {};
}

std::uint64_t export_payload_bytes(const ExportSetPayload& payload) {
  if (const auto* pixels = std::get_if<ExportSetPayload::Pixels>(&payload.value))
    return pixels->crop ? std::uint64_t{pixels->source_width} * pixels->source_height * 4 : pixels->rgba.size();
  if (const auto* svg = std::get_if<ExportSetPayload::Svg>(&payload.value)) return svg->text.size();
  if (const auto* written = std::get_if<ExportSetPayload::Written>(&payload.value)) return written->held;
  return std::get<ExportSetPayload::SvgToPng>(payload.value).text.size();
}

}  // namespace quoril
