// libcurl's two variadic functions the updater calls, looked up in the library on their first
// call (system_library.h). Each passes on the one argument its option or query takes, read as
// the type curl's option ranges give it.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "common/system_libraries/system_library.h"

namespace {

template <typename Function>
Function* curl(const char* symbol) {
  return quoril::system_library_function<Function>(quoril::SystemLibrary::Curl, symbol);
}

}  // namespace

extern "C" {

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  va_list arguments;
  va_start(arguments, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    static const auto real = curl<CURLcode(CURL*, CURLoption, long)>("curl_easy_setopt");
    result = real(handle, option, va_arg(arguments, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    static const auto real = curl<CURLcode(CURL*, CURLoption, curl_off_t)>("curl_easy_setopt");
    result = real(handle, option, va_arg(arguments, curl_off_t));
  } else if (option >= CURLOPTTYPE_FUNCTIONPOINT && option < CURLOPTTYPE_OFF_T) {
    using AnyFunction = void (*)();
    static const auto real = curl<CURLcode(CURL*, CURLoption, AnyFunction)>("curl_easy_setopt");
    result = real(handle, option, va_arg(arguments, AnyFunction));
  } else {
    static const auto real = curl<CURLcode(CURL*, CURLoption, void*)>("curl_easy_setopt");
    result = real(handle, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return result;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  va_list arguments;
  va_start(arguments, info);
  static const auto real = curl<CURLcode(CURL*, CURLINFO, void*)>("curl_easy_getinfo");
  const CURLcode result = real(handle, info, va_arg(arguments, void*));
  va_end(arguments);
  return result;
}

}  // extern "C"
