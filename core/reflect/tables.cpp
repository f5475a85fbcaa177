// The type-independent halves of the record, variant and variable tables: everything that does
// not need the field types lives here once instead of in every table's instantiation.
#include "core/reflect/reflect_impl.hpp"

namespace tesmo {

namespace {

// Field lists are short; a longer one goes to the heap.
constexpr size_t INLINE_ENTRIES = 32;

// Lends f a temporary list of count entries written by fill. The storage ends with the call, so f
// must not keep the span. A count of 32 still uses the array, 33 goes to the vector. fill has to
// write every one of the count slots, because the array does not start cleared.
template <class Entry, class Fill>
void with_entries(size_t count, Fill&& fill, FunctionRef<void(std::span<const Entry>)> f) {
  if (count <= INLINE_ENTRIES) {
    // Left unset: fill writes the `count` entries that are handed on, and clearing all of them
    // first cost more than the walk over a short record.
    std::array<Entry, INLINE_ENTRIES> entries;
    fill(entries.data());
    f(std::span<const Entry>(entries.data(), count));
  } else {
    std::vector<Entry> entries(count);
    fill(entries.data());
    f(std::span<const Entry>(entries.data(), count));
  }
}

}  // namespace

// Keeps two views of the same fields: slots_ holds the visible ones with finished descriptors and
// serves lookups and walks, while sources_ holds the full list and serves format_record.
RecordTableBase::RecordTableBase(TypeId id, std::string_view path, std::string_view assembly,
                                 std::string_view doc, std::span<const RecordFieldSource> fields,
                                 std::string_view debug_name, bool tuple_form)
    : TypeInfo(id, path, assembly, doc),
      sources_(fields),
      debug_name_(debug_name),
      tuple_form_(tuple_form) {
  // At most one entry per field is added to either list, so with this reserve neither reallocates
  // during the loop, and a display name already placed in displays_ stays where its descriptor
  // found it.
  slots_.reserve(fields.size());
  displays_.reserve(fields.size());
  for (const RecordFieldSource& field : fields) {
    const FieldOpts& opts = *field.opts;
    // A hidden field gets no slot, so slot numbers can differ from declared positions: with the
    // second of three fields hidden, the third becomes slot 1. Debug text still shows the field,
    // since it reads sources_.
    if (opts.hidden) continue;
    Slot& slot = slots_.emplace_back();
    FieldDescriptor& d = slot.descriptor;
    // An option can replace the reflected name. The derived display name is built from the
    // replaced one, whereas format_record prints declared_name.
    d.name = opts.name.empty() ? field.declared_name : opts.name;
    if (opts.display.empty()) {
      d.display_name = displays_.emplace_back(display_name_of(d.name));
    } else {
      d.display_name = opts.display;
      d.display_overridden = true;
    }
    d.description = opts.description;
    d.min_value = opts.min;
    d.max_value = opts.max;
    d.step = opts.step;
    if (opts.precision) d.precision = *opts.precision;
    d.read_only = opts.read_only;
    d.fixed_size_collection = opts.fixed_size;
    // Both are stored uncalled, so building this table does not ask for the tables of its field
    // types; info() runs when a walk or lookup reaches the field.
    slot.info = field.info;
    slot.address = field.address;
  }
}

// Entries point into the object at p and at the descriptors in slots_, so no field value is
// copied. The const is cast away because address takes a void*; the entries go out as FieldEntry,
// not FieldEntryMut.
void RecordTableBase::fields(const void* p,
                             FunctionRef<void(std::span<const FieldEntry>)> f) const {
  with_entries<FieldEntry>(
      slots_.size(),
      [&](FieldEntry* entries) {
        for (size_t i = 0; i < slots_.size(); ++i)
          entries[i] = {&slots_[i].descriptor, slots_[i].address(const_cast<void*>(p)),
                        &slots_[i].info()};
      },
      f);
}

void RecordTableBase::fields_mut(void* p,
                                 FunctionRef<void(std::span<const FieldEntryMut>)> f) const {
  with_entries<FieldEntryMut>(
      slots_.size(),
      [&](FieldEntryMut* entries) {
        for (size_t i = 0; i < slots_.size(); ++i)
          entries[i] = {&slots_[i].descriptor, slots_[i].address(p), &slots_[i].info()};
      },
      f);
}

// Calls f exactly once: with the first slot whose reflected name matches, or with nullopt when the
// name is unknown or belongs to a hidden field. A renamed field is found under its new name only.
void RecordTableBase::field(const void* p, std::string_view name,
                            FunctionRef<void(std::optional<ReflectCRef>)> f) const {
  for (const Slot& slot : slots_) {
    if (slot.descriptor.name == name) {
      f(ReflectCRef{slot.address(const_cast<void*>(p)), &slot.info()});
      return;
    }
  }
  f(std::nullopt);
}

void RecordTableBase::field_mut(void* p, std::string_view name,
                                FunctionRef<void(std::optional<ReflectRef>)> f) const {
  for (const Slot& slot : slots_) {
    if (slot.descriptor.name == name) {
      f(ReflectRef{slot.address(p), &slot.info()});
      // Without this return, f would run a second time with nullopt after a hit.
      return;
    }
  }
  f(std::nullopt);
}

// The caller supplies the name so that format_variant can print a record under its alternative's
// name. skip_debug is the only option that leaves a field out here; hidden has no effect.
void RecordTableBase::format_record(const void* p, DebugFormatter& f,
                                    std::string_view name) const {
  void* self = const_cast<void*>(p);
  if (tuple_form_) {
    DebugTuple t(f, name);
    for (const RecordFieldSource& field : sources_) {
      if (field.opts->skip_debug) continue;
      t.value([&](DebugFormatter& g) { field.info().format_debug(field.address(self), g); });
    }
    t.finish();
  } else {
    DebugRecord r(f, name);
    for (const RecordFieldSource& field : sources_) {
      if (field.opts->skip_debug) continue;
      r.field(field.declared_name,
              [&](DebugFormatter& g) { field.info().format_debug(field.address(self), g); });
    }
    r.finish();
  }
}

// Prepares the descriptors of every alternative up front, in a list parallel to alternatives_, so
// a walk only has to pick the list of the active index. An Empty alternative keeps an empty list.
VariantTableBase::VariantTableBase(TypeId id, std::string_view path, std::string_view assembly,
                                   std::string_view doc,
                                   std::span<const VariantAlternativeSource> alternatives,
                                   size_t (*index)(const void*))
    : TypeInfo(id, path, assembly, doc),
      alternatives_(alternatives),
      index_(index),
      descriptors_(alternatives.size()) {
  using Shape = VariantAlternativeSource::Shape;
  for (size_t i = 0; i < alternatives.size(); ++i) {
    const VariantAlternativeSource& alternative = alternatives[i];
    // Copies the inner descriptor, so display name, range and step carry over, and changes only
    // the name: field min_luminance of alternative Auto becomes "Auto@min_luminance".
    auto add = [&](const FieldDescriptor& inner) {
      FieldDescriptor d = inner;
      names_.push_back(std::string(alternative.name) + "@" + std::string(inner.name));
      d.name = names_.back();
      descriptors_[i].push_back(d);
    };
    if (alternative.shape == Shape::Record) {
      // The cast is unchecked, so Shape::Record may be used only for alternatives whose table
      // derives from RecordTableBase. Unlike the record constructor, this one does call info()
      // while building.
      const auto& record = static_cast<const RecordTableBase&>(alternative.info());
      for (size_t k = 0; k < record.field_count(); ++k) add(record.descriptor(k));
    } else if (alternative.shape == Shape::Positional) {
      // A positional value has no field name of its own, so it is called "0": alternative Manual
      // yields "Manual@0", displayed as "0".
      FieldDescriptor positional;
      positional.name = "0";
      positional.display_name = "0";
      add(positional);
    }
  }
}

// Hands f the entries of the alternative the value holds now, and is the common base of the four
// field functions below. f runs inside this call, and the span must not outlive it.
void VariantTableBase::active_entries(void* p,
                                      FunctionRef<void(std::span<const FieldEntryMut>)> f) const {
  using Shape = VariantAlternativeSource::Shape;
  // The index is used as a subscript without a range check, so index_ must return a position below
  // alternatives_.size().
  size_t index = index_(p);
  const VariantAlternativeSource& alternative = alternatives_[index];
  const std::vector<FieldDescriptor>& descriptors = descriptors_[index];
  void* value = alternative.address(p);
  switch (alternative.shape) {
    case Shape::Empty: f({}); return;
    case Shape::Positional: {
      FieldEntryMut entry{&descriptors[0], value, &alternative.info()};
      f(std::span<const FieldEntryMut>(&entry, 1));
      return;
    }
    case Shape::Record:
      // The inner table supplies addresses and casts, and only the descriptors are exchanged for
      // the prefixed ones. The two lists are paired by position, so the constructor's
      // descriptor(k) order must match the order in which fields_mut reports.
      alternative.info().fields_mut(value, [&](std::span<const FieldEntryMut> inner) {
        with_entries<FieldEntryMut>(
            inner.size(),
            [&](FieldEntryMut* entries) {
              for (size_t n = 0; n < inner.size(); ++n)
                entries[n] = {&descriptors[n], inner[n].value, inner[n].casts};
            },
            f);
      });
      return;
  }
}

void VariantTableBase::fields(const void* p,
                              FunctionRef<void(std::span<const FieldEntry>)> f) const {
  // active_entries exists only in a mutable form, so the const walk borrows it and copies its
  // entries into FieldEntry before f sees them.
  active_entries(const_cast<void*>(p), [&](std::span<const FieldEntryMut> entries) {
    with_entries<FieldEntry>(
        entries.size(),
        [&](FieldEntry* out) {
          for (size_t n = 0; n < entries.size(); ++n)
            out[n] = {entries[n].descriptor, entries[n].value, entries[n].casts};
        },
        f);
  });
}

void VariantTableBase::fields_mut(void* p,
                                  FunctionRef<void(std::span<const FieldEntryMut>)> f) const {
  active_entries(p, f);
}

void VariantTableBase::field(const void* p, std::string_view name,
                             FunctionRef<void(std::optional<ReflectCRef>)> f) const {
  // The result is gathered first and f called once after the walk. That works because the
  // reference holds the value's address and its table, not the temporary entry. Only the active
  // alternative is searched: while the value holds Manual, "Auto@min_luminance" gives nullopt.
  std::optional<ReflectCRef> found;
  active_entries(const_cast<void*>(p), [&](std::span<const FieldEntryMut> entries) {
    for (const FieldEntryMut& e : entries)
      if (e.descriptor->name == name) found = ReflectCRef{e.value, e.casts};
  });
  f(found);
}

void VariantTableBase::field_mut(void* p, std::string_view name,
                                 FunctionRef<void(std::optional<ReflectRef>)> f) const {
  std::optional<ReflectRef> found;
  active_entries(p, [&](std::span<const FieldEntryMut> entries) {
    for (const FieldEntryMut& e : entries)
      if (e.descriptor->name == name) found = e.reflect();
  });
  f(found);
}

void VariantTableBase::format_variant(const void* p, DebugFormatter& f) const {
  using Shape = VariantAlternativeSource::Shape;
  const VariantAlternativeSource& alternative = alternatives_[index_(p)];
  const void* value = alternative.address(const_cast<void*>(p));
  // An alternative's own debug function takes precedence over its shape. Without one, the examples
  // in the fixtures print as "Off", "Manual(1.5)" and "Auto { min_luminance: 0.1, max_luminance:
  // 2.0 }".
  if (alternative.debug) return alternative.debug(value, f, alternative.name);
  switch (alternative.shape) {
    case Shape::Empty: f.write(alternative.name); return;
    case Shape::Record:
      static_cast<const RecordTableBase&>(alternative.info()).format_record(value, f, alternative.name);
      return;
    case Shape::Positional:
      DebugTuple(f, alternative.name)
          .value([&](DebugFormatter& g) { alternative.info().format_debug(value, g); })
          .finish();
      return;
  }
}

// A variable answers with the name, doc and derived types of the type it wraps, so callers see the
// inner type rather than the wrapper.
std::string_view VariableTableBase::type_name() const { return inner().type_name(); }
std::string_view VariableTableBase::doc() const { return inner().doc(); }
std::span<const TypeId> VariableTableBase::derived_types() const { return inner().derived_types(); }

// Clones the wrapped value alone. set_value passes its box to the same inner table, so the box
// must suit the inner type, not the variable.
std::optional<ReflectBox> VariableTableBase::clone_value(const void* p) const {
  return inner().clone_boxed(value(p));
}
// marked(p) is evaluated before the inner table sees the box, so it takes place even when the set
// is refused.
SetResult VariableTableBase::set_value(void* p, ReflectBox box) const {
  return inner().set(marked(p), std::move(box));
}

void VariableTableBase::as_any(const void* p, FunctionRef<void(AnyRef)> f) const {
  inner().as_any(value(p), f);
}
// Uses value_mut(p), as do as_reflect_mut and fields_mut; the other mutable calls go through
// marked(p). Keep each on its own accessor.
void VariableTableBase::as_any_mut(void* p, FunctionRef<void(AnyMut)> f) const {
  inner().as_any_mut(value_mut(p), f);
}
void VariableTableBase::as_reflect(const void* p, FunctionRef<void(ReflectCRef)> f) const {
  inner().as_reflect(value(p), f);
}
void VariableTableBase::as_reflect_mut(void* p, FunctionRef<void(ReflectRef)> f) const {
  inner().as_reflect_mut(value_mut(p), f);
}
void VariableTableBase::fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const {
  inner().fields(value(p), f);
}
void VariableTableBase::fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const {
  inner().fields_mut(value_mut(p), f);
}
void VariableTableBase::field(const void* p, std::string_view name,
                              FunctionRef<void(std::optional<ReflectCRef>)> f) const {
  inner().field(value(p), name, f);
}
// marked(p) comes before the name lookup, so asking for an unknown name goes through it too.
void VariableTableBase::field_mut(void* p, std::string_view name,
                                  FunctionRef<void(std::optional<ReflectRef>)> f) const {
  inner().field_mut(marked(p), name, f);
}
void VariableTableBase::set_field(void* p, std::string_view name, ReflectBox box,
                                  FunctionRef<void(SetFieldResult)> f) const {
  inner().set_field(marked(p), name, std::move(box), f);
}
void VariableTableBase::as_array(const void* p, FunctionRef<void(const ArrayAccess*)> f) const {
  inner().as_array(value(p), f);
}
// Asking for mutable access is enough to go through marked(p), whether or not f then writes.
void VariableTableBase::as_array_mut(void* p, FunctionRef<void(ArrayAccess*)> f) const {
  inner().as_array_mut(marked(p), f);
}
void VariableTableBase::as_list(const void* p, FunctionRef<void(const ListAccess*)> f) const {
  inner().as_list(value(p), f);
}
void VariableTableBase::as_list_mut(void* p, FunctionRef<void(ListAccess*)> f) const {
  inner().as_list_mut(marked(p), f);
}

}  // namespace tesmo
