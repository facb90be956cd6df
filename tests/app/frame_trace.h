// The frames a program's window presented, as it tells them in the file QUORIL_FRAME_TRACE
// names: what a test reads to know what the canvas area showed in every frame, where looks at
// the screen every few milliseconds would miss a frame or two.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quoril::test {

struct TracedFrame {
  double ms = 0;         // since the window's first frame
  std::string size;      // the live canvas's, "8000x8000"
  char shown = 0;        // c the canvas, h its own picture from before (a size change, its tab left), b the backdrop, - no document
  bool awaits = false;   // the canvas waited for its composite texture
};

// Every frame told so far (none before the first).
inline std::vector<TracedFrame> traced_frames(const std::filesystem::path& trace) {
  std::vector<TracedFrame> out;
  std::ifstream in(trace);
  TracedFrame f;
  char awaits = 0;
  while (in >> f.ms >> f.size >> f.shown >> awaits) {
    f.awaits = awaits == 'w';
    out.push_back(f);
  }
  return out;
}

}  // namespace quoril::test
