/*
 * Keeps the user's phrases grouped by their first lower-case word, so longestAt compares only
 * phrases that could start there. add ignores empty input and repeats of a phrase, keeping the
 * first spelling. longestAt returns the longest whole match as one piece that capitalisation
 * leaves alone.
 */
#include "platform/linux/written/user_spellings.h"

#include <algorithm>

namespace quillmate::linux_platform {

void UserSpellings::add(std::vector<std::string> said, std::string written) {
  if (said.empty() || written.empty()) return;
  std::vector<Phrase>& phrases = byFirstWord[said.front()];
  for (const Phrase& phrase : phrases) {
    if (phrase.said == said) return;
  }
  phrases.push_back(Phrase{std::move(said), std::move(written)});
}

std::optional<written::Match> UserSpellings::longestAt(const written::Words& words,
                                                       std::size_t at) const {
  if (at >= words.size()) return std::nullopt;
  auto found = byFirstWord.find(words[at]);
  if (found == byFirstWord.end()) return std::nullopt;
  const Phrase* longest = nullptr;
  for (const Phrase& phrase : found->second) {
    // Skips phrases longer than the words that remain, which keeps std::equal inside `words`.
    if (phrase.said.size() > words.size() - at) continue;
    if (!std::equal(phrase.said.begin(), phrase.said.end(), words.begin() + at)) continue;
    // With a strict comparison, the earlier-added phrase wins between phrases of equal length.
    if (!longest || phrase.said.size() > longest->said.size()) longest = &phrase;
  }
  if (!longest) return std::nullopt;
  written::Piece piece = written::formPiece(longest->written);
  piece.asTyped = true;
  return written::Match{longest->said.size(), {std::move(piece)}};
}

const UserSpellings& UserSpellings::none() {
  // Built once, on the first call, and shared by every caller.
  static const UserSpellings empty;
  return empty;
}

}  // namespace quillmate::linux_platform
