/*
 * Turns a verb and its particle, said as two words, into one hyphenated noun piece such as
 * "follow-up". The noun reading needs context: either the word before is in kBeforeNoun, or the
 * last piece already written is an all-capital form such as "QA". Only the first pair that matches
 * the two words decides, and no pair appears twice in the table.
 */
#include "platform/linux/written/compounds.h"

#include <array>
#include <string>

namespace quillmate::linux_platform::written {
namespace {

struct Pair {
  std::string_view verb;
  std::string_view particle;
};

constexpr std::array<Pair, 16> kNouns = {{
    {"follow", "up"},
    {"check", "in"},
    {"sign", "off"},
    {"write", "up"},
    {"check", "up"},
    {"walk", "through"},
    {"hand", "off"},
    {"tune", "up"},
    {"drop", "off"},
    {"sign", "up"},
    {"catch", "up"},
    {"wrap", "up"},
    {"run", "through"},
    {"kick", "off"},
    {"mix", "up"},
    {"play", "off"},
}};

constexpr std::string_view kBeforeNoun[] = {
    "a",     "an",    "the",    "my",      "your",  "our",     "their", "his",   "her",
    "its",   "this",  "that",   "quick",   "final", "weekly",  "daily", "first", "second",
    "short", "brief", "formal", "monthly", "team",  "another", "next",  "last",  "one"};

// Counts only a form piece, neither a word nor a mark, of at least two letters A to Z. So "QA" or
// "AAA" qualify, while "W-9", "$40" or "Q3" do not.
bool acronym(const std::vector<Piece>& written) {
  if (written.empty() || written.back().word || written.back().mark) return false;
  const std::string& text = written.back().text;
  if (text.size() < 2) return false;
  for (char c : text) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

}  // namespace

std::optional<Match> compounds(const Words& words, std::size_t at,
                               const std::vector<Piece>& written) {
  for (const Pair& pair : kNouns) {
    if (wordAt(words, at) != pair.verb || wordAt(words, at + 1) != pair.particle) continue;
    // At the first word, the word before reads as "", which is in neither list. The verb then
    // stays apart, and no later pair is tried.
    if (!isOneOf(wordAt(words, at - 1), kBeforeNoun) && !acronym(written)) return std::nullopt;
    return Match{2, {wordPiece(std::string(pair.verb) + "-" + std::string(pair.particle))}};
  }
  return std::nullopt;
}

}  // namespace quillmate::linux_platform::written
