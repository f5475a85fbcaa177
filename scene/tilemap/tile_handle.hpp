// The name of a tile in a tile set (its page's position and its position inside the page), and the
// position-keyed grids that tile sets, brushes and tile maps keep their tiles in.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "core/hash.hpp"
#include "core/math/types.hpp"
#include "core/visitor/error.hpp"

namespace tesmo {

class Visitor;

struct TileDefinitionHandle {
  I16Vector2 page{0};
  I16Vector2 tile{0};

  // All four components -32768: the handle of a cell without a tile.
  static constexpr TileDefinitionHandle empty() { return {I16Vector2(-32768), I16Vector2(-32768)}; }
  bool is_empty() const { return *this == empty(); }
  // The handle of two 32-bit positions, when both fit in 16 bits.
  static std::optional<TileDefinitionHandle> try_from(IVector2 page, IVector2 tile);

  // A region with "Page" and "Tile".
  VisitResult visit(std::string_view name, Visitor& visitor);

  friend constexpr bool operator==(const TileDefinitionHandle&, const TileDefinitionHandle&) = default;
};

bool fits_i16(IVector2 v);

// A 2D grid of values by position.
template <class T>
struct TileGridMap {
  std::unordered_map<IVector2, T, FxHasher> map;

  bool contains(IVector2 position) const { return map.find(position) != map.end(); }
  const T* find(IVector2 position) const {
    auto it = map.find(position);
    return it == map.end() ? nullptr : &it->second;
  }
  bool operator==(const TileGridMap&) const = default;
};

// The tile handles of brush pages, animation pages and transform pages.
struct Tiles {
  TileGridMap<TileDefinitionHandle> grid;
  bool operator==(const Tiles&) const = default;
};

}  // namespace tesmo
