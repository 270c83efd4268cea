// Reads one word a line and writes WORD <TAB> MODEL PHONES, as the recognizer pronounces a word
// of the user's that its dictionary lacks ("-" for none). With a dictionary file as the argument,
// the parts of a word that it has are said as it says them, as the recognizer's dictionary does;
// without, every word is said by flite.
#include <iostream>
#include <string>
#include <vector>

#include "platform/linux/words/phonemes.h"

int main(int argc, char** argv) {
  using namespace quillmate::linux_platform;
  if (argc > 2) {
    std::cerr << "usage: pronounce [DICTIONARY] < words\n";
    return 2;
  }
  const Dictionary dictionary = argc == 2 ? dictionaryFile(argv[1]) : noDictionary();
  std::vector<std::string> words;
  for (std::string word; std::getline(std::cin, word);) words.push_back(word);
  const std::vector<std::optional<std::string>> phones = pronounce(words, dictionary);
  for (std::size_t at = 0; at < words.size(); ++at) {
    std::cout << words[at] << '\t' << phones[at].value_or("-") << '\n';
  }
  return 0;
}
