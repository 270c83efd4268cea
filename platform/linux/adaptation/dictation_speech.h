// The speech of one dictation that the user's transform may learn from: in each utterance, the
// stretch from the first word the helper wrote to the last, with its words and the decoder's
// features of it. The words left out as others' come only before or after that stretch, never
// within it, so the audio can be cut between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/linux/adaptation/kept_speech.h"

struct ps_decoder_s;

namespace quillmate::linux_platform {

// At most the first two minutes of a dictation's audio are kept for this: more would only be
// let go again, as a microphone keeps about three minutes of speech.
inline constexpr std::size_t kMostDictationSamples = 120 * 16000;

class DictationSpeech {
 public:
  // The model's 16 kHz audio, as the decoder was given it, in order.
  void add(std::span<const int16_t> audio);
  // How much audio has been added, in samples.
  std::size_t samples() const { return added; }
  // A word of an utterance and the samples `from` to `to` that hold it.
  struct Word {
    SpokenWord spoken;
    std::size_t from, to;
  };
  // An utterance the decoder closed, numbered in order from 0, heard on `microphone`.
  void utterance(std::size_t number, uint32_t microphone, std::vector<Word> words);

  // What the utterances heard on `microphone` give to learn from, with the decoder's features;
  // `written(number)` tells which words of the utterance numbered `number` were written (empty:
  // all of them).
  template <typename Written>
  std::vector<SpokenUtterance> toLearn(ps_decoder_s* decoder, uint32_t microphone,
                                       Written written) const {
    std::vector<SpokenUtterance> out;
    for (const Heard& heard : utterances) {
      if (heard.microphone != microphone) continue;
      SpokenUtterance utterance = learnable(decoder, heard, written(heard.number));
      if (utterance.frames() > 0) out.push_back(std::move(utterance));
    }
    return out;
  }

 private:
  struct Heard {
    std::size_t number;
    uint32_t microphone;
    std::vector<Word> words;
  };
  SpokenUtterance learnable(ps_decoder_s* decoder, const Heard& heard,
                            const std::vector<bool>& written) const;

  std::vector<int16_t> audio;
  std::size_t added = 0;
  std::vector<Heard> utterances;
};

// The cepstra of `audio` as the decoder's own front end computes them (its settings, the
// model's feature parameters): what the decoder heard, so what the transform should learn.
std::vector<float> decoderCepstra(ps_decoder_s* decoder, std::span<const int16_t> audio);

}  // namespace quillmate::linux_platform
