// Fuzz target for the ZIP reader and the native container reader. The first input byte picks
// the reader; the rest is the archive (or, for the tile stream, kerning entry and inflate
// readers, their data). Every read must end in entries or an error, within the extraction budgets.
#include "fuzz_driver.h"
#include "io/native/container/container_layout.h"
#include "io/native/container/container_reader.h"
#include "io/native/container/container_writer.h"
#include "io/native/container/text_kerning_entry.h"
#include "io/native/container/zip_reader.h"
#include "io/native/container/zip_writer.h"
#include "io_native/zip_test_support.h"

#include <cstdlib>
#include <span>

namespace {

using namespace quoril;
using Bytes = std::vector<uint8_t>;

// Opens the input as a container and, when that works, goes on to attach its tile streams to
// made-up owners. A refusal must carry a text.
void open_container(std::span<const uint8_t> data) {
  auto opened = open_native_container(data);
  if (!opened) {
    if (opened.error().empty()) std::abort();
    return;
  }
  (void)opened->manifest_record();
  TileSlotList layer(64), mask(64), folder_mask(4);
  // The owner ids are those the seeds use: layers 7 and 9, mask 7 and folder mask 3. Both layers
  // share one slot list.
  const std::vector<TileOwner> layers{{7, &layer}, {9, &layer}};
  const std::vector<TileOwner> masks{{7, &mask}};
  const std::vector<TileOwner> folder_masks{{3, &folder_mask}};
  attach_container_tile_streams(*opened, {layers, masks, folder_masks});
  (void)summarize_damage_warnings(std::move(opened->warnings));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> body(data + 1, size - 1);
  // The low seven bits choose the reader and the top bit a variant of it. 0x83 gives 3 % 5 = 3
  // with the bit set, the kerning reader; plain 3 gives the tile stream reader.
  switch ((data[0] & 0x7F) % 5) {
    case 0:
      open_container(body);
      break;
    case 1: {
      auto walked = walk_zip_archive(body, data[0] & 0x80 ? ZipFaultPolicy::StopAtFirstFault
                                                          : ZipFaultPolicy::ContinuePastFaults);
      if (walked) {
        // The walk can succeed while single entries hold a fault in place of data; each such fault
        // is turned into text too.
        for (const auto& item : *walked) {
          if (!item.data) (void)describe_zip_entry_fault(item.data.error());
        }
      }
      break;
    }
    case 2: {
      auto entries = read_zip_archive(body);
      if (entries) (void)find_zip_entry(*entries, kManifestEntryName);
      break;
    }
    case 3:
      if (data[0] & 0x80) {
        auto ids = decode_text_kerning(body);
        if (!ids && ids.error().empty()) std::abort();
      } else {
        (void)parse_tile_stream(body);
      }
      break;
    // The cap is 64 bytes, or 1 MiB with the top bit set, so even a short input can run into it.
    default:
      (void)inflate_raw_capped(body, data[0] & 0x80 ? 1 << 20 : 64);
      break;
  }
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  // Puts the selector byte in front, where the target looks for it.
  auto with = [](uint8_t selector, Bytes bytes) {
    bytes.insert(bytes.begin(), selector);
    return bytes;
  };
  Bytes manifest(kDocumentStamp.begin(), kDocumentStamp.end());
  for (uint8_t b : {70, 0, 0, 0, 1, 2, 3}) manifest.push_back(b);
  const std::vector<TileStreamEntry> tiles{{0, Bytes{1, 2}}, {5, Bytes(40, 7)}};
  const std::vector<ContainerTileStream> streams{
      {TileFolder::Layers, 7, tiles}, {TileFolder::Masks, 7, tiles},
      {TileFolder::FolderMasks, 3, {{1, Bytes{9}}}}};
  // If assembling fails the container is empty, and its seeds shrink to the selector byte.
  const Bytes container =
      assemble_native_container(manifest, streams, Bytes{0x89, 'P', 'N', 'G'}, std::nullopt,
                                encode_text_kerning(std::vector<std::uint64_t>{7, 9}))
          .value_or(Bytes{});

  StoredZipBuilder builder;
  append_stored_zip_entry(builder, "stack.xml", test::bytes_of("<image w=\"1\"/>"));
  append_stored_zip_entry(builder, "data/", {});
  const Bytes stored = finish_zip_archive(std::move(builder));

  const Bytes text = test::bytes_of("a deflated entry, a deflated entry, a deflated entry");
  // Method 8 marks deflated data. The uncompressed size has to be given with it, because the data
  // field already holds the compressed bytes.
  const Bytes deflated = test::make_raw_zip(
      {{.name = "mimetype", .data = test::bytes_of(kContainerMimetype)},
       {.name = "manifest.bin", .data = test::deflate_raw(manifest), .method = 8,
        .uncompressed = static_cast<uint32_t>(manifest.size())},
       {.name = "layers/9.tiles", .data = *encode_tile_stream(tiles)},
       {.name = "notes.txt", .data = test::deflate_raw(text), .method = 8,
        .uncompressed = static_cast<uint32_t>(text.size())}});

  // A glow with a contour, range and gradient, the entry's latest part.
  EffectShapeEntry glow{7, kShapedOuterGlow, 0, 0.25f, EffectContourWire{}, {{0, {255, 0, 0}, 1}, {1, {0, 0, 255}, 0}}};
  const Bytes glows = encode_text_kerning({}, {}, 0, {}, {}, {}, true, std::span(&glow, 1));

  // The 52 bytes of text fit under the 64-byte cap of selector 4; the 5000 bytes need the 1 MiB
  // cap that 0x84 selects.
  return {with(0, container), with(0, deflated),  with(1, container),
          with(0x81, stored), with(2, deflated),  with(3, *encode_tile_stream(tiles)),
          with(4, test::deflate_raw(text)), with(0x84, test::deflate_raw(Bytes(5000, 1))),
          with(0x83, encode_text_kerning(std::vector<std::uint64_t>{1, 2, 3})), with(0x83, glows)};
}
