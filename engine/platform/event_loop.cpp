/*
 * Turns SDL's queue into the runtime's events and drives one handler with them until an exit is
 * asked for. Windows and the loop meet in a shared LoopShared: a window enters its id there when
 * made and takes it out when closed or destroyed, and the loop reads the lists to route redraws,
 * quits and touches. A signal handler leaves its request in an atomic, which the loop collects at
 * the start of a dispatch. The work goes create(), then run(), whose turns poll, translate,
 * deliver, redraw and perhaps sleep; release() undoes what create() started.
 */
#include "engine/platform/event_loop.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <deque>

#include "engine/platform/video_driver.hpp"

namespace tesmo {

// ---- Termination signals

namespace {

// g_previous_actions is indexed in step with this array, so entry i there is the saved action of
// signal i here.
constexpr int TERMINATION_SIGNALS[] = {SIGTERM, SIGINT};
// The signal of a termination request the loop has not delivered yet; 0 for none. Written by the
// signal handler, so it must be lock-free.
std::atomic<int> g_termination_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction g_previous_actions[std::size(TERMINATION_SIGNALS)];
// How many event loops hold the handlers. The first one installs them and the last one restores
// them; a plain int, so loops are not to be made and dropped on several threads at once.
int g_signal_owners = 0;

// Runs in signal context, so it does no more than a lock-free store. There is one slot: a SIGINT
// that comes before a waiting SIGTERM was taken replaces it, and one event comes out.
extern "C" void note_termination(int signal) { g_termination_signal.store(signal, std::memory_order_relaxed); }

// Only the step from 0 to 1 owners installs. Doing it again would save note_termination itself as
// the previous action, and the real one could not be restored. The slot is cleared before the
// handlers go in, so a request left from an earlier loop is dropped while one arriving right after
// is kept.
void install_termination_handlers() {
  if (g_signal_owners++ > 0) return;
  g_termination_signal.store(0, std::memory_order_relaxed);
  for (size_t i = 0; i < std::size(TERMINATION_SIGNALS); ++i) {
    struct sigaction action {};
    action.sa_handler = &note_termination;
    sigemptyset(&action.sa_mask);
    // The first request is the loop's to handle; a second one, while that is under way, finds
    // the usual action again and ends the process. Without SA_RESTART a wait the signal
    // interrupts returns, so the loop sees the request at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(TERMINATION_SIGNALS[i], &action, &g_previous_actions[i]);
  }
}

// Pairs one to one with install_termination_handlers(); with two loops alive the count goes from 2
// to 1 and the handlers stay.
void restore_termination_handlers() {
  if (--g_signal_owners > 0) return;
  for (size_t i = 0; i < std::size(TERMINATION_SIGNALS); ++i)
    sigaction(TERMINATION_SIGNALS[i], &g_previous_actions[i], nullptr);
}

// Reads and clears in one atomic step: a signal landing between a separate load and store would be
// lost.
int take_termination_signal() { return g_termination_signal.exchange(0, std::memory_order_relaxed); }
// Looks without taking, so the wait can stop and leave the request for the next dispatch to
// deliver.
bool termination_pending() { return g_termination_signal.load(std::memory_order_relaxed) != 0; }

}  // namespace

// ---- Window

namespace {

// Both lists are cleared, or a redraw could still be asked for a window that is gone. An id that
// is in neither list is no error.
void forget_window(platform_detail::LoopShared& loop, uint32_t id) {
  std::erase(loop.windows, id);
  std::erase(loop.redraw_requests, id);
}

}  // namespace

// Takes SDL's own window id, so the windowID in SDL's events finds this window without a lookup
// table. `loop` must not be null.
Window::Window(GlWindow native, std::shared_ptr<platform_detail::LoopShared> loop)
    : native_(std::move(native)), loop_(std::move(loop)) {
  id_ = WindowId{native_ ? SDL_GetWindowID(native_.get()) : 0};
  loop_->windows.push_back(id_.value);
}

// A window without a platform side answers its getters from the stored attributes. Its ids count
// up from 2147483648 (1u << 31), far above the small numbers SDL hands out from 1, so the two
// kinds do not meet in the shared lists.
Window::Window(const WindowAttributes& attributes, std::shared_ptr<platform_detail::LoopShared> loop)
    : loop_(std::move(loop)), detached_(attributes) {
  if (!detached_.inner_size) detached_.inner_size = WindowSize{800, 600};
  id_ = WindowId{loop_->next_detached_id++};
  loop_->windows.push_back(id_.value);
}

// The lists hold ids, not pointers, so a move leaves them as they are. The moved-from window is
// left with a null loop_, which keeps its destructor from taking out the id that now belongs to
// this one.
Window::Window(Window&& other) noexcept
    : native_(std::move(other.native_)),
      loop_(std::move(other.loop_)),
      id_(other.id_),
      detached_(std::move(other.detached_)) {}

Window& Window::operator=(Window&& other) noexcept {
  if (this != &other) {
    // The id being replaced has to leave the lists while loop_ and id_ still name the old window;
    // the incoming id is already listed and keeps its place in the age order.
    if (loop_) forget_window(*loop_, id_.value);
    native_ = std::move(other.native_);
    loop_ = std::move(other.loop_);
    id_ = other.id_;
    detached_ = std::move(other.detached_);
  }
  return *this;
}

Window::~Window() {
  if (loop_) forget_window(*loop_, id_.value);
}

// Afterwards the null loop_ turns request_redraw(), a second close() and the destructor's clean-up
// into no-ops, and the getters fall back to detached_.
void Window::close() {
  if (loop_) forget_window(*loop_, id_.value);
  loop_.reset();
  native_.reset();
}

// Requests merge: however many are made before the loop collects them, the window is listed once
// and gets one redraw.
void Window::request_redraw() {
  if (!loop_) return;
  if (std::find(loop_->redraw_requests.begin(), loop_->redraw_requests.end(), id_.value) ==
      loop_->redraw_requests.end())
    loop_->redraw_requests.push_back(id_.value);
}

// Physical pixels, which differ from window_size() on a scaled display: a window of 800x600 at
// scale 2 can have a drawable of 1600x1200. Negative values are clamped first, since -1 cast to
// uint32_t would be 4294967295.
WindowSize Window::inner_size() const {
  if (!native_) return detached_.inner_size.value_or(WindowSize{});
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(native_.get(), &w, &h);
  return {static_cast<uint32_t>(std::max(w, 0)), static_cast<uint32_t>(std::max(h, 0))};
}

// SDL's screen coordinates, the unit windows are created and sized in, not pixels.
WindowSize Window::window_size() const {
  if (!native_) return detached_.inner_size.value_or(WindowSize{});
  int w = 0, h = 0;
  SDL_GetWindowSize(native_.get(), &w, &h);
  return {static_cast<uint32_t>(std::max(w, 0)), static_cast<uint32_t>(std::max(h, 0))};
}

std::optional<WindowPosition> Window::outer_position() const {
  if (!native_) return detached_.position;
  int x = 0, y = 0;
  SDL_GetWindowPosition(native_.get(), &x, &y);
  return WindowPosition{x, y};
}

std::string Window::title() const { return native_ ? SDL_GetWindowTitle(native_.get()) : detached_.title; }

bool Window::is_resizable() const {
  return native_ ? (SDL_GetWindowFlags(native_.get()) & SDL_WINDOW_RESIZABLE) != 0 : detached_.resizable;
}
bool Window::is_maximized() const {
  return native_ ? (SDL_GetWindowFlags(native_.get()) & SDL_WINDOW_MAXIMIZED) != 0 : detached_.maximized;
}
bool Window::is_visible() const {
  return native_ ? (SDL_GetWindowFlags(native_.get()) & SDL_WINDOW_SHOWN) != 0 : detached_.visible;
}
bool Window::is_decorated() const {
  return native_ ? (SDL_GetWindowFlags(native_.get()) & SDL_WINDOW_BORDERLESS) == 0 : detached_.decorations;
}
// A detached window has no platform focus to ask for and counts as focused.
bool Window::has_focus() const {
  return native_ ? (SDL_GetWindowFlags(native_.get()) & SDL_WINDOW_INPUT_FOCUS) != 0 : true;
}

// Reads the live state for what SDL can be asked here and carries the size limits and window level
// over from `previous`. The size is window_size() on purpose: with the pixel size, a window
// rebuilt from this on a display at scale 2 would come out twice as large.
WindowAttributes Window::describe(const WindowAttributes& previous) const {
  WindowAttributes out;
  out.inner_size = window_size();
  out.position = outer_position();
  out.resizable = is_resizable();
  out.title = title();
  out.maximized = is_maximized();
  out.visible = is_visible();
  out.decorations = is_decorated();
  out.min_inner_size = previous.min_inner_size;
  out.max_inner_size = previous.max_inner_size;
  out.window_level = previous.window_level;
  return out;
}

// Changes the stored size and nothing else: no Resized event is queued, and a native window
// ignores the call.
void Window::set_detached_size(WindowSize size) {
  if (!native_) detached_.inner_size = size;
}

// ---- The loop

ActiveEventLoop::ActiveEventLoop() : shared_(std::make_shared<platform_detail::LoopShared>()) {}

// While the loop runs, run() empties the same list once a turn, so this finds just the requests
// made since then.
bool ActiveEventLoop::take_redraw_request(WindowId window) {
  auto& requests = shared_->redraw_requests;
  auto it = std::find(requests.begin(), requests.end(), window.value);
  if (it == requests.end()) return false;
  requests.erase(it);
  return true;
}

EventLoop::EventLoop() : shared_(std::make_shared<platform_detail::LoopShared>()) {}

// The ownership flags are exchanged for false, so SDL and the signal handlers are given back once,
// by whichever loop holds them last.
EventLoop::EventLoop(EventLoop&& other) noexcept
    : shared_(std::move(other.shared_)),
      owns_sdl_(std::exchange(other.owns_sdl_, false)),
      owns_signals_(std::exchange(other.owns_signals_, false)) {}

EventLoop& EventLoop::operator=(EventLoop&& other) noexcept {
  if (this != &other) {
    release();
    shared_ = std::move(other.shared_);
    owns_sdl_ = std::exchange(other.owns_sdl_, false);
    owns_signals_ = std::exchange(other.owns_signals_, false);
  }
  return *this;
}

EventLoop::~EventLoop() { release(); }

// May be called repeatedly: each flag is cleared as it is read. It leaves shared_ alone, so
// windows that still hold the loop state can take themselves out of it later.
void EventLoop::release() {
  if (std::exchange(owns_signals_, false)) restore_termination_handlers();
  if (std::exchange(owns_sdl_, false)) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

Result<EventLoop, std::string> EventLoop::create() {
  // The loop turns the termination signals into events itself: SDL's own handlers would make
  // them a quit, which cannot be told from closing the last window.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The hint has to be set before this call, since SDL decides about its signal handlers while
  // starting the event subsystem.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return Err{std::string(SDL_GetError())};
  if (std::optional<std::string> refused = current_windowless_video_error()) {
    // SDL did start, but with a refused driver. No EventLoop owns it yet, so it is shut down by
    // hand here.
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return Err{std::move(*refused)};
  }
  // Each flag is set only after its resource is held, so the destructor undoes exactly what was
  // done; returning the loop moves the flags along.
  EventLoop loop;
  loop.owns_sdl_ = true;
  install_termination_handlers();
  loop.owns_signals_ = true;
  return loop;
}

namespace {

ElementState state_of(uint8_t sdl_state) {
  return sdl_state == SDL_PRESSED ? ElementState::Pressed : ElementState::Released;
}

// Named buttons carry 0 as their number; others keep SDL's, so button 8 becomes {Other, 8}.
ui::MouseButton button_of(uint8_t button) {
  using Kind = ui::MouseButton::Kind;
  switch (button) {
    case SDL_BUTTON_LEFT: return {Kind::Left, 0};
    case SDL_BUTTON_RIGHT: return {Kind::Right, 0};
    case SDL_BUTTON_MIDDLE: return {Kind::Middle, 0};
    case SDL_BUTTON_X1: return {Kind::Back, 0};
    case SDL_BUTTON_X2: return {Kind::Forward, 0};
    default: return {Kind::Other, button};
  }
}

// Events are made in place: a temporary moved into the list makes g++ see fields of the other
// alternatives as unset.
void push_window(std::vector<Event>& out, WindowId window, WindowEventKind kind) {
  out.emplace_back(std::in_place_type<WindowEvent>, WindowEvent{window, std::move(kind)});
}
void push_device(std::vector<Event>& out, std::variant<device_event::MouseMotion, device_event::Button> kind) {
  out.emplace_back(std::in_place_type<DeviceEvent>, DeviceEvent{std::move(kind)});
}

// The window an event without one (quitting, touch) belongs to: the oldest window.
std::optional<WindowId> main_window(const platform_detail::LoopShared& loop) {
  if (loop.windows.empty()) return std::nullopt;
  return WindowId{loop.windows.front()};
}

// One translator serves a whole run, because it remembers the last modifiers between events. It
// holds the loop state by reference, so that state must outlive it.
class Translator {
 public:
  explicit Translator(const platform_detail::LoopShared& loop) : loop_(loop) {}

  // The runtime's events for one SDL event; `text` is what the key of a key-down typed.
  void translate(const SDL_Event& e, std::string text, std::vector<Event>& out) {
    switch (e.type) {
      case SDL_QUIT:
        // Closing the last window: a close request of the main window, or of no window in
        // particular while there is none.
        push_window(out, main_window(loop_).value_or(WindowId{}), window_event::CloseRequested{});
        break;
      case SDL_APP_WILLENTERBACKGROUND: out.push_back(Suspended{}); break;
      case SDL_APP_DIDENTERFOREGROUND: out.push_back(Resumed{}); break;
      case SDL_APP_LOWMEMORY: out.push_back(MemoryWarning{}); break;
      case SDL_WINDOWEVENT: window(e.window, out); break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        window_event::KeyboardInput input;
        const uint32_t scan = e.key.keysym.scancode;
        // A key without a key code keeps its scan code, so unknown keys can still be told apart.
        if (auto code = key_code_from_scan_code(scan)) input.physical_key = *code;
        else input.physical_key = NativeKeyCode{scan};
        input.state = state_of(e.key.state);
        input.repeat = e.key.repeat != 0;
        input.text = std::move(text);
        push_window(out, WindowId{e.key.windowID}, std::move(input));
        modifiers(e.key.windowID, e.key.keysym.mod, out);
        break;
      }
      case SDL_MOUSEMOTION:
        // One SDL motion gives two events: the cursor's place in the window, then the relative
        // movement as a device event. Buttons below are doubled in the same way.
        push_window(out, WindowId{e.motion.windowID},
                                  window_event::CursorMoved{double(e.motion.x), double(e.motion.y)});
        push_device(out, device_event::MouseMotion{double(e.motion.xrel), double(e.motion.yrel)});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        push_window(out, WindowId{e.button.windowID},
                                  window_event::MouseInput{button_of(e.button.button), state_of(e.button.state)});
        push_device(out, device_event::Button{e.button.button, state_of(e.button.state)});
        break;
      case SDL_MOUSEWHEEL: {
        float x = e.wheel.preciseX, y = e.wheel.preciseY;
        // With a flipped direction SDL reports the values with opposite sign; turning them back
        // makes -1 flipped read as 1.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) x = -x, y = -y;
        push_window(out, WindowId{e.wheel.windowID}, window_event::MouseWheel{window_event::LineDelta{x, y}});
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: touch(e.tfinger, out); break;
      default: break;
    }
  }

 private:
  void window(const SDL_WindowEvent& w, std::vector<Event>& out) {
    const WindowId id{w.windowID};
    switch (w.event) {
      case SDL_WINDOWEVENT_CLOSE: push_window(out, id, window_event::CloseRequested{}); break;
      // SDL sends this for changes made by the program as well as by the user. Its data is in
      // screen coordinates, so the drawable is asked for its pixels; if the window no longer
      // exists, the size goes out as 0x0.
      case SDL_WINDOWEVENT_SIZE_CHANGED: {
        int pw = 0, ph = 0;
        if (SDL_Window* native = SDL_GetWindowFromID(w.windowID)) SDL_GL_GetDrawableSize(native, &pw, &ph);
        push_window(out, id, window_event::Resized{static_cast<uint32_t>(std::max(pw, 0)),
                                                            static_cast<uint32_t>(std::max(ph, 0))});
        break;
      }
      case SDL_WINDOWEVENT_MOVED: push_window(out, id, window_event::Moved{w.data1, w.data2}); break;
      case SDL_WINDOWEVENT_FOCUS_GAINED: push_window(out, id, window_event::Focused{true}); break;
      case SDL_WINDOWEVENT_FOCUS_LOST: push_window(out, id, window_event::Focused{false}); break;
      case SDL_WINDOWEVENT_ENTER: push_window(out, id, window_event::CursorEntered{}); break;
      case SDL_WINDOWEVENT_LEAVE: push_window(out, id, window_event::CursorLeft{}); break;
      default: break;
    }
  }

  // SDL reports modifiers with every key; a change goes out once, after the key.
  void modifiers(uint32_t window, uint16_t mod, std::vector<Event>& out) {
    // The left and right keys of a modifier count as one. Pressing Shift gives the key event, then
    // a change with shift set; its key repeats give no further change.
    window_event::ModifiersChanged now{(mod & KMOD_ALT) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0,
                                       (mod & KMOD_GUI) != 0};
    if (now.alt == last_.alt && now.shift == last_.shift && now.control == last_.control &&
        now.super_key == last_.super_key)
      return;
    last_ = now;
    push_window(out, WindowId{window}, now);
  }

  // A touch without a window goes to the oldest one and is dropped when there is none, unlike a
  // quit, which is still sent with id 0.
  void touch(const SDL_TouchFingerEvent& f, std::vector<Event>& out) {
    auto id = f.windowID != 0 ? std::optional<WindowId>(WindowId{f.windowID}) : main_window(loop_);
    if (!id) return;
    window_event::Touch t;
    t.phase = f.type == SDL_FINGERDOWN ? ui::TouchPhase::Started
              : f.type == SDL_FINGERUP ? ui::TouchPhase::Ended
                                       : ui::TouchPhase::Moved;
    int w = 0, h = 0;
    if (SDL_Window* native = SDL_GetWindowFromID(id->value)) SDL_GL_GetDrawableSize(native, &w, &h);
    // SDL gives finger positions as a fraction of the window: 0.25 across a drawable 1920 wide is
    // pixel 480.
    t.x = double(f.x) * w;
    t.y = double(f.y) * h;
    t.force = ui::Force(double(f.pressure));
    t.id = static_cast<uint64_t>(f.fingerId);
    push_window(out, *id, std::move(t));
  }

  const platform_detail::LoopShared& loop_;
  // Starts with all modifiers up, so one already held when the run begins is reported with the
  // first key event.
  window_event::ModifiersChanged last_;
};

// Events that make or take down the graphics context; between two updates they wait.
bool changes_graphics_context(const SDL_Event& e) {
  return e.type == SDL_APP_WILLENTERBACKGROUND || e.type == SDL_APP_DIDENTERFOREGROUND;
}

// How long a wait sleeps before it looks for a termination request that a signal could not
// wake it for (SDL goes back to sleep when the signal brought no event).
constexpr int WAIT_SLICE_MS = 100;

}  // namespace

Result<void, std::string> EventLoop::run(Handler handler) && {
  ActiveEventLoop active(shared_);
  Translator translator(*shared_);
  // Outlives a single dispatch: it keeps events held back by a pump, and the one that ended a
  // wait, ahead of whatever is polled later.
  std::deque<SDL_Event> pending;
  // Set for the whole of a dispatch, so pump_events() called by a handler in there does nothing
  // instead of nesting. Redraw and about-to-wait are delivered outside it, and a handler may pump
  // from those.
  bool dispatching = false;

  auto deliver = [&](const Event& event) { handler(event, active); };
  // Hands the waiting events to the handler. Between updates (`between_updates`) it stops before
  // one that changes the graphics context, which is left for the loop's own turn.
  auto dispatch = [&](bool between_updates) {
    dispatching = true;
    if (const int signal = take_termination_signal()) deliver(TerminationRequested{signal});
    // SDL's queue is emptied before the first event is handled, so a key-down can see the text
    // event behind it, even when the key-down itself came from the wait.
    SDL_Event e;
    while (SDL_PollEvent(&e)) pending.push_back(e);
    while (!pending.empty()) {
      // Stops rather than skips: the events behind the held one stay too, which keeps their order.
      if (between_updates && changes_graphics_context(pending.front())) break;
      SDL_Event current = pending.front();
      pending.pop_front();
      // A key's text arrives as the event after its key-down.
      std::string text;
      // Key-down followed by text "a" becomes one KeyboardInput with text "a". Text with no
      // key-down right before it reaches the translator and yields nothing.
      if (current.type == SDL_KEYDOWN && !pending.empty() && pending.front().type == SDL_TEXTINPUT) {
        text = pending.front().text.text;
        pending.pop_front();
      }
      // An exposed window joins the redraw requests instead of going to the handler directly, so
      // it merges with the window's own request. Windows not attached to this loop are ignored.
      if (current.type == SDL_WINDOWEVENT && current.window.event == SDL_WINDOWEVENT_EXPOSED) {
        SDL_Window* native = SDL_GetWindowFromID(current.window.windowID);
        if (native && std::find(shared_->windows.begin(), shared_->windows.end(), current.window.windowID) !=
                          shared_->windows.end())
          if (std::find(shared_->redraw_requests.begin(), shared_->redraw_requests.end(),
                        current.window.windowID) == shared_->redraw_requests.end())
            shared_->redraw_requests.push_back(current.window.windowID);
        continue;
      }
      std::vector<Event> events;
      translator.translate(current, std::move(text), events);
      for (const Event& event : events) deliver(event);
    }
    dispatching = false;
  };
  // The function refers to locals of run(), so it must not stay in the shared state after the
  // return; finish() clears it.
  shared_->pump_events = [&] {
    if (!dispatching) dispatch(true);
  };
  // Used on both ways out. Pumping is switched off first, so no event can follow LoopExiting, and
  // the handler is dropped last, with everything it captured.
  auto finish = [&]() {
    shared_->pump_events = nullptr;
    deliver(LoopExiting{});
    handler = nullptr;
  };

  deliver(Resumed{});
  while (!shared_->exit_requested) {
    dispatch(false);
    // Redraws asked for before this point; one asked for while drawing waits for the next turn.
    std::vector<uint32_t> redraws = std::exchange(shared_->redraw_requests, {});
    // A window may have closed since it asked, or in the handler of an earlier redraw in this very
    // loop, so each id is looked up again just before delivery.
    for (uint32_t id : redraws)
      if (std::find(shared_->windows.begin(), shared_->windows.end(), id) != shared_->windows.end())
        deliver(WindowEvent{WindowId{id}, window_event::RedrawRequested{}});
    deliver(AboutToWait{});
    // An exit asked for during this turn must end the loop before the wait, which could otherwise
    // sleep until some event came.
    if (shared_->exit_requested) break;
    if (shared_->control_flow == ControlFlow::Wait && shared_->redraw_requests.empty()) {
      SDL_Event e;
      // Waits in slices, so a signal that did not wake SDL is noticed after about 100 ms at the
      // latest.
      while (!termination_pending()) {
        if (SDL_WaitEventTimeout(&e, WAIT_SLICE_MS)) {
          pending.push_back(e);
          break;
        }
        // The wait returns 0 for a timeout and for an error alike. An event subsystem that is no
        // longer running could never wake the loop, so that ends the run with an error.
        if (SDL_WasInit(SDL_INIT_EVENTS) == 0) {
          // Copied before finish(), because the handler runs once more there and its SDL calls
          // could overwrite the message.
          std::string error = SDL_GetError();
          finish();
          return Err{std::move(error)};
        }
      }
    }
  }
  finish();
  return {};
}

}  // namespace tesmo
