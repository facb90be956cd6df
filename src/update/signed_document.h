// The signed update record's envelope: a base64url payload and a base64url Ed25519 signature
// joined by the first full stop. The payload may name its key ("kid": "k1" or "k2"); the
// signed message is a fixed 19-byte prefix followed by the payload bytes, so a signature
// made for another purpose never passes here.
//
// Verification is strict: S below the group order, R and the key valid points, neither of
// small order (libsodium's detached verify).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;

struct VerifierKeys {
  Ed25519PublicKey first{};
  Ed25519PublicKey second{};
};

// Strict unpadded base64url: no "=", nothing outside the alphabet, no length that leaves a
// single character, no set bits left over in the last character.
std::optional<std::vector<std::uint8_t>> decode_base64url(std::string_view text);
std::string encode_base64url(std::span<const std::uint8_t> bytes);

// The built-in keys (build settings), after their self-check; none when the check fails.
std::optional<VerifierKeys> built_in_verifier_keys();
// True when the built-in keys are intact: their digest equals the one taken at build time.
bool check_verifier_keys();

// Why a document was refused. The update check shows one message for all of them; the
// reason is for tests and the fuzz target.
enum class SignedDocumentRefusal : std::uint8_t {
  NoSeparator,
  BadPayload,
  BadSignature,
  KeysDamaged,
  UnknownKey,
  BadKey,
  SignatureMismatch,
};

// The payload bytes of a document (already trimmed) signed with one of `keys`; "k2" only
// when `allow_second_key`.
std::expected<std::vector<std::uint8_t>, SignedDocumentRefusal> verify_signed_document(
    std::string_view text, std::string_view prefix, bool allow_second_key, const VerifierKeys& keys);

}  // namespace quoril
