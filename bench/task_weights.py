#!/usr/bin/env python3
"""Word errors on spoken task phrases with Debian's general English model alone and with the
helper's task model mixed in at several weights, by voice. The phrases are said by the
synthetic voices of Debian's flite and espeak-ng packages and decoded by build/bin/task_decode,
one utterance each, so that every weight hears the same audio.

  bench/task_weights.py [--phrases FILE] [--weights W,W,...] [--voices N]

The development set (bench/task_dev_set.txt, the default) is where the weight is chosen; it was
written apart from the task corpus, and none of its phrases is in it. bench/task_phrases.txt,
never used to choose anything, shows whether the choice holds on other phrases.
"""

import argparse
import collections
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compare import BIN  # noqa: E402
from report import word_errors  # noqa: E402

VOICES = [("flite", "slt"), ("flite", "rms"), ("flite", "kal16"), ("espeak-ng", "en-us")]


def say(folder, engine, voice, text, index):
    """16 kHz mono 16-bit raw samples of `text` in `voice`, with a short silence either side."""
    wav = os.path.join(folder, f"{engine}-{voice}-{index}.wav")
    raw = wav[:-4] + ".raw"
    if engine == "flite":
        subprocess.run(["flite", "-voice", voice, "-t", text, "-o", wav], check=True)
    else:
        subprocess.run(["espeak-ng", "-v", voice, "-w", wav, text], check=True)
    subprocess.run(["sox", wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer",
                    "-t", "raw", raw, "pad", "0.3", "0.3"], check=True)
    return raw


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--phrases", default=os.path.join(HERE, "task_dev_set.txt"))
    parser.add_argument("--weights", default="0.05,0.1,0.2,0.3,0.5")
    parser.add_argument("--voices", type=int, default=len(VOICES))
    args = parser.parse_args()
    with open(args.phrases) as listed:
        phrases = [line.strip() for line in listed if line.strip()]
    voices = VOICES[:args.voices]
    folder = tempfile.mkdtemp(prefix="quillmate-task-weights-")
    reference = {}
    for engine, voice in voices:
        for index, phrase in enumerate(phrases):
            reference[say(folder, engine, voice, phrase, index)] = (f"{engine} {voice}", phrase)
    decoded = subprocess.run([os.path.join(BIN, "task_decode"), "--weights", args.weights,
                              *reference], check=True, capture_output=True, text=True).stdout
    errors = collections.defaultdict(lambda: [0, 0])  # (weight, voice) -> [errors, words]
    heard = collections.defaultdict(dict)  # phrase -> weight -> words heard by the first voice
    for line in decoded.splitlines():
        path, weight, words = (line.split("\t") + [""])[:3]
        voice, phrase = reference[path]
        wrong, total = word_errors(phrase, words)
        for key in ((weight, voice), (weight, "all")):
            errors[key][0] += wrong
            errors[key][1] += total
        if voice == f"{voices[0][0]} {voices[0][1]}":
            heard[phrase][weight] = words
    weights = ["general"] + args.weights.split(",")
    names = [f"{engine} {voice}" for engine, voice in voices] + ["all"]
    print(f"Word errors on {len(phrases)} phrases of {os.path.basename(args.phrases)}, "
          "scored in written forms\n")
    print("| task weight | " + " | ".join(names) + " |")
    print("|---" * (len(names) + 1) + "|")
    for weight in weights:
        cells = [f"{100 * errors[(weight, n)][0] / errors[(weight, n)][1]:.1f} %" for n in names]
        label = "general model alone" if weight == "general" else weight
        print(f"| {label} | " + " | ".join(cells) + " |")
    print(f"\nWhat {names[0]} was heard as:\n")
    for phrase, by_weight in heard.items():
        print(f"- {phrase}: " + "; ".join(f"{w}: {by_weight.get(w, '')}" for w in weights))
    subprocess.run(["rm", "-rf", folder], check=True)


if __name__ == "__main__":
    main()
