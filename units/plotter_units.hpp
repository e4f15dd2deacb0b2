// The units of the metafile and of the plotter, named once for every program.
//
// Plotter coordinates are in plotter units of 0.025 mm; metafile coordinates in 0.01 mm.
// Each constant is a double, as the converter's arithmetic takes them: an expression that
// uses one keeps its order of evaluation and its rounding wherever it is written.
#pragma once

namespace zmf::units {

// Millimetres in one plotter unit.
inline constexpr double kMmPerPlotterUnit = 0.025;
// Plotter units in a millimetre, a centimetre and a metre.
inline constexpr double kPlotterUnitsPerMm = 40.0;
inline constexpr double kPlotterUnitsPerCm = 400.0;
inline constexpr double kPlotterUnitsPerMetre = 40000.0;

// Plotter units in one metafile unit at full size (0.01 mm / 0.025 mm).
inline constexpr double kPlotterUnitsPerMetafileUnit = 0.4;
// The magnification that draws at full size (-M1000).
inline constexpr double kFullSizeMagnification = 1000.0;

// The plotter draws a character at this share of its cell: its width of the advance, its
// height of the body.
inline constexpr double kCharacterShare = 0.7;

}  // namespace zmf::units
