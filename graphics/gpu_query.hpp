// Compiled shader stages, linked programs and occlusion queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tesmo {

enum class ShaderKind : std::uint8_t { Vertex, Fragment };

enum class QueryKind : std::uint8_t { SamplesPassed, AnySamplesPassed };

struct QueryResult {
  QueryKind kind = QueryKind::SamplesPassed;
  std::uint32_t samples = 0;  // SamplesPassed
  bool any = false;           // AnySamplesPassed
  bool operator==(const QueryResult&) const = default;
};

class GpuShader {
 public:
  virtual ~GpuShader() = default;
};

// Its samplers and uniform blocks are bound to the numbers of its resource list on creation.
class GpuProgram {
 public:
  virtual ~GpuProgram() = default;
};

class GpuQuery {
 public:
  virtual ~GpuQuery() = default;

  virtual std::string debug_string() const = 0;
  virtual void begin(QueryKind kind) = 0;
  virtual void end() = 0;
  virtual bool is_started() const = 0;
  // Never waits: absent until the GPU has the result.
  virtual std::optional<QueryResult> try_get_result() = 0;
};

}  // namespace tesmo
