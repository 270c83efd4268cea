"""A private audio server for the end-to-end tests (scripts/audio-server), and real speech to
play into it."""

import os
import shutil
import signal
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "audio-server")
TESTDATA = "/usr/share/pocketsphinx/test/data"
GO_FORWARD = os.path.join(TESTDATA, "goforward.raw")  # "go forward ten meters"


class AudioServer:
    def __init__(self, pipe=False):
        """With pipe, the default source is a pipe source fed through `microphone()`."""
        self.dir = tempfile.mkdtemp(prefix="quillmate-audio-")
        subprocess.run([SCRIPT, "start", self.dir] + (["pipe"] if pipe else []), check=True)
        with open(os.path.join(self.dir, "server.pid")) as pid:
            self.pid = int(pid.read())
        self.env = {"PULSE_SERVER": f"unix:{self.dir}/native"}
        self.sink = "speech"

    def plug_in(self, name, move_capture=False):
        """Another microphone, made the default source, as when the user plugs in a headset:
        the monitor of a new null sink, which `play` then plays into. With move_capture, every
        capture stream is moved onto it, as a user does in the sound settings."""
        env = dict(os.environ, **self.env)
        subprocess.run(["pactl", "load-module", "module-null-sink", f"sink_name={name}",
                        "rate=48000", "channels=2"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["pactl", "set-default-source", f"{name}.monitor"], env=env, check=True)
        if move_capture:
            streams = subprocess.run(["pactl", "list", "short", "source-outputs"], env=env,
                                     check=True, capture_output=True, text=True).stdout
            for stream in streams.splitlines():
                subprocess.run(["pactl", "move-source-output", stream.split()[0],
                                f"{name}.monitor"], env=env, check=True)
        self.sink = name

    def use(self, name):
        """Makes the microphone `name` ("speech" for the one the server starts with) the default
        again, and plays into it from here on."""
        env = dict(os.environ, **self.env)
        subprocess.run(["pactl", "set-default-source", f"{name}.monitor"], env=env, check=True)
        self.sink = name

    def play(self, path, wait=True, volume=1.0):
        """Plays a recording into the server's sink at real-time pace, its samples scaled by
        `volume`."""
        # The server's volume scale is cubic: a stream at v of full volume is scaled by v³.
        level = f"--volume={round(volume ** (1 / 3) * 65536)}"
        if path.endswith(".raw"):
            command = ["pacat", "--playback", "--raw", "--rate=16000", "--channels=1",
                       "--format=s16le", f"--device={self.sink}", level, path]
        else:
            command = ["paplay", f"--device={self.sink}", level, path]
        player = subprocess.Popen(command, env=dict(os.environ, **self.env),
                                  stderr=subprocess.DEVNULL)
        if wait:
            player.wait(timeout=120)
        return player

    def signal(self, number):
        os.kill(self.pid, number)

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGCONT)
        except ProcessLookupError:
            pass
        subprocess.run([SCRIPT, "stop", self.dir], check=True)
        shutil.rmtree(self.dir, ignore_errors=True)
