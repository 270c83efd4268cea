"""The user's words file through the product: a word of the file comes out as the file spells
it, a file of words never said changes nothing, and a damaged file costs nothing."""

import os
import shutil
import tempfile
import unittest

from audio_server import GO_FORWARD, AudioServer
from host import Host, ProtocolTestCase

PRODUCT = "quillmate-dictate"
# flite's "Send the Larchmere invoice today", made when the tests are built.
LARCHMERE = os.path.join(os.environ.get("QUILLMATE_RECORDINGS", "build/tests/recordings"),
                         "larchmere.raw")


def unrelated_entries(count=200):
    """Names of people, firms and products that no recording says."""
    syllables = ["bra", "ken", "tol", "vir", "ma", "dos", "quin", "ley", "zor", "pel", "thra"]
    kinds = ["", " Labs", " Systems", " Bakery", " Street"]
    return [syllables[i % 11].capitalize() + syllables[(i // 11) % 11] + syllables[i % 7]
            + kinds[i % 5] for i in range(count)]


class UserWords(ProtocolTestCase):
    def setUp(self):
        self.server = AudioServer()
        self.config = tempfile.mkdtemp(prefix="quillmate-config-")
        os.makedirs(os.path.join(self.config, "quillmate-dictate"))
        self.words = os.path.join(self.config, "quillmate-dictate", "words.txt")

    def tearDown(self):
        self.server.stop()
        shutil.rmtree(self.config, ignore_errors=True)

    def dictate(self, recording):
        host = Host(PRODUCT, ["en-US"], env=dict(self.server.env, XDG_CONFIG_HOME=self.config))
        lines, _ = self.speak_then_stop(host, self.server, recording)
        self.assertEqual(lines[-1]["status"], "done", lines)
        return lines[-1]["transcript"]

    def test_a_word_of_the_file_comes_out_as_the_file_spells_it(self):
        without = self.dictate(LARCHMERE)
        self.assertNotIn("larchmere", without.lower())
        with open(self.words, "w") as out:
            out.write("# clients\nLarchmere\nSaoirse = seer sha\n")
        self.assertIn("Larchmere", self.dictate(LARCHMERE))

    def test_words_never_said_leave_a_task_as_it_was(self):
        with open(self.words, "w") as out:
            out.write("\n".join(unrelated_entries()) + "\n")
        self.assertEqual(self.dictate(GO_FORWARD), "Go forward 10 meters")

    def test_a_damaged_file_costs_nothing(self):
        def binary():
            with open(self.words, "wb") as out:
                out.write(os.urandom(200000) + b"\0")

        for name, make in [
                ("binary", binary),
                ("pipe", lambda: os.mkfifo(self.words)),
                ("folder", lambda: os.mkdir(self.words))]:
            with self.subTest(name):
                make()
                # Nothing on standard error either: the protocol check asks for none.
                self.assertEqual(self.dictate(GO_FORWARD), "Go forward 10 meters")
                if os.path.isdir(self.words):
                    os.rmdir(self.words)
                else:
                    os.remove(self.words)


if __name__ == "__main__":
    unittest.main()
