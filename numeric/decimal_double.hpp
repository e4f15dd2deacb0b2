// Reading a decimal number into a double, as the C library's atof reads one.
#pragma once

#include <string_view>

namespace zmf::numeric {

// The decimal number text begins with (see decimal_prefix_length: white space, sign, digits,
// point, exponent; hex, "inf" and "nan" read as nothing), correctly rounded to a double, as
// atof reads it, whatever the locale; beyond a double's range an infinity or a zero of its
// sign. Text without a number reads as 0.
double decimal_double(std::string_view text);

}  // namespace zmf::numeric
