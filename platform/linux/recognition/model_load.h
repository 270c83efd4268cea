// The dictation's model put together: the speech model with the user's words and their
// spellings, loaded on a thread of its own, so that the load overlaps start-up instead of
// delaying "listening".
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/models/decoder_load.h"
#include "platform/linux/models/model_files.h"
#include "platform/linux/words/user_words.h"
#include "platform/linux/words/words_cache.h"
#include "platform/linux/written/user_spellings.h"

namespace quillmate::linux_platform {

// Loads the model with the user's words added to what the decoder can say; `spellings`, when
// given, gets the spelling of each entry that the decoder can then say.
Decoder loadWithUserWords(const ModelFiles& model, float taskWeight = kTaskModelWeight,
                          const DecoderSettings& settings = {},
                          const UserWordsToAdd& userWords = {}, UserSpellings* spellings = nullptr);

// What `load` gives with the user's words; if it refuses the model with them, what it gives
// without them, so that a words file that the library cannot take never costs the dictation.
// `spellings` is emptied for the load without them.
Decoder loadWithOrWithoutUserWords(
    const std::function<Decoder(const UserWordsToAdd&, UserSpellings*)>& load,
    const UserWordsToAdd& userWords, UserSpellings& spellings);

// The user's words read from their file, with the pronunciations kept for them, ready for a
// load; and kept for the next once the load is done.
class PreparedUserWords {
 public:
  PreparedUserWords(const ModelFiles& model, const std::optional<UserWordsFiles>& files);
  PreparedUserWords(const PreparedUserWords&) = delete;
  PreparedUserWords& operator=(const PreparedUserWords&) = delete;

  // Keeps the pronunciations this load used, when they differ from those kept.
  void keep() const;

  UserWordsToAdd toAdd;  // points into this object

 private:
  PronunciationSource pronunciations;
  std::optional<std::string> cacheFolder;
  std::string cacheKey;
};

// One model load in progress, waited for by the task that needs it.
class ModelLoad {
 public:
  // Reads the user's words file, when there is one, on the loading thread too, with the
  // pronunciations kept for it in its cache folder; and keeps them there once the load is done.
  static std::shared_ptr<ModelLoad> start(const ModelFiles& model,
                                          std::optional<UserWordsFiles> userWordsFiles = {});

  // The decoder, once the load is done; otherwise `wake` is called once when it is, from the
  // loading thread, so that the waiter can sleep on a wake-up of its own instead of polling.
  std::optional<Decoder> decoderOrWake(std::function<void()> wake);

  // A load that is already done, for a decoder loaded elsewhere: a benchmark decodes many
  // recordings with one.
  static std::shared_ptr<ModelLoad> loaded(
      Decoder decoder, std::shared_ptr<const UserSpellings> spellings = nullptr);

  // How the user spells the words the decoder was given; none until the load is done.
  std::shared_ptr<const UserSpellings> spellings();

 private:
  std::mutex mutex;
  bool done = false;
  Decoder decoder;
  std::shared_ptr<const UserSpellings> userSpellings;
  std::function<void()> waiter;
};

}  // namespace quillmate::linux_platform
