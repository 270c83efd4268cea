// Capitals learned from the task corpus, which is kept as a person types it: how a word is
// written where the words around it are these ("at Target", "Call Mom" but "my mom", "Golden
// Gate Park"). Built from the corpus when the helper is built.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace quillmate::linux_platform::written {

// How the corpus wrote a word between two others, and how often.
struct Casing {
  std::string_view word;
  std::string_view before;  // "*": any word before; "^": one written with a capital
  std::string_view after;   // "*": any word after; "^": one written with a capital
  std::string_view form;    // "": unsure
  int seen;
};

// What the corpus says of a word: nothing when the corpus never writes it with a capital, so
// that the word list decides; an empty form when it does but is unsure here, so that the word
// stays as the recognizer spelled it; else the form to write.
//
// `before` is the lower-case word before it, "" at a sentence's start or after a mark, and
// `before_capitalised` whether that word is written with a capital; `after` is the lower-case
// word after it, or "".
std::optional<std::string_view> corpusCase(std::string_view word, std::string_view before,
                                           bool before_capitalised, std::string_view after);

// `corpusCase` over `casings`, sorted by word, rather than the corpus's own.
std::optional<std::string_view> caseAmong(std::span<const Casing> casings, std::string_view word,
                                          std::string_view before, bool before_capitalised,
                                          std::string_view after);

// How the corpus writes a word when the word after it is written with a capital, where it is
// sure: "Aunt" before "Maria". Asked of the words `corpusCase` was unsure of, once the words
// after them are written.
std::optional<std::string_view> corpusCaseBeforeName(std::string_view word);

}  // namespace quillmate::linux_platform::written
