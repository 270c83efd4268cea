// How a typed word is said, in parts a lexicon can look up: "Zoë" is said as "zoe", "H2" as
// "h two", "OKRs" as the letters "o k r" and a plural "s".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmate::linux_platform {

// The word with its Latin letters plain, as a speaker reads them: accents dropped ("José" is
// "Jose"), letters with no accent-free form spelled as usual ("ß" as "ss", "Ø" as "O"), and the
// typographic apostrophes (U+2019, U+02BC) written "'". The case is kept; anything that is not
// a Latin letter stays as it was.
std::string plainLatin(std::string_view typed);

struct SpokenPart {
  enum class Kind { kWord, kLetter, kPlural };
  Kind kind;
  std::string text;  // lower-case ASCII

  bool operator==(const SpokenPart&) const = default;
};

// `isWord` says whether the dictionary knows a lower-case run of letters as a word, which decides
// whether a run of capitals ("NASA", "OKR") is said as a word or letter by letter. Digits are
// said as a person reads them in a code: "2" as "two", "42" as "forty two", "380" as "three
// eighty", "1099" as "ten ninety nine", longer runs digit by digit. "&" is said "and", "+"
// "plus". Empty when the word has a character that is not ASCII once plain.
std::vector<SpokenPart> spokenParts(std::string_view typed,
                                    const std::function<bool(const std::string&)>& isWord);

// The words for a run of digits, as above.
std::vector<std::string> digitWords(std::string_view digits);

}  // namespace quillmate::linux_platform
