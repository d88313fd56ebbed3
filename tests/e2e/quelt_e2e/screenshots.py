"""The pictures of the windows in docs/, taken from the real program as the end-to-end tests run it:
its own Xvfb (1024x768 at 24 bits, no window manager), the fonts of Debian's packages, COM 1 a
socat pair named relative to the program's directory (so no path of this run shows). `take(DIR)`
writes window.png, scale-window.png and reader-window.png into DIR and returns, for each, the rectangles whose pixels
change from run to run (the clock); `differing_pixels` compares two pictures outside them."""

import os
import subprocess
import time

from .harness import CONTROLS, Quelt, wait_for

SCALE_TITLE = "QUELT Scale"
READER_TITLE = "QUELT Read a Scale"
PICTURES = ("window.png", "scale-window.png", "reader-window.png")
# What `import` writes without the chunks that carry the time of the shot.
_STABLE_PNG = ["-strip", "-define", "png:exclude-chunks=date,time"]


def _shoot(q, win, path):
    q.focus(win)
    q.sync()
    subprocess.run(["import", "-window", str(win), *_STABLE_PNG, path], check=True, timeout=30,
                   env=dict(os.environ, DISPLAY=q.xserver.display))


def _control_rect(q, name):
    """Where a control of the main window's design is in the picture of the window, in pixels."""
    ox, oy, scale = q._client_origin()
    left, top, w, h, parent = CONTROLS[name]
    if parent:
        pl, pt, _, _, _ = CONTROLS[parent]
        left, top = left + pl, top + pt
    return (ox + round(left * scale), oy + round(top * scale), ox + round((left + w) * scale),
            oy + round((top + h) * scale))


def take(outdir):
    """Takes the pictures into outdir; returns {picture: [rectangles that change from run to run]}."""
    masks = {}

    def relative_com1(q):
        # The program runs in q.tmp: COM 1 is the pair's end there, by a name no run changes.
        q.pairs[0].com = "./" + os.path.basename(q.pairs[0].com)

    with Quelt(ports=1, prepare=relative_com1) as q:
        q.wait_first_tick()
        _shoot(q, q.window, os.path.join(outdir, "window.png"))
        masks["window.png"] = [_control_rect(q, "lbl_Time")]

        # Scale -> Answer as a Scale..., SICS, 12.34 lb, Start, and the weight settled. No host
        # talks: the traffic's one row is the start, at 0 ms, so nothing in it changes between runs.
        q.key("ctrl+k")
        win = wait_for(lambda: next((w for w, title, viewable, _ in q.display.top_levels()
                                     if viewable and title == SCALE_TITLE), None), 10, "the scale window")
        q.focus(win)
        q.key("alt+p")
        q.type("sics")
        q.key("alt+w", "ctrl+a")
        q.type("12.34")
        q.key("Return", "alt+s")
        wait_for(lambda: q.port_open(1), 10, "the scale to open COM 1")
        time.sleep(1.5)  # past the half second of motion a new weight shows
        _shoot(q, win, os.path.join(outdir, "scale-window.png"))
        masks["scale-window.png"] = []

        # Stop, then Scale -> Read a Scale..., SICS chosen, before a run: the port is the scale
        # window's while it runs, and a reading's time would change from run to run.
        q.key("alt+o")
        wait_for(lambda: not q.port_open(1), 10, "the scale to give COM 1 back")
        q.focus(q.window)
        q.key("ctrl+r")
        win = wait_for(lambda: next((w for w, title, viewable, _ in q.display.top_levels()
                                     if viewable and title == READER_TITLE), None), 10, "the reader window")
        q.focus(win)
        q.key("alt+p")
        q.type("sics")
        q.key("Return")
        _shoot(q, win, os.path.join(outdir, "reader-window.png"))
        masks["reader-window.png"] = []
    return masks


def differing_pixels(a, b, masks):
    """How many pixels of picture a differ from b (by more than a tenth of a colour step's range),
    outside the rectangles; None when their sizes differ."""
    sizes = [subprocess.run(["identify", "-format", "%wx%h", p], capture_output=True, check=True,
                            text=True).stdout for p in (a, b)]
    if sizes[0] != sizes[1]:
        return None
    draw = [arg for x0, y0, x1, y1 in masks for arg in ("-draw", f"rectangle {x0},{y0} {x1},{y1}")]
    masked = []
    for n, path in enumerate((a, b)):
        out = f"{path}.masked{n}.png"
        subprocess.run(["convert", path, "-fill", "black", *draw, out], check=True)
        masked.append(out)
    done = subprocess.run(["compare", "-metric", "AE", "-fuzz", "10%", *masked, "null:"], capture_output=True,
                          text=True)
    for path in masked:
        os.remove(path)
    return int(float(done.stderr.split()[0]))


if __name__ == "__main__":
    import sys

    target = sys.argv[1]
    take(target)
    for name in PICTURES:
        print(os.path.join(target, name))
