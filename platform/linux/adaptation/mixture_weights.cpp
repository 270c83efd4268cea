#include "platform/linux/adaptation/mixture_weights.h"

#include <array>
#include <cmath>
#include <cstring>

namespace quillmate::linux_platform {
namespace {

// A sendump is made by the training tools on the machine that wrote it; Debian's are
// little-endian, as is every machine the helper runs on.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes(bytes) {}

  std::optional<int32_t> int32() {
    if (bytes.size() - at < 4) return std::nullopt;
    int32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    at += 4;
    return value;
  }
  // A length-prefixed string; the length counts its terminating zero.
  std::optional<std::string_view> text() {
    auto length = int32();
    if (!length || *length < 0 || static_cast<std::size_t>(*length) > bytes.size() - at) {
      return std::nullopt;
    }
    std::string_view value = bytes.substr(at, *length);
    at += *length;
    if (!value.empty() && value.back() == '\0') value.remove_suffix(1);
    return value;
  }
  std::string_view rest() const { return bytes.substr(at); }

 private:
  std::string_view bytes;
  std::size_t at = 0;
};

std::optional<uint32_t> headerNumber(std::string_view line, std::string_view name) {
  if (line.substr(0, name.size()) != name || line.size() == name.size()) return std::nullopt;
  uint32_t value = 0;
  for (char c : line.substr(name.size())) {
    if (c < '0' || c > '9' || value > 1'000'000) return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

// The decoder reads a score q as the log weight -q << 10 in its log base 1.0001.
constexpr double kScoreStep = 1024.0;

}  // namespace

std::optional<MixtureWeights> readSendump(std::string_view bytes) {
  Reader reader(bytes);
  // The title and the header's own first string, then "name value" lines up to an empty one.
  if (!reader.text() || !reader.text()) return std::nullopt;
  std::optional<uint32_t> features, clusters;
  for (;;) {
    auto line = reader.text();
    if (!line) return std::nullopt;
    if (line->empty()) break;
    if (auto n = headerNumber(*line, "feature_count ")) features = n;
    if (auto n = headerNumber(*line, "cluster_count ")) clusters = n;
  }
  // Clustered scores, the decoder's other form, are not something Debian ships.
  if (!features || *features == 0 || clusters.value_or(0) != 0) return std::nullopt;
  auto densities = reader.int32();
  auto senones = reader.int32();
  if (!densities || !senones || *densities <= 0 || *senones <= 0 || *densities > 4096 ||
      *senones > 1'000'000) {
    return std::nullopt;
  }
  const std::string_view scores = reader.rest();
  const std::size_t count = std::size_t{*features} * *densities * *senones;
  if (scores.size() != count) return std::nullopt;

  std::array<double, 256> weight{};
  for (int q = 0; q < 256; ++q) weight[q] = std::exp(-(q + 0.5) * kScoreStep * std::log(1.0001));
  MixtureWeights weights{
      static_cast<uint32_t>(*senones), *features, static_cast<uint32_t>(*densities), {}};
  weights.values.resize(count);
  const std::size_t n = weights.densities;
  for (std::size_t s = 0; s < weights.senones; ++s) {
    for (std::size_t f = 0; f < weights.features; ++f) {
      float* row = &weights.values[(s * weights.features + f) * n];
      double total = 0;
      for (std::size_t d = 0; d < n; ++d) {
        const auto q = static_cast<unsigned char>(scores[(f * n + d) * weights.senones + s]);
        row[d] = static_cast<float>(weight[q]);
        total += row[d];
      }
      for (std::size_t d = 0; d < n; ++d) row[d] = static_cast<float>(row[d] / total);
    }
  }
  return weights;
}

std::string formatMixtureWeights(const MixtureWeights& weights) {
  std::string out = "s3\nversion 1.0\nendhdr\n";
  auto put = [&out](const void* data, std::size_t size) {
    out.append(static_cast<const char*>(data), size);
  };
  // The reader tells the byte order from this word.
  const uint32_t order = 0x11223344;
  put(&order, 4);
  const int32_t sizes[] = {
      static_cast<int32_t>(weights.senones), static_cast<int32_t>(weights.features),
      static_cast<int32_t>(weights.densities), static_cast<int32_t>(weights.values.size())};
  put(sizes, sizeof sizes);
  put(weights.values.data(), weights.values.size() * sizeof(float));
  return out;
}

}  // namespace quillmate::linux_platform
