// Fuzz target for the Book project file: any bytes give a Book that passes its own checks
// and encodes back to the same bytes, or a refusal sentence, never a crash.
#include <cstdlib>
#include <cstring>

#include "book/book_file.h"
#include "fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace quoril;
  const auto book = decode_book_file({data, size});
  if (!book) {
    if (book.error().empty()) std::abort();
    return 0;
  }
  if (!validate_book_file(*book)) std::abort();
  const auto again = encode_book_file(*book);
  if (!again || again->size() != size || std::memcmp(again->data(), data, size) != 0) std::abort();
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril;
  BookFile plain;
  plain.page_width = 8;
  plain.page_height = 8;
  BookFile full = plain;
  full.page_color = Rgb8{1, 2, 3};
  full.layout = 1;
  full.right_to_left = true;
  full.default_setup = {3.0f, 1.0f};
  full.next_page_id = 4;
  full.pages.push_back({1, "Cover", std::nullopt, "illustration", {'M', 'O', 'R', 'V'}});
  full.pages.push_back({3, "", PageSetup{0.5f, 0.0f}, "vector", {}});
  return {encode_book_file(plain).value(), encode_book_file(full).value()};
}
