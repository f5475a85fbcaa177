// NodeKind<Kind>: the CRTP helper every node kind derives from. It supplies what is the same for
// every kind: type identity, the any views, the debug text and the reflection plumbing (through
// the kind's own table), the copy (through the kind's copy constructor), the component query for
// the kind's own type, the kind UUID (Kind::KIND_UUID) and the Base view (the member `base`).
//
// A kind declares, in its class, `static constexpr Uuid KIND_UUID` and, for the node-type
// registry, `static constexpr std::string_view KIND_GROUP` (empty for none); beside its class:
//   template <> struct TypePath<Kind> { static constexpr std::string_view value = "..."; };
//   extern template const TypeInfo& reflect_info<Kind>();
// and in its .cpp describes itself (TESMO_DESCRIBE), names the node box among its derived types
// (TESMO_NODE_KIND_DERIVED_TYPES, so handles of the kind are node handles to the handle
// remapping of copies) and instantiates its table with TESMO_REFLECT(Kind). A kind
// that keeps its Base elsewhere (the lights, in their BaseLight) overrides base() and base_mut();
// one with further components overrides find_component(_mut) and calls NodeKind's for the rest.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <type_traits>

#include "core/fatal.hpp"
#include "scene/graph/node_interface.hpp"
#include "scene/kind_variant.hpp"

namespace tesmo {

namespace node_kind_detail {
// Whether the kind inherits an operation from NodeInterface unchanged: the address of an operation
// a kind (or a class between it and the interface) overrides has that class's type. A name the
// kind also uses otherwise (an overload) counts as overridden.
template <class Kind>
concept DefaultUpdate = requires { &Kind::update; } &&
                        std::is_same_v<decltype(&Kind::update), void (NodeInterface::*)(NodeUpdateContext&)>;
template <class Kind>
concept DefaultStillAlive = requires { &Kind::still_alive; } &&
                            std::is_same_v<decltype(&Kind::still_alive), bool (NodeInterface::*)() const>;
template <class Kind>
concept DefaultSync = requires { &Kind::sync_with_backend; } &&
                      std::is_same_v<decltype(&Kind::sync_with_backend),
                                     void (NodeInterface::*)(Handle<Node>, BackendSyncContext&)>;
template <class Kind>
concept DefaultWorldTransform =
    requires { &Kind::notify_world_transform; } &&
    std::is_same_v<decltype(&Kind::notify_world_transform),
                   void (NodeInterface::*)(const Matrix4&, BackendSyncContext&)>;
template <class Kind>
concept DefaultLocalTransform = requires { &Kind::notify_local_transform; } &&
                                std::is_same_v<decltype(&Kind::notify_local_transform),
                                               void (NodeInterface::*)(BackendSyncContext&)>;
}  // namespace node_kind_detail

template <class Kind>
class NodeKind : public NodeInterface {
 public:
  bool frame_quiet() const final {
    return node_kind_detail::DefaultUpdate<Kind> && node_kind_detail::DefaultStillAlive<Kind> &&
           node_kind_detail::DefaultSync<Kind>;
  }
  bool update_quiet() const final {
    return node_kind_detail::DefaultUpdate<Kind> && node_kind_detail::DefaultStillAlive<Kind>;
  }
  bool ignores_world_transform() const final { return node_kind_detail::DefaultWorldTransform<Kind>; }
  bool ignores_local_transform() const final { return node_kind_detail::DefaultLocalTransform<Kind>; }

  TypeId type_id() const final { return type_id_of<Kind>(); }
  AnyRef view_as_any() const final { return AnyRef{self(), type_id_of<Kind>()}; }
  AnyMut view_as_any_mut() final { return AnyMut{self(), type_id_of<Kind>()}; }

  void format_debug(DebugFormatter& f) const final { reflect_info<Kind>().format_debug(self(), f); }

  const Base& base() const override {
    if constexpr (requires(const Kind& k) { k.base; }) {
      return self()->base;
    } else {
      fatal("a node kind without a member `base` must override base()");
    }
  }
  Base& base_mut() override {
    if constexpr (requires(Kind& k) { k.base; }) {
      return self()->base;
    } else {
      fatal("a node kind without a member `base` must override base_mut()");
    }
  }

  Node clone_node() const override { return Node(std::make_unique<Kind>(*self())); }

  ReflectCRef as_reflect() const final { return ReflectCRef{self(), &reflect_info<Kind>()}; }
  ReflectRef as_reflect_mut() final { return ReflectRef{self(), &reflect_info<Kind>()}; }

  const void* find_component(TypeId id) const override {
    return id == type_id_of<Kind>() ? self() : nullptr;
  }
  void* find_component_mut(TypeId id) override {
    return id == type_id_of<Kind>() ? self() : nullptr;
  }

  Uuid kind_uuid() const final { return Kind::KIND_UUID; }

 protected:
  NodeKind() = default;
  NodeKind(const NodeKind&) = default;
  NodeKind& operator=(const NodeKind&) = default;

 private:
  const Kind* self() const { return static_cast<const Kind*>(this); }
  Kind* self() { return static_cast<Kind*>(this); }
};

}  // namespace tesmo

#define TESMO_NODE_KIND_DERIVED_TYPES(KIND)                                          \
  template <>                                                                        \
  struct tesmo::DerivedTypes<KIND> {                                                 \
    static constexpr std::array<::tesmo::TypeId, 1> value = {::tesmo::type_id_of<::tesmo::Node>()}; \
  };
