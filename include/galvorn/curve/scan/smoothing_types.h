#pragma once

namespace galvorn {

/// How an imposed number of knots is placed over a scan. Held over int, so that any value passes.
enum QelFrFCuttingOption : int {
  QelFrFCuttingUniform = 1,
  QelFrFCuttingByCurvature = 2,
  QelFrFCuttingByCurvatureAndSpacing = 3,
};

/// What the cutting of a scan does with its inflexion points.
enum QelFrFInflexionTreatment : int {
  QelFrFInflexionIgnored = 0,
  QelFrFInflexionAsCuts = 1,
  QelFrFInflexionAsExtrema = 2,
};

/// How the parameters of the points of a scan are chosen.
enum QelFrFSmoothingParamType : int {
  QelFrFParamUniform = 0,
  QelFrFParamChord = 1,
  QelFrFParamPower = 2,
  QelFrFParamSumOfAbsoluteDifferences = 3,
  QelFrFParamLargestDifference = 4,
};

/// Which deviation a smoothing compares with its tolerance.
enum QelFrFTestOfConvergence : int {
  QelFrFTestMeanDeviation = 0,
  QelFrFTestMaxDeviation = 1,
};

}  // namespace galvorn
