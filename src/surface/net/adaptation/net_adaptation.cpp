#include "galvorn/surface/net/net_adaptation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/editing/adaptation.h"
#include "galvorn/curve/query/geometric_continuity.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/net_support.h"
#include "surface/net/tools/c2_pieces.h"
#include "surface/net/tools/multiform_utilities.h"

namespace galvorn {

namespace {

/// 0x20008 of the adaptation's own error class, which its header documents: the argument, then
/// its value and the bound it broke.
[[noreturn]] void RaiseInvalidValue(const char* what, const std::string& detail) {
  throw QelFrFInputError(QelFrFOpeInputError::InvalidInputValue, what, detail);
}

void RequireFiniteValue(double value, const char* what) {
  if (!std::isfinite(value)) RaiseInvalidValue(what, QelNumberText(value) + " is not finite");
}

/// 0x20003 ("QelAdaptation", the argument) for a null array or a null entry of one.
void RequireGiven(const void* given, const char* what) {
  if (!given) throw QelFrFInputError(QelFrFOpeInputError::NULLPointer, "QelAdaptation", what);
}

// Plain numbers of the deviation control, in model units as the net gives them.
constexpr double kDeviationLimit = 0.1;
constexpr double kLengthRatioLimit = 1.5;
constexpr double kShortDerivative = 0.1;
constexpr double kJunctionLimit = 5.0;
constexpr int kJunctionSamples = 20;
/// In resolutions: how far a curve may lie off its crossing at the crossing's parameter without
/// being adapted, and how far its point may move for a parameter to be taken on its end.
constexpr double kCrossingMiss = 0.01;

using FormPointer = std::unique_ptr<QelFrFNurbsMultiForm>;
using AdaptationPointer = std::unique_ptr<QelFrFCurveAdaptation>;

/// The derivatives imposed at the two ends of one curve; unset where there is no condition.
struct EndConditions {
  std::optional<QelMathVector> startFirst;
  std::optional<QelMathVector> startSecond;
  std::optional<QelMathVector> endFirst;
  std::optional<QelMathVector> endSecond;
};

const QelMathVector* Pointer(const std::optional<QelMathVector>& v) { return v ? &*v : nullptr; }

/// The length of a multiform, measured on a curve of the factory that is removed afterwards.
double MultiFormLength(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       const QelFrFNurbsMultiForm& multiForm) {
  const QelTemporary<QelNurbsCurve> curve(multiForm.ConvertToNurbsCurve(factory));
  return QelMassProperties1D(configuration, curve.Get()).GetLength();
}

class QelFrFNetAdaptationCx2 : public QelFrFNetAdaptation {
 public:
  QelFrFNetAdaptationCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                         QelFrFCompositeCurve** curves, int m, double* parameters,
                         QelMathSetOfPoints** points)
      : _Factory(factory),
        _Configuration(configuration),
        _Curves(curves),
        _N(n),
        _M(m),
        _Parameters(parameters),
        _Points(points),
        _NbSubCurves(curves[0]->GetNumberOfCurves()),
        _Deviations(n, 0.0),
        _Results(n, nullptr) {}
  ~QelFrFNetAdaptationCx2() override;

  void Run() override;
  QelFrFCompositeCurve* GetResult(int i) override;
  double GetMaxDeviation(int i) override;
  void SetRemoveResultCurves() override { _RemoveResultCurves = 1; }
  /// A NaN or an infinity among the distances is refused, and the former distances stay.
  void SetDistances(double** distances) override {
    for (int j = 0; distances != nullptr && j < _M; ++j) {
      for (int i = 0; i < _N; ++i) RequireFiniteValue(distances[j][i], "distances");
    }
    _Distances = distances;
  }
  void SetNetSupport(QelFrFNetSupport* support) override { _Support = support; }
  void SetContinuity(int continuity) override { _Continuity = continuity; }

 private:
  void AdaptCurve(int i);
  void TakeCurveParameters(const QelFrFNurbsMultiForm& multiForm);
  bool NeedsAdaptation(int i, const QelFrFNurbsMultiForm& multiForm) const;
  void SnapParameters(const QelFrFNurbsMultiForm& multiForm) const;
  bool PointStays(const QelFrFNurbsMultiForm& multiForm, double t, double end) const;
  AdaptationPointer CreateAdaptation(int i, const QelFrFNurbsMultiForm& multiForm) const;
  EndConditions ComputeSupportConditions(int i, const QelFrFNurbsMultiForm& multiForm) const;
  void ImposeEnd(int i, int node, bool start, double t, const QelFrFNurbsMultiForm& multiForm,
                 EndConditions& conditions) const;
  AdaptationPointer ControlDeviation(int i, const QelFrFNurbsMultiForm& multiForm,
                                     const EndConditions& conditions, AdaptationPointer adaptation,
                                     FormPointer& result);
  double SharpenJunctions(int i, FormPointer& adapted) const;
  void StoreResult(int i, const QelFrFNurbsMultiForm& adapted);

  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  QelFrFCompositeCurve** _Curves;
  int _N;
  int _M;
  double* _Parameters;
  /// The parameters that the curve being adapted is adapted at: the common ones, or from the level
  /// that gives each curve its own ends, with the end ones on that curve's ends.
  std::vector<double> _CurveParameters;
  QelMathSetOfPoints** _Points;
  int _RemoveResultCurves = 0;
  double** _Distances = nullptr;
  int _NbSubCurves;
  std::vector<double> _Deviations;
  bool _SnapFirst = false;  ///< every curve snaps the common parameters before any is adapted
  QelFrFNetSupport* _Support = nullptr;
  std::vector<QelFrFCompositeCurve*> _Results;
  int _Continuity = 0;
  bool _HasRun = false;
  /// Set once a curve had to drop its derivative conditions; kept for the following curves.
  bool _Fallback = false;
  double _SmallEpsilon = 0.0;
  double _LargeEpsilon = 0.0;
};

QelFrFNetAdaptationCx2::~QelFrFNetAdaptationCx2() {
  for (QelFrFCompositeCurve*& result : _Results) {
    if (!result) continue;
    // Every curve of a result is a piece that the adaptation made.
    if (_RemoveResultCurves == 1) {
      result->SetFactory(_Factory);
      result->SetRemoveCurvesOnRelease(1);
    }
    Remove(result);
  }
}

QelFrFCompositeCurve* QelFrFNetAdaptationCx2::GetResult(int i) {
  if (i < 0 || i >= _N) {
    QelVyrnull();
    return nullptr;
  }
  return _Results[i];
}

double QelFrFNetAdaptationCx2::GetMaxDeviation(int i) {
  if (i < 0 || i >= _N) {
    QelVyrnull();
    return 0.0;
  }
  return _Deviations[i];
}

void QelFrFNetAdaptationCx2::Run() {
  const QelRunLevel runLevel(_Configuration);
  if (_HasRun) return;
  if (!_Distances) {
    throw QelFrFInputError(QelFrFOpeInputError::InvalidGetUse, "SetDistances", "Run");
  }
  _HasRun = true;
  const QelTolerance& tolerance = *_Factory->GetTolerance();
  _SmallEpsilon = tolerance.GetZeroLength();
  _LargeEpsilon = GetVyrLevel(_Configuration) >= QelVyrVersionLevel_Sweep_XScaleStep20
                      ? tolerance.GetFineLength()
                      : std::sqrt(_SmallEpsilon);
  // The parameters are common to all curves: snapped onto the knots of a later curve after the
  // earlier ones were adapted, they moved those curves' crossings off their targets (0.91 on a net
  // some 4e4 long whose guides have knots of their own). From this level every snap comes first.
  _SnapFirst = GetVyrLevel(_Configuration) >= QelVyrVersionLevel_NetAdaptation_SnapsBeforeAdapting;
  if (_SnapFirst) {
    for (int i = 0; i < _N; ++i) {
      FormPointer multiForm(ChainMultiForm(_Factory, _Configuration, _Curves[i]));
      if (NeedsAdaptation(i, *multiForm) || (_Support && _Support->GetAdaptation()))
        SnapParameters(*multiForm);
    }
  }
  for (int i = 0; i < _N; ++i) AdaptCurve(i);
}

/// Whether the curve misses one of its crossings: it passes farther than the resolution from the
/// crossing curve, or its point at the crossing's parameter lies off the target by more than a
/// hundredth of the resolution. The fill reads each crossing at its parameter on every curve of the
/// family, so a curve that meets the crossing curve at another parameter (a family of uneven
/// parametrisations that the homogenisation could only approximate) is adapted too, though its
/// distance to the crossing curve is below the resolution. And the fill holds both curves at the
/// crossing, one in its row and the other in its column: where they stand apart by a gap, the row
/// has a kink there that the fill's C2 correction cannot take out, and giving the knot back spreads
/// it by a few gaps (2.6 seen, which put a surface 1.3 resolutions off a profile whose crossing the
/// mesh had left 0.39 apart). A hundredth of the resolution keeps that well inside it.
bool QelFrFNetAdaptationCx2::NeedsAdaptation(int i, const QelFrFNurbsMultiForm& multiForm) const {
  const double r = _Factory->GetResolution(0);
  const QelMathSetOfPoints& targets = *_Points[i];
  for (int j = 0; j < _M; ++j) {
    if (_Distances[j][i] > r) return true;
    if (multiForm.EvalPoint(_Parameters[j]).DistanceTo(targets[j]) > kCrossingMiss * r) {
      return true;
    }
  }
  return false;
}

void QelFrFNetAdaptationCx2::AdaptCurve(int i) {
  FormPointer multiForm(ChainMultiForm(_Factory, _Configuration, _Curves[i]));
  FormPointer adapted;
  if (!NeedsAdaptation(i, *multiForm) && (!_Support || !_Support->GetAdaptation())) {
    adapted = std::move(multiForm);  // unchanged, deviation 0
  } else {
    if (!_SnapFirst) SnapParameters(*multiForm);
    TakeCurveParameters(*multiForm);
    AdaptationPointer adaptation = CreateAdaptation(i, *multiForm);
    EndConditions conditions;
    if (_Support) {
      conditions = ComputeSupportConditions(i, *multiForm);
      if (_Support->GetAdaptation()) {
        adaptation->SetDerivatives(Pointer(conditions.startFirst), Pointer(conditions.startSecond),
                                   Pointer(conditions.endFirst), Pointer(conditions.endSecond));
      }
    }
    adaptation->Run();
    if (_Support && adaptation->GetMaxDeviation() > kDeviationLimit) {
      adaptation = ControlDeviation(i, *multiForm, conditions, std::move(adaptation), adapted);
    }
    _Deviations[i] = adaptation->GetMaxDeviation();
    if (!adapted) adapted.reset(adaptation->GetResult());
  }
  // The sharpened curve lies within the adapted one's deviation plus its own move.
  if (_Continuity > 0) _Deviations[i] += SharpenJunctions(i, adapted);
  StoreResult(i, *adapted);
}

/// Target parameters that miss an end of the multiform by more than a rounding error but less
/// than the larger tolerance go onto that end; inner ones onto a knot within a tenth of the
/// resolution. The common array is changed, so the later curves see the snapped values.
void QelFrFNetAdaptationCx2::SnapParameters(const QelFrFNurbsMultiForm& multiForm) const {
  const QelKnotVector& knots = *multiForm.GetKnotVector();
  const double a = knots.GetFirstKnot();
  const double b = knots.GetLastKnot();
  auto snapEnd = [&](double& t, double end) {
    const double gap = std::fabs(t - end);
    if (_SmallEpsilon < gap && gap < _LargeEpsilon && PointStays(multiForm, t, end)) t = end;
  };
  snapEnd(_Parameters[0], a);
  snapEnd(_Parameters[_M - 1], b);
  if (_M <= 2) return;
  // Parameters, not lengths: a tenth of the resolution the factory would have at scale 1. In a
  // factory of scale 1e3 a tenth of its resolution moved crossings of short parameter ranges by a
  // tenth of a unit, after the curves before had been adapted to them.
  const double r = _Factory->GetResolution(0) / _Factory->GetTolerance()->GetScale();
  const double limit = std::sqrt(0.01 * r * r);
  for (int j = 1; j <= _M - 2; ++j) {
    for (int k = 1; k <= knots.GetNumberOfKnots(); ++k) {
      if (std::fabs(_Parameters[j] - knots.GetKnotValue(k)) < limit) {
        _Parameters[j] = knots.GetKnotValue(k);
        break;
      }
    }
  }
}

/// The common parameters, as the curve about to be adapted takes them. They are snapped for every
/// curve of the family, and the last curve's ends win: another curve whose end parameter differs
/// from it by a rounding error then has its first or last target a rounding error inside its end.
/// The curve adaptation tells a target at an end by 0.01 r², which at small scales lies below the
/// rounding of the parameters (1e-20 at scale 1e-6), so that such a target became an inner knot
/// of the displacement beside the end, a knot span of 1e-16 that threw the curve 7e13 off. From
/// the level that gives each curve its own ends, an end parameter within the larger tolerance of
/// the curve's end is taken on it; the common array stays as the family's snap left it.
void QelFrFNetAdaptationCx2::TakeCurveParameters(const QelFrFNurbsMultiForm& multiForm) {
  _CurveParameters.assign(_Parameters, _Parameters + _M);
  if (GetVyrLevel(_Configuration) < QelVyrVersionLevel_NetAdaptation_EachCurveOnItsOwnEnds) return;
  const QelKnotVector& knots = *multiForm.GetKnotVector();
  const auto onEnd = [&](double& t, double end) {
    if (std::fabs(t - end) < _LargeEpsilon && PointStays(multiForm, t, end)) t = end;
  };
  onEnd(_CurveParameters.front(), knots.GetFirstKnot());
  onEnd(_CurveParameters.back(), knots.GetLastKnot());
}

/// Whether moving a parameter onto an end leaves the curve's point there, within a hundredth of
/// the resolution. The windows of the parameters are lengths of the model, and a curve whose
/// parameters run short of the model's scale holds crossings within them: in a factory of
/// resolution 1000 a crossing 0.065 inside a guide's end of 0.205 was taken on the end, and the
/// guide passed 1311 from its target at the crossing's parameter. Before the level any parameter
/// within the window goes.
bool QelFrFNetAdaptationCx2::PointStays(const QelFrFNurbsMultiForm& multiForm, double t,
                                        double end) const {
  if (GetVyrLevel(_Configuration) < QelVyrVersionLevel_NetAdaptation_EndsTakenWhereThePointStays) {
    return true;
  }
  const double moved = multiForm.EvalPoint(t).DistanceTo(multiForm.EvalPoint(end));
  return moved <= kCrossingMiss * _Factory->GetResolution(0);
}

AdaptationPointer QelFrFNetAdaptationCx2::CreateAdaptation(
    int i, const QelFrFNurbsMultiForm& multiForm) const {
  return AdaptationPointer(QelFrFCreateCurveAdaptation(_Factory, _Configuration, _Points[i],
                                                       _CurveParameters.data(), &multiForm,
                                                       QelSkillAdvanced, 1));
}

/// The end derivatives that the support asks for at the first and the last crossing. With one
/// crossing (a mono-guide net), the condition goes to the end of the curve where it lies.
EndConditions QelFrFNetAdaptationCx2::ComputeSupportConditions(
    int i, const QelFrFNurbsMultiForm& multiForm) const {
  EndConditions conditions;
  const int last = _M - 1;
  bool startCase = last > 0;
  bool endCase = last > 0;
  if (last == 0 && _Support->GetCaseInMono() == 1) {
    const QelKnotVector& knots = *multiForm.GetKnotVector();
    const double t = _Parameters[0];
    startCase = t == knots.GetFirstKnot();
    endCase = !startCase && t == knots.GetLastKnot();
  }
  if (startCase && _Support->GetOrders(0) >= 1) {
    ImposeEnd(i, 0, true, _Parameters[0], multiForm, conditions);
  }
  if (endCase && _Support->GetOrders(last) >= 1) {
    ImposeEnd(i, last, false, _Parameters[last], multiForm, conditions);
  }
  return conditions;
}

/// Projects the curve's derivatives at node (i, node) onto the support, stores them in the node
/// data, takes them as the conditions, then puts the curve's own derivatives back into the node.
void QelFrFNetAdaptationCx2::ImposeEnd(int i, int node, bool start, double t,
                                       const QelFrFNurbsMultiForm& multiForm,
                                       EndConditions& conditions) const {
  const QelMathVector normal = _Support->GetMainNormal(i, node);
  const double normalCoordinates[3] = {normal[0], normal[1], normal[2]};
  double projected[3];
  double d1[3];
  double d2[3];
  ProjectFirstDerivative(&multiForm, t, normalCoordinates, projected, d1, d2);
  _Support->SetMainD1(i, node, QelMathVector(projected[0], projected[1], projected[2]));
  if (start) {
    _Support->SetLeftFirstDerIsComputed(true);
  } else {
    _Support->SetRigthFirstDerIsComputed(true);
  }
  (start ? conditions.startFirst : conditions.endFirst) = _Support->GetMainD1(i, node);
  const bool second = _Support->GetOrders(node) == 2;
  if (second) {
    double block[15];
    const QelMathVector* derivatives = _Support->GetMainDerivOnSupport(i, node);
    for (int k = 0; k < 5; ++k) {
      for (int c = 0; c < 3; ++c) block[3 * k + c] = derivatives[k][c];
    }
    double out[3];
    ProjectSecondDerivativeOnSurface(_Factory->GetTolerance()->GetZeroRatio(), projected, block, d2,
                                     out);
    _Support->SetMainD2(i, node, QelMathVector(out[0], out[1], out[2]));
    if (start) {
      _Support->SetLeftSecondDerIsComputed(true);
    } else {
      _Support->SetRigthSecondDerIsComputed(true);
    }
    (start ? conditions.startSecond : conditions.endSecond) = _Support->GetMainD2(i, node);
  }
  _Support->SetMainD1(i, node, QelMathVector(d1[0], d1[1], d1[2]));
  if (second) _Support->SetMainD2(i, node, QelMathVector(d2[0], d2[1], d2[2]));
}

/// A derivative-constrained adaptation that moved the curve too far is redone with the first
/// derivatives alone, and freely when that still stretches the curve or a derivative is too
/// short. Answers the adaptation whose result stands; `result` gets it when the length test
/// already took it.
AdaptationPointer QelFrFNetAdaptationCx2::ControlDeviation(int i,
                                                           const QelFrFNurbsMultiForm& multiForm,
                                                           const EndConditions& conditions,
                                                           AdaptationPointer adaptation,
                                                           FormPointer& result) {
  const int last = _M - 1;
  _Support->SetOrdersForAdaptation(0, conditions.startFirst ? 1 : 0);
  _Support->SetOrdersForAdaptation(last, conditions.endFirst ? 1 : 0);
  _Support->SetOrdreModified(true);
  adaptation.reset();

  adaptation = CreateAdaptation(i, multiForm);
  adaptation->SetDerivatives(Pointer(conditions.startFirst), nullptr, Pointer(conditions.endFirst),
                             nullptr);
  adaptation->Run();

  bool fallBack = _Fallback;
  for (const auto* first : {&conditions.startFirst, &conditions.endFirst}) {
    if (*first && (*first)->Norm() < kShortDerivative) fallBack = true;
  }
  if (!fallBack) {
    result.reset(adaptation->GetResult());
    const double adaptedLength = MultiFormLength(_Factory, _Configuration, *result);
    const double ownLength = MultiFormLength(_Factory, _Configuration, multiForm);
    const double ratio = std::max(adaptedLength, ownLength) / std::min(adaptedLength, ownLength);
    if (ratio > kLengthRatioLimit) fallBack = true;
  }
  if (!fallBack) return adaptation;

  _Fallback = true;
  _Support->SetOrdersForAdaptation(0, 0);
  _Support->SetOrdersForAdaptation(last, 0);
  _Support->SetOrdreModified(false);
  result.reset();
  adaptation = CreateAdaptation(i, multiForm);
  adaptation->Run();
  return adaptation;
}

/// Gives the junction knots of the curve their full multiplicity again, unless that moves the
/// curve by more than the junction limit. Answers how far the curve moved, 0 when it was kept.
double QelFrFNetAdaptationCx2::SharpenJunctions(int i, FormPointer& adapted) const {
  const QelFrFNurbsMultiForm copy(*adapted);
  QelFrFNurbsMultiForm* sharpened = adapted.get();
  SharpenJunctionKnots(_Continuity, _Curves[i], sharpened);
  const QelTemporary<QelNurbsCurve> before(copy.ConvertToNurbsCurve(_Factory));
  const QelTemporary<QelNurbsCurve> after(adapted->ConvertToNurbsCurve(_Factory));
  QelFrFDistanceMaxCrvCrv distance(_Factory, before.Get(), after.Get(), before->GetLimits(),
                                   after->GetLimits(), QelSkillAdvanced, _Configuration);
  distance.SetNbOfDiscretizedPoints(kJunctionSamples);
  distance.Run();
  if (distance.GetMaxDistance() <= kJunctionLimit) return distance.GetMaxDistance();
  *adapted = copy;
  return 0.0;
}

void QelFrFNetAdaptationCx2::StoreResult(int i, const QelFrFNurbsMultiForm& adapted) {
  int count = 0;
  const std::unique_ptr<QelNurbsCurve*[]> pieces(
      adapted.ConvertToC2NurbsCurves(_Factory, count, 0.0));
  if (count != _NbSubCurves) {
    for (int k = 0; k < count; ++k) _Factory->Remove(pieces[k]);
    throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "QelLoftAdaptation-Error");
  }
  std::vector<QelCurve*> curves(pieces.get(), pieces.get() + count);
  _Results[i] = CreateCompositeCurve(count, curves.data());
  _Results[i]->SetSoftwareConfiguration(_Configuration);
}

}  // namespace

QelFrFNetAdaptation* QelFrFCreateNetAdaptation(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration, int n,
                                               QelFrFCompositeCurve** curves, int m,
                                               double* parameters, QelMathSetOfPoints** points,
                                               QelSkillValue skill) {
  if (!factory) {
    throw QelFrFInputError(QelFrFOpeInputError::NULLPointer, "QelAdaptation", "QelGeoFactory");
  }
  if (n < 1) RaiseInvalidValue("n", QelDescribeValue("%d curves is fewer than 1", n));
  if (m < 1) RaiseInvalidValue("m", QelDescribeValue("%d parameters is fewer than 1", m));
  RequireGiven(curves, "curves");
  RequireGiven(parameters, "parameters");
  RequireGiven(points, "points");
  for (int i = 0; i < n; ++i) {
    RequireGiven(curves[i], "curves");
    RequireGiven(points[i], "points");
    if (points[i]->GetNumberOfElements() < m) {
      RaiseInvalidValue("points", QelDescribeValue("the %d targets of curve %d are fewer than "
                                                   "the %d parameters",
                                                   points[i]->GetNumberOfElements(), i, m));
    }
  }
  for (int j = 0; j < m; ++j) RequireFiniteValue(parameters[j], "parameters");
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < points[i]->GetNumberOfElements(); ++j) {
      const QelMathPoint& point = points[i]->GetPoint(j);
      for (const double coordinate : {point.GetX(), point.GetY(), point.GetZ()}) {
        RequireFiniteValue(coordinate, "points");
      }
    }
  }
  auto adaptation = std::make_unique<QelFrFNetAdaptationCx2>(factory, configuration, n, curves, m,
                                                             parameters, points);
  if (skill == QelSkillBasic) adaptation->Run();
  return adaptation.release();
}

}  // namespace galvorn
