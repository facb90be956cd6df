pkg_check_modules(XINPUT REQUIRED IMPORTED_TARGET x11 xi)
# SDL and GTK are loaded when the window starts, not linked (common/system_libraries), and so
# are Xlib and XInput: only the window calls them. Their headers only here.
quoril_area(platform platform DEPS common files system_libraries)
target_include_directories(quoril_platform SYSTEM PUBLIC ${XINPUT_INCLUDE_DIRS})
target_include_directories(quoril_platform SYSTEM PRIVATE ${SYSTEM_LIBRARIES_GTK_INCLUDE_DIRS})
