// Resource handles. Every handle of one resource points at one shared block: a lock word and
// the ResourceHeader. Copying a handle adds a reference; the header goes with the last one.
// A handle is itself a future: awaiting it ends once the resource has left Pending.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "core/safelock.hpp"
#include "core/task/waker.hpp"
#include "resource/state.hpp"

namespace tesmo {

class Visitor;

struct ResourceBlock {
  explicit ResourceBlock(ResourceHeader h) : header(std::move(h)) {}
  RawMutex mutex;
  ResourceHeader header;
};

// Keeps the header locked while it lives.
class [[nodiscard]] HeaderGuard {
 public:
  explicit HeaderGuard(ResourceBlock& block);  // waits with the lock timeout
  HeaderGuard(HeaderGuard&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  HeaderGuard& operator=(HeaderGuard&&) = delete;
  ~HeaderGuard() {
    if (block_) block_->mutex.unlock();
  }
  // One attempt without waiting.
  static std::optional<HeaderGuard> try_lock(ResourceBlock& block);

  ResourceHeader& operator*() const { return block_->header; }
  ResourceHeader* operator->() const { return &block_->header; }

 private:
  struct Adopt {};
  HeaderGuard(ResourceBlock& block, Adopt) : block_(&block) {}
  ResourceBlock* block_;
};

class UntypedResource {
  friend class UntypedResourceInfo;  // reflects the block itself as the field "0"

 public:
  // A default resource: Embedded, LoadError "Default resource state of unknown type.".
  UntypedResource();
  static UntypedResource from_header(ResourceHeader header);
  static UntypedResource new_load_error(ResourceKind kind, std::string path, LoadError error);
  static UntypedResource new_embedded(std::unique_ptr<ResourceData> data);
  static UntypedResource new_pending(Uuid uuid, ResourceKind kind);
  static UntypedResource new_ok(Uuid uuid, ResourceKind kind, std::unique_ptr<ResourceData> data);

  HeaderGuard lock() const { return HeaderGuard(*block_); }
  Uuid resource_uuid() const;
  ResourceKind kind() const;
  // The data's type uuid when Ok.
  std::optional<Uuid> type_uuid() const;
  bool is_ok() const;
  bool is_loading() const;
  // Pending with no waiters; wakes nobody.
  void make_pending() const;
  void commit_ok(std::unique_ptr<ResourceData> data) const;
  void commit_error(std::string path, LoadError error) const;
  void commit_error(std::string path, std::string message) const {
    commit_error(std::move(path), LoadError::message(std::move(message)));
  }

  // Awaiting: a new handle of the same resource when Ok, else its LoadError.
  std::optional<Result<UntypedResource, LoadError>> poll(Context& cx) const;

  // The header's display form, or "locked" when the lock is held (also by this thread).
  std::string display_text() const;
  std::string debug_text() const { return "UntypedResource(" + display_text() + ")"; }

  // The stored form of a handle: Part of every value that refers to resources.
  VisitResult visit(std::string_view name, Visitor& visitor);
  VisitResult visit_with_type_uuid(std::string_view name, std::optional<Uuid> expected,
                                   Visitor& visitor);

  const std::shared_ptr<ResourceBlock>& block() const { return block_; }
  long use_count() const { return block_.use_count(); }
  bool operator==(const UntypedResource& other) const { return block_ == other.block_; }

 private:
  explicit UntypedResource(std::shared_ptr<ResourceBlock> block) : block_(std::move(block)) {}
  VisitResult visit_shared_header(Visitor& visitor);
  std::shared_ptr<ResourceBlock> block_;
};

// The type name under which a resource block is listed among a visitor's shared objects.
inline constexpr std::string_view RESOURCE_BLOCK_TYPE_NAME =
    "tesmo_resource::untyped::ResourceHeaderBlock";

}  // namespace tesmo

template <>
struct std::hash<tesmo::UntypedResource> {
  size_t operator()(const tesmo::UntypedResource& r) const noexcept {
    return std::hash<const void*>()(r.block().get());
  }
};
