#pragma once

#include <cstdint>

namespace quoril {

// How a document this program wrote mixes its layers, as a resource of its own says it (id
// kPsdMixingResource, the data "QMIX" and the kind's byte); other readers pass it by. Linear
// light writes no resource. Builds that knew only stored values read any byte but 1 as linear
// light, so a file whose modes work on linear values opens there as it did before the kind.
inline constexpr std::uint16_t kPsdMixingResource = 4000;
enum class PsdMixing : std::uint8_t { LinearLight = 0, StoredValues = 1, LinearModes = 2 };

}  // namespace quoril
