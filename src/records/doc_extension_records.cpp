/*
 * Holds the field lists of the extension records: which members record_fields hands to io, and in
 * what order. Documents reach these lists through doc_fields, which admits them by document
 * version, and nested records reach one another's lists in the same way, as LayerEffectsWire does
 * for its shadows and strokes. The lists take no version themselves, so adding, dropping or
 * reordering a member changes how documents already stored are read. A member left off a list
 * keeps its default when a fresh record is read.
 */
#include "records/doc_extension_records.h"

#include "records/record_io.h"

namespace quoril {

QUORIL_RECORD_FIELDS(VectorAutoSpacingData) { record_fields(io, v.brush_index, v.coefficient); }
QUORIL_RECORD_FIELDS(VectorMaskPaintedData) { record_fields(io, v.enabled, v.tiles); }
QUORIL_RECORD_FIELDS(VectorMaskData) {
  record_fields(io, v.id, v.object, v.list_a, v.list_b, v.list_c, v.value, v.flag, v.painted);
}
QUORIL_RECORD_FIELDS(EffectShadowWire) { record_fields(io, v.color, v.blend, v.values); }
// contour, range and gradient are not listed, yet operator== compares them. A glow with range
// 0.25, written and read back into a fresh record, comes out with 0.5 and compares unequal until
// those members are restored from elsewhere.
QUORIL_RECORD_FIELDS(EffectGlowWire) { record_fields(io, v.color, v.blend, v.values); }
QUORIL_RECORD_FIELDS(EffectStrokeWire) {
  record_fields(io, v.color, v.blend, v.value_1, v.value_2, v.position);
}
QUORIL_RECORD_FIELDS(EffectOverlayWire) { record_fields(io, v.color, v.blend, v.opacity); }
QUORIL_RECORD_FIELDS(LayerEffectsWire) {
  record_fields(io, v.drop_shadows, v.inner_shadows, v.outer_glow, v.strokes, v.overlays);
}
QUORIL_RECORD_FIELDS(LayerEffectEntry) { record_fields(io, v.id, v.ids, v.effects); }
QUORIL_RECORD_FIELDS(VectorMaskParamsData) { record_fields(io, v.id, v.mode, v.value); }
QUORIL_RECORD_FIELDS(PlacedImageData) {
  record_fields(io, v.layer_id, v.text_1, v.text_2, v.flags, v.embedded, v.quad);
}
QUORIL_RECORD_FIELDS(OnionMarkerData) { record_fields(io, v.flag, v.value, v.amount); }
QUORIL_RECORD_FIELDS(ChannelKeyData) { record_fields(io, v.frame, v.value, v.interpolation); }
QUORIL_RECORD_FIELDS(ChannelKeyTrack) { record_fields(io, v.layer_id, v.channel, v.keys); }
QUORIL_RECORD_FIELDS(AudioTrackData) {
  record_fields(io, v.name, v.file_name, v.data, v.value, v.value_1, v.value_2, v.value_3,
                v.flag);
}
QUORIL_RECORD_FIELDS(GraphicTextLayoutData) {
  record_fields(io, v.obj_id, v.kind, v.width, v.height, v.baseline, v.start, v.offset,
                v.reverse, v.overflow);
}
QUORIL_RECORD_FIELDS(Artboard) { record_fields(io, v.id, v.name, v.rect); }
QUORIL_RECORD_FIELDS(ExportSet) {
  // The 3 matches the format codes 0 to 2 noted at the field, so a new format needs this count
  // changed too. layers is left out of the list.
  record_fields(io, v.id, v.name, v.scope, unit<3>(v.format), v.scale);
}
QUORIL_RECORD_FIELDS(Deliverables) {
  record_fields(io, v.artboards, v.sets, v.active, v.show_outlines, v.next_id);
}
QUORIL_RECORD_FIELDS(AdvAnchor) {
  // kind has four codes (0 to 3) and corner_style three (0 to 2); the unit counts have to stay in
  // step with them.
  record_fields(io, v.pos, v.in_handle, v.out_handle, unit<4>(v.kind), v.corner_radius,
                unit<3>(v.corner_style));
}
QUORIL_RECORD_FIELDS(AdvSubPath) { record_fields(io, v.anchors, v.closed); }
QUORIL_RECORD_FIELDS(BlendStyle) {
  record_fields(io, v.fill, v.stroke, v.width, v.opacity, v.cap, v.join, v.miter);
}
QUORIL_RECORD_FIELDS(AdvBlend) {
  record_fields(io, v.end, v.end_style, v.start_opacity, v.steps, v.spacing, v.color_bias);
}
QUORIL_RECORD_FIELDS(MeshPoint) { record_fields(io, v.position, v.color); }
QUORIL_RECORD_FIELDS(AdvMesh) { record_fields(io, v.rows, v.columns, v.points); }
QUORIL_RECORD_FIELDS(AdvEnvelope) { record_fields(io, v.rows, v.columns, v.points, v.bounds); }
QUORIL_RECORD_FIELDS(AdvPerspective) { record_fields(io, v.corners, v.bounds); }
QUORIL_RECORD_FIELDS(AdvEffect) {
  record_fields(io, unit<4>(v.kind), v.enabled, v.amount, v.frequency, v.angle, v.copies,
                v.seed);
}
QUORIL_RECORD_FIELDS(AdvEffects) { record_fields(io, v.rows); }
QUORIL_RECORD_FIELDS(AdvancedObject) { record_fields(io, v.id, v.parameters); }
QUORIL_RECORD_FIELDS(AdvancedData) { record_fields(io, v.deliverables, v.objects); }
QUORIL_RECORD_FIELDS(GraphicCornerStyleData) {
  record_fields(io, v.obj_id, v.sub, v.anchor, v.style);
}
QUORIL_RECORD_FIELDS(CloneLayerLink) {
  record_fields(io, v.layer_id, v.source_id, v.offset_x, v.offset_y);
}
QUORIL_RECORD_FIELDS(EffectInnerGlowWire) {
  record_fields(io, v.color, v.blend, v.opacity, v.choke, v.size, v.source);
}
// Used here for the stops of a gradient overlay. Glow gradients hold the same type but are not in
// their glows' lists.
QUORIL_RECORD_FIELDS(EffectGradientStopWire) { record_fields(io, v.position, v.color, v.opacity); }
QUORIL_RECORD_FIELDS(EffectGradientOverlayWire) {
  record_fields(io, v.stops, v.shape, v.reverse, v.blend, v.opacity, v.angle, v.scale, v.align);
}
QUORIL_RECORD_FIELDS(EffectPatternOverlayWire) { record_fields(io, v.pattern, v.blend, v.opacity); }
QUORIL_RECORD_FIELDS(EffectBevelShadeWire) { record_fields(io, v.color, v.blend, v.opacity); }
QUORIL_RECORD_FIELDS(EffectBevelWire) {
  // technique is not listed, so a bevel read into a fresh record stays at kBevelSmooth.
  record_fields(io, v.style, v.depth, v.size, v.soften, v.angle, v.altitude, v.up, v.highlight,
                v.shadow);
}
QUORIL_RECORD_FIELDS(ExtendedEffectsEntry) {
  // Supplements LayerEffectsWire, which documents carry from version 37, with the effects that
  // arrive at version 67. Adding these to the older list instead would change the layout of
  // versions 37 to 66.
  record_fields(io, v.id, v.inner_glows, v.gradient_overlays, v.pattern_overlays, v.bevel);
}
QUORIL_RECORD_FIELDS(TextSpanData) {
  // bold and italic are optional, so unset and false are different values, and operator== tells
  // them apart.
  record_fields(io, v.id, v.target, v.start, v.end, v.family, v.bold, v.italic, v.size, v.color,
                v.value);
}
QUORIL_RECORD_FIELDS(RetainedAffine) { record_fields(io, v.box, v.values, v.mode, v.quad); }
// columns comes before rows here, the reverse of AdvMesh and AdvEnvelope. Aligning the order would
// swap the two in stored documents.
QUORIL_RECORD_FIELDS(RetainedWarp) { record_fields(io, v.bounds, v.columns, v.rows, v.points); }
QUORIL_RECORD_FIELDS(RetainedTransformData) {
  record_fields(io, v.layer_id, v.source_box, v.source, v.tiles, v.value, v.params);
}
QUORIL_RECORD_FIELDS(ColorizeHintData) { record_fields(io, v.color, v.size, v.points); }
QUORIL_RECORD_FIELDS(ColorizeLayerData) {
  record_fields(io, v.layer_id, v.source_id, v.hints, v.mode, v.amount, v.option);
}

}  // namespace quoril
