# The user interface, bottom to top. Each sub-area declares itself in its own area.cmake:
#   commands: actions, dispatcher, command catalogue, key chords, localisation (no ImGui)
#   gui:      the GUI layer over Dear ImGui (input glue, painter, theme, fonts, textures)
#   timeline/rows: the command button and the small rows other panels draw
#   palette:  the command palette's view
#   dock:     the dock model (pure) and its view
#   menus:    the menu bar, context menus and view menus (builders over a menu sink)
#   dialogs:  the modal host, notices, toasts, prompts and the home screen
#   layers:   the layers panel and the status bar
#   color_panels: the Color panel, colour and gradient widgets
#   tools:    the tool strip, its flyouts and the tool options bar
#   effects:  the layer effects editor window and its rows
#   brushes:  the brush library rail, the brush editor and the Create Brush tab
#   selection: the action bar under the current edit and the Modify Selection dialog
#   timeline: the timeline panel of Animation mode
#   book:     the Book screen (Book bar, page grid, page cards) and the New Book dialog
#   text:     the text panel's typography rows
#   vector:   the vector panels: Properties, Stroke, Align and distribute, Objects
#   appearance: the Appearance panel's stack of fill and stroke rows
#   (this folder): the main window frame, panels and dialogs
foreach(_quoril_ui_sub commands gui timeline/rows palette dock menus dialogs layers color_panels tools effects brushes selection timeline book text vector appearance)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_quoril_ui_sub}/area.cmake)
    include(${CMAKE_CURRENT_LIST_DIR}/${_quoril_ui_sub}/area.cmake)
  endif()
endforeach()
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/ui.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/ui.cmake)
endif()
