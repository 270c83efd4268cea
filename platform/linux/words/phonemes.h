// Pronunciations for words no dictionary has, from espeak-ng's English letter-to-sound rules,
// in the phones of the English acoustic model (the CMU dictionary's set: "AA", "CH", "ZH").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmate::linux_platform {

// espeak-ng's American English phonemes, by its own ASCII names separated by spaces with stress
// marks before vowels ("s '3: S @"), as model phones ("S ER SH AH"). Pauses and marks that only
// colour a neighbour are left out. None when a phoneme has no model phone or nothing is left.
std::optional<std::string> modelPhones(std::string_view espeakPhonemes);

// espeak-ng's phonemes for `text` as American English, in the form `modelPhones` reads; none
// when espeak-ng or its data cannot be loaded. Safe from any thread: the library's state is
// global, so calls take turns.
std::optional<std::string> espeakPhonemes(std::string_view text);

// A word's pronunciation in model phones, from espeak-ng; none when it cannot say it.
std::optional<std::string> pronounce(std::string_view word);

}  // namespace quillmate::linux_platform
