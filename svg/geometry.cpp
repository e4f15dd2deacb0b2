// The plane's few computations that are more than a line.
#include "svg/geometry.hpp"

namespace zmf::svg {

double distance_to_segment(Vec p, Vec a, Vec b) {
    Vec ab = b - a;
    double squared = dot(ab, ab);
    double t = squared > 0 ? dot(p - a, ab) / squared : 0;
    t = std::fmin(1, std::fmax(0, t));
    return length(p - (a + t * ab));
}

Matrix inverse(const Matrix& m) {
    double det = m.determinant();
    Matrix r{m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0};
    r.e = -(r.a * m.e + r.c * m.f);
    r.f = -(r.b * m.e + r.d * m.f);
    return r;
}

}  // namespace zmf::svg
