// Fuzz target for the signed update record: any bytes, read as a signed document (under a
// fixed key pair) and as a bare payload, give a record within the limits or a refusal
// sentence, never a crash.
#include <sodium.h>

#include <cstdlib>
#include <string>

#include "fuzz_driver.h"
#include "update/address_rules.h"
#include "update/signed_document.h"
#include "update/update_record.h"

namespace {

// Goes in front of the payload when a seed is signed and is passed again for verification; if the
// two differed, no signed seed would verify.
constexpr char kPrefix[] = "quoril-update-fuzz1";

// The pair is derived from a constant seed, so it is the same in each run and a signed input kept
// in a corpus still verifies later.
struct FixedKeys {
  unsigned char public_key[32];
  unsigned char secret_key[64];
  FixedKeys() {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0) std::abort();
    unsigned char seed[32] = {7};
    crypto_sign_seed_keypair(public_key, secret_key, seed);
  }
};
const FixedKeys& fixed_keys() {
  static const FixedKeys keys;
  return keys;
}

void check_payload(std::span<const uint8_t> payload) {
  using namespace quoril;
  const auto record = decode_update_payload(payload, "quoril.example");
  if (!record) {
    // A refusal must start with this phrase; an empty or foreign error text aborts.
    if (!record.error().starts_with("the update info ")) std::abort();
    return;
  }
  // Applies the rules again to what the decoder accepted, so a decoder that lets one of them slip
  // aborts here.
  if (record->issued_at == 0 || !is_valid_release_version(record->version) || !is_sha256_hex(record->sha256) ||
      record->notes.size() > kMaxUpdateNotesBytes || !is_allowed_download_address(record->url, "quoril.example"))
    std::abort();
  if (record->linux_release && !is_sha256_hex(record->linux_release->sha256)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace quoril;
  const FixedKeys& k = fixed_keys();
  VerifierKeys keys;
  std::copy(k.public_key, k.public_key + 32, keys.first.begin());
  keys.second = keys.first;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto payload = verify_signed_document(text, kPrefix, true, keys)) check_payload(*payload);
  // Mutated bytes hardly ever carry a valid signature, so the raw input also goes straight to the
  // payload decoder.
  check_payload({data, size});
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  const std::string sha(64, 'a');
  const std::string record = R"({"kid":"k1","version":"1.2.0","url":"https://dl.quoril.example/r.tar.gz","sha256":")" +
                             sha + R"(","issued_at":12,"notes":"Faster\nbrushes","linux":{"version":"1.2.0","url":"https://quoril.example/l","sha256":")" +
                             sha + R"("}})";
  const std::string array = R"(["1.2","https://quoril.example/a",")" + sha + R"(",3,"",["1.2","https://quoril.example/b",")" + sha + R"("]])";
  // The signature covers prefix plus payload, but the text holds only the payload and the
  // signature, each in base64url and joined by a dot.
  auto signed_doc = [&](const std::string& payload) {
    const FixedKeys& k = fixed_keys();
    const std::string message = kPrefix + payload;
    unsigned char signature[64];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         k.secret_key);
    return quoril::encode_base64url({reinterpret_cast<const uint8_t*>(payload.data()), payload.size()}) + "." +
           quoril::encode_base64url({signature, 64});
  };
  // Both payload forms, object and array, appear bare and signed; the last seed repeats a key.
  return {bytes(record), bytes(array), bytes(signed_doc(record)), bytes(signed_doc(array)),
          bytes(R"({"version":"1","version":"2"})")};
}
