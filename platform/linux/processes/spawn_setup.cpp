/*
 * Fills in the file actions and attributes that posix_spawn applies in the child, in the order
 * they are added.
 */
#include "platform/linux/processes/spawn_setup.h"

#include <fcntl.h>
#include <signal.h>

namespace quillmate::linux_platform {

SpawnSetup::SpawnSetup(std::optional<int> output, bool ownSession) {
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  if (output) {
    posix_spawn_file_actions_adddup2(&files, *output, 1);
  } else {
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  // Runs after the dup2, so a pipe end at 3 or above is closed here once its copy sits on 1.
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  // An empty mask, applied through POSIX_SPAWN_SETSIGMASK, leaves no signal blocked in the child
  // whatever the spawning thread blocks.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (ownSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, flags);
}

SpawnSetup::~SpawnSetup() {
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
}

}  // namespace quillmate::linux_platform
