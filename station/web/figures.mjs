// A converted job's figures as the page shows them: the time estimate (to the nearest second,
// as the command line gives it), the pen-up travel and the pen changes, what the optimiser
// saved, the pen-down length of each pen as a small table with the pen's chip and a bar in its
// colour, and the job's stream and pictures to download.
import { element } from "./dom.mjs";
import { formatDuration, formatMetres, formatNumber } from "./format.mjs";
import { chip, penLabel } from "./pen_chips.mjs";
import { penOf, penRows } from "./pens.mjs";

// words: { text(key, values), hasText(key), language }.

function figure(name, value) {
    return [element("dt", { textContent: name }), element("dd", { textContent: value })];
}

// The figures' name and value pairs, for a list (<dl>).
export function figureEntries(statistics, words) {
    const { text, language } = words;
    const s = statistics;
    const entries = [
        ...figure(text("estimate"), formatDuration(s.seconds, language, "nearest")),
        ...figure(text("penUp"), formatMetres(s.pen_up_m, language)),
        ...figure(text("penChanges"), formatNumber(s.pen_changes, language)),
    ];
    if (s.as_written) {
        entries.push(
            ...figure(
                text("optimised"),
                text("optimisedFigures", {
                    before: formatDuration(s.as_written.seconds, language, "nearest"),
                    after: formatDuration(s.seconds, language, "nearest"),
                    changesBefore: formatNumber(s.as_written.pen_changes, language),
                    changesAfter: formatNumber(s.pen_changes, language),
                }),
            ),
        );
    }
    return entries;
}

// The pen-down length of each pen: its chip and name, its length, and a bar of its colour as
// long as its share of the longest.
export function penTable(statistics, plotter, words) {
    const { text, hasText, language } = words;
    const rows = penRows(statistics);
    const table = element("table", { className: "pen-lengths" });
    table.append(element("caption", { textContent: text("penDown") }));
    const head = element("tr", {}, [
        element("th", { scope: "col", textContent: text("penColumn") }),
        element("th", { scope: "col", textContent: text("lengthColumn") }),
        element("td"),
    ]);
    table.append(element("thead", {}, [head]));
    const body = element("tbody");
    for (const row of rows) {
        const name =
            row.pen === 0
                ? element("span", { className: "pen" }, [chip("#808080"), text("noPenInHand")])
                : penLabel(plotter, row.pen, text, hasText);
        const bar = element("span", { className: "bar" });
        bar.style.backgroundColor = row.pen === 0 ? "#808080" : penOf(plotter, row.pen).colour;
        bar.style.width = `${(100 * row.share).toFixed(1)}%`;
        const barCell = element("td", { className: "bar-cell" }, [bar]);
        barCell.setAttribute("aria-hidden", "true");
        body.append(
            element("tr", {}, [
                element("th", { scope: "row" }, [name]),
                element("td", { className: "length", textContent: formatMetres(row.metres, language) }),
                barCell,
            ]),
        );
    }
    if (rows.length === 0) {
        body.append(element("tr", {}, [element("td", { colSpan: 3, textContent: formatMetres(0, language) })]));
    }
    table.append(body);
    return table;
}

// The job's stream and pictures to download, each named for the job's file.
export function downloadLinks(job, words) {
    const { text } = words;
    const link = (file, saved, key) =>
        element("a", { href: `/api/jobs/${job.id}/${file}`, download: `${job.name}${saved}`, textContent: text(key) });
    const links = [
        link("stream.rd", ".rd", "downloadStream"),
        link("preview.svg", ".svg", "downloadPicture"),
        link("picture.pdf", ".pdf", "downloadPdf"),
        link("picture.png", ".png", "downloadPng"),
    ];
    if (job.statistics?.as_written) links.push(link("written.rd", ".written.rd", "downloadWritten"));
    return links;
}
