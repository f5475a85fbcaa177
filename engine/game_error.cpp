/*
 * Builds the errors of hooks, turns them into text and holds them in a bounded queue. An error's
 * constructor looks at one process-wide flag and, when it is set, stores the call stack as text,
 * which display_text later adds to the text of whichever kind the error holds. Failed results
 * enter the queue at the back and pop_newest takes from that same end, while overflow removes from
 * the front.
 */
#include "engine/game_error.hpp"

#include <execinfo.h>

#include <atomic>
#include <cstdlib>

#include "core/log.hpp"

namespace tesmo {

namespace {

// Atomic so that one thread can switch capture while another builds an error; relaxed order is
// enough because no other data is published through it.
std::atomic<bool> g_capture{false};

std::string capture_backtrace() {
  void* frames[64];
  // Records at most 64 frames; a deeper stack loses its outermost callers.
  int count = backtrace(frames, 64);
  // The array and its strings are one block, so the single free below releases them all. On
  // failure the result is null and each frame prints as "?".
  char** symbols = backtrace_symbols(frames, count);
  std::string out;
  // The first two frames are this function and the error's constructor.
  for (int i = 2; i < count; ++i) {
    out += std::to_string(i - 2) + ": ";
    out += symbols ? symbols[i] : "?";
    if (i + 1 < count) out += '\n';
  }
  std::free(symbols);
  return out;
}

}  // namespace

void enable_backtrace_capture(bool enabled) { g_capture.store(enabled, std::memory_order_relaxed); }
bool backtrace_capture_enabled() { return g_capture.load(std::memory_order_relaxed); }

// The flag is read once here, so switching capture on later adds no backtrace to existing errors.
GameError::GameError(Kind kind) : kind_(std::move(kind)) {
  if (backtrace_capture_enabled()) backtrace_ = capture_backtrace();
}

GameError GameError::no_node_with_id(std::string_view id) {
  return GameError(LookupError{"There's no scene node with " + std::string(id) + " id!"});
}
GameError GameError::no_script(std::string_view script, std::string_view node) {
  return GameError(LookupError{"There's no script " + std::string(script) + " on the scene node " + std::string(node)});
}
GameError GameError::no_script_component(std::string_view component, std::string_view node) {
  return GameError(LookupError{"There's no script component " + std::string(component) + " on the scene node " +
                               std::string(node)});
}

std::string GameError::kind_text() const {
  struct Text {
    std::string operator()(const FrameworkError& e) const { return e.message(); }
    std::string operator()(const PoolError& e) const { return e.message(); }
    std::string operator()(const AnyError& e) const { return e.text; }
    std::string operator()(const VisitError& e) const { return e.to_string(); }
    std::string operator()(const LoadError& e) const { return e.display_text(); }
    std::string operator()(const DynTypeError& e) const { return e.to_string(); }
    std::string operator()(const std::string& e) const { return e; }
    std::string operator()(const LookupError& e) const {
      if (const auto* pool = std::get_if<PoolError>(&e.error)) return pool->message();
      return std::get<std::string>(e.error);
    }
  };
  // A kind added to the variant needs its overload in Text as well.
  return std::visit(Text{}, kind_);
}

std::string GameError::display_text() const {
  std::string out = kind_text();
  if (backtrace_) {
    out += "\nBacktrace:\n";
    out += *backtrace_;
  } else {
    out += "\nBacktrace is unavailable, call `enable_backtrace_capture(true)` to enable backtrace capture. "
           "Keep in mind that it may be very slow!";
  }
  return out;
}

void GameErrorQueue::push(GameErrorRecord record) {
  // The oldest record leaves before the new one enters, so the size stays at or below the limit.
  // warned_ keeps the log to one warning until pop_newest takes the last record.
  if (records_.size() >= MAX_RECORDS) {
    if (!warned_)
      Log::warn("More than " + std::to_string(MAX_RECORDS) +
                " hook errors are waiting to be handled; the oldest are dropped.");
    warned_ = true;
    records_.pop_front();
  }
  records_.push_back(std::move(record));
}

void GameErrorQueue::push_hook_result(HookResult result, GameErrorSource source) {
  if (result.is_err()) push(GameErrorRecord{std::move(result).error(), source});
}

std::optional<GameErrorRecord> GameErrorQueue::pop_newest() {
  if (records_.empty()) return std::nullopt;
  GameErrorRecord record = std::move(records_.back());
  records_.pop_back();
  if (records_.empty()) warned_ = false;
  return record;
}

}  // namespace tesmo
