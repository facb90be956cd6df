#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/system_libraries/system_library.h"

namespace quoril {
namespace {

// Whether the process holds the library already (asked by its soname, never loading it).
bool mapped(const std::string& soname) {
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Each library comes in when a feature first asks for it, and not before. Ordered so that no
// library is a dependency of one loaded before it (FFmpeg's formats bring its codecs).
TEST(SystemLibraries, EachIsMappedOnlyOnceAFeatureLoadsIt) {
  using enum SystemLibrary;
  for (const SystemLibrary library : {Avutil, Swresample, Avcodec, Avformat, OpenH264, Heif, Avif, Curl}) {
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
}

// The program itself starts without them: neither it nor anything it links names one.
TEST(SystemLibraries, TheProgramStartsWithoutThem) {
  const std::filesystem::path program = std::filesystem::current_path() / "quoril-main";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "run from the build folder, beside quoril-main";
  const std::string command = "LD_TRACE_LOADED_OBJECTS=1 '" + program.string() + "' 2>&1";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_NE(pipe, nullptr);
  std::string listed;
  char buffer[4096];
  while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) listed.append(buffer, n);
  ASSERT_NE(listed.find("libc.so"), std::string::npos) << listed;
  using enum SystemLibrary;
  for (const SystemLibrary library : {Avutil, Swresample, Avcodec, Avformat, OpenH264, Heif, Avif, Curl})
    EXPECT_EQ(listed.find(system_library_name(library)), std::string::npos) << system_library_name(library);
}

}  // namespace
}  // namespace quoril
