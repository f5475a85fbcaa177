// The header of a resource and the small state machine inside it: Unloaded, Pending (with the
// tasks that wait), LoadError (path and error) or Ok (the data).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/task/waker.hpp"
#include "core/uuid.hpp"
#include "resource/data.hpp"

namespace tesmo {

class DebugFormatter;

enum class ResourceKind : uint8_t { Embedded = 0, External = 1 };

// What a failed load carries: anything with a debug and a display text.
class ResourceErrorObject {
 public:
  virtual ~ResourceErrorObject() = default;
  virtual std::string debug_text() const = 0;
  virtual std::string display_text() const = 0;
};

// An optional shared error object; copies share it.
class LoadError {
 public:
  LoadError() = default;
  explicit LoadError(std::shared_ptr<const ResourceErrorObject> error) : error_(std::move(error)) {}
  // An owned message: displays as the text, debugs as the quoted text.
  static LoadError message(std::string text);

  bool is_empty() const { return error_ == nullptr; }
  const ResourceErrorObject* object() const { return error_.get(); }
  std::string display_text() const;  // "None" when empty
  std::string debug_text() const;    // LoadError(None), LoadError(Some(...))

 private:
  std::shared_ptr<const ResourceErrorObject> error_;
};

inline constexpr std::string_view DEFAULT_RESOURCE_ERROR = "Default resource state of unknown type.";

class WakersList {
 public:
  WakersList() = default;
  WakersList(WakersList&& other) noexcept = default;
  WakersList& operator=(WakersList&& other) noexcept;
  // No copies: a copied list would hold waiters that no commit ever wakes, and releasing it
  // would be a broken invariant. A copy of a waiting state waits for nobody (ResourceState::clone).
  WakersList(const WakersList&) = delete;
  // Releasing a list that still holds waiters without a commit would leave them asleep.
  ~WakersList();

  // Keeps one waker per task, however often it polls.
  void add(const Waker& waker);
  size_t size() const { return wakers_.size(); }
  bool empty() const { return wakers_.empty(); }
  std::vector<Waker> take() { return std::exchange(wakers_, {}); }
  std::string debug_text() const;

 private:
  std::vector<Waker> wakers_;
};

struct StateUnloaded {};
struct StatePending {
  WakersList wakers;
};
struct StateLoadError {
  std::string path;
  LoadError error;
};
struct StateOk {
  std::unique_ptr<ResourceData> data;
};

class ResourceState {
 public:
  using Variant = std::variant<StateUnloaded, StatePending, StateLoadError, StateOk>;

  ResourceState() = default;
  ResourceState(Variant v) : v_(std::move(v)) {}
  static ResourceState pending() { return ResourceState(StatePending{}); }
  static ResourceState load_error(std::string path, LoadError error) {
    return ResourceState(StateLoadError{std::move(path), std::move(error)});
  }
  static ResourceState ok(std::unique_ptr<ResourceData> data) {
    return ResourceState(StateOk{std::move(data)});
  }

  bool is_unloaded() const { return v_.index() == 0; }
  bool is_pending() const { return v_.index() == 1; }
  bool is_load_error() const { return v_.index() == 2; }
  bool is_ok() const { return v_.index() == 3; }
  size_t index() const { return v_.index(); }
  Variant& variant() { return v_; }
  const Variant& variant() const { return v_; }
  ResourceData* data() const { return is_ok() ? std::get<3>(v_).data.get() : nullptr; }

  // Replaces the state and wakes every task that waited on the old one, first waiter first.
  // A Pending state is never committed.
  void commit(ResourceState next);
  // Replaces the state without waking: only for a state that has no waiters.
  void replace_quietly(ResourceState next);

  // Unloaded, Pending (with no waiters: the tasks wait on the original, which wakes them),
  // LoadError (error shared), Ok (a boxed copy of the data, or a LoadError when the data cannot
  // be copied).
  ResourceState clone() const;
  // Swaps in `next` like a commit: whoever waited on the old state is woken to look again, so a
  // replaced Pending state never strands its waiters. For replacements made by tools.
  ResourceState replace_waking(ResourceState next);

  std::string debug_text() const;
  std::string display_text() const;
  std::string short_text() const;  // the header's display form of the state

 private:
  Variant v_;
};

struct ResourceHeader {
  Uuid uuid;
  ResourceKind kind = ResourceKind::Embedded;
  ResourceState state;

  // A new version-4 uuid, Embedded, LoadError with no path and the default error text.
  static ResourceHeader make_default();

  std::string display_text() const;  // uuid:Embed|Extern:state
  std::string debug_text() const;
  // uuid and kind copied, the state by ResourceState::clone.
  ResourceHeader clone() const { return ResourceHeader{uuid, kind, state.clone()}; }
};

std::string_view resource_kind_name(ResourceKind kind);

// Debug forms. A state prints as one line (its error in the compact form) in every rendering.
void debug_form(DebugFormatter& f, const LoadError& error);
void debug_form(DebugFormatter& f, const WakersList& wakers);
void debug_form(DebugFormatter& f, const ResourceState& state);
void debug_form(DebugFormatter& f, const ResourceHeader& header);

}  // namespace tesmo
