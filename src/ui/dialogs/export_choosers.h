// The Export As and Import choosers: modal panels where the user picks the export format or
// the kind of file to bring in before the file panel opens. They never act on the document:
// "Export…" and "Import…" push the chosen format's or kind's action; the formats whose
// exporters are not part of this build show greyed with the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/dialogs/export_options.h"
#include "ui/dialogs/modal_host.h"

namespace quoril {

class UiContext;

struct ExportFormatChoice {
  // Shown through tr: a format's own name (no table holds it, so it reads as itself) or
  // the key of a word that is translated.
  std::string_view label;
  ActionTag action;
};
// The formats in button order: PNG, JPEG, PDF, PSD, OpenRaster, CMYK TIFF, SVG.
std::span<const ExportFormatChoice> export_format_choices();
// The kinds in button order: Image, SVG.
std::span<const ExportFormatChoice> import_kind_choices();

struct ExportChooser {
  ExportChooser() = default;
  explicit ExportChooser(std::uint8_t chosen) : format(chosen) {}
  std::uint8_t format = 0;  // an index of export_format_choices
  // The crop, width and watermark rows (shown when set): edited in place.
  ExportOptionsFields* options = nullptr;
  ExportOptionsFacts facts;
};
struct ImportChooser {
  std::uint8_t kind = 0;  // 0 Image, 1 SVG
};

// Which choices can run now (their action has a route).
using ChoiceAvailable = std::function<bool(ActionTag)>;

// "Export…": the chosen format's action. Answered then; Cancelled on Cancel.
BodyAnswer export_chooser_body(const UiContext& context, ExportChooser& chooser, const ChoiceAvailable& available,
                               std::vector<AppAction>& actions);
BodyAnswer import_chooser_body(const UiContext& context, ImportChooser& chooser, const ChoiceAvailable& available,
                               std::vector<AppAction>& actions);
// The hosts: shown while the record is present, removed on any end.
void host_export_chooser(ModalPresenter& presenter, const UiContext& context, std::optional<ExportChooser>& chooser,
                         const ChoiceAvailable& available, std::vector<AppAction>& actions);
void host_import_chooser(ModalPresenter& presenter, const UiContext& context, std::optional<ImportChooser>& chooser,
                         const ChoiceAvailable& available, std::vector<AppAction>& actions);

inline constexpr std::uint64_t kExportChooserModalId = 0x51'6d'6f'64'00'00'00'12ull;
inline constexpr std::uint64_t kImportChooserModalId = 0x51'6d'6f'64'00'00'00'13ull;

}  // namespace quoril
