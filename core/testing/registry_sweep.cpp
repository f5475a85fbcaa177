#include "core/testing/registry_sweep.hpp"

#include <set>

#include <gtest/gtest.h>

#include "core/reflect/path.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/reflect/visit_hook.hpp"
#include "core/visitor/visitor.hpp"

namespace sweep {
// A value no described field can hold.
struct Foreign {
  uint64_t marker = 0x5eed;
};
}  // namespace sweep
TESMO_DESCRIBE(sweep::Foreign, "tesmo_test::sweep::Foreign", "tesmo-test", "",
               TESMO_FIELD(marker))
TESMO_REFLECT(sweep::Foreign)

namespace tesmo {
namespace {

std::vector<const TypeInfo*> all_types_impl() {
  std::vector<const TypeInfo*> out;
  for_each_registered_type([&](const TypeInfo& info) { out.push_back(&info); });
  return out;
}

std::string flip_case(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
      break;
    }
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
      break;
    }
  }
  return out;
}

// The value's text without the flags of an inheritable variable: refused changes still mark a
// variable, and a variable's copy is a copy of its value alone.
std::string value_text(ReflectCRef ref) {
  std::string out = debug_text(ref);
  ref.info->as_inheritable_variable(ref.ptr, [&](const VariableAccess* v) {
    if (v) out = debug_text(v->inner());
  });
  return out;
}

}  // namespace

std::vector<const TypeInfo*> all_registered_types() { return all_types_impl(); }

void sweep_ids_and_paths() {
  auto types = all_types_impl();
  std::set<std::string_view> paths;
  std::set<TypeId> ids;
  for (const TypeInfo* info : types) {
    EXPECT_TRUE(paths.insert(info->path()).second) << info->path();
    EXPECT_TRUE(ids.insert(info->type_id()).second) << info->path();
    EXPECT_EQ(info->type_id(), type_id_from_path(info->path())) << info->path();
    EXPECT_EQ(find_type(info->type_id()), info) << info->path();
    EXPECT_FALSE(info->assembly_name().empty()) << info->path();
  }}

void sweep_field_rules() {
  for (const TypeInfo* info : all_types_impl()) {
    std::optional<ReflectBox> value = info->new_default();
    if (!value) continue;
    SCOPED_TRACE(std::string(info->path()));
    ReflectCRef ref = value->get();
    info->fields(ref.ptr, [&](std::span<const FieldEntry> fields) {
      std::set<std::string_view> names;
      for (const FieldEntry& e : fields) {
        const FieldDescriptor& d = *e.descriptor;
        EXPECT_TRUE(names.insert(d.name).second) << "duplicate field " << d.name;
        if (!d.display_overridden) {
          EXPECT_EQ(d.display_name, display_name_of(d.name)) << d.name;
        }
        // Exact lookup: the name itself finds this very field, a near miss finds nothing.
        info->field(ref.ptr, d.name, [&](std::optional<ReflectCRef> found) {
          ASSERT_TRUE(found) << d.name;
          EXPECT_EQ(found->ptr, e.value) << d.name;
        });
        for (std::string near : {flip_case(d.name), std::string(d.name) + "_", std::string(d.name).substr(1)}) {
          if (near == d.name || names.count(near)) continue;
          bool other = false;
          for (const FieldEntry& o : fields) other |= o.descriptor->name == near;
          if (other) continue;
          info->field(ref.ptr, near, [&](std::optional<ReflectCRef> found) {
            EXPECT_FALSE(found) << near;
          });
        }
      }
    });
  }}

void sweep_foreign_values() {
  for (const TypeInfo* info : all_types_impl()) {
    if (info->path() == TypePath<sweep::Foreign>::value) continue;
    std::optional<ReflectBox> value = info->new_default();
    if (!value) continue;
    SCOPED_TRACE(std::string(info->path()));
    ReflectRef ref = value->get();
    // A refused change still marks the variables it reached; only the values are compared, so
    // both sides are taken with every variable's flags cleared.
    auto clear_flags = [&] {
      reflect_walk_mut(ref, [](ReflectRef v) {
        v.info->as_inheritable_variable_mut(v.ptr, [](VariableAccess* a) {
          if (a) a->put_flags(VariableFlags::NONE);
        });
      });
    };
    clear_flags();
    const std::string before = value_text(ref);

    ReflectBox foreign = ReflectBox::make(sweep::Foreign{});
    const void* address = foreign.ptr();
    SetResult refused = info->set(ref.ptr, std::move(foreign));
    ASSERT_TRUE(refused.is_err());
    EXPECT_EQ(refused.error().ptr(), address);

    std::vector<std::string> names;
    info->fields(ref.ptr, [&](std::span<const FieldEntry> fields) {
      for (const FieldEntry& e : fields) names.emplace_back(e.descriptor->name);
    });
    for (const std::string& name : names) {
      info->set_field(ref.ptr, name, ReflectBox::make(sweep::Foreign{}), [&](SetFieldResult r) {
        ASSERT_TRUE(r.is_err()) << name;
        ASSERT_TRUE(std::holds_alternative<FieldTypeMismatch>(r.error())) << name;
        EXPECT_EQ(std::get<FieldTypeMismatch>(r.error()).value.type_id(),
                  type_id_of<sweep::Foreign>());
      });
    }
    clear_flags();
    EXPECT_EQ(value_text(ref), before);
  }}

void sweep_copies_and_debug_forms() {
  for (const TypeInfo* info : all_types_impl()) {
    std::optional<ReflectBox> value = info->new_default();
    if (!value) continue;
    SCOPED_TRACE(std::string(info->path()));
    EXPECT_FALSE(debug_text(value->get()).empty());
    EXPECT_FALSE(debug_text(value->get(), true).empty());
    if (std::optional<ReflectBox> copy = info->clone_boxed(value->ptr())) {
      EXPECT_NE(copy->ptr(), value->ptr());
      EXPECT_EQ(debug_text(copy->get()), value_text(value->get()));
    }
  }}

void sweep_visit_round_trips(size_t& visited) {
  visited = 0;
  for (const TypeInfo* info : all_types_impl()) {
    ErasedVisit visit = find_visit(info->type_id());
    std::optional<ReflectBox> value = info->new_default();
    if (!visit || !value) continue;
    ++visited;
    SCOPED_TRACE(std::string(info->path()));
    Visitor writer;
    ASSERT_TRUE(visit(value->get().ptr, "Value", writer).is_ok());
    auto binary = save_binary_to_vec(writer);
    ASSERT_TRUE(binary.is_ok());
    std::string text = save_ascii_to_string(writer);
    for (std::span<const uint8_t> bytes :
         {std::span<const uint8_t>(binary.value()),
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())}) {
      auto reader = load_from_bytes(bytes);
      ASSERT_TRUE(reader.is_ok()) << reader.error().to_string();
      std::optional<ReflectBox> fresh = info->new_default();
      auto read = visit(fresh->get().ptr, "Value", reader.value());
      ASSERT_TRUE(read.is_ok()) << read.error().to_string();
      EXPECT_EQ(debug_text(fresh->get()), debug_text(value->get()));
    }
  }
}

size_t registered_in_package(std::string_view package) {
  size_t count = 0;
  for (const TypeInfo* info : all_registered_types())
    count += package.empty() || info->assembly_name() == package;
  return count;
}

}  // namespace tesmo
