#include "io/raster/svg_document.h"
#include "io/svg/svg_format.h"

#include <fmt/format.h>
#include <sodium.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <utility>

#include "common/system_error.h"
#include "files/file_syscalls.h"
#include "files/staged_write.h"
#include "tiles/tile_store.h"
#include "document/canvas_raster.h"
#include "document/layers.h"
#include "io/raster/export_encoders.h"
#include "io/svg/svg_scene.h"
#include "io/native/load/doc_restore.h"
#include "io/native/load/doc_restore_carried.h"
#include "records/doc_restore_records.h"
#include "io/raster/layered_export.h"
#include "io/raster/svg_flatten.h"
#include "io/svg/svg_vector_writer.h"
#include "text/text_block.h"
#include "text/text_block_record.h"

namespace quoril {

bool SvgFolderMask::operator==(const SvgFolderMask& other) const {
  const bool same_mask = mask_png_base64 == other.mask_png_base64 ||
                         (mask_png_base64 && other.mask_png_base64 && *mask_png_base64 == *other.mask_png_base64);
  return folder_id == other.folder_id && same_mask &&
         std::bit_cast<std::uint32_t>(opacity) == std::bit_cast<std::uint32_t>(other.opacity) && blend == other.blend;
}

namespace {

// An embedded PNG named twice: SVG 2 readers take `href`, older ones (Inkscape 1.2 among
// them) show an image only through `xlink:href`. Appended in place: a picture's text is the
// largest part of the file, and no copy of it is made on the way.
void append_png_href(std::string& out, std::string_view base64) {
  out += " href=\"data:image/png;base64,";
  out += base64;
  out += "\" xlink:href=\"data:image/png;base64,";
  out += base64;
  out += '"';
}

// An <image> element of `w` x `h` at (x, y) showing the PNG of `base64`.
void append_image(std::string& out, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                  std::string_view base64) {
  out += fmt::format("<image x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\"", x, y, w, h);
  append_png_href(out, base64);
  out += "/>\n";
}

}  // namespace

namespace {

// The document's text in two parts, the head (declaration, root, defs and page) and the body,
// with a mark in the body where each picture made as it is written goes; with `reserve`, the
// body's block is reserved for the pictures it embeds (each named twice) and the head, which
// is then laid in front of it without a copy of either.
struct SvgText {
  std::string head, body;
  struct Mark {
    std::size_t at = 0;
    const SvgPictureSource* picture = nullptr;
  };
  std::vector<Mark> marks;
};

SvgText compose_svg(std::span<const SvgExportLayer> layers, std::uint32_t width, std::uint32_t height,
                    const std::optional<std::array<std::uint8_t, 3>>& page_color,
                    const std::vector<SymbolDefinition>& symbols, const std::optional<std::array<float, 4>>& region,
                    bool reserve, ColorMixing mixing) {
  SvgText text;
  std::string& body = text.body;
  std::string defs;
  {
    std::size_t pictures = 0;
    std::map<std::uint64_t, std::size_t> mask_bytes;
    for (const SvgExportLayer& layer : layers) {
      if (const auto* image = std::get_if<SvgImageContent>(&layer.content))
        pictures += (image->png ? 0 : 2 * image->png_base64.size()) + 256;
      for (const SvgFolderMask& folder : layer.folders)
        mask_bytes.try_emplace(folder.folder_id, folder.mask_png_base64 ? 2 * folder.mask_png_base64->size() + 512 : 512);
    }
    std::size_t masks = 0;
    for (const auto& [id, bytes] : mask_bytes) masks += bytes;
    if (reserve) body.reserve(pictures + masks + layers.size() * 128 + 4096);
    defs.reserve(masks);
  }
  SvgWriteContext context{&symbols};
  context.region = region;
  // Each folder's mask is defined once; groups opened again later refer to it by number.
  std::map<std::uint64_t, std::uint64_t> mask_numbers;
  std::uint64_t folder_groups = 0;  // each written with an id of its own, a folder reached again too
  std::vector<const SvgFolderMask*> open;
  // The layer group open now, inside the open folders: a document layer's items share one, as
  // drawing programs write their layers.
  std::optional<std::size_t> open_layer;
  const auto close_layer = [&] {
    if (open_layer) body += "</g>\n";
    open_layer.reset();
  };
  for (const SvgExportLayer& layer : layers) {
    std::size_t shared = 0;
    while (shared < open.size() && shared < layer.folders.size() && *open[shared] == layer.folders[shared]) ++shared;
    const std::optional<std::size_t> wanted = layer.layer ? std::optional<std::size_t>(layer.layer->first) : std::nullopt;
    if (shared < open.size() || open_layer != wanted || shared < layer.folders.size()) close_layer();
    for (std::size_t k = shared; k < open.size(); ++k) body += "</g>\n";
    open.resize(shared);
    for (std::size_t k = shared; k < layer.folders.size(); ++k) {
      const SvgFolderMask& folder = layer.folders[k];
      // A layer group of its own, carrying the folder's mask where it has one (defined once,
      // every later group of that folder naming it again): viewers draw a plain group's layers
      // onto what lies under it, as a Pass Through folder mixes; any other folder composites
      // its layers apart (a group in a blend mode, or a masked one, is isolated already, and
      // the mark still names the folder's mode when the file reopens).
      std::string mask;
      if (folder.mask_png_base64) {
        auto [it, added] = mask_numbers.try_emplace(folder.folder_id, mask_numbers.size());
        if (added) {
          defs += fmt::format(
              "<mask id=\"folder-mask{}\" maskUnits=\"userSpaceOnUse\" maskContentUnits=\"userSpaceOnUse\" "
              "mask-type=\"alpha\" x=\"0\" y=\"0\" width=\"{}\" height=\"{}\">\n",
              it->second, width, height);
          append_image(defs, 0, 0, width, height, *folder.mask_png_base64);
          defs += "</mask>\n";
        }
        mask = fmt::format(" mask=\"url(#folder-mask{})\"", it->second);
      }
      std::string style;
      if (const auto name = svg_blend_name(folder.blend)) style += fmt::format("mix-blend-mode:{};", *name);
      else if (folder.blend != BlendMode::PassThrough) style += "isolation:isolate;";
      if (folder.hidden) style += "display:none;";
      if (!style.empty()) style.pop_back();
      body += fmt::format("<g id=\"folder{}\" inkscape:groupmode=\"layer\" inkscape:label=\"{}\"{}{}{}>\n",
                          ++folder_groups, xml_escape(folder.name), svg_opacity_attr(folder.opacity), mask,
                          style.empty() ? std::string() : fmt::format(" style=\"{}\"", style));
      open.push_back(&folder);
    }
    if (layer.layer && !open_layer) {
      body += fmt::format("<g id=\"layer{}\" inkscape:groupmode=\"layer\" inkscape:label=\"{}\"{}>\n",
                          layer.layer->first + 1, xml_escape(layer.layer->second),
                          layer.hidden ? " style=\"display:none\"" : "");
      open_layer = layer.layer->first;
    }
    const std::string opacity = svg_opacity_attr(layer.opacity);
    const std::string blend = svg_blend_style_attr(layer.blend);
    const bool group = !opacity.empty() || !blend.empty();
    if (group) body += fmt::format("<g{}{}>\n", opacity, blend);
    if (const auto* image = std::get_if<SvgImageContent>(&layer.content)) {
      if (image->png) {
        body += fmt::format("<image x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\"", image->x, image->y, image->width,
                            image->height);
        text.marks.push_back({body.size(), &image->png});
        body += "/>\n";
      } else {
        append_image(body, image->x, image->y, image->width, image->height, image->png_base64);
      }
    } else if (const auto* rect = std::get_if<SvgRectContent>(&layer.content)) {
      const std::string fill_opacity =
          rect->a == 255 ? std::string() : fmt::format(" fill-opacity=\"{}\"", svg_number(rect->a / 255.0f));
      body += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"#{:02x}{:02x}{:02x}\"{}/>\n",
                          rect->x, rect->y, rect->width, rect->height, rect->r, rect->g, rect->b, fill_opacity);
    } else if (const auto* vector = std::get_if<SvgVectorContent>(&layer.content)) {
      for (const VectorNodeRef& node : vector->nodes)
        if (node) write_svg_node(*node, kIdentityTransform, {}, body, defs, context);
    } else if (const auto* words = std::get_if<SvgTextContent>(&layer.content)) {
      if (words->block) write_svg_text_block(*words->block, body);
    }
    if (group) body += "</g>\n";
  }
  close_layer();
  for (std::size_t k = 0; k < open.size(); ++k) body += "</g>\n";
  body += "</svg>\n";
  std::string& out = text.head;
  out.reserve(defs.size() + 512);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
  out += fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"{} width=\"{}\" "
      "height=\"{}\" viewBox=\"0 0 {} {}\"{}{}>\n",
      // The layer groups are marked as drawing programs mark theirs.
      std::any_of(layers.begin(), layers.end(),
                  [](const SvgExportLayer& l) { return l.layer.has_value() || !l.folders.empty(); })
          ? " xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\""
          : "",
      width, height, width, height,
      // SVG mixes on the stored values unless told otherwise; the file says how the canvas mixed.
      mixing != ColorMixing::StoredValues ? " color-interpolation=\"linearRGB\"" : "",
      // Blend modes on the linear values have no word in SVG: viewers draw them on the
      // encoded colour, and the program's own mark brings them back when the file reopens here.
      mixing == ColorMixing::LinearModes
          ? fmt::format(" xmlns:quoril=\"{}\" quoril:color-mixing=\"{}\"", kSvgQuorilNamespace, kSvgLinearModesMixing)
          : std::string());
  if (!defs.empty()) {
    out += "<defs>\n";
    out += defs;
    out += "</defs>\n";
  }
  std::string().swap(defs);
  if (page_color)
    out += fmt::format("<rect x=\"0\" y=\"0\" width=\"{}\" height=\"{}\" fill=\"#{:02x}{:02x}{:02x}\"/>\n", width,
                       height, (*page_color)[0], (*page_color)[1], (*page_color)[2]);
  return text;
}

std::string base64(std::span<const std::uint8_t> bytes);

// A picture's PNG as Base64 text in memory.
std::expected<std::string, std::string> picture_base64(const SvgPictureSource& picture) {
  std::vector<std::uint8_t> png;
  auto made = picture([&](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
    png.insert(png.end(), bytes.begin(), bytes.end());
    return {};
  });
  if (!made) return std::unexpected(made.error());
  return base64(png);
}

// Writes into a file through a block of its own, counting the bytes; a second naming of text
// already in the file is copied from where it lies.
class SvgFileOut {
 public:
  explicit SvgFileOut(int fd) : fd_(fd) { block_.reserve(kBlock); }
  std::expected<void, std::string> put(std::string_view text) {
    return put({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  std::expected<void, std::string> put(std::span<const std::uint8_t> bytes) {
    written_ += bytes.size();
    if (block_.size() + bytes.size() > kBlock) {
      if (auto flushed = flush(); !flushed) return flushed;
      if (bytes.size() >= kBlock) {
        if (auto failed = write_all(fd_, bytes)) return std::unexpected(*failed);
        return {};
      }
    }
    block_.insert(block_.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::expected<void, std::string> flush() {
    if (block_.empty()) return {};
    auto failed = write_all(fd_, block_);
    block_.clear();
    if (failed) return std::unexpected(*failed);
    return {};
  }
  // The `count` bytes written from `from` (counted from this writer's first), written again.
  std::expected<void, std::string> repeat(std::uint64_t from, std::uint64_t count) {
    if (auto flushed = flush(); !flushed) return flushed;
    std::vector<std::uint8_t> chunk(kBlock);
    for (std::uint64_t done = 0; done < count;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, count - done));
      const ssize_t got = pread_fully(fd_, std::span(chunk).first(n), start_ + from + done);
      if (got < 0) return std::unexpected(system_error_text(errno));
      if (static_cast<std::size_t>(got) != n) return std::unexpected(system_error_text(EIO));
      if (auto failed = write_all(fd_, std::span(chunk).first(n))) return std::unexpected(*failed);
      written_ += n;
      done += n;
    }
    return {};
  }
  std::uint64_t written() const { return written_; }
  // Where this writer's first byte lies in the file.
  void starts_at(std::uint64_t offset) { start_ = offset; }

 private:
  static constexpr std::size_t kBlock = 256u << 10;
  int fd_;
  std::vector<std::uint8_t> block_;
  std::uint64_t written_ = 0, start_ = 0;
};

// Base64 of bytes handed over in pieces, as the whole would encode: three bytes at a time,
// the padding at the end.
class Base64Out {
 public:
  explicit Base64Out(SvgFileOut& out) : out_(out) {}
  std::expected<void, std::string> put(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const std::size_t take = std::min(bytes.size(), kInput - pending_.size());
      pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
      bytes = bytes.subspan(take);
      if (pending_.size() == kInput)
        if (auto done = emit(pending_.size()); !done) return done;
    }
    return {};
  }
  std::expected<void, std::string> finish() { return emit(pending_.size()); }

 private:
  static constexpr std::size_t kInput = 3 * 65536;
  std::expected<void, std::string> emit(std::size_t count) {
    if (count == 0) return {};
    const std::string text = base64(std::span(pending_).first(count));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    return out_.put(text);
  }
  SvgFileOut& out_;
  std::vector<std::uint8_t> pending_;
};

}  // namespace

std::string write_svg_document(std::span<const SvgExportLayer> layers, std::uint32_t width, std::uint32_t height,
                               const std::optional<std::array<std::uint8_t, 3>>& page_color,
                               const std::vector<SymbolDefinition>& symbols,
                               const std::optional<std::array<float, 4>>& region, ColorMixing mixing) {
  SvgText text = compose_svg(layers, width, height, page_color, symbols, region, true, mixing);
  // Pictures made as they are written are encoded here, back to front so the marks ahead stay.
  for (auto mark = text.marks.rbegin(); mark != text.marks.rend(); ++mark) {
    auto encoded = picture_base64(*mark->picture);
    std::string href;
    append_png_href(href, encoded ? std::string_view(*encoded) : std::string_view());
    text.body.insert(mark->at, href);
  }
  text.body.insert(0, text.head);  // within the block reserved for it
  return std::move(text.body);
}

std::expected<std::uint64_t, std::string> stream_svg_document(
    int fd, std::span<const SvgExportLayer> layers, std::uint32_t width, std::uint32_t height,
    const std::optional<std::array<std::uint8_t, 3>>& page_color, const std::vector<SymbolDefinition>& symbols,
    const std::function<std::expected<void, std::string>()>& between, ColorMixing mixing) {
  SvgText text = compose_svg(layers, width, height, page_color, symbols, std::nullopt, false, mixing);
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return std::unexpected(system_error_text(errno));
  SvgFileOut out(fd);
  out.starts_at(static_cast<std::uint64_t>(at));
  if (auto put = out.put(text.head); !put) return std::unexpected(put.error());
  std::string().swap(text.head);
  std::size_t from = 0;
  for (const SvgText::Mark& mark : text.marks) {
    if (auto put = out.put(std::string_view(text.body).substr(from, mark.at - from)); !put)
      return std::unexpected(put.error());
    from = mark.at;
    // The picture named twice, as append_png_href names it: the second from the file.
    if (auto put = out.put(std::string_view(" href=\"data:image/png;base64,")); !put) return std::unexpected(put.error());
    const std::uint64_t first = out.written();
    Base64Out encoded(out);
    if (auto made = (*mark.picture)([&](std::span<const std::uint8_t> bytes) { return encoded.put(bytes); }); !made)
      return std::unexpected(made.error());
    if (auto done = encoded.finish(); !done) return std::unexpected(done.error());
    const std::uint64_t count = out.written() - first;
    if (auto put = out.put(std::string_view("\" xlink:href=\"data:image/png;base64,")); !put)
      return std::unexpected(put.error());
    if (auto again = out.repeat(first, count); !again) return std::unexpected(again.error());
    if (auto put = out.put(std::string_view("\"")); !put) return std::unexpected(put.error());
    if (between)
      if (auto go_on = between(); !go_on) return std::unexpected(go_on.error());
  }
  if (auto put = out.put(std::string_view(text.body).substr(from)); !put) return std::unexpected(put.error());
  if (auto flushed = out.flush(); !flushed) return std::unexpected(flushed.error());
  return out.written();
}

namespace {

std::string base64(std::span<const std::uint8_t> bytes) {
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace

std::expected<SvgFolderMaskValues, std::string> read_svg_folder_masks(const DocumentLayers& doc,
                                                                      std::span<const ExportLayerPixels> layers,
                                                                      const std::shared_ptr<TileStore>& store,
                                                                      std::uint32_t width, std::uint32_t height) {
  SvgFolderMaskValues values;
  if (doc.folder_masks.empty()) return values;
  for (const ExportLayerPixels& layer : layers)
    for (const ExportFolderLink& folder : layer.folders) {
      const auto mask = doc.folder_masks.find(folder.id);
      if (mask == doc.folder_masks.end() || !mask->second.enabled || values.contains(folder.id)) continue;
      auto plane = read_grid_mask_plane(store, mask->second.tiles, width, height);
      if (!plane) return std::unexpected(plane.error().message());
      values.emplace(folder.id, std::move(*plane));
    }
  return values;
}

std::expected<SvgFolderMaskImages, std::string> encode_svg_folder_masks(const SvgFolderMaskValues& masks,
                                                                        std::uint32_t width, std::uint32_t height) {
  SvgFolderMaskImages images;
  const std::uint64_t expected = std::uint64_t{width} * height;
  for (const auto& [id, values] : masks) {
    if (values.size() != expected)
      return std::unexpected(fmt::format("SVG folder mask has {} pixels, expected {}", values.size(), expected));
    std::vector<std::uint8_t> grey_alpha;
    try {
      grey_alpha.resize(expected * 2, 255);
    } catch (const std::bad_alloc&) {
      return std::unexpected(std::string("not enough memory to encode SVG folder mask"));
    }
    for (std::uint64_t i = 0; i < expected; ++i) grey_alpha[i * 2 + 1] = values[i];
    auto png = encode_png_grey_alpha(grey_alpha, width, height);
    if (!png) return std::unexpected(fmt::format("SVG folder mask {}", png.error()));  // "… PNG encode failed: {}"
    images.emplace(id, std::make_shared<const std::string>(base64(*png)));
  }
  return images;
}

std::expected<ExportLayerPixels, std::string> render_svg_export_layer(const DocumentLayers& doc, std::size_t index,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     ExportClipBases* bases) {
  auto rendered = render_plain_export_layer(doc, index, width, height, bases);
  if (!rendered || index >= doc.layers.size()) return rendered;
  const Layer& layer = doc.layers[index];
  // Its own masks and clipping stay behind (the export notes say so): the artwork shows whole.
  if (layer.graphic && !layer.graphic->nodes.empty()) rendered->vector_nodes = layer.graphic->nodes;
  return rendered;
}

std::expected<ExportLayerPixels, std::string> plan_svg_export_layer(const DocumentLayers& doc, std::size_t index,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   ExportClipBases& bases, std::stop_token stop,
                                                                   std::uint64_t defer_bytes) {
  static_assert((64ull << 20) == kDeferredLayerBytes);
  // A layer in a clipping group is scaled or cut by the others of it, which needs its pixels.
  const auto& clip = bases.bases();
  const bool in_group =
      index >= doc.layers.size() || doc.layers[index].clipped ||
      std::any_of(clip.begin(), clip.end(), [&](const ExportClipBase& b) {
        return b == ExportClipBase{ExportClipBase::Kind::Layer, index};
      });
  if (in_group || std::uint64_t{width} * height * 4 < defer_bytes)
    return render_svg_export_layer(doc, index, width, height, &bases);
  auto planned = plan_openraster_layer(doc, index, width, height, &bases, stop, defer_bytes);
  if (!planned) return planned;
  const Layer& layer = doc.layers[index];
  if (layer.graphic && !layer.graphic->nodes.empty()) planned->vector_nodes = layer.graphic->nodes;
  return planned;
}

std::expected<std::vector<SvgExportLayer>, std::string> svg_layers_from_pixels(
    std::span<const ExportLayerPixels> layers, const SvgFolderMaskImages& masks, FontRegistry* fonts,
    std::span<const SvgFlatPiece> flat, SvgPictures pictures) {
  std::vector<SvgExportLayer> out;
  std::optional<FontRegistry> installed;  // read at the first text layer
  const auto text_of = [&](const TextBlock& block) -> std::optional<SvgTextBlock> {
    if (!fonts && !installed) installed.emplace(svg_installed_families());
    return svg_text_block(block, fonts ? *fonts : *installed);
  };
  // A flattened part's picture; nothing when it came out empty (the part changed no pixel).
  const auto picture = [&](const SvgFlatPiece& piece) -> std::expected<std::optional<SvgExportLayer>, std::string> {
    // A picture at another scale than the document's keeps its own pixel size.
    const std::uint32_t w = piece.pixel_width ? piece.pixel_width : piece.width;
    const std::uint32_t h = piece.pixel_height ? piece.pixel_height : piece.height;
    if (w == 0 || h == 0 || piece.width == 0 || piece.height == 0 || piece.rgba.size() != std::size_t{w} * h * 4)
      return std::nullopt;
    bool shows = false;
    for (std::size_t i = 3; i < piece.rgba.size() && !shows; i += 4) shows = piece.rgba[i] != 0;
    if (!shows) return std::nullopt;
    auto png = encode_png_rgba(piece.rgba, w, h);
    if (!png) return std::unexpected(png.error());
    SvgExportLayer item;
    item.content = SvgImageContent{base64(*png), piece.x, piece.y, piece.width, piece.height};
    return item;
  };
  // Every item a layer gives is marked as that layer's, however its turn ends.
  struct LayerMark {
    std::vector<SvgExportLayer>& out;
    std::size_t first, at;
    const std::string& name;
    bool hidden;
    ~LayerMark() {
      for (std::size_t i = first; i < out.size(); ++i) {
        out[i].layer.emplace(at, name);
        out[i].hidden = hidden;
      }
    }
  };
  // A picture of several layers (an adjustment drawn with its backdrop) stands for each shown
  // layer it holds, and for their own pictures: the widest that holds a layer is written, in
  // the place of its top layer.
  const auto holder = [&](std::size_t at) {
    const SvgFlatPiece* widest = nullptr;
    for (const SvgFlatPiece& piece : flat)
      if (!piece.node && piece.span > 1 && piece.layer <= at && at - piece.layer < piece.span &&
          (!widest || piece.layer + piece.span > widest->layer + widest->span))
        widest = &piece;
    return widest;
  };
  // The folders whose layers mix with what lies under the folder: a layer in a mode there,
  // or a folder inside that composites in one.
  std::set<std::uint64_t> blended;
  for (const ExportLayerPixels& layer : layers) {
    bool mixes = layer.visible && layer.blend_mode != BlendMode::Normal && layer.blend_mode != BlendMode::PassThrough;
    for (auto folder = layer.folders.rbegin(); folder != layer.folders.rend() && mixes; ++folder) {
      blended.insert(folder->id);
      if (folder->blend_mode != BlendMode::PassThrough) mixes = folder->blend_mode != BlendMode::Normal;
    }
  }
  for (std::size_t at = 0; at < layers.size(); ++at) {
    const ExportLayerPixels& layer = layers[at];
    // A hidden layer, or one in a hidden folder, is written as it is, in a hidden group: its
    // own, or the hidden layer group of its folder.
    const bool unseen =
        !layer.visible || std::ranges::any_of(layer.folders, [](const ExportFolderLink& f) { return !f.visible; });
    const LayerMark mark{out, out.size(), at, layer.name, !layer.visible};
    const SvgFlatPiece* held = unseen ? nullptr : holder(at);
    if (held) {
      if (at + 1 == held->layer + held->span) {
        auto item = picture(*held);
        if (!item) return std::unexpected(item.error());
        if (*item) out.push_back(std::move(**item));
      }
      continue;
    }
    std::vector<const SvgFlatPiece*> pieces;
    for (const SvgFlatPiece& piece : flat)
      if (piece.layer == at && (piece.node || piece.span <= 1) && !unseen) pieces.push_back(&piece);
    if (!pieces.empty() && !pieces.front()->node) {
      auto item = picture(*pieces.front());
      if (!item) return std::unexpected(item.error());
      if (*item) out.push_back(std::move(**item));
      continue;
    }
    float opacity = 1.0f;
    std::vector<SvgFolderMask> masked;
    for (const ExportFolderLink& folder : layer.folders) {
      // Fill fades a folder as its opacity does (SVG has no weakened modes to give it).
      const float folder_opacity =
          std::isnan(folder.opacity) ? 0.0f : std::clamp(folder.opacity, 0.0f, 1.0f) * std::clamp(folder.fill, 0.0f, 1.0f);
      if (const auto mask = masks.find(folder.id); mask != masks.end()) {
        masked.push_back({mask->second, folder.id, folder_opacity, folder.blend_mode, folder.name, !folder.visible});
        continue;
      }
      SvgFolderMask group{nullptr, folder.id, folder_opacity, folder.blend_mode, folder.name, !folder.visible};
      // A faded group is drawn apart from what lies under it, so the modes inside a faded Pass
      // Through folder would mix with nothing: its fade goes onto each layer instead.
      if (folder.blend_mode == BlendMode::PassThrough && folder_opacity < 1.0f && blended.contains(folder.id)) {
        opacity *= folder_opacity;
        group.opacity = 1.0f;
      }
      masked.push_back(std::move(group));
    }
    // A page holds no knockout: the layer is laid on at its opacity and Fill.
    opacity = std::clamp(opacity * (std::isnan(layer.opacity) ? 0.0f : layer.opacity * layer.fill), 0.0f, 1.0f);
    if (!layer.vector_nodes.empty()) {
      // The runs of nodes that stay vectors, each with the layer's opacity, mode and folders,
      // and the flattened nodes' pictures between them.
      VectorNodeList run;
      const auto end_run = [&] {
        if (run.empty()) return;
        SvgExportLayer item;
        item.opacity = opacity;
        item.blend = layer.blend_mode;
        item.folders = masked;
        item.content = SvgVectorContent{std::exchange(run, {})};
        out.push_back(std::move(item));
      };
      for (std::size_t k = 0; k < layer.vector_nodes.size(); ++k) {
        const auto piece = std::find_if(pieces.begin(), pieces.end(), [&](const SvgFlatPiece* p) { return p->node == k; });
        if (piece == pieces.end()) {
          run.push_back(layer.vector_nodes[k]);
          continue;
        }
        end_run();
        auto item = picture(**piece);
        if (!item) return std::unexpected(item.error());
        if (*item) out.push_back(std::move(**item));
      }
      end_run();
      continue;
    }
    if (layer.text)
      if (auto text = text_of(*layer.text)) {
        SvgExportLayer item;
        item.opacity = opacity;
        item.blend = layer.blend_mode;
        item.folders = std::move(masked);
        item.content = SvgTextContent{std::make_shared<const SvgTextBlock>(std::move(*text))};
        out.push_back(std::move(item));
        continue;
      }
    const std::uint64_t pixels = std::uint64_t{layer.width} * layer.height;
    // A layer whose rows are made again as it is written was measured already: it is painted.
    const bool deferred = static_cast<bool>(layer.rows);
    if (pixels == 0 || (!deferred && layer.rgba.size() != pixels * 4)) continue;
    bool painted = deferred;
    for (std::size_t i = 3; i < layer.rgba.size() && !painted; i += 4) painted = layer.rgba[i] != 0;
    if (!painted) continue;
    const std::uint32_t x = static_cast<std::uint32_t>(std::max(layer.x, 0));
    const std::uint32_t y = static_cast<std::uint32_t>(std::max(layer.y, 0));
    SvgExportLayer item;
    item.opacity = opacity;
    item.blend = layer.blend_mode;
    item.folders = std::move(masked);
    std::optional<std::array<std::uint8_t, 4>> uniform;
    if (deferred) {
      uniform = layer.one_colour;
    } else {
      uniform = std::array<std::uint8_t, 4>{layer.rgba[0], layer.rgba[1], layer.rgba[2], layer.rgba[3]};
      for (std::size_t i = 4; i < layer.rgba.size() && uniform; i += 4)
        if (std::memcmp(layer.rgba.data() + i, layer.rgba.data(), 4) != 0) uniform.reset();
    }
    if (uniform) {
      const auto& c = *uniform;
      item.content = SvgRectContent{x, y, layer.width, layer.height, c[0], c[1], c[2], c[3]};
    } else {
      const ExportLayerPixels* source = &layer;
      SvgPictureSource png = [source](const PngBytesSink& sink) -> std::expected<void, std::string> {
        if (source->rows) return stream_png_rgba(source->width, source->height, source->rows, sink);
        return stream_png_rgba(
            source->width, source->height,
            [source](const PngRowsWriter& write) { return write(source->rgba, source->height); }, sink);
      };
      SvgImageContent image{{}, x, y, layer.width, layer.height, {}};
      if (pictures == SvgPictures::AsWritten) {
        image.png = std::move(png);
      } else if (deferred) {
        auto encoded = picture_base64(png);
        if (!encoded) return std::unexpected(encoded.error());
        image.png_base64 = std::move(*encoded);
      } else {
        auto encoded = encode_png_rgba(layer.rgba, layer.width, layer.height);
        if (!encoded) return std::unexpected(encoded.error());
        image.png_base64 = base64(*encoded);
      }
      item.content = std::move(image);
    }
    out.push_back(std::move(item));
  }
  return out;
}

std::map<std::uint64_t, std::shared_ptr<const TextBlock>> document_text_blocks(const LoadedDocument& doc) {
  std::map<std::uint64_t, std::shared_ptr<const TextBlock>> out;
  for (const Layer& layer : doc.layers_state.layers) {
    if (!layer.text) continue;
    out[layer.id] = std::make_shared<const TextBlock>(text_block_from_record(
        layer.text->data, layer.text->spans, layer.text->epoch, {doc.width / 2.0f, doc.height / 2.0f}));
  }
  return out;
}

}  // namespace quoril
