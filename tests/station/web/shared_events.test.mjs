// One event stream for every tab of the page: the tab that holds the lock keeps it and passes
// its events and its connection to the others; a tab hidden for a while lets go, and one in
// view takes it; without locks, each tab keeps its own, closed while hidden.
import assert from "node:assert/strict";
import { test } from "node:test";

import { SharedEvents } from "../../../station/web/events.mjs";

// The browser as the tabs share it: one lock manager, one channel bus, and timers run by hand.
function browser() {
    const holders = []; // the lock's queue: { grant, signal }
    const locks = {
        request(name, options, work) {
            return new Promise((resolve, reject) => {
                const entry = { options, work, resolve, reject, held: false };
                options.signal?.addEventListener("abort", () => {
                    if (!entry.held) {
                        holders.splice(holders.indexOf(entry), 1);
                        reject(new Error("AbortError"));
                    }
                });
                holders.push(entry);
                grant();
            });
        },
    };
    function grant() {
        const first = holders[0];
        if (!first || first.held) return;
        first.held = true;
        Promise.resolve(first.work()).then((value) => {
            holders.shift();
            first.resolve(value);
            grant();
        });
    }
    const channels = [];
    class Channel {
        constructor() {
            this.onmessage = null;
            channels.push(this);
        }
        postMessage(data) {
            for (const other of channels) {
                if (other !== this && other.onmessage) queueMicrotask(() => other.onmessage?.({ data }));
            }
        }
        close() {
            channels.splice(channels.indexOf(this), 1);
        }
    }
    const timers = [];
    const feeds = [];
    function tab({ withLocks = true } = {}) {
        const listeners = [];
        const visibility = {
            hidden: false,
            addEventListener: (type, listener) => listeners.push(listener),
        };
        const log = [];
        const events = new SharedEvents({
            locks: withLocks ? locks : null,
            BroadcastChannel: withLocks ? Channel : null,
            visibility,
            makeFeed: (handlers) => {
                const feed = { handlers, started: false, stopped: false };
                feed.start = () => (feed.started = true);
                feed.stop = () => (feed.stopped = true);
                feeds.push(feed);
                return feed;
            },
            setTimeout: (run, wait) => timers.push({ run, wait, cleared: false }) - 1,
            clearTimeout: (id) => (timers[id].cleared = true),
            onEvent: (type, data) => log.push([type, data.id]),
            onConnected: () => log.push(["connected"]),
            onDisconnected: () => log.push(["disconnected"]),
            hiddenDelay: 30000,
        });
        const setHidden = (hidden) => {
            visibility.hidden = hidden;
            for (const listener of listeners) listener();
        };
        return { events, log, setHidden };
    }
    const runTimers = () => {
        for (const t of timers) {
            if (!t.cleared && !t.fired) {
                t.fired = true;
                t.run();
            }
        }
    };
    const live = () => feeds.filter((f) => f.started && !f.stopped);
    return { tab, feeds, live, runTimers };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 5));

test("eight tabs keep one stream, and every tab gets its events", async () => {
    const b = browser();
    const tabs = Array.from({ length: 8 }, () => b.tab());
    for (const t of tabs) t.events.start();
    await settle();
    assert.equal(b.live().length, 1);
    const [stream] = b.live();
    stream.handlers.onConnected();
    stream.handlers.onEvent("job", { id: 4 });
    await settle();
    for (const t of tabs) {
        assert.deepEqual(t.log, [["connected"], ["job", 4]]);
    }
});

test("a tab that comes later is told the stream is connected", async () => {
    const b = browser();
    const first = b.tab();
    first.events.start();
    await settle();
    b.live()[0].handlers.onConnected();
    const later = b.tab();
    later.events.start();
    await settle();
    assert.deepEqual(later.log, [["connected"]]);
    assert.equal(b.live().length, 1);
});

test("a leader hidden for a while lets go, and a tab in view takes the stream", async () => {
    const b = browser();
    const first = b.tab();
    const second = b.tab();
    first.events.start();
    second.events.start();
    await settle();
    const old = b.live()[0];
    old.handlers.onConnected();
    await settle();
    first.setHidden(true);
    b.runTimers();
    await settle();
    assert.equal(old.stopped, true);
    assert.equal(b.live().length, 1, "the tab in view leads now");
    b.live()[0].handlers.onConnected();
    await settle();
    assert.deepEqual(second.log.at(-1), ["connected"], "told to fetch the state again");
    // Shown again, it waits its turn: still one stream.
    first.setHidden(false);
    await settle();
    assert.equal(b.live().length, 1);
});

test("a tab shown again soon keeps its stream", async () => {
    const b = browser();
    const only = b.tab();
    only.events.start();
    await settle();
    only.setHidden(true);
    only.setHidden(false);
    b.runTimers();
    await settle();
    assert.equal(b.live().length, 1);
    assert.equal(b.feeds.length, 1);
});

test("without locks each tab keeps a stream of its own, closed while hidden", async () => {
    const b = browser();
    const one = b.tab({ withLocks: false });
    const two = b.tab({ withLocks: false });
    one.events.start();
    two.events.start();
    assert.equal(b.live().length, 2);
    one.setHidden(true);
    b.runTimers();
    assert.equal(b.live().length, 1);
    one.setHidden(false);
    assert.equal(b.live().length, 2);
});

test("stopped (a logout), a tab holds nothing and takes nothing when shown", async () => {
    const b = browser();
    const only = b.tab();
    only.events.start();
    await settle();
    only.events.stop();
    await settle();
    assert.equal(b.live().length, 0);
    only.setHidden(true);
    only.setHidden(false);
    await settle();
    assert.equal(b.live().length, 0);
});
