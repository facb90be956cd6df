// Layout and rasterisation of a 2,000-word wrapped paragraph against the frame budget, with
// HarfBuzz shaping the same paragraph in one buffer as the baseline (the floor any shaped
// layout pays), and the same paragraph as a page of text against hb-view (BM_TextPage*).
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <hb.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "text/face_metrics.h"
#include "text/font_handle.h"
#include "text/font_registry.h"
#include "text/text_layout.h"
#include "text/text_raster.h"
#include "app/tools/text_objects_host.h"

namespace text_layout_bench {

namespace {

using namespace quoril;

const std::optional<FontFile>& bench_font_file() {
  static const std::optional<FontFile> file = []() -> std::optional<FontFile> {
    for (const FontFamilyEntry& f : scan_font_families())
      if (f.name == "DejaVu Sans" && f.styles[0]) return *f.styles[0];
    return std::nullopt;
  }();
  return file;
}

const SharedFontFace& bench_face() {
  static const SharedFontFace face = bench_font_file() ? read_font_face(*bench_font_file()) : SharedFontFace{};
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

// HarfBuzz shaping `text` in one buffer: the floor any shaped layout of it pays.
void shape_in_one_buffer(benchmark::State& state, const std::string& text) {
  const SharedFontFace& face = bench_face();
  if (!face) return state.SkipWithError("DejaVu Sans is not installed");
  for (auto _ : state) {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face->handle->hb_font, buffer, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
    hb_buffer_destroy(buffer);
  }
}

void BM_HarfBuzzShapeOnly(benchmark::State& state) { shape_in_one_buffer(state, paragraph()); }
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

// A megabyte of text in one block, wrapped in a 2,000-pixel box: the size at which a layout
// whose cost grew faster than its text would stall the text tool. The baseline is HarfBuzz
// shaping the same megabyte in one buffer. One run on one core of a loaded machine, medians of
// 3: the layout 124 ms (2,787 lines), HarfBuzz alone 86 ms.
std::string megabyte_of_text() {
  std::string big;
  while (big.size() < (1u << 20)) big += "lorem ipsum dolor sit amet ";
  return big;
}

void BM_LayoutMegabyteBlock(benchmark::State& state) {
  const SharedFontFace& face = bench_face();
  if (!face) return state.SkipWithError("DejaVu Sans is not installed");
  const std::string text = megabyte_of_text();
  TextLayoutParams params;
  params.box_width = 2000.0f;
  for (auto _ : state) {
    const auto layout = layout_text_run(text, face, 12, params);
    if (!layout || layout->lines.size() <= 1000) return state.SkipWithError("the megabyte did not lay out in lines");
    state.counters["lines"] = static_cast<double>(layout->lines.size());
  }
}
BENCHMARK(BM_LayoutMegabyteBlock)->Unit(benchmark::kMillisecond);

void BM_HarfBuzzShapeMegabyte(benchmark::State& state) { shape_in_one_buffer(state, megabyte_of_text()); }
BENCHMARK(BM_HarfBuzzShapeMegabyte)->Unit(benchmark::kMillisecond);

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

// ---- A page of text against hb-view ------------------------------------------------------------
//
// The page is the paragraph above wrapped in its 1,800-pixel box, upright on whole pixels, in
// one font and colour (what hb-view can be given). BM_TextPage lays it out and rasterises it
// into the canvas. BM_TextPagePeerHarfBuzzCairo does hb-view's work on the same lines: each
// line shaped by HarfBuzz in the same font and drawn by cairo (FreeType's rasteriser, unhinted,
// grey antialiasing) at the same baselines into an image of the block's size, the font opened
// again each time so its glyph cache starts empty, as in a run of hb-view. The two images are
// compared (counters): the ink of ours over the peer's, and the ink boxes' sizes.
// BM_TextPagePeerHbView is the hb-view program itself on those lines and that font file,
// writing a PNG, its start-up included; BM_TextPagePeerHbViewStart is that start-up alone
// (one character), so the process figure can be read against the in-process ones.
//
// One run on one core, both builds, best of 7 (medians in brackets): BM_TextPage 12.5 (12.7) ms
// before the page's paragraph was shaped once and drawn as coverage alone, 3.2 (3.3) ms after;
// BM_TextPagePeerHarfBuzzCairo 2.75 (2.8) ms; hb-view 37-40 ms, of which 11-15 ms start-up.
// The ink is the peer's within 0.1%, over the same box.

struct PageLine {
  std::string text;
  double baseline = 0.0;  // from the block image's top
};

struct Page {
  std::vector<PageLine> lines;
  double left = 0.0;  // the lines' start from the block image's left
  std::size_t cols = 0, rows = 0;  // the block image
  double em = 0.0;  // px
};

// The page's lines and the block image's geometry as the rasteriser places them.
const Page& bench_page() {
  static const Page page = [] {
    Page p;
    const SharedFontFace& face = bench_face();
    if (!face) return p;
    const TextBlock block = bench_block();
    const auto layout = layout_text_run(block.text, face, block.size, text_layout_params(block));
    if (!layout) return p;
    const double margin = 2.0 + std::ceil(typo_metrics_overhang(*face, block.engine, block.size));
    p.cols = static_cast<std::size_t>(std::ceil(std::max<double>(layout->width, 1.0) + 2.0 * margin));
    p.rows = static_cast<std::size_t>(std::ceil(std::max<double>(layout->height, 1.0) + 2.0 * margin));
    p.left = margin;
    p.em = face_scale(*face, block.size) * face->units_per_em;
    for (std::size_t i = 0; i < layout->lines.size(); ++i) {
      const TextLine& line = layout->lines[i];
      p.lines.push_back({block.text.substr(line.text_start, line.text_length),
                         margin + layout->ascent + static_cast<double>(i) * layout->line_height});
    }
    return p;
  }();
  return page;
}

struct Ink {
  double sum = 0.0;
  std::size_t x0 = SIZE_MAX, y0 = SIZE_MAX, x1 = 0, y1 = 0;
  void add(std::size_t x, std::size_t y, std::uint8_t a) {
    if (a == 0) return;
    sum += a;
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
};

// One page drawn by HarfBuzz and cairo into a fresh ARGB image; its ink when asked.
void peer_page(const Page& page, hb_font_t* hb_font, const std::vector<std::uint8_t>& font_bytes, Ink* ink) {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
  FT_Face ft_face = nullptr;
  if (library == nullptr || FT_New_Memory_Face(library, font_bytes.data(), static_cast<FT_Long>(font_bytes.size()),
                                               static_cast<FT_Long>(bench_font_file()->face_index), &ft_face) != 0)
    return;
  cairo_font_face_t* font_face = cairo_ft_font_face_create_for_ft_face(ft_face, FT_LOAD_NO_HINTING);
  static const cairo_user_data_key_t key{};
  cairo_font_face_set_user_data(font_face, &key, ft_face, [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); });
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(page.cols), static_cast<int>(page.rows));
  cairo_t* cr = cairo_create(surface);
  cairo_set_font_face(cr, font_face);
  cairo_set_font_size(cr, page.em);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, options);
  cairo_set_source_rgb(cr, 0, 0, 0);
  int upem_x = 0, upem_y = 0;
  hb_font_get_scale(hb_font, &upem_x, &upem_y);
  const double k = page.em / upem_x;
  std::vector<cairo_glyph_t> glyphs;
  for (const PageLine& line : page.lines) {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, line.text.data(), static_cast<int>(line.text.size()), 0, static_cast<int>(line.text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(hb_font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
    glyphs.resize(count);
    double pen = 0.0;
    for (unsigned i = 0; i < count; ++i) {
      glyphs[i] = {infos[i].codepoint, page.left + (pen + positions[i].x_offset) * k, line.baseline - positions[i].y_offset * k};
      pen += positions[i].x_advance;
    }
    cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(count));
    hb_buffer_destroy(buffer);
  }
  cairo_surface_flush(surface);
  if (ink) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (std::size_t y = 0; y < page.rows; ++y)
      for (std::size_t x = 0; x < page.cols; ++x) ink->add(x, y, data[y * static_cast<std::size_t>(stride) + x * 4 + 3]);
  }
  cairo_font_options_destroy(options);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  cairo_font_face_destroy(font_face);
}

std::vector<std::uint8_t> font_file_bytes() {
  std::ifstream in(bench_font_file()->path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Ink peer_ink() {
  static const Ink ink = [] {
    Ink out;
    const std::vector<std::uint8_t> bytes = font_file_bytes();
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, bench_font_file()->face_index);
    hb_font_t* font = hb_font_create(face);
    peer_page(bench_page(), font, bytes, &out);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return out;
  }();
  return ink;
}

void BM_TextPage(benchmark::State& state) {
  const SharedFontFace& face = bench_face();
  if (!face || bench_page().lines.empty()) return state.SkipWithError("DejaVu Sans is not installed");
  const TextBlock block = bench_block();
  FontRunList runs;
  runs.runs.push_back(FontRun{face, 0, kRunToEnd, block.size, 0, false, false, block.color});
  std::vector<std::uint8_t> canvas(2000 * 2000 * 4);
  for (auto _ : state) benchmark::DoNotOptimize(render_text_block(canvas, 2000, 2000, block, runs));
  Ink ours;
  for (std::size_t y = 0; y < 2000; ++y)
    for (std::size_t x = 0; x < 2000; ++x) ours.add(x, y, canvas[(y * 2000 + x) * 4 + 3]);
  const Ink peer = peer_ink();
  state.counters["ink_vs_peer"] = ours.sum / std::max(peer.sum, 1.0);
  state.counters["ink_width_vs_peer"] = double(ours.x1 - ours.x0 + 1) - double(peer.x1 - peer.x0 + 1);
  state.counters["ink_height_vs_peer"] = double(ours.y1 - ours.y0 + 1) - double(peer.y1 - peer.y0 + 1);
}
BENCHMARK(BM_TextPage)->Unit(benchmark::kMillisecond);

void BM_TextPagePeerHarfBuzzCairo(benchmark::State& state) {
  if (!bench_font_file() || bench_page().lines.empty()) return state.SkipWithError("DejaVu Sans is not installed");
  const std::vector<std::uint8_t> bytes = font_file_bytes();
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, bench_font_file()->face_index);
  hb_font_t* font = hb_font_create(face);
  for (auto _ : state) peer_page(bench_page(), font, bytes, nullptr);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}
BENCHMARK(BM_TextPagePeerHarfBuzzCairo)->Unit(benchmark::kMillisecond);

std::filesystem::path page_file(const char* name) {
  return std::filesystem::temp_directory_path() / (std::string("quoril_text_page_bench_") + name);
}

void run_hb_view(benchmark::State& state, const std::string& text_option) {
  if (access("/usr/bin/hb-view", X_OK) != 0) return state.SkipWithError("hb-view is not installed");
  if (!bench_font_file() || bench_page().lines.empty()) return state.SkipWithError("DejaVu Sans is not installed");
  const std::string command = "/usr/bin/hb-view --font-file='" + bench_font_file()->path.string() +
                              "' --font-size=" + std::to_string(bench_page().em) + " " + text_option + " -O png -o '" +
                              page_file("hb.png").string() + "'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError(("failed: " + command).c_str());
  std::filesystem::remove(page_file("hb.png"));
}

void BM_TextPagePeerHbView(benchmark::State& state) {
  {
    std::ofstream out(page_file("lines.txt"));
    for (const PageLine& line : bench_page().lines) out << line.text << '\n';
  }
  run_hb_view(state, "--text-file='" + page_file("lines.txt").string() + "'");
  std::filesystem::remove(page_file("lines.txt"));
}
BENCHMARK(BM_TextPagePeerHbView)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextPagePeerHbViewStart(benchmark::State& state) { run_hb_view(state, "--text=x"); }
BENCHMARK(BM_TextPagePeerHbViewStart)->Unit(benchmark::kMillisecond)->UseRealTime();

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

}  // namespace text_layout_bench
