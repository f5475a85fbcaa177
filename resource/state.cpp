/*
 * Carries out the state changes of a resource and renders states, errors and headers as text.
 * Waiting tasks must be taken out of a Pending state before it is overwritten, because a
 * WakersList that is destroyed or assigned over while it holds waiters is fatal. Two of the
 * replacing methods do this and wake the tasks afterwards, while the quiet one refuses to run if
 * there are waiters. The text forms build on each other: a header's display text uses the state's
 * short form, and its debug text nests the state's one-line form.
 */
#include "resource/state.hpp"

#include "core/fatal.hpp"
#include "core/reflect/debug.hpp"
#include "resource/path.hpp"

namespace tesmo {

namespace {
class MessageError final : public ResourceErrorObject {
 public:
  explicit MessageError(std::string text) : text_(std::move(text)) {}
  std::string debug_text() const override { return path_quoted(text_); }
  std::string display_text() const override { return text_; }

 private:
  std::string text_;
};
}  // namespace

LoadError LoadError::message(std::string text) {
  return LoadError(std::make_shared<MessageError>(std::move(text)));
}

std::string LoadError::display_text() const { return error_ ? error_->display_text() : "None"; }

std::string LoadError::debug_text() const {
  return render_debug([&](DebugFormatter& f) { debug_form(f, *this); });
}

void debug_form(DebugFormatter& f, const LoadError& error) {
  DebugTuple(f, "LoadError")
      .value([&](DebugFormatter& g) {
        const ResourceErrorObject* object = error.object();
        if (!object) return g.write("None");
        DebugTuple(g, "Some").value([&](DebugFormatter& h) { h.write(object->debug_text()); }).finish();
      })
      .finish();
}

// Only an empty list may be assigned over, or its waiters would be lost. The source is cleared
// explicitly because its destructor makes the same check.
WakersList& WakersList::operator=(WakersList&& other) noexcept {
  if (!wakers_.empty()) fatal("assertion failed: wakers.is_empty()");
  wakers_ = std::move(other.wakers_);
  other.wakers_.clear();
  return *this;
}

WakersList::~WakersList() {
  if (!wakers_.empty()) fatal("assertion failed: wakers.is_empty()");
}

void WakersList::add(const Waker& waker) {
  // A task that polls three times before the load ends is kept once and so woken once; the first
  // waker stays and keeps its place in the order.
  for (const Waker& w : wakers_)
    if (w.will_wake(waker)) return;
  wakers_.push_back(waker);
}

std::string WakersList::debug_text() const {
  return render_debug([&](DebugFormatter& f) { debug_form(f, *this); });
}

void debug_form(DebugFormatter& f, const WakersList& wakers) {
  DebugTuple(f, "WakersList")
      .value([&](DebugFormatter& g) {
        DebugList list(g);
        for (size_t i = 0; i < wakers.size(); ++i) list.item([](DebugFormatter& h) { h.write("Waker"); });
        list.finish();
      })
      .finish();
}

void ResourceState::commit(ResourceState next) {
  if (next.is_pending()) fatal("assertion failed: !matches!(state, ResourceState::Pending { .. })");
  std::vector<Waker> wakers;
  // Emptying the list first lets the assignment below drop the old Pending state without the fatal
  // check.
  if (is_pending()) wakers = std::get<1>(v_).wakers.take();
  v_ = std::move(next.v_);
  // Woken last, so a task that looks at once finds the new state and not Pending.
  for (Waker& w : wakers) std::move(w).wake();
}

void ResourceState::replace_quietly(ResourceState next) {
  if (is_pending() && !std::get<1>(v_).wakers.empty()) fatal("assertion failed: wakers.is_empty()");
  v_ = std::move(next.v_);
}

// Unlike commit, this accepts a Pending `next`, whose own waiters move in with it. The old state
// goes back to the caller; if it was Pending, its list is already empty.
ResourceState ResourceState::replace_waking(ResourceState next) {
  std::vector<Waker> wakers;
  if (is_pending()) wakers = std::get<1>(v_).wakers.take();
  ResourceState previous(std::exchange(v_, std::move(next.v_)));
  for (Waker& w : wakers) std::move(w).wake();
  return previous;
}

ResourceState ResourceState::clone() const {
  switch (v_.index()) {
    case 0: return ResourceState(StateUnloaded{});
    // A fresh Pending state, since the waiters stay registered with the original alone.
    case 1: return pending();
    case 2: return ResourceState(std::get<2>(v_));
    default: {
      std::unique_ptr<ResourceData> copy = std::get<3>(v_).data->try_clone_box();
      // A null copy means the data cannot be duplicated. The clone then reports that as its error,
      // and the original stays Ok.
      if (!copy) return load_error({}, LoadError::message("Resource data cannot be cloned."));
      return ok(std::move(copy));
    }
  }
}

std::string ResourceState::debug_text() const {
  switch (v_.index()) {
    case 0: return "Unloaded";
    case 1: return "Pending";
    case 2: {
      const auto& e = std::get<2>(v_);
      // The word appears twice, since the error's own debug form starts with it too: an empty
      // error gives "LoadError LoadError(None): " and then the quoted path.
      return "LoadError " + e.error.debug_text() + ": " + path_quoted(e.path);
    }
    default: return "Ok";
  }
}

std::string ResourceState::display_text() const {
  switch (v_.index()) {
    case 0: return "Unloaded";
    case 1: return "Pending";
    case 2: {
      const auto& e = std::get<2>(v_);
      if (e.path.empty()) return e.error.display_text() + " (for unknown path)";
      return e.error.display_text() + " (for " + path_quoted(e.path) + ")";
    }
    default: return "Ok";
  }
}

// Differs from display_text only for a load error: the path comes first and is quoted even when
// empty, with no "unknown path" wording.
std::string ResourceState::short_text() const {
  if (is_load_error()) {
    const auto& e = std::get<2>(v_);
    return "Error(" + path_quoted(e.path) + ", " + e.error.display_text() + ")";
  }
  return display_text();
}

ResourceHeader ResourceHeader::make_default() {
  return ResourceHeader{Uuid::new_v4(), ResourceKind::Embedded,
                        ResourceState::load_error({}, LoadError::message(std::string(DEFAULT_RESOURCE_ERROR)))};
}

std::string_view resource_kind_name(ResourceKind kind) {
  return kind == ResourceKind::Embedded ? "Embedded" : "External";
}

std::string ResourceHeader::display_text() const {
  return uuid.to_string() + (kind == ResourceKind::Embedded ? ":Embed:" : ":Extern:") +
         state.short_text();
}

std::string ResourceHeader::debug_text() const {
  return render_debug([&](DebugFormatter& f) { debug_form(f, *this); });
}

void debug_form(DebugFormatter& f, const ResourceState& state) { f.write(state.debug_text()); }

void debug_form(DebugFormatter& f, const ResourceHeader& header) {
  DebugRecord(f, "ResourceHeader")
      .field("uuid", [&](DebugFormatter& g) { g.write(header.uuid.to_string()); })
      .field("kind", [&](DebugFormatter& g) { g.write(resource_kind_name(header.kind)); })
      .field("state", [&](DebugFormatter& g) { debug_form(g, header.state); })
      .finish();
}

}  // namespace tesmo
