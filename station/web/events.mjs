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

// One event stream for all the browser's tabs of the page: a browser keeps at most six
// connections to one host, and a stream in each of six tabs would take the last one, so that
// Pause could not be sent. The tab that holds the lock (the Web Locks API) leads: it keeps
// the one stream and passes each event, and whether it is connected, to the other tabs over a
// BroadcastChannel. A tab hidden for a while lets go of the lead (or of its wait for it), so
// that a tab in view takes the stream, and asks for it again when it is shown; a tab that
// comes joins the channel and is told whether the stream is connected. Where the browser has
// no locks or channels, each tab keeps a stream of its own, closed while it is hidden.
export const kLockName = "rdgld-events";

export class SharedEvents {
    // locks: navigator.locks (or null), BroadcastChannel (or null), visibility: an object
    // with hidden and addEventListener("visibilitychange"), makeFeed(handlers): an EventFeed
    // with those handlers. onEvent, onConnected and onDisconnected are the page's, as an
    // EventFeed's.
    constructor({
        locks,
        BroadcastChannel,
        visibility,
        makeFeed,
        setTimeout,
        clearTimeout,
        onEvent,
        onConnected = () => {},
        onDisconnected = () => {},
        hiddenDelay = 30000,
    }) {
        Object.assign(this, { locks, BroadcastChannel, visibility, makeFeed, setTimeout, clearTimeout });
        Object.assign(this, { onEvent, onConnected, onDisconnected, hiddenDelay });
        this.feed = null; // the stream, where this tab leads or is on its own
        this.leading = false;
        this.connected = false;
        this.stepDown = null; // ends the lead
        this.abort = null; // ends the wait for it
        this.hiddenTimer = null;
        this.channel = null;
        this.stopped = false;
        this.name = Math.random().toString(36).slice(2); // this tab's, in its messages
        this.leader = null; // the tab whose stream this one follows
    }

    start() {
        this.stopped = false;
        if (this.locks && this.BroadcastChannel) {
            this.channel = new this.BroadcastChannel(kLockName);
            this.channel.onmessage = (message) => this.heard(message.data ?? {});
            this.channel.postMessage({ kind: "hello" });
        }
        this.visibility.addEventListener("visibilitychange", () => this.visibilityChanged());
        if (!this.visibility.hidden) this.take();
    }

    // For good (a logout): the stream, the lead and the channel.
    stop() {
        this.stopped = true;
        this.letGo();
        if (this.hiddenTimer !== null) {
            this.clearTimeout(this.hiddenTimer);
            this.hiddenTimer = null;
        }
        this.channel?.close();
        this.channel = null;
    }

    // ---- The lead, or a stream of the tab's own

    take() {
        if (this.stopped) return;
        if (!this.channel) {
            if (!this.feed) this.feed = this.openFeed();
            return;
        }
        if (this.leading || this.abort) return;
        const controller = new AbortController();
        this.abort = controller;
        this.locks
            .request(kLockName, { signal: controller.signal }, () => {
                this.abort = null;
                this.leading = true;
                this.feed = this.openFeed();
                return new Promise((resolve) => {
                    this.stepDown = resolve;
                });
            })
            .catch(() => {}) // the wait given up: the tab was hidden
            .finally(() => {
                if (this.abort === controller) this.abort = null;
            });
    }

    letGo() {
        if (this.abort) {
            this.abort.abort();
            this.abort = null;
        }
        if (this.feed) {
            this.feed.stop();
            this.feed = null;
        }
        if (this.leading) {
            this.leading = false;
            this.tell({ kind: "disconnected" });
            const stepDown = this.stepDown;
            this.stepDown = null;
            stepDown?.();
        }
    }

    openFeed() {
        const feed = this.makeFeed({
            onEvent: (type, data) => {
                this.tell({ kind: "event", type, data });
                this.onEvent(type, data);
            },
            onConnected: () => {
                this.connected = true;
                this.tell({ kind: "connected" });
                this.onConnected();
            },
            onDisconnected: () => {
                this.connected = false;
                this.tell({ kind: "disconnected" });
                this.onDisconnected();
            },
        });
        feed.start();
        return feed;
    }

    // ---- The channel

    tell(message) {
        if (this.channel && this.leading) this.channel.postMessage({ ...message, from: this.name });
    }

    heard(message) {
        if (message.kind === "hello") {
            if (this.leading && this.connected) this.tell({ kind: "connected" });
            return;
        }
        if (this.leading) return; // another leader's last words
        if (message.kind === "event") {
            this.onEvent(message.type, message.data);
        } else if (message.kind === "connected") {
            // A new leader's stream may have missed what the last one passed on: the page
            // fetches the state again.
            if (!this.connected || this.leader !== message.from) {
                this.connected = true;
                this.leader = message.from;
                this.onConnected();
            }
        } else if (message.kind === "disconnected") {
            if (this.connected) {
                this.connected = false;
                this.onDisconnected();
            }
        }
    }

    // ---- Shown and hidden

    visibilityChanged() {
        if (this.stopped) return;
        if (!this.visibility.hidden) {
            if (this.hiddenTimer !== null) {
                this.clearTimeout(this.hiddenTimer);
                this.hiddenTimer = null;
            }
            this.take();
            return;
        }
        if (this.hiddenTimer !== null) return;
        this.hiddenTimer = this.setTimeout(() => {
            this.hiddenTimer = null;
            if (this.visibility.hidden) this.letGo();
        }, this.hiddenDelay);
    }
}
