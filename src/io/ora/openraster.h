// OpenRaster archives: the writer of a layered .ora from layers already encoded as PNG, and
// the reader of its stack.xml with hard limits (nesting, element count), which the export's
// read-back check runs on what was written.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/blend_mode.h"
#include "document/layers.h"
#include "io/native/container/zip_writer.h"
#include "records/record_writer.h"

namespace quoril {

struct OraFolderEntry {
  std::string name;
  std::string composite_op;
  std::uint64_t key = 0;  // tells two folders with equal attributes apart
  float opacity = 1.0f;
  bool visible = true;
  bool pass_through = false;
  bool operator==(const OraFolderEntry&) const = default;
};

struct OraLayerEntry {
  std::string name;
  std::vector<std::uint8_t> png;  // straight RGBA8, cropped to the layer's non-empty bounds
  std::vector<OraFolderEntry> folders;  // outermost first
  std::string composite_op;
  std::int32_t x = 0;
  std::int32_t y = 0;
  float opacity = 1.0f;
  bool visible = true;
  // The layer's state in the editor, kept for the next one to open it (written only when set).
  bool selected = false;
  bool edit_locked = false;
  bool alpha_locked = false;
};

// How the layers of an archive mix: on their stored sRGB values, as OpenRaster's compositing
// rules say and other readers mix them, or in linear light, as the canvas mixes a document
// that does not mix on its stored values. LinearModes mixes in linear light with the blend
// modes on the linear values too. Every archive written now says which in an attribute of
// its own on <image>; builds that knew only some of the values read any other as linear
// light. One that names none mixes on its stored values, as other programs' do, unless it
// has the bare form this program wrote linear-light archives in before it said so.
enum class OraMixing : std::uint8_t { LinearLight, StoredValues, LinearModes };
// The archive's mixing for a document that mixes as `mixing`.
OraMixing ora_mixing_of(ColorMixing mixing);

// The composite-op name of a blend mode ("svg:src-over" for the modes OpenRaster lacks), and
// back (exact names only; back also from the names Krita gives the modes OpenRaster lacks).
std::string_view ora_composite_op(BlendMode mode);
std::optional<BlendMode> blend_mode_from_composite_op(std::string_view name);
// What this program draws otherwise than the program that wrote `name` did, for a name it reads
// as its nearest mode ("" where the mode draws as the writer drew it, or the name is unknown).
std::string_view composite_op_difference(std::string_view name);

// The stack.xml text of the layers (bottom first in `layers`; written top first).
std::string openraster_stack_xml(std::uint32_t width, std::uint32_t height, std::span<const OraLayerEntry> layers,
                                 OraMixing mixing = OraMixing::LinearLight);
// The archive: mimetype, stack.xml, data/layer{n}.png (top layer 0), mergedimage.png,
// Thumbnails/thumbnail.png, all stored.
std::vector<std::uint8_t> write_openraster(std::uint32_t width, std::uint32_t height,
                                           std::span<const OraLayerEntry> layers,
                                           std::span<const std::uint8_t> merged_png,
                                           std::span<const std::uint8_t> thumbnail_png);
// The same archive written to `sink` entry by entry, each picture asked of `png_of` (a layer
// by its index in `layers`, whose own `png` stays unread) only when its entry is written, and
// handed the place its PNG bytes go as they are encoded: no picture is held whole, only the
// entry's header is rewritten through `patch` once its size and CRC are known. The bytes
// written, or why not: a sink failure, a PNG that could not be made, an archive past what
// plain ZIP can describe.
enum class OraPart : std::uint8_t { Layer, Merged, Thumbnail };
using OraBytesOut = std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>;
using OraPngOf = std::function<std::expected<void, std::string>(OraPart part, std::size_t index, const OraBytesOut& out)>;
std::expected<std::uint64_t, std::string> stream_openraster(RecordSink& sink, const ZipPatch& patch, std::uint32_t width,
                                                           std::uint32_t height, std::span<const OraLayerEntry> layers,
                                                           const OraPngOf& png_of,
                                                           OraMixing mixing = OraMixing::LinearLight);

// ---- stack.xml

inline constexpr std::size_t kStackXmlDepthMax = 128;
inline constexpr std::size_t kStackXmlElementsMax = 100'000;

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::vector<XmlElement> children;
};

struct OraNode {
  bool is_stack = false;
  std::string name;
  std::string src;
  std::string composite_op = "svg:src-over";
  std::int64_t x = 0;
  std::int64_t y = 0;
  float opacity = 1.0f;
  bool visible = true;
  bool background_tile = false;
  bool isolated = true;
  bool selected = false;      // "selected"
  bool edit_locked = false;   // "edit-locked"
  bool alpha_locked = false;  // "alpha-preserve"
  std::vector<OraNode> children;
};

struct OraStack {
  std::vector<OraNode> children;  // of the root stack
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  OraMixing mixing = OraMixing::LinearLight;
};

// The element tree of an XML text (the subset stack.xml uses), or why not.
std::expected<XmlElement, std::string> parse_xml_elements(std::string_view text);
std::expected<OraStack, std::string> parse_stack_xml(std::string_view text);

}  // namespace quoril
