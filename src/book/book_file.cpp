/*
 * Checks, encodes, decodes and saves a Book project as one block of bytes: the magic followed by a
 * single record that begins with the version. Saving streams that record into a staging file,
 * reads it back through the same descriptor, compares it with the Book in memory and then commits
 * it under the final name. Decoding from memory and reading back from disk apply the same tests in
 * the same order, and both end in the shared validation. Errors travel as finished sentences, so
 * callers can show them as they are.
 */
#include "book/book_file.h"

#include "common/system_error.h"
#include "files/bounded_read.h"
#include "files/file_syscalls.h"
#include "files/staged_write.h"
#include "records/record_io.h"
#include "records/record_reader.h"
#include "records/record_writer.h"

#include <fmt/format.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quoril {

namespace {

// Page ids stop at 2^64 - 3. A next_page_id of 2^64 - 2 is still a valid file and means that no id
// is left to give; only 2^64 - 1 is refused there, while a page's own id is refused from 2^64 - 2
// up.
constexpr std::uint64_t kReservedIdLow = ~std::uint64_t{0} - 1;  // 2^64 - 2
constexpr std::uint64_t kReservedIdMax = ~std::uint64_t{0};

// `label` opens the message, so it has to read as the start of a sentence. Finiteness is tested
// first because NaN compares false with 0 and would pass the negative test.
std::expected<void, std::string> check_setup(const PageSetup& setup, std::string_view label) {
  if (!std::isfinite(setup.bleed) || !std::isfinite(setup.safe))
    return std::unexpected(fmt::format("{} bleed and safe margins must be finite numbers", label));
  if (setup.bleed < 0.0f || setup.safe < 0.0f)
    return std::unexpected(fmt::format("{} bleed and safe margins cannot be negative", label));
  return {};
}

std::string decode_failed(const RecordDecodeError& e) { return fmt::format("decode failed: {}", e.message()); }

std::string size_limit_text() {
  return fmt::format("book project is larger than the {} MiB safety limit", kBookFileLimit >> 20);
}

// Compares bit patterns, as the read-back must be exact: 0.0 and -0.0 count as different, and a
// NaN equals the same NaN.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool same_setup(const PageSetup& a, const PageSetup& b) {
  return same_bits(a.bleed, b.bleed) && same_bits(a.safe, b.safe);
}

// Leaves the pages out; verify_written compares those one at a time so that its message can give
// the page number.
bool same_settings(const BookFile& a, const BookFile& b) {
  return a.version == b.version && a.page_width == b.page_width && a.page_height == b.page_height &&
         same_bits(a.dpi, b.dpi) && a.page_color == b.page_color && a.layout == b.layout &&
         a.right_to_left == b.right_to_left && a.flag == b.flag && same_setup(a.default_setup, b.default_setup) &&
         a.current_page == b.current_page && a.next_page_id == b.next_page_id;
}

bool same_page(const BookPage& a, const BookPage& b) {
  if (a.id != b.id || a.title != b.title || a.mode_id != b.mode_id || a.document != b.document) return false;
  if (a.setup.has_value() != b.setup.has_value()) return false;
  return !a.setup || same_setup(*a.setup, *b.setup);
}

// The staged file read back from its start: the magic, the version, the record, nothing after.
std::expected<BookFile, std::string> read_back_book(int fd) {
  // Eight bytes of magic and four of version.
  std::array<std::uint8_t, 12> head{};
  std::size_t got = 0;
  // A read may return fewer bytes than asked or be interrupted by a signal, so it repeats until
  // the head is full or the file ends.
  while (got < head.size()) {
    const ssize_t n = file_syscalls().read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(fmt::format("read failed: {}", system_error_text(errno)));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < head.size() || !std::equal(kBookMagic.begin(), kBookMagic.end(), head.begin()))
    return std::unexpected(std::string("not a Quoril book project"));
  std::uint32_t version = 0;
  std::memcpy(&version, head.data() + 8, 4);
  if (version != 1) return std::unexpected(fmt::format("unsupported book project version {}", version));
  // The version is the record's first field as well, so its four bytes are handed to the reader
  // again, which then goes on from byte 12 of the descriptor. The limit is lowered by the magic
  // the reader never sees.
  auto reader = RecordReader::over_file(std::span<const std::uint8_t>(head).subspan(8), fd,
                                        kBookFileLimit - kBookMagic.size());
  auto book = decode_record<BookFile>(reader);
  if (!book) {
    if (book.error().kind == RecordDecodeError::Kind::SizeLimit) return std::unexpected(size_limit_text());
    return std::unexpected(decode_failed(book.error()));
  }
  // The reader buffers ahead: anything it holds unread, or one more byte on disk, is extra.
  if (reader.remaining_in_memory() != 0) return std::unexpected(std::string("decode failed: unexpected bytes after the book project"));
  // One byte is enough to tell: a read that returns 0 proves the file ends where the record does.
  std::uint8_t extra = 0;
  ssize_t n = 0;
  do n = file_syscalls().read(fd, &extra, 1);
  while (n < 0 && errno == EINTR);
  if (n < 0) return std::unexpected(fmt::format("read failed: {}", system_error_text(errno)));
  if (n > 0) return std::unexpected(std::string("decode failed: unexpected bytes after the book project"));
  if (auto valid = validate_book_file(*book); !valid) return std::unexpected(std::move(valid.error()));
  return std::move(*book);
}

// Steps 6.1 to 6.7 of the verified write: what is on disk equals what was written.
std::optional<std::string> verify_written(int fd, const BookFile& written, std::uint64_t bytes_written) {
  struct stat st {};
  if (file_syscalls().fstat(fd, &st) != 0)
    return fmt::format("its size could not be read ({})", system_error_text(errno));
  if (static_cast<std::uint64_t>(st.st_size) != bytes_written)
    return fmt::format("it is {} bytes on disk but {} were written", st.st_size, bytes_written);
  // Reading starts at the descriptor's own offset, which writing has moved on, so the file has to
  // be rewound first.
  if (::lseek(fd, 0, SEEK_SET) != 0) return fmt::format("it could not be rewound ({})", system_error_text(errno));
  auto read = read_back_book(fd);
  if (!read) return fmt::format("it does not open as a Book: {}", read.error());
  if (!same_settings(*read, written)) return std::string("its Book settings differ from the ones written");
  // The loop below indexes the pages read by the count of the pages written, so the counts must
  // agree before it starts.
  if (read->pages.size() != written.pages.size())
    return fmt::format("it has {} pages but {} were written", read->pages.size(), written.pages.size());
  for (std::size_t i = 0; i < written.pages.size(); ++i)
    if (!same_page(read->pages[i], written.pages[i])) return fmt::format("page {} differs from the page written", i + 1);
  return std::nullopt;
}

// The magic plus the record, field by field as record_io writes them.
std::uint64_t encoded_book_size(const BookFile& book) {
  // With no pages and no paper colour this gives 59 bytes, with a colour 62. A page titled "Page
  // 1" in mode "vector", without its own setup, adds 45 bytes plus its document. verify_written
  // compares the size on disk with this sum, so a field added to the record must be added here
  // too, or saving fails.
  std::uint64_t size = kBookMagic.size() + 4 + 4 + 4 + 4 + 1 + (book.page_color ? 3 : 0) + 4 + 1 + 1 + 8 + 4 + 8 + 8;
  for (const BookPage& page : book.pages)
    size += 8 + 8 + page.title.size() + 1 + (page.setup ? 8 : 0) + 8 + page.mode_id.size() + 8 + page.document.size();
  return size;
}

}  // namespace

// A Book without pages passes, and current_page is not looked at; open_book_from_file refuses the
// first and clamps the second.
std::expected<void, std::string> validate_book_file(const BookFile& book) {
  if (book.page_width < 1 || book.page_width > kBookPageEdgeMax || book.page_height < 1 ||
      book.page_height > kBookPageEdgeMax)
    return std::unexpected(
        fmt::format("book page width and height must each be between 1 and {} pixels", kBookPageEdgeMax));
  // Written as a negated comparison so that zero and negative values both fail it.
  if (!std::isfinite(book.dpi) || !(book.dpi > 0.0f))
    return std::unexpected(std::string("book page DPI must be a finite positive number"));
  if (auto setup = check_setup(book.default_setup, "book default page setup"); !setup) return setup;
  if (book.pages.size() > kBookPageLimit)
    return std::unexpected(
        fmt::format("book contains {} pages; the safety limit is {}", book.pages.size(), kBookPageLimit));
  // Tested after each page, so the sum is never more than one page's limit above the total limit.
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < book.pages.size(); ++i) {
    const std::uint64_t size = book.pages[i].document.size();
    if (size > kBookPageDocumentLimit)
      return std::unexpected(fmt::format("book page {} document exceeds the {} MiB safety limit", i + 1,
                                         kBookPageDocumentLimit >> 20));
    total += size;
    if (total > kBookEmbeddedDataLimit)
      return std::unexpected(
          fmt::format("book embedded page data exceeds the {} MiB safety limit", kBookEmbeddedDataLimit >> 20));
  }
  if (book.next_page_id == kReservedIdMax)
    return std::unexpected(std::string("book next page id uses the reserved maximum value"));
  // Ids must be unique because moving pages and placing copies find a page by its id.
  std::unordered_set<std::uint64_t> seen;
  seen.reserve(book.pages.size());
  for (std::size_t i = 0; i < book.pages.size(); ++i) {
    const BookPage& page = book.pages[i];
    const std::size_t number = i + 1;
    if (page.setup)
      if (auto setup = check_setup(*page.setup, fmt::format("book page {} setup", number)); !setup) return setup;
    if (page.id == 0) return std::unexpected(fmt::format("book page {} has an invalid zero id", number));
    if (page.id >= kReservedIdLow) return std::unexpected(fmt::format("book page {} exhausts the reserved id range", number));
    if (!seen.insert(page.id).second) return std::unexpected(fmt::format("book page id {} is duplicated", page.id));
    if (page.title.size() > kBookTitleLimit)
      return std::unexpected(
          fmt::format("book page {} title exceeds the {} byte safety limit", number, kBookTitleLimit));
    if (page.mode_id.size() > kBookModeIdLimit)
      return std::unexpected(
          fmt::format("book page {} mode id exceeds the {} byte safety limit", number, kBookModeIdLimit));
  }
  return {};
}

// Needs no file access. The length test comes before the version is copied out, since that reads
// up to byte 12; the record is then decoded from byte 8, with the version as its first field.
std::expected<BookFile, std::string> decode_book_file(std::span<const std::uint8_t> content) {
  if (content.size() > kBookFileLimit) return std::unexpected(size_limit_text());
  if (content.size() < 12 || !std::equal(kBookMagic.begin(), kBookMagic.end(), content.begin()))
    return std::unexpected(std::string("not a Quoril book project"));
  std::uint32_t version = 0;
  std::memcpy(&version, content.data() + 8, 4);
  if (version != 1) return std::unexpected(fmt::format("unsupported book project version {}", version));
  auto book = decode_book_record(content.subspan(8));
  if (!book) return std::unexpected(decode_failed(book.error()));
  if (auto valid = validate_book_file(*book); !valid) return std::unexpected(std::move(valid.error()));
  return std::move(*book);
}

// Does not call validate_book_file, so the limits are the caller's to check. The bytes are those
// write_book_file puts on disk for the same Book.
std::expected<std::vector<std::uint8_t>, std::string> encode_book_file(const BookFile& book) {
  std::vector<std::uint8_t> out(kBookMagic.begin(), kBookMagic.end());
  ByteVectorSink sink(out);
  RecordWriter writer(sink);
  record_io(writer, book);
  if (writer.failed()) return std::unexpected(fmt::format("encode failed: {}", writer.error().message()));
  return out;
}

// Until the commit succeeds each failure returns BookNotSaved; after it the new file is in place,
// and a problem can only be a warning.
BookWriteOutcome write_book_file(const std::filesystem::path& destination, const BookFile& book,
                                 const std::atomic<bool>* stop) {
  const auto stopped = [stop] { return stop && stop->load(); };
  if (stopped()) return BookNotSaved{std::string(kBookSaveCancelled), true};
  auto prepared = prepare_save_destination(destination);
  if (!prepared) return BookNotSaved{std::move(prepared.error())};
  auto staging = create_staging_file(*prepared);
  if (!staging) return BookNotSaved{std::move(staging.error())};
  auto& [staging_path, staging_fd] = *staging;

  // Taken while the descriptor is open, because `fail` closes it before it describes the failure.
  // It stays empty when the inspection fails, and the save goes on.
  std::optional<FileIdentity> identity;
  if (auto inspected = inspect_opened_destination(staging_fd.get())) identity = *inspected;
  // Once the staging file exists, failures leave through here up to the point where the descriptor
  // is closed for the commit.
  auto fail = [&](std::string_view cause) -> BookWriteOutcome {
    staging_fd.reset();
    return BookNotSaved{describe_staging_write_failure(staging_path, cause, identity)};
  };
  // Runs `fail` for its clean-up, then replaces the text and sets `cancelled`, so that the caller
  // can tell a stop from an error.
  const auto cancel = [&]() -> BookWriteOutcome {
    BookWriteOutcome outcome = fail(kBookSaveCancelled);  // removes the staging file
    std::get<BookNotSaved>(outcome) = BookNotSaved{std::string(kBookSaveCancelled), true};
    return outcome;
  };

  // The staging file takes the place of the old one, so it has to carry the old one's permissions.
  if (auto copied = copy_destination_permissions(prepared->existing_file, staging_fd.get()); !copied)
    return fail(copied.error());
  if (auto valid = validate_book_file(book); !valid) return fail(valid.error());

  // The size first: a record past the file limit is refused before anything is written.
  const std::uint64_t size_to_write = encoded_book_size(book);
  if (size_to_write > kBookFileLimit) return fail(size_limit_text());
  {
    // The sink buffers, so it is flushed explicitly and the result checked; verify_written needs
    // all bytes in the file. A failed magic skips the record, and its error is reported first.
    BufferedFileSink sink(staging_fd.get());
    auto stamped = sink.write(kBookMagic);
    RecordWriter writer(sink);
    if (stamped) record_io(writer, book);
    if (!stamped) return fail(stamped.error().message());
    if (writer.failed()) return fail(fmt::format("encode failed: {}", writer.error().message()));
    if (auto flushed = sink.flush(); !flushed) return fail(flushed.error().message());
  }
  // Looked at here so that a stop spares reading the whole file again.
  if (stopped()) return cancel();
  // What is on disk must reopen as exactly this Book before anything is committed.
  if (auto mismatch = verify_written(staging_fd.get(), book, size_to_write))
    return fail(fmt::format("the Book did not read back correctly ({}). Nothing was saved, so the previous version "
                            "is intact. Please save again, ideally somewhere else.",
                            *mismatch));
  // The contents must reach the disk before the rename, or a crash could leave the final name on
  // incomplete data. Zero means success, otherwise the value is an errno.
  if (const int e = sync_fully(staging_fd.get())) return fail(fmt::format("could not sync staging file: {}", system_error_text(e)));
  struct stat st {};
  if (file_syscalls().fstat(staging_fd.get(), &st) != 0) return fail(system_error_text(errno));
  // Kept for the result, as the descriptor is closed before the commit.
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // The last point at which a stop is honoured.
  if (stopped()) return cancel();
  staging_fd.reset();
  auto committed = commit_staging_file(*prepared, staging_path);
  // Calls the description directly instead of `fail`, because the descriptor is already closed.
  if (!committed) return BookNotSaved{describe_staging_write_failure(staging_path, committed.error(), identity)};
  // The rename itself lasts through a crash only once the folder is synced. The file is already
  // under its final name by then, so a failure here is not reported as an unsaved Book.
  if (const int e = sync_fully(prepared->folder.get()))
    return BookSavedWithWarning{
        fmt::format("the new file was saved, but crash durability could not be confirmed: {}", system_error_text(e)),
        size};
  return BookSaved{size};
}

std::expected<std::vector<std::uint8_t>, std::string> read_book_file_bytes(const std::filesystem::path& path) {
  // The size before the read: a Book saved by another program meanwhile would otherwise be
  // read half old, half new, and reported as malformed rather than asked for again.
  struct stat before {};
  // A failed stat is not an error here; the read that follows reports what is wrong with the path.
  const bool sized = file_syscalls().fstatat(AT_FDCWD, path.c_str(), &before, 0) == 0;
  auto bytes = read_bounded_file(path, kBookFileLimit);
  // For example, 1000 bytes before and 900 read is refused. Only a regular file's st_size gives
  // the length of its contents, hence the S_ISREG test.
  if (bytes && sized && S_ISREG(before.st_mode) && bytes->size() != static_cast<std::uint64_t>(before.st_size))
    return std::unexpected(std::string("the Book changed on disk while Quoril was opening it; try again"));
  if (bytes) return std::move(*bytes);
  return std::unexpected(std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        // The last branch takes whatever the tests above it do not name, so a new kind of read
        // error would be reported as lack of memory until it gets its own branch.
        if constexpr (std::is_same_v<E, BoundedReadError::Io>) return system_error_text(e.error_number);
        else if constexpr (std::is_same_v<E, BoundedReadError::NotRegularFile>) return "the Book is not a regular file";
        else if constexpr (std::is_same_v<E, BoundedReadError::TooLarge>) return size_limit_text();
        else return "not enough memory to open the Book";
      },
      bytes.error().value));
}

}  // namespace quoril
