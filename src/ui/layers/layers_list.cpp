// The layers list: the rows in the visible part of the scroll area, their decorations, the
// drag sources and drop targets, the inline rename fields, the context menus and the
// refusal message of a folder drop.
//
// Index: shared helpers; rename field; layer row; folder row; context menus; the list.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>

#include "ui/color_panels/unit_slider.h"
#include "ui/gui/choice_lists.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/widgets.h"
#include "document/blend_mode.h"
#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/rename_label.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"
#include "ui/layers/drawing_aids.h"
#include "ui/layers/layer_actions.h"
#include "ui/layers/layer_drag_gesture.h"
#include "ui/layers/layer_list_model.h"
#include "ui/layers/layers_panel.h"

namespace quoril {

namespace {

using T = ActionTag;

// Every drag source and drop target in the list shares this type string; whether a layer or a
// folder is held is told by the payload's kind field.
constexpr const char* kPayloadType = "QUORIL_LAYERS";
// These three keys address values in the context's memory, which outlive a frame: the row cache,
// the posted refusal and the touch gesture.
constexpr std::uint64_t kCacheKey = ui_id("layers.list_cache");
constexpr std::uint64_t kRefusalKey = ui_id("layers.drop_refusal");
constexpr std::uint64_t kGestureKey = ui_id("layers.drag_gesture");
constexpr char32_t kEyeOpen = 0xE220, kEyeClosed = 0xE224, kCaretDown = 0xE136, kCaretRight = 0xE13A,
                   kFolderGlyph = 0xE24A, kMaskGlyph = 0xE744, kRulerGlyph = 0xE6B8, kPathGlyph = 0xE39C;

// ---- Shared helpers -----------------------------------------------------------------------

ImU32 im(Rgba8 c) { return straight_color(c); }
// Replaces the alpha of c rather than combining with it: c.a is not read. The result is
// premultiplied, the form im() takes.
Rgba8 with_alpha(Rgba8 c, std::uint8_t a) { return premultiply(c.r, c.g, c.b, a); }

// The text is stored already translated, and the time is ImGui's clock in seconds, so the age of a
// message is the current ImGui time minus posted.
struct Refusal {
  std::string text;
  double posted = 0;
};

// There is a single slot under kRefusalKey, so a second refusal replaces the first and starts its
// fade from the beginning.
void post_refusal(UiContext& context, std::string_view key) {
  context.memory().set(kRefusalKey, Refusal{std::string(tr(key)), ImGui::GetTime()});
}

// Returns a copy of what is being dragged, or nothing when no drag runs or the drag belongs to
// another part of the interface.
std::optional<LayerDragPayload> held_payload() {
  const ImGuiPayload* p = ImGui::GetDragDropPayload();
  // The size test has to come before the memcpy: the toolkit hands out raw bytes, and a payload of
  // another length would be read past its end or only partly filled.
  if (!p || !p->IsDataType(kPayloadType) || p->DataSize != sizeof(LayerDragPayload)) return std::nullopt;
  LayerDragPayload out;
  std::memcpy(&out, p->Data, sizeof out);
  return out;
}

// Works on the item submitted just before the call. The flag is set on a running drag and left
// alone otherwise, so a row can call this for several of its items with one shared flag.
// SourceNoDisableHover keeps hover queries on the source item working during the drag.
void drag_source(const LayerDragPayload& payload, const std::string& label, bool& dragging) {
  if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoDisableHover)) {
    ImGui::SetDragDropPayload(kPayloadType, &payload, sizeof payload);
    ImGui::TextUnformatted(label.c_str());
    ImGui::EndDragDropSource();
    dragging = true;
  }
}

// The touch as the toolkit sees it in this frame; contact, fingers and cancelling come from
// the platform.
TouchProbe touch_probe(const LayersPanelInput& in) {
  // ImGui delivers the finger as its left mouse button, so press, release and position are read
  // from the mouse state. The position stays empty when ImGui has no valid one, so a consumer has
  // to handle a probe without a place.
  TouchProbe p;
  p.contact = in.touch_contact;
  p.multi_touch = in.touch_fingers > 1;
  p.cancelled = in.touch_cancelled;
  p.pointer_down = ImGui::IsMouseDown(ImGuiMouseButton_Left);
  p.released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
  p.time = ImGui::GetTime();
  if (ImGui::IsMousePosValid()) p.position = std::array<float, 2>{ImGui::GetMousePos().x, ImGui::GetMousePos().y};
  return p;
}

// The long press's drag: a source of no item, held while the finger is down.
void carry_touch_payload(const LayerDragPayload& payload, const std::string& label) {
  // SourceExtern lets the drag begin without an active item under it, which is needed because this
  // runs before any row of the frame has been submitted. step_touch_gesture calls it again in each
  // frame the gesture is dragging.
  if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceExtern)) {
    ImGui::SetDragDropPayload(kPayloadType, &payload, sizeof payload);
    ImGui::TextUnformatted(label.c_str());
    ImGui::EndDragDropSource();
  }
}

// Once per frame before the rows: the long press turns into a drag, is given up, or waits.
void step_touch_gesture(UiContext& context, const LayersPanelInput& in) {
  // The decision is made by layer_drag_step from the stored gesture, the probe and the payload;
  // this function carries it out and stores the next state.
  const LayerDragGesture gesture = context.memory().get_or(kGestureKey, LayerDragGesture{});
  const std::optional<LayerDragPayload> held = held_payload();
  // True only if the toolkit still holds this very layer. A folder payload, or another layer's,
  // does not count as the gesture's own drag.
  const bool payload_held = gesture.kind == LayerDragGesture::Kind::Dragging && held && held->kind == kDragLayer &&
                            held->id == gesture.layer_id;
  const LayerDragStep step = layer_drag_step(gesture, touch_probe(in), payload_held);
  // Nothing to let go of when no gesture and no drag runs: a pinch elsewhere keeps its widget.
  if (step.let_go && (gesture.kind != LayerDragGesture::Kind::Idle || ImGui::GetDragDropPayload())) {
    // Both have to go: the payload, so that no drop target can take it, and the active item, so
    // that the widget under the finger stops holding the press.
    ImGui::ClearDragDrop();
    ImGui::ClearActiveID();
  }
  // The gesture keeps a layer id, not an index, since indexes shift when layers are added, removed
  // or moved. If the layer is gone in the meantime, no payload is submitted.
  if (step.next.kind == LayerDragGesture::Kind::Dragging) {
    const auto index = layer_index_of(*in.layers, step.next.layer_id);
    if (index) carry_touch_payload({kDragLayer, step.next.layer_id}, in.layers->layers[*index].name);
  }
  // A finger held still produces no input, so without this request no frame might run at the
  // moment the hold completes.
  if (step.redraw_in)
    context.repaint().request_after(std::chrono::duration_cast<RepaintScheduler::Duration>(
        std::chrono::duration<double>(*step.redraw_in)));
  // Stored before the rows are drawn, because note_touch_press and the context menu check in
  // layer_row read the state in the same frame.
  context.memory().set(kGestureKey, step.next);
  // A finger moving over the list scrolls it: one that left a row before the hold completed,
  // or one on no control (a press on empty space only holds the window; a slider under the
  // finger keeps the drag).
  const bool on_no_control = !ImGui::IsAnyItemActive() || ImGui::GetActiveID() == ImGui::GetCurrentWindow()->MoveId;
  // In any other state, such as a running drag, the list stays where it is.
  const bool scrolling = step.next.kind == LayerDragGesture::Kind::Abandoned ||
                         (step.next.kind == LayerDragGesture::Kind::Idle && on_no_control);
  // A threshold of 0 lets scrolling follow the finger from its first movement instead of after the
  // usual drag distance. The hover flag is needed because the pressed item is active and would
  // otherwise make the window count as not hovered. A finger moving down by 12 lowers the scroll
  // offset by 12, so the content travels with it.
  if (in.touch_contact && scrolling && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f) &&
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
    ImGui::SetScrollY(ImGui::GetScrollY() - ImGui::GetIO().MouseDelta.y);
}

// A finger going down on a row's thumbnail or name (the last item) starts a pending press.
void note_touch_press(UiContext& context, const LayersPanelInput& in, std::uint64_t layer_id) {
  // The item has to be the active one, that is, the one under the press; a drag already running
  // rules out a new press.
  if (!in.touch_contact || !ImGui::IsItemActive() || ImGui::GetDragDropPayload()) return;
  // An item stays active for the whole press, so this is reached frame after frame. Starting from
  // Idle alone keeps a press that was abandoned for scrolling from being picked up again under the
  // same finger.
  if (context.memory().get_or(kGestureKey, LayerDragGesture{}).kind != LayerDragGesture::Kind::Idle) return;
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  // The place where the finger went down, which can differ from where it is now.
  const ImVec2 down = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
  std::optional<std::array<float, 2>> down_at;
  if (ImGui::IsMousePosValid(&down)) down_at = std::array<float, 2>{down.x, down.y};
  // The last argument is the centre of the item: edges at 40 and 72 give 56. The result may be
  // empty, and the gesture then stays idle.
  if (auto pending = layer_row_touch_press(touch_probe(in), layer_id, ImGui::GetItemID(), down_at,
                                           {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f}))
    context.memory().set(kGestureKey, *pending);
}

// A finger held still on the last item (a folder's name) for the long-press time; until then
// one redraw is asked for when the hold will be complete.
bool long_touch_on_item(UiContext& context, const LayersPanelInput& in) {
  // A second finger, a cancelled touch or a press that belongs to another item ends the wait at
  // once, and no redraw is asked for.
  if (!in.touch_contact || in.touch_fingers > 1 || in.touch_cancelled || !ImGui::IsItemActive()) return false;
  const ImGuiIO& io = ImGui::GetIO();
  const double now = io.MouseDownDuration[ImGuiMouseButton_Left];
  // ImGui reports a negative duration while the button is up.
  if (now < 0) return false;
  // The request covers the time still missing: after 0.2 s of holding, the frame is due
  // kLongPressSeconds minus 0.2 s from now.
  if (now < kLongPressSeconds)
    context.repaint().request_after(std::chrono::duration_cast<RepaintScheduler::Duration>(
        std::chrono::duration<double>(kLongPressSeconds - now)));
  // The durations of the previous and the current frame both go in, with the farthest distance
  // moved since the press. ImGui keeps that distance squared, hence the root: a stored 36 means 6
  // points.
  return long_touch_reached(io.MouseDownDurationPrev[ImGuiMouseButton_Left], now,
                            std::sqrt(io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left]));
}

// The id is passed with its leading ##, so the text after the glyph is hashed into the widget's id
// but not shown. The button is the last item on return, which layer_visibility_toggle_row relies
// on for its hover query.
bool glyph_button(const char* id, char32_t glyph, const RowMetrics& m, const char* hover) {
  const std::string text = icon_utf8(glyph) + id;
  // Style 1 gives a square of button_size; any other style gives a small button sized by its
  // glyph. The rows pick their vertical centring by the same test.
  const bool clicked = m.button_style == 1 ? ImGui::Button(text.c_str(), ImVec2(m.button_size, m.button_size))
                                           : ImGui::SmallButton(text.c_str());
  if (hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
  return clicked;
}

// Measured in the font that is current at the call, so it fits the width budget only if the glyph
// is later drawn in that same font.
float glyph_width(char32_t glyph) { return ImGui::CalcTextSize(icon_utf8(glyph).c_str()).x; }

// A layer's eye, in a horizontal row of its own: whether it was clicked and is hovered.
struct VisibilityToggle {
  bool clicked = false, hovered = false;
};
VisibilityToggle layer_visibility_toggle_row(const Layer& layer, const RowMetrics& m) {
  ImGui::BeginGroup();
  VisibilityToggle out;
  out.clicked = glyph_button("##eye", layer.visible ? kEyeOpen : kEyeClosed, m, std::string(tr("layers.toggle_visibility")).c_str());
  out.hovered = ImGui::IsItemHovered();
  ImGui::EndGroup();
  return out;
}

// Drop feedback over a row: an insertion line, the whole row marked, or a refused outline.
void paint_drop(ImDrawList* dl, const ImVec2& a, const ImVec2& b, float line_left, DropFeedback f, Rgba8 accent,
                Rgba8 text) {
  // The case decides both the shape and the colour: accepted drops use the accent, refused ones
  // the text colour at half strength.
  switch (f) {
    case DropFeedback::LineAbove:
    case DropFeedback::LineBelow:
    case DropFeedback::RefusedAbove:
    case DropFeedback::RefusedBelow: {
      const bool refused = f == DropFeedback::RefusedAbove || f == DropFeedback::RefusedBelow;
      // The two Above cases draw on the row's top edge and the two Below cases on its bottom edge.
      // The line starts at line_left, so it shows the indent of the row it belongs to.
      const float y = (f == DropFeedback::LineAbove || f == DropFeedback::RefusedAbove) ? a.y : b.y;
      const Rgba8 c = refused ? scale_channels(text, 0.5f) : accent;
      dl->AddLine(ImVec2(line_left, y), ImVec2(b.x, y), im(c), 3.0f);
      // The round end marks an accepted position; a refused line goes without it.
      if (!refused) dl->AddCircleFilled(ImVec2(line_left + 2.0f, y), 3.5f, im(accent));
      break;
    }
    case DropFeedback::Into:
      // An alpha of 32 out of 255 is about 13 %, which leaves the row's contents readable under
      // the fill.
      dl->AddRectFilled(a, b, im(with_alpha(accent, 32)), 4.0f);
      dl->AddRect(a, b, im(accent), 4.0f, 0, 2.0f);
      break;
    case DropFeedback::Refused:
      dl->AddRect(a, b, im(scale_channels(text, 0.5f)), 4.0f, 0, 1.5f);
      break;
    case DropFeedback::None:
      break;
  }
}

// A drop target over the row: feedback while a payload hovers, the outcome on release.
void row_drop_target(UiContext& context, const ImVec2& a, const ImVec2& b, float line_left, ImGuiID id,
                     const std::function<DropOutcome(const LayerDragPayload&, std::optional<float>)>& decide,
                     std::vector<AppAction>& actions) {
  // The target is given as a rectangle with an id because a row is made of many items and no
  // single one covers it. The early return is required: EndDragDropTarget may be called only after
  // a Begin that returned true.
  if (!ImGui::BeginDragDropTargetCustom(ImRect(a, b), id)) return;
  // AcceptBeforeDelivery returns the payload while it still hovers, which is what makes feedback
  // possible before the release. The toolkit's own outline is turned off since paint_drop draws
  // one.
  const ImGuiPayload* p = ImGui::AcceptDragDropPayload(
      kPayloadType, ImGuiDragDropFlags_AcceptBeforeDelivery | ImGuiDragDropFlags_AcceptNoDrawDefaultRect);
  if (p && p->DataSize == sizeof(LayerDragPayload)) {
    LayerDragPayload payload;
    std::memcpy(&payload, p->Data, sizeof payload);
    std::optional<float> fraction;
    // The pointer's height in the row, 0 at the top and 1 at the bottom: for a row from 100 to 140
    // and a pointer at 110 it is 0.25. The lower bound of 1 keeps a row without height from
    // dividing by zero.
    if (ImGui::IsMousePosValid()) fraction = (ImGui::GetMousePos().y - a.y) / std::max(b.y - a.y, 1.0f);
    // Called in each frame the payload hovers, not just on release, so decide has to work out the
    // outcome without changing anything.
    DropOutcome out = decide(payload, fraction);
    const UiPalette pal = ui_palette(context);
    paint_drop(ImGui::GetWindowDrawList(), a, b, line_left, out.feedback, pal.accent_color, pal.text_color);
    // True in the frame of the release. An action takes precedence over a refusal, and an outcome
    // with neither leaves no trace.
    if (p->IsDelivery()) {
      if (out.action) actions.push_back(std::move(*out.action));
      else if (out.refusal) post_refusal(context, *out.refusal);
    }
  }
  ImGui::EndDragDropTarget();
}

// ---- Rename field -------------------------------------------------------------------------

struct NameResult {
  bool clicked = false;        // a primary click on the label
  bool right_clicked = false;
  bool editing = false;
  // Set when an edit was committed; empty while typing goes on and after a cancel. While editing
  // is true the click fields stay false, because the label is not submitted then.
  std::optional<std::string> renamed;
};

// The name as a label that turns into a one-line field on a double click; Enter or leaving
// the field commits, an Escape that leaves it cancels.
NameResult inline_rename_field(UiContext& context, std::uint64_t key, const std::string& name, float width,
                               bool semibold) {
  NameResult r;
  // The field gets at least 40 points even where the row leaves less for the label, so there is
  // room to type.
  RenameFieldResult field =
      rename_field(context, key, name, {std::max(width, 40.0f), RenameEscape::DropsOnLeave, 256});
  if (field.editing) {
    r.editing = true;
    r.renamed = std::move(field.renamed);
    return r;
  }
  // A null font means the current one is kept, and the same test guards the pop below. The height
  // is read after the push so that it follows the font in use.
  ImFont* font = semibold ? context.font(FontFamily::Semibold, kTextBody) : nullptr;
  if (font) ImGui::PushFont(font);
  const float h = ImGui::GetFrameHeight();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // ImGui asserts on an invisible button without width, and a crowded row can pass a width of 0,
  // hence the minimum of 1.
  ImGui::InvisibleButton("##name", ImVec2(std::max(width, 1.0f), h));
  // A click counts on release, over the label, with the pointer still inside the drag threshold. A
  // press that turns into a drag of the row therefore does not select it as well.
  r.clicked = ImGui::IsItemDeactivated() && ImGui::IsItemHovered() && !ImGui::IsMouseDragPastThreshold(0);
  r.right_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Right);
  // The first click of the pair has already been reported as a click, so a double click selects
  // first and then renames. The field appears in the next frame, since rename_field has already
  // run in this one.
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0)) begin_rename(context.memory(), key, name);
  // Cuts a long name at the label's width. The last argument intersects with the clip already in
  // force, so the text cannot leave the scroll area either.
  ImGui::GetWindowDrawList()->PushClipRect(at, ImVec2(at.x + width, at.y + h), true);
  // Centred by hand, because the invisible button draws nothing: a height of 20 and a font of 14
  // put the text 3 points down.
  ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, at.y + (h - ImGui::GetFontSize()) / 2.0f),
                                      ImGui::GetColorU32(ImGuiCol_Text), name.c_str());
  ImGui::GetWindowDrawList()->PopClipRect();
  if (font) ImGui::PopFont();
  return r;
}

// ---- Context menus ------------------------------------------------------------------------

void color_label_row(std::optional<std::uint8_t> current, const std::function<void(std::uint8_t)>& clicked) {
  // A null font selects ImGui's default, so the heading looks the same whatever font the caller
  // has pushed.
  ImGui::PushFont(nullptr);
  ImGui::TextDisabled("%s", std::string(tr("layers.color_label")).c_str());
  ImGui::PopFont();
  for (std::uint8_t i = 0; i < color_label_palette.size(); ++i) {
    const ColorLabel& c = color_label_palette[i];
    if (i > 0) ImGui::SameLine();
    // Every swatch uses the same label, so the loop index is what keeps their ids apart.
    ImGui::PushID(i);
    const ImVec4 col(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
    const bool is_current = current && *current == i;
    // The callback receives the plain index, also for the swatch that is already current; turning
    // that into clearing the label is up to the caller. Unlike a menu item, a colour button does
    // not close the popup by itself.
    if (ImGui::ColorButton("##swatch", col, ImGuiColorEditFlags_NoTooltip, ImVec2(16, 16))) {
      clicked(i);
      ImGui::CloseCurrentPopup();
    }
    // The outline lies 1.5 points outside the swatch: one from 100 to 116 is framed from 98.5 to
    // 117.5.
    if (is_current) {
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      ImGui::GetWindowDrawList()->AddRect(ImVec2(a.x - 1.5f, a.y - 1.5f), ImVec2(b.x + 1.5f, b.y + 1.5f),
                                          ImGui::GetColorU32(ImGuiCol_Text), 2.0f, 0, 1.5f);
    }
    if (ImGui::IsItemHovered()) {
      const std::string hover =
          is_current ? tr_args("layers.click_to_clear", {{"name", std::string(c.name)}}) : std::string(c.name);
      ImGui::SetTooltip("%s", hover.c_str());
    }
    ImGui::PopID();
  }
}

// The entries of a menu as the model lists them; a colour label row is drawn by `color_row`.
void menu_entries(const std::vector<LayerMenuEntry>& entries, std::vector<AppAction>& actions,
                  const std::function<void()>& color_row = {}) {
  // Entries are drawn in the model's order. The model also decides wording, enabling and actions,
  // so a change to a menu's contents belongs there.
  for (const LayerMenuEntry& e : entries) {
    switch (e.kind) {
      case LayerMenuEntry::Kind::Title:
        ImGui::TextUnformatted(e.label.c_str());
        break;
      case LayerMenuEntry::Kind::Separator:
        ImGui::Separator();
        break;
      case LayerMenuEntry::Kind::ColorRow:
        // The callback may be empty, as it is for the ruler menu, and the row is then left out.
        if (color_row) color_row();
        break;
      case LayerMenuEntry::Kind::Item: {
        // The presence of a reason is what disables an entry, so there is no separate flag to keep
        // in step with it.
        const bool enabled = !e.disabled_reason;
        const std::string label = icon_label(e.glyph, e.label);
        // The tick appears only for entries marked as toggles. One entry can carry several
        // actions; they are appended in their given order.
        if (ImGui::MenuItem(label.c_str(), nullptr, e.toggle && e.selected, enabled)) {
          actions.insert(actions.end(), e.actions.begin(), e.actions.end());
        }
        // ImGui reports no hover on a disabled item by default; the flag is needed for the reason
        // to show in place of the usual hint.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
          const std::string& hover = enabled ? e.hover : *e.disabled_reason;
          if (!hover.empty()) ImGui::SetTooltip("%s", hover.c_str());
        }
        break;
      }
    }
  }
}

void folder_context_menu(const DocumentLayers& doc, const FolderNode& folder, std::vector<AppAction>& actions) {
  ImGui::TextUnformatted(folder.name.c_str());
  ImGui::Separator();
  // Whether the folder has an entry in folder_masks selects the menu's middle part: adding a mask,
  // or switching and deleting the one it has. Choices are queued as actions, so the document stays
  // the same for the rest of the frame.
  const auto mask = doc.folder_masks.find(folder.id);
  if (mask == doc.folder_masks.end()) {
    if (ImGui::MenuItem(icon_label(kMaskGlyph, tr("layers.add_folder_mask")).c_str()))
      actions.push_back(make_action<T::AddFolderMask>(folder.id));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("layers.mask_this_whole_folder_as_one_ace4")).c_str());
  } else {
    // The wording names what the click will do, so it is the opposite of the mask's present state.
    const char* key = mask->second.enabled ? "layers.disable_folder_mask" : "layers.enable_folder_mask";
    if (ImGui::MenuItem(icon_label(kEyeClosed, tr(key)).c_str()))
      actions.push_back(make_action<T::ToggleFolderMaskEnabled>(folder.id));
    if (ImGui::MenuItem(icon_label(0xE4A8, tr("layers.delete_folder_mask")).c_str()))
      actions.push_back(make_action<T::DeleteFolderMask>(folder.id));
  }
  ImGui::Separator();
  if (ImGui::MenuItem(icon_label(0xE4A6, tr("layers.delete_folder_and_contents")).c_str()))
    actions.push_back(make_action<T::DeleteFolder>(folder.id));
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", std::string(tr("layers.delete_this_folder_and_every_layer_f33d")).c_str());
}

// ---- Rows ---------------------------------------------------------------------------------

struct RowEnv {
  // What the row functions share during a single layers_list call. Apart from the palette and the
  // row height it holds references, so it must not outlive that call.
  UiContext& context;
  const LayersPanelInput& in;
  const DocumentLayers& doc;
  const RowMetrics& m;
  UiPalette pal;
  // Filled in by layers_list before the first row is drawn; every row's centring and its reserved
  // space depend on it.
  float row_height = 0;
  std::vector<AppAction>& actions;
};

// The ruler a layer carries: its glyph in the accent colour (dimmed while hidden), a dot while
// it shows in every layer; a click shows or hides it, a right click opens its menu.
void ruler_badge(RowEnv& env, const Layer& layer, const LayerRulerFlags& flags) {
  // The strength comes from the ruler's flags, and one colour serves both the glyph and its dot.
  const Rgba8 colour = scale_channels(env.pal.accent_color, ruler_badge_strength(flags));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im(colour)));
  const bool clicked = ImGui::SmallButton((icon_utf8(kRulerGlyph) + "##ruler").c_str());
  ImGui::PopStyleColor();
  // Read right after the button, while it is still the last item; the dot is placed 2.5 points
  // inside its top right corner.
  const ImVec2 b = ImGui::GetItemRectMax(), a = ImGui::GetItemRectMin();
  if (flags.all_layers) ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(b.x - 2.5f, a.y + 2.5f), 2.0f, im(colour));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr(ruler_badge_hover_key(flags))).c_str());
  if (clicked) env.actions.push_back(ruler_badge_click(layer.id, flags));
  // Opened and begun in the same id scope, that of the layer's row, so each layer has its own
  // ruler menu.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("##ruler_menu");
  if (ImGui::BeginPopup("##ruler_menu")) {
    const DocumentLayers& doc = env.doc;
    // Falls back to 0 when the active index is out of range. The id is then used to look up
    // whether the active layer has a ruler of its own.
    const std::uint64_t active_id = doc.active_layer < doc.layers.size() ? doc.layers[doc.active_layer].id : 0;
    menu_entries(ruler_menu_entries(flags.all_layers, layer.id, active_id, ruler_of(env.in.rulers, active_id).has_value()),
                 env.actions);
    ImGui::EndPopup();
  }
  ImGui::SameLine();
}

// The vector mask: a square button showing the path glyph, selected while its points are
// being edited; greyed on a locked layer.
void vector_mask_button(RowEnv& env, const Layer& layer, std::uint64_t index, bool active, const RowMetrics& m) {
  // The panel's editing flag belongs to the active layer, so the buttons of other layers are not
  // shown as selected.
  const bool editing = active && env.in.vector_mask_editing;
  const bool enabled = !layer.locked;
  const float side = m.thumb_size;
  // Remembered before the selectable moves the cursor, because the glyph is painted over it
  // afterwards.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Selectable("##vector_mask", editing, 0, ImVec2(side, side));
  ImGui::EndDisabled();
  const std::string glyph = icon_utf8(kPathGlyph);
  ImFont* font = ImGui::GetFont();
  // The glyph takes 58 % of the button: a side of 32 gives a size of 18.56. It is measured at that
  // size, which the centring below needs.
  const float size = 0.58f * side;
  const ImVec2 text = font->CalcTextSizeA(size, FLT_MAX, 0.0f, glyph.c_str());
  // Editing wins over the locked state, and the weak colour is used for a locked layer that is not
  // being edited.
  const Rgba8 colour = editing ? env.pal.accent_color : enabled ? env.pal.text_color : env.pal.text_weak_color;
  ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(at.x + (side - text.x) / 2, at.y + (side - text.y) / 2), im(colour),
                                      glyph.c_str());
  // The flag keeps the hint available on a locked layer, where the button is disabled.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", std::string(tr(vector_mask_hover_key(layer, editing))).c_str());
  if (clicked && enabled)
    for (AppAction& a : vector_mask_click(index, active)) env.actions.push_back(std::move(a));
  ImGui::SameLine();
}

// For a layer row, row.id is the index into doc.layers, while for a folder row it is the folder's
// id. Selection, visibility and rename actions carry the index; drag payloads and the effects
// editor carry layer.id. The contents are laid out from left to right in a group, then the
// decorations and the drop target follow over the whole rectangle.
void layer_row(RowEnv& env, const PanelRow& row) {
  const DocumentLayers& doc = env.doc;
  const std::uint64_t index = row.id;
  const Layer& layer = doc.layers[index];
  const RowMetrics& m = env.m;
  const ImGuiStyle& style = ImGui::GetStyle();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // ImGui ids take an int, so the 64-bit layer id is pushed in two parts, bits 0 to 30 and then
  // bits 31 to 62. Using the id and not the index keeps an open popup with its layer when the
  // order changes.
  ImGui::PushID(static_cast<int>(layer.id & 0x7fffffff));
  ImGui::PushID(static_cast<int>(layer.id >> 31));

  // While the highlight is hidden, both the active and the checked look are suppressed, although
  // the document's selection is untouched.
  const bool active = index == doc.active_layer && !env.in.active_hidden;
  // The binary search requires selected_layers to be sorted in ascending order; in an unsorted
  // list it could miss checked rows.
  const bool checked =
      !env.in.active_hidden && std::binary_search(doc.selected_layers.begin(), doc.selected_layers.end(), index);
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 bottom_right(top_left.x + width, top_left.y + env.row_height);
  const float mid_y = (top_left.y + bottom_right.y) / 2.0f;

  // Frame fill before the contents.
  if (active) dl->AddRectFilled(top_left, bottom_right, im(env.pal.widget_open_color), 4.0f);
  else if (checked) dl->AddRectFilled(top_left, bottom_right, im(scale_channels(env.pal.widget_open_color, 140.0f / 255.0f)), 4.0f);

  // Width budget and indent.
  const std::vector<char32_t> badges = layer_badge_glyphs(layer);
  // Widths are gathered before anything is laid out, because the indent, the first thing applied,
  // depends on how much room is left for the name.
  std::vector<float> badge_widths;
  for (char32_t g : badges) badge_widths.push_back(glyph_width(g));
  const bool fx = layer_shows_fx(layer);
  const float fx_text = ImGui::CalcTextSize("fx").x;
  RowBudgetInput budget;
  budget.available = width - 4.0f;
  budget.item_spacing = style.ItemSpacing.x;
  budget.button_padding = style.FramePadding.x;
  budget.checkbox_width = ImGui::GetFrameHeight();
  // Glyph widths can differ, so the eye is measured in the state that will be drawn.
  budget.eye_glyph_width = glyph_width(layer.visible ? kEyeOpen : kEyeClosed);
  // A width of 0 stands for an absent mask glyph; the ruler below uses the same convention.
  budget.mask_glyph_width = layer.mask ? glyph_width(kMaskGlyph) : 0.0f;
  const std::optional<LayerRulerFlags> ruler = ruler_of(env.in.rulers, layer.id);
  budget.ruler_glyph_width = ruler ? glyph_width(kRulerGlyph) : 0.0f;
  budget.badge_reserve = badge_reserve_width(badge_widths, fx_text, fx, style.ItemSpacing.x, style.FramePadding.x);
  budget.metrics = m;
  // The room for the name is worked out first and handed to layer_row_indent, so the indent can
  // take account of it as well as of the depth.
  const float name_room = layer_name_room(budget);
  const float indent = layer_row_indent(row.depth, m.indent, name_room);
  // Snapped to 1/32 of a point: 10.3 becomes 330 / 32 = 10.3125. The rounded value is reused for
  // the tree connector and the drop line, so that they agree with the contents.
  const float applied = row.depth > 0 ? std::round(indent * 32.0f) / 32.0f : 0.0f;

  // Contents, each vertically centred in the row.
  ImGui::SetCursorScreenPos(ImVec2(top_left.x + 2.0f + applied, top_left.y));
  // The lambda below keeps the cursor's x and sets y from the row's top: an item of 32 in a row of
  // 42 starts 5 points down. Since y is absolute, the height of the previous item has no
  // influence, but the call has to follow SameLine.
  ImGui::BeginGroup();
  auto centred = [&](float h) {
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top_left.y + (env.row_height - h) / 2.0f));
  };

  // Visibility toggle.
  centred(m.button_style == 1 ? m.button_size : ImGui::GetFrameHeight());
  // The click only queues an action, so the eye keeps its present state for the rest of this
  // frame.
  if (layer_visibility_toggle_row(layer, m).clicked) env.actions.push_back(make_action<T::ToggleLayerVisibility>(index));
  ImGui::SameLine();
  if (ruler) {
    centred(ImGui::GetFontSize());
    ruler_badge(env, layer, *ruler);
  }

  // Checkbox.
  centred(m.button_style == 1 && 0.7f * m.button_size > ImGui::GetFontSize() ? 0.7f * m.button_size
                                                                              : ImGui::GetFrameHeight());
  // A local copy for the checkbox to flip; the tick itself changes once the document's selection
  // does.
  bool box = checked;
  // Square glyph rows draw the box at 0.7 of their button size so it sits with the eye.
  const bool small_box = m.button_style == 1 && 0.7f * m.button_size > ImGui::GetFontSize();
  // Frame height is font size plus twice the vertical padding. With a button of 30 and a font of
  // 14 the target is 21, so the padding is (21 - 14) / 2 = 3.5. With a button of 18 the target of
  // 12.6 is below the font size, and the normal padding stays.
  if (small_box)
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(style.FramePadding.x, (0.7f * m.button_size - ImGui::GetFontSize()) / 2.0f));
  const bool box_changed = ImGui::Checkbox("##checked", &box);
  if (small_box) ImGui::PopStyleVar();
  // The same action is sent for ticking and for unticking.
  if (box_changed) env.actions.push_back(make_action<T::AddLayerToSelection>(index));
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", std::string(tr("layers.select_layer_checked_layers_move_transform_290a")).c_str());
  ImGui::SameLine();

  // Thumbnail.
  bool dragging = false;
  centred(m.thumb_size);
  const ImVec2 ta = ImGui::GetCursorScreenPos();
  const ImVec2 tb(ta.x + m.thumb_size, ta.y + m.thumb_size);
  // The button is submitted first and draws nothing; the chequerboard, picture and frame are then
  // painted over its rectangle through the draw list.
  ImGui::InvisibleButton("##thumb", ImVec2(m.thumb_size, m.thumb_size));
  // Saved now, because hover and release queries refer to the last item. The click is judged
  // further down, after the picture is drawn.
  const bool thumb_released = ImGui::IsItemDeactivated() && ImGui::IsItemHovered();
  const bool thumb_right = ImGui::IsItemClicked(ImGuiMouseButton_Right);
  // A finger picks a row up only after a still hold; a mouse or a pen as soon as it moves.
  if (index != 0 && env.in.touch_contact) note_touch_press(env.context, env.in, layer.id);
  else if (index != 0) drag_source({kDragLayer, layer.id}, layer.name, dragging);
  // The light ground of a chequerboard that shows through transparent parts of the picture.
  dl->AddRectFilled(ta, tb, IM_COL32(120, 120, 120, 255), 2.0f);
  for (float y = 0; y < m.thumb_size; y += 5.0f) {
    for (float x = 0; x < m.thumb_size; x += 5.0f) {
      // Cells whose column and row add up to an odd number keep the light ground: (1, 0) is
      // skipped, (0, 0) and (1, 1) are painted dark.
      if ((static_cast<int>(x / 5) + static_cast<int>(y / 5)) % 2 != 0) continue;
      // The last cells are cut at the edge: with a side of 32 the seventh column runs from 30 to
      // 32 instead of to 35.
      dl->AddRectFilled(ImVec2(ta.x + x, ta.y + y), ImVec2(std::min(ta.x + x + 5, tb.x), std::min(ta.y + y + 5, tb.y)),
                        IM_COL32(78, 78, 78, 255));
    }
  }
  // Without a callback, or with a missing or empty picture, the chequerboard stays as the
  // placeholder.
  if (env.in.thumbnail) {
    const LayerThumb t = env.in.thumbnail(layer.id);
    if (t.texture && t.width > 0 && t.height > 0) {
      // The smaller ratio fits the whole picture while keeping its proportions: 200 by 100 in a
      // side of 32 gives 0.16, so 32 by 16, placed 8 points down.
      const float s = std::min(m.thumb_size / t.width, m.thumb_size / t.height);
      const float w = t.width * s, h = t.height * s;
      const ImVec2 a(ta.x + (m.thumb_size - w) / 2, ta.y + (m.thumb_size - h) / 2);
      dl->AddImage(t.texture, a, ImVec2(a.x + w, a.y + h));
    }
  }
  dl->AddRect(ta, tb, im(scale_channels(env.pal.text_color, 0.3f)), 2.0f);
  if (thumb_released && !ImGui::IsMouseDragPastThreshold(0)) {
    // A touch drag starts from holding still, so its release can lie within the drag threshold.
    // Checking for this layer in the payload keeps such a release from counting as a click too.
    const std::optional<LayerDragPayload> held = held_payload();
    if (!(held && held->kind == kDragLayer && held->id == layer.id))
      env.actions.push_back(layer_click_action(index, ImGui::GetIO().KeyCtrl || ImGui::GetIO().KeySuper, ImGui::GetIO().KeyShift));
  }
  ImGui::SameLine();

  // Layer mask badge.
  if (layer.mask) {
    centred(m.thumb_size);
    // Computed once and used for both looks of the badge, the accent frame around a picture and
    // the pressed colour of the button.
    const bool editing = editing_layer_mask(layer, active, env.in.mask_editing);
    const std::string hover = std::string(tr(mask_badge_hover_key(layer, active, env.in.mask_editing)));
    // A missing callback yields an empty thumbnail, which leads to the glyph button below.
    const LayerThumb t = env.in.mask_thumbnail ? env.in.mask_thumbnail(layer.id) : LayerThumb{};
    const ImVec2 ma = ImGui::GetCursorScreenPos();
    bool clicked = false;
    if (t.texture) {
      clicked = ImGui::InvisibleButton("##mask", ImVec2(m.thumb_size, m.thumb_size));
      // The button is submitted even if the picture has no size, so the mask can still be clicked;
      // this test just avoids dividing by zero.
      if (t.width > 0 && t.height > 0) {
        const float s = std::min(m.thumb_size / t.width, m.thumb_size / t.height);
        const float w = t.width * s, h = t.height * s;
        const ImVec2 a(ma.x + (m.thumb_size - w) / 2, ma.y + (m.thumb_size - h) / 2);
        // A disabled mask is drawn at 89 out of 255 in every channel including alpha, about 35 %
        // of its strength.
        dl->AddImage(t.texture, a, ImVec2(a.x + w, a.y + h), ImVec2(0, 0), ImVec2(1, 1),
                     layer.mask->enabled ? IM_COL32_WHITE : IM_COL32(89, 89, 89, 89));
      }
      const ImVec2 mb(ma.x + m.thumb_size, ma.y + m.thumb_size);
      if (editing) dl->AddRect(ma, mb, im(env.pal.accent_color), 2.0f, 0, 1.5f);
      else dl->AddRect(ma, mb, im(scale_channels(env.pal.text_color, 0.3f)), 2.0f);
    } else {
      if (editing) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
      clicked = ImGui::Button((icon_utf8(kMaskGlyph) + "##mask").c_str(), ImVec2(m.thumb_size, m.thumb_size));
      if (editing) ImGui::PopStyleColor();
      // With no picture to dim, a disabled mask is shown by a stroke from the lower left to the
      // upper right corner.
      if (!layer.mask->enabled)
        dl->AddLine(ImVec2(ma.x + 4, ma.y + m.thumb_size - 4), ImVec2(ma.x + m.thumb_size - 4, ma.y + 4),
                    im(scale_channels(env.pal.text_color, 0.6f)), 1.5f);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover.c_str());
    // One click can yield several actions, and they are queued in the order returned.
    if (clicked)
      for (AppAction& a : mask_badge_click(index, active, env.in.mask_editing)) env.actions.push_back(std::move(a));
    ImGui::SameLine();
  }

  if (layer.vector_mask) {
    // Centred by the thumbnail size because the button is a square of that side.
    centred(m.thumb_size);
    vector_mask_button(env, layer, index, active, m);
  }

  // Name, then the badges at the right end.
  const float badge_pad = budget.badge_reserve > 0 ? 4.0f : 0.0f;
  // The room left after the cells before it, less the reserve for the badges: 180 - 40 - 4 = 136.
  // It can reach 0 in a narrow panel, which inline_rename_field copes with.
  const float name_w = std::max(ImGui::GetContentRegionAvail().x - budget.badge_reserve - badge_pad, 0.0f);
  centred(ImGui::GetFrameHeight());
  // The key mixes a prefix with the layer id, so each layer has its own edit state, and a folder
  // with the same number, using another prefix, does not share it. The active layer's name is set
  // in semibold.
  const NameResult name = inline_rename_field(env.context, ui_id("layer_name") ^ layer.id, layer.name, name_w, active);
  if (name.renamed)
    env.actions.push_back(make_action<T::RenameLayer>(RecordPayload::of(RenameRequest{index, *name.renamed})));
  if (name.clicked)
    env.actions.push_back(layer_click_action(index, ImGui::GetIO().KeyCtrl || ImGui::GetIO().KeySuper, ImGui::GetIO().KeyShift));
  // Index 0 gets neither a touch press nor a drag source, here as on the thumbnail, so that layer
  // cannot be picked up. During an edit the last item is the text field, where a drag has to
  // select text instead.
  if (!name.editing && index != 0 && env.in.touch_contact) note_touch_press(env.context, env.in, layer.id);
  else if (!name.editing && index != 0) drag_source({kDragLayer, layer.id}, layer.name, dragging);
  const bool name_right = name.right_clicked;
  bool badges_right = false;
  if (!badges.empty() || fx) {
    // Adds back the 4 points that name_w left out, so the badges end at the row's right edge.
    ImGui::SameLine(0, style.ItemSpacing.x + badge_pad);
    ImGui::BeginGroup();
    // Badges and "fx" are drawn in the text colour at 55 %.
    const Rgba8 weak = scale_channels(env.pal.text_color, 0.55f);
    const ImVec4 badge_color = ImGui::ColorConvertU32ToFloat4(im(weak));
    for (char32_t g : badges) {
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(badge_color, "%s", icon_utf8(g).c_str());
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr(layer_badge_hover_key(g))).c_str());
      ImGui::SameLine();
    }
    bool fx_hovered = false;
    if (fx) {
      centred(ImGui::GetFrameHeight());
      // A locked layer's effects stay as they are until it is unlocked.
      ImGui::BeginDisabled(layer.locked);
      // The locked test is repeated here so that queuing the action does not rest on the disabled
      // state alone.
      if (ImGui::SmallButton("fx") && !layer.locked)
        env.actions.push_back(make_action<T::OpenLayerEffectsEditor>(layer.id));
      ImGui::EndDisabled();
      // Queried while the fx button is still the last item; after EndGroup the whole group takes
      // that place.
      fx_hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
      if (fx_hovered)
        ImGui::SetTooltip("%s", std::string(tr(layer.locked ? "layers.unlock_this_layer_before_editing_its_3695"
                                                            : "layers.edit_this_layer_s_live_effects"))
                                    .c_str());
    }
    ImGui::EndGroup();
    // The group counts as one item after EndGroup, so a right click on any badge in it, or on fx,
    // opens the layer menu.
    badges_right = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    // A click on the badges selects like one on the thumbnail; the fx button opens the editor instead.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && !fx_hovered)
      env.actions.push_back(
          layer_click_action(index, ImGui::GetIO().KeyCtrl || ImGui::GetIO().KeySuper, ImGui::GetIO().KeyShift));
  }
  ImGui::EndGroup();

  // The context menu, not while a drag is under way.
  const bool gesture_idle =
      env.context.memory().get_or(kGestureKey, LayerDragGesture{}).kind == LayerDragGesture::Kind::Idle;
  // Clicks from the three places are collected first and the popup is opened here, since OpenPopup
  // and BeginPopup must run in the same id scope to find each other.
  if ((thumb_right || name_right || badges_right) && gesture_idle && !ImGui::GetDragDropPayload())
    ImGui::OpenPopup("##layer_menu");
  if (ImGui::BeginPopup("##layer_menu")) {
    if (index < doc.layers.size()) {
      // Copied so that a click can be compared with the label as it was when the menu was drawn.
      // The nested lambdas run inside menu_entries, so the locals they capture by reference are
      // still alive.
      const std::optional<std::uint8_t> label = doc.layers[index].color_label;
      menu_entries(layer_context_entries(doc, index, env.in.state_word), env.actions, [&] {
        color_label_row(label, [&](std::uint8_t i) { env.actions.push_back(color_label_action(index, label, i)); });
      });
    }
    ImGui::EndPopup();
  }

  // Decorations outside the contents.
  const Rgba8 accent = env.pal.accent_color;
  // A bar of 3 points at the left edge marks the active layer in addition to the fill.
  if (active)
    dl->AddRectFilled(ImVec2(top_left.x, top_left.y + 3), ImVec2(top_left.x + 3, bottom_right.y - 3), im(accent), 2.0f);
  // An index outside the eight labels draws nothing, which also keeps the palette access in range.
  if (layer.color_label && *layer.color_label < 8) {
    const ColorLabel& c = color_label_palette[*layer.color_label];
    // Moves over for the accent bar: on an active row the label covers 4 to 7 points from the
    // left, elsewhere 0 to 3.
    const float x = top_left.x + (active ? 4.0f : 0.0f);
    dl->AddRectFilled(ImVec2(x, top_left.y + 2), ImVec2(x + 3, bottom_right.y - 2), IM_COL32(c.r, c.g, c.b, 255), 2.0f);
  }
  if (row.depth > 0) {
    const TreeConnector tc = tree_connector(applied, m.indent);
    const ImU32 col = im(scale_channels(accent, 200.0f / 255.0f));
    const float x = top_left.x + tc.x;
    // Runs 3 points past the row at both ends, so the lines of neighbouring rows bridge the
    // spacing between them.
    dl->AddLine(ImVec2(x, top_left.y - 3), ImVec2(x, bottom_right.y + 3), col, 2.0f);
    dl->AddLine(ImVec2(x, mid_y), ImVec2(x + tc.stub, mid_y), col, 2.0f);
  }
  // A drag started by a long press has no item in this row as its source, so the flag is still
  // false; the payload tells that this row is the one being carried.
  if (const auto held = held_payload(); held && held->kind == kDragLayer && held->id == layer.id) dragging = true;
  if (dragging) dl->AddRect(top_left, bottom_right, im(accent), 4.0f, 0, 1.5f);

  // Covers the full rectangle, so a drop works over the buttons and thumbnails too. The index, the
  // payload and the pointer's height together decide the outcome.
  row_drop_target(
      env.context, top_left, bottom_right, top_left.x + applied, ImGui::GetID("##drop"),
      [&](const LayerDragPayload& p, std::optional<float> f) { return layer_row_drop(doc, p, index, f); }, env.actions);

  // Goes back to the corner and reserves exactly one row of space, whatever the contents took up.
  // The list clipper computes positions from a uniform height, so a taller or shorter row would
  // shift everything after it.
  ImGui::SetCursorScreenPos(top_left);
  ImGui::Dummy(ImVec2(width, env.row_height));
  ImGui::PopID();
  ImGui::PopID();
}

// Here row.id is the folder's id, so the folder has to be looked up first. The layout follows the
// pattern of layer_row: fill, grouped contents, popup, drop target, reserved space.
void folder_row(RowEnv& env, const PanelRow& row) {
  const DocumentLayers& doc = env.doc;
  const FolderNode* folder = find_folder(doc, row.id);
  if (!folder) return;
  const RowMetrics& m = env.m;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The extra string keeps the ids apart from those of a layer whose number is the same.
  ImGui::PushID(static_cast<int>(folder->id & 0x7fffffff));
  ImGui::PushID("folder");
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 bottom_right(top_left.x + width, top_left.y + env.row_height);
  const Rgba8 accent = env.pal.accent_color;

  // The outlined folder is the one delete_target_folder names. When there is none, the comparison
  // with an empty optional is false, and the row can still get the fainter fill for holding the
  // active layer.
  const std::optional<std::uint64_t> active_folder = delete_target_folder(doc);
  if (active_folder == folder->id) {
    dl->AddRectFilled(top_left, bottom_right, im(with_alpha(accent, 46)), 3.0f);
    dl->AddRect(top_left, bottom_right, im(accent), 3.0f, 0, 1.5f);
  } else if (row.holds_active) {
    dl->AddRectFilled(top_left, bottom_right, im(with_alpha(accent, 18)), 3.0f);
  }
  if (folder->color_label && *folder->color_label < 8) {
    const ColorLabel& c = color_label_palette[*folder->color_label];
    dl->AddRectFilled(ImVec2(top_left.x, top_left.y + 2), ImVec2(top_left.x + 3, bottom_right.y - 2),
                      IM_COL32(c.r, c.g, c.b, 255), 2.0f);
  }

  // The folder's indent follows from the depth alone, with the same rounding to 1/32 as for
  // layers: depth 2 at 14 points gives 28.
  const float indent = row.depth > 0 ? std::round(row.depth * m.indent * 32.0f) / 32.0f : 0.0f;
  const float h = m.button_style == 1 ? m.button_size : ImGui::GetFrameHeight();
  ImGui::SetCursorScreenPos(ImVec2(top_left.x + 2.0f + indent, top_left.y + (env.row_height - h) / 2.0f));
  ImGui::BeginGroup();
  bool dragging = false;
  // The caret shows the present state, pointing right when collapsed and down when expanded.
  if (glyph_button("##collapse", folder->collapsed ? kCaretRight : kCaretDown, m,
                   std::string(tr("layers.expand_collapse_folder")).c_str()))
    env.actions.push_back(make_action<T::ToggleFolderExpanded>(folder->id));
  ImGui::SameLine();
  if (glyph_button("##eye", folder->visible ? kEyeOpen : kEyeClosed, m, std::string(tr("layers.toggle_folder_visibility")).c_str()))
    env.actions.push_back(make_action<T::ToggleFolderVisibility>(folder->id));
  ImGui::SameLine();

  // Colour swatch and its popup.
  {
    const bool labelled = folder->color_label.has_value();
    ImVec4 fill(90 / 255.0f, 90 / 255.0f, 90 / 255.0f, 1.0f);
    // A label outside the palette keeps the grey fill of an unlabelled folder, while the hint
    // still treats the folder as labelled.
    if (labelled && *folder->color_label < 8) {
      const ColorLabel& c = color_label_palette[*folder->color_label];
      fill = ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
    }
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top_left.y + (env.row_height - 14) / 2.0f));
    open_popup_on_click(ImGui::ColorButton("##color", fill, ImGuiColorEditFlags_NoTooltip, ImVec2(14, 14)), "##color_popup");
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", std::string(tr(labelled ? "layers.folder_color_click_to_change" : "layers.set_folder_color")).c_str());
    if (ImGui::BeginPopup("##color_popup")) {
      color_label_row(folder->color_label, [&](std::uint8_t i) {
        // Choosing the current colour removes it: with label 3 set, a click on 3 sends
        // kClearColorLabel, and a click on 5 sends 5.
        const bool clear = folder->color_label && *folder->color_label == i;
        env.actions.push_back(make_action<T::SetFolderColor>(payload::U64U8{folder->id, clear ? kClearColorLabel : i}));
      });
      ImGui::EndPopup();
    }
    ImGui::SameLine();
  }

  // Drag handle.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top_left.y + (env.row_height - ImGui::GetFrameHeight()) / 2.0f));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(icon_utf8(kFolderGlyph).c_str());
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", std::string(tr("layers.drag_to_nest_this_folder_into_a5bc")).c_str());
  {
    // A label takes no drag of its own: an invisible button over it does.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // The cursor goes back to the glyph's corner, so the button has exactly the glyph's rectangle
    // and the layout continues behind it as before.
    ImGui::SetCursorScreenPos(a);
    ImGui::InvisibleButton("##handle", ImVec2(b.x - a.x, b.y - a.y));
    drag_source({kDragFolder, folder->id}, folder->name, dragging);
  }
  ImGui::SameLine();

  // Name, mask badge, then the rest of the row.
  const float name_w = std::min(ImGui::CalcTextSize(folder->name.c_str()).x + 8.0f, ImGui::GetContentRegionAvail().x);
  // The label is only as wide as its text plus 8 points, so that the mask badge can follow the
  // name directly; the rest of the row is taken by the invisible area further on.
  const NameResult name = inline_rename_field(env.context, ui_id("group_name") ^ folder->id, folder->name,
                                              std::max(name_w, 10.0f), false);
  if (name.renamed)
    env.actions.push_back(make_action<T::RenameFolder>(RecordPayload::of(RenameRequest{folder->id, *name.renamed})));
  if (name.clicked) env.actions.push_back(make_action<T::SelectFolder>(folder->id));
  // A finger has no right button, so a long hold on the name opens the menu in its place. The
  // check is skipped during an edit, when holding belongs to the text field.
  if (name.right_clicked || (!name.editing && long_touch_on_item(env.context, env.in))) ImGui::OpenPopup("##folder_menu");
  // A folder without a mask gets no badge; a disabled mask keeps its badge in the weak text
  // colour.
  if (const auto mask = doc.folder_masks.find(folder->id); mask != doc.folder_masks.end()) {
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    if (mask->second.enabled) ImGui::TextUnformatted(icon_utf8(kMaskGlyph).c_str());
    else ImGui::TextDisabled("%s", icon_utf8(kMaskGlyph).c_str());
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", std::string(tr(mask->second.enabled ? "layers.this_folder_has_a_mask_right_a7b3"
                                                                  : "layers.this_folder_s_mask_is_disabled")).c_str());
  }
  ImGui::SameLine();
  // At least 1, because a long name can use up the row and an invisible button must have a width.
  const float rest = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImGui::InvisibleButton("##area", ImVec2(rest, h));
  // The empty part of the row selects the folder under the same click rule as the name, so the
  // release that ends a drag does not select.
  if (ImGui::IsItemDeactivated() && ImGui::IsItemHovered() && !ImGui::IsMouseDragPastThreshold(0))
    env.actions.push_back(make_action<T::SelectFolder>(folder->id));
  drag_source({kDragFolder, folder->id}, folder->name, dragging);
  ImGui::EndGroup();

  if (ImGui::BeginPopup("##folder_menu")) {
    folder_context_menu(doc, *folder, env.actions);
    ImGui::EndPopup();
  }
  if (dragging) dl->AddRect(top_left, bottom_right, im(accent), 4.0f, 0, 1.5f);
  // The pointer's height is ignored: the outcome for a folder row depends on the payload and the
  // folder.
  row_drop_target(
      env.context, top_left, bottom_right, top_left.x + indent, ImGui::GetID("##drop"),
      [&](const LayerDragPayload& p, std::optional<float>) { return folder_row_drop(doc, p, folder->id); }, env.actions);

  ImGui::SetCursorScreenPos(top_left);
  ImGui::Dummy(ImVec2(width, env.row_height));
  ImGui::PopID();
  ImGui::PopID();
}

// The blend mode (one line) and the opacity (the next) of a folder that holds the active
// layer, each indented under the folder and as wide as the rest of the row.
void folder_properties_row(RowEnv& env, const PanelRow& row) {
  const FolderNode* folder = find_folder(env.doc, row.id);
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // If the folder cannot be found, nothing is drawn, but the space below is still reserved, so the
  // rows after it keep their places.
  if (folder) {
    ImGui::PushID(static_cast<int>(folder->id & 0x7fffffff));
    ImGui::PushID("folder_props");
    // 16 points deeper than the folder's own depth: depth 1 at an indent of 14 gives 30.
    const float indent = row.depth * env.m.indent + 16.0f;
    ImGui::SetCursorScreenPos(ImVec2(top_left.x, top_left.y + (env.row_height - ImGui::GetFrameHeight()) / 2.0f));
    // The same function serves two kinds of row; whatever is not the blend row is the opacity row.
    if (row.kind == PanelRowKind::FolderBlend) {
      folder_blend_row(indent, folder->id, folder->blend_mode, env.actions);
    } else {
      // The slider edits a copy, and the document gets the new value through the action, clamped
      // to the range 0 to 1.
      float opacity = folder->opacity;
      if (folder_opacity_row(env.context, indent, opacity))
        env.actions.push_back(
            make_action<T::SetFolderOpacity>(RecordPayload::of(FolderOpacity{folder->id, std::clamp(opacity, 0.0f, 1.0f)})));
    }
    ImGui::PopID();
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(top_left);
  ImGui::Dummy(ImVec2(width, env.row_height));
}

// The fading message of a refused folder drop, over the top of the list.
void refusal_message(UiContext& context, const ImVec2& area_min, float area_width) {
  const Refusal* r = context.memory().get<Refusal>(kRefusalKey);
  if (!r) return;
  // The strength depends on the message's age alone, so no frame counter or state has to be
  // updated.
  const float strength = refusal_strength(ImGui::GetTime() - r->posted);
  if (strength <= 0) {
    // r points into the memory being cleared, so the function returns without touching it again.
    context.memory().remove(kRefusalKey);
    return;
  }
  // Asks for roughly 30 frames a second while the message is visible; once it has faded, the
  // requests stop.
  context.repaint().request_after(std::chrono::milliseconds(33));
  const UiPalette pal = ui_palette(context);
  ImFont* font = ImGui::GetFont();
  const float wrap = std::max(area_width - 24.0f, 10.0f);
  // Measured with the same size and wrap width as the text drawn at the end; if one is changed
  // alone, the box no longer fits.
  const ImVec2 size = font->CalcTextSizeA(12.5f, FLT_MAX, wrap, r->text.c_str());
  // Centres the box, which has 10 points of padding at each side: text of 180 in an area of 300
  // makes a box of 200 starting at 50.
  const ImVec2 a(area_min.x + (area_width - size.x - 20.0f) / 2.0f, area_min.y + 6.0f);
  const ImVec2 b(a.x + size.x + 20.0f, a.y + size.y + 12.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Scaling every colour by the strength fades background, border and text together.
  dl->AddRectFilled(a, b, im(scale_channels(pal.panel_color, strength)), 6.0f);
  dl->AddRect(a, b, im(scale_channels(pal.accent_color, 0.8f * strength)), 6.0f);
  dl->AddText(font, 12.5f, ImVec2(a.x + 10, a.y + 6), im(scale_channels(pal.text_color, strength)), r->text.c_str(),
              nullptr, wrap);
}

}  // namespace

// The least width of a clickable box, the value box's floor.
constexpr float kLeastInteractWidth = 40.0f;

// What remains for the slider itself: 200 available, spacing 8, value box 40, label 50 and gap 16
// leave 200 - 16 - 40 - 50 - 16 = 78. A panel too narrow for the rest gives 0 instead of a
// negative width.
float folder_opacity_slider_width(float available, float spacing, float value_box, float label, float gap) {
  return std::max(available - 2.0f * spacing - value_box - label - gap, 0.0f);
}

// Edits opacity in place and reports whether it changed; queuing an action is left to the caller.
bool folder_opacity_row(UiContext& context, float gap, float& opacity) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ParamId param = param_rows::param_by_name("GroupOpacity");
  const std::string word(param_labels(param).word);
  const float label = ImGui::CalcTextSize(word.c_str()).x;
  // Sized for the text 100%, so the box keeps its width while the value changes.
  const float value_box = std::max(ImGui::CalcTextSize("100%").x + 2.0f * style.FramePadding.x, kLeastInteractWidth);
  const float width =
      folder_opacity_slider_width(ImGui::GetContentRegionAvail().x, style.ItemSpacing.x, value_box, label, gap);
  // The width above was taken from the full row, with the gap already subtracted, before this
  // spacer moves the cursor. SameLine with a spacing of 0 keeps the style's item spacing from
  // being added to the gap.
  if (gap > 0.0f) {
    ImGui::Dummy(ImVec2(std::round(gap * 32.0f) / 32.0f, 0.0f));
    ImGui::SameLine(0.0f, 0.0f);
  }
  param_rows::ParamSliderSpec spec;
  spec.param = param;
  // The slider writes straight through this pointer to the caller's variable.
  spec.value = &opacity;
  spec.min = 0.0;
  spec.max = 1.0;
  ImGui::PushItemWidth(width);
  const bool changed = param_rows::param_slider(context, spec).changed;
  ImGui::PopItemWidth();
  return changed;
}

void folder_blend_row(float gap, std::uint64_t folder_id, BlendMode mode, std::vector<AppAction>& actions) {
  // The spacer comes first here because the combo's width is read afterwards, from the space that
  // is left.
  if (gap > 0.0f) {
    ImGui::Dummy(ImVec2(std::round(gap * 32.0f) / 32.0f, 0.0f));
    ImGui::SameLine(0.0f, 0.0f);
  }
  ImGui::PushID("group_blend");
  ImGui::PushID(static_cast<int>(folder_id & 0x7fffffff));
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  // The popup's contents and EndCombo belong inside the branch: ImGui requires EndCombo only when
  // the combo reported itself open.
  if (begin_click_combo("##group_blend", blend_mode_shown_name(mode).c_str())) {
    BlendMode chosen = mode;
    // The list changes the local copy, and an action goes out only if the choice differs from the
    // present mode.
    if (folder_blend_list(chosen))
      actions.push_back(make_action<T::SetFolderBlendMode>(payload::U64U8{folder_id, static_cast<std::uint8_t>(chosen)}));
    ImGui::EndCombo();
  }
  ImGui::PopID();
  ImGui::PopID();
}

bool folder_blend_list(BlendMode& value) {
  bool changed = false;
  // The mark stays with the mode that came in, even after an entry earlier in the loop has changed
  // value.
  const BlendMode shown = value;
  const auto entry = [&](BlendMode mode) {
    // blend_mode_selectable draws the entry, so it has to be the left operand: with the comparison
    // first, the current mode would be skipped and missing from the list.
    if (blend_mode_selectable(mode, mode == shown) && mode != value) {
      value = mode;
      changed = true;
    }
  };
  // Pass through is listed apart, ahead of the modes taken from the shared choice list.
  entry(BlendMode::PassThrough);
  ImGui::Separator();
  for (const BlendMode mode : blend_mode_choice_list()) entry(mode);
  return changed;
}

namespace {

// Multiplying by an odd number modulo 2^64 is one-to-one, so different layers get different keys,
// and neighbouring ids end up far apart.
std::uint64_t objects_open_key(std::uint64_t layer_id) { return ui_id("layers.objects_open") ^ (layer_id * 0x9E3779B97F4A7C15ull); }

// Where a graphic layer's object rows start: 10 points right of the layer row's own indent.
float object_rows_indent(const RowEnv& env, const PanelRow& row) {
  // Depth 1 at an indent of 14 gives 24 points, rounded to 1/32 like the other rows.
  return std::round((static_cast<float>(row.depth) * env.m.indent + 10.0f) * 32.0f) / 32.0f;
}

// Under a graphic layer's row: a fold button and the layer's object count. The open state is
// the toolkit's, per layer; the flip shows from the next frame's rows on.
void layer_objects_toggle(RowEnv& env, const PanelRow& row) {
  // row.id is a layer index here, and layers_list has checked it against the number of layers
  // before the call.
  const std::uint64_t layer_id = env.doc.layers[row.id].id;
  ImGui::PushID("layer_objects");
  ImGui::PushID(static_cast<int>(layer_id & 0x7fffffff));
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const std::uint64_t key = objects_open_key(layer_id);
  // A layer without a stored state counts as open. The default has to match the one layers_list
  // uses when it builds the rows, or the caret would disagree with them.
  bool open = env.context.memory().get_or<bool>(key, true);
  ImGui::SetCursorScreenPos(
      ImVec2(top_left.x + object_rows_indent(env, row), top_left.y + (env.row_height - ImGui::GetFrameHeight()) / 2.0f));
  if (ImGui::SmallButton(icon_utf8(open ? 0xE136 : 0xE13A).c_str())) open = !open;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("layers.objects.toggle_hover")).c_str());
  env.context.memory().set<bool>(key, open);
  ImGui::SameLine();
  // Without a count callback the row shows the text for 0 objects.
  const std::size_t count = env.in.objects.object_count ? env.in.objects.object_count(layer_id) : 0;
  ImGui::TextDisabled("%s", layer_object_count_text(count).c_str());
  ImGui::SetCursorScreenPos(top_left);
  ImGui::Dummy(ImVec2(width, env.row_height));
  ImGui::PopID();
  ImGui::PopID();
}

// One object row of an open list, drawn by the vector panels' rows in the row's height.
void layer_object_row(RowEnv& env, const PanelRow& row) {
  const std::uint64_t layer_id = env.doc.layers[row.id].id;
  ImGui::PushID("layer_object");
  ImGui::PushID(static_cast<int>(layer_id & 0x7fffffff));
  // The object's position in its layer, which tells apart the rows that share the two ids above.
  ImGui::PushID(static_cast<int>(row.item));
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos(ImVec2(top_left.x, top_left.y + (env.row_height - ImGui::GetFrameHeight()) / 2.0f));
  ImGui::BeginGroup();
  // The callback is called without a test because object rows are built by layers_list only when
  // it is set. It appends its own actions to the shared list.
  env.in.objects.draw(layer_id, static_cast<std::size_t>(row.item), object_rows_indent(env, row), env.actions);
  ImGui::EndGroup();
  ImGui::SetCursorScreenPos(top_left);
  ImGui::Dummy(ImVec2(width, env.row_height));
  ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace

// The document is read-only here: changes are appended to actions. The touch gesture is stepped
// before the rows, the zone under them takes whatever height is left, and the refusal comes last
// so that it is painted over the rows.
LayersPanelOutput layers_list(UiContext& context, const LayersPanelInput& in, std::vector<AppAction>& actions) {
  LayersPanelOutput out;
  if (!in.layers) return out;
  const DocumentLayers& doc = *in.layers;
  LayerListCache* cache = context.memory().get<LayerListCache>(kCacheKey);
  if (!cache) {
    // Stored and then fetched again, because the rows below need the instance that lives in the
    // memory and not the temporary.
    context.memory().set(kCacheKey, LayerListCache{});
    cache = context.memory().get<LayerListCache>(kCacheKey);
  }
  // The cache is brought up to date with the document first; panel_rows works from the result.
  const std::vector<PanelRow> layer_rows = panel_rows(doc, refresh_layer_list_cache(*cache, doc));
  PanelRowRuns rows;
  if (in.objects.draw) {
    // A layer's object list is open until the user folds it.
    rows = object_row_runs(
        layer_rows, doc, [&](std::uint64_t layer_id) { return context.memory().get_or<bool>(objects_open_key(layer_id), true); },
        in.objects.shown_rows);
  } else {
    // Without object lists, each row becomes a run of length one, so the code below handles a
    // single form.
    for (std::size_t i = 0; i < layer_rows.size(); ++i) rows.runs.push_back({i, layer_rows[i], 1});
  }
  // Counts the rows scrolled out of view as well, unlike rows_drawn.
  out.rows_total = rows.size();

  step_touch_gesture(context, in);
  const RowMetrics m = row_metrics_for(in.row_size);
  RowEnv env{context, in, doc, m, ui_palette(context), 0, actions};
  // The tallest of the three plus 2 points: a thumbnail of 32, a frame of 20 and no square buttons
  // give 34. One height serves all kinds of row.
  env.row_height = std::max({m.thumb_size, ImGui::GetFrameHeight(), m.button_style == 1 ? m.button_size : 0.0f}) + 2.0f;
  const ImVec2 area_min = ImGui::GetCursorScreenPos();
  const float area_width = ImGui::GetContentRegionAvail().x;

  ImGuiListClipper clipper;
  // The step includes the item spacing that ImGui adds after each row's Dummy. A step that differs
  // from the real distance would misplace the rows and the scroll range.
  clipper.Begin(static_cast<int>(rows.size()), env.row_height + ImGui::GetStyle().ItemSpacing.y);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      // Looks the row up by its overall number, so a long object list need not be expanded into
      // single rows here.
      const PanelRow row = rows[static_cast<std::size_t>(i)];
      if (row.kind == PanelRowKind::Layer && row.id < doc.layers.size()) layer_row(env, row);
      else if (row.kind == PanelRowKind::Folder) folder_row(env, row);
      else if (row.kind == PanelRowKind::FolderProps || row.kind == PanelRowKind::FolderBlend) folder_properties_row(env, row);
      else if (row.kind == PanelRowKind::LayerObjects && row.id < doc.layers.size()) layer_objects_toggle(env, row);
      else if (row.kind == PanelRowKind::ObjectRow && row.id < doc.layers.size()) layer_object_row(env, row);
      else ImGui::Dummy(ImVec2(area_width, env.row_height));
      ++out.rows_drawn;
    }
  }
  clipper.End();

  // Drawn before the remaining height is measured, so the zone below starts under this section.
  drawing_aids_section(context, in.drawing_aids, actions);

  // The zone below the rows: a drop there moves to the top level, a click there leaves no
  // row highlighted as the active one.
  const float left = ImGui::GetContentRegionAvail().y;
  if (left > 1.0f) {
    // The action is sent only while a highlight is shown; with the highlight already hidden, a
    // click has no effect.
    if (ImGui::InvisibleButton("##below_rows", ImVec2(std::max(area_width, 1.0f), left)) && !in.active_hidden)
      actions.push_back(make_action<T::HideActiveLayerHighlight>());
  }
  // A height above 8 is also above 1, so the button has been submitted in this frame and is the
  // item the drop target attaches to.
  if (left > 8.0f) {
    const ImVec2 a = ImGui::GetItemRectMin();
    if (ImGui::BeginDragDropTarget()) {
      const ImGuiPayload* p = ImGui::AcceptDragDropPayload(
          kPayloadType, ImGuiDragDropFlags_AcceptBeforeDelivery | ImGuiDragDropFlags_AcceptNoDrawDefaultRect);
      // The same length check as for the rows, ahead of the copy.
      if (p && p->DataSize == sizeof(LayerDragPayload)) {
        LayerDragPayload payload;
        std::memcpy(&payload, p->Data, sizeof payload);
        ImGui::GetWindowDrawList()->AddRect(a, ImVec2(a.x + area_width, a.y + left), im(env.pal.accent_color), 4.0f);
        // The outline shows for every layer payload that hovers, but the move is queued on
        // release, and only if zone_drop returns an action.
        if (p->IsDelivery())
          if (auto action = zone_drop(doc, payload)) actions.push_back(std::move(*action));
      }
      ImGui::EndDragDropTarget();
    }
  }
  // The height comes from the window and not from area_min, which moves with the scroll offset, so
  // the message stays at the top of the visible part.
  refusal_message(context, ImVec2(area_min.x, ImGui::GetWindowPos().y), area_width);
  return out;
}

}  // namespace quoril
