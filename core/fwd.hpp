// Forward declarations of the core's public types, for headers that only name them.
#pragma once

#include <cstdint>

namespace tesmo {

struct TypeId;
// Usize and Isize name two instantiations of this template; using either by value needs the full
// definition.
template <class Rep>
struct MachineWord;
using Usize = MachineWord<uint64_t>;
using Isize = MachineWord<int64_t>;

struct BitMask;
struct ErasedHandle;
template <class T>
struct Handle;
template <class T>
class InlinePayload;
template <class T>
class BoxedPayload;
// Pool<T> means Pool<T, InlinePayload<T>>. C++ accepts a default template argument only once per
// scope in a translation unit, so the definition of Pool must not state it again.
template <class T, class Payload = InlinePayload<T>>
class Pool;
template <class T>
class Ticket;
struct PoolError;
// The fixed underlying type makes an enum usable by value from here on; its definition must name
// the same type. The same holds for the other enums below.
enum class PoolErrorKind : uint8_t;
template <class T, class Payload>
class BorrowScope;
template <class U>
class BorrowRef;
template <class U>
class BorrowMut;

class RawMutex;
template <class T>
class Mutex;
template <class T>
class MutexGuard;
template <class T>
class PoisonMutex;
template <class T>
class PoisonGuard;

template <class T>
class Sender;
template <class T>
class Receiver;

enum class MessageKind : uint8_t;
struct LogMessage;
class Log;
class LogFile;

class ImmutableString;
class ImmutableStringStorage;
// A std::unique_ptr<DynType> can be named with this alone, but destroying one needs the full
// class.
class DynType;
struct DynTypeContainer;
class DynTypeConstructorContainer;
class Waker;
struct Context;
template <class T>
class Task;
class TaskPool;

namespace notation {
struct Error;
struct Value;
class Reader;
class Writer;
}  // namespace notation

class TypeInfo;
struct ReflectRef;
struct ReflectCRef;
class ReflectBox;
class DebugFormatter;
template <class T>
class InheritableVariable;
enum class VariableFlags : uint8_t;

class Visitor;
template <class T>
struct VisitNeedsContext;  // core/visitor/visit.hpp
struct VisitorNode;
struct VisitorField;
class FieldKind;
class VisitError;
enum class VisitorFlags : uint32_t;

}  // namespace tesmo
