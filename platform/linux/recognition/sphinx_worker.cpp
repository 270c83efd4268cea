#include "platform/linux/recognition/sphinx_worker.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/adaptation/dictation_speech.h"
#include "platform/linux/adaptation/transform_use.h"
#include "platform/linux/capture/decoder_feed.h"
#include "platform/linux/capture/rate_converter.h"
#include "platform/linux/recognition/decoder_estimate.h"
#include "platform/linux/recognition/utterances.h"
#include "platform/linux/recognition/word_levels.h"

namespace quillmate::linux_platform {
namespace {

// The most captured samples the decoder takes in one step. It takes what has arrived as soon as
// it arrives, one capture buffer at a time while it keeps up; this bounds a step when it is
// behind, so that hypotheses keep coming while it catches up.
constexpr std::size_t kDecodeSamples = 2048;
// Samples of the model's 16 kHz audio in `seconds`.
constexpr uint64_t modelSamples(double seconds) {
  return static_cast<uint64_t>(seconds * kModelRate);
}
// Once the open utterance shows words, the decoder's thread is woken only when this much audio
// is waiting, at the end of audio, or on a cancel. Each wake-up costs decoder time beyond the
// audio it brings, so fewer cost less; the words then showing still move about eight times a
// second, and at most this much audio is left to decode when the user stops mid-sentence.
constexpr double kBatchSeconds = 0.128;
// A pause-free utterance is closed after 15 s of speech: the full search of one that long takes
// about half a second here, and a longer one would hold the decoder far behind capture. An
// utterance still open when audio ends gets the full search only up to 3 s of speech (about
// 100 ms here), so the final result never waits on a search that grows with the dictation.
constexpr Utterances::Limits kUtteranceLimits{modelSamples(15), modelSamples(3)};
// Audio whose loudest sample stays below this (about -60 dB of full scale) holds no speech: no
// word, however quietly spoken, stays that far below full scale on any microphone that can
// capture it. Only such audio is answered without the model.
constexpr int32_t kSilentPeak = 33;

enum class ModelWait { loaded, cancelled, nothingSaid };

// Waits for the model to finish loading, asleep on the feed's own wake-up, which the load rings
// when it is done. A stop that comes first, with nothing but silence captured, needs no model:
// nothing was said, and saying so at once spares the user the rest of the load. Anything
// louder waits for the model, however quiet.
ModelWait awaitModel(Recognition& recognition, Decoder& decoder) {
  DecoderFeed& feed = recognition.request->feed;
  auto wakeFeed = [weak = std::weak_ptr<SphinxRequest>(recognition.request)] {
    if (auto waiting = weak.lock()) waiting->feed.wake();
  };
  for (;;) {
    DecoderFeed::Look look = feed.look();
    if (auto loaded = recognition.load->decoderOrWake(wakeFeed)) {
      decoder = std::move(*loaded);
      return ModelWait::loaded;
    }
    if (recognition.cancelled) return ModelWait::cancelled;
    // Audio ended before its last sample was measured is impossible: the tap is removed first.
    if (look.ended && feed.loudest() < kSilentPeak) return ModelWait::nothingSaid;
    feed.waitForChange(look.change);
  }
}

void report(Recognition& recognition, const std::string& words, bool isFinal) {
  const std::string text = recognition.format(words, *recognition.load->spellings());
  recognition.handler(RecognitionResult{{text}, isFinal}, std::nullopt);
}

void fail(Recognition& recognition, std::string description) {
  if (!recognition.cancelled) recognition.handler(std::nullopt, Error{std::move(description)});
}

std::string hypothesis(ps_decoder_t* decoder) {
  const char* text = ps_get_hyp(decoder, nullptr);
  return text ? text : "";
}

// One dictation's decoding, once the model is loaded: utterance after utterance, each step's
// audio converted to the model's rate, and each new transcript reported. Every method that can
// fail reports the failure itself and gives false; the task then ends.
class Decoding {
 public:
  Decoding(Recognition& recognition, ps_decoder_t* decoder)
      : recognition(recognition),
        ps(decoder),
        feed(recognition.request->feed),
        modelEstimate(estimateInForce(decoder)),
        channel(recognition.channel, latestKept(), kModelRate) {
    if (recognition.wordCheckDb) check.emplace(*recognition.wordCheckDb, recognition.userReachDb);
  }

  bool begin() { return startUtterance(); }

  // The most captured samples to decode in the next step. In a batch, one capture buffer, as
  // when woken for each buffer: the detector sees the same steps, so it finds pauses on the
  // same frames.
  std::size_t stepSamples() const {
    if (!batching) return kDecodeSamples;
    return std::clamp<std::size_t>(feed.lastBufferFrames(), 1, kDecodeSamples);
  }

  // Decodes `count` captured samples from the microphone numbered `source`, closing the
  // utterance when the detector says so.
  bool step(const int16_t* captured, std::size_t count, uint32_t source) {
    if (!converter && !startConverter()) return false;
    if (!microphone || *microphone != source) beginMicrophone(source);
    auto [samples, converted] = converter->convert(captured, count);
    if (!process({samples, converted})) return false;
    levels.add({samples, converted});
    if (check) check->room(levels.background());
    if (recognition.adaptation) speech.add({samples, converted});
    levels.decoded(ps_get_n_frames(ps));
    if (channel.follows()) refreshEstimate(ps);
    if (ps_get_in_speech(ps)) channel.heard(converted);
    const bool closed = utterances.closes(ps_get_in_speech(ps), converted);
    if (closed) {
      if (!endUtterance()) return false;
      commitUtterance();
      if (!startUtterance()) return false;
    }
    // A batch is reported once, when it is decoded, rather than after every step; a long one
    // at least every kBatchSeconds of audio.
    unreported += converted;
    if (batching && !closed && unreported < modelSamples(kBatchSeconds) && feed.waiting() > 0) {
      return true;
    }
    reportIfChanged();
    return true;
  }

  // Reports the transcript when it differs from the last one reported, and chooses how the
  // decoder's thread is woken from here on.
  void reportIfChanged() {
    unreported = 0;
    const std::string open = hypothesis(ps);
    std::string text = transcript(true);
    if (text != reported && !recognition.cancelled) {
      reported = text;
      report(recognition, text, false);
    }
    // Until the open utterance shows words every buffer counts for the first words, and in
    // silence for the pause that ends the utterance; after that, audio is taken in batches.
    batching = ps_get_in_speech(ps) && !open.empty();
    feed.setBatch(batching ? batchSamples : 0);
  }

  // After the end of audio, once everything captured is decoded: the final result, and the
  // channel estimate kept.
  void finish() {
    // A long open utterance keeps its first-pass hypothesis: its full search would grow with it.
    if (utterances.fullSearchAtEnd() && !endUtterance()) return;
    commitUtterance();
    // The estimates are taken once the final result is decided and written once it is on its
    // way, so that keeping them never delays the final line; the process's exit waits for them.
    std::vector<std::pair<std::string, Estimate>> toKeep;
    std::optional<PendingWrites::Hold> keeping;
    if (recognition.estimates && microphone) toKeep = channel.toKeep(liveEstimate(ps));
    if ((!toKeep.empty() || recognition.adaptation) && recognition.writes) {
      keeping.emplace(recognition.writes);
    }
    // The session lets the task go once the final line is out; what a dictation that ended
    // with one leaves is kept all the same.
    const bool ended = !recognition.cancelled;
    if (ended) report(recognition, transcript(false), true);
    for (const auto& [device, estimate] : toKeep) {
      recognition.estimates->write(estimate, device, levelToKeep(device));
    }
    if (ended) keepSpeech();
  }

 private:
  // The open utterance's words, each with its level and microphone.
  std::vector<HeardWord> heardWords() {
    std::vector<HeardWord> words;
    // The library counts a segment's frames in the whole stream, from where its detector last
    // heard speech start; the hypothesis's first segment starts at the utterance's own first
    // frame, so the difference is the frame as the utterance counts them.
    std::optional<int> start;
    for (ps_seg_t* segment = ps_seg_iter(ps); segment; segment = ps_seg_next(segment)) {
      int first = 0, last = 0;
      ps_seg_frames(segment, &first, &last);
      if (!start) start = first;
      std::string word = ps_seg_word(segment);
      // Silence, noise and the utterance's bounds are not words of the hypothesis.
      if (word.empty() || word.front() == '<' || word.front() == '[') continue;
      // An alternative pronunciation is the same word: "read(2)".
      if (word.back() == ')') word.erase(word.rfind('('));
      words.push_back(
          {std::move(word), levels.level(first - *start, last - *start), microphone.value_or(0)});
    }
    return words;
  }

  // The words of the utterance the decoder just closed are kept.
  void commitUtterance() {
    rememberSpeech(committedCount++);
    if (!check) {
      utterances.commit(hypothesis(ps));
      return;
    }
    // The check holds the words, which a louder word later may still leave out.
    check->commit(heardWords());
    utterances.commit("");
  }

  // The utterance's words and the audio that holds each, for learning the user's transform from.
  void rememberSpeech(std::size_t number) {
    if (!recognition.adaptation || !microphone) return;
    std::vector<DictationSpeech::Word> words;
    std::optional<int> start;
    for (ps_seg_t* segment = ps_seg_iter(ps); segment; segment = ps_seg_next(segment)) {
      int first = 0, last = 0;
      ps_seg_frames(segment, &first, &last);
      if (!start) start = first;
      const std::string word = ps_seg_word(segment);
      if (word.empty() || word.front() == '<' || word.front() == '[') continue;
      char* phones = ps_lookup_word(ps, word.c_str());
      if (!phones) {
        ps_seg_free(segment);
        return;
      }
      const std::size_t from = levels.audioFrame(first - *start) * FrameLevels::kFrameSamples;
      const std::size_t to = (levels.audioFrame(last - *start) + 1) * FrameLevels::kFrameSamples;
      words.push_back({{word, phones}, from, to});
      std::free(phones);
    }
    speech.utterance(number, *microphone, std::move(words));
  }

  // After the final line: what each microphone's utterances give to learn from (the stretch of
  // each from its first written word to its last) is kept, and learning starts where enough new
  // speech is kept.
  void keepSpeech() {
    if (!recognition.adaptation) return;
    const Adaptation& adaptation = *recognition.adaptation;
    for (const auto& [device, heard] : microphones) {
      auto utterances = speech.toLearn(ps, heard.number, [this](std::size_t number) {
        if (!check) return std::vector<bool>();
        std::vector<bool> written = check->written(number);
        // An utterance the check does not know teaches nothing.
        if (written.empty()) written.push_back(false);
        return written;
      });
      if (utterances.empty()) continue;
      if (adaptation.store->keep(device, std::move(utterances)) && adaptation.start) {
        adaptation.start(adaptation.store->stem(device));
      }
    }
  }

  // The microphone's own transform, or the model's own means when it has none and another's
  // was applied.
  void adaptTo(const std::string& device) {
    if (!recognition.adaptation) return;
    const Adaptation& adaptation = *recognition.adaptation;
    auto kept = adaptation.store->transform(adaptation.store->stem(device), adaptation.streams);
    if (kept) {
      double strength = adaptation.strength;
      if (adaptation.fullStrengthFrames > 0) {
        const double learnedFrom = static_cast<double>(std::min(kept->learnedAt, kMostKeptFrames));
        strength *= std::min(1.0, learnedFrom / static_cast<double>(adaptation.fullStrengthFrames));
      }
      adapted = applyTransform(ps, weakened(kept->transform, strength));
    } else if (adapted) {
      applyTransform(ps, identity(adaptation.streams));
      adapted = false;
    }
  }

  // Everything heard so far, the open utterance's words too when `withOpen`.
  std::string transcript(bool withOpen) {
    if (!check) return utterances.transcript(withOpen ? hypothesis(ps) : "");
    return check->text(withOpen ? heardWords() : std::vector<HeardWord>());
  }

  // The user's level on `device` as this dictation leaves it.
  std::optional<UserLevel> levelToKeep(const std::string& device) const {
    auto heard = microphones.find(device);
    if (heard == microphones.end()) return std::nullopt;
    if (!check) return heard->second.level;
    return check->toKeep(heard->second.number);
  }

  LatestKept latestKept() const {
    auto store = recognition.estimates;
    if (!store) return {};
    const std::size_t length = estimateLength(ps);
    return [store, length] { return store->latest(length); };
  }

  // Audio from another microphone begins (the first, or one the stream was moved to): the
  // estimate starts where the policy says, made of that microphone's audio from here on.
  void beginMicrophone(uint32_t source) {
    const std::string device = recognition.devices ? recognition.devices->name(source) : "";
    const Estimate live = microphone ? liveEstimate(ps) : Estimate();
    microphone = source;
    std::optional<Estimate> kept;
    if (!microphones.contains(device)) {
      microphones[device] = {source, std::nullopt};
      if (recognition.estimates) {
        // One read of the microphone's file, on the way to its first words.
        auto own = recognition.estimates->forMicrophone(estimateLength(ps), device);
        kept = std::move(own.estimate);
        microphones[device].level = own.level;
        if (check && own.level) check->learned(source, *own.level);
      }
    }
    adaptTo(device);
    const ChannelStart start = channel.begin(device, live, std::move(kept));
    switch (start.from) {
      case ChannelStart::From::unchanged:
        return;
      case ChannelStart::From::model:
        applyEstimate(ps, modelEstimate);
        break;
      default:
        applyEstimate(ps, start.estimate);
        break;
    }
    // The library's own window is what setting an estimate gives it.
    if (start.frames > 0) weighEstimate(ps, start.frames);
  }

  bool process(std::span<const int16_t> audio) {
    if (audio.empty() || ps_process_raw(ps, audio.data(), audio.size(), FALSE, FALSE) >= 0) {
      return true;
    }
    fail(recognition, "Recognition failed while decoding audio.");
    return false;
  }

  bool startUtterance() {
    levels.utteranceStarted();
    if (ps_start_utt(ps) >= 0) return true;
    fail(recognition, kCouldNotStart);
    return false;
  }

  bool endUtterance() {
    if (ps_end_utt(ps) >= 0) {
      // The frames the decoder still held are given out at the end, and are the latest audio.
      levels.decoded(ps_get_n_frames(ps));
      return true;
    }
    fail(recognition, "Recognition could not finish.");
    return false;
  }

  // Made with the first audio, whose rate fixes the feed's.
  bool startConverter() {
    const uint32_t rate = feed.rate();
    converter = recognition.makeConverter(rate, kDecodeSamples);
    if (!converter) {
      fail(recognition, kCouldNotStart);
      return false;
    }
    batchSamples = static_cast<std::size_t>(rate * kBatchSeconds);
    return true;
  }

  static constexpr const char* kCouldNotStart = "Recognition could not start.";

  Recognition& recognition;
  ps_decoder_t* const ps;
  DecoderFeed& feed;
  Utterances utterances{kUtteranceLimits};
  const Estimate modelEstimate;  // the model's own, as the decoder was given it
  ChannelPolicy channel;
  std::optional<uint32_t> microphone;  // the number of the one whose audio is being decoded
  struct Microphone {
    uint32_t number;
    std::optional<UserLevel> level;  // the user's, as kept when its audio began
  };
  std::map<std::string, Microphone> microphones;  // by device
  FrameLevels levels;
  DictationSpeech speech;  // kept to learn from, when anything is learned
  std::size_t committedCount = 0;
  bool adapted = false;            // whether a microphone's transform is in force
  std::optional<WordCheck> check;  // none: every word is written
  std::optional<RateConverter> converter;
  std::string reported;
  std::size_t batchSamples = 0;  // kBatchSeconds of captured samples, once the rate is known
  bool batching = false;
  uint64_t unreported = 0;  // samples of the model's audio decoded since the last report
};

}  // namespace

void decode(std::shared_ptr<Recognition> recognition) {
  Decoder decoder;
  switch (awaitModel(*recognition, decoder)) {
    case ModelWait::cancelled:
      return;
    case ModelWait::nothingSaid:
      return report(*recognition, "", true);
    case ModelWait::loaded:
      break;
  }
  if (!decoder) return fail(*recognition, "The speech model could not be loaded.");
  Decoding decoding(*recognition, decoder.get());
  if (!decoding.begin()) return;
  DecoderFeed& feed = recognition->request->feed;
  std::vector<int16_t> chunk(kDecodeSamples);
  for (;;) {
    const DecoderFeed::Look look = feed.look();
    if (recognition->cancelled) return;
    if (auto [count, source] = feed.take(chunk.data(), decoding.stepSamples()); count > 0) {
      if (!decoding.step(chunk.data(), count, source)) return;
      continue;
    }
    if (look.ended) break;
    feed.waitForChange(look.change);
  }
  decoding.finish();
}

}  // namespace quillmate::linux_platform
