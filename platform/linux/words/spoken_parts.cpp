/*
 * Turns a typed word into the parts a speaker would say. plainLatin first maps each code point to
 * ASCII: by a table of letters Unicode does not decompose, else by dropping the combining marks of
 * its compatibility decomposition; a point with no plain form is kept as UTF-8. spokenParts then
 * walks the plain text in runs: letter runs go to addLetters, which picks a word, its letters, or
 * either with a plural; digit runs go to digitWords; '&' and '+' become words; other ASCII marks
 * are dropped, and any byte above 0x7F empties the whole result.
 */
#include "platform/linux/words/spoken_parts.h"

#include <utf8proc.h>

#include <algorithm>

namespace quillmate::linux_platform {
namespace {

struct Spelled {
  utf8proc_int32_t letter;
  const char* plain;
};

// Latin letters that no accent makes: Unicode does not decompose them, so a speaker's reading
// is written here.
constexpr Spelled kSpelled[] = {
    {0x00DF, "ss"}, {0x1E9E, "SS"}, {0x00E6, "ae"}, {0x00C6, "AE"}, {0x0153, "oe"}, {0x0152, "OE"},
    {0x00F8, "o"},  {0x00D8, "O"},  {0x0142, "l"},  {0x0141, "L"},  {0x0111, "d"},  {0x0110, "D"},
    {0x00F0, "d"},  {0x00D0, "D"},  {0x00FE, "th"}, {0x00DE, "Th"}, {0x0131, "i"},
};

void appendUtf8(std::string& text, utf8proc_int32_t point) {
  utf8proc_uint8_t bytes[4];
  const utf8proc_ssize_t length = utf8proc_encode_char(point, bytes);
  text.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

constexpr auto kDecompose = static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT);

// One code point made plain; false when it has no plain form.
bool appendPlain(std::string& text, utf8proc_int32_t point) {
  // ASCII passes through unchanged, so marks such as '-' stay for spokenParts to drop.
  if (point < 0x80) {
    text += static_cast<char>(point);
    return true;
  }
  // These two code points are written as an ASCII apostrophe, so one inside a name stays within
  // its letter run.
  if (point == 0x2019 || point == 0x02BC) {
    text += '\'';
    return true;
  }
  for (const Spelled& spelled : kSpelled) {
    if (spelled.letter == point) {
      text += spelled.plain;
      return true;
    }
  }
  utf8proc_int32_t parts[8];
  const utf8proc_ssize_t count = utf8proc_decompose_char(point, parts, 8, kDecompose, nullptr);
  // A count above 8 did not fit in parts, and a count of zero or less is an error; either way
  // there is no plain form.
  if (count <= 0 || count > 8) return false;
  std::string plain;
  for (utf8proc_ssize_t at = 0; at < count; ++at) {
    const utf8proc_category_t category = utf8proc_category(parts[at]);
    // Combining marks are dropped, so an accented letter becomes its base: 'ë' decomposes to 'e'
    // and a mark and gives "e".
    if (category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC) continue;
    // Any other part outside ASCII means no plain form, and plainLatin keeps the point as UTF-8.
    if (parts[at] >= 0x80) return false;
    plain += static_cast<char>(parts[at]);
  }
  // A point made only of marks has nothing to say.
  if (plain.empty()) return false;
  text += plain;
  return true;
}

bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool letter(char c) { return upper(c) || lower(c); }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::string lowered(std::string_view text) {
  std::string copy(text);
  for (char& c : copy) {
    if (upper(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  return copy;
}

// A run of letters (with apostrophes inside it) as a word, its letters, or letters and a plural.
void addLetters(std::vector<SpokenPart>& parts, std::string_view run,
                const std::function<bool(const std::string&)>& isWord) {
  using Kind = SpokenPart::Kind;
  // A plural needs at least two capitals before a lower-case 's': "OKRs" is one, "Us" (two
  // characters) is not.
  const bool plural =
      run.size() > 2 && run.back() == 's' && std::all_of(run.begin(), run.end() - 1, upper);
  const std::string_view capitals = plural ? run.substr(0, run.size() - 1) : run;
  const bool allCapitals = std::all_of(capitals.begin(), capitals.end(), upper);
  // Two capitals are said letter by letter even where they spell a word: "AT&T", "HR", "US".
  if (run.size() == 1 || (allCapitals && (capitals.size() <= 2 || !isWord(lowered(capitals))))) {
    // Each capital, lowered, is a letter part; a one-letter run of either case lands here too.
    // "OKRs", with "okr" unknown, gives o, k, r and a plural.
    for (char c : capitals) parts.push_back({Kind::kLetter, lowered(std::string_view(&c, 1))});
    if (plural) parts.push_back({Kind::kPlural, "s"});
    return;
  }
  // A run in mixed or lower case is never a plural here, so it is one lowered word, its final 's'
  // included.
  if (!allCapitals) {
    parts.push_back({Kind::kWord, lowered(run)});
    return;
  }
  // Three or more capitals the dictionary knows: "NASA" is the word "nasa", and "NASAs" that word
  // and a plural.
  parts.push_back({Kind::kWord, lowered(capitals)});
  if (plural) parts.push_back({Kind::kPlural, "s"});
}

constexpr const char* kOnes[] = {"zero", "one", "two",   "three", "four",
                                 "five", "six", "seven", "eight", "nine"};
constexpr const char* kTeens[] = {"ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                  "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr const char* kTens[] = {"",      "",      "twenty",  "thirty", "forty",
                                 "fifty", "sixty", "seventy", "eighty", "ninety"};

// Takes 0 to 99: 7 gives "seven", 14 "fourteen", 40 "forty", 47 "forty" "seven".
void addNumber(std::vector<std::string>& words, int number) {
  if (number < 10) {
    words.push_back(kOnes[number]);
  } else if (number < 20) {
    words.push_back(kTeens[number - 10]);
  } else {
    words.push_back(kTens[number / 10]);
    if (number % 10 != 0) words.push_back(kOnes[number % 10]);
  }
}

// Two ASCII digits as their value: "05" gives 5.
int pairOf(std::string_view two) { return (two[0] - '0') * 10 + (two[1] - '0'); }

// The second pair of digits read after a first: "hundred" for "00", "oh five" for "05".
void addSecondPair(std::vector<std::string>& words, std::string_view two) {
  if (two == "00") {
    words.push_back("hundred");
  } else if (two[0] == '0') {
    words.push_back("oh");
    words.push_back(kOnes[two[1] - '0']);
  } else {
    addNumber(words, pairOf(two));
  }
}

}  // namespace

std::string plainLatin(std::string_view typed) {
  std::string plain;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(typed.data());
  auto left = static_cast<utf8proc_ssize_t>(typed.size());
  while (left > 0) {
    utf8proc_int32_t point = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes, left, &point);
    if (length <= 0) {
      // Not UTF-8: the rest is kept as it was, and nothing can say it.
      plain.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(left));
      break;
    }
    // The point is kept as it was, so spokenParts later finds a byte above 0x7F and rejects the
    // word.
    if (!appendPlain(plain, point)) appendUtf8(plain, point);
    bytes += length;
    left -= length;
  }
  return plain;
}

std::vector<std::string> digitWords(std::string_view digits) {
  std::vector<std::string> words;
  // One digit, or two without a leading zero, is one number: "7" is "seven", "42" "forty two".
  if (digits.size() <= 2 && (digits.size() == 1 || digits[0] != '0')) {
    addNumber(words, digits.size() == 1 ? digits[0] - '0' : pairOf(digits));
  } else if (digits.size() == 3 && digits[0] != '0') {
    words.push_back(kOnes[digits[0] - '0']);
    addSecondPair(words, digits.substr(1));
  } else if (digits.size() == 4 && digits[0] != '0') {
    // A round thousand such as "2000" is "two thousand"; other four digits are two pairs: "1995"
    // "nineteen ninety five", "1900" "nineteen hundred", "2005" "twenty oh five".
    if (digits[1] == '0' && digits.substr(2) == "00") {
      words.push_back(kOnes[digits[0] - '0']);
      words.push_back("thousand");
    } else {
      addNumber(words, pairOf(digits.substr(0, 2)));
      addSecondPair(words, digits.substr(2));
    }
  } else {
    // A leading zero or five or more digits are read digit by digit: "007" is "zero zero seven".
    for (char c : digits) words.push_back(kOnes[c - '0']);
  }
  return words;
}

std::vector<SpokenPart> spokenParts(std::string_view typed,
                                    const std::function<bool(const std::string&)>& isWord) {
  using Kind = SpokenPart::Kind;
  const std::string plain = plainLatin(typed);
  std::vector<SpokenPart> parts;
  std::size_t at = 0;
  while (at < plain.size()) {
    const char c = plain[at];
    std::size_t end = at + 1;
    if (letter(c)) {
      // Apostrophes inside a run of letters belong to it ("O'Brien").
      while (end < plain.size() &&
             (letter(plain[end]) ||
              (plain[end] == '\'' && end + 1 < plain.size() && letter(plain[end + 1])))) {
        ++end;
      }
      addLetters(parts, std::string_view(plain).substr(at, end - at), isWord);
    } else if (digit(c)) {
      while (end < plain.size() && digit(plain[end])) ++end;
      // Each number word is its own word part: "H2" gives the letter h, then the word "two".
      for (std::string& word : digitWords(std::string_view(plain).substr(at, end - at))) {
        parts.push_back({Kind::kWord, std::move(word)});
      }
    } else if (c == '&') {
      parts.push_back({Kind::kWord, "and"});
    } else if (c == '+') {
      parts.push_back({Kind::kWord, "plus"});
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      // Such a byte is a code point with no plain form, or text that is not UTF-8; an empty list
      // makes pronounce give none for the word.
      return {};
    }
    // Other marks ("-", ".", "'", "#") are not said.
    at = end;
  }
  return parts;
}

}  // namespace quillmate::linux_platform
