/*
 * Turns a layered document into OpenRaster and PSD files, with the layer pixels, masks and
 * thumbnails they need. A layer is composited alone, cropped to its painted box and paired with
 * its folder chain; the writers rebuild the folder nesting from those chains, so layers must
 * arrive bottom first. Clipping is baked into alpha, kept as a flag or turned into a stack of its
 * own, and ExportClipBases holds base alphas between layers. Large canvases are composited in
 * bands, either again on demand or into an unlinked file. The file writers stream into a staged
 * file and can release pixels as they go.
 */
#include "io/raster/layered_export.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <optional>
#include <type_traits>
#include <cmath>
#include <cstring>
#include <memory>

#include "canvas/cpu/masked_span.h"
#include "canvas/cpu/reference_composite.h"
#include "canvas/cpu/render_list.h"
#include "color/adjustment_layer.h"
#include "document/canvas_raster.h"
#include "files/file_syscalls.h"
#include "document/layers.h"
#include "records/doc_restore_records.h"
#include "color/icc/srgb_profile.h"
#include "io/ora/openraster.h"
#include "io/psd/psd_adjustment_blocks.h"
#include "io/psd/psd_effects_export.h"
#include "io/psd/psd_writer.h"
#include "io/raster/document_export.h"
#include "io/raster/psd_vector_mask_model.h"
#include "tiles/tile_blob.h"

namespace quoril {

namespace {

constexpr std::uint32_t kThumbnailEdge = 256;

// Follows parent links upwards from `folder` and then reverses what it found, so the result runs
// from the outermost folder to the innermost: a layer in C, inside B, inside A gives A, B, C. No
// folder gives an empty chain, and an id that is not in the document ends the chain with what was
// found below it. The callers rely on this order when they compare chains by their common
// beginning.
std::vector<ExportFolderLink> folder_chain(const DocumentLayers& doc, std::optional<std::uint64_t> folder) {
  std::vector<ExportFolderLink> chain;
  // Folders nest at most eight deep above a layer's own folder; deeper or looping parent
  // links are damage, and the chain ends there instead of repeating folders.
  constexpr std::size_t kChainFolders = 9;
  while (folder && chain.size() < kChainFolders) {
    if (std::any_of(chain.begin(), chain.end(), [&](const ExportFolderLink& f) { return f.id == *folder; })) break;
    const auto it = std::find_if(doc.folders.begin(), doc.folders.end(),
                                 [&](const FolderNode& f) { return f.id == *folder; });
    if (it == doc.folders.end()) break;
    chain.push_back({it->id, it->name, std::clamp(it->opacity, 0.0f, 1.0f), it->visible, it->blend_mode,
                     it->collapsed, std::clamp(it->fill, 0.0f, 1.0f)});
    folder = it->parent;
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

OraFolderEntry ora_folder(const ExportFolderLink& link) {
  OraFolderEntry f;
  f.name = link.name;
  f.composite_op = std::string(ora_composite_op(link.blend_mode));
  // The id serves as the key, and group_clipped_layers uses it to tell which entries lie in the
  // same folder, since names may repeat.
  f.key = link.id;
  // OpenRaster has no Fill: it fades the folder as opacity does.
  f.opacity = link.opacity * link.fill;
  f.visible = link.visible;
  f.pass_through = link.blend_mode == BlendMode::PassThrough;
  return f;
}

}  // namespace

// Finds the smallest box around the pixels with alpha above zero, within the given columns and
// rows; right and bottom are exclusive, so a lone pixel at 3, 5 gives 3, 5, 4, 6. The coordinates
// are those of `rgba` itself, and a caller that passes a part of the canvas has to shift them. No
// painted pixel, or an empty range, gives nothing.
std::optional<AlphaBox> alpha_bounds(std::span<const std::uint8_t> rgba, std::uint32_t row_width,
                                     std::uint32_t col_begin, std::uint32_t col_end, std::uint32_t row_begin,
                                     std::uint32_t row_end) {
  col_end = std::min(col_end, row_width);
  if (row_width == 0) return std::nullopt;
  // The last row is held to the whole rows the buffer really has, so a range larger than the
  // picture reads nothing past its end. A zero width must be turned away first, as it is the
  // divisor here.
  row_end = static_cast<std::uint32_t>(std::min<std::uint64_t>(row_end, rgba.size() / (std::uint64_t{row_width} * 4)));
  std::optional<AlphaBox> box;
  for (std::uint32_t y = row_begin; y < row_end; ++y) {
    const std::uint8_t* row = rgba.data() + std::size_t{y} * row_width * 4;
    for (std::uint32_t x = col_begin; x < col_end; ++x) {
      if (row[std::size_t{x} * 4 + 3] == 0) continue;
      if (!box) {
        // Rows are visited from the top down, so the first painted pixel fixes the top for good
        // and the bottom only ever grows. Left and right still need comparing, because a lower row
        // may reach further to either side.
        box = AlphaBox{x, y, x + 1, y + 1};
      } else {
        box->left = std::min(box->left, x);
        box->right = std::max(box->right, x + 1);
        box->bottom = y + 1;
      }
    }
  }
  return box;
}

// Gives indices into doc.layers in their stored order, bottom first. Adjustment layers are left
// out unless the caller asks to keep them, so a position in this list is not a layer index.
std::vector<std::size_t> exported_layer_indices(const DocumentLayers& doc, AdjustmentLayers adjustments) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    if (!doc.layers[i].adjustment || adjustments == AdjustmentLayers::Keep) out.push_back(i);
  return out;
}

// Chooses the layers whose live effects can leave as a PSD effects block. `blocks` is keyed by the
// index of the layer that owns the effects, and `skipped` collects the ids of the drawn layers
// that the block replaces. The two are filled together, only once the block has been made, so
// effects that fail any test still travel as drawn layers.
PsdEffectsPlan plan_psd_effects(const DocumentLayers& doc) {
  PsdEffectsPlan plan;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    const Layer& layer = doc.layers[i];
    if (!layer.live_effects) continue;
    // Effects whose drawn layers are not all there travel as the layers that are.
    const auto present = [&](std::uint64_t id) {
      return std::ranges::any_of(doc.layers, [&](const Layer& l) { return l.id == id; });
    };
    if (!std::ranges::all_of(layer.live_effects->outputs, present)) continue;
    // Photoshop draws a clip base's effects over the layers clipped to it: effects that lie
    // under one of them here travel as their drawn layers.
    const auto& outputs = layer.live_effects->outputs;
    // The scan covers the unbroken run above the layer that consists of its own outputs and
    // clipped layers. With an output at 3 and a clipped layer at 4, the clipped layer lies over
    // the effect and the block is given up. With the clipped layer at 3 and the output at 4, the
    // effect already lies on top and the block can stand.
    bool output_above = false, under_clipped = false;
    for (std::size_t j = i + 1; j < doc.layers.size() && !under_clipped; ++j) {
      const bool output = std::ranges::find(outputs, doc.layers[j].id) != outputs.end();
      if (!output && !doc.layers[j].clipped) break;
      output_above = output_above || output;
      under_clipped = output_above && !output;
    }
    if (under_clipped) continue;
    auto block = write_psd_layer_effects(*layer.live_effects);
    if (!block) continue;
    plan.blocks.emplace(i, std::move(*block));
    plan.skipped.insert(layer.live_effects->outputs.begin(), layer.live_effects->outputs.end());
  }
  return plan;
}

// Finds for each layer with the clipped flag what it clips to: a layer, a whole folder or nothing.
// It walks the layers bottom first and keeps a stack of scopes, each remembering the latest
// possible base at its level. An isolated folder starts an empty scope, so its members cannot clip
// to something outside it, while a PassThrough folder goes on in the scope around it. Entries of
// unclipped and adjustment layers keep the default kind.
std::vector<ExportClipBase> compute_clip_bases(const DocumentLayers& doc) {
  std::vector<ExportClipBase> bases(doc.layers.size());
  struct Open {
    std::uint64_t id = 0;
    bool own_scope = false;
    bool visible = true;
    ExportClipBase remembered;
  };
  std::vector<ExportClipBase> scopes(1);
  std::vector<Open> open;
  // Closing a folder decides what the next layer outside it can clip to. A hidden folder puts back
  // the base that was there when it opened, as if it had not been in between. A visible isolated
  // folder becomes the base itself. A visible PassThrough folder changes nothing, so the last base
  // set inside it stays. The own scope must be popped first, since the result belongs to the scope
  // around it.
  const auto close_one = [&] {
    const Open f = open.back();
    open.pop_back();
    if (f.own_scope && scopes.size() > 1) scopes.pop_back();
    if (!f.visible)
      scopes.back() = f.remembered;
    else if (f.own_scope)
      scopes.back() = ExportClipBase{ExportClipBase::Kind::Folder, f.id};
  };
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    const Layer& layer = doc.layers[i];
    const std::vector<ExportFolderLink> path = folder_chain(doc, layer.folder);
    // Only the folders that differ from the previous layer's are closed and opened. Going from A,
    // B to A, C keeps A, closes B and opens C; the scope of A, with the base it remembers, lives
    // on.
    std::size_t shared = 0;
    while (shared < open.size() && shared < path.size() && open[shared].id == path[shared].id) ++shared;
    while (open.size() > shared) close_one();
    for (std::size_t k = shared; k < path.size(); ++k) {
      const bool passes = path[k].blend_mode == BlendMode::PassThrough;
      open.push_back({path[k].id, !passes, path[k].visible, scopes.back()});
      if (!passes) scopes.emplace_back();
    }
    // An adjustment layer neither receives a base nor becomes one, so a clipped layer above it
    // still finds the base below.
    if (layer.adjustment) continue;
    if (layer.clipped)
      bases[i] = scopes.back();
    else
      scopes.back() = ExportClipBase{ExportClipBase::Kind::Layer, i};
  }
  return bases;
}

namespace {

// The canvas-size picture of the layers that pass `keep`, alone, each at full strength
// inside its folders.
enum class OwnMask : std::uint8_t { Apply, Leave };
// Builds a small document from the layers that pass `keep`. With `own_folder` they keep their
// folders, visibility, modes and strengths. Without it each is stripped to a plain, visible Normal
// layer at full strength, because those properties travel as fields of the export and would
// otherwise count twice. OwnMask::Leave drops the layer's own mask for formats that store it as a
// separate plane.
DocumentLayers layers_alone(const DocumentLayers& doc, auto&& keep, bool own_folder, OwnMask mask) {
  DocumentLayers alone;
  alone.color_mixing = doc.color_mixing;
  // Inside their folders the layers show through the folders' masks too.
  if (own_folder) {
    alone.folders = doc.folders;
    alone.folder_masks = doc.folder_masks;
  }
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (!keep(i)) continue;
    Layer layer = doc.layers[i];
    if (mask == OwnMask::Leave) layer.mask.reset();
    if (!own_folder) {
      layer.folder.reset();
      layer.visible = true;
      layer.opacity = 1.0f;
      layer.fill_opacity = 1.0f;
      layer.knockout = Knockout::None;
      layer.blend_mode = BlendMode::Normal;
      layer.clipped = false;
    }
    alone.layers.push_back(std::move(layer));
  }
  return alone;
}

std::expected<std::vector<std::uint8_t>, std::string> render_alone(const DocumentLayers& doc, std::uint32_t width,
                                                                   std::uint32_t height, auto&& keep, bool own_folder,
                                                                   OwnMask mask = OwnMask::Apply) {
  return composite_document_rgba(layers_alone(doc, keep, own_folder, mask), width, height, 0);
}

// Uses the whole chain, so a layer in a folder nested within `folder` counts as inside as well.
bool inside_folder(const DocumentLayers& doc, const Layer& layer, std::uint64_t folder) {
  const auto chain = folder_chain(doc, layer.folder);
  return std::any_of(chain.begin(), chain.end(), [&](const ExportFolderLink& f) { return f.id == folder; });
}

}  // namespace

// Tells whether a clipped layer blends within its base's group, as the compositor's own clip flags
// have it. A layer base counts only when it lies directly in the same folder as the clipped layer;
// a folder base has no such condition. The exporters ask this to choose between a stack of its own
// and baked alpha. An index out of range is answered with false.
bool clip_joins_group(const DocumentLayers& doc, std::size_t index) {
  if (index >= doc.layers.size() || !doc.layers[index].clipped) return false;
  // The flags only need to know which layers are adjustments, so each gets a default entry under
  // its id instead of its real settings.
  AdjustmentMap adjustments;
  for (const Layer& layer : doc.layers)
    if (layer.adjustment) adjustments.emplace(layer.id, LayerAdjustment{});
  const auto flags = compute_clip_flags(doc, build_render_order(doc), &adjustments);
  if (clip_mode(flags[index]) != kClipInGroup) return false;
  const ExportClipBase base = compute_clip_bases(doc)[index];
  if (base.kind == ExportClipBase::Kind::Folder) return true;
  return base.kind == ExportClipBase::Kind::Layer && doc.layers[base.value].folder == doc.layers[index].folder;
}

ExportClipBases::ExportClipBases(const DocumentLayers& doc, std::uint32_t width, std::uint32_t height,
                                 std::uint64_t budget_bytes)
    : bases_(compute_clip_bases(doc)), width_(width), height_(height), budget_(budget_bytes) {}

// Gives the canvas-size alpha, one byte a pixel, that layer `layer` clips to, or null when it
// clips to nothing. A layer base is rendered plain, a folder base with its folders and their
// masks. Planes are kept for further layers on the same base. The pointer leads into planes_, and
// a later call may drop or move that plane, so it must be used before the next one.
std::expected<const std::vector<std::uint8_t>*, std::string> ExportClipBases::base_alpha(const DocumentLayers& doc,
                                                                                       std::size_t layer) {
  if (layer >= bases_.size() || bases_[layer].kind == ExportClipBase::Kind::None) return nullptr;
  const ExportClipBase base = bases_[layer];
  // An export asks in layer order: a plane no later layer clips to is done with.
  std::erase_if(planes_, [&](const Plane& p) { return p.last_user < layer && p.base != base; });
  if (const auto held = std::ranges::find(planes_, base, &Plane::base); held != planes_.end()) return &held->alpha;
  auto rgba = base.kind == ExportClipBase::Kind::Layer
                  ? render_alone(doc, width_, height_, [&](std::size_t i) { return i == base.value; }, false)
                  : render_alone(doc, width_, height_,
                                 [&](std::size_t i) { return inside_folder(doc, doc.layers[i], base.value); }, true);
  if (!rgba) return std::unexpected(rgba.error());
  ++renders_;
  // The plane notes the last layer that shares this base, which is what lets a later call drop it.
  // If layers 4, 5 and 9 clip to one base, the plane stays until a layer above 9 asks for another
  // base.
  Plane plane{base, layer, {}};
  for (std::size_t k = layer; k < bases_.size(); ++k)
    if (bases_[k] == base) plane.last_user = k;
  try {
    plane.alpha.resize(rgba->size() / 4);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("not enough memory for a clipping base's alpha"));
  }
  for (std::size_t p = 0; p < plane.alpha.size(); ++p) plane.alpha[p] = (*rgba)[p * 4 + 3];
  *rgba = {};  // the picture goes before the planes held are weighed
  // The new plane counts towards the budget, but only older ones are removed, oldest first, so the
  // plane being asked for is kept even when it is over the budget alone. With planes of 10,000
  // bytes, two held and a budget of 25,000, the sum is 30,000 and one is dropped.
  std::uint64_t held = plane.alpha.size();
  for (const Plane& p : planes_) held += p.alpha.size();
  while (!planes_.empty() && held > budget_) {
    held -= planes_.front().alpha.size();
    planes_.erase(planes_.begin());
  }
  planes_.push_back(std::move(plane));
  return &planes_.back().alpha;
}

// Gives one factor a pixel by which this layer's alpha must be multiplied so that a clipping
// group, laid down as plain layers, shows what it showed as a group. Null means that no scaling
// applies: the layer is alone, clips to a folder or does not join its base's group. The factors of
// a whole group are worked out together and kept in group_, so asking for its members one after
// another costs one calculation; asking for another group replaces them and ends the use of
// earlier pointers.
std::expected<const std::vector<float>*, std::string> ExportClipBases::plain_alpha_scale(const DocumentLayers& doc,
                                                                                      std::size_t layer) {
  if (layer >= bases_.size() || layer >= doc.layers.size()) return nullptr;
  // The group's base: the layer itself, or the layer base it is clipped to in its group.
  std::size_t base = layer;
  if (doc.layers[layer].clipped) {
    if (bases_[layer].kind != ExportClipBase::Kind::Layer || !clip_joins_group(doc, layer)) return nullptr;
    base = bases_[layer].value;
  }
  const auto at = [&](const GroupScales& g) -> const std::vector<float>* {
    const auto it = std::ranges::find(g.members, layer);
    return it == g.members.end() ? nullptr : &g.scale[std::size_t(it - g.members.begin())];
  };
  if (group_ && group_->base == base) return at(*group_);
  group_.reset();
  GroupScales g;
  // The base is member 0 and the clipped layers follow from the bottom up. Both the row of scales
  // a layer gets and the top-down loop below depend on this order.
  g.base = base;
  g.members.push_back(base);
  for (std::size_t k = base + 1; k < doc.layers.size() && k < bases_.size(); ++k)
    if (bases_[k] == ExportClipBase{ExportClipBase::Kind::Layer, base} && !doc.layers[k].adjustment &&
        clip_joins_group(doc, k))
      g.members.push_back(k);
  if (g.members.size() == 1) return nullptr;
  // Each member's alpha alone at its opacity.
  const std::size_t pixels = std::size_t{width_} * height_;
  std::vector<std::vector<float>> alpha;
  for (std::size_t m : g.members) {
    const Layer& l = doc.layers[m];
    std::vector<float> a(pixels, 0.0f);
    // A hidden clipped layer stays at alpha 0 and so takes no part in the products. A hidden base
    // is still rendered, because its shape bounds the layers clipped to it. The rendering is at
    // full strength, and the opacity is multiplied in afterwards.
    if (l.visible || m == base) {
      auto rgba = render_alone(doc, width_, height_, [&](std::size_t i) { return i == m; }, false);
      if (!rgba) return std::unexpected(rgba.error());
      ++renders_;
      const float opacity = std::isnan(l.opacity) ? 0.0f : std::clamp(l.opacity, 0.0f, 1.0f);
      for (std::size_t p = 0; p < pixels && p * 4 + 3 < rgba->size(); ++p) a[p] = (*rgba)[p * 4 + 3] / 255.0f * opacity;
    }
    alpha.push_back(std::move(a));
  }
  // Laid plainly, each clipped layer i scaled by f_i and the base by m draw the group over the
  // backdrop when, from the top down, f_i = ab * P / Q with P the product of (1 - c_j) and Q
  // that of (1 - c_j f_j) over the layers above i, and m = P / Q over all of them.
  const std::size_t n = g.members.size();
  g.scale.assign(n, std::vector<float>(pixels, 1.0f));
  // With a base alpha of 0.5 and one clipped layer of alpha 0.5, f is 0.5, P becomes 0.5 and Q
  // 0.75, so the base factor is 0.667. The base is then laid at 0.333 and the layer at 0.25, and
  // together they cover 1 - 0.667 * 0.75 = 0.5, the alpha of the base.
  for (std::size_t p = 0; p < pixels; ++p) {
    const double ab = alpha[0][p];
    double P = 1.0, Q = 1.0;
    for (std::size_t i = n; i-- > 1;) {
      // Q reaches zero once the layers above cover the pixel completely. Nothing below shows
      // there, so a lower clipped layer gets 0 and the division is avoided; for the same reason
      // the base's factor falls back to 1 below.
      const double f = Q > 1e-9 ? std::clamp(ab * P / Q, 0.0, 1.0) : 0.0;
      g.scale[i][p] = static_cast<float>(f);
      P *= 1.0 - alpha[i][p];
      Q *= 1.0 - alpha[i][p] * f;
    }
    g.scale[0][p] = Q > 1e-9 ? static_cast<float>(std::clamp(P / Q, 0.0, 1.0)) : 1.0f;
  }
  // The result is stored only when every member has been rendered, so a failed rendering leaves no
  // half-filled group behind for the next call.
  group_ = std::move(g);
  return at(*group_);
}

namespace {

// The outermost folder around the layer whose folder mask is active.
std::optional<std::uint64_t> outermost_masked_folder(const DocumentLayers& doc, const Layer& layer) {
  if (doc.folder_masks.empty()) return std::nullopt;
  // The chain runs from the outside in, so the first active mask found is the outermost one. A
  // mask that is present but disabled is passed over, and the search goes on inwards.
  for (const ExportFolderLink& f : folder_chain(doc, layer.folder))
    if (const auto it = doc.folder_masks.find(f.id); it != doc.folder_masks.end() && it->second.enabled) return f.id;
  return std::nullopt;
}

// A layer's fields as every layered export writes them, without its pixels.
ExportLayerPixels layer_fields(const DocumentLayers& doc, const Layer& source) {
  ExportLayerPixels out;
  out.name = source.name;
  // std::clamp lets a NaN through, as every comparison with it is false, so it is caught first and
  // written as full opacity. The fill below is treated the same way.
  out.opacity = std::isnan(source.opacity) ? 1.0f : std::clamp(source.opacity, 0.0f, 1.0f);
  out.visible = source.visible;
  out.blend_mode = source.blend_mode;
  out.clipped = source.clipped;
  out.knockout = source.knockout;
  out.locked = source.locked;
  out.transparency_locked = source.transparency_locked;
  // One layer is marked, the one being worked on, as OpenRaster asks of its writers.
  out.selected = doc.active_layer < doc.layers.size() && doc.layers[doc.active_layer].id == source.id;
  out.fill = std::isnan(source.fill_opacity) ? 1.0f : std::clamp(source.fill_opacity, 0.0f, 1.0f);
  out.folders = folder_chain(doc, source.folder);
  // The test compares addresses, so `source` has to be a reference into doc.layers; a copy of the
  // bottom layer would not be taken for the background.
  out.background = doc.bottom_layer_is_background && !source.folder && !doc.layers.empty() && &source == &doc.layers.front();
  return out;
}

// The box of the painted pixels grown by a band of canvas rows from `y0`.
void grow_box(std::optional<AlphaBox>& box, std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t y0,
              std::uint32_t rows) {
  const auto band = alpha_bounds(rgba, width, 0, width, 0, rows);
  if (!band) return;
  // Bands have to come from the top down: the top is set by the first band with paint and not
  // touched again, and the bottom is simply replaced. A first painted row 10 in a band that starts
  // at row 256 makes the top 266.
  if (!box) box = AlphaBox{band->left, y0 + band->top, band->right, y0 + band->bottom};
  box->left = std::min(box->left, band->left);
  box->right = std::max(box->right, band->right);
  box->bottom = y0 + band->bottom;
}

// The layer placed at the box of its painted pixels, or made one clear pixel without one;
// whether it has any.
bool place_in_box(ExportLayerPixels& out, const std::optional<AlphaBox>& box) {
  if (!box) {
    // The four zero bytes are the agreed form of an empty layer, which psd_section_records
    // recognises by its size and alpha. Position and dimensions keep their defaults.
    out.rgba.assign(4, 0);
    return false;
  }
  out.width = box->right - box->left;
  out.height = box->bottom - box->top;
  out.x = static_cast<std::int32_t>(box->left);
  out.y = static_cast<std::int32_t>(box->top);
  return true;
}

// The painted part of a canvas-size picture (a clear picture is one clear pixel at 0, 0).
// A layer painted edge to edge keeps its canvas rather than a copy of it: at print sizes the
// copy is a second canvas of pixels.
void crop_to_painted(ExportLayerPixels& out, std::vector<std::uint8_t>&& rgba, std::uint32_t width,
                     std::uint32_t height) {
  const auto box = alpha_bounds(rgba, width, 0, width, 0, height);
  // When the layer has no paint, place_in_box has already supplied the single clear pixel, and the
  // canvas picture is not needed.
  if (!place_in_box(out, box)) return;
  if (out.width == width && out.height == height)
    out.rgba = std::move(rgba);
  else
    out.rgba = crop_rgba(rgba, width, CropRect{out.width, out.height, box->left, box->top});
}

// The cells (first column, first row, last column, last row) a layer's pixels lie in, when
// nothing of it reaches past its own tiles (no effects, adjustment, text or vector content,
// no vector mask); none for a layer without tiles.
std::optional<std::array<std::uint64_t, 4>> own_cells(const DocumentLayers& doc, const Layer& layer) {
  if (layer.adjustment || layer.live_effects || layer.text || layer.graphic || layer.vector_mask || layer.painted_mask ||
      doc.tiles_across == 0)
    return std::nullopt;
  // The bounds are inclusive tile columns and rows, and empty slots do not count. On a grid four
  // tiles across, tiles at indices 5 and 10 lie at column 1, row 1 and column 2, row 2, which
  // gives 1, 1, 2, 2.
  std::optional<std::array<std::uint64_t, 4>> cells;
  for (std::size_t i = 0; i < layer.tiles.size(); ++i) {
    if (!layer.tiles[i]) continue;
    const std::uint64_t column = i % doc.tiles_across, row = i / doc.tiles_across;
    if (!cells) cells = std::array<std::uint64_t, 4>{column, row, column, row};
    auto& c = *cells;
    c = {std::min(c[0], column), std::min(c[1], row), std::max(c[2], column), std::max(c[3], row)};
  }
  return cells;
}

// Renders one layer alone and crops it to its paint. It composites only the layer's own cells when
// nothing can reach outside them, and the whole canvas otherwise. Baking a clipped layer always
// takes the second way, since the base's alpha is canvas-size and has to match pixel for pixel.
// `bases` may be null, in which case the base is worked out for this call alone.
std::expected<ExportLayerPixels, std::string> render_layer(const DocumentLayers& doc, std::size_t index,
                                                           std::uint32_t width, std::uint32_t height, ClipHandling clip,
                                                           OwnMask own_mask, ExportClipBases* bases) {
  if (index >= doc.layers.size()) return std::unexpected(std::string("the layer is not in the document"));
  const Layer& source = doc.layers[index];
  // A layer of a few cells on a large canvas is composited over its cells only: a print-size
  // document of many small layers otherwise composites (and holds) the whole canvas for each.
  if (const auto cells = own_cells(doc, source); cells && !(clip == ClipHandling::Bake && source.clipped)) {
    const std::uint64_t x0 = (*cells)[0] * kTileSize, y0 = (*cells)[1] * kTileSize;
    if (x0 < width && y0 < height) {
      // The last cell is included and then cut at the canvas edge: columns 1 to 2 on a canvas 2.5
      // tiles wide give a part 1.5 tiles wide.
      const auto part_w = static_cast<std::uint32_t>(std::min<std::uint64_t>(width, ((*cells)[2] + 1) * kTileSize) - x0);
      const auto part_h = static_cast<std::uint32_t>(std::min<std::uint64_t>(height, ((*cells)[3] + 1) * kTileSize) - y0);
      auto part = composite_document_cells(layers_alone(doc, [&](std::size_t i) { return i == index; }, false, own_mask),
                                           width, height, 0, *cells);
      if (!part) return std::unexpected(part.error());
      // Everything below finds rows by part_w, so a buffer of another size would be read askew or
      // past its end.
      if (part->size() != std::size_t{part_w} * part_h * 4)
        return std::unexpected(fmt::format("a layer's cells came out as {} bytes, not {}", part->size(), std::size_t{part_w} * part_h * 4));
      ExportLayerPixels out = layer_fields(doc, source);
      out.clipped = source.clipped;
      auto box = alpha_bounds(*part, part_w, 0, part_w, 0, part_h);
      if (box) {
        // The box was found within the part, while the export's position is on the canvas, hence
        // the shift by the first cell's corner. The crop further down still reads from the part
        // and takes the same corner off again.
        box->left += static_cast<std::uint32_t>(x0), box->right += static_cast<std::uint32_t>(x0);
        box->top += static_cast<std::uint32_t>(y0), box->bottom += static_cast<std::uint32_t>(y0);
      }
      if (!place_in_box(out, box)) return out;
      if (out.width == part_w && out.height == part_h)
        out.rgba = std::move(*part);
      else
        out.rgba = crop_rgba(*part, part_w,
                             CropRect{out.width, out.height, box->left - static_cast<std::uint32_t>(x0),
                                      box->top - static_cast<std::uint32_t>(y0)});
      return out;
    }
  }
  auto rgba = render_alone(doc, width, height, [&](std::size_t i) { return i == index; }, false, own_mask);
  if (!rgba) return std::unexpected(rgba.error());
  const bool bake = clip == ClipHandling::Bake && source.clipped;
  if (bake) {
    std::optional<ExportClipBases> own;
    // `own` lives to the end of this block because the alpha returned below points into it.
    if (!bases) bases = &own.emplace(doc, width, height);
    auto under = bases->base_alpha(doc, index);
    if (!under) return std::unexpected(under.error());
    // A clipped layer with nothing to clip to is written as it is.
    if (const std::vector<std::uint8_t>* alpha = *under; alpha && alpha->size() * 4 == rgba->size())
      for (std::size_t p = 0; p < alpha->size(); ++p)
        (*rgba)[p * 4 + 3] = static_cast<std::uint8_t>(((*rgba)[p * 4 + 3] * (*alpha)[p] + 127) / 255);
  }

  ExportLayerPixels out = layer_fields(doc, source);
  // Once the base's alpha is multiplied in, the flag has to go, or a reader would clip the layer a
  // second time.
  out.clipped = source.clipped && !bake;
  crop_to_painted(out, std::move(*rgba), width, height);
  return out;
}

}  // namespace

std::expected<ExportLayerPixels, std::string> render_export_layer(const DocumentLayers& doc, std::size_t index,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  ClipHandling clip, ExportClipBases* bases) {
  return render_layer(doc, index, width, height, clip, OwnMask::Apply, bases);
}

namespace {

// The group a clipped layer blends onto, as it stands under that layer: its base (a folder base
// plain, at full strength) with the layers clipped to it below this one, alone on the canvas.
std::expected<std::vector<std::uint8_t>, std::string> clip_group_below(const DocumentLayers& doc, std::size_t index,
                                                                       std::uint32_t width, std::uint32_t height) {
  // Both callers here have asked clip_joins_group first, so a base exists and is either a layer or
  // a folder.
  const ExportClipBase base = compute_clip_bases(doc)[index];
  DocumentLayers group;
  std::size_t first_clipped = 0;
  if (base.kind == ExportClipBase::Kind::Layer) {
    Layer b = doc.layers[base.value];
    // The layer base keeps its opacity and mask but loses its folder, mode and clipping. The blend
    // of the clipped layer is to be worked out against the group alone, without anything the base
    // itself lies on.
    b.folder.reset();
    b.visible = true;
    b.blend_mode = BlendMode::Normal;
    b.clipped = false;
    group.layers.push_back(std::move(b));
    first_clipped = base.value + 1;
  } else {
    group.folders = doc.folders;
    group.folder_masks = doc.folder_masks;
    // Only the base folder is made plain and cut off from its parents. Folders nested in it keep
    // their settings, because they shape how the base looks.
    for (FolderNode& f : group.folders)
      if (f.id == base.value) {
        f.parent.reset();
        f.opacity = 1.0f;
        f.fill = 1.0f;
        f.blend_mode = BlendMode::Normal;
        f.visible = true;
      }
    for (std::size_t i = 0; i < index; ++i)
      if (inside_folder(doc, doc.layers[i], base.value)) {
        group.layers.push_back(doc.layers[i]);
        first_clipped = i + 1;
      }
  }
  // The clipped layers between the base and this one are added with their own modes and opacities,
  // as they are part of what this one blends onto. They stay clipped and leave their folders.
  for (std::size_t i = first_clipped; i < index; ++i) {
    if (!doc.layers[i].clipped || doc.layers[i].adjustment) continue;
    Layer c = doc.layers[i];
    c.folder.reset();
    group.layers.push_back(std::move(c));
  }
  return composite_document_rgba(group, width, height, 0);
}

}  // namespace

// OpenRaster lays a clipped layer on with "svg:src-atop", which has no blend mode of its own.
std::expected<void, std::string> blend_into_group_colours(const DocumentLayers& doc, std::size_t index,
                                                          std::uint32_t width, std::uint32_t height,
                                                          ExportLayerPixels& out) {
  // A picture whose bytes do not match its dimensions is left as it is, mode included.
  if (out.rgba.size() != std::size_t{out.width} * out.height * 4) return {};
  auto below = clip_group_below(doc, index, width, height);
  if (!below) return std::unexpected(below.error());
  // The pass below is in linear light, so a document whose modes work on linear values takes
  // its modes so.
  const std::uint32_t plain = blend_code(out.blend_mode, false);
  const std::uint32_t code =
      plain + (doc.color_mixing == ColorMixing::LinearModes ? mixing_mark(plain, doc.color_mixing) : 0u);
  // The compositor's pixel function works on premultiplied linear light, so the stored sRGB bytes
  // are decoded and multiplied by alpha here; the way back is at the end of the loop.
  const auto level = [](const std::uint8_t* p) -> LevelPixel {
    const float a = p[3] / 255.0f;
    return {srgb_decode_value(p[0] / 255.0f) * a, srgb_decode_value(p[1] / 255.0f) * a,
            srgb_decode_value(p[2] / 255.0f) * a, a};
  };
  for (std::uint32_t y = 0; y < out.height; ++y)
    for (std::uint32_t x = 0; x < out.width; ++x) {
      // `out` is cropped while the group below is canvas-size, so each pixel is looked up by its
      // canvas position. Pixels that lie outside the canvas have nothing below them and are
      // skipped.
      const std::int64_t cx = out.x + std::int64_t{x}, cy = out.y + std::int64_t{y};
      if (cx < 0 || cy < 0 || cx >= width || cy >= height) continue;
      std::uint8_t* s = &out.rgba[(std::size_t{y} * out.width + x) * 4];
      const LevelPixel src = level(s);
      const LevelPixel dst = level(&(*below)[(std::size_t(cy) * width + std::size_t(cx)) * 4]);
      const float as = src[3], ab = dst[3];
      // Where either alpha is zero the two do not overlap, so the mode has no effect and the
      // division below would be by zero. Such pixels keep their colour.
      if (!(as * ab > 0.0f)) continue;
      // The mode's pass is S(1 - ab) + D(1 - as) + mixed * as * ab: its mixed colour is what the
      // layer shows where it lies over the group.
      const LevelPixel r = composite_level_pixel(code, dst, src, 1.0f, std::uint32_t(cx), std::uint32_t(cy));
      for (int c = 0; c < 3; ++c) {
        // Solves the pass for its mixed part. With as = 0.5, ab = 1, a source of 0.4
        // (premultiplied 0.2) and 0.6 below, Multiply gives r = 0.3 + 0.24 * 0.5 = 0.42, and (0.42
        // - 0 - 0.3) / 0.5 gives back 0.24. Only the three colours are replaced; alpha stays as it
        // was.
        const float mixed = (r[c] - src[c] * (1.0f - ab) - dst[c] * (1.0f - as)) / (as * ab);
        s[c] = static_cast<std::uint8_t>(std::lround(std::clamp(srgb_encode_value(std::clamp(mixed, 0.0f, 1.0f)), 0.0f, 1.0f) * 255.0f));
      }
    }
  // The colours now contain the effect of the mode, so keeping the mode as well would apply it
  // twice.
  out.blend_mode = BlendMode::Normal;
  return {};
}

std::expected<ExportLayerPixels, std::string> render_plain_export_layer(const DocumentLayers& doc, std::size_t index,
                                                                         std::uint32_t width, std::uint32_t height,
                                                                         ExportClipBases* bases) {
  // A layer clipped into its base's group stays whole: the base and the layers clipped to it
  // are scaled so that, laid one over another as SVG draws them, they show what the group
  // showed (a clipped layer in another mode first takes the colours its mode gives).
  std::optional<ExportClipBases> own;
  if (!bases) bases = &own.emplace(doc, width, height);
  // A given `bases` must have been made from this same document, as it is indexed by the same
  // layer numbers. A layer clipped to a folder does not take the group path and has its clipping
  // baked into alpha. An index out of range makes clip_joins_group false before the array is
  // touched.
  const bool joins = clip_joins_group(doc, index) && bases->bases()[index].kind == ExportClipBase::Kind::Layer;
  auto rendered = render_export_layer(doc, index, width, height, joins ? ClipHandling::KeepFlag : ClipHandling::Bake,
                                      bases);
  if (!rendered || index >= doc.layers.size()) return rendered;
  // Normal gives the layer's own colour, so there is nothing to work out for it. Dissolve is left
  // in place as well and reaches the caller unchanged.
  if (joins && rendered->blend_mode != BlendMode::Normal && rendered->blend_mode != BlendMode::Dissolve)
    if (auto blended = blend_into_group_colours(doc, index, width, height, *rendered); !blended)
      return std::unexpected(blended.error());
  // The scaling comes after the blending, which reads the layer's own alpha and skips pixels where
  // it is zero; a factor could round a faint alpha to zero beforehand. The base of a group gets
  // its factor here too, although it is not clipped itself.
  auto scale = bases->plain_alpha_scale(doc, index);
  if (!scale) return std::unexpected(scale.error());
  if (const std::vector<float>* f = *scale; f && rendered->rgba.size() == std::size_t{rendered->width} * rendered->height * 4)
    for (std::uint32_t y = 0; y < rendered->height; ++y)
      for (std::uint32_t x = 0; x < rendered->width; ++x) {
        const std::int64_t cx = rendered->x + std::int64_t{x}, cy = rendered->y + std::int64_t{y};
        if (cx < 0 || cy < 0 || cx >= width || cy >= height) continue;
        std::uint8_t& a = rendered->rgba[(std::size_t{y} * rendered->width + x) * 4 + 3];
        a = static_cast<std::uint8_t>(std::lround(a * (*f)[std::size_t(cy) * width + std::size_t(cx)]));
      }
  // The clipping is now expressed by the alpha, whether baked or scaled, so the layer leaves as an
  // ordinary one.
  rendered->clipped = false;
  return rendered;
}

std::expected<ExportLayerPixels, std::string> plan_openraster_layer(const DocumentLayers& doc, std::size_t index,
                                                                    std::uint32_t width, std::uint32_t height,
                                                                    ExportClipBases* bases, std::stop_token stop,
                                                                    std::uint64_t defer_bytes) {
  // A layer that joins a group keeps its clipped flag and its full shape, since
  // group_clipped_layers later lays it on with "svg:src-atop". That operator has no blend mode, so
  // any mode but Normal and Dissolve is turned into colours here.
  if (index < doc.layers.size() && clip_joins_group(doc, index)) {
    auto out = render_export_layer(doc, index, width, height, ClipHandling::KeepFlag, bases);
    if (!out || out->blend_mode == BlendMode::Normal || out->blend_mode == BlendMode::Dissolve) return out;
    if (auto blended = blend_into_group_colours(doc, index, width, height, *out); !blended)
      return std::unexpected(blended.error());
    return out;
  }
  // Small canvases are rendered at once. So are clipped layers that do not join a group, as baking
  // needs the base's whole alpha. What remains is measured in one pass over bands and described by
  // `rows`, which composites it again when the file is written, so its pixels are not held in
  // between.
  if (index >= doc.layers.size() || doc.layers[index].clipped || std::uint64_t{width} * height * 4 < defer_bytes)
    return render_export_layer(doc, index, width, height, ClipHandling::Bake, bases);
  const Layer& source = doc.layers[index];
  // The reduced document is shared with the `rows` function, which runs after this call has
  // returned and so must not refer to `doc`.
  auto alone = std::make_shared<const DocumentLayers>(
      layers_alone(doc, [&](std::size_t i) { return i == index; }, false, OwnMask::Apply));
  std::optional<AlphaBox> box;
  // Whether the crop is one colour (every painted pixel the first one) and opaque: each as
  // many pixels as the crop holds, as every pixel outside it is clear.
  std::optional<std::array<std::uint8_t, 4>> first;
  bool one = true;
  std::uint64_t painted = 0, full = 0;
  auto measured = composite_document_bands(
      *alone, width, height, 0,
      [&](std::uint32_t y0, std::uint32_t rows, std::span<const std::uint8_t> rgba) -> std::expected<void, std::string> {
        grow_box(box, rgba, width, y0, rows);
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
          if (rgba[i + 3] == 0) continue;
          // Clear pixels count neither as painted nor as full. One differing pixel makes `one`
          // false for the rest of the pass, while the box and the counts still need every band.
          ++painted;
          full += rgba[i + 3] == 255;
          if (!first) first = std::array<std::uint8_t, 4>{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
          one = one && std::memcmp(rgba.data() + i, first->data(), 4) == 0;
        }
        return {};
      },
      nullptr, stop);
  if (!measured) return std::unexpected(measured.error());
  ExportLayerPixels out = layer_fields(doc, source);
  if (!place_in_box(out, box)) return out;
  const std::uint64_t crop = std::uint64_t{out.width} * out.height;
  // Equal colours are not enough, because the crop may have clear holes: in a 10 x 10 crop with 99
  // painted pixels of one colour, painted is 99 and the crop 100, so no single colour is declared.
  // The opacity test below compares in the same way.
  if (one && first && painted == crop) out.one_colour = first;
  out.opaque = full == crop;
  // Everything is captured by value, so the function can be called later and more than once. The
  // stop token goes along, which lets a stop end this second pass too.
  out.rows = [alone, crop = *box, width, height, stop](const PngRowsWriter& write) -> std::expected<void, std::string> {
    const std::size_t crop_row = std::size_t{crop.right - crop.left} * 4;
    std::vector<std::uint8_t> cropped;
    return composite_document_bands(
        *alone, width, height, 0,
        [&](std::uint32_t y0, std::uint32_t rows, std::span<const std::uint8_t> rgba) -> std::expected<void, std::string> {
          // The rows shared by the band and the crop. A crop of rows 300 to 700 takes 300 to 512
          // from a band that covers 256 to 512, ends exclusive, and a band entirely above or below
          // the crop writes nothing.
          const std::uint32_t first = std::max(y0, crop.top), last = std::min(y0 + rows, crop.bottom);
          if (first >= last) return {};
          // A crop as wide as the canvas is the band's own rows: no copy of each band is made.
          if (crop.left == 0 && crop.right == width)
            return write(rgba.subspan(std::size_t{first - y0} * crop_row, std::size_t{last - first} * crop_row),
                         last - first);
          cropped.resize(std::size_t{last - first} * crop_row);
          for (std::uint32_t y = first; y < last; ++y)
            std::memcpy(cropped.data() + std::size_t{y - first} * crop_row,
                        rgba.data() + (std::size_t{y - y0} * width + crop.left) * 4, crop_row);
          return write(cropped, last - first);
        },
        nullptr, stop);
  };
  return out;
}

namespace {

// Canvas rows kept in a file of their own beside the export (unlinked, so nothing is left
// behind however the export ends), read back a row of the crop at a time.
class SpilledRows final : public PsdRgbaRows {
 public:
  // Takes over the descriptor and closes it in the destructor, which is why copies are forbidden:
  // two objects would close the same number. read_row finds a row by its offset, so whole canvas
  // rows must have been appended from the top down without gaps.
  explicit SpilledRows(int fd, std::uint32_t canvas_width) : fd_(fd), canvas_width_(canvas_width) {}
  ~SpilledRows() override { ::close(fd_); }
  SpilledRows(const SpilledRows&) = delete;
  SpilledRows& operator=(const SpilledRows&) = delete;

  std::expected<void, std::string> append(std::span<const std::uint8_t> bytes) {
    if (auto failed = write_all(fd_, bytes)) return std::unexpected("could not keep pixels aside: " + *failed);
    return {};
  }
  // Sets only the window that read_row looks through; the file keeps the whole canvas, so the
  // window can be changed after writing.
  void crop(const AlphaBox& box) { box_ = box; }
  bool read_row(std::uint32_t r, std::span<std::uint8_t> out) const override {
    // The row number counts from the top of the box. On a canvas 1000 pixels wide, with the box at
    // left 10 and top 20, row 5 starts at (25 * 1000 + 10) * 4 = 100,040 bytes. `out` sets how
    // much is read, and anything short of that gives false.
    const std::uint64_t at = ((std::uint64_t{box_.top} + r) * canvas_width_ + box_.left) * 4;
    return pread_fully(fd_, out, at) == static_cast<ssize_t>(out.size());
  }

 private:
  int fd_;
  std::uint32_t canvas_width_;
  AlphaBox box_;
};

// A file in `folder` that no name reaches.
std::expected<int, std::string> unnamed_file_in(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Not every file system offers O_TMPFILE. The fallback makes a named file and removes the name
  // at once; the open descriptor keeps the contents until it is closed.
  std::string name = (folder / ".quoril-spill-XXXXXX").string();
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("could not keep pixels aside in {}: {}", folder.string(), std::strerror(errno)));
  ::unlink(name.c_str());
  return fd;
}

// What spill_composite leaves behind. `rows` is shared because it goes on into the export's layer
// or merged image, and the file closes with its last holder. Without a box no window was set, and
// the rows are not meant to be read until one is.
struct Spilled {
  std::shared_ptr<SpilledRows> rows;
  std::optional<AlphaBox> box;  // of the pixels with alpha; none when all are clear
  bool opaque = true;           // every pixel of the canvas opaque
};

// The composite of `doc` written band by band into a file beside the export, and the box of
// its painted pixels, the rows read back cropped to it.
std::expected<Spilled, std::string> spill_composite(const DocumentLayers& doc, std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t background, const std::filesystem::path& folder,
                                                    std::stop_token stop) {
  auto fd = unnamed_file_in(folder);
  if (!fd) return std::unexpected(fd.error());
  // SpilledRows owns the descriptor from here on, so each later return closes the file, errors
  // included.
  Spilled out{std::make_shared<SpilledRows>(*fd, width), std::nullopt};
  auto done = composite_document_bands(
      doc, width, height, background,
      [&](std::uint32_t y0, std::uint32_t rows, std::span<const std::uint8_t> rgba) -> std::expected<void, std::string> {
        grow_box(out.box, rgba, width, y0, rows);
        // The scan stops at the first pixel that is not opaque, and since the flag then stays
        // false, later bands are not scanned at all.
        for (std::size_t i = 3; out.opaque && i < rgba.size(); i += 4) out.opaque = rgba[i] == 255;
        return out.rows->append(rgba);
      },
      nullptr, stop);
  if (!done) return std::unexpected(done.error());
  if (out.box) out.rows->crop(*out.box);
  return out;
}

}  // namespace

std::expected<std::shared_ptr<const PsdRgbaRows>, std::string> kept_merged_image(
    const DocumentLayers& doc, std::uint32_t width, std::uint32_t height, std::uint32_t background,
    const std::filesystem::path& folder, std::stop_token stop) {
  auto spilled = spill_composite(doc, width, height, background, folder, stop);
  if (!spilled) return std::unexpected(spilled.error());
  // The merged image is stored at canvas size, so the window set to the painted box is widened
  // again and clear borders are read back too.
  spilled->rows->crop(AlphaBox{0, 0, width, height});
  return spilled->rows;
}

// Prepares one layer for a PSD, with clipping left as a flag and its own mask left out of the
// pixels, since the format stores both separately. The pixels go into a side file when `keep_in`
// is given and the canvas takes at least `keep_bytes` as RGBA; otherwise they are held in memory.
// An adjustment layer has settings blocks and one clear pixel instead of a picture.
std::expected<ExportLayerPixels, std::string> render_psd_layer(const DocumentLayers& doc, std::size_t index,
                                                               const std::shared_ptr<TileStore>& store,
                                                               std::uint32_t width, std::uint32_t height,
                                                               const std::filesystem::path* keep_in,
                                                               std::stop_token stop, std::uint64_t keep_bytes) {
  if (index >= doc.layers.size()) return std::unexpected(std::string("the layer is not in the document"));
  const Layer& source = doc.layers[index];
  ExportLayerPixels out;
  if (source.adjustment) {
    out = layer_fields(doc, source);
    out.rgba.assign(4, 0);
    out.adjustment = true;
    out.adjustment_blocks = encode_psd_adjustment_layer(source.adjustment->kind);
  } else if (keep_in && std::uint64_t{width} * height * 4 >= keep_bytes) {
    // Too large to hold beside the document: kept aside until the file takes it.
    auto spilled = spill_composite(layers_alone(doc, [&](std::size_t i) { return i == index; }, false, OwnMask::Leave),
                                   width, height, 0, *keep_in, stop);
    if (!spilled) return std::unexpected(spilled.error());
    out = layer_fields(doc, source);
    out.opaque = spilled->opaque;
    // An entirely clear layer keeps its single clear pixel and does not take the rows, so its side
    // file closes when this branch ends.
    if (place_in_box(out, spilled->box)) out.rgba_rows = std::move(spilled->rows);
    // Only a solid colour becomes a fill block. Another kind of fill is written by its pixels
    // alone.
    if (source.fill)
      if (const auto* colour = std::get_if<Rgba8Bytes>(&source.fill->fill)) out.fill_block = encode_psd_solid_fill(*colour);
  } else {
    auto rendered = render_layer(doc, index, width, height, ClipHandling::KeepFlag, OwnMask::Leave, nullptr);
    if (!rendered) return std::unexpected(rendered.error());
    out = std::move(*rendered);
    // A solid-colour fill leaves as a fill layer, its pixels the rendering readers show.
    if (source.fill)
      if (const auto* colour = std::get_if<Rgba8Bytes>(&source.fill->fill))
        out.fill_block = encode_psd_solid_fill(*colour);
  }
  // Masks are read as canvas-size planes for adjustment layers as well, which is why this stands
  // after the branches. A disabled mask is still written, with a flag, so that switching it off
  // does not lose it. The vector and painted masks are looked at only where the layer has a
  // combined plane to go with them.
  if (source.mask) {
    auto plane = read_grid_mask_plane(store, source.mask->tiles, width, height);
    if (!plane) return std::unexpected(plane.error().message());
    out.mask = std::move(*plane);
    out.mask_disabled = !source.mask->enabled;
    if (source.vector_mask) {
      out.vector_mask = psd_vector_mask_from(*source.vector_mask);
      if (source.painted_mask) {
        auto painted = read_grid_mask_plane(store, source.painted_mask->tiles, width, height);
        if (!painted) return std::unexpected(painted.error().message());
        out.painted_mask = std::move(*painted);
        out.painted_mask_disabled = !source.painted_mask->enabled;
      }
    }
  }
  return out;
}

// Reads the mask of every folder that has one, the disabled ones marked as such, keyed by folder
// id as psd_section_records looks them up. One mask that cannot be read fails the whole call, so
// no export goes out with a mask silently missing.
std::expected<ExportFolderMasks, std::string> read_export_folder_masks(const DocumentLayers& doc,
                                                                       const std::shared_ptr<TileStore>& store,
                                                                       std::uint32_t width, std::uint32_t height) {
  ExportFolderMasks masks;
  for (const auto& [id, mask] : doc.folder_masks) {
    auto plane = read_grid_mask_plane(store, mask.tiles, width, height);
    if (!plane) return std::unexpected(plane.error().message());
    masks.emplace(id, ExportFolderMask{std::move(*plane), !mask.enabled});
  }
  return masks;
}

// Lists what an OpenRaster file will hold, bottom first. A layer outside masked folders is an
// entry of its own; all layers under one active folder mask become a single entry that names the
// folder. With layers 0 and 2 free and 1 and 3 in a masked folder F, the entries are 0, 2 and 3
// with F.
std::vector<ExportEntry> openraster_export_entries(const DocumentLayers& doc) {
  std::vector<ExportEntry> entries;
  std::vector<std::uint64_t> placed;  // masked folders already entered
  const std::vector<std::size_t> order = exported_layer_indices(doc);
  for (std::size_t k = 0; k < order.size(); ++k) {
    // Taking the outermost masked folder means that a masked folder nested inside another is part
    // of the outer one's picture and gets no entry.
    const std::optional<std::uint64_t> folder = outermost_masked_folder(doc, doc.layers[order[k]]);
    if (!folder) {
      entries.push_back({order[k], std::nullopt});
      continue;
    }
    if (std::find(placed.begin(), placed.end(), *folder) != placed.end()) continue;
    // The folder's picture goes where its last layer stands.
    std::size_t last = k;
    for (std::size_t m = k + 1; m < order.size(); ++m)
      if (outermost_masked_folder(doc, doc.layers[order[m]]) == folder) last = m;
    placed.push_back(*folder);
    entries.push_back({order[last], folder});
  }
  // Entries were added at each folder's first layer; the file wants them at their last.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ExportEntry& a, const ExportEntry& b) { return a.layer < b.layer; });
  return entries;
}

// Draws a folder with an active mask, and all that it holds, into one picture with the mask
// applied. The other layers are left out. A folder or mask that is no longer there gives an error
// instead of a picture without its mask.
std::expected<ExportLayerPixels, std::string> render_masked_folder(const DocumentLayers& doc, std::uint64_t folder,
                                                                   std::uint32_t width, std::uint32_t height) {
  const auto node = std::find_if(doc.folders.begin(), doc.folders.end(), [&](const FolderNode& f) { return f.id == folder; });
  if (node == doc.folders.end()) return std::unexpected(fmt::format("masked folder {} disappeared during export", folder));
  const auto mask = doc.folder_masks.find(folder);
  if (mask == doc.folder_masks.end() || !mask->second.enabled)
    return std::unexpected(fmt::format("folder {} lost its active mask during export", folder));
  // The folder alone: its own strength and blend, and the folders above it, are the file's.
  DocumentLayers alone;
  alone.color_mixing = doc.color_mixing;
  alone.folders = doc.folders;
  alone.folder_masks = doc.folder_masks;
  for (FolderNode& f : alone.folders)
    if (f.id == folder) {
      f.parent.reset();
      f.opacity = 1.0f;
      f.fill = 1.0f;
      f.blend_mode = BlendMode::Normal;
      f.visible = true;
    }
  // The folder's members are its span of the render list, which also refuses a folder the
  // compositor would not isolate.
  const std::vector<RenderItem> order = build_render_order(doc);
  // The span is taken from the render list, so its items include folders as well as layers; only
  // the layers are copied, in drawing order, and the folder settings come from alone.folders.
  const auto span = masked_folder_span(order, doc, folder);
  if (!span) return std::unexpected(span.error());
  for (const RenderItem& item : *span)
    if (item.kind == RenderItemKind::Layer) alone.layers.push_back(doc.layers[item.key]);
  auto rgba = composite_document_rgba(alone, width, height, 0);
  if (!rgba) return std::unexpected(rgba.error());
  ExportLayerPixels out;
  out.name = node->name;
  // The chain includes the folder itself as its last link, so the opacity, mode and visibility
  // that were neutralised for the rendering are applied once, by the file's folder stack.
  out.folders = folder_chain(doc, folder);
  crop_to_painted(out, std::move(*rgba), width, height);
  return out;
}

// Brings the longer edge down to 256 and keeps the proportions; a canvas that already fits is not
// enlarged. 4000 x 1000 has a scale of 15.625 and gives 256 x 64. The lower bound of 1 matters for
// very long shapes: 10000 x 10 would otherwise have a height of 0.
std::pair<std::uint32_t, std::uint32_t> container_thumbnail_size(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t longer = std::max(width, height);
  if (longer <= kThumbnailEdge) return {width, height};
  const double scale = double(longer) / kThumbnailEdge;
  return {std::max<std::uint32_t>(1, static_cast<std::uint32_t>(width / scale)),
          std::max<std::uint32_t>(1, static_cast<std::uint32_t>(height / scale))};
}

ExportImage make_thumbnail_rgba(const ExportImage& image) {
  const auto [w, h] = container_thumbnail_size(image.width, image.height);
  if (w == image.width && h == image.height) return image;
  return {resize_rgba_box(image.pixels, image.width, image.height, w, h), w, h};
}

// Makes a thumbnail from pixels shared with someone else, without changing them. It gives nothing
// for a null pointer, an empty canvas or too few bytes. A longer buffer is accepted, and only the
// first width * height * 4 bytes are used.
std::optional<ExportImage> thumbnail_from_shared_pixels(std::uint32_t width, std::uint32_t height,
                                                        std::shared_ptr<const std::vector<std::uint8_t>> pixels) {
  if (!pixels || width == 0 || height == 0 || pixels->size() < std::uint64_t{width} * height * 4) return std::nullopt;
  const auto [w, h] = container_thumbnail_size(width, height);
  const std::span<const std::uint8_t> canvas(pixels->data(), std::size_t{width} * height * 4);
  ExportImage out{w == width && h == height ? std::vector<std::uint8_t>(canvas.begin(), canvas.end())
                                            : resize_rgba_box(canvas, width, height, w, h),
                  w, h};
  pixels.reset();
  return out;
}

std::optional<std::vector<std::uint8_t>> encode_thumbnail_png(ExportImage thumbnail) {
  auto png = encode_png_rgba(thumbnail.pixels, thumbnail.width, thumbnail.height);
  // The encoder's error text is dropped: the caller learns only that there is no thumbnail.
  if (!png) return std::nullopt;
  return std::move(*png);
}

namespace {

// Compares the outermost `n` folders by id. A chain shorter than `n` does not match, and `n` = 0
// always does, which is the case of layers outside any folder.
bool same_chain(const std::vector<ExportFolderLink>& a, const std::vector<ExportFolderLink>& b, std::size_t n) {
  if (a.size() < n || b.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (a[i].id != b[i].id) return false;
  return true;
}

// A clipped layer kept clipped blends onto its base alone: the base and the layers clipped to
// it go into a stack of their own that carries the base's blend mode (and a folder base's
// opacity and visibility), with the base inside as a plain layer and each clipped layer laid
// on with "svg:src-atop", which keeps the base's alpha.
void group_clipped_layers(std::span<const ExportLayerPixels> layers, std::vector<OraLayerEntry>& entries) {
  std::optional<std::size_t> open_base;  // the lowest entry of the group being filled
  OraFolderEntry group;
  // `entries` runs parallel to `layers`, so one index serves both. With a plain layer 1 and
  // clipped layers 2 and 3, the group is made at 2 around entry 1, and entries 2 and 3 are then
  // added to it. The next unclipped layer ends it.
  for (std::size_t k = 0; k < layers.size(); ++k) {
    if (!layers[k].clipped) {
      open_base.reset();
      continue;
    }
    const std::size_t depth = layers[k].folders.size();
    if (!open_base) {
      std::size_t j = k;
      // Clipped layers directly below, in the same folders, cannot be the base and are stepped
      // over. This matters when they found no base themselves and so left no group open.
      while (j > 0 && layers[j - 1].clipped && same_chain(layers[j - 1].folders, layers[k].folders, depth) &&
             layers[j - 1].folders.size() == depth)
        --j;
      if (j == 0) continue;  // nothing to clip to: drawn as it is
      const std::size_t base = j - 1;
      // The base must lie in the same folders as the clipped layer, or in a folder among them.
      // Otherwise the layer clips to nothing in reach and stays an ordinary entry.
      if (!same_chain(layers[base].folders, layers[k].folders, depth)) continue;
      group = {};
      // The key comes from the base's index with the top bit set, so groups on different bases
      // have different keys, and a folder id without that bit cannot be mistaken for one.
      group.key = (1ull << 63) | base;
      if (layers[base].folders.size() == depth) {
        group.name = entries[base].name;
        group.composite_op = entries[base].composite_op;
        // The base's mode has moved to the group, so inside it the base is laid down plainly; left
        // on both it would be applied twice.
        entries[base].composite_op = "svg:src-over";
        entries[base].folders.push_back(group);
        open_base = base;
      } else {
        // A folder base: its members, all below, go into the group with the folder plain.
        const std::uint64_t folder = layers[base].folders[depth].id;
        // Walks down to the lowest layer that still has the base folder at this depth, nested
        // folders included, so that every member moves into the group.
        std::size_t first = base;
        while (first > 0 && layers[first - 1].folders.size() > depth &&
               same_chain(layers[first - 1].folders, layers[base].folders, depth + 1))
          --first;
        const OraFolderEntry& f = entries[base].folders[depth];
        // The folder's values are copied before the loop, which resets them in each entry and also
        // inserts into the very list that `f` refers to.
        group.name = f.name;
        group.composite_op = f.composite_op;
        group.opacity = f.opacity;
        group.visible = f.visible;
        for (std::size_t m = first; m <= base; ++m) {
          OraFolderEntry& inner = entries[m].folders[depth];
          if (inner.key != folder) continue;
          inner.composite_op = "svg:src-over";
          inner.opacity = 1.0f;
          inner.visible = true;
          // The group goes directly outside the folder. At depth 1, the chain A, F becomes A,
          // group, F, while a clipped layer in A becomes A, group, so both end up in the same
          // stack.
          entries[m].folders.insert(entries[m].folders.begin() + std::ptrdiff_t(depth), group);
        }
        open_base = first;
      }
    }
    entries[k].folders.push_back(group);
    // This replaces the layer's own operator. A blend mode can survive it only in the colours,
    // which plan_openraster_layer has prepared.
    entries[k].composite_op = "svg:src-atop";
  }
}

// Each layer's place in the stack, without its pixels.
std::vector<OraLayerEntry> ora_stack_entries(std::span<const ExportLayerPixels> layers) {
  std::vector<OraLayerEntry> entries;
  entries.reserve(layers.size());
  for (const ExportLayerPixels& layer : layers) {
    OraLayerEntry e;
    e.name = layer.name;
    for (const ExportFolderLink& link : layer.folders) e.folders.push_back(ora_folder(link));
    e.composite_op = std::string(ora_composite_op(layer.blend_mode));
    e.x = layer.x;
    e.y = layer.y;
    e.opacity = layer.opacity * layer.fill;  // OpenRaster has no Fill
    e.visible = layer.visible;
    e.selected = layer.selected;
    e.edit_locked = layer.locked;
    e.alpha_locked = layer.transparency_locked;
    entries.push_back(std::move(e));
  }
  // The grouping needs all entries at once, as it looks down from a clipped layer and rewrites
  // entries that are already made.
  group_clipped_layers(layers, entries);
  return entries;
}

// A picture's PNG to `out` as it is encoded.
std::expected<void, std::string> stream_picture(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                std::uint32_t height, const OraBytesOut& out) {
  return stream_png_rgba(width, height, [&](const PngRowsWriter& write) { return write(rgba, height); }, out);
}

// A layer's PNG to `out` as it is encoded, from its rows made again when it has them.
std::expected<void, std::string> stream_layer(const ExportLayerPixels& layer, const OraBytesOut& out) {
  if (layer.rows) return stream_png_rgba(layer.width, layer.height, layer.rows, out);
  return stream_picture(layer.rgba, layer.width, layer.height, out);
}

// The pictures of the archive, each encoded when its entry is written.
OraPngOf ora_pictures(const ExportImage& merged, std::span<const ExportLayerPixels> layers) {
  // `merged` is held by reference and the layers as a span, so both must outlive the returned
  // function. The thumbnail is reduced only when its part is asked for.
  return [&merged, layers](OraPart part, std::size_t i, const OraBytesOut& out) -> std::expected<void, std::string> {
    if (part == OraPart::Layer) return stream_layer(layers[i], out);
    if (part == OraPart::Merged) return stream_picture(merged.pixels, merged.width, merged.height, out);
    const ExportImage thumb = make_thumbnail_rgba(merged);
    return stream_picture(thumb.pixels, thumb.width, thumb.height, out);
  };
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> build_openraster_archive(
    const ExportImage& merged, std::span<const ExportLayerPixels> layers) {
  std::vector<std::uint8_t> out;
  ByteVectorSink sink(out);
  // The sink and the patch function both work on `out`, so it must stay in place until the stream
  // has ended; it is returned only after that.
  auto written = stream_openraster(sink, vector_zip_patch(out), merged.width, merged.height, ora_stack_entries(layers),
                                   ora_pictures(merged, layers));
  if (!written) return std::unexpected(written.error());
  return out;
}

namespace {

// Straight into the staged file, a picture at a time as it is encoded: neither the archive
// nor any picture's PNG exists in memory whole.
std::expected<ExportWritten, std::string> stream_openraster_export(const std::filesystem::path& path,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   std::span<const OraLayerEntry> entries,
                                                                   const OraPngOf& pictures, OraMixing mixing) {
  return write_verified_export_through(
      path,
      [&](int fd) -> std::expected<std::uint64_t, std::string> {
        BufferedFileSink sink(fd);
        auto written = stream_openraster(sink, file_zip_patch(sink, fd), width, height, entries, pictures, mixing);
        if (!written) return std::unexpected(written.error());
        // The sink holds bytes back, so the export counts as written only after a successful
        // flush. A full disk may show up no earlier than here, and the error then keeps the file
        // from being accepted.
        if (auto flushed = sink.flush(); !flushed) return std::unexpected(flushed.error().text);
        return *written;
      },
      {ReadBackKind::OpenRaster, width, height});
}

}  // namespace

std::expected<ExportWritten, std::string> write_openraster_export(const std::filesystem::path& path,
                                                                  const ExportImage& merged,
                                                                  std::span<const ExportLayerPixels> layers,
                                                                  OraMixing mixing) {
  // This form only reads the layers and the merged image, so the caller still has them afterwards.
  // The form below uses up its layers as it writes.
  return stream_openraster_export(path, merged.width, merged.height, ora_stack_entries(layers),
                                  ora_pictures(merged, layers), mixing);
}

std::expected<ExportWritten, std::string> write_openraster_export(const std::filesystem::path& path, std::uint32_t width,
                                                                  std::uint32_t height,
                                                                  std::vector<ExportLayerPixels>&& layers,
                                                                  const MergedBands& merged, OraMixing mixing) {
  // The thumbnail is reduced from the merged image's bands as they go into its entry; a
  // canvas no larger than a thumbnail keeps its rows for it.
  const auto [thumb_w, thumb_h] = container_thumbnail_size(width, height);
  std::optional<RgbaBoxReducer> reducer;
  std::vector<std::uint8_t> thumbnail;
  const auto pictures = [&](OraPart part, std::size_t i, const OraBytesOut& out) -> std::expected<void, std::string> {
    if (part == OraPart::Layer) {
      auto streamed = stream_layer(layers[i], out);
      // Swapping with an empty vector gives the memory back at once, which clear() would not do.
      // Dropping `rows` likewise releases the document that its function shares. Each layer can
      // therefore be asked for only once.
      std::vector<std::uint8_t>().swap(layers[i].rgba);  // in the file now
      layers[i].rows = {};
      return streamed;
    }
    if (part == OraPart::Thumbnail) {
      // The merged image must have been written before the thumbnail, because that is what feeds
      // the reducer or, on a small canvas, fills `thumbnail` directly.
      if (reducer) thumbnail = reducer->take();
      return stream_picture(thumbnail, thumb_w, thumb_h, out);
    }
    const bool reduce = thumb_w != width || thumb_h != height;
    if (reduce) reducer.emplace(width, height, thumb_w, thumb_h);
    return stream_png_rgba(width, height, [&](const PngRowsWriter& write) {
      return merged([&](std::uint32_t first_row, std::uint32_t rows,
                        std::span<const std::uint8_t> rgba) -> std::expected<void, std::string> {
        if (reduce)
          reducer->add_rows(first_row, rgba);
        else
          thumbnail.insert(thumbnail.end(), rgba.begin(), rgba.end());
        return write(rgba, rows);
      });
    }, out);
  };
  // The stack entries are made before the writing starts and contain no pixels, so releasing a
  // layer's picture on the way does not affect them.
  return stream_openraster_export(path, width, height, ora_stack_entries(layers), pictures, mixing);
}

namespace {

// The PSD records of the layers, folders opened and closed around them, bottom first. The
// layers' pixels are copied, or taken when `layers` may give them up.
template <class Layers>
std::vector<PsdSectionRecord> psd_section_records(Layers& layers, const ExportFolderMasks& folder_masks) {
  std::vector<PsdSectionRecord> records;
  // A folder's record carries its settings and, when it has one, its mask. It is written when the
  // folder closes, above its members, whereas the divider that opens it carries nothing.
  const auto folder_record = [&](const ExportFolderLink& f) {
    PsdWriterFolder r{f.name, static_cast<std::uint8_t>(f.blend_mode), f.opacity, f.visible, f.collapsed, {}, false,
                      f.fill};
    if (const auto mask = folder_masks.find(f.id); mask != folder_masks.end()) {
      r.mask = mask->second.plane;
      r.mask_disabled = mask->second.disabled;
    }
    return r;
  };
  std::vector<ExportFolderLink> open;
  for (auto& layer : layers) {
    // Folders shared with the previous layer stay open, and the others are closed from the inside
    // out before new ones open. A free layer followed by one in B inside A gives: layer, divider,
    // divider, layer, B, A.
    std::size_t shared = 0;
    while (shared < open.size() && shared < layer.folders.size() && open[shared].id == layer.folders[shared].id)
      ++shared;
    while (open.size() > shared) {
      records.emplace_back(folder_record(open.back()));
      open.pop_back();
    }
    for (std::size_t i = shared; i < layer.folders.size(); ++i) {
      records.emplace_back(PsdDivider{});
      open.push_back(layer.folders[i]);
    }
    PsdWriterLayer r;
    r.name = layer.name;
    // Recognises the single clear pixel of an empty layer and leaves its record without pixels or
    // bounds. A real 1 x 1 layer has alpha above zero and is not caught, and a layer kept as rows
    // has an empty `rgba` and is not caught either.
    const bool clear = layer.rgba.size() == 4 && layer.rgba[3] == 0;
    if (!clear) {
      if constexpr (std::is_const_v<std::remove_reference_t<decltype(layer)>>)
        r.rgba = layer.rgba;
      else
        r.rgba = std::move(layer.rgba);
      r.rgba_rows = layer.rgba_rows;
      r.top = static_cast<std::uint32_t>(layer.y);
      r.left = static_cast<std::uint32_t>(layer.x);
      r.bottom = r.top + layer.height;
      r.right = r.left + layer.width;
    }
    r.blend_mode = static_cast<std::uint8_t>(layer.blend_mode);
    r.opacity = layer.opacity;
    r.knockout = static_cast<std::uint8_t>(layer.knockout);
    r.fill = layer.fill;
    // Only an opaque one: a Background has no transparency to keep. Whether its mode, mask and
    // the rest let it stay one is the writer's to decide: knockouts above keep it one.
    if (layer.background && !clear && !layer.adjustment) {
      // Rows kept aside are not read again here; the answer noted while they were made is used.
      // Otherwise the record's own copy is scanned, because the layer's buffer may just have been
      // moved into it.
      bool opaque = layer.rows || layer.rgba_rows ? layer.opaque : !r.rgba.empty();
      for (std::size_t i = 3; opaque && i < r.rgba.size(); i += 4) opaque = r.rgba[i] == 255;
      r.background = opaque && layer.visible;
      // One that lets the paper show is the Background only for the knockouts that cut down
      // to it, laid over white: the writer decides.
      r.over_white = !opaque && layer.visible;
    }
    r.visible = layer.visible;
    r.clipped = layer.clipped;
    r.mask = layer.mask;
    r.mask_disabled = layer.mask_disabled;
    r.adjustment = layer.adjustment;
    r.adjustment_blocks = layer.adjustment_blocks;
    r.fill_block = layer.fill_block;
    r.effects_block = layer.effects_block;
    r.text_block = layer.text_block;
    r.vector_mask = layer.vector_mask;
    r.painted_mask = layer.painted_mask;
    r.painted_mask_disabled = layer.painted_mask_disabled;
    records.emplace_back(std::move(r));
  }
  // Folders still open after the last layer are closed as well, innermost first, so each divider
  // has its folder record.
  while (!open.empty()) {
    records.emplace_back(folder_record(open.back()));
    open.pop_back();
  }
  return records;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> build_psd_document(const ExportImage& merged, float dpi,
                                                                         std::span<const ExportLayerPixels> layers,
                                                                         const ExportFolderMasks& folder_masks,
                                                                         std::uint32_t background) {
  // The layers are const here, so psd_section_records copies their pixels and the caller keeps
  // them.
  return write_psd_document_of(merged.width, merged.height, dpi, builtin_srgb_profile(),
                               psd_section_records(layers, folder_masks), merged.pixels, background);
}

// Settles which frames a PSD of frames will hold and whether it stays within the memory budget. A
// refusal with `true` and 0 stands for an empty picture, too many frames or sizes beyond 64 bits.
// One with `false` carries the estimate in MiB.
std::expected<PsdFramesRange, PsdFramesRefusal> psd_frames_range(
    std::uint32_t width, std::uint32_t height, std::uint32_t frame_count,
    std::optional<std::pair<std::uint32_t, std::uint32_t>> play_range) {
  if (width == 0 || height == 0 || frame_count == 0) return std::unexpected(PsdFramesRefusal{true, 0});
  PsdFramesRange range{0, frame_count - 1};
  if (play_range) {
    // Both ends are brought into the document, and the last is never before the first. With 10
    // frames, a play range of 4 to 20 becomes 4 to 9, and 8 to 3 becomes 8 to 8.
    range.first = std::min(play_range->first, frame_count - 1);
    range.last = std::max(std::min(play_range->second, frame_count - 1), range.first);
  }
  constexpr std::uint64_t kMiB = 1'048'576;
  const std::uint64_t frames = std::uint64_t{range.last} - range.first + 1;
  std::uint64_t area = 0, per_frames = 0, once = 0, records = 0, estimate = 0;
  // The estimate is 24 bytes a pixel for each frame, 32 a pixel once, 4096 bytes a frame and 1
  // MiB. For 1000 x 1000 and 10 frames that is 240,000,000 + 32,000,000 + 40,960 + 1,048,576 =
  // 273,089,536 bytes. After an overflow the remaining steps do not run, so the estimate must not
  // be used before the check below.
  const bool overflow = __builtin_mul_overflow(std::uint64_t{width}, std::uint64_t{height}, &area) ||
                        __builtin_mul_overflow(area, 24 * frames, &per_frames) ||
                        __builtin_mul_overflow(area, 32, &once) || __builtin_mul_overflow(frames, 4096, &records) ||
                        __builtin_add_overflow(per_frames, once, &estimate) ||
                        __builtin_add_overflow(estimate, records, &estimate) ||
                        __builtin_add_overflow(estimate, kMiB, &estimate);
  // The difference is one less than the number of frames, so 32,767 frames are still accepted.
  if (range.last - range.first > 32'766 || overflow) return std::unexpected(PsdFramesRefusal{true, 0});
  // The size is rounded up, so 273,089,536 bytes, a little over 260 MiB, would be reported as 261.
  if (estimate > kPsdFramesBudgetMib * kMiB) return std::unexpected(PsdFramesRefusal{false, (estimate + kMiB - 1) / kMiB});
  return range;
}

namespace {

// The file goes straight into its staged file as it is laid out, each record letting go of
// its pixels once their data is written.
std::expected<ExportWritten, std::string> stream_psd_export(const std::filesystem::path& path, std::uint32_t width,
                                                            std::uint32_t height, float dpi,
                                                            std::vector<PsdSectionRecord>& records,
                                                            std::uint32_t background, const PsdMergedSource& merged,
                                                            ColorMixing mixing = ColorMixing::LinearLight) {
  const PsdMixing mark = mixing == ColorMixing::StoredValues  ? PsdMixing::StoredValues
                         : mixing == ColorMixing::LinearModes ? PsdMixing::LinearModes
                                                              : PsdMixing::LinearLight;
  return write_verified_export_through(
      path,
      [&](int fd) -> std::expected<std::uint64_t, std::string> {
        BufferedFileSink sink(fd);
        // Overwriting a finished record with a divider destroys its pixels and lets go of its side
        // file. The records are spent after this call and cannot be used for a second export.
        auto written = stream_psd_document(sink, width, height, dpi, builtin_srgb_profile(), records, merged, background,
                                           [&](std::size_t i) { records[i] = PsdDivider{}; }, mark);
        if (!written) return std::unexpected(written.error());
        if (auto flushed = sink.flush(); !flushed) return std::unexpected(flushed.error().text);
        return *written;
      },
      {ReadBackKind::Psd, width, height});
}

PsdMergedSource merged_pixels_of(const ExportImage& merged) {
  // Hands out a view of the pixels without copying them, so `merged` must live until the writer
  // has finished.
  return [&merged]() -> std::expected<std::span<const std::uint8_t>, std::string> { return merged.pixels; };
}

}  // namespace

std::expected<ExportWritten, std::string> write_psd_export(const std::filesystem::path& path, const ExportImage& merged,
                                                           float dpi, std::span<const ExportLayerPixels> layers,
                                                           const ExportFolderMasks& folder_masks,
                                                           std::uint32_t background) {
  // Copies the pixels into the records, so during the export both exist; the overload that takes
  // the layers by rvalue moves them instead.
  std::vector<PsdSectionRecord> records = psd_section_records(layers, folder_masks);
  return stream_psd_export(path, merged.width, merged.height, dpi, records, background, merged_pixels_of(merged));
}

std::expected<ExportWritten, std::string> write_psd_export(const std::filesystem::path& path, const ExportImage& merged,
                                                           float dpi, std::vector<ExportLayerPixels>&& layers,
                                                           const ExportFolderMasks& folder_masks,
                                                           std::uint32_t background) {
  return write_psd_export(path, merged.width, merged.height, dpi, std::move(layers), folder_masks, background,
                          merged_pixels_of(merged));
}

std::expected<ExportWritten, std::string> write_psd_export(const std::filesystem::path& path, std::uint32_t width,
                                                           std::uint32_t height, float dpi,
                                                           std::vector<ExportLayerPixels>&& layers,
                                                           const ExportFolderMasks& folder_masks,
                                                           std::uint32_t background, const PsdMergedSource& merged,
                                                           ColorMixing mixing) {
  return write_psd_export(path, width, height, dpi, std::move(layers), folder_masks, background,
                          PsdMergedSourceFor([&](PsdMergedBottom) { return merged(); }), mixing);
}

std::expected<ExportWritten, std::string> write_psd_export(const std::filesystem::path& path, std::uint32_t width,
                                                           std::uint32_t height, float dpi,
                                                           std::vector<ExportLayerPixels>&& layers,
                                                           const ExportFolderMasks& folder_masks,
                                                           std::uint32_t background, const PsdMergedSourceFor& merged,
                                                           ColorMixing mixing) {
  // The records must be complete before `layers` is emptied, since moved pixels, masks and names
  // are all taken from it here.
  std::vector<PsdSectionRecord> records = psd_section_records(layers, folder_masks);
  layers = {};  // their pixels now live in the records
  // The first record is a layer only when the bottom layer lies outside every folder; otherwise it
  // is a divider and there is nothing to mark.
  if (auto* front = records.empty() ? nullptr : std::get_if<PsdWriterLayer>(&records.front()))
    front->over_white_linear = mixing != ColorMixing::StoredValues;
  // The choice is made from the finished records, because their background flags depend on the
  // pixels. Laying over white is tested first and wins over keeping the bottom layer for
  // knockouts. The merged image is asked for with this same choice, so that it agrees with the
  // layers stored beside it.
  const PsdMergedBottom bottom = psd_bottom_laid_over_white(records, background, width, height)
                                     ? PsdMergedBottom::AsBackgroundOverWhite
                                 : psd_bottom_kept_for_knockouts(records, background, width, height)
                                     ? PsdMergedBottom::AsBackground
                                     : PsdMergedBottom::AsDrawn;
  return stream_psd_export(path, width, height, dpi, records, background, [&] { return merged(bottom); },
                           mixing);
}

std::uint32_t psd_merged_background(std::uint32_t background, PsdMergedBottom bottom) {
  // A background word that already carries the background-layer mark is kept, whatever the choice.
  // Only the over-white case without that mark changes the word, to plain white.
  if (bottom != PsdMergedBottom::AsBackgroundOverWhite || (background & kPsdBackgroundLayer)) return background;
  return psd_background_word(255, 255, 255);
}

// Takes the document by value, so the masks are removed from a copy and the caller's layers keep
// theirs. A bottom layer written as the background has no masks, and the merged image has to be
// drawn the same way. AsDrawn and an empty document pass through unchanged.
DocumentLayers psd_merged_layers(DocumentLayers doc, PsdMergedBottom bottom) {
  if (bottom != PsdMergedBottom::AsDrawn && !doc.layers.empty()) {
    Layer& back = doc.layers.front();
    back.mask.reset();
    back.vector_mask.reset();
    back.painted_mask.reset();
    // The copy no longer draws like the document it came from, so it must not go under the same
    // revision number.
    ++doc.revision;
  }
  return doc;
}

}  // namespace quoril
