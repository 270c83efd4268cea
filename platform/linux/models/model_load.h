// Loading a model into the decoder, on a thread of its own, so that the load overlaps start-up
// instead of delaying "listening".
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/models/model_files.h"

struct ps_decoder_s;

namespace quillmate::linux_platform {

using Decoder = std::shared_ptr<ps_decoder_s>;

// How much of each word's probability the task model gives, when the model has one; the general
// model gives the rest. A larger share helps task phrases more but starts to pull other speech
// toward them: this is the largest share, on spoken task phrases kept apart from the task
// corpus, that left long read speech as the general model alone hears it.
constexpr float kTaskModelWeight = 0.05f;

// Decoder settings by the library's own names ("-vad_threshold"), given after the helper's own.
using DecoderSettings = std::vector<std::pair<std::string, std::string>>;

// Loads the model with the decoder's own search settings; null when the library refuses it.
Decoder loadDecoder(const ModelFiles& model, float taskWeight = kTaskModelWeight,
                    const DecoderSettings& settings = {});

// One model load in progress, waited for by the task that needs it.
class ModelLoad {
 public:
  static std::shared_ptr<ModelLoad> start(const ModelFiles& model);

  // The decoder, once the load is done; otherwise `wake` is called once when it is, from the
  // loading thread, so that the waiter can sleep on a wake-up of its own instead of polling.
  std::optional<Decoder> decoderOrWake(std::function<void()> wake);

  // A load that is already done, for a decoder loaded elsewhere: a benchmark decodes many
  // recordings with one.
  static std::shared_ptr<ModelLoad> loaded(Decoder decoder);

 private:
  std::mutex mutex;
  bool done = false;
  Decoder decoder;
  std::function<void()> waiter;
};

}  // namespace quillmate::linux_platform
