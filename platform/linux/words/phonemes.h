// Pronunciations for words no dictionary has, from flite's English lexicon and letter-to-sound
// rules, in the phones of the English acoustic model (the CMU dictionary's set: "AA", "CH").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmate::linux_platform {

// flite's phones ("ax0", "ch", "er1"), as model phones ("AH CH ER"): the stress is dropped and
// the reduced vowel is the model's "AH". None when a phone has no model phone or none is given.
std::optional<std::string> modelPhones(const std::vector<std::string>& flitePhones);

// Whether `phone` is one of the model's phones ("AH", "ZH").
bool isModelPhone(std::string_view phone);

// Every phone flite's English lexicon can give, by its own names.
std::vector<std::string> flitePhoneSet();

// flite's phones for one lower-case ASCII word: its lexicon's entry, else its letter-to-sound
// rules'. Safe from any thread: calls take turns, since the library was not written for threads.
std::vector<std::string> flitePhones(const std::string& word);

// A typed word's pronunciation in model phones, said as a speaker would: accents are read as
// the letters under them ("Zoë" as "zoe"), letters and digits as their parts ("H2" as "h two",
// "B2B" as "b two b"), and a run of capitals the lexicon does not know as letters ("OKRs" as
// "o k r s"). None when nothing of it can be said.
std::optional<std::string> pronounce(std::string_view word);

}  // namespace quillmate::linux_platform
