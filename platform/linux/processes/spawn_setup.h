// How the helper starts a program of its own: with nothing of the helper's open in it, and
// signals as a freshly started program expects them.
#pragma once

#include <spawn.h>

#include <optional>

namespace quillmate::linux_platform {

// Its standard input and error are /dev/null, and so is its output but for `output`, a pipe's
// end; nothing else of ours is open in it, so that a host that reads the helper's output to
// its end never waits for it too. The helper ignores SIGPIPE, which exec would pass on: it, and
// the signals that stop a program, are as they are by default. `ownSession`: it is a session of
// its own, which a host that stops the helper's process group does not stop.
struct SpawnSetup {
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attributes;

  SpawnSetup(std::optional<int> output, bool ownSession);
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace quillmate::linux_platform
