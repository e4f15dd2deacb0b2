// The job option pens as the page asks for it: a row for each of the metafile's eight colours,
// with the colour's chip, and a chooser of the plotter's pens beside it with the chosen pen's
// chip. Its value is still the option's: eight digits, colour 0 first, or none where every
// colour keeps the plotter's own pen.
import { element } from "./dom.mjs";
import { chip, colourWords, penWords } from "./pen_chips.mjs";
import { kMetafileColours, kPenChoices, penMapOf, penOf, pensOption } from "./pens.mjs";

// The rows in place, for the plotter, each chooser set to chosen's digit for its colour
// (the plotter's own pen where chosen is none). words: { text, hasText }.
export function renderPenChoice(place, plotter, chosen, words) {
    const { text, hasText } = words;
    const map = chosen ?? penMapOf(plotter);
    place.replaceChildren();
    for (const colour of kMetafileColours) {
        const id = `option-pens-${colour.number}`;
        const label = element("label", { htmlFor: id, className: "metafile-colour" }, [
            chip(colour.colour),
            text("metafileColour", { number: colour.number, colour: colourWords(colour.name, text, hasText) }),
        ]);
        const choice = element("select", { id });
        choice.dataset.colour = String(colour.number);
        choice.setAttribute("aria-describedby", "error-pens");
        const digit = Number(map[colour.number]);
        for (const pen of kPenChoices) {
            choice.append(
                element("option", {
                    value: String(pen),
                    textContent: pen === 0 ? text("penNone") : penWords(plotter, pen, text, hasText),
                }),
            );
        }
        choice.value = String(digit);
        const shown = chip(digit === 0 ? "transparent" : penOf(plotter, digit).colour);
        choice.addEventListener("change", () => {
            const pen = Number(choice.value);
            shown.style.backgroundColor = pen === 0 ? "transparent" : penOf(plotter, pen).colour;
        });
        place.append(element("div", { className: "colour-pen" }, [label, element("span", { className: "choice" }, [choice, shown])]));
    }
}

// The pens chosen in place, as eight digits.
export function chosenPens(place) {
    return [...place.querySelectorAll("select[data-colour]")].map((choice) => choice.value).join("");
}

// The value of the job option pens for what is chosen: none where it is the plotter's own.
export function pensValue(place, plotter) {
    return pensOption(chosenPens(place), plotter);
}
