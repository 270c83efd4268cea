// The user's words made words the decoder can say and a language model of their own expects.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/words/user_words.h"
#include "platform/linux/written/user_spellings.h"

struct ps_decoder_s;
struct ngram_model_s;
struct cmd_ln_s;
struct logmath_s;

namespace quillmate::linux_platform {

struct AddedUserWords {
  std::vector<std::string> words;    // every word of the entries the decoder can say, once
  std::vector<std::string> unknown;  // those of them that none of the models knows
  std::vector<std::vector<std::string>> phrases;  // the entries of several words, as said
};

// How likely the user's model holds it that a word of a phrase of theirs is followed by the
// phrase's next word: nearly always, for a phrase the user wrote down as one.
inline constexpr double kPhraseFollows = 0.9;

// Adds to the decoder's dictionary every word of the entries that it lacks, with the
// pronunciation of the hint's words (each from the dictionary, else from flite) or of the
// word's own spelling. A word with no pronunciation is skipped, and so is the rest of its entry.
// Called before the decoder's search is built, so that no search is rebuilt. Gives the words
// for `userModel`: all of them, since a name the general model knows ("Marlowe") is as rare
// there as one it lacks; and those no model knows, which the search must be told of.
// `spellings`, when given, gets each entry whose words the decoder can then all say; the
// pronunciations come from `pronunciations` when given.
AddedUserWords addUserWords(ps_decoder_s* decoder, const std::vector<ngram_model_s*>& models,
                            const std::vector<UserWord>& entries, UserSpellings* spellings,
                            PronunciationSource* pronunciations = nullptr);

// A language model of just the user's words, each as likely as the next, and each word of a
// phrase followed by the next, to be mixed with the others: the decoder's library cannot score a
// word added to a model it has read beside the words that model was built with. Null when there
// are no words or the library refuses the model.
ngram_model_s* userModel(cmd_ln_s* config, logmath_s* logmath, const AddedUserWords& added);

}  // namespace quillmate::linux_platform
