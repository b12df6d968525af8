// The page's sound output, run in the AudioWorklet: the console's 16-bit
// stereo at 24 kHz in an AudioContext of that rate (the browser converts it
// to the device's rate). The page posts each batch of frames' samples; the
// worklet plays them in order and reports how many sample frames it has
// played, from which the page knows the queue's fill level for its pacing.
class VolarionSound extends AudioWorkletProcessor {
    constructor(options) {
        super();
        // Playback waits until this much is queued (at the start and after
        // the queue ran dry), so that the pacing holds the queue about there
        // instead of just above empty, where every late frame is a gap.
        this.startFrames = (options.processorOptions && options.processorOptions.startFrames) || 2400;
        this.playing = false;
        this.chunks = [];   // Int16Array, interleaved left/right
        this.offset = 0;    // samples of chunks[0] already played
        this.queued = 0;    // stereo frames waiting
        this.played = 0;    // stereo frames played since the start
        this.quanta = 0;
        // More than half a second waiting (a page that ran ahead): the
        // oldest is dropped, so that sound never lags far behind the picture.
        this.maxQueued = sampleRate / 2;
        this.port.onmessage = (e) => {
            if (e.data === "clear") {  // a new game, a reset, a state loaded: the old sound goes
                this.played += this.queued;
                this.chunks = [];
                this.offset = 0;
                this.queued = 0;
                return;
            }
            this.chunks.push(e.data);
            this.queued += e.data.length / 2;
            while (this.queued > this.maxQueued && this.chunks.length > 1) {
                const old = this.chunks.shift();
                this.queued -= (old.length - this.offset) / 2;
                this.played += (old.length - this.offset) / 2;
                this.offset = 0;
            }
        };
    }

    process(inputs, outputs) {
        const out = outputs[0];
        const left = out[0];
        const right = out.length > 1 ? out[1] : null;
        if (!this.playing && this.queued >= this.startFrames) this.playing = true;
        for (let i = 0; i < left.length; ++i) {
            let l = 0, r = 0;
            if (this.playing && this.chunks.length) {
                const c = this.chunks[0];
                l = c[this.offset] / 32768;
                r = c[this.offset + 1] / 32768;
                this.offset += 2;
                this.queued -= 1;
                this.played += 1;
                if (this.offset >= c.length) {
                    this.chunks.shift();
                    this.offset = 0;
                }
            }
            left[i] = l;
            if (right) right[i] = r;
        }
        if (!this.chunks.length) this.playing = false;
        // About every 21 ms at 24 kHz.
        if (++this.quanta % 4 === 0) this.port.postMessage(this.played);
        return true;
    }
}
registerProcessor("volarion-sound", VolarionSound);
