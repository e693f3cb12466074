/*
 * Fits poles to points by least squares on an energy solver, measures the result and adapts
 * parameters or knots, as the steps behind the base class's run. SolveSet works at the current
 * `_Parameters`; when the knots lack points it can return false, leaving in `_StepState` and
 * `_LackingVertices` what AdaptKnots reads next. Correcting parameters changes the data of the fit
 * but not its poles, so the curve must be solved again afterwards. Whether the parameters count as
 * irregular decides if a lack of points is met with energy or with a change of knots.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "curve/fitting/smoothing/engine.h"
#include "galvorn/curve/fitting/energy_solver.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

/// An interval between points this many times longer or shorter than the mean is irregular.
constexpr double kIrregularRatio = 5;
constexpr double kIrregularTension = 0.01;
constexpr int kMostStiffenings = 10;
// The factor between two attempts: the tenth and last weight is 100^9, or 1e18, times the first.
constexpr double kStiffening = 100;

// In tolerances: how far a point lies before its parameter moves, and how far an imposed one moves.
constexpr double kFarPoint = 10;
constexpr double kLargestImposedMove = 10;
/// An imposed parameter moves only when the point lies this many times more along than across.
constexpr double kImposedDamping = 10;

// In parts of the knot range: a new knot this close to another is pushed on by this much.
constexpr double kCrowdedKnot = 0.01;
constexpr double kKnotPush = 0.1;

// The modes of the energy solver.
constexpr int kDomainScaled = 0;
constexpr int kAreaScaled = 1;

/// False when the system is singular after all: determinants miss that by rounding.
bool TryRun(QelFrFSolveur& solver) {
  // Only an input error of the math layer counts as a singular system; other errors pass through
  // to the caller.
  try {
    solver.Run();
    return true;
  } catch (const QelMathInputError&) {
    return false;
  }
}

// Moves a new knot off an existing one. On knots 0, 0.5, 1, the value 0.505 is crowded by 0.5 and
// becomes 0.6. With a further knot at 0.6 that place is taken too, and the middle, 0.55, is used.
// On knots 0, 0.95, 1, the value 0.955 would be pushed past the end, so it becomes 0.975.
double AwayFromKnots(const QelKnotVector& knotVector, double t) {
  const double* knots = knotVector.GetKnots();
  const double last = knotVector.GetLastKnot();
  const double range = last - knots[0];
  const auto isCrowded = [&](double knot, double value) {
    return std::abs(knot - value) / range < kCrowdedKnot;
  };

  for (int j = 0; j < knotVector.GetNumberOfArcs(); ++j) {
    if (!isCrowded(knots[j], t)) continue;
    const double pushed = knots[j] + kKnotPush * range;
    if (pushed > last) return (knots[j] + last) / 2;
    return isCrowded(knots[j + 1], pushed) ? (knots[j] + knots[j + 1]) / 2 : pushed;
  }
  return t;
}

/// The smoothing whose fits are least squares on the energy solver.
class QelLissCx2 final : public QelLissMain {
 public:
  QelLissCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
             const QelMathSetOfPointsND* points, double tolerance)
      : QelLissMain(factory, configuration, points, tolerance) {}

  void Run() override {
    // An index left from a former run would make the first insertion look like a neighbour of a
    // knot that this curve does not have.
    _LastInsertion = 0;
    QelLissMain::Run();
  }

 private:
  void CheckParameterDistribution() override;
  Deviation ComputeMaxDeviation(const QelFrFNurbsMultiForm& curves, int set) const override;
  Deviation CorrectParameters(const QelFrFNurbsMultiForm& curve, int set) override;
  Ends<QelMathPoint> ComputeEndTangentPoints(const QelFrFNurbsMultiForm& curve,
                                             const Ends<double>& endSpeeds, int set) const override;
  bool SolveSet(QelFrFNurbsMultiForm& curve, const Ends<int>& fixed, int set) override;
  void AdaptKnots(QelFrFNurbsMultiForm& curve, int worstPoint) override;

  double ParameterPerLength(const QelFrFNurbsMultiForm& curve) const;
  double BendingWeight() const;
  void SolveStiffened(QelFrFSolveur& solver) const;
  bool RemoveUnsupportedKnots(QelFrFNurbsMultiForm& curve) const;
  void InsertKnot(QelFrFNurbsMultiForm& curve, int worstPoint);

  std::vector<int> _LackingVertices;  // a count, then the ranks of knots that lack points
  int _LastInsertion = 0;             // the index of the point that last got a knot
};

// Needs the interpolation, whose knots it compares with their mean spacing: for a mean of 1, an
// interval above 5 or below 0.2 is irregular. A weight set by the caller counts as irregular
// whatever the spacing. SolveSet may still raise the flag later.
void QelLissCx2::CheckParameterDistribution() {
  const QelKnotVector& knotVector = *_Interpolation.GetKnotVector();
  const double* knots = knotVector.GetKnots();
  const int intervals = std::min(_NbPoints - 1, knotVector.GetNumberOfArcs());
  const double mean = knots[intervals] / knotVector.GetNumberOfArcs();

  _IrregularParameters = _Weight > 0;
  for (int i = 0; i < intervals; ++i) {
    const double length = knots[i + 1] - knots[i];
    _IrregularParameters |= length > kIrregularRatio * mean || length < mean / kIrregularRatio;
  }
}

QelLissMain::Deviation QelLissCx2::ComputeMaxDeviation(const QelFrFNurbsMultiForm& curves,
                                                       int set) const {
  // The distance is sought on one form, so the set's own is taken out of the multiform first.
  const QelMathNurbsMultiForm form = curves.CopyForms(set, 1);
  Deviation largest;
  for (int i = 1; i + 1 < _NbPoints; ++i) {
    try {
      const std::unique_ptr<QelDistanceMinPtMultiForm> foot(
          QelCreateDistanceMin(_Factory, GetConfiguration(), _Sets[set].points[i], &form));
      if (foot->GetDistance() > largest.distance) largest = {foot->GetDistance(), i};
    } catch (const QelError&) {
      qelvyrerrordebug();  // a point that cannot be measured does not count
    }
  }
  return largest;
}

// The mean rate that turns a length along the curve into a parameter step. A range of 1 over a
// polygon of length 50 gives 0.02, so a point 3 ahead moves by 0.06. The polygon stands in for the
// curve's length.
double QelLissCx2::ParameterPerLength(const QelFrFNurbsMultiForm& curve) const {
  double range = _Parameters.back() - _Parameters.front();
  if (_ImposedParameters) range = (_XScale ? 1.0 : range) * std::abs(_ParamMax - _ParamMin);
  return range / curve.GetPolygonLength();
}

// Each distance is taken before its parameter moves, so the deviation returned describes the curve
// at the former parameters. The end points are neither measured nor moved.
QelLissMain::Deviation QelLissCx2::CorrectParameters(const QelFrFNurbsMultiForm& curve, int set) {
  const double parameterPerLength = ParameterPerLength(curve);
  const double damping = _ImposedParameters ? kImposedDamping : 1.0;
  const double longMove = kLargestImposedMove * _SmoothingTolerance;
  const double cappedMove = _XScale ? longMove : longMove / GetTolerance().GetScale();

  Deviation largest;
  for (int i = 1; i + 1 < _NbPoints; ++i) {
    QelMathPoint onCurve;
    QelMathVector tangent;
    curve.EvalAtParameter(_Parameters[i], QelEvalUpToOrder(1), &onCurve, &tangent);
    const QelMathVector offset = _Sets[set].points[i] - onCurve;
    const double distance = offset.Norm();
    if (distance > largest.distance) largest = {distance, i};
    if (_NoParameterCorrection || distance <= kFarPoint * _SmoothingTolerance) continue;

    tangent.NormalizeOrZero();
    const double along = offset.Dot(tangent);
    const double across = (offset - along * tangent).Norm();
    // An offset of 5 along and 1 across moves a free parameter (1 < 5) but not an imposed one (10
    // > 5). A tangent of zero gives nothing along, and the parameter stays.
    if (!(damping * across < std::abs(along))) continue;

    double move = along * parameterPerLength;
    if (_ImposedParameters && std::abs(move) > longMove) move = std::copysign(cappedMove, move);
    _Parameters[i] += move;
    _ParametersMoved = true;
  }
  return largest;
}

QelLissMain::Ends<QelMathPoint> QelLissCx2::ComputeEndTangentPoints(
    const QelFrFNurbsMultiForm& curve, const Ends<double>& endSpeeds, int set) const {
  const double* knots = curve.GetKnotVector()->GetKnots();
  const int arcs = curve.GetKnotVector()->GetNumberOfArcs();
  // The speed at a clamped end is the degree times the first leg over the first knot interval;
  // this solves for the leg. Speed 10, interval 0.5 and degree 5 give a leg of 1.
  const double firstLeg = endSpeeds[0] * (knots[1] - knots[0]) / curve.GetDegree();
  const double lastLeg = endSpeeds[1] * (knots[arcs] - knots[arcs - 1]) / curve.GetDegree();
  const Ends<EndTangent>& tangents = _Sets[set].tangents;
  // Poles are counted from 1. The last leg is subtracted because the end tangent points forward,
  // out of the curve.
  return {curve.GetOneControlPoint(1) + firstLeg * tangents[0].direction,
          curve.GetOneControlPoint(curve.GetNumberOfCPsByForm()) - lastLeg * tangents[1].direction};
}

// True means that the solving is over, even if SolveStiffened gave up and left the poles as they
// were; only the measured deviation then tells. False means that the solver was not run.
bool QelLissCx2::SolveSet(QelFrFNurbsMultiForm& curve, const Ends<int>& fixed, int set) {
  constexpr int kFewPoles = 5;

  QelFrFSolveur solver(GetTolerance(), GetConfiguration(), curve, fixed.data(), QelSkillAdvanced);
  solver.UnSetL2Term();

  const int poleCount = curve.GetNumberOfCPsByForm();
  QelMathNxNBandSymMatrix normal;
  std::vector<double> rhs(3 * poleCount);
  int lacking = 0, singular = 0;
  // One slot for the count and one for each knot, should all of them lack points.
  _LackingVertices.assign(curve.GetKnotVector()->GetNumberOfKnots() + 1, 0);
  solver.EcartMatrixForLiss(_Sets[set].points.front().Data(), _Parameters.data(), _NbPoints,
                            rhs.data(), &normal, lacking, singular, _LackingVertices.data());
  solver.SetOtherMatrix(normal, rhs.data());
  // With as many poles as points, say 8 and 8, the singular flag is dropped and the solver is
  // tried; with 5 and 5 it stands.
  if (poleCount > kFewPoles && poleCount == _NbPoints) singular = 0;

  // Read before the next line can raise the flag: a solve that raises it itself uses no tension,
  // and later ones use 0.01.
  const double tension = _IrregularParameters ? kIrregularTension : 0;
  // With imposed vertices, a lack of points is thus settled by energy below, and this method does
  // not ask for other knots.
  if (lacking && CountVertices() > 0) _IrregularParameters = true;

  if (_Weight > 0) {
    solver.ComputeEnergy(_Weight, _Weight, kAreaScaled);
    if (GetVyrLevel(GetConfiguration(), "QelLiss") < QelVyrVersionLevel_Liss_FixedWeightStiffened) {
      solver.Run();
    } else if (!TryRun(solver)) {
      SolveStiffened(solver);
    }
  } else if (_IrregularParameters) {
    // Regular data gets no energy here, so the fit stays pure least squares.
    if (lacking || singular) solver.ComputeEnergy(tension, BendingWeight(), kDomainScaled);
    if (!TryRun(solver)) SolveStiffened(solver);
  } else if (singular) {
    SolveStiffened(solver);
    // The poles are already solved, so this asks for a knot without returning false. From
    // kRemoveKnots the state becomes 3, which AdaptKnots also treats as an insertion.
    if (lacking) _StepState += kInsertKnots;
  } else if (lacking) {
    // Successive failures go from 0 to removal, then to insertion, then back to 0.
    _StepState = _StepState == kInsertKnots ? kNoAdaptation : _StepState + 1;
    return false;
  } else if (!TryRun(solver)) {
    SolveStiffened(solver);
  }
  return true;
}

/// Just enough bending energy to settle the poles that the points leave free.
double QelLissCx2::BendingWeight() const {
  const double halfTolerance = _SmoothingTolerance / 2 / GetScale();
  // For a tolerance of 0.01 at scale 1 the weight is 0.005 squared, 2.5e-5. The lower bound keeps
  // a tolerance of 0 from giving no weight at all, which multiplying could not raise.
  return std::max(GetTolerance().GetSquaredZeroRatio(), halfTolerance * halfTolerance);
}

/// Raises the bending weight until the system is regular. If it never is, the poles stay.
void QelLissCx2::SolveStiffened(QelFrFSolveur& solver) const {
  double bending = BendingWeight();
  for (int attempt = 0; attempt < kMostStiffenings; ++attempt, bending *= kStiffening) {
    solver.ComputeEnergy(0, bending, kDomainScaled);
    // The determinant is tested first, but rounding can pass a system that still fails to run; the
    // next weight is then tried.
    if (solver.CheckDeterminant() == 0 && TryRun(solver)) return;
  }
}

// Any state but kRemoveKnots inserts, kNoAdaptation included, so the state must be tested before
// the call.
void QelLissCx2::AdaptKnots(QelFrFNurbsMultiForm& curve, int worstPoint) {
  if (_StepState == kRemoveKnots) {
    // After a removal the next adaptation inserts; if no knot could go, the state falls back to
    // none.
    _StepState = RemoveUnsupportedKnots(curve) ? kInsertKnots : kNoAdaptation;
  } else {
    InsertKnot(curve, worstPoint);
  }
}

bool QelLissCx2::RemoveUnsupportedKnots(QelFrFNurbsMultiForm& curve) const {
  // A copy, because the ranks found by SolveSet refer to the knots as they were before the first
  // removal.
  const QelKnotVector former = *curve.GetKnotVector();
  int knotCount = former.GetNumberOfKnots();
  for (int i = 1; i <= _LackingVertices[0]; ++i) {
    const int rank = _LackingVertices[i];
    // The first and last knots bound the curve and must stay.
    if (rank <= 1 || rank >= knotCount) continue;
    curve.NaturalKnotRemoval(former.GetKnotValue(rank), former.GetKnotMultiplicity(rank));
    --knotCount;
  }
  return knotCount < former.GetNumberOfKnots();
}

/// Near the last insertion, the new knot replaces that one, halfway between the two points.
void QelLissCx2::InsertKnot(QelFrFNurbsMultiForm& curve, int worstPoint) {
  // Leaves continuity 2 at the new knot: degree 5 gives multiplicity 3. The removal below uses the
  // same number, to take out all that an insertion put in.
  const int multiplicity = _Degree - 2;
  const QelKnotVector& knots = *curve.GetKnotVector();
  double knot = 0;
  if (std::abs(_LastInsertion - worstPoint) < _Degree) {
    const double former = _Parameters[_LastInsertion];
    const double* values = knots.GetKnots();
    // The former knot may not lie at its point's parameter: AwayFromKnots may have shifted it, or
    // the parameter may have moved since. It is removed only if that exact value is a knot.
    if (_LastInsertion != 0 &&
        std::binary_search(values, values + knots.GetNumberOfKnots(), former)) {
      curve.NaturalKnotRemoval(former, multiplicity);
    }
    // In whole numbers: a last insertion at 12 and a worst point at 15 give 13.
    _LastInsertion = (_LastInsertion + worstPoint) / 2;
    knot = _Parameters[_LastInsertion];
  } else {
    _LastInsertion = worstPoint;
    knot = AwayFromKnots(knots, _Parameters[worstPoint]);
  }
  curve.KnotInsertion(knot, multiplicity, 0.0);
}

}  // namespace

// The caller owns the object returned. With QelSkillBasic it has already run on the default
// settings; otherwise the settings come first and the caller calls Run. If that first run throws,
// the object is freed here.
QelLiss* QelCreateLiss(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       QelMathSetOfPointsND* points, const double& tolerance, QelSkillValue skill) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  // A distance cannot be met below 0; before the level the arcs grew to the interpolation.
  if (GetVyrLevel(configuration, "QelLiss") >= QelVyrVersionLevel_Liss_RefusesNegativeTolerance) {
    QelRequireAtLeast(tolerance, 0, "tolerance", QelInputErrorClass::kOperator);
  }
  auto smoothing = std::make_unique<QelLissCx2>(factory, configuration, points, tolerance);
  if (skill == QelSkillBasic) smoothing->Run();
  return smoothing.release();
}

QelLiss* CreateLiss(QelGeoFactory* factory, QelMathSetOfPointsND* points, const double& tolerance,
                    QelSkillValue skill) {
  return QelCreateLiss(factory, nullptr, points, tolerance, skill);
}

}  // namespace galvorn
