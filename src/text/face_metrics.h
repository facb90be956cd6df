// The numbers layout and rendering take from a face. Every layout size is the distance from
// the face's ascender to its descender in px (not the em size), so a face at layout size s
// scales by s / (ascender - descender) px per font unit, with the default metrics.
//
// Pair kerning without the shaper: the GPOS 'kern' feature's pair adjustments first, then
// the legacy 'kern' table. Both parsers read raw table bytes from font files found on disk:
// every offset and count is checked against the table's length, and a table that breaks a
// bound simply contributes no pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "text/font_registry.h"
#include "text/text_block.h"

namespace quoril {

struct FaceLineMetrics {
  float ascent = 0.0f;
  float descent = 0.0f;  // negative below the baseline
  float line_gap = 0.0f;
};

// px per font unit at a layout size; infinite or NaN for a face whose ascender does not lie
// above its descender.
float face_scale(const LoadedFont& face, float layout_size);
FaceLineMetrics face_line_metrics(const LoadedFont& face, TextEngine engine, float layout_size);
// The layout size whose em is 24 px; 24 for a face with no usable metrics.
float default_text_size_for_face(const LoadedFont& face);
// Extra vertical room glyphs may need beyond typographic line metrics.
float typo_metrics_overhang(const LoadedFont& face, TextEngine engine, float layout_size);

// The pair adjustment subtables of a face (GPOS lookups of its 'kern' feature, in lookup and
// subtable order), and its legacy 'kern' table, held as raw bytes.
struct GposKernPairs {
  std::vector<std::uint8_t> gpos;
  std::vector<std::uint32_t> subtables;  // offsets of PairPos subtables inside `gpos`
  std::vector<std::uint8_t> kern;
};
GposKernPairs collect_gpos_kern_pairs(const LoadedFont& face);
// The same over bytes already read (the fuzz target's entry).
GposKernPairs collect_gpos_kern_pairs(std::vector<std::uint8_t> gpos, std::vector<std::uint8_t> kern);
// The kerning of `left` followed by `right` in font units, 0 when no table has the pair.
std::int32_t pair_kerning_units(const GposKernPairs& pairs, std::uint16_t left, std::uint16_t right);
float pair_kerning(const GposKernPairs& pairs, const LoadedFont& face, std::uint16_t left, std::uint16_t right,
                   float layout_size);

// A baseline of horizontal text as the face's BASE table places it (its tag: 'hang', 'math',
// 'ideo' ...), in font units above the alphabetic baseline ('romn' where the table lists it).
// The DFLT script's values are taken, else latn's, else the first script's. Nothing when
// the table lacks the baseline or breaks a bound.
std::optional<std::int32_t> base_table_baseline(std::span<const std::uint8_t> base, std::uint32_t tag);

// Kerning carried across successive measurements of one line.
struct KerningState {
  bool has_previous = false;
  std::uint16_t previous = 0;
};
// The advance of the text in px, glyph by glyph through the face's character map, tracking
// added after every character; the caller subtracts one tracking for a line's width.
float measure_text_advance(std::string_view text, const LoadedFont& face, float layout_size, bool kerning,
                           const GposKernPairs& pairs, float tracking, KerningState& state);

}  // namespace quoril
