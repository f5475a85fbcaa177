// Tricks, grinds and combos: what the ride awards, how a combo grows and is banked.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/game/state.hpp"
#include "ui/fwd.hpp"

namespace ravonta::game {

// "180" .. "900" by half turns (five and more are "900"), k² x 150 points.
std::string_view spin_trick_name(uint32_t half_turns);
uint32_t spin_trick_points(uint32_t half_turns);
// The hop of an obstacle kind and its points; a wall is never hopped (0 points).
std::pair<std::string_view, uint32_t> hop_trick(ObstacleKind kind);
uint32_t grind_points(float seconds);

void award_trick(GameState& state, tesmo::Scene& scene, tesmo::ui::UserInterface& ui, std::string_view name,
                 uint32_t points);
std::string combo_text(const GameState& state);
void refresh_combo_text(const GameState& state, tesmo::ui::UserInterface& ui);
void bank_combo(GameState& state, tesmo::ui::UserInterface& ui);
void clear_combo(GameState& state, tesmo::ui::UserInterface& ui);

// After a clean touchdown with n half turns at vertical speed vland.
void landing_tricks(GameState& state, tesmo::Scene& scene, tesmo::ui::UserInterface& ui, int64_t half_turns,
                    float vland);
// Airborne: a grind catch (true: the collision test of this update is skipped) or the hop test.
bool air_tricks(GameState& state, tesmo::Scene& scene, tesmo::ui::UserInterface& ui);
// One riding update on a grind in place of the board physics.
void grind_step(GameState& state, tesmo::Scene& scene, tesmo::ui::UserInterface& ui, bool ollie, float dt);
// Combo banking after idle rolling, close calls, red lights and alley runs.
void street_tricks(GameState& state, tesmo::Scene& scene, tesmo::ui::UserInterface& ui, float dt);

}  // namespace ravonta::game
