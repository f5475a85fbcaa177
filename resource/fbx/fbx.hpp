// FBX import: the document readers (binary and ASCII) and the object graph built from a
// document, with the readers of its objects.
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
