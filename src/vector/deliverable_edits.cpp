#include "vector/deliverable_edits.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace quoril {

namespace {

std::unexpected<std::string> refusal(std::string_view text) { return std::unexpected(std::string(text)); }

std::expected<std::uint64_t, std::string> take_id(Deliverables& d) {
  if (d.next_id == 0 || d.next_id == ~std::uint64_t{0}) return refusal(kDeliverableIdsExhausted);
  return d.next_id++;
}

template <typename List>
auto find_id(List& list, std::uint64_t id) {
  return std::find_if(list.begin(), list.end(), [id](const auto& entry) { return entry.id == id; });
}

struct Apply {
  Deliverables& d;
  const DeliverableContext& context;

  std::expected<void, std::string> operator()(const AddArtboard& e) const {
    ArtboardRect rect{0, 0, float(context.canvas.width), float(context.canvas.height)};
    if (e.from_selection) {
      if (!context.selection_rect) return refusal(context.selection_rect.error());
      rect = *context.selection_rect;
    }
    auto id = take_id(d);
    if (!id) return std::unexpected(id.error());
    d.artboards.push_back(Artboard{*id, fmt::format("Artboard {}", d.artboards.size() + 1), rect});
    d.active = *id;
    return {};
  }
  std::expected<void, std::string> operator()(const UpdateArtboard& e) const {
    auto it = find_id(d.artboards, e.artboard.id);
    if (it == d.artboards.end()) return refusal(kArtboardGone);
    *it = e.artboard;
    return {};
  }
  std::expected<void, std::string> operator()(const DeleteArtboard& e) const {
    std::erase_if(d.artboards, [&](const Artboard& a) { return a.id == e.id; });
    if (d.active == e.id) d.active = d.artboards.empty() ? std::nullopt : std::optional(d.artboards.front().id);
    return {};
  }
  std::expected<void, std::string> operator()(const DuplicateArtboard& e) const {
    auto it = find_id(d.artboards, e.id);
    if (it == d.artboards.end()) return refusal(kArtboardGone);
    Artboard copy = *it;
    auto id = take_id(d);
    if (!id) return std::unexpected(id.error());
    copy.id = *id;
    copy.name = fmt::format("{} copy", copy.name);
    d.artboards.push_back(std::move(copy));
    d.active = *id;
    return {};
  }
  std::expected<void, std::string> operator()(const MoveArtboard& e) const {
    auto it = find_id(d.artboards, e.id);
    if (it == d.artboards.end()) return refusal(kArtboardGone);
    const auto from = static_cast<std::int64_t>(it - d.artboards.begin());
    const std::int64_t step = (e.step > 0) - (e.step < 0);
    const std::int64_t to = std::clamp<std::int64_t>(from + step, 0, std::int64_t(d.artboards.size()) - 1);
    std::swap(d.artboards[std::size_t(from)], d.artboards[std::size_t(to)]);
    return {};
  }
  std::expected<void, std::string> operator()(const PlaceArtboard& e) const {
    if (!e.id) {
      auto id = take_id(d);
      if (!id) return std::unexpected(id.error());
      d.artboards.push_back(Artboard{*id, fmt::format("Artboard {}", d.artboards.size() + 1), e.rect});
      d.active = *id;
      return {};
    }
    auto it = find_id(d.artboards, *e.id);
    if (it == d.artboards.end()) return refusal(kArtboardGone);
    it->rect = e.rect;
    d.active = *e.id;
    return {};
  }
  std::expected<void, std::string> operator()(const SetActiveArtboard& e) const {
    d.active = e.id;
    return {};
  }
  std::expected<void, std::string> operator()(const ShowArtboardOutlines& e) const {
    d.show_outlines = e.shown;
    return {};
  }
  std::expected<void, std::string> operator()(const FitArtboardToSelection& e) const {
    auto it = find_id(d.artboards, e.id);
    if (it == d.artboards.end()) return refusal(kArtboardGone);
    if (!context.selection_rect) return refusal(context.selection_rect.error());
    it->rect = *context.selection_rect;
    return {};
  }
  std::expected<void, std::string> operator()(const AddExportSet& e) const {
    const auto* objects = std::get_if<std::vector<std::uint64_t>>(&e.scope);
    const bool from_selection = objects && objects->empty();
    auto scope = resolve_export_scope(e.scope, context.selected_ids);
    if (!scope) return std::unexpected(scope.error());
    auto id = take_id(d);
    if (!id) return std::unexpected(id.error());
    d.sets.push_back(ExportSet{*id, fmt::format("Asset {}", d.sets.size() + 1), std::move(*scope), 0, 1.0f,
                               from_selection ? context.chosen_layers : std::vector<std::uint64_t>{}});
    return {};
  }
  std::expected<void, std::string> operator()(const UpdateExportSet& e) const {
    auto it = find_id(d.sets, e.set.id);
    if (it == d.sets.end()) return refusal(kExportSetGone);
    *it = e.set;
    return {};
  }
  std::expected<void, std::string> operator()(const DeleteExportSet& e) const {
    std::erase_if(d.sets, [&](const ExportSet& s) { return s.id == e.id; });
    return {};
  }
};

}  // namespace

std::expected<Deliverables, std::string> edit_deliverables(const Deliverables& deliverables, const DeliverableEdit& edit,
                                                           const DeliverableContext& context) {
  Deliverables copy = clone_artboards(deliverables);
  if (auto applied = std::visit(Apply{copy, context}, edit); !applied) return std::unexpected(applied.error());
  if (auto valid = validate_artboards(copy, context.canvas); !valid) return std::unexpected(valid.error());
  return copy;
}

std::expected<ArtboardRect, std::string> artboard_rect_from_bounds(std::span<const ArtboardRect> bounds,
                                                                    CanvasBounds canvas) {
  std::optional<ArtboardRect> u;
  for (const ArtboardRect& b : bounds) {
    if (!std::all_of(b.begin(), b.end(), [](float v) { return std::isfinite(v); }) || !(b[2] > b[0]) || !(b[3] > b[1]))
      continue;
    if (!u) u = b;
    else u = ArtboardRect{std::min((*u)[0], b[0]), std::min((*u)[1], b[1]), std::max((*u)[2], b[2]), std::max((*u)[3], b[3])};
  }
  if (!u) return refusal(kNoSelectedBounds);
  return ArtboardRect{std::max(0.0f, std::floor((*u)[0])), std::max(0.0f, std::floor((*u)[1])),
                      std::min(float(canvas.width), std::ceil((*u)[2])), std::min(float(canvas.height), std::ceil((*u)[3]))};
}

std::expected<ExportScope, std::string> resolve_export_scope(const ExportScope& scope,
                                                             std::span<const std::uint64_t> selected_ids) {
  const auto* objects = std::get_if<std::vector<std::uint64_t>>(&scope);
  if (objects == nullptr || !objects->empty()) return scope;
  if (selected_ids.empty()) return refusal(kNoSelectedObjects);
  return ExportScope{std::vector<std::uint64_t>(selected_ids.begin(), selected_ids.end())};
}

}  // namespace quoril
