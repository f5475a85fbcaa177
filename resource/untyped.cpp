/*
 * Builds resource handles in their various starting states and gives locked access to the header
 * that the copies of a handle share. The constructing functions each make a new block, while
 * queries, commits and polling lock the existing one. A waiting task leaves its waker in the
 * pending state through poll, and a later commit replaces that state.
 */
#include "resource/untyped.hpp"

#include "core/fatal.hpp"

namespace tesmo {

HeaderGuard::HeaderGuard(ResourceBlock& block) : block_(&block) {
  if (!block.mutex.try_lock()) lock_detail::lock_slow(block.mutex, lock_timeout());
}

std::optional<HeaderGuard> HeaderGuard::try_lock(ResourceBlock& block) {
  if (!block.mutex.try_lock()) return std::nullopt;
  // The attempt above already took the mutex, so Adopt skips locking and passes on only the duty
  // to unlock. The public constructor would wait for a lock its own thread holds.
  return HeaderGuard(block, Adopt{});
}

UntypedResource::UntypedResource()
    : block_(std::make_shared<ResourceBlock>(ResourceHeader::make_default())) {}

UntypedResource UntypedResource::from_header(ResourceHeader header) {
  return UntypedResource(std::make_shared<ResourceBlock>(std::move(header)));
}

UntypedResource UntypedResource::new_load_error(ResourceKind kind, std::string path, LoadError error) {
  return from_header(
      ResourceHeader{Uuid::new_v4(), kind, ResourceState::load_error(std::move(path), std::move(error))});
}

UntypedResource UntypedResource::new_embedded(std::unique_ptr<ResourceData> data) {
  return new_ok(Uuid::new_v4(), ResourceKind::Embedded, std::move(data));
}

UntypedResource UntypedResource::new_pending(Uuid uuid, ResourceKind kind) {
  return from_header(ResourceHeader{uuid, kind, ResourceState::pending()});
}

UntypedResource UntypedResource::new_ok(Uuid uuid, ResourceKind kind,
                                        std::unique_ptr<ResourceData> data) {
  return from_header(ResourceHeader{uuid, kind, ResourceState::ok(std::move(data))});
}

Uuid UntypedResource::resource_uuid() const { return lock()->uuid; }
ResourceKind UntypedResource::kind() const { return lock()->kind; }

std::optional<Uuid> UntypedResource::type_uuid() const {
  // The guard is named so that the lock outlasts the statement: the data pointer is still used
  // after it is fetched.
  HeaderGuard h = lock();
  if (ResourceData* d = h->state.data()) return d->type_uuid();
  return std::nullopt;
}

bool UntypedResource::is_ok() const { return lock()->state.is_ok(); }
bool UntypedResource::is_loading() const { return lock()->state.is_pending(); }

void UntypedResource::make_pending() const { lock()->state.replace_quietly(ResourceState::pending()); }

void UntypedResource::commit_ok(std::unique_ptr<ResourceData> data) const {
  lock()->state.commit(ResourceState::ok(std::move(data)));
}

void UntypedResource::commit_error(std::string path, LoadError error) const {
  lock()->state.commit(ResourceState::load_error(std::move(path), std::move(error)));
}

std::optional<Result<UntypedResource, LoadError>> UntypedResource::poll(Context& cx) const {
  // One lock covers both the state check and the adding of the waker. A commit on another thread
  // therefore can't fall between them and leave this task waiting unwoken.
  HeaderGuard h = lock();
  auto& v = h->state.variant();
  switch (v.index()) {
    case 0: return Result<UntypedResource, LoadError>(Err{LoadError::message("Unloaded resource is not loading")});
    case 1:
      std::get<1>(v).wakers.add(cx.waker);
      return std::nullopt;
    case 2: return Result<UntypedResource, LoadError>(Err{std::get<2>(v).error});
    default: return Result<UntypedResource, LoadError>(*this);
  }
}

std::string UntypedResource::display_text() const {
  std::optional<HeaderGuard> h = HeaderGuard::try_lock(*block_);
  if (!h) return "locked";
  return (*h)->display_text();
}

}  // namespace tesmo
