// Entry header of the brush engine on the CPU.
//
// - brush_preset.h        BrushPreset, TipImage, GrainTexture, Dynamics and the defaults
// - dab_raster.h          Dab, StampContext, the round and tip stamps, GPU-path row kernels
// - stroke_builder.h      stroke conditioning and dab placement (StrokeBuilder)
// - curve_pieces.h        Catmull-Rom pieces, flattening, polyline simplification
// - procedural_images.h   grainy tips, paper grains, the shared built-in images
// - builtin_brushes.h     the 52 built-in presets and the 8 templates
// - preset_record.h       preset <-> stored record conversions with their clamps
// - brush_library_file.h  brushes.dat / .qbrush reading and writing, the library state
// - brush_preview.h       preview strokes
// - pen_measures.h        pressure fit, interned texts, shape fit measures, angle snap
#pragma once

#include "brush/brush_library_file.h"
#include "brush/brush_preset.h"
#include "brush/brush_preview.h"
#include "brush/builtin_brushes.h"
#include "brush/curve_pieces.h"
#include "brush/dab_raster.h"
#include "brush/pen_measures.h"
#include "brush/preset_record.h"
#include "brush/procedural_images.h"
#include "brush/stroke_builder.h"
