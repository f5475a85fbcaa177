// Forward declarations of the resource module's public types, for headers that only name them.
#pragma once

#include <cstdint>

namespace tesmo {

class ResourceData;
struct ResourceBlock;
class UntypedResource;
enum class ResourceKind : uint8_t;
class LoadError;
class ResourceState;
struct ResourceHeader;
class FileReader;
class ResourceIo;
class FsResourceIo;
class ResourceLoader;
struct LoaderList;
struct ResourceDataConstructor;
class ResourceRegistry;
struct ResourceEvent;
class ResourceEventBroadcaster;
struct DataSource;
struct BuiltInResource;
struct BuiltInResourceEntry;
class ResourceManagerState;
class ResourceManager;

}  // namespace tesmo
