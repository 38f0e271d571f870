#!/usr/bin/env python3
"""The status line follows the sound, on a virtual screen and a PulseAudio server of its own.

Plays a movie, stops the server for 3 s (SIGSTOP) and lets it go on (SIGCONT): while it is stopped the window
says that the device did not answer, in the fail colour; within a second or so of the server going on, the
sentence and the colour go, while the movie plays on. (The window is read through the accessibility bus and
screenshots, which adds a few tenths of a second to each reading.)

Usage: sound.py --halvorin PATH --scratch FOLDER
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desk as desklib  # noqa: E402
from desk import Failure, log  # noqa: E402
from halvorin import App  # noqa: E402

UNANSWERED = "The sound device did not answer. The movie plays without sound."


class SoundServer:
    """pulseaudio with a null sink on a socket in its own folder, as whoever runs the test."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o700)
        self.socket = os.path.join(folder, "native")
        self.config = os.path.join(folder, "client.conf")
        with open(self.config, "w") as config:
            config.write("autospawn = no\n")
        self.process = None

    def start(self):
        env = dict(os.environ, HOME=self.folder, XDG_RUNTIME_DIR=self.folder, XDG_CONFIG_HOME=self.folder)
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
             "--high-priority=no", "--realtime=no", "-L", "module-null-sink", "-L",
             f"module-native-protocol-unix auth-anonymous=1 socket={self.socket}"],
            env=env, stdout=open(os.path.join(self.folder, "server.log"), "w"), stderr=subprocess.STDOUT)
        end = time.monotonic() + 10
        while not os.path.exists(self.socket):
            if self.process.poll() is not None or time.monotonic() > end:
                raise Failure("the sound server did not start")
            time.sleep(0.1)

    def client_env(self):
        return {"SDL_AUDIODRIVER": "pulseaudio", "PULSE_SERVER": f"unix:{self.socket}",
                "PULSE_CLIENTCONFIG": self.config}

    def signal(self, number):
        self.process.send_signal(number)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGCONT)
            self.process.kill()
            self.process.wait(timeout=5)


def movie(folder):
    path = os.path.join(folder, "tone.mp4")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=640x360:rate=30:duration=20", "-f", "lavfi", "-i",
                    "sine=frequency=330:sample_rate=48000:duration=20", "-c:v", "libx264", "-preset", "veryfast",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", path], check=True, timeout=120)
    return path


def run(args):
    scratch = os.path.abspath(args.scratch)
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    server = SoundServer(os.path.join(scratch, "pulse"))
    desk = desklib.Desk(os.path.join(scratch, "desk"))
    try:
        server.start()
        desk.start()
        desk.env.update(server.client_env())
        app = App(desk, args.halvorin)
        app.launch([movie(scratch)], open(os.path.join(scratch, "halvorin.log"), "w"))
        window = app.window("tone")
        window.activate()
        time.sleep(2.5)  # a new null sink takes its time to start its first stream
        desk.key("space")
        time.sleep(1)
        if window.status() == UNANSWERED:
            raise Failure("the sound did not answer before the server stopped")

        server.signal(signal.SIGSTOP)
        stopped = time.monotonic()
        window.wait_status("the window to say the device did not answer", lambda s: s == UNANSWERED, 4)
        said = time.monotonic() - stopped
        if said > 3.5:
            raise Failure(f"a stopped server was said only after {said:.1f} s")
        if not window.problem():
            raise Failure("the sentence is not in the fail colour")
        time.sleep(max(0.0, 3 - (time.monotonic() - stopped)))
        playhead = window.times()[0]
        server.signal(signal.SIGCONT)
        went_on = time.monotonic()
        desk.wait_for("the sentence to go", lambda: window.status() != UNANSWERED and not window.problem(), 5)
        gone = time.monotonic() - went_on
        log(f"said {said:.1f} s after the stop, gone {gone:.1f} s after the server went on")
        if gone > 2.5:
            raise Failure(f"the sentence stayed {gone:.1f} s after the server went on")
        time.sleep(0.5)
        if window.times()[0] <= playhead:
            raise Failure("the movie stopped playing")
        desk.key("space")
    except Failure:
        shot = os.path.join(scratch, "sound.png")
        try:
            desk.save_screenshot(shot)
            log(f"screenshot: {shot}")
        except Exception:
            pass
        raise
    finally:
        desk.stop()
        server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--halvorin", required=True)
    parser.add_argument("--scratch", required=True)
    args = parser.parse_args()
    return desklib.run_checks("sound check", lambda: run(args), tools=["pulseaudio"])

if __name__ == "__main__":
    sys.exit(main())
