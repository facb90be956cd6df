#include "records/vector_records.h"

#include "records/record_io.h"

namespace quoril {

bool ShadowGroup::operator==(const ShadowGroup&) const = default;

QUORIL_RECORD_FIELDS(ToolGradientStop) {
  record_fields(io, v.pos, v.color, v.alpha, v.use_main);
}
QUORIL_RECORD_FIELDS(ToolGradient) {
  record_fields(io, v.stops, unit<5>(v.shape), v.reverse, v.dither);
}
QUORIL_RECORD_FIELDS(AnchorWire) {
  record_fields(io, v.pos, v.in_handle, v.out_handle, v.kind);
}
QUORIL_RECORD_FIELDS(SubPathWire) { record_fields(io, v.anchors, v.closed); }
QUORIL_RECORD_FIELDS(PaintSolid) { record_fields(io, v.rgba, v.swatch, v.tint); }
QUORIL_RECORD_FIELDS(PaintGradient) {
  record_fields(io, v.ramp, v.kind, v.xform, v.focal);
}
QUORIL_RECORD_FIELDS(FillWire) { record_fields(io, v.paint, v.rule, v.visible); }
QUORIL_RECORD_FIELDS(StrokeWire) {
  record_fields(io, v.paint, v.width, v.cap, v.join, v.miter_limit, v.align, v.dash,
                v.dash_offset, v.visible, v.width_profile, v.start_arrow, v.end_arrow);
}
QUORIL_RECORD_FIELDS(AppearanceWire) { record_fields(io, v.rows, v.opacity, v.blend); }
QUORIL_RECORD_FIELDS(LiveRect) { record_fields(io, v.w, v.h, v.corner); }
QUORIL_RECORD_FIELDS(LiveEllipse) { record_fields(io, v.rx, v.ry); }
QUORIL_RECORD_FIELDS(LivePolygon) { record_fields(io, v.sides, v.radius, v.corner); }
QUORIL_RECORD_FIELDS(LiveStar) { record_fields(io, v.points, v.r_outer, v.r_inner, v.corner); }
QUORIL_RECORD_FIELDS(LiveLine) { record_fields(io, v.len); }
QUORIL_RECORD_FIELDS(ObjectWire) {
  record_fields(io, v.id, v.subpaths, v.appearance, v.transform, v.live, v.name, v.locked,
                v.hidden);
}
QUORIL_RECORD_FIELDS(ShadowGroup) {
  record_fields(io, v.id, v.children, v.name, v.locked, v.hidden, v.transform);
}

namespace {
thread_local uint32_t t_scene_depth = 0;
}  // namespace

SceneNestingGuard::SceneNestingGuard() {
  if (t_scene_depth < kMaxSceneDepth) {
    ++t_scene_depth;
    entered_ = true;
  }
}

SceneNestingGuard::~SceneNestingGuard() {
  if (entered_) --t_scene_depth;
}

// Writing walks the in-memory tree, which the program builds and the decoder bounds.
void record_io(RecordWriter& w, const Shadow& v) { record_io(w, v.node); }

void record_io(RecordReader& r, Shadow& v) {
  if (r.failed()) return;
  SceneNestingGuard guard;
  if (!guard.entered()) {
    r.fail(RecordDecodeError::custom(kSceneTooDeepMessage));
    return;
  }
  record_io(r, v.node);
}

QUORIL_RECORD_FIELDS(VectorTreeEntry) { record_fields(io, v.layer_id, v.tree_value, v.nodes); }

QUORIL_RECORD_FIELDS(GradientSpreadData) { record_fields(io, v.obj_id, v.row, v.spread); }
QUORIL_RECORD_FIELDS(AnchorKindData) { record_fields(io, v.obj_id, v.sub, v.anchor, v.kind); }
QUORIL_RECORD_FIELDS(GroupCompositeData) {
  record_fields(io, v.group_id, v.opacity, v.blend, v.isolate);
}
QUORIL_RECORD_FIELDS(LiveArcData) {
  record_fields(io, v.obj_id, v.cx, v.cy, v.rx, v.ry, v.start, v.end, v.mode);
}
QUORIL_RECORD_FIELDS(SharedGradientData) {
  record_fields(io, v.id, v.name, v.ramp, v.kind, v.spread);
}
QUORIL_RECORD_FIELDS(GradientLinkData) { record_fields(io, v.obj_id, v.row, v.gradient_id); }
QUORIL_RECORD_FIELDS(PatternPaintData) {
  record_fields(io, v.obj_id, v.row, v.symbol, v.origin, v.size, v.xform, v.opacity);
}
QUORIL_RECORD_FIELDS(LiveOffsetData) { record_fields(io, v.obj_id, v.distance); }
QUORIL_RECORD_FIELDS(VectorTextData) {
  record_fields(io, v.obj_id, v.text, v.family, v.bold, v.italic, v.size, v.align, v.tracking,
                v.line_spacing);
}
QUORIL_RECORD_FIELDS(LiveSpiralData) {
  record_fields(io, v.obj_id, v.turns, v.inner, v.radius);
}
QUORIL_RECORD_FIELDS(SymbolData) {
  record_fields(io, v.id, v.name, v.scene, v.corners, v.clips, v.gradient_spreads,
                v.anchor_kinds, v.group_composites, v.live_arcs, v.clone_links,
                v.gradient_links, v.clip_modes, v.pattern_paints, v.live_offsets,
                v.vector_texts, v.live_spirals);
}

}  // namespace quoril
