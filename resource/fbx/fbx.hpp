// FBX import: the document readers (binary and ASCII), the object graph built from a document
// with the readers of its objects, and the FBX side of the conversion into scene nodes: mesh
// surfaces, bone weights, blend-shape offsets, track curves, texture slots and transforms.
//
// Public: the headers included here and fwd.hpp.
#pragma once

#include "resource/fbx/document/arrays.hpp"
#include "resource/fbx/document/attribute.hpp"
#include "resource/fbx/document/document.hpp"
#include "resource/fbx/error.hpp"
#include "resource/fbx/half.hpp"
#include "resource/fbx/scene/animation.hpp"
#include "resource/fbx/scene/geometry.hpp"
#include "resource/fbx/scene/scene.hpp"
#include "resource/fbx/surface_builder.hpp"
#include "resource/fbx/texture_slots.hpp"
#include "resource/fbx/track_curves.hpp"
#include "resource/fbx/transform.hpp"
