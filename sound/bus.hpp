// The bus graph of a context: a tree of named buses from the root "Primary". Sources render into
// the bus they name; each bus adds what its children pass on, runs its effects and passes the
// result, scaled by its gain, to its parent (the root to the output).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/pool/pool.hpp"
#include "sound/effects.hpp"

namespace tesmo {

struct PingPongBuffer {
  std::vector<StereoFrame> buffer1;
  std::vector<StereoFrame> buffer2;
  bool first_is_input = true;

  // Both buffers silent, at least n frames long (a shorter one is replaced by one of n frames;
  // a longer one keeps its length).
  void prepare(size_t n);
  std::vector<StereoFrame>& input() { return first_is_input ? buffer1 : buffer2; }
  std::vector<StereoFrame>& output() { return first_is_input ? buffer2 : buffer1; }
  void swap() { first_is_input = !first_is_input; }
};

struct AudioBus {
  std::string name = "Bus";
  std::vector<Effect> effects;
  float gain = 1.0f;
  std::vector<Handle<AudioBus>> child_buses;
  Handle<AudioBus> parent_bus;
  PingPongBuffer ping_pong_buffer;
  CheckedValue checked_gain{1.0f};  // what the mix uses of gain (see limits.hpp)
  bool limit_reported = false;      // its samples were last held in (see MAX_MIX_SAMPLE)

  AudioBus() = default;
  explicit AudioBus(std::string name_) : name(std::move(name_)) {}
};

class AudioBusGraph {
 public:
  using BusHandle = Handle<AudioBus>;
  static constexpr std::string_view PRIMARY_BUS = "Primary";

  // One root bus, "Primary".
  AudioBusGraph();
  // No buses at all and the none handle as root: what a reader fills in.
  static AudioBusGraph empty();

  BusHandle root() const { return root_; }
  // Adds the bus as the last child of a live parent.
  BusHandle add_bus(AudioBus bus, BusHandle parent);
  // Takes a bus out; its children move to its parent. The root cannot be removed (none).
  std::optional<AudioBus> remove_bus(BusHandle handle);
  // The first bus in pool order with exactly this name.
  std::optional<BusHandle> find_bus_by_name(std::string_view name) const;
  AudioBus* bus_mut(BusHandle handle);
  const AudioBus* bus(BusHandle handle) const;
  Pool<AudioBus>& buses() { return buses_; }
  const Pool<AudioBus>& buses() const { return buses_; }
  BusHandle& root_mut() { return root_; }

  // One tree hanging from the root: every live bus reached exactly once through child lists
  // that agree with the parent links. An empty graph counts as one.
  bool is_tree() const;

  // Every bus's buffers silent for a block of n frames.
  void prepare(size_t n);
  // Children before parents: each bus adds its children's results, runs its effects and passes
  // its result times its gain up; the root's goes into the output.
  void render(std::span<StereoFrame> output);

 private:
  void render_bus(BusHandle handle, std::span<StereoFrame> into, std::vector<bool>& visited);

  Pool<AudioBus> buses_;
  BusHandle root_;
};

}  // namespace tesmo
