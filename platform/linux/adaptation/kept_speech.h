// What the user's dictations on one microphone leave to learn from: the features of the
// utterances whose words the helper wrote, and those words, kept from one dictation to the next.
//
// Features, not audio: they are what the estimator needs, a sixth of the size, and not a
// recording anyone can play back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmate::linux_platform {

// The decoder's cepstra per 10 ms frame.
inline constexpr std::size_t kCepstra = 13;
// About the last three minutes of the user's speech on a microphone: enough for a transform of
// every mean, and a few seconds of the estimator's time.
inline constexpr uint64_t kMostKeptFrames = 18000;
// A kept file is at most this long; anything longer is not one of ours.
inline constexpr std::size_t kMostSpeechBytes = 2 * kMostKeptFrames * kCepstra * sizeof(float);

// A word as the decoder said it, and its phones.
struct SpokenWord {
  std::string word;
  std::string phones;  // space-separated
  bool operator==(const SpokenWord&) const = default;
};

struct SpokenUtterance {
  std::vector<SpokenWord> words;
  std::vector<float> cepstra;  // frame by frame, kCepstra each
  std::size_t frames() const { return cepstra.size() / kCepstra; }
  bool operator==(const SpokenUtterance&) const = default;
};

struct KeptSpeech {
  std::string modelKey;
  // Frames of speech ever kept on the microphone: how far a transform is behind it.
  uint64_t keptFrames = 0;
  std::vector<SpokenUtterance> utterances;  // oldest first
  uint64_t frames() const;
};

std::string formatSpeech(const KeptSpeech& speech);
// None unless the bytes are exactly what `formatSpeech` writes, for the model keyed `modelKey`,
// with finite features.
std::optional<KeptSpeech> parseSpeech(std::string_view bytes, std::string_view modelKey);

// `utterances` added after the kept ones, and the oldest let go past kMostKeptFrames.
void keep(KeptSpeech& speech, std::vector<SpokenUtterance> utterances);

}  // namespace quillmate::linux_platform
