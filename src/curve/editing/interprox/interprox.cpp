#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "curve/editing/replay_dump.h"
#include "galvorn/core/numerics/parameters.h"
#include "galvorn/core/numerics/pull_measure.h"
#include "galvorn/core/replay/loader.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/core/replay/stream_util.h"
#include "galvorn/curve/editing/interprox.h"
#include "galvorn/curve/fitting/energy_solver.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/cloud_scan.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "galvorn/platform/replay/geometry_pack.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/spline/band_least_squares.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// A weight of the energy: a finite number of 0 or more. A negative one would reward the bending
/// it is meant to keep down.
void RequireWeight(double weight, const char* what) {
  QelRequireFinite(weight, what, QelInputErrorClass::kOperator);
  QelRequireAtLeast(weight, 0, what, QelInputErrorClass::kOperator);
}

/// The two impositions, the numbers of poles held at the start and at the end of every curve: 0 or
/// more.
void RequireImpositions(const int* impositions) {
  for (int k = 0; k < 2; ++k) {
    if (impositions[k] >= 0) continue;
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "impositions",
                         QelDescribeValue("%d, at the %s of each curve, is not at least 0",
                                          impositions[k], k ? "end" : "start"));
  }
}

constexpr int kRecordMarker = 26340;

const QelTolerance& ToleranceOf(const QelGeoFactory* factory) {
  return factory ? *factory->GetTolerance() : QelGetDefaultTolerance();
}

/// The feet of the points on one arc: how many, and the range of their parameters.
struct ArcFeet {
  int count = 0;
  double low = 0.0, high = 0.0;

  void Include(double t) {
    low = count ? std::min(low, t) : t;
    high = count ? std::max(high, t) : t;
    ++count;
  }
  /// Extends the range of feet that the arc already has to t, as a foot on its end knot does.
  void Reach(double t) {
    if (!count) return;
    low = std::min(low, t);
    high = std::max(high, t);
  }
  void Merge(const ArcFeet& other) {
    if (!other.count) return;
    low = count ? std::min(low, other.low) : other.low;
    high = count ? std::max(high, other.high) : other.high;
    count += other.count;
  }
};

/// The definition of a NURBS curve as the caller gave it, limits included, to give it back bit
/// for bit.
struct CurveDefinition {
  explicit CurveDefinition(const QelNurbsCurve& curve)
      : knots(*curve.GetKnotVector()),
        rational(curve.IsRational()),
        poles(curve.GetControlPoints()),
        limits(curve.GetLimits()) {
    if (rational) {
      weights.assign(curve.GetWeights(), curve.GetWeights() + curve.GetNumberOfControlPoints());
    }
  }
  void Restore(QelNurbsCurve& curve) const {
    curve.Set(knots, rational, poles, rational ? weights.data() : nullptr);
    curve.SetLimits(limits);
  }

  QelKnotVector knots;
  bool rational;
  QelMathSetOfPoints poles;
  std::vector<double> weights;
  QelCrvLimits limits;
};

/// The fit of one curve to the points, on its own knots, with some end poles held.
class QelInterproxCrvOne : public QelVyrOperator {
 public:
  QelInterproxCrvOne(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                     QelNurbsCurve* curve, const QelMathSetOfPointsND* points,
                     const QelMathSetOfVectors* vectors, double tension, double smoothness,
                     double tolerance, const int impositions[2]);
  ~QelInterproxCrvOne() override {
    if (QelVyrIsUnderZmt::IsUnderZmt() && _InputCopy && GetFactory()) {
      GetFactory()->Remove(_InputCopy);
    }
  }

  void SetTension(double tension) {
    QelRequireFinite(tension, "tension", QelInputErrorClass::kOperator);
    _Tension = tension;
  }
  void SetSmoothness(double smoothness) {
    QelRequireFinite(smoothness, "smoothness", QelInputErrorClass::kOperator);
    _Smoothness = smoothness;
  }
  void SetTolApprox(double tolerance);
  int RunOperator() override;

  const QelString* GetOperatorId() const override {
    static const QelString identifier("QelInterproxCrvOne");
    return &identifier;
  }
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override {
    return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream,
                                               kLevelModelUnitEnergy, 1);
  }
  /// The record level that the run follows.
  void SetRecordedLevel(short level) { _RecordedLevel = level; }
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& stream) override;
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  QelCheckDiagnostic CheckOutput(QelVyrOutput& output) override {
    output << " QelInterproxCrvOne::CheckOutput forced OK. No check"
           << "\n";
    return QelCheckOK;
  }
  void Dump(QelVyrOutput& output) override;

  /// Set by the loader, which hands the points and vectors over.
  void MarkLoaded(std::unique_ptr<QelMathSetOfPointsND> points,
                  std::unique_ptr<QelMathSetOfVectors> vectors, double ratio, double scale) {
    _OwnedPoints = std::move(points);
    _OwnedVectors = std::move(vectors);
    _LoadScalingFactor = ratio;
    _RecordedScale = scale;
    _LoadedFromReplay = 1;
  }

 private:
  void ProjectPoints();
  void RationalBasis(QelMathMxNFullMatrix& basis) const;
  void MergeEmptyArcs();
  /// How the feet of the points are stretched where both ends are free.
  enum class FeetStretch {
    kEachArc,  ///< the feet of each arc over that arc
    kAsAWhole  ///< all feet at once, the first and the last onto the ends of the curve
  };
  bool Reframes() const { return _Impositions[0] == 0 && _Impositions[1] == 0; }
  void Prepare(FeetStretch stretch);
  void WeighPoints();
  void StretchFeetOverTheCurve(const QelKnotVector& knots);
  void Solve();
  bool FitsPointsAlone() const;
  void SolveWithEnergy(double tension, double smoothness);
  void FitPoints();
  void ApproachThePoints();
  double PointTermFactor() const;
  double Remainder(std::vector<double>& gradient) const;
  void WriteIfNearer();
  QelPullDistances WriteAndMeasure();
  std::vector<double> DistancesOfThePoints() const;
  bool IsTooNarrow(const ArcFeet& arc) const;
  std::pair<int, double> PlaceOnArc(const QelKnotVector& knots, double t) const;
  bool TakesTheNearerStretch() const;
  std::size_t MergeNarrowArc(std::size_t k);
  void RemoveKnot(int rank);

  // Records of the first level weigh the energy as the solver does for a multiform's own terms,
  // which outweighs the points by s and s^3: at a model scale of 1e3 a tension and smoothness of
  // 0.01 left the curve 6.8 model units from its points, where at scale 1 it came within 0.09.
  // From the second the energy is weighed in model units, so that a model scaled by s gives the
  // same curve scaled.
  static constexpr short kLevelModelUnitEnergy = 2;
  short _RecordedLevel = kLevelModelUnitEnergy;
  double _LoadScalingFactor = 1.0;
  double _RecordedScale = 1.0;
  int _LoadedFromReplay = 0;
  QelNurbsCurve* _Curve;
  QelCurve* _InputCopy = nullptr;
  std::optional<CurveDefinition>
      _AsItCame;  // the curve as the caller gave it, which every run pulls
  bool _HasRun = false;
  const QelMathSetOfVectors* _Vectors;
  const QelMathSetOfPointsND* _Points;
  std::unique_ptr<QelMathSetOfPointsND> _OwnedPoints;
  std::unique_ptr<QelMathSetOfVectors> _OwnedVectors;
  std::unique_ptr<QelFrFNurbsMultiForm> _MultiForm;
  std::unique_ptr<QelFrFSolveur> _Solver;
  QelFrFConfiguration _Configuration;
  double _Tension, _Smoothness, _Tolerance;
  bool _WeighsPoints = false;  // once `SetTolApprox` was called
  int _Impositions[2];
  int _InitialPoleCount = 0;
  int _Degree = 0;
  std::vector<double> _Parameters, _Distances;  // of the points kept
  std::vector<double> _DistancesBefore;         // of every point to the curve as it came
  std::vector<int> _PointIndices;
  std::vector<ArcFeet> _Arcs;  // by arc, from the first
  double _Narrowness = 0.0;    // the least span of feet an arc can be reframed over; 0: none
  double _Tie = 0.0;  // how near a knot or an arc's middle a foot counts as on it; 0: exactly
  std::vector<double> _RemovedKnots;  // in removal order; a value of 0 is a knot too
  QelMathMxNFullMatrix
      _Basis;  // of the points kept (rows) on the poles, rational where the curve is
  QelMathNxNFullSymMatrix _Normal;
  std::vector<double> _Rhs;
};

QelInterproxCrvOne::QelInterproxCrvOne(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       QelNurbsCurve* curve, const QelMathSetOfPointsND* points,
                                       const QelMathSetOfVectors* vectors, double tension,
                                       double smoothness, double tolerance,
                                       const int impositions[2])
    : QelVyrOperator(factory),
      _RecordedScale(ToleranceOf(factory).GetScale()),
      _Curve(curve),
      _Vectors(vectors),
      _Points(points),
      _Configuration(configuration),
      _Tension(tension),
      _Smoothness(smoothness),
      _Tolerance(tolerance),
      _Impositions{impositions[0], impositions[1]} {
  if (!curve || !points) QelVyrRaiseNull();
  _AsItCame.emplace(*curve);
  Prepare(FeetStretch::kEachArc);
}

/// Builds the fit from the curve as it stands: its multiform, the feet of the points, the point
/// term and the solver. The feet are stretched only where both ends are free.
void QelInterproxCrvOne::Prepare(FeetStretch stretch) {
  QelSoftwareConfiguration* configuration = GetSoftwareConfiguration();
  const short level = GetVyrLevel(configuration, "");
  const QelTolerance& own = ToleranceOf(GetFactory());
  const QelTolerance& working =
      level >= QelVyrVersionLevel_Sweep_XScaleCurveOperators ? own : QelGetDefaultTolerance();
  const QelCrvLimits whole = _Curve->GetMaxLimits();
  _MultiForm = std::make_unique<QelFrFNurbsMultiForm>(configuration, _Curve, &whole, &working);
  _InitialPoleCount = _MultiForm->GetNumberOfCPsByForm();
  _Degree = _MultiForm->GetDegree();
  const bool reframes = Reframes();
  // Only the stretch of each arc's feet over it needs them to span some of it.
  _Narrowness = reframes && stretch == FeetStretch::kEachArc &&
                        level >= QelVyrVersionLevel_InterproxCrv_NarrowArcsMerged
                    ? ReframeNarrowness(working, configuration)
                    : 0.0;
  _Tie = level >= QelVyrVersionLevel_InterproxCrv_FeetTiesHeldAndNearerStretchTaken
             ? ReframeSnapDistance(working, configuration)
             : 0.0;
  ProjectPoints();

  const QelKnotVector& knots = *_MultiForm->GetKnotVector();
  const int poles = _MultiForm->GetNumberOfCPsByForm();
  const int count = static_cast<int>(_Parameters.size());
  if (reframes && stretch == FeetStretch::kEachArc) {
    ReframeParams(working, configuration, &knots, count, _Parameters.data());
  } else if (reframes) {
    StretchFeetOverTheCurve(knots);
  }
  _Basis = QelMathMxNFullMatrix(count, poles);
  BasisValuesForAllArcs(knots, _Parameters.data(), &_Basis, nullptr, nullptr, nullptr, &working);
  if (_MultiForm->IsRational()) RationalBasis(_Basis);
  _Basis.TransGramProduct(_Normal);
  _Rhs.assign(3 * poles, 0.0);
  for (int i = 0; i < count; ++i) {
    const double* p = _Points->GetPoint(_PointIndices[i]);
    for (int c = 0; c < 3; ++c) {
      for (int j = 0; j < poles; ++j) _Rhs[c * poles + j] += _Basis.GetCoef(i, j) * p[c];
    }
  }
  _Solver = std::make_unique<QelFrFSolveur>(own, configuration, *_MultiForm, _Impositions,
                                            QelSkillAdvanced);
  _Solver->UnSetL2Term();
  if (_WeighsPoints) {
    WeighPoints();
  } else {
    _Solver->SetOtherMatrix(_Normal, _Rhs.data());
  }
}

/// The curve keeps its weights, so that its points are sums of the poles with the rational basis
/// N w / W, W the sum of N w. The least squares must use that basis: with the B-spline one, the
/// poles found describe another curve than the one they are written into, and a rational curve
/// through its own points moved by 1 to 2 % of its size.
void QelInterproxCrvOne::RationalBasis(QelMathMxNFullMatrix& basis) const {
  const int poles = basis.GetNumberOfColumns();
  for (int i = 0; i < basis.GetNumberOfRows(); ++i) {
    double denominator = 0.0;
    for (int j = 0; j < poles; ++j) {
      const double value = basis.GetCoef(i, j) * _MultiForm->GetOneWeight(j + 1);
      basis.SetCoef(i, j, value);
      denominator += value;
    }
    for (int j = 0; j < poles; ++j) basis.SetCoef(i, j, basis.GetCoef(i, j) / denominator);
  }
}

/// The first and the last foot are moved onto the ends of the curve, and those between in
/// proportion, so that the ends follow the points and each foot keeps its place among the others.
/// Where the points reach both ends the feet stay their points' nearest points, and a fit with no
/// energy cannot end farther from them than the curve began. Feet that all coincide stay.
void QelInterproxCrvOne::StretchFeetOverTheCurve(const QelKnotVector& knots) {
  if (_Parameters.empty()) return;
  const auto [lowest, highest] = std::minmax_element(_Parameters.begin(), _Parameters.end());
  const double low = *lowest, high = *highest;
  if (!(high > low)) return;
  for (double& t : _Parameters) {
    t = std::lerp(knots.GetFirstKnot(), knots.GetLastKnot(), (t - low) / (high - low));
  }
}

/// The foot of each point on the curve. A point whose foot all but repeats the one before is
/// dropped. Arcs that hold too few feet are merged with their neighbours.
void QelInterproxCrvOne::ProjectPoints() {
  // Where the threshold follows the model scale it is a length, and it is compared with the
  // distance between the feet: compared with their parameters, a model at scale 1e3 dropped every
  // point nearer than a tenth of a unit of parameter to the one before, its arcs were merged away
  // and no pole was left free.
  const bool scaled =
      GetVyrLevel(GetSoftwareConfiguration(), "") >= QelVyrVersionLevel_Sweep_XScaleCurveOperators;
  const double epsilon = scaled ? 1e-4 * ToleranceOf(GetFactory()).GetScale() : 1e-4;
  _Parameters.clear();
  _Distances.clear();
  _PointIndices.clear();
  _RemovedKnots.clear();
  _DistancesBefore.clear();
  QelMathPoint previousFoot;
  const QelKnotVector& knots = *_MultiForm->GetKnotVector();
  _Arcs.assign(knots.GetNumberOfArcs(), ArcFeet{});
  double previous = 0.0;
  for (int i = 0; i < _Points->GetNumberOfPoints(); ++i) {
    const QelMathPoint point(_Points->GetPoint(i));
    const std::unique_ptr<QelDistanceMinPtCrv> distance(
        QelCreateDistanceMin(GetFactory(), GetSoftwareConfiguration(), QelPointArgument(point),
                             _Curve, QelSkillAdvanced));
    distance->Run();
    const double t = distance->GetCrvParam().GetParam();
    _DistancesBefore.push_back(distance->GetDistance());
    const auto [arc, placed] = PlaceOnArc(knots, t);
    const QelMathPoint foot = _Curve->EvalPoint(distance->GetCrvParam());
    const double step = scaled ? (foot - previousFoot).Norm() : std::abs(t - previous);
    const bool repeats = i > 0 && step < epsilon;
    previous = t;
    previousFoot = foot;
    if (repeats) continue;
    _PointIndices.push_back(i);
    _Distances.push_back(distance->GetDistance());
    // A foot that counts on a knot is taken there, so that the reframing, too, finds it on the
    // knot whichever side of it a nudge put it; it also bounds the feet of the arc that ends there.
    _Parameters.push_back(placed);
    _Arcs[arc - 1].Include(placed);
    if (_Tie > 0.0 && arc > 1 && placed == knots.GetKnotValue(arc)) _Arcs[arc - 2].Reach(placed);
  }
  MergeEmptyArcs();
  const int kept = static_cast<int>(_Parameters.size());
  if (_MultiForm->GetKnotVector()->GetNumberOfArcs() == 1 && kept - 2 < _InitialPoleCount) {
    // Few points on one arc: a lower degree for the solve, never below 1.
    const int degree = std::max(1, kept - 2);
    if (degree < _MultiForm->GetDegree()) _MultiForm->SetDegree(degree, 0, 0);
  }
}

/// The arc of a foot at t, and where it counts on that arc. A foot within the tie of a knot counts
/// on the knot, in the arc that starts there, so that feet that rounding or a nudge puts on either
/// side of a knot the points reach exactly fall in one arc alike.
std::pair<int, double> QelInterproxCrvOne::PlaceOnArc(const QelKnotVector& knots, double t) const {
  const int arcs = knots.GetNumberOfArcs();
  const int arc = std::clamp(knots.SearchArcFromParameter(t), 1, arcs);
  if (_Tie <= 0.0) return {arc, t};
  const double start = knots.GetKnotValue(arc), end = knots.GetKnotValue(arc + 1);
  if (t - start <= _Tie) return {arc, start};
  if (arc < arcs && end - t <= _Tie) return {arc + 1, end};
  return {arc, t};
}

void QelInterproxCrvOne::RemoveKnot(int rank) {
  const QelKnotVector& knots = *_MultiForm->GetKnotVector();
  const double value = knots.GetKnotValue(rank);
  _MultiForm->NaturalKnotRemoval(value, knots.GetKnotMultiplicity(rank));
  _RemovedKnots.push_back(value);
}

/// Where the feet are reframed, an arc whose feet span less than the reframing can stretch over
/// it: one foot spans nothing.
bool QelInterproxCrvOne::IsTooNarrow(const ArcFeet& arc) const {
  return _Narrowness > 0.0 && arc.count > 0 && arc.high - arc.low < _Narrowness;
}

/// Arc k lies between the distinct knots k and k + 1; one that holds fewer than degree - 2 feet
/// loses the knots that bound it. One whose feet are too narrow to be reframed loses the knot on
/// the far side from them, and joins the neighbour there. The last arc is never merged away.
void QelInterproxCrvOne::MergeEmptyArcs() {
  const int degree = _MultiForm->GetDegree();
  std::size_t k = 0;  // from 0 here
  while (k < _Arcs.size() && _Arcs.size() > 1) {
    const std::size_t arcs = _Arcs.size();
    if (_Arcs[k].count >= degree - 2) {
      if (IsTooNarrow(_Arcs[k])) {
        k = MergeNarrowArc(k);
      } else {
        ++k;
      }
      continue;
    }
    if (k == 0) {
      RemoveKnot(2);
      _Arcs[0].Merge(_Arcs[1]);
      _Arcs.erase(_Arcs.begin() + 1);
    } else if (k + 1 < arcs) {
      // Both knots of the arc go: it merges with the arcs on either side.
      RemoveKnot(static_cast<int>(k) + 1);
      RemoveKnot(static_cast<int>(k) + 1);
      _Arcs[k - 1].Merge(_Arcs[k]);
      _Arcs[k - 1].Merge(_Arcs[k + 1]);
      _Arcs.erase(_Arcs.begin() + static_cast<long>(k), _Arcs.begin() + static_cast<long>(k) + 2);
    } else {
      RemoveKnot(static_cast<int>(k) + 1);
      _Arcs[k - 1].Merge(_Arcs[k]);
      _Arcs.pop_back();
      break;
    }
  }
}

/// Joins arc k (from 0), whose feet are too narrow, to the neighbour on the far side from them, so
/// that they end the joined arc near where they lie and the reframing moves them little. Answers
/// the arc to look at next: the joined one.
std::size_t QelInterproxCrvOne::MergeNarrowArc(std::size_t k) {
  const QelKnotVector& knots = *_MultiForm->GetKnotVector();
  const int rank = static_cast<int>(k) + 1;  // of the arc's first distinct knot
  const double middle = 0.5 * (knots.GetKnotValue(rank) + knots.GetKnotValue(rank + 1));
  // Feet at the middle join the previous arc, also where a nudge puts them just before it.
  const bool withPrevious = k + 1 == _Arcs.size() || (k > 0 && _Arcs[k].low >= middle - _Tie);
  if (withPrevious) {
    RemoveKnot(rank);
    _Arcs[k - 1].Merge(_Arcs[k]);
    _Arcs.erase(_Arcs.begin() + static_cast<long>(k));
    return k - 1;
  }
  RemoveKnot(rank + 1);
  _Arcs[k].Merge(_Arcs[k + 1]);
  _Arcs.erase(_Arcs.begin() + static_cast<long>(k) + 1);
  return k;
}

void QelInterproxCrvOne::SetTolApprox(double tolerance) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  _Tolerance = tolerance;
  _WeighsPoints = true;
  WeighPoints();
}

/// The weight of the point term: 1 until `SetTolApprox`, then tol / m^2 + 1, m the mean distance
/// of the points kept to the curve as it came (1 where that is 0).
double QelInterproxCrvOne::PointTermFactor() const {
  if (!_WeighsPoints) return 1.0;
  double mean = 0.0;
  for (double d : _Distances) mean += d;
  if (!_Distances.empty()) mean /= static_cast<double>(_Distances.size());
  return mean == 0.0 ? 1.0 : _Tolerance / (mean * mean) + 1.0;
}

/// Gives the solver the point term weighed by the tolerance.
void QelInterproxCrvOne::WeighPoints() {
  const double factor = PointTermFactor();
  // The whole point term is weighed, its right-hand side with its matrix.
  QelMathNxNFullSymMatrix weighted(_Normal);
  weighted *= factor;
  std::vector<double> rhs(_Rhs);
  for (double& value : rhs) value *= factor;
  _Solver->SetOtherMatrix(weighted, rhs.data());
}

int QelInterproxCrvOne::RunOperator() {
  if (!_MultiForm || !_Solver) QelVyrRaiseNull();
  // A run writes the fit into the curve and puts back the knots that the feet merged, so that a
  // next run found neither the feet nor the basis it was built for: it refused, or pulled the
  // pulled curve again. From its level every run pulls the curve as it came, with the weights set.
  if (_HasRun && GetVyrLevel(GetSoftwareConfiguration(), "") >=
                     QelVyrVersionLevel_InterproxCrv_EachRunPullsTheCurveAsItCame) {
    _AsItCame->Restore(*_Curve);
    Prepare(FeetStretch::kEachArc);
  }
  _HasRun = true;
  if (_MultiForm->GetNumberOfCPsByForm() - _Impositions[0] - _Impositions[1] < 1) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelInterproxCrv",
                              "Pas assez de degre de liberte pour les impositions aux bords "
                              "demandees : augmentez le degre ");
  }
  Solve();
  if (GetVyrLevel(GetSoftwareConfiguration(), "") <
      QelVyrVersionLevel_InterproxCrv_PullEndsNearerItsPoints) {
    _MultiForm->SetGlobalNurbsCurve(_Curve, 1);
  } else {
    WriteIfNearer();
  }
  return 0;
}

/// The fit on the multiform, then the degree and the knots that the curve came with.
void QelInterproxCrvOne::Solve() {
  if (FitsPointsAlone()) {
    FitPoints();
  } else {
    SolveWithEnergy(_Tension, _Smoothness);
  }
  if (_MultiForm->GetDegree() != _Degree) _MultiForm->SetDegree(_Degree, 0, 0);
  // A quadratic merges only from the level that merges narrow arcs: its knots come back simple.
  const int multiplicity = std::max(_Degree - 2, 1);
  for (double knot : _RemovedKnots) _MultiForm->KnotInsertion(knot, multiplicity, 0.0);
}

/// With no energy the fit is the points' least squares alone, from the level that solves them so.
bool QelInterproxCrvOne::FitsPointsAlone() const {
  return _Tension == 0.0 && _Smoothness == 0.0 &&
         GetVyrLevel(GetSoftwareConfiguration(), "") >=
             QelVyrVersionLevel_InterproxCrv_OpenFitsTakeALittleEnergy;
}

/// The solver's minimum of the point term and the energy, from the normal matrix. A solve that
/// raises, as a singular one does, is run again with a little energy.
void QelInterproxCrvOne::SolveWithEnergy(double tension, double smoothness) {
  if (_RecordedLevel >= kLevelModelUnitEnergy) _Solver->WeighCurveEnergyInModelUnits();
  _Solver->ComputeEnergy(tension, smoothness, 0);
  try {
    _Solver->Run();
  } catch (const QelError&) {
    _Solver->ComputeEnergy(0.001, 0.001, 0);
    _Solver->Run();
  }
}

/// The least squares of the points alone, B d = p - B P in the moves d of the free poles P, B the
/// basis at the feet, solved by Givens rotations on its band, without the normal matrix. Where the
/// points leave some moves open (fewer points than free poles, a pole whose span holds no foot, a
/// foot that all but misses a pole's span), the fit is singular, and as for a singular solve it is
/// made with a little energy: the normal matrix's rounding would place those poles, up to some 90
/// off a line 10 long, and its exact solution as far as its smallest factor asks; from its level
/// that fit is then brought onto the points (`ApproachThePoints`). Open means a
/// least singular value of B below `kDecided` of its size: a pole would move by more than a
/// million times the points' distance for them to follow it. The weight of `SetTolApprox` scales
/// every point alike and changes nothing here.
void QelInterproxCrvOne::FitPoints() {
  constexpr double kDecided = 1e-6;
  const int poles = _MultiForm->GetNumberOfCPsByForm();
  const int band = _MultiForm->GetDegree() + 1;
  const int count = _Basis.GetNumberOfRows();
  // Each foot's basis values: `band` of them from its first pole, the feet by first pole.
  std::vector<int> firsts(count), order(count);
  std::vector<double> residuals(3 * count);  // point after point, x, y, z
  double size = 0;                           // squared, of the free poles' columns
  for (int i = 0; i < count; ++i) {
    const std::span<const double> row = _Basis.GetRow(i);
    const auto nonzero = std::find_if(row.begin(), row.end(), [](double v) { return v != 0.0; });
    firsts[i] = std::min(static_cast<int>(nonzero - row.begin()), poles - band);
    QelMathVector residual(_Points->GetPoint(_PointIndices[i]));
    for (int j = 0; j < poles; ++j) {
      residual -= row[j] * QelMathVector(_MultiForm->GetOneControlPoint(j + 1, 1));
      if (j >= _Impositions[0] && j < poles - _Impositions[1]) size += row[j] * row[j];
    }
    QelRequireFinite(residual, "QelPoints", QelInputErrorClass::kOperator);
    for (int c = 0; c < 3; ++c) residuals[3 * i + c] = residual[c];
  }
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return firsts[a] < firsts[b]; });

  std::vector<double> moves(3 * poles, 0.0);
  QelBandLeastSquares squares(moves.data(), poles, 3, band, _Impositions[0], _Impositions[1]);
  for (const int i : order) {
    squares.AddEquation(firsts[i], _Basis.GetRow(i).data() + firsts[i], &residuals[3 * i]);
  }
  if (!(squares.EstimateLeastSingularValue() >= kDecided * std::sqrt(size))) {
    SolveWithEnergy(0.001, 0.001);
    if (GetVyrLevel(GetSoftwareConfiguration(), "") >=
        QelVyrVersionLevel_InterproxCrv_FeetTiesHeldAndNearerStretchTaken) {
      ApproachThePoints();
    }
    return;
  }
  squares.Solve();
  for (int j = _Impositions[0]; j < poles - _Impositions[1]; ++j) {
    const QelMathPoint pole =
        _MultiForm->GetOneControlPoint(j + 1, 1) + QelMathVector(&moves[3 * j]);
    QelRequireFinite(pole, "poles", QelInputErrorClass::kOperator);
    _MultiForm->SetOneControlPoint(j + 1, 1, pole);
  }
}

/// The sum of the squared distances of the points kept to their feet on the fit, and in `gradient`
/// the basis at the feet times those remainders, B^T (p - B P), all x, then all y, then all z.
double QelInterproxCrvOne::Remainder(std::vector<double>& gradient) const {
  const int poles = _MultiForm->GetNumberOfCPsByForm();
  gradient.assign(3 * poles, 0.0);
  double sum = 0.0;
  for (int i = 0; i < _Basis.GetNumberOfRows(); ++i) {
    const std::span<const double> row = _Basis.GetRow(i);
    QelMathVector remainder(_Points->GetPoint(_PointIndices[i]));
    for (int j = 0; j < poles; ++j) {
      remainder -= row[j] * QelMathVector(_MultiForm->GetOneControlPoint(j + 1, 1));
    }
    sum += remainder.SquareNorm();
    for (int j = 0; j < poles; ++j) {
      if (row[j] == 0.0) continue;
      for (int c = 0; c < 3; ++c) gradient[c * poles + j] += row[j] * remainder[c];
    }
  }
  return sum;
}

/// The little energy of an open fit leaves points that its poles could meet some 7e-4 of the
/// curve's size away. Steps that each fit the remainder of the points with that energy on the step
/// alone (iterated Tikhonov regularisation) bring the fit to the least squares of its points, the
/// energy deciding only the moves that they leave open: a move that the points bear on less than
/// the energy does stays about where the energy put it, so that no pole runs far out, and each
/// step is as well conditioned as the first solve. They end when the remainder falls by less than
/// a fifth, or after `kSteps`; a step that would raise it, or a solve that fails, is not taken.
void QelInterproxCrvOne::ApproachThePoints() {
  constexpr int kSteps = 64;
  const int poles = _MultiForm->GetNumberOfCPsByForm();
  const QelMathPoint origin(0, 0, 0);
  QelFrFNurbsMultiForm step(*_MultiForm);
  for (int j = 1; j <= poles; ++j) step.SetOneControlPoint(j, 1, origin);
  QelFrFSolveur solver(ToleranceOf(GetFactory()), GetSoftwareConfiguration(), step, _Impositions,
                       QelSkillAdvanced);
  solver.UnSetL2Term();
  if (_RecordedLevel >= kLevelModelUnitEnergy) solver.WeighCurveEnergyInModelUnits();
  solver.ComputeEnergy(0.001, 0.001, 0);
  const double factor = PointTermFactor();
  QelMathNxNFullSymMatrix normal(_Normal);
  normal *= factor;
  std::vector<double> gradient, next;
  double sum = Remainder(gradient);
  std::vector<QelMathPoint> kept(poles);
  for (int k = 0; k < kSteps && sum > 0.0; ++k) {
    for (double& value : gradient) value *= factor;
    for (int j = 1; j <= poles; ++j) step.SetOneControlPoint(j, 1, origin);
    solver.SetOtherMatrix(normal, gradient.data());
    try {
      solver.Run();
    } catch (const QelError&) {
      return;  // the fit stays where the last step left it
    }
    for (int j = 1; j <= poles; ++j) {
      kept[j - 1] = _MultiForm->GetOneControlPoint(j, 1);
      const QelMathPoint moved = kept[j - 1] + QelMathVector(step.GetOneControlPoint(j, 1));
      if (!std::isfinite(moved.GetX()) || !std::isfinite(moved.GetY()) ||
          !std::isfinite(moved.GetZ())) {
        for (int i = 1; i < j; ++i) _MultiForm->SetOneControlPoint(i, 1, kept[i - 1]);
        return;
      }
      _MultiForm->SetOneControlPoint(j, 1, moved);
    }
    const double after = Remainder(next);
    if (!(after < sum)) {
      for (int j = 1; j <= poles; ++j) _MultiForm->SetOneControlPoint(j, 1, kept[j - 1]);
      return;
    }
    const bool slow = after > 0.64 * sum;
    sum = after;
    gradient.swap(next);
    if (slow) return;
  }
}

/// Writes the fit into the curve and measures it against the points by their nearest points. A
/// fit that ends farther from them, root mean square, than the curve began, by more than a fine
/// length, is no answer. Where the feet were stretched arc by arc, which can move a foot far from
/// its point's nearest point, the fit is made again from `InterproxCrv_FeetStretchedAsAWhole` on
/// with the feet stretched as a whole, and from `TakesTheNearerStretch` on also where it did not
/// end farther, the nearer of the two kept. A fit that still ends farther gives the curve back as
/// it came, limits included, and is refused with both figures.
void QelInterproxCrvOne::WriteIfNearer() {
  const CurveDefinition definition(*_Curve);
  const double margin = ToleranceOf(GetFactory()).GetFineLength();
  QelPullDistances distances = WriteAndMeasure();
  if (distances.EndsFarther(margin) && Reframes() &&
      GetVyrLevel(GetSoftwareConfiguration(), "") >=
          QelVyrVersionLevel_InterproxCrv_FeetStretchedAsAWhole) {
    definition.Restore(*_Curve);
    Prepare(FeetStretch::kAsAWhole);
    Solve();
    distances = WriteAndMeasure();
  } else if (TakesTheNearerStretch()) {
    definition.Restore(*_Curve);
    Prepare(FeetStretch::kAsAWhole);
    Solve();
    const QelPullDistances asAWhole = WriteAndMeasure();
    if (asAWhole.after < distances.after - margin) {
      distances = asAWhole;
    } else {
      // Made again, so that the fit a next run solves is the one written.
      definition.Restore(*_Curve);
      Prepare(FeetStretch::kEachArc);
      Solve();
      distances = WriteAndMeasure();
    }
  }
  if (!distances.EndsFarther(margin)) return;
  definition.Restore(*_Curve);
  RaiseFartherPull(distances);
}

/// With both ends free, the fit on the feet stretched arc by arc can end far from points that the
/// fit on the feet stretched as a whole, with the same energy, comes near, and which of the two a
/// pull took turned on whether the first ended farther than the curve began: a nudge of the points
/// could pass from one to the other. From its level such a pull is fitted both ways and takes the
/// nearer, the one arc by arc where they lie within the margin of each other.
bool QelInterproxCrvOne::TakesTheNearerStretch() const {
  return Reframes() && GetVyrLevel(GetSoftwareConfiguration(), "") >=
                           QelVyrVersionLevel_InterproxCrv_FeetTiesHeldAndNearerStretchTaken;
}

/// Writes the fit into the curve; answers how far the points lie from it, and from the curve as it
/// began.
QelPullDistances QelInterproxCrvOne::WriteAndMeasure() {
  _MultiForm->SetGlobalNurbsCurve(_Curve, 1);
  return MeasurePull(_DistancesBefore, DistancesOfThePoints());
}

/// The distance of every point to its nearest point on the curve, in the points' order.
std::vector<double> QelInterproxCrvOne::DistancesOfThePoints() const {
  std::vector<double> distances;
  distances.reserve(_Points->GetNumberOfPoints());
  std::unique_ptr<QelDistanceMinPtCrv> distance;
  for (int i = 0; i < _Points->GetNumberOfPoints(); ++i) {
    const QelMathPoint point(_Points->GetPoint(i));
    if (!distance) {
      distance.reset(QelCreateDistanceMin(GetFactory(), GetSoftwareConfiguration(),
                                          QelPointArgument(point), _Curve, QelSkillAdvanced));
    } else {
      distance->SetPoint(QelPointArgument(point));
    }
    distance->Run();
    distances.push_back(distance->GetDistance());
  }
  return distances;
}

void QelInterproxCrvOne::WriteInput(QelVyrStream& stream) {
  const QelStreamHeader header = stream.OpenWriteStreamHeader(1);
  QelExtVyrReplay::StreamConfig(GetSoftwareConfiguration(), stream);
  stream.WriteLong(1, "");
  if (!_InputCopy) {
    QelCloneManager clone(GetFactory(), 1, GetSoftwareConfiguration());
    clone.Add(_Curve);
    clone.Run();
    _InputCopy = clone.ReadImage(static_cast<const QelCurve*>(_Curve));
  }
  const QelGeometry* copy = _InputCopy;
  stream.WriteGeometryBlock(std::span<const QelGeometry* const>(&copy, 1), "InputGeometry");
  stream.WriteDouble(_Tension, "");
  stream.WriteDouble(_Smoothness, "");
  stream.WriteDouble(_Tolerance, "");
  const QelFrFStreamUtil util;
  stream.WriteLong(kRecordMarker, "");
  util.WriteSetOfPointsND(stream, stream.GetVersion(), _Points);
  stream.WriteLong(kRecordMarker, "");
  util.WriteSetOfVectors(stream, stream.GetVersion(), _Vectors);
  stream.WriteLong(_Impositions[0], "");
  stream.WriteLong(_Impositions[1], "");
  stream.CloseWriteStreamHeader(header);
}

void QelInterproxCrvOne::WriteOutput(QelVyrStream& stream) {
  QelGeometryPack pack(GetSoftwareConfiguration());
  pack.AddCurve(_Curve);
  stream.WriteLong(1, "");
  pack.Stream(stream);
}

bool QelInterproxCrvOne::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output,
                                        int /*version*/) {
  stream.ReadLong("");
  QelGeometryPack recorded(GetSoftwareConfiguration()), current(GetSoftwareConfiguration());
  recorded.UnStream(stream, _LoadedFromReplay && _LoadScalingFactor != 1.0);
  current.AddCurve(_Curve);
  output << " QelInterproxCrvOne::ValidateOutput NbGeometries to compare :" << 1 << "\n";
  const double length = ToleranceOf(GetFactory()).GetResolution();
  const QelCheckDiagnostic diagnostic = recorded.Compare(current, output, length, length);
  return diagnostic != QelCheckWarning && diagnostic != QelCheckKO;
}

void QelInterproxCrvOne::Dump(QelVyrOutput& output) {
  DumpReplayScales(output, GetSoftwareConfiguration(), _RecordedScale, _LoadedFromReplay,
                   _LoadScalingFactor, ToleranceOf(GetFactory()).GetScale());
  output << "NurbsCurve #" << (_Curve ? _Curve->GetPersistentTag() : 0u) << "\n"
         << "Tension       " << _Tension << "\n"
         << "Smoothness    " << _Smoothness << "\n"
         << "TolApprox     " << _Tolerance << "\n"
         << "Impositions   " << _Impositions[0] << ", " << _Impositions[1] << "\n";
  if (_Points) {
    output << "Points (Dim, Nb) : " << _Points->GetDimension() << " ,"
           << _Points->GetNumberOfPoints() << "\n";
  }
}

class QelInterproxCrvCx2 : public QelInterproxCrv {
 public:
  QelInterproxCrvCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                     const QelList<QelCurve*>& curves, const QelMathSetOfPointsND* points,
                     const QelMathSetOfVectors* vectors, double tension, double smoothness,
                     double tolerance, const int* impositions)
      : _Curves(curves) {
    for (QelCurve* curve : curves) {
      auto* nurbs = QelCast<QelNurbsCurve>(curve);
      if (!nurbs) QelVyrRaiseNull();
      _Operators.push_back(
          std::make_unique<QelInterproxCrvOne>(factory, configuration, nurbs, points, vectors,
                                               tension, smoothness, tolerance, impositions));
    }
  }

  void Run() override {
    const auto save = [&](const char* key) {
      if (const QelCX_NVyr* dump = QelCX_NVyr::GetDebug(key)) {
        QelList<QelGeometry*> objects;
        for (QelCurve* curve : _Curves) objects.Append(curve);
        dump->Save(objects, key);
      }
    };
    save("InterproxCrvInput");
    for (const auto& op : _Operators) op->Run();
    save("InterproxCrvOutput");
  }
  void SetTension(double tension) override {
    RequireWeight(tension, "tension");
    for (const auto& op : _Operators) op->SetTension(tension);
  }
  void SetSmoothness(double smoothness) override {
    RequireWeight(smoothness, "smoothness");
    for (const auto& op : _Operators) op->SetSmoothness(smoothness);
  }
  /// Below 0 the points would weigh less than the energy, or against it.
  void SetTolApprox(double tolerance) override {
    QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
    QelRequireAtLeast(tolerance, 0, "tolerance", QelInputErrorClass::kOperator);
    for (const auto& op : _Operators) op->SetTolApprox(tolerance);
  }

 private:
  QelList<QelCurve*> _Curves;
  std::vector<std::unique_ptr<QelInterproxCrvOne>> _Operators;
};

}  // namespace

QelInterproxCrv* QelCreateInterproxCrv(QelGeoFactory* factory,
                                       QelSoftwareConfiguration* configuration,
                                       const QelList<QelCurve*>& curves,
                                       const QelMathSetOfPointsND* points,
                                       const QelMathSetOfVectors* vectors, const double& tension,
                                       const double& smoothness, const double& tolApprox,
                                       const int* impositions, QelSkillValue skill) {
  RequireWeight(tension, "tension");
  RequireWeight(smoothness, "smoothness");
  QelRequireFinite(tolApprox, "tolApprox", QelInputErrorClass::kOperator);
  if (impositions) RequireImpositions(impositions);
  if (curves.IsEmpty()) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelInterproxCrv", "QelCurve");
  }
  if (!points) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelInterproxCrv", "QelPoints");
  }
  if (!factory) throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer);
  const int none[2] = {0, 0};
  auto op =
      std::make_unique<QelInterproxCrvCx2>(factory, configuration, curves, points, vectors, tension,
                                           smoothness, tolApprox, impositions ? impositions : none);
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

QelInterproxCrv* CreateInterproxCrv(QelGeoFactory* factory, const QelList<QelCurve*>& curves,
                                    const QelMathSetOfPointsND* points,
                                    const QelMathSetOfVectors* vectors, const double& tension,
                                    const double& smoothness, const double& tolApprox,
                                    const int* impositions, QelSkillValue skill) {
  return QelCreateInterproxCrv(factory, nullptr, curves, points, vectors, tension, smoothness,
                               tolApprox, impositions, skill);
}

extern "C" QelVyrOperator* QelLoadQelInterproxCrvOne(QelVyrStream& stream, short levelOfRuntime,
                                                     short versionOfStream) {
  const QelStreamHeader header = stream.OpenReadStreamHeader(1);
  if (versionOfStream > 1) {
    QelVyrOutput::GetOut() << "QelLoadQelInterproxCrvOne CAUTION data level = " << versionOfStream
                           << " > " << 1 << "(software version)"
                           << " ==> data lost or misbehaviour" << std::endl;
    qelvyrerror();
  }
  QelSoftwareConfiguration* configuration = QelExtVyrReplay::UnStreamConfig(stream);
  const int count = stream.ReadLong("");
  if (count < 1) return nullptr;
  const std::vector<QelGeometry*> geometries = stream.ReadGeometryBlock(count, "InputGeometry");
  auto* recorded = QelCast<QelNurbsCurve>(geometries.front());
  if (!recorded || !recorded->GetFactory()) return nullptr;
  const QelReplayScale scale(*recorded);
  const double ratio = scale.GetScaleRatio();
  QelGeoFactory* factory =
      scale.GetScaledFactory() ? scale.GetScaledFactory() : recorded->GetFactory();
  QelNurbsCurve* curve =
      factory != recorded->GetFactory() || ratio != 1.0 ? scale.ImageOf(recorded) : recorded;
  if (!curve) return nullptr;

  double tension = 0, smoothness = 0, tolerance = 0;
  int impositions[2] = {0, 0};
  // Held at once, so that a read that raises later frees them.
  std::unique_ptr<QelMathSetOfPointsND> points;
  std::unique_ptr<QelMathSetOfVectors> vectors;
  if (versionOfStream >= 1) {
    tension = stream.ReadDouble("");
    smoothness = stream.ReadDouble("");
    tolerance = stream.ReadDouble("") * ratio;
    QelFrFStreamUtil util;
    util.ForceScaleRatio(ratio);
    stream.ReadLong("");
    QelMathSetOfPointsND* rawPoints = nullptr;
    util.ReadSetOfPointsND(stream, rawPoints);
    points.reset(rawPoints);
    stream.ReadLong("");
    QelMathSetOfVectors* rawVectors = nullptr;
    util.ReadSetOfVectors(stream, rawVectors);
    vectors.reset(rawVectors);
    impositions[0] = stream.ReadLong("");
    impositions[1] = stream.ReadLong("");
  }
  stream.CloseReadStreamHeader(header);
  // The fit reads three coordinates per point and holds a count of poles at each end.
  if (!points || points->GetDimension() < 3 || impositions[0] < 0 || impositions[1] < 0) {
    return nullptr;
  }
  // The replay tool shows the recorded points; the operator works on its own copy.
  if (!QelVyrIsUnderZmt::IsUnderZmt()) {
    QelCldScan* shown = factory->CreateCldScan();
    for (int i = 0; i < points->GetNumberOfPoints(); ++i) shown->AddPoint(points->GetPoint3D(i));
  }
  auto op = std::make_unique<QelInterproxCrvOne>(factory, configuration, curve, points.get(),
                                                 vectors.get(), tension, smoothness, tolerance,
                                                 impositions);
  const double recordedScale = recorded->GetFactory()->GetTolerance()->GetScale();
  op->MarkLoaded(std::move(points), std::move(vectors), ratio, recordedScale);
  op->SetRecordedLevel(levelOfRuntime);
  QelVyrOutput::GetOut() << " *** XScale. recorded scale = " << recordedScale
                         << " Run scale = " << factory->GetTolerance()->GetScale() << std::endl;
  return op.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelInterproxCrvOne);

}  // namespace galvorn
