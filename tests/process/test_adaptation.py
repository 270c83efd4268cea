"""What the helper learns of its user on a microphone: the product run as a host runs it, one
dictation per process, against a private audio server, with Debian's training tools."""

import glob
import os
import shutil
import tempfile
import time
import unittest

from audio_server import GO_FORWARD, TESTDATA, AudioServer
from host import Host, ProtocolTestCase, line

PRODUCT = "quillmate-dictate"
WORDS = "Go forward 10 meters"
READER = sorted(glob.glob(os.path.join(TESTDATA, "librivox", "*.wav")))
TOOLS = ["/usr/lib/sphinxtrain/bw", "/usr/lib/sphinxtrain/mllr_solve"]


def adaptation_files(state, suffix):
    return glob.glob(os.path.join(state, "quillmate-dictate", "adaptation", "*" + suffix))


@unittest.skipUnless(all(os.access(tool, os.X_OK) for tool in TOOLS) and READER,
                     "sphinxtrain or Debian's recordings are not installed")
class Adaptation(ProtocolTestCase):
    def setUp(self):
        self.server = AudioServer()
        self.state = tempfile.mkdtemp(prefix="quillmate-adapt-")

    def tearDown(self):
        self.server.stop()
        shutil.rmtree(self.state, ignore_errors=True)

    def dictate(self, recordings):
        host = Host(PRODUCT, ["en-US"], env=dict(self.server.env, XDG_STATE_HOME=self.state))
        host.wait_for_line(lambda l: l["status"] == "listening")
        for recording in recordings:
            self.server.play(recording)
        time.sleep(0.3)
        host.close_stdin()
        lines, status = host.finish()
        self.assertProtocol(host, lines, status)
        return lines

    def wait_for_transform(self, seconds=300):
        # The learner runs only when the processor is otherwise idle: generous, for a busy
        # machine running the rest of the suite beside it.
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = adaptation_files(self.state, ".transform")
            if found:
                return found
            time.sleep(0.5)
        return []

    def test_a_microphone_learns_from_its_users_speech_and_still_writes_their_words(self):
        # A short dictation keeps its speech to learn from, but is too little to learn from.
        self.assertEqual(self.dictate([GO_FORWARD])[-1], line("done", WORDS))
        [speech] = adaptation_files(self.state, ".speech")
        self.assertEqual(adaptation_files(self.state, ".transform"), [])
        # Features, not the audio: far smaller than the recording's samples.
        self.assertLess(os.path.getsize(speech), os.path.getsize(GO_FORWARD) / 2)

        # A reader's speech, twice (only utterances written whole are kept): once the final line
        # is out, a learner of its own learns the microphone's transform.
        for _ in range(2):
            lines = self.dictate(READER)
            self.assertEqual(lines[-1]["status"], "done")
            self.assertGreater(len(lines[-1]["transcript"].split()), 20)
        [transform] = self.wait_for_transform()
        with open(transform) as kept:
            self.assertTrue(kept.read().startswith("quillmate-dictate transform 1\n"))
        # A learner the last dictation started may still be at work; once done, none leaves
        # anything behind.
        work = os.path.join(self.state, "quillmate-dictate", "adaptation", "learning-*")
        deadline = time.monotonic() + 300
        while glob.glob(work) and time.monotonic() < deadline:
            time.sleep(0.5)
        self.assertEqual(glob.glob(work), [])

        # The next dictation on that microphone is decoded through it, and its words hold.
        self.assertEqual(self.dictate([GO_FORWARD])[-1], line("done", WORDS))

        # A damaged transform costs nothing.
        with open(transform, "w") as kept:
            kept.write("quillmate-dictate transform 1\nmodel x\nlearned 1\n1\n3\n13\nnan\n")
        self.assertEqual(self.dictate([GO_FORWARD])[-1], line("done", WORDS))


if __name__ == "__main__":
    unittest.main()
