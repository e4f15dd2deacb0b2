// The references of an SVG document to other files that librsvg will not follow: any outside
// the folder of the document's file (or any at all for a document read from the standard
// input), and any to another computer. They are found only to say so; librsvg keeps to its
// own rule whatever this finds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rdgl::svg {

// The references (href attributes, xml-stylesheet instructions, and url() in style
// attributes and <style> elements) that name something outside base_file's folder; with no
// base file, every reference to another file. A document that expat cannot read gives none.
std::vector<std::string> references_not_followed(std::string_view bytes,
                                                 const std::string& base_file);

}  // namespace rdgl::svg
