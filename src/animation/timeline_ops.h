// Operations over the timeline's data: which cel a layer shows at a frame, the exposure key
// edits that keep cels alive only while some key shows them, inserting and deleting frames
// (every table keyed by frame moves with its frames), frame tags, transform parents and the
// next frame of playback. Plain data in, plain data out; no drawing and no GPU work.
//
// Invariants kept here: a cel belongs to one layer; a cel no key shows is dropped with its
// pixels; no layer keeps an empty exposure list; the frame count stays within
// 1..kMaxTimelineFrames.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "animation/timeline.h"

namespace quoril {

inline constexpr std::size_t kMaxParentChain = 8;

// ---- lookups
// The cel of the layer's greatest exposure key at or before the frame; none before its first
// key or for a layer without keys.
std::optional<std::uint64_t> cel_shown_at_frame(const Timeline& t, std::uint64_t layer_id,
                                                std::uint32_t frame);
// The layer's exposure keys (frame -> cel), or null for a layer without keys.
const ExposureMap* exposures_of_layer(const Timeline& t, std::uint64_t layer_id);
bool layer_has_exposures(const Timeline& t, std::uint64_t layer_id);
// Every layer's exposure keys together.
std::size_t exposure_key_count(const Timeline& t);
// The stored cel's pixels, or null.
CelPixels* find_cel(Timeline& t, std::uint64_t cel_id);
const CelPixels* find_cel(const Timeline& t, std::uint64_t cel_id);
// The layer's transform track when any of its channels holds a key.
const LayerKeyTrack* keyed_track_for_layer(const Timeline& t, std::uint64_t layer_id);
// Ascending distinct frames keyed in channels 0..N'-1 of a track (N' is 4 for 4, 5 for 5,
// else 6): 4 for a camera, 5 for a layer's placement, 6 for all of a layer's channels.
std::vector<std::uint32_t> collect_key_frames(const LayerKeyTrack& track, std::size_t channel_count);
std::vector<std::uint32_t> collect_key_frames(const CameraTrack& track);
// The frames holding a key on any placement channel (offsets, scales, rotation) of the
// layer's track, ascending; the opacity channel does not move the layer.
std::vector<std::uint32_t> transform_key_frames(const Timeline& t, std::uint64_t layer_id);
// The stored pixels of a cel, or null.
const TileGrid* cel_pixels(const Timeline& t, std::uint64_t cel_id);

// ---- key tracks
// The layer's transform track, created empty (pivot at the canvas centre) when missing.
LayerKeyTrack& track_for_layer_mut(Timeline& t, std::uint64_t layer_id);
// Drops the layer's transform track and its pivot.
void remove_layer_track(Timeline& t, std::uint64_t layer_id);
// The keys of the layer's adjustment channel of the type (the first such track), appended
// at the end of the layer's list when missing: the list keeps the order tracks were made in.
KeyChannel& channel_track_mut(Timeline& t, std::uint64_t layer_id, std::uint8_t type);
// Drops adjustment channels without keys, then layers left without channels.
void prune_channel_tracks(Timeline& t);

// ---- exposure edits
// Stores the pixels under a fresh cel id and keys the layer to it at the frame; a cel the key
// replaced is released when no other key shows it. Returns the new id.
std::uint64_t insert_new_cel(Timeline& t, std::uint64_t layer_id, std::uint32_t frame, TileGrid pixels);
// Keys `to` to the cel the layer shows at `from` (nothing when it shows none).
void expose_cel_at_frame(Timeline& t, std::uint64_t layer_id, std::uint32_t from, std::uint32_t to);
// Moves the layer's key exactly at `from` to `to`, replacing a key there.
void move_exposure_key(Timeline& t, std::uint64_t layer_id, std::uint32_t from, std::uint32_t to);
void remove_exposure_key(Timeline& t, std::uint64_t layer_id, std::uint32_t frame);
void release_cel_if_unexposed(Timeline& t, std::uint64_t layer_id, std::uint64_t cel_id);
// Drops the layer's keys and cels (a layer that left the document or holds no drawings).
void remove_layer_exposures(Timeline& t, std::uint64_t layer_id);

// ---- frame structure
// Inserts a frame at min(frame, frame_count): keys, tags and pinned markers at or after it
// move one frame later, so the new frame continues the hold running before it. None (and no
// change) at the frame cap.
std::optional<std::uint32_t> insert_frame_at(Timeline& t, std::uint32_t frame);
void shift_channel_keys_from(KeyChannel& keys, std::uint32_t frame);
// Deletes `count` frames from `first` on, keeping at least one frame: keys, tags and pinned
// markers on them go, later ones move earlier, the playhead follows its frame. A layer whose
// only key is at frame 0 keeps its drawing when frame 0 goes.
void delete_frames_at(Timeline& t, std::uint32_t first, std::uint32_t count);
// Moves frame `from` to position `to` (each below frame_count): every layer's drawing on
// each frame, the tags, keys and pinned markers are carried to their frame's new place.
void move_frame(Timeline& t, std::uint32_t from, std::uint32_t to);

// Tags: colour 1..6 sets the frame's tag, any other value removes it.
void set_frame_tag(Timeline& t, std::uint32_t frame, std::uint8_t colour);
std::optional<std::uint8_t> frame_tag(const Timeline& t, std::uint32_t frame);

// ---- transform parents (a layer's keyed placement applies inside its parent's)
// The layer the layer follows, or none.
std::optional<std::uint64_t> transform_parent_of(const Timeline& t, std::uint64_t layer_id);
// Ancestors nearest first, at most 8, stopping at a repeat or a cycle.
std::vector<std::uint64_t> transform_parent_chain(const Timeline& t, std::uint64_t layer_id);
// Sets (or with none removes) the layer's parent; refuses cycles and chains past 8 layers.
// True when the stored link changed.
bool set_transform_parent(Timeline& t, std::uint64_t layer_id, std::optional<std::uint64_t> parent);
// Clears every link, then sets each (layer, parent) in order; a pair the rules refuse goes.
void replace_parent_links(Timeline& t, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& links);
// Whether setting (or with none clearing) the layer's parent would change the stored link,
// checked on a scratch copy of the links without the layer's own: false for a no-op and for
// a link the rules refuse.
bool transform_parent_settable(const Timeline& t, std::uint64_t layer_id, std::optional<std::uint64_t> parent);
// Every (layer, parent) link in layer id order.
std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted_parent_links(const Timeline& t);

// ---- audio
// Replaces the audio track with the record held to its ranges (or removes it with none).
void set_audio_track(Timeline& t, std::optional<AudioTrack> track);
// The track's values, each edit held to the track's ranges afterwards; false (and no change)
// without a track. The start frame is signed: a negative one starts the sound early.
std::int64_t audio_start_frame(const AudioTrack& track);
bool set_audio_start_frame(Timeline& t, std::int64_t frame);
// Adds the frames to the start, saturating at the 64-bit limits before the range holds it.
bool shift_audio_start(Timeline& t, std::int64_t delta);
bool set_audio_trims(Timeline& t, float trim_start, float trim_end);
bool set_audio_gain(Timeline& t, float gain);
// False when there is no track or it is muted so already.
bool set_audio_muted(Timeline& t, bool muted);

// ---- playback
// The inclusive playback range: the loop range held within the timeline, else every frame.
std::pair<std::uint32_t, std::uint32_t> playback_range(const Timeline& t);
// The frame playback shows next by the playback mode; none (and playing cleared) at the end
// of a play-once range or on a one-frame timeline. Ping-pong turns its direction at the ends.
std::optional<std::uint32_t> next_playback_frame(Timeline& t);

}  // namespace quoril
