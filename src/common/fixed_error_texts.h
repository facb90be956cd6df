// Error texts that more than one reader of a failure matches on, kept in one place so the
// export read-back check, GIF import and the text-layout validation say them the same way.
#pragma once

#include <string>

namespace quoril {

// Four bytes per pixel of a canvas this large would overflow the byte count.
inline std::string canvas_export_limit_message() { return "the canvas dimensions exceed the export size limit"; }

// The frame buffers of a GIF could not be allocated.
inline std::string gif_frames_memory_message() { return "not enough memory to import GIF frames"; }

// Adding up the baseline points of the text layouts overflowed.
inline std::string text_layout_overflow_error() { return "text layout size overflow"; }

}  // namespace quoril
