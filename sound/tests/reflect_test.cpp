// Reflection of the sound resources and options: names, docs and field access by name.
#include <gtest/gtest.h>

#include "core/reflect/reflect.hpp"
#include "sound/testing/fixtures.hpp"

namespace tesmo {
namespace {

// Names are copied into owned strings inside the visitor, so the result stays usable after the
// span passed to the callback is gone. Visiting order is kept, and callers compare whole vectors,
// so reordering reflected fields fails these tests as surely as renaming one.
std::vector<std::string> field_names(ReflectCRef value) {
  std::vector<std::string> names;
  value.info->fields(value.ptr, [&](std::span<const FieldEntry> fields) {
    for (const FieldEntry& f : fields) names.emplace_back(f.descriptor->name);
  });
  return names;
}

TEST(SoundReflect, BufferShowsOnlyItsActiveKind) {
  // Two samples on one channel give 2 / 1 = 2 samples per channel, which is the last argument;
  // 8000 is the sample rate.
  SoundBuffer generic(GenericBuffer{{{1.0f, 2.0f}}, 1, 8000, 2});
  ReflectRef ref = *generic.as_reflect();
  EXPECT_EQ(ref.info->type_name(), "tesmo_sound::buffer::SoundBuffer");
  EXPECT_EQ(ref.info->assembly_name(), "tesmo-sound");
  // The leading space is part of the expected text, since the comparison is exact.
  EXPECT_EQ(ref.info->doc(), " Sound buffer is a data source for sound sources. See module documentation for more info.");
  EXPECT_EQ(field_names(ref), (std::vector<std::string>{"Generic@0"}));
  bool found = false;
  ref.info->field(ref.ptr, "Streaming@0", [&](std::optional<ReflectCRef> f) { found = f.has_value(); });
  EXPECT_FALSE(found);
  ref.info->field(ref.ptr, "Generic@0", [&](std::optional<ReflectCRef> f) {
    // A failed ASSERT returns from this lambda only, which is enough to keep the empty optional
    // from being dereferenced below; the test body then carries on.
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type_name(), "tesmo_sound::buffer::generic::GenericBuffer");
    EXPECT_EQ(field_names(*f),
              (std::vector<std::string>{"samples", "channel_count", "sample_rate", "channel_duration_in_samples"}));
  });
  SoundBuffer streaming{StreamingBuffer{}};
  ReflectRef s = *streaming.as_reflect();
  EXPECT_EQ(field_names(s), (std::vector<std::string>{"Streaming@0"}));
  s.info->field(s.ptr, "Streaming@0", [&](std::optional<ReflectCRef> f) {
    ASSERT_TRUE(f);
    EXPECT_EQ(field_names(*f), (std::vector<std::string>{"generic", "use_count"}));
  });
}

TEST(SoundReflect, StatusIsReplacedOnlyByAStatus) {
  SoundStatus status = SoundStatus::Playing;
  // The reference points at the local variable, so a successful set shows up directly in `status`.
  ReflectRef ref = reflect_ref(status);
  EXPECT_EQ(ref.info->type_name(), "tesmo_sound::source::Status");
  EXPECT_EQ(ref.info->doc(), " Status (state) of sound source.");
  auto same = ref.info->set(ref.ptr, ReflectBox::make(SoundStatus::Paused));
  ASSERT_TRUE(same.is_ok());
  EXPECT_EQ(status, SoundStatus::Paused);
  // A bare integer is refused because its type is not the status type, and the check after it
  // shows that a refused set leaves Paused in place.
  EXPECT_TRUE(ref.info->set(ref.ptr, ReflectBox::make(uint32_t{1})).is_err());
  EXPECT_EQ(status, SoundStatus::Paused);
}

TEST(SoundReflect, ImportOptionsAndHrirPayload) {
  SoundBufferImportOptions options;
  ReflectRef ref = reflect_ref(options);
  EXPECT_EQ(ref.info->type_name(), "tesmo_sound::buffer::loader::SoundBufferImportOptions");
  ref.info->fields(ref.ptr, [&](std::span<const FieldEntry> f) {
    // The size must be asserted before f[0] is read, as indexing an empty span is undefined.
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].descriptor->display_name, "Stream");
    EXPECT_EQ(f[0].descriptor->description, " Whether the buffer is streaming or not.");
  });
  HrirSphereResourceData hrir;
  EXPECT_EQ(hrir.as_reflect()->info->type_name(), "tesmo_sound::renderer::hrtf::HrirSphereResourceData");
  EXPECT_EQ(hrir.type_uuid().to_string(), "c92a0fa3-0ed3-49a9-be44-8f06271c6be2");
  EXPECT_FALSE(hrir.can_be_saved());
  EXPECT_EQ(hrir.save("x").error(), "Saving is not supported!");
  // Cloning may yield null: the HRIR payload returns a copy, while a default sound buffer returns
  // nullptr, so callers need to check the result.
  EXPECT_NE(hrir.try_clone_box(), nullptr);
  EXPECT_EQ(SoundBuffer().try_clone_box(), nullptr);
}

}  // namespace
}  // namespace tesmo
