/*
 * Builds the short texts and sample strips the brush lists show, straight from preset fields and
 * with no state of its own. brush_feature_tags feeds brush_list_label, while brush_list_labels
 * joins ready-made names and tags in the same form, name, newline, tags, so the two must change
 * together. The template strips are rendered afresh on each call.
 */
#include "brush/library/brush_list_texts.h"

#include "brush/brush_preview.h"
#include "brush/builtin_brushes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quoril {

std::string brush_feature_tags(const BrushPreset& p) {
  std::vector<std::string> tags;
  if (p.tip) tags.push_back(fmt::format("{}px", std::max(p.tip->width, p.tip->height)));
  if (p.grain) tags.emplace_back("tex");
  if (p.dual_tip) tags.emplace_back("dual");
  if (p.scatter > 0) tags.emplace_back("scat");
  if (p.tooth_amount > 0) tags.emplace_back("tooth");
  // Near-full opacity gets no tag. 0.5 gives op50; 0.986 is under the limit yet rounds to op99.
  if (p.opacity < 0.99f) tags.push_back(fmt::format("op{:.0f}", std::nearbyint(p.opacity * 100.0f)));
  if (p.angle_jitter > 0) tags.emplace_back("rotjit");
  const float jitters[] = {p.dab_hue_jitter, p.dab_saturation_jitter, p.dab_value_jitter,
                           p.stroke_hue_jitter, p.stroke_saturation_jitter, p.stroke_value_jitter};
  if (std::any_of(std::begin(jitters), std::end(jitters), [](float v) { return v != 0; })) tags.emplace_back("color");
  if (p.smudge) tags.emplace_back("smudge");
  if (p.blur) tags.emplace_back("blur");
  std::string out;
  for (const std::string& t : tags) out += (out.empty() ? "" : " ") + t;
  return out;
}

std::string brush_list_label(const BrushPreset& preset) {
  const std::string tags = brush_feature_tags(preset);
  return tags.empty() ? preset.name : preset.name + "\n" + tags;
}

// Names and tags are paired by index; extra entries of the longer list are dropped.
std::vector<std::string> brush_list_labels(const std::vector<std::string>& names, const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  const std::size_t n = std::min(names.size(), tags.size());
  for (std::size_t i = 0; i < n; ++i) out.push_back(tags[i].empty() ? names[i] : names[i] + "\n" + tags[i]);
  return out;
}

std::array<BrushTemplatePreview, 8> brush_template_previews() {
  static_assert(kBrushTemplateCount == 8);
  std::array<BrushTemplatePreview, 8> out;
  // The index is cast straight to a template number, so the array size must match the template
  // count.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const BrushPreset preset = builtin_brush_template(static_cast<BrushTemplate>(i));
    out[i] = {render_brush_preview(preset, kTemplatePreviewWidth, kTemplatePreviewHeight), kTemplatePreviewWidth,
              kTemplatePreviewHeight};
  }
  return out;
}

}  // namespace quoril
