# Colour management: the built-in sRGB profile, embedded profiles on import, CMYK press
# profiles with their soft proof, and the installed-profile scan. Little CMS 2 does every
# colour conversion; nothing here links the GPU or the window.
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
quoril_area(color_icc color/icc UNITY TEST_UNITY DEPS common LIBS PkgConfig::LCMS2 fmt::fmt)
