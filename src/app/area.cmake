quoril_area(app app DEPS common diagnostics settings document edit io_native canvas brush platform platform_gpu)
# GCC 12 flags moves of std::expected<void, AppEvent> inside the channel as "maybe
# uninitialized" (a false positive of its variant analysis); the code is plain moves.
target_compile_options(quoril_app PRIVATE -Wno-maybe-uninitialized)
if(TARGET quoril_app_tests)
  target_compile_options(quoril_app_tests PRIVATE -Wno-maybe-uninitialized)
endif()
if(TARGET quoril_app_tests)
  # The program tests start the built program itself.
  add_dependencies(quoril_app_tests quoril)
  target_link_libraries(quoril_app_tests PRIVATE PkgConfig::XINPUT)
endif()
