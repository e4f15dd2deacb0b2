// An SVG document read by librsvg, which does all of SVG: CSS, <use> and <symbol>, units and
// viewBox, transforms, nested <svg>, text laid out in its fonts. Drawn onto cairo's SVG
// surface in memory, it becomes the small fixed subset that subset_reader.hpp reads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "io/result.hpp"
#include "io/status.hpp"

namespace zmf::svg {

struct DocumentSize {
    double width_mm = 0;
    double height_mm = 0;
    // The document gives no size (no width and height, no viewBox): its extent is taken.
    bool from_extent = false;
};

class Document {
  public:
    // Reads the document from its bytes. References to other files are followed only within
    // the folder of base_file, the document's own file (librsvg's own rule); with none (the
    // standard input), none are.
    static zmf::io::Result<Document> read(std::string_view bytes, const std::string& base_file);

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    // Its size: width and height with their units (96 px to the inch where they have none),
    // from the viewBox where they are missing or percentages.
    const DocumentSize& size() const { return size_; }

    // Draws the document (once: its tree is freed while cairo writes) onto cairo's SVG
    // surface of its size in plotter units (40 to the millimetre), giving the surface's bytes
    // to `bytes` as cairo writes them. A failure of `bytes` stops the drawing with it.
    zmf::io::Status draw(const std::function<zmf::io::Status(std::string_view)>& bytes);

  private:
    Document() = default;
    struct Handle;
    std::unique_ptr<Handle> handle_;
    DocumentSize size_;
};

}  // namespace zmf::svg
