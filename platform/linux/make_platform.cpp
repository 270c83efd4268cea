/*
 * Builds the Linux platform for the product. The model search, the state folder and the user word
 * files are each read from the environment, and the English task folder is found beside the
 * executable.
 */
#include <cstdlib>

#include "platform/linux/linux_platform.h"
#include "platform/linux/models/helper_data.h"
#include "platform/linux/state/kept_files.h"
#include "platform/linux/words/user_words.h"
#include "platform/product.h"

namespace quillmate {

std::unique_ptr<Platform> makeProductPlatform(MainQueue&) {
  return std::make_unique<linux_platform::LinuxPlatform>(
      linux_platform::ModelSearch::fromEnvironment(std::getenv, QUILLMATE_MODEL_ROOT,
                                                   linux_platform::englishTasksFolder()),
      linux_platform::stateFolder(std::getenv), linux_platform::userWordsFiles(std::getenv));
}

}  // namespace quillmate
