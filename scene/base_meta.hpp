// Descriptions of the Base and the value types it holds, for the scene's .cpp files that reflect,
// visit or print them. Private to scene/.
#pragma once

#include "core/bit_mask_meta.hpp"
#include "core/reflect/describe.hpp"
#include "core/reflect/handle_reflect.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/std_paths.hpp"
#include "resource/resource_reflect.hpp"
#include "scene/base.hpp"
#include "scene/graph/node_interface.hpp"

// The enumerators are paired with their text by hand, so a kind added to NodeChangeKind needs its
// own pair in this list as well.
TESMO_DESCRIBE_ENUM(tesmo::NodeChangeKind, "tesmo_impl::scene::base::NodeChangeKind", "tesmo-impl",
                    {tesmo::NodeChangeKind::TransformChanged, "TransformChanged"},
                    {tesmo::NodeChangeKind::VisibilityChanged, "VisibilityChanged"},
                    {tesmo::NodeChangeKind::EnabledFlagChanged, "EnabledFlagChanged"})

TESMO_DESCRIBE(tesmo::SceneNodeId, "tesmo_impl::scene::base::SceneNodeId", "tesmo-impl",
               " Unique id of a node, that could be used as a reliable \"index\" of the node. This "
               "id is mostly useful for network games.",
               TESMO_FIELD(id, .name = "0"))

TESMO_DESCRIBE(tesmo::LevelOfDetail, "tesmo_impl::scene::base::LevelOfDetail", "tesmo-impl",
               " Level of detail is a collection of objects for given normalized distance range. "
               "Objects will be rendered **only** if they're in specified range. Normalized distance "
               "is a distance in (0; 1) range where 0 - closest to camera, 1 - farthest. Real "
               "distance can be obtained by multiplying normalized distance with z_far of current "
               "projection matrix.",
               TESMO_FIELD(begin, .description = " Beginning of the range in which the level will be "
                                                 "visible. It is expressed in normalized coordinates: "
                                                 "where 0.0 - closest to camera, 1.0 - farthest from "
                                                 "camera."),
               TESMO_FIELD(end, .description = " End of the range in which the level will be visible. "
                                               "It is expressed in normalized coordinates: where 0.0 - "
                                               "closest to camera, 1.0 - farthest from camera."),
               TESMO_FIELD(objects, .description = " List of objects, where each object represents "
                                                   "level of detail of parent's LOD group."))

TESMO_DESCRIBE(tesmo::LodGroup, "tesmo_impl::scene::base::LodGroup", "tesmo-impl",
               " LOD (Level-Of-Detail) group is a set of cascades (levels), where each cascade takes "
               "specific distance range. Each cascade contains list of objects that should or "
               "shouldn't be rendered if distance satisfy cascade range. LOD may significantly "
               "improve performance if your scene contains lots of high poly objects and objects "
               "may be far away from camera. Distant objects in this case will be rendered with "
               "lower details freeing precious GPU resources for other useful tasks.\n\n Lod group "
               "must contain non-overlapping cascades, each cascade with its own set of objects "
               "that belongs to level of detail. Engine does not care if you create overlapping "
               "cascades, it is your responsibility to create non-overlapping cascades.",
               TESMO_FIELD(levels, .description = " Set of cascades."))

TESMO_DESCRIBE_VARIANT(tesmo::PropertyValue, "tesmo_impl::scene::base::PropertyValue", "tesmo-impl",
                       " A property value.", "NodeHandle", "Handle", "String", "I64", "U64", "I32",
                       "U32", "I16", "U16", "I8", "U8", "F32", "F64")

TESMO_DESCRIBE(tesmo::Property, "tesmo_impl::scene::base::Property", "tesmo-impl",
               " A custom property.",
               TESMO_FIELD(name, .description = " Name of the property."),
               TESMO_FIELD(value, .description = " A value of the property."))

TESMO_DESCRIBE(
    tesmo::Base, "tesmo_impl::scene::base::Base", "tesmo-impl",
    " Base scene graph node is a simplest possible node, it is used to build more complex ones using composition. "
    "It contains all fundamental properties for each scene graph nodes, like local and global transforms, name, "
    "lifetime, etc. Base node is a building block for all complex node hierarchies - it contains list of children "
    "and handle to parent node. Each node kind has it.\n\n"
    " # Example\n\n"
    " ```cpp\n Handle<Node> handle =\n     PivotBuilder(BaseBuilder()\n                      "
    ".with_name(\"MyPivot\")\n                      .with_local_transform(TransformBuilder()\n"
    "                                                .with_local_position(Vector3(1.0f, 2.0f, 3.0f))\n"
    "                                                .build()))\n         .build(scene.graph);\n"
    " ```",
    TESMO_FIELD(self_handle_, .hidden = true, .name = "self_handle"),
    TESMO_FIELD(script_message_sender_, .hidden = true, .name = "script_message_sender"),
    TESMO_FIELD(message_sender_, .hidden = true, .name = "message_sender"),
    TESMO_FIELD(name_, .name = "name"),
    TESMO_FIELD(local_transform_, .name = "local_transform"),
    TESMO_FIELD(visibility_, .name = "visibility"),
    TESMO_FIELD(enabled_, .name = "enabled"),
    TESMO_FIELD(render_mask_,
                .description = " Control whether this node should be rendered. A node should be "
                               "rendered only if its render mask shares some set bits in common "
                               "with the render mask of the camera.",
                .name = "render_mask"),
    TESMO_FIELD(lifetime_,
                .description = R"( Maximum amount of Some(time) that node will \"live\" or None if the node has unlimited lifetime.)",
                .name = "lifetime"),
    TESMO_FIELD(lod_group_, .name = "lod_group"),
    TESMO_FIELD(tag_, .name = "tag"),
    TESMO_FIELD(cast_shadows_, .name = "cast_shadows"),
    TESMO_FIELD(properties_,
                .description = " A set of custom properties that can hold almost any data. It can "
                               "be used to set additional properties to scene nodes.",
                .name = "properties"),
    TESMO_FIELD(frustum_culling_, .name = "frustum_culling"),
    TESMO_FIELD(is_resource_instance_root_,
                .description = " When `true` it means that this node is instance of `resource`. "
                               "More precisely - this node is root of whole descendant nodes "
                               "hierarchy which was instantiated from resource.",
                .read_only = true, .name = "is_resource_instance_root"),
    TESMO_FIELD(global_visibility_, .read_only = true, .name = "global_visibility"),
    TESMO_FIELD(parent_, .hidden = true, .name = "parent"),
    TESMO_FIELD(children_, .hidden = true, .name = "children"),
    TESMO_FIELD(global_transform_, .read_only = true, .name = "global_transform"),
    TESMO_FIELD(inv_bind_pose_transform_, .hidden = true, .name = "inv_bind_pose_transform"),
    TESMO_FIELD(resource_, .read_only = true, .name = "resource"),
    TESMO_FIELD(original_handle_in_resource_, .hidden = true, .name = "original_handle_in_resource"),
    TESMO_FIELD(instance_id_,
                .description = " Unique id of a node, that could be used as a reliable \"index\" of "
                               "the node. This id is mostly useful for network games. It is "
                               "randomized when a prefab is instantiated, so every instance of a "
                               "prefab has unique ids.",
                .name = "instance_id"),
    TESMO_FIELD(scripts_, .name = "scripts"),
    TESMO_FIELD(global_enabled_, .read_only = true, .name = "global_enabled"))

namespace tesmo {

// Both prefixes stop after the opening angle bracket. The specializations below add the path of T
// and then k_path_close, so a change to a prefix changes the path of every wrapper type built from
// it.
inline constexpr std::string_view k_tracked_property_prefix = "tesmo_impl::scene::base::TrackedProperty<";
inline constexpr std::string_view k_cell_prefix = "core::cell::Cell<";

// The path is made from the path of T, so the HasTypePath constraint turns away a wrapper around a
// type that has none. Wrappers nest: for TrackedProperty<Cell<bool>> the inner path is worked out
// first and set between this prefix and the closing part.
template <HasTypePath T>
struct TypePath<TrackedProperty<T>> {
  // Joined at compile time as a static constant, so asking for the path builds no string at run
  // time.
  static constexpr std::string_view value =
      Join<k_tracked_property_prefix, TypePath<T>::value, k_path_close>::value;
};
template <HasTypePath T>
struct TypePath<Cell<T>> {
  static constexpr std::string_view value = Join<k_cell_prefix, TypePath<T>::value, k_path_close>::value;
};

// "Sender { .. }"
template <class T>
void debug_form(DebugFormatter& f, const Sender<T>&) {
  // The sender itself is not read, which is why the parameter has no name. Printing therefore asks
  // nothing of T, and a message type without a debug form can still be sent by a printable owner.
  DebugRecord(f, "Sender").finish_non_exhaustive();
}

template <class T>
void debug_form(DebugFormatter& f, const Cell<T>& cell) {
  // The value is printed through a callback that receives its own formatter g. Use g inside it and
  // not f, since the record being written belongs to f until finish is called.
  DebugRecord(f, "Cell").field("value", [&](DebugFormatter& g) { debug_value(g, cell.value); }).finish();
}

// Prints the wrapper as a record of its own, unlike reflection, which passes straight through to
// the held value. The property is taken by const reference and read through get(), not through the
// mutable access used further down.
template <class T>
void debug_form(DebugFormatter& f, const TrackedProperty<T>& p) {
  // The calls are chained in the order in which the fields appear in the output, and finish closes
  // the record, so a new field has to go before it.
  DebugRecord(f, "TrackedProperty")
      .field("property", [&](DebugFormatter& g) { debug_value(g, p.get()); })
      .field("node_message_kind", [&](DebugFormatter& g) { debug_value(g, p.kind()); })
      .field("node_handle", [&](DebugFormatter& g) { debug_value(g, p.node_handle()); })
      .field("sender", [&](DebugFormatter& g) { debug_value(g, p.sender()); })
      .finish();
}

class Visitor;

// The wrappers reflection sees through: the tracked fields and the cached globals present the
// value they hold. Mutable access through them reports nothing; Base's listing for writing has
// already reported the tracked fields.
template <class W>
struct TransparentWrapper;
// The primary template is declared but has no body, so TransparentInfo over a wrapper without a
// specialization like this one fails to compile. A new wrapper needs both the Inner type and the
// inner function.
template <class T>
struct TransparentWrapper<TrackedProperty<T>> {
  using Inner = T;
  // The silent accessor matters for reads too: TransparentInfo::value comes through here from its
  // const methods as well, and an accessor that sent a change message would turn a mere listing of
  // fields into a reported change.
  static T& inner(TrackedProperty<T>& w) { return w.get_mut_silent(); }
};
template <class T>
struct TransparentWrapper<Cell<T>> {
  using Inner = T;
  // A Cell has no message to hold back, so its value is handed out directly by reference.
  static T& inner(Cell<T>& w) { return w.value; }
};

// Stands in for the info of W by asking the info of Inner, passing the address of the held value
// in place of the wrapper's own. A caller holding a TrackedProperty<Transform> thus meets a
// Transform and its fields. Apart from new_default and into_any, each override just forwards, so a
// virtual added to ValueInfo that looks at the object probably wants a forward here too.
template <class W>
class TransparentInfo final : public ValueInfo<W> {
  using Inner = typename TransparentWrapper<W>::Inner;
  // Looked up at each call and not kept as a member, so this info does not depend on the table of
  // Inner having been built before it.
  static const TypeInfo& inner() { return reflect_info<Inner>(); }
  // Turns the address of a wrapper into the address of what it holds. p must point to a live W;
  // passing the address of the Inner would be misread as a wrapper.
  static Inner* value(const void* p) {
    // The const is cast away so that one helper serves both kinds of access. The const methods
    // pass the result on to const methods of the inner info, which take it as const again, so read
    // access does not widen into write access there.
    return &TransparentWrapper<W>::inner(*static_cast<W*>(const_cast<void*>(p)));
  }

 public:
  // Gives the name of the held type, so what a tool shows does not mention the wrapper. TypePath
  // above does the opposite and names the wrapper around T.
  std::string_view type_name() const override { return inner().type_name(); }
  std::string_view doc() const override { return inner().doc(); }
  std::span<const TypeId> derived_types() const override { return inner().derived_types(); }
  // A wrapper on its own makes no sense to a tool; it is only ever met inside its owner.
  std::optional<ReflectBox> new_default() const override { return std::nullopt; }
  // The clone is made by the info of Inner from the held value, so it carries none of the
  // wrapper's other state, such as the node handle or the sender of a tracked property.
  std::optional<ReflectBox> clone_boxed(const void* p) const override {
    return inner().clone_boxed(value(p));
  }
  // The box goes to the set of Inner, so what it should hold is judged against the inner type and
  // not against W. The wrapper's remaining members keep their values, and nothing is reported from
  // here.
  SetResult set(void* p, ReflectBox box) const override { return inner().set(value(p), std::move(box)); }
  // Takes over the wrapper in the box and gives back its held value alone, in an allocation of its
  // own. The result is paired with the info of Inner, because from here on the pointer leads to an
  // Inner and has to be destroyed as one.
  AnyBox into_any(ReflectBox&& box) const override {
    auto* w = static_cast<W*>(box.release());
    // The value has to be moved out before the wrapper is deleted on the next line, since the
    // reference from inner points into *w.
    auto* held = new Inner(std::move(TransparentWrapper<W>::inner(*w)));
    delete w;
    return AnyBox(held, &inner());
  }
  // What the callback receives is what the info of Inner chooses to present, so a cast in the
  // callback should ask for the held type and not for the wrapper.
  void as_any(const void* p, FunctionRef<void(AnyRef)> f) const override { inner().as_any(value(p), f); }
  void as_any_mut(void* p, FunctionRef<void(AnyMut)> f) const override { inner().as_any_mut(value(p), f); }
  void as_reflect(const void* p, FunctionRef<void(ReflectCRef)> f) const override {
    inner().as_reflect(value(p), f);
  }
  // The reference handed to the callback leads past the wrapper to the held value, so a write
  // through it is not seen by the wrapper and sends no message.
  void as_reflect_mut(void* p, FunctionRef<void(ReflectRef)> f) const override {
    inner().as_reflect_mut(value(p), f);
  }
  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override {
    inner().fields(value(p), f);
  }
  // The entries refer to fields of the held value. Reporting is left to the owner, which has done
  // it before it hands out a mutable path to this wrapper.
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    inner().fields_mut(value(p), f);
  }
  // The name is looked up among the fields of Inner. For a TrackedProperty<Transform> that means
  // the fields of Transform; the names used by the debug form, such as node_handle, play no part
  // here.
  void field(const void* p, std::string_view name,
             FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    inner().field(value(p), name, f);
  }
  void field_mut(void* p, std::string_view name,
                 FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    inner().field_mut(value(p), name, f);
  }
  // The box is moved on, and the inner info calls f with the outcome, so nothing is left to do or
  // to hand back after the call.
  void set_field(void* p, std::string_view name, ReflectBox box,
                 FunctionRef<void(SetFieldResult)> f) const override {
    inner().set_field(value(p), name, std::move(box), f);
  }
  // This and the other views below pass the callback on untouched. Whether the held value can be
  // seen as an array, list, map or handle is for the info of Inner to answer.
  void as_array(const void* p, FunctionRef<void(const ArrayAccess*)> f) const override {
    inner().as_array(value(p), f);
  }
  void as_array_mut(void* p, FunctionRef<void(ArrayAccess*)> f) const override {
    inner().as_array_mut(value(p), f);
  }
  void as_list(const void* p, FunctionRef<void(const ListAccess*)> f) const override {
    inner().as_list(value(p), f);
  }
  void as_list_mut(void* p, FunctionRef<void(ListAccess*)> f) const override {
    inner().as_list_mut(value(p), f);
  }
  // This forward is what lets a walk over inheritable variables reach one kept inside a tracked
  // property, as in TrackedProperty<InheritableVariable<bool>>. Without it the wrapper would hide
  // the variable and its flags.
  void as_inheritable_variable(const void* p,
                               FunctionRef<void(const VariableAccess*)> f) const override {
    inner().as_inheritable_variable(value(p), f);
  }
  void as_inheritable_variable_mut(void* p, FunctionRef<void(VariableAccess*)> f) const override {
    inner().as_inheritable_variable_mut(value(p), f);
  }
  void as_hash_map(const void* p, FunctionRef<void(const HashMapAccess*)> f) const override {
    inner().as_hash_map(value(p), f);
  }
  void as_hash_map_mut(void* p, FunctionRef<void(HashMapAccess*)> f) const override {
    inner().as_hash_map_mut(value(p), f);
  }
  void as_handle(const void* p, FunctionRef<void(const HandleAccess*)> f) const override {
    inner().as_handle(value(p), f);
  }
  void as_handle_mut(void* p, FunctionRef<void(HandleAccess*)> f) const override {
    inner().as_handle_mut(value(p), f);
  }
};

// Chooses the transparent info for each tracked property. The specialization must be visible
// before reflect_info is first instantiated for such a type, so a source file that reflects one
// has to include this header first.
template <class T>
struct InfoOf<TrackedProperty<T>> {
  using type = TransparentInfo<TrackedProperty<T>>;
};
// The same choice for cached values, used for example by Cell<bool> and Cell<Matrix4>.
template <class T>
struct InfoOf<Cell<T>> {
  using type = TransparentInfo<Cell<T>>;
};

}  // namespace tesmo

// Built once in scene/base_reflect.cpp.
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Handle<tesmo::Node>>();
// The extern declarations keep each including file from instantiating its own copy of the table. A
// type listed here needs its matching line in that source file, or its users fail to link.
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::vector<tesmo::Handle<tesmo::Node>>>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::SceneNodeId>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::LevelOfDetail>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::LodGroup>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::Property>();
extern template const tesmo::TypeInfo& tesmo::reflect_info<tesmo::PropertyValue>();
