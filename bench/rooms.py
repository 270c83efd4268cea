#!/usr/bin/env python3
"""Word errors of task phrases heard through rooms and microphones, by room and voice, before
and after the recognizer's handling of rooms (and the peer, pocketsphinx_continuous, with --peer).

  bench/rooms.py [--phrases FILE] [--voices I,...] [--rooms NAME,...] [--limit N]
                 [--trial LABEL=ARGS ...] [--peer] [--jobs N] [--microphones | --silent]

Every recording is made here: the phrases said by Debian's synthetic voices (flite, espeak-ng),
then put through rooms made with sox, each heard alone for 0.8 s before the phrase and 0.4 s
after it, as a microphone hears it. Each recording is decoded by build/bin/room_decode through
the recognizer's live path; a trial is a label and room_decode's arguments ("s15=--suppress 15").
By default: "before", the channel estimate as the decoder library moves it, with no clean-up;
"now", the recognizer as it ships; and "now" with the suppressor in front. With --microphones,
users who switch microphones instead, with the last --trial's arguments if any; with --silent,
users who press the button and say nothing while two others talk, likewise. The development
set (bench/task_dev_set.txt, the default) is where the settings were chosen;
bench/task_phrases.txt, never used to choose anything, shows whether the choice holds.
"""

import argparse
import collections
import concurrent.futures
import os
import random
import shlex
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "process"))
from compare import BIN  # noqa: E402
from report import word_errors  # noqa: E402
from sounds import rms, run  # noqa: E402

VOICES = [("flite", "slt"), ("flite", "rms"), ("flite", "kal16"), ("espeak-ng", "en-us"),
          ("flite", "awb")]
RATE = ["-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer"]

# Other people talking in the room: sentences that are not tasks, said by voices other than the
# speaker's.
BABBLE = [
    ("flite", "awb", "so we drove up along the coast and stopped for lunch at that little place "
     "near the harbour where they had the fish soup, and then it started raining again"),
    ("espeak-ng", "en-us+f3", "honestly I think the second half of the season was much better "
     "than the first, the new coach changed everything about the way they played"),
    ("flite", "kal16", "my sister is moving to a new apartment next month and she still has not "
     "decided what to do with the old piano that nobody plays any more"),
    ("espeak-ng", "en-gb", "the garden looks lovely this year, the roses came back after the "
     "winter and the tomatoes are almost ready to pick"),
]

# A television or radio across the room: one announcer, with music under them.
TV = ("espeak-ng", "en-gb-x-rp", "good evening, here is the news. heavy rain is expected across the "
      "north tonight, with flooding on several roads, while in the south it will stay dry and "
      "mild until the weekend. in sport, the home side won their third match in a row")

# Each room: how the clean speech (peak at -6 dBFS) becomes what the microphone hears. "noise"
# names a noise made once per run and its level below the speech; "effects" are sox effects on
# the speech before the noise is added, and "after" on the mixture.
ROOMS = {
    "quiet": {"noise": ("floor", 45)},
    "fan -20 dB": {"noise": ("fan", 20)},
    "fan -10 dB": {"noise": ("fan", 10)},
    "kitchen -15 dB": {"noise": ("kitchen", 15)},
    "voices -10 dB": {"noise": ("babble", 10)},
    "voices -15 dB": {"noise": ("babble", 15)},
    "TV -10 dB": {"noise": ("tv", 10)},
    "echo": {"effects": ["reverb", "60", "50", "70", "100", "20"], "noise": ("floor", 45)},
    "laptop across the desk": {
        "effects": ["reverb", "40", "50", "90", "100", "30", "highpass", "250",
                    "lowpass", "6000"],
        "noise": ("fan", 18), "after": ["gain", "-14"]},
    "headset (phone band)": {
        "effects": ["highpass", "300", "lowpass", "3400"], "noise": ("floor", 40)},
}


def say(engine, voice, text, wav):
    if engine == "flite":
        run(["flite", "-voice", voice, "-t", text, "-o", wav + ".tts.wav"])
    else:
        run(["espeak-ng", "-v", voice, "-w", wav + ".tts.wav", text])
    run(["sox", wav + ".tts.wav", *RATE, wav, "norm", "-6"])
    os.remove(wav + ".tts.wav")


def make_noises(folder, seconds=40):
    names = ("floor", "fan", "kitchen", "babble", "tv")
    if all(os.path.exists(os.path.join(folder, n + ".wav")) for n in names):
        return {n: (os.path.join(folder, n + ".wav"), rms(os.path.join(folder, n + ".wav")))
                for n in names}
    return make_new_noises(folder, seconds)


def make_new_noises(folder, seconds):
    """The noises, each `seconds` long: a microphone's floor, a fan (pink noise darkened, with
    its motor's hum), a kitchen (a running tap and an extractor) and people talking."""
    noises = {}
    floor = os.path.join(folder, "floor.wav")
    run(["sox", "-n", *RATE, floor, "synth", str(seconds), "whitenoise", "vol", "0.3"])
    fan = os.path.join(folder, "fan.wav")
    run(["sox", "-m", "-v", "1", "|sox -n -r 16000 -c 1 -p synth %d pinknoise lowpass 2500"
         % seconds, "-v", "0.15", "|sox -n -r 16000 -c 1 -p synth %d sine 120" % seconds,
         *RATE, fan])
    kitchen = os.path.join(folder, "kitchen.wav")
    run(["sox", "-m", "|sox -n -r 16000 -c 1 -p synth %d whitenoise bandpass 3000 2500 "
         "tremolo 3 20" % seconds, "|sox -n -r 16000 -c 1 -p synth %d brownnoise lowpass 800"
         % seconds, *RATE, kitchen])
    parts = []
    for index, (engine, voice, text) in enumerate(BABBLE):
        part = os.path.join(folder, f"babble{index}.wav")
        say(engine, voice, text, part)
        parts.append(part)
    # Two talkers at once, each talker's turns back to back.
    first = os.path.join(folder, "babble-a.wav")
    second = os.path.join(folder, "babble-b.wav")
    run(["sox", parts[0], parts[1], parts[0], parts[1], first])
    run(["sox", parts[2], parts[3], parts[2], parts[3], second])
    babble = os.path.join(folder, "babble.wav")
    run(["sox", "-m", first, second, *RATE, babble, "trim", "0", str(seconds)])
    # The announcer said over and over, with chords 12 dB under the voice.
    announcer = os.path.join(folder, "announcer.wav")
    say(*TV, announcer)
    voice = os.path.join(folder, "tv-voice.wav")
    run(["sox", announcer, announcer, announcer, announcer, voice, "trim", "0", str(seconds)])
    music = os.path.join(folder, "tv-music.wav")
    run(["sox", "-n", *RATE, music, "synth", str(seconds), "pluck", "C3", "pluck", "E3", "pluck",
         "G3", "tremolo", "2", "40", "norm", "-18"])
    tv = os.path.join(folder, "tv.wav")
    run(["sox", "-m", voice, music, *RATE, tv, "trim", "0", str(seconds)])
    noises["floor"], noises["fan"], noises["kitchen"], noises["babble"], noises["tv"] = (
        floor, fan, kitchen, babble, tv)
    return {name: (path, rms(path)) for name, path in noises.items()}


def recording(folder, name, room):
    """Where a phrase's recording through `room` is kept: named by what the room does, so that a
    kept ROOMS_CACHE never gives a recording of a room since changed, or of another room that
    took its place in the list."""
    spec = zlib.crc32(repr(sorted(ROOMS[room].items())).encode())
    return os.path.join(folder, f"{name}-{spec:08x}.raw")


def through_room(clean, room, noises, out, seed, silent=False):
    """`clean` as heard in `room`, written to `out` as raw samples; `silent`: the room alone, for
    as long and as loud as it would be around `clean`, as when the user says nothing."""
    spec = ROOMS[room]
    shaped = out + ".speech.wav"
    run(["sox", clean, *RATE, shaped, *spec.get("effects", []), "pad", "0.8", "0.4",
         *(["vol", "0"] if silent else [])])
    name, below = spec["noise"]
    path, level = noises[name]
    duration = float(subprocess.run(["soxi", "-D", shaped], capture_output=True,
                                    text=True).stdout)
    # Noise level set against the clean speech's, so that the room adds no speech level of its own.
    scale = rms(clean) / level * 10 ** (-below / 20)
    start = random.Random(seed).uniform(0, 40 - duration - 0.1)
    noise = out + ".noise.wav"
    run(["sox", path, noise, "trim", f"{start:.3f}", f"{duration:.3f}"])
    run(["sox", "-m", "-v", "1", shaped, "-v", f"{scale:.6f}", noise, "-t", "raw", *RATE, out,
         *spec.get("after", [])])
    for temporary in (shaped, noise):
        os.remove(temporary)


def decode(arguments, files, jobs):
    """room_decode's transcripts of `files`, split over `jobs` processes."""
    shares = [files[i::jobs] for i in range(jobs)]

    def one(share):
        output = subprocess.run([os.path.join(BIN, "room_decode"), *arguments, *share],
                                check=True, capture_output=True, text=True).stdout
        return dict((line.split("\t") + [""])[:2] for line in output.splitlines())

    heard = {}
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for part in pool.map(one, [s for s in shares if s]):
            heard.update(part)
    return heard


def peer(files, jobs):
    """pocketsphinx_continuous's words for each file, with Debian's model as it ships."""
    def one(path):
        result = subprocess.run(["pocketsphinx_continuous", "-infile", path, "-logfn",
                                 "/dev/null"], capture_output=True, text=True)
        return path, " ".join(result.stdout.split())

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        return dict(pool.map(one, files))


def microphones(phrases, voices, folder, noises, jobs, arguments):
    """A user per voice dictates the first half of the phrases on a laptop's full-band
    microphone, then the rest on a phone-band headset, one dictation a process: word errors on
    each microphone's phrases when nothing is kept, when one estimate is kept for the model
    whatever the microphone, and when each microphone keeps its own."""
    half = len(phrases) // 2
    rooms = {"laptop": "quiet", "headset": "headset (phone band)"}
    users = []
    for vi, (engine, voice) in enumerate(voices):
        sequence = []
        for pi, phrase in enumerate(phrases):
            microphone = "laptop" if pi < half else "headset"
            room = rooms[microphone]
            name = f"{voice}-{zlib.crc32(phrase.encode()):08x}"
            clean = os.path.join(folder, name + ".wav")
            if not os.path.exists(clean):
                say(engine, voice, phrase, clean)
            ri = list(ROOMS).index(room)
            out = recording(folder, name, room)
            if not os.path.exists(out):
                through_room(clean, room, noises, out, seed=1000 * vi + 10 * pi + ri)
            sequence.append((microphone, out, phrase))
        users.append((f"{engine} {voice}", sequence))
    ways = {"nothing kept": None, "one estimate for the model": "same",
            "one estimate per microphone": "own"}
    errors = collections.defaultdict(lambda: [0, 0])

    def run(user, way):
        name, sequence = user
        command = [os.path.join(BIN, "room_decode"), *arguments]
        state = tempfile.mkdtemp(prefix="quillmate-microphones-")
        if ways[way]:
            command += ["--state", state]
        for microphone, out, _ in sequence:
            device = microphone if ways[way] == "own" else "microphone"
            command += ["--device", device, out]
        output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
        subprocess.run(["rm", "-rf", state], check=True)
        heard = dict((line.split("\t") + [""])[:2] for line in output.splitlines())
        return name, way, [(m, phrase, heard[out]) for m, out, phrase in sequence]

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for name, way, results in pool.map(lambda a: run(*a),
                                           [(u, w) for u in users for w in ways]):
            for microphone, phrase, words in results:
                wrong, total = word_errors(phrase, words)
                for key in ((way, microphone, name), (way, microphone, "all")):
                    errors[key][0] += wrong
                    errors[key][1] += total
    print(f"Word errors of users who switch microphones: {half} phrases of "
          f"{len(phrases)} on a laptop's microphone (quiet, full band), then the rest on a "
          "phone-band headset, one dictation a process\n")
    names = [f"{e} {v}" for e, v in voices] + ["all"]
    print("| kept | microphone | " + " | ".join(names) + " |")
    print("|---" * (len(names) + 2) + "|")
    for way in ways:
        for microphone in rooms:
            cells = [f"{100 * errors[(way, microphone, n)][0] / max(errors[(way, microphone, n)][1], 1):.1f} %"
                     for n in names]
            print(f"| {way} | {microphone} | " + " | ".join(cells) + " |")


def silent_room(phrases, phrases_file, voices, folder, noises, jobs, arguments, with_peer):
    """A user per voice in a room where two others talk 10 dB below them: each of their
    dictations is followed by a session in which they press the button and say nothing, one
    process for all, each microphone's state carried as the helper carries it. How many of the
    silent sessions wrote words, and how many; and the word errors of the user's own."""
    room = "voices -10 dB"
    rows = []
    for vi, (engine, voice) in enumerate(voices):
        sequence = []
        for pi, phrase in enumerate(phrases):
            name = f"{voice}-{zlib.crc32(phrase.encode()):08x}"
            clean = os.path.join(folder, name + ".wav")
            if not os.path.exists(clean):
                say(engine, voice, phrase, clean)
            spoken = recording(folder, name, room)
            if not os.path.exists(spoken):
                through_room(clean, room, noises, spoken, seed=1000 * vi + 10 * pi +
                             list(ROOMS).index(room))
            silent = recording(folder, name + "-silent", room)
            if not os.path.exists(silent):
                through_room(clean, room, noises, silent, seed=500000 + 1000 * vi + pi,
                             silent=True)
            sequence.append((spoken, phrase, silent))
        rows.append((f"{engine} {voice}", sequence))

    def one(row):
        name, sequence = row
        state = tempfile.mkdtemp(prefix="quillmate-silent-")
        command = [os.path.join(BIN, "room_decode"), *arguments, "--state", state, "--device",
                   "microphone"]
        for spoken, _, silent in sequence:
            command += [spoken, silent]
        output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
        subprocess.run(["rm", "-rf", state], check=True)
        return name, dict((line.split("\t") + [""])[:2] for line in output.splitlines())

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        heard = dict(pool.map(one, rows))
    peers = peer([s for _, sequence in rows for _, _, s in sequence], jobs) if with_peer else {}
    print(f"The user says nothing while two others talk 10 dB below them: {len(phrases)} "
          f"sessions a voice, each after a dictation of theirs in that room "
          f"({os.path.basename(phrases_file)})\n")
    print("| voice | silent sessions that wrote words | words written | the user's own dictations, "
          "word errors |" + (" peer: sessions that wrote words | peer: words |" if peers else ""))
    print("|---|---|---|---|" + ("---|---|" if peers else ""))
    totals = [0, 0, 0, 0, 0, 0, 0]
    for name, sequence in rows + [("all", [x for _, seq in rows for x in seq])]:
        if name == "all":
            wrote, words, wrong, total, peer_wrote, peer_words, sessions = totals
        else:
            texts = heard[name]
            sessions = len(sequence)
            wrote = sum(1 for _, _, s in sequence if texts[s].split())
            words = sum(len(texts[s].split()) for _, _, s in sequence)
            wrong = total = 0
            for spoken, phrase, _ in sequence:
                w, t = word_errors(phrase, texts[spoken])
                wrong, total = wrong + w, total + t
            peer_wrote = sum(1 for _, _, s in sequence if peers.get(s, "").split())
            peer_words = sum(len(peers.get(s, "").split()) for _, _, s in sequence)
            for at, value in enumerate((wrote, words, wrong, total, peer_wrote, peer_words,
                                        sessions)):
                totals[at] += value
        cells = [f"{wrote}/{sessions}", str(words), f"{100 * wrong / max(total, 1):.1f} %"]
        if peers:
            cells += [f"{peer_wrote}/{sessions}", str(peer_words)]
        print(f"| {name} | " + " | ".join(cells) + " |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--phrases", default=os.path.join(HERE, "task_dev_set.txt"))
    parser.add_argument("--voices", default="0,1,2,3",
                        help="indices into " + ", ".join(f"{e} {v}" for e, v in VOICES))
    parser.add_argument("--rooms", default=",".join(ROOMS))
    parser.add_argument("--limit", type=int, default=0, help="the first N phrases only")
    parser.add_argument("--trial", action="append", default=[], metavar="LABEL=ARGS")
    parser.add_argument("--peer", action="store_true")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--microphones", action="store_true",
                        help="users who switch microphones, instead of the rooms")
    parser.add_argument("--silent", action="store_true",
                        help="users who say nothing while others talk, instead of the rooms")
    args = parser.parse_args()
    trials = [t.split("=", 1) for t in args.trial] or [
        ["before", "--no-cleanup --no-follow --weigh 500 --no-borrow"], ["now", ""],
        ["now, suppressor -15 dB", "--suppress 15"]]
    with open(args.phrases) as listed:
        phrases = [line.strip() for line in listed if line.strip()]
    if args.limit:
        phrases = phrases[:args.limit]
    voices = [VOICES[int(i)] for i in args.voices.split(",")]
    rooms = args.rooms.split(",")
    # ROOMS_CACHE keeps the recordings from one run to the next, for trials on the same ones.
    cache = os.environ.get("ROOMS_CACHE")
    folder = cache or tempfile.mkdtemp(prefix="quillmate-rooms-")
    os.makedirs(folder, exist_ok=True)
    noises = make_noises(folder)
    if args.silent:
        arguments = shlex.split(trials[-1][1]) if args.trial else []
        silent_room(phrases, args.phrases, voices, folder, noises, args.jobs, arguments,
                    args.peer)
        if not cache:
            subprocess.run(["rm", "-rf", folder], check=True)
        return
    if args.microphones:
        arguments = shlex.split(trials[-1][1]) if args.trial else []
        microphones(phrases, voices, folder, noises, args.jobs, arguments)
        if not cache:
            subprocess.run(["rm", "-rf", folder], check=True)
        return
    recordings = {}  # path -> (room, voice, phrase)
    for vi, (engine, voice) in enumerate(voices):
        for pi, phrase in enumerate(phrases):
            name = f"{voice}-{zlib.crc32(phrase.encode()):08x}"
            clean = os.path.join(folder, name + ".wav")
            if not os.path.exists(clean):
                say(engine, voice, phrase, clean)
            for room in rooms:
                ri = list(ROOMS).index(room)
                out = recording(folder, name, room)
                if not os.path.exists(out):
                    through_room(clean, room, noises, out, seed=1000 * vi + 10 * pi + ri)
                recordings[out] = (room, f"{engine} {voice}", phrase)
    files = sorted(recordings)
    results = {}
    for label, arguments in trials:
        results[label] = decode(shlex.split(arguments), files, args.jobs)
    if args.peer:
        results["peer"] = peer(files, args.jobs)
    labels = list(results)
    names = [f"{e} {v}" for e, v in voices]
    print(f"Word errors on {len(phrases)} phrases of {os.path.basename(args.phrases)}, "
          f"{len(voices)} voices, scored in written forms\n")
    print("| room | " + " | ".join(labels) + " |")
    print("|---" * (len(labels) + 1) + "|")
    totals = collections.defaultdict(lambda: [0, 0])
    for room in rooms + ["noisy rooms", "all"]:
        cells = []
        for label in labels:
            wrong = total = 0
            for path in files:
                heard_room = recordings[path][0]
                if room == "all" or heard_room == room or (
                        room == "noisy rooms" and heard_room != "quiet"):
                    w, t = word_errors(recordings[path][2], results[label][path])
                    wrong, total = wrong + w, total + t
            cells.append(f"{100 * wrong / max(total, 1):.1f} %")
        print(f"| {room} | " + " | ".join(cells) + " |")
    print("\nBy voice, over all rooms:\n")
    print("| voice | " + " | ".join(labels) + " |")
    print("|---" * (len(labels) + 1) + "|")
    for name in names:
        cells = []
        for label in labels:
            for path in files:
                if recordings[path][1] == name:
                    w, t = word_errors(recordings[path][2], results[label][path])
                    totals[(name, label)][0] += w
                    totals[(name, label)][1] += t
            wrong, total = totals[(name, label)]
            cells.append(f"{100 * wrong / max(total, 1):.1f} %")
        print(f"| {name} | " + " | ".join(cells) + " |")
    if os.environ.get("ROOMS_SHOW"):
        for path in files:
            print(recordings[path], " || ".join(results[l][path] for l in labels))
    if not cache:
        subprocess.run(["rm", "-rf", folder], check=True)


if __name__ == "__main__":
    main()
