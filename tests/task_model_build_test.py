"""The English task model's build: the supplementary dictionary is checked line by line, every
word of the corpus can be said, and the phrases the weight was chosen on stay out of the corpus.

Run by ctest with QUILLMATE_TASK_BUILD (the build's folder of the corpus) and QUILLMATE_TASKS
(the installed folder it builds) in the environment."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "platform", "linux", "tasks")
BUILD_MODEL = os.path.join(SOURCE, "build_model.py")
CORPUS = os.path.join(os.environ["QUILLMATE_TASK_BUILD"], "corpus.txt")
TASKS = os.environ["QUILLMATE_TASKS"]
DEBIAN_DICTIONARY = os.path.join(os.environ.get("QUILLMATE_MODEL_ROOT",
                                                "/usr/share/pocketsphinx/model"),
                                 "en-us", "cmudict-en-us.dict")


def check(lines):
    """build_model.py's verdict on a supplementary dictionary of these lines."""
    with tempfile.NamedTemporaryFile("w", suffix=".dict", delete=False) as dictionary:
        dictionary.write(lines)
    try:
        return subprocess.run([sys.executable, BUILD_MODEL, "--check-dictionary",
                               dictionary.name, "--dictionary", DEBIAN_DICTIONARY],
                              capture_output=True, text=True)
    finally:
        os.unlink(dictionary.name)


class SupplementaryDictionary(unittest.TestCase):
    def test_a_malformed_line_stops_the_build_and_is_named(self):
        rows = [
            ("an unknown phone", "glorb G L AO R BX\n", "unknown phones BX"),
            ("a stress mark", "glorb G L AO1 R B\n", "unknown phones AO1"),
            ("capitals", "Glorb G L AO R B\n", "is not a lower-case word"),
            ("no phones", "glorb\n", "has no phones"),
            ("an empty line", "glorb G L AO R B\n\n", ":2: empty line"),
            ("a space before", " glorb G L AO R B\n", "spaces around the entry"),
            ("twice", "glorb G L AO R B\nglorb G L AO R B\n", "'glorb' twice"),
            ("a second pronunciation first", "glorb(2) G L AO R B\n",
             "before the word's first entry"),
            ("a word the general dictionary has", "zoom Z UW M\n",
             "already in the general dictionary: zoom"),
        ]
        for name, lines, message in rows:
            with self.subTest(name):
                result = check(lines)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)

    def test_ours_is_well_formed(self):
        with open(os.path.join(SOURCE, "supplementary.dict")) as ours:
            result = check(ours.read())
        self.assertEqual(result.returncode, 0, result.stderr)


class Corpus(unittest.TestCase):
    def test_every_word_of_the_corpus_has_a_pronunciation(self):
        with open(os.path.join(TASKS, "dictionary.dict")) as dictionary:
            said = {line.split()[0].split("(")[0] for line in dictionary if line.strip()}
        with open(CORPUS) as corpus:
            words = {word for line in corpus for word in line.split()}
        self.assertGreater(len(words), 500)
        self.assertEqual(sorted(words - said), [])

    def test_a_word_without_a_pronunciation_stops_the_build(self):
        with tempfile.TemporaryDirectory() as folder:
            corpus = os.path.join(folder, "corpus.txt")
            with open(corpus, "w") as written:
                written.write("call the glorbmaster\n")
            result = subprocess.run(
                [sys.executable, BUILD_MODEL, "--corpus", corpus, "--supplementary",
                 os.path.join(SOURCE, "supplementary.dict"), "--dictionary", DEBIAN_DICTIONARY,
                 "--output", folder],
                capture_output=True, text=True)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("no pronunciation for: glorbmaster", result.stderr)

    def test_the_phrases_the_weight_is_judged_on_are_not_in_it(self):
        with open(CORPUS) as corpus:
            phrases = {line.strip() for line in corpus}
        for name in ("task_dev_set.txt", "task_phrases.txt"):
            with open(os.path.join(HERE, "..", "bench", name)) as listed:
                judged = {line.strip() for line in listed if line.strip()}
            with self.subTest(name):
                self.assertGreater(len(judged), 20)
                self.assertEqual(sorted(judged & phrases), [])


if __name__ == "__main__":
    unittest.main()
