#include "app/documents/view_aids_state.h"

#include "app/app.h"
#include "app/live_document.h"
#include "document/view_aids.h"
#include "io/native/container/drawing_aids_entry.h"

namespace quoril {

namespace {

std::vector<std::pair<std::uint64_t, LayerEditState>> rulers_from_stored(const std::vector<RulerData>& stored) {
  std::vector<std::pair<std::uint64_t, LayerEditState>> out;
  for (const RulerData& r : stored) {
    LayerEditState s;
    s.point_a = r.start;
    s.point_b = r.end;
    s.kind = r.kind;
    s.present = true;
    s.visible = r.visible;
    s.all_layers = r.all_layers;
    out.emplace_back(r.layer_id, s);
  }
  return out;
}

}  // namespace

ViewAids* live_view_aids(DocumentsPart& app) {
  if (!app.live) return nullptr;
  OpenDocument& doc = *app.live;
  if (!doc.aids) {
    doc.aids.emplace();
    std::vector<Guide> guides;
    for (const GuideData& g : doc.content.guides) guides.push_back(Guide{g.position, g.vertical, g.visible});
    restore_layer_edit_states(*doc.aids, doc.content.layers_state, rulers_from_stored(doc.content.rulers),
                              std::move(guides));
    // Symmetry and perspective start around the canvas centre.
    doc.aids->symmetry_centre = {0.5f * float(doc.content.width), 0.5f * float(doc.content.height)};
    doc.aids->eye_level = 0.5f * float(doc.content.height);
    if (doc.content.drawing_aids) apply_drawing_aids_setup(*doc.aids, *doc.content.drawing_aids);
    doc.aids->changed = false;
  }
  swap_layer_edit_state(*doc.aids, doc.content.layers_state);
  return &*doc.aids;
}

void store_view_aids(DocumentsPart& app) {
  if (!app.live || !app.live->aids) return;
  LoadedDocument& content = app.live->content;
  ViewAids& aids = *app.live->aids;
  content.rulers.clear();
  for (const auto& [id, r] : collect_layer_edit_states(aids, content.layers_state))
    content.rulers.push_back(RulerData{id, r.kind, r.point_a, r.point_b, r.visible, r.all_layers});
  content.guides.clear();
  for (const Guide& g : aids.guides) content.guides.push_back(GuideData{g.vertical, g.position, g.visible});
  aids.changed = false;
  request_app_redraw(app);
}

std::optional<std::vector<std::uint8_t>> stored_drawing_aids(const OpenDocument& doc) {
  if (doc.aids) return encode_drawing_aids(drawing_aids_setup(*doc.aids));
  if (doc.content.drawing_aids) return encode_drawing_aids(*doc.content.drawing_aids);
  return std::nullopt;
}

}  // namespace quoril
