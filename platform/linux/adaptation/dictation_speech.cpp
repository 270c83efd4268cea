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

void DictationSpeech::utterance(std::size_t number, uint32_t microphone, std::vector<Word> words) {
  if (words.empty()) return;
  for (const Word& word : words) {
    if (word.to <= word.from || word.to > audio.size()) return;
  }
  utterances.push_back({number, microphone, std::move(words)});
}

SpokenUtterance DictationSpeech::learnable(ps_decoder_s* decoder, const Heard& heard,
                                           const std::vector<bool>& written) const {
  const std::size_t count = heard.words.size();
  auto kept = [&](std::size_t i) { return written.empty() || (i < written.size() && written[i]); };
  std::size_t first = 0;
  while (first < count && !kept(first)) ++first;
  if (first == count) return {};
  std::size_t last = count - 1;
  while (!kept(last)) --last;
  SpokenUtterance utterance;
  for (std::size_t i = first; i <= last; ++i) {
    // A word left out between written ones would teach the transform someone else's voice.
    if (!kept(i)) return {};
    utterance.words.push_back(heard.words[i].spoken);
  }
  // A little audio either side, but none of a word left out.
  std::size_t from = heard.words[first].from, to = heard.words[last].to;
  const std::size_t earliest = first > 0 ? heard.words[first - 1].to : 0;
  const std::size_t latest = last + 1 < count ? heard.words[last + 1].from : audio.size();
  from = std::max(earliest, from > kMarginSamples ? from - kMarginSamples : 0);
  to = std::min(latest, std::min(to + kMarginSamples, audio.size()));
  if (to <= from) return {};
  utterance.cepstra = decoderCepstra(decoder, std::span(audio).subspan(from, to - from));
  return utterance;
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
