// Fuzz target for the packed tile decoders. The strict decoder must refuse or give exactly one
// tile that packs back to an equal tile; the check without decoding must agree with it; the
// lenient decoder always fills one tile.
#include "fuzz_driver.h"
#include "tiles/tile_blob.h"

#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace quoril;
  const std::span<const uint8_t> blob(data, size);
  static TilePixels block(kTileBytes);
  unpack_tile_blob_into(blob, block);
  const auto strict = decode_tile_blob(blob);
  if (tile_blob_is_well_formed(blob) != strict.has_value()) std::abort();
  if (!strict) return 0;
  if (strict->size() != kTileBytes) std::abort();
  const auto again = decode_tile_blob(pack_tile(*strict));
  if (!again || *again != *strict) std::abort();
  return 0;
}

// Run-form tiles only: the raw form is a plain copy, and its quarter-megabyte inputs would
// make every mutation slow.
std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril;
  std::vector<uint8_t> clear(kTileBytes, 0), halves(kTileBytes, 0), stripes(kTileBytes, 0);
  for (std::size_t i = 0; i < kTileBytes / 2; ++i) halves[i] = 0xC0;
  for (std::size_t i = 0; i < kTileBytes; i += 4096) stripes[i] = 0xFF;
  return {pack_tile(clear), pack_tile(halves), pack_tile(stripes)};
}
