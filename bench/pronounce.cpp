// Reads one word a line and writes WORD <TAB> MODEL PHONES, as the recognizer pronounces a word
// of the user's that its dictionary lacks ("-" for none).
#include <iostream>
#include <string>

#include "platform/linux/words/phonemes.h"

int main() {
  using namespace quillmate::linux_platform;
  std::string word;
  while (std::getline(std::cin, word)) {
    const std::optional<std::string> phones = pronounce(word);
    std::cout << word << '\t' << phones.value_or("-") << '\n';
  }
  return 0;
}
