// Fuzz target for the appearance-style file reader. Limits named by the reader: 8 MiB of
// text, 127 open JSON containers, 128 nested node lists, the style's node, anchor, row and
// resource budgets. A refusal must say why; an accepted style writes back to text that reads
// again to the same records.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_driver.h"
#include "vector/style_file.h"
#include "vector/vector_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = quoril::read_style_file(text);
  if (!parsed) {
    if (parsed.error().find(" at line ") == std::string::npos) {
      std::fprintf(stderr, "refusal without its place: %s\n", parsed.error().c_str());
      std::abort();
    }
    return 0;
  }
  const std::string written = quoril::write_style_file(*parsed);
  auto again = quoril::read_style_file(written);
  if (!again) {
    // Non-finite floats are written as null and refused on reading; anything else must
    // read back.
    if (again.error().find("null") == std::string::npos) std::abort();
  } else if (!(again->artwork == parsed->artwork) || !(again->symbols == parsed->symbols)) {
    // Names that are not UTF-8 are written with U+FFFD in place of the bad bytes, so they
    // read back repaired; the written form must still be stable.
    if (quoril::write_style_file(*again) != written) std::abort();
  }
  auto loaded = quoril::load_style_file(text);
  if (!loaded && loaded.error().empty()) std::abort();
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  const std::string scene =
      R"({"id":0,"name":"","scene":[{"Group":{"id":2,"children":[{"Object":{"id":1,"subpaths":[{"anchors":[{"pos":[0.0,0.0],"in_handle":[0.0,0.0],"out_handle":[5.0,0.0],"kind":1},[[10,0],[10,0],[10,0],0]],"closed":true}],"appearance":{"rows":[{"Fill":{"paint":{"Solid":{"rgba":[255,0,0,255],"swatch":null,"tint":1.0}},"rule":0,"visible":true}},{"Stroke":{"paint":{"Gradient":{"ramp":{"stops":[{"pos":0.0,"color":[1,2,3],"alpha":255}],"shape":"Radial"},"kind":1,"xform":[1,0,0,1,0,0],"focal":[0,0]}},"width":2.0,"cap":1,"join":1,"miter_limit":4.0,"align":0,"dash":[1.5e-7,2],"dash_offset":0.0,"visible":true,"width_profile":[[0,1]],"start_arrow":2,"end_arrow":null}}],"opacity":1.0,"blend":3},"transform":[1,0,0,1,0,0],"live":{"Rect":{"w":10,"h":10,"corner":[0,0,0,0]}},"name":"a\u00e9\n","locked":false,"hidden":false}}],"name":"g","locked":false,"hidden":false,"transform":[1,0,0,1,0,0]}}],"corners":[{"obj_id":1,"sub":0,"anchor":0,"radius":2.0}],"clips":[2],"gradient_spreads":[],"anchor_kinds":[],"group_composites":[{"group_id":2,"opacity":0.5,"blend":26,"isolate":true}],"live_arcs":[],"clone_links":[{"obj_id":1,"source_id":1}],"gradient_links":[],"clip_modes":[{"group_id":2,"mode":1}],"pattern_paints":[],"vector_texts":[{"obj_id":1,"text":"Hi","family":"Sans","bold":true,"italic":false,"size":12.0,"align":1,"tracking":0.0,"line_spacing":1.0}]})";
  const std::string full = R"({"version":3,"artwork":)" + scene + R"(,"symbols":[)" + scene +
                           R"(],"gradients":[{"id":9,"name":"G","ramp":[[]],"kind":1,"spread":2}],"text_layouts":[{"obj_id":1,"kind":2,"width":0,"height":0,"baseline":[[0,0],[1,1]],"start":0,"offset":0,"reverse":false,"overflow":false}],"advanced":{"deliverables":{"artboards":[{"id":1,"name":"A","rect":[0,0,10,10]}],"sets":[{"id":2,"name":"S","scope":{"Objects":[1]},"format":"Svg","scale":1.0}],"active":1,"show_outlines":true,"next_id":3},"objects":[]},"unknown":{"x":[[[]]]}})";
  const std::string array_form = "[1," + scene + ",[],[]]";
  return {std::vector<uint8_t>(full.begin(), full.end()), std::vector<uint8_t>(array_form.begin(), array_form.end())};
}
