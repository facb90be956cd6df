// Field tables of the preferences record and its nested records, in declaration order (the
// order of the keys in the written file), and the document-level read and write.
#include "settings/record_codec.h"

#include <sstream>

namespace quoril::settings_detail {

// Each use defines an explicit specialisation holding a constexpr array whose length is taken from
// the list itself, so ThemeMode gets two entries without a count being written. The array carries
// no enumerator values, so a name can be tied to its enumerator only by its position: keep the
// list in the enum's own order and add a name whenever an enumerator is added. The macro does not
// compare the two lengths. It also leaves off the final semicolon, which the use supplies.
#define QUORIL_ENUM_NAMES(Type, ...)                                   \
  template <>                                                          \
  struct EnumNames<Type> {                                             \
    static constexpr std::array<std::string_view, std::size(std::initializer_list<std::string_view>{__VA_ARGS__})> \
        names{__VA_ARGS__};                                            \
  }

QUORIL_ENUM_NAMES(ThemeMode, "Dark", "Light");
// Positions here are 0 for "Dimensions", 1 for "Layer" and 2 for "None"; swapping two names would
// swap their meanings with no compile error. "None" is an ordinary name like the others, not the
// absence of a value.
QUORIL_ENUM_NAMES(StatusReadout, "Dimensions", "Layer", "None");
QUORIL_ENUM_NAMES(LayersDensity, "Compact", "Comfortable", "Large");
QUORIL_ENUM_NAMES(VectorStylePicker, "RenderedColor", "Fill", "Stroke", "Appearance");
QUORIL_ENUM_NAMES(PlaybackPolicy, "RealTime", "EveryFrame");
QUORIL_ENUM_NAMES(AnimThumbSize, "Small", "Medium", "Large");
QUORIL_ENUM_NAMES(ToolGradientShape, "Linear", "Radial", "Reflected", "Conical", "Diamond");
QUORIL_ENUM_NAMES(WatermarkCorner, "TopLeft", "TopRight", "BottomLeft", "BottomRight", "Center");
QUORIL_ENUM_NAMES(AnimationExportFilter, "Smooth", "Sharp");
QUORIL_ENUM_NAMES(AnimationExportAudio, "Embedded", "Sidecar", "Off");
// Lower case, unlike the enums above. The macro keeps the spelling exactly as given, so bringing
// these two into line with the rest would change the text that stands for each kind.
QUORIL_ENUM_NAMES(HomeRecentKind, "document", "book");

#undef QUORIL_ENUM_NAMES

// Short form for the tables below; a field listed without it takes the default second argument of
// `field`. Take care when adding a required key to a record that is already stored: a file written
// earlier lacks it, and one read error makes parse_settings_text fail for the whole document,
// after which the session falls back to the backup or to the defaults and carries a recovery
// state.
constexpr Need kRequired = Need::Required;

// The four basic values must be present, while the two auto-spacing keys and the tail value may be
// left out. The explicit specialisations in this file have to be declared before anything
// instantiates them, so the table of a new nested record belongs above the one for AppSettings and
// the functions that use its codec.
template <>
struct RecordTraits<ToolBrush> {
  static constexpr std::string_view name = "ToolBrush";
  // The array's type is deduced from its entries, which compiles only when they all have the same
  // type. Every `field<...>` call must therefore give one common descriptor type, whatever the
  // type of the member it points at.
  static constexpr std::array fields = {
      field<&ToolBrush::size>("size", kRequired),
      field<&ToolBrush::hardness>("hardness", kRequired),
      field<&ToolBrush::flow>("flow", kRequired),
      field<&ToolBrush::stabilization>("stabilization", kRequired),
      field<&ToolBrush::auto_spacing>("auto_spacing"),
      field<&ToolBrush::auto_spacing_coefficient>("auto_spacing_coefficient"),
      field<&ToolBrush::tail_aggressiveness>("tail_aggressiveness"),
  };
};

// No key is marked required, so a fill table written before one of these options existed can still
// be read.
template <>
struct RecordTraits<FillSettings> {
  static constexpr std::string_view name = "FillSettings";
  static constexpr std::array fields = {
      field<&FillSettings::tolerance>("tolerance"),
      field<&FillSettings::tolerance_units>("tolerance_units"),
      field<&FillSettings::sample_all_layers>("sample_all_layers"),
      field<&FillSettings::expand>("expand"),
      field<&FillSettings::close_gap>("close_gap"),
      field<&FillSettings::contiguous>("contiguous"),
      field<&FillSettings::wall_canvas_edge>("wall_canvas_edge"),
      field<&FillSettings::aa>("aa"),
      field<&FillSettings::soft_edge>("soft_edge"),
      field<&FillSettings::sample>("sample"),
      field<&FillSettings::expand_mode>("expand_mode"),
      field<&FillSettings::gradient>("gradient"),
  };
};

template <>
struct RecordTraits<EyedropperSettings> {
  static constexpr std::string_view name = "EyedropperSettings";
  static constexpr std::array fields = {
      field<&EyedropperSettings::radius>("radius"),
      field<&EyedropperSettings::sample_merged>("sample_merged"),
  };
};

// A profile needs both halves. Presence is all that the table asks for; an empty device name, a
// repeated one or an unusable curve is dealt with later by keep_pressure_profile, which drops that
// profile instead of failing the file.
template <>
struct RecordTraits<DevicePressureProfile> {
  static constexpr std::string_view name = "DevicePressureProfile";
  static constexpr std::array fields = {
      field<&DevicePressureProfile::device>("device", kRequired),
      field<&DevicePressureProfile::curve>("curve", kRequired),
  };
};

// An outline is complete or it is an error: a colour without a width is refused. Having no outline
// at all is expressed one level up, where the `outline` key of TextSettings is not required.
template <>
struct RecordTraits<TextOutline> {
  static constexpr std::string_view name = "TextOutline";
  static constexpr std::array fields = {
      field<&TextOutline::color>("color", kRequired),
      field<&TextOutline::width>("width", kRequired),
  };
};

template <>
struct RecordTraits<TextSettings> {
  static constexpr std::string_view name = "TextSettings";
  static constexpr std::array fields = {
      field<&TextSettings::family_name>("family_name"),
      field<&TextSettings::bold>("bold"),
      field<&TextSettings::italic>("italic"),
      field<&TextSettings::underline>("underline"),
      field<&TextSettings::size_px>("size_px"),
      field<&TextSettings::align>("align"),
      field<&TextSettings::tracking>("tracking"),
      field<&TextSettings::line_spacing>("line_spacing"),
      field<&TextSettings::outline>("outline"),
  };
};

// Position, colour and alpha are required for each stop, and only `use_main` may be missing.
// Whether the stops make a usable gradient is not decided here; repair_settings sanitises them
// after the read.
template <>
struct RecordTraits<ToolGradientStop> {
  static constexpr std::string_view name = "ToolGradientStop";
  static constexpr std::array fields = {
      field<&ToolGradientStop::pos>("pos", kRequired),
      field<&ToolGradientStop::color>("color", kRequired),
      field<&ToolGradientStop::alpha>("alpha", kRequired),
      field<&ToolGradientStop::use_main>("use_main"),
  };
};

// Only the stops are required. An empty `stops` array still counts as a key that is present, so it
// is a matter for the repair and not for this table.
template <>
struct RecordTraits<ToolGradient> {
  static constexpr std::string_view name = "ToolGradient";
  static constexpr std::array fields = {
      field<&ToolGradient::stops>("stops", kRequired),
      field<&ToolGradient::shape>("shape"),
      field<&ToolGradient::reverse>("reverse"),
      field<&ToolGradient::dither>("dither"),
  };
};

// The limits on palettes are not part of the table: repair_settings cuts the list to 64 and brings
// the active index into range, so a longer list is a valid document.
template <>
struct RecordTraits<SwatchPalette> {
  static constexpr std::string_view name = "SwatchPalette";
  static constexpr std::array fields = {
      field<&SwatchPalette::name>("name", kRequired),
      field<&SwatchPalette::colors>("colors", kRequired),
  };
};

// Only the name is required, so a snapshot may hold some layouts and not others. Several keys are
// spelled like keys of the root record, such as `dock_layout`; they stay apart because these sit
// inside an element of `workspaces`, and a read error names the full path, as in
// "workspaces[2].name".
template <>
struct RecordTraits<WorkspaceSnapshot> {
  static constexpr std::string_view name = "WorkspaceSnapshot";
  static constexpr std::array fields = {
      field<&WorkspaceSnapshot::name>("name", kRequired),
      field<&WorkspaceSnapshot::dock_layout>("dock_layout"),
      field<&WorkspaceSnapshot::dock_layout_left>("dock_layout_left"),
      field<&WorkspaceSnapshot::tool_layout>("tool_layout"),
      field<&WorkspaceSnapshot::dock_layout_version>("dock_layout_version"),
      field<&WorkspaceSnapshot::tool_layout_version>("tool_layout_version"),
      field<&WorkspaceSnapshot::panels_open>("panels_open"),
  };
};

// All four numbers or none: a position without a size is refused, not completed with defaults.
template <>
struct RecordTraits<ReferencePopoutGeometry> {
  static constexpr std::string_view name = "ReferencePopoutGeometry";
  static constexpr std::array fields = {
      field<&ReferencePopoutGeometry::x>("x", kRequired),
      field<&ReferencePopoutGeometry::y>("y", kRequired),
      field<&ReferencePopoutGeometry::width>("width", kRequired),
      field<&ReferencePopoutGeometry::height>("height", kRequired),
  };
};

template <>
struct RecordTraits<LastCanvas> {
  static constexpr std::string_view name = "LastCanvas";
  static constexpr std::array fields = {
      field<&LastCanvas::width>("width", kRequired),
      field<&LastCanvas::height>("height", kRequired),
      field<&LastCanvas::dpi>("dpi", kRequired),
  };
};

// A custom theme must give its base and accent; the text and icon entries may be absent.
template <>
struct RecordTraits<CustomTheme> {
  static constexpr std::string_view name = "CustomTheme";
  static constexpr std::array fields = {
      field<&CustomTheme::base>("base", kRequired),
      field<&CustomTheme::accent>("accent", kRequired),
      field<&CustomTheme::text>("text"),
      field<&CustomTheme::icon>("icon"),
  };
};

template <>
struct RecordTraits<WatermarkSettings> {
  static constexpr std::string_view name = "WatermarkSettings";
  static constexpr std::array fields = {
      field<&WatermarkSettings::path>("path"),
      field<&WatermarkSettings::corner>("corner"),
      field<&WatermarkSettings::scale_pct>("scale_pct"),
      field<&WatermarkSettings::opacity>("opacity"),
      field<&WatermarkSettings::margin_px>("margin_px"),
  };
};

template <>
struct RecordTraits<AnimationExportSettings> {
  static constexpr std::string_view name = "AnimationExportSettings";
  static constexpr std::array fields = {
      field<&AnimationExportSettings::step>("step"),
      field<&AnimationExportSettings::scale_pct>("scale_pct"),
      field<&AnimationExportSettings::filter>("filter"),
      field<&AnimationExportSettings::audio>("audio"),
  };
};

// All four switches are required, unlike most option records here. A table edited by hand down to
// `grid = true` alone is therefore an error for the whole document, not a request for defaults in
// the other three.
template <>
struct RecordTraits<SnapOptions> {
  static constexpr std::string_view name = "SnapOptions";
  static constexpr std::array fields = {
      field<&SnapOptions::anchors>("anchors", kRequired),
      field<&SnapOptions::guides>("guides", kRequired),
      field<&SnapOptions::grid>("grid", kRequired),
      field<&SnapOptions::edges>("edges", kRequired),
  };
};

// An entry needs only its path. Width and height are separate keys, so the table itself does not
// ensure that both are there. A `thumb` that is not one plain file name passes the read and is
// forgotten by repair_settings.
template <>
struct RecordTraits<HomeRecentEntry> {
  static constexpr std::string_view name = "HomeRecentEntry";
  static constexpr std::array fields = {
      field<&HomeRecentEntry::path>("path", kRequired),
      field<&HomeRecentEntry::kind>("kind"),
      field<&HomeRecentEntry::last_opened>("last_opened"),
      field<&HomeRecentEntry::thumb>("thumb"),
      field<&HomeRecentEntry::mode>("mode"),
      field<&HomeRecentEntry::width>("width"),
      field<&HomeRecentEntry::height>("height"),
  };
};

// The root record. None of its keys is required, which is what lets an empty document give the
// defaults; marking one as required would end that.
template <>
struct RecordTraits<AppSettings> {
  static constexpr std::string_view name = "AppSettings";
  using S = AppSettings;
  // The string is the key in the stored file and the pointer is the member, and the two are
  // independent. A member can be renamed freely, but a changed string no longer matches the key in
  // files already written, so the user's value would be lost.
  static constexpr std::array fields = {
      field<&S::window_width>("window_width"),
      field<&S::window_height>("window_height"),
      field<&S::window_size_is_logical>("window_size_is_logical"),
      field<&S::last_tool>("last_tool"),
      field<&S::last_active_mode>("last_active_mode"),
      field<&S::last_graphic_tool>("last_graphic_tool"),
      field<&S::dont_ask_mode_switch>("dont_ask_mode_switch"),
      field<&S::locale>("locale"),
      field<&S::finger_painting>("finger_painting"),
      field<&S::palm_rejection>("palm_rejection"),
      field<&S::input_trace>("input_trace"),
      field<&S::last_brush_index>("last_brush_index"),
      field<&S::paint_brushes>("paint_brushes"),
      field<&S::brush_sizes>("brush_sizes"),
      field<&S::tool_brushes>("tool_brushes"),
      field<&S::last_color>("last_color"),
      field<&S::recent_files>("recent_files"),
      field<&S::recent_books>("recent_books"),
      field<&S::home_recent>("home_recent"),
      field<&S::home_seeded>("home_seeded"),
      field<&S::show_home_on_startup>("show_home_on_startup"),
      field<&S::last_canvas>("last_canvas"),
      field<&S::last_open_dir>("last_open_dir"),
      field<&S::last_image_dir>("last_image_dir"),
      field<&S::reference_popout_geometry>("reference_popout_geometry"),
      field<&S::reference_popped_out>("reference_popped_out"),
      field<&S::dock_layout>("dock_layout"),
      field<&S::dock_layout_version>("dock_layout_version"),
      field<&S::theme>("theme"),
      field<&S::show_brush_cursor>("show_brush_cursor"),
      field<&S::crosshair_in_brush_tip>("crosshair_in_brush_tip"),
      field<&S::show_scrollbars>("show_scrollbars"),
      field<&S::tool_strip_captions>("tool_strip_captions"),
      field<&S::vector_rulers>("vector_rulers"),
      field<&S::ui_scale>("ui_scale"),
      field<&S::crash_log_reported>("crash_log_reported"),
      field<&S::transparency_checker>("transparency_checker"),
      field<&S::status_readout>("status_readout"),
      field<&S::layers_density>("layers_density"),
      field<&S::smart_guides>("smart_guides"),
      field<&S::smart_shape>("smart_shape"),
      field<&S::vector_snap>("vector_snap"),
      field<&S::grid_on>("grid_on"),
      field<&S::grid_spacing>("grid_spacing"),
      field<&S::vector_snap_to_control_points>("vector_snap_to_control_points"),
      field<&S::vector_magnet>("vector_magnet"),
      field<&S::tool_layout>("tool_layout"),
      field<&S::vector_tool_layout>("vector_tool_layout"),
      field<&S::vector_tool_layout_version>("vector_tool_layout_version"),
      field<&S::vector_style_picker>("vector_style_picker"),
      field<&S::tool_layout_version>("tool_layout_version"),
      field<&S::shortcuts>("shortcuts"),
      field<&S::windows_ink_notice_seen>("windows_ink_notice_seen"),
      field<&S::experimental_format_notice_seen>("experimental_format_notice_seen"),
      field<&S::brush_user_folders>("brush_user_folders"),
      field<&S::brush_folders>("brush_folders"),
      field<&S::dock_side_left>("dock_side_left"),
      field<&S::dock_layout_left>("dock_layout_left"),
      field<&S::left_dock_visible>("left_dock_visible"),
      field<&S::custom_theme>("custom_theme"),
      field<&S::pen_pressure_curve>("pen_pressure_curve"),
      field<&S::pen_pressure_gamma>("pen_pressure_gamma"),
      field<&S::pen_pressure_profiles>("pen_pressure_profiles"),
      field<&S::swatch_palettes>("swatch_palettes"),
      field<&S::color_history>("color_history"),
      field<&S::eyedropper>("eyedropper"),
      field<&S::active_swatch_palette>("active_swatch_palette"),
      field<&S::watermark>("watermark"),
      field<&S::watermark_enabled>("watermark_enabled"),
      field<&S::svg_include_page>("svg_include_page"),
      field<&S::svg_outline_uneven_strokes>("svg_outline_uneven_strokes"),
      field<&S::burn_panels_into_export>("burn_panels_into_export"),
      field<&S::png_compression_level>("png_compression_level"),
      field<&S::anim_export>("anim_export"),
      field<&S::playback_policy>("playback_policy"),
      field<&S::anim_thumb_size>("anim_thumb_size"),
      field<&S::audio_scrub>("audio_scrub"),
      field<&S::tool_gradient>("tool_gradient"),
      field<&S::gradient_presets>("gradient_presets"),
      field<&S::update_last_check>("update_last_check"),
      field<&S::update_skip_version>("update_skip_version"),
      field<&S::update_check_enabled>("update_check_enabled"),
      field<&S::command_recents>("command_recents"),
      field<&S::command_favorites>("command_favorites"),
      field<&S::workspaces>("workspaces"),
      field<&S::fill>("fill"),
      field<&S::text>("text"),
      field<&S::vector_text_family>("vector_text_family"),
      field<&S::hold_fork_copies>("hold_fork_copies"),
      field<&S::home_intro_dismissed>("home_intro_dismissed"),
      field<&S::palette_seeded>("palette_seeded"),
      field<&S::soft_proof_profile>("soft_proof_profile"),
      field<&S::soft_proof>("soft_proof"),
  };
  // Fails the build when a row is added or dropped without this number being changed, for instance
  // through a bad merge. It counts rows, not members: a member of AppSettings without a row still
  // compiles and is neither read nor written. `recovery_state` is such a member, so it stays out
  // of the file and lives only as long as the session's record.
  static_assert(fields.size() == 93);
};

}  // namespace quoril::settings_detail

namespace quoril {

using settings_detail::Codec;

// Fails in two ways that end in one error type: a syntax error arrives as an exception from the
// parser, while a value that does not fit its field comes back as an error from the codec. The
// result is not yet repaired; read_file checks the text for UTF-8 before this call and runs
// repair_settings after it.
std::expected<AppSettings, SettingsReadError> parse_settings_text(std::string_view text) {
  toml::table root;
  // Only the parse is covered, and only its own error type is caught; anything else, such as
  // running out of memory, passes on to the caller.
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& error) {
    // The description is copied because the exception object ends with this handler. The key stays
    // empty, since a syntax error belongs to a place in the text and not to a value, and the
    // position comes from where the error begins.
    return std::unexpected(SettingsReadError{std::string(error.description()), {},
                                             error.source().begin.line, error.source().begin.column});
  }
  // Starts with the defaults, and the codec then fills this same object, so a key missing from the
  // document leaves its member as it was.
  AppSettings settings;
  // On an error the partly filled record is dropped with this scope, so the caller gets a complete
  // record or none. One bad value thus costs the whole file, and load_settings_from then turns to
  // the backup.
  if (auto r = Codec<AppSettings>::read(root, settings); !r) return std::unexpected(r.error());
  return settings;
}

// Builds the complete text in memory and touches no file, so a record that cannot be encoded is
// reported without anything on disk having changed.
std::expected<std::string, std::string> encode_settings(const AppSettings& settings) {
  auto root = Codec<AppSettings>::write(settings);
  if (!root) return std::unexpected(std::move(root.error()));
  // Relies on the codec writing a record as a table. With any other kind of node `std::get` would
  // throw instead of returning an error.
  return settings_detail::write_toml_document(std::get<settings_detail::TomlTable>(root->value));
}

}  // namespace quoril
