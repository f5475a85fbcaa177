// One ride step: controls, run phases, board physics, crashes, score and HUD texts, the camera
// and the rider's nodes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "game/game/state.hpp"
#include "ui/fwd.hpp"

namespace tesmo {
struct InputState;
}

namespace ravonta::game {

// The gamepad's share of one update.
struct PadInput {
  float throttle = 0, steer = 0, spin = 0;
  bool south = false, start = false, west = false, select = false;
};

struct Controls {
  float throttle = 0, steer = 0, spin = 0;
  bool ollie = false;
};

// What the board physics asks of the city, and what it makes happen beyond the rider record.
struct BoardWorld {
  std::function<float(float x, float z, bool tunnel)> ground;
  std::function<void(std::string_view label)> bail;
  std::function<void(int64_t half_turns, float vland)> landed;
};

// One riding update of the board without a grind.
void board_step(RiderState& rider, const Controls& controls, float dt, const BoardWorld& world);

// The run's score: the frozen one after the end, else metres + 100 x slices + trick points.
uint32_t run_score(const GameState& state);
std::string status_text(const GameState& state);
std::string clock_text(const GameState& state);
std::string end_screen_text(std::string_view title, uint32_t score, std::string_view marker, uint32_t metres,
                            uint32_t slices, uint32_t crashes, std::string_view district, std::string_view street);

// The best score of the file's text: trimmed, unsigned 32-bit decimal, else 0.
uint32_t parse_best(std::string_view text);
uint32_t read_best_file(const std::string& path = "ravonta_best.txt");
void write_best_file(uint32_t score, const std::string& path = "ravonta_best.txt");

void reset_rider(RiderState& rider, tesmo::Scene& scene);
void place_rider_nodes(const RiderState& rider, tesmo::Scene& scene);
// The camera node where the chase camera stands now (no time passes): the first frame looks at
// the rider from behind, not from the origin.
void place_camera(GameState& state, tesmo::Scene& scene);
void new_run(GameState& state, bool timed, tesmo::Scene& scene, tesmo::ui::UserInterface& ui);
void end_run(GameState& state, tesmo::ui::UserInterface& ui);
// The process is asked to end (a termination signal): a run under way ends here, so a timed
// score that beats the best is kept in the best-score file (never an autopilot drive's).
void end_run_before_exit(GameState& state, tesmo::ui::UserInterface& ui);
void bail(GameState& state, tesmo::Scene& scene, tesmo::ui::UserInterface& ui, std::string_view label);

// The timed clock, checkpoints every 348 m northwards and the districts reached.
void timed_run_step(GameState& state, tesmo::ui::UserInterface& ui, float dt);

// True asks the program to quit.
bool ride_update(GameState& state, float dt, const tesmo::InputState& input, const PadInput& pad,
                 tesmo::Scene& scene, tesmo::ui::UserInterface& ui);

}  // namespace ravonta::game
