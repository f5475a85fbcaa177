// FBX import: the document readers (binary and ASCII), the object graph built from a document
// with the readers of its objects, and the FBX side of the conversion into scene nodes: mesh
// surfaces, bone weights, blend-shape offsets, track curves, texture slots and transforms.
//
// Public: the headers included here and fwd.hpp.
#pragma once

#include "import/fbx/document/arrays.hpp"
#include "import/fbx/document/attribute.hpp"
#include "import/fbx/document/document.hpp"
#include "import/fbx/error.hpp"
#include "import/fbx/half.hpp"
#include "import/fbx/scene/animation.hpp"
#include "import/fbx/scene/geometry.hpp"
#include "import/fbx/scene/scene.hpp"
#include "import/fbx/surface_builder.hpp"
#include "import/fbx/texture_slots.hpp"
#include "import/fbx/track_curves.hpp"
#include "import/fbx/transform.hpp"
