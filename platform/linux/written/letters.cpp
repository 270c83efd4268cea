#include "platform/linux/written/letters.h"

namespace quillmate::linux_platform::written {
namespace {

std::optional<char> letterOf(std::string_view word) {
  const bool dotted = word.size() == 2 && word[1] == '.';
  if (word.size() != 1 && !dotted) return std::nullopt;
  if (word[0] < 'a' || word[0] > 'z') return std::nullopt;
  return static_cast<char>(word[0] - 'a' + 'A');
}

// "a" and "i" without a full stop are words as often as letters.
bool alsoAWord(std::string_view word) { return word == "a" || word == "i"; }

// Acronyms that start with the letter "a", which the recognizer spells as the article: only
// these make "a p i" an acronym, so that "a t shirt" and "a b test" keep their article.
constexpr std::string_view kStartingWithA[] = {"API", "AWS", "ATM", "APR", "ASAP", "ACH",
                                               "AKA", "AI",  "AC",  "AV",  "AMA",  "ADA"};

}  // namespace

std::optional<Match> letters(const Words& words, std::size_t at, const std::vector<Piece>&) {
  std::string acronym;
  bool onlyWords = true;
  std::size_t count = 0;
  while (auto letter = letterOf(wordAt(words, at + count))) {
    acronym += *letter;
    onlyWords = onlyWords && alsoAWord(wordAt(words, at + count));
    ++count;
  }
  if (count < 2 || onlyWords) return std::nullopt;
  if (wordAt(words, at) == "a") {
    // "a b c" is the alphabet being said, not the article before "BC": its letters stay words.
    if (count >= 3 && std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ").starts_with(acronym)) {
      Match said{count, {}};
      for (std::size_t i = 0; i < count; ++i) said.pieces.push_back(wordPiece(words[at + i]));
      return said;
    }
    // Only a known acronym of all the letters: "a c e o" is the article and "CEO", not "AC"
    // and "EO".
    if (!isOneOf(std::string_view(acronym), kStartingWithA)) return std::nullopt;
  }
  return Match{count, {formPiece(acronym)}};
}

}  // namespace quillmate::linux_platform::written
