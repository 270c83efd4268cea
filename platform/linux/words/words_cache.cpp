/*
 * Builds the key, text and parser for the kept pronunciations file, and the per-load source that
 * serves pronunciations from it. The key hashes everything the phones depend on. The file is a
 * header, a key line, one word-tab-phones line per entry, and an end line with the entry count and
 * an FNV-1a hash of all text before it. A `PronunciationSource` is built from what
 * `parseWordsCache` returns, optionally batched by `prepare`, then asked word by word through
 * `of`. Afterwards `changed` and `toKeep` say whether, and what, to write back.
 */
#include "platform/linux/words/words_cache.h"

#include <algorithm>
#include <charconv>

#include "platform/linux/state/kept_files.h"
#include "platform/linux/words/phonemes.h"
#include "platform/linux/words/user_words.h"

#ifndef QUILLMATE_VERSION
#define QUILLMATE_VERSION "unknown"
#endif

namespace quillmate::linux_platform {
namespace {

constexpr std::string_view kFirstLine = "quillmate-dictate pronunciations 1\n";
constexpr std::string_view kKeyPrefix = "key ";
constexpr std::string_view kEndPrefix = "end ";
// Raised whenever the way words are said changes without a change of version.
constexpr std::string_view kSayingRules =
    "flite's t2p, capitals known to the model's dictionary said as words, letters and digits "
    "said one by one; revision 2";

// A word must fit one line of the file: no control byte (so no tab or newline, which delimit
// entries) and no space.
bool cleanWord(std::string_view word) {
  if (word.empty() || word.size() > kMostWordBytes) return false;
  for (unsigned char c : word) {
    if (c < 0x20 || c == 0x7f || c == ' ') return false;
  }
  return true;
}

// Model phones separated by single spaces.
bool modelPhoneText(std::string_view phones) {
  if (phones.empty()) return false;
  // `<=` lets the last phone be checked, e.g. "AH B" gives "AH" then "B"; a doubled or trailing
  // space yields an empty piece, which is also handed to `isModelPhone`.
  for (std::size_t at = 0; at <= phones.size();) {
    std::size_t end = phones.find(' ', at);
    if (end == std::string_view::npos) end = phones.size();
    if (!isModelPhone(phones.substr(at, end - at))) return false;
    at = end + 1;
  }
  return true;
}

}  // namespace

std::string wordsCacheKey(std::string_view wordsText, std::string_view modelKey) {
  std::string identity = QUILLMATE_VERSION;
  identity += '\n';
  identity += kSayingRules;
  identity += '\n';
  identity += modelKey;
  identity += '\n';
  // The length sits beside the hash so that two texts must agree on both to share a key.
  identity += hex(fnv1a(wordsText));
  identity += ' ' + std::to_string(wordsText.size());
  return hex(fnv1a(identity));
}

std::string formatWordsCache(std::string_view key, const Pronunciations& pronunciations) {
  std::string text(kFirstLine);
  text += kKeyPrefix;
  text += key;
  text += '\n';
  // The map's sorted order makes the same pronunciations always produce byte-identical text.
  for (const auto& [word, phones] : pronunciations) text += word + '\t' + phones + '\n';
  text += std::string(kEndPrefix) + std::to_string(pronunciations.size()) + ' ' + hex(fnv1a(text)) +
          '\n';
  return text;
}

std::optional<Pronunciations> parseWordsCache(std::string_view text, std::string_view key) {
  const std::string head = std::string(kFirstLine) + std::string(kKeyPrefix) + std::string(key);
  // Requiring the newline after the key stops a longer key that merely begins with this one from
  // matching.
  if (!text.starts_with(head + "\n") || !text.ends_with('\n')) return std::nullopt;
  // The last line counts the entries and sums everything before it.
  const std::size_t last = text.rfind('\n', text.size() - 2) + 1;
  const std::string_view body = text.substr(0, last);
  const std::string_view end = text.substr(last, text.size() - last - 1);
  if (!end.starts_with(kEndPrefix)) return std::nullopt;
  const std::string_view counted = end.substr(kEndPrefix.size());
  const std::size_t space = counted.find(' ');
  if (space == std::string_view::npos || counted.substr(space + 1) != hex(fnv1a(body))) {
    return std::nullopt;
  }
  std::size_t count = 0;
  const auto [past, error] = std::from_chars(counted.data(), counted.data() + space, count);
  // The count must fill its whole field: "2x" fails the `past` check.
  if (error != std::errc() || past != counted.data() + space) return std::nullopt;
  Pronunciations pronunciations;
  // Body lines each end in '\n', since `body` stops just after one, so `lineEnd` is never npos
  // here.
  std::string_view lines = body.substr(head.size() + 1);
  while (!lines.empty()) {
    const std::size_t lineEnd = lines.find('\n');
    const std::string_view line = lines.substr(0, lineEnd);
    lines.remove_prefix(lineEnd + 1);
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    const std::string_view word = line.substr(0, tab), phones = line.substr(tab + 1);
    if (!cleanWord(word) || !modelPhoneText(phones)) return std::nullopt;
    // A repeated word is refused, since formatting from a map never writes one.
    if (!pronunciations.emplace(word, phones).second) return std::nullopt;
  }
  if (pronunciations.size() != count) return std::nullopt;
  return pronunciations;
}

void PronunciationSource::prepare(const std::vector<std::string>& words,
                                  const Dictionary& dictionary) {
  std::vector<std::string> toMake;
  for (const std::string& word : words) {
    if (!kept.count(word) && !prepared.count(word)) toMake.push_back(word);
  }
  // Sorting and deduplicating asks `pronounce` once per word; its results are read by index,
  // aligned with `toMake`.
  std::sort(toMake.begin(), toMake.end());
  toMake.erase(std::unique(toMake.begin(), toMake.end()), toMake.end());
  const std::vector<std::optional<std::string>> phones = pronounce(toMake, dictionary);
  // Failures are stored as nullopt too, so `of` returns them without pronouncing again.
  for (std::size_t at = 0; at < toMake.size(); ++at) prepared.emplace(toMake[at], phones[at]);
}

std::optional<std::string> PronunciationSource::of(const std::string& word,
                                                   const Dictionary& dictionary) {
  // A word already answered gives the same answer again.
  if (auto found = used.find(word); found != used.end()) return found->second;
  std::optional<std::string> phones;
  if (auto found = kept.find(word); found != kept.end()) {
    phones = found->second;
  } else {
    auto ready = prepared.find(word);
    phones = ready != prepared.end() ? ready->second : pronounce(word, dictionary);
    // Only a successful new pronunciation marks the file stale; a failed one leaves nothing to
    // keep.
    made = made || phones.has_value();
  }
  // A word that cannot be said is not kept: it is asked again next time, at no cost to speak of.
  if (phones && cleanWord(word)) used.emplace(word, *phones);
  return phones;
}

}  // namespace quillmate::linux_platform
