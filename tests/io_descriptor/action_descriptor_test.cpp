/*
 * Builds Action Descriptor bytes by hand and checks what read_versioned_descriptor makes of them:
 * a tree of values on success, an exact message and byte position on refusal. The result is one
 * flat `nodes` table; `items` and each value's `children` hold indexes into it. The refusal cases
 * are put together by small lambdas that write a 20-byte head, an item's 12-byte head and its
 * value, which is why bytes 16, 20, 28 and 32 recur in the expected messages.
 */
#include "descriptor/action_descriptor.h"

#include "../brush/abr_fixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace quoril;
using namespace quoril::abr_fixture;

TEST(ActionDescriptor, ReadsNestedItemsInStoredOrder) {
  const auto bytes = versioned_descriptor({text_item("Nm  ", "Brush"), unit_item("Dmtr", 12.5),
                                           object_list_item("Brsh", {{bool_item("flag", true)}, {doub_item("long key", 2)}})});
  auto d = read_versioned_descriptor(bytes);
  ASSERT_TRUE(d) << d.error();
  ASSERT_EQ(d->items.size(), 3u);
  EXPECT_EQ(d->nodes[d->items[0]].text, "Brush");
  EXPECT_EQ(d->nodes[d->items[1]].type, DescriptorType::Unit);
  EXPECT_EQ(d->nodes[d->items[1]].number, 12.5);
  const DescriptorValue& list = d->nodes[d->items[2]];
  ASSERT_EQ(list.type, DescriptorType::List);
  ASSERT_EQ(list.children.size(), 2u);
  const DescriptorValue& second = d->nodes[list.children[1]];
  ASSERT_EQ(second.children.size(), 1u);
  EXPECT_EQ(d->nodes[second.children[0]].key, "long key");
}

TEST(ActionDescriptor, RefusesDamagedInputNamingWhatAndWhere) {
  const auto good = versioned_descriptor({object_item("a", {object_item("b", {text_item("c", "d")})})});
  // Tries each proper prefix, the empty one included, so no field may be taken as optional when
  // the input stops early.
  for (std::size_t n = 0; n < good.size(); ++n) {
    auto d = read_versioned_descriptor(std::span(good).first(n));
    ASSERT_FALSE(d) << n;
    EXPECT_TRUE(d.error().starts_with("unexpected end of Action Descriptor at byte ")) << d.error();
  }
  auto wrong_version = good;
  // The version is a big-endian 32-bit number, so byte 3 is its low byte: 16 becomes 15.
  wrong_version[3] = 15;
  EXPECT_EQ(read_versioned_descriptor(wrong_version).error(), "unsupported Action Descriptor version 15; expected 16");

  // Objects 32 deep read; one more is refused at the body that begins past the limit.
  const auto nest = [](std::size_t levels) {
    Item nested = text_item("x", "y");
    for (std::size_t i = 0; i < levels; ++i) nested = object_item("o", {nested});
    return versioned_descriptor({nested});
  };
  EXPECT_TRUE(read_versioned_descriptor(nest(32)));
  EXPECT_TRUE(read_versioned_descriptor(nest(33)).error().starts_with("Action Descriptor nesting exceeds 32 levels at byte "));

  // Version at 0, an empty string's length at 4, a zero id length at 8, the id "null" at 12, the
  // count at 16; items start at 20. `count` is independent of what `items` holds, so a case can
  // claim more than it stores.
  const auto body = [](const std::vector<std::uint8_t>& items, std::uint32_t count) {
    Be o;
    o.u32(16).utf16("").u32(0).ascii("null").u32(count).bytes(items);
    return o.b;
  };
  // In a first item the zero id length falls at 20, "item" at 24, the type at 28 and the value at
  // 32.
  const auto typed = [](const char* type, const std::vector<std::uint8_t>& value) {
    Be o;
    o.u32(0).ascii("item").tag(type).bytes(value);
    return o.b;
  };
  const auto list_of = [](std::uint32_t count) {
    Be o;
    o.u32(count);
    for (std::uint32_t i = 0; i < count; ++i) o.tag("bool").u8(1);
    return o.b;
  };
  // 60,000 values in one list pass; a second list of 40,001 passes the total at its count.
  std::vector<std::uint8_t> lists = typed("VlLs", list_of(60'000));
  // The head is 20 bytes, the first item 12 + 4 + 60,000 * 5 = 300,016, and the second item's id
  // and type another 12, which gives 300,048. It must be taken before `lists` grows.
  const std::size_t second = 4 + 4 + 4 + 4 + 4 + lists.size() + 8 + 4;  // position of the second count
  const auto more = typed("VlLs", list_of(40'001));
  lists.insert(lists.end(), more.begin(), more.end());
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  // A size over its limit is reported at the size field itself, so the 67,108,865-byte claim names
  // byte 32. A value that runs out is reported where its data should begin: byte 36, after the
  // length of 10.
  const Case cases[] = {
      {body({}, 0x7FFFFFFF), "Action Descriptor descriptor has 2147483647 items at byte 16, limit is 100000"},
      {body(typed("VlLs", Be{}.u32(100'001).b), 1), "Action Descriptor list has 100001 items at byte 32, limit is 100000"},
      {body(lists, 2), fmt::format("Action Descriptor has more than 100000 values at byte {}", second)},
      {body(Be{}.u32(1'000'001).b, 1), "Action Descriptor identifier is 1000001 bytes at byte 20, limit is 1000000"},
      {body(typed("tdta", Be{}.u32(10).b), 1), "unexpected end of Action Descriptor at byte 36 while reading raw data"},
      {body(typed("tdta", Be{}.u32(67'108'865).b), 1),
       "Action Descriptor raw data is 67108865 bytes at byte 32, limit is 67108864"},
      {body(typed("obj ", Be{}.u32(0).b), 1), "unsupported Action Descriptor value type [111, 98, 106, 32] at byte 28"},
      {body(typed("TEXT", Be{}.u32(1'000'001).b), 1),
       "Action Descriptor Unicode string has 1000001 code units at byte 32, limit is 1000000"},
      {body(typed("TEXT", Be{}.u32(2).u16(0xDC00).u16('a').b), 1),
       "invalid UTF-16 in Action Descriptor string at byte 32: unpaired surrogate found: dc00"},
      {body(typed("TEXT", Be{}.u32(1).u16(0xD801).b), 1),
       "invalid UTF-16 in Action Descriptor string at byte 32: unpaired surrogate found: d801"},
      {body(typed("long", {}), 1), "unexpected end of Action Descriptor at byte 32 while reading integer value"},
  };
  for (const Case& c : cases) {
    auto d = read_versioned_descriptor(c.bytes);
    ASSERT_FALSE(d) << c.error;
    EXPECT_EQ(d.error(), c.error);
  }

  // Texts: a final zero unit is dropped, others stay; no units is the empty text.
  const auto text_of = [&](const std::vector<std::uint8_t>& units) {
    auto d = read_versioned_descriptor(body(typed("TEXT", units), 1));
    return d ? d->nodes[d->items[0]].text : d.error();
  };
  EXPECT_EQ(text_of(Be{}.u32(3).u16('A').u16('B').u16(0).b), "AB");
  // Two zero units lose one and keep one. The length constructor is needed because a "\0" literal
  // would convert to an empty string.
  EXPECT_EQ(text_of(Be{}.u32(2).u16(0).u16(0).b), std::string(1, '\0'));
  EXPECT_EQ(text_of(Be{}.u32(0).b), "");
}
