// Forward declarations of the graphics interface.
#pragma once

#include <memory>

namespace tesmo {

// These stay incomplete types here, which is enough for references and shared pointers to them;
// calling a member needs the header that defines the class.
class GraphicsServer;
class GpuBuffer;
class GpuTexture;
class GpuSampler;
class GpuFrameBuffer;
class GpuAsyncReadBuffer;
class GeometryBuffer;
class GpuShader;
class GpuProgram;
class GpuQuery;
class FrameworkError;
struct DrawParameters;
struct ShaderResourceDefinition;

using SharedGraphicsServer = std::shared_ptr<GraphicsServer>;
using WeakGraphicsServer = std::weak_ptr<GraphicsServer>;

}  // namespace tesmo
