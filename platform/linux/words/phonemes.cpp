#include "platform/linux/words/phonemes.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <mutex>

namespace quillmate::linux_platform {
namespace {

struct Phoneme {
  std::string_view espeak;
  std::string_view phones;
};

// espeak-ng's American English phonemes, and the nearest model phones for each. Vowels that the
// model writes as a vowel and "R" (or a second vowel) get both. Flaps and glottal stops are
// written "T", as the CMU dictionary writes "butter" and "button"; syllabic consonants take the
// schwa the dictionary gives them.
constexpr Phoneme kPhonemes[] = {
    // Consonants.
    {"p", "P"},
    {"b", "B"},
    {"t", "T"},
    {"d", "D"},
    {"k", "K"},
    {"g", "G"},
    {"f", "F"},
    {"v", "V"},
    {"T", "TH"},
    {"D", "DH"},
    {"s", "S"},
    {"z", "Z"},
    {"S", "SH"},
    {"Z", "ZH"},
    {"h", "HH"},
    {"tS", "CH"},
    {"dZ", "JH"},
    {"m", "M"},
    {"n", "N"},
    {"N", "NG"},
    {"l", "L"},
    {"r", "R"},
    {"w", "W"},
    {"W", "W"},
    {"j", "Y"},
    {"t#", "T"},
    {"t2", "T"},
    {"?", "T"},
    {"x", "K"},
    {"C", "HH"},
    {"n-", "AH N"},
    {"l-", "AH L"},
    {"r-", "ER"},
    {"@L", "AH L"},
    // Vowels.
    {"a", "AE"},
    {"aa", "AE"},
    {"a#", "AH"},
    {"A", "AA"},
    {"A:", "AA"},
    {"A@", "AA R"},
    {"0", "AA"},
    {"0@", "AO R"},
    {"O", "AO"},
    {"O:", "AO"},
    {"O@", "AO R"},
    {"o@", "AO R"},
    {"o", "OW"},
    {"oU", "OW"},
    {"OI", "OY"},
    {"aI", "AY"},
    {"aI@", "AY AH"},
    {"aI3", "AY ER"},
    {"aU", "AW"},
    {"aU@", "AW ER"},
    {"@", "AH"},
    {"3", "ER"},
    {"3:", "ER"},
    {"V", "AH"},
    {"E", "EH"},
    {"e", "EH"},
    {"E@", "EH R"},
    {"e@", "EH R"},
    {"eI", "EY"},
    {"I", "IH"},
    {"I@", "IH R"},
    {"i", "IY"},
    {"i:", "IY"},
    {"i@", "IY AH"},
    {"i@3", "IH R"},
    {"U", "UH"},
    {"U@", "UH R"},
    {"u", "UW"},
    {"u:", "UW"},
};

// Marks after a phoneme's name for a variant or a length ("I#", "I2", "@-", "A~", "i::") that
// the model's phones cannot show: the name without them is the nearest phoneme.
bool variantMark(char c) {
  return c == '#' || c == '~' || c == ':' || c == '-' || (c >= '0' && c <= '9');
}

std::optional<std::string_view> phonesOf(std::string_view name) {
  while (!name.empty()) {
    for (const Phoneme& phoneme : kPhonemes) {
      if (phoneme.espeak == name) return phoneme.phones;
    }
    if (!variantMark(name.back())) return std::nullopt;
    name.remove_suffix(1);
  }
  return std::nullopt;
}

bool stressMark(char c) { return c == '\'' || c == ',' || c == '%' || c == '='; }

// A pause ("_", "_:"), or a mark that only colours its neighbour (";" palatalises).
bool silent(std::string_view name) { return name.empty() || name[0] == '_' || name == ";"; }

// espeak-ng, set up once for American English; false when it or its data cannot be.
bool espeakReady() {
  static const bool ready = [] {
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    const bool initialized = espeak_ng_Initialize(&context) == ENS_OK;
    if (context) espeak_ng_ClearErrorContext(&context);
    return initialized && espeak_ng_SetVoiceByName("en-us") == ENS_OK;
  }();
  return ready;
}

std::mutex& espeakTurns() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::optional<std::string> modelPhones(std::string_view espeak) {
  std::string phones;
  std::size_t at = 0;
  while (at < espeak.size()) {
    std::size_t end = espeak.find_first_of(" \n", at);
    if (end == std::string_view::npos) end = espeak.size();
    std::string_view name = espeak.substr(at, end - at);
    at = end + 1;
    while (!name.empty() && stressMark(name.front())) name.remove_prefix(1);
    if (silent(name)) continue;
    std::optional<std::string_view> found = phonesOf(name);
    if (!found) return std::nullopt;
    // A vowel the model writes with its "R" says the "r" after it already ("e@ r" in "Mary",
    // "3 r" in "arraign").
    if (name == "r" && (phones.ends_with(" R") || phones.ends_with("ER"))) continue;
    // The "near" vowel before an "r" ("period"), which espeak-ng writes as the one in "idea".
    if (name == "r" && phones.ends_with("IY AH")) phones.replace(phones.size() - 5, 5, "IH");
    if (!phones.empty()) phones += ' ';
    phones += *found;
  }
  if (phones.empty()) return std::nullopt;
  return phones;
}

std::optional<std::string> espeakPhonemes(std::string_view text) {
  std::lock_guard turn(espeakTurns());
  if (!espeakReady()) return std::nullopt;
  const std::string held(text);
  const void* next = held.c_str();
  std::string phonemes;
  // One clause a call; the separator between phoneme names is a space.
  while (next) {
    const char* clause = espeak_TextToPhonemes(&next, espeakCHARS_UTF8, ' ' << 8);
    if (!clause) break;
    if (!phonemes.empty()) phonemes += ' ';
    phonemes += clause;
  }
  return phonemes;
}

std::optional<std::string> pronounce(std::string_view word) {
  std::optional<std::string> phonemes = espeakPhonemes(word);
  if (!phonemes) return std::nullopt;
  return modelPhones(*phonemes);
}

}  // namespace quillmate::linux_platform
