#!/usr/bin/env python3
"""What the window shows while the pointer is held, and what Quit asks while a take records, on a virtual screen.

A 29.97 movie whose frames show their index. Pressed and held on the filmstrip, the stage shows the frame the
selection's edge takes; dragged on, the frame of its other edge; let go, it stays. Ctrl+X and an export then hold
every frame but those from the first shown up to (not with) the second. Then a screen take records from Pull >
Screen: Ctrl+Q asks "A movie is still being written."; Keep Writing goes on recording; Quit ends with status 0
and leaves no take. A termination signal during a take quits at once, without asking, and leaves no take.

Usage: held.py --halvorin PATH --scratch FOLDER
"""

import argparse
import os
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desk as desklib  # noqa: E402
import frames  # noqa: E402
from desk import Failure, log, walk  # noqa: E402
from halvorin import App, centre, name, on_screen, role  # noqa: E402
from journey import frame_indices, runs  # noqa: E402

QUESTION = "A movie is still being written."


class Held:
    def __init__(self, args):
        self.args = args
        self.scratch = os.path.abspath(args.scratch)
        self.work = os.path.join(self.scratch, "run")
        self.shots = 0

    def run(self):
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.movie = os.path.join(self.work, "MOVIE.mp4")
        cached = os.path.join(self.scratch, "MOVIE-2997.mp4")
        if not os.path.exists(cached):
            frames.make_movie(cached + ".part.mp4", 8, 0, 440, size="640x360", rate="30000/1001")
            os.replace(cached + ".part.mp4", cached)
        shutil.copy2(cached, self.movie)
        self.desk = desklib.Desk(self.work)
        self.desk.start()
        self.app = App(self.desk, self.args.halvorin)
        self.takes = os.path.join(self.desk.env["HOME"], "Videos", "Halvorin")
        try:
            self.pressed_strip()
            self.quit_while_a_take_records()
            self.signal_while_a_take_records()
        finally:
            self.desk.stop()

    def shot(self, what):
        self.shots += 1
        path = os.path.join(self.scratch, f"held-{self.shots}-{what}.png")
        self.desk.save_screenshot(path)
        log(f"    screenshot: {path}")

    def launch(self, number):
        self.app.launch([self.movie], open(os.path.join(self.scratch, f"halvorin-{number}.log"), "w"))
        self.main = self.app.window("MOVIE")
        self.main.wait_index("the first frame", lambda i: i == 0, 30)
        self.main.activate()

    def move(self, x, y):
        self.desk.xdotool("mousemove", int(x), int(y))

    # --- the filmstrip under a held pointer -------------------------------------------------------------

    def pressed_strip(self):
        log("A press held on the filmstrip shows the frame its edge takes; Ctrl+X takes exactly what was shown")
        self.launch(1)
        total = len(frame_indices(self.movie))
        x, y, w, h = self.main.filmstrip()
        row = y + h / 2

        # Held and let go at one place: one frame throughout.
        self.move(x + w * 0.24, row)
        self.desk.xdotool("mousedown", 1)
        held = self.main.wait_still()
        self.desk.xdotool("mouseup", 1)
        time.sleep(0.3)
        released = self.main.wait_still()
        log(f"    held at 24 %: {held}, let go there: {released}")
        if held != released:
            self.shot("let-go")
            raise Failure(f"held, the stage showed {held}; let go at the same place, {released}")

        # Pressed at 30 %, dragged to 55 %, let go there.
        self.move(x + w * 0.3, row)
        self.desk.xdotool("mousedown", 1)
        pressed = self.main.wait_still()
        self.shot("pressed")
        for i in range(1, 13):
            self.move(x + w * (0.3 + 0.25 * i / 12), row)
            time.sleep(0.02)
        dragged = self.main.wait_still()
        self.shot("dragged")
        self.desk.xdotool("mouseup", 1)
        time.sleep(0.3)
        after = self.main.wait_still()
        log(f"    pressed at 30 %: {pressed}, dragged to 55 %: {dragged}, let go: {after}")
        if after != dragged:
            raise Failure(f"dragged, the stage showed {dragged}; let go there, {after}")

        length = self.main.times()[1]
        self.desk.key("ctrl+x")
        self.desk.wait_for("the shorter edit", lambda: self.main.times()[1] < length, 10)
        target = os.path.join(self.work, "Cut.mp4")
        self.desk.key("ctrl+e")
        self.app.type_into_panel(target)
        self.main.wait_status("the export", lambda s: s.startswith("Exported ") or self.main.problem(), 90)
        exported = frame_indices(target)
        expected = list(range(0, pressed)) + list(range(dragged, total))
        log(f"    exported: {runs(exported)}")
        if exported != expected:
            raise Failure(f"the export holds {runs(exported)}; the stage showed {pressed} pressed and {dragged} "
                          f"dragged, so it should hold {runs(expected)}")
        # The selections and the cut are unsaved: the quit asks about them first.
        self.desk.key("ctrl+q")
        self.app.answer("Save this project before closing?", "Don't Save")
        if self.app.wait_exit(30) != 0:
            raise Failure("halvorin did not end with status 0")

    # --- Quit while a take records ----------------------------------------------------------------------

    def node_on_screen(self, top, wanted_role, wanted_name):
        for node in walk(top):
            if role(node) == wanted_role and name(node) == wanted_name and on_screen(node):
                return node
        return None

    def click(self, what, top, wanted_role, wanted_name):
        node = self.desk.wait_for(what, lambda: self.node_on_screen(top(), wanted_role, wanted_name), 15)
        self.desk.click(*centre(node))

    def sheet(self):
        return next((d for d in self.app.top_levels("dialog") if name(d) == "Screen"), None)

    def recording(self):
        sheet = self.sheet()
        return sheet is not None and self.node_on_screen(sheet, "push button", "Stop") is not None

    def take_files(self):
        return sorted(os.listdir(self.takes)) if os.path.isdir(self.takes) else []

    def record_screen(self):
        """Pull > Screen > Record, until the take is being written; answers the take's path."""
        self.main.activate()
        pull = next((n for n in walk(self.main.frame()) if name(n) == "Pull"), None)
        if pull is None:
            raise Failure("no Pull menu")
        self.desk.click(*centre(pull))
        time.sleep(0.5)
        # The menu's items are not on the accessibility bus: the fourth one, File, Web Address, Camera, Screen.
        self.desk.key("Down", "Down", "Down", "Down", "Return")
        self.desk.wait_for("the Screen sheet", self.sheet, 10)
        self.click("the Record button", self.sheet, "push button", "Record")
        self.desk.wait_for("the Stop button", self.recording, 15)
        files = self.desk.wait_for("the take in Videos/Halvorin", self.take_files, 10)
        take = os.path.join(self.takes, files[0])
        self.desk.wait_for("the take to grow", lambda: os.path.getsize(take) > 0, 10)
        return take

    def quit_while_a_take_records(self):
        log('Ctrl+Q while a screen take records asks; "Keep Writing" goes on, "Quit" ends and removes the take')
        self.launch(2)
        take = self.record_screen()
        self.desk.key("ctrl+q")
        self.app.question(QUESTION, 10)
        self.shot("asked")
        self.app.answer(QUESTION, "Keep Writing")
        time.sleep(1.5)
        if self.app.process.poll() is not None:
            raise Failure("halvorin ended after Keep Writing")
        # A still screen makes a few bytes a frame, which reach the file only now and then: the sheet says it.
        if not self.recording():
            raise Failure("the take stopped after Keep Writing")
        if not os.path.exists(take):
            raise Failure("the take went after Keep Writing")
        self.shot("kept-writing")
        self.desk.key("ctrl+q")
        self.app.answer(QUESTION, "Quit")
        status = self.app.wait_exit(30)
        if status != 0:
            raise Failure(f"exit status {status}")
        if self.take_files():
            raise Failure(f"left in Videos/Halvorin: {self.take_files()}")

    def signal_while_a_take_records(self):
        log("A termination signal while a screen take records quits at once without asking, and the take goes")
        self.launch(3)
        self.record_screen()
        started = time.monotonic()
        self.app.process.send_signal(signal.SIGTERM)
        status = self.app.wait_exit(10)
        log(f"    ended {time.monotonic() - started:.2f} s after the signal")
        if status != 0:
            raise Failure(f"exit status {status}")
        if self.take_files():
            raise Failure(f"left in Videos/Halvorin: {self.take_files()}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--halvorin", required=True)
    parser.add_argument("--scratch", required=True)
    return desklib.run_checks("held", Held(parser.parse_args()).run)


if __name__ == "__main__":
    sys.exit(main())
