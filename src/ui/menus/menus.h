// The in-window menu bar and its menus. Every builder draws one menu's content into a
// MenuSink for one frame from MenuInputs and leaves what a click asks for in MenuOutputs;
// nothing here acts on the application directly. draw_main_menu_bar (imgui_menus.h) is the
// frame's entry point; the builders are public so panels can reuse them and tests can read
// them through a recording sink.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ui/menus/menu_inputs.h"
#include "ui/menus/menu_sink.h"

namespace quoril {

// ---- Bar -----------------------------------------------------------------------------------

// The title a bar shows: tr of the title's key for the twelve known titles, else the text.
std::string_view menu_title(std::string_view english_title);

// The English titles of the bar of a mode, in order (9 standard, 10 Vector).
std::span<const std::string_view> bar_titles(DocumentMode mode);

// How many leading titles fit in the row (the rest go into the overflow button).
// `title_widths` are the widths of the shown titles without padding.
int fit_menu_titles(std::span<const float> title_widths, float overflow_glyph_width, MenuMetrics m,
                    bool vector_bar);

// Draws the bar's row: the fitted titles, then the overflow button with the hidden menus.
void top_menu_bar(MenuSink& sink, const MenuInputs& in, MenuOutputs& out);
// The content of one menu of the bar of the inputs' mode, by English title.
void menu_content(MenuSink& sink, std::string_view english_title, const MenuInputs& in, MenuOutputs& out);

struct LayerFacts {
  enum class Kind : std::uint8_t { Raster, Fill, Adjustment, Clone, ColorLink, Graphic, Text, EditableStroke, Other };
  Kind kind = Kind::Raster;
  bool locked = false;
  bool has_clone_source = false;
  bool has_mask = false;
  bool has_vector_mask = false;
};
// The Layer menu's flags from the bottom-first layer list and the active index.
LayerMenuFlags layer_menu_flags(bool has_document, std::span<const LayerFacts> layers, std::size_t active,
                                bool bottom_is_paper_base);

// ---- Builders ------------------------------------------------------------------------------

void file_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out, std::uint8_t menu_mode);
void recent_files_menu(MenuSink& sink, std::span<const std::filesystem::path> paths, MenuOutputs& out);
void recent_paths_menu_items(MenuSink& sink, std::span<const std::filesystem::path> paths, MenuOutputs& out);
// The label of a recent entry before eliding: the file name, or a Book's stem.
std::string recent_file_label(const std::filesystem::path& path);
std::string recent_book_label(const std::filesystem::path& path);
void import_as_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out);
void export_as_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out);
void help_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out);
// The search field over the manual topics; `query` is kept by the caller between frames.
void manual_search_menu(MenuSink& sink, std::string& query, std::string_view manual_url);

void edit_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out);
void application_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out);
void view_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out, bool vector_bar);
void image_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out);
void adjustment_layer_menu(MenuSink& sink, MenuOutputs& out);
// The built-in identity cube of a new Color Lookup layer.
std::string_view identity_cube_text();

void layer_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out);
void select_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out);
void filter_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out);
void window_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out, bool vector_bar);

// Vector commands: one category of the vector command table (fixed layouts for "Object" and
// "Type", sub-category submenus after "Path", "View" and "Select").
void vector_command_menu(MenuSink& sink, std::string_view category, const MenuInputs& in, MenuOutputs& out);
// The Vector Workspaces submenu: Vector Essentials, Node Editing and Lettering, each laying
// the Vector dock out as its preset.
void vector_workspace_list(MenuSink& sink, const MenuInputs& in, MenuOutputs& out);
void vector_menu_content(MenuSink& sink, std::string_view english_title, const MenuInputs& in, MenuOutputs& out);

// The canvas context menu: in Vector mode the object menu (Edit rows, Object, Path, Move to
// Layer); in the other modes the history, clipboard and selection entries.
void canvas_context_menu(MenuSink& sink, const MenuInputs& in, MenuOutputs& out);

// The right-aligned chord of a command's first binding, "" when it has none or a press of it
// runs another command (a command earlier in the list, or in Vector mode a vector command).
std::string chord_text(const MenuInputs& in, const CommandId& command);
// The same chord for a hover text: "no shortcut" where the right-aligned one is "".
std::string hover_chord_text(const MenuInputs& in, const CommandId& command);

}  // namespace quoril
