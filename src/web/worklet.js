// The page's sound output, run in the AudioWorklet: the console's 16-bit
// stereo at 24 kHz in an AudioContext of that rate (the browser converts it
// to the device's rate). The page posts each batch of frames' samples and,
// now and then, the host layer's correction of the sound's rate for the
// queue's fill level (at most +-0.5 %: more samples a second while the
// queue is below its target, fewer above), which the worklet applies by
// reading its queue at 1 / (1 + correction) frames per output frame, with
// linear interpolation. It reports how many frames it has read, from which
// the page knows the queue's fill level.
class VolarionSound extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const o = options.processorOptions || {};
        // Playback waits until this much is queued (at the start and after
        // the queue ran dry), so that the queue sits near its target rather
        // than just above empty, where every late frame is a gap.
        this.startFrames = o.startFrames || 2400;
        // More than half a second waiting (a page that ran ahead): the
        // oldest is dropped, so that sound never lags far behind the picture.
        this.maxQueued = sampleRate / 2;
        this.capacity = sampleRate;  // a second, more than maxQueued
        this.left = new Float32Array(this.capacity);
        this.right = new Float32Array(this.capacity);
        this.written = 0;  // frames written since the start
        this.read = 0;     // frames read (or dropped) since the start, with a fraction
        this.step = 1;
        this.playing = false;
        this.quanta = 0;
        this.port.onmessage = (e) => {
            const d = e.data;
            if (d === "clear") {  // a new game, a reset, a state loaded: the old sound goes
                this.read = this.written;
                return;
            }
            if (d.correction !== undefined) {
                this.step = 1 / (1 + d.correction);
                return;
            }
            for (let i = 0; i + 1 < d.length; i += 2) {
                const at = this.written % this.capacity;
                this.left[at] = d[i] / 32768;
                this.right[at] = d[i + 1] / 32768;
                ++this.written;
            }
            if (this.written - this.read > this.maxQueued) this.read = this.written - this.maxQueued;
        };
    }

    process(inputs, outputs) {
        const out = outputs[0];
        const left = out[0];
        const right = out.length > 1 ? out[1] : null;
        if (!this.playing && this.written - this.read >= this.startFrames) this.playing = true;
        for (let i = 0; i < left.length; ++i) {
            let l = 0, r = 0;
            if (this.playing && this.written - this.read > 1) {
                const whole = Math.floor(this.read);
                const f = this.read - whole;
                const a = whole % this.capacity, b = (whole + 1) % this.capacity;
                l = this.left[a] + (this.left[b] - this.left[a]) * f;
                r = this.right[a] + (this.right[b] - this.right[a]) * f;
                this.read += this.step;
            } else {
                this.playing = false;
            }
            left[i] = l;
            if (right) right[i] = r;
        }
        // About every 21 ms at 24 kHz.
        if (++this.quanta % 4 === 0) this.port.postMessage(this.read);
        return true;
    }
}
registerProcessor("volarion-sound", VolarionSound);
