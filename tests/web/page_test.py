#!/usr/bin/env python3
"""The web page in headless chromium, served from 127.0.0.1.

    python3 tests/web/page_test.py --page build/web --runner build/release/tools/volarion-run \
        --roms build/release/roms

Drives Debian's chromium through the DevTools protocol on a pipe
(--remote-debugging-pipe: no WebSocket library needed) and checks that the
demo stopped at frame 300 shows the runner's pixels, that a key reaches the
game, that a save survives a reload of the page, that archives open, that
bad input gives a message and loses nothing, that the paced page keeps the
console's frame rate and that the bench mode reports its figure.
"""
import argparse
import base64
import functools
import gzip
import http.server
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
import zlib

CONSOLE_RATE = 3072000 / (256 * 159)


class Browser:
    """One headless chromium with one page, spoken to over fds 3 and 4."""

    def __init__(self, chromium, profile):
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()

        def fds():  # in the child: the pipe ends as fds 3 and 4, kept over exec
            a, b = os.dup(to_child_r), os.dup(from_child_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.proc = subprocess.Popen(
            [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
             "--autoplay-policy=no-user-gesture-required", "--remote-debugging-pipe",
             "--user-data-dir=" + profile, "about:blank"],
            close_fds=False, preexec_fn=fds,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b""
        self.next_id = 0
        self.console = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Runtime.enable", session=True)
        self.call("Page.enable", session=True)
        self.call("DOM.enable", session=True)

    def call(self, method, params=None, session=False):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        os.write(self.to_child, json.dumps(message).encode() + b"\0")
        while True:
            reply = self._read()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(method + ": " + json.dumps(reply["error"]))
                return reply["result"]

    def _read(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_child, 1 << 20)
            if not chunk:
                raise RuntimeError("chromium closed its pipe")
            self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\0", 1)
        message = json.loads(raw)
        if message.get("method") == "Runtime.consoleAPICalled":
            self.console.append(" ".join(str(a.get("value", "")) for a in message["params"]["args"]))
        return message

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True}, session=True)
        if "exceptionDetails" in result:
            raise RuntimeError(expression + ": " + json.dumps(result["exceptionDetails"])[:500])
        return result["result"].get("value")

    def open(self, url):
        self.call("Page.navigate", {"url": url}, session=True)
        self.wait("window.volarion && window.volarion.ready", 30)

    def wait(self, expression, seconds):
        end = time.time() + seconds
        while time.time() < end:
            if self.evaluate("!!(" + expression + ")"):
                return
            time.sleep(0.05)
        raise AssertionError("timed out waiting for " + expression)

    def choose_file(self, input_id, path):
        """Picks a file in a file input, as the file picker would."""
        node = self.call("Runtime.evaluate", {"expression": "document.getElementById('%s')" % input_id},
                         session=True)["result"]["objectId"]
        self.call("DOM.setFileInputFiles", {"files": [path], "objectId": node}, session=True)

    def key(self, kind, code, key, vk):
        self.call("Input.dispatchKeyEvent", {"type": kind, "code": code, "key": key, "windowsVirtualKeyCode": vk},
                  session=True)

    def close(self):
        try:
            self.call("Browser.close")
        except RuntimeError:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def read_png_rgb(path):
    """The pixels of an 8-bit RGB or RGBA PNG as RGB bytes, with its size."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path + ": not a PNG"
    pos, idat, width, height, kind = 8, b"", 0, 0, 0
    while pos < len(data):
        length, name = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if name == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and kind in (2, 6) and body[12] == 0, path + ": not 8-bit RGB(A), non-interlaced"
        elif name == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    rgb = bytearray()
    for line in rows:
        for x in range(width):
            rgb += line[x * channels:x * channels + 3]
    return width, height, bytes(rgb)


CANVAS_RGB = """(() => {
    const c = document.getElementById('canvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
    return [c.width, c.height, btoa(s)];
})()"""


class Quiet(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript"}

    def log_message(self, *args):
        pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--page", required=True, help="the built page folder (build/web)")
    ap.add_argument("--runner", required=True, help="volarion-run, for the reference picture")
    ap.add_argument("--roms", required=True, help="the test cartridges folder (core_save.ws)")
    ap.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="volarion-web-")
    site = os.path.join(work, "site")
    os.mkdir(site)
    for f in ("index.html", "volarion.js", "volarion.wasm"):
        shutil.copy(os.path.join(args.page, f), site)
    save_cart = open(os.path.join(args.roms, "core_save.ws"), "rb").read()
    open(os.path.join(site, "core_save.ws"), "wb").write(save_cart)
    shutil.copy(os.path.join(args.roms, "app_rotate.ws"), site)
    shutil.copy(os.path.join(args.roms, "io_console_eeprom.ws"), site)
    # The same cartridge in the archive kinds the page opens, and bad input.
    zipped = io.BytesIO()
    with zipfile.ZipFile(zipped, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("readme.txt", "not a cartridge")
        z.writestr("games/packed.ws", save_cart)
    open(os.path.join(site, "packed.zip"), "wb").write(zipped.getvalue())
    open(os.path.join(site, "gzipped.ws.gz"), "wb").write(gzip.compress(save_cart))
    open(os.path.join(site, "junk.ws"), "wb").write(b"\x00junk" * 7)
    open(os.path.join(site, "notgzip.ws.gz"), "wb").write(b"plainly not gzip")
    noentry = io.BytesIO()
    with zipfile.ZipFile(noentry, "w") as z:
        z.writestr("notes.txt", "nothing to play")
    open(os.path.join(site, "empty.zip"), "wb").write(noentry.getvalue())

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d/index.html" % server.server_address[1]

    failures = []

    def check(name, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + name + (": " + detail if detail else ""))
        if not ok:
            failures.append(name)

    browser = Browser(args.chromium, os.path.join(work, "profile"))
    try:
        # 1. The demo at frame 300 shows what the runner shows (the app's
        # settings: every frame drawn).
        reference = os.path.join(work, "demo300.png")
        subprocess.run([args.runner, "demo", "--frames", "300", "--frame-skip", "0", "--screenshot", reference],
                       check=True, stdout=subprocess.DEVNULL)
        rw, rh, rgb = read_png_rgb(reference)
        browser.open(base + "?cart=demo&frames=300")
        browser.wait("window.volarion.stopped", 30)
        frames = browser.evaluate("window.volarion.frames")
        w, h, pixels = browser.evaluate(CANVAS_RGB)
        pixels = base64.b64decode(pixels)
        differ = sum(1 for i in range(0, min(len(rgb), len(pixels)), 3) if rgb[i:i + 3] != pixels[i:i + 3])
        check("demo frame 300 matches volarion-run", (w, h, frames) == (rw, rh, 300) and pixels == rgb,
              "%dx%d at frame %d, %d of %d pixels differ" % (w, h, frames, differ, rw * rh))

        # 2. A key reaches the game: the demo's ship (x at RAM 0x10A) stays
        # put without input and moves right while the right arrow (X2 in
        # the level layout) is held.
        browser.open(base + "?cart=demo")
        browser.wait("window.volarion.frames > 30", 20)
        ship = "(() => { const b = window.volarion.ram(0x10A, 2); return b[0] | b[1] << 8; })()"
        x0 = browser.evaluate(ship)
        f0 = browser.evaluate("window.volarion.frames")
        browser.wait("window.volarion.frames > %d" % (f0 + 20), 10)
        x1 = browser.evaluate(ship)
        browser.key("keyDown", "ArrowRight", "ArrowRight", 39)
        f1 = browser.evaluate("window.volarion.frames")
        browser.wait("window.volarion.frames > %d" % (f1 + 20), 10)
        browser.key("keyUp", "ArrowRight", "ArrowRight", 39)
        x2 = browser.evaluate(ship)
        check("a held key reaches the game", x0 == x1 and x2 > x1,
              "ship x %d, %d after 20 frames without keys, %d after 20 with Right held" % (x0, x1, x2))
        # The same through the touch buttons: X4 (the X pad's left) held
        # with the mouse, as a finger would.
        browser.evaluate("document.getElementById('touch-toggle').click()")
        cx, cy = browser.evaluate("""(() => {
            const r = document.querySelector('[data-button="X4"]').getBoundingClientRect();
            return [r.x + r.width / 2, r.y + r.height / 2];
        })()""")
        browser.call("Input.dispatchMouseEvent", {"type": "mousePressed", "x": cx, "y": cy, "button": "left",
                                                  "clickCount": 1}, session=True)
        f2 = browser.evaluate("window.volarion.frames")
        browser.wait("window.volarion.frames > %d" % (f2 + 20), 10)
        browser.call("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": cx, "y": cy, "button": "left",
                                                  "clickCount": 1}, session=True)
        x3 = browser.evaluate(ship)
        check("a touch button reaches the game", x3 < x2, "ship x %d after 20 frames with X4 touched" % x3)

        # A pad in the browser's standard layout: its d-pad right (button
        # 15) is X2 in the level layout, as Right is. (Headless chromium has
        # no pads: the page is handed one through navigator.getGamepads.)
        browser.evaluate("""window.padRight = false;
            navigator.getGamepads = () => [{ axes: [0, 0, 0, 0],
                buttons: Array.from({ length: 17 }, (_, i) => ({ pressed: i === 15 && window.padRight })) }];""")
        x4 = browser.evaluate(ship)
        browser.evaluate("window.padRight = true")
        f3 = browser.evaluate("window.volarion.frames")
        browser.wait("window.volarion.frames > %d" % (f3 + 20), 10)
        browser.evaluate("window.padRight = false")
        x5 = browser.evaluate(ship)
        check("a pad's d-pad reaches the game", x5 > x4, "ship x %d, %d after 20 frames with d-pad right" % (x4, x5))
        # Esc pauses in a window and resumes.
        browser.key("keyDown", "Escape", "Escape", 27)
        browser.key("keyUp", "Escape", "Escape", 27)
        f4 = browser.evaluate("window.volarion.frames")
        time.sleep(0.3)
        f5 = browser.evaluate("window.volarion.frames")
        browser.key("keyDown", "Escape", "Escape", 27)
        browser.key("keyUp", "Escape", "Escape", 27)
        browser.wait("window.volarion.frames > %d" % (f5 + 5), 10)
        check("Esc pauses and resumes", f4 == f5, "frames %d, %d 0.3 s later while paused" % (f4, f5))

        # 3. The paced page keeps the console's frame rate.
        start_f, start_t = browser.evaluate("[window.volarion.frames, performance.now()]")
        time.sleep(3)
        end_f, end_t = browser.evaluate("[window.volarion.frames, performance.now()]")
        rate = (end_f - start_f) * 1000 / (end_t - start_t)
        check("paced at the console's rate", abs(rate / CONSOLE_RATE - 1) < 0.02,
              "%.2f frames/s over %.1f s (console %.2f)" % (rate, (end_t - start_t) / 1000, CONSOLE_RATE))
        # The first key press started the sound: 24 kHz, its queue held near
        # the pacing's 0.1 s (the worklet reports every 512 frames, 21 ms)
        # by the host layer's rate correction, within its 0.5 %.
        sound = browser.evaluate("window.volarion.sound()")
        check("sound at 24 kHz, its queue near 0.1 s", sound and sound["state"] == "running" and
              sound["rate"] == 24000 and 0.05 <= sound["queued"] <= 0.2 and
              abs(sound["correction"]) <= 0.005, repr(sound))

        # 4. A save survives a reload: the cartridge counts its runs in its
        # first save byte.
        browser.open(base + "?cart=core_save.ws")
        browser.wait("window.volarion.saveWrites >= 1", 10)
        first = browser.evaluate("window.volarion.save().slice(0, 2)")
        browser.open(base + "?cart=core_save.ws")
        browser.wait("window.volarion.frames > 5 && window.volarion.save()[0] >= 2", 10)
        second = browser.evaluate("window.volarion.save().slice(0, 2)")
        check("the save survives a reload", first == [1, 0x5A] and second == [2, 0x5A],
              "save bytes %s, after the reload %s" % (first, second))

        # The console EEPROM too: the cartridge reads the count its last run
        # left in word 0x20 (into RAM 0x3020) and writes it plus one back
        # (0xD0E at 0x3030 once done).
        counts = []
        for run in range(2):
            browser.open(base + "?cart=io_console_eeprom.ws")
            browser.wait("(w => w[0] | w[1] << 8)(window.volarion.ram(0x3030, 2)) === 0xD0E", 10)
            counts.append(browser.evaluate("(w => w[0] | w[1] << 8)(window.volarion.ram(0x3020, 2))"))
            time.sleep(0.6)  # polled every 250 ms
        check("the console EEPROM survives a reload", counts[1] == counts[0] + 1, "counts read %s" % counts)

        # 5. Archives: the cartridge out of a zip (deflated, beside another
        # file) and a gzip file, the same image (the same save).
        for url, name in (("packed.zip", "packed.ws"), ("gzipped.ws.gz", "gzipped.ws")):
            browser.open(base + "?cart=" + url)
            browser.wait("window.volarion.frames > 5", 10)
            got = browser.evaluate("[window.volarion.cart, window.volarion.save()[1]]")
            check("opens " + url, got == [name, 0x5A], "%s" % got)

        # 6. Bad input gives a message on the page; the game running goes on.
        for url, words in (("junk.ws", "junk.ws:"), ("notgzip.ws.gz", "not a readable gzip"),
                           ("empty.zip", "no .ws or .wsc"), ("missing.ws", "could not be fetched"),
                           ("https://example.invalid/x.ws", "only a file from this page's own site")):
            browser.open(base + "?cart=" + url)
            message = browser.evaluate("window.volarion.message()")
            check("refuses " + url, words in message and browser.evaluate("!window.volarion.cart"), repr(message))
        browser.open(base + "?cart=demo")
        browser.wait("window.volarion.frames > 5", 10)
        opened = browser.evaluate("""(async () => {
            const ok = await window.volarion.open(new Uint8Array([1, 2, 3]), 'tiny.ws');
            return [ok, window.volarion.cart, window.volarion.message()];
        })()""")
        f = browser.evaluate("window.volarion.frames")
        browser.wait("window.volarion.frames > %d" % (f + 5), 10)
        check("a broken file leaves the game running", opened[0] is False and opened[1] == "demo" and opened[2],
              repr(opened))
        # A state of another cartridge is refused, the game goes on.
        refused = browser.evaluate("""(async () => {
            window.volarion.saveState();
            const demoState = window.volarion.state;
            await window.volarion.open(null, 'demo');
            const r = await fetch('core_save.ws');
            await window.volarion.open(new Uint8Array(await r.arrayBuffer()), 'core_save.ws');
            const before = window.volarion.save().slice(0, 2);
            await window.volarion.loadState(demoState);
            return [window.volarion.message(), window.volarion.cart, before, window.volarion.save().slice(0, 2)];
        })()""")
        check("a state of another cartridge is refused", "state not loaded" in refused[0] and
              refused[1] == "core_save.ws" and refused[2] == refused[3], repr(refused))

        # The file pickers: Open, Import save, Upload state.
        files = os.path.join(work, "files")
        os.mkdir(files)
        fixtures = {"junk.ws": b"\x00junk" * 7, "short.sv1": b"\x01\x02\x03",
                    "core_save.ws": save_cart, "good.sv1": b"\x30\x5A" + bytes(8190),
                    "other.state": bytes(browser.evaluate("Array.from(window.volarion.state)"))}
        for name, data in fixtures.items():
            open(os.path.join(files, name), "wb").write(data)
        browser.open(base)
        for picker, name, expect in (
                ("open", "junk.ws", "junk.ws: not a cartridge"),
                ("open", "core_save.ws", ""),
                ("import-save", "short.sv1", "short.sv1: the save holds 3 bytes"),
                ("import-save", "good.sv1", "save imported"),
                ("upload-state", "other.state", "state not loaded: the state is of another cartridge")):
            before = browser.evaluate("window.volarion.message()")
            browser.choose_file(picker, os.path.join(files, name))
            if expect:
                browser.wait("window.volarion.message() !== %s" % json.dumps(before), 10)
            else:
                browser.wait("window.volarion.cart === %s" % json.dumps(name), 10)
            message = browser.evaluate("window.volarion.message()")
            check("%s picks %s" % (picker, name), expect in message, repr(message))
        # The imported save (0x30 runs) restarted the game, which counted one more.
        browser.wait("window.volarion.save()[0] === 0x31", 10)
        check("the imported save is the game's", browser.evaluate("window.volarion.cart") == "core_save.ws")

        # A kept save that does not fit the game's save memory: a message,
        # the record kept aside, the game started with an empty save. (Put
        # from a page with no game, whose leaving writes no save over it.)
        browser.open(base)
        browser.evaluate("""new Promise((resolve, reject) => {
            const open = indexedDB.open('volarion', 1);
            open.onupgradeneeded = () => open.result.createObjectStore('records');
            open.onsuccess = () => {
                const t = open.result.transaction('records', 'readwrite');
                t.objectStore('records').put({ name: 'core_save.ws', bytes: new Uint8Array(3).buffer },
                                             'save:%08X');
                t.oncomplete = () => { open.result.close(); resolve(true); };
                t.onerror = () => reject(t.error);
            };
        })""" % (zlib.crc32(save_cart) & 0xFFFFFFFF))
        browser.open(base + "?cart=core_save.ws")
        browser.wait("window.volarion.frames > 5", 10)
        message = browser.evaluate("window.volarion.message()")
        kept = browser.evaluate("""new Promise((resolve) => {
            const open = indexedDB.open('volarion', 1);
            open.onsuccess = () => {
                const r = open.result.transaction('records').objectStore('records').getAllKeys();
                r.onsuccess = () => resolve(r.result.filter((k) => k.includes(':unreadable:')).length);
            };
        })""")
        check("a save of the wrong size is kept aside", "kept aside" in message and kept == 1 and
              browser.evaluate("window.volarion.save()[0]") == 1, "%r, %d kept aside" % (message, kept))

        # 7. The picture follows the game's orientation (the cartridge
        # lights "held upright" for its first 20 frames, then "held level"),
        # and the turn by hand shows the other one.
        for frames, size in ((10, [144, 224]), (30, [224, 144])):
            browser.open(base + "?cart=app_rotate.ws&frames=%d" % frames)
            browser.wait("window.volarion.stopped", 10)
            got = browser.evaluate("""[canvas.width, canvas.height,
                document.querySelector('[data-button="X2"]').style.gridArea]""")
            # X2, the X pad's right, is on top of its touch pad held upright
            # (grid row / column).
            place = "1 / 2" if size[0] < size[1] else "2 / 3"
            check("orientation at frame %d" % frames, got[:2] == size and got[2].startswith(place),
                  "canvas %s, X2 at %s" % (got[:2], got[2]))
        browser.evaluate("document.getElementById('turn').click()")
        got = browser.evaluate("[canvas.width, canvas.height, parseInt(canvas.style.width) % canvas.width]")
        check("the turn by hand", got == [144, 224, 0], "canvas %s, CSS width a whole multiple" % got[:2])

        # 8. The bench mode: the core unpaced, at least 10x the console.
        browser.open(base + "?cart=demo&bench=1&seconds=3")
        browser.wait("window.volarion.bench", 30)
        bench = browser.evaluate("window.volarion.bench")
        check("bench at least 10x the console's rate", bench["times"] >= 10,
              "%d frames in %.2f s: %.0f frames/s, %.3f ms/frame, %.1fx" %
              (bench["frames"], bench["seconds"], bench["fps"], bench["msPerFrame"], bench["times"]))
        errors = browser.evaluate("window.volarion.errors")
        check("no script errors", not errors, repr(errors))
    finally:
        browser.close()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
