/*
 * Evaluates trees of pose nodes into blended poses, and stores, restores and prints the nodes.
 * Evaluation starts at a root and recurses through pool handles: each node takes its own output
 * cell for writing, evaluates its inputs, mixes their poses in and then hands out a read of the
 * cell. Weights, indices and sampling points come from the shared parameter container by name,
 * while leaves copy the current pose of an animation. Borrow guards must end in the right order,
 * because a cell still being written cannot be read or written by another evaluation.
 */
#include "animation/machine/pose_node.hpp"

#include <cmath>
#include <limits>

#include "animation/machine/parameter.hpp"
#include "animation/record_meta.hpp"
#include "core/fatal.hpp"
#include "core/math/values_meta.hpp"
#include "core/reflect/math_reflect.hpp"
#include "core/reflect/reflect_impl.hpp"
#include "core/visitor/visit.hpp"

// The output poses are marked to be skipped by visits, so a restored node has no stored pose and
// needs an evaluation first. The previous index and the blend time of an indexed blend are not
// skipped, so a half-finished cross-fade is stored with the node.
TESMO_DESCRIBE(tesmo::BasePoseNode, "tesmo_animation::machine::node::BasePoseNode", "tesmo-animation", "",
               TESMO_FIELD(position), TESMO_FIELD(parent_state))
TESMO_DESCRIBE_VARIANT(tesmo::PoseWeight, "tesmo_animation::machine::node::blend::PoseWeight", "tesmo-animation",
                       "", "Constant", "Parameter")
TESMO_DESCRIBE(tesmo::BlendPose, "tesmo_animation::machine::node::blend::BlendPose", "tesmo-animation", "",
               TESMO_FIELD(weight), TESMO_FIELD(pose_source))
TESMO_DESCRIBE(tesmo::IndexedBlendInput, "tesmo_animation::machine::node::blend::IndexedBlendInput",
               "tesmo-animation", "", TESMO_FIELD(blend_time), TESMO_FIELD(pose_source))
TESMO_DESCRIBE(tesmo::BlendSpacePoint, "tesmo_animation::machine::node::blendspace::BlendSpacePoint",
               "tesmo-animation", "", TESMO_FIELD(position), TESMO_FIELD(pose_source))
TESMO_DESCRIBE(tesmo::PlayAnimation, "tesmo_animation::machine::node::play::PlayAnimation", "tesmo-animation", "",
               TESMO_FIELD(base), TESMO_FIELD(animation), TESMO_FIELD(output_pose, .skip_visit = true))
TESMO_DESCRIBE(tesmo::BlendAnimations, "tesmo_animation::machine::node::blend::BlendAnimations", "tesmo-animation",
               "", TESMO_FIELD(base), TESMO_FIELD(pose_sources), TESMO_FIELD(output_pose, .skip_visit = true))
TESMO_DESCRIBE(tesmo::BlendAnimationsByIndex, "tesmo_animation::machine::node::blend::BlendAnimationsByIndex",
               "tesmo-animation", "", TESMO_FIELD(base), TESMO_FIELD(index_parameter), TESMO_FIELD(inputs),
               TESMO_FIELD(prev_index), TESMO_FIELD(blend_time), TESMO_FIELD(output_pose, .skip_visit = true))
TESMO_DESCRIBE(tesmo::BlendSpace, "tesmo_animation::machine::node::blendspace::BlendSpace", "tesmo-animation", "",
               TESMO_FIELD(base), TESMO_FIELD(points), TESMO_FIELD(triangles), TESMO_FIELD(x_axis_name),
               TESMO_FIELD(y_axis_name), TESMO_FIELD(min_values), TESMO_FIELD(max_values),
               TESMO_FIELD(snap_step), TESMO_FIELD(sampling_parameter), TESMO_FIELD(pose, .skip_visit = true))

namespace tesmo {

namespace {

inline constexpr std::string_view POSE_NODE_PATH = "tesmo_animation::machine::node::PoseNode";


// A parameter that is missing or holds something other than a float gives weight 0 instead of an
// error, so the input is still evaluated but blended with no weight.
float weight_of(const PoseWeight& weight, const ParameterContainer& parameters) {
  if (const float* constant = std::get_if<float>(&weight)) return *constant;
  const Parameter* p = parameters.get(std::get<std::string>(weight));
  if (const float* w = p ? std::get_if<float>(p) : nullptr) return *w;
  return 0.0f;
}

// Up to three points with their weights. The evaluation walks all three slots, so a choice of
// fewer points repeats an index with weight 0: an edge gives indices {a, b, b} and weights {1 - t,
// t, 0}.
struct BlendSpaceChoice {
  uint32_t index[3] = {0, 0, 0};
  float weight[3] = {0.0f, 0.0f, 0.0f};
};

// The nearest edge of the triangles to the sampling point; the earliest edge wins a tie.
std::optional<BlendSpaceChoice> nearest_edge(const BlendSpace& space, Vector2 s) {
  // Stays empty when the sampling point projects onto no edge, for example when it lies off beyond
  // a corner. The point indices are used unchecked here, because choose_points has already tested
  // them.
  std::optional<BlendSpaceChoice> choice;
  float best = std::numeric_limits<float>::max();
  for (const TriangleDefinition& triangle : space.triangles) {
    for (int e = 0; e < 3; ++e) {
      const uint32_t a = triangle[static_cast<size_t>(e)];
      // The wrap-around gives the edges 0-1, 1-2 and 2-0.
      const uint32_t b = triangle[static_cast<size_t>((e + 1) % 3)];
      const Vector2 pa = space.points[a].position;
      const Vector2 pb = space.points[b].position;
      const Vector2 d = pb - pa;
      // Projects s onto the line through the edge, with t = 0 at a and t = 1 at b. For an edge
      // from (0,0) to (2,0) and s = (0.5,-1), t = 1 / 4 = 0.25, the distance is 1 and the weights
      // are 0.75 and 0.25.
      const float t = glm::dot(s - pa, d) / glm::dot(d, d);
      // The negated test also rejects NaN, which an edge of zero length yields through 0 / 0.
      // Projections past an end are skipped, not clamped to the corner.
      if (!(t >= 0.0f && t <= 1.0f)) continue;
      const float distance = glm::length(s - (pa + d * t));
      if (distance < best) {
        best = distance;
        choice = BlendSpaceChoice{{a, b, b}, {1.0f - t, t, 0.0f}};
      }
    }
  }
  return choice;
}

// Tries the cases from simple to general: one point, a segment of two points, the first triangle
// that contains s, and last the nearest edge. An empty result means that nothing suitable was
// found, and the caller then leaves the output pose cleared.
std::optional<BlendSpaceChoice> choose_points(const BlendSpace& space, Vector2 s) {
  const size_t n = space.points.size();
  // All indices are checked before any shortcut, so a bad triangle stops the program even when one
  // or two points would have decided the result without it.
  for (const TriangleDefinition& triangle : space.triangles)
    for (uint32_t i : triangle.indices)
      if (i >= n) fatal("Blend space triangle index " + std::to_string(i) + " is out of range of " +
                        std::to_string(n) + " points!");
  if (n == 1) return BlendSpaceChoice{{0, 0, 0}, {1.0f, 0.0f, 0.0f}};
  if (n == 2) {
    const Vector2 p0 = space.points[0].position, p1 = space.points[1].position;
    const Vector2 d = p1 - p0;
    // Two points at the same place make t NaN, which fails the range test below. In that case, or
    // when s lies past either end, the search goes on with the triangles, if there are any.
    const float t = glm::dot(s - p0, d) / glm::dot(d, d);
    if (t >= 0.0f && t <= 1.0f) return BlendSpaceChoice{{0, 1, 0}, {1.0f - t, t, 0.0f}};
  }
  for (const TriangleDefinition& triangle : space.triangles) {
    const Vector2 pa = space.points[triangle[0]].position;
    const Vector2 e = space.points[triangle[1]].position - pa;
    const Vector2 f = space.points[triangle[2]].position - pa;
    const Vector2 g = s - pa;
    // Solves s = pa + v * e + w * f through dot products. With pa = (0,0), e = (2,0), f = (0,2)
    // and s = (0.5,0.5): ee = ff = 4, ef = 0, ge = gf = 1, k = 1/16, so v = w = 0.25 and u = 0.5.
    const float ee = glm::dot(e, e), ef = glm::dot(e, f), ff = glm::dot(f, f);
    const float ge = glm::dot(g, e), gf = glm::dot(g, f);
    const float k = 1.0f / (ee * ff - ef * ef);
    const float v = (ff * ge - ef * gf) * k;
    const float w = (ee * gf - ef * ge) * k;
    const float u = 1.0f - v - w;
    // As the weights sum to 1, u + v < 1 asks for w above 0. A point exactly on the edge between
    // the first two corners is therefore not taken here; nearest_edge finds it at distance 0 with
    // the same two weights. A triangle whose determinant is exactly 0 gives infinities or NaN and
    // fails the test too.
    if (v >= 0.0f && u >= 0.0f && u + v < 1.0f)
      return BlendSpaceChoice{{triangle[0], triangle[1], triangle[2]}, {u, v, w}};
  }
  return nearest_edge(space, s);
}

// The deepest a pose-node tree may be walked; deeper means a cycle that no borrow caught.
void check_depth(const PoseNodePool& nodes, size_t depth) {
  // The root has depth 0, so a path without repeats stays below the record count. With three
  // records it ends at depth 2 at the latest, and the check fires at depth 4.
  if (depth > nodes.record_count()) fatal("The pose node graph of a layer must be free of cycles!");
}

}  // namespace

// Works through std::visit because each kind has a field called base; a new kind needs one too.
const BasePoseNode& PoseNode::base() const {
  return std::visit([](const auto& n) -> const BasePoseNode& { return n.base; }, kind);
}
BasePoseNode& PoseNode::base_mut() {
  return std::visit([](auto& n) -> BasePoseNode& { return n.base; }, kind);
}

// A switch instead of std::visit, because the blend space calls its cell pose where the other
// kinds say output_pose. The case numbers follow the order of Kind.
const RefCell<AnimationPose>& PoseNode::output() const {
  switch (kind.index()) {
    case 0: return std::get<0>(kind).output_pose;
    case 1: return std::get<1>(kind).output_pose;
    case 2: return std::get<2>(kind).output_pose;
    default: return std::get<3>(kind).pose;
  }
}

// The result is whatever the last evaluation left in the cell. A handle that does not resolve
// comes back as the pool's error and does not stop the program.
Result<RefCell<AnimationPose>::Ref, PoolError> PoseNode::pose(const PoseNodePool& nodes, Handle<PoseNode> handle) {
  auto node = TESMO_TRY(nodes.try_borrow(handle));
  return node->output().borrow();
}

RefCell<AnimationPose>::Ref PoseNode::eval_pose(const PoseNodePool& nodes, const ParameterContainer& parameters,
                                                const AnimationContainer& animations, float dt) const {
  // Passes the same dt down the tree. The blending cases test a handle with is_valid before they
  // call this.
  auto eval = [&](Handle<PoseNode> source) {
    return nodes.borrow(source).eval_pose(nodes, parameters, animations, dt);
  };
  switch (kind.index()) {
    case 0: {
      const PlayAnimation& play = std::get<0>(kind);
      // The leaf copies the pose the animation already has and does not advance it by dt. If the
      // handle does not resolve, the cell is left untouched and keeps its previous pose, unlike
      // the blends, which clear theirs first.
      if (const Animation* animation = animations.try_get(play.animation)) {
        auto out = play.output_pose.borrow_mut();
        animation->pose().clone_into(*out);
        out->root_motion = animation->root_motion();
      }
      break;
    }
    case 1: {
      const BlendAnimations& blend = std::get<1>(kind);
      // The output stays borrowed for writing while the inputs evaluate, so an input that leads
      // back here is caught as a borrow conflict instead of recursing for ever.
      auto out = blend.output_pose.borrow_mut();
      out->clear();
      for (const BlendPose& input : blend.pose_sources) {
        const float weight = weight_of(input.weight, parameters);
        if (!nodes.is_valid(input.pose_source)) continue;
        // The guard ends with each turn of the loop. That lets two inputs name the same source,
        // whose cell must be free for writing again when it is evaluated the second time.
        auto pose = eval(input.pose_source);
        out->blend_with(*pose, weight);
      }
      break;
    }
    case 2: {
      const BlendAnimationsByIndex& blend = std::get<2>(kind);
      auto out = blend.output_pose.borrow_mut();
      out->clear();
      const Parameter* parameter = parameters.get(blend.index_parameter);
      const uint32_t* index = parameter ? std::get_if<uint32_t>(parameter) : nullptr;
      // Without a usable index the output stays cleared and the state of the fade is left as it
      // was.
      if (!index) break;
      const uint32_t i = *index;
      const size_t n = blend.inputs.size();
      // An input chosen by the index must resolve or the program stops, whereas the weighted blend
      // above skips such inputs.
      auto source_of = [&](uint32_t at) {
        Handle<PoseNode> source = blend.inputs[at].pose_source;
        if (!nodes.is_valid(source)) fatal("The handle must be valid!");
        return source;
      };
      const std::optional<uint32_t> prev = blend.prev_index;
      // A fade needs a previous input that differs from the current one, with both in range.
      // Everything else goes to the direct path after this block.
      if (prev && *prev != i && *prev < n && i < n) {
        const float target = blend.inputs[i].blend_time;
        if (target == 0.0f) {
          // No time to fade over: the new input shows at once.
          blend.prev_index = i;
          blend.blend_time = 0.0f;
          auto pose = eval(source_of(i));
          pose->clone_into(*out);
          break;
        }
        // Capping the time at the target makes t end at exactly 1. With a target of 0.5, 0.25
        // already spent and dt = 0.125, the time becomes 0.375 and t = 0.75, so the old input
        // weighs 0.25 and the new one 0.75.
        blend.blend_time = std::isnan(target) ? blend.blend_time + dt : std::min(blend.blend_time + dt, target);
        const float t = blend.blend_time / target;
        {
          // The inner blocks release the first pose before the second evaluation, which may need
          // to write the same cells when both inputs share a source.
          auto pose = eval(source_of(*prev));
          out->blend_with(*pose, 1.0f - t);
        }
        {
          auto pose = eval(source_of(i));
          out->blend_with(*pose, t);
        }
        // The previous index moves on only once the fade is complete; the next evaluation then
        // finds both indices equal and copies the new input directly.
        if (t >= 1.0f) {
          blend.prev_index = i;
          blend.blend_time = 0.0f;
        }
        break;
      }
      if (!prev) blend.prev_index = i;
      // Also reached when the index returns to the old input in the middle of a fade, which drops
      // the time spent so far. An index out of range leaves the output cleared.
      blend.blend_time = 0.0f;
      if (i < n) {
        auto pose = eval(source_of(i));
        pose->clone_into(*out);
      }
      break;
    }
    default: {
      const BlendSpace& space = std::get<3>(kind);
      auto out = space.pose.borrow_mut();
      out->clear();
      const Parameter* parameter = parameters.get(space.sampling_parameter);
      const Vector2* point = parameter ? std::get_if<Vector2>(parameter) : nullptr;
      if (!point || space.points.empty()) break;
      std::optional<BlendSpaceChoice> choice = choose_points(space, *point);
      if (!choice) break;
      bool resolved = true;
      // All three slots must resolve, including those of weight 0; otherwise nothing is blended
      // and the output stays cleared.
      for (uint32_t at : choice->index) resolved = resolved && nodes.is_valid(space.points[at].pose_source);
      if (!resolved) break;
      for (int k = 0; k < 3; ++k) {
        auto pose = eval(space.points[choice->index[k]].pose_source);
        out->blend_with(*pose, choice->weight[k]);
      }
      break;
    }
  }
  // The write guards live inside the case blocks and have ended by now; one still held would
  // conflict with this read.
  return output().borrow();
}

void PoseNode::collect_animations(const PoseNodePool& nodes, AnimationHandleSet& out) const {
  collect_animations(nodes, out, 0);
}

void PoseNode::collect_animations(const PoseNodePool& nodes, AnimationHandleSet& out, size_t depth) const {
  // This walk takes shared borrows only, so a cycle raises no borrow conflict as it does in
  // eval_pose. The depth limit is what ends it.
  check_depth(nodes, depth);
  if (const PlayAnimation* play = std::get_if<PlayAnimation>(&kind)) {
    out.insert(play->animation);
    return;
  }
  for_each_source([&](Handle<PoseNode> source) {
    auto node = nodes.try_borrow(source);
    if (node.is_ok()) node.value()->collect_animations(nodes, out, depth + 1);
  });
}

VisitResult PoseNode::visit(std::string_view name, Visitor& visitor) {
  auto region = TESMO_TRY(visitor.enter_region(name));
  uint32_t id = static_cast<uint32_t>(kind.index());
  TESMO_TRY_VOID(tesmo::visit(id, "Id", *region));
  // When reading, the stored id must first rebuild the variant, so that the visit below fills
  // fields of the right type. The ids are the variant positions, so reordering Kind would change
  // the meaning of stored data. An unknown id returns an error before the node is touched.
  if (visitor.is_reading()) {
    switch (id) {
      case 0: kind = PlayAnimation{}; break;
      case 1: kind = BlendAnimations{}; break;
      case 2: kind = BlendAnimationsByIndex{}; break;
      case 3: kind = BlendSpace{}; break;
      default: return Err{unknown_id_error(POSE_NODE_PATH, id)};
    }
  }
  auto payload = TESMO_TRY(visitor.enter_region("0"));
  return std::visit([&](auto& node) { return visit_fields(node, *payload); }, kind);
}

namespace {
void debug_index_blend(DebugFormatter& f, const BlendAnimationsByIndex& blend) {
  // Written out by hand because the previous index and the blend time are each printed inside a
  // record named Cell, although they are plain mutable fields here.
  DebugRecord(f, "BlendAnimationsByIndex")
      .field("base", [&](DebugFormatter& g) { debug_value(g, blend.base); })
      .field("index_parameter", [&](DebugFormatter& g) { debug_value(g, blend.index_parameter); })
      .field("inputs", [&](DebugFormatter& g) { debug_value(g, blend.inputs); })
      .field("prev_index",
             [&](DebugFormatter& g) {
               DebugRecord(g, "Cell").field("value", [&](DebugFormatter& h) { debug_value(h, blend.prev_index); }).finish();
             })
      .field("blend_time",
             [&](DebugFormatter& g) {
               DebugRecord(g, "Cell").field("value", [&](DebugFormatter& h) { debug_float(h, blend.blend_time); }).finish();
             })
      .field("output_pose", [&](DebugFormatter& g) { debug_value(g, blend.output_pose); })
      .finish();
}
}  // namespace

void debug_form(DebugFormatter& f, const PoseNode& node) {
  // Indexed by the variant position, so the order must match Kind.
  static constexpr std::string_view names[] = {"PlayAnimation", "BlendAnimations", "BlendAnimationsByIndex",
                                               "BlendSpace"};
  DebugTuple(f, names[node.kind.index()])
      .value([&](DebugFormatter& g) {
        if (const auto* blend = std::get_if<BlendAnimationsByIndex>(&node.kind)) {
          debug_index_blend(g, *blend);
        } else {
          std::visit([&](const auto& n) { debug_value(g, n); }, node.kind);
        }
      })
      .finish();
}

}  // namespace tesmo

// PoseNode is not in this list: its own visit above has to read the id before it knows which
// fields follow.
TESMO_DESCRIBED_VISIT(tesmo::BasePoseNode)
TESMO_DESCRIBED_VISIT(tesmo::PoseWeight)
TESMO_DESCRIBED_VISIT(tesmo::BlendPose)
TESMO_DESCRIBED_VISIT(tesmo::IndexedBlendInput)
TESMO_DESCRIBED_VISIT(tesmo::BlendSpacePoint)
TESMO_DESCRIBED_VISIT(tesmo::PlayAnimation)
TESMO_DESCRIBED_VISIT(tesmo::BlendAnimations)
TESMO_DESCRIBED_VISIT(tesmo::BlendAnimationsByIndex)
TESMO_DESCRIBED_VISIT(tesmo::BlendSpace)
