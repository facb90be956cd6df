// The system libraries the program loads on first use rather than at start-up: FFmpeg (audio
// import, the MP4 writer's check of its own stream, the timelapse), OpenH264, libheif and
// libavif (HEIF and AVIF pictures), libcurl (the updater), SDL (the window, its input and its
// sound), GTK (the file panels and the system clipboard), cairo (vector shapes and text
// pictures), Xlib and XInput (the window's own X calls), HarfBuzz and FriBidi (text layout),
// the codecs of JPEG, TIFF, GIF and WebP, libepoxy (the window's GL), Fontconfig and FreeType
// (the installed fonts and their faces), Little CMS (colour profiles), libsodium (hashes,
// Base64 and the updater's signatures), liblzma (the updater's packages) and libstb (pictures
// read and written in memory, the interface font's atlas). Linked whole they mapped nearly all of the two
// hundred libraries the program started with (SDL brings the sound servers' clients and their
// codecs, Wayland and D-Bus; GTK its toolkit stack; cairo the X client stack), for every start
// and every conversion on the command line, whether it used them or not.
//
// Each function of theirs that the program calls is defined beside this (`*_calls.cpp`) with
// the library's own prototype and looks the real one up here on its first call. A feature
// loads its libraries first (`load_system_libraries`) and reports the failure as its own
// error; a call made without that, into a library that cannot be loaded, ends the program with
// the library's name.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace quoril {

enum class SystemLibrary : std::uint8_t {
  Avformat, Avcodec, Avutil, Swresample, OpenH264, Heif, Avif, Curl,
  Sdl,
  Gtk,  // with GDK, GdkPixbuf, GObject and GLib, which it brings
  Cairo, X11, Xi, Harfbuzz, HarfbuzzSubset, Fribidi, Jpeg, Tiff, Gif, Webp, WebpDemux,
  Epoxy, Fontconfig, Freetype, Lcms2, Sodium, Lzma, Stb,
};

// The library's file name as the program was built against it ("libavcodec.so.59").
std::string_view system_library_name(SystemLibrary library);

// Loads each library not yet loaded; none when all are, else the first failure as the loader
// gives it ("libheif.so.1: cannot open shared object file: No such file or directory").
std::optional<std::string> load_system_libraries(std::initializer_list<SystemLibrary> libraries);

// The library's function `symbol`, the library loaded first.
void* system_library_symbol(SystemLibrary library, const char* symbol);

// The same as a function of the given type.
template <typename Function>
Function* system_library_function(SystemLibrary library, const char* symbol) {
  return reinterpret_cast<Function*>(system_library_symbol(library, symbol));
}

}  // namespace quoril
