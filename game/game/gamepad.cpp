#include "game/game/gamepad.hpp"

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.hpp"

namespace ravonta::game {

float pad_dead_zone(float v) {
  const float magnitude = std::clamp((std::fabs(v) - 0.18f) / 0.82f, 0.0f, 1.0f);
  return v < 0.0f ? -magnitude : magnitude;
}

void pad_axes(const PadState& p, PadInput& in) {
  auto b = [](bool pressed) { return pressed ? 1.0f : 0.0f; };
  in.throttle = std::clamp(pad_dead_zone(p.stick_y) + p.right_trigger - p.left_trigger + b(p.dpad_up) - b(p.dpad_down),
                           -1.0f, 1.0f);
  in.steer = std::clamp(b(p.dpad_left) - pad_dead_zone(p.stick_x) - b(p.dpad_right), -1.0f, 1.0f);
  in.spin = b(p.left_shoulder) - b(p.right_shoulder);
}

namespace {

float axis_value(Sint16 v) { return std::clamp(static_cast<float>(v) / 32767.0f, -1.0f, 1.0f); }

// SDL makes a pad's mapping itself when one of its own drivers knows the device (HIDAPI,
// virtual, XInput, RawInput, Windows.Gaming.Input); their GUIDs carry the driver's letter in
// byte 14. Other mappings come from its database or the environment.
std::string_view mapping_source(int device_index) {
  if (!SDL_IsGameController(device_index)) return "None";
  switch (SDL_JoystickGetDeviceGUID(device_index).data[14]) {
    case 'h':
    case 'v':
    case 'x':
    case 'r':
    case 'w': return "Driver";
    default: return "SdlMappings";
  }
}

std::string name_of(const char* name) { return name ? name : "Unknown"; }

}  // namespace

struct Gamepads::State {
  // An open pad; one without a mapping is a plain joystick, its standard buttons and axes read 0.
  struct Pad {
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;
  };

  // What of SDL's events the pads need, as they were sent.
  struct PadEvent {
    enum class Kind { Connected, Disconnected, Pressed, Axis } kind;
    int32_t which;  // the device index for Connected, else the pad
    int button = SDL_CONTROLLER_BUTTON_INVALID;
    float value = 0.0f;
    bool from_controller = false;  // SDL sends a controller's buttons and axes twice: raw and mapped
  };

  std::map<PadId, Pad> pads;
  // Filled by SDL as it sends the events, on whichever thread sends them; drained by poll.
  std::mutex mutex;
  std::vector<PadEvent> pending;

  ~State() {
    for (auto& [id, pad] : pads) close(pad);
  }

  static void close(Pad& pad) {
    if (pad.controller) SDL_GameControllerClose(pad.controller);
    else if (pad.joystick) SDL_JoystickClose(pad.joystick);
  }

  // SDL sends button and axis events only of the pads that are open: every pad is.
  std::optional<PadId> open(int device_index) {
    const PadId id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (id < 0 || pads.contains(id)) return std::nullopt;
    Pad pad;
    if (SDL_IsGameController(device_index)) {
      pad.controller = SDL_GameControllerOpen(device_index);
      if (pad.controller) pad.joystick = SDL_GameControllerGetJoystick(pad.controller);
    } else {
      pad.joystick = SDL_JoystickOpen(device_index);
    }
    if (!pad.joystick) return std::nullopt;
    pads.emplace(id, pad);
    return id;
  }

  static int watch(void* self, SDL_Event* e) {
    std::optional<PadEvent> event;
    switch (e->type) {
      case SDL_JOYDEVICEADDED: event = PadEvent{PadEvent::Kind::Connected, e->jdevice.which}; break;
      case SDL_JOYDEVICEREMOVED: event = PadEvent{PadEvent::Kind::Disconnected, e->jdevice.which}; break;
      case SDL_JOYBUTTONDOWN: event = PadEvent{PadEvent::Kind::Pressed, e->jbutton.which}; break;
      case SDL_JOYAXISMOTION:
        event = PadEvent{PadEvent::Kind::Axis, e->jaxis.which, SDL_CONTROLLER_BUTTON_INVALID, axis_value(e->jaxis.value)};
        break;
      case SDL_CONTROLLERBUTTONDOWN:
        event = PadEvent{PadEvent::Kind::Pressed, e->cbutton.which, e->cbutton.button, 0.0f, true};
        break;
      case SDL_CONTROLLERAXISMOTION:
        event = PadEvent{PadEvent::Kind::Axis, e->caxis.which, SDL_CONTROLLER_BUTTON_INVALID,
                         axis_value(e->caxis.value), true};
        break;
      default: break;
    }
    if (event) {
      State& state = *static_cast<State*>(self);
      std::lock_guard lock(state.mutex);
      state.pending.push_back(*event);
    }
    return 1;
  }

  PadState state_of(const Pad& pad) const {
    PadState s;
    SDL_GameController* c = pad.controller;
    if (!c) return s;
    auto axis = [&](SDL_GameControllerAxis a) { return axis_value(SDL_GameControllerGetAxis(c, a)); };
    auto button = [&](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; };
    s.stick_x = axis(SDL_CONTROLLER_AXIS_LEFTX);
    s.stick_y = -axis(SDL_CONTROLLER_AXIS_LEFTY);  // SDL's y grows downwards
    s.left_trigger = axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    s.right_trigger = axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    s.left_shoulder = button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    s.right_shoulder = button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    s.dpad_up = button(SDL_CONTROLLER_BUTTON_DPAD_UP);
    s.dpad_down = button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    s.dpad_left = button(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    s.dpad_right = button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    return s;
  }
};

Gamepads::Gamepads(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<Gamepads> Gamepads::start() {
  // Presses made while another window has the focus still count.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    tesmo::Log::warn(fmt::format("RAVONTA controller unavailable; keyboard still works: {}", SDL_GetError()));
    return nullptr;
  }
  auto state = std::make_unique<State>();
  // Before the pads are listed, so a pad that comes now is seen one way or the other.
  SDL_AddEventWatch(&State::watch, state.get());
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (!state->open(i)) continue;
    tesmo::Log::info(fmt::format("RAVONTA controller connected: {} ({})", name_of(SDL_JoystickNameForIndex(i)),
                                 mapping_source(i)));
  }
  return std::unique_ptr<Gamepads>(new Gamepads(std::move(state)));
}

Gamepads::~Gamepads() {
  SDL_DelEventWatch(&State::watch, state_.get());
  state_.reset();
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

PadInput Gamepads::poll(std::optional<PadId>& active_pad, bool focus) {
  PadInput in;
  State& s = *state_;
  SDL_GameControllerUpdate();
  using PadEvent = State::PadEvent;
  std::vector<PadEvent> events;
  {
    std::lock_guard lock(s.mutex);
    events.swap(s.pending);
  }
  for (const PadEvent& e : events) {
    switch (e.kind) {
      case PadEvent::Kind::Connected:
        if (s.open(e.which))
          tesmo::Log::info(fmt::format("RAVONTA controller connected: {}", name_of(SDL_JoystickNameForIndex(e.which))));
        break;
      case PadEvent::Kind::Disconnected:
        if (auto it = s.pads.find(e.which); it != s.pads.end()) {
          State::close(it->second);
          s.pads.erase(it);
        }
        if (active_pad == e.which) {
          active_pad.reset();
          tesmo::Log::info("RAVONTA controller disconnected");
        }
        break;
      case PadEvent::Kind::Pressed:
      case PadEvent::Kind::Axis: {
        auto it = s.pads.find(e.which);
        if (it == s.pads.end()) break;
        // A mapped pad's raw events repeat its mapped ones.
        if ((it->second.controller != nullptr) != e.from_controller) break;
        if (e.kind == PadEvent::Kind::Axis) {
          if (std::fabs(e.value) > 0.25f) active_pad = e.which;
          break;
        }
        active_pad = e.which;
        in.south = in.south || e.button == SDL_CONTROLLER_BUTTON_A;
        in.start = in.start || e.button == SDL_CONTROLLER_BUTTON_START;
        in.west = in.west || e.button == SDL_CONTROLLER_BUTTON_X;
        in.select = in.select || e.button == SDL_CONTROLLER_BUTTON_BACK;
        break;
      }
    }
  }
  if (!focus) return in;
  if (!active_pad)
    for (int i = 0; i < SDL_NumJoysticks() && !active_pad; ++i)
      if (auto it = s.pads.find(SDL_JoystickGetDeviceInstanceID(i)); it != s.pads.end())
        if (SDL_JoystickGetAttached(it->second.joystick)) active_pad = it->first;
  if (!active_pad) return in;
  auto it = s.pads.find(*active_pad);
  if (it == s.pads.end() || !SDL_JoystickGetAttached(it->second.joystick)) return in;
  pad_axes(s.state_of(it->second), in);
  return in;
}

}  // namespace ravonta::game
