// Numbers, lengths and times in the form of the page's language.
import { fill, strings } from "./strings.mjs";

function table(language) {
    return strings[language] ?? strings.en;
}

export function formatNumber(value, language, fractionDigits = 0) {
    return new Intl.NumberFormat(language, {
        minimumFractionDigits: fractionDigits,
        maximumFractionDigits: fractionDigits,
    }).format(value);
}

// A duration in whole seconds: "1 h 05 min", "2 min 30 s", "45 s" (or 1時間5分, 2分30秒, 45秒).
// A time left is rounded up, as the sender rounds it, so that "0 s" means done; an estimate
// (rounding "nearest") to the nearest second, as rdgl2svg and rdglopt give it, so that the
// page and the command line say the same.
export function formatDuration(seconds, language, rounding = "up") {
    const t = table(language);
    const round = rounding === "nearest" ? Math.round : Math.ceil;
    const whole = Number.isFinite(seconds) && seconds > 0 ? round(seconds) : 0;
    const h = Math.floor(whole / 3600);
    const m = Math.floor((whole % 3600) / 60);
    const s = whole % 60;
    const two = (n) => String(n).padStart(2, "0");
    if (h > 0) {
        return fill(t.hours, { h: formatNumber(h, language), m: language === "ja" ? m : two(m) });
    }
    if (m > 0) {
        return fill(t.minutes, { m, s: language === "ja" ? s : two(s) });
    }
    return fill(t.seconds, { s });
}

export function formatMetres(metres, language) {
    return fill(table(language).metres, { n: formatNumber(metres, language, 2) });
}
