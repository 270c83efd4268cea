#include "platform/linux/adaptation/transform_use.h"

#include <pocketsphinx.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace quillmate::linux_platform {

bool applyTransform(ps_decoder_s* decoder, const MeanTransform& transform) {
  // The decoder reads a transform only from a file by name: the text written here, in an
  // unnamed file of this process's own, so that it reads exactly what was checked.
  const int file = memfd_create("transform", MFD_CLOEXEC);
  if (file < 0) return false;
  const std::string text = formatTransform(transform);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t wrote = write(file, text.data() + written, text.size() - written);
    if (wrote <= 0) break;
    written += static_cast<std::size_t>(wrote);
  }
  ps_mllr_t* read = nullptr;
  if (written == text.size())
    read = ps_mllr_read(("/proc/self/fd/" + std::to_string(file)).c_str());
  close(file);
  if (!read) return false;
  // The decoder takes the transform over.
  return ps_update_mllr(decoder, read) != nullptr;
}

}  // namespace quillmate::linux_platform
