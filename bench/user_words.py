#!/usr/bin/env python3
"""The user's own words, measured: task phrases with names and products that the models lack,
spoken by Debian's synthesizers, decoded by build/bin/room_decode with a words file and without
one; and plain task phrases with a file of 200 unrelated entries and without it.

    bench/user_words.py [--weights 0.005,0.02,0.05] [--jobs 2] [--load-rounds 7]

Prints Markdown tables: how many of the user's words come out exactly as the file spells them,
by voice and weight, on a development set (where the weight is chosen) and a held-out set; word
errors on plain task phrases; and how long the model takes to load with the 200 entries and
without them. Recordings go to a temporary folder ($USER_WORDS_CACHE keeps them).
"""

import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compare import BIN  # noqa: E402
from report import word_errors  # noqa: E402
from rooms import RATE, make_noises, run, through_room  # noqa: E402
from runs import (GO_FORWARD, AudioServer, BYTES_PER_SECOND, PipeMicrophone, end_helper,  # noqa: E402
                  onset_of, shows_words, start_helper)

DEV_VOICES = [("flite", "slt"), ("flite", "rms"), ("flite", "kal16")]
HELD_OUT_VOICES = DEV_VOICES + [("flite", "awb"), ("espeak-ng", "en-us")]
# Both synthesizers, each with voices of its own: a synthesizer says a name by its own
# letter-to-sound rules, so pronunciations from one look better than they are on its voices.
BOTH_VOICES = [("flite", "slt"), ("flite", "awb"), ("flite", "kal16"),
               ("espeak-ng", "en-us"), ("espeak-ng", "en-us+m3"), ("espeak-ng", "en-us+f2")]

# Phrases whose names the models lack; the names are the user's words. The weight is chosen on
# the first set, and reported on the second, whose names and phrases it never saw.
DEV_PHRASES = [
    "Send the Larchmere invoice today",
    "Ask Okonkwo about the Kubernetes upgrade",
    "Book a table at Pemberley on Friday",
    "Move the Postgres backup to Tavistock",
    "Email Anneliese the Grafana dashboard",
    "Renew the Zendesk and Figma licenses",
    "Call Oluwaseun about the Wexford lease",
    "Review the Terraform plan with Anjali",
]
HELD_OUT_PHRASES = [
    "Pay the Airtable and Calendly invoices",
    "Schedule lunch with Oyelaran at Ravensworth",
    "Open a Jira ticket for the Vercel deploy",
    "Text Saoirse about the Duolingo streak",
    "Drop the keys at Quarrington Lane",
    "Send the HubSpot report to Brennagh",
    "Update QuickBooks before the Asana review",
    "Remind Thandiwe about the Kestrelwood contract",
]
# The user's words file for those phrases, as a user would write it.
USER_WORDS = """# people
Okonkwo
Anneliese
Oluwaseun
Anjali
Oyelaran
Saoirse = seer sha
Brennagh
Thandiwe
# places
Larchmere
Pemberley
Tavistock
Wexford
Ravensworth
Quarrington Lane
Kestrelwood
# tools
Kubernetes
Postgres
Grafana
Zendesk
Figma
Terraform
Airtable
Calendly
Jira
Vercel
Duolingo
HubSpot
QuickBooks
Asana
"""


# A set of names kept apart from all of the above and from every change to how words are said:
# accents, typographic apostrophes, letters with digits, and names the lexicon has and lacks,
# as (typed, said) pairs, the said form being what the synthesizers are given.
OWN_PHRASES = [
    ("Send Zoë the Halvorsen contract", "Send Zoe the Halvorsen contract"),
    ("Ask O’Driscoll about the Tanglewood lease", "Ask O'Driscoll about the Tanglewood lease"),
    ("Book the B2B demo with Nakamura", "Book the B two B demo with Nakamura"),
    ("Review the H2 roadmap with Björn", "Review the H two roadmap with Bjorn"),
    ("Email José Núñez the Fairhaven quote", "Email Jose Nunez the Fairhaven quote"),
    ("Pay the Bellweather invoice on Monday", "Pay the Bellweather invoice on Monday"),
    ("Meet Ngozi at Castlebrook station", "Meet Ngozi at Castlebrook station"),
    ("Order toner for the Cartwright office", "Order toner for the Cartwright office"),
    ("Text Priyanka about the Marlowe party", "Text Priyanka about the Marlowe party"),
    ("Call Dmitri at Holloway Motors", "Call Dmitri at Holloway Motors"),
    ("Cancel the Wirecutter subscription", "Cancel the Wirecutter subscription"),
    ("Thank Siobhan for the Brightwater intro", "Thank Siobhan for the Brightwater intro"),
]
OWN_WORDS = """\ufeff# saved with a byte-order mark and CRLF line ends, as some editors do\r
Zoë\r
Halvorsen\r
O’Driscoll\r
Tanglewood\r
B2B\r
Nakamura\r
H2\r
Björn\r
José\u00a0Núñez\r
Fairhaven\r
Bellweather\r
Ngozi\r
Castlebrook\r
Cartwright\r
Priyanka\r
Marlowe\r
Dmitri\r
Holloway Motors\r
Wirecutter\r
Siobhan\r
Brightwater\r
"""


def user_words(text=USER_WORDS):
    """The written forms the file gives, longest first."""
    words = []
    for line in text.replace("\ufeff", "").replace("\u00a0", " ").splitlines():
        line = line.split("#")[0].split("=")[0].strip()
        if line:
            words.append(line)
    return sorted(words, key=len, reverse=True)


def unrelated_entries(count=200, seed=7):
    """Made-up names of people, firms and products, none of them said in any recording."""
    rng = random.Random(seed)
    onsets = ["br", "k", "t", "v", "m", "d", "gr", "l", "s", "th", "z", "p", "r", "n", "fl"]
    vowels = ["a", "e", "i", "o", "u", "ai", "ea", "ou"]
    codas = ["n", "r", "l", "nd", "sk", "th", "x", "m", "ck", ""]
    kinds = ["", "", "", " Labs", " Systems", " Bakery", " Street", " Cloud"]
    entries = set()
    while len(entries) < count:
        word = "".join(rng.choice(onsets) + rng.choice(vowels) + rng.choice(codas)
                       for _ in range(rng.choice([2, 3])))
        entries.add(word.capitalize() + rng.choice(kinds))
    return sorted(entries)


def say(engine, voice, text, raw):
    wav = raw + ".wav"
    if engine == "flite":
        run(["flite", "-voice", voice, "-t", text, "-o", wav])
    else:
        run(["espeak-ng", "-v", voice, "-w", wav, text])
    run(["sox", wav, "-t", "raw", *RATE, raw, "norm", "-6", "pad", "0.3", "0.3"])
    os.remove(wav)


def record(folder, phrases, voices, tag):
    """{path: (voice, phrase)} for every phrase said by every voice; a phrase may be a (typed,
    said) pair."""
    recordings = {}
    for index, phrase in enumerate(phrases):
        typed, said = phrase if isinstance(phrase, tuple) else (phrase, phrase)
        for engine, voice in voices:
            path = os.path.join(folder, f"{tag}{index}-{voice.replace('+', '-')}.raw")
            if not os.path.exists(path):
                say(engine, voice, said, path)
            recordings[path] = (voice, typed)
    return recordings


def decode(arguments, files, jobs, bin_folder=BIN):
    shares = [files[i::jobs] for i in range(jobs)]
    procs = [subprocess.Popen([os.path.join(bin_folder, "room_decode"), "--as-typed", *arguments,
                               *share], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True) for share in shares if share]
    heard = {}
    for proc in procs:
        output, _ = proc.communicate()
        heard.update(dict((line.split("\t") + [""])[:2] for line in output.splitlines()))
    return heard


def names_right(recordings, heard, text=USER_WORDS, misses=None):
    """(right, said) of the user's words, by voice: a word is right when the transcript holds
    it exactly as the file spells it, for each time it is said. `misses`, when given, gets
    (voice, phrase, transcript) for each phrase with a word missed."""
    counts = {}
    for path, (voice, phrase) in recordings.items():
        right, said = counts.get(voice, (0, 0))
        text_heard, written = heard.get(path, ""), phrase
        text_left = text_heard
        missed = False
        for word in user_words(text):
            while word in written:
                said += 1
                written = written.replace(word, "", 1)
                if word in text_left:
                    right += 1
                    text_left = text_left.replace(word, "", 1)
                else:
                    missed = True
        counts[voice] = (right, said)
        if missed and misses is not None:
            misses.append((voice, phrase, text_heard))
    return counts


def errors(recordings, heard):
    """Word errors by voice, in the helper's written forms."""
    counts = {}
    for path, (voice, phrase) in recordings.items():
        wrong, total = word_errors(phrase, heard.get(path, ""))
        w, t = counts.get(voice, (0, 0))
        counts[voice] = (w + wrong, t + total)
    return counts


def intruders(heard, entries):
    """How many words of `entries` the transcripts hold: each one a word never said."""
    own = {word for entry in entries for word in entry.split()
           if word not in ("Labs", "Systems", "Bakery", "Street", "Cloud")}
    return sum(1 for text in heard.values() for word in text.split() if word in own)


def table(title, header, rows):
    print(f"\n{title}\n")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")


def by_voice(results, voices, show):
    """Rows by voice, then all voices, from {label: {voice: (a, b)}}."""
    rows = []
    for voice in [v for _, v in voices] + ["all"]:
        row = [voice]
        for counts in results.values():
            if voice == "all":
                a, b = (sum(x[0] for x in counts.values()), sum(x[1] for x in counts.values()))
            else:
                a, b = counts.get(voice, (0, 0))
            row.append(show(a, b))
        rows.append(row)
    return rows


def first_words(rounds, configs):
    """Median start to "listening" and speech onset to the first words through a private audio
    server, in ms, for each of `configs` ({name: (config folder, cache folder, first launch)}),
    taken in turns: the helper is started, "listening" waited for, and "go forward ten meters"
    said 0.3 s later, as a user presses and speaks. A first launch finds its cache folder
    empty; a later one finds what the launch before it kept."""
    server = AudioServer(pipe=True)
    microphone = PipeMicrophone(server)
    with open(GO_FORWARD, "rb") as raw:
        speech = raw.read()
    onset = onset_of(speech)
    times = {name: [] for name in configs}
    ready = {name: [] for name in configs}
    try:
        for _ in range(rounds):
            for name, (folder, cache, first) in configs.items():
                if first:
                    shutil.rmtree(cache, ignore_errors=True)
                started = time.monotonic()
                host = start_helper(BIN, server, {"XDG_CONFIG_HOME": folder,
                                                  "XDG_CACHE_HOME": cache})
                ready[name].append(
                    host.wait_for_line(lambda l: l["status"] == "listening", 30) - started)
                time.sleep(0.3)
                spoken = microphone.say(speech) + onset
                times[name].append(host.wait_for_line(shows_words, 30) - spoken)
                time.sleep(len(speech) / BYTES_PER_SECOND)
                end_helper(host)
    finally:
        microphone.close()
        server.stop()
    return ({name: statistics.median(values) * 1000 for name, values in ready.items()},
            {name: statistics.median(values) * 1000 for name, values in times.items()})


def load_instructions(folder, files):
    """Instructions a model load takes (valgrind's count, the same from run to run), for each
    words file, with the cache folder empty and then with what that load kept."""
    counts = {}
    for name, path in files.items():
        cache = os.path.join(folder, f"instructions-cache-{len(counts)}")
        shutil.rmtree(cache, ignore_errors=True)
        launches = [("", [])] if path is None else [
            (", first launch", ["--words", path, "--words-cache", cache]),
            (", later launch", ["--words", path, "--words-cache", cache])]
        for label, arguments in launches:
            out = os.path.join(folder, "callgrind.out")
            subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                            os.path.join(BIN, "room_decode"), *arguments],
                           capture_output=True, check=True)
            totals = subprocess.run(["callgrind_annotate", out], capture_output=True,
                                    text=True).stdout
            counts[name + label] = int(re.search(r"([0-9,]+) \(100.0%\)\s+PROGRAM TOTALS",
                                                 totals)[1].replace(",", ""))
    return counts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--weights", default="0.005,0.02,0.05,0.1")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--load-rounds", type=int, default=7)
    parser.add_argument("--plain", type=int, default=16, help="plain task phrases to decode")
    parser.add_argument("--speed-only", action="store_true", help="only the load and first words")
    parser.add_argument("--own-only", action="store_true",
                        help="only the set of names kept apart, by voice of both synthesizers")
    parser.add_argument("--other-bin", help="a second build's bin folder, decoded beside this one")
    options = parser.parse_args()
    folder = os.environ.get("USER_WORDS_CACHE") or tempfile.mkdtemp(prefix="quillmate-words-")
    os.makedirs(folder, exist_ok=True)

    words_file = os.path.join(folder, "words.txt")
    unrelated_file = os.path.join(folder, "unrelated.txt")
    with open(words_file, "w") as out:
        out.write(USER_WORDS)
    with open(unrelated_file, "w") as out:
        out.write("\n".join(unrelated_entries()) + "\n")

    if options.own_only:
        own_names(options, folder)
        return
    if not options.speed_only:
        accuracy(options, folder, words_file, unrelated_file)
        own_names(options, folder)
    if options.load_rounds:
        speed(options, folder, unrelated_file)


def accuracy(options, folder, words_file, unrelated_file):
    dev = record(folder, DEV_PHRASES, DEV_VOICES, "dev")
    held = record(folder, HELD_OUT_PHRASES, HELD_OUT_VOICES, "held")
    noises = make_noises(folder)
    fan = {}
    for path, value in held.items():
        noisy = path.replace(".raw", "-fan.raw")
        if not os.path.exists(noisy):
            clean = path + ".clean.wav"
            run(["sox", "-t", "raw", *RATE, path, clean])
            through_room(clean, "fan -20 dB", noises, noisy, hash(noisy) & 0xffff)
            os.remove(clean)
        fan[noisy] = value
    with open(os.path.join(HERE, "task_phrases.txt")) as source:
        plain_phrases = [line.strip() for line in source if line.strip()][:options.plain]
    plain = record(folder, plain_phrases, HELD_OUT_VOICES, "plain")

    weights = options.weights.split(",")
    print(f"User's words: {len(DEV_PHRASES)} development and {len(HELD_OUT_PHRASES)} held-out "
          f"phrases, {len(plain_phrases)} plain task phrases; quiet unless named")

    def right(a, b):
        return f"{a}/{b}"

    def rate(a, b):
        return f"{100 * a / max(b, 1):.1f} %"

    files = sorted(dev)
    results = {"no file": names_right(dev, decode([], files, options.jobs))}
    plain_results = {}
    for weight in weights:
        arguments = ["--words", words_file, "--word-weight", weight]
        results[f"weight {weight}"] = names_right(dev, decode(arguments, files, options.jobs))
    table("Development set: the user's words written as the file spells them",
          ["voice", *results], by_voice(results, DEV_VOICES, right))

    chosen = os.environ.get("USER_WORDS_WEIGHT")
    held_results, fan_results = {}, {}
    for label, arguments in [("no file", []), ("with the file", ["--words", words_file] + (
            ["--word-weight", chosen] if chosen else []))]:
        held_results[label] = names_right(held, decode(arguments, sorted(held), options.jobs))
        fan_results[label] = names_right(fan, decode(arguments, sorted(fan), options.jobs))
    table("Held-out set, quiet", ["voice", *held_results],
          by_voice(held_results, HELD_OUT_VOICES, right))
    table("Held-out set, fan -20 dB", ["voice", *fan_results],
          by_voice(fan_results, HELD_OUT_VOICES, right))

    plain_results["no file"] = errors(plain, decode([], sorted(plain), options.jobs))
    unrelated = unrelated_entries()
    written = {}
    for weight in weights:
        arguments = ["--words", unrelated_file, "--word-weight", weight]
        heard = decode(arguments, sorted(plain), options.jobs)
        plain_results[f"200 unrelated, weight {weight}"] = errors(plain, heard)
        written[weight] = intruders(heard, unrelated)
    table("Plain task phrases: word errors", ["voice", *plain_results],
          by_voice(plain_results, HELD_OUT_VOICES, rate))
    print("\nWords of the 200 unrelated entries written in the plain phrases: " + ", ".join(
        f"{count} at weight {weight}" for weight, count in written.items()))



def own_names(options, folder):
    """The names kept apart, by voice of both synthesizers, with this build's pronunciations and,
    with --other-bin, another build's."""
    own_file = os.path.join(folder, "own-words.txt")
    with open(own_file, "w", encoding="utf-8", newline="") as out:
        out.write(OWN_WORDS)
    recordings = record(folder, OWN_PHRASES, BOTH_VOICES, "own")
    files = sorted(recordings)
    builds = {"this build": BIN}
    if options.other_bin:
        builds["other build"] = options.other_bin
    results = {"no file": names_right(recordings, decode([], files, options.jobs), OWN_WORDS)}
    misses = {}
    # The other build may not read a file as people save it; it gets one it can read, so that
    # the two differ only in how they say the words, and its ’ is not held against it.
    plain_file = os.path.join(folder, "own-words-plain.txt")
    plain_text = OWN_WORDS.replace("\ufeff", "").replace("\r", "").replace("\u00a0", " ")
    with open(plain_file, "w", encoding="utf-8") as out:
        out.write(plain_text.replace("’", "'"))
    for label, bin_folder in builds.items():
        misses[label] = []
        words = own_file if bin_folder == BIN else plain_file
        heard = decode(["--words", words], files, options.jobs, bin_folder)
        if bin_folder != BIN:
            heard = {path: text.replace("'", "’") for path, text in heard.items()}
        results[f"file, {label}"] = names_right(recordings, heard, OWN_WORDS, misses[label])

    def right(a, b):
        return f"{a}/{b} ({100 * a / max(b, 1):.0f} %)"

    table(f"Names kept apart ({len(OWN_PHRASES)} phrases, a words file saved with a byte-order "
          "mark and CRLF): written as the file spells them",
          ["voice", *results], by_voice(results, BOTH_VOICES, right))
    for label, missed in misses.items():
        print(f"\nMissed with {label}:")
        for voice, phrase, heard in sorted(missed):
            print(f"- {voice}: \"{phrase}\" came out \"{heard}\"")


def speed(options, folder, unrelated_file):
    """Model load and first words with no file, 200 entries and 2,000, at a first launch and a
    later one."""
    big_file = os.path.join(folder, "unrelated-2000.txt")
    with open(big_file, "w") as out:
        out.write("\n".join(unrelated_entries(2000)) + "\n")
    files = {"no file": None, "200 entries": unrelated_file, "2,000 entries": big_file}
    counts = load_instructions(folder, files)
    base = counts["no file"]
    table("Model load, instructions (valgrind)", ["file", "instructions", "ratio"],
          [[name, f"{count:,}", f"{count / base:.3f}"] for name, count in counts.items()])
    configs = {}
    for name, path in files.items():
        config = os.path.join(folder, "config-" + name.split()[0].replace(",", ""))
        os.makedirs(os.path.join(config, "quillmate-dictate"), exist_ok=True)
        words = os.path.join(config, "quillmate-dictate", "words.txt")
        if path:
            shutil.copyfile(path, words)
        elif os.path.exists(words):
            os.remove(words)
        cache = config + "-cache"
        if path is None:
            configs[name] = (config, cache, False)
        else:
            configs[name + ", first launch"] = (config, cache, True)
            configs[name + ", later launch"] = (config, cache + "-later", False)
            # What a launch before would have kept: room_decode keeps it as the helper does.
            subprocess.run([os.path.join(BIN, "room_decode"), "--words", words, "--words-cache",
                            os.path.join(cache + "-later", "quillmate-dictate")],
                           capture_output=True, check=True)
    ready, first = first_words(options.load_rounds, configs)
    table(f"The helper through the audio server, median of {options.load_rounds}",
          ["file", "start to listening, ms", "ratio", "speech to first words, ms", "ratio"],
          [[name, f"{ready[name]:.0f}", f"{ready[name] / ready['no file']:.3f}",
            f"{first[name]:.0f}", f"{first[name] / first['no file']:.3f}"] for name in first])


if __name__ == "__main__":
    main()
