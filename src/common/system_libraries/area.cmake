# The system libraries loaded on first use: FFmpeg, OpenH264, libheif, libavif, libcurl, SDL,
# GTK, cairo, Xlib and XInput, HarfBuzz and FriBidi, the JPEG, TIFF, GIF and WebP codecs,
# libepoxy, Fontconfig, FreeType, Little CMS, libsodium, liblzma and libstb. Their headers are used and their libraries
# found here, but nothing links them: each
# function the program calls is defined in this area and looks the real one up by the
# library's soname, read from the library found, the first time it is called.
pkg_check_modules(SYSTEM_LIBRARIES REQUIRED openh264 libavformat libavcodec libavutil libswresample libheif libavif libcurl sdl2)
# GTK's headers only where they are used (they bring a dozen folders of others).
pkg_check_modules(SYSTEM_LIBRARIES_GTK REQUIRED gtk+-3.0)
# cairo, Xlib and XInput, HarfBuzz and FriBidi, and the codecs: their users name their headers.
pkg_check_modules(SYSTEM_LIBRARIES_MORE REQUIRED cairo cairo-ft x11 xi harfbuzz harfbuzz-subset fribidi libjpeg
                  libtiff-4 libwebp libwebpdemux epoxy fontconfig freetype2 lcms2 libsodium liblzma stb)
quoril_area(system_libraries common/system_libraries DEPS common LIBS ${CMAKE_DL_LIBS})
target_include_directories(quoril_system_libraries SYSTEM PUBLIC ${SYSTEM_LIBRARIES_INCLUDE_DIRS})
target_include_directories(quoril_system_libraries SYSTEM PRIVATE ${SYSTEM_LIBRARIES_GTK_INCLUDE_DIRS}
                           ${SYSTEM_LIBRARIES_MORE_INCLUDE_DIRS})
# Not among the program's exported symbols: a library the program maps at start that calls a
# function of the same name (HarfBuzz calls GLib's) must reach the real one, not load GTK.
target_link_options(quoril_system_libraries INTERFACE "LINKER:--exclude-libs,libquoril_system_libraries.a")
foreach(pair avformat:avformat avcodec:avcodec avutil:avutil swresample:swresample openh264:openh264
             heif:heif avif:avif curl:curl sdl:SDL2-2.0 gtk:gtk-3 cairo:cairo x11:X11 xi:Xi
             harfbuzz:harfbuzz harfbuzz_subset:harfbuzz-subset fribidi:fribidi jpeg:jpeg tiff:tiff gif:gif
             webp:webp webpdemux:webpdemux epoxy:epoxy fontconfig:fontconfig freetype:freetype lcms2:lcms2
             sodium:sodium lzma:lzma stb:stb)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 key)
  list(GET pair 1 stem)
  find_library(QUORIL_SYSTEM_LIBRARY_${key} ${stem} HINTS ${SYSTEM_LIBRARIES_LIBRARY_DIRS} REQUIRED)
  # The name the loader looks for, as the library itself gives it.
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${QUORIL_SYSTEM_LIBRARY_${key}}" OUTPUT_VARIABLE dynamic)
  string(REGEX MATCH "SONAME +([^\n ]+)" soname "${dynamic}")
  set(soname "${CMAKE_MATCH_1}")
  if(NOT soname)
    message(FATAL_ERROR "${QUORIL_SYSTEM_LIBRARY_${key}} names no soname")
  endif()
  string(TOUPPER "${key}" upper)
  target_compile_definitions(quoril_system_libraries PRIVATE "QUORIL_SONAME_${upper}=\"${soname}\"")
  # The Debian package holding it, which the program's package must depend on: no link names it
  # for dpkg-shlibdeps to find.
  get_filename_component(folder "${QUORIL_SYSTEM_LIBRARY_${key}}" DIRECTORY)
  execute_process(COMMAND dpkg-query -S "${folder}/${soname}" OUTPUT_VARIABLE owner ERROR_QUIET)
  if(owner MATCHES "^([^:,]+)")
    list(APPEND system_library_packages "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES system_library_packages)
string(JOIN ", " QUORIL_SYSTEM_LIBRARY_PACKAGES ${system_library_packages})
set(QUORIL_SYSTEM_LIBRARY_PACKAGES "${QUORIL_SYSTEM_LIBRARY_PACKAGES}" CACHE INTERNAL
    "The Debian packages of the libraries loaded on first use")
if(TARGET quoril_system_libraries_tests)
  target_include_directories(quoril_system_libraries_tests SYSTEM PRIVATE ${SYSTEM_LIBRARIES_GTK_INCLUDE_DIRS}
                             ${SYSTEM_LIBRARIES_MORE_INCLUDE_DIRS})
endif()
