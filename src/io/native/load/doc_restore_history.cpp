/*
 * Ties a document's undo history to its loading and saving. A census counts how often a layer id
 * occurs among the live layers and the removed layers held by undo and redo steps, and a lookup by
 * id gives a layer only when that count is exactly one. The census is a snapshot, so it has to be
 * built again after layers or history change. Other functions convert between the saved and the
 * live history and find the highest layer id the live one names.
 */
#include "io/native/load/doc_restore_census.h"

#include <algorithm>
#include <type_traits>

#include "edit/saved/saved_history.h"
#include "edit/undo_history.h"

namespace quoril {

void UndoHistoryDeleter::operator()(UndoHistory* history) const { delete history; }

OwnedUndoHistory make_empty_undo_history() { return OwnedUndoHistory(new UndoHistory{}); }

namespace {

void count_id(LayerIdCensus& census, std::uint64_t id) {
  // A new id starts at zero. The count stops at its largest value instead of wrapping, so it
  // cannot come round to one and make a repeated id look unique.
  auto& n = census[id];
  if (n != ~std::uint64_t{0}) ++n;
}

template <class List, class Visit>
void visit_removed(List& list, Visit&& visit) {
  for (auto& entry : list) {
    if (auto removed = entry.template as<LayerRemovedEntry>(); removed && removed->layer) {
      visit(*removed->layer);
    }
  }
}

void note_id(std::optional<std::uint64_t>& best, std::uint64_t id) {
  // The empty optional, not zero, stands for "none yet", so a layer with id 0 still counts as
  // found.
  if (!best || id > *best) best = id;
}

void highest_in_entry(const UndoEntry& entry, std::optional<std::uint64_t>& best) {
  std::visit(
      [&](const auto& e) {
        using E = std::remove_cvref_t<decltype(e)>;
        if constexpr (std::is_same_v<E, GroupEntry>) {
          for (const auto& member : e.entries) highest_in_entry(member, best);
        } else if constexpr (std::is_same_v<E, LayerRemovedEntry>) {
          if (e.layer) note_id(best, e.layer->id);
        } else if constexpr (requires { e.layer_id; }) {
          using Id = std::remove_cvref_t<decltype(e.layer_id)>;
          // Only a plain or optional 64-bit id is read; entry kinds whose layer_id has another
          // type, or that have none, add nothing.
          if constexpr (std::is_same_v<Id, std::uint64_t>) {
            note_id(best, e.layer_id);
          } else if constexpr (std::is_same_v<Id, std::optional<std::uint64_t>>) {
            if (e.layer_id) note_id(best, *e.layer_id);
          }
        }
      },
      entry.kind);
}

}  // namespace

LayerIdCensus build_layer_id_census(const DocumentLayers& doc, const UndoHistory& history) {
  LayerIdCensus census;
  for (const auto& layer : doc.layers) count_id(census, layer.id);
  visit_removed(history.undo, [&](const Layer& l) { count_id(census, l.id); });
  visit_removed(history.redo, [&](const Layer& l) { count_id(census, l.id); });
  return census;
}

bool census_names_one(const LayerIdCensus& census, std::uint64_t id) {
  auto it = census.find(id);
  return it != census.end() && it->second == 1;
}

Layer* find_loaded_layer(DocumentLayers& doc, UndoHistory& history, const LayerIdCensus& census,
                         std::uint64_t id) {
  // An id held both by a live layer and by a removed one in an undo step has count 2 and gives
  // null, rather than whichever layer comes first.
  if (!census_names_one(census, id)) return nullptr;
  for (auto& layer : doc.layers) {
    if (layer.id == id) return &layer;
  }
  for (auto* list : {&history.undo, &history.redo}) {
    for (auto& entry : *list) {
      if (auto removed = entry.as<LayerRemovedEntry>();
          removed && removed->layer && removed->layer->id == id) {
        return removed->layer.get();
      }
    }
  }
  return nullptr;
}

bool is_live_layer_id(const DocumentLayers& doc, std::uint64_t id) {
  return std::any_of(doc.layers.begin(), doc.layers.end(),
                     [&](const Layer& l) { return l.id == id; });
}

void for_each_history_layer(UndoHistory& history, const std::function<void(Layer&)>& visit) {
  visit_removed(history.undo, visit);
  visit_removed(history.redo, visit);
}

void for_each_history_layer(const UndoHistory& history,
                            const std::function<void(const Layer&)>& visit) {
  visit_removed(history.undo, visit);
  visit_removed(history.redo, visit);
}

OwnedUndoHistory convert_saved_history(SavedHistory saved, const std::shared_ptr<TileStore>& store,
                                       std::uint64_t tile_count, bool tiles_are_packed,
                                       std::vector<std::string>& warnings) {
  auto loaded = undo_history_from_saved(std::move(saved), store, tile_count, tiles_are_packed);
  // The conversion always yields a history; a text that comes with it is passed on as a warning
  // and does not stop the load.
  if (loaded.dropped) warnings.push_back(std::move(*loaded.dropped));
  return OwnedUndoHistory(new UndoHistory(std::move(loaded.history)));
}

bool undo_history_is_empty(const UndoHistory& history) {
  return history.undo.empty() && history.redo.empty();
}

void settle_loaded_history(UndoHistory& history) { recount_loaded_history(history); }

std::optional<std::uint64_t> highest_history_layer_id(const UndoHistory& history) {
  std::optional<std::uint64_t> best;
  for (const auto* list : {&history.undo, &history.redo}) {
    for (const auto& entry : *list) highest_in_entry(entry, best);
  }
  return best;
}

std::expected<SavedHistory, GpuTileError> saved_history_of(TileStore& store,
                                                           const UndoHistory& history) {
  return saved_history_from_undo_history(store, history);
}

// The pointers are borrowed from the history, which must outlive them. Undo steps come before redo
// steps.
std::vector<const Layer*> saved_history_layers(const UndoHistory& history) {
  // The removal steps among the saved tails of each list.
  std::vector<const Layer*> out;
  auto collect = [&](const std::vector<UndoEntry>& list) {
    // With 10 steps and a saved tail of 3, i runs from 7 to 9. The subtraction is unsigned, so the
    // tail must not be longer than the list.
    for (std::size_t i = list.size() - saved_tail_length(list); i < list.size(); ++i) {
      if (auto removed = list[i].as<LayerRemovedEntry>(); removed && removed->layer) {
        out.push_back(removed->layer.get());
      }
    }
  };
  collect(history.undo);
  collect(history.redo);
  return out;
}

}  // namespace quoril
