// OpenH264's four entry points, looked up in the library on their first call
// (system_library.h). Written by hand: its header declares them with the C++ classes here.

#include <wels/codec_api.h>

#include "common/system_libraries/system_library.h"

namespace {

template <typename Function>
Function* openh264(const char* symbol) {
  return quoril::system_library_function<Function>(quoril::SystemLibrary::OpenH264, symbol);
}

}  // namespace

extern "C" {

int WelsCreateSVCEncoder(ISVCEncoder** encoder) {
  static const auto real = openh264<int(ISVCEncoder**)>("WelsCreateSVCEncoder");
  return real(encoder);
}

void WelsDestroySVCEncoder(ISVCEncoder* encoder) {
  static const auto real = openh264<void(ISVCEncoder*)>("WelsDestroySVCEncoder");
  real(encoder);
}

long WelsCreateDecoder(ISVCDecoder** decoder) {
  static const auto real = openh264<long(ISVCDecoder**)>("WelsCreateDecoder");
  return real(decoder);
}

void WelsDestroyDecoder(ISVCDecoder* decoder) {
  static const auto real = openh264<void(ISVCDecoder*)>("WelsDestroyDecoder");
  real(decoder);
}

}  // extern "C"
