#include "platform/linux/models/model_load.h"

#include <pocketsphinx.h>

#include <cmath>
#include <thread>
#include <vector>

namespace quillmate::linux_platform {
namespace {

// The decoder's library keeps its log file in a global that every load sets, so loads and frees
// in one process (a second recognizer, a test's next case) take turns.
std::mutex& libraryGlobals() {
  static std::mutex mutex;
  return mutex;
}

// The search every utterance uses, as the library names the one it makes from "-lm".
constexpr const char* kSearch = "_default";

void freeDecoder(ps_decoder_t* decoder) {
  std::lock_guard lock(libraryGlobals());
  ps_free(decoder);
}

// The words of both models, each once: the general model's, then the task model's own.
std::vector<const char*> wordsOfBoth(ngram_model_t* general, ngram_model_t* tasks) {
  std::vector<const char*> words;
  for (ngram_model_t* model : {general, tasks}) {
    for (int32 wid = 0; const char* word = ngram_word(model, wid); ++wid) {
      if (model == tasks && ngram_wid(general, word) != ngram_unknown_wid(general)) continue;
      words.push_back(word);
    }
  }
  return words;
}

// A set that knows the words of both models, for the search to be built on: the search takes
// into its word tree only the words its model knows. The set is made from the general model and
// then given the task model and the words of both, whose look-ups it then answers from a table
// sized for the general model's vocabulary.
ngram_model_t* knowingBoth(cmd_ln_t* config, ngram_model_t* general, ngram_model_t* tasks) {
  char generalName[] = "general";
  char* generalNames[1] = {generalName};
  ngram_model_t* both = ngram_model_set_init(config, &general, generalNames, nullptr, 1);
  if (!both) return nullptr;
  // The set takes over the reference it is given; its weights do not matter here.
  ngram_model_set_add(both, ngram_model_retain(tasks), "tasks", 0.5f, TRUE);
  std::vector<const char*> words = wordsOfBoth(general, tasks);
  ngram_model_set_map_words(both, words.data(), static_cast<int32>(words.size()));
  return both;
}

// Makes the search's own set, which holds the set it was built on, hold the two models
// directly, mixed: each word's probability is the weighted sum of the two models' (the
// library's interpolated model set), so a task phrase gains from the task model and every other
// word keeps the general model's chances. Scoring through one set instead of a set within a set
// saves about 3 % of the decoding's instructions. The search's words stay as they are, so each
// model is mapped onto them as it comes in.
void mixInto(ngram_model_t* searchSet, cmd_ln_t* config, ngram_model_t* general,
             ngram_model_t* tasks, float taskWeight) {
  ngram_model_set_add(searchSet, ngram_model_retain(general), "general", 0.5f, TRUE);
  ngram_model_set_add(searchSet, ngram_model_retain(tasks), "tasks", 0.5f, TRUE);
  // The search names the model it was given "default".
  if (ngram_model_t* built = ngram_model_set_remove(searchSet, "default", TRUE)) {
    ngram_model_free(built);
  }
  // The set adds the two models' scores after each has been raised to the language weight,
  // so a share of probability is that share raised to the same power there.
  const double power = cmd_ln_float32_r(config, "-lw");
  const char* names[2] = {"general", "tasks"};
  const float32 weights[2] = {static_cast<float32>(std::pow(1.0 - taskWeight, power)),
                              static_cast<float32>(std::pow(taskWeight, power))};
  ngram_model_set_interp(searchSet, names, weights);
}

// Gives the decoder one search over the general model and the task model together. Called with
// the library's globals held.
bool searchMixed(ps_decoder_t* decoder, const ModelFiles& model, float taskWeight) {
  cmd_ln_t* config = ps_get_config(decoder);
  logmath_t* logmath = ps_get_logmath(decoder);
  ngram_model_t* general =
      ngram_model_read(config, model.languageModel.c_str(), NGRAM_AUTO, logmath);
  ngram_model_t* tasks =
      ngram_model_read(config, model.taskLanguageModel->c_str(), NGRAM_AUTO, logmath);
  ngram_model_t* both = general && tasks ? knowingBoth(config, general, tasks) : nullptr;
  // The search keeps its own set, holding a reference to what it is given.
  const bool searching =
      both && ps_set_lm(decoder, kSearch, both) == 0 && ps_set_search(decoder, kSearch) == 0;
  ngram_model_t* searchSet = searching ? ps_get_lm(decoder, kSearch) : nullptr;
  if (searchSet) mixInto(searchSet, config, general, tasks, taskWeight);
  for (ngram_model_t* held : {both, general, tasks}) {
    if (held) ngram_model_free(held);
  }
  return searchSet != nullptr;
}

}  // namespace

Decoder loadDecoder(const ModelFiles& model, float taskWeight, const DecoderSettings& settings) {
  std::lock_guard lock(libraryGlobals());
  // The decoder's own defaults otherwise: its voice-activity detector drops silence and marks
  // the pauses between utterances, and each utterance ends with the full search (the
  // flat-lexicon pass and the best-path search of the word lattice). The worker keeps that
  // search's cost bounded by the length of an utterance, never of the dictation.
  // With a task model, the search is made from both models below rather than from "-lm", so
  // that the general model's search is never built only to be replaced.
  const bool mixed = model.taskLanguageModel.has_value();
  std::vector<const char*> arguments = {"-hmm",   model.acousticModel.c_str(),
                                        "-dict",  model.dictionary.c_str(),
                                        "-logfn", "/dev/null"};
  if (!mixed) arguments.insert(arguments.end(), {"-lm", model.languageModel.c_str()});
  for (const auto& [name, value] : settings) {
    arguments.insert(arguments.end(), {name.c_str(), value.c_str()});
  }
  cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(arguments.size()),
                                    const_cast<char**>(arguments.data()), TRUE);
  if (!config) return nullptr;
  ps_decoder_t* decoder = ps_init(config);
  cmd_ln_free_r(config);  // the decoder keeps its own reference
  if (!decoder) return nullptr;
  if (mixed && !searchMixed(decoder, model, taskWeight)) {
    ps_free(decoder);
    return nullptr;
  }
  return Decoder(decoder, freeDecoder);
}

std::shared_ptr<ModelLoad> ModelLoad::start(const ModelFiles& model) {
  auto load = std::make_shared<ModelLoad>();
  std::thread([load, model] {
    Decoder decoder = loadDecoder(model);
    std::function<void()> wake;
    {
      std::lock_guard lock(load->mutex);
      load->decoder = std::move(decoder);
      load->done = true;
      wake = std::move(load->waiter);
    }
    if (wake) wake();
  }).detach();
  return load;
}

std::shared_ptr<ModelLoad> ModelLoad::loaded(Decoder decoder) {
  auto load = std::make_shared<ModelLoad>();
  load->decoder = std::move(decoder);
  load->done = true;
  return load;
}

std::optional<Decoder> ModelLoad::decoderOrWake(std::function<void()> wake) {
  std::lock_guard lock(mutex);
  if (done) return decoder;
  waiter = std::move(wake);
  return std::nullopt;
}

}  // namespace quillmate::linux_platform
