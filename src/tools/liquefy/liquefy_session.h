// A Liquefy stroke over the document: every target layer copied into a canvas-sized working
// buffer at the press, the queued dabs drawn into those buffers, the changed area shown by
// rewriting the layers' tiles without undo, and the release made one undo step holding the
// tiles as they were before the stroke. A cancel puts every touched tile back. Only tiles a
// dab reached are rewritten or recorded.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tiles/tile_store.h"  // GpuTileError
#include "common/pixel_rect.h"
#include "tools/liquefy/liquefy_stroke.h"
#include "tools/transform/live_layer_edit.h"

namespace quoril {

struct DocumentLayers;
struct UndoHistory;
struct TileStore;

struct LiquefyTarget {
  LiveLayerEdit edit;
  std::vector<std::uint8_t> work;  // the layer as the stroke changes it, premultiplied
};

struct LiquefySession {
  LiquefyStroke stroke;
  std::vector<LiquefyTarget> targets;
  std::uint32_t width = 0, height = 0;
  std::optional<PixelRect> changed;  // everything written so far
  std::optional<PixelRect> pending;  // written since the layers were last shown
  std::vector<std::uint8_t> scratch;
};

// Why a press found no session: the tile store's fault, or (without one) too little memory.
struct LiquefyOpenError {
  std::optional<GpuTileError> fault;
};

// Copies each target layer (by id) into its working buffer.
std::expected<LiquefySession, LiquefyOpenError> open_liquefy_session(const DocumentLayers& layers,
                                                                const std::shared_ptr<TileStore>& store,
                                                                std::uint32_t width, std::uint32_t height,
                                                                std::span<const std::uint64_t> targets,
                                                                LiquefyStroke stroke);

// Draws and drains the queued dabs; true when any was drawn.
bool render_liquefy_dabs(LiquefySession& session);

// Rewrites the targets' tiles under the area changed since the last call; the cells rewritten.
std::vector<std::uint64_t> show_liquefy_changes(LiquefySession& session, DocumentLayers& layers,
                                                const std::shared_ptr<TileStore>& store);

enum class LiquefyCommit : std::uint8_t {
  Nothing,        // no dab changed anything: no undo step, the layers as before
  Committed,      // one undo step
  LayerMissing,   // a target layer is gone: the session stays open
  SnapshotFailed  // the tile store failed: the layers it could not record are put back
};

struct LiquefyCommitResult {
  LiquefyCommit outcome = LiquefyCommit::Nothing;
  std::vector<std::uint64_t> cells;  // to composite again
  std::optional<GpuTileError> fault;  // with SnapshotFailed
};

// Ends the stroke (its last dab), draws what is queued and writes it into the layers.
LiquefyCommitResult commit_liquefy_session(LiquefySession& session, DocumentLayers& layers, UndoHistory& history,
                                           const std::shared_ptr<TileStore>& store);

// Puts every touched tile back; the cells to composite again.
std::vector<std::uint64_t> cancel_liquefy_session(const LiquefySession& session, DocumentLayers& layers);

}  // namespace quoril
