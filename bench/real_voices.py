#!/usr/bin/env python3
"""Word errors of real people reading, through the recognizer's live path (room_decode), with
each trial's arguments: the guard for any rule chosen on the rooms bench, whose synthetic voices
stress every word alike and so hide what a rule on word levels costs a real speaker.

  bench/real_voices.py [LABEL=ARGS ...]

The recordings are Debian's own (pocketsphinx-testdata: "go forward ten meters" and five
LibriVox clips), each after a second of silence and decoded in one process with the state
carried, as `make bench` says them one dictation at a time; then the long dictation, the six
back to back twice, as one dictation. With no trial: the recognizer as it ships."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compare import BIN  # noqa: E402
from microphone import recordings  # noqa: E402
from report import word_errors  # noqa: E402

SILENCE = bytes(32000)  # a second of 16 kHz 16-bit audio


def transcripts(arguments, files, state=None):
    command = [os.path.join(BIN, "room_decode"), *arguments]
    if state:
        command += ["--state", state, "--device", "microphone"]
    output = subprocess.run(command + files, check=True, capture_output=True, text=True).stdout
    return dict((line.split("\t") + [""])[:2] for line in output.splitlines())


def main():
    trials = [a.split("=", 1) for a in sys.argv[1:]] or [("as shipped", "")]
    folder = tempfile.mkdtemp(prefix="quillmate-real-")
    files, references, long_pcm = [], [], b""
    for path, reference, pcm in recordings():
        out = os.path.join(folder, os.path.splitext(os.path.basename(path))[0] + ".raw")
        with open(out, "wb") as raw:
            raw.write(SILENCE + pcm)
        files.append(out)
        references.append(reference)
        long_pcm += pcm
    long_file = os.path.join(folder, "long.raw")
    with open(long_file, "wb") as raw:
        raw.write(SILENCE + long_pcm * 2)
    long_reference = " ".join(references * 2)
    print("| trial | clips, one dictation each | long dictation |")
    print("|---|---:|---:|")
    for label, arguments in trials:
        state = tempfile.mkdtemp(dir=folder)
        heard = transcripts(arguments.split(), files, state)
        wrong = total = 0
        for path, reference in zip(files, references):
            w, t = word_errors(reference, heard[path])
            wrong, total = wrong + w, total + t
        long_wrong, long_total = word_errors(long_reference,
                                             transcripts(arguments.split(), [long_file])[long_file])
        print(f"| {label} | {100 * wrong / total:.1f} % | {100 * long_wrong / long_total:.1f} % |",
              flush=True)
    subprocess.run(["rm", "-rf", folder], check=True)


if __name__ == "__main__":
    main()
