// The animation module: tracks and their curves, poses, animations and their container, the
// blending state machine, the animation-player and blending-state-machine node kinds, and the
// conversion of imported animation channels.
//
// Public: the headers included here and animation/fwd.hpp. The *_meta.hpp headers hold the
// types' descriptions for the module's own .cpp files (and tests that reflect, visit or print).
#pragma once

#include "animation/container.hpp"
#include "animation/import.hpp"
#include "animation/machine/layer.hpp"
#include "animation/machine/machine.hpp"
#include "animation/machine/parameter.hpp"
#include "animation/machine/pose_node.hpp"
#include "animation/machine/state.hpp"
#include "animation/node_kinds.hpp"
#include "animation/nodes/animation_player.hpp"
#include "animation/nodes/blending_state_machine.hpp"
#include "animation/pose.hpp"
#include "animation/record.hpp"
#include "animation/signal.hpp"
#include "animation/track.hpp"
#include "animation/value.hpp"
