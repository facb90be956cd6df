// The SVG reader's entry: the bytes checked, recoded and parsed, the document read into a
// scene within its limits, and the notes on what the import changed or left out.
#include "io/svg/svg_reader.h"

#include <fmt/ranges.h>
#include <iconv.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <expected>
#include <variant>

#include "files/bounded_read.h"
#include "io/svg/svg_scene_layers.h"
#include "io/native/container/zip_reader.h"
#include "io/svg/svg_reader_inside.h"

namespace quoril {

namespace {

std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

}  // namespace

std::vector<std::string> svg_import_notes(const SvgImportCounts& c) {
  std::vector<std::string> notes;
  // A text reads its arguments by position: {0} the count, {1} the plural "s", {2} "was" or
  // "were", {3} "it" or "they", {4} "its" or "their", {5} "it" or "them".
  const auto add = [&](std::uint64_t n, const char* text) {
    const bool one = n == 1;
    if (n != 0)
      notes.push_back(fmt::format(fmt::runtime(text), n, plural(n), one ? "was" : "were", one ? "it" : "they",
                                  one ? "its" : "their", one ? "it" : "them"));
  };
  if (c.text_not_laid_out)
    add(c.text_elements,
        "{0} text element{1} could not be laid out: no font was found on this machine for {5}, so {3} did not "
        "import. "
        "Convert text to paths in the source app to bring it across.");
  add(c.empty_pattern_fills, "{} pattern fill{} held no vector artwork and arrived unfilled.");
  add(c.values_too_long,
      fmt::format("{{0}} style value{{1}} grew past {} bytes through var() and {{2}} read as unset.", kSvgCssValueBytesMax)
          .c_str());
  add(c.custom_properties_over_budget,
      fmt::format("{{0}} custom property value{{1}} passed the {} bytes an SVG's custom properties may hold in all "
                  "and {{2}} read as unset.",
                  kSvgCustomPropertyBytesMax)
          .c_str());
  add(c.masks_dropped,
      "{} mask{} could not be applied (a missing reference, images inside, or the pixel limits); that artwork "
      "arrives unmasked.");
  add(c.filters_ignored, "{0} filter effect{1} could not be drawn and {2} ignored.");
  add(c.pixel_work_exceeded,
      "{} filtered or masked element{} passed the SVG import's work or memory limit for drawn pixels and arrived "
      "without the effect.");
  add(c.masks_flattened,
      "{0} masked element{1} {2} drawn into raster layers at the document's resolution: {4} mask held more than "
      "one shape or paints a clip group cannot hold.");
  add(c.filters_as_effects,
      "{} filtered element{} came across as vector artwork on a layer of its own with the filter as the layer's "
      "drop shadow effect.");
  add(c.patterns_flattened,
      "{0} element{1} painted with a pattern that holds raster images {2} drawn into raster layers at the "
      "document's resolution: pattern tiles hold vector artwork only.");
  add(c.markers_flattened,
      "{0} element{1} whose markers hold pictures, masks or filters {2} drawn with {4} markers into raster layers "
      "at the document's resolution: vector groups hold no pixels.");
  add(c.filters_flattened,
      "{0} filtered element{1} {2} drawn into raster layers at the document's resolution: vector objects hold no "
      "filter effects.");
  if (c.filter_primitive_left_out != 0)
    notes.push_back(fmt::format("{} filter primitive{} could not be drawn and {} left out ({}).", c.filter_primitive_left_out,
                                plural(c.filter_primitive_left_out), c.filter_primitive_left_out == 1 ? "was" : "were",
                                fmt::join(c.left_out_primitive_names, ", ")));
  add(c.clips_dropped,
      "{} clip path{} could not be applied (a missing reference, one nested too deep, or images inside); that "
      "artwork arrives unclipped.");
  const auto references = [&](const SvgDroppedReferences& d, const char* text) {
    if (d.seen.empty()) return;
    std::string names = fmt::format("{}", fmt::join(d.names, ", "));
    if (d.seen.size() > d.names.size()) names += fmt::format(", and {} more", d.seen.size() - d.names.size());
    const bool one = d.seen.size() == 1;
    notes.push_back(fmt::format(fmt::runtime(text), d.seen.size(), plural(d.seen.size()), one ? "was" : "were",
                                one ? "itself" : "themselves", names, kSvgReferenceDepthMax, kSvgSourceDepthMax));
  };
  references(c.cyclic_references, "{0} reference{1} that led back to {3} {2} left out ({4}).");
  references(c.deep_references,
             "{0} reference{1} nested deeper than {5} references or {6} levels {2} left out ({4}).");
  if (!c.missing_families.seen.empty()) {
    const std::size_t n = c.missing_families.seen.size();
    std::string names = fmt::format("{}", fmt::join(c.missing_families.names, "; "));
    if (n > c.missing_families.names.size()) names += fmt::format("; and {} more", n - c.missing_families.names.size());
    notes.push_back(fmt::format("{} font famil{} the text asks for {} not installed, so another stands in ({}).", n,
                                n == 1 ? "y" : "ies", n == 1 ? "is" : "are", names));
  }
  add(c.images_straightened,
      "{} embedded image{} carried rotation or skew, which raster layers cannot hold; imported axis-aligned "
      "instead.");
  add(c.images_not_decoded, "{} embedded image{} could not be decoded and did not import.");
  add(c.foreign_objects, "{0} foreignObject element{1} (HTML content) {2} left out.");
  add(c.css_imports_left_out,
      fmt::format("{{0}} style sheet import{{1}} {{2}} not read: a sheet is read from a data URL or a local "
                  "file (never from the web), at most {} in all and {} deep within {} bytes of style sheets, "
                  "and never one that imports itself.",
                  kSvgCssImportsMax, kSvgCssImportDepthMax, kSvgCssSheetBytesMax)
          .c_str());
  add(c.css_sheets_cut,
      fmt::format("{{0}} style sheet{{1}} ran past the {} bytes of style sheets a file may hold and {{2}} read only up "
                  "to there.",
                  kSvgCssSheetBytesMax)
          .c_str());
  add(c.css_matching_cut,
      fmt::format("{{0}} element{{1}} {{2}} styled without some or all of the style sheet's rules: matching its "
                  "selectors took more than the {} tests a file may spend on them.",
                  kSvgCssSelectorTestsMax)
          .c_str());
  add(c.images_not_read,
      "{} linked image{} did not import: web addresses and the links inside an SVG picture are never read, and a "
      "linked file must exist and be a regular file.");
  add(c.groups_split,
      "{} SVG group{} held raster images whose group mask or folder nesting could not be preserved; those images "
      "imported as separate layers.");
  add(c.strokes_approximated,
      "{} stroked path{} used nonuniform scale or skew; stroke outlines and dashes were approximated with an "
      "average scale and may look different. Convert strokes to paths in the source app to preserve their "
      "outlines.");
  if (c.strokes_outlined != 0) {
    std::string names;
    for (std::size_t i = 0; i < c.outlined_names.size() && i < 3; ++i) names += (i ? ", " : "") + c.outlined_names[i];
    if (c.outlined_names.size() > 3) names += fmt::format(", and {} more", c.outlined_names.size() - 3);
    // Strokes without an id have no name to list: no empty brackets then.
    notes.push_back(fmt::format("{} stroked path{} used nonuniform scale or skew and imported as filled outlines{}.",
                                c.strokes_outlined, plural(c.strokes_outlined),
                                names.empty() ? std::string() : fmt::format(" ({})", names)));
  }
  add(c.strokes_clipped, "{} stroked path{} with clipped miter joins imported as filled outlines.");
  return notes;
}

namespace svg_read {

namespace {

constexpr const char* kInkscapeNs = "http://www.inkscape.org/namespaces/inkscape";

bool within_nesting(const std::vector<SvgItem>& items) {
  std::vector<std::pair<const std::vector<SvgItem>*, std::uint32_t>> stack{{&items, 1}};
  while (!stack.empty()) {
    auto [list, level] = stack.back();
    stack.pop_back();
    for (const SvgItem& item : *list) {
      const auto* g = std::get_if<SvgGroup>(&item.payload);
      if (!g) continue;
      if (level >= kSvgNestingMax && (!g->children.empty() || g->clip)) return false;
      stack.push_back({&g->children, level + 1});
    }
  }
  return true;
}

std::uint64_t count_text_starts(std::span<const std::uint8_t> bytes) {
  std::uint64_t n = 0;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (std::size_t p = text.find("<text"); p != std::string_view::npos; p = text.find("<text", p + 1)) {
    const std::size_t after = p + 5;
    if (after >= text.size() || std::strchr("\t\n\f\r /P>", text[after])) ++n;
  }
  return n;
}

// The general entities an internal document type subset declares, expanded in the text
// after it. External entities (SYSTEM, PUBLIC) and parameter entities are never read. Nested
// references expand to eight levels and the whole result stays within the file size cap, so
// a file of entities that multiply cannot exhaust memory. None when nothing is declared.
std::expected<std::optional<std::string>, std::string> expand_internal_entities(std::string_view text) {
  const std::size_t doctype = text.find("<!DOCTYPE");
  if (doctype == std::string_view::npos) return std::nullopt;
  const std::size_t root = text.find("<svg");
  if (root != std::string_view::npos && root < doctype) return std::nullopt;
  const std::size_t open = text.find('[', doctype);
  const std::size_t first_close = text.find('>', doctype);
  if (open == std::string_view::npos || open > first_close) return std::nullopt;
  const std::size_t close = text.find("]", open);
  if (close == std::string_view::npos) return std::nullopt;
  const std::size_t end = text.find('>', close);
  if (end == std::string_view::npos) return std::nullopt;
  std::map<std::string, std::string, std::less<>> entities;
  const std::string_view subset = text.substr(open + 1, close - open - 1);
  for (std::size_t p = subset.find("<!ENTITY"); p != std::string_view::npos; p = subset.find("<!ENTITY", p + 1)) {
    std::size_t i = p + 8;
    while (i < subset.size() && std::isspace(static_cast<unsigned char>(subset[i]))) ++i;
    if (i >= subset.size() || subset[i] == '%') continue;
    const std::size_t name_start = i;
    while (i < subset.size() && !std::isspace(static_cast<unsigned char>(subset[i]))) ++i;
    const std::string name(subset.substr(name_start, i - name_start));
    while (i < subset.size() && std::isspace(static_cast<unsigned char>(subset[i]))) ++i;
    if (i >= subset.size() || (subset[i] != '"' && subset[i] != '\'')) continue;  // SYSTEM or PUBLIC
    const std::size_t value_end = subset.find(subset[i], i + 1);
    if (value_end == std::string_view::npos) break;
    entities.try_emplace(name, std::string(subset.substr(i + 1, value_end - i - 1)));
    p = value_end;
  }
  if (entities.empty()) return std::nullopt;
  std::string out(text.substr(0, doctype));
  const auto too_large = [] {
    return fmt::format("the SVG did not parse: its entities expand beyond the {} MB SVG import cap", kSvgFileBytesMax >> 20);
  };
  const auto expand = [&](auto& self, std::string_view part, int level) -> bool {
    for (std::size_t p = 0; p < part.size();) {
      const std::size_t amp = part.find('&', p);
      out += part.substr(p, amp == std::string_view::npos ? std::string_view::npos : amp - p);
      if (amp == std::string_view::npos) break;
      const std::size_t semi = part.find(';', amp);
      const auto it = semi == std::string_view::npos ? entities.end() : entities.find(part.substr(amp + 1, semi - amp - 1));
      if (it == entities.end() || level >= 8) {
        out += '&';
        p = amp + 1;
        continue;
      }
      if (!self(self, it->second, level + 1)) return false;
      if (out.size() > kSvgFileBytesMax) return false;
      p = semi + 1;
    }
    return out.size() <= kSvgFileBytesMax;
  };
  if (!expand(expand, text.substr(end + 1), 0)) return std::unexpected(too_large());
  return out;
}

// The file as UTF-8 when it is in another encoding: a UTF-16 byte order mark, or an XML
// declaration naming an encoding that is not UTF-8 (windows-1251, ISO-8859-1 ...), as other
// XML readers take it; none when it is UTF-8 already (or says nothing).
std::expected<std::optional<std::string>, std::string> svg_text_as_utf8(std::span<const std::uint8_t> bytes) {
  std::string from;
  if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    from = bytes[0] == 0xFF ? "UTF-16LE" : "UTF-16BE";
    bytes = bytes.subspan(2);
  } else {
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 256));
    if (!head.starts_with("<?xml")) return std::nullopt;
    const std::string_view decl = head.substr(0, head.find("?>"));
    const std::size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t q = decl.find_first_of("\"'", at);
    if (q == std::string_view::npos) return std::nullopt;
    const std::size_t end = decl.find(decl[q], q + 1);
    if (end == std::string_view::npos) return std::nullopt;
    from = std::string(decl.substr(q + 1, end - q - 1));
    if (from.size() > 40) return std::unexpected(std::string("the SVG did not parse: its declared encoding is not known"));
    if (equal_ignoring_ascii_case(from, "utf-8") || equal_ignoring_ascii_case(from, "utf8") ||
        equal_ignoring_ascii_case(from, "us-ascii") || equal_ignoring_ascii_case(from, "ascii"))
      return std::nullopt;
    // A declaration readable byte by byte is in no wide encoding, whatever it says (a file
    // saved as UTF-8 that kept a UTF-16 declaration): it is read as UTF-8, as XML readers do.
    const auto wide = [&](std::string_view prefix) {
      return from.size() >= prefix.size() && equal_ignoring_ascii_case(std::string_view(from).substr(0, prefix.size()), prefix);
    };
    if (wide("utf-16") || wide("utf16") || wide("utf-32") || wide("utf32") || wide("ucs")) return std::nullopt;
  }
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == iconv_t(-1))
    return std::unexpected(fmt::format("the SVG did not parse: its declared encoding {} is not known", from));
  // Any character of these encodings takes at most four bytes in UTF-8.
  std::string out(std::min<std::uint64_t>(std::uint64_t(bytes.size()) * 4 + 4, kSvgFileBytesMax + 4), '\0');
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  std::size_t in_left = bytes.size(), out_left = out.size();
  char* to = out.data();
  const std::size_t done = iconv(cd, &in, &in_left, &to, &out_left);
  iconv_close(cd);
  if (done == std::size_t(-1) || in_left != 0) {
    if (out_left == 0)
      return std::unexpected(fmt::format("the SVG did not parse: as UTF-8 it exceeds the {}-byte file limit", kSvgFileBytesMax));
    return std::unexpected(fmt::format("the SVG did not parse: its text is not valid {}", from));
  }
  out.resize(out.size() - out_left);
  if (out.size() > kSvgFileBytesMax)
    return std::unexpected(fmt::format("the SVG did not parse: as UTF-8 it exceeds the {}-byte file limit", kSvgFileBytesMax));
  return out;
}

bool valid_utf8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t c = bytes[i];
    const std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    if (extra == 4 || extra >= bytes.size() - i) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

// The right and bottom edges the scene's artwork reaches from the canvas origin, strokes
// included; none for artwork that reaches nowhere past it.
std::optional<std::array<float, 2>> scene_extent(const SvgScene& scene) {
  float right = 0, bottom = 0;
  const auto reach = [&](auto& self, const std::vector<SvgItem>& items, const VectorTransform& parent) -> void {
    for (const SvgItem& item : items) {
      if (const auto* o = std::get_if<SvgObject>(&item.payload)) {
        const VectorTransform t = compose_transforms(parent, o->transform);
        const auto b = geometry_bounds(moved_subpaths(o->subpaths, t));
        if (!b) continue;
        float stroke = 0;
        for (const AppearanceItem& row : o->rows)
          if (row.kind == AppearanceRowKind::Stroke) stroke = std::max(stroke, row.width / 2 * transform_scale(t));
        right = std::max(right, (*b)[2] + stroke), bottom = std::max(bottom, (*b)[3] + stroke);
      } else if (const auto* g = std::get_if<SvgGroup>(&item.payload)) {
        self(self, g->children, compose_transforms(parent, g->transform));
      } else if (const auto* image = std::get_if<SvgImage>(&item.payload)) {
        right = std::max(right, float(image->x + image->width)), bottom = std::max(bottom, float(image->y + image->height));
      }
    }
  };
  for (const SvgLayerGroup& layer : scene.layers) {
    reach(reach, layer.items, kIdentityTransform);
    if (layer.shadow) {
      const SvgImage& image = layer.shadow->pixels;
      right = std::max(right, float(image.x + image.width)), bottom = std::max(bottom, float(image.y + image.height));
    }
  }
  if (!(right > 0) || !(bottom > 0) || !std::isfinite(right) || !std::isfinite(bottom)) return std::nullopt;
  // Artwork far out does not make a canvas larger than an image edge may be.
  return std::array<float, 2>{std::min(right, float(kSvgImageEdgeMax)), std::min(bottom, float(kSvgImageEdgeMax))};
}

// White space between elements is kept: text between two tspans may be just a space, and
// that space is part of the text.
constexpr unsigned kXmlOptions = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_doctype;

// `sized` gives the canvas sides a root without a viewBox leaves to its content (a missing
// or percentage width or height); `measure` is set when the root leaves any.
// The root's `color-interpolation`, from its style or its attribute, is linearRGB: the file
// was composited in linear light.
bool composites_in_linear_light(const pugi::xml_node& root) {
  std::string_view value = svg_trim(root.attribute("color-interpolation").value());
  std::string_view style = root.attribute("style").value();
  while (!style.empty()) {
    const std::size_t end = std::min(style.find(';'), style.size());
    const std::string_view declaration = style.substr(0, end);
    style.remove_prefix(std::min(end + 1, style.size()));
    const std::size_t colon = declaration.find(':');
    if (colon != std::string_view::npos && svg_trim(declaration.substr(0, colon)) == "color-interpolation")
      value = svg_trim(declaration.substr(colon + 1));
  }
  return value == "linearRGB" || value == "linearrgb";
}

// The root carries the program's mark that its blend modes work on the linear values: the
// attribute is found by its namespace, whatever prefix the file binds to it.
bool marks_linear_modes(const pugi::xml_node& root) {
  std::string prefix;
  for (const pugi::xml_attribute a : root.attributes()) {
    const std::string_view name = a.name();
    if (name.starts_with("xmlns:") && std::string_view(a.value()) == kSvgQuorilNamespace) prefix = name.substr(6);
  }
  if (prefix.empty()) return false;
  return svg_trim(root.attribute((prefix + ":color-mixing").c_str()).value()) == kSvgLinearModesMixing;
}

// Adds the sheet of `n`, when it is a style element of CSS for a screen, to `sheets`, after
// the sheets its imports name; a sheet of another language or for another medium is not read.
void append_style_sheet(const pugi::xml_node& n, CssSheets& sheets, CssImports& imports) {
  // The type is a MIME type, read in any case.
  std::string sheet_type(svg_trim(n.attribute("type").value()));
  std::transform(sheet_type.begin(), sheet_type.end(), sheet_type.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (local_name(n) != "style" || (!sheet_type.empty() && sheet_type != "text/css") ||
      !css_media_matches(n.attribute("media").value()))
    return;
  // A sheet is read up to what is left of the file's budget for style sheets and no further.
  const std::uint64_t room = kSvgCssSheetBytesMax - std::min(kSvgCssSheetBytesMax, sheets.bytes);
  std::string sheet;
  for (pugi::xml_node part : n.children()) {
    if (part.type() != pugi::node_pcdata && part.type() != pugi::node_cdata) continue;
    const std::string_view text = part.value();
    if (text.size() > room - sheet.size()) {
      sheet.append(text.substr(0, room - sheet.size()));
      ++imports.sheets_cut;
      break;
    }
    sheet.append(text);
  }
  if (sheet.empty()) return;
  // Each style element is a sheet of its own, whose imports stand at its head.
  imports.bytes_used = sheets.bytes + sheet.size();
  imports.expand(sheet, imports.root, sheets);
}

// The pseudo-attributes of an xml-stylesheet instruction (name="value" or name='value'), the
// five predefined entities read in the values.
std::unordered_map<std::string, std::string> pseudo_attributes(std::string_view text) {
  std::unordered_map<std::string, std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t name_start = i;
    while (i < text.size() && text[i] != '=' && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::string name(text.substr(name_start, i - name_start));
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (name.empty() || i >= text.size() || text[i] != '=') break;
    ++i;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) break;
    const std::size_t close = text.find(text[i], i + 1);
    if (close == std::string_view::npos) break;
    std::string value;
    for (std::size_t k = i + 1; k < close; ++k) {
      static const std::pair<std::string_view, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      const auto entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                       [&](const auto& e) { return text.substr(k).starts_with(e.first); });
      if (entity != std::end(kEntities)) value += entity->second, k += entity->first.size() - 1;
      else value += text[k];
    }
    out.try_emplace(name, std::move(value));
    i = close + 1;
  }
  return out;
}

// Adds the CSS sheets that xml-stylesheet instructions before the root element link to, in
// their order and ahead of every style element. Each is read as an @import would read it (the
// same places, counts and budget); an alternate sheet or one for another medium is not.
void append_linked_style_sheets(const pugi::xml_document& doc, CssSheets& sheets, CssImports& imports) {
  const pugi::xml_node root = doc.document_element();
  for (pugi::xml_node n = doc.first_child(); n && n != root; n = n.next_sibling()) {
    if (n.type() != pugi::node_pi || std::string_view(n.name()) != "xml-stylesheet") continue;
    const auto pseudo = pseudo_attributes(n.value());
    const auto get = [&](const char* name) {
      const auto it = pseudo.find(name);
      return it == pseudo.end() ? std::string_view() : std::string_view(it->second);
    };
    std::string type(svg_trim(get("type")));
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::string_view href = svg_trim(get("href")), media = svg_trim(get("media"));
    if (href.empty() || (!type.empty() && type != "text/css") || svg_trim(get("alternate")) == "yes" ||
        media.find_first_of(";{}") != std::string_view::npos)
      continue;
    std::string rule = "@import url(\"";
    for (const char c : href) {
      if (c == '"' || c == '\\') rule += '\\';
      rule += c;
    }
    rule += "\") ";
    rule += media;
    rule += ";";
    imports.bytes_used = sheets.bytes;
    imports.expand(rule, imports.root, sheets);
  }
}

// Where a file's style sheets resolve their relative imports from: its own folder.
CssImports imports_under(const std::filesystem::path& folder) {
  CssImports imports;
  std::error_code ec;
  if (!folder.empty()) imports.root = std::filesystem::canonical(folder, ec);
  if (ec) imports.root.clear();
  return imports;
}

// The first attribute that an element of the tree names twice, and where that element starts.
std::optional<std::pair<std::string, std::ptrdiff_t>> attribute_given_twice(const pugi::xml_document& doc) {
  std::vector<pugi::xml_node> stack{doc.document_element()};
  std::unordered_set<std::string_view> names;
  while (!stack.empty()) {
    const pugi::xml_node n = stack.back();
    stack.pop_back();
    names.clear();
    for (const pugi::xml_attribute& a : n.attributes())
      if (!names.insert(a.name()).second) return std::pair{std::string(a.name()), n.offset_debug()};
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) stack.push_back(c);
  }
  return std::nullopt;
}

// The bytes of an SVG file as its XML tree, namespaces settled, the root an svg element.
std::expected<void, std::string> parse_svg_document(std::span<const std::uint8_t> bytes, pugi::xml_document& doc) {
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B)
    return std::unexpected(std::string("the SVG did not parse: compressed SVG data is not read; decompress the file first"));
  const auto recoded = svg_text_as_utf8(bytes);
  if (!recoded) return std::unexpected(recoded.error());
  if (*recoded) bytes = {reinterpret_cast<const std::uint8_t*>((*recoded)->data()), (*recoded)->size()};
  if (!valid_utf8(bytes))
    return std::unexpected(std::string("the SVG did not parse: provided data has not an UTF-8 encoding"));
  // Internal entities are expanded first, within the file cap; the document type itself is
  // not processed further.
  auto expanded = expand_internal_entities(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!expanded) return std::unexpected(expanded.error());
  const pugi::xml_parse_result parsed =
      *expanded ? doc.load_buffer((*expanded)->data(), (*expanded)->size(), kXmlOptions,
                                  pugi::encoding_utf8)
                : doc.load_buffer(bytes.data(), bytes.size(), kXmlOptions, pugi::encoding_utf8);
  if (!parsed)
    return std::unexpected(fmt::format("the SVG did not parse: SVG data parsing failed cause {} at byte {}",
                                       parsed.description(), parsed.offset));
  // An element that names one attribute twice is not well-formed XML, which other readers
  // refuse whole rather than guess which of the two values was meant.
  if (const auto twice = attribute_given_twice(doc))
    return std::unexpected(fmt::format("the SVG did not parse: the attribute {} is given twice on one element at byte {}",
                                       twice->first, twice->second));
  pugi::xml_node root = doc.document_element();
  // Where the root element starts, read before any name in the tree is changed.
  const std::ptrdiff_t at = root.offset_debug();
  settle_namespaces(root);
  if (local_name(root) != "svg")
    return std::unexpected(std::string("the SVG did not parse: the document's root element is not svg"));
  // The instructions before the root element are read from its prolog alone, so that those
  // inside the tree stay out of it as before; the style sheets they link to are kept beside it.
  const std::string_view text = *expanded ? std::string_view(**expanded)
                                          : std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (at > 0 && std::size_t(at) <= text.size()) {
    const std::string_view prolog = text.substr(0, text.rfind('<', std::size_t(at)));
    if (prolog.find("xml-stylesheet") != std::string_view::npos) {
      pugi::xml_document instructions;
      if (instructions.load_buffer(prolog.data(), prolog.size(), pugi::parse_pi | pugi::parse_fragment, pugi::encoding_utf8))
        for (pugi::xml_node n : instructions.children())
          if (n.type() == pugi::node_pi && std::string_view(n.name()) == "xml-stylesheet")
            doc.insert_copy_before(n, root);
    }
  }
  return {};
}

std::expected<SvgScene, std::string> read_svg_scene_sized(std::span<const std::uint8_t> bytes, SvgOutlineStrokes outline,
                                                          const std::filesystem::path& folder,
                                                          std::optional<std::array<float, 2>> sized, bool* measure,
                                                          SvgLayerFolders keep_folders = SvgLayerFolders::Merge) {
  pugi::xml_document doc;
  if (auto parsed = parse_svg_document(bytes, doc); !parsed) return std::unexpected(parsed.error());
  pugi::xml_node root = doc.document_element();
  // Where the outermost read on this thread began on its stack: an SVG image read within it
  // spends the same budget.
  struct StackStart {
    bool outermost = svg_stack_start == 0;
    StackStart() {
      if (outermost) svg_stack_start = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
      if (outermost) svg_text_languages.clear();
    }
    ~StackStart() {
      if (outermost) svg_stack_start = 0;
      if (outermost) std::unordered_set<std::string>().swap(svg_text_languages);
    }
  } stack_start;
  Reader reader;
  reader.outline = outline;
  reader.folder = folder;
  for (const pugi::xml_attribute& a : root.attributes()) {
    const std::string_view name = a.name();
    if (name.starts_with("xmlns:") && std::string_view(a.value()) == kInkscapeNs) reader.inkscape_prefix = name.substr(6);
  }
  const std::string groupmode = reader.inkscape_prefix + ":groupmode";
  const std::string label_attr = reader.inkscape_prefix + ":label";
  const auto is_layer = [&](const pugi::xml_node& n) {
    return local_name(n) == "g" && std::string_view(n.attribute(groupmode.c_str()).value()) == "layer";
  };
  // A top-level group that other programs name as a layer ("Layer_1", "layer2", "Layer 3")
  // by its id, its label or its data-name is taken as one too; its name is the one given.
  const auto layer_named = [&](const pugi::xml_node& n) -> std::optional<std::string> {
    if (local_name(n) != "g") return std::nullopt;
    for (const char* attribute : {"data-name", label_attr.c_str(), "id"}) {
      const std::string name = n.attribute(attribute).value();
      if (svg_names_a_layer(name)) {
        std::string shown = name;
        if (std::string_view(attribute) == "id") std::replace(shown.begin(), shown.end(), '_', ' ');
        return shown;
      }
    }
    return std::nullopt;
  };
  // Inkscape hides a layer through its display; the flag is read as the file has it, then
  // the display is taken off every layer so a hidden layer's artwork still converts.
  std::unordered_map<pugi::xml_node_struct*, bool> layer_hidden;

  // Ids, style sheets and layers, in one walk with an explicit stack (the tree may be deep).
  CssSheets sheets;
  CssImports imports = imports_under(folder);
  // Media queries weigh the canvas the file sets itself: its width and height, one of them
  // through the viewBox's aspect, or the viewBox alone; a size left to the window is not known.
  std::optional<std::array<float, 2>> media_size;
  {
    const auto absolute = [&](const char* attr) -> std::optional<float> {
      const std::string_view text = svg_trim(root.attribute(attr).value());
      if (text.empty() || text.ends_with('%')) return std::nullopt;
      const auto v = svg_parse_length(text);
      return v && *v > 0 ? v : std::nullopt;
    };
    const auto w = absolute("width"), h = absolute("height");
    const auto box = viewbox_numbers(root);
    const bool has_box = box && (*box)[2] > 0 && (*box)[3] > 0;
    if (w && h) media_size = std::array<float, 2>{*w, *h};
    else if (w && has_box) media_size = std::array<float, 2>{*w, *w * (*box)[3] / (*box)[2]};
    else if (h && has_box) media_size = std::array<float, 2>{*h * (*box)[2] / (*box)[3], *h};
    else if (!w && !h && has_box) media_size = std::array<float, 2>{(*box)[2], (*box)[3]};
  }
  const SvgMediaScope media(media_size);
  std::uint64_t elements = 0;
  append_linked_style_sheets(doc, sheets, imports);
  std::vector<pugi::xml_node> stack{root};
  while (!stack.empty()) {
    pugi::xml_node n = stack.back();
    stack.pop_back();
    if (++elements > kSvgElementsMax)
      return std::unexpected(std::string("the SVG did not parse: the maximum number of SVG elements has been reached"));
    if (const char* id = n.attribute("id").value(); *id) reader.ids.try_emplace(id, n);
    append_style_sheet(n, sheets, imports);
    if (is_layer(n)) {
      pugi::xml_attribute style = n.attribute("style");
      pugi::xml_attribute display = n.attribute("display");
      layer_hidden[n.internal_object()] =
          svg_layer_display_hidden(style.value(), display ? std::optional<std::string_view>(display.value()) : std::nullopt);
      if (display && svg_trim(display.value()) == "none") display.set_value("inline");
      if (style && std::string_view(style.value()).find("display") != std::string_view::npos)
        style.set_value(svg_style_without_display(style.value()).c_str());
    }
    for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling())
      if (c.type() == pugi::node_element) stack.push_back(c);
  }
  reader.counts.css_imports_left_out += imports.left_out;
  reader.counts.css_sheets_cut += imports.sheets_cut;
  reader.css = parse_css(sheets, &reader.font_faces);
  settle_geometry_properties(root, reader.css, reader.css_steps_left);

  // Canvas size: width and height, else the viewBox's.
  const std::string_view vb = root.attribute("viewBox").value();
  float v[4] = {0, 0, 0, 0};
  bool vb_numbers = false;  // four finite numbers, whatever their signs
  bool has_vb = true;
  {
    std::size_t pos = 0;
    for (float& f : v) {
      auto n = svg_read_number(vb, pos);
      if (!n || !std::isfinite(*n)) {
        has_vb = false;
        break;
      }
      f = *n;
    }
    vb_numbers = has_vb;
    has_vb = has_vb && v[2] > 0 && v[3] > 0;
  }
  // A usable box followed by more numbers is an invalid viewBox: the root draws as if it had
  // none.
  const bool vb_usable = has_vb;
  has_vb = has_vb && viewbox_numbers(root).has_value();
  // A width or height that is not a length or is negative is an invalid value, which CSS
  // drops: with a usable viewBox the root is sized as if the file had left it out. A viewBox
  // with a negative side, or that is not four numbers, is invalid too and ignored where the
  // width and height give the size. A zero side disables the drawing, and a size that cannot
  // be known otherwise is refused whole, rather than guessed into a canvas that reaches
  // whatever the artwork happens to cover.
  enum class Given { Missing, Length, Zero, Invalid };
  const auto given = [&](const char* attr) {
    const std::string_view text = svg_trim(root.attribute(attr).value());
    if (text.empty() || text == "auto") return Given::Missing;
    const auto length = svg_parse_length(text, 100.0f);
    if (length && *length == 0) return Given::Zero;
    return length && *length > 0 && std::isfinite(*length) ? Given::Length : Given::Invalid;
  };
  const auto invalid_size = [&] {
    const Given w = given("width"), h = given("height");
    if (w == Given::Zero || h == Given::Zero) return true;
    if (!svg_trim(vb).empty() && !vb_usable) {
      const bool zero_side = vb_numbers && v[2] >= 0 && v[3] >= 0;
      const bool sized = w == Given::Length && h == Given::Length &&
                         !svg_trim(root.attribute("width").value()).ends_with('%') &&
                         !svg_trim(root.attribute("height").value()).ends_with('%');
      if (zero_side || !sized) return true;
    }
    return (w == Given::Invalid || h == Given::Invalid) && !has_vb;
  };
  if (invalid_size()) return std::unexpected(std::string("the SVG did not parse: SVG has an invalid size"));
  // A missing or percentage width or height has no outside viewport to measure against here:
  // it follows the other side through the viewBox's aspect, or is the viewBox's own; without
  // a viewBox the canvas reaches the artwork.
  const auto size = [&](const char* attr) -> std::optional<float> {
    const std::string_view text = root.attribute(attr).value();
    if (text.empty() || svg_trim(text).ends_with("%")) return std::nullopt;
    const auto length = svg_parse_length(text);
    return length && *length > 0 ? *length : has_vb ? std::nanf("") : 0.0f;
  };
  std::optional<float> given_w = size("width"), given_h = size("height");
  if (given_w && std::isnan(*given_w)) given_w.reset();
  if (given_h && std::isnan(*given_h)) given_h.reset();
  float width = given_w.value_or(has_vb ? v[2] : 100.0f), height = given_h.value_or(has_vb ? v[3] : 100.0f);
  if (has_vb && given_w && !given_h) height = *given_w * v[3] / v[2];
  if (has_vb && given_h && !given_w) width = *given_h * v[2] / v[3];
  if (!has_vb && measure) *measure = !given_w || !given_h;
  if (!has_vb && sized) {
    if (!given_w) width = (*sized)[0];
    if (!given_h) height = (*sized)[1];
  }
  const auto to_u32 = [](float f) -> std::uint32_t {
    if (!(f > 0)) return 0;
    const double c = std::ceil(double(f));
    return c >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(c);
  };
  SvgScene scene;
  scene.sizeless = !has_vb && !given_w && !given_h;
  scene.width = to_u32(width);
  scene.height = to_u32(height);
  if (scene.width == 0 || scene.height == 0) return std::unexpected(std::string("the SVG declares an empty canvas"));
  reader.canvas_w = scene.width, reader.canvas_h = scene.height;
  reader.viewport_w = has_vb ? v[2] : width;
  reader.viewport_h = has_vb ? v[3] : height;
  // vw and vh measure the window the file is shown in, its outer size in pixels whatever
  // its viewBox: 10vw is a tenth of that width, counted in user units.
  reader.root_w = width, reader.root_h = height;
  VectorTransform root_map = has_vb ? viewbox_transform(root, width, height) : kIdentityTransform;
  reader.counts.text_elements = count_text_starts(bytes);

  scene.linear_light = composites_in_linear_light(root);
  scene.linear_modes = scene.linear_light && marks_linear_modes(root);
  reader.stored_mixing = !scene.linear_light;
  const Style root_style = reader.computed(root, Style{});
  const StyleFaceMeasure root_face(reader, root_style);
  const SvgRootFontScope root_font({root_style.font_size, &root_face, root_style.vertical});
  // The root's own transform moves the picture within the window, about the window's centre
  // unless its transform-origin names another point; the canvas keeps its size.
  {
    const SvgLengthScope lengths({root_style.font_size, width, height, width, height, &root_face});
    std::optional<VectorTransform> own = svg_parse_transform(root.attribute("transform").value());
    if (!root_style.css_transform.empty())
      own = svg_parse_css_transform(root_style.css_transform, width, height).value_or(own.value_or(kIdentityTransform));
    if (own && *own != kIdentityTransform) {
      const auto origin =
          transform_origin_point(root_style.transform_origin.empty() ? "50% 50%" : root_style.transform_origin, width, height);
      const VectorTransform about = compose_transforms(VectorTransform{1, 0, 0, 1, origin[0], origin[1]},
                                                       compose_transforms(*own, VectorTransform{1, 0, 0, 1, -origin[0], -origin[1]}));
      root_map = compose_transforms(about, root_map);
    }
  }
  SvgLayerGroup pending{"Artwork", {}, true};
  const auto place = [&](std::vector<SvgItem>& items) {
    if (root_map == kIdentityTransform) return;
    for (SvgItem& item : items) {
      if (auto* o = std::get_if<SvgObject>(&item.payload)) o->transform = compose_transforms(root_map, o->transform);
      else if (auto* g = std::get_if<SvgGroup>(&item.payload)) g->transform = compose_transforms(root_map, g->transform);
    }
  };
  // The root's own filter, opacity, blend, clip path or mask act on the whole artwork, layers
  // and all: it comes in as one layer.
  const bool filter_root = !reader.filter_steps(root_style).empty();
  const bool whole_root = filter_root || root_style.opacity < 1 || root_style.blend != BlendMode::Normal ||
                          !root_style.clip_path.empty() || !root_style.mask.empty() || !root_style.clip_basic_shape.empty();
  // The root may start a new background: a filter among its children reads what the
  // children before drew, in the root's user space.
  const auto root_background = new_background(root_style);
  std::vector<SvgItem> root_drawn;
  if (root_background) reader.background_frames.push_back({true, *root_background, root_map, &root_drawn});
  if (whole_root) {
    std::vector<SvgItem> all;
    for (pugi::xml_node child : root.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::size_t before = all.size();
      for (SvgItem& item : reader.element(child, root_style, root_map, 1)) all.push_back(std::move(item));
      if (reader.error) return std::unexpected(*reader.error);
      if (root_background) root_drawn.insert(root_drawn.end(), all.begin() + std::ptrdiff_t(before), all.end());
    }
    if (root_background) reader.background_frames.pop_back();
    const std::vector<SubPath> bbox = box_geometry(all, kIdentityTransform);
    bool drawn = false;  // the filter's picture, its clip path, mask and opacity on its pixels
    if (filter_root) {
      all = reader.filtered(std::move(all), {}, root_style, root_map, root_map);
      if (reader.error) return std::unexpected(*reader.error);
      drawn = all.size() == 1 && all[0].kind == SvgItemKind::Image;
      if (drawn && !reader.pixel_clips(std::get<SvgImage>(all[0].payload), root_style, root_map, bbox)) all.clear();
    }
    if (!drawn) {
      if (!reader.apply_clips(all, root_style, kIdentityTransform, root_map, bbox, "Artwork")) all.clear();
      if (reader.error) return std::unexpected(*reader.error);
      if (root_style.blend == BlendMode::Normal && root_style.opacity < 1 && has_image(all)) {
        // Faded around pictures, the artwork is taken apart as a faded group is, for a
        // folder to fade it as one.
        SvgGroup faded;
        faded.name = "Artwork", faded.opacity = root_style.opacity;
        all = split_around_pictures(std::move(all), faded, reader.folder_marks);
        if (const auto mark = picture_mark(all)) reader.split_marks.push_back(*mark);
      } else if (root_style.opacity < 1 || root_style.blend != BlendMode::Normal) {
        // Vector runs take the opacity and blend as groups; images take the opacity into
        // their pixels.
        std::vector<SvgItem> out;
        SvgGroup run;
        const auto close_run = [&] {
          if (run.children.empty()) return;
          run.name = "Artwork", run.opacity = root_style.opacity, run.blend = root_style.blend;
          out.push_back(SvgItem{SvgItemKind::VectorGroup, std::exchange(run, SvgGroup{})});
        };
        if (has_image(all) && root_style.blend != BlendMode::Normal) ++reader.counts.groups_split;
        for (SvgItem& item : all) {
          if (auto* image = std::get_if<SvgImage>(&item.payload)) {
            close_run();
            for (std::size_t i = 3; i < image->pixels.size(); i += 4)
              image->pixels[i] = std::uint8_t(std::lround(image->pixels[i] * root_style.opacity));
            out.push_back(std::move(item));
          } else {
            run.children.push_back(std::move(item));
          }
        }
        close_run();
        all = std::move(out);
      }
      place(all);
    }
    pending.items = std::move(all);
  }
  // A layer group that holds layer groups is a folder of them when the document keeps
  // folders and the group only moves, fades, blends or masks its content (a folder holds a
  // mask of its own, drawn at the canvas size): a clip or filter on it needs its layers drawn
  // as one, which its layer is.
  struct FolderLook {
    Style style;
    VectorTransform map;
  };
  const auto has_layers = [&](const pugi::xml_node& n) {
    for (pugi::xml_node c : n.children())
      if (c.type() == pugi::node_element && is_layer(c)) return true;
    return false;
  };
  const auto folder_look = [&](const pugi::xml_node& n, const Style& parent,
                               const VectorTransform& map) -> std::optional<FolderLook> {
    if (keep_folders != SvgLayerFolders::Keep || !has_layers(n) || !conditions_hold(n)) return std::nullopt;
    Style style = reader.computed(n, parent);
    if (!style.display || !reader.filter_steps(style).empty() || !style.clip_path.empty() ||
        !style.clip_basic_shape.empty() || !style.transform_origin.empty() || !style.css_transform.empty())
      return std::nullopt;
    const std::string_view transform = n.attribute("transform").value();
    if (transform.find('%') != std::string_view::npos) return std::nullopt;
    FolderLook look{std::move(style), compose_transforms(map, svg_parse_transform(transform).value_or(kIdentityTransform))};
    if (!look.style.mask.empty()) {
      // The mask is drawn over the whole canvas (four bytes a pixel while it is made); a
      // group whose space folds flat has no box to measure it by. The byte a pixel it keeps is
      // counted as the folder is entered, not once its mask is made after its content: each
      // masked folder inside it is then measured with it, where deep nesting would otherwise
      // see every one pass against the same budget.
      const VectorTransform& m = look.map;
      const std::uint64_t kept = std::uint64_t{scene.width} * scene.height, need = kept * 4;
      if (reader.image_bytes + need > kSvgImageBudget || !(std::abs(double(m[0]) * m[3] - double(m[1]) * m[2]) > 1e-12)) return std::nullopt;
      reader.image_bytes += kept;
    }
    return look;
  };
  // A folder's mask as the group's mask draws it, measured by the box of what the folder shows
  // (its layers from `first_layer` on), in the group's own space.
  const auto folder_mask = [&](const Style& style, const VectorTransform& map,
                               std::size_t first_layer) -> std::vector<std::uint8_t> {
    const VectorTransform from_canvas = invert_transform(map);
    std::optional<std::array<float, 4>> box;
    for (std::size_t i = first_layer; i < scene.layers.size(); ++i) {
      const SvgLayerGroup& group = scene.layers[i];
      if (!group.visible) continue;
      std::optional<std::array<float, 4>> b = geometry_bounds(box_geometry(group.items, from_canvas));
      widen_by_pictures(group.items, from_canvas, b);
      if (b && box) *box = {std::min((*box)[0], (*b)[0]), std::min((*box)[1], (*b)[1]), std::max((*box)[2], (*b)[2]),
                            std::max((*box)[3], (*b)[3])};
      else if (b) box = b;
    }
    std::vector<SubPath> bbox;
    if (box) bbox = rect_clip((*box)[0], (*box)[1], (*box)[2] - (*box)[0], (*box)[3] - (*box)[1]).subpaths;
    SvgImage plane;
    plane.width = scene.width, plane.height = scene.height;
    plane.pixels.assign(std::size_t{scene.width} * scene.height * 4, 255);
    Style masking = style;
    masking.opacity = 1.0f;  // the folder's own
    std::vector<std::uint8_t> values(std::size_t{scene.width} * scene.height, 0);
    if (reader.pixel_clips(plane, masking, map, bbox))
      for (std::size_t i = 0; i < values.size(); ++i) values[i] = plane.pixels[i * 4 + 3];
    return values;  // counted when the folder was entered
  };
  // Whether anything the folder holds (its layers from `first_layer` on, the folders after it)
  // mixes in a mode with what lies under it.
  const auto mixes_inside = [&](std::size_t folder_at, std::size_t first_layer) {
    const auto blends = [](const auto& self, const std::vector<SvgItem>& items) -> bool {
      for (const SvgItem& item : items) {
        if (const auto* o = std::get_if<SvgObject>(&item.payload); o && o->blend != BlendMode::Normal) return true;
        if (const auto* i = std::get_if<SvgImage>(&item.payload); i && i->blend != BlendMode::Normal) return true;
        if (const auto* g = std::get_if<SvgGroup>(&item.payload))
          if (g->blend != BlendMode::Normal || (g->opacity == 1.0f && !g->isolate && self(self, g->children))) return true;
      }
      return false;
    };
    for (std::size_t i = first_layer; i < scene.layers.size(); ++i)
      if (scene.layers[i].blend != BlendMode::Normal || blends(blends, scene.layers[i].items)) return true;
    for (std::size_t k = folder_at + 1; k < scene.folders.size(); ++k)
      if (scene.folders[k].blend != BlendMode::PassThrough && scene.folders[k].blend != BlendMode::Normal) return true;
    return false;
  };
  // The children of the root or of a folder's layer group, as layer groups in paint order.
  const auto read_layers = [&](const auto& self, const pugi::xml_node& parent, const Style& parent_style,
                               const VectorTransform& map, std::optional<std::size_t> folder,
                               std::uint32_t depth) -> void {
    const auto put_in_place = [&](std::vector<SvgItem>& items) {
      if (map == kIdentityTransform) return;
      for (SvgItem& item : items) {
        if (auto* o = std::get_if<SvgObject>(&item.payload)) o->transform = compose_transforms(map, o->transform);
        else if (auto* g = std::get_if<SvgGroup>(&item.payload)) g->transform = compose_transforms(map, g->transform);
      }
    };
    // What a folder's layer group holds beside its layer groups is a layer of the folder's name.
    const auto loose = [&] {
      SvgLayerGroup group{folder ? scene.folders[*folder].name : "Artwork", {}, true};
      group.folder = folder;
      return group;
    };
    SvgLayerGroup here = loose();
    SvgLayerGroup& waiting = folder ? here : pending;
    for (pugi::xml_node child : parent.children()) {
      if (child.type() != pugi::node_element) continue;
      const bool nested = is_layer(child);
      const std::optional<std::string> named_layer = nested || folder ? std::nullopt : layer_named(child);
      const bool layer = nested || named_layer;
      if (nested && depth < kSvgNestingMax)
        if (auto look = folder_look(child, parent_style, map)) {
          if (!waiting.items.empty()) scene.layers.push_back(std::exchange(waiting, loose()));
          const std::string label = child.attribute(label_attr.c_str()).value();
          const std::string id = child.attribute("id").value();
          SvgSceneFolder made;
          made.name = !label.empty() ? label : !id.empty() ? id : "Folder";
          made.opacity = look->style.opacity;
          made.blend = look->style.blend != BlendMode::Normal              ? look->style.blend
                       : look->style.opacity < 1.0f || look->style.isolate ? BlendMode::Normal
                                                                           : BlendMode::PassThrough;
          made.visible = !layer_hidden[child.internal_object()];
          made.parent = folder;
          scene.folders.push_back(std::move(made));
          const std::size_t made_at = scene.folders.size() - 1, first_layer = scene.layers.size();
          self(self, child, look->style, look->map, made_at, depth + 1);
          if (reader.error) return;
          if (!look->style.mask.empty()) {
            scene.folders[made_at].mask = folder_mask(look->style, look->map, first_layer);
            // A masked group composites its content apart: a layer mixing in a mode inside it
            // sees only the group's own layers, as a Normal folder's do.
            if (scene.folders[made_at].blend == BlendMode::PassThrough && mixes_inside(made_at, first_layer))
              scene.folders[made_at].blend = BlendMode::Normal;
          }
          continue;
        }
      reader.shadow_candidate = child.internal_object();
      reader.candidate_dissolved = false;
      if (!layer) {
        auto items = reader.element(child, parent_style, map, depth);
        if (root_background) root_drawn.insert(root_drawn.end(), items.begin(), items.end());
        put_in_place(items);
        if (reader.layer_shadow) {
          // An element whose filter is its layer's drop shadow takes a layer of its own.
          if (!waiting.items.empty()) scene.layers.push_back(std::exchange(waiting, loose()));
          const char* id = child.attribute("id").value();
          SvgLayerGroup group{*id ? id : "Artwork", std::move(items), true};
          group.shadow = std::exchange(reader.layer_shadow, std::nullopt);
          group.folder = folder;
          scene.layers.push_back(std::move(group));
        } else {
          for (auto& i : items) waiting.items.push_back(std::move(i));
        }
      } else {
        if (!waiting.items.empty()) scene.layers.push_back(std::exchange(waiting, loose()));
        // A hidden layer keeps its artwork: it arrives as a hidden layer, not as nothing.
        const bool hidden = layer_hidden[child.internal_object()];
        auto items = reader.element(child, parent_style, map, depth);
        if (root_background && !hidden) root_drawn.insert(root_drawn.end(), items.begin(), items.end());
        put_in_place(items);
        SvgLayerGroup group;
        const std::string label = child.attribute(label_attr.c_str()).value();
        group.name = named_layer ? *named_layer : label.empty() ? "Layer" : label;
        group.visible = !hidden;
        group.shadow = std::exchange(reader.layer_shadow, std::nullopt);
        group.folder = folder;
        // A layer group's children are the layer's objects, each picked on its own: the group's
        // transform goes down into them, its opacity and blend mode become the layer's (a layer
        // composites its artwork apart, as the group did). A clipped group stays one object.
        // A layer group that dissolved already gave its children: a group among them is the
        // user's own and stays whole.
        if (items.size() == 1 && items[0].kind == SvgItemKind::VectorGroup) {
          auto& g = std::get<SvgGroup>(items[0].payload);
          const bool mixes = g.opacity != 1.0f || g.blend != BlendMode::Normal;
          if (g.clip || (mixes && group.shadow)) {
            g.name = group.name;
          } else if (!reader.candidate_dissolved) {
            for (SvgItem& inner : g.children) {
              if (auto* o = std::get_if<SvgObject>(&inner.payload)) o->transform = compose_transforms(g.transform, o->transform);
              else if (auto* c = std::get_if<SvgGroup>(&inner.payload)) c->transform = compose_transforms(g.transform, c->transform);
            }
            group.opacity = g.opacity, group.blend = g.blend;
            std::vector<SvgItem> inner = std::move(g.children);
            items = std::move(inner);
          }
        }
        group.items = std::move(items);
        scene.layers.push_back(std::move(group));
      }
      reader.shadow_candidate = nullptr;
      if (reader.error) return;
    }
    if (folder && !here.items.empty()) scene.layers.push_back(std::move(here));
  };
  if (!whole_root) read_layers(read_layers, root, root_style, root_map, std::nullopt, 1);
  if (reader.error) return std::unexpected(*reader.error);
  if (root_background && !whole_root) reader.background_frames.pop_back();
  if (!pending.items.empty()) scene.layers.push_back(std::move(pending));
  // An undisplayed root shows nothing; its artwork still arrives, on hidden layers.
  if (!root_style.display)
    for (SvgLayerGroup& g : scene.layers) g.visible = false;
  const std::unordered_set<std::uint32_t> foldered = svg_folder_marks_gathered(scene);
  for (const std::uint32_t mark : reader.split_marks) {
    if (foldered.contains(mark)) ++scene.groups_foldered;
    else ++reader.counts.groups_split;
  }
  scene.notes = svg_import_notes(reader.counts);
  for (std::string& note : reader.nested_notes) scene.notes.push_back(std::move(note));
  for (const SvgLayerGroup& g : scene.layers)
    if (!within_nesting(g.items)) return std::unexpected(fmt::format(kTooDeep, kSvgNestingMax));
  for (const SvgPatternSymbol& p : reader.patterns)
    if (!within_nesting(p.items)) return std::unexpected(fmt::format(kTooDeep, kSvgNestingMax));
  scene.vector_objects = reader.vector_objects;
  scene.patterns = std::move(reader.patterns);
  return scene;
}

}  // namespace

// The element `href` ("file.svg#id") names in another local SVG file, which stays parsed for
// the rest of the read; nothing for a web address, a file that is not an SVG, or one past
// the number of files a read may open.
std::pair<pugi::xml_node, const Reader::ExternalDocument*> Reader::external_element(std::string_view href) {
  const std::size_t hash = href.find('#');
  if (hash == std::string_view::npos || hash + 1 == href.size()) return {};
  auto linked = linked_file(href.substr(0, hash));
  if (!linked) return {};
  const ExternalDocument* found = nullptr;
  for (const ExternalDocument& d : external_documents)
    if (d.path == linked->path) found = &d;
  if (!found) {
    if (external_documents.size() >= kSvgLinkedFilesMax) {
      note_reference(counts.deep_references, fmt::format("use {}", href.substr(0, 64)));
      return {};
    }
    if (linked->bytes.size() >= 2 && linked->bytes[0] == 0x1F && linked->bytes[1] == 0x8B) {
      auto inflated = inflate_gzip_capped(linked->bytes, kSvgFileBytesMax);
      if (!inflated) return {};
      linked->bytes = std::move(*inflated);
    }
    ExternalDocument d;
    d.path = linked->path;
    d.doc = std::make_unique<pugi::xml_document>();
    if (!parse_svg_document(linked->bytes, *d.doc)) return {};
    CssSheets sheets;
    CssImports imports = imports_under(d.path.parent_path());
    append_linked_style_sheets(*d.doc, sheets, imports);
    std::vector<pugi::xml_node> stack{d.doc->document_element()};
    while (!stack.empty()) {
      pugi::xml_node n = stack.back();
      stack.pop_back();
      if (!spend_element()) return {};
      if (const char* own = n.attribute("id").value(); *own) d.ids.try_emplace(own, n);
      append_style_sheet(n, sheets, imports);
      for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling())
        if (c.type() == pugi::node_element) stack.push_back(c);
    }
    counts.css_imports_left_out += imports.left_out;
    counts.css_sheets_cut += imports.sheets_cut;
    const std::size_t faces_before = font_faces.size();
    d.css = parse_css(sheets, &font_faces);
    d.number = external_documents.size() + 1;
    for (std::size_t k = faces_before; k < font_faces.size(); ++k) font_faces[k].document = d.number;
    settle_geometry_properties(d.doc->document_element(), d.css, css_steps_left);
    found = &external_documents.emplace_back(std::move(d));
  }
  const auto it = found->ids.find(std::string(href.substr(hash + 1)));
  if (it == found->ids.end()) return {};
  return {it->second, found};
}

std::expected<SvgScene, std::string> read_svg_picture(std::span<const std::uint8_t> bytes, SvgOutlineStrokes outline,
                                                      const std::function<std::array<float, 2>(float, float)>& box_size) {
  bool measure = false;
  auto scene = read_svg_scene_sized(bytes, outline, {}, std::nullopt, &measure);
  if (!scene || !measure) return scene;
  const auto extent = scene_extent(*scene);
  if (!scene->sizeless) {
    if (!extent) return scene;
    return read_svg_scene_sized(bytes, outline, {}, extent, nullptr);
  }
  // Alone it would reach its artwork; in an image its viewport is the box (one read more, not
  // two, so nested pictures cost no more than before).
  const float w = extent ? std::ceil((*extent)[0]) : float(scene->width);
  const float h = extent ? std::ceil((*extent)[1]) : float(scene->height);
  const auto [bw, bh] = box_size(w, h);
  if (!(bw > 0) || !(bh > 0)) return scene;
  return read_svg_scene_sized(bytes, outline, {}, std::array<float, 2>{bw, bh}, nullptr);
}

}  // namespace svg_read

bool svg_scene_has_items(const SvgScene& scene) {
  return std::any_of(scene.layers.begin(), scene.layers.end(), [](const SvgLayerGroup& g) { return !g.items.empty(); });
}

std::expected<SvgScene, std::string> read_svg_scene(std::span<const std::uint8_t> bytes, SvgOutlineStrokes outline,
                                                    const std::filesystem::path& folder, SvgLayerFolders folders) {
  bool measure = false;
  auto scene = svg_read::read_svg_scene_sized(bytes, outline, folder, std::nullopt, &measure, folders);
  if (!scene || !measure) return scene;
  // Read again with the canvas reaching the artwork, so pixels drawn on the way fill it too.
  const auto extent = svg_read::scene_extent(*scene);
  if (!extent) return scene;
  return svg_read::read_svg_scene_sized(bytes, outline, folder, extent, nullptr, folders);
}

std::expected<SvgScene, std::string> read_svg_file_scene(const std::string& path, SvgOutlineStrokes outline,
                                                         SvgLayerFolders folders) {
  auto bytes = read_bounded_file(path, kSvgFileBytesMax);
  if (!bytes) {
    if (std::holds_alternative<BoundedReadError::TooLarge>(bytes.error().value))
      return std::unexpected(fmt::format("the file is larger than the {} MB SVG import cap", kSvgFileBytesMax >> 20));
    if (const auto* io = std::get_if<BoundedReadError::Io>(&bytes.error().value))
      return std::unexpected(fmt::format("could not read the file: {}", std::strerror(io->error_number)));
    return std::unexpected(std::string("could not read the file: it is not a regular file or does not fit in memory"));
  }
  // A compressed SVG (.svgz, as Inkscape saves it) is one gzip member, inflated within the
  // same cap as a plain file.
  if (bytes->size() >= 2 && (*bytes)[0] == 0x1F && (*bytes)[1] == 0x8B) {
    auto inflated = inflate_gzip_capped(*bytes, kSvgFileBytesMax);
    if (!inflated) return std::unexpected(fmt::format("could not inflate the compressed SVG: {}", inflated.error()));
    *bytes = std::move(*inflated);
  }
  // The folder linked images are read from: that of the file, also when it is named relative
  // to the working folder ("pic.svg" has no parent of its own).
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
  if (ec) folder = std::filesystem::path(path).parent_path();
  return read_svg_scene(*bytes, outline, folder, folders);
}

}  // namespace quoril
