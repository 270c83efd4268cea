// The pronunciations the user's words needed, kept between launches: only the first launch
// after the words file, the model or the helper changes pays for making them. Like everything
// the helper keeps, the file is untrusted when read (a damaged, foreign or stale one is made
// again, never used) and written whole or not at all.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/words/phonemes.h"

namespace quillmate::linux_platform {

using Pronunciations = std::map<std::string, std::string>;  // typed word -> model phones

// Anything past this is not one of ours: 2,000 entries of long words, said at length.
inline constexpr std::size_t kMostWordsCacheBytes = 512 * 1024;

// The name of the kept file in its folder.
inline constexpr const char* kWordsCacheName = "user-words.pronunciations";

// What the kept pronunciations depend on: the words file's text, the acoustic model (`modelKey`,
// whose phones they are in), and the helper's version with the rules and the library that say
// words.
std::string wordsCacheKey(std::string_view wordsText, std::string_view modelKey);

// The kept file's text for `key`, and back; parsing gives nothing for text that is not exactly
// what `formatWordsCache` writes for that key, with every pronunciation in the model's phones.
std::string formatWordsCache(std::string_view key, const Pronunciations& pronunciations);
std::optional<Pronunciations> parseWordsCache(std::string_view text, std::string_view key);

// The pronunciations one load uses: the kept ones first, else made now.
class PronunciationSource {
 public:
  explicit PronunciationSource(Pronunciations kept = {}) : kept(std::move(kept)) {}

  // Makes, in one run of flite's program, the pronunciations of those of `words` that are not
  // kept, for `of` to give: one run for a whole words file, not one a word.
  void prepare(const std::vector<std::string>& words, const Dictionary& dictionary);

  // `word`'s pronunciation, as `pronounce` gives it.
  std::optional<std::string> of(const std::string& word, const Dictionary& dictionary);

  // Whether any was made rather than kept, or a kept one went unused: then the file is stale.
  bool changed() const { return made || used.size() != kept.size(); }
  // The pronunciations used by this load, to keep for the next.
  const Pronunciations& toKeep() const { return used; }

 private:
  Pronunciations kept;
  Pronunciations used;
  std::map<std::string, std::optional<std::string>> prepared;
  bool made = false;
};

}  // namespace quillmate::linux_platform
