#include "platform/linux/written/codes.h"

#include <string>

#include "platform/linux/written/numbers.h"

namespace quillmate::linux_platform::written {
namespace {

// The letter a word spells, as the recognizer writes a letter: "q" or "q.".
std::optional<char> letterOf(std::string_view word) {
  if (word.size() == 2 && word[1] == '.') word.remove_suffix(1);
  if (word.size() != 1 || word[0] < 'a' || word[0] > 'z') return std::nullopt;
  return static_cast<char>(word[0] - 'a' + 'A');
}

// Words before a form's name: "file the W-9", "send a 1099", "my W-2".
constexpr std::string_view kBeforeForm[] = {"the", "a",   "an",   "my",   "your", "our", "their",
                                            "his", "her", "file", "send", "sign", "new"};
// Words before a size: "a ten by twelve rug".
constexpr std::string_view kBeforeSize[] = {"a", "an", "the", "two", "three", "four", "some"};

// "q three" (a quarter, 1 to 4) and "h two" (a half, 1 or 2).
std::optional<Match> period(const Words& words, std::size_t at) {
  const std::optional<char> letter = letterOf(wordAt(words, at));
  if (letter != 'Q' && letter != 'H') return std::nullopt;
  const std::optional<int> digit = digitValue(wordAt(words, at + 1));
  const int most = letter == 'Q' ? 4 : 2;
  if (!digit || *digit < 1 || *digit > most) return std::nullopt;
  return Match{2, {formPiece(std::string{*letter, static_cast<char>('0' + *digit)})}};
}

// US tax forms by their names: "w nine" as "W-9" (also W-2 and W-4) anywhere, and "ten ninety
// nine" and "ten forty" as "1099" and "1040" after a word that leads to a form or before "form".
std::optional<Match> taxForm(const Words& words, std::size_t at) {
  if (letterOf(wordAt(words, at)) == 'W') {
    const std::optional<int> digit = digitValue(wordAt(words, at + 1));
    if (digit == 2 || digit == 4 || digit == 9) {
      return Match{2, {formPiece(std::string{'W', '-', static_cast<char>('0' + *digit)})}};
    }
    return std::nullopt;
  }
  if (wordAt(words, at) != "ten") return std::nullopt;
  std::optional<Spoken> rest = smallNumber(words, at + 1);
  if (!rest || (rest->value != 99 && rest->value != 40)) return std::nullopt;
  const std::size_t next = at + 1 + rest->count;
  const bool named = isOneOf(wordAt(words, at - 1), kBeforeForm) ||
                     isOneOf(wordAt(words, next), {"form", "forms"});
  if (!named) return std::nullopt;
  return Match{next - at, {formPiece(rest->value == 99 ? "1099" : "1040")}};
}

// "double a" and "triple a" as "AA" and "AAA".
std::optional<Match> letterCount(const Words& words, std::size_t at) {
  const std::string_view word = wordAt(words, at);
  const int times = word == "double" ? 2 : word == "triple" ? 3 : 0;
  const std::optional<char> letter = letterOf(wordAt(words, at + 1));
  if (times == 0 || !letter) return std::nullopt;
  return Match{2, {formPiece(std::string(static_cast<std::size_t>(times), *letter))}};
}

// Three numbers joined by "by" anywhere ("sixteen by twenty five by one"), and two after a word
// that leads to a thing's size ("a ten by twelve rug"), as "16x25x1" and "10x12".
std::optional<Match> size(const Words& words, std::size_t at) {
  std::string text;
  std::size_t next = at;
  int parts = 0;
  while (parts < 3) {
    std::optional<Spoken> number = cardinal(words, next);
    if (!number || number->value == 0) break;
    if (parts > 0) text += 'x';
    text += std::to_string(number->value);
    next += number->count;
    ++parts;
    if (parts == 3 || wordAt(words, next) != "by" || !cardinal(words, next + 1)) break;
    ++next;
  }
  const bool thing = parts == 2 && isOneOf(wordAt(words, at - 1), kBeforeSize) &&
                     !isNumberWord(wordAt(words, next));
  if (parts < 3 && !thing) return std::nullopt;
  return Match{next - at, {formPiece(text)}};
}

}  // namespace

std::optional<Match> codes(const Words& words, std::size_t at, const std::vector<Piece>&) {
  if (auto said = period(words, at)) return said;
  if (auto said = taxForm(words, at)) return said;
  if (auto said = letterCount(words, at)) return said;
  return size(words, at);
}

}  // namespace quillmate::linux_platform::written
