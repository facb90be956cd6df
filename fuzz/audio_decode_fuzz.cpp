// Fuzz target for audio files held in memory: any bytes decode to audio whose invariants
// hold, or to an error sentence; never a crash, and never past the decode budget.
#include "animation/audio/audio_decode.h"
#include "fuzz_driver.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace quoril;
  // The first byte picks the extension hint, so the probe sees each container's name too.
  static constexpr const char* kHints[] = {"", "wav", "mp3", "m4a", "flac", "ogg", "aac", "mp4"};
  const std::string_view hint = size > 0 ? kHints[data[0] % 8] : "";
  auto decoded = decode_audio({data, size}, hint);
  if (!decoded) {
    if (decoded.error().empty()) std::abort();
    return 0;
  }
  if (decoded->sample_rate == 0 || decoded->channels == 0 || decoded->samples->empty()) std::abort();
  if (decoded->samples->size() > kMaxDecodedAudioValues) std::abort();
  if (decoded->samples->size() % decoded->channels != 0) std::abort();
  return 0;
}

// A small 16-bit WAV and the same header over 8-bit samples, behind the hint byte.
std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  auto wav = [](std::uint16_t bits, std::uint16_t channels, std::uint32_t data_bytes) {
    std::vector<uint8_t> out = {1};  // the "wav" hint
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto u16 = [&](std::uint16_t v) { out.push_back(static_cast<uint8_t>(v)); out.push_back(static_cast<uint8_t>(v >> 8)); };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    u32(36 + data_bytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(channels);
    u32(8000);
    u32(8000u * channels * bits / 8);
    u16(static_cast<std::uint16_t>(channels * bits / 8));
    u16(bits);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(data_bytes);
    for (std::uint32_t i = 0; i < data_bytes; ++i) out.push_back(static_cast<uint8_t>(i * 37));
    return out;
  };
  return {wav(16, 1, 64), wav(8, 2, 32), wav(16, 2, 0)};
}
