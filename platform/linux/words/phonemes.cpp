#include "platform/linux/words/phonemes.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "platform/linux/words/program_output.h"
#include "platform/linux/words/spoken_parts.h"

namespace quillmate::linux_platform {
namespace {

// The English acoustic model's phones, which are the CMU dictionary's.
constexpr std::string_view kModelPhones[] = {
    "AA", "AE", "AH", "AO", "AW", "AY", "B",  "CH", "D", "DH", "EH", "ER", "EY",
    "F",  "G",  "HH", "IH", "IY", "JH", "K",  "L",  "M", "N",  "NG", "OW", "OY",
    "P",  "R",  "S",  "SH", "T",  "TH", "UH", "UW", "V", "W",  "Y",  "Z",  "ZH",
};

// The letters' names, as the CMU dictionary says them when spelled out.
constexpr std::string_view kLetterNames[] = {
    "EY",
    "B IY",
    "S IY",
    "D IY",
    "IY",
    "EH F",
    "JH IY",
    "EY CH",
    "AY",
    "JH EY",
    "K EY",
    "EH L",
    "EH M",
    "EH N",
    "OW",
    "P IY",
    "K Y UW",
    "AA R",
    "EH S",
    "T IY",
    "Y UW",
    "V IY",
    "D AH B AH L Y UW",
    "EH K S",
    "W AY",
    "Z IY",
};

// A run of the program is one argument, which the kernel bounds at 128 KiB; its output is about
// twenty bytes a letter, and it says a thousand words in a tenth of a second. All the runs for
// one list share a bound in time, so that a program that hangs costs the load at most that once.
constexpr std::size_t kMostTextBytes = 16 * 1024;
constexpr std::size_t kMostOutputBytes = 1024 * 1024;
constexpr std::chrono::milliseconds kMostTime{5000};

// Runs of the program for one list, given up on all together once one fails.
class Runs {
 public:
  explicit Runs(const std::string& program) : program(program) {}

  // The phones of each of `words`, in order, or empty when the program read the list as other
  // than one phrase a word.
  std::vector<std::vector<std::string>> phrasesSaid(const std::vector<std::string>& words);
  bool failed() const { return gaveUp; }

 private:
  const std::string& program;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kMostTime;
  bool gaveUp = false;
};

// The program's text for a list: a comma after each word ends its phrase, which the program
// marks with a pause ("pau"), so each word's phones lie between two pauses.
std::vector<std::vector<std::string>> Runs::phrasesSaid(const std::vector<std::string>& words) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (gaveUp || left.count() <= 0) {
    gaveUp = true;
    return {};
  }
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  const std::optional<std::string> output = programOutput({program, text}, kMostOutputBytes, left);
  if (!output) {
    gaveUp = true;  // missing, failing or hung: asking again would only cost more time
    return {};
  }
  std::vector<std::vector<std::string>> phrases;
  std::istringstream phones(*output);
  std::string phone;
  while (phones >> phone) {
    if (phone == "pau") {
      if (phrases.empty() || !phrases.back().empty()) phrases.emplace_back();
    } else if (!phrases.empty()) {
      phrases.back().push_back(phone);
    } else {
      return {};  // phones before the first pause: not the program's usual output
    }
  }
  if (!phrases.empty() && phrases.back().empty()) phrases.pop_back();
  if (phrases.size() != words.size()) return {};
  return phrases;
}

// Only plain lower-case words go to the program, so that its text has no numbers, punctuation
// or abbreviations to read, and nothing it could take as an option.
bool plainWord(const std::string& word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || c == '\'';
  }) && word.front() != '\'';
}

void sayRun(Runs& runs, const std::vector<std::string>& words, std::size_t from, std::size_t to,
            std::vector<std::vector<std::string>>& said) {
  const std::vector<std::string> run(words.begin() + static_cast<std::ptrdiff_t>(from),
                                     words.begin() + static_cast<std::ptrdiff_t>(to));
  std::vector<std::vector<std::string>> phrases = runs.phrasesSaid(run);
  if (!phrases.empty()) {
    for (std::size_t at = 0; at < run.size(); ++at) said[from + at] = std::move(phrases[at]);
    return;
  }
  // The program read the list as other than one phrase a word: each word is asked alone.
  if (run.size() == 1 || runs.failed()) return;
  for (std::size_t at = from; at < to; ++at) sayRun(runs, words, at, at + 1, said);
}

}  // namespace

std::optional<std::string> modelPhones(const std::vector<std::string>& flitePhones) {
  std::string phones;
  for (std::string phone : flitePhones) {
    while (!phone.empty() && phone.back() >= '0' && phone.back() <= '9') phone.pop_back();
    if (phone == "ax") phone = "ah";
    for (char& c : phone) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (!isModelPhone(phone)) return std::nullopt;
    if (!phones.empty()) phones += ' ';
    phones += phone;
  }
  if (phones.empty()) return std::nullopt;
  return phones;
}

bool isModelPhone(std::string_view phone) {
  return std::find(std::begin(kModelPhones), std::end(kModelPhones), phone) !=
         std::end(kModelPhones);
}

std::vector<std::vector<std::string>> flitePhones(const std::vector<std::string>& words,
                                                  const std::string& program) {
  std::vector<std::vector<std::string>> said(words.size());
  std::vector<std::string> plain;
  std::vector<std::size_t> places;
  for (std::size_t at = 0; at < words.size(); ++at) {
    if (!plainWord(words[at])) continue;
    plain.push_back(words[at]);
    places.push_back(at);
  }
  std::vector<std::vector<std::string>> plainSaid(plain.size());
  Runs runs(program);
  for (std::size_t from = 0; from < plain.size() && !runs.failed();) {
    std::size_t to = from, bytes = 0;
    while (to < plain.size() && (to == from || bytes + plain[to].size() + 2 <= kMostTextBytes)) {
      bytes += plain[to++].size() + 2;
    }
    sayRun(runs, plain, from, to, plainSaid);
    from = to;
  }
  for (std::size_t at = 0; at < plain.size(); ++at) said[places[at]] = std::move(plainSaid[at]);
  return said;
}

std::vector<std::optional<std::string>> pronounce(const std::vector<std::string>& words,
                                                  const Dictionary& dictionary) {
  using Kind = SpokenPart::Kind;
  const auto isWord = [&](const std::string& word) { return dictionary(word).has_value(); };
  std::vector<std::vector<SpokenPart>> parts;
  std::map<std::string, std::optional<std::string>> wordPhones;
  std::vector<std::string> toSay;
  for (const std::string& word : words) {
    parts.push_back(spokenParts(word, isWord));
    for (const SpokenPart& part : parts.back()) {
      if (part.kind != Kind::kWord || wordPhones.count(part.text)) continue;
      std::optional<std::string> known = dictionary(part.text);
      if (!known) toSay.push_back(part.text);
      wordPhones.emplace(part.text, std::move(known));
    }
  }
  const std::vector<std::vector<std::string>> said = flitePhones(toSay);
  for (std::size_t at = 0; at < toSay.size(); ++at) wordPhones[toSay[at]] = modelPhones(said[at]);

  std::vector<std::optional<std::string>> pronunciations;
  for (const std::vector<SpokenPart>& wordParts : parts) {
    std::string phones;
    bool sayable = !wordParts.empty();
    for (const SpokenPart& part : wordParts) {
      std::optional<std::string> partPhones;
      if (part.kind == Kind::kLetter) {
        partPhones = std::string(kLetterNames[part.text[0] - 'a']);
      } else if (part.kind == Kind::kPlural) {
        // After a hiss the plural is a syllable of its own ("the SMSes").
        const bool hiss = phones.ends_with(" S") || phones.ends_with(" Z") ||
                          phones.ends_with("SH") || phones.ends_with("CH") ||
                          phones.ends_with("JH");
        partPhones = hiss ? "IH Z" : "Z";
      } else {
        partPhones = wordPhones[part.text];
      }
      if (!partPhones) {
        sayable = false;
        break;
      }
      if (!phones.empty()) phones += ' ';
      phones += *partPhones;
    }
    pronunciations.push_back(sayable && !phones.empty() ? std::optional(phones) : std::nullopt);
  }
  return pronunciations;
}

std::optional<std::string> pronounce(std::string_view word, const Dictionary& dictionary) {
  return pronounce(std::vector<std::string>{std::string(word)}, dictionary).front();
}

Dictionary dictionaryFile(const std::string& path) {
  auto entries = std::make_shared<std::unordered_map<std::string, std::string>>();
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t end = line.find_first_of(" \t");
    if (end == std::string::npos || end == 0) continue;
    const std::size_t phones = line.find_first_not_of(" \t", end);
    if (phones == std::string::npos) continue;
    const std::string word = line.substr(0, end);
    if (word.find('(') != std::string::npos) continue;  // a second pronunciation
    entries->emplace(word, line.substr(phones));
  }
  return [entries](const std::string& word) -> std::optional<std::string> {
    auto found = entries->find(word);
    if (found == entries->end()) return std::nullopt;
    return found->second;
  };
}

Dictionary noDictionary() {
  return [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
}

}  // namespace quillmate::linux_platform
