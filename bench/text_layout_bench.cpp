// Layout and rasterisation of a 2,000-word wrapped paragraph against the frame budget, with
// HarfBuzz shaping the same paragraph in one buffer as the baseline (the floor any shaped
// layout pays).
#include <benchmark/benchmark.h>
#include <hb.h>

#include <string>
#include <vector>

#include "text/font_handle.h"
#include "text/font_registry.h"
#include "text/text_layout.h"
#include "text/text_raster.h"
#include "app/tools/text_objects_host.h"

namespace {

using namespace quoril;

const SharedFontFace& bench_face() {
  static const SharedFontFace face = [] {
    for (const FontFamilyEntry& f : scan_font_families())
      if (f.name == "DejaVu Sans" && f.styles[0]) return read_font_face(*f.styles[0]);
    return SharedFontFace{};
  }();
  return face;
}

std::string paragraph() {
  static const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit",
                                "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore", "magna"};
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    text += words[(i * 7) % 16];
    text += ' ';
  }
  return text;
}

TextBlock bench_block() {
  TextBlock b;
  b.text = paragraph();
  b.size = 14.0f;
  b.box_width = 1800.0f;
  b.position = {1000.0f, 1000.0f};
  return b;
}

void BM_HarfBuzzShapeOnly(benchmark::State& state) {
  const SharedFontFace& face = bench_face();
  if (!face) return state.SkipWithError("DejaVu Sans is not installed");
  const std::string text = paragraph();
  for (auto _ : state) {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face->handle->hb_font, buffer, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
    hb_buffer_destroy(buffer);
  }
}
BENCHMARK(BM_HarfBuzzShapeOnly)->Unit(benchmark::kMillisecond);

void BM_LayoutWrappedParagraph(benchmark::State& state) {
  const SharedFontFace& face = bench_face();
  if (!face) return state.SkipWithError("DejaVu Sans is not installed");
  const TextBlock block = bench_block();
  TextLayoutParams params;
  params.box_width = block.box_width;
  for (auto _ : state) benchmark::DoNotOptimize(layout_text_run(block.text, face, block.size, params));
}
BENCHMARK(BM_LayoutWrappedParagraph)->Unit(benchmark::kMillisecond);

// One character typed in the middle of the paragraph: laid out again from the layout before
// it (the lines the keystroke left alone keep their glyphs). BM_LayoutWrappedParagraph is
// the same text laid out whole.
void BM_RelayoutAfterTypedCharacter(benchmark::State& state) {
  const SharedFontFace& face = bench_face();
  if (!face) return state.SkipWithError("DejaVu Sans is not installed");
  const TextBlock block = bench_block();
  TextLayoutParams params;
  params.box_width = block.box_width;
  FontRunList runs;
  runs.runs.push_back(FontRun{face, 0, kRunToEnd, block.size, 0, false, false, {}});
  const auto before = layout_text_block(block.text, runs, params);
  if (!before) return state.SkipWithError("the paragraph did not lay out");
  std::string typed = block.text;
  typed.insert(typed.size() / 2, "x");
  for (auto _ : state) benchmark::DoNotOptimize(relayout_text_block(*before, block.text, typed, runs, params));
}
BENCHMARK(BM_RelayoutAfterTypedCharacter)->Unit(benchmark::kMillisecond);

// Argument 0: upright on whole pixels (copied into the canvas); 1: turned (resampled).
void BM_LayoutAndRasterise(benchmark::State& state) {
  const SharedFontFace& face = bench_face();
  if (!face) return state.SkipWithError("DejaVu Sans is not installed");
  TextBlock block = bench_block();
  if (state.range(0) == 1) block.rotation = 0.3f;
  FontRunList runs;
  runs.runs.push_back(FontRun{face, 0, kRunToEnd, block.size, 0, false, false, block.color});
  std::vector<std::uint8_t> canvas(2000 * 2000 * 4);
  for (auto _ : state) benchmark::DoNotOptimize(render_text_block(canvas, 2000, 2000, block, runs));
}
BENCHMARK(BM_LayoutAndRasterise)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What the text tool's preview pays per keystroke: the relayout from the layout before it,
// then the upright rasterisation of that layout (BM_LayoutAndRasterise/0 lays out whole).
void BM_RelayoutAndRasteriseAfterTypedCharacter(benchmark::State& state) {
  const SharedFontFace& face = bench_face();
  if (!face) return state.SkipWithError("DejaVu Sans is not installed");
  TextBlock block = bench_block();
  FontRunList runs;
  runs.runs.push_back(FontRun{face, 0, kRunToEnd, block.size, 0, false, false, block.color});
  const TextLayoutParams params = text_layout_params(block);
  const auto before = layout_text_block(block.text, runs, params);
  if (!before) return state.SkipWithError("the paragraph did not lay out");
  const std::string previous = block.text;
  block.text.insert(block.text.size() / 2, "x");
  std::vector<std::uint8_t> canvas(2000 * 2000 * 4);
  for (auto _ : state) {
    const auto layout = relayout_text_block(*before, previous, block.text, runs, params);
    benchmark::DoNotOptimize(render_text_block(canvas, 2000, 2000, block, runs, &*layout));
  }
}
BENCHMARK(BM_RelayoutAndRasteriseAfterTypedCharacter)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

FontRegistry& bench_registry() {
  static FontRegistry registry(scan_font_families());
  return registry;
}

// A vector text object of the same paragraph in a 1,800-pixel box.
LiveText bench_vector_text() {
  LiveText text;
  text.text = paragraph();
  text.family = "DejaVu Sans";
  text.size = 14.0f;
  text.layout = TextLayoutKind::Area;
  text.width = 1800.0f;
  text.height = 100000.0f;
  return text;
}

// What each keystroke of its edit would pay laid out whole, turning every glyph into curves.
void BM_VectorTextObjectLayout(benchmark::State& state) {
  FontRegistry& registry = bench_registry();
  LiveText text = bench_vector_text();
  if (layout_vector_text(registry, text).empty()) return state.SkipWithError("DejaVu Sans is not installed");
  for (auto _ : state) benchmark::DoNotOptimize(layout_vector_text(registry, text));
}
BENCHMARK(BM_VectorTextObjectLayout)->Unit(benchmark::kMillisecond);

// The same object while it is typed into: one character added mid-text, laid out from what
// the layout before it left (BM_VectorTextObjectLayout lays out whole).
void BM_VectorTextObjectRelayoutAfterTypedCharacter(benchmark::State& state) {
  FontRegistry& registry = bench_registry();
  LiveText before = bench_vector_text();
  LiveText typed = before;
  typed.text.insert(typed.text.size() / 2, "x");
  VectorTextReuse from;
  if (layout_vector_text(registry, before, &from).empty()) return state.SkipWithError("DejaVu Sans is not installed");
  for (auto _ : state) {
    state.PauseTiming();
    VectorTextReuse reuse = from;
    LiveText text = typed;
    state.ResumeTiming();
    benchmark::DoNotOptimize(layout_vector_text(registry, text, &reuse));
  }
}
BENCHMARK(BM_VectorTextObjectRelayoutAfterTypedCharacter)->Unit(benchmark::kMillisecond);

}  // namespace
