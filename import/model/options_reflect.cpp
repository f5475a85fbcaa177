// The reflection of the import options: a record of one field, whose search option is an
// enumeration with one variant that holds data, the folder of MaterialsDirectory.
#include "core/reflect/reflect_impl.hpp"
#include "import/model/options.hpp"

namespace tesmo {

// Makes the import options readable and editable through generic reflection calls. The search
// option gets a hand-written info class, whose field methods share one helper: it gives the
// folder's address while the variant that holds it is active, and null otherwise. Each method then
// calls its callback once, with the folder or with nothing. The options record around it is
// described by the macro further down, which lists its field.
template <>
struct TypePath<MaterialSearchOptions> {
  static constexpr std::string_view value = "tesmo_impl::resource::model::MaterialSearchOptions";
};

void debug_form(DebugFormatter& f, const MaterialSearchOptions& options) { f.write(options.debug_text()); }

namespace {

// The name joins the variant and the position in it, and it is the exact string that field and
// field_mut compare against.
const FieldDescriptor MATERIALS_DIRECTORY = [] {
  FieldDescriptor d{};
  d.name = "MaterialsDirectory@0";
  d.display_name = "0";
  return d;
}();

// Like every enumeration with data, the fields of the active variant only: the folder while the
// options are MaterialsDirectory, nothing otherwise.
class MaterialSearchOptionsInfo final : public ValueInfo<MaterialSearchOptions> {
  // The cast is unchecked, so p must point to a MaterialSearchOptions. Const is cast away so that
  // the const and the mutable methods can share this helper. The result points into the options
  // object and must not outlive it.
  static std::filesystem::path* folder(const void* p) {
    auto* options = static_cast<MaterialSearchOptions*>(const_cast<void*>(p));
    return options->kind == MaterialSearchOptions::Kind::MaterialsDirectory ? &options->directory : nullptr;
  }

 public:
  MaterialSearchOptionsInfo() : ValueInfo<MaterialSearchOptions>("tesmo-impl") {}

  // The entry lives on this method's stack and the span views it, so the callback must not keep
  // the span after it returns.
  void fields(const void* p, FunctionRef<void(std::span<const FieldEntry>)> f) const override {
    std::filesystem::path* dir = folder(p);
    if (!dir) return f({});
    FieldEntry entry{&MATERIALS_DIRECTORY, dir, &reflect_info<std::filesystem::path>()};
    f(std::span<const FieldEntry>(&entry, 1));
  }
  void fields_mut(void* p, FunctionRef<void(std::span<const FieldEntryMut>)> f) const override {
    std::filesystem::path* dir = folder(p);
    if (!dir) return f({});
    FieldEntryMut entry{&MATERIALS_DIRECTORY, dir, &reflect_info<std::filesystem::path>()};
    f(std::span<const FieldEntryMut>(&entry, 1));
  }
  // A wrong name and an inactive variant get the same answer: with RecursiveUp, even
  // "MaterialsDirectory@0" gives nullopt.
  void field(const void* p, std::string_view name, FunctionRef<void(std::optional<ReflectCRef>)> f) const override {
    std::filesystem::path* dir = folder(p);
    if (!dir || name != MATERIALS_DIRECTORY.name) return f(std::nullopt);
    f(ReflectCRef{dir, &reflect_info<std::filesystem::path>()});
  }
  // Writes through the reference change the folder in place. The kind stays as it is, so the
  // variant cannot be switched this way.
  void field_mut(void* p, std::string_view name, FunctionRef<void(std::optional<ReflectRef>)> f) const override {
    std::filesystem::path* dir = folder(p);
    if (!dir || name != MATERIALS_DIRECTORY.name) return f(std::nullopt);
    f(ReflectRef{dir, &reflect_info<std::filesystem::path>()});
  }
};

}  // namespace

template <>
struct InfoOf<MaterialSearchOptions> {
  using type = MaterialSearchOptionsInfo;
};

}  // namespace tesmo

TESMO_DESCRIBE(tesmo::ModelImportOptions, "tesmo_impl::resource::model::ModelImportOptions", "tesmo-impl",
               " A set of options that will be applied to a model resource when loading it from external source.\n"
               "\n # Details\n"
               "\n The engine has a convenient way of storing import options in a `.options` files. For example you "
               "may have a `foo.fbx` 3d model, to change import options create a new file with additional "
               "`.options` extension: `foo.fbx.options`. The content of an options file could be something like "
               "this:\n"
               "\n ```text (\n     material_search_options: RecursiveUp ) ```\n"
               "\n Check documentation of the field of the structure for more info about each parameter.",
               TESMO_FIELD(material_search_options,
                           .description = " See [`MaterialSearchOptions`] docs for more info."))

TESMO_REFLECT(tesmo::MaterialSearchOptions)
TESMO_REFLECT(tesmo::ModelImportOptions)
