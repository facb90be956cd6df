// Fuzz target for OpenRaster stack.xml text: any bytes give a stack within the reader's
// nesting and element limits or an error sentence, never a crash.
#include "fuzz_driver.h"
#include "io/ora/openraster.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Every node's opacity stays in 0..1, and the tree is no deeper than the reader allows.
void check(const std::vector<quoril::OraNode>& nodes, std::size_t depth) {
  if (depth > quoril::kStackXmlDepthMax) std::abort();
  for (const quoril::OraNode& node : nodes) {
    if (!(node.opacity >= 0.0f && node.opacity <= 1.0f)) std::abort();
    if (!node.is_stack && !node.children.empty()) std::abort();
    check(node.children, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto stack = quoril::parse_stack_xml(text);
  if (!stack) {
    if (stack.error().empty()) std::abort();
    return 0;
  }
  check(stack->children, 1);
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  auto bytes = [](std::string s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  std::vector<quoril::OraLayerEntry> layers(3);
  layers[0].name = "Paper & <ink>";
  layers[1].folders = {{"Group", "svg:multiply", 1, 0.5f, false, true}};
  layers[2].folders = {{"Group", "svg:multiply", 1, 0.5f, false, true}, {"Inner", "svg:src-over", 2}};
  layers[2].opacity = 0.25f;
  return {
      bytes(quoril::openraster_stack_xml(640, 480, layers)),
      bytes("<?xml version='1.0'?><!-- c --><image w=' +4' h='3'><stack><layer src='a' x='-7' opacity='2' "
            "visibility='hidden' background_tile=''/><stack isolation='AUTO'><layer src='b' name='&#x41;&amp;'/>"
            "</stack></stack></image>"),
      bytes("<image w=\"1\" h=\"1\"><stack><layer name=\"a>b\"/></stack></image>"),
  };
}
