#pragma once

#include <memory>

#include "galvorn/curve/editing/match_curves.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn::match {

/// How a curve is met.
enum Side : int {
  kInner = -3,       ///< at an inner point: a target only
  kOtherEnd = -2,    ///< a curve that is not NURBS, at its end
  kOtherStart = -1,  ///< the same at its start
  kPoint = 0,        ///< no curve: the given point is the target
  kStart = 1,        ///< a NURBS curve at its start
  kEnd = 2,          ///< a NURBS curve at its end
};

/// One of the two curves, and what the match knows of its matched end.
struct MatchEnd {
  QelCurve* curve = nullptr;
  QelCurve* clone = nullptr;  // all evaluations read it
  int side = kPoint;
  QelCrvParam param;  // where a target-only curve is met
  int oppositeContinuity = 0;
  double tangentRatio = 1.0;
  double curvatureRatio = 1.0;
  int orientation = 1;
  int computedOrientation = 1;
  int degree = 0;  // wanted: 0 the input's, -1 the raised one
  int propagation = 0;
  bool rational = false;
  bool deformed = false;
  int tangentFromPoles = 0;
  std::unique_ptr<QelFrFNurbsMultiForm> multiform;
  std::unique_ptr<QelFrFNurbsMultiForm> working;
  std::unique_ptr<QelFrFNurbsMultiForm> run;
  // End data.
  QelMathPoint point;
  QelMathVector first, second;
  double curvature = 0.0;
  QelMathVector normal{1, 0, 0};
  double weights[3] = {1, 1, 1};
  double spans[2] = {1, 1};
  double legs[2] = {1, 1};
  int initialDegree = 0;
  int workingDegree = 0;

  bool MayMove() const { return side >= kStart; }
  /// The rank of pole k, counted from the matched end from 1.
  int Rank(const QelMathNurbsMultiForm& mf, int k) const {
    return side == kStart ? k : mf.GetNumberOfCPsByForm() - k + 1;
  }
  QelMathPoint Pole(int k) const { return run->GetOneControlPoint(Rank(*run, k)); }
  void SetPole(int k, const QelMathPoint& p) const { run->SetOneControlPoint(Rank(*run, k), 1, p); }
  void MovePole(int k, const QelMathVector& by) const { SetPole(k, Pole(k) + by); }
  int Count() const { return run ? run->GetNumberOfCPsByForm() : 0; }
  double Sign() const { return computedOrientation * orientation; }
};

/// The data the continuity steps share.
struct MatchData {
  QelGeoFactory* factory = nullptr;
  QelFrFConfiguration configuration;
  MatchEnd ends[2];
  int continuity = 0;
  int modes[3] = {1, 1, 1};
  int meetOnExtrapolations = 0;
  int tangencyByEndPoint = 0;
};

/// Whether curves that are too short keep their degree, and propagation reaches the far end.
bool FreeEdgeMode(const MatchData& data);
/// How far a move spreads along curve i.
int SpreadCount(const MatchData& data, const MatchEnd& end);

/// The three continuity steps of a run, on the run copies.
void ApplyPosition(MatchData& data);
void ApplyTangency(MatchData& data);
void ApplyCurvature(MatchData& data);

}  // namespace galvorn::match
