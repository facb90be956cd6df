// References the SVG reader follows (clip paths, masks, patterns, markers, gradients, `use`,
// filter images, SVG images) that lead back to themselves or nest without end: each is left
// out with a note naming it and the file opens; regions that fall off the canvas are empty,
// never a picture of negative size. The same files through the program's own export.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "io/svg/svg_reader.h"
#include "io/svg/svg_scene_layers.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

std::expected<SvgScene, std::string> read_page(const std::string& text, const fs::path& folder = {}) {
  return read_svg_scene({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, SvgOutlineStrokes::No,
                        folder);
}

std::string page(const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" "
         "height=\"100\">" +
         body + "</svg>";
}

// Something plain to show beside what a case is about, so the file always has artwork.
const std::string kPlainSquare = "<rect x=\"90\" y=\"90\" width=\"5\" height=\"5\" fill=\"green\"/>";

std::string joined_notes(const std::vector<std::string>& notes) {
  std::string all;
  for (const std::string& n : notes) all += n + "\n";
  return all;
}

// A chain of `count` distinct clip paths, each one's shape clipped by the next.
std::string clip_chain(int count) {
  std::string body;
  for (int i = 0; i < count; ++i)
    body += "<clipPath id=\"c" + std::to_string(i) + "\"><rect width=\"50\" height=\"50\"" +
            (i + 1 < count ? " clip-path=\"url(#c" + std::to_string(i + 1) + ")\"" : std::string()) + "/></clipPath>";
  return body + "<rect width=\"100\" height=\"100\" clip-path=\"url(#c0)\"/>";
}

struct ReferenceCase {
  const char* what;
  std::string body;
  std::string note;  // a note that must be there
};

std::vector<ReferenceCase> reference_cases() {
  const std::string cyclic = "that led back to itself was left out (";
  return {
      {"clip path whose shape is clipped by it",
       "<clipPath id=\"c\"><rect width=\"50\" height=\"50\" clip-path=\"url(#c)\"/></clipPath>"
       "<rect width=\"100\" height=\"100\" fill=\"red\" clip-path=\"url(#c)\"/>",
       "1 reference " + cyclic + "clip path #c)."},
      {"clip path whose shape's clip refers back to it",
       "<clipPath id=\"a\"><rect width=\"50\" height=\"50\" clip-path=\"url(#b)\"/></clipPath>"
       "<clipPath id=\"b\"><circle cx=\"50\" cy=\"50\" r=\"40\" clip-path=\"url(#a)\"/></clipPath>"
       "<rect width=\"100\" height=\"100\" fill=\"red\" clip-path=\"url(#a)\"/>",
       "1 reference " + cyclic + "clip path #a)."},
      {"clip path clipped by itself",
       "<clipPath id=\"c\" clip-path=\"url(#c)\"><rect width=\"50\" height=\"50\"/></clipPath>"
       "<rect width=\"100\" height=\"100\" clip-path=\"url(#c)\"/>",
       "1 reference " + cyclic + "clip path #c)."},
      {"mask whose content is masked by it",
       "<mask id=\"m\"><rect width=\"100\" height=\"100\" fill=\"white\" mask=\"url(#m)\"/></mask>"
       "<rect width=\"100\" height=\"100\" fill=\"red\" mask=\"url(#m)\"/>",
       "1 reference " + cyclic + "mask #m)."},
      {"mask masked by itself",
       "<mask id=\"m\" mask=\"url(#m)\"><rect width=\"100\" height=\"100\" fill=\"white\"/></mask>"
       "<rect width=\"100\" height=\"100\" mask=\"url(#m)\"/>",
       "1 reference " + cyclic + "mask #m)."},
      {"pattern painting its own content",
       "<pattern id=\"p\" width=\"10\" height=\"10\" patternUnits=\"userSpaceOnUse\">"
       "<rect width=\"5\" height=\"5\" fill=\"url(#p)\"/><rect x=\"5\" width=\"5\" height=\"5\"/></pattern>"
       "<rect width=\"100\" height=\"100\" fill=\"url(#p)\"/>",
       "1 reference " + cyclic + "pattern #p)."},
      {"patterns taking attributes from each other",
       "<pattern id=\"p\" href=\"#q\" width=\"10\" height=\"10\" patternUnits=\"userSpaceOnUse\"><rect width=\"5\" "
       "height=\"5\"/></pattern><pattern id=\"q\" href=\"#p\"/><rect width=\"100\" height=\"100\" fill=\"url(#p)\"/>",
       "1 reference " + cyclic + "pattern #p)."},
      {"gradients taking stops from each other",
       "<linearGradient id=\"g\" href=\"#h\"/><linearGradient id=\"h\" xlink:href=\"#g\"><stop stop-color=\"red\"/>"
       "<stop offset=\"1\"/></linearGradient><rect width=\"100\" height=\"100\" fill=\"url(#g)\"/>",
       "1 reference " + cyclic + "gradient #g)."},
      {"marker drawn inside itself",
       "<marker id=\"k\" markerWidth=\"4\" markerHeight=\"4\"><path d=\"M0 0L4 4\" stroke=\"red\" "
       "marker-end=\"url(#k)\"/></marker><path d=\"M10 10L50 50\" stroke=\"black\" marker-end=\"url(#k)\"/>",
       "1 reference " + cyclic + "marker #k)."},
      {"groups using each other",
       "<g id=\"a\"><use href=\"#b\"/><rect width=\"9\" height=\"9\"/></g><g id=\"b\"><use href=\"#a\"/></g>",
       "2 references that led back to themselves were left out (use #b, use #a)."},
      {"filter image of a group holding the filtered element",
       "<filter id=\"f\"><feImage href=\"#g\"/></filter><g id=\"g\"><rect width=\"20\" height=\"20\" "
       "filter=\"url(#f)\"/></g>",
       "1 reference " + cyclic + "filter image #g)."},
      {"a chain of clip paths longer than the reference limit", clip_chain(40),
       "1 reference nested deeper than 32 references or 1024 levels was left out (clip path #c32)."},
      {"a chain of five thousand clip paths", clip_chain(5000),
       "1 reference nested deeper than 32 references or 1024 levels was left out (clip path #c32)."},
  };
}

TEST(SvgReferences, CyclesAndChainsTooDeepAreLeftOutWithANoteNamingThem) {
  for (const ReferenceCase& c : reference_cases()) {
    auto scene = read_page(page(c.body + kPlainSquare));
    ASSERT_TRUE(scene) << c.what << ": " << scene.error();
    EXPECT_NE(joined_notes(scene->notes).find(c.note), std::string::npos) << c.what << "\n" << joined_notes(scene->notes);
    std::uint64_t next_id = 1;
    EXPECT_TRUE(svg_scene_layers(std::move(*scene), next_id)) << c.what;
  }
  // What the cycle does not reach still applies: the clip path's own rectangle clips, the
  // quarter of the circle inside the rectangle clips when each refers to the other.
  auto self = read_page(page(reference_cases()[0].body));
  ASSERT_TRUE(self) << self.error();
  ASSERT_EQ(self->layers.at(0).items.size(), 1u);
  const auto& group = std::get<SvgGroup>(self->layers[0].items[0].payload);
  ASSERT_TRUE(group.clip);
  EXPECT_EQ(group.clip_kind, SvgGroupClip::ClipPath);
  float right = 0;
  for (const SubPath& sp : group.clip->subpaths)
    for (const Anchor& a : sp.anchors) right = std::max(right, a.pos[0]);
  EXPECT_NEAR(right, 50.0f, 0.01f);
  // Each reference is named once however many elements meet it.
  auto twice = read_page(page(reference_cases()[0].body + "<circle r=\"30\" clip-path=\"url(#c)\"/>"));
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(twice->notes, (std::vector<std::string>{"1 reference that led back to itself was left out (clip path #c)."}));
}

// An SVG image that shows its own file shows it once, instead of reading itself without end:
// a picture's own links are not followed, and the note says so.
TEST(SvgReferences, AnSvgImageOfItsOwnFileShowsItOnce) {
  char made[] = "/tmp/quoril-svg-self-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const fs::path folder = made;
  const std::string text = page("<rect width=\"50\" height=\"50\"/><image x=\"50\" width=\"50\" height=\"50\" href=\"self.svg\"/>");
  std::ofstream(folder / "self.svg") << text;
  auto scene = read_svg_file_scene((folder / "self.svg").string());
  fs::remove_all(folder);
  ASSERT_TRUE(scene) << scene.error();
  ASSERT_EQ(scene->layers.at(0).items.size(), 2u);  // the square, and the picture of the file
  EXPECT_NE(joined_notes(scene->notes).find("In an embedded SVG image: 1 linked image did not import"), std::string::npos)
      << joined_notes(scene->notes);
}

// A mask whose region lies off the canvas, or is collapsed by a zero transform, hides what it
// masks: the element is gone and nothing else is touched.
TEST(SvgReferences, MaskRegionsOffTheCanvasOrCollapsedHideTheirElement) {
  const std::string gradient =
      "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"white\"/><stop offset=\"1\" stop-color=\"black\"/>"
      "</linearGradient>";
  const std::string off = "<mask id=\"m\" maskUnits=\"userSpaceOnUse\" y=\"100\"><rect width=\"100\" height=\"100\" "
                          "fill=\"url(#g)\"/></mask>";
  const std::string luminance = "<mask id=\"l\"><rect width=\"50\" height=\"50\" fill=\"url(#g)\"/><circle r=\"20\" "
                                "fill=\"#888\" opacity=\".5\"/></mask>";
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"region below the canvas", off + "<rect width=\"100\" height=\"100\" fill=\"blue\" mask=\"url(#m)\"/>"},
      {"region below the canvas, on a path", off + "<path d=\"M0 0H100V100H0Z\" mask=\"url(#m)\"/>"},
      {"zero transform", luminance + "<rect width=\"100\" height=\"100\" transform=\"scale(0)\" mask=\"url(#l)\"/>"},
      {"zero transform on a group",
       luminance + "<g transform=\"matrix(0 0 0 0 5 5)\" mask=\"url(#l)\" opacity=\".5\"><rect width=\"9\" height=\"9\"/>"
                   "<circle r=\"4\"/></g>"},
  };
  for (const auto& c : cases) {
    auto scene = read_page(page(gradient + c.body + kPlainSquare));
    ASSERT_TRUE(scene) << c.what << ": " << scene.error();
    // Only the plain square remains.
    ASSERT_EQ(scene->layers.size(), 1u) << c.what;
    ASSERT_EQ(scene->layers[0].items.size(), 1u) << c.what;
    EXPECT_EQ(std::get<SvgObject>(scene->layers[0].items[0].payload).subpaths.size(), 1u) << c.what;
    std::uint64_t next_id = 1;
    EXPECT_TRUE(svg_scene_layers(std::move(*scene), next_id)) << c.what;
  }
  // Alone, the hidden element leaves a file that draws nothing: an empty scene, not a crash.
  auto alone = read_page(page(gradient + cases[0].body));
  ASSERT_TRUE(alone) << alone.error();
  EXPECT_FALSE(svg_scene_has_items(*alone));
}

// The program's own export opens the same files (the window's open path) and writes them.
TEST(SvgReferences, TheProgramExportsCyclicFilesWithTheNote) {
  const fs::path binary = fs::read_symlink("/proc/self/exe").parent_path() / "quoril";
  if (!fs::exists(binary)) GTEST_SKIP() << "the quoril program is not built beside the tests";
  char made[] = "/tmp/quoril-svg-cycle-export-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const fs::path folder = made;
  fs::create_directories(folder / "config");
  const auto cases = reference_cases();
  for (std::size_t i : {0u, 1u, 3u}) {
    const fs::path in = folder / ("cycle" + std::to_string(i) + ".svg"), out = folder / ("cycle" + std::to_string(i) + ".png");
    const fs::path said = folder / "said.txt";
    std::ofstream(in) << page(cases[i].body);
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + folder.string() + "' XDG_CONFIG_HOME='" +
                                (folder / "config").string() + "' '" + binary.string() + "' --export '" + out.string() +
                                "' '" + in.string() + "' > '" + said.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream text(said);
    const std::string output{std::istreambuf_iterator<char>(text), {}};
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cases[i].what << "\n" << output;
    EXPECT_NE(output.find(cases[i].note), std::string::npos) << cases[i].what << "\n" << output;
    EXPECT_TRUE(fs::exists(out) && fs::file_size(out) > 0) << cases[i].what;
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace quoril
