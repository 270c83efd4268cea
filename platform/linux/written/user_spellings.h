// Words and phrases the user writes a way of their own ("Larchmere", "MacPherson", "H2 OKRs"),
// known by the recognizer's words for them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/written/pieces.h"

namespace quillmate::linux_platform {

class UserSpellings {
 public:
  // `said` is the recognizer's words for it, lower-case; the first spelling of a phrase stays.
  void add(std::vector<std::string> said, std::string written);
  bool empty() const { return byFirstWord.empty(); }

  // The longest phrase starting at `at`, and how many words it takes.
  std::optional<written::Match> longestAt(const written::Words& words, std::size_t at) const;

  // No spellings: what a recognizer without the user's words uses.
  static const UserSpellings& none();

 private:
  struct Phrase {
    std::vector<std::string> said;
    std::string written;
  };
  std::unordered_map<std::string, std::vector<Phrase>> byFirstWord;
};

}  // namespace quillmate::linux_platform
