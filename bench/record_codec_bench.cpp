// Record codec throughput: a document whose bulk is tile bytes, and a document of many small
// values, encoded into a byte vector and the capped buffer and decoded from a manifest slice,
// against a memcpy of the same number of bytes.
#include "records/capped_buffer.h"
#include "records/capped_document_sink.h"
#include "records/doc_file.h"
#include "records/record_io.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace record_codec_bench {

namespace {

using namespace quoril;

// About 32 MiB of tile bytes: 8 layers x 16 tiles x 262145 bytes = 33,554,560. Each layer's tiles
// are filled with its own id, so their contents differ between layers but not within one.
DocFile tile_document() {
  DocFile d;
  d.width = d.height = 1024;
  for (uint64_t id = 1; id <= 8; ++id) {
    LayerData layer;
    layer.id = id;
    layer.name = "Layer";
    layer.tiles.assign(16, std::vector<uint8_t>(262145, static_cast<uint8_t>(id)));
    d.layers.push_back(std::move(layer));
  }
  return d;
}

// The opposite load: 200,000 default-valued keys, half camera keys and half in a single layer
// track, with no layers or tile bytes, so the cost per value dominates.
DocFile small_value_document() {
  DocFile d;
  d.camera_keys.resize(100000);
  d.layer_key_tracks = {LayerKeyTrackData{1, {}, std::vector<LayerKeyData>(100000)}};
  return d;
}

// The sink writes into `out` through a reference, so `out` must outlive it. The benchmarks call
// this before their timed loops.
std::vector<uint8_t> encoded(const DocFile& d) {
  std::vector<uint8_t> out;
  ByteVectorSink sink(out);
  (void)encode_manifest_body(d, sink);
  return out;
}

// The document maker is a template argument, so each document gets its own registered benchmark,
// and building it stays untimed.
template <DocFile (*Make)()>
void BM_EncodeToVector(benchmark::State& state) {
  const DocFile d = Make();
  const std::size_t size = encoded(d).size();
  for (auto _ : state) {
    // A fresh vector each round, so its growth from empty is part of the measured time.
    std::vector<uint8_t> out;
    ByteVectorSink sink(out);
    benchmark::DoNotOptimize(encode_manifest_body(d, sink));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

template <DocFile (*Make)()>
void BM_EncodeToCappedBuffer(benchmark::State& state) {
  const DocFile d = Make();
  // The rate counts manifest body bytes, as in BM_EncodeToVector, so the two rates compare
  // directly.
  const std::size_t size = encoded(d).size();
  for (auto _ : state) {
    CappedDocumentBuffer buffer;
    benchmark::DoNotOptimize(encode_document_stream_to_vec(d, buffer));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

template <DocFile (*Make)()>
void BM_DecodeManifest(benchmark::State& state) {
  const auto bytes = encoded(Make());
  // Each round's decoded result is also destroyed inside the loop, so freeing it is timed too.
  for (auto _ : state) benchmark::DoNotOptimize(decode_manifest_doc_file(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Baseline: copying the encoded bytes once.
template <DocFile (*Make)()>
void BM_BaselineMemcpy(benchmark::State& state) {
  const auto bytes = encoded(Make());
  // Allocated and zeroed before timing, so the loop measures the copy alone.
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    // Makes the compiler treat the copied bytes as observed; otherwise it could drop the memcpy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_EncodeToVector<tile_document>);
BENCHMARK(BM_EncodeToCappedBuffer<tile_document>);
BENCHMARK(BM_DecodeManifest<tile_document>);
BENCHMARK(BM_BaselineMemcpy<tile_document>);
BENCHMARK(BM_EncodeToVector<small_value_document>);
BENCHMARK(BM_EncodeToCappedBuffer<small_value_document>);
BENCHMARK(BM_DecodeManifest<small_value_document>);
BENCHMARK(BM_BaselineMemcpy<small_value_document>);

}  // namespace

}  // namespace record_codec_bench
