// One undoable edit. Each kind holds the complete state of one part of the document from
// before the edit (never a difference to replay), so applying an entry puts that state
// back and yields the entry for the other direction. Entries name layers and folders by
// id, never by pointer. The 16-bit tags name the kinds in memory only; the saved history
// has its own numbering.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document/aids_undo.h"
#include "document/layer_props.h"
#include "document/layer_tree.h"
#include "edit/undo_canvas_shift.h"
#include "edit/undo_payloads.h"

namespace quoril {

struct AdjustmentKind;   // an adjustment with its parameters
struct TabViewState;     // the document tab's view state
struct Timeline;         // the animation timeline with its cels
struct ChannelTrack;  // one keyed parameter channel of a layer
struct ObjectSelection;  // the vector tools' selection record
struct VStrokeSet;       // one layer's recorded brush strokes

struct UndoEntry;

struct AdjustmentParamsEntry {  // tags 0..20: the tag is the adjustment kind number
  std::uint16_t kind_tag = 0;
  SharedRecord<AdjustmentKind> previous;
  std::uint64_t layer_id = 0;
};
struct ViewAidsEntry {  // 21
  static constexpr std::uint16_t kTag = 21;
  AidsUndo aids;
};
struct LayerTilesEntry {  // 22
  static constexpr std::uint16_t kTag = 22;
  std::vector<TileSnapshot> tiles;
  std::optional<std::uint32_t> frame;
  std::uint64_t layer_id = 0;
};
struct PlacedImageContentsEntry {  // 23
  static constexpr std::uint16_t kTag = 23;
  std::vector<TileSnapshot> tiles;
  std::optional<std::uint32_t> frame;
  SharedRecord<PlacedImage> placed_image;
  std::uint64_t layer_id = 0;
};
struct LayerAddedEntry {  // 24
  static constexpr std::uint16_t kTag = 24;
  std::uint64_t index = 0;
  // The added layer's id, so undo removes that layer and not whatever sits at the index.
  std::optional<std::uint64_t> layer_id;
};
struct LayerRemovedEntry {  // 25
  static constexpr std::uint16_t kTag = 25;
  std::unique_ptr<Layer> layer;
  std::uint64_t index = 0;
};
struct LayerMaskTilesEntry {  // 26
  static constexpr std::uint16_t kTag = 26;
  SharedRecord<VectorMask> vector_mask;
  std::vector<TileSnapshot> mask_tiles;
  std::optional<std::vector<TileSnapshot>> painted_tiles;
  std::uint8_t painted_flag = 0;
  std::uint64_t layer_id = 0;
};
struct LayerMaskAddedEntry {  // 27
  static constexpr std::uint16_t kTag = 27;
  std::uint64_t layer_id = 0;
};
struct FolderMaskAddedEntry {  // 28
  static constexpr std::uint16_t kTag = 28;
  std::uint64_t folder_id = 0;
};
struct FolderMaskRemovedEntry {  // 29
  static constexpr std::uint16_t kTag = 29;
  std::vector<TileSnapshot> tiles;
  std::uint64_t folder_id = 0;
  std::uint8_t enabled = 1;
};
struct FolderMaskToggleEntry {  // 30
  static constexpr std::uint16_t kTag = 30;
  std::uint64_t folder_id = 0;
  std::uint8_t enabled = 1;  // before the toggle
};
struct ArtboardsEntry {  // 31
  static constexpr std::uint16_t kTag = 31;
  std::vector<SharedRecord<Artboard>> artboards;
  std::uint64_t next_artboard_id = 1;
  std::vector<SharedRecord<ExportSet>> export_sets;
  std::uint64_t next_export_set_id = 1;
};
struct PaperColorEntry {  // 32
  static constexpr std::uint16_t kTag = 32;
  std::uint32_t color = 0;
};
struct SharedGradientsEntry {  // 33
  static constexpr std::uint16_t kTag = 33;
  std::vector<SharedRecord<SharedGradient>> gradients;
};
struct SymbolDefinitionsEntry {  // 34
  static constexpr std::uint16_t kTag = 34;
  std::vector<SharedRecord<SymbolDefinition>> symbols;
};
struct LayerMaskRemovedEntry {  // 35
  static constexpr std::uint16_t kTag = 35;
  SharedRecord<VectorMask> vector_mask;
  std::vector<TileSnapshot> mask_tiles;
  std::optional<std::vector<TileSnapshot>> painted_tiles;
  std::uint8_t painted_flag = 0;
  std::uint64_t layer_id = 0;
  std::uint8_t mask_enabled = 1;
};
struct SelectionMaskChangeEntry {  // 36
  static constexpr std::uint16_t kTag = 36;
  SelectionDelta delta;
};
struct LayerPropertiesEntry {  // 37
  static constexpr std::uint16_t kTag = 37;
  LayerProps props;
  std::uint64_t layer_id = 0;
};
struct GroupEntry {  // 39
  static constexpr std::uint16_t kTag = 39;
  std::vector<UndoEntry> entries;
};
struct CanvasResizeState {
  SharedRecord<TabViewState> view_state;
  std::vector<Layer> layers;
  std::vector<SelectionChannel> channels;
  std::map<std::uint64_t, LayerMask> folder_masks;
  SharedRecord<Timeline> timeline;
  std::uint64_t active_layer = 0;
  std::uint32_t width = 0, height = 0;
  float resolution = 0;
  std::optional<AidsUndo> aids;  // what puts the drawing aids back where the resize found them
  std::optional<std::vector<Panel>> panels;  // the comic panels where the resize found them, when it moved them
  // The recorded brush strokes where the resize found them, when there were any.
  std::shared_ptr<const std::vector<VStrokeSet>> recorded_strokes;
  // Set when the step only moved the canvas: the stored canvas lies at this place on the one
  // the step is applied to, and the layers and folder masks above hold only the cells that
  // canvas does not show whole (undo_canvas_shift.h); the rest comes back from it.
  std::optional<CanvasShift> shift;
};
struct CanvasResizeEntry {  // 40
  static constexpr std::uint16_t kTag = 40;
  std::unique_ptr<CanvasResizeState> state;
};
struct ResolutionEntry {  // 41
  static constexpr std::uint16_t kTag = 41;
  float resolution = 0;
};
struct LayerStructureEntry {  // 42
  static constexpr std::uint16_t kTag = 42;
  LayerTreeSnapshot snapshot;
};
struct FolderPropertiesEntry {  // 43
  static constexpr std::uint16_t kTag = 43;
  FolderProps props;
};
struct VectorStrokesEntry {  // 44
  static constexpr std::uint16_t kTag = 44;
  std::vector<std::shared_ptr<const VectorNode>> strokes;
  std::uint64_t layer_id = 0;
};
struct VectorLayerRecordEntry {  // 45
  static constexpr std::uint16_t kTag = 45;
  SharedRecord<VectorStrokeContent> record;
  std::uint64_t layer_id = 0;
};
struct GraphicContentEntry {  // 46
  static constexpr std::uint16_t kTag = 46;
  SharedRecord<GraphicContent> content;
  std::uint64_t layer_id = 0;
};
struct LayerFillAndAdjustmentEntry {  // 47
  static constexpr std::uint16_t kTag = 47;
  std::uint64_t layer_id = 0;
  SharedRecord<FillLayerRecord> fill;
  SharedRecord<AdjustmentLayerRecord> adjustment;
};
struct CloneLinkEntry {  // 48
  static constexpr std::uint16_t kTag = 48;
  std::optional<CloneLink> link;
  std::uint64_t layer_id = 0;
};
struct RetainedTransformEntry {  // 49
  static constexpr std::uint16_t kTag = 49;
  std::uint64_t layer_id = 0;
  SharedRecord<RetainedTransform> transform;
};
struct ColorizeLinkEntry {  // 50
  static constexpr std::uint16_t kTag = 50;
  std::uint64_t layer_id = 0;
  SharedRecord<ColorizeLink> link;
};
struct VectorLayerArtworkEntry {  // 51
  static constexpr std::uint16_t kTag = 51;
  std::vector<std::shared_ptr<const VectorNode>> objects;
  SharedRecord<ObjectSelection> selection;
  std::uint64_t layer_id = 0;
};
struct VectorMaskEditEntry {  // 52
  static constexpr std::uint16_t kTag = 52;
  SharedRecord<VectorMask> vector_mask;
  std::vector<TileSnapshot> mask_tiles;
  std::uint64_t layer_id = 0;
  std::uint8_t mask_enabled = 1;
};
struct PanelsEntry {  // 53
  static constexpr std::uint16_t kTag = 53;
  std::vector<Panel> panels;
};
struct TimelineSnapshotEntry {  // 54
  static constexpr std::uint16_t kTag = 54;
  SharedRecord<Timeline> timeline;
  // The step changed the sound alone: every frame looks the same on either side of it.
  bool sound_only = false;
};
struct HeldCelSplitEntry {  // 55
  static constexpr std::uint16_t kTag = 55;
  std::uint64_t layer_id = 0;
  std::uint32_t frame = 0;
  bool already_split = false;
  std::uint8_t next_key = 0;
};
// The document's recorded brush strokes (read from the file and carried to the next save)
// as they were before a change that dropped some of them.
struct RecordedStrokesEntry {  // 57
  static constexpr std::uint16_t kTag = 57;
  std::shared_ptr<const std::vector<VStrokeSet>> strokes;
};
// The keyed parameter channels of one layer from before a keyed settings edit. Applying it
// puts those keys back and leaves the rest of the timeline (cels, exposures, the current
// frame, other layers' keys) as it is now, so undoing on another frame loses no drawing.
struct LayerChannelKeysEntry {  // 58
  static constexpr std::uint16_t kTag = 58;
  std::uint64_t layer_id = 0;
  SharedRecord<std::vector<ChannelTrack>> channels;  // empty: the layer had no keyed channel
};
struct ColorMixingEntry {  // 59
  static constexpr std::uint16_t kTag = 59;
  ColorMixing mixing = ColorMixing::LinearLight;  // what applying the entry sets
};
struct SelectionChannelsEntry {  // 56
  static constexpr std::uint16_t kTag = 56;
  std::optional<std::string> name;  // none: applying removes the channel
  std::vector<std::uint8_t> packed_mask;
  std::uint32_t width = 0, height = 0;
  std::uint64_t list_index = 0;
  std::uint64_t channel_id = 0;
};

using UndoEntryKind =
    std::variant<AdjustmentParamsEntry, ViewAidsEntry, LayerTilesEntry, PlacedImageContentsEntry,
                 LayerAddedEntry, LayerRemovedEntry, LayerMaskTilesEntry, LayerMaskAddedEntry,
                 FolderMaskAddedEntry, FolderMaskRemovedEntry, FolderMaskToggleEntry,
                 ArtboardsEntry, PaperColorEntry, SharedGradientsEntry, SymbolDefinitionsEntry,
                 LayerMaskRemovedEntry, SelectionMaskChangeEntry, LayerPropertiesEntry, GroupEntry,
                 CanvasResizeEntry, ResolutionEntry, LayerStructureEntry, FolderPropertiesEntry,
                 VectorStrokesEntry, VectorLayerRecordEntry, GraphicContentEntry,
                 LayerFillAndAdjustmentEntry, CloneLinkEntry, RetainedTransformEntry,
                 ColorizeLinkEntry, VectorLayerArtworkEntry, VectorMaskEditEntry, PanelsEntry,
                 TimelineSnapshotEntry, HeldCelSplitEntry, SelectionChannelsEntry, RecordedStrokesEntry,
                 LayerChannelKeysEntry, ColorMixingEntry>;

struct UndoEntry {
  UndoEntryKind kind;

  template <typename K>
    requires(!std::same_as<std::remove_cvref_t<K>, UndoEntry>)
  UndoEntry(K k) : kind(std::move(k)) {}
  UndoEntry(UndoEntry&&) noexcept = default;
  UndoEntry& operator=(UndoEntry&&) noexcept = default;

  template <typename K>
  const K* as() const { return std::get_if<K>(&kind); }
  template <typename K>
  K* as() { return std::get_if<K>(&kind); }
};

std::uint16_t undo_entry_tag(const UndoEntry& entry);

// ---- Measures, recursive over groups ---------------------------------------------------

// Heap bytes held, for the history's caps; sums saturate.
std::uint64_t undo_entry_size(const UndoEntry& entry);
bool undo_entry_clears_redo_in_group(const UndoEntry& entry);
std::optional<std::uint32_t> undo_entry_target_frame(const UndoEntry& entry);
bool undo_entry_touches_layer(const UndoEntry& entry, std::uint64_t layer_id);

// ---- Classification -------------------------------------------------------------------

// Undoing or redoing it changes document content (view-aid entries only through rulers or
// guides; an empty group does not).
bool undo_entry_changes_document(const UndoEntry& entry);
bool undo_entry_is_view_aids_only(const UndoEntry& entry);
bool undo_entry_has_view_aids_change(const UndoEntry& entry);
bool undo_entry_touches_channels(const UndoEntry& entry);
// Undoing or redoing it needs the document's recorded brush strokes (UndoApplyContext).
bool undo_entry_touches_recorded_strokes(const UndoEntry& entry);

}  // namespace quoril
