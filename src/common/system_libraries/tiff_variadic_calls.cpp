// libtiff's three variadic functions the codecs call, looked up in the library on their first
// call (system_library.h): each passes its arguments on to the library's va_list form of it.
#include "common/system_libraries/system_library.h"

#include <tiffio.h>

#include <cstdarg>

namespace {

template <typename Function>
Function* tiff_function(const char* symbol) {
  return quoril::system_library_function<Function>(quoril::SystemLibrary::Tiff, symbol);
}

}  // namespace

extern "C" {

int TIFFGetField(TIFF* file, uint32_t tag, ...) {
  static const auto real = tiff_function<decltype(TIFFVGetField)>("TIFFVGetField");
  va_list arguments;
  va_start(arguments, tag);
  const int result = real(file, tag, arguments);
  va_end(arguments);
  return result;
}

int TIFFGetFieldDefaulted(TIFF* file, uint32_t tag, ...) {
  static const auto real = tiff_function<decltype(TIFFVGetFieldDefaulted)>("TIFFVGetFieldDefaulted");
  va_list arguments;
  va_start(arguments, tag);
  const int result = real(file, tag, arguments);
  va_end(arguments);
  return result;
}

int TIFFSetField(TIFF* file, uint32_t tag, ...) {
  static const auto real = tiff_function<decltype(TIFFVSetField)>("TIFFVSetField");
  va_list arguments;
  va_start(arguments, tag);
  const int result = real(file, tag, arguments);
  va_end(arguments);
  return result;
}

}  // extern "C"
