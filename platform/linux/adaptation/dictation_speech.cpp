#include "platform/linux/adaptation/dictation_speech.h"

#include <pocketsphinx.h>
#include <sphinxbase/fe.h>

#include <algorithm>
#include <memory>

namespace quillmate::linux_platform {
namespace {

// The 16 kHz samples kept either side of an utterance's words: the front end's noise and
// speech detectors need a little audio before the first word to settle.
constexpr std::size_t kMarginSamples = 4800;
// Frames the front end is asked for at a time.
constexpr int32_t kFramesAtOnce = 256;

}  // namespace

void DictationSpeech::add(std::span<const int16_t> samples) {
  added += samples.size();
  const std::size_t room = kMostDictationSamples - std::min(audio.size(), kMostDictationSamples);
  audio.insert(audio.end(), samples.begin(),
               samples.begin() + static_cast<std::ptrdiff_t>(std::min(room, samples.size())));
}

void DictationSpeech::utterance(std::size_t number, uint32_t microphone,
                                std::vector<SpokenWord> words, std::size_t from, std::size_t to) {
  if (words.empty() || to <= from || to > audio.size()) return;
  utterances.push_back({number, microphone, std::move(words), from, to});
}

std::vector<float> DictationSpeech::cepstraOf(ps_decoder_s* decoder, const Heard& heard) const {
  const std::size_t from = heard.from > kMarginSamples ? heard.from - kMarginSamples : 0;
  const std::size_t to = std::min(heard.to + kMarginSamples, audio.size());
  return decoderCepstra(decoder, std::span(audio).subspan(from, to - from));
}

std::vector<float> decoderCepstra(ps_decoder_s* decoder, std::span<const int16_t> audio) {
  std::unique_ptr<fe_t, decltype(&fe_free)> fe(fe_init_auto_r(ps_get_config(decoder)), fe_free);
  if (!fe || fe_get_output_size(fe.get()) != static_cast<int>(kCepstra)) return {};
  std::vector<float> cepstra;
  std::vector<mfcc_t> block(kFramesAtOnce * kCepstra);
  std::vector<mfcc_t*> rows(kFramesAtOnce);
  for (int32_t i = 0; i < kFramesAtOnce; ++i) rows[i] = &block[i * kCepstra];
  fe_start_stream(fe.get());
  fe_start_utt(fe.get());
  const int16_t* next = audio.data();
  std::size_t left = audio.size();
  while (left > 0) {
    int32_t frames = kFramesAtOnce;
    const std::size_t before = left;
    if (fe_process_frames(fe.get(), &next, &left, rows.data(), &frames, nullptr) < 0) return {};
    cepstra.insert(cepstra.end(), block.begin(), block.begin() + frames * kCepstra);
    if (frames == 0 && left == before) break;
  }
  int32_t last = 0;
  if (fe_end_utt(fe.get(), block.data(), &last) >= 0 && last > 0) {
    cepstra.insert(cepstra.end(), block.begin(), block.begin() + last * kCepstra);
  }
  return cepstra;
}

}  // namespace quillmate::linux_platform
