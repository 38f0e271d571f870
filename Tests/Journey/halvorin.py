"""Halvorin's windows as a person sees them: the stage's picture, the status line, the time, the file panels
and questions; read from screenshots and the accessibility tree, driven with real keys and the pointer."""

import re
import time

import frames
from desk import Failure, walk

PICTURE = (1280, 720)


def extents(node):
    box = node.get_extents(0)  # screen coordinates
    return box.x, box.y, box.width, box.height


def centre(node):
    x, y, w, h = extents(node)
    return x + w / 2, y + h / 2


def on_screen(node):
    """Whether a menu or list entry is shown: hidden ones sit at the origin or have no size."""
    x, y, w, h = extents(node)
    return w > 0 and h > 0 and (x, y) != (0, 0)


def role(node):
    try:
        return node.get_role_name()
    except Exception:
        return ""


def name(node):
    try:
        return node.get_name() or ""
    except Exception:
        return ""


def clock_frames(clock, rate=30):
    """The frame count of a clock text: 0:13.07 is 13 seconds and 7 frames, 1:02:03.15 an hour on."""
    whole, frame = clock.rsplit(".", 1)
    seconds = 0
    for part in whole.split(":"):
        seconds = seconds * 60 + int(part)
    return seconds * rate + int(frame)


class Window:
    """One player window, found by its title."""

    def __init__(self, app, title):
        self.app = app
        self.title = title

    @property
    def desk(self):
        return self.app.desk

    def frame(self):
        root = self.app.root()
        if root is None:
            raise Failure("halvorin is not on the accessibility bus")
        for i in range(root.get_child_count()):
            child = root.get_child_at_index(i)
            if child is not None and role(child) == "frame" and name(child) == self.title:
                return child
        raise Failure(f"no window titled {self.title}")

    def nodes(self, wanted_role, wanted_name=None):
        return [n for n in walk(self.frame()) if role(n) == wanted_role and (wanted_name is None or name(n) == wanted_name)]

    def node(self, wanted_role, wanted_name=None):
        found = self.nodes(wanted_role, wanted_name)
        if not found:
            raise Failure(f"no {wanted_role} {wanted_name or ''} in {self.title}")
        return found[0]

    def x_window(self):
        ids = [w for w in self.desk.windows(name=f"^{re.escape(self.title)}$")]
        if not ids:
            raise Failure(f"window {self.title} is not on the screen")
        return ids[0]

    def shown(self):
        return bool(self.desk.windows(name=f"^{re.escape(self.title)}$"))

    def activate(self):
        self.desk.activate(self.x_window())
        self.desk.wait_for(f"{self.title} to have the focus", lambda: self.desk.active_window() == self.x_window(), 10)

    # --- what it shows ------------------------------------------------------------------------------------

    def status_label(self):
        """The status line's text: the label beside the export progress bar."""
        line = self.node("progress bar").get_parent()
        for i in range(line.get_child_count()):
            child = line.get_child_at_index(i)
            if role(child) == "label":
                return child
        raise Failure("no status line")

    def status(self):
        return name(self.status_label()).strip()

    def problem(self):
        """Whether the status line's text is drawn in the fail colour."""
        x, y, w, h = extents(self.status_label())
        shot = self.desk.screenshot()
        red = 0
        for py in range(y, y + h, 2):
            for px in range(x, x + min(w, 600), 2):
                r, g, b = shot.rgb(px, py)
                if r > 150 and r - g > 80 and r - b > 80:
                    red += 1
        return red >= 5

    def progress(self):
        """The export bar as (the value it holds, the share of it painted filled, the value again), each 0 to 1;
        the value is read before and after the screenshot, which lies between. None once the bar is hidden."""
        bar = self.node("progress bar")
        value = bar.get_value_iface()

        def held():
            low, high = value.get_minimum_value(), value.get_maximum_value()
            return (value.get_current_value() - low) / (high - low)

        before = held()
        shot = self.desk.screenshot()
        after = held()
        x, y, w, h = extents(bar)
        if w < 10:
            return None
        row = y + h // 2
        # The bar's inside, less its frame: the empty part has the colour at its right end.
        inside = range(x + 3, x + w - 3)
        empty = shot.rgb(x + w - 5, row)
        filled = sum(1 for px in inside if sum(abs(a - b) for a, b in zip(shot.rgb(px, row), empty)) > 60)
        return before, filled / len(inside), after

    def times(self):
        """The time readout as (playhead, length) in frames, each rounded to the nearest frame."""
        for button in self.nodes("push button"):
            match = re.fullmatch(r"Time, ([\d:.]+) / ([\d:.]+)", name(button))
            if match:
                return clock_frames(match.group(1)), clock_frames(match.group(2))
        raise Failure("no time readout")

    def stage(self):
        """The stage widget's box: the first widget of the window's content."""
        content = self.frame().get_child_at_index(0)
        return extents(content.get_child_at_index(0).get_child_at_index(0))

    def filmstrip(self):
        for node in walk(self.frame()):
            if role(node) == "filler" and node.get_child_count() == 0 and extents(node)[3] == 112:
                return extents(node)
        raise Failure("no filmstrip")

    def picture_box(self, picture=PICTURE):
        """Where a picture of that size sits on the stage when it fits the stage."""
        x, y, w, h = self.stage()
        scale = min(w / picture[0], h / picture[1])
        pw, ph = picture[0] * scale, picture[1] * scale
        return x + (w - pw) / 2, y + (h - ph) / 2, pw, ph

    def shown_index(self, shot=None):
        """The index of the frame on the stage, or None when no indexed picture is there."""
        shot = shot or self.desk.screenshot()
        points = frames.probe_points(*self.picture_box())
        return frames.decode([shot.luma(x, y) for x, y in points])

    def wait_index(self, what, accept, timeout=20):
        """Waits until the stage shows a frame whose index accept() takes; answers that index."""
        seen = []

        def check():
            index = self.shown_index()
            seen.append(index)
            return (index,) if index is not None and accept(index) else None

        try:
            return self.desk.wait_for(what, check, timeout)[0]
        except Failure as error:
            try:
                readout = self.times()
            except Failure:
                readout = None
            raise Failure(f"{error}; the stage showed {seen[-5:]}, the readout (frames) {readout}") from None

    def wait_status(self, what, accept, timeout=20):
        return self.desk.wait_for(what, lambda: (lambda s: s if accept(s) else None)(self.status()), timeout)

    def at_playhead(self, index):
        """Whether the stage's frame is the one under the playhead: the readout rounds, the stage does not."""
        now = self.times()[0]
        return now - 1 <= index <= now

    def wait_still(self, timeout=10):
        """Waits until two screenshots a moment apart show the same frame: playback has settled."""
        last = [None]

        def settled():
            index = self.shown_index()
            same = index is not None and index == last[0]
            last[0] = index
            return (index,) if same else None

        return self.desk.wait_for("the stage to settle", settled, timeout, interval=0.3)[0]

    # --- menus ------------------------------------------------------------------------------------------

    def open_menu(self, menu):
        """The items of a menu of the menu bar while it is open on the screen, else None."""
        top = self.node("menu item", menu)
        items = [n for n in walk(top) if role(n) == "menu item" and n is not top]
        showing = self.desk.atspi.StateType.SHOWING
        return items if items and on_screen(items[0]) and items[0].get_state_set().contains(showing) else None

    def menu_items(self, menu):
        """The items of a menu of the menu bar, read while the menu is open (it may fill itself as it opens)."""
        self.desk.click(*centre(self.node("menu item", menu)))
        items = [name(n) for n in self.desk.wait_for(f"the {menu} menu to open", lambda: self.open_menu(menu), 10)]
        self.desk.key("Escape")
        return items

    def choose(self, menu, item):
        """Opens a menu of the menu bar with the pointer and clicks one of its items."""
        self.desk.click(*centre(self.node("menu item", menu)))
        top = self.node("menu item", menu)

        def item_box():
            for n in walk(top):
                if role(n) == "menu item" and name(n) == item and n is not top and on_screen(n):
                    return centre(n)
            return None

        self.desk.click(*self.desk.wait_for(f"{menu} > {item}", item_box, 10))


class App:
    """The running program on the desk."""

    def __init__(self, desk, binary):
        self.desk = desk
        self.binary = binary
        self.process = None

    def launch(self, argv, log):
        self.process = self.desk.spawn([self.binary, *argv], log)
        return self.process

    def root(self):
        return self.desk.application("halvorin")

    def window(self, title, timeout=30):
        win = Window(self, title)
        self.desk.wait_for(f"the window {title}", lambda: win.shown() and win.frame(), timeout)
        return win

    def top_levels(self, wanted_role):
        root = self.root()
        if root is None:
            return []
        found = []
        for i in range(root.get_child_count()):
            child = root.get_child_at_index(i)
            if child is not None and role(child) == wanted_role:
                found.append(child)
        return found

    # --- file panels and questions -------------------------------------------------------------------

    def open_panel(self):
        """The file panel on the screen, as (dialog, its file name field), or None."""
        for dialog in self.top_levels("dialog"):
            for n in walk(dialog):
                if role(n) == "text" and name(n) == "File name:":
                    return dialog, n
        return None

    def panel(self, timeout=20):
        return self.desk.wait_for("a file panel", self.open_panel, timeout)

    def type_into_panel(self, path):
        """Types a full path into the panel's file name field, as a person would, and presses Return."""
        _, field = self.panel()
        self.desk.click(*centre(field))
        self.desk.key("ctrl+a")
        self.desk.type(path)
        self.desk.key("Return")
        self.desk.wait_for("the panel to close", lambda: not self.open_panel(), 20)

    def asking(self, text):
        """The question box whose message is text, or None."""
        for kind in ("alert", "dialog"):
            for box in self.top_levels(kind):
                if any(role(n) == "label" and name(n) == text for n in walk(box)):
                    return box
        return None

    def question(self, text, timeout=20):
        return self.desk.wait_for(f'the question "{text}"', lambda: self.asking(text), timeout)

    def answer(self, text, button):
        box = self.question(text)
        for n in walk(box):
            if role(n) == "push button" and name(n) == button:
                self.desk.click(*centre(n))
                self.desk.wait_for(f'the question "{text}" to go', lambda: not self.asking(text), 20)
                return
        raise Failure(f'the question "{text}" has no button {button}')

    def pick_in_combo(self, dialog, current, item):
        """Clicks a drop-down list of a dialog open and clicks one of its entries."""
        combo = next((n for n in walk(dialog) if role(n) == "combo box" and name(n) == current), None)
        if combo is None:
            raise Failure(f"no drop-down list showing {current}")
        self.desk.click(*centre(combo))

        def entry():
            for n in walk(combo):
                if role(n) == "list item" and name(n) == item and on_screen(n):
                    return centre(n)
            return None

        self.desk.click(*self.desk.wait_for(f"the entry {item}", entry, 10))
        self.desk.wait_for(f"the list to show {item}", lambda: name(combo) == item, 10)

    def caption(self, dialog):
        """The export panel's caption: the text under its Format list."""
        for n in walk(dialog):
            if role(n) == "label" and name(n) == "Format":
                box = n.get_parent()
                texts = [name(c) for c in walk(box) if role(c) == "label" and name(c) != "Format"]
                return " ".join(texts)
        return ""

    def combo_entries(self, dialog, current):
        combo = next((n for n in walk(dialog) if role(n) == "combo box" and name(n) == current), None)
        if combo is None:
            return []
        return [name(n) for n in walk(combo) if role(n) == "list item"]

    def wait_exit(self, timeout=30):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            code = self.process.poll()
            if code is not None:
                return code
            time.sleep(0.1)
        raise Failure("halvorin did not end")
