// A speech model loaded into the decoder: the general language model, mixed with the task model
// where there is one and with a model of added words where a caller gives one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/models/model_files.h"

struct ps_decoder_s;
struct ngram_model_s;

namespace quillmate::linux_platform {

using Decoder = std::shared_ptr<ps_decoder_s>;

// How much of each word's probability the task model gives, when the model has one; the general
// model gives the rest. A larger share helps task phrases more but pulls other speech toward
// them. The helper is for short tasks, so this is the largest share, on spoken task phrases kept
// apart from the task corpus, that costs long read speech at most 3 points of word errors: 0.2
// took 2.7 points there (1.3 fed straight) and 5.3 off the task phrases; 0.3 took more than 3.
constexpr float kTaskModelWeight = 0.2f;

// Decoder settings by the library's own names ("-vad_threshold"), given after the helper's own.
using DecoderSettings = std::vector<std::pair<std::string, std::string>>;

// Words a load adds beyond its models' own.
struct ExtraWords {
  ngram_model_s* model = nullptr;    // a model of them, which the load takes over; none: no words
  double share = 0;                  // its share of each word's probability
  std::vector<std::string> unknown;  // those that no model knows, which the search must be told
};
// Called once the language models are read and before the search is built, so that no search
// is rebuilt: adds words to the decoder's dictionary and gives a model of them.
using AddWords =
    std::function<ExtraWords(ps_decoder_s* decoder, const std::vector<ngram_model_s*>& models)>;

// Loads the model with the decoder's own search settings and the words `addWords` adds; null
// when the library refuses it.
Decoder loadDecoder(const ModelFiles& model, float taskWeight = kTaskModelWeight,
                    const DecoderSettings& settings = {}, const AddWords& addWords = nullptr);

}  // namespace quillmate::linux_platform
