#include "io/descriptor/action_descriptor.h"

#include "../brush/abr_fixtures.h"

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

TEST(ActionDescriptor, RefusesDamagedInput) {
  const auto good = versioned_descriptor({object_item("a", {object_item("b", {text_item("c", "d")})})});
  for (std::size_t n = 0; n < good.size(); ++n) {
    auto d = read_versioned_descriptor(std::span(good).first(n));
    EXPECT_FALSE(d) << n;
  }
  auto wrong_version = good;
  wrong_version[3] = 15;
  EXPECT_EQ(read_versioned_descriptor(wrong_version).error(), "descriptor version 15 is not 16");
  // Nesting deeper than the limit is refused, not recursed into.
  std::vector<Item> inner{text_item("x", "y")};
  Item nested = object_item("o", inner);
  for (std::size_t i = 0; i < kDescriptorDepthLimit + 2; ++i) nested = object_item("o", {nested});
  EXPECT_EQ(read_versioned_descriptor(versioned_descriptor({nested})).error(),
            "descriptor nests deeper than 64 levels");
  // A count far above what the bytes can hold.
  Be huge;
  huge.u32(16).utf16("").u32(0).ascii("null").u32(0x7FFFFFFF);
  EXPECT_EQ(read_versioned_descriptor(huge.b).error(), "unexpected end of descriptor");
}
