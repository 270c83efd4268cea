// The task's worker on Linux: a loop that feeds the decoder what the request collects and reports
// each new transcript.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/linux/capture/capture_device.h"
#include "platform/linux/capture/rate_converter.h"
#include "platform/linux/capture/sphinx_request.h"
#include "platform/linux/models/model_load.h"
#include "platform/linux/recognition/channel_estimate.h"
#include "platform/linux/recognition/cleanup.h"
#include "platform/linux/recognition/formatting.h"
#include "platform/platform.h"

namespace quillmate::linux_platform {

// A microphone no estimate was kept for starts from an estimate that counts for this many 10 ms
// frames of audio: half a second, so that the microphone's own sound outweighs it within the
// first words instead of after five seconds, as the library's weight would have it.
inline constexpr int kFreshEstimateFrames = 50;

// The channel estimate follows the audio step by step through a dictation's first 10 s of
// speech, while it is young; after that it has heard this microphone for twice the library's
// own window, and moves at each utterance's end, as the library moves it.
inline constexpr double kFollowSeconds = 10.0;

// What the worker shares with the task: the worker never touches the task itself, so the
// session can drop the task while the worker finishes.
struct Recognition {
  std::shared_ptr<SphinxRequest> request;
  ResultHandler handler;
  std::shared_ptr<ModelLoad> load;
  std::shared_ptr<const EstimateStore>
      estimates;  // where the channel estimate is kept, if anywhere
  // How the rate converter is made; a test may make one that cannot start.
  // How the model's words are written in each transcript; it runs on the worker's thread, never
  // on the audio thread.
  Formatter format = formatLikeDictation;
  // How the audio is cleaned before the decoder hears it.
  CleanupSettings cleanup = kRoomCleanup;
  // Which microphone capture is on, if anyone tells.
  std::shared_ptr<const CaptureDevice> device;
  // Whether the channel estimate follows the audio as it is decoded, rather than only at each
  // utterance's end, and how many frames of audio the model's own estimate counts for when no
  // estimate was kept for the microphone.
  bool followChannel = true;
  double followSeconds = kFollowSeconds;
  int freshEstimateFrames = kFreshEstimateFrames;
  // How many frames a kept estimate counts for; 0: the library's own window.
  int keptEstimateFrames = 0;
  // Whether a microphone never kept for starts from the estimate kept last for another one,
  // held as lightly as the model's own would be, rather than from the model's own: it carries
  // the user's voice and room, and yields to the new microphone's sound within the first words.
  bool borrowEstimate = true;
  std::function<std::optional<RateConverter>(uint32_t rate, std::size_t mostInput)> makeConverter =
      RateConverter::make;
  std::atomic<bool> cancelled{false};
};

// Decodes what the request's feed brings as it arrives, one utterance after another, reports each
// new transcript, and after the end of audio decodes the rest and reports the final result. Runs on
// a thread of its own until then, or until the task is cancelled.
void decode(std::shared_ptr<Recognition> recognition);

}  // namespace quillmate::linux_platform
