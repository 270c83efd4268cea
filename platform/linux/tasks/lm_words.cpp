// Prints the words of a language model, one a line, as the decoder's library reads them, so
// that the build can keep only the dictionary entries the models can say.
#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lm_words LANGUAGE_MODEL\n");
    return 2;
  }
  err_set_logfp(nullptr);
  logmath_t* logmath = logmath_init(1.0001, 0, 0);
  ngram_model_t* model = ngram_model_read(nullptr, argv[1], NGRAM_AUTO, logmath);
  if (!model) {
    std::fprintf(stderr, "lm_words: cannot read %s\n", argv[1]);
    return 1;
  }
  const int32 words = ngram_model_get_counts(model)[0];
  for (int32 id = 0; id < words; ++id) std::printf("%s\n", ngram_word(model, id));
  ngram_model_free(model);
  logmath_free(logmath);
  return std::ferror(stdout) ? 1 : 0;
}
