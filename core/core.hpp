// The engine core's public API. Everything included here may be used by any module; headers
// under core/ that are not listed are the core's own.
#pragma once

#include "core/fatal.hpp"
#include "core/fwd.hpp"
#include "core/pool/handle.hpp"
#include "core/pool/multiborrow.hpp"
#include "core/pool/pool.hpp"
#include "core/reflect/describe.hpp"
#include "core/reflect/reflect.hpp"
#include "core/result.hpp"
#include "core/type_id.hpp"
#include "core/variable.hpp"
