// The stored form of a handle: "Uuid" always; an embedded resource adds its data once per file
// ("Embedded" with the shared "Id" and, the first time, "ArcData"), or "Default" when it holds
// no data. Reading hands every handle to the resource manager in the visitor's blackboard.
#include "core/fatal.hpp"
#include "core/log.hpp"
#include "core/visitor/visit.hpp"
#include "core/visitor/visitor.hpp"
#include "resource/manager.hpp"
#include "resource/untyped.hpp"

namespace tesmo {

namespace {

// Stores the type uuid ahead of the data, because read_header_data must know the type to build an
// object before that object can read its own fields.
VisitResult write_header_data(ResourceHeader& header, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region("ArcData"));
  if (header.kind == ResourceKind::External)
    return Err{VisitError::user("Writing an external resource")};
  // data() is null for every state but Ok, so an unloaded, pending or failed resource ends here
  // with an error.
  ResourceData* data = header.state.data();
  if (!data) return Err{VisitError::user("Writing an embedded resource that is not ok.")};
  Uuid type_uuid = data->type_uuid();
  TESMO_TRY_VOID(tesmo::visit(type_uuid, "TypeUuid", *region));
  return data->visit("Data", *region);
}

VisitResult read_header_data(ResourceHeader& header, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region("ArcData"));
  header.kind = ResourceKind::Embedded;
  Uuid type_uuid;
  TESMO_TRY_VOID(tesmo::visit(type_uuid, "TypeUuid", *region));
  std::shared_ptr<ResourceManager> manager = visitor.blackboard_get<ResourceManager>();
  if (!manager) fatal("Resource data constructor container must be provided when serializing resources!");
  // A type uuid that yields no object gives an ordinary read error, whereas a missing manager is
  // fatal.
  std::unique_ptr<ResourceData> data = manager->state()->try_create(type_uuid);
  if (!data) return Err{VisitError::user("There's no constructor registered for type " + type_uuid.to_string() + "!")};
  TESMO_TRY_VOID(data->visit("Data", *region));
  // Set only once the data has read itself without error, so a failed read leaves the old state in
  // place. The quiet replacement is fatal for a Pending state with waiters, so the block being
  // filled must have none.
  header.state.replace_quietly(ResourceState::ok(std::move(data)));
  return {};
}

}  // namespace

// Keeps sharing intact by numbering blocks. When two handles share one block, the first writes its
// Id and ArcData and the second writes the same Id alone; on reading, the second finds the first
// one's block by that Id and adopts it.
VisitResult UntypedResource::visit_shared_header(Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region("Embedded"));
  Visitor& v = *region;
  if (!v.is_reading()) {
    Visitor::SharedNumber n = v.register_shared_for_write(block_, RESOURCE_BLOCK_TYPE_NAME);
    uint64_t id = n.number;
    TESMO_TRY_VOID(tesmo::visit(id, "Id", v));
    // Embedded data is only ever written by the one user of the resource, so it is visited
    // without its lock (the data's own visit may reach other handles).
    if (n.first) return write_header_data(block_->header, v);
    return {};
  }
  uint64_t id = 0;
  TESMO_TRY_VOID(tesmo::visit(id, "Id", v));
  if (id == 0) return Err{VisitError::unexpected_rc_null_index()};
  std::shared_ptr<void> known = TESMO_TRY(v.find_shared_for_read(id, RESOURCE_BLOCK_TYPE_NAME));
  if (known) {
    block_ = std::static_pointer_cast<ResourceBlock>(known);
    return {};
  }
  // Registered before the data is read, so a handle inside that data with the same Id finds this
  // block instead of starting the same read again.
  v.register_shared_for_read(id, block_, RESOURCE_BLOCK_TYPE_NAME);
  if (auto r = read_header_data(block_->header, v); r.is_err()) {
    // Otherwise a later handle with the same Id would adopt a block whose data was never
    // completely read.
    v.unregister_shared(id);
    return r;
  }
  return {};
}

VisitResult UntypedResource::visit_with_type_uuid(std::string_view name, std::optional<Uuid> expected,
                                                  Visitor& visitor) {
  if (!visitor.is_reading()) {
    auto region = TESMO_TRY(visitor.enter_region(name));
    Uuid uuid = resource_uuid();
    TESMO_TRY_VOID(tesmo::visit(uuid, "Uuid", *region));
    ResourceKind k;
    bool ok;
    {
      // Kind and state are copied out under one lock, so they belong to the same moment, and the
      // lock ends before anything more is written.
      HeaderGuard h = lock();
      k = h->kind;
      ok = h->state.is_ok();
    }
    // With only the Uuid stored, the reader finds neither Default nor Embedded and takes the
    // handle as external.
    if (k == ResourceKind::External) return {};
    if (ok) return visit_shared_header(*region);
    // Reached by an embedded resource in any state but Ok. The path and text of a load error are
    // not stored; reading puts the default error in their place.
    bool is_default = true;
    return tesmo::visit(is_default, "Default", *region);
  }

  {
    auto region = TESMO_TRY(visitor.enter_region(name));
    Visitor& v = *region;
    Uuid uuid;
    TESMO_TRY_VOID(tesmo::visit(uuid, "Uuid", v));
    bool is_default = false;
    // A missing Default is normal, since only handles without data store it, so an error here
    // means false and does not end the read.
    if (tesmo::visit(is_default, "Default", v).is_err()) is_default = false;
    if (is_default) {
      block_ = std::make_shared<ResourceBlock>(ResourceHeader{
          uuid, ResourceKind::Embedded,
          ResourceState::load_error({}, LoadError::message(std::string(DEFAULT_RESOURCE_ERROR)))});
    } else if (v.has_region("Embedded")) {
      TESMO_TRY_VOID(visit_shared_header(v));
      std::optional<Uuid> found;
      {
        HeaderGuard h = lock();
        h->uuid = uuid;
        // Stays empty while the block holds no data, as it can for a handle nested in the data
        // still being read; the type check below is then skipped.
        if (ResourceData* d = h->state.data()) found = d->type_uuid();
      }
      if (expected && found && *found != *expected)
        return Err{VisitError::user(
            "Unable to deserialize untyped resource into its typed version, because types do not match! "
            "Untyped resource has " + found->to_string() + " type, but the required type is " +
            expected->to_string() + ".")};
    } else {
      block_ = std::make_shared<ResourceBlock>(ResourceHeader{uuid, ResourceKind::External, ResourceState{}});
    }
  }
  std::shared_ptr<ResourceManager> manager = visitor.blackboard_get<ResourceManager>();
  if (!manager) fatal("Resource manager must be available when deserializing resources!");
  manager->state()->resolve_resource(*this);
  return {};
}

// A failure is logged and committed to the handle with an empty path, and is still returned, so
// the caller has to deal with it as well.
VisitResult UntypedResource::visit(std::string_view name, Visitor& visitor) {
  VisitResult r = visit_with_type_uuid(name, std::nullopt, visitor);
  if (r.is_ok()) return r;
  std::string text = r.error().to_string();
  Log::err("Resource error for untyped resource: " + text);
  commit_error({}, text);
  return r;
}

}  // namespace tesmo
