// Highway's run-time choice of instruction set, defined here instead of linked from libhwy.
// The blending loops are compiled for each instruction set by Highway's headers and need from
// the library only these: which sets the processor and the system support, and the choice
// made from them. The library itself also holds Highway's benchmark timer, whose static
// initialiser calibrates itself for about 4 ms at every start of the program, a conversion on
// the command line included, before any of our code runs.
//
// The detection reads the same CPUID and XCR0 bits as Highway's own and groups them into the
// same targets, so the same loops are chosen; where the system does not say that it saves the
// vector registers (no OSXSAVE), no AVX target is chosen.
#include <cpuid.h>

#include <atomic>
#include <cstdint>

#include <hwy/targets.h>

namespace hwy {
namespace {

constexpr bool bit(std::uint32_t reg, int index) { return (reg >> index) & 1u; }

// The processor's features, one bit each.
enum Feature : int {
  kSse, kSse2, kSse3, kSsse3, kSse41, kSse42, kClmul, kAes,
  kAvx, kAvx2, kF16c, kFma, kLzcnt, kBmi, kBmi2,
  kAvx512f, kAvx512vl, kAvx512dq, kAvx512bw,
  kVnni, kVpclmulqdq, kVbmi, kVbmi2, kVaes, kPopcntdq, kBitalg,
};
constexpr std::uint64_t f(Feature feature) { return std::uint64_t{1} << feature; }

constexpr std::uint64_t kSsse3Group = f(kSse) | f(kSse2) | f(kSse3) | f(kSsse3);
constexpr std::uint64_t kSse4Group = f(kSse41) | f(kSse42) | f(kClmul) | f(kAes) | kSsse3Group;
constexpr std::uint64_t kAvx2Group =
    f(kAvx) | f(kAvx2) | f(kLzcnt) | f(kBmi) | f(kBmi2) | f(kFma) | f(kF16c) | kSse4Group;
constexpr std::uint64_t kAvx3Group = f(kAvx512f) | f(kAvx512vl) | f(kAvx512dq) | f(kAvx512bw) | kAvx2Group;
constexpr std::uint64_t kAvx3DlGroup = f(kVnni) | f(kVpclmulqdq) | f(kVbmi) | f(kVbmi2) | f(kVaes) |
                                       f(kPopcntdq) | f(kBitalg) | kAvx3Group;

std::int64_t detect_targets() {
  std::int64_t targets = HWY_EMU128 | HWY_SCALAR;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return targets;
  const unsigned max_level = a;
  std::uint64_t features = 0;
  __cpuid(1, a, b, c, d);
  const bool os_saves_vectors = bit(c, 27);  // OSXSAVE
  features |= (bit(d, 25) ? f(kSse) : 0) | (bit(d, 26) ? f(kSse2) : 0) | (bit(c, 0) ? f(kSse3) : 0) |
              (bit(c, 1) ? f(kClmul) : 0) | (bit(c, 9) ? f(kSsse3) : 0) | (bit(c, 12) ? f(kFma) : 0) |
              (bit(c, 19) ? f(kSse41) : 0) | (bit(c, 20) ? f(kSse42) : 0) | (bit(c, 25) ? f(kAes) : 0) |
              (bit(c, 28) ? f(kAvx) : 0) | (bit(c, 29) ? f(kF16c) : 0);
  if (__get_cpuid(0x80000001u, &a, &b, &c, &d)) features |= bit(c, 5) ? f(kLzcnt) : 0;
  if (max_level >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    features |= (bit(b, 3) ? f(kBmi) : 0) | (bit(b, 5) ? f(kAvx2) : 0) | (bit(b, 8) ? f(kBmi2) : 0) |
                (bit(b, 16) ? f(kAvx512f) : 0) | (bit(b, 17) ? f(kAvx512dq) : 0) |
                (bit(b, 30) ? f(kAvx512bw) : 0) | (bit(b, 31) ? f(kAvx512vl) : 0) |
                (bit(c, 1) ? f(kVbmi) : 0) | (bit(c, 6) ? f(kVbmi2) : 0) | (bit(c, 9) ? f(kVaes) : 0) |
                (bit(c, 10) ? f(kVpclmulqdq) : 0) | (bit(c, 11) ? f(kVnni) : 0) |
                (bit(c, 12) ? f(kBitalg) : 0) | (bit(c, 14) ? f(kPopcntdq) : 0);
  }
  const auto has = [&](std::uint64_t group) { return (features & group) == group; };
  if (has(kAvx3DlGroup)) targets |= HWY_AVX3_DL;
  if (has(kAvx3Group)) targets |= HWY_AVX3;
  if (has(kAvx2Group)) targets |= HWY_AVX2;
  if (has(kSse4Group)) targets |= HWY_SSE4;
  if (has(kSsse3Group)) targets |= HWY_SSSE3;

  // Registers the system does not save across a switch of threads cannot be used.
  constexpr std::int64_t kAvx3Targets = HWY_AVX3 | HWY_AVX3_DL;
  constexpr std::int64_t kAvxTargets = HWY_AVX2 | kAvx3Targets;
  if (!os_saves_vectors) return targets & ~kAvxTargets;
  unsigned xcr0 = 0, xcr0_high = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  if (!bit(xcr0, 1)) targets &= ~(HWY_SSSE3 | HWY_SSE4 | kAvxTargets);  // XMM
  if (!bit(xcr0, 2)) targets &= ~kAvxTargets;                            // YMM
  if (!bit(xcr0, 5) || !bit(xcr0, 6) || !bit(xcr0, 7)) targets &= ~kAvx3Targets;  // opmask, ZMM
  return targets;
}

// A test's stand-in for the detected targets; none when zero.
std::atomic<std::int64_t> targets_for_test{0};

}  // namespace

ChosenTarget& GetChosenTarget() {
  static ChosenTarget chosen;
  return chosen;
}

int64_t SupportedTargets() {
  std::int64_t targets = targets_for_test.load();
  if (targets == 0) {
    static const std::int64_t detected = detect_targets();
    targets = detected;
    GetChosenTarget().Update(targets);
  }
  return targets == 0 ? HWY_STATIC_TARGET : targets;
}

void SetSupportedTargetsForTest(int64_t targets) {
  targets_for_test.store(targets);
  GetChosenTarget().DeInit();  // the next dispatch chooses again
}

}  // namespace hwy
