#include "platform/linux/models/decoder_load.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>
#include <mutex>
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

// One model of the mix, and its share of each word's probability.
struct Part {
  const char* name;
  ngram_model_t* model;
  double share;
};

// The words of all the models, each once, in the order of the models.
std::vector<const char*> wordsOfAll(const std::vector<Part>& parts) {
  std::vector<const char*> words;
  for (std::size_t at = 0; at < parts.size(); ++at) {
    for (int32 wid = 0; const char* word = ngram_word(parts[at].model, wid); ++wid) {
      const bool earlier = std::any_of(parts.begin(), parts.begin() + at, [&](const Part& part) {
        return ngram_wid(part.model, word) != ngram_unknown_wid(part.model);
      });
      if (!earlier) words.push_back(word);
    }
  }
  return words;
}

// A set that knows the words of all the models and `more` words besides, for the search to be
// built on: the search takes into its word tree only the words its model knows. The set is made
// from the first model and then given the others and the words of all, whose look-ups it then
// answers from a table sized for the first model's vocabulary.
ngram_model_t* knowingAll(cmd_ln_t* config, const std::vector<Part>& parts,
                          const std::vector<std::string>& more) {
  char firstName[] = "first";
  char* firstNames[1] = {firstName};
  ngram_model_t* first = parts.front().model;
  ngram_model_t* all = ngram_model_set_init(config, &first, firstNames, nullptr, 1);
  if (!all) return nullptr;
  // The set takes over the reference it is given; its weights do not matter here.
  for (std::size_t at = 1; at < parts.size(); ++at) {
    ngram_model_set_add(all, ngram_model_retain(parts[at].model), parts[at].name, 0.5f, TRUE);
  }
  std::vector<const char*> words = wordsOfAll(parts);
  for (const std::string& word : more) words.push_back(word.c_str());
  ngram_model_set_map_words(all, words.data(), static_cast<int32>(words.size()));
  return all;
}

// Makes the search's own set, which holds the set it was built on, hold the models directly,
// mixed: each word's probability is the weighted sum of the models' (the library's interpolated
// model set), so a task phrase gains from the task model and every other word keeps the general
// model's chances. Scoring through one set instead of a set within a set saves about 3 % of the
// decoding's instructions. The search's words stay as they are, so each model is mapped onto
// them as it comes in.
void mixInto(ngram_model_t* searchSet, cmd_ln_t* config, const std::vector<Part>& parts) {
  for (const Part& part : parts) {
    ngram_model_set_add(searchSet, ngram_model_retain(part.model), part.name, 0.5f, TRUE);
  }
  // The search names the model it was given "default".
  if (ngram_model_t* built = ngram_model_set_remove(searchSet, "default", TRUE)) {
    ngram_model_free(built);
  }
  // The set adds the models' scores after each has been raised to the language weight, so a
  // share of probability is that share raised to the same power there.
  const double power = cmd_ln_float32_r(config, "-lw");
  std::vector<const char*> names;
  std::vector<float32> weights;
  for (const Part& part : parts) {
    names.push_back(part.name);
    weights.push_back(static_cast<float32>(std::pow(part.share, power)));
  }
  ngram_model_set_interp(searchSet, names.data(), weights.data());
}

// Gives the decoder one search over the general model, the task model if there is one, and the
// model of the words `addWords` adds, if any, mixed. Called with the library's globals held.
bool searchMixed(ps_decoder_t* decoder, const ModelFiles& model, float taskWeight,
                 const AddWords& addWords) {
  cmd_ln_t* config = ps_get_config(decoder);
  logmath_t* logmath = ps_get_logmath(decoder);
  std::vector<ngram_model_t*> read = {
      ngram_model_read(config, model.languageModel.c_str(), NGRAM_AUTO, logmath)};
  if (model.taskLanguageModel) {
    read.push_back(ngram_model_read(config, model.taskLanguageModel->c_str(), NGRAM_AUTO, logmath));
  }
  const bool allRead =
      std::all_of(read.begin(), read.end(), [](ngram_model_t* one) { return one; });
  // The words added go into a model of their own; those that no model knows are the search's
  // words too.
  ExtraWords extra;
  if (allRead && addWords) extra = addWords(decoder, read);
  ngram_model_t* user = extra.model;
  // The added words take their share from the others alike.
  const double others = user ? 1.0 - extra.share : 1.0;
  const double tasks = read.size() > 1 ? taskWeight : 0.0;
  std::vector<Part> parts = {{"general", read[0], others * (1.0 - tasks)}};
  if (read.size() > 1) parts.push_back({"tasks", read[1], others * tasks});
  ngram_model_t* all =
      allRead ? knowingAll(config, parts, user ? extra.unknown : std::vector<std::string>())
              : nullptr;
  if (user) parts.push_back({"user", user, extra.share});
  // The search keeps its own set, holding a reference to what it is given.
  const bool searching =
      all && ps_set_lm(decoder, kSearch, all) == 0 && ps_set_search(decoder, kSearch) == 0;
  ngram_model_t* searchSet = searching ? ps_get_lm(decoder, kSearch) : nullptr;
  if (searchSet) mixInto(searchSet, config, parts);
  read.push_back(all);
  read.push_back(user);
  for (ngram_model_t* held : read) {
    if (held) ngram_model_free(held);
  }
  return searchSet != nullptr;
}

}  // namespace

Decoder loadDecoder(const ModelFiles& model, float taskWeight, const DecoderSettings& settings,
                    const AddWords& addWords) {
  std::lock_guard lock(libraryGlobals());
  // The decoder's own defaults otherwise: its voice-activity detector drops silence and marks
  // the pauses between utterances, and each utterance ends with the full search (the
  // flat-lexicon pass and the best-path search of the word lattice). The worker keeps that
  // search's cost bounded by the length of an utterance, never of the dictation.
  // With a task model or words to add, the search is made below rather than from "-lm", so
  // that no search is built only to be replaced.
  const bool ownSearch = model.taskLanguageModel.has_value() || addWords;
  std::vector<const char*> arguments = {"-hmm",   model.acousticModel.c_str(),
                                        "-dict",  model.dictionary.c_str(),
                                        "-logfn", "/dev/null"};
  if (!ownSearch) arguments.insert(arguments.end(), {"-lm", model.languageModel.c_str()});
  for (const auto& [name, value] : settings) {
    arguments.insert(arguments.end(), {name.c_str(), value.c_str()});
  }
  cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(arguments.size()),
                                    const_cast<char**>(arguments.data()), TRUE);
  if (!config) return nullptr;
  ps_decoder_t* decoder = ps_init(config);
  cmd_ln_free_r(config);  // the decoder keeps its own reference
  if (!decoder) return nullptr;
  if (ownSearch && !searchMixed(decoder, model, taskWeight, addWords)) {
    ps_free(decoder);
    return nullptr;
  }
  return Decoder(decoder, freeDecoder);
}

}  // namespace quillmate::linux_platform
