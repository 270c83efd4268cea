/*
 * Each Hold counts one write under the mutex while it lives; awaitAll waits until that count
 * reaches zero.
 */
#include "platform/linux/state/pending_writes.h"

#include <utility>

namespace quillmate::linux_platform {

PendingWrites::Hold::Hold(std::shared_ptr<PendingWrites> writes) : writes(std::move(writes)) {
  std::lock_guard lock(this->writes->mutex);
  ++this->writes->held;
}

PendingWrites::Hold::~Hold() {
  {
    std::lock_guard lock(writes->mutex);
    --writes->held;
  }
  // Notifying outside the lock lets the woken waiter take it at once.
  writes->done.notify_all();
}

bool PendingWrites::awaitAll(std::chrono::milliseconds most) {
  std::unique_lock lock(mutex);
  return done.wait_for(lock, most, [&] { return held == 0; });
}

}  // namespace quillmate::linux_platform
