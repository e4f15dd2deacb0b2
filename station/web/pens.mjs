// What the page knows of pens and colours, with no part of the page in it: each plotter's pens
// as the station gives them (their colours as its pictures draw them, and their names), the
// metafile's eight colours, the pen each colour takes, and the share of the drawing each pen
// draws.

// The preview's own pen colours, for a plotter the station no longer names.
const kPreviewPens = [
    ["#000000", "black"],
    ["#ff0000", "red"],
    ["#00a000", "green"],
    ["#0000ff", "blue"],
    ["#ff00ff", "magenta"],
    ["#00c0c0", "cyan"],
    ["#e0c000", "yellow"],
    ["#8b4513", "brown"],
];

// The metafile's colours 0 to 7 as the preview draws them with its own pens and the
// converter's default pen for each (colour c on pen c + 1); colour 7 is white.
export const kMetafileColours = [
    ...kPreviewPens.slice(0, 7).map(([colour, name], number) => ({ number, colour, name })),
    { number: 7, colour: "#ffffff", name: "white" },
];

// The pens a metafile colour may be given: none (the colour is not drawn), and 1 to 9.
export const kPenChoices = [1, 2, 3, 4, 5, 6, 7, 8, 9, 0];

// The converter's pen for each metafile colour where nothing else is set.
export const kConverterPenMap = "12345678";

// The plotter's pens by number: { colour, name } (name may be missing: a colour given as
// #rrggbb); pens the station does not name take the preview's own.
export function pensOf(plotter) {
    const pens = new Map(kPreviewPens.map(([colour, name], at) => [at + 1, { colour, name }]));
    for (const pen of plotter?.pens ?? []) {
        if (Number.isInteger(pen.pen)) pens.set(pen.pen, { colour: pen.colour, name: pen.name });
    }
    return pens;
}

// A pen's colour and name on the plotter; a pen beyond the table is grey, with no name.
export function penOf(plotter, pen) {
    return pensOf(plotter).get(pen) ?? { colour: "#808080", name: "" };
}

// The pen each metafile colour takes on the plotter, as eight digits.
export function penMapOf(plotter) {
    const map = plotter?.pen_map;
    return typeof map === "string" && /^[0-9]{8}$/.test(map) ? map : kConverterPenMap;
}

// The value of the job option pens for the pens chosen (eight digits, colour 0 first): none
// where they are the plotter's own, so that the plotter's setting holds.
export function pensOption(chosen, plotter) {
    return chosen === penMapOf(plotter) ? "" : chosen;
}

// The pen-down lengths of a job's figures as rows, by pen number: { pen, metres, share },
// share being the part of the longest, from 0 to 1; pen 0 is the length drawn with no pen in
// hand, where there is any.
export function penRows(statistics) {
    const rows = Object.entries(statistics?.pen_down_m ?? {})
        .map(([pen, metres]) => ({ pen: Number(pen), metres }))
        .filter((row) => Number.isInteger(row.pen) && row.metres > 0);
    if (statistics?.pen_down_without_pen_m > 0) rows.push({ pen: 0, metres: statistics.pen_down_without_pen_m });
    rows.sort((a, b) => a.pen - b.pen);
    const longest = Math.max(0, ...rows.map((row) => row.metres));
    return rows.map((row) => ({ ...row, share: longest > 0 ? row.metres / longest : 0 }));
}
