// Small vector trees the tests of several areas build.
#pragma once

#include "vector/vector_node.h"

namespace quoril::test {

// A chain of `groups` nested groups (ids 1, 2, ...), the innermost holding one object
// (id 1000) when `content` is set.
inline VectorNodeList nested_groups(int groups, bool content) {
  VectorNodeList list;
  if (content) {
    VectorObject leaf;
    leaf.id = 1000;
    list.push_back(make_vector_node(leaf));
  }
  for (int i = groups; i >= 1; --i) {
    VectorGroup g;
    g.id = std::uint64_t(i);
    g.children = std::move(list);
    list = {make_vector_node(std::move(g))};
  }
  return list;
}

}  // namespace quoril::test
