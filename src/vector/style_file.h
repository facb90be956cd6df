// The appearance-style file: one compact UTF-8 JSON object carrying a saved vector scene with
// its side tables, the symbols and shared gradients it refers to, its text layouts and its
// advanced part (artboards, export sets, advanced objects). The records are the stored
// records of documents; only their text form is the file's own.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "records/doc_extension_records.h"
#include "records/vector_records.h"
#include "vector/vector_node.h"

namespace quoril {

inline constexpr std::size_t kStyleFileMaxBytes = 8'388'608;
inline constexpr const char* kStyleFileDefaultName = "appearance.quoril-style";
inline constexpr const char* kStyleFileExtension = "quoril-style";
inline constexpr const char* kStyleFileTypeName = "Quoril appearance style";
// Styles keep no advanced-object parameters: a pattern symbol holding a blend, mesh or
// effect would come back as its bare source path.
inline constexpr const char* kStyleAdvancedUnsupported = "advanced objects in styles are not supported";

struct GraphicStyleFile {
  std::uint32_t version = 1;
  SymbolData artwork;
  std::vector<SymbolData> symbols;
  std::vector<SharedGradientData> gradients;
  std::vector<GraphicTextLayoutData> text_layouts;
  AdvancedData advanced = default_style_advanced();
  // Radial gradients' focal circles in the artwork and its symbols, by object and row;
  // written only when there are any, so other styles keep their bytes and older builds
  // skip the key.
  std::vector<GradientFocalRadiusData> focal_radii;

  static AdvancedData default_style_advanced() {
    AdvancedData a;
    a.deliverables.show_outlines = true;
    a.deliverables.next_id = 1;
    return a;
  }
};

// 3 with any artboard, export set or advanced object; else 2 with text layouts; else 1.
std::uint32_t style_file_version(const GraphicStyleFile& file);

std::string write_style_file(const GraphicStyleFile& file);
// The parse step: the first error ends it, its text positioned ("... at line {} column {}").
std::expected<GraphicStyleFile, std::string> read_style_file(std::string_view text);

// The checks every text layout list passes before a style is saved and after one is read.
std::expected<void, std::string> validate_text_layouts(const std::vector<GraphicTextLayoutData>& layouts);

// What applying a style brings in: its artwork as live nodes, and the symbols and shared
// gradients it refers to.
struct LoadedStyle {
  VectorNodeList artwork;
  std::vector<SymbolDefinition> symbols;
  std::vector<SharedGradient> gradients;
  std::vector<GraphicTextLayoutData> text_layouts;
  AdvancedData advanced;
};

// Reads a whole style file: size limit, parse, version, budgets, restore and checks, each
// failure with its user-facing text.
std::expected<LoadedStyle, std::string> load_style_file(std::string_view bytes);

}  // namespace quoril
