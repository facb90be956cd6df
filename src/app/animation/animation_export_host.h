// File > Export Animation: the main thread's side of an animation export.
//
// The command asks where through the save panel and inspects the destination (an existing
// file, or an existing numbered family for a PNG folder, is replaced only after the user
// says so). The job then renders one frame of the range per background tick: it makes the
// frame current, composites it on the CPU, resizes it to the output size and offers it to
// the worker's bounded channel without waiting (a GIF's worker learns the palette from every
// frame, then encodes the frames it kept on disk). The progress window shows which frame is written and offers
// Cancel; the end shows the export toast or a notice. Only one animation export runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_parts.h"
#include "io/animation/animation_export.h"
#include "canvas/cpu/onion_frames.h"
#include "tiles/tile_store.h"

namespace quoril {

struct App;
class ActionRoutes;
struct AnimationExportRun;
struct AnimationInputs;
struct DocumentLayers;

// A job exists, or its worker still encodes.
bool animation_export_running(const AnimationPart& app);
// "Exporting frame {} of {}", "Encoding...", or none.
std::optional<std::string> animation_export_progress(const AnimationPart& app);
// Done / total of the current pass, for the progress bar (0 when unknown).
float animation_export_fraction(const AnimationPart& app);
// The frames the animation exports of this process have composited, whole or by the cells
// that changed since the frame before; a frame that repeats the one before is not counted.
std::uint64_t animation_export_composites();

void choose_animation_export_destination(AnimationPart& app, AnimationExportFormat format);
// The panel's answer: the format's extension is added when missing; an existing file (or
// family) waits for the replace confirmation.
void export_animation_to(AnimationPart& app, AnimationExportFormat format, std::filesystem::path chosen);
void start_animation_export(AnimationPart& app, AnimationExportFormat format, std::filesystem::path path);
// One step per background tick; true when the export moved on or ended (a redraw is due).
bool pump_animation_export(App& app);
// Ends the job as cancelled: the worker removes its staging output, the old file stays.
void cancel_animation_export(App& app, std::string_view reason);

// File > Import Animation > Audio: the open panel, then the file is read and decoded (a
// file that does not decode is refused with its reason) and becomes the timeline's audio
// track, its bytes kept in the document; one undo step.
void import_audio_command(DocumentsPart& app);
void import_audio_from(AnimationPart& app, const std::filesystem::path& path);
// Where the audio track's sound comes from: Relink asks for the file's new place, Embed reads
// the linked file into the document, Unembed asks where to write the bytes and links to that
// file. Each change is one undo step; the track's placement and level stay.
void relink_audio_command(DocumentsPart& app);
void relink_audio_to(AnimationPart& app, const std::filesystem::path& path);
void set_audio_embedded(AnimationPart& app, bool embed);
void unembed_audio_to(AnimationPart& app, const std::filesystem::path& path);
// Whether two paths name the same file as written: compared part by part, so doubled or
// trailing separators and "." parts make no difference.
bool same_audio_path(const std::filesystem::path& a, const std::filesystem::path& b);
// The extension the save panel offers for an embedded name: its own, lower-cased, or wav.
std::string embedded_audio_extension(const std::string& name);

// ExportAnimation (the format byte), CancelAnimationExport, LoadAudio and RemoveAudio.
void register_animation_export_routes(App& app, ActionRoutes& routes);

// ---- a frame's layers placed by their keyed transforms on the CPU: each layer the keys
// move is drawn (through its raster mask) where the compositor draws its keyed layer target
// on screen, so the file shows what the canvas showed.

// The straight or premultiplied RGBA8 canvas `source` (width x height) drawn through the
// inverse of `transform`: each pixel centre samples the source bilinearly, nothing outside
// the source picture (the screen's resample pass on the CPU).
std::vector<std::uint8_t> resample_canvas_rgba(std::span<const std::uint8_t> source, std::uint32_t width,
                                               std::uint32_t height, const Affine2x3& transform);

// The layers with every layer that the inputs' keyed transforms move at their current frame
// replaced by its placed pixels (mask applied, then dropped); the others are shared. The
// layers unchanged when the inputs move nothing.
std::expected<DocumentLayers, GpuTileError> layers_placed_by_keys(const DocumentLayers& doc,
                                                                  const std::shared_ptr<TileStore>& store,
                                                                  const AnimationInputs& in, std::uint32_t width,
                                                                  std::uint32_t height);

// The frame the animation export writes: the layers placed by the keys, then flattened with
// the keyed opacities as straight sRGB RGBA8 (as every export flattens). Without inputs the
// document as it stands.
std::expected<std::vector<std::uint8_t>, std::string> composite_animation_frame(const DocumentLayers& doc,
                                                                                const std::shared_ptr<TileStore>& store,
                                                                                const AnimationInputs* in,
                                                                                std::uint32_t width,
                                                                                std::uint32_t height);

}  // namespace quoril
