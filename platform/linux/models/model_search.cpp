/*
 * Turns the XDG variables into an ordered list of model roots, then finds a locale's model by
 * trying every tag under each root before Debian's English model. Roots are the outer loop, so a
 * language-only folder under the user's root wins over a language-and-region folder under a system
 * root.
 */
#include "platform/linux/models/model_search.h"

#include "platform/linux/models/locale_model.h"

namespace quillmate::linux_platform {
namespace {

constexpr std::string_view kModelsUnder = "/quillmate-dictate/models";

bool absolute(const char* path) { return path && path[0] == '/'; }

}  // namespace

ModelSearch ModelSearch::fromEnvironment(const std::function<const char*(const char*)>& variable,
                                         std::string debianModels,
                                         std::optional<std::string> englishTasks) {
  ModelSearch search;
  search.debianModels = std::move(debianModels);
  search.englishTasks = std::move(englishTasks);
  const char* dataHome = variable("XDG_DATA_HOME");
  const char* home = variable("HOME");
  // A relative or empty XDG_DATA_HOME is passed over for $HOME/.local/share; with neither
  // absolute, the list has no user root.
  if (absolute(dataHome)) {
    search.roots.push_back(std::string(dataHome) + std::string(kModelsUnder));
  } else if (absolute(home)) {
    search.roots.push_back(std::string(home) + "/.local/share" + std::string(kModelsUnder));
  }
  const char* dataDirs = variable("XDG_DATA_DIRS");
  std::string_view dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  while (!dirs.empty()) {
    std::size_t end = dirs.find(':');
    std::string dir(dirs.substr(0, end));
    // With "/a::/b": "/a" is taken, then an empty entry that the next line drops, then "/b" once
    // find gives npos and the rest is taken whole.
    dirs.remove_prefix(end == std::string_view::npos ? dirs.size() : end + 1);
    if (absolute(dir.c_str())) search.roots.push_back(dir + std::string(kModelsUnder));
  }
  return search;
}

std::optional<ModelFiles> ModelSearch::find(std::string_view identifier) const {
  const std::vector<std::string> tags = modelTagsFor(identifier);
  for (const std::string& root : roots) {
    for (const std::string& tag : tags) {
      std::string folder = root + "/" + tag;
      if (pathPresent(folder)) return ModelFiles::installedLayout(folder);
    }
  }
  // Debian's model serves US English, and English with no region named; another region's
  // English needs a model of its own.
  if (!tags.empty() && (tags.front() == "en-US" || tags.front() == "en")) {
    // Only the first tag decides this, so a locale whose first tag names another English region
    // gets none.
    return ModelFiles::debianLayout(debianModels + "/en-us", englishTasks);
  }
  return std::nullopt;
}

}  // namespace quillmate::linux_platform
