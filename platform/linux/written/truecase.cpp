/*
 * Finds how the generated casing table writes a word, given the words around it. equal_range
 * compares the word alone, so kCasings must stay sorted by word. A row with "*" on both sides is
 * the word's own form. A row that matches on one side and has "*" on the other is a context. The
 * most seen context beats the own form.
 */
#include "platform/linux/written/truecase.h"

#include <algorithm>
#include <iterator>

namespace quillmate::linux_platform::written {
namespace {

using namespace std::string_view_literals;

// Sorted by word; built from the task corpus when the helper is built.
constexpr Casing kCasings[] = {
#include "truecase.inc"
};

}  // namespace

std::optional<std::string_view> corpusCase(std::string_view word, std::string_view before,
                                           bool before_capitalised, std::string_view after) {
  return caseAmong(kCasings, word, before, before_capitalised, after);
}

std::optional<std::string_view> caseAmong(std::span<const Casing> casings, std::string_view word,
                                          std::string_view before, bool before_capitalised,
                                          std::string_view after) {
  auto [first, last] =
      std::equal_range(casings.begin(), casings.end(), Casing{word, {}, {}, {}, 0},
                       [](const Casing& a, const Casing& b) { return a.word < b.word; });
  // No rows at all returns nullopt rather than an empty form, so the caller can tell "never
  // capitalised" from "unsure".
  if (first == last) return std::nullopt;
  std::string_view own;
  const Casing* context = nullptr;
  bool tied = false;
  for (auto casing = first; casing != last; ++casing) {
    // A row naming both a specific word before and a specific word after fits neither branch and
    // is skipped.
    const bool any_before = casing->before == "*", any_after = casing->after == "*";
    if (any_before && any_after) {
      own = casing->form;
    } else if ((any_after &&
                (casing->before == before || (before_capitalised && casing->before == "^"))) ||
               (any_before && !after.empty() && casing->after == after)) {
      // Where the word before and the word after disagree, the one seen more often wins; a tie
      // between the best two stays unsure, whatever weaker context follows.
      if (!context || casing->seen > context->seen) {
        context = &*casing;
        tied = false;
      } else if (casing->seen == context->seen && casing->form != context->form) {
        tied = true;
      }
    }
  }
  if (tied) return ""sv;
  // A word with rows but no matching context and no "*"/"*" row gives the empty form, which means
  // unsure.
  return context ? context->form : own;
}

std::optional<std::string_view> corpusCaseBeforeName(std::string_view word) {
  auto [first, last] =
      std::equal_range(std::begin(kCasings), std::end(kCasings), Casing{word, {}, {}, {}, 0},
                       [](const Casing& a, const Casing& b) { return a.word < b.word; });
  // Returns the first row that has any word before and a capitalised word after, ignoring `seen`.
  for (const Casing* casing = first; casing != last; ++casing) {
    if (casing->before == "*" && casing->after == "^") return casing->form;
  }
  return std::nullopt;
}

}  // namespace quillmate::linux_platform::written
