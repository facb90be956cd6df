/*
 * Turns one appearance into a style file with the resources it reaches, encodes that file as text,
 * and gives an appearance to selected nodes of a tree. Building wraps the appearance in a single
 * object, so the tree collectors for symbols, gradients, text layouts and side tables can run on
 * it as on any artwork. Each collector runs over that object and again over the needed symbol
 * definitions. Encoding takes the finished file and reads its own text back before returning it.
 */
#include "vector/appearance_styles.h"

#include <fmt/format.h>

#include "vector/advanced_restore.h"
#include "vector/object_clipboard.h"
#include "vector/text_layouts.h"
#include "vector/vector_wire.h"

namespace quoril {

std::expected<GraphicStyleFile, std::string> build_appearance_style(
    const Appearance& appearance, std::uint64_t object_id, const std::vector<SharedRecord<SymbolDefinition>>& symbols,
    const std::vector<SharedRecord<SharedGradient>>& gradients) {
  VectorObject style;
  style.id = object_id;
  style.name = "Style";
  style.appearance = appearance;
  const VectorNodeList objects{make_vector_node(std::move(style))};

  std::vector<SymbolDefinition> needed_symbols;
  std::vector<SharedGradient> needed_gradients;
  if (auto ok = collect_artwork_resources(objects, symbols, gradients, needed_symbols, needed_gradients); !ok)
    return std::unexpected(ok.error());
  // Nesting is checked before the walks below, for the object and for each symbol definition it
  // needs.
  if (auto ok = check_vector_nesting_depth(objects); !ok) return std::unexpected(ok.error());
  for (const SymbolDefinition& def : needed_symbols)
    if (auto ok = check_vector_nesting_depth(def.roots); !ok) return std::unexpected(ok.error());

  GraphicStyleFile file;
  file.artwork = symbols_to_records({SymbolDefinition{"Style", objects, 0}}).front();
  collect_tree_text_layouts(objects, file.text_layouts);
  for (const SymbolDefinition& def : needed_symbols) collect_tree_text_layouts(def.roots, file.text_layouts);
  if (auto ok = validate_text_layouts(file.text_layouts); !ok) return std::unexpected(ok.error());
  collect_advanced_parameters(objects, file.advanced.objects);
  // Symbol definitions count too: an advanced object inside a symbol that the appearance reaches
  // refuses the whole style.
  for (const SymbolDefinition& def : needed_symbols) collect_advanced_parameters(def.roots, file.advanced.objects);
  // Refused rather than written without them: applying the style would lose the objects.
  if (!file.advanced.objects.empty()) return std::unexpected(kStyleAdvancedUnsupported);
  file.symbols = symbols_to_records(needed_symbols);
  file.gradients = shared_gradients_to_records(needed_gradients);
  VectorSideTables tables;
  collect_side_tables(objects, tables);
  for (const SymbolDefinition& def : needed_symbols) collect_side_tables(def.roots, tables);
  file.focal_radii = std::move(tables.focal_radii);
  // Worked out from the file itself, so it comes after the tables are filled.
  file.version = style_file_version(file);
  return file;
}

std::expected<std::string, std::string> encode_appearance_style(const GraphicStyleFile& file) {
  std::string text = write_style_file(file);
  if (text.size() > kStyleFileMaxBytes) return std::unexpected(kStyleTooLarge);
  // What cannot be read back must not be written: the user would find out only when applying.
  if (auto back = load_style_file(text); !back) return std::unexpected(fmt::format(fmt::runtime(kStyleCannotReopen), back.error()));
  return text;
}

bool restyle_nodes(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, const Appearance& appearance,
                   bool inside_selected) {
  bool changed = false;
  for (VectorNodeRef& slot : nodes) {
    // Tested before the selection, so a locked node listed in `ids` is still passed over.
    if (slot->hidden() || slot->locked()) continue;
    const bool selected = inside_selected || ids.contains(slot->id());
    if (const VectorGroup* g = slot->group()) {
      // The recursion works on a copy of the child list, and the group is made editable only if
      // something below changed.
      VectorNodeList children = g->children;
      if (restyle_nodes(children, ids, appearance, selected)) {
        make_node_editable(slot).group()->children = std::move(children);
        changed = true;
      }
      continue;
    }
    if (!selected) continue;
    // Counts as a change even when the object already had an equal appearance.
    make_node_editable(slot).object()->appearance = appearance;
    changed = true;
  }
  return changed;
}

}  // namespace quoril
