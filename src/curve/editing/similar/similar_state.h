#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/editing/similar_curve.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

class QelTolerance;

namespace similar {

/// Which ends carry an imposition: a bit for the start (1) and one for the end (2).
inline constexpr int kStart = 1;
inline constexpr int kEnd = 2;
inline bool AtStart(int bits) { return bits == 1 || bits == 3; }
inline bool AtEnd(int bits) { return bits == 2 || bits == 3; }

/// The values of one kind at the two ends, as set by the caller.
struct EndPair {
  QelMathVector start;
  QelMathVector end;
};

/// Everything the operator holds. Targets are the working copies that a preparation fills in and
/// changes in place; the values as set are kept apart for the record and the dump.
struct State {
  // Frame.
  QelFrFConfiguration configuration;
  int level = 0;
  const QelTolerance* tolerance = nullptr;

  // Input.
  QelList<QelCurve*> curves;
  QelList<QelCrvLimits*> limits;
  QelRawCollint orientations;
  int curveCount = 0;
  QelSurface* support = nullptr;
  int similar2D = 0;
  QelFrFNurbsMultiForm* multiform = nullptr;  // owned unless given by the caller
  int multiformGivenByUser = 0;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> pieces;  // one per curve of a chain
  int controlPointCount = 0;
  int emptyMultiform = 0;

  // Options.
  int alwaysReNormTangent = 0;
  int curvilinearTarget = 0;
  int forceNormalReparametrisation = 0;
  int cuspControl = 0;
  bool deformComputation = false;
  bool computingMatrix = false;

  // Points: as set, and the targets.
  int pointBits = 0;
  QelMathPoint startPoint, endPoint;
  QelSurParam startParam, endParam;
  QelMathPoint basePoints[2];
  QelMathPoint targetPoints[2];

  // Tangents.
  int tangentBits = 0;
  int tangentMode = 0;
  EndPair tangents;
  QelMathVector baseTangents[2];
  QelMathVector targetTangents[2];

  // Second derivatives.
  int curvatureBits = 0;
  int freeIfNullCurvature = 3;
  EndPair curvatures;
  int curvatureModes[2] = {0, 0};
  double scalarCurvatures[2] = {0.0, 0.0};
  int directionBits = 0;
  EndPair directions;
  QelMathVector unitCurvatureDirections[2];
  QelMathVector baseSeconds[2];
  QelMathVector targetSeconds[2];

  // Third derivatives.
  int torsionBits = 0;
  int freeIfNullTorsion = 3;
  EndPair torsions;
  QelMathVector baseThirds[2];
  QelMathVector targetThirds[2];

  // Deformation.
  int orders[2] = {1, 1};
  int degree = -1;
  QelMathSetOfPoints deformationPoints;  // Q0 ... Qp
  std::unique_ptr<QelMathMxNMatrix> matrix;
  bool matrixComputed = false;
  int matrixDegree = -1;
  std::vector<QelMathPoint> deformationOnBase;
  double deformation = 0.0;
  // A rational given multiform, from the level that holds its displacement exactly: the poles
  // move by the displacement times the weight function W, divided by each pole's weight, and
  // baseWeights holds W and its first three derivatives at the start [0] and the end [1].
  bool rationalDisplacement = false;
  double baseWeights[2][4] = {};

  // Output.
  QelList<QelCurve*> outputCurves;
  QelList<QelCrvLimits*> outputLimits;
  QelRawCollint outputOrientations;
  int outputTaken = 0;

  // Replay.
  int loadedFromReplay = 0;
  int underTestTool = 0;
  double loadScalingFactor = 1.0;
  double recordedScale = 1.0;
  QelList<QelGeometry*> createdGeometry;
  bool ownsInputLimits = false;
};

/// Whether the run reaches its end values exactly (see the level).
inline bool HoldsDisplacementExactly(const State& state) {
  return state.level >= QelVyrVersionLevel_SimilarCurve_DisplacementHeldExactly;
}

/// Whether the third derivatives are read and coupled in the units of the tangent (see the level).
inline bool ThirdDerivativesInUnits(const State& state) {
  return state.level >= QelVyrVersionLevel_SimilarCurve_ThirdDerivativesInUnits;
}

/// The small values of the tolerance that the operator uses.
struct Epsilons {
  double length;         // the least chord, gap floor and parameter tolerance
  double vector;         // a direction or tangent shorter than this is null
  double squaredLength;  // the floor of a squared length
  double fitting;        // the fitting tolerance and that of output comparisons
};
Epsilons EpsilonsOf(const QelTolerance& tolerance);

/// Steps of the preparation and of the run; each answers the code that `RunOperator` passes on.
int ComputeSupportSurface(State& state);
int CreateMultiFormFromSetOfCurve(State& state, QelGeoFactory* factory);
int InitRun(State& state, QelGeoFactory* factory);
void ComputeDeformSplineDegree(State& state);
int RunDeformation(State& state, QelGeoFactory* factory);
/// Cuts the result multiform into the output curves.
void MultiToCurve(State& state, QelGeoFactory* factory, const QelFrFNurbsMultiForm& result);
/// Removes the output curves and frees their limits, unless the caller took them.
void ReleaseOutput(State& state, QelGeoFactory* factory);

}  // namespace similar
}  // namespace galvorn
