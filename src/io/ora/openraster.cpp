/*
 * Turns a layer list into an OpenRaster archive and a stack.xml back into a tree of nodes. On the
 * way out, stream_openraster writes the ZIP entries in order, taking the markup from
 * openraster_stack_xml and the image bytes from a callback; write_openraster is the same path into
 * memory. On the way in, parse_xml_elements builds a plain element tree, from which
 * parse_stack_xml reads size, mixing and nodes. The mixing constants are shared by writer and
 * reader, so changing one affects both. Layers are given bottom first but written top first.
 */
#include "io/ora/openraster.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "common/utf8_encode.h"
#include "io/native/container/zip_writer.h"

namespace quoril {

namespace {

// A pair used in both directions: ora_composite_op searches by mode, blend_mode_from_composite_op
// by name.
struct CompositeOp {
  BlendMode mode;
  std::string_view name;
};

// A name's first mode is the one it reads back as.
constexpr std::array<CompositeOp, 20> kCompositeOps{{
    {BlendMode::Normal, "svg:src-over"},
    {BlendMode::Multiply, "svg:multiply"},
    {BlendMode::Screen, "svg:screen"},
    {BlendMode::Overlay, "svg:overlay"},
    {BlendMode::Darken, "svg:darken"},
    {BlendMode::Lighten, "svg:lighten"},
    {BlendMode::ColorDodge, "svg:color-dodge"},
    {BlendMode::ColorBurn, "svg:color-burn"},
    {BlendMode::LinearDodge, "svg:plus"},
    {BlendMode::HardLight, "svg:hard-light"},
    {BlendMode::SoftLight, "svg:soft-light"},
    {BlendMode::Difference, "svg:difference"},
    {BlendMode::Hue, "svg:hue"},
    {BlendMode::Saturation, "svg:saturation"},
    {BlendMode::Color, "svg:color"},
    {BlendMode::Luminosity, "svg:luminosity"},
    {BlendMode::GrainMerge, "krita:grain_merge"},
    {BlendMode::GrainExtract, "krita:grain_extract"},
    {BlendMode::HardMixSoft, "krita:hard_mix_softer_photoshop"},
    // No standard name draws Photoshop's soft light; the standard one is nearest (the export
    // note says what differs).
    {BlendMode::SoftLightPhotoshop, "svg:soft-light"},
}};

// The names Krita writes for the modes of layered Photoshop files that OpenRaster has no
// standard name for. They are read, never written: other readers do not know them, and a
// layer in one of these modes is written as the export note says.
struct ForeignOp {
  BlendMode mode;
  std::string_view name;
  std::string_view differs;  // what this program draws otherwise than the writer did, if anything
};
// These names are tried after kCompositeOps, and no name stands in both tables. Names are compared
// exactly, so the spaces in some of them have to stay as they are.
constexpr std::array<ForeignOp, 13> kKritaOps{{
    {BlendMode::SoftLightPhotoshop, "krita:soft_light", {}},
    {BlendMode::LinearBurn, "krita:linear_burn", {}},
    {BlendMode::LinearDodge, "krita:linear_dodge", {}},
    {BlendMode::LinearLight, "krita:linear light", {}},
    {BlendMode::VividLight, "krita:vivid_light", {}},
    {BlendMode::PinLight, "krita:pin_light", {}},
    {BlendMode::Divide, "krita:divide", {}},
    {BlendMode::Subtract, "krita:subtract", {}},
    {BlendMode::Exclusion, "krita:exclusion", {}},
    {BlendMode::DarkerColor, "krita:darker color", {}},
    {BlendMode::LighterColor, "krita:lighter color", {}},
    // Krita fills only where the layer and what lies beneath add up to more than full; Hard
    // Mix fills where they reach it, and keeps a full backdrop channel full.
    {BlendMode::HardMix, "krita:hard_mix_photoshop",
     "its Hard Mix fills a channel only where the layer and what lies beneath add up to more than full, "
     "here it fills where they add up to exactly full too"},
    // Its speckle is its own pattern; the share of the layer that shows is the same.
    {BlendMode::Dissolve, "krita:dissolve", {}},
}};

// The shortest decimal that reads back as the same float, without an exponent.
std::string opacity_text(float value) {
  // In fixed form even the smallest float needs fewer than 64 characters, so the buffer is large
  // enough. 0.5 gives "0.5" and 1 gives "1".
  std::array<char, 64> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc()) return "1";
  return std::string(buffer.data(), end);
}

std::string indent(std::size_t depth) { return std::string(depth * 2, ' '); }

bool same_folder(const OraFolderEntry& a, const OraFolderEntry& b) { return a == b; }

// The index counts from the top layer. openraster_stack_xml and stream_openraster both build names
// here, and must pass the same index for the same layer or the markup would point at another
// layer's image.
std::string layer_file(std::size_t index) { return fmt::format("data/layer{}.png", index); }

// A fixed set of characters, so the result doesn't depend on the locale as std::isspace would.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// One entity's replacement, or none when the text between "&" and ";" names nothing.
std::optional<std::string> decode_entity(std::string_view body) {
  if (body == "lt") return "<";
  if (body == "gt") return ">";
  if (body == "amp") return "&";
  if (body == "quot") return "\"";
  if (body == "apos") return "'";
  // Beyond the five names above only numeric references are known. Another name, such as "nbsp",
  // gives nothing, and decode_value then leaves the text as it stood.
  if (!body.starts_with('#')) return std::nullopt;
  body.remove_prefix(1);
  int base = 10;
  // For "#x41" the base becomes 16 and "41" is left, which is 65 and comes out as "A". "#65" gives
  // the same in base 10.
  if (!body.empty() && (body.front() == 'x' || body.front() == 'X')) {
    base = 16;
    body.remove_prefix(1);
  }
  // std::from_chars doesn't accept a leading plus sign, so it is taken off first.
  if (body.starts_with('+')) body.remove_prefix(1);
  if (body.empty()) return std::nullopt;
  std::uint32_t cp = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), cp, base);
  // The number must use up the whole text, so "#12z" is no entity; a value too large for 32 bits
  // fails here as well.
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  // Surrogates and values past 0x10FFFF are not characters and have no valid UTF-8 form.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  std::string out;
  append_utf8(out, static_cast<char32_t>(cp));
  return out;
}

// Works in one pass and doesn't look at its own output again, so "&amp;lt;" becomes "&lt;" and not
// "<".
std::string decode_value(std::string_view raw) {
  std::string out;
  std::size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] != '&') {
      out += raw[i++];
      continue;
    }
    const std::size_t semi = raw.find(';', i + 1);
    const std::size_t next_amp = raw.find('&', i + 1);
    // The semicolon has to come before the next ampersand. In "a & b &lt; c" the first ampersand
    // finds another one first and is kept as text, while the second decodes to "<".
    if (semi != std::string_view::npos && (next_amp == std::string_view::npos || semi < next_amp)) {
      if (auto decoded = decode_entity(raw.substr(i + 1, semi - i - 1))) {
        out += *decoded;
        i = semi + 1;
        continue;
      }
    }
    // An ampersand that starts no known entity is copied like any other character, so bad
    // references never fail the parse.
    out += raw[i++];
  }
  return out;
}

// Takes the text after the tag name and consumes it one name="value" pair at a time. Each round
// removes at least the equals sign and the quoted value, so the loop ends. On an error, the
// attributes read so far remain in element.
std::expected<void, std::string> parse_attributes(std::string_view rest, XmlElement& element) {
  rest = trim(rest);
  while (!rest.empty()) {
    const std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos)
      return std::unexpected(fmt::format("attribute without value in <{}>: {}", element.name, rest));
    const std::string name(trim(rest.substr(0, eq)));
    rest.remove_prefix(eq + 1);
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\''))
      return std::unexpected(fmt::format("unquoted attribute value in <{}>", element.name));
    // The value ends at the same kind of quote that opened it, so a value in double quotes may
    // hold single ones and the other way round.
    const char quote = rest.front();
    const std::size_t close = rest.find(quote, 1);
    if (close == std::string_view::npos)
      return std::unexpected(fmt::format("unterminated attribute value in <{}>", element.name));
    // Assignment means that a repeated attribute keeps its last value.
    element.attributes[name] = decode_value(rest.substr(1, close - 1));
    rest.remove_prefix(close + 1);
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  }
  return {};
}

// Accepts surrounding space and one plus sign, so " +12 " gives 12. Empty text, "-1", "12px" and
// 4294967296, which is one past the range, give nothing.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  text = trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A missing or unreadable offset counts as 0 and doesn't fail the file. That covers a lone sign, a
// fraction such as "1.5" and a number outside 64 bits.
std::int64_t parse_offset(const XmlElement& e, const char* key) {
  const auto it = e.attributes.find(key);
  if (it == e.attributes.end()) return 0;
  std::string_view text = trim(it->second);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    // Digits of a negative number are subtracted as they come: "-12" goes 0, -1, -10, -12.
    // Building it as a positive number and negating it at the end would overflow on the lowest
    // 64-bit value.
    if (__builtin_mul_overflow(value, 10, &value) ||
        (negative ? __builtin_sub_overflow(value, c - '0', &value) : __builtin_add_overflow(value, c - '0', &value)))
      return 0;
  }
  return value;
}

float parse_opacity(const XmlElement& e) {
  const auto it = e.attributes.find("opacity");
  if (it == e.attributes.end()) return 1.0f;
  const std::string_view text = trim(it->second);
  float value = 1.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 1.0f;
  // std::from_chars reads "nan" as a number, and std::clamp would hand it back unchanged because
  // its comparisons with NaN are false.
  if (std::isnan(value)) return 1.0f;  // the layer's opacity stays within 0..1
  return std::clamp(value, 0.0f, 1.0f);
}

// The fallback is used only when the attribute is absent; an attribute that is present but empty
// comes back empty.
std::string attribute_or(const XmlElement& e, const char* key, std::string fallback) {
  const auto it = e.attributes.find(key);
  return it == e.attributes.end() ? fallback : it->second;
}

// Looks at direct children only and takes the first stack. The pointer leads into e, so it is good
// only while e and its children stay in place.
const XmlElement* find_child_stack(const XmlElement& e) {
  for (const XmlElement& child : e.children)
    if (child.name == "stack") return &child;
  return nullptr;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An xsd:boolean's true forms; anything else, and no attribute, is false.
bool xsd_true(std::string_view text) {
  text = trim(text);
  return text == "true" || text == "1";
}

// The children of a stack, walked with an explicit stack of (element, output list) pairs.
std::vector<OraNode> read_stack_children(const XmlElement& root) {
  // The nodes keep document order, which is top first. The order in which pending stacks are taken
  // doesn't matter, as each one fills only its own child list.
  std::vector<OraNode> top;
  struct Pending {
    const XmlElement* element;
    std::vector<OraNode>* out;
  };
  std::vector<Pending> work{{&root, &top}};
  while (!work.empty()) {
    // Copied, not referenced, because the pop destroys the entry and later pushes may move the
    // others.
    const Pending p = work.back();
    work.pop_back();
    for (const XmlElement& child : p.element->children) {
      const bool layer = child.name == "layer";
      // Elements of other names are passed over along with everything inside them.
      if (!layer && child.name != "stack") continue;
      // A layer without src names no image and yields no node.
      if (layer && !child.attributes.contains("src")) continue;
      OraNode node;
      node.is_stack = !layer;
      node.name = attribute_or(child, "name", "");
      node.composite_op = attribute_or(child, "composite-op", "svg:src-over");
      node.x = parse_offset(child, "x");
      node.y = parse_offset(child, "y");
      node.opacity = parse_opacity(child);
      // Only the exact word "hidden" hides a node; a missing attribute or another value leaves it
      // visible.
      node.visible = attribute_or(child, "visibility", "") != "hidden";
      if (layer) {
        node.src = attribute_or(child, "src", "");
        node.selected = xsd_true(attribute_or(child, "selected", ""));
        node.edit_locked = xsd_true(attribute_or(child, "edit-locked", ""));
        node.alpha_locked = xsd_true(attribute_or(child, "alpha-preserve", ""));
        node.background_tile =
            child.attributes.contains("background_tile") || child.attributes.contains("mypaint:background-tile");
      } else {
        // A stack is isolated unless it says "auto", in any letter case. A missing attribute gives
        // an empty string and so counts as isolated.
        node.isolated = !equals_ignoring_ascii_case(trim(attribute_or(child, "isolation", "")), "auto");
      }
      p.out->push_back(std::move(node));
    }
    // Stacks' children are filled after their nodes are in place (the vectors no longer grow).
    std::size_t k = 0;
    // This pass must skip exactly what the first one skipped, because k counts nodes and not
    // elements. With a layer, an unknown element and a stack as children, k is 1 at the stack,
    // which is its node's place in the list.
    for (const XmlElement& child : p.element->children) {
      const bool layer = child.name == "layer";
      if (!layer && child.name != "stack") continue;
      if (layer && !child.attributes.contains("src")) continue;
      if (!layer) work.push_back({&child, &(*p.out)[k].children});
      ++k;
    }
  }
  return top;
}

}  // namespace

// A mode missing from kCompositeOps is written as plain src-over; LinearBurn is one such, as it is
// listed only among the Krita names.
std::string_view ora_composite_op(BlendMode mode) {
  for (const CompositeOp& op : kCompositeOps)
    if (op.mode == mode) return op.name;
  return "svg:src-over";
}

// The first match wins, so "svg:soft-light" reads as SoftLight although SoftLightPhotoshop is
// written with that name too. An unknown name gives nothing and leaves the choice to the caller.
std::optional<BlendMode> blend_mode_from_composite_op(std::string_view name) {
  for (const CompositeOp& op : kCompositeOps)
    if (op.name == name) return op.mode;
  for (const ForeignOp& op : kKritaOps)
    if (op.name == name) return op.mode;
  return std::nullopt;
}

// Empty means either that the name isn't in kKritaOps or that no difference is recorded for it, so
// it can't tell whether a name is known.
std::string_view composite_op_difference(std::string_view name) {
  for (const ForeignOp& op : kKritaOps)
    if (op.name == name) return op.differs;
  return {};
}

namespace {
constexpr std::string_view kQuorilNamespace = "urn:x-quoril:openraster";
// The prefix has to match the xmlns:quoril declaration that the writer puts on <image>. The reader
// resolves no namespaces and looks for this literal name.
constexpr std::string_view kMixingAttribute = "quoril:color-mixing";
constexpr std::string_view kStoredMixing = "stored-values";
constexpr std::string_view kLinearLightMixing = "linear-light";
constexpr std::string_view kLinearModesMixing = "linear-modes";
// Written as the image version and also compared by written_here_mixing_linear. If it changed,
// archives that carry the present value and name no mixing would read as stored values.
constexpr std::string_view kWriterVersion = "0.0.3";
}  // namespace

// LinearLight leaves the switch for the shared return, which also gives a value outside the
// enumeration a defined result.
OraMixing ora_mixing_of(ColorMixing mixing) {
  switch (mixing) {
    case ColorMixing::StoredValues: return OraMixing::StoredValues;
    case ColorMixing::LinearModes: return OraMixing::LinearModes;
    case ColorMixing::LinearLight: break;
  }
  return OraMixing::LinearLight;
}

std::string openraster_stack_xml(std::uint32_t width, std::uint32_t height, std::span<const OraLayerEntry> layers,
                                 OraMixing mixing) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The mixing is always stated: a bare archive would leave readers to guess it.
  const std::string_view named = mixing == OraMixing::StoredValues  ? kStoredMixing
                                 : mixing == OraMixing::LinearModes ? kLinearModesMixing
                                                                    : kLinearLightMixing;
  xml += fmt::format("<image version=\"{}\" w=\"{}\" h=\"{}\" xmlns:quoril=\"{}\" {}=\"{}\">\n", kWriterVersion, width,
                     height, kQuorilNamespace, kMixingAttribute, named);
  xml += "<stack>\n";
  // The folder stacks open at this point, outermost first. The root stack isn't in it, which is
  // why the indentation adds one.
  std::vector<OraFolderEntry> open;
  for (std::size_t n = 0; n < layers.size(); ++n) {
    const OraLayerEntry& layer = layers[layers.size() - 1 - n];  // top first
    // Counts the leading folders this layer shares with the open ones. With A and B open and a
    // layer in A and C, shared is 1: B is closed, C is opened and A goes on.
    std::size_t shared = 0;
    while (shared < open.size() && shared < layer.folders.size() && same_folder(open[shared], layer.folders[shared]))
      ++shared;
    // Closes from the inside out, so every closing tag meets the innermost open stack.
    while (open.size() > shared) {
      xml += indent(open.size()) + "</stack>\n";
      open.pop_back();
    }
    for (std::size_t i = shared; i < layer.folders.size(); ++i) {
      const OraFolderEntry& f = layer.folders[i];
      xml += indent(i + 1) + fmt::format("<stack name=\"{}\" opacity=\"{}\" visibility=\"{}\" composite-op=\"{}\" isolation=\"{}\">\n",
                                         escape_xml_attribute(f.name), opacity_text(f.opacity),
                                         f.visible ? "visible" : "hidden", f.composite_op,
                                         f.pass_through ? "auto" : "isolate");
      open.push_back(f);
    }
    // The layer goes one level inside the innermost open folder. The three optional attributes are
    // left out when false, which the reader takes as false.
    xml += indent(open.size() + 1) +
           fmt::format("<layer name=\"{}\" src=\"{}\" x=\"{}\" y=\"{}\" opacity=\"{}\" visibility=\"{}\" composite-op=\"{}\"{}{}{} />\n",
                       escape_xml_attribute(layer.name), layer_file(n), layer.x, layer.y, opacity_text(layer.opacity),
                       layer.visible ? "visible" : "hidden", layer.composite_op, layer.selected ? " selected=\"true\"" : "",
                       layer.edit_locked ? " edit-locked=\"true\"" : "", layer.alpha_locked ? " alpha-preserve=\"true\"" : "");
  }
  // Folders of the bottom layer are still open here. With no layers at all, nothing is open and
  // the root stack is written empty.
  while (!open.empty()) {
    xml += indent(open.size()) + "</stack>\n";
    open.pop_back();
  }
  xml += "</stack>\n</image>\n";
  return xml;
}

// Returns the number of bytes written once the archive is finished. Entries go straight to the
// sink, so an error can leave it holding the beginning of an archive.
std::expected<std::uint64_t, std::string> stream_openraster(RecordSink& sink, const ZipPatch& patch, std::uint32_t width,
                                                           std::uint32_t height, std::span<const OraLayerEntry> layers,
                                                           const OraPngOf& png_of, OraMixing mixing) {
  StoredZipStream zip(sink, patch);
  // The plain ZIP format counts entries in 16 bits and sizes and offsets in 32.
  const auto past_zip = [&](std::uint64_t total) {
    return fmt::format("the OpenRaster archive would hold {} layers in {} MiB, past what the ZIP format can describe "
                       "(65,531 layers, 4 GiB)",
                       layers.size(), total >> 20);
  };
  // The four extra entries are mimetype, stack.xml, the merged image and the thumbnail. 65,531
  // layers make 65,535 entries and pass; one more is refused before anything is written, hence the
  // 0 passed for the size.
  if (layers.size() + 4 > 0xFFFF) return std::unexpected(past_zip(0));
  // The bound lies 65,536 bytes below 4 GiB, and each check adds 128 bytes to what is about to be
  // written. Callers ask before writing, so the data that would cross the bound never reaches the
  // sink.
  const auto fits = [&](std::uint64_t more) { return zip.written() + more + 128 < 0xFFFF0000ull; };
  const auto add = [&](std::string_view name, std::span<const std::uint8_t> data) -> std::expected<void, std::string> {
    if (!fits(data.size())) return std::unexpected(past_zip(zip.written() + data.size()));
    if (auto ok = zip.add_entry(name, data); !ok) return std::unexpected(ok.error().text);
    return {};
  };
  // The OpenRaster format wants this entry first and uncompressed, so that a file can be
  // recognised from its opening bytes. Nothing may be added ahead of it.
  constexpr std::string_view kMime = "image/openraster";
  if (auto ok = add("mimetype", {reinterpret_cast<const std::uint8_t*>(kMime.data()), kMime.size()}); !ok)
    return std::unexpected(ok.error());
  const std::string stack = openraster_stack_xml(width, height, layers, mixing);
  if (auto ok = add("stack.xml", {reinterpret_cast<const std::uint8_t*>(stack.data()), stack.size()}); !ok)
    return std::unexpected(ok.error());
  // Writes an entry whose size isn't known beforehand: it is opened, filled block by block by
  // png_of and closed. This way a layer's image need not be held whole in memory.
  const auto entry = [&](std::string_view name, OraPart part, std::size_t index) -> std::expected<void, std::string> {
    if (!fits(name.size())) return std::unexpected(past_zip(zip.written()));
    if (auto ok = zip.begin_open_entry(name); !ok) return std::unexpected(ok.error().text);
    // An error from the write callback reaches this function only through the result of png_of, so
    // png_of has to stop and pass it on.
    auto made = png_of(part, index, [&](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
      if (!fits(bytes.size())) return std::unexpected(past_zip(zip.written() + bytes.size()));
      if (auto ok = zip.write_data(bytes); !ok) return std::unexpected(ok.error().text);
      return {};
    });
    if (!made) return std::unexpected(made.error());
    if (auto ok = zip.end_open_entry(); !ok) return std::unexpected(ok.error().text);
    return {};
  };
  // The file number counts from the top and the layer index from the bottom. With three layers,
  // data/layer0.png holds layers[2], matching the order in stack.xml.
  for (std::size_t n = 0; n < layers.size(); ++n)
    if (auto ok = entry(layer_file(n), OraPart::Layer, layers.size() - 1 - n); !ok) return std::unexpected(ok.error());
  if (auto ok = entry("mergedimage.png", OraPart::Merged, 0); !ok) return std::unexpected(ok.error());
  if (auto ok = entry("Thumbnails/thumbnail.png", OraPart::Thumbnail, 0); !ok) return std::unexpected(ok.error());
  if (auto ok = zip.finish(); !ok) return std::unexpected(ok.error().text);
  return zip.written();
}

std::vector<std::uint8_t> write_openraster(std::uint32_t width, std::uint32_t height,
                                           std::span<const OraLayerEntry> layers,
                                           std::span<const std::uint8_t> merged_png,
                                           std::span<const std::uint8_t> thumbnail_png) {
  std::vector<std::uint8_t> out;
  // The sink and the ZIP patch both work on out, so nothing else may change it during the call.
  ByteVectorSink sink(out);
  (void)stream_openraster(sink, vector_zip_patch(out), width, height, layers,
                          [&](OraPart part, std::size_t i, const OraBytesOut& to) {
                            // Hands over each finished image in a single block. The index already
                            // refers to layers as given, because stream_openraster has turned the
                            // order round.
                            return to(part == OraPart::Layer    ? std::span<const std::uint8_t>(layers[i].png)
                                      : part == OraPart::Merged ? merged_png
                                                                : thumbnail_png);
                          });
  return out;
}

// Reads tags only: text between them is ignored, and reading stops when the root element closes,
// so whatever follows it isn't examined. Nesting is kept in a list of open elements and not by
// recursion.
std::expected<XmlElement, std::string> parse_xml_elements(std::string_view text) {
  // The chain from the root to the innermost open element. An element moves into its parent when
  // it closes, which keeps siblings in document order.
  std::vector<XmlElement> open;
  std::optional<XmlElement> root;
  std::size_t created = 0;
  std::size_t at = 0;
  while (!root) {
    const std::size_t lt = text.find('<', at);
    if (lt == std::string_view::npos) break;
    const std::string_view rest = text.substr(lt);
    if (rest.starts_with("<?")) {
      const std::size_t end = text.find("?>", lt + 2);
      if (end == std::string_view::npos) return std::unexpected(std::string("unterminated XML declaration"));
      at = end + 2;
      continue;
    }
    // Tested before the general "<!" case, since a comment may contain ">" and would otherwise end
    // too early.
    if (rest.starts_with("<!--")) {
      const std::size_t end = text.find("-->", lt + 4);
      if (end == std::string_view::npos) return std::unexpected(std::string("unterminated comment"));
      at = end + 3;
      continue;
    }
    if (rest.starts_with("<!")) {
      const std::size_t end = text.find('>', lt + 2);
      if (end == std::string_view::npos) return std::unexpected(std::string("unterminated <! block"));
      at = end + 1;
      continue;
    }
    const std::size_t gt = text.find('>', lt + 1);
    if (gt == std::string_view::npos) return std::unexpected(std::string("unterminated tag"));
    std::string_view tag = text.substr(lt + 1, gt - lt - 1);
    at = gt + 1;
    if (tag.starts_with('/')) {
      const std::string_view name = trim(tag.substr(1));
      if (open.empty()) return std::unexpected(std::string("closing tag with no open element"));
      // A closing tag must match the innermost open element, so overlapping elements such as
      // <a><b></a></b> are refused.
      if (open.back().name != name)
        return std::unexpected(fmt::format("mismatched closing tag: expected </{}>, found </{}>", open.back().name, name));
      // Taken out before the pop, because the parent that receives it is the next entry down.
      XmlElement done = std::move(open.back());
      open.pop_back();
      if (open.empty())
        root = std::move(done);
      else
        open.back().children.push_back(std::move(done));
      continue;
    }
    const bool self_closing = tag.ends_with('/');
    // Takes the slash off before the attributes are parsed; otherwise it would remain after the
    // last value and read as an attribute without one.
    if (self_closing) {
      while (!tag.empty() && (tag.back() == '/' || is_space(tag.back()))) tag.remove_suffix(1);
    }
    tag = trim(tag);
    // Checked before the element is built, and a self-closing element counts too. The bound also
    // limits the recursion when the finished tree is destroyed, as each element owns its children.
    if (open.size() >= kStackXmlDepthMax)
      return std::unexpected(fmt::format("XML nests deeper than {} elements", kStackXmlDepthMax));
    // Counts elements over the whole text, so a flat file with very many siblings is stopped as
    // well as a deep one.
    if (created >= kStackXmlElementsMax)
      return std::unexpected(fmt::format("XML holds more than {} elements", kStackXmlElementsMax));
    ++created;
    std::size_t name_end = 0;
    while (name_end < tag.size() && !is_space(tag[name_end])) ++name_end;
    if (name_end == 0) return std::unexpected(std::string("empty tag name"));
    XmlElement element;
    element.name = std::string(tag.substr(0, name_end));
    if (auto parsed = parse_attributes(tag.substr(name_end), element); !parsed) return std::unexpected(parsed.error());
    // An element with a body waits in open for its closing tag, while a self-closing one is
    // complete and goes straight to its parent, or becomes the root.
    if (!self_closing) {
      open.push_back(std::move(element));
    } else if (open.empty()) {
      root = std::move(element);
    } else {
      open.back().children.push_back(std::move(element));
    }
  }
  // Reached when the text has no elements and also when it ends with some still open, as
  // "<image><stack>" does.
  if (!root) return std::unexpected(std::string("no root element"));
  return std::move(*root);
}

namespace {
// An archive that names no mixing mixes on its stored values, as the format's compositing rules
// say and the programs that write it draw it, unless it is this program's own of a document
// that mixes in linear light: those name none either, and have the writer's bare form, an
// <image> with only its version and size over a root <stack> without attributes (other
// writers give the image a resolution or the root stack a name, opacity and isolation).
bool written_here_mixing_linear(const XmlElement& image, const XmlElement& root_stack) {
  // The count of 3 makes the match exact: version, w and h, and nothing else. An image that also
  // states a resolution has more attributes and is taken as another writer's.
  const auto version = image.attributes.find("version");
  return version != image.attributes.end() && version->second == kWriterVersion && image.attributes.size() == 3 &&
         image.attributes.contains("w") && image.attributes.contains("h") && root_stack.attributes.empty();
}
}  // namespace

// Needs an <image> root with readable w and h and a <stack> directly inside it; anything less is
// an error. Problems deeper down, such as a bad offset or opacity, are replaced by defaults.
std::expected<OraStack, std::string> parse_stack_xml(std::string_view text) {
  auto root = parse_xml_elements(text);
  if (!root) return std::unexpected(root.error());
  if (root->name != "image") return std::unexpected(fmt::format("stack.xml root is <{}>, expected <image>", root->name));
  // A missing attribute and an unreadable one such as "640px" both give nothing, so they share one
  // error message.
  auto dimension = [&](const char* key) -> std::optional<std::uint32_t> {
    const auto it = root->attributes.find(key);
    return it == root->attributes.end() ? std::nullopt : parse_u32(it->second);
  };
  const auto w = dimension("w");
  if (!w) return std::unexpected(std::string("stack.xml <image> is missing a numeric w attribute"));
  const auto h = dimension("h");
  if (!h) return std::unexpected(std::string("stack.xml <image> is missing a numeric h attribute"));
  const XmlElement* stack = find_child_stack(*root);
  if (!stack) return std::unexpected(std::string("stack.xml has no root <stack>"));
  const auto mixing = root->attributes.find(std::string(kMixingAttribute));
  // Any other value (a later build's) reads as linear light, as before the attribute was known.
  OraMixing kind = OraMixing::LinearLight;
  // The three tests exclude one another: the first needs the attribute to be absent, the other two
  // need different values of it. An absent attribute leaves linear light only for the bare form
  // that written_here_mixing_linear accepts.
  if (mixing == root->attributes.end() && !written_here_mixing_linear(*root, *stack)) kind = OraMixing::StoredValues;
  if (mixing != root->attributes.end() && mixing->second == kStoredMixing) kind = OraMixing::StoredValues;
  if (mixing != root->attributes.end() && mixing->second == kLinearModesMixing) kind = OraMixing::LinearModes;
  // kLinearLightMixing, like any value this build does not know, leaves linear light.
  return OraStack{read_stack_children(*stack), *w, *h, kind};
}

}  // namespace quoril
