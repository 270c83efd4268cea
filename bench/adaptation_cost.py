#!/usr/bin/env python3
"""What learning the user's transforms costs: the helper with nothing learned (its learner
hidden), with the speech kept but no transform yet, and with a transform applied, each run on
"go forward ten meters" through a private audio server, interleaved (the exit after the final
line, and the helper's CPU); the first words when the user talks at once, with and without the
transform (`first_words`, which feeds the recognizer at real-time pace, beside the server's
buffering); then the learner itself on the speech a reader's dictations left. Medians over the
runs, and each one's ratio to nothing learned.

  bench/adaptation_cost.py [--runs N]
"""

import argparse
import glob
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "process"))
from audio_server import GO_FORWARD, TESTDATA, AudioServer  # noqa: E402
from host import Host  # noqa: E402

BIN = os.environ.get("QUILLMATE_BIN", os.path.join(HERE, "..", "build", "bin"))
READER = sorted(glob.glob(os.path.join(TESTDATA, "librivox", "*.wav")))


def dictate(binary, server, state, recordings):
    """One dictation; its exit after the final line, and the helper's CPU seconds."""
    host = Host(binary, ["en-US"], env=dict(server.env, XDG_STATE_HOME=state))
    host.wait_for_line(lambda l: l["status"] == "listening", 30)
    for recording in recordings:
        server.play(recording)
    host.close_stdin()
    lines, status = host.finish(60)
    exited = time.monotonic()
    assert status == 0 and lines[-1]["status"] == "done", lines[-1:]
    final = host.started + host.lines[-1][0]
    usage = host.usage
    return {"exit after final": exited - final, "cpu": usage.ru_utime + usage.ru_stime}


def first_words(transform, runs):
    """Speech onset to the first words, talking at once, without and with `transform`."""
    out = {"without": [], "with": []}
    for _ in range(runs):
        for label, extra in (("without", []), ("with", ["--transform", transform])):
            result = subprocess.run([os.path.join(BIN, "first_words"), *extra, GO_FORWARD],
                                    check=True, capture_output=True, text=True).stdout
            out[label].append(json.loads(result)["firstWords"])
    return {label: statistics.median(values) for label, values in out.items()}


def learned_state(binary, server):
    """A state folder holding the speech of a reader's dictations and the transform learned
    from it; the seconds of CPU the learner took, and of speech it learned from."""
    state = tempfile.mkdtemp(prefix="quillmate-cost-")
    # Only utterances written whole are kept: two readings keep more than the 20 s learning
    # waits for.
    dictate(binary, server, state, READER)
    dictate(binary, server, state, READER)
    folder = os.path.join(state, "quillmate-dictate", "adaptation")
    deadline = time.monotonic() + 120
    while not glob.glob(os.path.join(folder, "*.transform")) and time.monotonic() < deadline:
        time.sleep(0.2)
    [transform] = glob.glob(os.path.join(folder, "*.transform"))
    # The learner again, run here so that its CPU is counted: on the same speech, as if new,
    # once the helper's own has let the folder's lock go.
    while subprocess.run(["pgrep", "-f", "quillmate-dictate-learn"],
                         capture_output=True).returncode == 0:
        time.sleep(0.1)
    stem = os.path.basename(transform)[:-len(".transform")]
    os.unlink(transform)
    model = os.path.realpath("/usr/share/pocketsphinx/model/en-us/en-us")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    wall = time.monotonic()
    subprocess.run([os.path.join(BIN, "quillmate-dictate-learn"), folder, model,
                    stem.split(".")[0], stem], check=True)
    assert glob.glob(os.path.join(folder, "*.transform")), "the learner learned nothing"
    wall = time.monotonic() - wall
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
    with open(os.path.join(folder, stem + ".speech"), "rb") as speech:
        frames = int(speech.read(200).split(b"\n")[2].split()[1])  # "kept FRAMES"
    return state, os.path.join(folder, stem + ".transform"), cpu, wall, frames / 100


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    hidden = tempfile.mkdtemp(prefix="quillmate-cost-bin-")
    shutil.copy(os.path.join(BIN, "quillmate-dictate"), hidden)
    helper = os.path.join(BIN, "quillmate-dictate")
    server = AudioServer()
    folders = [hidden]
    try:
        template, transform, learner_cpu, learner_wall, seconds = learned_state(helper, server)
        folders.append(template)
        onset = first_words(transform, args.runs)
        configs = {"nothing learned": os.path.join(hidden, "quillmate-dictate"),
                   "speech kept, no transform": helper, "transform applied": helper}
        figures = {name: [] for name in configs}
        for run in range(args.runs):
            for name, binary in configs.items():
                state = tempfile.mkdtemp(prefix="quillmate-cost-")
                folders.append(state)
                if name == "transform applied":
                    shutil.rmtree(state)
                    shutil.copytree(template, state)
                figures[name].append(dictate(binary, server, state, [GO_FORWARD]))
    finally:
        server.stop()
        for folder in folders:
            shutil.rmtree(folder, ignore_errors=True)
    keys = list(next(iter(figures.values()))[0])
    print("| helper | " + " | ".join(keys) + " |")
    print("|---|" + "---|" * len(keys))
    base = {k: statistics.median(r[k] for r in figures["nothing learned"]) for k in keys}
    for name, runs in figures.items():
        cells = []
        for k in keys:
            median = statistics.median(r[k] for r in runs)
            unit = f"{median:.3f} s" if k == "cpu" else f"{median * 1000:.0f} ms"
            cells.append(unit if name == "nothing learned" else
                         f"{unit} ({median / base[k]:.2f})")
        print(f"| {name} | " + " | ".join(cells) + " |")
    print(f"\nFirst words, talking at once: {onset['without']:.0f} ms without a transform, "
          f"{onset['with']:.0f} ms with one ({onset['with'] / onset['without']:.2f}).")
    print(f"The learner on {seconds:.1f} s of kept speech: {learner_cpu:.2f} s of CPU "
          f"({learner_wall:.2f} s wall, at the idle priority), the tools it runs included.")


if __name__ == "__main__":
    main()
