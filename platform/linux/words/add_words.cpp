#include "platform/linux/words/add_words.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "platform/linux/words/phonemes.h"
#include "platform/linux/words/words_cache.h"

namespace quillmate::linux_platform {
namespace {

std::optional<std::string> dictionaryPhones(ps_decoder_t* decoder, const std::string& word) {
  char* phones = ps_lookup_word(decoder, word.c_str());
  if (!phones) return std::nullopt;
  std::string copy(phones);
  ckd_free(phones);
  return copy;
}

// The decoder's dictionary, for saying the parts of a typed word.
Dictionary knownWords(ps_decoder_t* decoder) {
  return [decoder](const std::string& word) { return dictionaryPhones(decoder, word); };
}

std::optional<std::string> madePhones(ps_decoder_t* decoder, PronunciationSource* source,
                                      const std::string& word) {
  return source ? source->of(word, knownWords(decoder)) : pronounce(word, knownWords(decoder));
}

// The hint's words said one after another.
std::optional<std::string> hintPhones(ps_decoder_t* decoder, const std::vector<std::string>& hint,
                                      PronunciationSource* source) {
  std::string phones;
  for (const std::string& word : hint) {
    std::optional<std::string> said = dictionaryPhones(decoder, asSaid(word));
    if (!said) said = madePhones(decoder, source, word);
    if (!said) return std::nullopt;
    if (!phones.empty()) phones += ' ';
    phones += *said;
  }
  return phones;
}

bool knownTo(const std::vector<ngram_model_t*>& models, const std::string& word) {
  return std::any_of(models.begin(), models.end(), [&](ngram_model_t* model) {
    return ngram_wid(model, word.c_str()) != ngram_unknown_wid(model);
  });
}

// Makes `word` one the decoder can say; `written` is how the user types it, which is what
// flite reads ("MacPherson", "H2").
bool makeSayable(ps_decoder_t* decoder, const std::string& word, const std::string& written,
                 const std::vector<std::string>& hint, PronunciationSource* source) {
  if (dictionaryPhones(decoder, word)) return true;
  std::optional<std::string> phones =
      hint.empty() ? madePhones(decoder, source, written) : hintPhones(decoder, hint, source);
  return phones && ps_add_word(decoder, word.c_str(), phones->c_str(), FALSE) >= 0;
}

// The typed words of the entries that the dictionary lacks, whose pronunciations are to be made.
std::vector<std::string> wordsToMake(ps_decoder_t* decoder, const std::vector<UserWord>& entries) {
  std::vector<std::string> words;
  for (const UserWord& entry : entries) {
    const std::vector<std::string> said = saidWords(entry);
    const bool wordByWord = said.size() == entry.written.size();
    if (!entry.hint.empty()) {
      for (const std::string& word : entry.hint) {
        if (!dictionaryPhones(decoder, asSaid(word))) words.push_back(word);
      }
    } else if (wordByWord) {
      for (std::size_t at = 0; at < said.size(); ++at) {
        if (!dictionaryPhones(decoder, said[at])) words.push_back(entry.written[at]);
      }
    }
  }
  return words;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

}  // namespace

AddedUserWords addUserWords(ps_decoder_t* decoder, const std::vector<ngram_model_t*>& models,
                            const std::vector<UserWord>& entries, UserSpellings* spellings,
                            PronunciationSource* pronunciations) {
  AddedUserWords added;
  std::set<std::string> seen;
  if (pronunciations) pronunciations->prepare(wordsToMake(decoder, entries), knownWords(decoder));
  for (const UserWord& entry : entries) {
    const std::vector<std::string> said = saidWords(entry);
    // A hinted phrase is one word, said only through its hint.
    const bool wordByWord = said.size() == entry.written.size();
    bool sayable = true;
    for (std::size_t at = 0; sayable && at < said.size(); ++at) {
      const std::string& word = said[at];
      sayable = makeSayable(decoder, word, wordByWord ? entry.written[at] : word, entry.hint,
                            pronunciations);
      if (!sayable || !seen.insert(word).second) continue;
      added.words.push_back(word);
      if (knownTo(models, word)) continue;
      added.unknown.push_back(word);
      // A word no model knew is the user's own wherever it comes: "Quarrington" without "Lane".
      if (wordByWord && said.size() > 1 && spellings) spellings->add({word}, entry.written[at]);
    }
    if (!sayable) continue;
    if (said.size() > 1) added.phrases.push_back(said);
    if (spellings) spellings->add(said, joined(entry.written));
  }
  return added;
}

ngram_model_t* userModel(cmd_ln_t* config, logmath_t* logmath, const AddedUserWords& added) {
  if (added.words.empty()) return nullptr;
  // Each word of a phrase is followed by the next far more often than chance: "holloway" by
  // "motors". A word that starts several phrases shares that among them.
  std::map<std::string, std::set<std::string>> next;
  for (const std::vector<std::string>& phrase : added.phrases) {
    for (std::size_t at = 1; at < phrase.size(); ++at) next[phrase[at - 1]].insert(phrase[at]);
  }
  std::size_t pairs = 0;
  for (const auto& [word, followers] : next) pairs += followers.size();
  // The model's text, in the ARPA form the library reads, from a file that only this process
  // sees and that is gone when it is closed.
  const double each = std::log10(1.0 / static_cast<double>(added.words.size()));
  std::string text = "\\data\\\nngram 1=" + std::to_string(added.words.size() + 2) + "\n";
  if (pairs > 0) text += "ngram 2=" + std::to_string(pairs) + "\n";
  text += "\n\\1-grams:\n-99 <s> 0\n-99 </s>\n";
  for (const std::string& word : added.words) {
    text += std::to_string(each) + ' ' + word + (pairs > 0 ? " 0\n" : "\n");
  }
  if (pairs > 0) {
    text += "\n\\2-grams:\n";
    for (const auto& [word, followers] : next) {
      const double share = std::log10(kPhraseFollows / static_cast<double>(followers.size()));
      for (const std::string& follower : followers) {
        text += std::to_string(share) + ' ' + word + ' ' + follower + '\n';
      }
    }
  }
  text += "\n\\end\\\n";
  const int file = memfd_create("quillmate-user-words", MFD_CLOEXEC);
  if (file < 0) return nullptr;
  ngram_model_t* model = nullptr;
  if (write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
    const std::string path = "/proc/self/fd/" + std::to_string(file);
    model = ngram_model_read(config, path.c_str(), NGRAM_ARPA, logmath);
  }
  close(file);
  return model;
}

}  // namespace quillmate::linux_platform
