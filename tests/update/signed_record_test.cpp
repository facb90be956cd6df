#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "update/signed_document.h"
#include "update/update_record.h"
#include "update_test_support.h"

namespace quoril {
namespace {

using namespace update_test;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class SignedDocument : public ::testing::Test {
 protected:
  KeyPair first = make_key_pair(), second = make_key_pair();
  VerifierKeys keys{first.public_key, second.public_key};
  std::expected<std::vector<std::uint8_t>, SignedDocumentRefusal> verify(const std::string& text, bool allow_second = true) {
    return verify_signed_document(text, kTestPrefix, allow_second, keys);
  }
};

TEST_F(SignedDocument, KeyIdsChooseTheKey) {
  struct Case {
    std::string payload;
    const KeyPair* signer;
    bool allow_second;
    bool passes;
  };
  const Case cases[] = {
      {R"({"version":"1"})", &first, true, true},
      {R"({"kid":"k1"})", &first, true, true},
      {R"({"kid":null})", &first, true, true},
      {R"({"kid":"k2"})", &second, true, true},
      {R"({"kid":"k2"})", &second, false, false},
      {R"({"kid":"k2"})", &first, true, false},
      {R"({"kid":"k3"})", &first, true, false},
      {R"({"kid":"K1"})", &first, true, false},
      {R"({"kid":""})", &first, true, false},
      {"not json at all", &first, true, true},  // refused later, by the record decoding
      {"not json at all", &second, true, false},
  };
  for (const Case& c : cases) {
    const auto r = verify(sign_document(c.payload, *c.signer), c.allow_second);
    EXPECT_EQ(r.has_value(), c.passes) << c.payload;
    if (r) {
      EXPECT_EQ(std::string(r->begin(), r->end()), c.payload);
    }
  }
}

TEST_F(SignedDocument, EnvelopeAndSignatureRefusals) {
  const std::string good = sign_document(R"({"a":1})", first);
  const std::size_t dot = good.find('.');
  std::string tampered = good;
  tampered[0] = tampered[0] == 'e' ? 'f' : 'e';
  const std::string message = std::string(kTestPrefix) + R"({"a":1})";
  std::array<std::uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(R"({"a":1})"), 7,
                       first.secret_key.data());
  const std::string without_prefix = good.substr(0, dot + 1) + encode_base64url(signature);
  // S raised by the group order: the same equation holds, but S is not below the order.
  static constexpr std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
  auto sig = decode_base64url(good.substr(dot + 1));
  ASSERT_TRUE(sig);
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = (*sig)[32 + i] + kOrder[i] + carry;
    (*sig)[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  const std::string high_s = good.substr(0, dot + 1) + encode_base64url(*sig);
  // R of small order (the identity point).
  std::vector<std::uint8_t> small_r(64, 0);
  small_r[0] = 1;
  const std::string small_order_r = good.substr(0, dot + 1) + encode_base64url(small_r);

  for (const std::string& text : {std::string("no separator"), good + ".x", good.substr(0, good.size() - 2),
                                  good.substr(0, dot + 1) + good.substr(dot + 1) + "AA", good + "=", tampered,
                                  without_prefix, high_s, small_order_r, std::string(".")})
    EXPECT_FALSE(verify(text)) << text;
  EXPECT_TRUE(verify(good));
  EXPECT_FALSE(verify_signed_document(good, "another-prefix-of19", true, keys));
}

TEST(Base64Url, StrictDecoding) {
  EXPECT_EQ(decode_base64url("AQID"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(decode_base64url("-_8"), (std::vector<std::uint8_t>{0xfb, 0xff}));
  for (const char* bad : {"AQI=", "A", "AQ+D", "AQ/D", "AR", "AQJ"}) EXPECT_FALSE(decode_base64url(bad)) << bad;
  EXPECT_EQ(decode_base64url(""), std::vector<std::uint8_t>{});
}

constexpr char kSha[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string record_json(const std::string& extra_linux = "", const std::string& notes = "Faster brushes.") {
  return std::string(R"({"version":"1.0.0","url":"https://dl.quoril.example/a.tar.gz","sha256":")") + kSha +
         R"(","issued_at":7,"notes":")" + notes + R"(","linux":{"version":"1.0.0","url":"https://dl.quoril.example/l.tar.gz","sha256":")" +
         kSha + "\"" + extra_linux + "}}";
}

TEST(UpdateRecord, DecodingAndFieldChecks) {
  struct Case {
    std::string payload;
    std::string error;  // empty: accepted
  };
  const std::string sha = kSha;
  const Case cases[] = {
      {record_json(), ""},
      {R"(["1.0.0","https://quoril.example/a",")" + sha + R"(",7])", ""},
      {R"({"kid":"k1","other":[1,{"x":null}],"version":"1","url":"https://quoril.example/a","sha256":")" + sha +
           R"(","issued_at":1})",
       ""},
      {R"({"url":"https://quoril.example/a","sha256":")" + sha + R"(","issued_at":1})",
       "the update info was malformed (missing field `version`)"},
      {R"({"version":"1","version":"2","url":"https://quoril.example/a","sha256":")" + sha + R"(","issued_at":1})",
       "the update info was malformed (duplicate field `version`)"},
      {R"({"version":1,"url":"https://quoril.example/a","sha256":")" + sha + R"("})",
       "the update info was malformed (invalid type: an unsigned integer, expected a string for `version`)"},
      {R"({"version":"1","url":"https://quoril.example/a","sha256":")" + sha + R"("})",
       "the update info is missing its issue time"},
      {R"({"version":"1","url":"https://quoril.example/a","sha256":")" + sha + R"(","issued_at":0})",
       "the update info is missing its issue time"},
      {R"({"version":"1..2","url":"https://quoril.example/a","sha256":")" + sha + R"(","issued_at":1})",
       "the update info contained an invalid version"},
      {R"({"version":"1","url":"https://elsewhere.example/a","sha256":")" + sha + R"(","issued_at":1})",
       "the update info contained an invalid download address"},
      {R"({"version":"1","url":"https://quoril.example/a","sha256":")" + sha.substr(1) + R"(","issued_at":1})",
       "the update info contained an invalid checksum"},
      {R"({"version":"1","url":"https://quoril.example/a","sha256":")" + sha + "A" + R"(","issued_at":1})",
       "the update info contained an invalid checksum"},
      {record_json("", "bell\\u0007"), "the update info contained invalid release notes"},
      {record_json("", "c1\\u0085"), "the update info contained invalid release notes"},
      {record_json("", "tab\\tline\\r\\n"), ""},
      {record_json(R"(,"extra":1)"), ""},
      {R"({"version":"1","url":"https://quoril.example/a","sha256":")" + sha +
           R"(","issued_at":1,"linux":{"version":"x","url":"https://quoril.example/a","sha256":")" + sha + R"("}})",
       "the update info contained an invalid Linux version"},
      {R"({"version":"1","url":"https://quoril.example/a","sha256":")" + sha +
           R"(","issued_at":1,"linux":["1","https://other.example/a",")" + sha + R"("]})",
       "the update info contained an invalid Linux download address"},
      {R"({"version":"1","url":"https://quoril.example/a","sha256":")" + sha + R"(","issued_at":1,"linux":null})", ""},
      {R"({"version":"1","url":"https://quoril.example/a","sha256":")" + sha + R"(","issued_at":1} x)", "!"},
  };
  for (const Case& c : cases) {
    const auto r = decode_update_payload(bytes_of(c.payload), "quoril.example");
    if (c.error.empty())
      EXPECT_TRUE(r) << c.payload << " -> " << r.error();
    else if (c.error == "!")
      EXPECT_TRUE(!r && r.error().starts_with("the update info was malformed (")) << c.payload;
    else
      EXPECT_EQ(r ? std::string("accepted") : r.error(), c.error) << c.payload;
  }
  const auto upper = decode_update_payload(bytes_of(R"({"version":"1","url":"https://quoril.example/a","sha256":")" +
                                                    std::string(64, 'F') + R"(","issued_at":1})"),
                                           "quoril.example");
  EXPECT_TRUE(upper);
}

TEST(UpdateRecord, PlatformSliceAndNesting) {
  const auto record = decode_update_payload(bytes_of(record_json()), "quoril.example");
  ASSERT_TRUE(record);
  const auto release = release_for_this_platform(*record);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->url, "https://dl.quoril.example/l.tar.gz");
  EXPECT_EQ(release->notes, "Faster brushes.");
  EXPECT_EQ(release->issued_at, 7u);

  auto nested = [](int depth, const std::string& inside) {
    return R"({"version":"1","url":"https://quoril.example/a","sha256":")" + std::string(kSha) +
           R"(","issued_at":1,"x":)" + std::string(depth - 1, '[') + inside + std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(decode_update_payload(bytes_of(nested(64, "")), "quoril.example"));
  EXPECT_EQ(decode_update_payload(bytes_of(nested(65, "")), "quoril.example").error(),
            "the update info was nested too deeply");
  // Brackets inside strings, also after an escaped quote, are not counted.
  EXPECT_TRUE(decode_update_payload(bytes_of(nested(60, R"("\"[[[[[[[[[[[[[[[[")")), "quoril.example"));
}

TEST(UpdateRecord, IssueFloorFile) {
  ScratchFolder scratch;
  const auto folder = scratch.path / "updates";
  EXPECT_EQ(read_issue_floor(folder), 0u);
  write_issue_floor(folder, 40);
  EXPECT_EQ(file_text(folder / "manifest.floor"), "40");
  EXPECT_EQ(read_issue_floor(folder), 40u);
  const std::pair<std::string, std::uint64_t> texts[] = {
      {"+12", 12}, {"12abc", 0}, {std::string(40, '9'), 0}, {" 5\n", 5}, {"", 0}, {"-3", 0}, {std::string(33, '1'), 0}};
  for (const auto& [text, floor] : texts) {
    write_text(folder / "manifest.floor", text);
    EXPECT_EQ(read_issue_floor(folder), floor) << text;
  }
}

}  // namespace
}  // namespace quoril
