#include "platform/linux/words/user_words.h"

#include <utf8proc.h>

#include <algorithm>
#include <set>

#include "platform/linux/state/kept_files.h"
#include "platform/linux/words/spoken_parts.h"

namespace quillmate::linux_platform {
namespace {

bool space(char c) { return c == ' ' || c == '\t'; }

// The length of the white space at the start of `text`: ASCII's, and Unicode's spaces that a
// paste from a web page or a word processor brings (the non-breaking space, the thin space).
std::size_t spaceAt(std::string_view text) {
  if (text.empty()) return 0;
  if (space(text[0])) return 1;
  utf8proc_int32_t point = 0;
  const utf8proc_ssize_t length =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                       static_cast<utf8proc_ssize_t>(text.size()), &point);
  if (length <= 0) return 0;
  // The zero-width space and a byte-order mark inside a line separate as a space would.
  if (utf8proc_category(point) == UTF8PROC_CATEGORY_ZS || point == 0x200B || point == 0xFEFF) {
    return static_cast<std::size_t>(length);
  }
  return 0;
}

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (std::size_t skip = spaceAt(text.substr(at))) at += skip;
    std::size_t end = at;
    while (end < text.size() && !spaceAt(text.substr(end))) ++end;
    if (end > at) words.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// Valid UTF-8 with no control character but the tab.
bool cleanText(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t point = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes, left, &point);
    if (length <= 0) return false;
    if (point != '\t' && utf8proc_category(point) == UTF8PROC_CATEGORY_CC) return false;
    bytes += length;
    left -= length;
  }
  return true;
}

// Letters (with their accents), digits and the marks that names and codes use; at least one
// letter or digit. Anything else could mean something to the decoder's dictionary ("(2)").
bool nameWord(std::string_view word) {
  if (word.empty() || word.size() > kMostWordBytes) return false;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(word.data());
  auto left = static_cast<utf8proc_ssize_t>(word.size());
  bool letterOrDigit = false;
  while (left > 0) {
    utf8proc_int32_t point = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes, left, &point);
    if (length <= 0) return false;
    bytes += length;
    left -= length;
    switch (utf8proc_category(point)) {
      case UTF8PROC_CATEGORY_LU:
      case UTF8PROC_CATEGORY_LL:
      case UTF8PROC_CATEGORY_LT:
      case UTF8PROC_CATEGORY_LM:
      case UTF8PROC_CATEGORY_LO:
      case UTF8PROC_CATEGORY_ND:
        letterOrDigit = true;
        continue;
      case UTF8PROC_CATEGORY_MN:
      case UTF8PROC_CATEGORY_MC:
        continue;
      default:
        // The typographic apostrophes are the ones most keyboards put in names ("O’Brien").
        if (point == '\'' || point == 0x2019 || point == 0x02BC || point == '-' || point == '.' ||
            point == '&' || point == '+' || point == '#') {
          continue;
        }
        return false;
    }
  }
  return letterOrDigit;
}

bool nameWords(const std::vector<std::string>& words) {
  return std::all_of(words.begin(), words.end(), nameWord);
}

// The line without its comment: `#` at the start or after white space, so that "C#" stays.
std::string_view withoutComment(std::string_view line) {
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (line[at] == '#' && (at == 0 || space(line[at - 1]))) return line.substr(0, at);
  }
  return line;
}

std::optional<UserWord> parseLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kMostLineBytes || !cleanText(line)) return std::nullopt;
  line = withoutComment(line);
  UserWord entry;
  const std::size_t equals = line.find('=');
  entry.written = split(line.substr(0, equals));
  if (equals != std::string_view::npos) entry.hint = split(line.substr(equals + 1));
  if (entry.written.empty() || entry.written.size() > kMostPhraseWords) return std::nullopt;
  if (entry.hint.size() > kMostPhraseWords * 2) return std::nullopt;
  if (!nameWords(entry.written) || !nameWords(entry.hint)) return std::nullopt;
  return entry;
}

}  // namespace

std::vector<UserWord> parseUserWords(std::string_view text) {
  // Editors on Windows and some on macOS start a UTF-8 file with a byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<UserWord> entries;
  std::set<std::vector<std::string>> said;
  while (!text.empty() && entries.size() < kMostUserWords) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::optional<UserWord> entry = parseLine(line);
    if (!entry) continue;
    if (!said.insert(saidWords(*entry)).second) continue;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<UserWord> readUserWords(const std::string& path) {
  return parseUserWords(readUserWordsText(path));
}

std::string readUserWordsText(const std::string& path) {
  return readBounded(path, kMostUserWordsBytes).value_or("");
}

std::optional<std::string> userWordsFile(const std::function<const char*(const char*)>& variable) {
  std::optional<std::string> folder = xdgFolder(variable, "XDG_CONFIG_HOME", ".config");
  if (!folder) return std::nullopt;
  return *folder + "/words.txt";
}

std::optional<UserWordsFiles> userWordsFiles(
    const std::function<const char*(const char*)>& variable) {
  std::optional<std::string> file = userWordsFile(variable);
  if (!file) return std::nullopt;
  return UserWordsFiles{*file, xdgFolder(variable, "XDG_CACHE_HOME", ".cache")};
}

std::string asSaid(const std::string& word) {
  std::string said = plainLatin(word);
  for (char& c : said) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return said;
}

std::vector<std::string> saidWords(const UserWord& entry) {
  std::vector<std::string> said;
  for (const std::string& word : entry.written) said.push_back(asSaid(word));
  if (entry.hint.empty() || said.size() < 2) return said;
  std::string whole = said.front();
  for (std::size_t at = 1; at < said.size(); ++at) whole += '_' + said[at];
  return {whole};
}

}  // namespace quillmate::linux_platform
