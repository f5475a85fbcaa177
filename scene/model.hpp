// The model resource's data type: a loaded scene used for instantiation. Nodes instantiated from
// a model refer to it, so the type is declared here, below the model loaders; they fill it.
#pragma once

#include <memory>
#include <string>

#include "core/uuid.hpp"
#include "resource/data.hpp"

namespace tesmo {

class Model final : public ResourceData {
 public:
  static constexpr Uuid TYPE_UUID = Uuid::from_u128(0x44cd768fb4ca4804ull, 0xa98c0adf85577adaull);
  static constexpr std::string_view TYPE_NAME = "tesmo_impl::resource::model::Model";

  std::string debug_text() const override;
  // A model's content is never written into another file: an empty region.
  VisitResult visit(std::string_view name, Visitor& visitor) override;
  Uuid type_uuid() const override { return TYPE_UUID; }
  std::unique_ptr<ResourceData> try_clone_box() const override;
};

}  // namespace tesmo
