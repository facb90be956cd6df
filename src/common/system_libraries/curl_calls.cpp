// Written by scripts/system_library_calls.py from the installed headers: each function
// looks its real one up in the library on its first call (system_library.h).

#include "common/system_libraries/system_library.h"

#include <curl/curl.h>

extern "C" {

void curl_easy_cleanup(CURL * a0) {
  static const auto real = reinterpret_cast<decltype(&curl_easy_cleanup)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Curl, "curl_easy_cleanup"));
  return real(a0);
}

CURL * curl_easy_init() {
  static const auto real = reinterpret_cast<decltype(&curl_easy_init)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Curl, "curl_easy_init"));
  return real();
}

CURLcode curl_easy_perform(CURL * a0) {
  static const auto real = reinterpret_cast<decltype(&curl_easy_perform)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Curl, "curl_easy_perform"));
  return real(a0);
}

CURLcode curl_global_init(long int a0) {
  static const auto real = reinterpret_cast<decltype(&curl_global_init)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Curl, "curl_global_init"));
  return real(a0);
}

}  // extern "C"
