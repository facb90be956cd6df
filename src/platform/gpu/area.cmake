# libepoxy's headers only: it is loaded when the window first makes its GL context
# (system_libraries).
pkg_check_modules(QUORIL_EPOXY REQUIRED epoxy)
pkg_check_modules(QUORIL_EGL REQUIRED IMPORTED_TARGET egl)
quoril_area(platform_gpu platform/gpu UNITY TEST_UNITY DEPS common diagnostics system_libraries
  LIBS PkgConfig::QUORIL_EGL fmt::fmt)
target_include_directories(quoril_platform_gpu SYSTEM PUBLIC ${QUORIL_EPOXY_INCLUDE_DIRS})
# EGL pulls in the X11 headers and their macros: this file compiles alone.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/gl_context.cpp
  TARGET_DIRECTORY quoril_platform_gpu PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
