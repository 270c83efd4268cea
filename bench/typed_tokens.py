#!/usr/bin/env python3
"""How many tokens of a dictated task come out other than a person types them: case, digits
and marks all count, so "call aunt maria" for "Call Aunt Maria" is two errors.

  bench/typed_tokens.py [--phrases FILE] [--recognizer] [--voices N] [--task-weight W]
                        [--room NAME]

Without --recognizer, the words are known to be right: each typed phrase is said in words as
the task corpus says its own lines, and build/bin/written_forms writes it back. With it, those
words are also spoken by Debian's synthesizers and decoded by build/bin/room_decode, and the
transcripts are scored the same way, by voice. QUILLMATE_BIN names another build's programs, so
that two builds can be compared on the same phrases.

The phrases (bench/typed_phrases.txt) were written apart from the task corpus and the
development set, and nothing was chosen on them.
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "platform", "linux", "tasks"))
from compare import BIN  # noqa: E402
from corpus import dictionary_words  # noqa: E402
from spoken import spoken  # noqa: E402
from report import edit_distance  # noqa: E402
from rooms import ROOMS, make_noises, through_room  # noqa: E402
from user_words import RATE, decode, record, run  # noqa: E402

VOICES = [("flite", "slt"), ("flite", "rms"), ("flite", "kal16"), ("flite", "awb"),
          ("espeak-ng", "en-us")]
DICTIONARIES = ["/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict",
                os.path.join(HERE, "..", "platform", "linux", "tasks", "supplementary.dict")]


def token_errors(typed, written):
    """Edit distance between the whitespace tokens of both, exactly as written."""
    return edit_distance(typed.split(), written.split()), len(typed.split())


def written(lines):
    result = subprocess.run([os.path.join(BIN, "written_forms"), "--lines"], check=True,
                            input="\n".join(lines) + "\n", capture_output=True, text=True)
    return result.stdout.splitlines()


def in_room(recordings, room, folder):
    """The recordings as heard in `room`, made once and kept beside them."""
    noises = make_noises(os.path.join(folder, "noises"))
    heard = {}
    for seed, (path, said) in enumerate(sorted(recordings.items())):
        out = f"{path}.{room.replace(' ', '_')}.raw"
        if not os.path.exists(out):
            clean = path + ".wav"
            run(["sox", "-t", "raw", *RATE, path, clean])
            through_room(clean, room, noises, out, seed)
            os.remove(clean)
        heard[out] = said
    return heard


def share(wrong, total):
    return f"{wrong}/{total} ({100.0 * wrong / max(total, 1):.1f} %)"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--phrases", default=os.path.join(HERE, "typed_phrases.txt"))
    parser.add_argument("--recognizer", action="store_true")
    parser.add_argument("--voices", type=int, default=len(VOICES))
    parser.add_argument("--task-weight")
    parser.add_argument("--room", choices=sorted(ROOMS), help="hear the phrases in this room")
    parser.add_argument("--show", action="store_true", help="print every wrong line")
    args = parser.parse_args()
    with open(args.phrases, encoding="utf-8") as listed:
        phrases = [line.strip() for line in listed if line.strip()]
    words = dictionary_words(DICTIONARIES)
    said = [spoken(phrase, words) for phrase in phrases]
    wrong = total = 0
    for phrase, made in zip(phrases, written(said)):
        errors, count = token_errors(phrase, made)
        wrong, total = wrong + errors, total + count
        if errors and args.show:
            print(f"  {phrase!r} -> {made!r}")
    print(f"words known to be right: {share(wrong, total)} typed tokens wrong")
    if not args.recognizer:
        return
    voices = VOICES[:args.voices]
    folder = os.environ.get("TYPED_TOKENS_CACHE") or tempfile.mkdtemp(prefix="typed-tokens-")
    os.makedirs(folder, exist_ok=True)
    # The synthesizers say the spoken form: read as typed, "1099" would be "one thousand
    # ninety-nine" and "16x25x1" would have the letter x in it.
    recordings = record(folder, said, voices, "said")
    typed = dict(zip(said, phrases))
    if args.room:
        recordings = in_room(recordings, args.room, folder)
    extra = ["--task-weight", args.task_weight] if args.task_weight else []
    heard = decode(extra, sorted(recordings), 2)
    counts = {}
    for path, (voice, words) in recordings.items():
        phrase = typed[words]
        errors, count = token_errors(phrase, heard.get(path, ""))
        w, t = counts.get(voice, (0, 0))
        counts[voice] = (w + errors, t + count)
        if errors and args.show:
            print(f"  {voice}: {phrase!r} -> {heard.get(path, '')!r}")
    for voice, (w, t) in counts.items():
        print(f"through the recognizer, {voice}: {share(w, t)}")
    print(f"through the recognizer, all: {share(sum(w for w, _ in counts.values()), sum(t for _, t in counts.values()))}")


if __name__ == "__main__":
    main()
