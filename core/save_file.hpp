// The one way the engine replaces a file's content: never half written, never lost.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tesmo {

// Writes `bytes` to a fresh temporary file in the target's folder, flushes it to the disk and
// renames it over the target. The target is `path`, or, when `path` is a symbolic link, the file
// the link leads to (the link itself stays). The temporary file gets a name no file has yet, so
// nothing that is already there is overwritten, and takes the permission bits of the old file. A
// new file is written while it has no name at all, where the file system allows it, and then
// given the target's, so it too appears whole or not at all and gets the usual permission bits.
// On any failure the temporary file is removed and the old file, if any, is left as it was; the
// error is the system's text.
Result<void, std::string> save_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// The same, failing with the system's error number, for callers that word the error themselves.
Result<void, int> save_file_os_error(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Removes the file at `path` when it is a temporary file that a save left behind because its
// process died before the save was done (nothing else ever removes one), and tells whether it
// did. Any other file, a save in progress in this process or another among them, stays.
bool remove_abandoned_save(const std::filesystem::path& path);

// Many saves that reach the disk together, once, at the end, where a flush of each would wait
// for the disk once per file. The saves are made by threads of the batch, so the caller goes on
// at once, and what has been saved is written out while the batch goes on, so the flush at the
// end has little left to wait for. Used from one thread at a time.
class SaveBatch {
 public:
  struct Failure {
    std::filesystem::path path;
    int error;  // the system's error number
  };
  struct Outcome {
    // The saves that failed, in the order they were asked for.
    std::vector<Failure> failures;
    // The system's error number when the saved files could not all be put on the disk; else 0.
    int flush_error = 0;
  };

  SaveBatch();
  // Lets the saves asked for be made, but does not put them on the disk.
  ~SaveBatch();
  SaveBatch(const SaveBatch&) = delete;
  SaveBatch& operator=(const SaveBatch&) = delete;

  // Asks for `bytes` to be saved at `path` as save_file_os_error does, except that a new file is
  // put on the disk only by finish(): until then a power loss may leave it empty or take it
  // away, though no reader ever sees it half written. (A file that replaces another is put on
  // the disk before it takes the other's place.) Saves at one path are made in the order asked.
  void save(std::filesystem::path path, std::vector<uint8_t> bytes);
  // Waits for every save asked for, then puts the files saved, and the folder entries naming
  // them, on the disk: one flush of each file system that holds them, however many files there
  // are. It also writes out whatever else is waiting on those file systems. The batch may be
  // used again afterwards.
  Outcome finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tesmo
