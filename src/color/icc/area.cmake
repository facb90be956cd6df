# Colour management: the built-in sRGB profile, embedded profiles on import, CMYK press
# profiles with their soft proof, and the installed-profile scan. Little CMS 2 does every
# colour conversion; nothing here links the GPU or the window.
# Its headers only: the library is loaded when a profile is first made or read (system_libraries).
pkg_check_modules(LCMS2 REQUIRED lcms2)
quoril_area(color_icc color/icc UNITY TEST_UNITY DEPS common system_libraries LIBS fmt::fmt)
target_include_directories(quoril_color_icc SYSTEM PUBLIC ${LCMS2_INCLUDE_DIRS})
