#include "platform/linux/words/phonemes.h"

#include <flite/flite.h>

#include <algorithm>
#include <mutex>

#include "platform/linux/words/spoken_parts.h"

// flite's US English lexicon (the CMU dictionary, compressed, with letter-to-sound rules for the
// rest); its library installs no header for it.
extern "C" cst_lexicon* cmu_lex_init(void);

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

std::mutex& fliteTurns() {
  static std::mutex mutex;
  return mutex;
}

// Set up once; the lexicon is static data inside the library.
cst_lexicon* lexicon() {
  static cst_lexicon* const lex = cmu_lex_init();
  return lex;
}

std::optional<std::string> wordPhones(const std::string& word) {
  return modelPhones(flitePhones(word));
}

// Whether the lexicon holds `word` itself rather than guessing it from its letters.
bool inLexicon(const std::string& word) {
  std::lock_guard turn(fliteTurns());
  return in_lex(lexicon(), word.c_str(), nullptr, nullptr) != 0;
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

std::vector<std::string> flitePhoneSet() {
  std::lock_guard turn(fliteTurns());
  std::vector<std::string> phones;
  for (char** phone = lexicon()->phone_table; phone && *phone; ++phone) {
    if (std::string_view(*phone) != "_epsilon_") phones.emplace_back(*phone);
  }
  return phones;
}

std::vector<std::string> flitePhones(const std::string& word) {
  std::lock_guard turn(fliteTurns());
  std::vector<std::string> phones;
  cst_val* found = lex_lookup(lexicon(), word.c_str(), nullptr, nullptr);
  for (const cst_val* at = found; at; at = val_cdr(at))
    phones.emplace_back(val_string(val_car(at)));
  delete_val(found);
  return phones;
}

std::optional<std::string> pronounce(std::string_view word) {
  using Kind = SpokenPart::Kind;
  std::string phones;
  for (const SpokenPart& part : spokenParts(word, inLexicon)) {
    std::optional<std::string> said;
    if (part.kind == Kind::kLetter) {
      said = std::string(kLetterNames[part.text[0] - 'a']);
    } else if (part.kind == Kind::kPlural) {
      // After a hiss the plural is a syllable of its own ("the SMSes").
      const bool hiss = phones.ends_with(" S") || phones.ends_with(" Z") ||
                        phones.ends_with("SH") || phones.ends_with("CH") || phones.ends_with("JH");
      said = hiss ? "IH Z" : "Z";
    } else {
      said = wordPhones(part.text);
    }
    if (!said) return std::nullopt;
    if (!phones.empty()) phones += ' ';
    phones += *said;
  }
  if (phones.empty()) return std::nullopt;
  return phones;
}

}  // namespace quillmate::linux_platform
