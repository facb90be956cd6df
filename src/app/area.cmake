quoril_area(app app DEPS common files diagnostics settings document edit io_native canvas brush platform platform_gpu ui ui_commands)
if(TARGET quoril_app_tests)
  # The program tests start the built program itself.
  add_dependencies(quoril_app_tests quoril)
  target_link_libraries(quoril_app_tests PRIVATE PkgConfig::XINPUT)
endif()
