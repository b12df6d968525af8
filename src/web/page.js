// The web page's front end: the canvas, keys and pads, sound, the browser's
// stores for saves and states, and the frame loop. The machine and the host
// layer's tables (keys, pad layouts, rotation, picture conversion) come from
// the WebAssembly module through Module._vw_* (src/web/exports.cpp).
"use strict";

(async function () {
    const $ = (id) => document.getElementById(id);
    const params = new URLSearchParams(location.search);
    const canvas = $("canvas");
    const context = canvas.getContext("2d", { alpha: false });
    context.imageSmoothingEnabled = false;

    function show(text, isError) {
        const m = $("message");
        m.textContent = text || "";
        m.className = isError ? "error" : "";
        if (text) (isError ? console.error : console.log)("volarion: " + text);
    }

    // What a test reads back: the state of the page, one place.
    const page = (window.volarion = { ready: false, running: false, stopped: false, frames: 0, errors: [] });
    window.addEventListener("error", (e) => page.errors.push(String(e.message)));

    let M;
    try {
        M = await createVolarion();
    } catch (e) {
        show("the emulator could not be started: " + e, true);
        return;
    }
    const str = (p) => M.UTF8ToString(p);
    function withBytes(bytes, f) {
        const p = M._vw_alloc(bytes.length);
        M.HEAPU8.set(bytes, p);
        try {
            return f(p, bytes.length);
        } finally {
            M._vw_free(p);
        }
    }
    function withString(s, f) {
        const n = M.lengthBytesUTF8(s) + 1;
        const p = M._vw_alloc(n);
        M.stringToUTF8(s, p, n);
        try {
            return f(p);
        } finally {
            M._vw_free(p);
        }
    }
    const copyOut = (p, n) => M.HEAPU8.slice(p, p + n);

    // --- The browser's store: saves, states and the console EEPROM ---------
    // IndexedDB, one object store of records by key: "save:CRC" and
    // "state:CRC" per cartridge (CRC-32 of its image, so a renamed file keeps
    // its save), "eeprom:color" and "eeprom:mono" for the console's own.
    const store = await new Promise((resolve) => {
        if (!window.indexedDB) return resolve(null);
        const open = indexedDB.open("volarion", 1);
        open.onupgradeneeded = () => open.result.createObjectStore("records");
        open.onsuccess = () => resolve(open.result);
        open.onerror = () => resolve(null);
    });
    if (!store) show("this browser keeps no saves for the page (no IndexedDB): export the save to keep it", true);
    function dbGet(key) {
        if (!store) return Promise.resolve(undefined);
        return new Promise((resolve, reject) => {
            const r = store.transaction("records").objectStore("records").get(key);
            r.onsuccess = () => resolve(r.result);
            r.onerror = () => reject(r.error);
        });
    }
    function dbPut(key, value) {
        if (!store) return Promise.resolve();
        return new Promise((resolve, reject) => {
            const t = store.transaction("records", "readwrite");
            t.objectStore("records").put(value, key);
            t.oncomplete = () => resolve();
            t.onerror = () => reject(t.error);
        });
    }

    // --- The session -------------------------------------------------------
    let S = 0;  // the running Session, 0 before the first game
    let crcKey = "";
    let cartName = "";
    const eeproms = {};  // console EEPROM contents by model, as last stored
    for (const model of ["mono", "color"]) {
        const r = await dbGet("eeprom:" + model).catch(() => undefined);
        if (r && r.bytes) eeproms[model] = new Uint8Array(r.bytes);
    }

    function putEeproms(session) {
        for (const [model, color] of [["mono", 0], ["color", 1]]) {
            const bytes = eeproms[model];
            if (!bytes || bytes.length !== M._vw_console_eeprom_size(session, color)) continue;
            M.HEAPU8.set(bytes, M._vw_console_eeprom(session, color));
        }
    }

    // The save memory reaches the store when the game writes it: polled
    // every 250 ms, written at most once a second, and at once when the page
    // is hidden or closed or another game is opened.
    let saveDirty = false;
    let lastSaveWrite = 0;
    async function writeSave() {
        if (!S || !saveDirty || !crcKey) return;
        saveDirty = false;
        lastSaveWrite = performance.now();
        const bytes = copyOut(M._vw_save_memory(S), M._vw_save_size(S));
        try {
            await dbPut("save:" + crcKey, { name: cartName, bytes: bytes.buffer, time: Date.now() });
            page.saveWrites = (page.saveWrites || 0) + 1;
        } catch (e) {
            show("the save could not be kept in the browser: " + e + " (export it to keep it)", true);
        }
    }
    function pollEeprom() {
        if (M._vw_console_eeprom_changed(S)) {
            const color = M._vw_model_color(S);
            const model = color ? "color" : "mono";
            const bytes = copyOut(M._vw_console_eeprom(S, color), M._vw_console_eeprom_size(S, color));
            eeproms[model] = bytes;
            dbPut("eeprom:" + model, { bytes: bytes.buffer })
                .catch((e) => show("the console EEPROM could not be kept in the browser: " + e, true));
        }
    }
    function pollSave() {
        if (!S) return;
        if (M._vw_save_size(S) && M._vw_save_changed(S)) saveDirty = true;
        pollEeprom();
        if (saveDirty && performance.now() - lastSaveWrite >= 1000) writeSave();
    }
    setInterval(pollSave, 250);
    function flushSave() {
        if (!S) return;
        if (M._vw_save_size(S) && M._vw_save_changed(S)) saveDirty = true;
        pollEeprom();
        writeSave();
    }
    document.addEventListener("visibilitychange", () => { if (document.hidden) flushSave(); });
    window.addEventListener("pagehide", flushSave);

    const hex = (n) => (n >>> 0).toString(16).toUpperCase().padStart(8, "0");

    // Opens an image in a new machine; the running game goes on when it
    // fails, so a broken file loses nothing.
    async function openImage(bytes, name) {
        flushSave();
        const next = M._vw_new();
        putEeproms(next);
        const ok = name === "demo" ? M._vw_load_demo(next)
                                   : withString(name, (n) => withBytes(bytes, (p, size) => M._vw_load(next, p, size, n)));
        if (!ok) {
            show(str(M._vw_message(next)), true);
            M._vw_delete(next);
            return false;
        }
        const warnings = str(M._vw_message(next)).trim();
        if (S) M._vw_delete(S);
        S = next;
        clearSound();
        cartName = name;
        crcKey = name === "demo" ? "" : hex(M._vw_rom_crc32(S));
        saveDirty = false;
        show(warnings ? name + ": " + warnings : "");
        if (crcKey && M._vw_save_size(S)) {
            const kept = await dbGet("save:" + crcKey).catch((e) => {
                show("the kept save could not be read: " + e, true);
                return undefined;
            });
            if (kept && kept.bytes) {
                const ok = withBytes(new Uint8Array(kept.bytes), (p, n) => M._vw_put_save(S, p, n));
                if (!ok) {
                    // Kept aside under another key rather than written over.
                    await dbPut("save:" + crcKey + ":unreadable:" + Date.now(), kept).catch(() => {});
                    show("the kept save was not loaded (" + str(M._vw_message(S)) +
                         "); it is kept aside in the browser and the game starts with an empty save", true);
                }
            }
        }
        $("hint").style.display = "none";
        document.title = name + " - Volarion";
        page.cart = name;
        page.running = true;
        page.stopped = false;
        resetPacing();
        layout();
        updateButtons();
        return true;
    }

    // Cartridge files: .ws/.wsc as they are, .gz and .zip through the
    // browser's own DecompressionStream.
    async function inflate(bytes, format) {
        const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream(format));
        return new Uint8Array(await new Response(stream).arrayBuffer());
    }
    const isCartName = (n) => /\.(ws|wsc)$/i.test(n);
    async function unzip(bytes, zipName) {
        const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        // The end of central directory record, searched from the end.
        let end = -1;
        for (let i = bytes.length - 22; i >= Math.max(0, bytes.length - 22 - 65535); --i) {
            if (v.getUint32(i, true) === 0x06054b50) { end = i; break; }
        }
        if (end < 0) throw new Error(zipName + ": not a zip archive");
        const count = v.getUint16(end + 10, true);
        let at = v.getUint32(end + 16, true);
        const names = [];
        for (let k = 0; k < count; ++k) {
            if (at + 46 > bytes.length || v.getUint32(at, true) !== 0x02014b50)
                throw new Error(zipName + ": the archive's directory is damaged");
            const method = v.getUint16(at + 10, true);
            const packed = v.getUint32(at + 20, true);
            const nameLength = v.getUint16(at + 28, true);
            const extra = v.getUint16(at + 30, true);
            const comment = v.getUint16(at + 32, true);
            const local = v.getUint32(at + 42, true);
            const name = new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + nameLength));
            at += 46 + nameLength + extra + comment;
            names.push(name);
            if (!isCartName(name)) continue;
            if (local + 30 > bytes.length || v.getUint32(local, true) !== 0x04034b50)
                throw new Error(zipName + ": the archive's entry " + name + " is damaged");
            const start = local + 30 + v.getUint16(local + 26, true) + v.getUint16(local + 28, true);
            const data = bytes.subarray(start, start + packed);
            if (method === 0) return { bytes: data, name: name.split("/").pop() };
            if (method === 8) return { bytes: await inflate(data, "deflate-raw"), name: name.split("/").pop() };
            throw new Error(zipName + ": " + name + " is packed with a method the page cannot unpack (" + method + ")");
        }
        throw new Error(zipName + ": no .ws or .wsc file in the archive" + (names.length ? " (it holds " + names.join(", ") + ")" : ""));
    }
    async function openFile(bytes, name) {
        try {
            if (/\.zip$/i.test(name)) {
                const entry = await unzip(bytes, name);
                return openImage(entry.bytes, entry.name);
            }
            if (/\.gz$/i.test(name)) {
                let inner;
                try {
                    inner = await inflate(bytes, "gzip");
                } catch (e) {
                    throw new Error(name + ": not a readable gzip file");
                }
                return openImage(inner, name.replace(/\.gz$/i, ""));
            }
            return openImage(bytes, name);
        } catch (e) {
            show(e.message || String(e), true);
            return false;
        }
    }

    $("open").addEventListener("change", async (e) => {
        const f = e.target.files[0];
        e.target.value = "";
        if (f) openFile(new Uint8Array(await f.arrayBuffer()), f.name);
    });
    $("demo").addEventListener("click", () => openImage(null, "demo"));
    const screen = $("screen");
    document.addEventListener("dragover", (e) => { e.preventDefault(); screen.classList.add("drop"); });
    document.addEventListener("dragleave", () => screen.classList.remove("drop"));
    document.addEventListener("drop", async (e) => {
        e.preventDefault();
        screen.classList.remove("drop");
        const f = e.dataTransfer.files[0];
        if (f) openFile(new Uint8Array(await f.arrayBuffer()), f.name);
    });

    // --- The picture -------------------------------------------------------
    let upright = false;
    let lastSerial = -1;
    let image = context.createImageData(224, 144);
    // The largest whole scale that fits the screen area; the canvas keeps
    // the native size and CSS scales it without smoothing.
    function layout() {
        const w = upright ? 144 : 224, h = upright ? 224 : 144;
        if (canvas.width !== w || canvas.height !== h) {
            canvas.width = w;
            canvas.height = h;
            image = context.createImageData(w, h);
            lastSerial = -1;
        }
        const box = screen.getBoundingClientRect();
        const scale = Math.max(1, Math.floor(Math.min(box.width / w, box.height / h)));
        canvas.style.width = w * scale + "px";
        canvas.style.height = h * scale + "px";
    }
    window.addEventListener("resize", layout);
    function draw() {
        const nowUpright = !!M._vw_picture_upright(S);
        if (nowUpright !== upright) {
            upright = nowUpright;
            layoutTouch();
            layout();
        }
        const serial = M._vw_picture_serial(S);
        if (serial === lastSerial) return;
        lastSerial = serial;
        image.data.set(M.HEAPU8.subarray(M._vw_picture(S), M._vw_picture(S) + image.data.length));
        context.putImageData(image, 0, 0);
    }

    // --- Sound -------------------------------------------------------------
    // Started by the first key press or click (browsers allow no sound
    // before one).
    let audio = null;  // { context, node, sent, played }
    const kTargetQueue = 0.1;  // seconds of sound the pacing keeps waiting
    async function startSound() {
        if (audio || !window.AudioContext || !window.AudioWorkletNode) return;
        audio = { pending: true };
        try {
            const ctx = new AudioContext({ sampleRate: 24000, latencyHint: "interactive" });
            const url = URL.createObjectURL(new Blob([$("worklet").textContent], { type: "text/javascript" }));
            await ctx.audioWorklet.addModule(url);
            URL.revokeObjectURL(url);
            const node = new AudioWorkletNode(ctx, "volarion-sound", {
                outputChannelCount: [2], processorOptions: { startFrames: Math.round(kTargetQueue * 24000) } });
            node.connect(ctx.destination);
            audio = { context: ctx, node, sent: 0, played: 0 };
            node.port.onmessage = (e) => { audio.played = e.data; };
            if (ctx.state !== "running") await ctx.resume();
            if (S) M._vw_take_audio(S);
            resetPacing();
        } catch (e) {
            audio = null;
            show("no sound: " + e, true);
        }
    }
    // Drops the sound not yet played (of the game before a load, a reset or
    // a state).
    function clearSound() {
        if (audio && audio.node) audio.node.port.postMessage("clear");
        if (S) M._vw_restart_audio_rate(S);
    }
    function queuedSeconds() {
        if (!audio || !audio.node || audio.context.state !== "running") return -1;
        return Math.max(0, audio.sent - audio.played) / 24000;
    }
    let soundSentAt = 0;
    function sendSound(now) {
        const elapsed = soundSentAt ? (now - soundSentAt) / 1000 : 0;
        soundSentAt = now;
        const queued = queuedSeconds();
        if (queued >= 0) {
            const correction = M._vw_audio_rate_correction(S, queued, kTargetQueue, elapsed);
            if (correction !== audio.correction) {
                audio.correction = correction;
                audio.node.port.postMessage({ correction });
            }
        }
        const n = M._vw_audio_samples(S);
        if (!n) return;
        if (audio && audio.node && !fastForward()) {
            const p = M._vw_audio(S);
            const samples = M.HEAP16.slice(p >> 1, (p >> 1) + n);
            audio.node.port.postMessage(samples, [samples.buffer]);
            audio.sent += n / 2;
        }
        M._vw_take_audio(S);
    }

    // --- Keys, pads and touch buttons ---------------------------------------
    // The keys are the app's: the host layer's default keys per orientation
    // (named as Qt names them) and its key table for the commands.
    const buttonCount = M._vw_button_count();
    const buttons = [];
    for (let i = 0; i < buttonCount; ++i) {
        buttons.push({
            bit: M._vw_button_bit(i), label: str(M._vw_button_label(i)),
            keys: [str(M._vw_button_key(0, i)), str(M._vw_button_key(1, i))],
        });
    }
    const qtToCode = { Up: "ArrowUp", Down: "ArrowDown", Left: "ArrowLeft", Right: "ArrowRight", Return: "Enter",
                       Enter: "Enter", Space: "Space", Tab: "Tab", Backspace: "Backspace", Esc: "Escape" };
    // The event.code of a Qt key name ("W" -> "KeyW", "Up" -> "ArrowUp").
    function codeOf(name) {
        if (qtToCode[name]) return qtToCode[name];
        if (/^[A-Z]$/.test(name)) return "Key" + name;
        if (/^[0-9]$/.test(name)) return "Digit" + name;
        return name;  // F1-F12
    }
    function matches(sequence, e) {
        if (!sequence) return false;
        const parts = sequence.split("+");
        const key = parts.pop();
        const want = { Ctrl: false, Shift: false, Alt: false };
        for (const m of parts) want[m] = true;
        return codeOf(key) === e.code && want.Ctrl === (e.ctrlKey || e.metaKey) && want.Shift === e.shiftKey &&
               want.Alt === e.altKey;
    }
    function commandKeys(command) {
        const keys = [];
        for (let i = 0; i < 3; ++i) {
            const k = withString(command, (c) => str(M._vw_shortcut_key(c, i)));
            if (k) keys.push(k);
        }
        return keys;
    }
    const commands = {};
    for (const c of ["pause", "reset", "fast_forward_hold", "fast_forward_toggle", "save_state_1", "load_state_1",
                     "load_rom", "turn", "full_screen", "leave_full_screen"])
        commands[c] = commandKeys(c);

    const held = new Set();      // event.code of console keys held
    const touchHeld = new Set(); // labels of touch buttons held
    function keyButtons() {
        let bits = 0;
        const o = upright ? 1 : 0;
        for (const b of buttons) {
            if (held.has(codeOf(b.keys[o])) || touchHeld.has(b.label)) bits |= b.bit;
        }
        return bits;
    }
    // The Gamepad API's standard layout, in the host layer's PadInput order:
    // d-pad up/right/down/left, face south/east/west/north, shoulders, start
    // (negative: the right stick's axis 3 up/down, axis 2 left/right).
    const standardButton = [12, 15, 13, 14, 0, 1, 2, 3, 4, 5, 9, -1, -2, -3, -4];
    const padLayouts = [0, 1].map((o) => {
        const l = [];
        for (let i = 0; M._vw_pad_input(o, i) >= 0; ++i) l.push([M._vw_pad_input(o, i), M._vw_pad_bit(o, i)]);
        return l;
    });
    function padButtons() {
        if (!navigator.getGamepads) return 0;
        let bits = 0;
        for (const pad of navigator.getGamepads()) {
            if (!pad) continue;
            for (const [input, bit] of padLayouts[upright ? 1 : 0]) {
                const b = standardButton[input];
                let on = false;
                if (b >= 0) on = !!(pad.buttons[b] && pad.buttons[b].pressed);
                else if (pad.axes.length >= 4) {
                    const x = pad.axes[2], y = pad.axes[3];
                    on = b === -1 ? y < -0.5 : b === -2 ? x > 0.5 : b === -3 ? y > 0.5 : x < -0.5;
                }
                if (on) bits |= bit;
            }
        }
        return bits;
    }

    let paused = false, fastToggle = false, fastHeld = false;
    const fastForward = () => fastToggle || fastHeld;
    function setPaused(p) {
        paused = p;
        $("pause").setAttribute("aria-pressed", String(p));
        resetPacing();
        if (p) flushSave();
    }
    function doReset() {
        if (!S) return;
        flushSave();
        M._vw_reset(S);
        clearSound();
        resetPacing();
    }
    function saveState() {
        if (!S || !M._vw_save_state(S)) return show(S ? str(M._vw_message(S)) : "no game is running", true);
        const bytes = copyOut(M._vw_state(S), M._vw_state_size(S));
        page.state = bytes;
        if (crcKey) dbPut("state:" + crcKey, { name: cartName, bytes: bytes.buffer })
            .then(() => show("state saved"), (e) => show("the state could not be kept: " + e, true));
        else show("state saved (for this visit: the demo's state is not kept)");
    }
    async function loadState(bytes) {
        if (!S) return show("no game is running", true);
        if (!bytes && crcKey) {
            const r = await dbGet("state:" + crcKey).catch(() => undefined);
            if (r && r.bytes) bytes = new Uint8Array(r.bytes);
        }
        if (!bytes) bytes = page.state;
        if (!bytes) return show("no state saved for this game", true);
        const ok = withBytes(bytes, (p, n) => M._vw_load_state(S, p, n));
        if (!ok) return show(str(M._vw_message(S)), true);
        clearSound();
        resetPacing();
        show("state loaded");
    }
    function download(bytes, name) {
        const a = document.createElement("a");
        a.href = URL.createObjectURL(new Blob([bytes]));
        a.download = name;
        a.click();
        setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    }
    const baseName = () => cartName.replace(/\.[^.]*$/, "");

    document.addEventListener("keydown", (e) => {
        startSound();
        const is = (c) => commands[c].some((k) => matches(k, e));
        let handled = true;
        if (is("pause")) setPaused(!paused);
        else if (is("reset")) doReset();
        else if (is("fast_forward_hold")) fastHeld = true;
        else if (is("fast_forward_toggle")) fastToggle = !fastToggle;
        else if (is("save_state_1")) saveState();
        else if (is("load_state_1")) loadState();
        else if (is("load_rom")) $("open").click();
        else if (is("turn")) turn();
        else if (is("full_screen")) screen.requestFullscreen && screen.requestFullscreen();
        // Esc: in full screen the browser leaves it; in a window it pauses
        // and resumes, as in the app.
        else if (is("leave_full_screen") && !document.fullscreenElement) setPaused(!paused);
        else if (!e.ctrlKey && !e.altKey && !e.metaKey && buttons.some((b) => b.keys.some((k) => codeOf(k) === e.code)))
            held.add(e.code);
        else handled = false;
        if (handled) e.preventDefault();
        updateButtons();
    });
    document.addEventListener("keyup", (e) => {
        held.delete(e.code);
        if (commands.fast_forward_hold.some((k) => codeOf(k.split("+").pop()) === e.code)) fastHeld = false;
        updateButtons();
    });
    // Keys held when the page loses the focus are let go.
    window.addEventListener("blur", () => { held.clear(); fastHeld = false; updateButtons(); });
    document.addEventListener("pointerdown", startSound);

    function turn() {
        if (!S) return;
        M._vw_turn(S);
        M._vw_run_frame(S, 0);  // shows the turned picture at once, even while paused
        draw();
    }

    $("pause").addEventListener("click", () => setPaused(!paused));
    $("reset").addEventListener("click", doReset);
    $("fast").addEventListener("click", () => { fastToggle = !fastToggle; updateButtons(); });
    $("turn").addEventListener("click", turn);
    $("save-state").addEventListener("click", saveState);
    $("load-state").addEventListener("click", () => loadState());
    $("download-state").addEventListener("click", () => {
        if (!S || !M._vw_save_state(S)) return show("no game is running", true);
        download(copyOut(M._vw_state(S), M._vw_state_size(S)), baseName() + ".state");
    });
    $("upload-state").addEventListener("change", async (e) => {
        const f = e.target.files[0];
        e.target.value = "";
        if (f) loadState(new Uint8Array(await f.arrayBuffer()));
    });
    $("export-save").addEventListener("click", () => {
        if (!S || !M._vw_save_size(S)) return show("this game has no save memory", true);
        download(copyOut(M._vw_save_memory(S), M._vw_save_size(S)), baseName() + ".sv1");
    });
    $("import-save").addEventListener("change", async (e) => {
        const f = e.target.files[0];
        e.target.value = "";
        if (!f) return;
        if (!S || !M._vw_save_size(S)) return show("this game has no save memory", true);
        const bytes = new Uint8Array(await f.arrayBuffer());
        if (!withBytes(bytes, (p, n) => M._vw_put_save(S, p, n))) return show(f.name + ": " + str(M._vw_message(S)), true);
        saveDirty = true;
        writeSave();
        doReset();
        show(f.name + ": save imported, the game restarted");
    });

    // Touch buttons: shown on a phone-sized screen or on request.
    const touch = $("touch");
    function showTouch(on) {
        touch.classList.toggle("shown", on);
        $("touch-toggle").setAttribute("aria-pressed", String(on));
        layout();
    }
    $("touch-toggle").addEventListener("click", () => showTouch(!touch.classList.contains("shown")));
    if (matchMedia("(pointer: coarse)").matches && Math.min(screen.clientWidth, innerHeight) < 700) showTouch(true);
    for (const b of touch.querySelectorAll("button")) {
        const label = b.dataset.button;
        const down = (e) => { e.preventDefault(); touchHeld.add(label); b.classList.add("held"); };
        const up = (e) => { e.preventDefault(); touchHeld.delete(label); b.classList.remove("held"); };
        b.addEventListener("pointerdown", down);
        b.addEventListener("pointerup", up);
        b.addEventListener("pointercancel", up);
        b.addEventListener("pointerleave", up);
    }

    // The touch pads turn with the console, as the keys do: held upright
    // (a quarter turn anticlockwise) a pad's top button is on its left, its
    // right one on top, and the Y pad is the left hand's.
    const padPlace = { level: [[2, 1], [3, 2], [2, 3], [1, 2]], upright: [[1, 2], [2, 1], [3, 2], [2, 3]] };
    function layoutTouch() {
        const places = padPlace[upright ? "upright" : "level"];
        for (const b of touch.querySelectorAll(".pad button")) {
            const [column, row] = places[Number(b.dataset.button[1]) - 1];
            b.style.gridColumn = column;
            b.style.gridRow = row;
        }
        touch.querySelector('[data-pad="x"]').style.order = upright ? 2 : 0;
        touch.querySelector('[data-pad="y"]').style.order = upright ? 0 : 1;
        touch.querySelector(".face").style.order = 1;
    }
    layoutTouch();

    function updateButtons() {
        for (const id of ["pause", "reset", "fast", "turn", "save-state", "load-state", "download-state", "export-save"])
            $(id).disabled = !S;
        $("fast").setAttribute("aria-pressed", String(fastForward()));
    }
    updateButtons();

    // --- The frame loop -------------------------------------------------------
    // Paced by the host layer's rule (as the app): each frame's emulated
    // length against the page's clock, the sound queue's fill level setting
    // the worklet's rate correction. Fast-forward runs unpaced for most of
    // each display frame.
    const stopAt = params.has("frames") ? Number(params.get("frames")) : 0;
    const stats = { frames: 0, coreMs: 0, since: performance.now() };
    function resetPacing() { if (S) M._vw_restart_pacing(S); }
    function tick(now) {
        requestAnimationFrame(tick);
        if (!S || paused || page.stopped) return;
        const bits = keyButtons() | padButtons();
        const t0 = performance.now();
        let ran = 0;
        if (stopAt) {
            // A test's run: the frames given, unpaced, then the page stops.
            while (M._vw_frames_completed(S) < stopAt && performance.now() - t0 < 100) {
                M._vw_run_frame(S, bits);
                ++ran;
            }
        } else if (fastForward()) {
            while (performance.now() - t0 < 12) {
                M._vw_run_frame(S, bits);
                ++ran;
            }
            resetPacing();
        } else {
            ran = M._vw_run_paced(S, now / 1000, bits, 8);
        }
        const t1 = performance.now();
        stats.frames += ran;
        stats.coreMs += t1 - t0;
        page.frames = M._vw_frames_completed(S);
        sendSound(now);
        draw();
        if (stopAt && page.frames >= stopAt) {
            page.stopped = true;
            flushSave();
        }
        if (t1 - stats.since >= 1000) {
            const fps = (stats.frames * 1000) / (t1 - stats.since);
            const ms = stats.frames ? stats.coreMs / stats.frames : 0;
            page.fps = fps;
            page.msPerFrame = ms;
            $("stats").textContent = fps.toFixed(1) + " frames/s, core " + ms.toFixed(2) + " ms/frame" +
                                     (fastForward() ? " (fast-forward)" : "");
            stats.frames = 0;
            stats.coreMs = 0;
            stats.since = t1;
        }
    }

    // The bench mode: the core unpaced for a few seconds, the figure on the
    // page and in the console log.
    async function bench() {
        const seconds = Number(params.get("seconds") || 3);
        await new Promise((r) => setTimeout(r, 100));
        const t0 = performance.now();
        const frames = M._vw_bench(S, seconds);
        const elapsed = (performance.now() - t0) / 1000;
        const fps = frames / elapsed;
        const rate = M._vw_frame_rate(S);
        page.bench = { frames, seconds: elapsed, fps, msPerFrame: (elapsed * 1000) / frames, times: fps / rate };
        const text = "bench: " + frames + " frames in " + elapsed.toFixed(2) + " s: " + fps.toFixed(0) +
                     " frames/s, " + ((elapsed * 1000) / frames).toFixed(3) + " ms/frame, " + (fps / rate).toFixed(1) +
                     "x the console's " + rate.toFixed(2) + " Hz";
        $("stats").textContent = text;
        console.log(text);
        draw();
    }

    // For the tests: internal RAM and save memory as they are now.
    page.ram = (address, count) => (S ? Array.from(M.HEAPU8.subarray(M._vw_internal_ram(S) + address,
                                                                     M._vw_internal_ram(S) + address + count)) : []);
    page.save = () => (S ? Array.from(copyOut(M._vw_save_memory(S), M._vw_save_size(S))) : []);
    page.message = () => $("message").textContent;
    page.sound = () => (audio && audio.context ? { state: audio.context.state, rate: audio.context.sampleRate,
                                                   queued: queuedSeconds(), played: audio.played,
                                                   correction: audio.correction } : null);
    page.open = (bytes, name) => (name === "demo" ? openImage(null, "demo") : openFile(bytes, name));
    page.saveState = saveState;
    page.loadState = loadState;

    // ?cart=demo, ?cart=URL (same origin), else wait for a file.
    const cart = params.get("cart");
    if (cart === "demo") {
        await openImage(null, "demo");
    } else if (cart) {
        let url;
        try {
            url = new URL(cart, location.href);
        } catch (e) {
            url = null;
        }
        if (!url || url.origin !== location.origin) {
            show("?cart=" + cart + ": only a file from this page's own site can be opened", true);
        } else {
            try {
                const r = await fetch(url);
                if (!r.ok) throw new Error(r.status + " " + r.statusText);
                await openFile(new Uint8Array(await r.arrayBuffer()), decodeURIComponent(url.pathname.split("/").pop()));
            } catch (e) {
                show(cart + ": could not be fetched (" + e.message + ")", true);
            }
        }
    }
    page.ready = true;
    if (S && params.get("bench") === "1") {
        page.stopped = true;
        await bench();
    }
    requestAnimationFrame(tick);
})();
