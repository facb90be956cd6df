// The Book prompt's record: an open Book with unsaved changes, and what the user asked for
// that would leave it. Plain data, kept apart from the prompts so that the application's
// records and the Book's handlers can hold it without the toolkit.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace quoril {

// What happens once the Book was saved or its changes discarded; carried unchanged into the
// action that answers the prompt. The variant's index is the stored tag (0 to 3).
struct BookFollowUp {
  struct Close {
    bool operator==(const Close&) const = default;
  };
  // The New Book settings exactly as the New Book dialog produced them.
  struct ReplaceWithNewBook {
    std::uint32_t value = 0;
    std::array<std::uint64_t, 3> values{};
    bool operator==(const ReplaceWithNewBook&) const = default;
  };
  struct OpenOtherBook {
    std::filesystem::path path;
    bool operator==(const OpenOtherBook&) const = default;
  };
  struct Quit {
    bool operator==(const Quit&) const = default;
  };
  std::variant<Close, ReplaceWithNewBook, OpenOtherBook, Quit> what;

  std::uint32_t tag() const { return static_cast<std::uint32_t>(what.index()); }
  bool operator==(const BookFollowUp&) const = default;
};

struct BookPrompt {
  std::string book_name;  // shown in the title
  BookFollowUp follow_up;
};

}  // namespace quoril
