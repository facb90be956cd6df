#include "update/signed_document.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "update/build_settings.h"

namespace quoril {
namespace {

std::optional<std::array<std::uint8_t, 32>> hex_key(std::string_view hex) {
  std::array<std::uint8_t, 32> key{};
  size_t length = 0;
  if (hex.size() != 64 ||
      sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &length, nullptr) != 0 || length != 32)
    return std::nullopt;
  return key;
}

// The "kid" member of a JSON object payload; none when the payload is no such object, the
// member is absent or null. Any other value reads as a key id nobody has.
std::optional<std::string> peek_key_id(std::span<const std::uint8_t> payload) {
  const nlohmann::json doc = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto kid = doc.find("kid");
  if (kid == doc.end() || kid->is_null()) return std::nullopt;
  if (!kid->is_string()) return std::nullopt;  // unreadable as a key id: the first key
  return kid->get<std::string>();
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

// libsodium's decoder is strict in the same way: no padding, nothing outside the alphabet, no
// set bits left over, the whole text consumed.
std::optional<std::vector<std::uint8_t>> decode_base64url(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string encode_base64url(std::span<const std::uint8_t> bytes) {
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), kVariant);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

bool check_verifier_keys() {
  if (!sodium_ready()) return false;
  std::string keys = std::string(update_build::kKey1Hex) + ":" + update_build::kKey2Hex;
  for (char& c : keys)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(keys.data()), keys.size());
  const auto expected = hex_key(update_build::kKeysDigestHex);
  return expected && sodium_memcmp(expected->data(), digest.data(), digest.size()) == 0;
}

std::optional<VerifierKeys> built_in_verifier_keys() {
  if (!check_verifier_keys()) return std::nullopt;
  const auto first = hex_key(update_build::kKey1Hex);
  const auto second = hex_key(update_build::kKey2Hex);
  if (!first || !second) return std::nullopt;
  return VerifierKeys{*first, *second};
}

std::expected<std::vector<std::uint8_t>, SignedDocumentRefusal> verify_signed_document(
    std::string_view text, std::string_view prefix, bool allow_second_key, const VerifierKeys& keys) {
  using R = SignedDocumentRefusal;
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::unexpected(R::NoSeparator);
  auto payload = decode_base64url(text.substr(0, dot));
  if (!payload) return std::unexpected(R::BadPayload);
  const auto signature = decode_base64url(text.substr(dot + 1));
  if (!signature || signature->size() != crypto_sign_BYTES) return std::unexpected(R::BadSignature);
  if (!sodium_ready()) return std::unexpected(R::KeysDamaged);
  const std::optional<std::string> kid = peek_key_id(*payload);
  const Ed25519PublicKey* key = nullptr;
  if (!kid || *kid == "k1")
    key = &keys.first;
  else if (*kid == "k2" && allow_second_key)
    key = &keys.second;
  else
    return std::unexpected(R::UnknownKey);
  if (crypto_core_ed25519_is_valid_point(key->data()) != 1) return std::unexpected(R::BadKey);
  std::vector<std::uint8_t> message;
  message.reserve(prefix.size() + payload->size());
  message.insert(message.end(), prefix.begin(), prefix.end());
  message.insert(message.end(), payload->begin(), payload->end());
  if (crypto_sign_verify_detached(signature->data(), message.data(), message.size(), key->data()) != 0)
    return std::unexpected(R::SignatureMismatch);
  return std::move(*payload);
}

}  // namespace quoril
