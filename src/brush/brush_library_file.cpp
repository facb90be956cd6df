// brushes.dat: reading every version (with the flat records of versions 1 to 5 and their
// upgrade to the base record), writing versions 17 to 21, and the library's load and save.
#include "brush/brush_library_file.h"

#include "brush/builtin_brushes.h"
#include "brush/preset_record.h"
#include "files/bounded_read.h"
#include "records/brush_records.h"
#include "records/record_io.h"
#include "files/staged_write.h"
#include "settings/settings_folder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

namespace quoril {
namespace {

constexpr uint8_t kMagic[8] = {'K', 'Q', 'B', 'R', 'U', 'S', 'H', 0x01};
// Upper bound on what read_list reserves in advance: a stored count of 5000 reserves 1024 places,
// and the rest is grown only as records really arrive.
constexpr uint64_t kFirstReservation = 1024;

// The flat record of versions 1 to 5; later versions only append fields.
struct LegacyBrushRecord {
  std::string name;
  std::optional<TipData> tip;
  float size = 0, spacing = 0, hardness = 0, opacity = 0, flow = 0;
  bool size_pressure = false, flow_pressure = false;
  float stabilizer = 0;
  std::optional<GrainDataV5> grain, dual_tip;
  float scatter = 0;
  uint32_t scatter_count = 0;
  float tooth = 0;
  bool follows_direction = false;
  float angle_jitter = 0;
  bool smudge = false;
  std::string category;
  float roundness = 1, size_jitter = 0;                           // version 2
  float roundness_jitter = 0;                                     // version 3
  bool follows_tilt = false;                                      // version 3
  float size_gamma = 1, size_minimum = 0.1f, taper_in = 0, taper_out = 0, size_speed = 0;  // 4
  float edge_softness = 0.5f, end_smoothing = 0;                  // version 5
};

// The order of these calls is the stored layout, so moving one would misread the fields after it.
// Each version test adds its fields to those of the versions before: a version 3 record has the
// roundness and tilt fields but no gamma or taper.
void read_legacy(RecordReader& r, LegacyBrushRecord& v, uint32_t version) {
  record_io(r, v.name);
  record_io(r, v.tip);
  for (float* f : {&v.size, &v.spacing, &v.hardness, &v.opacity, &v.flow}) record_io(r, *f);
  record_io(r, v.size_pressure);
  record_io(r, v.flow_pressure);
  record_io(r, v.stabilizer);
  record_io(r, v.grain);
  record_io(r, v.dual_tip);
  record_io(r, v.scatter);
  record_io(r, v.scatter_count);
  record_io(r, v.tooth);
  record_io(r, v.follows_direction);
  record_io(r, v.angle_jitter);
  record_io(r, v.smudge);
  record_io(r, v.category);
  if (version >= 2) {
    record_io(r, v.roundness);
    record_io(r, v.size_jitter);
  }
  if (version >= 3) {
    record_io(r, v.roundness_jitter);
    record_io(r, v.follows_tilt);
  }
  if (version >= 4) {
    for (float* f : {&v.size_gamma, &v.size_minimum, &v.taper_in, &v.taper_out, &v.size_speed}) {
      record_io(r, *f);
    }
  }
  if (version >= 5) {
    record_io(r, v.edge_softness);
    record_io(r, v.end_smoothing);
  }
}

std::optional<GrainData> upgrade_grain(const std::optional<GrainDataV5>& g) {
  if (!g) return std::nullopt;
  GrainData out;
  out.width = g->width;
  out.height = g->height;
  out.pixels = g->pixels;
  out.scale = g->scale;
  out.depth = g->depth;
  return out;
}

// Builds the record shape that read_brush_file passes on as version 6. Values missing from older
// versions are first set to fixed defaults and then overwritten in the version steps below, so
// each step handles just the fields its version added.
BrushRecord base_record_from_legacy(const LegacyBrushRecord& v, uint32_t version) {
  BrushRecord rec;
  BrushData& d = rec.data;
  d.name = v.name;
  d.category = v.category;
  d.tip = v.tip;
  d.size = v.size;
  d.spacing = v.spacing;
  d.hardness = v.hardness;
  d.opacity = v.opacity;
  d.flow = v.flow;
  d.stabilizer = v.stabilizer;
  d.scatter = v.scatter;
  d.scatter_count = v.scatter_count;
  d.paper_grain = v.tooth;
  d.smudge = v.smudge;
  d.grain = upgrade_grain(v.grain);
  d.dual_tip = upgrade_grain(v.dual_tip);
  // Before version 4 a record holds no size curve or minimum, so the size dynamics start at gamma
  // 1 and minimum 0.1, while flow and roundness start at minimum 0.
  d.size_dynamics = DynamicsData{v.size_pressure, PressureGamma{1.0f}, 0.1f, 0.0f, 0.0f, 0.0f};
  d.flow_dynamics = DynamicsData{v.flow_pressure, PressureGamma{1.0f}, 0.0f, 0.0f, 0.0f, 0.0f};
  d.roundness_dynamics = DynamicsData{false, PressureGamma{1.0f}, 0.0f, 0.0f, 0.0f, 0.0f};
  d.roundness = 1.0f;
  d.edge_softness = 0.5f;
  if (version >= 2) {
    d.size_dynamics.jitter = v.size_jitter;
    d.roundness = v.roundness;
  }
  if (version >= 3) d.roundness_dynamics.jitter = v.roundness_jitter;
  if (version >= 4) {
    d.size_dynamics.curve = PressureGamma{v.size_gamma};
    d.size_dynamics.minimum = v.size_minimum;
    d.size_dynamics.speed = v.size_speed;
    d.start_taper = v.taper_in;
    d.flick_length = v.taper_out;
  }
  if (version >= 5) {
    d.edge_softness = v.edge_softness;
    d.post_correction = v.end_smoothing;
  }
  // Three modes come from two flags, with tilt winning: direction alone gives 0, neither gives 2,
  // and a version 3 record with both set gives 1.
  uint32_t mode = v.follows_direction ? 0 : 2;
  if (version >= 3 && v.follows_tilt) mode = 1;
  d.tip_angle = TipAngleData{mode, 0.0f, v.angle_jitter};
  return rec;
}

// One list of the body: the count is checked against both limits before any record is read.
template <class ReadOne>
bool read_list(RecordReader& r, std::vector<BrushPreset>& out, ReadOne&& read_one) {
  const uint64_t count = r.value<uint64_t>();
  if (r.failed() || !charge_brush_items(r, count)) return false;
  out.reserve(static_cast<std::size_t>(std::min(count, kFirstReservation)));
  for (uint64_t i = 0; i < count; ++i) {
    BrushPreset p = read_one();
    // Tested before push_back, so a half-read record never enters the list. Records read earlier
    // stay in `out`, and the caller has to discard them.
    if (r.failed()) return false;
    out.push_back(std::move(p));
  }
  return true;
}

std::string describe(const BoundedReadError& e) {
  if (const auto* io = std::get_if<BoundedReadError::Io>(&e.value)) {
    return std::error_code(io->error_number, std::generic_category()).message();
  }
  if (std::holds_alternative<BoundedReadError::NotRegularFile>(e.value)) return "not a regular file";
  if (const auto* big = std::get_if<BoundedReadError::TooLarge>(&e.value)) {
    return fmt::format("{} exceeds the {} byte safety limit", big->bytes, kBrushFileReadLimit);
  }
  return "not enough memory";
}

// The auxiliary delay is judged in its stored form, so one that is stored as 0.15 does not raise
// the file version; zero, negative and non-finite values do not either.
bool picks_version_20(const BrushPreset& p) {
  return (std::isfinite(p.stabilizer_delay) && p.stabilizer_delay > 0.0f) ||
         (std::isfinite(p.delay_aux) && p.delay_aux > 0.0f &&
          stored_delay_aux(p.delay_aux) != 0.15f);
}

bool picks_version_18(const BrushPreset& p) {
  // A coefficient the user set while auto spacing is off must survive the save too.
  return p.auto_spacing ||
         (std::isfinite(p.auto_spacing_coefficient) &&
          stored_auto_spacing_coefficient(p.auto_spacing_coefficient) != 1.0f);
}

const char* kProtectedTitle = "Brush library protected";

}  // namespace

// Returns one of three outcomes: unreadable with a reason, newer with its version number, or the
// loaded lists. open_brush_library protects the file on the first two; a failure passed off as an
// empty library would let the next save replace the user's file.
LibraryLoad read_brush_file(std::span<const uint8_t> bytes) {
  // 12 is the 8 magic bytes plus the 4-byte version, so the comparison and the copy below stay
  // inside the buffer.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), kMagic, 8) != 0) {
    return LibraryUnreadable{"not a brush library file"};
  }
  uint32_t version;
  std::memcpy(&version, bytes.data() + 8, 4);
  if (version == 0) return LibraryUnreadable{"version 0"};
  if (version > kBrushFileNewestVersion) return LibraryNewer{version};

  // The item count is kept outside the reader, so it is cleared before each file; write_brush_file
  // comes through here as well when it reads its output back.
  reset_brush_item_count();
  // The reader starts at the version field, which was already taken from the raw bytes, so the
  // next line steps over it.
  RecordReader r = RecordReader::over_brush_file(bytes.subspan(8));
  (void)r.value<uint32_t>();
  const auto read_one = [&]() -> BrushPreset {
    if (version <= 5) {
      LegacyBrushRecord legacy;
      read_legacy(r, legacy, version);
      // A flat record has by now been upgraded to the base shape, so 6 is passed and not the
      // file's own version.
      return preset_from_brush_data(base_record_from_legacy(legacy, version), 6);
    }
    BrushRecord rec;
    brush_record_io(r, rec, version);
    return preset_from_brush_data(rec, version);
  };
  LibraryLoaded loaded;
  bool ok = read_list(r, loaded.user_presets, read_one);
  if (ok && version >= 6) ok = read_list(r, loaded.edited_builtins, read_one);
  // read_list may also have stopped because charge_brush_items refused the count, so a reader
  // error is not taken for granted.
  if (!ok) return LibraryUnreadable{r.failed() ? r.error().message() : "decode failed"};
  return loaded;
}

// Tests from the newest rule down, because one preset is enough to decide for the whole file: a
// single non-empty pack name gives 21, whatever the others need. With no rule met the file is
// written as version 17.
uint32_t choose_brush_file_version(const std::vector<BrushPreset>& user,
                                   const std::vector<BrushPreset>& edited) {
  const auto any = [&](auto&& rule) {
    return std::any_of(user.begin(), user.end(), rule) || std::any_of(edited.begin(), edited.end(), rule);
  };
  if (any([](const BrushPreset& p) { return !sanitize_pack_name(p.pack_name).empty(); })) return 21;
  if (any(picks_version_20)) return 20;
  if (any([](const BrushPreset& p) {
        return std::isfinite(p.tail_aggressiveness) && stored_tail_aggressiveness(p.tail_aggressiveness) != 0.0f;
      })) {
    return 19;
  }
  if (any(picks_version_18)) return 18;
  return 17;
}

// Encodes both lists in memory and touches no file. The limits are checked before anything is
// encoded and the result is read back at the end, so the caller gets either bytes that passed this
// check or an error text.
std::expected<std::vector<uint8_t>, std::string> write_brush_file(
    const std::vector<BrushPreset>& user, const std::vector<BrushPreset>& edited) {
  const auto refuse = [](std::string msg) {
    return std::unexpected(fmt::format("encode refused: {}", msg));
  };
  if (user.size() > kBrushFileRecordLimit || edited.size() > kBrushFileRecordLimit) {
    return refuse(fmt::format("brush record count exceeds limit {}", kBrushFileRecordLimit));
  }
  // Extra tips count as items next to the records: 3 presets with 2 extra tips each come to 9. The
  // test sits inside the loop, so the refusal names the total reached so far and not the full one.
  uint64_t total = user.size() + edited.size();
  for (const auto* list : {&user, &edited}) {
    for (const BrushPreset& p : *list) {
      if (p.extra_tips.size() > kBrushFileRecordLimit) {
        return refuse(fmt::format("extra tip count exceeds limit {}", kBrushFileRecordLimit));
      }
      total += p.extra_tips.size();
      if (total > kBrushFileItemLimit) {
        return refuse(fmt::format("decoded item count {} exceeds limit {}", total, kBrushFileItemLimit));
      }
    }
  }
  const uint32_t version = choose_brush_file_version(user, edited);
  std::vector<uint8_t> out(std::begin(kMagic), std::end(kMagic));
  ByteVectorSink sink(out);
  RecordWriter w(sink);
  w.put_value<uint32_t>(version);
  for (const auto* list : {&user, &edited}) {
    w.put_value<uint64_t>(list->size());
    for (const BrushPreset& p : *list) brush_record_io(w, brush_data_from_preset(p, version), version);
  }
  if (w.failed()) return refuse(w.error().message());
  // A file its own reader refuses (a name that is not UTF-8, say) would protect the library
  // at the next start and strand every user brush; such a library is never written.
  const LibraryLoad back = read_brush_file(out);
  if (const auto* unreadable = std::get_if<LibraryUnreadable>(&back)) {
    return refuse(fmt::format("the library would not read back: {}", unreadable->reason));
  }
  return out;
}

std::optional<std::filesystem::path> brush_library_path() {
  const auto folder = settings_folder();
  if (!folder) return std::nullopt;
  std::error_code ignored;
  std::filesystem::create_directories(*folder, ignored);
  return *folder / "brushes.dat";
}

// No value means there is nothing to protect: no settings folder, or no file yet. Any other read
// failure, such as an oversized file, becomes LibraryUnreadable so that open_brush_library guards
// the file.
std::optional<LibraryLoad> load_brush_library() {
  const auto path = brush_library_path();
  if (!path) return std::nullopt;
  auto bytes = read_bounded_file(*path, kBrushFileReadLimit);
  if (!bytes) {
    const auto* io = std::get_if<BoundedReadError::Io>(&bytes.error().value);
    if (io != nullptr && io->error_number == ENOENT) return std::nullopt;
    return LibraryUnreadable{describe(bytes.error())};
  }
  return read_brush_file(*bytes);
}

// An error means that the save failed; a notice inside a success means that the file was written
// but with a durability or leftover warning.
std::expected<std::optional<WriteWarningNotice>, std::string> save_brush_library(
    const std::vector<BrushPreset>& user, const std::vector<BrushPreset>& edited) {
  const auto path = brush_library_path();
  if (!path) return std::unexpected(std::string("settings directory is unavailable"));
  auto bytes = write_brush_file(user, edited);
  if (!bytes) return std::unexpected(bytes.error());
  // Synced before the rename: after a power cut an empty brushes.dat would read as
  // unreadable and the user's brushes would be lost.
  auto written = write_file_durably(*path, *bytes);
  if (!written) return std::unexpected(fmt::format("save failed: {}", written.error()));
  return durable_write_notice(path->string(), written->durability_warning, written->leftover_warning);
}

// Expects the built-ins to fill the first builtin_count places, which appending user presets
// leaves undisturbed. An edited built-in is matched by name and replaces the first match in place;
// one without a match is not taken over.
void apply_loaded_library(BrushLibrary& library, LibraryLoaded loaded) {
  for (BrushPreset& p : loaded.user_presets) library.presets.push_back(std::move(p));
  for (BrushPreset& edited : loaded.edited_builtins) {
    for (std::size_t i = 0; i < library.builtin_count; ++i) {
      if (library.presets[i].name == edited.name) {
        // The name is recorded before the move on the next line, which may leave the source
        // preset's name empty.
        library.edited_builtins.insert(edited.name);
        library.presets[i] = std::move(edited);
        break;
      }
    }
  }
}

// Resets the whole library state before reading, so that a missing, newer or unreadable file
// leaves just the built-ins. Only the last two set protected_file, which save_brush_library_of
// obeys until the library is opened again.
std::optional<BrushNotice> open_brush_library(BrushLibrary& library) {
  library.presets = build_builtin_brushes();
  library.builtin_count = library.presets.size();
  library.edited_builtins.clear();
  library.protected_file = false;
  library.unsaved = false;
  auto load = load_brush_library();
  if (!load) return std::nullopt;
  if (auto* loaded = std::get_if<LibraryLoaded>(&*load)) {
    apply_loaded_library(library, std::move(*loaded));
    return std::nullopt;
  }
  library.protected_file = true;
  if (const auto* newer = std::get_if<LibraryNewer>(&*load)) {
    return BrushNotice{kProtectedTitle,
                       fmt::format("This brushes.dat uses newer brush format version {}. It was not "
                                   "loaded and will not be overwritten. Brush changes will remain in "
                                   "this session only. Use Export ABR to save brushes elsewhere, or "
                                   "move the file and restart Quoril.",
                                   newer->version)};
  }
  return BrushNotice{kProtectedTitle,
                     "The existing brushes.dat could not be loaded safely. It was not loaded and "
                     "will not be overwritten. Brush changes will remain in this session only. Use "
                     "Export ABR to save brushes elsewhere, or repair or move the file and restart "
                     "Quoril."};
}

std::expected<std::optional<BrushNotice>, std::string> save_brush_library_of(BrushLibrary& library) {
  if (library.protected_file) {
    // A protected library is reported as a notice and not as an error; `unsaved` records that the
    // changes live in memory only.
    library.unsaved = true;
    return BrushNotice{kProtectedTitle,
                       "Quoril did not overwrite brushes.dat because the existing file is newer or "
                       "could not be loaded safely. Brush changes will remain in this session only. "
                       "Use Export ABR to save brushes elsewhere, or repair or move the file and "
                       "restart Quoril."};
  }
  // The smaller of the two keeps the iterator below in range if presets holds fewer entries than
  // builtin_count.
  const std::size_t builtins = std::min(library.builtin_count, library.presets.size());
  std::vector<BrushPreset> user(library.presets.begin() + static_cast<std::ptrdiff_t>(builtins),
                                library.presets.end());
  std::vector<BrushPreset> edited;
  for (std::size_t i = 0; i < builtins; ++i) {
    // Unedited built-ins are not written, since open_brush_library builds them anew each time.
    if (library.edited_builtins.contains(library.presets[i].name)) edited.push_back(library.presets[i]);
  }
  auto saved = save_brush_library(user, edited);
  if (!saved) {
    library.unsaved = true;
    return std::unexpected(saved.error());
  }
  library.unsaved = false;
  // Two layers are unwrapped here: `saved` itself succeeded, and its inner optional is empty for a
  // save without warnings.
  if (!*saved) return std::optional<BrushNotice>{};
  return std::optional<BrushNotice>{BrushNotice{(*saved)->title, (*saved)->body}};
}

std::string newer_brush_pack_text(uint32_t version) {
  return fmt::format("the file was written by a newer Quoril (brushes.dat version {})", version);
}

}  // namespace quoril
