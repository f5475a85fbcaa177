// The engine core's public API. Everything included here may be used by any module; headers
// under core/ that are not listed are the core's own.
#pragma once

#include "core/channel.hpp"
#include "core/fatal.hpp"
#include "core/fwd.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "core/notation/notation.hpp"
#include "core/pool/handle.hpp"
#include "core/pool/multiborrow.hpp"
#include "core/pool/pool.hpp"
#include "core/reflect/describe.hpp"
#include "core/reflect/reflect.hpp"
#include "core/result.hpp"
#include "core/safelock.hpp"
#include "core/sstorage.hpp"
#include "core/task/task_pool.hpp"
#include "core/type_id.hpp"
#include "core/variable.hpp"
