#!/usr/bin/env python3
"""Trial: does a mean transform (MLLR) learned from a user's first dictations help the next ones,
on the live path? Each user, a voice in a room, dictates --first phrases and then --next ones
through room_decode with the state carried; a transform is estimated from the first ones with
what was heard in them as the transcripts (sphinxtrain's bw and mllr_solve, which the bench does
not install: apt-get install sphinxtrain), and the next ones are decoded with it and without.

  bench/adapt_trial.py [--phrases FILE] [--voices I,...] [--rooms NAME,...] [--first N]
                       [--next N] [--jobs N] [--helper STRENGTH,... [--peer]]

With --helper, the helper's own learning instead (room_decode --adapt): each user's dictations
one after another, the state carried and a transform learned whenever the helper would learn
one, applied at each STRENGTH (0: nothing learned); --peer adds pocketsphinx_continuous.
"""

import argparse
import concurrent.futures
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compare import BIN  # noqa: E402
from report import word_errors  # noqa: E402
import rooms  # noqa: E402

MODEL = "/usr/share/pocketsphinx/model/en-us/en-us"
DICT = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict"
FE = ["-lowerf", "130", "-upperf", "6800", "-nfilt", "25", "-transform", "dct", "-lifter", "22"]


def read_sendump(path):
    """The mixture weights of a sendump: [feature][density][senone] as 8-bit scores."""
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    clusters = 0

    def int32():
        nonlocal at
        value = struct.unpack_from("<i", data, at)[0]
        at += 4
        return value

    for _ in range(2):
        n = int32()
        at += n
    while True:
        n = int32()
        if n == 0:
            break
        text = data[at:at + n - 1].decode()
        at += n
        if text.startswith("cluster_count "):
            clusters = int(text.split()[1])
        if text.startswith("feature_count "):
            features = int(text.split()[1])
    assert clusters == 0
    rows, columns = int32(), int32()
    scores = data[at:]
    assert len(scores) == features * rows * columns
    return features, rows, columns, scores


def write_mixture_weights(sendump, out):
    """The s3 mixture_weights file that sendump was made from, as near as its 8-bit scores say:
    each score back to the middle of its step, then each distribution normalised."""
    import math
    features, densities, senones, scores = read_sendump(sendump)
    step = 1024 * math.log(1.0001)
    table = [math.exp(-(q + 0.5) * step) for q in range(256)]
    values = []
    for s in range(senones):
        for f in range(features):
            row = [table[scores[(f * densities + d) * senones + s]] for d in range(densities)]
            total = sum(row)
            values.extend(v / total for v in row)
    with open(out, "wb") as f:
        f.write(b"s3\nversion 1.0\nendhdr\n")
        f.write(struct.pack("<I", 0x11223344))
        f.write(struct.pack("<iiii", senones, features, densities, len(values)))
        f.write(struct.pack(f"<{len(values)}f", *values))


def prepare_model(folder):
    model = os.path.join(folder, "model")
    os.makedirs(model, exist_ok=True)
    for name in ("means", "variances", "transition_matrices", "noisedict", "feat.params"):
        shutil.copy(os.path.join(MODEL, name), model)
    subprocess.run(["pocketsphinx_mdef_convert", "-text", os.path.join(MODEL, "mdef"),
                    os.path.join(model, "mdef.txt")], check=True, capture_output=True)
    write_mixture_weights(os.path.join(MODEL, "sendump"), os.path.join(model, "mixture_weights"))
    return model


_words = set()


def dictionary():
    if not _words:
        with open(DICT) as f:
            _words.update(line.split()[0] for line in f if line.strip())
    return _words


def learn(model, work, files, texts):
    """An MLLR transform from `files` and what was heard in them; None when it fails."""
    feats = os.path.join(work, "feats")
    os.makedirs(feats, exist_ok=True)
    control, transcripts = [], []
    for index, (path, text) in enumerate(zip(files, texts)):
        words = text.lower().split()
        if not words or any(w not in dictionary() for w in words):
            continue
        name = f"u{index:03d}"
        subprocess.run(["sphinx_fe", *FE, "-samprate", "16000", "-raw", "yes", "-input_endian",
                        "little", "-i", path, "-o", os.path.join(feats, name + ".mfc")],
                       check=True, capture_output=True)
        control.append(name)
        transcripts.append(f"<s> {' '.join(words)} </s> ({name})")
    with open(os.path.join(work, "ctl"), "w") as f:
        f.write("\n".join(control) + "\n")
    with open(os.path.join(work, "lsn"), "w") as f:
        f.write("\n".join(transcripts) + "\n")
    accum = os.path.join(work, "accum")
    os.makedirs(accum, exist_ok=True)
    bw = subprocess.run(
        ["/usr/lib/sphinxtrain/bw", "-hmmdir", model, "-moddeffn", os.path.join(model, "mdef.txt"),
         "-ts2cbfn", ".ptm.", "-feat", "1s_c_d_dd", "-svspec", "0-12/13-25/26-38", "-cmn",
         "current", "-agc", "none", "-dictfn", DICT, "-fdictfn",
         os.path.join(model, "noisedict"), "-ctlfn", os.path.join(work, "ctl"), "-lsnfn",
         os.path.join(work, "lsn"), "-cepdir", feats, "-cepext", "mfc", "-accumdir", accum,
         "-mixwfn", os.path.join(model, "mixture_weights"), "-meanfn",
         os.path.join(model, "means"), "-varfn", os.path.join(model, "variances"), "-tmatfn",
         os.path.join(model, "transition_matrices")],
        capture_output=True, text=True)
    if bw.returncode != 0:
        print(bw.stderr[-2000:], file=sys.stderr)
        return None
    out = os.path.join(work, "mllr_matrix")
    solve = subprocess.run(["/usr/lib/sphinxtrain/mllr_solve", "-meanfn",
                            os.path.join(model, "means"), "-varfn",
                            os.path.join(model, "variances"), "-outmllrfn", out, "-accumdir",
                            accum], capture_output=True, text=True)
    if solve.returncode != 0:
        print(solve.stderr[-2000:], file=sys.stderr)
        return None
    return out


def decode(state, files, extra=()):
    command = [os.path.join(BIN, "room_decode"), *extra, "--state", state, "--device", "mic",
               *files]
    output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    heard = dict((line.split("\t") + [""])[:2] for line in output.splitlines())
    return [heard[f] for f in files]


def recordings(voice_index, engine, voice, room, phrases, cache):
    files = []
    for pi, phrase in enumerate(phrases):
        name = f"{voice}-{zlib.crc32(phrase.encode()):08x}"
        clean = os.path.join(cache, name + ".wav")
        if not os.path.exists(clean):
            rooms.say(engine, voice, phrase, clean)
        out = rooms.recording(cache, name, room)
        if not os.path.exists(out):
            rooms.through_room(clean, room, noises, out,
                               seed=1000 * voice_index + 10 * pi + list(rooms.ROOMS).index(room))
        files.append(out)
    return files


def helper_user(strengths, with_peer, voice_index, engine, voice, room, phrases, first, cache):
    """The user's dictations through the helper's own learning, one after another with the state
    carried, at each strength (0: nothing learned); then the peer's, when asked."""
    files = recordings(voice_index, engine, voice, room, phrases, cache)
    out = []
    if with_peer:
        heard = rooms.peer(files, 1)
        out.append([heard[f] for f in files])
    for strength in strengths:
        work = tempfile.mkdtemp(prefix="quillmate-adapt-")
        try:
            strength, _, ramp = strength.partition("/")
            extra = ["--adapt", strength] if float(strength) > 0 else []
            extra += ["--adapt-ramp", ramp] if ramp else []
            out.append(decode(os.path.join(work, "state"), files, extra))
        finally:
            shutil.rmtree(work)
    return out


def user(model, voice_index, engine, voice, room, phrases, first, cache):
    files = recordings(voice_index, engine, voice, room, phrases, cache)
    work = tempfile.mkdtemp(prefix="quillmate-adapt-")
    try:
        state = os.path.join(work, "state")
        heard_first = decode(state, files[:first])
        plain_state = os.path.join(work, "plain")
        shutil.copytree(state, plain_state)
        plain = decode(plain_state, files[first:])
        matrix = learn(model, work, files[:first], heard_first)
        adapted = decode(state, files[first:], ["--set", "-mllr", matrix]) if matrix else plain
        return heard_first, plain, adapted, matrix is not None
    finally:
        shutil.rmtree(work)


def main():
    global noises
    parser = argparse.ArgumentParser()
    parser.add_argument("--phrases", default=os.path.join(HERE, "task_dev_set.txt"))
    parser.add_argument("--voices", default="0,1,2,3")
    parser.add_argument("--rooms", default="quiet,fan -20 dB,laptop across the desk")
    parser.add_argument("--first", type=int, default=10)
    parser.add_argument("--next", type=int, default=20)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--helper", help="strengths, comma-separated: the helper's own learning")
    parser.add_argument("--peer", action="store_true", help="with --helper: the peer beside it")
    args = parser.parse_args()
    with open(args.phrases) as f:
        phrases = [line.strip() for line in f if line.strip()][:args.first + args.next]
    cache = os.environ.get("ROOMS_CACHE") or tempfile.mkdtemp(prefix="quillmate-rooms-")
    os.makedirs(cache, exist_ok=True)
    noises = rooms.make_noises(cache)
    if args.helper:
        return helper_main(args, phrases, cache)
    top = tempfile.mkdtemp(prefix="quillmate-adapt-model-")
    model = prepare_model(top)
    voices = [rooms.VOICES[int(i)] for i in args.voices.split(",")]
    jobs = [(vi, e, v, r) for r in args.rooms.split(",") for vi, (e, v) in
            zip([int(i) for i in args.voices.split(",")], voices)]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda j: user(model, *j, phrases, args.first, cache), jobs))
    print("| room | voice | first | next, plain | next, adapted |")
    print("|---|---|---|---|---|")
    totals = {}
    for (vi, engine, voice, room), (first, plain, adapted, ok) in zip(jobs, results):
        cells = []
        for part, said in ((first, phrases[:args.first]), (plain, phrases[args.first:]),
                           (adapted, phrases[args.first:])):
            wrong = sum(word_errors(p, h)[0] for p, h in zip(said, part))
            total = sum(word_errors(p, h)[1] for p, h in zip(said, part))
            cells.append((wrong, total))
            key = (room, len(cells))
            totals[key] = [a + b for a, b in zip(totals.get(key, [0, 0]), (wrong, total))]
        print(f"| {room} | {engine} {voice} | " + " | ".join(
            f"{100 * w / max(t, 1):.1f} %" for w, t in cells) + ("" if ok else " (failed)") + " |")
    for room in args.rooms.split(","):
        print(f"| {room} | all | " + " | ".join(
            f"{100 * totals[(room, k)][0] / max(totals[(room, k)][1], 1):.1f} %"
            for k in (1, 2, 3)) + " |")
    shutil.rmtree(top)


def helper_main(args, phrases, cache):
    # STRENGTH or STRENGTH/FRAMES: a transform learned from fewer frames applies in proportion.
    strengths = args.helper.split(",")
    voice_numbers = [int(i) for i in args.voices.split(",")]
    jobs = [(vi, *rooms.VOICES[vi], r) for r in args.rooms.split(",") for vi in voice_numbers]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(
            lambda j: helper_user(strengths, args.peer, *j, phrases, args.first, cache), jobs))
    parts = ((0, args.first), (args.first, args.first + args.next))
    names = (["peer"] if args.peer else []) + [
        "none" if float(s.partition("/")[0]) == 0 else s for s in strengths]
    print("| room | voice | " + " | ".join(f"first {args.first}, {n} | next {args.next}, {n}"
                                           for n in names) + " |")
    print("|---|---|" + "---|" * 2 * len(names))
    totals = {}

    def cell(key, heard, start, end):
        said = phrases[start:end]
        wrong = sum(word_errors(p, h)[0] for p, h in zip(said, heard[start:end]))
        total = sum(word_errors(p, h)[1] for p, h in zip(said, heard[start:end]))
        totals[key] = [a + b for a, b in zip(totals.get(key, [0, 0]), (wrong, total))]
        return f"{100 * wrong / max(total, 1):.1f} %"

    for (vi, engine, voice, room), runs in zip(jobs, results):
        cells = [cell((room, si, pi), heard, *part) for si, heard in enumerate(runs)
                 for pi, part in enumerate(parts)]
        print(f"| {room} | {engine} {voice} | " + " | ".join(cells) + " |")
    for room in args.rooms.split(","):
        cells = [totals[(room, si, pi)] for si in range(len(names)) for pi in range(2)]
        print(f"| {room} | all | " + " | ".join(f"{100 * w / max(t, 1):.1f} %" for w, t in cells)
              + " |")


if __name__ == "__main__":
    main()
