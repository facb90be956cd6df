// The New Document dialog: size (presets or typed in one of five units), resolution,
// orientation and background; shows the exact pixel size that will be made, warns about
// very large canvases, and on Create asks for the document with one action.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/rgb8.h"
#include "ui/commands/app_action.h"
#include "ui/dialogs/modal_host.h"

namespace quoril {

class UiContext;

enum class CanvasUnit : std::uint8_t { Px = 0, Pt = 1, Mm = 2, Cm = 3, Inch = 4 };
std::string_view canvas_unit_name(CanvasUnit unit);

struct NewDocumentDialog {
  float width = 2048, height = 2048;
  float dpi = 72;
  Rgb8 background{255, 255, 255};
  CanvasUnit unit = CanvasUnit::Px;
  std::uint8_t mode = 255;  // 0 Illustration, 1 Vector, 2 Animation, 255 none given
  bool transparent = false;
  bool dont_ask_mode_switch = false;
};
// A fresh record for an opener: the defaults with the opener's mode and flag.
NewDocumentDialog new_document_dialog_for(std::uint8_t mode, bool dont_ask_mode_switch);

// What Create asks for (the record of the NewDocument action).
struct CreateDocumentRequest {
  std::optional<Rgb8> background;  // none: transparent
  std::uint32_t width = 0, height = 0;
  float dpi = 72;
  bool dont_ask_mode_switch = false;
  std::uint8_t mode = 255;
  bool operator==(const CreateDocumentRequest&) const = default;
};

// A preset names its group and itself by localisation keys; the size reads the same everywhere.
struct NewDocumentPreset {
  std::string_view group, name, size;
  std::uint32_t width, height;
  float dpi;
};
std::span<const NewDocumentPreset> new_document_presets();
// The menu row: the preset's name in the interface language, then its size.
std::string new_document_preset_label(const NewDocumentPreset& p);

// The one rule for the pixel size: to pixels, rounded half away from zero (NaN → 0),
// clamped to 16..16384, lowest bit cleared.
std::pair<std::uint32_t, std::uint32_t> canvas_pixel_size(const NewDocumentDialog& d);
// Re-expresses both sizes in the new unit so the pixel size stays.
void set_canvas_unit(NewDocumentDialog& d, CanvasUnit unit);
// Portrait when width ≤ height; choosing an orientation swaps the sides when needed.
bool is_portrait(const NewDocumentDialog& d);
void set_orientation(NewDocumentDialog& d, bool portrait);
void apply_preset(NewDocumentDialog& d, const NewDocumentPreset& preset);
// The notes under the readout: the evening/clamping note (px only) and the memory note.
std::optional<std::string> new_document_evening_note(const NewDocumentDialog& d);
std::optional<std::string> new_document_memory_note(const NewDocumentDialog& d);
std::string new_document_heading(const NewDocumentDialog& d);
CreateDocumentRequest create_document_request(const NewDocumentDialog& d);
// The NewDocument action carrying the request.
AppAction create_document_action(const NewDocumentDialog& d);

// The body for one frame; pushes at most one action; Answered on Create, Cancelled on Cancel.
BodyAnswer new_document_dialog(const UiContext& context, NewDocumentDialog& d, float width,
                               std::vector<AppAction>& actions);
// The host: shows the dialog while the record is present and removes it on any end.
void host_new_document_dialog(ModalPresenter& presenter, const UiContext& context,
                              std::optional<NewDocumentDialog>& dialog, std::vector<AppAction>& actions);

}  // namespace quoril
