// Writes of kept state that the process waits for before it exits: a write made after the final
// line, so as never to delay it, must not be cut off by the exit that follows.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quillmate::linux_platform {

// A write on the way waits for the process's exit. A home folder on a slow network disk must
// not hold the exit long: past this the exit goes ahead, and an unfinished write leaves the
// kept file as it was.
inline constexpr std::chrono::milliseconds kMostWaitForWrites{1000};

class PendingWrites {
 public:
  // Held from before the final result is reported until its writes are done, so that the exit
  // that follows the final line cannot have looked already.
  class Hold {
   public:
    explicit Hold(std::shared_ptr<PendingWrites> writes);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    std::shared_ptr<PendingWrites> writes;
  };

  // Waits until no write is held, or `most` has passed; whether none is.
  bool awaitAll(std::chrono::milliseconds most = kMostWaitForWrites);

 private:
  std::mutex mutex;
  std::condition_variable done;
  int held = 0;
};

}  // namespace quillmate::linux_platform
