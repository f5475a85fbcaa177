// Instantiating a loaded model into a scene: a copy of the model's node tree under the scene's
// root, every copy linked to the model resource, the returned root copy ready to be placed.
#pragma once

#include "core/pool/handle.hpp"
#include "resource/resource.hpp"
#include "scene/fwd.hpp"
#include "scene/model.hpp"

namespace tesmo {

// The handle of the root copy. Handles are taken in pre-order (a node before its children, the
// children in order); each copy is finished (linked to the model, its inheritable values
// unmarked, its original handle set) and linked under its parent's copy once its own subtree is
// complete, so finishing runs in post-order. Node handles in the copies are remapped onto the
// copies, and the globals are right before this returns. A model that is not loaded logs an
// error and gives the none handle.
Handle<Node> instantiate(const Resource<Model>& model, Scene& scene);

}  // namespace tesmo
