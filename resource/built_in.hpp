// A built-in resource: one the program holds from the start under a fixed id and uuid (the
// default shaders, materials, surfaces and fonts), with the content it was made from. Apart
// from the manager, which takes them, so that the modules that define built-ins need only this.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "resource/untyped.hpp"

namespace tesmo {

// The bytes of a built-in's content: data held in the program, by reference, or a buffer of
// their own. A copy keeps a reference as the same reference and duplicates an owned buffer.
class SourceBytes {
 public:
  SourceBytes(std::span<const uint8_t> program_data) : view_(program_data) {}
  explicit SourceBytes(std::vector<uint8_t> owned) : owned_(std::move(owned)), is_owned_(true) { repoint(); }
  SourceBytes(const SourceBytes& other) : owned_(other.owned_), is_owned_(other.is_owned_), view_(other.view_) {
    repoint();
  }
  SourceBytes(SourceBytes&& other) noexcept
      : owned_(std::move(other.owned_)), is_owned_(other.is_owned_), view_(other.view_) {
    repoint();
    other.repoint();  // an owned buffer went with the move
  }
  SourceBytes& operator=(SourceBytes other) noexcept {
    owned_ = std::move(other.owned_);
    is_owned_ = other.is_owned_;
    view_ = other.view_;
    repoint();
    return *this;
  }

  const uint8_t* data() const { return view_.data(); }
  size_t size() const { return view_.size(); }
  std::span<const uint8_t> span() const { return view_; }
  bool is_owned() const { return is_owned_; }

 private:
  void repoint() {
    if (is_owned_) view_ = owned_;
  }
  std::vector<uint8_t> owned_;
  bool is_owned_ = false;
  std::span<const uint8_t> view_;
};

// Content a built-in resource was made from.
struct DataSource {
  std::string extension;
  SourceBytes bytes;
};

struct BuiltInResource {
  std::string id;  // a display name, not a file path
  std::optional<DataSource> source;
  UntypedResource resource;  // External, Ok, fixed uuid
};

}  // namespace tesmo
