/*
 * Opens a CMYK press profile as a shared core of Little CMS handles, and finds the profiles
 * installed on the system. Bytes pass a size limit, a tag table check, then class and color space
 * checks before a transform is built; opening for proofing also samples the proof transform into a
 * table. The pixel functions run the core's transforms, and ink readers share cores through a
 * small cache searched by the profile's bytes. The folder scan stands apart: it tests 40 header
 * bytes per candidate and builds no transform, so a listed profile can still be refused when
 * opened.
 */
#include "color/icc/press_profile.h"

#include "color/icc/embedded_profile.h"
#include "common/recent_keep.h"
#include "common/system_error.h"
#include "common/utf8_encode.h"
#include "common/utf8_lossy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace quoril {

// The transforms are built on first use, each once: a picture that only reads its inks through
// an embedded profile needs the one from CMYK, while building all three (and the proof table)
// costs more than decoding a small picture.
struct PressProfileCore {
  // kKinds is the count, not a transform: it sizes both arrays below, so it has to stay last, and
  // build answers null for it.
  enum Kind { ToCmyk, FromCmyk, Proof, kKinds };
  cmsContext context = nullptr;
  cmsHPROFILE press = nullptr;
  cmsHPROFILE srgb = nullptr;
  // Mutable because transform() fills them through a const core, the form in which PressProfile
  // shares it. built[kind] guards transforms[kind].
  mutable std::array<cmsHTRANSFORM, kKinds> transforms{};
  mutable std::array<std::once_flag, kKinds> built;
  std::vector<std::uint8_t> bytes;
  std::string description;

  PressProfileCore() = default;
  PressProfileCore(const PressProfileCore&) = delete;
  PressProfileCore& operator=(const PressProfileCore&) = delete;
  ~PressProfileCore() {
    // Transforms and profiles were made in this context, so the context goes last. Handles are
    // tested because an open that fails partway destroys a core with only some of them set.
    for (cmsHTRANSFORM t : transforms)
      if (t) cmsDeleteTransform(t);
    for (cmsHPROFILE p : {press, srgb})
      if (p) cmsCloseProfile(p);
    if (context) cmsDeleteContext(context);
  }

  // Null when Little CMS cannot build it from this profile.
  cmsHTRANSFORM transform(Kind kind) const {
    // The flag makes a second thread wait for the first one's build instead of starting another. A
    // null result counts as built too, so a refused transform is not tried again.
    std::call_once(built[kind], [&] { transforms[kind] = build(kind); });
    return transforms[kind];
  }

 private:
  cmsHTRANSFORM build(Kind kind) const {
    // Black point compensation maps the source's darkest tone to the destination's, so shadows
    // keep their steps instead of clipping. Without the one-pixel cache a transform remembers no
    // last color, which suits one shared between pictures.
    constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;
    switch (kind) {
      case ToCmyk:
        return cmsCreateTransformTHR(context, srgb, TYPE_RGB_8, press, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC,
                                     kFlags);
      case FromCmyk:
        return cmsCreateTransformTHR(context, press, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                     kFlags);
      case Proof:
        // sRGB in and sRGB out, by way of the press's colors. Without the soft-proofing flag
        // Little CMS would ignore the press profile and make a plain sRGB to sRGB transform.
        return cmsCreateProofingTransformTHR(context, srgb, TYPE_RGB_8, srgb, TYPE_RGB_8, press,
                                             INTENT_RELATIVE_COLORIMETRIC, INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_SOFTPROOFING | kFlags);
      case kKinds: break;
    }
    return nullptr;
  }
};

namespace {

constexpr const char* kNotReadable = "not a readable ICC profile";

std::string read_description(cmsHPROFILE profile) {
  const cmsUInt32Number size = cmsGetProfileInfo(profile, cmsInfoDescription, "\0\0\0", "\0\0\0", nullptr, 0);
  if (size == 0) return "Untitled profile";
  if (size < 4) return {};
  // The size is in bytes. One extra zero element makes sure the loop below meets an end: with a
  // four-byte wchar_t, 20 bytes give 5 + 1 elements.
  std::vector<wchar_t> wide(size / sizeof(wchar_t) + 1, 0);
  if (cmsGetProfileInfo(profile, cmsInfoDescription, "\0\0\0", "\0\0\0", wide.data(), size) == 0)
    return "Untitled profile";
  std::string out;
  for (wchar_t w : wide) {
    if (w <= 0) break;
    const auto c = static_cast<char32_t>(w);
    // Surrogate halves and values above U+10FFFF have no UTF-8 form, so they become U+FFFD.
    append_utf8(out, (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) ? char32_t{0xFFFD} : c);
  }
  return out;
}

// Pictures from one camera, scanner or press carry the same profile, and building its transform
// from CMYK costs more than decoding a small picture: the last few profiles read for inks are
// kept with their transforms. A core is read-only once opened, so pictures share it.
RecentKeep<std::shared_ptr<const PressProfileCore>>& ink_profiles() {
  // Never destroyed: a reader may still be asking while the process ends.
  static auto* keep = new RecentKeep<std::shared_ptr<const PressProfileCore>>(4);
  return *keep;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> read_profile_file(const std::filesystem::path& path) {
  struct stat st {};
  // Tested before opening, because opening a FIFO for reading can block until a writer appears.
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(system_error_text(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  // Tested again on the descriptor: the path may name another file by now, and this is the one
  // that gets read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string("not a regular file"));
  }
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so the error of the read is saved first.
      const int e = errno;
      ::close(fd);
      return std::unexpected(system_error_text(e));
    }
    if (n == 0) break;
    // One byte past the limit is let in, so that callers can tell a file that is too large from
    // one of exactly 16,777,216 bytes. With that many already held, keep is at most 1 and the loop
    // then ends.
    const std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(n), kMaxPressProfileBytes + 1 - out.size());
    out.insert(out.end(), buffer, buffer + keep);
    if (out.size() > kMaxPressProfileBytes) break;
  }
  ::close(fd);
  return out;
}

std::expected<PressProfile, std::string> open_press_profile_bytes(std::vector<std::uint8_t> bytes,
                                                                  const std::filesystem::path& path,
                                                                  PressProfileUse use) {
  if (bytes.size() > kMaxPressProfileBytes)
    return std::unexpected(fmt::format("This profile file is too large ({} bytes).", bytes.size()));
  // From here on this result stands for the profile: it is checked, opened, compared with kept
  // cores and returned by press_profile_bytes, so those bytes may differ from the file's.
  bytes = without_unread_text_tags(bytes);
  if (auto checked = check_icc_tag_table(bytes); !checked) {
    if (checked.error() == ProfileConversionError::ProfileTooComplex)
      return std::unexpected(std::string("profile is too complex (too many tags or too much text)."));
    return std::unexpected(fmt::format("{}.", kNotReadable));
  }
  // A hit pairs the caller's own path with a core that an earlier open built, and skips all the
  // steps below. Whole contents are compared, so a renamed copy of a profile still matches.
  if (use == PressProfileUse::ReadInks)
    if (auto kept = ink_profiles().find([&](const auto& core) { return std::ranges::equal(core->bytes, bytes); }))
      return PressProfile{path, {}, std::move(*kept)};
  // The core owns each handle as soon as it is stored, so the early returns below need no cleanup.
  auto core = std::make_shared<PressProfileCore>();
  core->context = cmsCreateContext(nullptr, nullptr);
  if (!core->context) return std::unexpected(std::string("Not enough memory to load the profile."));
  core->press = cmsOpenProfileFromMemTHR(core->context, bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  if (!core->press) return std::unexpected(fmt::format("{}.", kNotReadable));
  const cmsProfileClassSignature cls = cmsGetDeviceClass(core->press);
  if (cls != cmsSigDisplayClass && cls != cmsSigOutputClass && cls != cmsSigColorSpaceClass)
    return std::unexpected(std::string("profile is not a printer or display profile."));
  const cmsColorSpaceSignature space = cmsGetColorSpace(core->press);
  if (space != cmsSigRgbData && space != cmsSigCmykData)
    return std::unexpected(std::string("profile color space is not supported (need CMYK or RGB)."));
  core->description = read_description(core->press);
  // The other end of all three transforms, so it must exist before the first call of transform().
  core->srgb = cmsCreate_sRGBProfileTHR(core->context);
  if (!core->srgb) return std::unexpected(std::string("Not enough memory to load the profile."));
  const auto cannot_build = [] { return std::unexpected(std::string("could not build a color transform from this profile.")); };
  if (use == PressProfileUse::ReadInks) {
    if (space != cmsSigCmykData || !core->transform(PressProfileCore::FromCmyk)) return cannot_build();
    // The bytes go in before the core is added, since later lookups compare against them. Cores
    // opened for proofing are not added.
    core->bytes = std::move(bytes);
    ink_profiles().add(core);
    PressProfile out;
    out.path = path;
    out.core = std::move(core);
    return out;
  }
  // Proofing and export use every transform: a profile that cannot build one is refused now.
  if (!core->transform(PressProfileCore::Proof) ||
      (space == cmsSigCmykData &&
       (!core->transform(PressProfileCore::ToCmyk) || !core->transform(PressProfileCore::FromCmyk))))
    return cannot_build();
  // An RGB profile gets here only if its proof transform could be built; otherwise it has already
  // left with the transform message. Past this point the profile is CMYK.
  if (space == cmsSigRgbData)
    return std::unexpected(fmt::format(
        "{} is not a CMYK press profile. Ask your print provider for a CMYK profile (.icc).", core->description));
  core->bytes = std::move(bytes);

  PressProfile out;
  out.path = path;
  std::vector<std::uint8_t> grid(kProofLutSide * kProofLutSide * kProofLutSide * 3), proofed(grid.size());
  // Spreads 33 steps over 0 to 255 and hits both ends: step 0 gives 0, step 1 gives 271 / 32 = 8,
  // step 16 gives 128 and step 32 gives 8176 / 32 = 255.
  auto level = [](std::size_t i) { return static_cast<std::uint8_t>((255 * i + 16) / 32); };
  std::size_t k = 0;
  // Red must vary fastest to match the table's index. Steps r = 1, g = 2, b = 0 give the color 8,
  // 16, 0 as entry 1 + 66 = 67.
  for (std::size_t b = 0; b < kProofLutSide; ++b)
    for (std::size_t g = 0; g < kProofLutSide; ++g)
      for (std::size_t r = 0; r < kProofLutSide; ++r) {
        grid[k++] = level(r);
        grid[k++] = level(g);
        grid[k++] = level(b);
      }
  cmsDoTransform(core->transform(PressProfileCore::Proof), grid.data(), proofed.data(),
                 static_cast<cmsUInt32Number>(grid.size() / 3));
  out.proof_lut.resize(kProofLutBytes);
  for (std::size_t i = 0; i < grid.size() / 3; ++i) {
    // Three bytes widen to four: entry 67 is read from byte 201 and written at byte 268, with its
    // alpha at 271.
    std::memcpy(&out.proof_lut[i * 4], &proofed[i * 3], 3);
    out.proof_lut[i * 4 + 3] = 255;
  }
  out.core = std::move(core);
  return out;
}

std::expected<PressProfile, std::string> open_press_profile_file(const std::filesystem::path& path) {
  auto bytes = read_profile_file(path);
  if (!bytes) return std::unexpected(fmt::format("Could not read the profile file: {}", bytes.error()));
  return open_press_profile_bytes(std::move(*bytes), path);
}

// This and the next function answer with a view into the core, so the caller must keep the core
// alive while using it.
const std::string& press_profile_description(const PressProfileCore& core) { return core.description; }
std::span<const std::uint8_t> press_profile_bytes(const PressProfileCore& core) { return core.bytes; }

namespace {

// A core opened to read inks builds the others on first use; one Little CMS refuses leaves
// black rather than reading through a null transform.
void run_transform(const PressProfileCore& core, PressProfileCore::Kind kind, const std::uint8_t* in,
                   std::uint8_t* out, std::size_t n, std::size_t out_channels) {
  if (cmsHTRANSFORM t = core.transform(kind)) return cmsDoTransform(t, in, out, static_cast<cmsUInt32Number>(n));
  std::memset(out, 0, n * out_channels);
}

}  // namespace

void press_to_cmyk(const PressProfileCore& core, const std::uint8_t* rgb, std::uint8_t* cmyk, std::size_t n) {
  run_transform(core, PressProfileCore::ToCmyk, rgb, cmyk, n, 4);
}
void press_from_cmyk(const PressProfileCore& core, const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t n) {
  run_transform(core, PressProfileCore::FromCmyk, cmyk, rgb, n, 3);
}

std::vector<std::filesystem::path> installed_profile_folders() {
  std::vector<std::filesystem::path> folders = {"/usr/share/color/icc"};
  // An empty HOME would turn the two paths below into ones relative to the current directory.
  if (const char* home = std::getenv("HOME"); home && *home) {
    folders.push_back(std::filesystem::path(home) / ".local/share/icc");
    folders.push_back(std::filesystem::path(home) / ".color/icc");
  }
  std::erase_if(folders, [](const std::filesystem::path& p) {
    std::error_code ec;
    return !std::filesystem::is_directory(p, ec);
  });
  return folders;
}

namespace {

constexpr std::size_t kProfileHeaderProbe = 40;

// The first 40 bytes of a regular file of at most 16 MiB (links followed), or nothing.
std::optional<std::array<std::uint8_t, kProfileHeaderProbe>> profile_header(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > kMaxPressProfileBytes)
    return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<std::uint8_t, kProfileHeaderProbe> head{};
  std::size_t got = 0;
  // read may deliver fewer bytes than asked for, so the loop goes on until 40 are in. An error or
  // an early end leaves got short, and the file is passed over.
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got < head.size()) return std::nullopt;
  return head;
}

bool is_cmyk_press_header(const std::array<std::uint8_t, kProfileHeaderProbe>& h) {
  // Header fields sit at fixed offsets: class at 12, color space at 16, the ICC signature at 36.
  // The classes are the three that open_press_profile_bytes accepts.
  const bool usable_class = std::memcmp(h.data() + 12, "mntr", 4) == 0 || std::memcmp(h.data() + 12, "prtr", 4) == 0 ||
                            std::memcmp(h.data() + 12, "spac", 4) == 0;
  return std::memcmp(h.data() + 36, "acsp", 4) == 0 && std::memcmp(h.data() + 16, "CMYK", 4) == 0 && usable_class;
}

std::string profile_display_name(const std::filesystem::path& file) {
  // The description needs the whole file. read_profile_file can return one byte over the limit
  // without an error, hence the size test here.
  if (auto bytes = read_profile_file(file); bytes && bytes->size() <= kMaxPressProfileBytes)
    if (auto d = icc_profile_description(*bytes); d && !d->empty()) return *d;
  if (!file.has_filename()) return "Unnamed profile";
  const std::string& stem = file.stem().native();
  return utf8_lossy(std::span(reinterpret_cast<const std::uint8_t*>(stem.data()), stem.size()));
}

}  // namespace

bool is_colour_profile_file_name(const std::filesystem::path& file) {
  // A copy: filename() is a temporary, and a reference into it would outlive it.
  const std::string name = file.filename().native();
  const std::size_t dot = name.rfind('.');
  // Asks for exactly three characters after the last dot: in "press.ICC" the dot is at 5 and 9 - 5
  // = 4. A file named just ".icc" has its dot at 0 and is refused.
  if (dot == std::string::npos || dot == 0 || name.size() - dot != 4) return false;
  std::string ext = name.substr(dot + 1);
  // tolower is undefined for negative values other than EOF, and a byte of a non-ASCII name can be
  // negative as a char.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "icc" || ext == "icm";
}

void scan_cmyk_profile_folder(const std::filesystem::path& folder, std::uint8_t source,
                              std::vector<CmykProfileEntry>& entries, std::vector<std::string>& taken) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // Only files named as profiles are opened: a folder of other files is not read through.
  // Packages keep theirs in sub-folders of their own (ghostscript/, krita/): those are walked
  // too, a few levels deep, without following links to folders (no cycles), and up to a bound
  // on the entries looked at.
  constexpr int kMostDepth = 3;
  constexpr std::size_t kMostEntries = 20'000;
  std::size_t seen = 0;
  std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, ec);
  // Errors land in ec instead of being thrown. One while advancing ends the walk, but the files
  // found so far are still used.
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (++seen > kMostEntries) break;
    // Entries directly in the folder have depth 0, so folder/a/b/x.icc is found at depth 2 and
    // folder/a/b/c is not entered.
    if (it.depth() >= kMostDepth - 1) it.disable_recursion_pending();
    if (is_colour_profile_file_name(it->path())) files.push_back(it->path());
  }
  // Byte order of the paths under the folder (the folder's own files by name, then each
  // sub-folder's), whatever the locale and the order the folder lists them in.
  std::sort(files.begin(), files.end(), [&](const std::filesystem::path& a, const std::filesystem::path& b) {
    // This order also settles duplicates: of two files with the same display name, one directly in
    // the folder beats one in a sub-folder.
    const bool a_top = a.parent_path() == folder, b_top = b.parent_path() == folder;
    if (a_top != b_top) return a_top;
    return a.native() < b.native();
  });
  for (const auto& file : files) {
    const auto head = profile_header(file);
    // The header test comes first because it reads 40 bytes, while the display name takes the
    // whole file.
    if (!head || !is_cmyk_press_header(*head)) continue;
    std::string name = profile_display_name(file);
    if (std::find(taken.begin(), taken.end(), name) != taken.end()) continue;
    // Copied here before the move below empties it. The list belongs to the caller, so the next
    // folder scanned is held to the same names.
    taken.push_back(name);
    entries.push_back({file, std::move(name), source});
  }
}

std::vector<CmykProfileEntry> scan_installed_profiles(const std::optional<std::filesystem::path>& resource_folder) {
  std::vector<CmykProfileEntry> out;
  std::vector<std::string> taken;
  // The resource folder goes first, so its profile keeps a name that a system or user folder also
  // offers.
  if (resource_folder) scan_cmyk_profile_folder(*resource_folder, 1, out, taken);
  for (const auto& folder : installed_profile_folders()) scan_cmyk_profile_folder(folder, 0, out, taken);
  return out;
}

}  // namespace quoril
