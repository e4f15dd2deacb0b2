// The texts the driver writes to the standard error stream.
#pragma once

#include <string_view>

namespace zmf::driver::messages {

inline constexpr std::string_view kBanner = "Zorvic Plotter(Roland RD-GL I) Driver ver.2.1RD\n";

// The letters here are the cases of apply_option, which takes them in either case; a new option
// needs a change in both places. The -X and -Y unit of 0.1 mm is what offset_from_text scales by
// ten.
inline constexpr std::string_view kUsage =
    "Usage | ZMF2RD input output [options]\n"
    "       options -Cnnnnnnnn : pen holder [-C12345678]\n"
    "               -W         : pen width(mm) [-W0.3]\n"
    "               -NF        : do Not Fill in color\n"
    "               -FW        : Fill in White\n"
    "               -Xnnnn     : X offset (0.1mm unit)\n"
    "               -Ynnnn     : Y offset (0.1mm unit)\n"
    "               -V{1..42}  : pen speed(cm/sec) [-V10]\n"
    "               -Mnnnn     : magnification [-M1000]\n";

// Each message carries its own line end. A sink that gathers lines, as the print queue's does,
// would otherwise hold the text back and join it to the next message.
inline constexpr std::string_view kIllegalOption = "Illegal option.\n";
inline constexpr std::string_view kInputOpenError = "ZMF file open error.\n";
inline constexpr std::string_view kInputReadError = "ZMF file read error.\n";
inline constexpr std::string_view kIncompatible = "Incompatible ZMF file.\n";
inline constexpr std::string_view kOutputOpenError = "ZMF2DL : Can not open output file.\n";
inline constexpr std::string_view kOutputWriteError = "ZMF2DL : Can not write output file.\n";

// The first line every metafile must carry, exactly.
inline constexpr std::string_view kHeader = " Zorvic ZMF file\n";

}  // namespace zmf::driver::messages
