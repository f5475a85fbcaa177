#include "core/visitor/visitor.hpp"

#include "core/fatal.hpp"

namespace tesmo {

const VisitorField* VisitorNode::find_field(std::string_view field_name) const {
  for (const auto& field : fields)
    if (field.name == field_name) return &field;
  return nullptr;
}

VisitRegionGuard::~VisitRegionGuard() {
  if (visitor_) visitor_->leave_region();
}

Visitor::Visitor() {
  VisitorNode root;
  root.name = "__ROOT__";
  root_ = nodes_.spawn(std::move(root));
  current_ = root_;
}

Visitor Visitor::for_reading(NodePool nodes, NodeHandle root, uint32_t version) {
  Visitor visitor;
  visitor.nodes_ = std::move(nodes);
  visitor.root_ = root;
  visitor.current_ = root;
  visitor.reading_ = true;
  visitor.version_ = version;
  return visitor;
}

VisitorNode& Visitor::current_node() { return nodes_.borrow_mut(current_); }
const VisitorNode& Visitor::current_node() const { return nodes_.borrow(current_); }

namespace {
// Below this many children a scan is as fast as the index.
constexpr size_t INDEXED_CHILD_COUNT = 16;
}  // namespace

Visitor::NodeHandle Visitor::find_child(std::string_view name) const {
  const VisitorNode& node = current_node();
  if (node.children.size() < INDEXED_CHILD_COUNT) {
    for (NodeHandle child : node.children)
      if (nodes_.borrow(child).name == name) return child;
    return NodeHandle::none();
  }
  ChildIndex& index = child_indices_[current_.index];
  for (; index.indexed < node.children.size(); ++index.indexed) {
    NodeHandle child = node.children[index.indexed];
    index.first.try_emplace(nodes_.borrow(child).name, child);
  }
  auto found = index.first.find(name);
  return found == index.first.end() ? NodeHandle::none() : found->second;
}

Result<VisitRegionGuard, VisitError> Visitor::enter_region(std::string_view name) {
  if (NodeHandle child = find_child(name); child.is_some()) {
    if (!reading_) return Err{VisitError::region_already_exists(std::string(name))};
    current_ = child;
    return VisitRegionGuard(*this);
  }
  if (reading_) {
    std::string path = breadcrumbs();
    path += " > ";
    path += name;
    return Err{VisitError::region_does_not_exist(std::move(path))};
  }
  VisitorNode region;
  region.name = name;
  region.parent = current_;
  NodeHandle handle = nodes_.spawn(std::move(region));
  std::vector<NodeHandle>& children = nodes_.borrow_mut(current_).children;
  if (children.capacity() == 0) children.reserve(4);
  children.push_back(handle);
  current_ = handle;
  return VisitRegionGuard(*this);
}

void Visitor::leave_region() {
  NodeHandle parent = current_node().parent;
  if (parent.is_none()) fatal(VisitError::no_active_node().debug_text());
  current_ = parent;
}

bool Visitor::has_region(std::string_view name) const { return find_child(name).is_some(); }

std::string Visitor::breadcrumbs() const {
  std::vector<const std::string*> names;
  for (NodeHandle at = current_; nodes_.is_valid(at);) {
    const VisitorNode& node = nodes_.borrow(at);
    names.push_back(&node.name);
    at = node.parent;
  }
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.empty()) out += " > ";
    out += **it;
  }
  return out;
}

Result<const FieldKind*, VisitError> Visitor::find_field(std::string_view name) const {
  if (const VisitorField* field = current_node().find_field(name)) return &field->value;
  std::string path = breadcrumbs();
  path += " > ";
  path += name;
  return Err{VisitError::field_does_not_exist(std::move(path))};
}

Result<const FieldKind*, VisitError> Visitor::find_field_of(std::string_view name, FieldTag tag) const {
  const FieldKind* value = TESMO_TRY(find_field(name));
  if (value->tag() != tag)
    return Err{VisitError::field_type_does_not_match(field_kind_info(tag).expected_text, value->debug_text())};
  return value;
}

VisitResult Visitor::add_field(std::string_view name, FieldKind value) {
  VisitorNode& node = current_node();
  if (node.find_field(name)) return Err{VisitError::field_already_exists(std::string(name))};
  // Regions hold a few fields each: one allocation for the first eight, not four.
  if (node.fields.capacity() == 0) node.fields.reserve(8);
  node.fields.emplace_back(name, std::move(value));
  return {};
}

Visitor::SharedNumber Visitor::register_shared_for_write(std::shared_ptr<void> object,
                                                         std::string_view type_name) {
  if (auto it = shared_numbers_.find(object.get()); it != shared_numbers_.end())
    return {it->second, false};
  uint64_t number = shared_counter_++;
  shared_numbers_[object.get()] = number;
  shared_objects_[number] = std::move(object);
  shared_types_[number] = type_name;
  return {number, true};
}

Result<std::shared_ptr<void>, VisitError> Visitor::find_shared_for_read(uint64_t number,
                                                                       std::string_view type_name) const {
  if (number == 0) return Err{VisitError::unexpected_rc_null_index()};
  auto it = shared_objects_.find(number);
  if (it == shared_objects_.end()) return std::shared_ptr<void>();
  auto type = shared_types_.find(number);
  std::string_view actual = type == shared_types_.end() ? std::string_view("MISSING") : type->second;
  if (actual != type_name) return Err{VisitError::type_mismatch(type_name, actual)};
  return it->second;
}

void Visitor::register_shared_for_read(uint64_t number, std::shared_ptr<void> object,
                                       std::string_view type_name) {
  shared_objects_[number] = std::move(object);
  shared_types_[number] = type_name;
}

void Visitor::unregister_shared(uint64_t number) {
  if (auto it = shared_objects_.find(number); it != shared_objects_.end())
    shared_numbers_.erase(it->second.get());
  shared_objects_.erase(number);
  shared_types_.erase(number);
}

}  // namespace tesmo
