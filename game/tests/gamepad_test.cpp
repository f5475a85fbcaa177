// The gamepads over SDL's virtual pads, which need no device: every pad is read, presses come
// from the events, pads that come and go are logged, and each pad says where its mapping is from.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "game/game/gamepad.hpp"
#include "resource/testing/fakes.hpp"

namespace ravonta::game {
namespace {

// A pad of SDL's virtual driver: a game controller with the standard layout, or a plain joystick
// without a mapping.
class VirtualPad {
 public:
  explicit VirtualPad(const char* name, bool controller = true) {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name;
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(device, 0) << SDL_GetError();
    id = SDL_JoystickGetDeviceInstanceID(device);
    joystick_ = SDL_JoystickOpen(device);  // its values are set through an open joystick
  }
  ~VirtualPad() { unplug(); }

  void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }
  void axis(SDL_GameControllerAxis a, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, a, value); }
  void unplug() {
    if (!joystick_) return;
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }

  PadId id = -1;

 private:
  SDL_Joystick* joystick_ = nullptr;
};

class Pads : public ::testing::Test {
 protected:
  // Pads made before start() are there when the game starts.
  Pads() { SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER); }
  ~Pads() override {
    pads.reset();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  void start() {
    pads = Gamepads::start();
    ASSERT_TRUE(pads);
  }
  // What the event loop does between two updates: SDL reads the pads and sends their events.
  static void pump() { SDL_GameControllerUpdate(); }
  PadInput poll(bool focus = true) { return pads->poll(active, focus); }

  tesmo::test::LogCapture log;
  std::unique_ptr<Gamepads> pads;
  std::optional<PadId> active;
};

TEST_F(Pads, StartLogsEveryPadWithItsMappingSource) {
  VirtualPad a("Pad A"), stick("Stick", false);
  start();
  EXPECT_TRUE(log.has("[INFO]: RAVONTA controller connected: Pad A (Driver)"));
  EXPECT_TRUE(log.has("[INFO]: RAVONTA controller connected: Stick (None)"));
  EXPECT_EQ(log.count("controller connected"), 2u);
  EXPECT_FALSE(active);
}

TEST_F(Pads, APressReleasedBeforeTheUpdateStillCounts) {
  VirtualPad a("Pad A");
  start();
  struct Case {
    SDL_GameControllerButton button;
    bool PadInput::*flag;
  } cases[] = {{SDL_CONTROLLER_BUTTON_A, &PadInput::south},
               {SDL_CONTROLLER_BUTTON_START, &PadInput::start},
               {SDL_CONTROLLER_BUTTON_X, &PadInput::west},
               {SDL_CONTROLLER_BUTTON_BACK, &PadInput::select}};
  for (const Case& c : cases) {
    a.button(c.button, true);
    pump();
    a.button(c.button, false);
    pump();
    const PadInput in = poll();
    EXPECT_TRUE(in.*c.flag) << c.button;
    EXPECT_EQ(in.south + in.start + in.west + in.select, 1) << c.button;
    EXPECT_FALSE(poll().*c.flag) << "once per press";
  }
  // Other buttons press nothing, but make their pad the active one.
  active.reset();
  a.button(SDL_CONTROLLER_BUTTON_B, true);
  pump();
  const PadInput in = poll(false);
  EXPECT_FALSE(in.south || in.start || in.west || in.select);
  EXPECT_EQ(active, a.id);
}

TEST_F(Pads, TheSecondPadDrivesOnceItIsUsed) {
  VirtualPad a("Pad A"), b("Pad B");
  start();
  b.axis(SDL_CONTROLLER_AXIS_LEFTY, -32767);  // full up
  pump();
  EXPECT_EQ(poll().throttle, 1.0f);
  EXPECT_EQ(active, b.id) << "a stick moved past 0.25 takes the pad";
  a.button(SDL_CONTROLLER_BUTTON_A, true);
  pump();
  PadInput in = poll();
  EXPECT_TRUE(in.south);
  EXPECT_EQ(active, a.id);
  EXPECT_EQ(in.throttle, 0.0f) << "the first pad's stick rests";
  b.button(SDL_CONTROLLER_BUTTON_Y, true);
  pump();
  EXPECT_EQ(poll().throttle, 1.0f);
  EXPECT_EQ(active, b.id);
  // The other pad going changes nothing.
  a.unplug();
  pump();
  EXPECT_EQ(poll().throttle, 1.0f);
  EXPECT_EQ(active, b.id);
  EXPECT_FALSE(log.has("RAVONTA controller disconnected"));
}

TEST_F(Pads, PadsThatComeAndGoWhileTheGameRuns) {
  start();
  EXPECT_EQ(poll().throttle, 0.0f);
  EXPECT_FALSE(active);
  auto c = std::make_unique<VirtualPad>("Pad C");
  pump();
  poll();
  EXPECT_TRUE(log.has("[INFO]: RAVONTA controller connected: Pad C"));
  EXPECT_EQ(active, c->id) << "with no active pad the first connected one is taken";
  c->axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  pump();
  EXPECT_EQ(poll().throttle, 1.0f);
  c.reset();
  pump();
  EXPECT_EQ(poll().throttle, 0.0f);
  EXPECT_TRUE(log.has("[INFO]: RAVONTA controller disconnected"));
  EXPECT_FALSE(active);
}

TEST_F(Pads, WithoutTheFocusOnlyThePressesCount) {
  VirtualPad a("Pad A");
  start();
  a.axis(SDL_CONTROLLER_AXIS_LEFTX, -32767);
  a.button(SDL_CONTROLLER_BUTTON_A, true);
  pump();
  PadInput in = poll(false);
  EXPECT_TRUE(in.south);
  EXPECT_EQ(in.steer, 0.0f);
  in = poll(true);
  EXPECT_EQ(in.steer, 1.0f);  // stick left steers left
}

TEST_F(Pads, APlainJoystickIsAPadWithoutButtonsOrAxesOfItsOwn) {
  VirtualPad stick("Stick", false);
  start();
  stick.button(SDL_CONTROLLER_BUTTON_A, true);  // its first button, with no meaning
  stick.axis(SDL_CONTROLLER_AXIS_LEFTY, -32767);
  pump();
  const PadInput in = poll();
  EXPECT_EQ(active, stick.id);
  EXPECT_FALSE(in.south);
  EXPECT_EQ(in.throttle, 0.0f);
}

}  // namespace
}  // namespace ravonta::game
