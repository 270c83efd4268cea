// The user's own words: names of people, clients, products and places that no general model
// knows, kept one a line in a file of the user's, written as the user types them.
//
//   # people and clients
//   Saoirse = seer sha
//   Larchmere
//   Quarrington Lane
//
// Several words on a line are one phrase. After `=` comes an optional hint of how the entry
// sounds, in words the recognizer knows or that spell the sound plainly. `#` at a line's start
// or after a space starts a comment.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmate::linux_platform {

struct UserWord {
  std::vector<std::string> written;  // the entry's words as typed: {"Quarrington", "Lane"}
  std::vector<std::string> hint;  // how it sounds, when the spelling does not say: {"seer", "sha"}

  bool operator==(const UserWord&) const = default;
};

// Where the user's words are read from, and where what they cost to prepare is kept.
struct UserWordsFiles {
  std::string file;
  std::optional<std::string> cacheFolder;
};

// Bounds that keep a damaged or enormous file from costing the load anything to speak of:
// the rest of a file past them is not read, and a line past them is skipped.
inline constexpr std::size_t kMostUserWordsBytes = 256 * 1024;
inline constexpr std::size_t kMostUserWords = 2000;
inline constexpr std::size_t kMostLineBytes = 256;
inline constexpr std::size_t kMostWordBytes = 48;
inline constexpr std::size_t kMostPhraseWords = 6;

// The entries of a words file's text, each phrase once, in the file's order. A line that is not
// valid UTF-8, holds a control character, is too long, or has a word of anything but letters,
// digits and the marks names use (' ’ ʼ - . & + #) gives nothing; every other line still
// counts. A byte-order mark, CRLF line ends and Unicode's spaces are read as an editor shows
// them.
std::vector<UserWord> parseUserWords(std::string_view text);

// The entries of the file at `path`: none when it is missing, unreadable or not a regular file
// (a pipe there is never waited on).
std::vector<UserWord> readUserWords(const std::string& path);

// The file's text as `readUserWords` reads it: up to kMostUserWordsBytes, in whole lines.
std::string readUserWordsText(const std::string& path);

// Where the user keeps the file: `$XDG_CONFIG_HOME/quillmate-dictate/words.txt`, else
// `$HOME/.config/quillmate-dictate/words.txt`; relative paths in either are ignored, as the XDG
// Base Directory rules ask. None when neither is set.
std::optional<std::string> userWordsFile(const std::function<const char*(const char*)>& variable);

// The words file, and `$XDG_CACHE_HOME/quillmate-dictate` (by default
// `~/.cache/quillmate-dictate`) for what it costs; none without a words file.
std::optional<UserWordsFiles> userWordsFiles(
    const std::function<const char*(const char*)>& variable);

// A typed word as the recognizer's dictionary holds it: its Latin letters plain and in lower
// case ("O’Brien" is "o'brien", "Zoë" is "zoe").
std::string asSaid(const std::string& word);

// The recognizer's words for an entry: its words in lower case; with a hint, one word for the
// whole entry (its words joined by "_"), since the hint says how all of it sounds.
std::vector<std::string> saidWords(const UserWord& entry);

// The share of each word's probability that the model of the user's words gives, split evenly
// among them; the other models give the rest. Enough for a word of the user's to come out when
// said, too little for one to come out when not.
inline constexpr float kUserWordWeight = 0.02f;

class PronunciationSource;

struct UserWordsToAdd {
  std::vector<UserWord> words;
  float weight = kUserWordWeight;
  // Where the words the dictionary lacks get their pronunciations; none: made afresh.
  PronunciationSource* pronunciations = nullptr;
};

}  // namespace quillmate::linux_platform
