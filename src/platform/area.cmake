pkg_check_modules(XINPUT REQUIRED IMPORTED_TARGET x11 xi)
# SDL and GTK are loaded when the window starts, not linked (common/system_libraries).
quoril_area(platform platform DEPS common files system_libraries LIBS PkgConfig::XINPUT)
target_include_directories(quoril_platform SYSTEM PRIVATE ${SYSTEM_LIBRARIES_GTK_INCLUDE_DIRS})
