// Fuzz target for the SVG reader: any bytes give a scene within the reader's limits (empty when
// the file draws nothing), turned into vector trees, or an error sentence, never a crash or a hang.
#include "fuzz_driver.h"
#include "io/svg/svg_reader.h"
#include "io/svg/svg_scene_layers.h"

#include <pthread.h>

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

// The program reads SVG files on a worker with a 16 MiB stack; the target reads on one of the
// same size, so input that would overflow the program's overflows here too. The sanitizers'
// frames are several times larger, and their stack grows to match.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kReaderStack = 64u << 20;
#else
// Used when __SANITIZE_ADDRESS__ is not defined: 16 << 20 is 16,777,216 bytes, a quarter of the
// size above. It has to follow the stack size of the program's own worker, or deep nesting would
// overflow in one and not in the other.
constexpr std::size_t kReaderStack = 16u << 20;
#endif

// Runs entirely on the reader thread, so that both the parsing and the conversion to layers use
// the limited stack. It returns nothing: a broken rule aborts the whole process from here, and a
// plain return means the input was handled properly, whether it was refused or accepted.
void read_and_check(std::span<const uint8_t> bytes) {
  auto scene = quoril::read_svg_scene(bytes);
  if (!scene) {
    // A refusal is a normal result for arbitrary bytes, but it has to carry a sentence that can be
    // shown.
    if (scene.error().empty()) std::abort();
    return;
  }
  // A valid file that draws nothing is an empty scene of its size.
  if (scene->width == 0 || scene->height == 0) std::abort();
  // A local counter, so ids start at 1 for each input and a failing input behaves the same when it
  // is run alone.
  std::uint64_t next_id = 1;
  // The scene is moved from here, so checks on its own fields, such as the size test above, have
  // to come before this call.
  auto layers = quoril::svg_scene_layers(std::move(*scene), next_id);
  // A scene the reader has accepted must also convert. An error at this point is therefore a
  // failure of the target, unlike an error from the reader.
  if (!layers) std::abort();
  // Measures the depth of each finished tree, not that of the XML. One level beyond the reader's
  // nesting limit is allowed; a deeper tree aborts. An empty list of layers passes, as for a file
  // that draws nothing.
  for (const auto& layer : *layers)
    if (quoril::vector_nesting_depth(layer.nodes) > quoril::kSvgNestingMax + 1) std::abort();
}

// Has the signature pthread_create asks for, so the argument arrives as an untyped pointer. It
// must point to a span, as the cast restores that type without a check. The span lives on the
// caller's stack and stays valid because the caller joins the thread before it returns.
void* run_reader(void* bytes) {
  read_and_check(*static_cast<std::span<const uint8_t>*>(bytes));
  // The result is unused; the join passes nullptr for it.
  return nullptr;
}

}  // namespace

// Fontconfig keeps its configuration and caches for the life of the process on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Starts one reader thread per input and waits for it. A separate thread is needed because the
// stack size of the thread that calls this function is not under its control. Empty input is not
// filtered out and reaches the reader as an empty span.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The thread receives the address of this span, not a copy, so it has to outlive the join below.
  std::span<const uint8_t> bytes{data, size};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The size has to be set before the thread is created; a running thread keeps the stack it
  // started with.
  pthread_attr_setstacksize(&attr, kReaderStack);
  pthread_t thread;
  // Without a thread the input would go unread and yet count as passed, so this aborts.
  if (pthread_create(&thread, &attr, run_reader, &bytes) != 0) std::abort();
  // The attributes are needed only for creation. Destroying them does not affect the thread that
  // is already running.
  pthread_attr_destroy(&attr);
  // Keeps the span and the fuzzer's buffer alive while the reader uses them, and keeps inputs from
  // overlapping. A reader that never finishes blocks here, which shows as a timeout of the input.
  pthread_join(thread, nullptr);
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  // Copies the characters without the string's terminating zero, so each seed ends with its last
  // tag.
  auto bytes = [](std::string s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // An opening tag only; each seed that uses it has to close the svg element. The viewBox of 32 by
  // 16 in a 64 by 32 image gives a scale of 2, so a length of 5 in the file covers 10 pixels.
  const std::string head =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
      "xmlns:inkscape='http://www.inkscape.org/namespaces/inkscape' width='64' height='32' viewBox='0 0 32 16'>";
  // The first seeds cover basic shapes, compact path syntax, paint servers, clips, masks and drop
  // shadows. The third cuts the head at " width=", which drops width, height and viewBox, and
  // gives only a width of 100%, so the size has to be found without them. The fourth adds
  // entities, where f expands to e twice, "redred", and a long filter chain. The fifth puts
  // filter, opacity and clip on the root itself and nests an image inside an SVG image. Several
  // ids are used before they are defined.
  return {
      bytes(head + "<style>.a{fill:#f00;stroke:blue}</style><g transform='rotate(30 4 4) skewX(10)' opacity='.5'>"
                   "<path class='a' d='M1 1h5v5H1zm2 2l1 1q2 2 3 0t1 1a3 2 10 1 0 4 4c1 1 2 2 3 3s1 1 2 2' "
                   "stroke-dasharray='1 2' stroke-linecap='round'/><rect x='1' y='2' width='5' height='4' rx='1'/>"
                   "<circle cx='3' cy='3' r='2'/><ellipse rx='2' ry='1'/><line x2='9' y2='9' stroke='#000'/>"
                   "<polyline points='0,0 1,1 2,0' fill='none' stroke='red'/><polygon points='1 1 4 1 2 3'/></g></svg>"),
      bytes(head + "<defs><linearGradient id='g'><stop offset='0' stop-color='red'/><stop offset='50%' "
                   "style='stop-color:blue;stop-opacity:.5'/></linearGradient><radialGradient id='r' xlink:href='#g' "
                   "fx='.2'/><clipPath id='c'><circle r='4' cx='4' cy='4'/></clipPath><mask id='m'><rect width='4' "
                   "height='4' fill='#fff'/></mask><symbol id='s' viewBox='0 0 2 2'><rect width='1' height='1'/>"
                   "</symbol></defs><g clip-path='url(#c)'><rect width='8' height='8' fill='url(#g)'/><rect "
                   "width='3' height='3' fill='url(#r)'/></g><g mask='url(#m)'><use xlink:href='#s' width='6' "
                   "height='6'/><use xlink:href='#s' x='4'/></g><filter id='d' x='-1' y='-1' width='3' height='3'>"
                   "<feDropShadow dx='1' dy='-1' stdDeviation='1' flood-opacity='.5'/></filter><circle r='3' cx='20' "
                   "cy='8' filter='url(#d)'/><image width='4' height='4' opacity='.5' href='data:image/png;base64,"
                   "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='/>"
                   "</svg>"),
      bytes(head.substr(0, head.find(" width=")) + " width='100%' opacity='.5' style='mix-blend-mode:multiply'>" +
            "<g inkscape:groupmode='layer' inkscape:label='L' style='display:none'><rect width='2' "
                   "height='2'/><image width='2' height='2' xlink:href='data:image/png;base64,iVBORw0KGgoAAAANSUhEU"
                   "gAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='/></g>"
                   "<switch><text>t</text><g id='u'><use href='#u'/><path d='M0 0L1 1'/></g></switch></svg>"),
      bytes("<!DOCTYPE svg [<!ENTITY e 'red'><!ENTITY f '&e;&e;'>]>" + head +
            "<style>g > rect[data-a~='b']:first-child { fill: &e; !important } .c { marker: url(#m) }</style>"
            "<filter id='f' x='-1' width='3'><feGaussianBlur stdDeviation='1 2' result='b'/><feOffset dx='2'/>"
            "<feFlood flood-color='hsl(120,50%,50%)' x='2' width='4'/><feComposite in2='b' operator='arithmetic' "
            "k1='1' k2='.5'/><feMorphology radius='1'/><feColorMatrix type='hueRotate' values='30'/>"
            "<feComponentTransfer><feFuncR type='table' tableValues='1 0 1'/></feComponentTransfer>"
            "<feTurbulence baseFrequency='.1' numOctaves='3'/><feConvolveMatrix order='3' kernelMatrix='0 1 0 1 -4 1 0 "
            "1 0'/><feDiffuseLighting><fePointLight x='3' y='3' z='5'/></feDiffuseLighting><feTile/><feImage "
            "href='#p'/><feDisplacementMap in2='b' scale='3'/><feMerge><feMergeNode/><feMergeNode in='b'/></feMerge>"
            "</filter><marker id='m' viewBox='0 0 4 4' refX='2' refY='2' orient='auto-start-reverse'><path id='p' "
            "d='M0 0L4 2L0 4z' fill='context-stroke' class='c'/></marker><mask id='k'><rect width='9' height='9' "
            "fill='white'/><circle r='3' cx='4' cy='4'/></mask><clipPath id='c2' clip-path='url(#c2)'><text x='1' "
            "y='9'>Ab</text><rect width='3' height='3'/></clipPath><g><rect data-a='b c' width='4' height='4' "
            "filter='url(#f)'/></g><path class='c' d='M1 1L8 2L5 9Z' stroke='blue' mask='url(#k)' "
            "clip-path='url(#c2)'/><svg x='2' width='10' height='5' viewBox='0 0 2 1'><circle r='3'/></svg>"
            "<text x='1 4 8' dy='2 -1' rotate='10 20' letter-spacing='1' text-decoration='underline' "
            "textLength='20'>Tx<tspan baseline-shift='super' font-family='serif'>y\u4e2d</tspan><tref href='#t'/>"
            "</text><text id='t'><textPath href='#p' startOffset='10%'>on</textPath></text>"
            "<rect width='5' height='5' style='clip-path: circle(40% at 2px 2px); filter: blur(1px) "
            "drop-shadow(1px 1px 1px red) grayscale(50%)'/><image width='8' height='8' "
            "href='data:image/svg+xml,%3Csvg xmlns=%22http://www.w3.org/2000/svg%22 width=%224%22 height=%224%22%3E"
            "%3Crect width=%224%22 height=%222%22/%3E%3C/svg%3E'/></svg>"),
      bytes("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='100%' "
            "height='20' viewBox='0 0 40 20' filter='url(#f)' opacity='.5' clip-path='url(#c)'><filter id='f'><feOffset dx='1'/></filter>"
            "<mask id='i'><rect width='9' height='9' fill='#fff'/></mask><mask id='m' mask='url(#i)'><circle r='5' "
            "cx='5' cy='5' fill='#fff'/><rect width='2' height='2' fill='#888'/></mask><clipPath id='c'><rect "
            "width='4' height='9'/></clipPath><clipPath id='d'><circle r='4' cx='4' cy='4' clip-path='url(#c)'/>"
            "</clipPath><pattern id='p' width='4' height='4' patternUnits='userSpaceOnUse' "
            "patternTransform='rotate(10)'><rect width='2' height='2'/><image width='2' height='4' "
            "xlink:href='data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHw"
            "AFBQIAX8jx0gAAAABJRU5ErkJggg=='/></pattern><rect width='9' height='9' fill='url(#p)' stroke='url(#p)' "
            "mask='url(#m)' clip-path='url(#d)'/><image x='10' width='9' height='9' href='data:image/svg+xml,%3Csvg "
            "xmlns=%22http://www.w3.org/2000/svg%22 width=%224%22 height=%224%22%3E%3Cimage width=%222%22 "
            "height=%222%22 href=%22data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4"
            "2mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==%22/%3E%3C/svg%3E'/></svg>"),
      // References that lead back to themselves through every kind the reader follows, and a
      // mask whose region lies off the canvas over groups of zero and huge scale.
      bytes(head + "<mask id='m' mask='url(#m)'><rect width='9' height='9' fill='#fff' clip-path='url(#c)'/>"
                   "<circle r='3' fill='#888'/></mask><clipPath id='c'><rect width='4' height='4' mask='url(#m)' "
                   "clip-path='url(#c)'/></clipPath><pattern id='p' href='#q' width='4' height='4' "
                   "patternUnits='userSpaceOnUse'><rect width='2' height='2' fill='url(#p)'/></pattern><pattern "
                   "id='q' xlink:href='#p'/><linearGradient id='g' href='#h'/><linearGradient id='h' href='#g'><stop "
                   "stop-color='red'/><stop offset='1'/></linearGradient><marker id='k'><path d='M0 0L4 4' "
                   "stroke='url(#g)' marker-end='url(#k)'/></marker><filter id='f'><feImage href='#u'/></filter>"
                   "<g id='u'><use href='#v'/><rect width='3' height='3' fill='url(#p)' filter='url(#f)'/></g><g "
                   "id='v'><use href='#u'/></g><path d='M1 1L9 9' stroke='#000' marker-end='url(#k)' mask='url(#m)' "
                   "clip-path='url(#c)'/><mask id='o' maskUnits='userSpaceOnUse' y='16'><rect width='9' height='9' "
                   "fill='url(#g)'/></mask><g mask='url(#o)' opacity='.5'><g transform='scale(0)' "
                   "clip-path='url(#c)'><rect transform='scale(1e30)' width='2' height='2'/></g><rect width='2' "
                   "height='2'/></g></svg>"),
  };
}
