// The task's worker on Linux: a loop that feeds the decoder what the request collects and reports
// each new transcript.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/adaptation/adaptation_store.h"
#include "platform/linux/capture/capture_device.h"
#include "platform/linux/capture/rate_converter.h"
#include "platform/linux/capture/sphinx_request.h"
#include "platform/linux/recognition/channel_policy.h"
#include "platform/linux/recognition/formatting.h"
#include "platform/linux/recognition/model_load.h"
#include "platform/linux/recognition/word_levels.h"
#include "platform/linux/state/estimate_store.h"
#include "platform/linux/state/pending_writes.h"
#include "platform/platform.h"

namespace quillmate::linux_platform {

// How much of a microphone's learned transform the decoder is given: all of it, as measured.
inline constexpr double kAdaptationStrength = 1.0;

// What is learned of the user on each microphone, and how learning is started.
struct Adaptation {
  std::shared_ptr<const AdaptationStore> store;
  // The lengths of the model's feature streams, which a transform must have.
  std::vector<std::size_t> streams;
  // Starts learning a transform for the microphone whose files `stem` names, once a dictation
  // leaves enough new speech there; it must not wait for the learning.
  std::function<void(const std::string& stem)> start;
  double strength = kAdaptationStrength;
  // A transform learned from less speech than this, in frames, applies only in proportion to
  // it; 0: every transform applies at `strength`.
  uint64_t fullStrengthFrames = 0;
};

// What the worker shares with the task: the worker never touches the task itself, so the
// session can drop the task while the worker finishes.
struct Recognition {
  std::shared_ptr<SphinxRequest> request;
  ResultHandler handler;
  std::shared_ptr<ModelLoad> load;
  // Where each microphone's channel estimate is kept, if anywhere, and the writes the exit
  // waits for.
  std::shared_ptr<const EstimateStore> estimates;
  std::shared_ptr<PendingWrites> writes;
  // How the model's words are written in each transcript; it runs on the worker's thread, never
  // on the audio thread.
  Formatter format = formatLikeDictation;
  // The microphones the audio's numbers stand for, if anyone tells.
  std::shared_ptr<const CaptureDevices> devices;
  // Where each microphone's channel estimate starts, and how it follows the audio.
  ChannelSettings channel;
  // How far below the loudest word of its microphone a word may lie and still be written;
  // none: every word is.
  std::optional<double> wordCheckDb = kBelowUserDb;
  // How near the user's level learned on a microphone one of a dictation's words must come for
  // any of its words there to be written, at the least (it grows where the user's level moves
  // more); none: the level is learned and kept, and holds nothing back.
  std::optional<double> userReachDb = kUserReachDb;
  // What is learned of the user, if anything: the speech of each dictation kept to learn from,
  // and each microphone's transform applied when its audio begins.
  std::optional<Adaptation> adaptation;
  // How the rate converter is made; a test may make one that cannot start.
  std::function<std::optional<RateConverter>(uint32_t rate, std::size_t mostInput)> makeConverter =
      RateConverter::make;
  std::atomic<bool> cancelled{false};
};

// Decodes what the request's feed brings as it arrives, one utterance after another, reports each
// new transcript, and after the end of audio decodes the rest and reports the final result. Runs on
// a thread of its own until then, or until the task is cancelled.
void decode(std::shared_ptr<Recognition> recognition);

}  // namespace quillmate::linux_platform
