// The game program driven through its window as a player would: keys come from the X server's
// test extension, so they travel the same way as a keyboard's. The first city frame is many
// times slower than any later one; the keys go in while it is being drawn. A tap then still
// starts the run, Escape ends the program, and SIGTERM ends it cleanly with the run's score kept
// as the best; an autopilot drive's score never is. Given a display that cannot be opened, the
// program says so and ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "resource/testing/fakes.hpp"

// Last: Xlib's macros (Bool, None, Status, ...) would rename the engine's own names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace ravonta::game {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous: under a loaded machine the first city frame alone has taken half a minute.
constexpr auto PATIENCE = 240s;

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The game as a child process in the scratch folder, its output in files there.
class RunningGame {
 public:
  // `settings`: variables ("NAME=value") beside the low effects every run here has, in place of
  // the test's own of those names; `unset`: the test's variables the game does not get.
  explicit RunningGame(const std::vector<std::string>& settings = {}, const std::vector<std::string>& unset = {}) {
    std::filesystem::create_directory_symlink(std::filesystem::path(TESMO_ASSETS_PARENT_DIR) / "assets", "assets");
    std::vector<std::string> dropped = unset;
    for (const std::string& setting : settings) dropped.push_back(setting.substr(0, setting.find('=')));
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      const std::string_view name = entry.substr(0, entry.find('='));
      if (!name.starts_with("RAVONTA_") && std::find(dropped.begin(), dropped.end(), name) == dropped.end())
        env.emplace_back(entry);
    }
    env.emplace_back("RAVONTA_FX=low");
    env.insert(env.end(), settings.begin(), settings.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = TESMO_RAVONTA_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    if (spawned != 0) pid_ = 0;
  }
  ~RunningGame() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool running() {
    if (status_ || pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return !status_;
  }
  // The exit status once the program has ended within the patience; none otherwise.
  std::optional<int> wait_exit(std::chrono::seconds patience) {
    const auto until = Clock::now() + patience;
    while (running() && Clock::now() < until) std::this_thread::sleep_for(20ms);
    if (!status_) return std::nullopt;
    return *status_;
  }
  void signal(int number) { kill(pid_, number); }
  std::string output() const { return file_text("out.txt"); }

 private:
  pid_t pid_ = 0;
  std::optional<int> status_;
};

// Windows come and go while the test looks for the game's: one listed by XQueryTree may be gone
// when its name or attributes are asked for. Such a request fails with BadWindow (BadDrawable
// for an image), which Xlib's own handler would end the test process with; here the request just
// fails. Every other error still goes to Xlib's handler.
XErrorHandler xlib_error_handler = nullptr;
int ignore_vanished_windows(::Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  return xlib_error_handler ? xlib_error_handler(display, error) : 0;
}

// The test's own connection to the X server of the game.
class Display {
 public:
  Display() : display_(XOpenDisplay(nullptr)) {
    XErrorHandler previous = XSetErrorHandler(ignore_vanished_windows);
    if (previous != ignore_vanished_windows) xlib_error_handler = previous;
  }
  ~Display() {
    if (display_) XCloseDisplay(display_);
  }
  bool open() const { return display_ != nullptr; }

  // The game's window once it is shown.
  std::optional<::Window> find_window(const char* title) {
    ::Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<::Window> found;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      XWindowAttributes attributes;
      if (XFetchName(display_, children[i], &name) && name && std::strcmp(name, title) == 0 &&
          XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
        found = children[i];
      if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
  }

  // The window's pixels as 0xRRGGBB, row by row.
  std::vector<uint32_t> pixels(::Window window) {
    XWindowAttributes attributes;
    std::vector<uint32_t> out;
    if (!XGetWindowAttributes(display_, window, &attributes)) return out;
    XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return out;
    out.reserve(static_cast<size_t>(attributes.width) * attributes.height);
    for (int y = 0; y < attributes.height; ++y)
      for (int x = 0; x < attributes.width; ++x) out.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return out;
  }

  void focus(::Window window) {
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
  }
  void key(KeySym symbol, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  void tap(KeySym symbol) {
    key(symbol, true);
    std::this_thread::sleep_for(30ms);
    key(symbol, false);
  }

 private:
  ::Display* display_;
};

// The popup's pink (255, 60, 160), inside its glyphs.
bool shows_the_title(const std::vector<uint32_t>& pixels) {
  size_t pink = 0;
  for (uint32_t p : pixels) {
    const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
    pink += r > 200 && g < 120 && b > 100 && b < 220;
  }
  return pink > 200;
}

bool wait_for(const std::function<bool()>& condition, RunningGame& game, std::chrono::seconds patience = PATIENCE) {
  const auto until = Clock::now() + patience;
  while (Clock::now() < until) {
    if (condition()) return true;
    if (!game.running()) return false;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Starts the game and waits for its title; the window, and how long the title took to show
// after the window did.
struct Started {
  ::Window window = 0;
  double title_after_window = 0.0;
};

std::optional<Started> start(RunningGame& game, Display& display) {
  Started started;
  if (!wait_for([&] { return display.find_window("RAVONTA").has_value(); }, game)) return std::nullopt;
  started.window = *display.find_window("RAVONTA");
  const auto shown = Clock::now();
  if (!wait_for([&] { return shows_the_title(display.pixels(started.window)); }, game)) return std::nullopt;
  started.title_after_window = std::chrono::duration<double>(Clock::now() - shown).count();
  std::printf("the title showed %.2f s after the window\n", started.title_after_window);
  display.focus(started.window);
  return started;
}

class Drive : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(display.open()) << "no X display"; }
  tesmo::test::ScratchFolder folder;
  Display display;
};

TEST_F(Drive, ATapDuringTheSlowFirstFrameStartsTheRunAndSigtermKeepsItsScore) {
  RunningGame game;
  auto started = start(game, display);
  ASSERT_TRUE(started) << game.output();
  // The city's first frame is being drawn now: the tap and the throttle arrive meanwhile.
  display.tap(XK_Return);
  display.key(XK_w, true);
  const auto throttle_down = Clock::now();
  // Ride on through two more frames and for at least two seconds, then let go: the score counts
  // whole metres, which two quick frames from a standstill do not reach.
  std::vector<uint32_t> last = display.pixels(started->window);
  for (int frames = 0; frames < 2; ++frames) {
    ASSERT_TRUE(wait_for(
        [&] {
          std::vector<uint32_t> now = display.pixels(started->window);
          if (now == last) return false;
          last = std::move(now);
          return true;
        },
        game))
        << game.output();
  }
  while (Clock::now() - throttle_down < 2s && game.running()) std::this_thread::sleep_for(50ms);
  display.key(XK_w, false);

  game.signal(SIGTERM);
  const std::optional<int> status = game.wait_exit(PATIENCE);
  ASSERT_TRUE(status) << "SIGTERM did not end the program";
  EXPECT_TRUE(WIFEXITED(*status)) << game.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << game.output();
  const std::string best = file_text("ravonta_best.txt");
  ASSERT_FALSE(best.empty()) << "the run did not start, or its score was not kept";
  EXPECT_GT(std::stoul(best), 0u);
  // The display's missing swap control is no error.
  EXPECT_EQ(file_text("ravonta.log").find("[ERROR]: Operation failed!"), std::string::npos);
}

TEST_F(Drive, SigtermDuringAnAutopilotDriveKeepsNoBest) {
  // One step of game clock per frame; the first shot, at 3 s of it, tells the drive is well
  // under way (with some metres ridden) while far from its end.
  RunningGame game({"RAVONTA_AUTOPILOT=600", "RAVONTA_CAPTURE_FPS=30", "RAVONTA_SHOT=drive"});
  ASSERT_TRUE(wait_for([&] { return game.output().find("RAVONTA_SHOT drive_000.ppm") != std::string::npos; }, game))
      << game.output();
  game.signal(SIGTERM);
  const std::optional<int> status = game.wait_exit(PATIENCE);
  ASSERT_TRUE(status) << "SIGTERM did not end the program";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << game.output();
  EXPECT_EQ(game.output().find("RAVONTA autopilot done"), std::string::npos) << "the drive ended by itself";
  EXPECT_FALSE(std::filesystem::exists("ravonta_best.txt")) << "best " << file_text("ravonta_best.txt");
}

TEST_F(Drive, EscapeEndsTheProgram) {
  RunningGame game;
  auto started = start(game, display);
  ASSERT_TRUE(started) << game.output();
  display.tap(XK_Escape);
  const auto pressed = Clock::now();
  const std::optional<int> status = game.wait_exit(PATIENCE);
  ASSERT_TRUE(status) << "Escape did not end the program";
  std::printf("the program ended %.2f s after Escape\n", std::chrono::duration<double>(Clock::now() - pressed).count());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << game.output();
  EXPECT_FALSE(std::filesystem::exists("ravonta_best.txt")) << "no run was under way";
}

// An X display number that no server has taken here: neither its socket nor its lock file.
std::string unused_display() {
  for (int n = 77;; ++n)
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
        !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
      return ":" + std::to_string(n);
}

TEST(NoDisplay, TheGameSaysWhichDisplayCouldNotBeOpenedAndEnds) {
  tesmo::test::ScratchFolder folder;
  const std::string display = unused_display();
  // Nothing asks for a video driver, as when the game is started by hand.
  RunningGame game({"DISPLAY=" + display}, {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"});
  // Refused, it ends before loading anything; running on, it would ride with no window.
  const std::optional<int> status = game.wait_exit(60s);
  ASSERT_TRUE(status) << "the game runs on with no window:\n" << game.output().substr(0, 2000);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << game.output();
  const std::string message =
      "[ERROR]: RAVONTA: No window can be shown: the X display \"" + display + "\" (DISPLAY) could not be opened";
  EXPECT_NE(game.output().find(message), std::string::npos) << game.output();
  EXPECT_NE(file_text("ravonta.log").find(message), std::string::npos) << file_text("ravonta.log");
}

}  // namespace
}  // namespace ravonta::game
