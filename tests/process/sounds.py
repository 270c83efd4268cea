"""Sounds made for the tests and benches with sox."""

import subprocess


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def rms(path):
    """The RMS amplitude of a recording, full scale 1."""
    result = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True)
    for text in result.stderr.splitlines():
        if text.startswith("RMS     amplitude"):
            return float(text.split(":")[1])
    raise RuntimeError(f"no level for {path}")
