#include "ui/commands/dispatcher.h"

#include "common/assert.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace {

using T = ActionTag;
using TagSet = std::array<bool, kActionCount>;

constexpr TagSet make_set(std::initializer_list<ActionTag> tags) {
  TagSet set{};
  for (ActionTag t : tags) set[static_cast<std::size_t>(t)] = true;
  return set;
}

constexpr bool in(const TagSet& set, ActionTag tag) {
  return set[static_cast<std::size_t>(tag)];
}

constexpr TagSet kCalibrationPass =
    make_set({T::SetPressureCalibrationCurve, T::ResetPressureCalibrationCurve,
              T::ApplyPressureCalibration, T::CancelPressureCalibration});

// While document work runs on a worker: its Cancel, and Quit (which cancels it).
constexpr TagSet kDocumentWorkPass = make_set({T::CancelCanvasPreparation, T::CancelImageExport, T::Quit});

constexpr TagSet kEffectsEditorPass = make_set(
    {T::RestoreLayerEffects, T::ApplyLayerEffects, T::CloseLayerEffects,
     T::FinishLayerPropertyEdit, T::CancelCanvasPreparation});

constexpr TagSet kFilterDialogPass = make_set(
    {T::RestoreLayerEffects, T::ApplyLayerEffects, T::CloseLayerEffects,
     T::FinishLayerPropertyEdit, T::PreviewFilter, T::ApplyFilter, T::CommitFilterPreview});

// Layer-structure and pixel changes that must not land under a stroke or a session.
constexpr TagSet kInteractionDrop = make_set(
    {T::NewLayer, T::AddLayerBelow, T::AddPaperLayer, T::DeleteLayer, T::MergeDown,
     T::MergeVisible, T::RasterizeLayer, T::NewCloneLayer, T::BreakCloneLink,
     T::NewSolidFillLayer, T::NewGradientFillLayer, T::AddAdjustmentLayer,
     T::GroupSelectedLayers, T::NewFolder, T::DeleteFolder, T::UngroupActive, T::MoveLayer,
     T::ReorderLayer, T::MoveFolder, T::VectorGraphicLayer, T::DeleteInside, T::DeleteOutside,
     T::DropLayerOnLayer, T::AddLayerMask, T::AddFolderMask, T::DeleteFolderMask,
     T::MaskSelection, T::VectorMaskFromSelection, T::ApplyLayerMask, T::DeleteLayerMask,
     T::FoldPaperLayer, T::RasterizeText, T::EditTransform, T::FlattenTransform,
     T::RasterizeTextLayer, T::NewVectorLayer, T::RasterizeVectorLayer, T::VectorizeLayer,
     T::ApplyVectorizeTrace});

// A pending file panel or export confirmation: the save flow answers through its own
// result, so only the export confirmation buttons and a preview commit pass.
constexpr TagSet kSaveConfirmationPass =
    make_set({T::CommitFilterPreview, T::ConfirmExport, T::CancelExport, T::FlattenExport});

constexpr TagSet kBookFixedSize = make_set({T::CropToSelection, T::ResizeCanvas});

constexpr TagSet kBookStandalone = make_set(
    {T::NewDocument, T::Open, T::ImportPsd, T::ImportGif, T::ImportImageSequence,
     T::RestoreRecoverySnapshots, T::OpenRecent, T::ActivateDocumentTab, T::DiscardDocumentTab,
     T::SaveAndCloseDocumentTab, T::OpenNewDocumentDialog});

// The open Transform or Mesh Warp session's own buttons, and Undo and Redo (which end an open
// session instead of stepping the history): settling the paint input would commit the session
// they act on. Their routes settle what else is pending themselves.
constexpr TagSet kSessionActions =
    make_set({T::CommitTransform, T::CancelTransform, T::FlipTransformHorizontal, T::FlipTransformVertical,
              T::ToggleTransformAspectLock, T::CommitMeshWarp, T::CancelMeshWarp, T::ResetMeshWarp, T::ResetTransform,
              T::Undo, T::Redo});

// The timelapse recorder's own controls read and change nothing of the document: settling
// the paint input first would wait out a running fill on the main thread, so the fill's
// Cancel could not be pressed until the fill had landed anyway.
constexpr TagSet kRecorderControls =
    make_set({T::StartTimelapse, T::SetTimelapseResolution, T::SetTimelapseQuality,
              T::SetTimelapseInterval, T::SetTimelapseCaptureOption, T::SetTimelapseSpeed,
              T::SetTimelapseCaptureMode, T::SetTimelapseExportRate, T::SetTimelapseTargetLength,
              T::SetTimelapseExportOption, T::SetTimelapseEndCard});

// Actions that change only the view or the interface: while a fill runs they skip settling
// the paint input, which would wait out the fill on the main thread and freeze the window until
// it lands. Otherwise they settle as before, since settling also ends an open stroke or
// transform whose screen mapping the view change would shift. Anything that reads or changes
// the document (guides live in it) stays off this list.
// A refresh that a menu asks for on every frame it is open (the press profile list) reads and
// changes nothing of the document: settling the paint input first would wait out a running
// fill and ask for a redraw of the whole window every frame the menu stays open.
constexpr TagSet kBackgroundRefreshes = make_set({T::ScanPressProfiles});

constexpr TagSet kViewOnlyActions =
    make_set({T::ZoomIn, T::ZoomOut, T::ZoomBy, T::SetZoom, T::FitView, T::ActualPixels, T::RotateCw,
              T::RotateCcw, T::RotateReset, T::SetViewRotation, T::MirrorH, T::MirrorV, T::ToggleGrid,
              T::ToggleRulers, T::ToggleFullscreen, T::ToggleCanvasFocus, T::ShowLeftPanels, T::ShowPanel,
              T::ResetLayout, T::ToggleTheme, T::ApplyWorkspace, T::About, T::OpenShortcuts,
              T::CloseShortcuts, T::OpenCommandPalette});

// Options an open transform session takes: they must reach it, not end it first.
constexpr TagSet kAdjustsOpenSession = make_set({T::SetTransformMode, T::SetTransformField, T::SetMeshWarpDensity});

constexpr TagSet kCommitsPendingEdits =
    make_set({T::SelectAll, T::Deselect, T::InvertSelection, T::ApplyModifySelection});

// The guards in order; false means the action was dropped (or replaced by the guard's own
// work).
bool pass_guards(DispatchHost& host, ActionTag tag) {
  if (host.quit_wait() && tag != T::CancelQuit) return false;
  if (host.pressure_calibration_open() && !in(kCalibrationPass, tag)) return false;
  if (host.document_work_running() && !in(kDocumentWorkPass, tag)) return false;
  if (host.layer_effects_editor_open()) {
    if (!in(kEffectsEditorPass, tag)) return false;
  } else if (host.filter_dialog_open() && !in(kFilterDialogPass, tag)) {
    return false;
  }
  if (host.canvas_interaction() && in(kInteractionDrop, tag)) return false;
  if (host.save_or_export_confirmation_pending() && !in(kSaveConfirmationPass, tag)) {
    return false;
  }
  if (host.book_page_export_running()) {
    if (tag == T::PreviewFilter || tag == T::ApplyFilter) {
      host.commit_filter_preview_and_close_dialog();
      return false;
    }
    if (tag != T::CancelBookExport) return false;
  }
  if (host.book_open()) {
    if (in(kBookFixedSize, tag)) {
      host.show_notice(tr("notice.crop.book.title"), tr("notice.book.fixed_size_text"));
      return false;
    }
    if (in(kBookStandalone, tag)) {
      host.show_notice(tr("open.book_open.title"), tr("notice.book.standalone_text"));
      return false;
    }
    if (tag == T::Save) {
      host.save_book();
      return false;
    }
    if (tag == T::SaveAs) {
      host.choose_book_save_path();
      return false;
    }
    if (tag == T::Close) {
      host.request_book_close();
      return false;
    }
  }
  return true;
}

}  // namespace

void ActionRoutes::add(ActionOwner owner, ActionTag tag, ActionRoute route) {
  QUORIL_ASSERT(action_owner(tag) == owner, "action route registered by a handler that does not own it");
  QUORIL_ASSERT(!routes_[index(tag)], "action route registered twice");
  QUORIL_ASSERT(static_cast<bool>(route), "empty action route");
  routes_[index(tag)] = std::move(route);
  ++counts_[index(tag)];
}

void ActionRoutes::add(ActionOwner owner, std::initializer_list<ActionTag> tags,
                       const ActionRoute& route) {
  for (ActionTag t : tags) add(owner, t, route);
}

std::size_t ActionRoutes::fill_missing(const std::function<ActionRoute(ActionTag)>& make) {
  std::size_t filled = 0;
  for (std::size_t i = 0; i < kActionCount; ++i) {
    if (routes_[i]) continue;
    const auto tag = static_cast<ActionTag>(i);
    add(action_owner(tag), tag, make(tag));
    ++filled;
  }
  return filled;
}

ActionRoute not_available_route(
    ActionTag tag, std::function<void(std::string_view, std::string_view)> show_status) {
  return [tag, show_status = std::move(show_status)](AppAction&&) {
    show_status(tr("cmd.reason.not_available_yet"),
                tr_args("cmd.not_available_text", {{"name", std::string(action_name(tag))}}));
  };
}

void execute_action(ActionDispatcher& dispatcher, AppAction action) {
  DispatchHost& host = *dispatcher.host;
  const ActionTag tag = action.tag;
  if (!pass_guards(host, tag)) return;
  if (in(kAdjustsOpenSession, tag)) host.process_input_keeping_sessions();
  else if (!in(kSessionActions, tag) && !in(kRecorderControls, tag) && !in(kBackgroundRefreshes, tag) &&
           !(in(kViewOnlyActions, tag) && host.fill_running()))
    host.process_paint_input();
  if (tag != T::Undo && tag != T::Redo && !in(kBackgroundRefreshes, tag)) host.commit_pending_selection_state();
  if (in(kCommitsPendingEdits, tag)) host.commit_pending_edits();
  const ActionRoute& route = dispatcher.routes.route(tag);
  if (!route) {
    host.unrouted_action(tag);
    return;
  }
  // The route may dispatch again; copy it so a nested registration change cannot pull it
  // away mid-call.
  ActionRoute run = route;
  run(std::move(action));
}

DrainEnd drain_frame_actions(ActionDispatcher& dispatcher, std::vector<AppAction> actions) {
  DispatchHost& host = *dispatcher.host;
  const bool calibration_at_start = host.pressure_calibration_open();
  for (AppAction& a : actions) {
    const ActionTag tag = a.tag;
    execute_action(dispatcher, std::move(a));
    if (host.tile_fault_recorded()) {
      host.handle_tile_fault();
      return DrainEnd::TileFault;
    }
    if (calibration_at_start &&
        (tag == T::ApplyPressureCalibration || tag == T::CancelPressureCalibration)) {
      return DrainEnd::CalibrationClosed;
    }
  }
  return DrainEnd::Complete;
}

}  // namespace quoril
