"""Other people talking near the user's microphone: the product run as a host runs it, one
dictation per process, against a private audio server. Once a microphone has heard its user,
a dictation in which only others speak, further off, writes nothing."""

import glob
import os
import shutil
import tempfile
import time
import unittest

from audio_server import TESTDATA, AudioServer
from host import Host, ProtocolTestCase, line
from sounds import rms, run

PRODUCT = "quillmate-dictate"
READER = sorted(glob.glob(os.path.join(TESTDATA, "librivox", "*.wav")))
# Two people talking at once across the room, neither of them the user.
OTHERS = [
    ("flite", "awb", "so we drove up along the coast and stopped for lunch at that little place "
     "near the harbour where they had the fish soup"),
    ("espeak-ng", "en-us+f3", "honestly I think the second half of the season was much better "
     "than the first, the new coach changed everything"),
]
# How far below the user they reach the microphone: people a few metres off, talking as loud.
OTHERS_BELOW_DB = 12
TOOLS = ["flite", "espeak-ng", "sox"]


def others_talking(folder, user):
    """The two talkers mixed, as loud against each other as each speaks, and the mixture
    `OTHERS_BELOW_DB` below the user's recording `user`."""
    parts = []
    for index, (engine, voice, text) in enumerate(OTHERS):
        spoken = os.path.join(folder, f"spoken{index}.wav")
        if engine == "flite":
            run(["flite", "-voice", voice, "-t", text, "-o", spoken])
        else:
            run(["espeak-ng", "-v", voice, "-w", spoken, text])
        part = os.path.join(folder, f"other{index}.wav")
        run(["sox", spoken, "-r", "16000", "-c", "1", "-b", "16", part, "norm", "-6"])
        parts.append(part)
    # Each talker's turn twice: they talk on past the end of the user's session.
    mixed = os.path.join(folder, "mixed.wav")
    run(["sox", "-m", *[f"|sox {part} {part} -p" for part in parts], mixed])
    scale = rms(user) / rms(mixed) * 10 ** (-OTHERS_BELOW_DB / 20)
    others = os.path.join(folder, "others.wav")
    run(["sox", "-v", f"{scale:.6f}", mixed, others])
    return others


@unittest.skipUnless(READER and all(shutil.which(tool) for tool in TOOLS),
                     "Debian's recordings, flite, espeak-ng or sox are not installed")
class OthersVoices(ProtocolTestCase):
    def setUp(self):
        self.server = AudioServer()
        self.state = tempfile.mkdtemp(prefix="quillmate-others-")
        self.folder = tempfile.mkdtemp(prefix="quillmate-others-audio-")

    def tearDown(self):
        self.server.stop()
        shutil.rmtree(self.state, ignore_errors=True)
        shutil.rmtree(self.folder, ignore_errors=True)

    def dictate(self, recording, state):
        host = Host(PRODUCT, ["en-US"], env=dict(self.server.env, XDG_STATE_HOME=state))
        return self.speak_then_stop(host, self.server, recording)[0]

    def press_while_others_talk(self, others, state):
        """The user presses the button while the others are already talking, says nothing, and
        stops before they do."""
        player = self.server.play(others, wait=False)
        time.sleep(0.5)
        host = Host(PRODUCT, ["en-US"], env=dict(self.server.env, XDG_STATE_HOME=state))
        host.wait_for_line(lambda l: l["status"] == "listening")
        time.sleep(6)
        host.close_stdin()
        lines, status = host.finish()
        player.wait(timeout=60)
        self.assertProtocol(host, lines, status)
        return lines

    def test_others_alone_write_nothing_once_the_microphone_has_heard_its_user(self):
        *user, last = READER[:3] + READER[-1:]
        others = others_talking(self.folder, user[0])

        # Before the microphone has heard its user, the helper cannot tell them from a quiet
        # user, and writes what they say.
        fresh = tempfile.mkdtemp(prefix="quillmate-others-fresh-", dir=self.folder)
        self.assertNotEqual(self.press_while_others_talk(others, fresh)[-1]["transcript"], "")

        for recording in user:
            self.assertNotEqual(self.dictate(recording, self.state)[-1]["transcript"], "")
        # Then, with only the others talking, not one line shows a word of theirs.
        lines = self.press_while_others_talk(others, self.state)
        self.assertEqual(lines[-1], line("done", ""))
        self.assertEqual([l for l in lines if l["transcript"]], [])

        # The user's next dictation is written, as it is with nothing learned (the estimate
        # carried from the dictations before may still change a word or two).
        alone = tempfile.mkdtemp(prefix="quillmate-others-alone-", dir=self.folder)
        expected = self.dictate(last, alone)[-1]["transcript"].split()
        heard = self.dictate(last, self.state)[-1]
        self.assertEqual(heard["status"], "done")
        self.assertGreater(len(set(heard["transcript"].split()) & set(expected)),
                           len(expected) / 2, (heard, expected))
