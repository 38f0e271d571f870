#!/usr/bin/env python3
"""The whole program as a person uses it, on a virtual screen.

Opens a 20 s movie whose frames show their index, plays, selects on the filmstrip, cuts, undoes, redoes,
marks, pastes from a second window, saves, exports (re-encoded and copied), makes a short and a still, parks
and closes windows, quits during an export and reopens the project; then feeds the window bad input, and
jumps near the end of a ten-minute Matroska recording and plays from there. Every
step is checked from outside (screenshots, the accessibility tree, ffprobe, the project file) and has a
timeout; a failed step keeps its screenshot and prints its path.

Usage: journey.py --halvorin PATH --drag PATH --scratch FOLDER
"""

import argparse
import contextlib
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desk as desklib  # noqa: E402
import frames  # noqa: E402
from desk import Failure, log  # noqa: E402
from halvorin import App, extents, name  # noqa: E402

RATE = 30
FRAME = 1 / RATE
MOVIE_SECONDS = 20
OTHER_SECONDS = 6
LONG_CLIPS = 30  # the long recording: the movie's 20 s, 30 times over


class Journey:
    def __init__(self, args):
        self.args = args
        self.scratch = os.path.abspath(args.scratch)
        self.work = os.path.join(self.scratch, "run")
        self.out = os.path.join(self.work, "out")
        self.desk = None
        self.app = None
        self.figures = []
        self.step_number = 0

    # --- steps ------------------------------------------------------------------------------------------

    @contextlib.contextmanager
    def step(self, title, timeout):
        self.step_number += 1
        log(f"[{self.step_number}] {title}")
        self.desk.deadline = time.monotonic() + timeout

        def overdue(signum, frame):
            raise Failure(f"step took longer than {timeout + 30} s")

        signal.signal(signal.SIGALRM, overdue)
        signal.alarm(timeout + 30)
        started = time.monotonic()
        try:
            yield
        except Exception as error:
            shot = os.path.join(self.scratch, f"journey-step-{self.step_number}.png")
            try:
                self.desk.save_screenshot(shot)
                log(f"    FAILED: {error}\n    screenshot: {shot}")
            except Exception:
                log(f"    FAILED: {error}\n    (no screenshot)")
            raise
        finally:
            signal.alarm(0)
            self.desk.deadline = None
        log(f"    ok ({time.monotonic() - started:.1f} s)")

    def figure(self, text):
        self.figures.append(text)
        log(f"    {text}")

    # --- fixtures ---------------------------------------------------------------------------------------

    def prepare(self):
        os.makedirs(self.scratch, exist_ok=True)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.out)
        cache = os.path.join(self.scratch, "movies")
        os.makedirs(cache, exist_ok=True)
        for file, seconds, offset, tone in (("MOVIE.mp4", MOVIE_SECONDS, 0, 440),
                                            ("OTHER.mp4", OTHER_SECONDS, frames.OTHER_OFFSET, 660)):
            cached = os.path.join(cache, file)
            if not os.path.exists(cached):
                frames.make_movie(cached + ".part.mp4", seconds, offset, tone)
                os.replace(cached + ".part.mp4", cached)
            shutil.copy2(cached, os.path.join(self.work, file))
        self.movie = os.path.join(self.work, "MOVIE.mp4")
        self.other = os.path.join(self.work, "OTHER.mp4")
        # A ten-minute recording as one-pass writers leave it: Matroska with its Cues at the end.
        self.long = os.path.join(cache, "LONG.mkv")
        if not os.path.exists(self.long):
            joined = os.path.join(self.work, "joined.txt")
            with open(joined, "w") as listing:
                listing.write(f"file '{self.movie}'\n" * LONG_CLIPS)
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", joined,
                            "-c", "copy", self.long + ".part.mkv"], check=True, timeout=120)
            os.replace(self.long + ".part.mkv", self.long)
        # The bad input: a text file, a movie cut short, a folder.
        with open(os.path.join(self.work, "notes.txt"), "w") as notes:
            notes.write("not a movie\n")
        # A recording cut short: its index, written last, never made it to the disk.
        whole = os.path.join(self.work, "whole.mp4")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", self.movie, "-c", "copy", whole], check=True,
                       timeout=60)
        with open(whole, "rb") as complete, open(os.path.join(self.work, "broken.mp4"), "wb") as broken:
            broken.write(complete.read(os.path.getsize(whole) // 2))
        os.remove(whole)
        # A copy that stopped halfway: its index, written first, promises frames its bytes no longer hold.
        front = os.path.join(self.work, "front.mp4")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", self.movie, "-c", "copy", "-movflags",
                        "+faststart", front], check=True, timeout=60)
        with open(front, "rb") as complete, open(os.path.join(self.work, "short.mp4"), "wb") as short:
            data = complete.read()
            mdat = data.find(b"mdat")
            short.write(data[:mdat + (len(data) - mdat) // 2])
        os.remove(front)
        os.makedirs(os.path.join(self.work, "Folder"))
        self.source_hashes = {}
        for path, offset in ((self.movie, 0), (self.other, frames.OTHER_OFFSET)):
            for i, digest in enumerate(frame_hashes(path)):
                self.source_hashes[offset + i] = digest

    # --- the journey ------------------------------------------------------------------------------------

    def run(self):
        self.prepare()
        self.desk = desklib.Desk(self.work)
        self.desk.start()
        self.app = App(self.desk, self.args.halvorin)
        try:
            self.open_and_play()
            self.quick_keys()
            self.keys_open_menus_and_close_windows()
            self.select_cut_undo_redo_mark()
            self.paste_from_second_window()
            self.save_and_export()
            self.short_and_still()
            self.park_and_close()
            self.quit_during_export()
            self.reopen_project()
            self.bad_input()
            self.long_recording()
        finally:
            self.desk.stop()
        log("speed:")
        for text in self.figures:
            log(f"    {text}")

    def open_and_play(self):
        with self.step("The movie opens on its first frame; the status line is blank", 60):
            started = time.monotonic()
            self.app.launch([self.movie], open(os.path.join(self.scratch, "halvorin-1.log"), "w"))
            self.main = self.app.window("MOVIE")
            self.main.wait_index("the first frame", lambda i: i == 0, 30)
            self.figure(f"launch to first frame: {time.monotonic() - started:.2f} s")
            self.main.activate()
            assert_equal("status line", self.main.status(), "")
            assert_equal("length in frames", self.main.times()[1], MOVIE_SECONDS * RATE)

        with self.step("Space plays for about a second, Space pauses on a later frame", 30):
            self.desk.key("space")
            self.desk.wait_for("playback", lambda: self.main.times()[0] >= RATE, 15, interval=0.05)
            self.desk.key("space")
            index = self.main.wait_still()
            if index < RATE / 2:
                raise Failure(f"the stage shows frame {index} after playing")
            if not self.main.at_playhead(index):
                raise Failure(f"the stage shows frame {index}, the readout frame {self.main.times()[0]}")

    def quick_keys(self):
        """Keys as fast as a held key repeats: no frame step is lost, and undo and redo put the playhead where
        the history says. Undoes its own edits at the end."""
        whole = MOVIE_SECONDS * RATE
        with self.step("45 quick Rights step 45 frames; In and Out land where keyed", 60):
            self.main.activate()
            self.select_by_keys(45, 15, whole)

        with self.step("A cut, then quick Ctrl+Z / Ctrl+Shift+Z pairs and Ctrl+Z, restore the playhead", 60):
            self.desk.key("ctrl+x")
            # The cut took frames 45 to 59: frame 60 now follows 44.
            self.settled_at("the playhead after the cut", 45, whole - 15, source=60)
            self.repeat_keys(["ctrl+z", "ctrl+shift+z"] * 10 + ["ctrl+z"])
            self.settled_at("the playhead after the undo", 60, whole)
            self.desk.key("ctrl+shift+z")
            self.settled_at("the playhead after the redo", 45, whole - 15, source=60)
            self.desk.key("ctrl+z", "ctrl+z", "ctrl+z")  # the cut, Set Out, Set In
            self.desk.wait_for("no selection", lambda: self.main.status() == "", 10)

        with self.step("Delete and BackSpace delete the selection; Ctrl+Z brings it back", 60):
            self.select_by_keys(10, 10, whole)
            for key in ("Delete", "BackSpace"):
                self.desk.key(key)
                self.desk.wait_for(f"{key} to delete the selection", lambda: self.main.times()[1] == whole - 10, 10)
                self.desk.key("ctrl+z")
                self.desk.wait_for(f"the whole movie back after {key}", lambda: self.main.times()[1] == whole, 10)
            self.desk.key("ctrl+z", "ctrl+z")  # Set Out, Set In
            self.desk.wait_for("no selection", lambda: self.main.status() == "", 10)

    def select_by_keys(self, start, length, whole):
        """From the first frame, quick Rights to `start`, In, quick Rights over `length` frames, Out."""
        self.desk.key("alt+Left")
        self.main.wait_index("the first frame", lambda i: i == 0)
        self.repeat_keys(["Right"] * start)
        self.settled_at(f"the playhead after {start} steps", start, whole)
        self.desk.key("i")
        self.repeat_keys(["Right"] * length)
        self.settled_at(f"the playhead after {length} more steps", start + length, whole)
        self.desk.key("o")
        self.main.wait_status("the selection", lambda s: s == f"Selection 0:00.{length:02d}", 10)

    def repeat_keys(self, keys):
        """Sends keys 12 ms apart, the pace of a held key's auto-repeat."""
        self.desk.xdotool("key", "--clearmodifiers", "--delay", 12, *keys)

    def settled_at(self, what, frame, length, source=None):
        """Waits until the readout shows the length and the stage settles, then checks the readout's playhead
        and the movie's frame on the stage (source, or the same frame; the readout rounds, the stage does not)."""
        self.desk.wait_for(f"the length of {length} frames", lambda: self.main.times()[1] == length, 10)
        shown = self.main.wait_still()
        time.sleep(0.3)
        assert_equal(f"{what} (readout frames)", self.main.times()[0], frame)
        source = frame if source is None else source
        if not source - 1 <= shown <= source:
            raise Failure(f"{what}: the stage shows frame {shown}, expected {source}")

    def keys_open_menus_and_close_windows(self):
        with self.step("F10 and Alt+F open the File menu; Escape closes Settings and Properties", 60):
            self.main.activate()
            self.expect_on_screen("MOVIE")
            # Alt alone walks the menu bar from its first title, and Down opens it.
            for keys in (("F10",), ("alt+f",), ("alt", "Down")):
                self.desk.key(*keys)
                self.desk.wait_for(f"{' '.join(keys)} to open the File menu", lambda: self.main.open_menu("File"), 10)
                self.desk.save_screenshot(os.path.join(self.scratch, f"journey-keys-{keys[0]}.png"))
                if keys == ("F10",):
                    # The arrows walk the open menus and leave the playhead where it is.
                    playhead = self.main.times()[0]
                    self.desk.key("Right")
                    self.desk.wait_for("Right to open the Edit menu", lambda: self.main.open_menu("Edit"), 10)
                    self.desk.key("Left")
                    self.desk.wait_for("Left to open the File menu again", lambda: self.main.open_menu("File"), 10)
                    assert_equal("the playhead while the menus were walked", self.main.times()[0], playhead)
                # The first Escape closes the menu and leaves the keys with the menu bar, which marks its title
                # so a person sees where the keys go; the second Escape gives them back to the window.
                self.desk.key("Escape")
                if keys == ("F10",):
                    self.desk.wait_for("the File menu to close", lambda: not self.main.open_menu("File"), 10)
                    self.desk.wait_for("the File title marked", lambda: self.title_marked("File"), 10)
                    self.desk.save_screenshot(os.path.join(self.scratch, "journey-keys-held.png"))
                    self.desk.key("Right")
                    self.desk.wait_for("Right to mark the Edit title", lambda: self.title_marked("Edit"), 10)
                    if self.main.open_menu("Edit") or self.title_marked("File"):
                        raise Failure("Right opened the Edit menu or left the File title marked")
                    assert_equal("the playhead while the menu bar held the keys", self.main.times()[0], playhead)
                    self.desk.key("Escape")
                    self.desk.wait_for("the Edit title unmarked", lambda: not self.title_marked("Edit"), 10)
                    continue
                self.desk.key("Escape")
                self.desk.wait_for("the File menu to close", lambda: not self.main.open_menu("File"), 10)
            for keys, title in (("ctrl+comma", "Settings"), ("ctrl+j", "Properties")):
                self.desk.key(keys)
                self.desk.wait_for(f"{title} to open", lambda: self.desk.windows(name=f"^{title}$"), 10)
                self.expect_on_screen(title)
                self.desk.activate(self.desk.windows(name=f"^{title}$")[0])
                self.desk.save_screenshot(os.path.join(self.scratch, f"journey-keys-{title}.png"))
                self.desk.key("Escape")
                self.desk.wait_for(f"Escape to close {title}", lambda: not self.desk.windows(name=f"^{title}$"), 10)
                self.main.activate()
            # The stage keeps its keys: Space still plays and pauses.
            before = self.main.times()[0]
            self.desk.key("space")
            self.desk.wait_for("playback", lambda: self.main.times()[0] > before, 15, interval=0.05)
            self.desk.key("space")
            self.main.wait_still()

    def title_marked(self, title):
        """Whether a menu bar title is drawn in the highlight colour (left of its text)."""
        x, y, w, h = extents(self.main.node("menu item", title))
        r, g, b = self.desk.screenshot().rgb(x + 3, y + h / 2)
        return abs(r - 0x2A) + abs(g - 0x78) + abs(b - 0xD6) < 60

    def expect_on_screen(self, title):
        """A window of ours, its title bar left aside, lies wholly on the screen."""
        root = self.app.root()
        windows = [root.get_child_at_index(i) for i in range(root.get_child_count())]
        found = [w for w in windows if w is not None and name(w) == title]
        if not found:
            raise Failure(f"no window titled {title}")
        x, y, w, h = extents(found[0])
        if x < 0 or y < 0 or x + w > self.desk.size[0] or y + h > self.desk.size[1]:
            raise Failure(f"{title} at {x},{y} {w}x{h} reaches past the screen")

    def select_cut_undo_redo_mark(self):
        with self.step("A drag selects a third; Ctrl+X cuts; Ctrl+Z undoes; Ctrl+Shift+Z redoes; M marks", 60):
            self.select_on_strip(self.main, 1 / 3, 2 / 3)
            # Alt+Left takes the playhead to the start, so the cut's new frame differs from the one before it.
            self.desk.key("alt+Left")
            before = self.main.wait_index("the first frame", lambda i: i == 0)
            started = time.monotonic()
            self.desk.key("ctrl+x")
            self.main.wait_index("the frame after the cut", lambda i: i != before, 15)
            self.figure(f"cut to the new frame: {time.monotonic() - started:.2f} s")
            whole = MOVIE_SECONDS * RATE
            self.desk.wait_for("the shorter edit", lambda: self.main.times()[1] < whole, 10)
            self.main.wait_still()
            now, length = self.main.times()
            expect_near("length after cutting a third", length, whole * 2 / 3, RATE / 2)
            # Frames of the movie: the cut took [cut_from, cut_to); the playhead stands where it was.
            self.cut_from, self.cut_to = now, now + whole - length
            after_cut = lambda i: abs(i - self.cut_to) <= 2  # noqa: E731 (the readout rounds both times)
            self.main.wait_index("the frame after the cut", after_cut, 10)

            self.desk.key("ctrl+z")
            self.desk.wait_for("the whole movie back", lambda: self.main.times()[1] == whole, 10)
            self.main.wait_index("the frame at the playhead", self.main.at_playhead)

            self.desk.key("ctrl+shift+z")
            self.desk.wait_for("the cut again", lambda: self.main.times()[1] == length, 10)
            self.main.wait_index("the frame after the cut", after_cut)
            self.desk.key("m")
            self.marker_at = self.main.times()[0]

    def paste_from_second_window(self):
        with self.step("A second halvorin hands OTHER.mp4 over; Ctrl+C there, Ctrl+V here pastes", 60):
            second = subprocess.run([self.args.halvorin, self.other], env=self.desk.env, timeout=30,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            assert_equal("the second launch's status", second.returncode, 0)
            self.second = self.app.window("OTHER")
            self.second.wait_index("OTHER's first frame", lambda i: i == frames.OTHER_OFFSET, 30)
            self.second.activate()
            self.desk.key("ctrl+a", "ctrl+c")
            self.main.activate()
            _, before = self.main.times()
            self.desk.key("ctrl+v")
            self.desk.wait_for("the pasted movie", lambda: self.main.times()[1] > before, 15)
            expect_near("length after the paste", self.main.times()[1], before + OTHER_SECONDS * RATE, 1)
            after_paste = lambda i: abs(i - self.cut_to) <= 2  # noqa: E731
            self.main.wait_index("the frame after the pasted span", after_paste)
            self.desk.key("Left")
            self.main.wait_index("the pasted movie's last frame",
                                 lambda i: i == frames.OTHER_OFFSET + OTHER_SECONDS * RATE - 1)
            self.desk.key("Right")
            self.main.wait_index("the frame after the pasted span", after_paste)

    def save_and_export(self):
        self.project = os.path.join(self.out, "Journey.halvorin")
        with self.step("Ctrl+S saves a project that holds the edit", 30):
            self.desk.key("ctrl+s")
            self.app.type_into_panel(self.project)
            self.desk.wait_for("the project file", lambda: os.path.exists(self.project), 10)
            with open(self.project) as file:
                saved = json.load(file)
            reel = saved["reel"]
            assert_equal("project version", saved["version"], 1)
            paths = {m["id"]: m["path"] for m in reel["media"]}
            sources = [os.path.basename(paths[p["media"]]) for p in reel["pieces"]]
            assert_equal("the pieces' movies", sources, ["MOVIE.mp4", "OTHER.mp4", "MOVIE.mp4"])
            expect_near("the cut's start", in_frames(reel["pieces"][0]["sourceDuration"]), self.cut_from, 0.5)
            expect_near("the cut's end", in_frames(reel["pieces"][2]["sourceStart"]), self.cut_to, 1)
            assert_equal("markers", len(reel["marks"]), 1)
            # The paste went in at the marker, so the marker moved on with the frames after it.
            expect_near("the marker", in_frames(reel["marks"][0]["at"]), self.marker_at + OTHER_SECONDS * RATE, 1)
            self.marker_at = reel["marks"][0]["at"] / 1e6
            self.reel = reel
            self.duration = sum(p["timelineDuration"] for p in reel["pieces"]) / 1e6

        with self.step("Export Movie writes H.264 with the marker as a chapter", 120):
            target = os.path.join(self.out, "Journey.mp4")
            self.desk.key("ctrl+e")
            dialog, _ = self.app.panel()
            self.copy_offered = "Copy the picture" in self.app.combo_entries(dialog, "H.264")
            self.copy_refusal = self.app.caption(dialog)
            started = time.monotonic()
            self.app.type_into_panel(target)
            self.watch_progress(self.main)
            self.main.wait_status("the export to end", lambda s: s.startswith("Exported ") or self.main.problem(), 90)
            ours = time.monotonic() - started
            if not self.main.status().startswith("Exported "):
                raise Failure(f"export said: {self.main.status()}")
            facts = probe(target)
            video = [s for s in facts["streams"] if s["codec_type"] == "video"][0]
            assert_equal("codec", video["codec_name"], "h264")
            expect_near("exported length", float(facts["format"]["duration"]), self.duration, FRAME)
            starts = [float(c["start_time"]) for c in facts.get("chapters", [])]
            if not any(abs(t - self.marker_at) <= FRAME for t in starts):
                raise Failure(f"no chapter at the marker {self.marker_at:.2f} s: chapters {starts}")
            assert_no_partials(self.out)
            theirs = timed_ffmpeg_export(self.reel, os.path.join(self.scratch, "ffmpeg-export.mp4"))
            self.figure(f"H.264 export of {self.duration:.1f} s: {ours:.2f} s; the ffmpeg command: {theirs:.2f} s "
                        f"(ratio {ours / theirs:.2f})")

        with self.step("Export Movie copies the picture where the edit allows it", 120):
            if self.copy_offered:
                self.export_copy(self.main, self.reel, os.path.join(self.out, "Journey-copy.mov"))
            else:
                log(f"    this edit is re-encoded: {self.copy_refusal}")

        with self.step("A trimmed span of OTHER is copied frame for frame", 120):
            self.second.activate()
            self.select_on_strip(self.second, 1 / 3, 2 / 3)
            self.desk.key("ctrl+t")
            self.desk.wait_for("the trimmed edit", lambda: self.second.times()[1] < OTHER_SECONDS * RATE * 0.5, 10)
            other_project = os.path.join(self.out, "Other.halvorin")
            self.desk.key("ctrl+s")
            self.app.type_into_panel(other_project)
            self.desk.wait_for("OTHER's project file", lambda: os.path.exists(other_project), 10)
            with open(other_project) as file:
                other_reel = json.load(file)["reel"]
            self.export_copy(self.second, other_reel, os.path.join(self.out, "Other-copy.mov"))

    def watch_progress(self, window):
        """While the export runs, the bar is painted as far as the value it holds, at every look."""
        looks = []
        while window.status().startswith("Exporting") and len(looks) < 6:
            look = window.progress()
            if look is None:
                break
            before, painted, after = look
            # The empty colour is read at the bar's right end; a sliver of a few pixels is not drawn.
            if 0.05 < before and after < 0.9:
                looks.append(look)
                if not before - 0.05 <= painted <= after + 0.03:
                    raise Failure(f"the bar held {before:.2f} to {after:.2f} and was painted to {painted:.2f}")
        self.figure("export progress painted at " + (", ".join(f"{p:.2f}" for _, p, _ in looks) or
                                                     "no look: the export ended first"))

    def export_copy(self, window, reel, target):
        # A panel that has just closed may leave the focus with no window for a moment.
        window.activate()
        self.desk.key("ctrl+e")
        dialog, _ = self.app.panel()
        self.app.pick_in_combo(dialog, "H.264", "Copy the picture")
        self.app.type_into_panel(target)
        window.wait_status("the copy to end", lambda s: s.startswith("Exported ") or window.problem(), 90)
        if not os.path.exists(target):
            raise Failure(f"no copy written; the status line says: {window.status()}")
        indices = frame_indices(target)
        expected = edit_frames(reel)
        if indices != expected:
            raise Failure(f"the copy's frames differ from the edit's: {runs(indices)} against {runs(expected)}")
        wrong = [i for i, digest in zip(indices, frame_hashes(target)) if self.source_hashes.get(i) != digest]
        if wrong:
            raise Failure(f"{len(wrong)} copied frames are not their sources' own, first {wrong[:5]}")
        assert_no_partials(self.out)
        log(f"    copied frames {runs(indices)}")

    def select_on_strip(self, window, start, end):
        """Drags across the filmstrip from one share of its width to another."""
        x, y, w, h = window.filmstrip()
        self.desk.drag(x + w * start, y + h / 2, x + w * end, y + h / 2)

    def short_and_still(self):
        with self.step("Make a Short of a selection writes 1080 x 1920; Export Still writes the playhead's frame",
                       120):
            self.main.activate()
            self.select_on_strip(self.main, 0.1, 0.2)
            short = os.path.join(self.out, "Journey-Short.mp4")
            self.desk.key("ctrl+alt+e")
            self.app.type_into_panel(short)
            self.main.wait_status("the short", lambda s: s.startswith("Made ") or self.main.problem(), 90)
            facts = probe(short)
            video = [s for s in facts["streams"] if s["codec_type"] == "video"][0]
            assert_equal("the short's picture", (video["width"], video["height"]), (1080, 1920))
            expect_near("the short's length", float(facts["format"]["duration"]), self.duration / 10, 0.5)

            still = os.path.join(self.out, "Journey-frame.png")
            shown = self.main.wait_still()
            self.desk.key("ctrl+shift+e")
            self.app.type_into_panel(still)
            self.main.wait_status("the still's sentence", lambda s: s == "Saved this frame, and copied it.", 20)
            picture = png_picture(still)
            assert_equal("the still's size", (picture.width, picture.height), (1280, 720))
            index = frames.decode([picture.luma(x, y) for x, y in frames.probe_points(0, 0, 1280, 720)])
            assert_equal("the still's frame", index, shown)

    def park_and_close(self):
        with self.step("Closing a clean window parks it; the Window menu brings it back", 30):
            self.second.activate()
            self.desk.key("ctrl+w")
            self.desk.wait_for("OTHER to be parked", lambda: not self.second.shown(), 10)
            self.main.activate()
            self.desk.wait_for("OTHER in the Window menu", lambda: "OTHER" in self.main.menu_items("Window"), 10)
            self.main.choose("Window", "OTHER")
            self.desk.wait_for("OTHER back on the screen", self.second.shown, 10)

        with self.step('Closing a dirty window asks; "Cancel" keeps it', 30):
            self.second.activate()
            self.desk.key("m")
            self.desk.key("ctrl+w")
            self.app.answer("Save this project before closing?", "Cancel")
            if not self.second.shown():
                raise Failure("the window went away after Cancel")
            self.desk.key("ctrl+w")
            self.app.answer("Save this project before closing?", "Don't Save")
            self.desk.wait_for("OTHER to close", lambda: not self.second.shown(), 10)
            if "OTHER" in self.main.menu_items("Window"):
                raise Failure("a window closed for good is still in the Window menu")

    def quit_during_export(self):
        with self.step('Quitting during an export asks; "Quit" ends with status 0 and no partial file', 60):
            self.main.activate()
            target = os.path.join(self.out, "Unfinished.mov")
            self.desk.key("ctrl+e")
            dialog, _ = self.app.panel()
            self.app.pick_in_combo(dialog, "H.264", "ProRes")
            self.app.type_into_panel(target)
            self.desk.wait_for("the export to start", lambda: self.main.status().startswith("Exporting"), 10)
            self.desk.key("ctrl+q")
            # The selection made for the short left unsaved cuts: the quit asks about them first.
            self.app.answer("Save this project before closing?", "Don't Save")
            self.app.answer("A movie is still being written.", "Quit")
            assert_equal("exit status", self.app.wait_exit(30), 0)
            if os.path.exists(target):
                raise Failure("the unfinished export is there")
            assert_no_partials(self.out)

    def reopen_project(self):
        with self.step("Reopening the saved project shows the same edit", 60):
            self.app.launch([self.project], open(os.path.join(self.scratch, "halvorin-2.log"), "w"))
            self.main = self.app.window("Journey")
            self.main.activate()
            expect_near("reopened length", self.main.times()[1], self.duration * RATE, 0.5)
            playhead = self.reel["playhead"] / 1e6
            self.main.wait_index("the saved playhead's frame", lambda i: i == edit_frame_at(self.reel, playhead))
            again = os.path.join(self.out, "Again.halvorin")
            self.desk.key("ctrl+s")
            self.app.type_into_panel(again)
            self.desk.wait_for("the second project file", lambda: os.path.exists(again), 10)
            with open(again) as file:
                assert_equal("the reopened edit", json.load(file)["reel"], self.reel)

    def bad_input(self):
        for dropped, sentences in (("notes.txt", ["Could not open notes.txt."]),
                                   ("broken.mp4", ["Could not open broken.mp4.",
                                                   "Could not read a length from broken.mp4."]),
                                   ("Folder", ["Could not open Folder."])):
            with self.step(f"Dropping {dropped} says so; the window keeps working", 40):
                source = self.drop(os.path.join(self.work, dropped))
                self.main.wait_status("the sentence", lambda s: s in sentences, 15)
                source.terminate()
                self.desk.wait_for("the sentence in the fail colour", self.main.problem, 5)
                self.still_works()

        with self.step("An ftp location is refused", 30):
            self.desk.key("ctrl+u")
            self.desk.wait_for("the location sheet", lambda: self.app.top_levels("dialog"), 10)
            self.desk.type("ftp://example.com/movie.mp4")
            self.desk.key("Return")
            self.main.wait_status("the sentence", lambda s: s == "Open a file, or an http location.", 10)
            self.desk.wait_for("the sentence in the fail colour", self.main.problem, 5)
            self.still_works()

        with self.step("A movie cut short behind its index opens, and its missing end says so", 40):
            self.desk.key("ctrl+o")
            self.app.type_into_panel(os.path.join(self.work, "short.mp4"))
            self.main = self.app.window("short")
            self.main.wait_index("its first frame", lambda i: i == 0)
            self.desk.key("alt+Right")
            self.main.wait_status("the sentence", lambda s: s == "short.mp4 could not be read: it is cut short and "
                                  "its later frames are missing.", 15)
            self.desk.wait_for("the sentence in the fail colour", self.main.problem, 5)
            self.desk.key("alt+Left")
            self.main.wait_index("its first frame again", lambda i: i == 0)

        with self.step("A project whose movies moved beside it opens them", 40):
            moved = os.path.join(self.work, "moved")
            os.makedirs(moved)
            shutil.copy2(self.project, moved)
            for movie in (self.movie, self.other):
                os.rename(movie, os.path.join(moved, os.path.basename(movie)))
            self.desk.key("ctrl+o")
            self.app.type_into_panel(os.path.join(moved, "Journey.halvorin"))
            self.main = self.app.window("Journey")
            playhead = self.reel["playhead"] / 1e6
            self.main.wait_index("the moved movie's frame", lambda i: i == edit_frame_at(self.reel, playhead))
            assert_equal("status line", self.main.status(), "")

        with self.step("A project whose movies are gone says so", 40):
            gone = os.path.join(self.work, "gone")
            os.makedirs(gone)
            shutil.copy2(self.project, gone)
            shutil.rmtree(os.path.join(self.work, "moved"))
            self.desk.key("ctrl+o")
            self.app.type_into_panel(os.path.join(gone, "Journey.halvorin"))
            self.main.wait_status("the sentence", lambda s: s == "Could not build the movie from these cuts.", 15)
            self.desk.wait_for("the sentence in the fail colour", self.main.problem, 5)
            self.still_works()

        with self.step("Turning a window without a movie leaves nothing to save: Quit asks nothing", 40):
            self.desk.key("ctrl+n")
            empty = self.app.window("Halvorin")
            empty.activate()
            self.desk.key("ctrl+shift+r")
            self.desk.key("ctrl+q")
            assert_equal("exit status", self.app.wait_exit(30), 0)

    def long_recording(self):
        clip = MOVIE_SECONDS * RATE
        # Joining moved every picture later by the sound's priming (about two thirds of a frame), so picture k
        # shows from k + lead frames on.
        video = next(s for s in probe(self.long)["streams"] if s["codec_type"] == "video")
        lead = in_frames(float(video.get("start_time", 0)) * 1e6)

        def at_playhead(window, index):
            # The clip's frames repeat: the stage shows the picture whose time holds the playhead. The readout
            # rounds the playhead to the nearest frame, so it lies half a frame either side.
            behind = (window.times()[0] - index) % clip
            return lead - 0.5 < behind < lead + 1.5

        with self.step("A click near the end of a ten-minute Matroska recording shows that frame at once; Space "
                       "plays on from it", 90):
            self.app.launch([self.long], open(os.path.join(self.scratch, "halvorin-3.log"), "w"))
            window = self.app.window("LONG")
            window.activate()
            window.wait_index("the first frame", lambda i: i == 0, 30)
            x, y, w, h = window.filmstrip()
            started = time.monotonic()
            self.desk.click(x + w * 0.97, y + h / 2)
            # Decoding there from the start of the file takes over 10 s.
            index = window.wait_index("the frame near the end", lambda i: i != 0 and at_playhead(window, i), 6)
            self.figure(f"click near the end of a 10-minute Matroska to its frame: {time.monotonic() - started:.2f} s")
            self.desk.key("space")
            window.wait_index("playing on", lambda i: RATE / 2 <= (i - index) % clip < clip / 2, 6)
            self.desk.key("space")
            index = window.wait_still()
            if not at_playhead(window, index):
                raise Failure(f"the stage shows frame {index}, the readout frame {window.times()[0]}")

    def drop(self, path):
        source = self.desk.spawn([self.args.drag, path], subprocess.DEVNULL)
        window = self.desk.wait_for("the drag source", lambda: self.desk.windows(name="^drag-source$"), 15)[0]
        self.desk.activate(window)
        x, y, w, h = self.main.stage()
        self.desk.drag(60, 60, x + w / 2, y + h / 2, steps=20, hover=0.3)
        return source

    def still_works(self):
        """The window still answers the keys: a step moves the playhead and the stage follows."""
        self.main.activate()
        before = self.main.times()[0]
        self.desk.key("Right")
        self.desk.wait_for("the playhead to step", lambda: self.main.times()[0] != before, 10)


# --- checks from outside ------------------------------------------------------------------------------------


def in_frames(micros):
    return micros * RATE / 1e6


def assert_equal(what, got, expected):
    if got != expected:
        raise Failure(f"{what}: {got!r}, expected {expected!r}")


def expect_near(what, got, expected, tolerance):
    if abs(got - expected) > tolerance:
        raise Failure(f"{what}: {got}, expected {expected} within {tolerance}")


def assert_no_partials(folder):
    left = glob.glob(os.path.join(folder, ".halvorin-*"))
    if left:
        raise Failure(f"partial files left: {left}")


def probe(path):
    result = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-show_streams", "-show_chapters", "-of",
                             "json", path], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise Failure(f"ffprobe cannot read {path}: {result.stderr.strip()}")
    return json.loads(result.stdout)


def frame_hashes(path):
    """The MD5 of every decoded picture, in order."""
    result = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "framemd5",
                             "-"], capture_output=True, text=True, timeout=120, check=True)
    return [line.rsplit(",", 1)[1].strip() for line in result.stdout.splitlines() if line and not line.startswith("#")]


def frame_indices(path):
    """The index each decoded picture shows, in order, read from its band."""
    width = 4 * frames.BITS
    result = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-vf",
                             f"crop=iw:ih*{frames.BAND}:0:0,scale={width}:2:flags=area,format=gray", "-f", "rawvideo",
                             "-"], capture_output=True, timeout=120, check=True)
    data = result.stdout
    indices = []
    for at in range(0, len(data), 2 * width):
        rows = data[at:at + 2 * width]
        levels = []
        for bit in range(frames.BITS):
            levels += [rows[4 * bit + 2], rows[width + 4 * bit + 2]]
        indices.append(frames.decode(levels))
    return indices


def first_frames(reel):
    """The index each movie of the edit starts counting at."""
    return {m["id"]: (frames.OTHER_OFFSET if m["path"].endswith("OTHER.mp4") else 0) for m in reel["media"]}


def edit_frames(reel):
    """The frames the edit shows, in order: each piece from the frame under its start to its last frame. A
    frame is shown when it starts more than a millisecond before the piece ends (edges fall on whole
    microseconds, a fraction off the frame grid), and the one starting less than a millisecond after the piece
    starts is its first."""
    offsets = first_frames(reel)
    shown = []
    for piece in reel["pieces"]:
        tolerance = min(1000, max(0, (piece["sourceDuration"] - 1) // 2))
        first = (piece["sourceStart"] + tolerance) * RATE // 1_000_000
        end = -(-(piece["sourceStart"] + piece["sourceDuration"] - tolerance) * RATE // 1_000_000)
        shown += [offsets[piece["media"]] + i for i in range(first, end)]
    return shown


def edit_frame_at(reel, t):
    """The frame the edit shows at t seconds."""
    offsets = first_frames(reel)
    at = round(t * 1e6)
    for piece in reel["pieces"]:
        if at < piece["timelineDuration"]:
            return offsets[piece["media"]] + (piece["sourceStart"] + at) * RATE // 1_000_000
        at -= piece["timelineDuration"]
    return None


def runs(indices):
    """A short form of a list of frame indices: its contiguous runs."""
    out = []
    for i in indices:
        if out and i is not None and out[-1][1] is not None and i == out[-1][1] + 1:
            out[-1][1] = i
        else:
            out.append([i, i])
    return ", ".join(f"{a}-{b}" if a != b else f"{a}" for a, b in out)


def png_picture(path):
    shot = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True, timeout=30)
    return desklib.Picture(shot.stdout)


def timed_ffmpeg_export(reel, target):
    """The ffmpeg command that writes the same edit as H.264 and AAC, with the same settings, timed."""
    paths = {m["id"]: m["path"] for m in reel["media"]}
    argv = ["ffmpeg", "-nostdin", "-v", "error", "-y"]
    for piece in reel["pieces"]:
        argv += ["-ss", f"{piece['sourceStart'] / 1e6:.6f}", "-t", f"{piece['sourceDuration'] / 1e6:.6f}",
                 "-i", paths[piece["media"]]]
    n = len(reel["pieces"])
    streams = "".join(f"[{i}:v][{i}:a]" for i in range(n))
    argv += ["-filter_complex", f"{streams}concat=n={n}:v=1:a=1[v][a]", "-map", "[v]", "-map", "[a]",
             "-c:v", "libx264", "-preset", "medium", "-crf", "18", "-profile:v", "high", "-g", "60",
             "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", target]
    started = time.monotonic()
    subprocess.run(argv, check=True, timeout=300)
    return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--halvorin", required=True)
    parser.add_argument("--drag", required=True)
    parser.add_argument("--scratch", required=True)
    args = parser.parse_args()
    return desklib.run_checks("journey", Journey(args).run)


if __name__ == "__main__":
    sys.exit(main())
