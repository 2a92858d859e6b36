// The nodes a surface holds, dense or tiled, as the tests compare them.
#pragma once

#include <bit>
#include <cstdint>
#include <tuple>
#include <vector>

#include "PlaneModels_u.h"

// One held node: its place, its value's bits and whether it is shown.
struct THeldNode {
  int32_t I, J;
  uint64_t ValueBits;
  bool Visible;
  bool operator==(const THeldNode&) const = default;
};

inline std::vector<THeldNode> HeldNodesOf(const TLinearTrianlesPlaneUnpackedModel& model) {
  std::vector<THeldNode> nodes;
  model.ForEachHeldNode([&](int32_t i, int32_t j) {
    const TModelPointRec& node = model.Node(i, j);
    nodes.push_back(THeldNode{i, j, std::bit_cast<uint64_t>(node.val), node.visible});
  });
  return nodes;
}
