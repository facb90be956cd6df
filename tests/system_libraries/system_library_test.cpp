#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
extern "C" {
#include <libavcodec/avcodec.h>
}
#include <SDL.h>
#include <gtk/gtk.h>
#include <epoxy/egl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hwy/targets.h>
#include <lcms2.h>
#include <lzma.h>
#include <sodium.h>
#include <stb/stb_image.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/system_libraries/system_library.h"

namespace quoril {
namespace {

// Whether the process holds the library already (asked by its soname, never loading it).
bool mapped(const std::string& soname) {
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

struct Ran {
  std::string out;  // what the command printed, its errors included
  int status = -1;  // as wait() gives it
};
Ran run(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {};
  Ran ran;
  char buffer[4096];
  while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) ran.out.append(buffer, n);
  ran.status = pclose(pipe);
  return ran;
}
std::string output_of(const std::string& command) { return run(command).out; }

// One opaque red pixel.
constexpr unsigned char kRedPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53,
    0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00,
    0x00, 0x03, 0x01, 0x01, 0x00, 0xc9, 0xfe, 0x92, 0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e,
    0x44, 0xae, 0x42, 0x60, 0x82};

// The program built beside this test program, or empty where there is none.
std::filesystem::path program() {
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quoril-main";
  return std::filesystem::exists(path) ? path : std::filesystem::path();
}

// The window's libraries and the stacks they bring, none of which a conversion needs.
const std::vector<std::string>& window_libraries() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const SystemLibrary library :
         {SystemLibrary::Sdl, SystemLibrary::Gtk, SystemLibrary::X11, SystemLibrary::Xi, SystemLibrary::Epoxy})
      out.emplace_back(system_library_name(library));
    for (const char* brought : {"libgdk-3.so", "libgdk_pixbuf-2.0.so", "libgobject-2.0.so", "libpulse.so",
                                "libsndfile.so", "libasound.so", "libwayland-client.so", "libdbus-1.so"})
      out.emplace_back(brought);
    return out;
  }();
  return names;
}

// The libraries of drawing, text layout and the other formats, none of which a PNG file of
// pixels needs on its way to another raster format.
const std::vector<std::string>& format_libraries() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    using enum SystemLibrary;
    for (const SystemLibrary library :
         {Cairo, Harfbuzz, HarfbuzzSubset, Fribidi, Jpeg, Tiff, Gif, Webp, WebpDemux, Lcms2, Lzma})
      out.emplace_back(system_library_name(library));
    for (const char* brought : {"libpixman-1.so", "libxcb.so", "libglib-2.0.so", "libgraphite2.so", "libLerc.so"})
      out.emplace_back(brought);
    return out;
  }();
  return names;
}

// The installed fonts' libraries: a PSD export describes its text layers with the fonts
// installed, the other formats of a picture need none.
const std::vector<std::string>& font_libraries() {
  static const std::vector<std::string> names{std::string(system_library_name(SystemLibrary::Fontconfig)),
                                              std::string(system_library_name(SystemLibrary::Freetype)),
                                              "libexpat.so", "libbrotlidec.so"};
  return names;
}

// libstb's PNG writer and libsodium's Base64: an SVG export embeds its pictures as PNG text,
// the other formats of a picture need neither.
const std::vector<std::string>& embedding_libraries() {
  static const std::vector<std::string> names{std::string(system_library_name(SystemLibrary::Stb)),
                                              std::string(system_library_name(SystemLibrary::Sodium))};
  return names;
}

// Libraries the program defines what it needs of itself and never loads: Highway's (whose
// own start-up calibrates a benchmark timer for milliseconds).
const std::vector<std::string>& unloaded_libraries() {
  static const std::vector<std::string> names{"libhwy.so"};
  return names;
}

// Every library loaded on first use, ordered so that none is a dependency of one before it
// (fontconfig brings FreeType, libtiff liblzma, libjpeg and libwebp, cairo Xlib and fontconfig,
// FFmpeg's codecs cairo, libwebp and Little CMS, GTK most, libepoxy among them).
const std::vector<SystemLibrary>& all_libraries() {
  using enum SystemLibrary;
  static const std::vector<SystemLibrary> libraries{
      Sodium, Lzma, Stb, Freetype, Fontconfig, Lcms2, Epoxy,
      X11,     Xi,         Webp,     WebpDemux, Jpeg, Tiff, Gif,  Harfbuzz, HarfbuzzSubset, Fribidi, Cairo,
      Avutil,  Swresample, Avcodec, Avformat,  OpenH264, Heif, Avif, Curl, Sdl, Gtk};
  return libraries;
}

// Each library comes in when a feature first asks for it, and not before. Other tests of this
// program load them too, so in a process that may have run them first (a run of the whole
// program, in any order) the test looks at a process of its own that runs this test alone.
TEST(SystemLibraries, EachIsMappedOnlyOnceAFeatureLoadsIt) {
  if (std::getenv("QUORIL_LIBRARIES_UNTOUCHED") == nullptr) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const Ran alone = run("QUORIL_LIBRARIES_UNTOUCHED=1 '" + self +
                          "' --gtest_filter=SystemLibraries.EachIsMappedOnlyOnceAFeatureLoadsIt");
    EXPECT_EQ(alone.status, 0) << alone.out;
    EXPECT_NE(alone.out.find("[  PASSED  ] 1 test"), std::string::npos) << alone.out;
    return;
  }
  for (const SystemLibrary library : all_libraries()) {
    const std::string name(system_library_name(library));
    SCOPED_TRACE(name);
    EXPECT_NE(name.find(".so."), std::string::npos) << "a soname with its version";
    EXPECT_FALSE(mapped(name)) << "mapped before any use";
    EXPECT_EQ(load_system_libraries({library}), std::nullopt);
    EXPECT_TRUE(mapped(name));
  }
}

// A call reaches the real function, the variadic ones with the argument their option takes.
TEST(SystemLibraries, CallsReachTheLibrariesOwnFunctions) {
  const AVCodec* png = avcodec_find_decoder(AV_CODEC_ID_PNG);
  ASSERT_NE(png, nullptr);
  EXPECT_STREQ(png->name, "png");

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  ASSERT_NE(easy, nullptr);
  int marker = 0;
  EXPECT_EQ(curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 1500L), CURLE_OK);            // a long
  EXPECT_EQ(curl_easy_setopt(easy.get(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t{1} << 40), CURLE_OK);  // an offset
  EXPECT_EQ(curl_easy_setopt(easy.get(), CURLOPT_PRIVATE, &marker), CURLE_OK);             // a pointer
  void* back = nullptr;
  EXPECT_EQ(curl_easy_getinfo(easy.get(), CURLINFO_PRIVATE, &back), CURLE_OK);
  EXPECT_EQ(back, &marker);

  EXPECT_GT(SDL_GetPerformanceFrequency(), 0u);  // a 64-bit result
  // GDK's atoms and GLib's memory, found among the libraries GTK brings.
  gchar* atom = gdk_atom_name(gdk_atom_intern_static_string("image/png"));
  ASSERT_NE(atom, nullptr);
  EXPECT_STREQ(atom, "image/png");
  g_free(atom);

  // FreeType and fontconfig, and Little CMS's built-in profile.
  FT_Library freetype = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&freetype), 0);
  EXPECT_EQ(FT_Done_FreeType(freetype), 0);
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("serif:weight=200"));
  ASSERT_NE(pattern, nullptr);
  int weight = 0;
  EXPECT_EQ(FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight), FcResultMatch);
  EXPECT_EQ(weight, 200);
  FcPatternDestroy(pattern);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  ASSERT_NE(srgb, nullptr);
  EXPECT_EQ(cmsGetColorSpace(srgb), cmsSigRgbData);
  cmsCloseProfile(srgb);
  // libsodium's hash, liblzma's checksum and libstb's reader refusing what is no picture.
  ASSERT_GE(sodium_init(), 0);
  unsigned char digest[crypto_hash_sha256_BYTES];
  ASSERT_EQ(crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>("abc"), 3), 0);
  EXPECT_EQ(digest[0], 0xba);  // SHA-256("abc") = ba7816bf...
  EXPECT_EQ(digest[1], 0x78);
  EXPECT_EQ(lzma_crc32(reinterpret_cast<const std::uint8_t*>("123456789"), 9, 0), 0xCBF43926u);
  int w = 0, h = 0, channels = 0;
  EXPECT_EQ(stbi_info_from_memory(reinterpret_cast<const stbi_uc*>("not a picture"), 13, &w, &h, &channels), 0);
  // libepoxy's entry points are pointers: the stand-in calls through libepoxy's own, which
  // loads libEGL (no display is needed to ask for the last error).
  EXPECT_EQ(eglGetError(), EGL_SUCCESS);
}

// The program itself starts without them: neither it nor anything it links names one.
TEST(SystemLibraries, TheProgramStartsWithoutThem) {
  if (program().empty()) GTEST_SKIP() << "needs quoril-main built beside the test program";
  const std::string listed = output_of("LD_TRACE_LOADED_OBJECTS=1 '" + program().string() + "'");
  ASSERT_NE(listed.find("libc.so"), std::string::npos) << listed;
  for (const SystemLibrary library : all_libraries())
    EXPECT_EQ(listed.find(system_library_name(library)), std::string::npos) << system_library_name(library);
  for (const std::string& name : window_libraries()) EXPECT_EQ(listed.find(name), std::string::npos) << name;
  for (const std::string& name : unloaded_libraries()) EXPECT_EQ(listed.find(name), std::string::npos) << name;
  for (const std::string& name : format_libraries()) EXPECT_EQ(listed.find(name), std::string::npos) << name;
  for (const std::string& name : font_libraries()) EXPECT_EQ(listed.find(name), std::string::npos) << name;
  for (const std::string& name : embedding_libraries()) EXPECT_EQ(listed.find(name), std::string::npos) << name;
}

// The blending loops' instruction set is chosen as Highway's library would choose it, and a
// test's stand-in set replaces the detected one until it is cleared.
TEST(SystemLibraries, HighwaysChoiceIsHighwaysOwn) {
  void* library = dlopen("libhwy.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!library) GTEST_SKIP() << "no libhwy to compare with: " << dlerror();
  using Supported = std::int64_t();
  auto* theirs = reinterpret_cast<Supported*>(dlsym(library, "_ZN3hwy16SupportedTargetsEv"));
  ASSERT_NE(theirs, nullptr);
  const std::int64_t detected = hwy::SupportedTargets();
  EXPECT_EQ(detected, theirs()) << std::hex << detected;
  EXPECT_NE(detected & HWY_STATIC_TARGET, 0) << "the baseline the program is built for";
  hwy::SetSupportedTargetsForTest(HWY_SSE4);
  EXPECT_EQ(hwy::SupportedTargets(), HWY_SSE4);
  EXPECT_FALSE(hwy::GetChosenTarget().IsInitialized()) << "the next dispatch chooses again";
  hwy::SetSupportedTargetsForTest(0);
  EXPECT_EQ(hwy::SupportedTargets(), detected);
  EXPECT_TRUE(hwy::GetChosenTarget().IsInitialized());
  dlclose(library);
}

// The program exports its own symbols (the crash log's backtraces name them), but none of the
// calls defined for these libraries: a library loaded with GTK (GObject calls GLib's
// g_slist_free as it starts) would be bound to the program's stand-in, which loads GTK, and
// the window would wait on its own loading for ever at its first file panel.
TEST(SystemLibraries, TheProgramExportsNoneOfTheirCalls) {
  if (program().empty()) GTEST_SKIP() << "needs quoril-main built beside the test program";
  const std::string exported = output_of("nm -D --defined-only '" + program().string() + "'");
  if (exported.find(" T main") == std::string::npos) GTEST_SKIP() << "nm cannot read the program: " << exported;
  for (const char* call : {" g_slist_free\n", " gtk_init_check\n", " SDL_PollEvent\n", " av_malloc\n", " curl_easy_init\n",
                           " XOpenDisplay\n", " cairo_create\n", " hb_shape\n", " jpeg_std_error\n", " TIFFSetField\n",
                           " FcFontMatch\n", " FT_Init_FreeType\n", " cmsCreateContext\n", " epoxy_gl_version\n",
                           " epoxy_glViewport\n", " sodium_init\n", " lzma_code\n", " stbi_load_from_memory\n",
                           " _ZN3hwy15GetChosenTargetEv\n"})
    EXPECT_EQ(exported.find(call), std::string::npos) << call;
}

// A conversion on the command line loads none of the window's libraries on its way either, nor
// those of the formats and features it does not use.
TEST(SystemLibraries, AConversionLoadsNoneOfTheWindowsLibraries) {
  if (program().empty()) GTEST_SKIP() << "needs quoril-main built beside the test program";
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("system_libraries_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "in.png", std::ios::binary).write(reinterpret_cast<const char*>(kRedPng), sizeof kRedPng);
  // LD_DEBUG names each library as the loader maps it, those loaded on the way included. The
  // formats whose export runs the program's commands (which open the system clipboard in the
  // window) among them.
  for (const char* format : {"png", "psd", "ora", "svg"}) {
    SCOPED_TRACE(format);
    const std::string out = std::string("out.") + format;
    const std::string log = output_of("cd '" + folder.string() + "' && XDG_CONFIG_HOME='" + folder.string() +
                                      "/config' LD_DEBUG=files '" + program().string() + "' --export " + out + " in.png");
    EXPECT_TRUE(std::filesystem::exists(folder / out)) << log;
    EXPECT_NE(log.find("libc.so"), std::string::npos) << "the loader named nothing";
    for (const std::string& name : window_libraries()) EXPECT_EQ(log.find("file=" + name), std::string::npos) << name;
    for (const std::string& name : unloaded_libraries()) EXPECT_EQ(log.find("file=" + name), std::string::npos) << name;
    for (const std::string& name : format_libraries()) EXPECT_EQ(log.find("file=" + name), std::string::npos) << name;
    if (std::string_view(format) != "psd") {
      for (const std::string& name : font_libraries()) EXPECT_EQ(log.find("file=" + name), std::string::npos) << name;
    }
    if (std::string_view(format) != "svg") {
      for (const std::string& name : embedding_libraries()) EXPECT_EQ(log.find("file=" + name), std::string::npos) << name;
    }
  }
  std::filesystem::remove_all(folder);
}

// Builds, in `folder`/path, a stand-in of the library's name whose own dependency is gone:
// first on the library path, it makes the library unloadable. Whether it could be built.
bool make_unloadable_stand_in(const std::filesystem::path& folder, SystemLibrary library) {
  std::filesystem::create_directories(folder / "path");
  const std::string soname(system_library_name(library));
  return run("cd '" + folder.string() + "' && cc -shared -x c /dev/null -o libquoril_gone.so && cc -shared -x c " +
             "/dev/null -o 'path/" + soname + "' -Wl,-soname," + soname +
             " -Wl,--no-as-needed -L. -l:libquoril_gone.so && rm libquoril_gone.so")
             .status == 0;
}

// With libjpeg unloadable (a stand-in of its name whose own dependency is gone comes first on
// the library path), the program still starts and converts PNG files, and reading or writing
// a JPEG file fails as that conversion's own error, naming the library, with nothing written.
TEST(SystemLibraries, AMissingCodecIsNamedWhenItsFormatIsUsed) {
  if (program().empty()) GTEST_SKIP() << "needs quoril-main built beside the test program";
  if (run("cc --version").status != 0) GTEST_SKIP() << "no C compiler to build the stand-in library with";
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("missing_codec_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "in.png", std::ios::binary).write(reinterpret_cast<const char*>(kRedPng), sizeof kRedPng);
  const std::string in = "cd '" + folder.string() + "' && XDG_CONFIG_HOME='" + folder.string() + "/config' ";
  ASSERT_EQ(run(in + "'" + program().string() + "' --export in.jpg in.png").status, 0);
  ASSERT_TRUE(make_unloadable_stand_in(folder, SystemLibrary::Jpeg));
  const std::string without = in + "LD_LIBRARY_PATH='" + folder.string() + "/path' '" + program().string() + "' --export ";

  const Ran png = run(without + "out.png in.png");
  EXPECT_EQ(png.status, 0) << png.out;
  EXPECT_TRUE(std::filesystem::exists(folder / "out.png"));
  struct Case {
    const char* args;
    const char* output;
  };
  for (const Case& c : {Case{"read.png in.jpg", "read.png"}, Case{"out.jpg in.png", "out.jpg"}}) {
    SCOPED_TRACE(c.args);
    const Ran jpeg = run(without + c.args);
    ASSERT_TRUE(WIFEXITED(jpeg.status)) << "ended by a signal: " << jpeg.out;
    EXPECT_NE(WEXITSTATUS(jpeg.status), 0) << jpeg.out;
    EXPECT_NE(jpeg.out.find("the JPEG library could not be loaded"), std::string::npos) << jpeg.out;
    EXPECT_NE(jpeg.out.find("libquoril_gone.so"), std::string::npos) << jpeg.out;
    EXPECT_FALSE(std::filesystem::exists(folder / c.output));
  }
  std::filesystem::remove_all(folder);
}

// With libepoxy unloadable the window does not start, and says which library is missing
// before it opens anything, not at its first GL call.
TEST(SystemLibraries, AMissingWindowLibraryIsNamedAsTheStartFails) {
  if (program().empty()) GTEST_SKIP() << "needs quoril-main built beside the test program";
  if (run("cc --version").status != 0) GTEST_SKIP() << "no C compiler to build the stand-in library with";
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("missing_window_library_" + std::to_string(getpid()));
  ASSERT_TRUE(make_unloadable_stand_in(folder, SystemLibrary::Epoxy));
  const std::string in = "cd '" + folder.string() + "' && XDG_CONFIG_HOME='" + folder.string() + "/config' ";
  const Ran start = run(in + "DISPLAY= WAYLAND_DISPLAY= LD_LIBRARY_PATH='" + folder.string() + "/path' '" +
                        program().string() + "'");
  ASSERT_TRUE(WIFEXITED(start.status)) << "ended by a signal: " << start.out;
  EXPECT_EQ(WEXITSTATUS(start.status), 1) << start.out;
  EXPECT_NE(start.out.find("can't start"), std::string::npos) << start.out;
  EXPECT_NE(start.out.find("libquoril_gone.so"), std::string::npos) << start.out;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quoril
