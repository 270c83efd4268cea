// The hand-off of captured audio from the audio thread to the decoder's thread: 16-bit mono
// samples in a ring, which microphone each came from, the loudest sample so far, the end of
// audio, and the wake-up the decoder's thread sleeps on. Neither side allocates or takes a lock.
//
// The ordering promise, for every use below: a decoder that reads `look()`, then finds nothing
// to `take`, and then calls `waitForChange(look().change)` is woken by any push, end or wake that
// came after its look. Every sample pushed before `end()` is taken by a `take` after a look that
// saw `ended`. So no sample and no wake-up is ever lost, however the two threads interleave.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/linux/capture/sample_ring.h"

namespace quillmate::linux_platform {

class DecoderFeed {
 public:
  explicit DecoderFeed(std::size_t capacity) : ring(capacity) {}

  // The audio side, one thread at a time.
  //
  // Fixes the feed's rate at the first call; false for any other rate after that, since audio
  // at another rate would be decoded at the wrong speed.
  bool takesRate(uint32_t rate);
  // Appends samples of one buffer from the capture device numbered `source`, and keeps the
  // loudest.
  void push(const int16_t* samples, std::size_t count, uint32_t source = 0);
  // After the last push of a buffer of `frames`: wakes the decoder's thread for every buffer,
  // or once a batch is waiting (see `setBatch`).
  void bufferDone(uint32_t frames);
  void end();

  // Either side, or any other thread: something changed (the model loaded, a cancel).
  void wake();

  // The decoder side.
  struct Look {
    uint32_t change;  // for `waitForChange`
    bool ended;       // every sample is pushed
  };
  Look look() const;
  // Up to `most` samples, all from one capture device: a take stops where the audio of the
  // next begins.
  struct Taken {
    std::size_t count;
    uint32_t source;
  };
  Taken take(int16_t* to, std::size_t most);
  void waitForChange(uint32_t seen) const { changes.wait(seen, std::memory_order_acquire); }
  // How many samples must be waiting before a buffer wakes the decoder's thread; 0 wakes it for
  // every buffer. Each wake costs decoder time beyond the audio it brings, so once words show
  // the decoder takes audio in batches.
  void setBatch(std::size_t samples);

  // Facts, from any thread, as of some moment during the call.
  uint32_t rate() const { return inputRate.load(std::memory_order_acquire); }
  int32_t loudest() const { return peak.load(std::memory_order_relaxed); }
  uint32_t lastBufferFrames() const { return bufferFrames.load(std::memory_order_relaxed); }
  std::size_t waiting() const { return ring.size(); }
  std::size_t batch() const { return wakeAtSamples.load(std::memory_order_relaxed); }
  uint32_t changeCount() const { return changes.load(std::memory_order_acquire); }

 private:
  // Where the audio of each device begins: the audio side writes a mark before the samples it
  // marks, so the decoder side sees a mark for every sample it can take. Past the last mark that
  // fits, audio counts as the last marked device's: a stream is not moved that often.
  struct Mark {
    std::size_t at;  // samples pushed before it
    uint32_t source;
  };
  static constexpr std::size_t kMostMarks = 64;
  std::array<Mark, kMostMarks> marks{};
  std::atomic<std::size_t> markCount{0};
  // Each side's own.
  std::size_t pushed = 0;
  uint32_t pushedSource = 0;
  std::size_t taken = 0;
  std::size_t nextMark = 0;
  uint32_t takenSource = 0;

  SampleRing ring;
  std::atomic<uint32_t> inputRate{0};
  std::atomic<bool> audioEnded{false};
  std::atomic<uint32_t> changes{0};
  std::atomic<int32_t> peak{0};
  std::atomic<uint32_t> bufferFrames{0};
  std::atomic<std::size_t> wakeAtSamples{0};
};

}  // namespace quillmate::linux_platform
