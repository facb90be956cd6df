// Written by scripts/system_library_calls.py from the installed headers: each function
// looks its real one up in the library on its first call (system_library.h).

#include "common/system_libraries/system_library.h"

#include <sodium.h>

extern "C" {

// Here 1 means valid and 0 means rejected, the reverse of the calls that return 0 for success.
int crypto_core_ed25519_is_valid_point(const unsigned char * a0) {
  static const auto real = reinterpret_cast<decltype(&crypto_core_ed25519_is_valid_point)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sodium, "crypto_core_ed25519_is_valid_point"));
  return real(a0);
}

// a0 must have room for 32 bytes, and a2 counts the input bytes.
int crypto_hash_sha256(unsigned char * a0, const unsigned char * a1, long long unsigned int a2) {
  static const auto real = reinterpret_cast<decltype(&crypto_hash_sha256)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sodium, "crypto_hash_sha256"));
  return real(a0, a1, a2);
}

// Finishing uses up the state; run crypto_hash_sha256_init on it again before hashing anything
// else.
int crypto_hash_sha256_final(crypto_hash_sha256_state * a0, unsigned char * a1) {
  static const auto real = reinterpret_cast<decltype(&crypto_hash_sha256_final)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sodium, "crypto_hash_sha256_final"));
  return real(a0, a1);
}

int crypto_hash_sha256_init(crypto_hash_sha256_state * a0) {
  static const auto real = reinterpret_cast<decltype(&crypto_hash_sha256_init)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sodium, "crypto_hash_sha256_init"));
  return real(a0);
}

// Splitting the input does not change the hash: updates with "ab" and then "c" give the same
// digest as one update with "abc".
int crypto_hash_sha256_update(crypto_hash_sha256_state * a0, const unsigned char * a1, long long unsigned int a2) {
  static const auto real = reinterpret_cast<decltype(&crypto_hash_sha256_update)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sodium, "crypto_hash_sha256_update"));
  return real(a0, a1, a2);
}

// a0 receives 64 bytes and a4 is the 64-byte secret key. a1 may be null, as the signature length
// is fixed.
int crypto_sign_detached(unsigned char * a0, long long unsigned int * a1, const unsigned char * a2, long long unsigned int a3, const unsigned char * a4) {
  static const auto real = reinterpret_cast<decltype(&crypto_sign_detached)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sodium, "crypto_sign_detached"));
  return real(a0, a1, a2, a3, a4);
}

int crypto_sign_keypair(unsigned char * a0, unsigned char * a1) {
  static const auto real = reinterpret_cast<decltype(&crypto_sign_keypair)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sodium, "crypto_sign_keypair"));
  return real(a0, a1);
}

// The same 32-byte seed gives the same pair each time, so the seed needs as much protection as the
// secret key. a0 receives the 32-byte public key and a1 the 64-byte secret key.
int crypto_sign_seed_keypair(unsigned char * a0, unsigned char * a1, const unsigned char * a2) {
  static const auto real = reinterpret_cast<decltype(&crypto_sign_seed_keypair)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sodium, "crypto_sign_seed_keypair"));
  return real(a0, a1, a2);
}

// 0 means the signature is valid and -1 that it is not, so using the result directly as a
// condition would reverse the decision.
int crypto_sign_verify_detached(const unsigned char * a0, const unsigned char * a1, long long unsigned int a2, const unsigned char * a3) {
  static const auto real = reinterpret_cast<decltype(&crypto_sign_verify_detached)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sodium, "crypto_sign_verify_detached"));
  return real(a0, a1, a2, a3);
}

// const on the parameters themselves is not part of a function's type, so this still matches the
// header. With a null a6, input left unparsed makes the call fail.
int sodium_base642bin(unsigned char *const a0, const size_t a1, const char *const a2, const size_t a3, const char *const a4, size_t *const a5, const char **const a6, const int a7) {
  static const auto real = reinterpret_cast<decltype(&sodium_base642bin)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sodium, "sodium_base642bin"));
  return real(a0, a1, a2, a3, a4, a5, a6, a7);
}

// The length includes the terminating zero: 32 bytes need 45 with padding and 44 without.
size_t sodium_base64_encoded_len(const size_t a0, const int a1) {
  static const auto real = reinterpret_cast<decltype(&sodium_base64_encoded_len)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sodium, "sodium_base64_encoded_len"));
  return real(a0, a1);
}

// Size the buffer with sodium_base64_encoded_len and the same variant, because sodium aborts the
// process when it is too small.
char * sodium_bin2base64(char *const a0, const size_t a1, const unsigned char *const a2, const size_t a3, const int a4) {
  static const auto real = reinterpret_cast<decltype(&sodium_bin2base64)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sodium, "sodium_bin2base64"));
  return real(a0, a1, a2, a3, a4);
}

// Characters listed in a4 are skipped, which allows separators such as colons between bytes.
int sodium_hex2bin(unsigned char *const a0, const size_t a1, const char *const a2, const size_t a3, const char *const a4, size_t *const a5, const char **const a6) {
  static const auto real = reinterpret_cast<decltype(&sodium_hex2bin)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sodium, "sodium_hex2bin"));
  return real(a0, a1, a2, a3, a4, a5, a6);
}

// Call this before other sodium functions. Both 0 and 1 are success, 1 meaning it was already
// done; only a negative result is a failure.
int sodium_init() {
  static const auto real = reinterpret_cast<decltype(&sodium_init)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sodium, "sodium_init"));
  return real();
}

// The time taken does not depend on where the bytes differ, which suits secrets. The result is 0
// or -1 and gives no ordering, so it cannot replace memcmp in a sort.
int sodium_memcmp(const void *const a0, const void *const a1, size_t a2) {
  static const auto real = reinterpret_cast<decltype(&sodium_memcmp)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Sodium, "sodium_memcmp"));
  return real(a0, a1, a2);
}

}  // extern "C"
