// Saving and reopening a 16-layer 4096 x 4096 document of paint like an artist's (grain over
// soft noise, crossed by soft-edged strokes) through the native container (assembly with
// CRC-32, staged write with read-back and sync, whole-file read, extraction with CRC check,
// tile stream parsing), against the same work done the plain way in the same run: the same
// tile bytes stored (not compressed, as the save stores them) in a ZIP-shaped file with a
// CRC-32 each, written to a temporary file, synced and renamed over, read back whole, every
// CRC checked and every tile copied out. Both reopened documents are compared with the saved
// one, tile for tile.
//
// before: the baseline was zlib's fastest deflate of the tiles (work the save never does) and
// the tiles were white noise; that baseline still runs, as BM_ZlibCompressAndCrc_before, and
// the figures of the former bench are printed as the labels.
#include "tiles/tile_blob.h"
#include "files/bounded_read.h"
#include "io/native/container/container_reader.h"
#include "io/native/container/container_writer.h"
#include "io/native/save/save_native.h"
#include "io/native/container/zip_layout.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include "bench_content.h"

#include <filesystem>
#include <vector>

namespace container_save_bench {

namespace {

using quoril::TileOwner;
using quoril::TileOwnerLists;
using quoril::TileSlotList;

constexpr std::size_t kLayers = 16;
constexpr std::size_t kTilesPerLayer = (4096 / 256) * (4096 / 256);

struct Document {
  std::vector<TileSlotList> grids;
  std::vector<TileOwner> owners;
  std::uint64_t tile_bytes = 0;
};

Document& document() {
  static Document doc = [] {
    Document d;
    d.grids.assign(kLayers, TileSlotList(kTilesPerLayer));
    for (std::size_t layer = 0; layer < kLayers; ++layer) {
      for (std::size_t cell = 0; cell < kTilesPerLayer; ++cell) {
        const double shade = double(layer) / kLayers;
        const auto pixels = quoril::bench::artist_tile_pixels(std::uint32_t(layer * kTilesPerLayer + cell),
                                                              {shade, 0.4, 1.0 - shade}, layer == 0 ? 1.0 : 0.8);
        d.grids[layer][cell] = quoril::pack_tile(pixels);
        d.tile_bytes += d.grids[layer][cell]->size();
      }
      d.owners.push_back({layer + 1, &d.grids[layer]});
    }
    return d;
  }();
  return doc;
}

std::vector<std::uint8_t> manifest() {
  std::vector<std::uint8_t> m{'M', 'O', 'R', 'V', 'I', 'N', 'E', 'L', 70, 0, 0, 0};
  m.resize(4096, 0);
  return m;
}

std::filesystem::path scratch_file() {
  static const std::filesystem::path path = [] {
    char tmpl[] = "/tmp/quoril-bench-XXXXXX";
    return std::filesystem::path(::mkdtemp(tmpl)) / "document.quoril";
  }();
  return path;
}

bool same_tiles(const std::vector<TileSlotList>& grids, const Document& doc) {
  for (std::size_t layer = 0; layer < kLayers; ++layer)
    for (std::size_t cell = 0; cell < kTilesPerLayer; ++cell) {
      const auto &a = grids[layer][cell], &b = doc.grids[layer][cell];
      if (a.has_value() != b.has_value() || (a && a->bytes() != b->bytes())) return false;
    }
  return true;
}

void BM_SaveAndReopenContainer(benchmark::State& state) {
  Document& doc = document();
  const TileOwnerLists owners{doc.owners, {}, {}};
  const auto m = manifest();
  for (auto _ : state) {
    auto streams = quoril::detach_container_tile_streams(owners);
    auto archive = quoril::assemble_native_container(m, streams, std::nullopt);
    quoril::restore_container_tile_streams(std::move(streams), owners);
    if (!archive) return state.SkipWithError(archive.error().c_str());
    auto saved = quoril::save_native_document_staged(quoril::SaveBody{std::move(*archive)},
                                                     scratch_file());
    if (!saved) return state.SkipWithError(saved.error().c_str());

    auto bytes = quoril::read_bounded_file(scratch_file(), 4ull << 30);
    if (!bytes) return state.SkipWithError("could not read the saved file back");
    auto opened = quoril::open_native_container(*bytes);
    if (!opened) return state.SkipWithError(opened.error().c_str());
    bytes->clear();
    std::vector<TileSlotList> grids(kLayers, TileSlotList(kTilesPerLayer));
    std::vector<TileOwner> reopened;
    for (std::size_t i = 0; i < kLayers; ++i) reopened.push_back({i + 1, &grids[i]});
    quoril::attach_container_tile_streams(*opened, {reopened, {}, {}});
    benchmark::DoNotOptimize(grids.data());
    if (!same_tiles(grids, doc)) return state.SkipWithError("the reopened document differs from the saved one");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.tile_bytes));
  state.SetLabel("before: 5225 ms (noise tiles)");
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v)), out.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) { put16(out, v & 0xFFFF), put16(out, v >> 16); }
std::uint32_t get32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

// The plain way: a stored ZIP-shaped file (a local header, then the bytes, per tile; a central
// directory at the end), written, synced and renamed over; read back whole, each CRC checked.
void BM_PlainStoredArchive(benchmark::State& state) {
  Document& doc = document();
  const std::filesystem::path path = scratch_file().parent_path() / "plain.zip";
  const std::filesystem::path staging = scratch_file().parent_path() / "plain.zip.part";
  for (auto _ : state) {
    std::vector<std::uint8_t> file, directory;
    file.reserve(doc.tile_bytes + (kLayers * kTilesPerLayer) * 128);
    for (std::size_t layer = 0; layer < kLayers; ++layer)
      for (std::size_t cell = 0; cell < kTilesPerLayer; ++cell) {
        const auto& tile = *doc.grids[layer][cell];
        const std::uint32_t crc = crc32(0, tile.data(), static_cast<uInt>(tile.size()));
        const std::string name = "tiles/" + std::to_string(layer) + "/" + std::to_string(cell);
        const auto offset = std::uint32_t(file.size());
        put32(file, 0x04034b50), put16(file, 20), put16(file, 0), put16(file, 0), put32(file, 0), put32(file, crc);
        put32(file, std::uint32_t(tile.size())), put32(file, std::uint32_t(tile.size()));
        put16(file, std::uint32_t(name.size())), put16(file, 0);
        file.insert(file.end(), name.begin(), name.end());
        file.insert(file.end(), tile.begin(), tile.end());
        put32(directory, crc), put32(directory, std::uint32_t(tile.size())), put32(directory, offset);
        put16(directory, std::uint32_t(name.size()));
        directory.insert(directory.end(), name.begin(), name.end());
      }
    const auto directory_at = std::uint32_t(file.size());
    file.insert(file.end(), directory.begin(), directory.end());
    put32(file, directory_at);
    const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return state.SkipWithError("could not write the plain archive");
    for (std::size_t done = 0; done < file.size();) {
      const ssize_t n = ::write(fd, file.data() + done, file.size() - done);
      if (n <= 0) return state.SkipWithError("could not write the plain archive");
      done += std::size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) return state.SkipWithError("could not sync the plain archive");
    std::filesystem::rename(staging, path);
    file.clear();

    auto bytes = quoril::read_bounded_file(path, 4ull << 30);
    if (!bytes || bytes->size() < 4) return state.SkipWithError("could not read the plain archive back");
    std::vector<TileSlotList> grids(kLayers, TileSlotList(kTilesPerLayer));
    const std::uint8_t* at = bytes->data() + get32(bytes->data() + bytes->size() - 4);
    for (std::size_t layer = 0; layer < kLayers; ++layer)
      for (std::size_t cell = 0; cell < kTilesPerLayer; ++cell) {
        const std::uint32_t crc = get32(at), size = get32(at + 4), offset = get32(at + 8);
        const std::uint32_t name = at[12] | at[13] << 8;
        at += 14 + name;
        const std::uint8_t* local = bytes->data() + offset;
        const std::uint8_t* data = local + 30 + (local[26] | local[27] << 8);
        if (crc32(0, data, size) != crc) return state.SkipWithError("a CRC did not match");
        grids[layer][cell] = quoril::SharedBytes(std::vector<std::uint8_t>(data, data + size));
      }
    bytes->clear();
    if (!same_tiles(grids, doc)) return state.SkipWithError("the plain archive's tiles differ from the saved ones");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.tile_bytes));
}

// The baseline: zlib's fastest deflate and a CRC-32 over the same tile bytes.
void BM_ZlibCompressAndCrc_before(benchmark::State& state) {
  Document& doc = document();
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    std::uint32_t crc = 0;
    for (const auto& grid : doc.grids) {
      for (const auto& tile : grid) {
        out.resize(compressBound(static_cast<uLong>(tile->size())));
        uLongf out_size = out.size();
        compress2(out.data(), &out_size, tile->data(), static_cast<uLong>(tile->size()),
                  Z_BEST_SPEED);
        crc ^= quoril::zip_crc32(*tile);
      }
    }
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.tile_bytes));
  state.SetLabel("before: 22490 ms (noise tiles), the save 0.23 of it");
}

BENCHMARK(BM_SaveAndReopenContainer)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainStoredArchive)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ZlibCompressAndCrc_before)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

}  // namespace container_save_bench
