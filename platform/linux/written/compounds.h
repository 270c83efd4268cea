// Nouns a person hyphenates that are a verb and its particle when said: "a follow-up", "the
// check-in", "QA sign-off", while the verb stays apart ("follow up with Greg").
#pragma once

#include "platform/linux/written/pieces.h"

namespace quillmate::linux_platform::written {

// The pair is a noun after a word that only a noun follows (an article, a possessive, a few
// adjectives of tasks: "the weekly check in") or after an acronym ("QA sign off").
std::optional<Match> compounds(const Words& words, std::size_t at,
                               const std::vector<Piece>& written);

}  // namespace quillmate::linux_platform::written
