// A PSD layer's vector-mask path and the document's vector mask, both ways. Points are canvas
// pixels on both sides; the path object's own transform is applied on the way out.
#pragma once

#include "io/psd/psd_vector_mask.h"
#include "vector/vector_mask.h"

namespace quoril {

VectorMask vector_mask_from_psd(const PsdVectorMask& psd);
PsdVectorMask psd_vector_mask_from(const VectorMask& mask);

}  // namespace quoril
