// The Export Animation dialog: the format, every Nth frame, the output size and resampling,
// where the audio goes, and the frames written (the playback range), with a line saying
// what will be written. It keeps nothing of its own: the format is the App's, the options
// are the settings' `anim_export` record (every edit is posted at once), and the range is
// the timeline's playback in- and out-points. Export… posts ExportAnimation with the format,
// which closes the dialog and asks where; Cancel or a dismissal posts CloseAnimationExport.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/app_settings.h"
#include "ui/commands/app_action.h"
#include "ui/dialogs/modal_host.h"

namespace quoril {

class UiContext;

// The format bytes the export actions carry: 0 GIF, 1 MP4, 2 Animated PNG, 3 PNG sequence.
inline constexpr std::uint8_t kExportFormatGif = 0, kExportFormatMp4 = 1, kExportFormatApng = 2,
                              kExportFormatPngSequence = 3;

struct ExportAnimationDialogView {
  AnimationExportSettings options;  // the stored record, or the defaults while it is unset
  std::uint32_t frame_count = 1;
  std::uint32_t fps = 12;
  std::uint32_t in_point = 0;   // 0-based
  std::uint32_t out_point = 0;  // 0-based
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  bool has_audio = false;
  // The size the format writes for a requested size (a format may cap it: GIF's long side);
  // none writes it as asked.
  std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint8_t format, std::uint32_t width,
                                                        std::uint32_t height)>
      written_size;
};
// The Size row's text: the size written, and the size asked for when the format capped it.
std::string export_size_text(std::uint8_t format, const ExportAnimationDialogView& view, std::uint32_t scale_pct);

inline constexpr std::uint64_t kExportAnimationModalId = 0x51'6d'6f'64'00'00'00'41ull;

// "{N} frame{s} at {E} fps, {T} seconds." for the range in..out at `fps`, every `step`th frame.
std::string export_animation_summary(std::uint32_t in_point, std::uint32_t out_point, std::uint32_t fps,
                                     std::uint32_t step);
// The format's plain-language description.
std::string export_format_description(std::uint8_t format);
// The audio choice the dialog shows: a PNG sequence has no container, so Embedded reads as
// a WAV file beside it.
AnimationExportAudio shown_export_audio(std::uint8_t format, AnimationExportAudio stored);
// Whether the Audio row is shown: only for MP4 and PNG sequences of a document with audio.
bool export_audio_row_shown(std::uint8_t format, bool has_audio);
// The output size at `scale_pct` of the canvas (a stored 0 counts as 1 %), each side at
// least 1.
std::pair<std::uint32_t, std::uint32_t> export_output_size(std::uint32_t scale_pct, std::uint32_t width,
                                                           std::uint32_t height);

// The dialog for one frame while `format` is set. Edits of the options and the range go onto
// `actions` as they happen; the chip, Export… and Cancel land in one pending slot (the last
// of the frame wins), which a dismissal replaces by CloseAnimationExport.
void host_export_animation_dialog(ModalPresenter& presenter, UiContext& context, std::uint8_t format,
                                  const ExportAnimationDialogView& view, std::vector<AppAction>& actions);

}  // namespace quoril
