// What a fuzz target gives the stand-alone driver besides its entry point: well-formed inputs
// to mutate, so a short random run reaches deep into the decoders.
#pragma once

#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> fuzz_seed_inputs();
