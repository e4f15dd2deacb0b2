// Times, numbers and lengths as each language writes them.
import assert from "node:assert/strict";
import { test } from "node:test";

import { formatDuration, formatMetres, formatNumber } from "../../../station/web/format.mjs";

test("durations in English and Japanese, rounded up to the second", () => {
    const cases = [
        // seconds, English, Japanese
        [0, "0 s", "0秒"],
        [0.2, "1 s", "1秒"],
        [45, "45 s", "45秒"],
        [150, "2 min 30 s", "2分30秒"],
        [605, "10 min 05 s", "10分5秒"],
        [3725, "1 h 02 min", "1時間2分"],
        [36000, "10 h 00 min", "10時間0分"],
        [Number.NaN, "0 s", "0秒"],
        [-3, "0 s", "0秒"],
    ];
    for (const [seconds, english, japanese] of cases) {
        assert.equal(formatDuration(seconds, "en"), english, `${seconds} s in English`);
        assert.equal(formatDuration(seconds, "ja"), japanese, `${seconds} s in Japanese`);
    }
});

// The command line's estimate rounds to the nearest second: 460.4 s is 7 min 40 s there, and
// must be on the page too, where a time left still rounds up.
test("an estimate rounds to the nearest second, as the command line gives it", () => {
    const cases = [
        // seconds, English, Japanese
        [460.4, "7 min 40 s", "7分40秒"],
        [460.5, "7 min 41 s", "7分41秒"],
        [0.4, "0 s", "0秒"],
        [59.6, "1 min 00 s", "1分0秒"],
        [3599.5, "1 h 00 min", "1時間0分"],
    ];
    for (const [seconds, english, japanese] of cases) {
        assert.equal(formatDuration(seconds, "en", "nearest"), english, `${seconds} s in English`);
        assert.equal(formatDuration(seconds, "ja", "nearest"), japanese, `${seconds} s in Japanese`);
    }
    assert.equal(formatDuration(460.4, "en"), "7 min 41 s", "a time left rounds up");
});

test("numbers with the language's grouping, lengths in metres to the centimetre", () => {
    assert.equal(formatNumber(1234567, "en"), "1,234,567");
    assert.equal(formatNumber(1234567, "ja"), "1,234,567");
    assert.equal(formatMetres(1.234, "en"), "1.23 m");
    assert.equal(formatMetres(12.5, "ja"), "12.50 m");
});
