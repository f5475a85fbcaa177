/*
 * Builds one tile set with a page of each of four sources, atlas, freeform, transform and
 * animation, where the last two refer to tiles of the atlas page by handle.
 */
#include "scene/testing/sample_tiles.hpp"

namespace tesmo::test {

TileSet sample_tile_set() {
  TileSet set;
  TileMaterial atlas;
  TileData tinted;
  tinted.color = Color(10, 20, 30, 255);
  for (IVector2 p : {IVector2(2, -1), IVector2(3, -1), IVector2(4, -1), IVector2(2, 0), IVector2(-1, -1)})
    atlas.tiles.map[p] = tinted;
  set.pages[{0, 0}] = {handle(0, 0, 2, -1), page_source::Atlas{atlas}};

  TileDefinition definition;
  definition.material_bounds.bounds = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
  definition.data.color = Color(1, 2, 3, 4);
  // The collider and the property are keyed by the same uuids as the layers pushed to the set
  // further down; a changed uuid must change in both places.
  definition.data.colliders[COLLIDER_LAYER] = tile_collider::Rectangle{};
  definition.data.properties[PROPERTY_LAYER] = 2.5f;
  TileGridMap<TileDefinition> freeform;
  freeform.map[{5, 5}] = definition;
  set.pages[{1, 0}] = {handle(1, 0, 5, 5), page_source::Freeform{freeform}};

  TransformSetTiles transforms;
  transforms.tiles.grid.map = {{{0, 0}, handle(0, 0, 2, -1)}, {{1, 0}, TileDefinitionHandle::empty()}};
  set.pages[{2, 0}] = {handle(2, 0, 0, 0), page_source::Transform{transforms}};

  AnimationTiles animation;
  animation.tiles.grid.map = {{{0, 0}, handle(0, 0, 2, -1)}, {{1, 0}, handle(0, 0, 3, -1)}, {{2, 0}, handle(0, 0, 4, -1)}};
  set.pages[{3, 0}] = {handle(3, 0, 0, 0), page_source::Animation{animation}};

  set.colliders.push_back({COLLIDER_LAYER, ImmutableString("ground"), Color(0, 255, 0, 255)});
  // The layer's type is F32, which fits both the tile's value 2.5f and the named value 0.1f.
  TileSetPropertyLayer layer{PROPERTY_LAYER, ImmutableString("friction"), TileSetPropertyType::F32, {}};
  layer.named_values.push_back({"icy", 0.1f, Color(0, 0, 255, 255)});
  set.properties.push_back(layer);
  // Both rebuilds derive their data from the pages, so they come after the last page is set.
  set.rebuild_transform_map();
  set.rebuild_animation_cache();
  return set;
}

}  // namespace tesmo::test
