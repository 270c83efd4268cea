/*
 * Puts a dictation's decoder together on a detached thread. The user's words file is read and
 * parsed, with pronunciations taken from a cache read against a key of the words text and the
 * model. The model is then loaded with those words, and loaded again without them if that load
 * gives no decoder. The decoder and spellings are published under the mutex and the waiter is
 * woken. Only after that are changed pronunciations written back. ModelLoad is shared by that
 * thread and the dictation, which asks decoderOrWake for the decoder or leaves a wake-up.
 */
#include "platform/linux/recognition/model_load.h"

#include <pocketsphinx.h>

#include <thread>

#include "platform/linux/state/kept_files.h"
#include "platform/linux/words/add_words.h"
#include "platform/linux/words/words_cache.h"

namespace quillmate::linux_platform {

Decoder loadWithUserWords(const ModelFiles& model, float taskWeight,
                          const DecoderSettings& settings, const UserWordsToAdd& userWords,
                          UserSpellings* spellings) {
  // With no words there is nothing to add, so no user model or extra search words are built.
  if (userWords.words.empty()) return loadDecoder(model, taskWeight, settings);
  // Every word of the user's goes into their own model; those that no model knows are the
  // search's words too.
  return loadDecoder(
      model, taskWeight, settings,
      [&](ps_decoder_t* decoder, const std::vector<ngram_model_t*>& models) {
        const AddedUserWords added =
            addUserWords(decoder, models, userWords.words, spellings, userWords.pronunciations);
        return ExtraWords{userModel(ps_get_config(decoder), ps_get_logmath(decoder), added),
                          userWords.weight, added.unknown};
      });
}

Decoder loadWithOrWithoutUserWords(
    const std::function<Decoder(const UserWordsToAdd&, UserSpellings*)>& load,
    const UserWordsToAdd& userWords, UserSpellings& spellings) {
  Decoder decoder = load(userWords, &spellings);
  // An empty decoder counts as a refusal. The spellings filled during the failed load are cleared,
  // so that none names a word the plain decoder cannot say.
  if (decoder || userWords.words.empty()) return decoder;
  spellings = UserSpellings();
  return load(UserWordsToAdd{}, &spellings);
}

PreparedUserWords::PreparedUserWords(const ModelFiles& model,
                                     const std::optional<UserWordsFiles>& files) {
  // Without a words file, toAdd stays empty and cacheFolder stays unset, so keep() does nothing.
  if (!files) return;
  const std::string text = readUserWordsText(files->file);
  toAdd.words = parseUserWords(text);
  // With no cache folder, or no words parsed, the words are added without any kept pronunciations.
  if (!files->cacheFolder || toAdd.words.empty()) return;
  cacheFolder = files->cacheFolder;
  // The key covers both the file's text and the model, so editing the words or replacing the model
  // changes which cache entry is read.
  cacheKey = wordsCacheKey(text, modelKey(model));
  if (auto kept = readBounded(*cacheFolder + "/" + kWordsCacheName, kMostWordsCacheBytes, false)) {
    pronunciations =
        PronunciationSource(parseWordsCache(*kept, cacheKey).value_or(Pronunciations()));
  }
  // toAdd refers to a member of this object, which is why copying is deleted. This object must
  // outlive any load that uses toAdd.
  toAdd.pronunciations = &pronunciations;
}

void PreparedUserWords::keep() const {
  if (!cacheFolder || !pronunciations.changed()) return;
  replaceFile(*cacheFolder, kWordsCacheName, formatWordsCache(cacheKey, pronunciations.toKeep()));
}

std::shared_ptr<ModelLoad> ModelLoad::start(const ModelFiles& model,
                                            std::optional<UserWordsFiles> userWordsFiles) {
  auto load = std::make_shared<ModelLoad>();
  // The thread holds its own shared pointer to the load, so the load lives until the thread ends
  // even if every caller has dropped it.
  std::thread([load, model, files = std::move(userWordsFiles)] {
    PreparedUserWords userWords(model, files);
    auto spellings = std::make_shared<UserSpellings>();
    Decoder decoder = loadWithOrWithoutUserWords(
        [&](const UserWordsToAdd& words, UserSpellings* spelled) {
          return loadWithUserWords(model, kTaskModelWeight, {}, words, spelled);
        },
        userWords.toAdd, *spellings);
    std::function<void()> wake;
    {
      std::lock_guard lock(load->mutex);
      load->decoder = std::move(decoder);
      load->userSpellings = std::move(spellings);
      load->done = true;
      // The wake-up is taken under the same lock that sets done, so a waiter left just before
      // cannot be missed. It is called after the lock is released, so a wake-up that calls back
      // into decoderOrWake or spellings does not block on the mutex.
      wake = std::move(load->waiter);
    }
    if (wake) wake();
    // Kept once the load is done, so that keeping it never delays a dictation.
    userWords.keep();
  }).detach();
  return load;
}

std::shared_ptr<ModelLoad> ModelLoad::loaded(Decoder decoder,
                                             std::shared_ptr<const UserSpellings> spellings) {
  auto load = std::make_shared<ModelLoad>();
  load->decoder = std::move(decoder);
  load->userSpellings = std::move(spellings);
  // No thread runs here, so done is true at once and decoderOrWake returns the decoder without
  // ever keeping a wake-up.
  load->done = true;
  return load;
}

std::shared_ptr<const UserSpellings> ModelLoad::spellings() {
  std::lock_guard lock(mutex);
  if (userSpellings) return userSpellings;
  // Not loaded yet, or loaded without any: a spelling-free set that outlives every caller.
  return std::shared_ptr<const UserSpellings>(std::shared_ptr<void>(), &UserSpellings::none());
}

std::optional<Decoder> ModelLoad::decoderOrWake(std::function<void()> wake) {
  std::lock_guard lock(mutex);
  // Once done, every call returns the decoder. Before that, a second call replaces the first
  // call's wake-up.
  if (done) return decoder;
  waiter = std::move(wake);
  return std::nullopt;
}

}  // namespace quillmate::linux_platform
