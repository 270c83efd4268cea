// Codes a person types as letters and digits: quarters and halves ("Q3", "H1"), tax forms
// ("W-9", "1099"), letters said as a count ("AAA" batteries) and sizes ("16x25x1" filters).
#pragma once

#include "platform/linux/written/pieces.h"

namespace quillmate::linux_platform::written {

// Asked before numbers and times, so that "q three" is "Q3" rather than "q 3". Each code needs
// its own words in order, and the forms and sizes a context besides ("file the ten forty", "a
// ten by twelve rug"), so that "at ten forty" stays a time and "divide twelve by four" a sum.
std::optional<Match> codes(const Words& words, std::size_t at, const std::vector<Piece>& written);

}  // namespace quillmate::linux_platform::written
