/*
 * Reads, writes and checks mean transforms in the text the estimator and decoder share, and finds
 * the model's stream lengths in an s3 means header. Numbers walks the text one value at a time for
 * parseTransform, and fill and put read and write each stream's a, b and h in that order.
 * formatTransform writes exactly the shape parseTransform accepts. A kept transform is that same
 * text behind a title, the model key and a frame count, and parseKeptTransform returns it only
 * after plausible passes, so a transform read back meets the same limits as one just learned.
 */
#include "platform/linux/adaptation/transform.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace quillmate::linux_platform {
namespace {

// Whitespace-separated numbers, one at a time.
class Numbers {
 public:
  explicit Numbers(std::string_view text) : text(text) {}

  std::optional<double> next() {
    skipSpace();
    double value = 0;
    // from_chars ignores the locale, so a decimal point parses the same everywhere; `at` moves
    // only when a finite value was read, so "inf" or "nan" stops the parse.
    auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    at = static_cast<std::size_t>(end - text.data());
    return value;
  }
  std::optional<std::size_t> count() {
    auto value = next();
    // Whole, non-negative and at most 4096, so "3.5" or "-1" is refused and a length squared for
    // `a` stays bounded.
    if (!value || *value < 0 || *value > 4096 || *value != std::floor(*value)) return std::nullopt;
    return static_cast<std::size_t>(*value);
  }
  bool ended() {
    skipSpace();
    return at == text.size();
  }

 private:
  void skipSpace() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\t')) ++at;
  }
  std::string_view text;
  std::size_t at = 0;
};

bool fill(Numbers& numbers, std::vector<double>& values, std::size_t count) {
  // Resized first so exactly `count` values are read; the first missing or non-finite one gives
  // false.
  values.resize(count);
  for (double& value : values) {
    auto next = numbers.next();
    if (!next) return false;
    value = *next;
  }
  return true;
}

void put(std::string& out, const std::vector<double>& values, std::size_t perLine) {
  char buffer[32];
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, values[i]);
    out.append(buffer, end);
    // With perLine n, the n*n values of `a` take one row per line and b and h one line each; for n
    // = 3, `a` fills three lines.
    out += (i + 1) % perLine == 0 ? '\n' : ' ';
  }
}

}  // namespace

std::optional<MeanTransform> parseTransform(std::string_view text,
                                            const std::vector<std::size_t>& streamLengths) {
  Numbers numbers(text);
  // The first count is the number of classes, which must be 1; the second must equal the model's
  // stream count.
  if (numbers.count() != 1 || numbers.count() != streamLengths.size()) return std::nullopt;
  MeanTransform transform;
  for (std::size_t length : streamLengths) {
    // A declared length that differs from the model's, or is zero, is refused before anything is
    // read into it.
    if (numbers.count() != length || length == 0) return std::nullopt;
    StreamTransform& stream = transform.streams.emplace_back();
    stream.length = length;
    if (!fill(numbers, stream.a, length * length) || !fill(numbers, stream.b, length) ||
        !fill(numbers, stream.h, length)) {
      return std::nullopt;
    }
  }
  // Anything left after the last block means another shape, so the whole text is refused.
  if (!numbers.ended()) return std::nullopt;
  return transform;
}

std::string formatTransform(const MeanTransform& transform) {
  std::string out = "1\n" + std::to_string(transform.streams.size()) + "\n";
  for (const StreamTransform& stream : transform.streams) {
    out += std::to_string(stream.length) + "\n";
    put(out, stream.a, stream.length);
    put(out, stream.b, stream.length);
    put(out, stream.h, stream.length);
  }
  return out;
}

bool plausible(const MeanTransform& transform) {
  for (const StreamTransform& stream : transform.streams) {
    const std::size_t n = stream.length;
    // The sizes are checked first so the indexing below stays inside each vector for a transform
    // built by hand.
    if (stream.a.size() != n * n || stream.b.size() != n || stream.h.size() != n) return false;
    for (std::size_t row = 0; row < n; ++row) {
      for (std::size_t column = 0; column < n; ++column) {
        const double value = stream.a[row * n + column];
        // For example, a diagonal 0.1 fails and an off-diagonal -1.5 passes.
        const bool fits = row == column ? value >= kLeastScale && value <= kMostScale
                                        : std::fabs(value) <= kMostMixing;
        if (!std::isfinite(value) || !fits) return false;
      }
      if (!std::isfinite(stream.b[row]) || std::fabs(stream.b[row]) > kMostShift) return false;
      const double h = stream.h[row];
      if (!std::isfinite(h) || h < kLeastScale || h > kMostScale) return false;
    }
  }
  return true;
}

MeanTransform weakened(const MeanTransform& transform, double strength) {
  MeanTransform out = transform;
  for (StreamTransform& stream : out.streams) {
    for (std::size_t i = 0; i < stream.a.size(); ++i) {
      // Entry i lies on the diagonal when i % (n + 1) == 0: for n = 3 that is 0, 4 and 8.
      const double own = i % (stream.length + 1) == 0 ? 1.0 : 0.0;
      // Each value moves linearly from the identity's; strength 0.5 takes a diagonal 2.0 to 1.5, b
      // 4.0 to 2.0 and h 3.0 to 2.0.
      stream.a[i] = own + strength * (stream.a[i] - own);
    }
    for (double& b : stream.b) b *= strength;
    for (double& h : stream.h) h = 1.0 + strength * (h - 1.0);
  }
  return out;
}

MeanTransform identity(const std::vector<std::size_t>& streamLengths) {
  MeanTransform transform;
  for (std::size_t length : streamLengths) {
    StreamTransform stream{length, std::vector<double>(length * length, 0.0),
                           std::vector<double>(length, 0.0), std::vector<double>(length, 1.0)};
    // Diagonal 1, b 0, h 1: the same as weakened with strength 0.
    for (std::size_t i = 0; i < length; ++i) stream.a[i * length + i] = 1.0;
    transform.streams.push_back(std::move(stream));
  }
  return transform;
}

namespace {
constexpr std::string_view kKeptTitle = "quillmate-dictate transform 1\n";
}

std::string formatKeptTransform(const KeptTransform& kept) {
  return std::string(kKeptTitle) + "model " + kept.modelKey + "\nlearned " +
         std::to_string(kept.learnedAt) + "\n" + formatTransform(kept.transform);
}

std::optional<KeptTransform> parseKeptTransform(std::string_view text, std::string_view modelKey,
                                                const std::vector<std::size_t>& streamLengths) {
  if (text.substr(0, kKeptTitle.size()) != kKeptTitle) return std::nullopt;
  text.remove_prefix(kKeptTitle.size());
  const std::string model = "model " + std::string(modelKey) + "\nlearned ";
  // An empty key or one for another model refuses the text, so a transform never reaches a model
  // it was not learned for.
  if (modelKey.empty() || text.substr(0, model.size()) != model) return std::nullopt;
  text.remove_prefix(model.size());
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  KeptTransform kept{std::string(modelKey), 0, {}};
  auto [last, error] = std::from_chars(text.data(), text.data() + end, kept.learnedAt);
  // The whole line must be digits, so "12x" or a value too big for uint64_t is refused.
  if (error != std::errc() || last != text.data() + end) return std::nullopt;
  auto transform = parseTransform(text.substr(end + 1), streamLengths);
  if (!transform || !plausible(*transform)) return std::nullopt;
  kept.transform = std::move(*transform);
  return kept;
}

std::optional<std::vector<std::size_t>> meansStreamLengths(std::string_view bytes) {
  // A text header ending "endhdr\n", the byte-order word, then the counts of codebooks, streams
  // and densities and each stream's length.
  const std::size_t header = bytes.find("endhdr\n");
  if (bytes.substr(0, 3) != "s3\n" || header == std::string_view::npos) return std::nullopt;
  // 7 is the length of "endhdr\n".
  std::size_t at = header + 7;
  auto int32 = [&](uint32_t& value) {
    // Bounds are checked before each copy; words are read in this machine's byte order, so a file
    // written in the other order fails the 0x11223344 test.
    if (bytes.size() < at + 4) return false;
    std::memcpy(&value, bytes.data() + at, 4);
    at += 4;
    return true;
  };
  uint32_t order = 0, codebooks = 0, streams = 0, densities = 0;
  if (!int32(order) || order != 0x11223344 || !int32(codebooks) || !int32(streams) ||
      !int32(densities) || streams == 0 || streams > 16) {
    return std::nullopt;
  }
  std::vector<std::size_t> lengths;
  for (uint32_t i = 0; i < streams; ++i) {
    uint32_t length = 0;
    if (!int32(length) || length == 0 || length > 256) return std::nullopt;
    lengths.push_back(length);
  }
  return lengths;
}

}  // namespace quillmate::linux_platform
