// English as a person types it: one table per rule, each with the rows that must stay words and
// forms at the start, inside and at the end of a longer task.
#include "platform/linux/written/written_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/written/truecase.h"

namespace quillmate::linux_platform {
namespace {

// One case of a table: the words as the recognizer gives them, lowercase and spelled out, and the
// exact text a person would have typed for them.
struct Row {
  const char* said;
  // Compared whole, so the capital on the first word and any marks made from spoken punctuation
  // are part of what is expected.
  const char* typed;
};

// Each row is its own EXPECT, so a failing row is reported with its said text and the rest of the
// table still runs; these rows use writtenForms with no user spellings.
void expectWritten(const std::vector<Row>& rows) {
  for (const Row& row : rows) EXPECT_EQ(writtenForms(row.said), row.typed) << row.said;
}

// The rows require a scale word no larger than the one before to start a new number: in "two
// thousand three thousand" the second "thousand" cannot add to 2,000, so the output is "2,000
// 3,000". By contrast, "two million three thousand" sums to 2,003,000. A lone "one" before a noun
// stays a word ("buy one bag"), while other counts become digits.
TEST(WrittenForms, Numbers) {
  expectWritten({
      {"order two bags of mulch", "Order 2 bags of mulch"},
      {"print three hundred flyers for the fair", "Print 300 flyers for the fair"},
      {"image twelve more laptops", "Image 12 more laptops"},
      {"ship two thousand units", "Ship 2,000 units"},
      {"seven hundred and fifty people replied", "750 people replied"},
      {"one thousand and five", "1,005"},
      {"two million three thousand rows", "2,003,000 rows"},
      {"two thousand three thousand", "2,000 3,000"},  // a second number, not one sum
      {"ninety nine bottles", "99 bottles"},
      {"wait zero days", "Wait 0 days"},
      // Money, percentages, decimals and versions.
      {"pay the sitter forty dollars", "Pay the sitter $40"},
      {"raise eighty five thousand dollars", "Raise $85,000"},
      {"refund three thousand two hundred dollars today", "Refund $3,200 today"},
      {"tip two dollars and fifty cents", "Tip $2.50"},
      {"parking was three fifty dollars", "Parking was $3.50"},
      {"one dollar", "$1"},
      {"fifty cents back", "50 cents back"},
      {"cut costs fifteen percent", "Cut costs 15%"},
      {"one hundred percent", "100%"},
      {"set the ratio to two point five", "Set the ratio to 2.5"},
      {"rate three point oh five percent", "Rate 3.05%"},
      {"ship version two point one", "Ship version 2.1"},
      {"release two point one point three is out", "Release 2.1.3 is out"},
      {"open ticket four thousand twelve", "Open ticket 4012"},  // a label, not a count
      // Digits said one by one.
      {"call nine one seven four four two eight eight one oh", "Call 917-442-8810"},
      {"four four two eight eight one oh", "442-8810"},
      {"dial nine one one", "Dial 911"},
      {"room four oh two", "Room 402"},
      // Words where the number is not a quantity.
      {"one of them is the one", "One of them is the one"},
      {"first aid kit and a second opinion", "First aid kit and a second opinion"},
      {"buy one bag", "Buy one bag"},
      {"oh no", "Oh no"},
      {"make a point", "Make a point"},
  });
}

// Both "p m" and "p. m." must become "PM", and "at nine" gives a bare 9 with no colon. "twenty
// twenty seven" is read as the year 2027, but "fifteen twenty dollars" must stay money, $15.20,
// because the unit after it decides.
TEST(WrittenForms, TimesAndDates) {
  expectWritten({
      {"call the dentist at three thirty p m on friday", "Call the dentist at 3:30 PM on Friday"},
      {"ten a m standup", "10 AM standup"},
      {"gym at seven forty five a m", "Gym at 7:45 AM"},
      {"send it at five p. m.", "Send it at 5 PM"},
      {"lunch at twelve pm", "Lunch at 12 PM"},
      {"meet at nine fifteen", "Meet at 9:15"},
      {"at four oh five", "At 4:05"},
      {"back by five o'clock", "Back by 5 o'clock"},
      {"the one thirty meeting", "The 1:30 meeting"},
      {"at nine", "At 9"},
      {"lunch at noon and sleep by midnight", "Lunch at noon and sleep by midnight"},
      {"i am at home", "I am at home"},
      // Dates and days.
      {"renew the domain before june thirtieth", "Renew the domain before June 30th"},
      {"june eighth", "June 8th"},
      {"june eight", "June 8"},
      {"pay rent by the fifteenth", "Pay rent by the 15th"},
      {"on the first of march", "On the 1st of March"},
      {"due friday the twenty first", "Due Friday the 21st"},
      {"the twenty second of august", "The 22nd of August"},
      {"the third quarter", "The third quarter"},  // no date follows or leads
      {"by march fifth", "By March 5th"},
      {"june eighth twenty twenty seven", "June 8, 2027"},
      {"on may fifth twenty twenty six", "On May 5, 2026"},
      {"launch in june twenty twenty seven", "Launch in June 2027"},
      // Years.
      {"plan for twenty twenty seven", "Plan for 2027"},
      {"the class of nineteen ninety nine", "The class of 1999"},
      {"built in twenty oh five", "Built in 2005"},
      {"in two thousand twenty six", "In 2026"},
      {"fifteen twenty dollars", "$15.20"},  // an amount, not a year
  });
}

// Spoken letters join into an acronym only when they form one: "hire a c e o" gives "a CEO", while
// "a t shirt" and "a b c" keep their single letters.
TEST(WrittenForms, Letters) {
  expectWritten({
      {"q a review with the c e o", "QA review with the CEO"},
      {"r. s. v. p. by friday", "RSVP by Friday"},
      {"send it to the p o box", "Send it to the PO box"},
      {"fix the u i", "Fix the UI"},
      {"a t shirt", "A t shirt"},                                    // a bare "a" starts no acronym
      {"teach the kids their a b c", "Teach the kids their a b c"},  // the alphabet said
      {"hire a c e o", "Hire a CEO"},
      {"i a", "I a"},
      {"buy a car", "Buy a car"},
  });
}

// A month that is also a common word takes its capital only where the words around it mark a date.
// In "may i ask in may", the first "May" is capitalised as the sentence start and the second as
// the month; "this may be late" stays lowercase.
TEST(WrittenForms, Capitals) {
  expectWritten({
      {"i think i'm late and i'll call", "I think I'm late and I'll call"},
      {"flight to chicago with nasa", "Flight to Chicago with NASA"},
      {"venmo jess", "Venmo Jess"},
      {"book the room for christmas eve", "Book the room for Christmas Eve"},
      {"new year's eve party", "New Year's Eve party"},
      {"mother's day brunch on sunday", "Mother's Day brunch on Sunday"},
      {"check friday's report on tv", "Check Friday's report on TV"},
      {"pay the bill", "Pay the bill"},  // "bill" is a word as well as a name
      // Months that are also words.
      {"may i ask in may", "May I ask in May"},
      {"the march to the sea starts next march", "The march to the sea starts next March"},
      {"this may be late", "This may be late"},
      {"until august", "Until August"},
      {"an august guest", "An august guest"},
      {"Already Capital", "Already Capital"},
  });
}

// A spoken mark becomes punctuation only after other words. "comma at start" keeps the word, and
// in "question mark question mark" only the second pair becomes "?". The word after a full stop
// takes a capital, as in "Then".
TEST(WrittenForms, Punctuation) {
  expectWritten({
      {"reminder colon call the plumber", "Reminder: call the plumber"},
      {"is it done question mark", "Is it done?"},
      {"call mom period then email bob exclamation point", "Call Mom. Then email bob!"},
      {"milk comma eggs comma bread", "Milk, eggs, bread"},
      {"it is done full stop", "It is done."},
      {"wow exclamation mark", "Wow!"},
      {"first semicolon second", "First; second"},
      {"on friday at ten a m period", "On Friday at 10 AM."},
      // Marks that stay words.
      {"comma at start", "Comma at start"},
      {"add a comma here", "Add a comma here"},
      {"the grace period ends", "The grace period ends"},
      {"question mark question mark", "Question mark?"},
      {"book a colon screening", "Book a colon screening"},
  });
}

// These rows mimic partial results: "three thirty p" must stay "3:30 p" until the "m" arrives.
// Text already shown can therefore change as a partial result grows.
TEST(WrittenForms, PartialResultsGrowIntoTheirForms) {
  expectWritten({
      {"three", "3"},
      {"three thirty", "3:30"},
      {"three thirty p", "3:30 p"},
      {"three thirty p m", "3:30 PM"},
  });
}

// Blank input gives an empty string and runs of whitespace collapse to single spaces. Tokens no
// rule knows, such as "<unk>" or non-Latin words, pass through with their spelling unchanged.
TEST(WrittenForms, WhatNoRuleReadsComesOutAsWords) {
  expectWritten({
      {"", ""},
      {"   ", ""},
      {"  odd \t spacing\n here ", "Odd spacing here"},
      {"<unk> [noise] hello", "<unk> [noise] hello"},
      {"café résumé", "Café résumé"},
      {"日本 の 会議", "日本 の 会議"},
      {"twenty-one 'cause", "Twenty-one 'cause"},
      {"thirty", "30"},
      {"hundred thousand", "Hundred thousand"},  // no number before the scale
  });
}

}  // namespace
}  // namespace quillmate::linux_platform

namespace quillmate::linux_platform {
namespace {

// The user's spellings are matched on lowercase word sequences and replace the words they cover
// before any other rule runs.
TEST(WrittenForms, TheUsersSpellingsComeFirst) {
  UserSpellings spellings;
  spellings.add({"larchmere"}, "Larchmere");
  spellings.add({"macpherson"}, "MacPherson");
  // A phrase is replaced only when all its words appear in order, so "h2 plans" keeps the
  // recognizer's "h2" and just takes the sentence-start capital.
  spellings.add({"h2", "okrs"}, "H2 OKRs");
  // The two-word phrase and the one-word entry sharing its first word both apply: "quarrington
  // lane" takes the phrase, while "quarrington road" takes only the single word.
  spellings.add({"quarrington", "lane"}, "Quarrington Lane");
  spellings.add({"quarrington"}, "Quarrington");
  spellings.add({"iphone"}, "iPhone");
  // A duplicate phrase does not replace the first spelling: every row expects "Larchmere", never
  // "LARCHMERE".
  spellings.add({"larchmere"}, "LARCHMERE");  // a second spelling of a phrase is not used
  // This phrase must win over the number rule: with "pilots" after it the words stay, but "twenty
  // one tickets" still becomes 21.
  spellings.add({"twenty", "one", "pilots"}, "Twenty One Pilots");
  const std::vector<Row> rows = {
      {"email larchmere about the renewal", "Email Larchmere about the renewal"},
      {"ask macpherson", "Ask MacPherson"},
      {"review the h2 okrs", "Review the H2 OKRs"},
      {"h2 plans", "H2 plans"},  // a word of a phrase alone is the recognizer's
      {"drive to quarrington lane and quarrington road",
       "Drive to Quarrington Lane and Quarrington road"},
      {"iphone cases", "iPhone cases"},  // as typed, even where a sentence starts
      {"call larchmere at three thirty p m", "Call Larchmere at 3:30 PM"},
      {"buy twenty one pilots tickets", "Buy Twenty One Pilots tickets"},  // ahead of numbers
      {"buy twenty one tickets", "Buy 21 tickets"},
      {"larch mere", "Larch mere"},
  };
  // Uses the overload that takes spellings, unlike expectWritten, which passes none.
  for (const Row& row : rows) EXPECT_EQ(writtenForms(row.said, spellings), row.typed) << row.said;
}

}  // namespace
}  // namespace quillmate::linux_platform

namespace quillmate::linux_platform {
namespace {

// "q five" stays "Q 5" because only quarters one to four form a code. "ten forty" is a form number
// only before "form" and a time after "at". The "by" rows need numbers on both sides: "sixteen by
// twenty five by one" gives 16x25x1, but "divide twelve by four" stays a sentence.
TEST(WrittenForms, Codes) {
  expectWritten({
      {"plan the q three goals", "Plan the Q3 goals"},
      {"h one roadmap and h two hiring", "H1 roadmap and H2 hiring"},
      {"q five", "Q 5"},  // no fifth quarter
      {"file the w nine", "File the W-9"},
      {"send my w two to the accountant", "Send my W-2 to the accountant"},
      {"file the ten ninety nine", "File the 1099"},
      {"print a ten forty form", "Print a 1040 form"},
      {"meet at ten forty", "Meet at 10:40"},  // a time, not the form
      {"buy triple a batteries", "Buy AAA batteries"},
      {"four double a batteries", "4 AA batteries"},
      {"order sixteen by twenty five by one filters", "Order 16x25x1 filters"},
      {"order twenty by twenty by one filters", "Order 20x20x1 filters"},
      {"buy a ten by twelve rug", "Buy a 10x12 rug"},
      {"divide twelve by four", "Divide 12 by 4"},  // a sum, not a size
      {"finish by one", "Finish by one"},
      {"one by one", "One by one"},
      {"pay the a w s bill", "Pay the AWS bill"},
      {"test the a p i", "Test the API"},
      {"withdraw cash at an a t m", "Withdraw cash at an ATM"},
      {"buy a t shirt", "Buy a t shirt"},
      {"run a b test", "Run a b test"},
      {"sing a b c", "Sing a b c"},  // the alphabet, said
  });
}

// Ordinals are kept apart from counts ("twenty first" gives 21st, "twenty one" gives 21). A phrase
// like "follow up" or "check in" is hyphenated only where it is used as a noun, after an article
// or an adjective, and stays two words as a verb.
TEST(WrittenForms, Mends) {
  expectWritten({
      {"book the trip for the twenty first", "Book the trip for the 21st"},
      {"by the thirty first", "By the 31st"},
      {"her forty second birthday", "Her 42nd birthday"},
      {"twenty first century", "21st century"},
      {"twenty one days", "21 days"},
      {"fly to new york on friday", "Fly to New York on Friday"},
      {"new york city", "New York City"},
      {"move to new jersey", "Move to New Jersey"},
      {"a new idea", "A new idea"},
      {"schedule a follow up", "Schedule a follow-up"},
      {"follow up with greg", "Follow up with Greg"},
      {"i need to follow up", "I need to follow up"},
      {"prep for the check in", "Prep for the check-in"},
      {"check in at the hotel", "Check in at the hotel"},
      {"get q a sign off", "Get QA sign-off"},
      {"sign off on the budget", "Sign off on the budget"},
      {"the weekly check in", "The weekly check-in"},
  });
}

// Rows where a code or mend word appears without the words that would trigger it; "teams of two"
// still turns the count into a digit.
TEST(WrittenForms, WordsTheCodesAndMendsLeaveAlone) {
  expectWritten({
      {"a ray of light", "A ray of light"},
      {"set a target date", "Set a target date"},
      {"split into teams of two", "Split into teams of 2"},
      {"may i", "May I"},
      {"double check the list", "Double check the list"},
      {"a double room", "A double room"},
      {"w w w", "WWW"},
      {"stop by one of the stores", "Stop by one of the stores"},
  });
}

// Capitals the task corpus teaches: a name where the words around it say so, the word it also
// is elsewhere, and the word as the recognizer spelled it where the corpus is unsure.
TEST(WrittenForms, CapitalsLearnedFromTheTaskCorpus) {
  // The same word must come out capitalised or not by its neighbours alone: "at target" gives
  // Target, "a target date" keeps target; "my mom" stays lower while "call mom" gives Mom.
  expectWritten({
      {"call mom after work", "Call Mom after work"},
      {"call my mom after work", "Call my mom after work"},
      {"ask uncle dave about the trip", "Ask Uncle Dave about the trip"},
      {"help my uncle move", "Help my uncle move"},
      {"send flowers to aunt maria", "Send flowers to Aunt Maria"},
      {"pick up the order at target", "Pick up the order at Target"},
      {"set a target date", "Set a target date"},
      {"buy a target for archery", "Buy a target for archery"},
      {"join the teams call", "Join the Teams call"},
      {"split the class into teams of two", "Split the class into teams of 2"},
      {"dinner with the garcias", "Dinner with the Garcias"},
      {"take the kids to golden gate park", "Take the kids to Golden Gate Park"},
      {"walk the golden retriever in the park", "Walk the golden retriever in the park"},
      {"get bread at maple street bakery", "Get bread at Maple Street Bakery"},
      {"cross the street", "Cross the street"},
      {"renew the icloud plan", "Renew the iCloud plan"},
      {"sell the bike on ebay", "Sell the bike on eBay"},
      {"message the team on zoom", "Message the team on Zoom"},
      {"zoom in on the map", "Zoom in on the map"},
      {"get cash from chase", "Get cash from Chase"},
      {"chase the late payments", "Chase the late payments"},
      {"may i borrow the car", "May I borrow the car"},
      {"a ray of light", "A ray of light"},
      {"i mark the calendar", "I mark the calendar"},
  });
}

// Each Casing reads as word, word before, word after, form and count, with "*" matching any
// neighbour. The table stands in for the built one, so caseAmong is tested without the real
// corpus.
TEST(WrittenForms, ATieBetweenTheBestContextsStaysUnsure) {
  using written::Casing;
  // "mark" after "at" was written "Mark" three times and "mark" three times; after it, "the"
  // once more as "Mark". Sorted by word, as the built table is.
  const Casing casings[] = {
      {"mark", "*", "*", "mark", 9},   {"mark", "at", "*", "Mark", 3},
      {"mark", "at", "*", "mark", 3},  {"mark", "*", "the", "Mark", 1},
      {"reed", "*", "the", "Reed", 2}, {"reed", "at", "*", "reed", 5},
  };
  struct Case {
    const char* word;
    const char* before;
    const char* after;
    // std::nullopt is expected only when the word has no entry at all; an empty form marks a word
    // the table knows but cannot decide.
    std::optional<std::string_view> form;
  };
  // For "mark" with "at" before it, "Mark" and "mark" both have count 3, so the result is empty
  // even though the "the" entry leans to Mark. With "by" before it, no "at" entry matches, so the
  // single "the" entry gives Mark. With nothing after it, only the "*" entry with count 9 applies.
  // For "reed", "at" with count 5 beats "the" with count 2. "bell" has no entries at all.
  const std::vector<Case> cases = {
      {"mark", "at", "the", ""},      // tied at 3, and the weaker "the" does not break the tie
      {"mark", "by", "the", "Mark"},  // only the word after speaks
      {"mark", "by", "", "mark"},     // no context: the word's own form
      {"reed", "at", "the", "reed"},  // the context seen more often wins
      {"bell", "at", "the", std::nullopt},
  };
  for (const Case& c : cases) {
    // The false argument is passed unchanged for every case, so only word, before and after vary
    // across the rows.
    EXPECT_EQ(written::caseAmong(casings, c.word, c.before, false, c.after), c.form) << c.word;
  }
}

// A user spelling is kept even where the corpus or the sentence start would recase it: "target"
// stays lowercase after "at", and "npm" stays lowercase although the first word "Use" is still
// capitalised.
TEST(WrittenForms, TheUsersSpellingIsNeverRecased) {
  UserSpellings spellings;
  spellings.add({"target"}, "target");
  spellings.add({"npm"}, "npm");
  EXPECT_EQ(writtenForms("pick up the order at target", spellings), "Pick up the order at target");
  EXPECT_EQ(writtenForms("use npm", spellings), "Use npm");
}

}  // namespace
}  // namespace quillmate::linux_platform
