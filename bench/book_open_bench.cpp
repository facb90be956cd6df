// Opening and saving a Book of one page at four page sizes (about 4, 16, 32 and 59 MB of
// grain-covered pixels, as a painted page stores them): the Book file read and its page made a
// document (what File > Open of a Book does before the page shows), and the Book file written
// (Save Book). The baseline in the same run opens and saves the same page as a plain
// document: both should grow in step with the page's bytes, the Book no faster than linear.
#include "grain_page.h"
#include "book/book_file.h"
#include "book/book_state.h"
#include "io/native/load/doc_restore_load.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_native.h"
#include "records/doc_file.h"
#include "tiles/tile_blob.h"
#include "tiles/tile_store.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <map>

namespace {

using namespace quoril;

std::shared_ptr<TileStore> bench_store() {
  static auto s = make_tile_store(nullptr, kDefaultCachePages);
  return s;
}

struct Fixture {
  BookFile book;
  std::filesystem::path book_path, plain_path;
  std::uint64_t page_bytes = 0;
};

const Fixture& fixture(std::uint32_t edge) {
  static std::map<std::uint32_t, Fixture> made;
  auto [it, fresh] = made.try_emplace(edge);
  if (!fresh) return it->second;
  Fixture& f = it->second;
  const auto folder = std::filesystem::temp_directory_path();
  f.book_path = folder / ("quoril_book_open_bench_" + std::to_string(edge) + ".quorilbook");
  f.plain_path = folder / ("quoril_book_open_bench_" + std::to_string(edge) + ".quoril");
  f.book.page_width = f.book.page_height = edge;
  f.book.dpi = 72.0f;
  f.book.page_color = Rgb8{255, 255, 255};
  f.book.next_page_id = 2;
  f.book.pages = {BookPage{1, "Page 1", std::nullopt, "", bench::grain_page_document(edge, edge)}};
  f.page_bytes = f.book.pages[0].document.size();
  if (!std::holds_alternative<BookSaved>(write_book_file(f.book_path, f.book)))
    throw std::runtime_error("the bench Book could not be written");
  SaveBody plain{f.book.pages[0].document};
  if (!save_native_document_staged(std::move(plain), f.plain_path))
    throw std::runtime_error("the bench document could not be written");
  return f;
}

void report(benchmark::State& state, const Fixture& f) {
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.page_bytes));
  state.counters["page_MB"] = double(f.page_bytes) / 1e6;
}

void BM_OpenBook(benchmark::State& state) {
  const Fixture& f = fixture(std::uint32_t(state.range(0)));
  for (auto _ : state) {
    auto bytes = read_book_file_bytes(f.book_path);
    auto file = decode_book_file(*bytes);
    auto opened = open_book_from_file(std::move(*file), bench_store(), f.book_path, BookOrigin{false, "bench"});
    if (!opened || !opened->damaged.empty()) state.SkipWithError("the Book did not open whole");
    benchmark::DoNotOptimize(opened);
  }
  report(state, f);
}

void BM_OpenPlainDocument(benchmark::State& state) {
  const Fixture& f = fixture(std::uint32_t(state.range(0)));
  for (auto _ : state) {
    auto decoded = decode_document_at_path(f.plain_path);
    if (!decoded) state.SkipWithError("the document did not decode");
    auto restored = restore_document(std::move(*decoded), bench_store());
    benchmark::DoNotOptimize(restored);
  }
  report(state, f);
}

void BM_SaveBook(benchmark::State& state) {
  const Fixture& f = fixture(std::uint32_t(state.range(0)));
  for (auto _ : state) {
    if (!std::holds_alternative<BookSaved>(write_book_file(f.book_path, f.book))) state.SkipWithError("not saved");
  }
  report(state, f);
}

void BM_SavePlainDocument(benchmark::State& state) {
  const Fixture& f = fixture(std::uint32_t(state.range(0)));
  for (auto _ : state) {
    SaveBody body{f.book.pages[0].document};
    if (!save_native_document_staged(std::move(body), f.plain_path)) state.SkipWithError("not saved");
  }
  report(state, f);
}

// Page edges whose grain takes about 4, 16, 32 and 59 MB.
#define PAGE_SIZES ->Arg(1024)->Arg(2048)->Arg(2896)->Arg(3840)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_OpenBook) PAGE_SIZES;
BENCHMARK(BM_OpenPlainDocument) PAGE_SIZES;
BENCHMARK(BM_SaveBook) PAGE_SIZES;
BENCHMARK(BM_SavePlainDocument) PAGE_SIZES;

}  // namespace
