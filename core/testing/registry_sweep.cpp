#include "core/testing/registry_sweep.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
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

template <class T>
bool nudge_number(ReflectRef v) {
  T* x = v.cast<T>();
  if (!x) return false;
  if constexpr (std::is_same_v<T, bool>) {
    *x = !*x;
  } else if constexpr (std::is_floating_point_v<T>) {
    if (std::isfinite(*x)) *x = *x + T(0.75);
  } else {
    *x = static_cast<T>(*x + 3);
  }
  return true;
}

// Gives every plain value reached through reflection (numbers, truth values, texts, ids) a value
// other than its default, so a visit that stores nothing, or stores one field in place of
// another, cannot read back equal. Whether anything was changed.
bool move_off_defaults(ReflectRef root) {
  bool changed = false;
  reflect_walk_mut(root, [&](ReflectRef v) {
    bool number = nudge_number<bool>(v) || nudge_number<float>(v) || nudge_number<double>(v) ||
                  nudge_number<int8_t>(v) || nudge_number<uint8_t>(v) || nudge_number<int16_t>(v) ||
                  nudge_number<uint16_t>(v) || nudge_number<int32_t>(v) || nudge_number<uint32_t>(v) ||
                  nudge_number<int64_t>(v) || nudge_number<uint64_t>(v) || nudge_number<Usize>(v) ||
                  nudge_number<Isize>(v);
    if (number) {
      changed = true;
    } else if (auto* text = v.cast<std::string>()) {
      *text += "sweep";
      changed = true;
    } else if (auto* interned = v.cast<ImmutableString>()) {
      *interned = ImmutableString(std::string(interned->view()) + "sweep");
      changed = true;
    } else if (auto* uuid = v.cast<Uuid>()) {
      *uuid = Uuid::from_u128(0x5eed5eed5eed4eedull, 0x8eed5eed5eed5eedull);
      changed = true;
    }
  });
  return changed;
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

namespace {

// The value's stored text form, written under "Value".
std::string stored_text(ErasedVisit visit, ReflectRef value) {
  Visitor writer;
  auto written = visit(value.ptr, "Value", writer);
  EXPECT_TRUE(written.is_ok()) << written.error().to_string();
  return save_ascii_to_string(writer);
}

// A fresh default of the type, read from bytes of either form.
std::optional<ReflectBox> read_back(const TypeInfo& info, ErasedVisit visit, std::span<const uint8_t> bytes) {
  auto reader = load_from_bytes(bytes);
  EXPECT_TRUE(reader.is_ok()) << reader.error().to_string();
  if (reader.is_err()) return std::nullopt;
  std::optional<ReflectBox> fresh = info.new_default();
  auto read = visit(fresh->get().ptr, "Value", reader.value());
  EXPECT_TRUE(read.is_ok()) << read.error().to_string();
  if (read.is_err()) return std::nullopt;
  return fresh;
}

}  // namespace

void sweep_visit_round_trips(size_t& visited, std::initializer_list<std::string_view> own_tests) {
  visited = 0;
  for (const TypeInfo* info : all_types_impl()) {
    ErasedVisit visit = find_visit(info->type_id());
    if (!visit || !info->new_default()) continue;
    if (std::find(own_tests.begin(), own_tests.end(), info->path()) != own_tests.end()) continue;
    ++visited;
    if (std::getenv("TESMO_SWEEP_TRACE")) std::fprintf(stderr, "sweep %s\n", std::string(info->path()).c_str());
    sweep_visit_round_trip(*info, visit);
  }
}

void sweep_visit_round_trip(const TypeInfo& type, ErasedVisit visit) {
  const TypeInfo* info = &type;
  std::optional<ReflectBox> value = info->new_default();
  if (!value) return;
  {
    SCOPED_TRACE(std::string(info->path()));
    const std::string default_stored = stored_text(visit, value->get());
    auto binary = [&](ReflectRef v) {
      Visitor writer;
      (void)visit(v.ptr, "Value", writer);
      return save_binary_to_vec(writer).value();
    };
    auto as_bytes = [](const std::string& text) {
      return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };

    // The default reads back as the default.
    const std::vector<uint8_t> default_binary = binary(value->get());
    for (std::span<const uint8_t> bytes : {std::span<const uint8_t>(default_binary), as_bytes(default_stored)}) {
      std::optional<ReflectBox> fresh = read_back(*info, visit, bytes);
      ASSERT_TRUE(fresh);
      EXPECT_EQ(debug_text(fresh->get()), debug_text(value->get()));
    }

    // A value off its defaults shows in the stored form and reads back to the same stored form.
    // (The stored form, not the debug text, is compared: run-time state a type does not store,
    // such as a change counter, reads back as its default.) Variables are saved only when
    // changed on the object, so they are marked changed.
    const bool moved = move_off_defaults(value->get());
    reflect_walk_mut(value->get(), [](ReflectRef v) {
      v.info->as_inheritable_variable_mut(v.ptr, [](VariableAccess* a) {
        if (a) a->put_flags(VariableFlags::MODIFIED);
      });
    });
    const std::string stored = stored_text(visit, value->get());
    if (moved) {
      EXPECT_NE(stored, default_stored) << "values off their defaults are not stored";
    }
    const std::vector<uint8_t> moved_binary = binary(value->get());
    for (std::span<const uint8_t> bytes : {std::span<const uint8_t>(moved_binary), as_bytes(stored)}) {
      std::optional<ReflectBox> fresh = read_back(*info, visit, bytes);
      ASSERT_TRUE(fresh);
      EXPECT_EQ(stored_text(visit, fresh->get()), stored);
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
