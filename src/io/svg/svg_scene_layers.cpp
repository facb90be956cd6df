#include "io/svg/svg_scene_layers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <utility>

#include "effects/effect_kernels.h"

namespace quoril {

namespace {

// The scene's object as a vector object; with `take` its geometry and rows are moved out of
// it rather than copied (a scene read for a new document is not kept).
template <class Object>
std::expected<VectorNodeRef, std::string> object_node(Object& source, std::uint64_t& next_id) {
  constexpr bool take = !std::is_const_v<Object>;
  auto id = allocate_vector_id(next_id);
  if (!id) return std::unexpected(id.error());
  VectorObject object;
  object.id = *id;
  if constexpr (take) {
    object.name = std::move(source.name);
    object.subpaths = std::move(source.subpaths);
    object.appearance.rows = std::move(source.rows);
  } else {
    object.name = source.name;
    object.subpaths = source.subpaths;
    object.appearance.rows = source.rows;
  }
  for (AppearanceItem& row : object.appearance.rows)
    if (auto* pattern = std::get_if<PatternPaint>(&row.paint)) pattern->symbol += kSvgFirstSymbolId;
  object.appearance.opacity = source.opacity;
  object.appearance.blend = source.blend;
  object.transform = source.transform;
  return make_vector_node(std::move(object));
}

ClipMode clip_mode(SvgGroupClip kind) {
  switch (kind) {
    case SvgGroupClip::ClipPath: return ClipMode::Clip;
    case SvgGroupClip::AlphaMask: return ClipMode::Alpha;
    case SvgGroupClip::LuminanceMask: return ClipMode::Luminance;
  }
  return ClipMode::Clip;
}

// Where an item can paint on the canvas, generously: its anchors and handles (a curve lies
// within them), widened by any stroke's reach at a miter and by a pixel for smoothed edges.
using ItemBox = std::array<float, 4>;  // left, top, right, bottom
constexpr std::size_t kMixingLayerItemsMax = 256;

bool boxes_meet(const ItemBox& a, const ItemBox& b) {
  return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

std::optional<ItemBox> item_reach(const SvgItem& item, const VectorTransform& parent) {
  std::optional<ItemBox> out;
  const auto unite = [&](const ItemBox& b) {
    out = out ? ItemBox{std::min((*out)[0], b[0]), std::min((*out)[1], b[1]), std::max((*out)[2], b[2]), std::max((*out)[3], b[3])} : b;
  };
  if (const auto* o = std::get_if<SvgObject>(&item.payload)) {
    float reach = 0;
    for (const AppearanceItem& row : o->rows)
      if (row.kind == AppearanceRowKind::Stroke) {
        float widest = 1;
        if (row.width_profile)
          for (const auto& [at, factor] : *row.width_profile) widest = std::max(widest, factor);
        reach = std::max(reach, row.width * widest * std::max(row.miter_limit, 1.5f));
      }
    float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (const SubPath& sp : o->subpaths)
      for (const Anchor& a : sp.anchors)
        for (const VectorPoint& p : {a.pos, a.in_handle, a.out_handle})
          for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    if (!(lo[0] <= hi[0] && lo[1] <= hi[1])) return std::nullopt;
    const VectorTransform m = compose_transforms(parent, o->transform);
    ItemBox b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const VectorPoint& c : {VectorPoint{lo[0] - reach, lo[1] - reach}, VectorPoint{hi[0] + reach, lo[1] - reach},
                                 VectorPoint{lo[0] - reach, hi[1] + reach}, VectorPoint{hi[0] + reach, hi[1] + reach}}) {
      const VectorPoint q = apply_transform(m, c);
      b = {std::min(b[0], q[0] - 1), std::min(b[1], q[1] - 1), std::max(b[2], q[0] + 1), std::max(b[3], q[1] + 1)};
    }
    if (!std::ranges::all_of(b, [](float v) { return std::isfinite(v); })) return std::nullopt;
    return b;
  }
  const auto* g = std::get_if<SvgGroup>(&item.payload);
  if (!g) return std::nullopt;
  const VectorTransform m = compose_transforms(parent, g->transform);
  for (const SvgItem& child : g->children) {
    const auto b = item_reach(child, m);
    if (!b) return std::nullopt;  // unknown reach: it shares with nothing
    unite(*b);
  }
  return out;
}

// A group that only moves or clips its children composites them one by one with what is
// under it (the vector renderer hands its clip down to each child), so a child mixing in a
// mode inside it mixes with the layers below too.
bool passes_modes_through(const SvgItem& item) {
  const auto* g = std::get_if<SvgGroup>(&item.payload);
  return g && item.kind == SvgItemKind::VectorGroup && g->opacity == 1.0f && g->blend == BlendMode::Normal && !g->isolate &&
         (!g->clip || g->clip_kind == SvgGroupClip::ClipPath);
}

template <class Item>
auto* item_blend(Item& item) {
  using Mode = std::conditional_t<std::is_const_v<Item>, const BlendMode, BlendMode>;
  if (auto* object = std::get_if<SvgObject>(&item.payload)) return static_cast<Mode*>(&object->blend);
  if (auto* group = std::get_if<SvgGroup>(&item.payload)) return static_cast<Mode*>(&group->blend);
  return static_cast<Mode*>(nullptr);
}

bool mixes_through(const SvgItem& item) {
  if (!passes_modes_through(item)) return false;
  for (const SvgItem& child : std::get<SvgGroup>(item.payload).children) {
    const BlendMode* mode = item_blend(child);
    if ((mode && *mode != BlendMode::Normal) || mixes_through(child)) return true;
  }
  return false;
}

// Such a group as a run of groups of its own kind (same name, transform and clip), each
// holding either children that mix normally or one child whose mode the piece takes over:
// a piece in a mode can then go into a layer that mixes in it, as a shape alone does.
void split_mixing_group(SvgItem& item, std::vector<SvgItem>& out) {
  SvgGroup& group = std::get<SvgGroup>(item.payload);
  const auto shell = [&] {
    SvgGroup piece;
    piece.name = group.name;
    piece.transform = group.transform;
    piece.clip = group.clip;
    piece.clip_kind = group.clip_kind;
    return SvgItem{SvgItemKind::VectorGroup, std::move(piece)};
  };
  std::optional<SvgItem> normal;
  const auto flush = [&] {
    if (normal) out.push_back(std::move(*normal));
    normal.reset();
  };
  for (SvgItem& child : group.children) {
    std::vector<SvgItem> pieces;
    if (mixes_through(child)) split_mixing_group(child, pieces);
    else pieces.push_back(std::move(child));
    for (SvgItem& piece : pieces) {
      BlendMode* mode = item_blend(piece);
      if (!mode || *mode == BlendMode::Normal) {
        if (!normal) normal = shell();
        std::get<SvgGroup>(normal->payload).children.push_back(std::move(piece));
        continue;
      }
      flush();
      SvgItem mixing = shell();
      std::get<SvgGroup>(mixing.payload).blend = std::exchange(*mode, BlendMode::Normal);
      std::get<SvgGroup>(mixing.payload).children.push_back(std::move(piece));
      out.push_back(std::move(mixing));
    }
  }
  flush();
}

}  // namespace

namespace {

// `Item` is SvgItem (its objects are moved out) or const SvgItem (copied).
template <class Item>
std::expected<VectorNodeRef, std::string> item_node(Item& item, std::uint64_t& next_id) {
  using Group = std::conditional_t<std::is_const_v<Item>, const SvgGroup, SvgGroup>;
  using Object = std::conditional_t<std::is_const_v<Item>, const SvgObject, SvgObject>;
  if (auto* object = std::get_if<SvgObject>(&item.payload)) return object_node<Object>(*object, next_id);
  Group* source = std::get_if<SvgGroup>(&item.payload);
  if (!source) return std::unexpected(std::string("an image has no vector form"));
  // Groups are built bottom-up with an explicit stack: the scene may be 128 levels deep.
  struct Frame {
    Group* group;
    VectorGroup built;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  const auto open = [&](Group& g) -> std::expected<void, std::string> {
    auto id = allocate_vector_id(next_id);
    if (!id) return std::unexpected(id.error());
    VectorGroup built;
    built.id = *id;
    built.name = g.name;
    built.transform = g.transform;
    built.opacity = g.opacity;
    built.blend = g.blend;
    built.isolate = g.isolate;
    stack.push_back({&g, std::move(built)});
    return {};
  };
  if (auto opened = open(*source); !opened) return std::unexpected(opened.error());
  while (true) {
    Frame& top = stack.back();
    if (top.next < top.group->children.size()) {
      Item& child = top.group->children[top.next++];
      if (auto* o = std::get_if<SvgObject>(&child.payload)) {
        auto node = object_node<Object>(*o, next_id);
        if (!node) return std::unexpected(node.error());
        top.built.children.push_back(std::move(*node));
      } else if (auto* g = std::get_if<SvgGroup>(&child.payload)) {
        if (auto opened = open(*g); !opened) return std::unexpected(opened.error());
      }
      continue;
    }
    // Finished: a clip object goes last, where a clipping group takes its shape from.
    if (top.group->clip) {
      auto clip = object_node<Object>(*top.group->clip, next_id);
      if (!clip) return std::unexpected(clip.error());
      top.built.children.push_back(std::move(*clip));
      top.built.clip = true;
      top.built.clip_mode = clip_mode(top.group->clip_kind);
    }
    VectorNodeRef done = make_vector_node(std::move(top.built));
    stack.pop_back();
    if (stack.empty()) return done;
    stack.back().built.children.push_back(std::move(done));
  }
}

}  // namespace

std::expected<VectorNodeRef, std::string> svg_item_to_vector_node(const SvgItem& item, std::uint64_t& next_id) {
  return item_node(item, next_id);
}

namespace {

// A piece's mark while it holds what the group left it.
template <class Item>
auto* live_mark(Item& item) {
  using Mark = std::conditional_t<std::is_const_v<Item>, const SvgFolderMark, SvgFolderMark>;
  if (auto* image = std::get_if<SvgImage>(&item.payload); image && image->folder)
    return image->opacity == image->folder->spread_opacity && image->blend == image->folder->spread_blend
               ? static_cast<Mark*>(&*image->folder)
               : nullptr;
  if (auto* group = std::get_if<SvgGroup>(&item.payload); group && group->folder && item.kind == SvgItemKind::VectorGroup)
    return group->opacity == group->folder->spread_opacity && group->blend == group->folder->spread_blend
               ? static_cast<Mark*>(&*group->folder)
               : nullptr;
  return static_cast<Mark*>(nullptr);
}

// The runs of `items` (first, end) that are pieces of one group taken apart around its
// pictures, still side by side and as the group left them. A group reduced to one piece is
// left as it is, which draws the same.
std::vector<std::pair<std::size_t, std::size_t>> folder_runs(const std::vector<SvgItem>& items) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t i = 0; i < items.size();) {
    const SvgFolderMark* mark = live_mark(items[i]);
    std::size_t end = i + 1;
    bool picture = mark && items[i].kind == SvgItemKind::Image;
    while (mark && end < items.size()) {
      const SvgFolderMark* next = live_mark(items[end]);
      if (!next || next->id != mark->id) break;
      picture = picture || items[end].kind == SvgItemKind::Image;
      ++end;
    }
    if (mark && picture && end - i >= 2) runs.push_back({i, end});
    i = end;
  }
  return runs;
}

// Each such run put back as a folder: the pieces get their own opacity and mode back, the
// folder the group's.
std::vector<std::optional<std::size_t>> gather_folders(std::vector<SvgItem>& items, std::vector<SvgImportedFolder>& folders,
                                                       std::optional<std::size_t> parent) {
  std::vector<std::optional<std::size_t>> folder_of(items.size());
  for (const auto& [first, end] : folder_runs(items)) {
    const SvgFolderMark mark = *live_mark(items[first]);
    folders.push_back(SvgImportedFolder{"Group", mark.opacity, mark.blend, true, parent});
    for (std::size_t k = first; k < end; ++k) {
      folder_of[k] = folders.size() - 1;
      if (auto* image = std::get_if<SvgImage>(&items[k].payload)) {
        image->opacity = image->folder->own_opacity, image->blend = image->folder->own_blend;
        image->folder.reset();
      } else {
        SvgGroup& run = std::get<SvgGroup>(items[k].payload);
        if (folders.back().name == "Group" && !run.name.empty()) folders.back().name = run.name;
        // The folder composites the run apart from what is under it, as the group did.
        run.opacity = 1.0f, run.blend = BlendMode::Normal, run.isolate = false;
        run.folder.reset();
      }
    }
  }
  return folder_of;
}

}  // namespace

std::unordered_set<std::uint32_t> svg_folder_marks_gathered(const SvgScene& scene) {
  std::unordered_set<std::uint32_t> out;
  for (const SvgLayerGroup& group : scene.layers)
    for (const auto& [first, end] : folder_runs(group.items)) out.insert(live_mark(group.items[first])->id);
  return out;
}

std::expected<std::vector<SvgImportedLayer>, std::string> svg_scene_layers(SvgScene&& scene, std::uint64_t& next_id,
                                                                          std::vector<SymbolDefinition>* symbols,
                                                                          std::vector<SvgImportedFolder>* folders) {
  std::vector<SvgImportedLayer> out;
  if (symbols)
    for (std::size_t i = 0; i < scene.patterns.size(); ++i) {
      SymbolDefinition symbol;
      symbol.id = kSvgFirstSymbolId + i;
      symbol.name = scene.patterns[i].name;
      for (const SvgItem& item : scene.patterns[i].items) {
        auto node = svg_item_to_vector_node(item, next_id);
        if (!node) return std::unexpected(node.error());
        symbol.roots.push_back(std::move(*node));
      }
      symbols->push_back(std::move(symbol));
    }
  // The scene's folders come first, so their indices stay; without a folder list, a layer
  // in them takes their opacity and visibility.
  if (folders)
    for (SvgSceneFolder& f : scene.folders) folders->push_back(std::move(f));
  std::uint64_t images = 0, runs = 0;
  for (SvgLayerGroup& group : scene.layers) {
    if (!folders) {
      std::optional<std::size_t> f = std::exchange(group.folder, std::nullopt);
      float faded = 1.0f;
      for (std::size_t steps = 0; f && *f < scene.folders.size() && steps < scene.folders.size(); ++steps) {
        faded *= scene.folders[*f].opacity;
        group.visible = group.visible && scene.folders[*f].visible;
        f = scene.folders[*f].parent;
      }
      group.opacity *= faded;
      for (SvgItem& item : group.items)
        if (auto* image = std::get_if<SvgImage>(&item.payload)) image->opacity *= faded;
    }
    const std::optional<std::size_t> home = group.folder;  // the scene folder it lies in
    const bool named = group.name != "Artwork";
    // Folder groups open into their content, in order; a run without them is taken as it is.
    std::vector<SvgItem> flat;
    std::vector<std::vector<SvgItem>> work;
    if (std::ranges::none_of(group.items, [](const SvgItem& item) { return item.kind == SvgItemKind::FolderGroup; })) {
      flat = std::move(group.items);
    } else {
      flat.reserve(group.items.size());
      work.push_back(std::move(group.items));
    }
    std::vector<std::size_t> index{0};
    while (!work.empty()) {
      if (index.back() >= work.back().size()) {
        work.pop_back(), index.pop_back();
        continue;
      }
      SvgItem& item = work.back()[index.back()++];
      if (item.kind == SvgItemKind::FolderGroup) {
        // The folder's opacity and blend mode reach the pictures it holds.
        SvgGroup& folder = std::get<SvgGroup>(item.payload);
        for (SvgItem& child : folder.children) {
          if (auto* image = std::get_if<SvgImage>(&child.payload)) {
            image->opacity *= folder.opacity;
            if (image->blend == BlendMode::Normal) image->blend = folder.blend;
          } else if (auto* inner = std::get_if<SvgGroup>(&child.payload); inner && child.kind == SvgItemKind::FolderGroup) {
            inner->opacity *= folder.opacity;
            if (inner->blend == BlendMode::Normal) inner->blend = folder.blend;
          }
        }
        work.push_back(std::move(folder.children));
        index.push_back(0);
      } else {
        flat.push_back(std::move(item));
      }
    }
    std::vector<std::optional<std::size_t>> folder_of =
        folders ? gather_folders(flat, *folders, home) : std::vector<std::optional<std::size_t>>(flat.size());
    SvgImportedLayer run;
    if (group.shadow) {
      // The shadow's layer under the artwork's; the artwork's layer carries the effect.
      SvgLayerShadow& shadow = *group.shadow;
      SvgImportedLayer layer;
      layer.name = fmt::format("{}'s Drop Shadow", named ? group.name : fmt::format("Vector {}", runs + 1));
      layer.visible = group.visible;
      layer.opacity = shadow.opacity;
      layer.image = std::move(shadow.pixels);
      auto effects = std::make_shared<LayerEffects>();
      EffectShadow effect;
      effect.color = Rgb8{shadow.rgb[0], shadow.rgb[1], shadow.rgb[2]};
      effect.opacity = shadow.opacity;
      // The effect moves by distance at angle: (-distance cos a, distance sin a).
      effect.distance = std::hypot(float(shadow.dx), float(shadow.dy));
      effect.angle = shadow.dx == 0 && shadow.dy == 0
                         ? 0.0f
                         : float(std::atan2(double(shadow.dy), -double(shadow.dx)) * 180.0 / std::numbers::pi);
      effect.size = shadow.deviation / kSigmaPerSize;
      effects->drop_shadows.push_back(effect);
      run.effects = std::move(effects);
      run.effect_layers.push_back(out.size());
      layer.folder = home;
      out.push_back(std::move(layer));
    }
    // The mode of the run being gathered when it is a layer of items that mix in it, and
    // where those items reach.
    BlendMode mixing = BlendMode::Normal;
    std::vector<ItemBox> mixing_boxes;
    std::optional<std::size_t> folder = home;  // the folder of the run being gathered
    const auto close_run = [&] {
      if (run.nodes.empty()) return;
      ++runs;
      run.name = named ? group.name : fmt::format("Vector {}", runs);
      run.visible = group.visible;
      run.opacity = group.opacity, run.blend = mixing != BlendMode::Normal ? mixing : group.blend;
      run.folder = folder;
      out.push_back(std::move(run));
      run = {};
      mixing = BlendMode::Normal;
    };
    // Over pictures or earlier layers, a group that passes its children's modes through is
    // taken apart so that those children reach what is under them.
    // Inside a folder what is under them is the folder's own layers.
    const bool open_group = group.opacity == 1.0f && group.blend == BlendMode::Normal && !group.shadow;
    const auto opens = [&](std::size_t i) { return open_group || folder_of[i]; };
    bool splits = false;
    for (std::size_t i = 0; i < flat.size() && !splits; ++i) splits = opens(i) && mixes_through(flat[i]);
    if (splits) {
      std::vector<SvgItem> split;
      std::vector<std::optional<std::size_t>> split_folder_of;
      split.reserve(flat.size());
      bool below = !out.empty();
      for (std::size_t i = 0; i < flat.size(); ++i) {
        const std::size_t before = split.size();
        if (opens(i) && (below || folder_of[i]) && mixes_through(flat[i])) split_mixing_group(flat[i], split);
        else split.push_back(std::move(flat[i]));
        split_folder_of.resize(split.size(), folder_of[i]);
        below = below || (split.size() > before && split.back().kind == SvgItemKind::Image);
      }
      flat = std::move(split);
      folder_of = std::move(split_folder_of);
    }
    for (std::size_t at = 0; at < flat.size(); ++at) {
      SvgItem& item = flat[at];
      if (const auto in = folder_of[at] ? folder_of[at] : home; in != folder) {
        close_run();
        folder = in;
      }
      if (auto* image = std::get_if<SvgImage>(&item.payload)) {
        close_run();
        ++images;
        SvgImportedLayer layer;
        // A picture of a named layer group takes the layer's name.
        layer.name = named ? group.name : fmt::format("Image {}", images);
        layer.visible = group.visible;
        layer.opacity = image->opacity;
        layer.blend = image->blend;
        layer.folder = folder;
        layer.image = std::move(*image);
        out.push_back(std::move(layer));
        continue;
      }
      // A layer's objects mix only with that layer's own pixels, so one that mixes in a mode
      // over pictures or earlier layers would see nothing under it and draw as Normal. It
      // goes into a layer that mixes in its mode instead, which is the same picture; the
      // next ones in that mode share it while none overlaps another, so a thousand marks
      // over a photograph do not make a thousand layers. Inside a layer group that is itself
      // a group of its own (faded, mixed or shadowed), nothing outside is meant to show
      // through, and they stay.
      BlendMode* mode = item_blend(item);
      BlendMode own_layer = BlendMode::Normal;
      if (mode && *mode != BlendMode::Normal && opens(at) && !out.empty()) own_layer = std::exchange(*mode, BlendMode::Normal);
      std::optional<ItemBox> box;
      if (own_layer != BlendMode::Normal) box = item_reach(item, kIdentityTransform);
      auto node = item_node(item, next_id);
      if (!node) return std::unexpected(node.error());
      if (own_layer != BlendMode::Normal) {
        const bool joins = mixing == own_layer && box && mixing_boxes.size() < kMixingLayerItemsMax &&
                           std::ranges::none_of(mixing_boxes, [&](const ItemBox& b) { return boxes_meet(b, *box); });
        if (!joins) {
          close_run();
          mixing = own_layer;
          mixing_boxes.clear();
        }
        if (box) mixing_boxes.push_back(*box);
        else mixing_boxes.push_back(ItemBox{-INFINITY, -INFINITY, INFINITY, INFINITY});
        run.nodes.push_back(std::move(*node));
        continue;
      }
      if (mixing != BlendMode::Normal) close_run();
      run.nodes.push_back(std::move(*node));
    }
    close_run();
  }
  return out;
}

}  // namespace quoril
