// Fuzz target for the global-block stores: every input, read as one pattern block and as one
// embedded-file block, ends in tiles whose pixels match their size and files within the
// budget, or in notes.
#include "fuzz_driver.h"
#include "descriptor/big_endian_out.h"
#include "io/psd/psd_pattern_store.h"

#include <cstdlib>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  quoril::PsdPatternBudget budget;
  std::vector<std::string> notes;
  quoril::PsdPatternStore store;
  quoril::read_psd_pattern_block(std::span<const uint8_t>(data, size), budget, notes, store);
  quoril::finish_psd_pattern_store(store, budget, notes);
  std::uint64_t held = 0;
  for (const auto& [id, p] : store) {
    if (p.id != id || p.width == 0 || p.height == 0 || p.width > 8192 || p.height > 8192 ||
        p.rgba.size() != std::size_t{p.width} * p.height * 4)
      std::abort();
    held += p.rgba.size();
  }
  if (held > 268'435'456) std::abort();
  quoril::PsdEmbeddedBudget files_budget;
  quoril::PsdEmbeddedFileStore files;
  quoril::read_psd_embedded_block(std::span<const uint8_t>(data, size), files_budget, notes, files);
  quoril::finish_psd_embedded_store(files, files_budget, notes);
  std::uint64_t kept = 0;
  for (const auto& [id, f] : files) {
    if (id.empty() || f.id != id || f.bytes.empty()) std::abort();
    kept += f.bytes.size();
  }
  if (kept > 268'435'456) std::abort();
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using quoril::put16;
  using quoril::put32;
  // One 2 x 2 pattern, raw red and green planes, a PackBits blue plane and an alpha slot.
  std::vector<uint8_t> r;
  put32(r, 1);
  put32(r, 3);
  put16(r, 2);
  put16(r, 2);
  put32(r, 1);
  put16(r, 'P');
  r.push_back(2);
  r.push_back('i');
  r.push_back('d');
  put32(r, 3);
  put32(r, 0);
  for (uint32_t v : {0u, 0u, 2u, 2u}) put32(r, v);
  put32(r, 3);
  const auto slot = [&](uint8_t compression, const std::vector<uint8_t>& plane) {
    put32(r, 1);
    put32(r, 23 + static_cast<uint32_t>(plane.size()));
    put32(r, 8);
    for (uint32_t v : {0u, 0u, 2u, 2u}) put32(r, v);
    put16(r, 8);
    r.push_back(compression);
    r.insert(r.end(), plane.begin(), plane.end());
  };
  slot(0, {1, 2, 3, 4});
  slot(0, {5, 6, 7, 8});
  slot(1, {0, 2, 0, 2, 0xFF, 9, 0xFF, 10});
  put32(r, 0);
  slot(0, {255, 128, 0, 255});
  std::vector<uint8_t> block;
  put32(block, static_cast<uint32_t>(r.size()));
  block.insert(block.end(), r.begin(), r.end());
  while (block.size() % 4) block.push_back(0);
  // One embedded file of four bytes.
  std::vector<uint8_t> e{'l', 'i', 'F', 'D'};
  put32(e, 7);
  e.push_back(1);
  e.push_back('x');
  put32(e, 1);
  put16(e, 'f');
  for (char c : std::string("png 8BIM")) e.push_back(static_cast<uint8_t>(c));
  put32(e, 0);
  put32(e, 4);
  e.push_back(0);
  for (uint8_t b : {1, 2, 3, 4}) e.push_back(b);
  std::vector<uint8_t> files;
  put32(files, 0);
  put32(files, static_cast<uint32_t>(e.size()));
  files.insert(files.end(), e.begin(), e.end());
  while (files.size() % 4) files.push_back(0);
  return {block, files};
}
