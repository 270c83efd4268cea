// Where what the helper learns of its user is kept: in the state folder's "adaptation" folder,
// per model and microphone, the speech kept to learn from (".speech") and the transform learned
// from it (".transform"). Deleting the folder forgets it all.
//
// Kept state like the channel estimates: a missing, damaged or foreign file costs nothing, every
// file is replaced whole, and a folder that cannot be written only means that nothing is learned.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/adaptation/kept_speech.h"
#include "platform/linux/adaptation/transform.h"

namespace quillmate::linux_platform {

// A microphone's first transform waits for this much of the user's speech there (20 s), and
// each later one for this much more: less moves every mean of the model on the strength of a
// few words.
inline constexpr uint64_t kLearnAfterFrames = 2000;

class AdaptationStore {
 public:
  static constexpr std::size_t kMostMicrophones = 8;

  // `folder`: the "adaptation" folder of the state folder. `modelKey` names the model the speech
  // was decoded with; a transform of one model is never applied to another.
  AdaptationStore(std::string folder, std::string modelKey);

  const std::string& folder() const { return root; }
  const std::string& modelKey() const { return key; }
  // The name, without suffix, of `device`'s files: the model's key and a hash of the device's
  // name, which may hold any byte.
  std::string stem(std::string_view device) const;

  std::optional<KeptSpeech> speech(const std::string& stem) const;
  // Adds `utterances` to the speech kept for `device`, and forgets the microphones used longest
  // ago past kMostMicrophones. Whether a new transform is due there.
  bool keep(std::string_view device, std::vector<SpokenUtterance> utterances) const;

  // The transform learned on the microphone, if there is a plausible one for this model's
  // streams; `streamLengths` come from the model's means.
  std::optional<KeptTransform> transform(const std::string& stem,
                                         const std::vector<std::size_t>& streamLengths) const;
  bool replaceTransform(const std::string& stem, const KeptTransform& transform) const;

  // Whether `speech` holds enough new speech for a transform after `learned`.
  static bool due(const KeptSpeech& speech, const std::optional<KeptTransform>& learned);

  static constexpr std::string_view kSpeechSuffix = ".speech";
  static constexpr std::string_view kTransformSuffix = ".transform";

 private:
  std::optional<uint64_t> learnedAt(const std::string& stem) const;
  void forgetOldest() const;

  std::string root;
  std::string key;
};

}  // namespace quillmate::linux_platform
