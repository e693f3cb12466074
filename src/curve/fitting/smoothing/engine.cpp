#include "curve/fitting/smoothing/engine.h"

#include <algorithm>
#include <memory>

#include "curve/fitting/smoothing/arc_distribution.h"
#include "galvorn/core/object.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/homogenization.h"

namespace galvorn {
namespace {

constexpr int kLeastSplineDegree = 3;
/// The highest degree of the platform's fits. The interpolation is raised to the degree one step
/// at a time, each dearer than the last: a degree read from a damaged record, in the millions,
/// would never end.
constexpr int kHighestDegree = 31;

/// The reason is the operator's own text; the detail gives the value and the bound it broke.
[[noreturn]] void Refuse(const char* reason, const std::string& detail) {
  throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputValue, "QelLiss", reason, detail);
}

QelFrFNurbsMultiForm* CopyResult(const QelFrFNurbsMultiForm& result, const char* getter) {
  if (result.IsEmpty())
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidGetUse, "Run", getter);
  return new QelFrFNurbsMultiForm(result);
}

QelMathVector ReadVector(const double* coordinates, int dimension) {
  QelMathVector vector;
  if (coordinates) std::copy_n(coordinates, dimension, vector.Data());
  return vector;
}

}  // namespace

struct QelLissMain::PreparedSet {
  QelLissForArcRepartition distribution;
  Ends<double> endSpeeds;
};

QelLissMain::QelLissMain(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                         const QelMathSetOfPointsND* points, double tolerance)
    : _Factory(factory),
      _SoftwareConfiguration(configuration),
      _XScale(GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Sweep_XScaleStep20),
      _SmoothingTolerance(tolerance) {
  if (!points) QelVyrRaiseNull();
  _Dimension = points->GetDimension();
  if (_Dimension != 2 && _Dimension != 3) {
    Refuse("Dimensions incoherentes!",
           QelDescribeValue("the points have dimension %d, not 2 or 3", _Dimension));
  }

  const double nullSquaredNorm =
      _XScale ? GetTolerance().GetSquaredZeroRatio() : GetTolerance().GetSquaredZeroLength();
  _Sets.push_back({ReadPoints(*points), ReadTangents(*points, nullSquaredNorm)});
  SetPointCount(points->GetNumberOfPoints());
}

const QelTolerance& QelLissMain::GetTolerance() const { return QelToleranceOf(_Factory); }

double QelLissMain::GetScale() const { return _XScale ? GetTolerance().GetScale() : 1.0; }

// Inputs.

std::vector<QelMathPoint> QelLissMain::ReadPoints(const QelMathSetOfPointsND& set) const {
  const int dimension = std::min(_Dimension, set.GetDimension());
  std::vector<QelMathPoint> points;
  points.reserve(set.GetNumberOfPoints());
  for (int i = 0; i < set.GetNumberOfPoints(); ++i) {
    points.emplace_back(ReadVector(set.GetPoint(i), dimension));
  }
  return points;
}

QelLissMain::Ends<QelLissMain::EndTangent> QelLissMain::ReadTangents(
    const QelMathSetOfPointsND& set, double nullSquaredNorm) const {
  const auto* withTangents = dynamic_cast<const QelMathSetOfPointsNDTwoTangents*>(&set);
  if (!withTangents) return {};

  const auto read = [&](const double* coordinates) -> EndTangent {
    const QelMathVector tangent = ReadVector(coordinates, std::min(_Dimension, set.GetDimension()));
    if (tangent.SquareNorm() <= nullSquaredNorm) return {};
    return {true, tangent.Normalized(), tangent.Norm()};
  };
  return {read(withTangents->GetFirstTangent()), read(withTangents->GetLastTangent())};
}

void QelLissMain::SetPointCount(int count) {
  if (count != _NbPoints) _GivenParameters.clear();
  _NbPoints = count;
  _MaxNbArcs = count - 1;
  _Parameters.resize(count);
}

void QelLissMain::AddSetOfPoints(QelMathSetOfPointsND* set, const int& role) {
  if (!set) QelVyrRaiseNull();
  if (set->GetDimension() != _Dimension) {
    Refuse("Dimensions incoherentes!", QelDescribeValue("the set has dimension %d, the points %d",
                                                        set->GetDimension(), _Dimension));
  }
  if (set->GetNumberOfPoints() != _NbPoints) {
    Refuse("Nombres de points incoherents!",
           QelDescribeValue("the set holds %d points, the points %d", set->GetNumberOfPoints(),
                            _NbPoints));
  }

  _Sets.push_back({ReadPoints(*set), ReadTangents(*set, 0)});
  if (role == 1 || role == 2) _ReferenceSet = static_cast<int>(_Sets.size());
}

void QelLissMain::SetSetOfPoints(QelMathSetOfPointsND* set) {
  if (!set) QelVyrRaiseNull();
  if (_Sets.size() > 1 && set->GetNumberOfPoints() != _NbPoints) {
    Refuse("Nombres de points incoherents!",
           QelDescribeValue("the set holds %d points, the points %d", set->GetNumberOfPoints(),
                            _NbPoints));
  }
  SetPointCount(set->GetNumberOfPoints());

  PointSet& last = _Sets.back();
  last.points = ReadPoints(*set);
  const Ends<EndTangent> tangents = ReadTangents(*set, 0);
  for (int end = 0; end < 2; ++end) {
    // Only the direction is replaced: the norm stays that of the former set.
    if (!tangents[end].isGiven) continue;
    last.tangents[end].isGiven = true;
    last.tangents[end].direction = tangents[end].direction;
  }
}

void QelLissMain::SetImposedVertices(const int& count, const int* ranks, const int* continuities) {
  if (count > 0 && (!ranks || !continuities)) QelVyrRaiseNull();
  _VertexRanks.assign(ranks, ranks + std::max(count, 0));
  _VertexContinuities.assign(continuities, continuities + std::max(count, 0));
}

void QelLissMain::SetParameters(const double* params) {
  if (!params) QelVyrRaiseNull();
  if (_NbPoints == 0) return;
  for (int i = 0; i < _NbPoints; ++i) {
    QelRequireFinite(params[i], "params", QelInputErrorClass::kOperator);
  }
  _ParamMin = params[0];
  _ParamMax = params[_NbPoints - 1];
  _GivenParameters.assign(params, params + _NbPoints);
  const double range = _ParamMax - _ParamMin;
  for (double& t : _GivenParameters) t = range != 0 ? (t - _ParamMin) / range * GetScale() : 0;
  _Parameters = _GivenParameters;
}

// Results.

QelNurbsCurve* QelLissMain::GetNurbsCurve() { return _Result.ConvertToNurbsCurve(_Factory); }

QelPNurbs* QelLissMain::GetPNurbs() { return _Result.ConvertToPNurbs(_Factory, nullptr); }

QelFrFNurbsMultiForm* QelLissMain::GetMultiForm() { return CopyResult(_Result, "GetMultiForm"); }

QelFrFNurbsMultiForm* QelLissMain::GetInterpolationMultiForm() {
  return CopyResult(_Interpolation, "GetInterpolationMultiForm");
}

// The run.

void QelLissMain::Run() {
  const QelRunLevel runLevel(GetConfiguration());
  // A refused run gives no result, nor the former one.
  _Result = _Interpolation = {};
  _MaxDeviation = 0;
  _AnswersInterpolation = false;
  if (_NbPoints < 2) {
    Refuse("Un seul point !",
           QelDescribeValue("%d points, where at least 2 are needed", _NbPoints));
  }
  if (_Degree > kHighestDegree) {
    Refuse("degree", QelDescribeValue("%d is above %d", _Degree, kHighestDegree));
  }
  _ImposedParameters = !_GivenParameters.empty();
  if (_ImposedParameters) _Parameters = _GivenParameters;

  if (_Degree < kLeastSplineDegree) {
    FitSingleArcs();
  } else {
    FitSeveralArcs();
  }
  // The interpolation of a single set passes through its points at their parameters: its 0
  // stands, and tells the caller that no smoothing met the tolerance.
  const bool interpolatesOneSet = _AnswersInterpolation && _Sets.size() == 1;
  if (GetVyrLevel(GetConfiguration(), "QelLiss") >=
          QelVyrVersionLevel_Liss_DeviationAtTheParameters &&
      !interpolatesOneSet)
    _MaxDeviation = DeviationAtTheParameters();

  if (_GivenParameters.empty()) return;
  _Result.ChangeParametricSpace(_ParamMin, _ParamMax);
  if (!_Interpolation.IsEmpty()) _Interpolation.ChangeParametricSpace(_ParamMin, _ParamMax);
}

void QelLissMain::FitSingleArcs() {
  const bool placed = GetVyrLevel(GetConfiguration(), "QelLiss") >=
                      QelVyrVersionLevel_Liss_SingleArcParametersOnChord;
  for (int set = 0; set < std::ssize(_Sets); ++set) {
    QelFrFNurbsMultiForm arc = MakeChord(set);
    if (_Degree == 2) {
      BendChord(arc, set);
    } else if (placed) {
      try {
        PlaceOnChord(arc, set);
      } catch (const QelError&) {
        qelvyrerrordebug();  // a chord of no length: the points keep their first parameters
      }
    }
    _Result.AddForms(arc);
    _MaxDeviation = std::max(_MaxDeviation, ComputeMaxDeviation(_Result, set).distance);
  }
}

/// The largest distance from a point to its form at the parameter answered for it, over every
/// set: what the smoothed sets measure as they go, and what a single arc of degree 2 (measured to
/// its nearest points before) and the interpolation standing in for a failed smoothing (told 0,
/// though each set's form runs at its own parameters, not at the common ones) did not.
double QelLissMain::DeviationAtTheParameters() const {
  double largest = 0;
  if (_Result.IsEmpty() || std::ssize(_Parameters) != _NbPoints) return largest;
  for (int set = 0; set < std::ssize(_Sets); ++set) {
    for (int i = 0; i < _NbPoints; ++i) {
      const double distance =
          _Sets[set].points[i].DistanceTo(_Result.EvalPoint(_Parameters[i], set + 1));
      largest = std::max(largest, distance);
    }
  }
  return largest;
}

QelFrFNurbsMultiForm QelLissMain::MakeChord(int set) const {
  const QelKnotVector knots =
      _ImposedParameters
          ? QelKnotVector::CreateOneArc(1, _Parameters.front(), _Parameters.back(), &GetTolerance())
          : QelKnotVector(&GetTolerance(), 1);
  const QelMathPoint ends[] = {_Sets[set].points.front(), _Sets[set].points.back()};
  return {GetConfiguration(), ends, 0, knots, _Dimension, 1, nullptr, &GetTolerance()};
}

/// Gives each point the parameter of its foot on the chord, the ends those of the chord's ends.
/// A foot that cannot be found raises.
void QelLissMain::PlaceOnChord(const QelFrFNurbsMultiForm& chord, int set) {
  _Parameters.front() = chord.GetKnotVector()->GetFirstKnot();
  _Parameters.back() = chord.GetKnotVector()->GetLastKnot();
  for (int i = 1; i + 1 < _NbPoints; ++i) {
    const std::unique_ptr<QelDistanceMinPtMultiForm> foot(
        QelCreateDistanceMin(_Factory, GetConfiguration(), _Sets[set].points[i], &chord));
    _Parameters[i] = foot->GetParam();
  }
}

/// Fits a parabola to the points, each at the parameter of its foot on the chord. When that cannot
/// be done, the chord stays straight.
void QelLissMain::BendChord(QelFrFNurbsMultiForm& chord, int set) {
  chord.IncreaseDegree(1);
  try {
    PlaceOnChord(chord, set);
    SolveSet(chord, {1, 1}, set);
  } catch (const QelError&) {
    qelvyrerrordebug();
  }
}

void QelLissMain::FitSeveralArcs() {
  for (const int rank : _VertexRanks) {
    if (rank < 1 || rank > _NbPoints) {
      Refuse("Imposed vertex",
             QelDescribeValue("rank %d is not between 1 and %d, the number of points", rank,
                              _NbPoints));
    }
  }
  std::vector<PreparedSet> prepared = InterpolateSets();
  CheckParameterDistribution();
  _NoParameterCorrection = _Sets.size() > 1 && _ImposedParameters;

  if (!SmoothSets(prepared)) {
    _Result = _Interpolation;
    _MaxDeviation = 0;
    _AnswersInterpolation = true;
  }
}

/// Interpolates each set on its own parameters, then gives all of them the mean parameters.
std::vector<QelLissMain::PreparedSet> QelLissMain::InterpolateSets() {
  std::vector<PreparedSet> prepared;
  prepared.reserve(_Sets.size());
  _SavedParameters.assign(_NbPoints, 0.0);
  for (const PointSet& set : _Sets) {
    prepared.push_back({{_Factory, GetConfiguration(), _Dimension}, {}});
    auto& [distribution, endSpeeds] = prepared.back();
    distribution.ComputeCurvatureIntegral(set.points, _Parameters.data(), endSpeeds.data(), _Degree,
                                          _ImposedParameters);
    distribution.SetBreakPoints(_VertexRanks, _Parameters.data());
    _Interpolation.AddForms(distribution.GetInterpolation());
    for (int i = 0; i < _NbPoints; ++i) _SavedParameters[i] += _Parameters[i];
  }

  for (double& t : _SavedParameters) t /= static_cast<double>(_Sets.size());
  _Parameters = _InitialParameters = _SavedParameters;
  _Interpolation.ChangeParametricSpace(_Parameters.front(), _Parameters.back());
  return prepared;
}

QelKnotVector QelLissMain::MakeKnotsAtVertices() const {
  std::vector<double> knots{_Interpolation.GetKnotVector()->GetFirstKnot()};
  std::vector<int> multiplicities{_Degree + 1};
  for (int i = 0; i < CountVertices(); ++i) {
    knots.push_back(_Parameters[_VertexRanks[i] - 1]);
    multiplicities.push_back(_Degree - _VertexContinuities[i]);
  }
  knots.push_back(_Interpolation.GetKnotVector()->GetLastKnot());
  multiplicities.push_back(_Degree + 1);
  return {_Degree, 0, CountVertices() + 2, knots.data(), multiplicities.data(), &GetTolerance()};
}

/// The norms of the end tangents, as speeds in the parameter of the run.
QelLissMain::Ends<double> QelLissMain::GivenEndSpeeds(int set) const {
  const double stretch = _GivenParameters.empty() ? 1.0 : (_ParamMax - _ParamMin) / GetScale();
  return {_Sets[set].tangents[0].norm * stretch, _Sets[set].tangents[1].norm * stretch};
}

/// Sets the result and its deviation. False as soon as one set cannot be smoothed.
bool QelLissMain::SmoothSets(std::vector<PreparedSet>& prepared) {
  if (_KnotsAtVertices) {
    // Each set starts from its form of this.
    const QelKnotVector knots = MakeKnotsAtVertices();
    _Result = _Interpolation;
    _Result.ChangeKnotVector(knots, 0, 0);
  }

  std::vector<QelFrFNurbsMultiForm> curves;
  for (int set = 0; set < std::ssize(_Sets); ++set) {
    const Ends<double> endSpeeds = _UseTangentNorms ? GivenEndSpeeds(set) : prepared[set].endSpeeds;
    const std::optional<SmoothedSet> smoothed =
        SmoothSet(set, endSpeeds, prepared[set].distribution);
    if (!smoothed) return false;
    curves.push_back(smoothed->curve);
    _MaxDeviation = std::max(_MaxDeviation, smoothed->deviation);
  }

  if (curves.size() > 1) {
    std::vector<QelFrFNurbsMultiForm*> addresses;
    for (QelFrFNurbsMultiForm& curve : curves) addresses.push_back(&curve);
    QelFrFHomogenization(addresses.data(), static_cast<int>(addresses.size())).Compute();
  }
  _Result = {};
  for (const QelFrFNurbsMultiForm& curve : curves) _Result.AddForms(curve);
  return true;
}

}  // namespace galvorn
