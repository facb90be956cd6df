// CMYK press profiles: reading and checking a profile file, the Little CMS transforms to and
// from the press's CMYK, the soft-proof transform and its 33 x 33 x 33 lookup table, and the
// scan of installed CMYK profiles (the Linux ICC folders).
//
// A loaded profile's core (transforms, bytes, description) is shared and read-only, so an
// export may keep using it after the application loads another profile.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

inline constexpr std::uint64_t kMaxPressProfileBytes = 16'777'216;
inline constexpr std::size_t kProofLutSide = 33;
inline constexpr std::size_t kProofLutBytes = kProofLutSide * kProofLutSide * kProofLutSide * 4;

struct PressProfileCore;  // Little CMS context and transforms; opaque

struct PressProfile {
  std::filesystem::path path;
  std::vector<std::uint8_t> proof_lut;  // RGBA8, index r + 33 g + 1089 b, alpha 255
  std::shared_ptr<const PressProfileCore> core;
};

// The system's error text, or "not a regular file"; at most 16,777,217 bytes are read.
std::expected<std::vector<std::uint8_t>, std::string> read_profile_file(
    const std::filesystem::path& path);
// What a profile is opened for: soft proofing and export (every transform built and checked,
// the proof table filled), or reading a picture's inks (only the transform from CMYK built
// and checked, no proof table; the others are built if ever used).
enum class PressProfileUse : std::uint8_t { ProofAndExport, ReadInks };

// A loaded CMYK press profile, or the text to show.
std::expected<PressProfile, std::string> open_press_profile_file(const std::filesystem::path& path);
std::expected<PressProfile, std::string> open_press_profile_bytes(
    std::vector<std::uint8_t> bytes, const std::filesystem::path& path,
    PressProfileUse use = PressProfileUse::ProofAndExport);

const std::string& press_profile_description(const PressProfileCore& core);
std::span<const std::uint8_t> press_profile_bytes(const PressProfileCore& core);
// sRGB RGB8 rows to the press's CMYK8, and back; `pixels` pixels each.
void press_to_cmyk(const PressProfileCore& core, const std::uint8_t* rgb, std::uint8_t* cmyk,
                   std::size_t pixels);
void press_from_cmyk(const PressProfileCore& core, const std::uint8_t* cmyk, std::uint8_t* rgb,
                     std::size_t pixels);

// One CMYK press profile offered for soft proofing and CMYK export. Source 1: the
// application's own profiles folder; 0: a system or user folder.
struct CmykProfileEntry {
  std::filesystem::path path;
  std::string name;
  std::uint8_t source = 0;
};

// The folders scanned for installed profiles, in order: /usr/share/color/icc,
// ~/.local/share/icc, ~/.color/icc (those that exist).
std::vector<std::filesystem::path> installed_profile_folders();
// Whether a file name is a colour profile's: its extension (after the last dot, which must not
// open the name) is "icc" or "icm" in any letter case.
bool is_colour_profile_file_name(const std::filesystem::path& file);
// Appends the folder's CMYK profiles (files named as profiles, regular, links followed, of at
// most 16 MiB whose header says CMYK and a display, output or colour space class) in
// file-name order, then those of its sub-folders (two levels down, links to folders not
// followed, 20,000 entries looked at at most) in path order, each named by its description or
// else its file name without extension.
// A name already in `taken` is skipped, so across folders the first profile of a name wins.
// Whatever cannot be read is skipped silently.
void scan_cmyk_profile_folder(const std::filesystem::path& folder, std::uint8_t source,
                              std::vector<CmykProfileEntry>& entries, std::vector<std::string>& taken);
std::vector<CmykProfileEntry> scan_installed_profiles(
    const std::optional<std::filesystem::path>& resource_folder);

}  // namespace quoril
