#include "app/tools/vector_tools_state.h"
#include "app/panels/appearance_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "app/app.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/ui_access.h"
#include "app/live_document.h"
#include "app/open_document.h"
#include "app/panels/vector_panel_commands.h"
#include "app/panels/workspace_host.h"
#include "app/tools/object_commands_host.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "tools/vector/new_objects.h"
#include "ui/appearance/appearance_panel.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/color_panels/paint_row_menu.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/localisation.h"
#include "ui/gui/widgets.h"
#include "ui/tools/vector_panel_state.h"
#include "vector/appearance_stack.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/node_bounds.h"
#include "vector/selection_edits.h"
#include "app/workspace_state.h"

namespace quoril {

std::vector<const VectorObject*> selected_appearance_objects(const DocumentsPart& app, std::span<const std::uint64_t> ids) {
  std::vector<const VectorObject*> out;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    if (object_layer_reachable(doc, i)) collect_selected_objects(doc.layers[i].graphic->nodes, ids, out);
  return out;
}

Appearance current_drawing_appearance(AppCore& app) {
  const VectorPaintDefaults& d = app_paint_defaults(app);
  return drawing_appearance(DrawingDefaults{d.fill, d.stroke, d.stroke_width, d.stroke_style, d.stored}, DropFills::No);
}

using Clock = std::chrono::steady_clock;

// The last committed appearance edit, which the next one of the same kind may replace, and
// the selected objects listed by layer, kept until the document or the selection changes.
struct AppearanceHostState {
  std::uint8_t kind = 0;  // 0: the next edit starts a step of its own
  std::uint64_t token = 0;
  std::vector<std::uint64_t> ids;
  std::vector<std::uint64_t> layers;
  Clock::time_point at;
  std::optional<std::uint64_t> gesture;  // the held control's gesture the edit came in
  const UndoHistory* history = nullptr;
  std::uint64_t change_counter = 0;

  // What the document and its selection were when the list was built: the history,
  // the layers' revision, the selection and the history's change count. The selection is
  // held, not its address: a freed selection's address can come back as the next one's.
  using SelectionKey = std::tuple<const void*, std::uint64_t, SharedRecord<ObjectSelection>, std::uint64_t>;
  SelectionKey summary_key{nullptr, ~std::uint64_t{0}, nullptr, 0};
  std::vector<AppearanceLayerGroup> layer_groups;
  // The symbols the paint editor offers, as last built, and the definitions they came from
  // (held, so a freed record's address cannot come back as another).
  std::vector<SharedRecord<SymbolDefinition>> symbols_from;
  std::vector<SymbolDefinitionView> symbols;
  // The stack row chosen in the Appearance panel and the object selection it was chosen in;
  // another selection (or another document) leaves it unused.
  struct ChosenRow {
    // The document's tab and history: a document opened in place of a closed one may get
    // the closed one's history at the same address, never its tab.
    std::uint64_t tab = 0;
    const UndoHistory* history = nullptr;
    std::optional<std::uint64_t> layer;
    std::vector<std::uint64_t> ids;
    std::size_t row = 0;
  };
  std::optional<ChosenRow> chosen_row;
};

namespace {

using T = ActionTag;
constexpr auto kMergeWindow = std::chrono::milliseconds(900);
constexpr std::uint8_t kRowsKind = 1;

AppearanceHostState& host_state(PanelsPart& app) {
  if (!app.appearance_host) app.appearance_host = std::make_shared<AppearanceHostState>();
  return *app.appearance_host;
}

bool open_history(const DocumentsPart& app) { return app.live && app.live->content.undo_history; }

std::vector<const VectorObject*> selected_objects(const DocumentsPart& app, std::span<const std::uint64_t> ids) {
  return selected_appearance_objects(app, ids);
}

struct EditLabel {
  std::uint8_t kind = 0;
  std::uint64_t token = 0;
  bool separate = false;  // neither merges nor lets the next edit merge into it
};

using RowEdit = std::function<void(VectorNodeList&, std::span<const std::uint64_t>)>;

// Edits of one kind merge while they come close together, or for as long as one control is
// held: a pause in a drag or between typed digits does not split the gesture.
bool merges(const AppearanceHostState& s, const UndoHistory& history, const EditLabel& label,
            const std::vector<std::uint64_t>& ids, const std::vector<std::uint64_t>& layers) {
  const std::optional<std::uint64_t> gesture = held_control_gesture();
  const bool close = Clock::now() - s.at < kMergeWindow || (gesture && gesture == s.gesture);
  return !label.separate && s.kind != 0 && s.kind == label.kind && (label.kind != kRowsKind || s.token == label.token) &&
         s.history == &history && s.change_counter == history.change_counter && s.ids == ids && s.layers == layers &&
         close && !history.undo.empty() && !history.open_group;
}

// The recipe every appearance edit of a selection shares; false when nothing is selected
// (the caller then edits the defaults).
bool edit_selection(PanelsPart& app, const EditLabel& label, const RowEdit& edit) {
  if (!open_history(app)) return false;
  const std::vector<std::uint64_t> ids = scoped_object_ids(app);
  if (ids.empty()) return false;
  if (!app.store || !finish_pending_edits(app)) return true;
  for (const VectorObject* o : selected_objects(app, ids)) {
    if (o->live && std::holds_alternative<LiveClone>(*o->live)) {
      show_notice(app, std::string(tr("notice.linked_appearance.title")), std::string(tr("notice.linked_appearance.body")));
      return true;
    }
  }
  std::vector<SceneChange> changes;
  std::vector<std::uint64_t> layer_ids;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    if (!object_layer_reachable(doc, i)) continue;
    const VectorNodeList& before = doc.layers[i].graphic->nodes;
    VectorNodeList work = before;
    edit(work, ids);
    if (std::equal(work.begin(), work.end(), before.begin(), before.end())) continue;
    changes.push_back({before, doc.layers[i].id, std::move(work)});
    layer_ids.push_back(doc.layers[i].id);
  }
  if (changes.empty()) return true;
  UndoHistory& history = *app.live->content.undo_history;
  AppearanceHostState& s = host_state(app);
  const bool merge = merges(s, history, label, ids, layer_ids);
  if (!commit_edited_objects(app, std::move(changes))) return true;
  // The step just pushed holds the trees of the previous edit, which the older step already
  // restores past: the gesture undoes in one step.
  if (merge) drop_superseded_undo_step(history);
  s.kind = label.separate ? 0 : label.kind;
  s.token = label.token;
  s.ids = ids;
  s.layers = std::move(layer_ids);
  s.at = Clock::now();
  s.gesture = held_control_gesture();
  s.history = &history;
  s.change_counter = history.change_counter;
  return true;
}

AppearanceItem defaults_stroke(AppCore& app) {
  const VectorPaintDefaults& d = app_paint_defaults(app);
  AppearanceItem row = d.stroke_style;
  row.paint = clone_paint(d.stroke);
  row.width = d.stroke_width;
  return row;
}

std::vector<AppearanceItem> defaults_rows(AppCore& app) { return current_drawing_appearance(app).rows; }

// The swatches show the first shown fill and the first stroke (else none); the whole stack is
// kept so the next object gets its further rows too.
void set_defaults_from_rows(AppCore& app, const std::vector<AppearanceItem>& rows) {
  VectorPaintDefaults& d = app_paint_defaults(app);
  Appearance stored = d.stored.value_or(Appearance{});
  stored.rows.clear();
  for (const AppearanceItem& row : rows) {
    stored.rows.push_back(row);
    stored.rows.back().paint = clone_paint(row.paint);
  }
  d.stored = std::move(stored);
  const auto fill = std::ranges::find(rows, AppearanceRowKind::Fill, &AppearanceItem::kind);
  const auto stroke = std::ranges::find(rows, AppearanceRowKind::Stroke, &AppearanceItem::kind);
  // A hidden first fill makes new objects unfilled, not filled by a later row.
  d.fill = fill != rows.end() && fill->visible ? fill->paint : VectorPaint{NoPaint{}};
  // The first stroke is taken whole, hidden or shown; without one new objects get the plain
  // unpainted stroke, not the settings of a stroke adopted earlier.
  const AppearanceItem row = stroke != rows.end() ? *stroke : VectorPaintDefaults::default_stroke_style();
  if (stroke == rows.end()) d.stroke_remembered = VectorPaintDefaults::remembered_black();
  else if (const auto* solid = std::get_if<SolidPaint>(&stroke->paint)) d.stroke_remembered = *solid;
  d.stroke = clone_paint(row.paint);
  d.stroke_width = std::clamp(row.width, 0.0f, kStrokeWidthMax);
  d.stroke_style = row;
  d.stroke_style.paint = NoPaint{};
}

}  // namespace

void adopt_drawing_appearance(AppCore& app, const Appearance& appearance) {
  set_defaults_from_rows(app, appearance.rows);
  VectorPaintDefaults& d = app_paint_defaults(app);
  d.stored->opacity = appearance.opacity;
  d.stored->blend = appearance.blend;
}

namespace {

void edit_rows(PanelsPart& app, const AppearanceRowsChange& change) {
  if (change.new_rows.size() > kAppearanceRowsMax) {
    show_notice(app, std::string(tr("notice.edit_appearance.title")), std::string(tr("notice.appearance_rows_max")));
    return;
  }
  const std::vector<std::uint64_t> ids = open_history(app) ? scoped_object_ids(app) : std::vector<std::uint64_t>{};
  if (ids.empty()) {
    // A panel drawn before the defaults changed is quietly dropped.
    if (!rows_eq(defaults_rows(app), change.old_rows)) return;
    set_defaults_from_rows(app, change.new_rows);
    request_app_redraw(app);
    return;
  }
  const StackSummary summary = summarize_stacks(selected_objects(app, ids));
  if (check_stack_replacement(summary, change.old_rows, change.new_rows) != StackReplacement::Apply) {
    show_notice(app, std::string(tr("notice.edit_appearance.title")), std::string(tr("notice.appearance_stale")));
    return;
  }
  // Edits of one row merge while it is dragged; adding, removing or moving rows is a step.
  const EditLabel label{kRowsKind, change.row_index + 1, change.structural};
  const bool edited = edit_selection(app, label, [&change](VectorNodeList& nodes, std::span<const std::uint64_t> ids) {
    set_appearance_rows_selected(nodes, ids, change.new_rows);
  });
  // A row added, removed or moved keeps the chosen row only where that row still stands.
  AppearanceHostState& s = host_state(app);
  if (edited && change.structural && s.chosen_row) {
    const std::size_t row = s.chosen_row->row;
    if (row >= change.old_rows.size() || row >= change.new_rows.size() ||
        !appearance_item_eq(change.old_rows[row], change.new_rows[row]))
      s.chosen_row.reset();
  }
  // The edited look is what the next object takes, opacity and blend included.
  if (const auto objects = selected_objects(app, ids); edited && !objects.empty())
    adopt_drawing_appearance(app, objects.front()->appearance);
}

std::optional<std::array<std::uint8_t, 4>> rgba_payload(const AppAction& action) {
  const auto* record = action.get<RecordPayload>();
  const auto* rgba = record ? record->get<std::array<std::uint8_t, 4>>() : nullptr;
  if (rgba == nullptr) return std::nullopt;
  return *rgba;
}

std::optional<std::uint8_t> byte_payload(const AppAction& action) {
  if (const auto* b = action.get<std::uint8_t>()) return *b;
  return std::nullopt;
}

std::optional<float> float_payload(const AppAction& action) {
  if (const auto* f = action.get<float>()) return *f;
  return std::nullopt;
}

// The tile of a symbol definition's artwork: the union of its bounds as origin and size, a
// side never shorter than 1 unit (a straight line still tiles); none without artwork.
struct SymbolTile {
  std::array<float, 2> origin{}, size{};
};
std::optional<SymbolTile> symbol_tile(const SymbolDefinition& symbol) {
  std::optional<BoundsRect> box;
  for (const VectorNodeRef& root : symbol.roots)
    if (const auto b = node_bounds(*root, kIdentityTransform))
      box = box ? BoundsRect{std::min((*box)[0], (*b)[0]), std::min((*box)[1], (*b)[1]), std::max((*box)[2], (*b)[2]),
                             std::max((*box)[3], (*b)[3])}
                : *b;
  if (!box) return std::nullopt;
  return SymbolTile{{(*box)[0], (*box)[1]},
                    {std::max((*box)[2] - (*box)[0], 1.0f), std::max((*box)[3] - (*box)[1], 1.0f)}};
}

// The symbols a pattern paint can tile (those with artwork), built again only when the
// definitions change: their bounds walk each symbol's artwork.
std::span<const SymbolDefinitionView> pattern_symbols(PanelsPart& app) {
  AppearanceHostState& s = host_state(app);
  std::vector<SharedRecord<SymbolDefinition>> from;
  if (app.live)
    for (const auto& symbol : app.live->content.layers_state.symbols)
      if (symbol) from.push_back(symbol);
  if (from == s.symbols_from) return s.symbols;
  s.symbols.clear();
  for (const auto& symbol : from) {
    SymbolDefinitionView view;
    view.id = symbol->id;
    view.name = symbol->name;
    if (const auto tile = symbol_tile(*symbol)) {
      view.pattern = true;
      view.origin = tile->origin;
      view.size = tile->size;
    }
    s.symbols.push_back(std::move(view));
  }
  s.symbols_from = std::move(from);
  return s.symbols;
}

// The targeted row's paint made a pattern of a symbol (type 1) or solid, and the pattern's
// scale and angle: the edits behind SetPatternPaint, SetPatternScale and SetPatternRotation.
std::optional<std::pair<std::uint8_t, RowEdit>> pattern_edit_of(PanelsPart& app, const AppAction& action) {
  using Edit = std::pair<std::uint8_t, RowEdit>;
  constexpr std::uint8_t kPatternScaleKind = 27, kPatternAngleKind = 28;
  const TargetedRow target = app_targeted_row(app);
  switch (action.tag) {
    case T::SetPatternPaint: {
      const auto* p = action.get<payload::U64x2>();
      if (p == nullptr || !app.live) return std::nullopt;
      PatternChoice choice;
      choice.pattern_chosen = p->a == 1;
      if (choice.pattern_chosen) {
        // The first definition of that id is the one measured.
        for (const auto& symbol : app.live->content.layers_state.symbols) {
          if (!symbol || symbol->id != p->b) continue;
          if (const auto tile = symbol_tile(*symbol)) {
            choice.symbol_given = true;
            choice.symbol = symbol->id;
            choice.origin = tile->origin;
            choice.size = tile->size;
          }
          break;
        }
        // A symbol without artwork tiles nothing: the paint stays as it is.
        if (!choice.symbol_given) return std::nullopt;
      }
      return Edit{0, [target, choice](VectorNodeList& n, auto ids) { set_pattern_or_solid_selected(n, ids, target, choice); }};
    }
    case T::SetPatternScale:
    case T::SetPatternRotation: {
      const auto v = float_payload(action);
      if (!v) return std::nullopt;
      if (action.tag == T::SetPatternScale)
        return Edit{kPatternScaleKind, [target, s = *v](VectorNodeList& n, auto ids) { set_pattern_scale_selected(n, ids, target, s); }};
      if (!std::isfinite(*v)) return std::nullopt;
      return Edit{kPatternAngleKind, [target, d = *v](VectorNodeList& n, auto ids) { set_pattern_angle_selected(n, ids, target, d); }};
    }
    default: return std::nullopt;
  }
}

std::optional<std::pair<std::uint8_t, RowEdit>> gradient_edit_of(PanelsPart& app, const AppAction& action) {
  using Edit = std::pair<std::uint8_t, RowEdit>;
  constexpr std::uint8_t kGradientKind = 23;
  const TargetedRow target = app_targeted_row(app);
  const auto* record = action.get<RecordPayload>();
  switch (action.tag) {
    case T::ApplyGradient: {
      const LocalBounds bounds = [](const VectorObject& o) { return object_bounds(o, kIdentityTransform); };
      return Edit{kGradientKind, [target, bounds](VectorNodeList& n, auto ids) {
                    make_default_gradient_selected(n, ids, target, bounds);
                  }};
    }
    case T::SetGradientKind: {
      const auto kind = byte_payload(action);
      if (!kind || *kind > 1) return std::nullopt;
      return Edit{kGradientKind, [target, k = GradientPaintKind(*kind)](VectorNodeList& n, auto ids) {
                    set_gradient_kind_selected(n, ids, target, k);
                  }};
    }
    case T::SetGradientSpread: {
      const auto spread = byte_payload(action);
      if (!spread || *spread > 2) return std::nullopt;
      return Edit{kGradientKind, [target, sp = GradientSpread(*spread)](VectorNodeList& n, auto ids) {
                    set_gradient_spread_selected(n, ids, target, sp);
                  }};
    }
    case T::SetGradientRamp: {
      const auto* ramp = record ? record->get<ToolGradient>() : nullptr;
      if (ramp == nullptr) return std::nullopt;
      return Edit{kGradientKind, [target, r = *ramp](VectorNodeList& n, auto ids) {
                    set_gradient_ramp_selected(n, ids, target, r);
                  }};
    }
    case T::SetGradientFocal: {
      const auto* focal = record ? record->get<std::array<float, 2>>() : nullptr;
      if (focal == nullptr) return std::nullopt;
      const auto clamp = [](float v) { return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; };
      const std::array<float, 2> f{clamp((*focal)[0]), clamp((*focal)[1])};
      return Edit{kGradientKind, [target, f](VectorNodeList& n, auto ids) {
                    set_gradient_focal_selected(n, ids, target, f);
                  }};
    }
    case T::UnlinkSharedGradient:
      return Edit{24, [target](VectorNodeList& n, auto ids) { unlink_gradient_selected(n, ids, target); }};
    default: return pattern_edit_of(app, action);
  }
}

// The row edit an action asks for, with its label kind; none for a payload the edit ignores.
std::optional<std::pair<std::uint8_t, RowEdit>> row_edit_of(PanelsPart& app, const AppAction& action) {
  using Edit = std::pair<std::uint8_t, RowEdit>;
  const AppearanceItem stroke = defaults_stroke(app);
  const bool stroke_targeted = app_paint_defaults(app).target == 1;
  switch (action.tag) {
    case T::SetFillColor:
    case T::SetStrokeColor: {
      const auto rgba = rgba_payload(action);
      if (!rgba) return std::nullopt;
      if (action.tag == T::SetFillColor)
        return Edit{2, [c = *rgba](VectorNodeList& n, auto ids) { set_fill_color_selected(n, ids, c); }};
      return Edit{3, [c = *rgba](VectorNodeList& n, auto ids) { set_stroke_color_selected(n, ids, c); }};
    }
    case T::SetFillVisible:
    case T::SetStrokeVisible: {
      const auto shown = byte_payload(action);
      if (!shown) return std::nullopt;
      if (action.tag == T::SetFillVisible)
        return Edit{4, [v = *shown != 0](VectorNodeList& n, auto ids) { set_fill_visible_selected(n, ids, v); }};
      return Edit{5, [v = *shown != 0, stroke](VectorNodeList& n, auto ids) {
                    set_stroke_visible_selected(n, ids, v, stroke);
                  }};
    }
    case T::VectorNonePaint:
      if (stroke_targeted)
        return Edit{5, [stroke](VectorNodeList& n, auto ids) { set_stroke_visible_selected(n, ids, false, stroke); }};
      return Edit{4, [](VectorNodeList& n, auto ids) { set_fill_visible_selected(n, ids, false); }};
    case T::VectorSwapPaint:
      return Edit{6, [stroke](VectorNodeList& n, auto ids) { swap_fill_and_stroke_selected(n, ids, stroke); }};
    case T::VectorDefaultPaint:
      return Edit{7, [stroke](VectorNodeList& n, auto ids) { default_fill_and_stroke_selected(n, ids, stroke); }};
    case T::SetObjectOpacity: {
      const auto opacity = float_payload(action);
      if (!opacity || !std::isfinite(*opacity)) return std::nullopt;
      const float o = std::clamp(*opacity, 0.0f, 1.0f);
      return Edit{21, [o](VectorNodeList& n, auto ids) { set_appearance_opacity_selected(n, ids, o); }};
    }
    case T::SetObjectBlendMode: {
      const auto blend = byte_payload(action);
      if (!blend || *blend >= kBlendModeCount || static_cast<BlendMode>(*blend) == BlendMode::PassThrough)
        return std::nullopt;
      const auto b = static_cast<BlendMode>(*blend);
      return Edit{22, [b](VectorNodeList& n, auto ids) { set_appearance_blend_selected(n, ids, b); }};
    }
    default: return gradient_edit_of(app, action);
  }
}

// With nothing selected, the opacity and blend mode new objects take. The defaults keep a
// whole appearance from then on, starting from the rows they draw now. True when it changed.
bool edit_default_compositing(AppCore& app, const AppAction& action) {
  if (action.tag != T::SetObjectOpacity && action.tag != T::SetObjectBlendMode) return false;
  VectorPaintDefaults& d = app_paint_defaults(app);
  Appearance stored = d.stored ? *d.stored : Appearance{defaults_rows(app), 1.0f, BlendMode::Normal};
  if (action.tag == T::SetObjectOpacity) {
    const auto opacity = float_payload(action);
    if (!opacity || !std::isfinite(*opacity)) return false;
    stored.opacity = std::clamp(*opacity, 0.0f, 1.0f);
  } else {
    const auto blend = byte_payload(action);
    if (!blend || *blend >= kBlendModeCount || static_cast<BlendMode>(*blend) == BlendMode::PassThrough) return false;
    stored.blend = static_cast<BlendMode>(*blend);
  }
  if (d.stored && d.stored->opacity == stored.opacity && d.stored->blend == stored.blend) return false;
  d.stored = std::move(stored);
  return true;
}

// The targeted default paint, when it is a gradient, takes the kind, spread, ramp or focal
// point; true when it changed.
bool edit_default_gradient(AppCore& app, const AppAction& action) {
  VectorPaintDefaults& d = app_paint_defaults(app);
  auto* g = std::get_if<GradientPaint>(d.target == 1 ? &d.stroke : &d.fill);
  if (g == nullptr) return false;
  const GradientPaint before = *g;
  const auto* record = action.get<RecordPayload>();
  const auto byte = byte_payload(action);
  if (action.tag == T::SetGradientKind && byte && *byte <= 1) g->kind = GradientPaintKind(*byte);
  if (action.tag == T::SetGradientSpread && byte && *byte <= 2) g->spread = GradientSpread(*byte);
  if (action.tag == T::SetGradientRamp && record && record->get<ToolGradient>()) g->ramp = *record->get<ToolGradient>();
  if (action.tag == T::SetGradientFocal && record && record->get<std::array<float, 2>>()) {
    for (int i = 0; i < 2; ++i) {
      const float v = (*record->get<std::array<float, 2>>())[i];
      g->focal[i] = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
    }
  }
  return !gradient_paint_eq(before, *g);
}

// The row the Appearance panel shows selected: its kind becomes the paint target and the
// row the target's edits reach, for this selection. The next edit starts a step of its own.
void choose_appearance_row(PanelsPart& app, std::uint64_t row) {
  if (!open_history(app)) return;
  const ObjectSelection selection = object_selection(app);
  const std::vector<std::uint64_t> ids = scoped_object_ids(app);
  const std::vector<const VectorObject*> objects = ids.empty() ? std::vector<const VectorObject*>{} : selected_objects(app, ids);
  if (objects.empty() || row >= objects.front()->appearance.rows.size()) return;
  AppearanceHostState& s = host_state(app);
  s.chosen_row = AppearanceHostState::ChosenRow{current_tab_id(app), app.live->content.undo_history.get(),
                                                selection.layer, selection.ids, static_cast<std::size_t>(row)};
  s.kind = 0;
  app_paint_defaults(app).target = objects.front()->appearance.rows[row].kind == AppearanceRowKind::Stroke ? 1 : 0;
  request_app_redraw(app);
}

void run_appearance_action(PanelsPart& app, AppAction&& action) {
  if (action.tag == T::SelectAppearanceRow) {
    if (const auto* row = action.get<std::uint64_t>()) choose_appearance_row(app, *row);
    return;
  }
  if (action.tag == T::EditAppearanceRow) {
    const auto* record = action.get<RecordPayload>();
    if (const auto* change = record ? record->get<AppearanceRowsChange>() : nullptr) edit_rows(app, *change);
    return;
  }
  if (run_shared_gradient_action(app, action)) return;
  auto edit = row_edit_of(app, action);
  // Unlinking and a new paint type never merge with what came before.
  const bool separate = action.tag == T::UnlinkSharedGradient || action.tag == T::SetPatternPaint;
  if (edit && edit_selection(app, EditLabel{edit->first, 0, separate}, edit->second)) return;
  // Nothing selected (or nothing to edit): the paints new objects take.
  if (apply_paint_default_action(app_paint_defaults(app), action, app.main_color) || edit_default_gradient(app, action) ||
      edit_default_compositing(app, action) || edit)
    request_app_redraw(app);
}

AppearanceHostState::SelectionKey selection_key(const DocumentsPart& app) {
  const UndoHistory* history = open_history(app) ? app.live->content.undo_history.get() : nullptr;
  return {history, app.live ? app.live->content.layers_state.revision : 0,
          history ? history->object_selection_slot : nullptr, history ? history->change_counter : 0};
}

// The selected objects of each graphic layer under that layer's name.
std::vector<AppearanceLayerGroup> selection_layer_groups(const DocumentsPart& app, std::span<const std::uint64_t> ids) {
  std::vector<AppearanceObjectEntry> entries;
  std::vector<AppearanceLayerRow> layers;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (std::size_t i = 0; i < doc.layers.size(); ++i) {
    const Layer& layer = doc.layers[i];
    if (!layer.graphic) continue;
    // A layer locked or hidden since its objects were selected still lists them, under a note.
    layers.push_back({layer.name, layer.id, i, object_layer_reachable(doc, i)});
    std::vector<const VectorObject*> objects;
    collect_selected_objects(layer.graphic->nodes, ids, objects);
    for (const VectorObject* o : objects)
      entries.push_back({layer.id, o->name.empty() ? std::string(tr("vpanel.objects.path")) : o->name});
  }
  return group_objects_by_layer(entries, layers);
}

// The selected objects by layer, which the frame's record does not list: walked again only
// when the document or the selection changes.
const std::vector<AppearanceLayerGroup>& panel_layer_groups(PanelsPart& app) {
  AppearanceHostState& s = host_state(app);
  if (const auto key = selection_key(app); s.summary_key != key) {
    s.summary_key = key;
    const std::vector<std::uint64_t> ids = std::get<0>(key) ? scoped_object_ids(app) : std::vector<std::uint64_t>{};
    s.layer_groups = ids.empty() ? std::vector<AppearanceLayerGroup>{} : selection_layer_groups(app, ids);
  }
  return s.layer_groups;
}

}  // namespace

std::optional<std::size_t> appearance_chosen_row(PanelsPart& app) {
  if (!open_history(app) || !app.appearance_host || !app.appearance_host->chosen_row) return std::nullopt;
  std::optional<AppearanceHostState::ChosenRow>& chosen = app.appearance_host->chosen_row;
  const ObjectSelection selection = object_selection(app);
  // Another selection drops the choice: coming back to the same objects starts from the first row.
  if (chosen->tab != current_tab_id(app) || chosen->history != app.live->content.undo_history.get() ||
      chosen->layer != selection.layer ||
      chosen->ids != selection.ids || selection.ids.empty()) {
    chosen.reset();
    return std::nullopt;
  }
  return chosen->row;
}

TargetedRow app_targeted_row(PanelsPart& app) {
  return {app_paint_defaults(app).target == 1 ? PaintTarget::Stroke : PaintTarget::Fill, appearance_chosen_row(app)};
}

bool edit_selection_stroke(PanelsPart& app, std::uint8_t kind, bool separate,
                           const std::function<void(VectorNodeList&, std::span<const std::uint64_t>)>& edit) {
  return edit_selection(app, EditLabel{kind, 0, separate}, edit);
}

void register_appearance_routes(PanelsPart& app, ActionRoutes& routes) {
  PanelsPart* a = &app;
  for (ActionTag tag : {T::SetFillColor, T::SetStrokeColor, T::SetFillVisible, T::SetStrokeVisible, T::VectorNonePaint,
                        T::VectorSwapPaint, T::VectorDefaultPaint, T::SetObjectOpacity, T::SetObjectBlendMode,
                        T::EditAppearanceRow, T::ApplyGradient, T::SetGradientKind, T::SetGradientSpread,
                        T::SetGradientRamp, T::SetGradientFocal, T::UnlinkSharedGradient, T::ShareGradient,
                        T::LinkSharedGradient, T::RenameSharedGradient, T::DeleteSharedGradient, T::SetPatternPaint,
                        T::SetPatternScale, T::SetPatternRotation, T::SelectAppearanceRow}) {
    if (routes.has(tag)) continue;
    routes.add(action_owner(tag), tag, [a](AppAction&& action) { run_appearance_action(*a, std::move(action)); });
  }
}

namespace {

bool record_mixes(const VectorPanelState& vector, std::string_view name) {
  return std::ranges::find(vector.mixed_properties, name) != vector.mixed_properties.end();
}

// The panels' input from the frame's record: the selection's first object's stack with the
// differences the record names, or the drawing defaults' rows with no object selected.
template <typename Draw>
void with_panel_input(PanelsPart& app, const VectorPanelState& vector, Draw&& draw) {
  UiContext* context = ui_host_context(app);
  if (context == nullptr) return;
  // The record has a title exactly when the selection holds an object to show.
  const bool selection = vector.title.has_value();
  StackSummary stack;
  stack.objects = selection ? std::max<std::uint64_t>(vector.object_count, 1) : 0;
  stack.rows = vector.appearance.rows;
  stack.opacity = vector.displayed_opacity;
  stack.blend = vector.appearance.blend;
  stack.rows_differ = selection && record_mixes(vector, "Appearance stack");
  stack.opacity_differs = selection && record_mixes(vector, "Opacity");
  stack.blend_differs = selection && record_mixes(vector, "Blend mode");
  stack.linked_clone = vector.linked_clone;
  AppearancePanelInput in;
  in.document_open = app.live != nullptr;
  in.stack = &stack;
  in.paint.main = {app.main_color[0], app.main_color[1], app.main_color[2], 255};
  in.paint.symbols = pattern_symbols(app);
  in.stroke_targeted = vector.stroke_target;
  if (selection) in.chosen_row = vector.chosen_row;
  for (const SharedGradient& g : vector.shared_gradients) in.shared_gradients.push_back({g.name, g.id, g.ramp.stops});
  in.presets = &app.settings.gradient_presets;
  in.layer_groups = &panel_layer_groups(app);
  const std::vector<const std::vector<AppearanceItem>*> rows{&stack.rows};
  in.fill_row = paint_row_state(rows, AppearanceRowKind::Fill);
  in.stroke_row = paint_row_state(rows, AppearanceRowKind::Stroke);
  in.fill_row.mixed = selection && record_mixes(vector, "Fill");
  in.stroke_row.mixed = selection && record_mixes(vector, "Stroke");
  // An unpainted default stroke shows unticked, in the colour that ticking it paints it with.
  if (const VectorPaintDefaults& d = app_paint_defaults(app); !selection && std::holds_alternative<NoPaint>(d.stroke)) {
    in.stroke_row.rgba = d.stroke_remembered.rgba;
    in.stroke_row.visible = false;
  }
  draw(*context, in);
}

}  // namespace

void appearance_panel_body(PanelsPart& app, const VectorPanelState& vector, std::vector<AppAction>& actions) {
  with_panel_input(app, vector,
                   [&](UiContext& context, const AppearancePanelInput& in) { appearance_panel(context, in, actions); });
}

void gradient_panel_body(PanelsPart& app, const VectorPanelState& vector, std::vector<AppAction>& actions) {
  with_panel_input(app, vector, [&](UiContext& context, const AppearancePanelInput& in) {
    gradient_panel(context, in, in.stroke_targeted, actions);
  });
}

}  // namespace quoril
