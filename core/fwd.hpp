// Forward declarations of the core's public types, for headers that only name them.
#pragma once

#include <cstdint>

namespace tesmo {

struct TypeId;

struct ErasedHandle;
template <class T>
struct Handle;
template <class T>
class InlinePayload;
template <class T>
class BoxedPayload;
template <class T, class Payload = InlinePayload<T>>
class Pool;
template <class T>
class Ticket;
struct PoolError;
enum class PoolErrorKind : uint8_t;
template <class T, class Payload>
class BorrowScope;
template <class U>
class BorrowRef;
template <class U>
class BorrowMut;

class TypeInfo;
struct ReflectRef;
struct ReflectCRef;
class ReflectBox;
class DebugFormatter;
template <class T>
class InheritableVariable;
enum class VariableFlags : uint8_t;

}  // namespace tesmo
