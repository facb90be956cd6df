# The main window frame: layout, dock panels, panel menus, workspaces, placeholder and
# overlays drawn around the canvas.
# Its real-window tests start the program, each on an X server of its own, a few at a time.
quoril_area(ui ui UNITY DEPS common settings tools ui_commands ui_gui ui_dock ui_palette ui_menus ui_tools
            WINDOW_TESTS)
if(TARGET quoril_ui_tests)
  # The real-window tests start the built program itself.
  quoril_runs_programs(quoril_ui_tests quoril)
  # Damage reports tell the real-window tests when the program's window was drawn
  # (tests/ui/frame_reports.cpp).
  if(NOT TARGET PkgConfig::XDAMAGE)
    pkg_check_modules(XDAMAGE REQUIRED IMPORTED_TARGET xdamage)
  endif()
  target_link_libraries(quoril_ui_tests PRIVATE PkgConfig::XINPUT PkgConfig::XDAMAGE)
endif()
