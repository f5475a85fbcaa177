/*
 * Checks six optional face textures and joins their bytes into one cube texture, which is what the
 * sky box keeps beside its faces. create_cubemap runs validate first, then copies the faces in the
 * order of faces_in_order and replaces the cube only once the new one is complete, so an error
 * leaves the old cube in place. The single-colour and built-in boxes use it and treat failure as
 * fatal, while setting a face by reflection logs it. Face data is read through with_texture, under
 * the texture's lock, so the faces must have loaded beforehand.
 */
#include "scene/skybox.hpp"

#include "core/fatal.hpp"
#include "core/log.hpp"
#include "core/math/types.hpp"
#include "core/reflect/reflect_visit.hpp"
#include "resource/resource_reflect.hpp"
#include "texture/texture_meta.hpp"

// Uses the instantiation defined elsewhere instead of making another one here.
extern template const tesmo::TypeInfo& tesmo::reflect_info<std::optional<tesmo::TextureResource>>();

TESMO_DESCRIBE(
    tesmo::SkyBox, "tesmo_impl::scene::skybox::SkyBox", "tesmo-impl",
    " Skybox is a huge box around a camera. Each face has its own texture, when textures are "
    "properly made, there is no seams and you get good decoration which contains static skies "
    "and/or some other objects (mountains, buildings, etc.). Usually skyboxes used in outdoor "
    "scenes, however real use of it limited only by your imagination. Skybox will be drawn "
    "first, none of objects could be drawn before skybox.",
    TESMO_FIELD(front, .description = " Texture for front face."),
    TESMO_FIELD(back, .description = " Texture for back face."),
    TESMO_FIELD(left, .description = " Texture for left face."),
    TESMO_FIELD(right, .description = " Texture for right face."),
    TESMO_FIELD(top, .description = " Texture for top face."),
    TESMO_FIELD(bottom, .description = " Texture for bottom face."),
    TESMO_FIELD(cubemap, .hidden = true, .skip_visit = true))

namespace tesmo {

namespace {

using Error = SkyBoxError;

std::string kind_text(const TextureKind& kind) { return debug_text_of(kind); }

// Runs f with the face's texture under the face's lock; false when it is not a loaded texture.
template <class F>
bool with_texture(const TextureResource& face, F&& f) {
  // The guard lives until f has returned, so the reference given to f must not be kept. One face
  // is locked at a time, which lets several slots share a texture, as from_single_color does.
  HeaderGuard guard = face.untyped().lock();
  ResourceData* data = guard->state.data();
  // The UUID test is what makes the static_cast below valid; missing data and data of another type
  // both give false.
  if (!data || data->type_uuid() != Texture::TYPE_UUID) return false;
  f(static_cast<Texture&>(*data));
  return true;
}

}  // namespace

// Picks the text by the alternative held. std::visit needs an overload for each alternative, so a
// new kind of error won't compile until it is given a text here and a form in debug_form.
std::string SkyBoxError::message() const {
  struct Text {
    std::string operator()(const UnsupportedTextureKind& e) const {
      return "Unsupported texture kind: " + kind_text(e.kind);
    }
    std::string operator()(const UnableToBuildCubeMap&) const { return "Cube map was failed to build."; }
    std::string operator()(const NonSquareTexture& e) const {
      return "Input texture is not square. Index: " + std::to_string(e.index) +
             ", width: " + std::to_string(e.width) + ", height: " + std::to_string(e.height);
    }
    std::string operator()(const DifferentTexture& e) const {
      return "Some input texture differs in size or pixel kind. Index: " + std::to_string(e.index) +
             ". Expected width: " + std::to_string(e.expected_width) +
             ", height: " + std::to_string(e.expected_height) +
             ", kind: " + std::string(pixel_kind_name(e.expected_pixel_kind)) +
             ". Actual width: " + std::to_string(e.actual_width) +
             ", height: " + std::to_string(e.actual_height) +
             ", kind: " + std::string(pixel_kind_name(e.actual_pixel_kind)) + ".";
    }
    std::string operator()(const TextureIsNotReady& e) const {
      return "Input texture is not loaded. Index: " + std::to_string(e.index);
    }
  };
  return std::visit(Text{}, value);
}

// Takes the first rectangular face as the measure and compares the later rectangles with it,
// stopping at the first problem. With a 512x512 face at index 0 and a 256x256 one at index 1, the
// error is DifferentTexture with index 1, expected size 512 and actual size 256. Missing faces are
// skipped, so a box with no faces passes.
Result<void, SkyBoxError> SkyBox::validate() const {
  std::optional<std::pair<Vector2T<uint32_t>, TexturePixelKind>> expected;
  auto faces = faces_in_order();
  for (size_t index = 0; index < faces.size(); ++index) {
    if (!*faces[index]) continue;
    // The lambda can't return from validate, so it leaves its error here. Readiness is tested
    // first, because the lambda doesn't run at all for a face that isn't loaded.
    std::optional<Error> failure;
    bool ready = with_texture(**faces[index], [&](const Texture& t) {
      const auto* rect = t.kind.get_if<TextureKind::Rectangle>();
      if (!rect) return;  // lines, cubes and volumes are not compared
      // Squareness is tested before the comparison, so a face that fails it never becomes the
      // measure for the others.
      if (rect->width != rect->height) {
        failure = Error{Error::NonSquareTexture{index, rect->width, rect->height}};
      } else if (!expected) {
        expected.emplace(Vector2T<uint32_t>(rect->width, rect->height), t.pixel_kind);
      } else if (expected->first != Vector2T<uint32_t>(rect->width, rect->height) ||
                 expected->second != t.pixel_kind) {
        failure = Error{Error::DifferentTexture{expected->first.x, expected->first.y, expected->second,
                                                index, rect->width, rect->height, t.pixel_kind}};
      }
    });
    if (!ready) return Err{Error{Error::TextureIsNotReady{index}}};
    if (failure) return Err{std::move(*failure)};
  }
  return {};
}

// The first face present sets the cube's size, pixel kind and bytes per face, and the rest have to
// match that byte count. Six 1x1 RGBA8 faces of 4 bytes give a 24-byte cube of size 1.
Result<void, SkyBoxError> SkyBox::create_cubemap() {
  TESMO_TRY_VOID(validate());
  auto faces = faces_in_order();
  const std::optional<TextureResource>* reference = nullptr;
  for (const auto* face : faces)
    if (*face) {
      reference = face;
      break;
    }

  // These values stand when there are no faces at all: the cube is then 1x1 R8, made of six zero
  // bytes.
  uint32_t size = 1;
  TexturePixelKind pixel_kind = TexturePixelKind::R8;
  uint64_t face_bytes = 1;
  if (reference) {
    std::optional<Error> failure;
    if (!with_texture(**reference, [&](const Texture& t) {
          pixel_kind = t.pixel_kind;
          face_bytes = t.kind.mip_size_in_bytes(t.pixel_kind, 0);
          // Only a rectangle can give the cube its size. The width alone is enough, because
          // validate has already refused rectangles that aren't square.
          if (const auto* rect = t.kind.get_if<TextureKind::Rectangle>()) {
            size = rect->width;
          } else {
            failure = Error{Error::UnsupportedTextureKind{t.kind}};
          }
        }))
      return Err{Error{Error::TextureIsNotReady{0}}};
    if (failure) return Err{std::move(*failure)};
  }

  std::vector<uint8_t> bytes;
  // Six faces of equal size are joined, so one reservation covers all the insertions below.
  bytes.reserve(6 * face_bytes);
  for (size_t index = 0; index < faces.size(); ++index) {
    const std::optional<TextureResource>* face = faces[index];
    if (!*face) {
      // A missing face still takes its full share in zeros; leaving it out would shift the faces
      // after it into the wrong slots.
      bytes.insert(bytes.end(), face_bytes, 0);
      continue;
    }
    // A face of another kind passed the checks: it must hold exactly one face's bytes in its
    // first level, never more or less.
    bool fits = false;
    bool ready = with_texture(**face, [&](const Texture& t) {
      // Both tests are needed: the first compares the computed size of the first level, the second
      // the bytes really held, without which the copy could run past the end. Further mip levels
      // stored behind the first are left out.
      if (t.kind.mip_size_in_bytes(t.pixel_kind, 0) != face_bytes || t.bytes.bytes.size() < face_bytes) return;
      fits = true;
      bytes.insert(bytes.end(), t.bytes.bytes.begin(),
                   t.bytes.bytes.begin() + static_cast<std::ptrdiff_t>(face_bytes));
    });
    // An unloaded face also leaves fits false, so this test has to come first to report the right
    // error. Readiness is checked again because the lock was released after validate.
    if (!ready) return Err{Error{Error::TextureIsNotReady{index}}};
    if (!fits) return Err{Error{Error::UnableToBuildCubeMap{}}};
  }

  // A fresh UUID is drawn for each build, so a rebuilt cube doesn't share its identity with the
  // one it replaces.
  std::optional<TextureResource> cube = texture_resource::from_bytes(
      Uuid::new_v4(), TextureKind::Cube{size}, pixel_kind, std::move(bytes), ResourceKind::Embedded);
  if (!cube) return Err{Error{Error::UnableToBuildCubeMap{}}};
  with_texture(*cube, [](Texture& t) {
    // Clamping keeps filtering at a face's border from blending in texels of the opposite edge,
    // which would show as seams. The counter goes up once for each property changed.
    t.s_wrap_mode = TextureWrapMode::ClampToEdge;
    ++t.sampler_properties_modifications;
    t.t_wrap_mode = TextureWrapMode::ClampToEdge;
    ++t.sampler_properties_modifications;
  });
  cubemap = std::move(cube);
  return {};
}

// One 1x1 texture fills all six slots, so the faces agree in size and pixel kind and pass
// validate. Failure here is fatal instead of being returned.
SkyBox SkyBox::from_single_color(const Color& color) {
  std::optional<TextureResource> texture =
      texture_resource::from_bytes(Uuid::new_v4(), TextureKind::Rectangle{1, 1}, TexturePixelKind::RGBA8,
                                   {color.r, color.g, color.b, color.a}, ResourceKind::Embedded);
  if (!texture) fatal("a one-pixel texture could not be made");
  SkyBox sky{texture, texture, texture, texture, texture, texture, std::nullopt};
  if (auto built = sky.create_cubemap(); built.is_err()) fatal(built.error().message());
  return sky;
}

// Built on the first call and kept for the life of the program; the language makes this
// initialisation run once even when threads race for it. The result is const, so callers that want
// to change it work on a copy, as a new Scene does.
const SkyBox& SkyBox::builtin() {
  static const SkyBox sky = [] {
    // The source list and the SkyBox fields differ in order: left and right come before top and
    // bottom in the struct, so items 4 and 5 are placed ahead of items 2 and 3.
    auto faces = builtin_sky_box_faces();
    // Listed front, back, top, bottom, left, right.
    SkyBox s{faces[0].texture, faces[1].texture, faces[4].texture, faces[5].texture,
             faces[2].texture, faces[3].texture, std::nullopt};
    if (auto built = s.create_cubemap(); built.is_err())
      fatal("the built-in sky box could not be built: " + built.error().message());
    return s;
  }();
  return sky;
}

// The cube is marked skip_visit, so only the faces are stored. After reading, create_cubemap has
// to run once the faces have loaded.
VisitResult SkyBox::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  return visit_fields(*this, visitor);
}

void debug_form(DebugFormatter& f, const SkyBox& sky_box) { debug_record(f, sky_box); }

// Gives the structured form of the same alternatives that message puts into sentences, with their
// fields under their own names.
void debug_form(DebugFormatter& f, const SkyBoxError& error) {
  struct Form {
    DebugFormatter& f;
    void operator()(const SkyBoxError::UnsupportedTextureKind& e) const {
      DebugTuple(f, "UnsupportedTextureKind").value([&](DebugFormatter& g) { debug_value(g, e.kind); }).finish();
    }
    void operator()(const SkyBoxError::UnableToBuildCubeMap&) const { f.write("UnableToBuildCubeMap"); }
    void operator()(const SkyBoxError::NonSquareTexture& e) const {
      DebugRecord(f, "NonSquareTexture")
          .field("index", [&](DebugFormatter& g) { debug_unsigned(g, e.index); })
          .field("width", [&](DebugFormatter& g) { debug_unsigned(g, e.width); })
          .field("height", [&](DebugFormatter& g) { debug_unsigned(g, e.height); })
          .finish();
    }
    void operator()(const SkyBoxError::DifferentTexture& e) const {
      DebugRecord(f, "DifferentTexture")
          .field("expected_width", [&](DebugFormatter& g) { debug_unsigned(g, e.expected_width); })
          .field("expected_height", [&](DebugFormatter& g) { debug_unsigned(g, e.expected_height); })
          .field("expected_pixel_kind", [&](DebugFormatter& g) { debug_value(g, e.expected_pixel_kind); })
          .field("index", [&](DebugFormatter& g) { debug_unsigned(g, e.index); })
          .field("actual_width", [&](DebugFormatter& g) { debug_unsigned(g, e.actual_width); })
          .field("actual_height", [&](DebugFormatter& g) { debug_unsigned(g, e.actual_height); })
          .field("actual_pixel_kind", [&](DebugFormatter& g) { debug_value(g, e.actual_pixel_kind); })
          .finish();
    }
    void operator()(const SkyBoxError::TextureIsNotReady& e) const {
      DebugRecord(f, "TextureIsNotReady")
          .field("index", [&](DebugFormatter& g) { debug_unsigned(g, e.index); })
          .finish();
    }
  };
  std::visit(Form{f}, error.value);
}

// A face set through reflection rebuilds the cube at once; a failed rebuild is logged, the face
// keeps its new value and the previous cube stays.
class SkyBoxInfo final : public RecordInfo<SkyBox> {
 public:
  void set_field(void* p, std::string_view name, ReflectBox value,
                 FunctionRef<void(SetFieldResult)> f) const override {
    SkyBox& sky = *static_cast<SkyBox*>(p);
    // Only the six faces can be set here. The cube is derived from them, so the name "cubemap"
    // ends in FieldNotFound although the field is described.
    std::optional<TextureResource>* face = name == "front"   ? &sky.front
                                           : name == "back"  ? &sky.back
                                           : name == "left"  ? &sky.left
                                           : name == "right" ? &sky.right
                                           : name == "top"   ? &sky.top
                                           : name == "bottom" ? &sky.bottom
                                                              : nullptr;
    // Both refusals carry the offered value inside the error, so the caller gets it back, and
    // neither touches the sky box.
    if (!face) return f(Err{FieldSetError{FieldNotFound{std::string(name), std::move(value)}}});
    using Face = std::optional<TextureResource>;
    Result<Face, ReflectBox> incoming = take<Face>(std::move(value));
    if (incoming.is_err())
      return f(Err{FieldSetError{FieldTypeMismatch{reflect_info<Face>().type_name(), std::move(incoming).error()}}});
    // The face is swapped before the rebuild so that the new cube includes it. When six 512x512
    // faces are changed one by one to 1024x1024, the first five rebuilds fail on mixed sizes and
    // the old cube stays; the sixth succeeds.
    Face previous = std::exchange(*face, std::move(incoming).value());
    log_error(sky.create_cubemap());
    f(ReflectBox::make<Face>(std::move(previous)));
  }
};
// Has to come before the reflection lines at the end, so that they pick SkyBoxInfo and its
// rebuilding set_field.
template <>
struct InfoOf<SkyBox> {
  using type = SkyBoxInfo;
};

}  // namespace tesmo

TESMO_REFLECT_VISIT(tesmo::SkyBox)
TESMO_REFLECT(std::optional<tesmo::SkyBox>)
