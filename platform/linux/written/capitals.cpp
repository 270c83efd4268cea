#include "platform/linux/written/capitals.h"

#include <array>

#include "platform/linux/written/capital_words.h"
#include "platform/linux/written/times_dates.h"
#include "platform/linux/written/truecase.h"

namespace quillmate::linux_platform::written {
namespace {

struct Spelling {
  std::string_view lower;
  std::string_view written;
};

// Words the word list leaves out or leaves lower-case that are written this way whatever their
// place: the pronoun and its contractions, and short acronyms said as one word.
constexpr std::array<Spelling, 9> kSpellings = {{
    {"i", "I"},
    {"i'm", "I'm"},
    {"i'll", "I'll"},
    {"i've", "I've"},
    {"i'd", "I'd"},
    {"ok", "OK"},
    {"tv", "TV"},
    {"pc", "PC"},
    {"thanksgiving", "Thanksgiving"},
}};

// Holidays of more than one word, each word capitalised.
constexpr std::array<std::array<std::string_view, 3>, 17> kHolidays = {{
    {"new", "year's", "day"},
    {"new", "year's", "eve"},
    {"new", "year's", ""},
    {"christmas", "eve", ""},
    {"christmas", "day", ""},
    {"memorial", "day", ""},
    {"labor", "day", ""},
    {"independence", "day", ""},
    {"veterans", "day", ""},
    {"mother's", "day", ""},
    {"father's", "day", ""},
    {"valentine's", "day", ""},
    {"presidents", "day", ""},
    {"columbus", "day", ""},
    {"good", "friday", ""},
    {"black", "friday", ""},
    {"cyber", "monday", ""},
}};

// Places of more than one word whose first word is also a word, each word capitalised.
constexpr std::array<std::array<std::string_view, 3>, 22> kPlaces = {{
    {"new", "york", "city"}, {"new", "york", ""},       {"new", "jersey", ""},
    {"new", "mexico", ""},   {"new", "orleans", ""},    {"new", "hampshire", ""},
    {"new", "zealand", ""},  {"new", "delhi", ""},      {"new", "england", ""},
    {"new", "haven", ""},    {"north", "carolina", ""}, {"south", "carolina", ""},
    {"north", "dakota", ""}, {"south", "dakota", ""},   {"west", "virginia", ""},
    {"rhode", "island", ""}, {"salt", "lake", "city"},  {"long", "island", ""},
    {"hong", "kong", ""},    {"south", "africa", ""},   {"north", "korea", ""},
    {"south", "korea", ""},
}};

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool lowerCase(std::string_view text) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') return false;
  }
  return true;
}

std::string_view textAt(const std::vector<Piece>& pieces, std::size_t at) {
  return at < pieces.size() ? std::string_view(pieces[at].text) : std::string_view();
}

// The piece beside a word as the corpus's contexts hold it: lower case, "" for a mark or none.
std::string neighbour(const std::vector<Piece>& pieces, std::size_t at) {
  if (at >= pieces.size() || pieces[at].mark) return {};
  std::string text = pieces[at].text;
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// How many words of a name in `names` (a holiday, a place) start at `at`, or 0.
template <typename Names>
std::size_t nameAt(const Names& names, const std::vector<Piece>& pieces, std::size_t at) {
  for (const auto& holiday : names) {
    std::size_t count = 0;
    while (count < holiday.size() && !holiday[count].empty() && at + count < pieces.size() &&
           pieces[at + count].word && pieces[at + count].text == holiday[count]) {
      ++count;
    }
    if (count == holiday.size() || (count > 0 && holiday[count].empty())) return count;
  }
  return 0;
}

// A word written with a capital as a name is ("Maria", "Target"); "I" is not one.
bool writtenAsName(const std::vector<Piece>& pieces, std::size_t at) {
  if (at >= pieces.size() || !pieces[at].word) return false;
  const std::string& text = pieces[at].text;
  return !lowerCase(text) && text != "I" && !text.starts_with("I'");
}

// Respells one word; returns whether the corpus was unsure of it.
bool respell(Piece& piece, const std::vector<Piece>& pieces, std::size_t at) {
  for (const Spelling& spelling : kSpellings) {
    if (piece.text == spelling.lower) {
      piece.text = spelling.written;
      return false;
    }
  }
  if (monthIsAlsoAWord(piece.text)) {
    if (leadsToMonth(textAt(pieces, at - 1))) piece.text[0] = upper(piece.text[0]);
    return false;
  }
  // The corpus knows the word's casing in context; the word list only knows names that are
  // never ordinary words, so it is asked only of words the corpus never writes with a capital.
  if (auto form = corpusCase(piece.text, neighbour(pieces, at - 1), writtenAsName(pieces, at - 1),
                             neighbour(pieces, at + 1))) {
    if (form->empty()) return true;
    piece.text = *form;
    return false;
  }
  if (auto name = capitalForm(piece.text)) piece.text = *name;
  return false;
}

}  // namespace

void capitalize(std::vector<Piece>& pieces) {
  std::vector<std::size_t> unsure;
  for (std::size_t at = 0; at < pieces.size(); ++at) {
    if (!pieces[at].word || pieces[at].asTyped || !lowerCase(pieces[at].text)) continue;
    std::size_t words = nameAt(kHolidays, pieces, at);
    if (words == 0) words = nameAt(kPlaces, pieces, at);
    if (words > 0) {
      for (std::size_t i = at; i < at + words; ++i) pieces[i].text[0] = upper(pieces[i].text[0]);
      at += words - 1;
      continue;
    }
    if (respell(pieces[at], pieces, at)) unsure.push_back(at);
  }
  // Titles and the first words of names, once the words after them are written ("Aunt Maria").
  // A name the corpus is unsure of alone is sure after such a title: "aunt maria" are both
  // unsure until one is written, so a title before an unsure word asks that word too.
  for (auto at = unsure.rbegin(); at != unsure.rend(); ++at) {
    auto title = corpusCaseBeforeName(pieces[*at].text);
    if (!title || title->empty()) continue;
    const std::size_t next = *at + 1;
    if (writtenAsName(pieces, next)) {
      pieces[*at].text = *title;
    } else if (at != unsure.rbegin() && *(at - 1) == next) {
      auto name =
          corpusCase(pieces[next].text, pieces[*at].text, true, neighbour(pieces, next + 1));
      if (name && !lowerCase(*name)) {
        pieces[*at].text = *title;
        pieces[next].text = *name;
      }
    }
  }
  bool sentenceStart = true;
  for (Piece& piece : pieces) {
    if (piece.mark) {
      sentenceStart = piece.endsSentence;
      continue;
    }
    if (sentenceStart && !piece.asTyped && !piece.text.empty()) {
      piece.text[0] = upper(piece.text[0]);
    }
    sentenceStart = false;
  }
}

}  // namespace quillmate::linux_platform::written
