// The black-and-white trace of a scan, the way a user would check it: rendered back, our
// paths cover the scan's ink within a pixel or so of its edges; and against potrace on the
// same scan (skipped where potrace is not installed), they need at most half as many nodes
// again.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vector/trace/trace_image.h"
#include "vector/trace/vectorize_session.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// our environment.
extern char** environ;

namespace quoril {
namespace {

namespace fs = std::filesystem;

// Tries the PATH entries in order and returns the first that holds an executable of this name, or
// nothing. An empty entry between two colons leaves the bare name, which is looked up in the
// current directory.
std::optional<fs::path> find_program(const char* name) {
  const char* path = std::getenv("PATH");
  // getenv returns null when PATH is unset, and a string cannot be built from null.
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const fs::path p = fs::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return std::nullopt;
}

// Runs the program without a shell, so spaces in paths need no quoting, and waits for it. Returns
// its exit status, or -1 when it could not be started or waited for, or was ended by a signal.
int run_program(const fs::path& program, const std::vector<std::string>& args) {
  // These are borrowed pointers: program and args must stay unchanged until the spawn returns. The
  // casts are there because posix_spawn takes non-const strings; the list has to end in a null
  // pointer.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A black-and-white page: lettering-like strokes, discs, a ring and a slanted bar.
std::vector<bool> make_scan(int w, int h) {
  std::vector<bool> ink(std::size_t(w * h), false);
  auto set = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < w && y < h) ink[std::size_t(y * w + x)] = true;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Shapes are tested at pixel centres, so pixel 0 is judged at 0.5.
      const double dx = x + 0.5, dy = y + 0.5;
      if (std::hypot(dx - 80, dy - 80) < 50) set(x, y);
      const double r = std::hypot(dx - 230, dy - 90);
      if (r < 60 && r > 35) set(x, y);
      if (dx > 40 && dx < 360 && dy > 190 && dy < 205) set(x, y);
      // The bar's middle moves half a pixel sideways per row: x is 300 at y 230 and 330 at y 290,
      // with 9 pixels of ink to either side.
      if (std::fabs((dx - 300) - 0.5 * (dy - 230)) < 9 && dy > 215 && dy < 290) set(x, y);
      // A rectangular frame: 60 x 120 outside, 30 x 90 inside, which leaves walls 15 pixels thick.
      if (dx > 320 && dx < 380 && dy > 20 && dy < 140 && !(dx > 335 && dx < 365 && dy > 35 && dy < 125)) set(x, y);
      if (std::hypot(dx - 120, dy - 255) < 22) set(x, y);
    }
  }
  return ink;
}

// Writes a binary PBM, where a set bit is black and the leftmost pixel is the highest bit of its
// byte. Pixel x = 10 goes to byte 1 as 0x80 >> 2 = 0x20.
void write_pbm(const fs::path& path, const std::vector<bool>& ink, int w, int h) {
  std::ofstream out(path, std::ios::binary);
  out << "P4\n" << w << " " << h << "\n";
  // Each row starts on a fresh byte, so the count is rounded up: 400 pixels take 50 bytes, 401
  // would take 51.
  const int row_bytes = (w + 7) / 8;
  for (int y = 0; y < h; ++y) {
    std::vector<unsigned char> row(std::size_t(row_bytes), 0);
    for (int x = 0; x < w; ++x)
      if (ink[std::size_t(y * w + x)]) row[std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
    out.write(reinterpret_cast<const char*>(row.data()), row_bytes);
  }
}

// Segments in potrace's SVG paths: each curveto has six numbers, each lineto two.
std::size_t count_svg_nodes(const std::string& svg) {
  std::size_t nodes = 0;
  std::size_t at = 0;
  // The leading space keeps attributes that merely end in d, such as id, from matching.
  while ((at = svg.find(" d=\"", at)) != std::string::npos) {
    at += 4;
    const std::size_t end = svg.find('"', at);
    char command = 0;
    std::size_t numbers = 0;
    // Turns the numbers gathered for the last command into nodes, so twelve numbers after one c
    // are two curves. Moves and closes add none.
    auto flush = [&] {
      if (command == 'c' || command == 'C') nodes += numbers / 6;
      if (command == 'l' || command == 'L') nodes += numbers / 2;
      numbers = 0;
    };
    for (std::size_t i = at; i < end; ++i) {
      const char ch = svg[i];
      if (std::isalpha(static_cast<unsigned char>(ch))) {
        flush();
        command = ch;
      } else if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '-') {
        // A digit or a minus sign starts a number and the loop below eats the rest of it, so
        // "10-5" counts as two numbers and "-12.5" as one.
        ++numbers;
        while (i + 1 < end && (std::isdigit(static_cast<unsigned char>(svg[i + 1])) || svg[i + 1] == '.')) ++i;
      }
    }
    // No letter follows the last command, so it has to be counted here.
    flush();
    at = end;
  }
  return nodes;
}

constexpr int kScanWidth = 400, kScanHeight = 300;

// Detail 0 asks for the loosest fit the tracer offers (1.25 pixels), the setting a user picks
// to compare node counts with potrace's default.
std::vector<TracedShape> trace_scan(const std::vector<bool>& ink) {
  // Starts as opaque white; ink pixels then lose their colour but keep alpha 255.
  std::vector<std::uint8_t> rgba(std::size_t(kScanWidth * kScanHeight * 4), 255);
  for (std::size_t i = 0; i < ink.size(); ++i)
    if (ink[i]) rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 0;
  TraceSettings settings;
  settings.mode = 1;
  settings.detail = 0.0f;
  return trace_image(rgba, kScanWidth, kScanHeight, settings);
}

TEST(TracePeer, TracedScanRendersBackWithinAPixelOfItsEdges) {
  const std::vector<bool> ink = make_scan(kScanWidth, kScanHeight);
  const auto shapes = trace_scan(ink);
  // The scan holds six separate pieces of ink, yet one shape is expected: all outlines and holes
  // are subpaths of a single black shape.
  ASSERT_EQ(shapes.size(), 1u);
  // Rendered back over the checkerboard, covered pixels come out black.
  const auto picture = render_trace_preview(shapes, kScanWidth, kScanHeight);
  const int w = kScanWidth, h = kScanHeight;
  // True when the 5 x 5 block around the pixel holds both ink and paper. The page border itself is
  // no edge, since pixels beyond it are skipped.
  auto near_edge = [&](int x, int y) {
    const bool v = ink[std::size_t(y * w + x)];
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if (nx >= 0 && ny >= 0 && nx < w && ny < h && ink[std::size_t(ny * w + nx)] != v) return true;
      }
    return false;
  };
  std::size_t differ = 0, far_off = 0, inked = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Reads the red channel. 26 is half of 52, the darker checkerboard tone that
      // vectorize_session_test.cpp expects, so bare background does not count as covered.
      const bool covered = picture[std::size_t((y * w + x) * 4)] < 26;
      const bool want = ink[std::size_t(y * w + x)];
      inked += want;
      if (covered == want) continue;
      ++differ;
      if (!near_edge(x, y)) ++far_off;
    }
  }
  EXPECT_EQ(far_off, 0u);
  // Pixels along the edges may round either way, but together they must stay below 3% of the inked
  // area.
  EXPECT_LT(double(differ), 0.03 * double(inked)) << differ << " of " << inked;
}

TEST(TracePeer, BlackAndWhiteScanNeedsFewNodesMoreThanPotrace) {
  const auto potrace = find_program("potrace");
  if (!potrace) GTEST_SKIP() << "potrace is not installed";
  const std::vector<bool> ink = make_scan(kScanWidth, kScanHeight);
  // The process id keeps test runs that overlap in time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("quoril_trace_peer_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  write_pbm(dir / "scan.pbm", ink, kScanWidth, kScanHeight);
  ASSERT_EQ(run_program(*potrace, {"--svg", "--flat", "-o", (dir / "scan.svg").string(), (dir / "scan.pbm").string()}), 0);
  std::ifstream svg_in(dir / "scan.svg");
  const std::string svg((std::istreambuf_iterator<char>(svg_in)), std::istreambuf_iterator<char>());
  fs::remove_all(dir);
  const std::size_t peer_nodes = count_svg_nodes(svg);
  // If the count found almost nothing in the SVG, the test stops here instead of blaming the
  // tracer in the comparison below.
  ASSERT_GT(peer_nodes, 10u);
  const auto shapes = trace_scan(ink);
  ASSERT_EQ(shapes.size(), 1u);
  std::size_t our_nodes = 0;
  for (const SubPath& s : shapes[0].paths) our_nodes += s.anchors.size();
  // With 40 nodes from potrace, up to 60 of ours pass.
  EXPECT_LE(double(our_nodes), 1.5 * double(peer_nodes)) << "ours " << our_nodes << ", potrace " << peer_nodes;
}

}  // namespace
}  // namespace quoril
