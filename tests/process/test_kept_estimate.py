"""The recognizer's channel estimate, kept from one dictation to the next: the product run as a
host runs it, one dictation per process, against a private audio server."""

import glob
import os
import shutil
import stat
import tempfile
import time
import unittest

from audio_server import GO_FORWARD, AudioServer
from host import Host, ProtocolTestCase, line

PRODUCT = "quillmate-dictate"
WORDS = "Go forward 10 meters"


def kept_files(state_home):
    return glob.glob(os.path.join(state_home, "quillmate-dictate", "*.cmn"))


def read_estimate(path):
    """The file's first line, its model line with the line that says where the model is, and
    its values; the user's level, which each dictation moves, is left out."""
    with open(path) as kept:
        lines = kept.read().split("\n")
    model = "\n".join(l for l in lines[1:-2] if not l.startswith("level "))
    return lines[0], model, [float(value) for value in lines[-2].split(" ")]


def read_level(path):
    """The user's level kept in the file, and whether the last dictation was held back."""
    with open(path) as kept:
        for text in kept.read().split("\n"):
            if text.startswith("level "):
                words = text.split(" ")
                return float(words[1]), words[-1] == "held"
    return None


def write_estimate(path, header, model, values):
    with open(path, "w") as kept:
        kept.write(f"{header}\n{model}\n{' '.join(repr(value) for value in values)}\n")


class KeptEstimate(ProtocolTestCase):
    def setUp(self):
        self.server = AudioServer()
        self.folders = []

    def tearDown(self):
        self.server.stop()
        for folder in self.folders:
            shutil.rmtree(folder, ignore_errors=True)

    def folder(self):
        made = tempfile.mkdtemp(prefix="quillmate-kept-")
        self.folders.append(made)
        return made

    def dictate(self, **env):
        host = Host(PRODUCT, ["en-US"], env=dict(self.server.env, **env))
        lines, status = self.speak_then_stop(host, self.server, GO_FORWARD)
        return lines, status

    def stop(self, host):
        """Closes standard input as a host does when the user stops; gives the lines, after
        checking the protocol."""
        time.sleep(0.3)
        host.close_stdin()
        lines, status = host.finish()
        self.assertProtocol(host, lines, status)
        return lines

    def test_a_second_dictation_starts_from_the_first_ones_estimate(self):
        state = self.folder()
        lines, _ = self.dictate(XDG_STATE_HOME=state)
        self.assertEqual(lines[-1], line("done", WORDS))
        [path] = kept_files(state)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode), 0o700)
        header, model, first = read_estimate(path)
        self.assertEqual(len(first), 13)
        # Beside it, how loud the user's loudest words were: "Go forward 10 meters" played as
        # recorded lies some 20 to 30 dB below full scale.
        level, held = read_level(path)
        self.assertTrue(-35 < level < -15, level)
        self.assertFalse(held)

        # The same speech again, from what the first dictation kept but with its energy term
        # moved up by 10: the second ends pulled toward the kept estimate, which it could only
        # be if it started from it (a cold start ends where the first did).
        moved = [first[0] + 10] + first[1:]
        write_estimate(path, header, model, moved)
        lines, _ = self.dictate(XDG_STATE_HOME=state)
        self.assertEqual(lines[-1]["status"], "done")
        _, _, second = read_estimate(path)
        self.assertGreater(second[0] - first[0], 3, (first, second))
        self.assertLess(second[0], moved[0])

        cold = self.folder()
        self.dictate(XDG_STATE_HOME=cold)
        _, _, again = read_estimate(kept_files(cold)[0])
        self.assertLess(abs(again[0] - first[0]), 1, (first, again))

    def test_each_microphone_keeps_its_own_estimate(self):
        state = self.folder()
        self.dictate(XDG_STATE_HOME=state)
        [laptop] = kept_files(state)
        _, _, learned = read_estimate(laptop)

        # A new microphone starts from the laptop's estimate, but held lightly: the same speech
        # moves it most of the way back to where the laptop's own dictation ended (a start held
        # as firmly as a kept one stays more than 3 above it, as the test above shows). It keeps
        # its own beside the laptop's, which is neither used as its own nor changed.
        header, model, _ = read_estimate(laptop)
        write_estimate(laptop, header, model, [learned[0] + 10] + learned[1:])
        self.server.plug_in("headset")
        lines, _ = self.dictate(XDG_STATE_HOME=state)
        self.assertEqual(lines[-1], line("done", WORDS))
        [headset] = [path for path in kept_files(state) if path != laptop]
        _, _, fresh = read_estimate(headset)
        self.assertGreater(fresh[0] - learned[0], 0.3, (learned, fresh))
        self.assertLess(fresh[0] - learned[0], 3, (learned, fresh))
        self.assertEqual(read_estimate(laptop)[2][0], learned[0] + 10)

    def test_each_microphone_of_a_moved_dictation_keeps_an_estimate_of_its_own_audio(self):
        # The laptop's microphone hears the user as loud as the recording; the headset's hears
        # them 26 dB down, another channel altogether. Each alone first, in a state of its own.
        laptop_alone = self.folder()
        self.dictate(XDG_STATE_HOME=laptop_alone)
        [path] = kept_files(laptop_alone)
        laptop = read_estimate(path)[2]
        self.server.plug_in("headset")
        headset_alone = self.folder()
        host = Host(PRODUCT, ["en-US"], env=dict(self.server.env, XDG_STATE_HOME=headset_alone))
        host.wait_for_line(lambda l: l["status"] == "listening")
        self.server.play(GO_FORWARD, volume=0.05)
        self.stop(host)
        [path] = kept_files(headset_alone)
        headset = read_estimate(path)[2]
        apart = abs(laptop[0] - headset[0])
        self.assertGreater(apart, 3, (laptop, headset))

        # One dictation that starts on the laptop and is moved to the headset part way.
        self.server.use("speech")
        state = self.folder()
        host = Host(PRODUCT, ["en-US"], env=dict(self.server.env, XDG_STATE_HOME=state))
        host.wait_for_line(lambda l: l["status"] == "listening")
        self.server.play(GO_FORWARD)
        self.server.plug_in("headset2", move_capture=True)
        self.server.play(GO_FORWARD, volume=0.05)
        lines = self.stop(host)
        self.assertEqual(lines[-1]["status"], "done")
        self.assertTrue(lines[-1]["transcript"].startswith(WORDS), lines[-1])
        kept = {os.path.basename(path): read_estimate(path)[2] for path in kept_files(state)}
        self.assertEqual(len(kept), 2, kept)
        # Each file is its own microphone's: the one nearer the laptop alone is the laptop's.
        nearer_laptop = min(kept.values(), key=lambda values: abs(values[0] - laptop[0]))
        nearer_headset = min(kept.values(), key=lambda values: abs(values[0] - headset[0]))
        self.assertLess(abs(nearer_laptop[0] - laptop[0]), apart / 5, (laptop, kept))
        self.assertLess(abs(nearer_headset[0] - headset[0]), apart / 5, (headset, kept))
        self.assertIsNot(nearer_laptop, nearer_headset)

    def test_an_estimate_kept_before_microphones_were_told_apart_is_taken_over(self):
        state = self.folder()
        self.dictate(XDG_STATE_HOME=state)
        [path] = kept_files(state)
        header, model, learned = read_estimate(path)
        # Where one model's estimate was kept before, for whatever microphone was in use.
        model_key = model.split(" ")[1].split(".")[0]
        unsorted = os.path.join(os.path.dirname(path), model_key + ".cmn")
        moved = [learned[0] + 10] + learned[1:]
        write_estimate(unsorted, header, f"model {model_key}", moved)
        os.remove(path)
        self.dictate(XDG_STATE_HOME=state)
        self.assertEqual(kept_files(state), [path])
        _, _, carried = read_estimate(path)
        self.assertGreater(carried[0] - learned[0], 3, (learned, carried))

    def test_damaged_state_costs_no_dictation(self):
        # The kept file's name, from a dictation of its own.
        learned = self.folder()
        self.dictate(XDG_STATE_HOME=learned)
        [learned_path] = kept_files(learned)
        name = os.path.basename(learned_path)
        header, model, values = read_estimate(learned_path)

        def put(text):
            def damage(state):
                os.makedirs(os.path.join(state, "quillmate-dictate"), mode=0o700)
                with open(os.path.join(state, "quillmate-dictate", name), "w") as kept:
                    kept.write(text)
            return damage

        def folder_in_its_place(state):
            os.makedirs(os.path.join(state, "quillmate-dictate", name))

        def state_folder_is_a_file(state):
            with open(os.path.join(state, "quillmate-dictate"), "w") as file:
                file.write("not a folder")

        whole = f"{header}\n{model}\n{' '.join(map(repr, values))}\n"
        key_line = model.split("\n")[0]
        # name, how the state is damaged, the environment beyond the state folder, and whether
        # the dictation leaves a valid estimate behind.
        rows = [
            ("garbage", put("\x00\x01garbage\xff"), {}, True),
            ("cut short", put(whole[:len(whole) // 2]), {}, True),
            ("too few values", put(f"{header}\n{model}\n{' '.join(map(repr, values[:5]))}\n"),
             {}, True),
            ("NaN", put(whole.replace(repr(values[0]), "nan", 1)), {}, True),
            ("another model's file",
             put(whole.replace(key_line, "model 0000000000000000")), {}, True),
            ("a folder in its place", folder_in_its_place, {}, False),
            ("the state folder is a file", state_folder_is_a_file, {}, False),
            ("a state folder that cannot be made", None, {"XDG_STATE_HOME": "/proc/quillmate"},
             False),
        ]
        for name_of_row, damage, env, valid_after in rows:
            with self.subTest(name_of_row):
                state = self.folder()
                if damage:
                    damage(state)
                lines, status = self.dictate(**dict({"XDG_STATE_HOME": state}, **env))
                self.assertEqual(lines[-1], line("done", WORDS))
                self.assertEqual(status, 0)
                self.assertEqual(sum(l["status"] in ("done", "error") for l in lines), 1)
                path = os.path.join(state, "quillmate-dictate", name)
                if valid_after:
                    self.assertEqual(read_estimate(path)[1], model)
                # Nothing left behind by the helper's own writes.
                folder = os.path.join(state, "quillmate-dictate")
                if os.path.isdir(folder):
                    self.assertEqual([n for n in os.listdir(folder) if n.endswith(".tmp")], [])

    def test_a_relative_state_home_is_ignored(self):
        home = self.folder()
        cwd = os.getcwd()
        self.dictate(XDG_STATE_HOME="relative-state", HOME=home)
        self.assertEqual(len(kept_files(os.path.join(home, ".local", "state"))), 1)
        self.assertFalse(os.path.exists(os.path.join(cwd, "relative-state")))


if __name__ == "__main__":
    unittest.main()
