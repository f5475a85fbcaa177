// The reusable dressing of cell generation: street lamps, block fronts, kerbs of parked cars and
// seawalls. Each draws from the cell's main stream in a fixed order.
#pragma once

#include <utility>
#include <vector>

#include "game/city/cell.hpp"

namespace ravonta {

using Span = std::pair<float, float>;

// A lamp at (x, z) whose arm points along (dx, dz), with its light; the caller adds the post.
void spawn_street_lamp(CellBuilder& b, float x, float z, float dx, float dz);
// The two lamps of an avenue segment on axis x whose block starts at z, with their posts.
void spawn_lamp_pair(CellBuilder& b, float x, float z);
void spawn_parked_cars(CellBuilder& b, bool along_z, float line, float from, float to, float facing,
                       float probability);
// The shop (or tower) fronting a block towards (dx, dz), with its upper floor and wall box.
void spawn_shop_front(CellBuilder& b, District district, float x, float z, float dx, float dz, bool corner);
void place_seawall(CellBuilder& b, float xl, float xr, float z, float yaw, bool with_gaps);
// Every span that the interval cuts is replaced by its two outer pieces (unclipped).
std::vector<Span> split_span(const std::vector<Span>& spans, Span interval);

}  // namespace ravonta
