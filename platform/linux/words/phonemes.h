// Pronunciations for words no dictionary has, from flite's English lexicon and letter-to-sound
// rules, in the phones of the English acoustic model (the CMU dictionary's set: "AA", "CH").
// flite is run as its own program (`t2p`), never linked into the helper.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmate::linux_platform {

// The program that gives flite's phones for a text (Debian's `flite` package).
inline constexpr const char* kFliteProgram = "/usr/bin/t2p";

// A lower-case word's pronunciation in the model's dictionary, if it has one. A part of a typed
// word that the dictionary has is said as the dictionary says it, and a run of capitals that it
// lacks is said letter by letter ("NASA" is a word, "OKR" letters).
using Dictionary = std::function<std::optional<std::string>(const std::string&)>;

// flite's phones ("ax0", "ch", "er1"), as model phones ("AH CH ER"): the stress is dropped and
// the reduced vowel is the model's "AH". None when a phone has no model phone or none is given.
std::optional<std::string> modelPhones(const std::vector<std::string>& flitePhones);

// Whether `phone` is one of the model's phones ("AH", "ZH").
bool isModelPhone(std::string_view phone);

// flite's phones for lower-case ASCII words, each its lexicon's entry, else its letter-to-sound
// rules': one run of `program` says a whole list. Empty for a word it cannot say, and for every
// word when the program is missing, fails or hangs (all its runs together take at most 5 s).
std::vector<std::vector<std::string>> flitePhones(const std::vector<std::string>& words,
                                                  const std::string& program = kFliteProgram);

// Typed words' pronunciations in model phones, said as a speaker would: accents are read as the
// letters under them ("Zoë" as "zoe"), letters and digits as their parts ("H2" as "h two",
// "B2B" as "b two b"), and a run of capitals the dictionary does not know as letters ("OKRs" as
// "o k r s"). Each part is said as the dictionary says it, else as flite does; all the parts
// flite is asked for are asked in one run. None for a word of which nothing can be said.
std::vector<std::optional<std::string>> pronounce(const std::vector<std::string>& words,
                                                  const Dictionary& dictionary);
std::optional<std::string> pronounce(std::string_view word, const Dictionary& dictionary);

// A pronouncing dictionary file (a word and its phones a line, "word(2)" for a second
// pronunciation, whose first is the one given), for pronouncing without a decoder at hand.
// Knows no word when the file cannot be read.
Dictionary dictionaryFile(const std::string& path);

// A dictionary that knows no word: everything is said by flite.
Dictionary noDictionary();

}  // namespace quillmate::linux_platform
