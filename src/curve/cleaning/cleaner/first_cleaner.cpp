/*
 * Cleans the connections of a curve chain by deforming the curves that meet there until their ends
 * share a point and, where asked, a tangent and a curvature. RunCleaning measures the connections
 * of the input chain, classes them, copies the chain and then treats the connections one after the
 * other on that copy. For one connection, both curves are first made non-rational NURBS running in
 * the chain's direction, then common targets are computed, then deformation laws, then new curves.
 * State passes through arrays indexed by connection or by curve, so the steps depend on their
 * order. In the 2D mode each target is also carried into the (u, v) space of the supports.
 */
#include "curve/cleaning/cleaner/first_cleaner.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/curve/cleaning/cleaner/clean_curve_attribute.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/continuity.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/curve/query/localizer.h"
#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"

namespace galvorn {

QelCCVCleanerV2Cx2::QelCCVCleanerV2Cx2(QelGeoFactory* factory, const QelTopData* data,
                                       QelFrFCompositeCurve* chain)
    : QelCCVCleanerV2Cxx(factory, data, chain) {}

QelCCVCleanerV2Cx2::~QelCCVCleanerV2Cx2() = default;

// The warning does not block the setting: the mode is still handed to the base class, whatever its
// value.
void QelCCVCleanerV2Cx2::SetHybridMode2D3D(int mode) {
  if (mode != 0) {
    QelVyrOutput::GetOut() << " Attention QelCCVCleanerV2Cx2::SetHybridMode2D3D pas implementee "
                              "dans cette version de QelCCVCleanerV2"
                           << std::endl;
  }
  QelCCVCleanerV2Cxx::SetHybridMode2D3D(mode);
}

void QelCCVCleanerV2Cx2::SetC1ToC2Management(int management) {
  QelVyrOutput::GetOut() << " Attention QelCCVCleanerV2Cx2::SetC1ToC2Management dans cette version "
                         << std::endl;
  QelCCVCleanerV2Cxx::SetC1ToC2Management(management);
}

// Returns 1 and leaves the list alone until a run has reached the point where the copy is made.
// The caller's list gets new heap copies of the points, and this class keeps no pointer to them.
int QelCCVCleanerV2Cx2::GetFirstPointList(QelListPtrQelMathPoint& points) {
  if (!_PointListsMade) return 1;
  for (const QelMathPoint& point : _FirstPoints) points.Append(new QelMathPoint(point));
  return 0;
}

int QelCCVCleanerV2Cx2::GetSecondPointList(QelListPtrQelMathPoint& points) {
  if (!_PointListsMade) return 1;
  for (const QelMathPoint& point : _SecondPoints) points.Append(new QelMathPoint(point));
  return 0;
}

// Tells whether the curve before (first) or after connection i must keep its shape. With n = 3,
// connection 1 has curve 2 after it, fixed by _LastIsFixed, while the closing connection 2 has
// curve 0 after it, fixed by _FirstIsFixed. With n = 1, either flag fixes both sides.
bool QelCCVCleanerV2Cx2::IsFixed(int i, bool first) const {
  const int n = _CCVToClean->GetNumberOfCurves();
  // At the closing connection curve 1 is the last curve and curve 2 the first.
  if (first) return (_FirstIsFixed && i == 0) || (_LastIsFixed && i == n - 1);
  // On a closed chain of one curve, curve 2 is also the last curve.
  const int j = i == n - 1 ? 0 : i + 1;
  return (_LastIsFixed && j == n - 1) || (_FirstIsFixed && i == n - 1);
}

// ---- The run ----

// The continuity reached at each connection: -1 over the distance tolerance, 0 within it, 1
// within the angle tolerance too, 2 within the curvature target too. Says whether cleaning is
// needed.
void QelCCVCleanerV2Cx2::ClassifyConnections(int m, double g2Target) {
  for (int c = 0; c < m; ++c) {
    int status = -1;
    // The tests are nested, so a level is looked at only when the one below it holds: a connection
    // with a good angle but too wide a gap stays at -1.
    if (_G0Errors[c] <= _DistanceTol) {
      status = 0;
      // A threshold of 0 asks for cleaning even when the measured error is itself 0. The same
      // holds for the angle below.
      if (_G0Errors[c] > _G0MinThreshold || _G0MinThreshold == 0) _CleaningNeeded = 1;
      if (_G1Errors[c] <= _AngleTol) {
        status = 1;
        if (_G1Errors[c] > _G1MinThreshold || _G1MinThreshold == 0) _CleaningNeeded = 1;
        if (_G2Deltas[c] <= g2Target) {
          // With a threshold of 0.8 the bound is 0.2 / 0.8 = 0.25, so a delta of 0.1 raises the
          // threshold to 1.0. The bound is then 0, which no later non-negative delta can be below.
          status = 2;
          // Below the bound, every connection is cleaned from now on.
          if (_G2Deltas[c] < (1 - _G2MaxThreshold) / _G2MaxThreshold) _G2MaxThreshold = 1.0;
          _CleaningNeeded = 1;
        }
      }
    }
    _Continuities[c] = status;
  }
}

// Cleans each connection that is within the distance tolerance and still over a threshold.
void QelCCVCleanerV2Cx2::CleanConnections(int m, double g2Target) {
  // Connections are taken in chain order and each one works on the curves left by the one before,
  // so a curve between two connections can be rebuilt twice. The errors tested here are those of
  // the first analysis and are not measured again in between.
  for (int c = 0; c < m; ++c) {
    const int status = _Continuities[c];
    if (status == -1) continue;
    const bool g0 = _G0Errors[c] > _G0MinThreshold || _G0MinThreshold == 0;
    const bool g1 = status >= 1 && (_G1Errors[c] > _G1MinThreshold || _G1MinThreshold == 0);
    // Once ClassifyConnections has raised the threshold to 1.0, this is true for connections of
    // status 0 and 1 as well.
    const bool g2 = (status >= 2 && _G2Deltas[c] <= g2Target) || _G2MaxThreshold == 1.0;
    if ((g0 || g1 || g2) && !IsDegeneratedVertex(c)) CleanConnection(c);
  }
}

// Fixed ends may have been turned or approximated: the input's curve goes back.
void QelCCVCleanerV2Cx2::RestoreFixedEnds(int n) {
  for (int k : {0, n - 1}) {
    const bool fixed = k == 0 ? _FirstIsFixed : _LastIsFixed;
    if (!fixed || !_NewCurveFlags[k]) continue;
    // From here this scope, not the run's guard, removes the rebuilt curve, once, whether the
    // replacement is made or raises: the chain holds it until it lets it go.
    const QelCurve* rebuilt = _CleanedCCV->GetCurve(k);
    // The flag is cleared first, so that whatever goes by the flags no longer counts this curve as
    // one to remove. The removal itself waits for the end of the pass, after ReplaceCurve.
    _NewCurveFlags[k] = 0;
    const QelScopeExit removeRebuilt([this, rebuilt] { _Factory->Remove(rebuilt, 0); });
    const QelCrvLimits own = _CCVToClean->GetCurveLimits(k);
    _CleanedCCV->ReplaceCurve(_CCVToClean->GetCurve(k), k, _CCVToClean->GetOrientation(k), &own,
                              _CCVToClean->GetSupportSide(k));
    // QeldoubleMax marks "no bound kept": the bounds belonged to the rebuilt curve and mean
    // nothing on the input's curve.
    _EndValues[2 * k] = _EndValues[2 * k + 1] = QeldoubleMax;
  }
}

// Marks each result curve with the knot bounds that the local optimisation kept.
void QelCCVCleanerV2Cx2::PutKnotBoundAttributes(int n) {
  for (int k = 0; k < n; ++k) {
    QelCurve* curve = _CleanedCCV->GetCurve(k);
    if (!curve) continue;
    // The start bound of curve k is in slot 2k and its end bound in 2k + 1. A curve without bounds
    // still gets the attribute, with QeldoubleMax in both fields.
    double start = _EndValues[2 * k], end = _EndValues[2 * k + 1];
    // The first implementation keeps one bound only, unless they coincide.
    if (start != QeldoubleMax && end != QeldoubleMax && std::abs(end - start) >= QelFunctionEpsg) {
      end = QeldoubleMax;
    }
    QelCleanCurveAttrId* attribute = curve->PutAttribute(new QelCleanCurveAttrId());
    attribute->_StartKnotBound = start;
    attribute->_EndKnotBound = end;
  }
}

// Deformations are measured after every normal return of RunCleaning, including the early ones
// where nothing was cleaned. The run level object lives until the end, so it spans both calls.
int QelCCVCleanerV2Cx2::RunOperator() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  const int code = RunCleaning();
  MeasureDeformations();
  return code;
}

int QelCCVCleanerV2Cx2::RunCleaning() {
  if (!_CCVToClean || !_Factory) {
    QelVyrnull();
    return 0;
  }
  const bool closed = _CCVToClean->IsClosed() == 1;
  const int n = _CCVToClean->GetNumberOfCurves();
  // An open chain of 4 curves has 3 connections. A closed one has 4, the last joining curve 3 to
  // curve 0.
  const int m = closed ? n : n - 1;
  AllocateMeasures(n);

  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  ConnectionMeasures measures;
  const int analysed = MeasureConnections(true, false, measures);
  if (analysed == -1) return 0;
  if (!KeepConnectionMeasures(analysed, measures, m, false)) return 0;
  // Turns the curvature ratio into the largest accepted delta: 0.8 gives 0.2 / 0.8 = 0.25, and 1
  // gives 0, so only equal curvatures pass.
  const double g2Target = (1 - _RatioCourbure) / _RatioCourbure;
  ClassifyConnections(m, g2Target);
  if (!_CleaningNeeded) {
    // With nothing to clean, the result is the input chain itself and not a copy. Code that
    // changes or removes _CleanedCCV must allow for the two pointers being equal.
    _CleanedCCV = _CCVToClean;
    return 0;
  }
  _CleanedCCV = CreateCompositeCurve(_CCVToClean);
  QEL_ASSERT(0 != _CleanedCCV);
  _CleanedCCV->SetSoftwareConfiguration(configuration);
  // The result arrays must exist before the first connection is cleaned, since Replace,
  // PrepareCurve and DeformBothCurves write into them by curve index.
  AllocateResults(n);
  _FirstPoints.clear();
  _SecondPoints.clear();
  _PointListsMade = true;

  // The copy reaches the caller only through a run that ends: a raise leaves none of it.
  QelScopeExit removeOnRaise([this] { RemoveCleanedCopy(); });
  CleanConnections(m, g2Target);
  // Fixed ends go back only after all connections are done, because PrepareCurve needs them as
  // NURBS to read the targets. The attributes come last, so that they are put on the final curves
  // and see the bounds that the restoration has reset.
  RestoreFixedEnds(n);
  if (_LocalOptimization != 0) PutKnotBoundAttributes(n);
  // The chain is complete here, so an error raised while reporting or dumping no longer removes
  // it.
  removeOnRaise.Dismiss();
  ReportInJournal(0);
  if (_RecordMode != kNotRecorded) DumpOutput(QelVyrOutput::GetOut());
  return 0;
}

// Finds a connection whose ends coincide in space but lie at opposite sides of the surface's
// parameter domain, as at a pole or across a seam. A common (u, v) target there would drag a curve
// across the surface, so CleanConnections leaves the connection as it is.
bool QelCCVCleanerV2Cx2::IsDegeneratedVertex(int k) {
  if (!_2DRepresentationToImprove || !_CleanedCCV) return false;
  const int n = _CleanedCCV->GetNumberOfCurves();
  const QelCurve* a = _CleanedCCV->GetCurve(k);
  const QelCurve* b = _CleanedCCV->GetCurve(k == n - 1 ? 0 : k + 1);
  if (!a || !b || !a->IsATypeOf(QelPCurveType) || !b->IsATypeOf(QelPCurveType)) return false;
  const auto* pa = static_cast<const QelPCurve*>(a);
  const auto* pb = static_cast<const QelPCurve*>(b);
  const QelSurface* support = pa->GetSupport();
  // Parameters can be compared only on one and the same surface.
  if (!support || support != pb->GetSupport()) return false;
  const QelSurParam ua = pa->EvalSurParam(_CleanedCCV->GetCurveExtremityParam(k, 1));
  const QelSurParam ub =
      pb->EvalSurParam(_CleanedCCV->GetCurveExtremityParam(k == n - 1 ? 0 : k + 1, 0));
  const QelSurLimits& limits = support->GetLimits();
  // For U limits of 0 and 10, ends at u = 0.2 and u = 9.6 are 9.4 apart, more than 9, and count as
  // far. One direction is enough.
  const bool far = std::abs(ub.GetU() - ua.GetU()) > 0.9 * (limits.GetUHigh() - limits.GetULow()) ||
                   std::abs(ub.GetV() - ua.GetV()) > 0.9 * (limits.GetVHigh() - limits.GetVLow());
  if (!far || _G0Errors[k] > _Factory->GetResolution(0)) return false;
  QelVyrOutput::GetOut() << " QelCCVCleanerV2Cx2::Cas de vertex degenere " << std::endl;
  return true;
}

// ---- One connection ----

void QelCCVCleanerV2Cx2::Replace(int k, QelCurve* curve, double low, double high, int orientation) {
  // The former curve is noted before the swap and removed after it, so the chain never refers to a
  // removed curve. Only a curve made during this run is removed: with the flag still at 0, the
  // former curve belongs to the input.
  const QelCurve* former = _CleanedCCV->GetCurve(k);
  const QelCrvLimits limits(curve->CreateParam(low), curve->CreateParam(high), 1);
  _CleanedCCV->ReplaceCurve(curve, k, orientation, &limits, _CCVToClean->GetSupportSide(k));
  if (_NewCurveFlags[k]) _Factory->Remove(former, 0);
  _NewCurveFlags[k] = 1;
}

// Leaves at index k a non-rational NURBS whose orientation in the chain is 1, which ReadSide and
// the laws rely on. A curve already in that form is not touched, one merely reversed is inverted
// exactly, and the rest are approximated. On false, CleanConnection gives up the connection.
bool QelCCVCleanerV2Cx2::PrepareCurve(int k, double tolerance, bool first) {
  QelCurve* curve = _CleanedCCV->GetCurve(k);
  const QelCrvLimits limits = _CleanedCCV->GetCurveLimits(k);
  const int orientation = _CleanedCCV->GetOrientation(k);
  const bool in2D = _2DRepresentationToImprove;
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  // A law is added to the poles and the weights are dropped, so a rational NURBS is approximated
  // like any other curve: taken as it was, a kink of 0.02 degree cleaned on one moved it by 14 to
  // 68 resolutions.
  const bool nurbs =
      in2D ? curve->IsATypeOf(QelPNurbsType) && !static_cast<const QelPNurbs*>(curve)->IsRational()
           : curve->IsATypeOf(QelNurbsCurveType) &&
                 !static_cast<const QelNurbsCurve*>(curve)->IsRational();
  // Reverses a NURBS exactly, so that it runs in the chain's direction.
  const auto reversed = [&](const QelCurve* source, const QelCrvLimits* on) -> QelCurve* {
    QelMathNurbsMultiForm multiForm(configuration, source, on, &QelGetDefaultTolerance());
    multiForm.Invert();
    if (in2D) {
      return multiForm.ConvertToPNurbs(_Factory,
                                       static_cast<const QelPCurve*>(source)->GetSupport());
    }
    return multiForm.ConvertToNurbsCurve(_Factory);
  };
  if (!nurbs) {
    double used = tolerance, ratio = 1;
    if (in2D && curve->IsATypeOf(QelPCurveType)) {
      // A p-curve is approximated in parameter space, so the length tolerance is converted, and
      // ratio converts back. With a tolerance of 0.001 and 0.0002 in (u, v), ratio is 5 and a
      // deviation of 0.0001 counts as 0.0005 in space.
      used = Compute2DToleranceFrom3D(static_cast<const QelPCurve*>(curve), limits, tolerance);
      ratio = used > 0 ? tolerance / used : 1;
    }
    std::unique_ptr<QelFrFApproxCurve> approximation(QelCreateFrFApproxCurve(
        _Factory, configuration, curve, limits, used, in2D ? 0 : 1, QelSkillAdvanced));
    if (!approximation) {
      if (first) QelVyrnull();
      QEL_ASSERT(0 != approximation);
    }
    int degree = _MaxDegree;
    if (const QelKnotVector* knots = curve->GetKnotVector()) {
      // The degree of the source caps the setting, and 5 is the floor: a setting of 8 with a cubic
      // source gives min 3, then 5, while a source of degree 7 with a setting of 6 gives 6.
      degree = std::min(degree, knots->GetDegree());
    }
    degree = std::max(degree, 5);
    approximation->SetMaxDegree(degree, true);
    approximation->SetInternalContinuity(2);
    try {
      approximation->Run();
    } catch (const QelError&) {
      // A failed approximation is not fatal: the chain has not been changed yet, and the caller
      // skips this connection.
      return false;
    }
    QelCurve* result = approximation->GetCurve();
    if (!result) return false;
    int newOrientation = orientation;
    if (orientation == -1) {
      // The inverted curve is a new object, so the intermediate approximation is removed at once:
      // it never entered the chain and no flag covers it.
      QelCurve* turned = reversed(result, nullptr);
      _Factory->Remove(result, 0);
      result = turned;
      newOrientation = 1;
    }
    // DeformBothCurves takes this deviation off the approximation tolerance to find how much
    // deformation is left for the curve.
    _ApproxDeviations[k] = approximation->GetMaxDeviation() * ratio;
    // The source's low and high values are used again, which relies on both the approximation and
    // the inversion keeping the parameter interval.
    Replace(k, result, limits.GetLowValue(), limits.GetHighValue(), newOrientation);
    return true;
  }
  if (orientation == -1) {
    QelCurve* turned = reversed(curve, &limits);
    if (!turned) return false;
    Replace(k, turned, limits.GetLowValue(), limits.GetHighValue(), 1);
  }
  return true;
}

// Cleans the connection between curve i and the next one, which is curve 0 after the last. Each
// preparation step that fails returns early, with the curves possibly converted but not yet
// deformed.
void QelCCVCleanerV2Cx2::CleanConnection(int i) {
  if (!_CCVToClean || !_CleanedCCV || !_Factory) {
    QelVyrnull();
    return;
  }
  // The bounds are lengths of a model of scale 1: unscaled, a model of scale 1e-3 was approximated
  // within a hundred of its resolutions.
  const double scale = _Tolerance->GetScale();
  // At scale 1, a setting of 0.05 becomes 0.01 and one of 0.00001 becomes 0.0001. At scale 0.001
  // the bounds are 1e-7 and 1e-5.
  const double tolerance = std::clamp(_TolApprox, 0.0001 * scale, 0.01 * scale);
  const int n = _CCVToClean->GetNumberOfCurves();
  const int j = i == n - 1 ? 0 : i + 1;

  QelCleanCurveTargets targets;
  const QelCurve* curve1 = _CleanedCCV->GetCurve(i);
  if (!curve1) QelFatalError("AssertionFailed:0 != Curve1");
  // The attribute is read before PrepareCurve, which may put another curve in this one's place.
  // The same order is kept for curve 2.
  const double ratio1 = ReadCleanCurveAttribute(curve1, true, targets);
  QelCCVCleanerV2Cx2Side one;
  if (!PrepareCurve(i, tolerance, true) || !ReadSide(i, true, one)) return;

  // Curve 2: on a closed chain of one curve it is the curve that curve 1 has become.
  const QelCurve* curve2 = _CleanedCCV->GetCurve(j);
  if (!curve2) QelFatalError("AssertionFailed:0 != Curve2");
  const double ratio =
      CombineTangentRatios(ratio1, ReadCleanCurveAttribute(curve2, false, targets));
  QelCCVCleanerV2Cx2Side two;
  if (!PrepareCurve(j, tolerance, false) || !ReadSide(j, false, two)) return;

  QelMathNurbsMultiForm* law1 = nullptr;
  QelMathNurbsMultiForm* law2 = nullptr;
  ComputeDeformation(i, j, one, two, law1, law2, ratio, targets.g0, targets.g1Plane,
                     targets.g1Tangent);
  // The laws come back as raw pointers owned by this method, and taking them here frees them on
  // the early return below too.
  const std::unique_ptr<QelMathNurbsMultiForm> owned1(law1), owned2(law2);
  if (!IsFixed(i, true)) {
    QelCurve* curve = _CleanedCCV->GetCurve(i);
    QelCurve* rebuilt = nullptr;
    ComputeNewCurveFromLaw(curve, i, law1, rebuilt);
    // Without a new curve 1, curve 2 is left alone as well, since its law aims at a point that
    // curve 1 would not reach.
    if (!rebuilt) return;
    Replace(i, rebuilt, one.start, one.end, _CleanedCCV->GetOrientation(i));
  }
  if (!IsFixed(i, false)) {
    // Read from the chain again, because PrepareCurve may have replaced the curve seen earlier
    // and, on a closed chain of one curve, the step above has just done so.
    QelCurve* curve = _CleanedCCV->GetCurve(j);
    QelCurve* rebuilt = nullptr;
    ComputeNewCurveFromLaw(curve, j, law2, rebuilt);
    if (rebuilt) Replace(j, rebuilt, two.start, two.end, _CleanedCCV->GetOrientation(j));
  }
}

// Reads the end of curve k that touches the connection. Taking the low value as start and the high
// one as end holds only because PrepareCurve has put the curve in the chain's direction.
bool QelCCVCleanerV2Cx2::ReadSide(int k, bool atEnd, QelCCVCleanerV2Cx2Side& side) const {
  const QelCrvLimits limits = _CleanedCCV->GetCurveLimits(k);
  side.start = limits.GetLowValue();
  side.end = limits.GetHighValue();
  // A third of the way from the connection into the curve.
  side.third =
      atEnd ? side.end + (side.start - side.end) / 3 : side.start + (side.end - side.start) / 3;
  side.point = atEnd ? _CleanedCCV->GetEndPoint(k) : _CleanedCCV->GetStartPoint(k);
  side.first = atEnd ? _CleanedCCV->GetEndTangent(k) : _CleanedCCV->GetStartTangent(k);
  // A null tangent has no direction, and the target steps divide by its norm.
  if (side.first.Norm() <= QelFunctionEpsg) return false;
  const QelCurve* curve = _CleanedCCV->GetCurve(k);
  side.second = curve->EvalSecondDeriv(curve->CreateParam(atEnd ? side.end : side.start));
  return true;
}

// ---- Targets ----

/// The working data of `ComputeDeformation`: the connection, its two curves and their lengths.
struct QelCCVCleanerV2Cx2::ConnectionWork {
  int i, j;
  // The sides are references to the caller's objects: the targets and bounds written through them
  // are what the laws are computed from.
  QelCCVCleanerV2Cx2Side& one;
  QelCCVCleanerV2Cx2Side& two;
  double ratio;
  // The three target pointers are borrowed, and the g0 target may be null, which leaves the
  // computed point as it is.
  const QelGeometry* g0Target;
  const QelMathPlane* g1Plane;
  const QelMathVector* g1Tangent;
  const QelCurve* curve1 = nullptr;
  const QelCurve* curve2 = nullptr;
  QelCrvLimits limits1{}, limits2{};
  double l1 = 0, l2 = 0;
  int status = 0;
  bool fixed1 = false, fixed2 = false, in2D = false;
  // Null unless the 2D mode is on and the curve is a p-curve. TargetSupports sets both before the
  // tangent and curvature steps use them.
  QelPCurve* pcurve1 = nullptr;
  QelPCurve* pcurve2 = nullptr;
  QelMathVector u1{}, u2{};  // the unit tangents of the curves
};

void QelCCVCleanerV2Cx2::ComputeDeformation(
    int i, int j, QelCCVCleanerV2Cx2Side& one, QelCCVCleanerV2Cx2Side& two,
    QelMathNurbsMultiForm*& law1, QelMathNurbsMultiForm*& law2, double ratio,
    const QelGeometry* g0Target, const QelMathPlane* g1Plane, const QelMathVector* g1Tangent) {
  if (!_CCVToClean || !_CleanedCCV || !_Factory) {
    QelVyrnull();
    return;
  }
  QelSoftwareConfiguration* configuration = _Configuration.GetSoftwareConfiguration();
  // Aggregate initialisation fills the first eight members in the order of their declaration, so
  // that order must not change without this line.
  ConnectionWork w{i, j, one, two, ratio, g0Target, g1Plane, g1Tangent};
  w.curve1 = _CleanedCCV->GetCurve(i);
  w.curve2 = _CleanedCCV->GetCurve(j);
  w.limits1 = _CleanedCCV->GetCurveLimits(i);
  w.limits2 = _CleanedCCV->GetCurveLimits(j);
  w.l1 = std::abs(QelMassProperties1D(configuration, w.curve1)
                      .GetLengthFromParams(w.limits1.GetLow(), w.limits1.GetHigh()));
  w.l2 = std::abs(QelMassProperties1D(configuration, w.curve2)
                      .GetLengthFromParams(w.limits2.GetLow(), w.limits2.GetHigh()));
  one.length = w.l1;
  two.length = w.l2;
  w.status = _Continuities[i];
  w.fixed1 = IsFixed(i, true);
  w.fixed2 = IsFixed(i, false);
  w.in2D = _2DRepresentationToImprove;

  // Each step feeds the next: the point gives the surface parameters, these give the (u, v)
  // tangents, and those the (u, v) second derivatives. A step that fails returns before any law is
  // made, so law1 and law2 keep the values they came with.
  SetTargetPoint(w);
  if (!TargetSupports(w)) return;
  if (!SetTargetTangent(w)) return;
  if (!SetTargetCurvature(w)) return;
  DeformBothCurves(w, law1, law2);
}

// The common point: that of a fixed curve, else a mean of both ends, projected on the target.
void QelCCVCleanerV2Cx2::SetTargetPoint(ConnectionWork& w) {
  QelCCVCleanerV2Cx2Side& one = w.one;
  QelCCVCleanerV2Cx2Side& two = w.two;
  const double l1 = w.l1, l2 = w.l2;
  one.targetPoint = one.point;
  two.targetPoint = two.point;
  // With status -1, each curve keeps its own end as target and the gap stays.
  if (w.status >= 0) {
    QelMathPoint target = w.fixed1   ? one.point
                          : w.fixed2 ? two.point
                          : _LocalOptimization == 0
                              ? QelMathPoint((one.point * l2 + two.point * l1) / (l1 + l2))
                              : QelMathPoint((one.point + two.point) / 2);
    if (!w.fixed1 && !w.fixed2 && w.g0Target) {
      double in[3], out[3];
      target.GetCoord(in);
      // Any result other than 0 keeps the unprojected mean.
      if (ProjectOnGeometry(in, w.g0Target, out) == 0)
        target = QelMathPoint(out[0], out[1], out[2]);
    }
    one.targetPoint = two.targetPoint = target;
  }
}

// On supports, the surface parameters of the targets and the p-curves.
bool QelCCVCleanerV2Cx2::TargetSupports(ConnectionWork& w) {
  if (w.in2D &&
      ComputeSurParam2DFromMathPoint3D(w.i, w.j, w.one.end, w.two.start, w.one.targetPoint,
                                       w.two.targetPoint, w.one.sigma, w.two.sigma) != 0) {
    return false;
  }
  w.pcurve1 = w.in2D && w.curve1->IsATypeOf(QelPCurveType)
                  ? const_cast<QelPCurve*>(static_cast<const QelPCurve*>(w.curve1))
                  : nullptr;
  w.pcurve2 = w.in2D && w.curve2->IsATypeOf(QelPCurveType)
                  ? const_cast<QelPCurve*>(static_cast<const QelPCurve*>(w.curve2))
                  : nullptr;
  return true;
}

// The common tangent: a mean direction with magnitudes in the asked ratio, then (u, v).
bool QelCCVCleanerV2Cx2::SetTargetTangent(ConnectionWork& w) {
  QelCCVCleanerV2Cx2Side& one = w.one;
  QelCCVCleanerV2Cx2Side& two = w.two;
  const double l1 = w.l1, l2 = w.l2, ratio = w.ratio;
  one.targetFirst = one.first;
  two.targetFirst = two.first;
  w.u1 = one.first / one.first.Norm();
  w.u2 = two.first / two.first.Norm();
  const QelMathVector& u1 = w.u1;
  const QelMathVector& u2 = w.u2;
  // A common tangent is imposed only when the angle is already within tolerance and the asked
  // level is 1 or 2. Otherwise both curves keep their own tangents.
  if (w.status >= 1 && (_LevelContToImprove == 1 || _LevelContToImprove == 2)) {
    double m1 = one.first.Norm(), m2 = two.first.Norm();
    QelMathVector direction;
    if (w.fixed1) {
      direction = u1;
      // A ratio that is not positive asks for nothing, and both curves keep their own magnitudes.
      if (ratio > 0) m2 = m1 / ratio;
    } else if (w.fixed2) {
      direction = u2;
      // The ratio means m1 = ratio x m2 on both sides.
      if (ratio > 0) m1 = ratio * m2;
    } else {
      direction = _LocalOptimization == 0 ? (u1 * l2 + u2 * l1) / (l1 + l2) : (u1 + u2) / 2;
      if (ratio > 0) {
        // The smallest change of the pair (m1, m2) that gives m1 = ratio x m2. For m1 = 1, m2 = 2
        // and ratio 2, shift is (4 - 1) / 5 = 0.6, giving 1.6 and 0.8.
        const double shift = (ratio * m2 - m1) / (ratio * ratio + 1);
        m1 += shift;
        m2 -= ratio * shift;
      }
    }
    const QelMathVector unit =
        TurnToG1Targets(direction / direction.Norm(), w.g1Plane, w.g1Tangent);
    if (_LocalOptimization != 0) {
      // Each magnitude becomes the length of the curve's tangent projected on the mean direction.
      // A fixed curve is at angle 0 and keeps its own. With both free, the mean bisects the angle,
      // so both shrink by the same cosine and the ratio holds.
      m1 *= std::cos(direction.GetAngleTo(one.first));
      m2 *= std::cos(direction.GetAngleTo(two.first));
    }
    one.targetFirst = unit * m1;
    two.targetFirst = unit * m2;
    if (w.in2D) {
      QelMathVector tangential1, tangential2;
      QelMathVector2D first1, first2;
      if (Compute2DFirstDerivateFrom3DOne(w.pcurve1, one.sigma, one.targetFirst, tangential1,
                                          first1) != 0 ||
          Compute2DFirstDerivateFrom3DOne(w.pcurve2, two.sigma, two.targetFirst, tangential2,
                                          first2) != 0) {
        return false;
      }
      one.targetFirst2D = QelMathVector(first1.GetX(), first1.GetY(), 0);
      two.targetFirst2D = QelMathVector(first2.GetX(), first2.GetY(), 0);
      // Without local optimisation the tangents in space are replaced by those the (u, v)
      // conversion gave back, so both representations describe the same derivative.
      if (_LocalOptimization == 0) {
        one.targetFirst = tangential1;
        two.targetFirst = tangential2;
      }
    }
  } else if (w.in2D) {
    To2D(w.curve1, one.end, one);
    To2D(w.curve2, two.start, two);
  }
  return true;
}

// The common curvature: a mean curvature vector across the common tangent, then (u, v).
bool QelCCVCleanerV2Cx2::SetTargetCurvature(ConnectionWork& w) {
  QelCCVCleanerV2Cx2Side& one = w.one;
  QelCCVCleanerV2Cx2Side& two = w.two;
  const double l1 = w.l1, l2 = w.l2;
  one.targetSecond = one.second;
  two.targetSecond = two.second;
  if (w.in2D) {
    // Until a common curvature is imposed, each p-curve keeps its own (u, v) acceleration.
    QelCCVCleanerV2Cx2Side own1 = one, own2 = two;
    To2D(w.curve1, one.end, own1);
    To2D(w.curve2, two.start, own2);
    one.targetSecond2D = own1.targetSecond2D;
    two.targetSecond2D = own2.targetSecond2D;
  }
  // Success without a common curvature: each curve keeps the second derivatives stored above.
  if (w.status < 2 || _LevelContToImprove != 2) return true;
  const double s1 = one.first.Norm(), s2 = two.first.Norm();
  if (s1 <= QelFunctionEpsg || s2 <= QelFunctionEpsg) return false;
  // The curvature vector, free of the parametrisation. A circle of radius 2 run at speed 3 has a
  // second derivative of 4.5 across the tangent, and 3 x 4.5 x 3 / 81 = 0.5, which is 1 / 2.
  const QelMathVector k1 = one.first.Cross(one.second).Cross(one.first) / std::pow(s1, 4);
  const QelMathVector k2 = two.first.Cross(two.second).Cross(two.first) / std::pow(s2, 4);
  const QelMathVector mean =
      _LocalOptimization == 0 ? (k1 * l2 + k2 * l1) / (l1 + l2) : (k1 + k2) / 2;
  // Two straight ends, or curvatures that cancel out, give no direction to aim at. The curves then
  // keep their own second derivatives, and this is not a failure.
  if (mean.Norm() <= QelFunctionEpsg) return true;
  QelMathVector direction;
  double curvature = 0;
  if (w.fixed1 || w.fixed2) {
    const QelMathVector& k = w.fixed1 ? k1 : k2;
    direction = k.Norm() <= QelFunctionEpsg ? k : k / k.Norm();
    curvature = k.Norm();
  } else {
    direction = mean / mean.Norm();
    // The norms are averaged, not the vectors, because vectors that differ in direction add up to
    // less. Two curvatures of 0.1 at right angles, with equal lengths, have a mean vector of about
    // 0.071 but a mean norm of 0.1.
    curvature = (l2 * k1.Norm() + l1 * k2.Norm()) / (l1 + l2);
  }
  const QelMathVector t = one.targetFirst / one.targetFirst.Norm();
  // The common tangent can differ from both original ones, so the part of the curvature along it
  // is taken out.
  const QelMathVector kp = direction * curvature - t * (direction * curvature).Dot(t);
  // Each curve keeps its own acceleration along the tangent, and only the part across it is
  // imposed. That part is curvature times squared speed: 0.5 at speed 3 gives 4.5. The speeds may
  // differ while the curvature is the same.
  one.targetSecond = t * one.second.Dot(w.u1) + kp * one.targetFirst.SquareNorm();
  two.targetSecond = t * two.second.Dot(w.u2) + kp * two.targetFirst.SquareNorm();
  if (!w.in2D) return true;
  QelMathVector corrected1, corrected2;
  const QelMathVector2D first1(one.targetFirst2D.GetX(), one.targetFirst2D.GetY());
  const QelMathVector2D first2(two.targetFirst2D.GetX(), two.targetFirst2D.GetY());
  QelMathVector2D second1, second2;
  const int code = Compute2DSecondDerivativesAtConnection(
      w.pcurve1, w.pcurve2, kp, one.sigma, one.targetFirst, first1, one.targetSecond.Dot(t),
      two.sigma, two.targetFirst, first2, two.targetSecond.Dot(t), corrected1, second1, corrected2,
      second2);
  one.targetSecond2D = QelMathVector(second1.GetX(), second1.GetY(), 0);
  two.targetSecond2D = QelMathVector(second2.GetX(), second2.GetY(), 0);
  if (code) {
    QelVyrOutput::GetOut() << " QelCCVCleanerV2Cx2::ComputeDeformation : erreur en sortie de "
                           << "ComputeScdDer2DFromScdDer3D, " << code << std::endl;
    return false;
  }
  if (_LocalOptimization == 0) {
    one.targetSecond = corrected1;
    two.targetSecond = corrected2;
  }
  return true;
}

// Intervals, then laws. A free curve beside a fixed one, the closing connection included, takes
// its law alone.
void QelCCVCleanerV2Cx2::DeformBothCurves(ConnectionWork& w, QelMathNurbsMultiForm*& law1,
                                          QelMathNurbsMultiForm*& law2) {
  QelCCVCleanerV2Cx2Side& one = w.one;
  QelCCVCleanerV2Cx2Side& two = w.two;
  const int i = w.i, j = w.j;
  // Both laws are solved together only in this mode and only when both curves are free. In the
  // other cases each free curve gets its own law right after its interval.
  const bool joint = _Priority == 0 && _LocalOptimization != 0;
  const int n = _CCVToClean->GetNumberOfCurves();
  const auto budget = [&](int k) {
    // With a tolerance of 0.01, a deviation of 0.004 and 0.02 for deformation, the budget is 0.006
    // + 0.02 = 0.026. A deviation above the tolerance leaves 0 from the first term, not a negative
    // amount.
    return _Priority == 0 ? std::max(0.0, _TolApprox - _ApproxDeviations[k]) + _TolDeform
                          : _TolDeform;
  };
  if (!w.fixed1) {
    ComputeIntervalForFirstCrv(budget(i), i, w.curve1, one, w.limits1);
    if (!joint || w.fixed2 || (_LastIsFixed && n == 2)) {
      ComputeDeformationLaw(i, false, true, one, one.targetSecond, law1, false);
    }
  }
  if (!w.fixed2) {
    ComputeIntervalForSecondCrv(budget(j), i, w.curve2, two, w.limits2);
    if (!joint || w.fixed1 || (_FirstIsFixed && n == 2)) {
      ComputeDeformationLaw(j, false, false, two, two.targetSecond, law2, false);
    }
  }
  if (joint && !w.fixed1 && !w.fixed2) JointLaws(i, j, one, two, law1, law2);
  // Connection 1 of an open chain writes slots 3 and 4, the end of curve 1 and the start of curve
  // 2. PutKnotBoundAttributes reads the same slots, two for each curve.
  _EndValues[2 * i + 1] = w.fixed1 ? 0 : one.bound;
  _EndValues[2 * j] = w.fixed2 ? 0 : two.bound;
}

void QelCCVCleanerV2Cx2::To2D(const QelCurve* curve, double t, QelCCVCleanerV2Cx2Side& side) {
  // Any curve other than a p-curve leaves the side unchanged.
  if (!curve || !curve->IsATypeOf(QelPCurveType)) return;
  QelSurParam uv;
  QelMathVector2D first, second;
  static_cast<const QelPCurve*>(curve)->EvalUV(
      curve->CreateParam(t), QelCrvEvalCommand::EvalUpToSecondDerivative, &uv, &first, &second);
  side.targetFirst2D = QelMathVector(first.GetX(), first.GetY(), 0);
  side.targetSecond2D = QelMathVector(second.GetX(), second.GetY(), 0);
}

// Finds the surface parameters of the two targets. The faces are looked up with the input's
// curves, while parameters that are not projected are read off the working curves. It returns 0 on
// success, 1 to 3 when the localizer, the chain or an input curve is lacking, and 4 to 7 when a
// working p-curve is, each code naming the place.
int QelCCVCleanerV2Cx2::ComputeSurParam2DFromMathPoint3D(int i, int j, double end1, double start2,
                                                         const QelMathPoint& p1,
                                                         const QelMathPoint& p2,
                                                         QelSurParam& sigma1, QelSurParam& sigma2) {
  if (!_Localizer || !_CCVToClean) {
    QelVyrnull();
    return 1;
  }
  const QelCurve* a = _CCVToClean->GetCurve(i);
  if (!a) return 2;
  const QelCurve* b = _CCVToClean->GetCurve(j);
  if (!b) return 3;
  const auto pcurveOf = [](const QelCurve* curve) -> const QelPCurve* {
    if (curve->IsATypeOf(QelPCurveType)) return static_cast<const QelPCurve*>(curve);
    QelPCurve* pcurve = nullptr;
    // The pointer starts null and stays so if no p-curve is found, which the callers test.
    QelCurvesImprovementUtilities::ExtractPCurveFromMergedCurve(curve, pcurve);
    return pcurve;
  };
  int faceA = 0, faceB = 0;
  const QelCrvLimits limitsA = _CCVToClean->GetCurveLimits(i);
  const QelCrvLimits limitsB = _CCVToClean->GetCurveLimits(j);
  const QelPCurve* pa = pcurveOf(a);
  const QelPCurve* pb = pcurveOf(b);
  int answerA = pa ? _Localizer->WhatSupportOfCurve(pa, faceA, &limitsA) : 1;
  int answerB = 1;
  // Curve 2 is looked up only after curve 1 has been found, because projection needs both answers.
  if (answerA == 0 && pb) answerB = _Localizer->WhatSupportOfCurve(pb, faceB, &limitsB);
  // Gives the parameters of the curve's present end, not those of the target point.
  const auto onWorking = [&](int k, double t, QelSurParam& sigma, int code) {
    const QelCurve* curve = _CleanedCCV ? _CleanedCCV->GetCurve(k) : nullptr;
    const QelPCurve* pcurve = curve ? pcurveOf(curve) : nullptr;
    if (!pcurve) {
      QelVyrnull();
      return code;
    }
    sigma = pcurve->EvalSurParam(pcurve->CreateParam(t));
    return 0;
  };
  if (answerA == 0 && answerB == 0 && (faceA != 0 || faceB != 0)) {
    int projected = 1;
    // On one common face a single projection serves both sides, so sigma1 and sigma2 are exactly
    // equal. When only one side has a face number other than 0, that side is projected and the
    // other is read off its curve.
    if (faceA == faceB || faceB == 0) {
      projected = _Localizer->ProjPoint3DOnSupport(p1, faceA, sigma1);
      if (faceB != 0) {
        sigma2 = sigma1;
      } else if (const int code = onWorking(j, start2, sigma2, 4)) {
        return code;
      }
    } else if (faceA == 0) {
      projected = _Localizer->ProjPoint3DOnSupport(p2, faceB, sigma2);
      if (const int code = onWorking(i, end1, sigma1, 5)) return code;
    } else {
      // On two different faces the target has to lie on their common boundary, and one call gives
      // its parameters on each.
      projected = _Localizer->ProjPoint3DOnSupportBoundary(p1, faceA, faceB, sigma1, sigma2);
    }
    if (projected == 0) return 0;
  }
  // Reached when no face was found or the projection failed. Both parameters are then taken from
  // the curve ends, overwriting anything a failed projection left.
  if (const int code = onWorking(i, end1, sigma1, 6)) return code;
  if (const int code = onWorking(j, start2, sigma2, 7)) return code;
  return 0;
}

}  // namespace galvorn
