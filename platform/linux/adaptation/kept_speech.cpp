/*
 * Turns a microphone's kept speech into bytes and back, and trims it to a frame limit.
 * `formatSpeech` writes a title, the model line, the ever-kept count and the utterance count. For
 * each utterance it then writes its frame and word counts, one "word phones" line per word, and
 * the cepstra as raw host-order floats. `parseSpeech` walks that same layout with `Reader`, whose
 * single offset moves through lines, "name value" numbers and raw byte runs, and it rejects
 * anything that does not match. `keep` appends new utterances and then lets the oldest go.
 */
#include "platform/linux/adaptation/kept_speech.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace quillmate::linux_platform {
namespace {

// The title line doubles as the format's version; `parseSpeech` requires exactly this prefix.
constexpr std::string_view kTitle = "quillmate-dictate speech 1\n";
constexpr std::size_t kMostWords = 200;

// Lines and raw bytes, in order.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes(bytes) {}

  // The text up to the next newline, without it; none when no newline is left, so a last line must
  // still end in '\n'.
  std::optional<std::string_view> line() {
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view value = bytes.substr(at, end - at);
    at = end + 1;
    return value;
  }
  // "name value" with a whole number for value.
  std::optional<uint64_t> number(std::string_view name) {
    auto text = line();
    // The name must be followed by exactly one space: with name "kept", "kept 42" passes and "kept
    // 42" does not.
    if (!text || text->substr(0, name.size() + 1) != std::string(name) + " ") return std::nullopt;
    text->remove_prefix(name.size() + 1);
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole rest must be digits: "kept 42x" and "kept " both give none.
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
  }
  std::optional<std::string_view> raw(std::size_t size) {
    // `at` never passes the end, so this subtraction cannot wrap.
    if (bytes.size() - at < size) return std::nullopt;
    std::string_view value = bytes.substr(at, size);
    at += size;
    return value;
  }
  // `parseSpeech` uses this to reject bytes left after the last utterance.
  bool ended() const { return at == bytes.size(); }

 private:
  std::string_view bytes;
  std::size_t at = 0;
};

// Word lines are split at their first space, so a word may hold none; phones may.
bool wordFits(std::string_view text) {
  return !text.empty() && text.find_first_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

uint64_t KeptSpeech::frames() const {
  uint64_t total = 0;
  for (const SpokenUtterance& utterance : utterances) total += utterance.frames();
  return total;
}

std::string formatSpeech(const KeptSpeech& speech) {
  std::string out(kTitle);
  out += "model " + speech.modelKey + "\n";
  out += "kept " + std::to_string(speech.keptFrames) + "\n";
  out += "utterances " + std::to_string(speech.utterances.size()) + "\n";
  for (const SpokenUtterance& utterance : speech.utterances) {
    out += "frames " + std::to_string(utterance.frames()) + "\n";
    out += "words " + std::to_string(utterance.words.size()) + "\n";
    for (const SpokenWord& word : utterance.words) out += word.word + " " + word.phones + "\n";
    // The floats go out as their in-memory bytes, which `parseSpeech` copies straight back in.
    out.append(reinterpret_cast<const char*>(utterance.cepstra.data()),
               utterance.frames() * kCepstra * sizeof(float));
  }
  return out;
}

std::optional<KeptSpeech> parseSpeech(std::string_view bytes, std::string_view modelKey) {
  if (bytes.size() > kMostSpeechBytes || bytes.substr(0, kTitle.size()) != kTitle) {
    return std::nullopt;
  }
  Reader reader(bytes.substr(kTitle.size()));
  auto model = reader.line();
  if (modelKey.empty() || !model || *model != "model " + std::string(modelKey)) {
    return std::nullopt;
  }
  KeptSpeech speech{std::string(modelKey), 0, {}};
  auto kept = reader.number("kept");
  auto count = reader.number("utterances");
  // Each utterance holds at least one frame, so more utterances than kMostKeptFrames could never
  // pass the total check.
  if (!kept || !count || *count > kMostKeptFrames) return std::nullopt;
  speech.keptFrames = *kept;
  for (uint64_t i = 0; i < *count; ++i) {
    auto frames = reader.number("frames");
    auto words = reader.number("words");
    if (!frames || !words || *frames == 0 || *frames > kMostKeptFrames || *words == 0 ||
        *words > kMostWords) {
      return std::nullopt;
    }
    SpokenUtterance& utterance = speech.utterances.emplace_back();
    for (uint64_t w = 0; w < *words; ++w) {
      auto line = reader.line();
      const std::size_t space = line ? line->find(' ') : std::string_view::npos;
      // A space at 0 means an empty word, and a space at the end means empty phones; both are
      // rejected.
      if (space == std::string_view::npos || space == 0 || space + 1 == line->size()) {
        return std::nullopt;
      }
      SpokenWord word{std::string(line->substr(0, space)), std::string(line->substr(space + 1))};
      if (!wordFits(word.word)) return std::nullopt;
      utterance.words.push_back(std::move(word));
    }
    // Frames are capped at 18000, so this is at most 18000 × 13 × 4 = 936000 bytes and cannot
    // overflow.
    auto data = reader.raw(*frames * kCepstra * sizeof(float));
    if (!data) return std::nullopt;
    utterance.cepstra.resize(*frames * kCepstra);
    std::memcpy(utterance.cepstra.data(), data->data(), data->size());
    for (float value : utterance.cepstra) {
      // Rejects NaN and infinity.
      if (!std::isfinite(value)) return std::nullopt;
    }
  }
  // `keptFrames` counts every frame ever kept, so it can never be below the frames still held.
  if (!reader.ended() || speech.frames() > kMostKeptFrames || speech.frames() > speech.keptFrames) {
    return std::nullopt;
  }
  return speech;
}

void keep(KeptSpeech& speech, std::vector<SpokenUtterance> utterances) {
  for (SpokenUtterance& utterance : utterances) {
    // An empty utterance, or one too long to fit alone, is skipped and not counted in
    // `keptFrames`.
    if (utterance.frames() == 0 || utterance.frames() > kMostKeptFrames) continue;
    speech.keptFrames += utterance.frames();
    speech.utterances.push_back(std::move(utterance));
  }
  uint64_t total = speech.frames();
  std::size_t drop = 0;
  while (total > kMostKeptFrames) total -= speech.utterances[drop++].frames();
  speech.utterances.erase(speech.utterances.begin(), speech.utterances.begin() + drop);
}

}  // namespace quillmate::linux_platform
