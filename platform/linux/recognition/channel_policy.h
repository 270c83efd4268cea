// What the decoder's channel estimate starts from for each microphone a dictation hears, how
// closely it follows the audio, and what is kept of it at the end. Decides only: the worker
// does what it says to the decoder and the store.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmate::linux_platform {

using Estimate = std::vector<float>;

// A microphone no estimate was kept for starts from an estimate that counts for this many 10 ms
// frames of audio: half a second, so that the microphone's own sound outweighs it within the
// first words instead of after five seconds, as the library's weight would have it.
inline constexpr int kFreshEstimateFrames = 50;

// The channel estimate follows the audio step by step through a microphone's first 10 s of
// speech, while it is young; after that it has heard this microphone for twice the library's
// own window, and moves at each utterance's end, as the library moves it.
inline constexpr double kFollowSeconds = 10.0;

// A microphone's estimate is kept only after this much of its speech: a shorter stretch has
// moved it too little from where it started to tell more about the microphone.
inline constexpr double kSpeechToKeepSeconds = 1.0;

struct ChannelSettings {
  // Whether the estimate follows the audio as it is decoded, rather than only at each
  // utterance's end, and for how many seconds of a microphone's speech.
  bool follow = true;
  double followSeconds = kFollowSeconds;
  // How many frames a light start counts for, and a kept estimate; 0: the library's window.
  int freshFrames = kFreshEstimateFrames;
  int keptFrames = 0;
  // Whether a microphone never kept for starts from the estimate of the microphone heard last
  // (this dictation's, else the one kept last), held lightly, rather than from the model's own:
  // it carries the user's voice and room, and yields to the new microphone's sound within the
  // first words.
  bool borrow = true;
  double speechToKeepSeconds = kSpeechToKeepSeconds;
};

// The estimate kept last for any microphone, of the decoder's length, if there is one; read only
// when a microphone never kept for begins.
using LatestKept = std::function<std::optional<Estimate>()>;

// What the decoder's estimate is set to when a microphone's audio begins.
struct ChannelStart {
  enum class From {
    model,     // the model's own
    kept,      // the one kept for this microphone
    borrowed,  // the one of the microphone heard last
    earlier,   // where this microphone's audio left it earlier in this dictation
    unchanged  // the one in use goes on
  } from = From::model;
  Estimate estimate;  // but for `model` and `unchanged`
  int frames = 0;     // how many frames it counts for; 0: the library's window
};

class ChannelPolicy {
 public:
  // Speech is counted in samples at `sampleRate`.
  ChannelPolicy(ChannelSettings settings, LatestKept latest, double sampleRate);

  // Audio from `device` begins: the dictation's first, or after the stream moved. `live` is the
  // decoder's estimate now, made of the audio of the microphone heard until now; `kept`, the
  // estimate kept for `device`, which the caller reads once with the rest of what is kept for it.
  ChannelStart begin(const std::string& device, const Estimate& live,
                     std::optional<Estimate> kept = std::nullopt);
  // Whether the estimate follows the audio at this step.
  bool follows() const;
  // After a step that was speech: `samples` more of it on the microphone in use.
  void heard(uint64_t samples);
  // At the end, with the decoder's estimate now: for each microphone that gave enough speech,
  // the estimate made of its own audio, the one in use last.
  std::vector<std::pair<std::string, Estimate>> toKeep(const Estimate& live);

 private:
  struct Heard {
    std::string device;
    Estimate estimate;  // as it was when its audio last ended
    uint64_t speech = 0;
  };
  Heard* find(const std::string& device);
  bool enoughToKeep(const Heard& microphone) const;

  ChannelSettings settings;
  LatestKept latest;
  double sampleRate;
  std::vector<Heard> heardSoFar;  // in the order first heard
  Heard* current = nullptr;
};

}  // namespace quillmate::linux_platform
