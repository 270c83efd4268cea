// The decoder's estimate of each microphone's channel (its cepstral mean), kept from one
// dictation to the next.
//
// Each process would otherwise start from the mean that the acoustic model ships, and the
// decoder's live estimate only moves to the real microphone at the end of an utterance: every
// short dictation would be decoded as if through an unknown microphone. This is the recognizer's
// own adaptation, kept the way a recognizer keeps it, not a setting: a damaged, foreign or
// missing file is ignored in silence, and a folder that cannot be written only means that
// nothing is kept.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmate::linux_platform {

using Estimate = std::vector<float>;

// A kept file is at most this long; anything longer is not one of ours.
inline constexpr std::size_t kMostEstimateBytes = 4096;
// No cepstral mean of real audio comes near this, whatever the microphone or its gain.
inline constexpr float kMostEstimateMagnitude = 200.0f;

// The model whose estimates a store keeps: the key of its features (see `modelKey`) and the
// folder it is installed in.
struct KeptModel {
  std::string key;
  std::string folder;
};
// The key of the model installed in a folder now, for telling whether a model that estimates
// were kept for is still there; another key, or none, when it is not.
using ModelKeyOf = std::function<std::string(const std::string& folder)>;

// How loud the user's loudest words are on a microphone, learned from their dictations, in dB
// of full scale; whether the last dictation there was held back as not the user's; and by how
// much the user's loudest word moves from one dictation to the next there, in dB: the mean
// distance of each from the level learned before it.
struct UserLevel {
  double loudest = 0;
  bool heldBack = false;
  double spread = 0;
  bool operator==(const UserLevel&) const = default;
};
// No level of real audio lies outside this range, in dB of full scale.
inline constexpr double kQuietestLevel = -120.0;
inline constexpr double kLoudestLevel = 0.0;
// Nor does a spread of levels lie beyond the whole range.
inline constexpr double kWidestSpread = kLoudestLevel - kQuietestLevel;

// One kept estimate as its file holds it.
struct KeptEstimate {
  std::string key;                    // the model's key, and the microphone's
  std::optional<std::string> folder;  // where its model was installed; files of before lack it
  std::optional<UserLevel>
      level;  // files of before, and of a microphone no word was heard on, lack it
  Estimate values;
};

// The text of a kept estimate, and back. Parsing gives nothing for text that is not exactly
// what `formatEstimate` writes, or wrote before the model's folder or the user's level was kept,
// with finite values of sane magnitude.
std::string formatEstimate(std::string_view key, std::string_view modelFolder,
                           const Estimate& estimate, std::optional<UserLevel> level = std::nullopt);
std::optional<KeptEstimate> parseEstimate(std::string_view text);

// The kept estimates of one model, in one folder: one for each microphone, named as the audio
// server names the capture device, so that a headset never starts from what a laptop's own
// microphone taught. At most kMostMicrophones are kept, the ones used last.
class EstimateStore {
 public:
  static constexpr std::size_t kMostMicrophones = 8;

  // `keyOf` tells which of the other models' estimates in the folder are of a model that is
  // gone; none: they are all left alone.
  EstimateStore(std::string folder, KeptModel model, ModelKeyOf keyOf = nullptr);

  // Everything kept for `device`, read in one go when its audio begins.
  struct ForMicrophone {
    // Its estimate, if there is a valid one of `length` values. A device never kept for has
    // none, but for the estimate kept before microphones were told apart: that one was learned
    // on the microphone the user had then, and goes to the first device to come.
    std::optional<Estimate> estimate;
    // The user's level beside it. Only the device's own: another microphone's gain says
    // nothing of this one's.
    std::optional<UserLevel> level;
  };
  ForMicrophone forMicrophone(std::size_t length, std::string_view device) const;
  std::optional<Estimate> read(std::size_t length, std::string_view device) const {
    return forMicrophone(length, device).estimate;
  }
  std::optional<UserLevel> level(std::size_t length, std::string_view device) const {
    return forMicrophone(length, device).level;
  }
  // Replaces `device`'s kept estimate in one step (see `replaceFile`), so that two helpers that
  // end together leave one whole file. Then forgets the microphones used longest ago, past
  // kMostMicrophones, the estimate of before microphones were told apart, now taken over, and
  // the estimates of models no longer installed. False when nothing could be kept.
  bool write(const Estimate& estimate, std::string_view device,
             std::optional<UserLevel> level = std::nullopt) const;
  // The estimate kept last for any microphone of this model, if there is a valid one.
  std::optional<Estimate> latest(std::size_t length) const;

  std::string path(std::string_view device) const;
  // Where the estimate of before microphones were told apart was kept.
  std::string unsortedPath() const;

 private:
  std::optional<KeptEstimate> readFile(const std::string& path, std::string_view key,
                                       std::size_t length) const;
  // This model's microphones' files, the one written last first.
  std::vector<std::string> byAge(int directory) const;
  void forgetOldest(int directory) const;
  void forgetRemovedModels(int directory) const;
  std::string deviceKey(std::string_view device) const;

  std::string folder;
  KeptModel model;
  ModelKeyOf keyOf;
};

}  // namespace quillmate::linux_platform
