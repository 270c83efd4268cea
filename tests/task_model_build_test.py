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

    def test_the_phrases_typed_apart_are_not_in_it(self):
        with open(os.path.join(os.environ["QUILLMATE_TASK_BUILD"], "typed.txt")) as corpus:
            phrases = {line.strip() for line in corpus}
        with open(os.path.join(HERE, "..", "bench", "typed_phrases.txt")) as listed:
            judged = {line.strip() for line in listed if line.strip()}
        self.assertGreater(len(judged), 20)
        self.assertEqual(sorted(judged & phrases), [])


class TypedCorpus(unittest.TestCase):
    """The corpus is kept as typed, and said the way the written forms read it back."""

    def run_corpus(self, phrases):
        with tempfile.TemporaryDirectory() as folder:
            listed = os.path.join(folder, "phrases.txt")
            with open(listed, "w") as written:
                written.write(phrases)
            return subprocess.run(
                [sys.executable, os.path.join(SOURCE, "corpus.py"), listed,
                 os.path.join(folder, "spoken.txt"), "--typed", os.path.join(folder, "typed.txt"),
                 "--dictionary", DEBIAN_DICTIONARY, "--count", "50"],
                capture_output=True, text=True)

    def test_a_line_not_written_as_typed_stops_the_build_and_is_named(self):
        rows = [
            ("a lower-case start", "Call Mom\ncall the bank\n", ":2: starts in lower case"),
            ("a number spelled out", "Buy twelve eggs\n",
             ":1: 'twelve' spelled out where a person types digits"),
            ("a spelled number before a mark", "Order three.\n", ":1: 'three' spelled out"),
        ]
        for name, phrases, message in rows:
            with self.subTest(name):
                result = self.run_corpus(phrases)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)

    def test_lines_as_typed_build(self):
        result = self.run_corpus("Call Mom\niCloud renewal due Friday\nTake one pill\n")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_typed_line_is_said_as_the_recognizer_hears_it(self):
        sys.path.insert(0, SOURCE)
        from spoken import spoken
        words = {"api", "hdmi"}
        rows = [
            ("Pay Aunt Maria $40 by 3:30 PM", "pay aunt maria forty dollars by three thirty pm"),
            ("Book it for June 21st, 2027.", "book it for june twenty first comma twenty twenty "
             "seven period"),
            ("Send the 1099 and the W-9", "send the ten ninety nine and the w nine"),
            ("Plan the Q3 goals: AAA and AA", "plan the q three goals colon triple a and double a"),
            ("Order 16x25x1 filters for $1,500", "order sixteen by twenty five by one filters "
             "for fifteen hundred dollars"),
            ("Fix the API, buy an HDMI cable", "fix the api comma buy an hdmi cable"),
            ("Pay AWS at 10:05", "pay a w s at ten oh five"),
            ("Refund order 4562", "refund order four five six two"),
            ("Schedule a follow-up", "schedule a follow up"),
        ]
        for typed, said in rows:
            with self.subTest(typed):
                self.assertEqual(spoken(typed, words), said)


if __name__ == "__main__":
    unittest.main()
