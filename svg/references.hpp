// The references of an SVG document to other files that librsvg will not follow: any outside
// the folder of the document's file (or any at all for a document read from the standard
// input), and any to another computer. They are found only to say so; librsvg keeps to its
// own rule whatever this finds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zmf::svg {

struct DocumentScan {
    // The references (href attributes, xml-stylesheet instructions, and url() in style
    // attributes and <style> elements) that name something outside base_file's folder; with
    // no base file, every reference to another file.
    std::vector<std::string> references_not_followed;
    // How many elements librsvg will draw, each <use> counted with all it draws (at most the
    // bound given, and that bound where uses refer to each other in a ring).
    long drawn_elements = 0;
};

// The document's references and its elements as drawn, by expat; a document that expat
// cannot read gives none of either.
DocumentScan scan_document(std::string_view bytes, const std::string& base_file, long most);

}  // namespace zmf::svg
