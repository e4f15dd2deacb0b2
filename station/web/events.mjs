// The station's event stream, kept open: when the station restarts or the network drops, the
// page connects again by itself, waiting a little longer after each failure, and is told
// when it is connected again so that it can fetch the state as the station has it (events
// sent while it was away are not replayed).

export const kEventTypes = ["job", "plotter", "progress"];

export class EventFeed {
    // url: the stream's address. EventSource, setTimeout and clearTimeout are the browser's
    // (given, so that the behaviour can be tested). onEvent(type, data) gets each event's
    // parsed data; onConnected() each connection made, onDisconnected() each failure.
    constructor({
        url,
        EventSource,
        setTimeout,
        clearTimeout,
        onEvent,
        onConnected = () => {},
        onDisconnected = () => {},
        firstDelay = 1000,
        longestDelay = 15000,
    }) {
        Object.assign(this, { url, EventSource, setTimeout, clearTimeout, onEvent });
        Object.assign(this, { onConnected, onDisconnected, firstDelay, longestDelay });
        this.delay = firstDelay;
        this.source = null;
        this.timer = null;
        this.connected = false;
        this.stopped = false;
    }

    start() {
        this.stopped = false;
        this.open();
    }

    stop() {
        this.stopped = true;
        this.closeSource();
        if (this.timer !== null) {
            this.clearTimeout(this.timer);
            this.timer = null;
        }
    }

    open() {
        this.timer = null;
        const source = new this.EventSource(this.url);
        this.source = source;
        source.addEventListener("open", () => {
            if (source !== this.source) return;
            this.delay = this.firstDelay;
            this.connected = true;
            this.onConnected();
        });
        source.addEventListener("error", () => {
            if (source !== this.source) return;
            this.failed();
        });
        for (const type of kEventTypes) {
            source.addEventListener(type, (event) => {
                if (source !== this.source) return;
                let data;
                try {
                    data = JSON.parse(event.data);
                } catch {
                    return; // not the station's: left out
                }
                this.onEvent(type, data);
            });
        }
    }

    // The browser's own retry stops for good at some failures (an answer that is no event
    // stream, as while the station restarts behind a proxy): the feed always closes and
    // opens again itself, one attempt at a time.
    failed() {
        this.closeSource();
        this.connected = false;
        this.onDisconnected();
        if (this.stopped || this.timer !== null) return;
        const wait = this.delay;
        this.delay = Math.min(this.delay * 2, this.longestDelay);
        this.timer = this.setTimeout(() => this.open(), wait);
    }

    closeSource() {
        if (this.source !== null) {
            this.source.close();
            this.source = null;
        }
    }
}
