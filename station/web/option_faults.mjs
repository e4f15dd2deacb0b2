// The job options a station refused, worded for the reader: for each, what it takes, in the
// reader's language, from the values the station gives ("allowed" and its range or choices),
// never from its English message.

// The page's word for each choice the station names.
const kChoiceWords = { colours: "fillColours", none: "fillNone", yes: "yes", no: "no" };

// The refused options of an answer: [{ option, message }], every one the station named, in its
// order. text(key, values) gives the page's texts in the reader's language.
export function optionFaults(answer, text) {
    const refused = Array.isArray(answer?.options) ? answer.options : [];
    return refused.map((fault) => ({ option: fault.option, message: faultText(fault, text) }));
}

function faultText(fault, text) {
    const values = { ...fault };
    if (fault.allowed === "choices") {
        const words = (fault.choices ?? []).map((choice) => (kChoiceWords[choice] ? text(kChoiceWords[choice]) : choice));
        values.choices = words.length > 1 ? text("choiceOr", { a: words.slice(0, -1).join(", "), b: words.at(-1) }) : (words[0] ?? "");
    }
    switch (fault.allowed) {
        case "no_such_option":
        case "given_twice":
        case "pen_digits":
        case "millimetres":
        case "whole_number":
        case "choices":
            return text(`fault_${fault.allowed}`, values);
        default:
            return text("refusal_option_refused", values);
    }
}
