/*
 * Closes small gaps and evens out small kinks between consecutive curves of a composite curve, by
 * adding deformation laws to the curves beside them. A run first measures the input chain and
 * marks the connections within two resolutions; only when one is marked does it copy the chain,
 * and curves are then replaced in that copy. At a marked connection, costly curves may first be
 * approximated, then one side may be held fixed, and a law is built and applied for a free side.
 * Arrays indexed by curve number carry the marks and record which curves the run made. The
 * remaining code records the operator in a replay stream and rebuilds it from one.
 */
#include "curve/cleaning/cleaner/first_generation.h"
#include "curve/cleaning/cleaner/record_head.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/curve/cleaning/cleaner/replay_objects.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/math_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/top_data.h"

namespace galvorn {

QelCCVCleaner::QelCCVCleaner(QelGeoFactory* factory, const QelTopData* data,
                             QelFrFCompositeCurve* /*chain*/)
    : QelTopOperator(factory, data, kFreezeOn) {}

QelCCVCleaner::~QelCCVCleaner() = default;

// The caller owns the returned cleaner. With the basic skill it has already run; with another
// skill the caller must call Run itself. An error thrown by Run passes through, and the cleaner is
// then destroyed here.
QelCCVCleaner* CreateCCVCleaner(QelGeoFactory* factory, QelFrFCompositeCurve* chain,
                                QelSkillValue skill) {
  if (!factory || !chain) {
    QelVyrnull();
    return nullptr;
  }
  const QelTopData data(chain->GetSoftwareConfiguration());
  auto cleaner = std::make_unique<QelCCVCleanerCx2>(factory, &data, chain);
  if (skill == QelSkillBasic) cleaner->Run();
  return cleaner.release();
}

// ---- Construction ----

QelCCVCleanerCx2::QelCCVCleanerCx2(QelGeoFactory* factory, const QelTopData* data,
                                   QelFrFCompositeCurve* chain)
    : QelCCVCleaner(factory, data, chain),
      _Factory(factory),
      _Tolerance(factory && factory->GetTolerance() ? factory->GetTolerance()
                                                    : &QelGetDefaultTolerance()),
      _InputCCV(chain),
      _WorkingCCV(chain) {
  // The initialisers above run before this test, which is why the tolerance checks the factory for
  // null itself and falls back on the default tolerance.
  if (!factory || !chain) {
    QelVyrnull();
    return;
  }
  // Resolution 0 bounds the gaps and resolution 1 the angles that get cleaned; they are compared
  // with _Gaps and _Angles respectively.
  _G0Resolution = factory->GetResolution(0);
  _G1Resolution = factory->GetResolution(1);
  if (data && data->GetSoftwareConfiguration()) {
    SetSoftwareConfiguration(data->GetSoftwareConfiguration());
  }
}

QelCCVCleanerCx2::~QelCCVCleanerCx2() {
  // A cleaner built by the loader owns the chain it was given and the copy it made; nobody else
  // can release them.
  if (_RecordMode == 1) {
    // The working chain can be the input chain itself when nothing needed cleaning, so the
    // comparison prevents a double removal. Both pointers are null here when the run has already
    // released the chains.
    if (_WorkingCCV && _WorkingCCV != _InputCCV) Remove(_WorkingCCV);
    if (_InputCCV) Remove(_InputCCV);
  }
}

void QelCCVCleanerCx2::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  if (configuration != _Configuration.GetSoftwareConfiguration()) {
    _Configuration.SetSoftwareConfiguration(configuration);
  }
  // Only a copy receives the configuration; the input chain keeps its own.
  if (_WorkingCCV && _WorkingCCV != _InputCCV) _WorkingCCV->SetSoftwareConfiguration(configuration);
  // Unlike the flags below, the level follows the latest configuration, so it can go down again
  // while a flag once set stays.
  _Level = GetVyrLevel(configuration, "QelCCVCleanerCx2::SetSoftwareConfiguration()");
  // The flags are only ever set.
  _LineDetectionV2 = _LineDetectionV2 || _Level >= QelVyrVersionLevel_CCVCleaner_LineDetectionV2;
  _LineDetectionV3 = _LineDetectionV3 || _Level >= QelVyrVersionLevel_CCVCleaner_LineDetectionV3;
  _ChordPreTest = _ChordPreTest || _Level >= QelVyrVersionLevel_Sweep_SecurityChordPreTest;
  _SmallCurves = _SmallCurves || _Level >= QelVyrVersionLevel_CCVCleaner_SmallCurves;
  _SmallCurvesV2 = _SmallCurvesV2 || _Level >= QelVyrVersionLevel_CCVCleaner_SmallCurvesV2;
}

// ---- The run ----

int QelCCVCleanerCx2::Run() { return QelVyrOperator::Run(); }

// Always returns 0; a failure leaves as an exception. When no connection is marked, _WorkingCCV
// remains the input chain and no copy exists.
int QelCCVCleanerCx2::RunOperator() {
  ComputeConnectionsToClean();
  if (_AnyToClean) {
    _WorkingCCV = CreateCompositeCurve(_InputCCV);
    _WorkingCCV->SetSoftwareConfiguration(_Configuration.GetSoftwareConfiguration());
    const int n = _InputCCV->GetNumberOfCurves();
    // Connection i joins curve i to the next one. With 4 curves an open chain has connections 0 to
    // 2; a closed one also has connection 3, which joins curve 3 to curve 0.
    const int m = _InputCCV->IsClosed() == 1 ? n : n - 1;
    try {
      for (int i = 0; i < m; ++i) {
        if (_ToClean[i] == 1) CleanConnection(i);
      }
    } catch (const QelError&) {
      // Nothing of the run stays: the copy and its new curves go.
      if (_WorkingCCV != _InputCCV) {
        // The new curves are collected first because they can only be reached through the chain,
        // and they are removed after it so that the chain does not refer to removed curves.
        std::vector<const QelCurve*> created;
        for (int k = 0; k < n; ++k) {
          if (_NewCurve[k]) created.push_back(_WorkingCCV->GetCurve(k));
        }
        Remove(_WorkingCCV);
        _WorkingCCV = nullptr;
        for (const QelCurve* curve : created) _Factory->Remove(curve, 0);
      }
      throw;
    }
  }
  if (QelVyrIsUnderZmt::IsUnderZmt() && _RecordMode == 1) {
    if (_WorkingCCV) {
      _WorkingCCV->Dump("CCV from wire");
      // The output body is built from the chain, so it must exist before the chain is removed;
      // GetResult later returns this stored body.
      if (!_OutputBody) _OutputBody = WireBody(_WorkingCCV, "QelCCVCleanerBodyWireBack");
      if (_WorkingCCV != _InputCCV) Remove(_WorkingCCV);
      // Clearing both pointers keeps the destructor from removing the chains a second time.
      _WorkingCCV = nullptr;
    }
    Remove(_InputCCV);
    _InputCCV = nullptr;
  }
  return 0;
}

// Measures the input chain and marks what to clean. A negative continuity is judged by its gap, a
// zero one by its angle, and a positive one is left alone. The bounds are inclusive, and anything
// beyond them is left as it is, so large gaps and real corners survive.
void QelCCVCleanerCx2::ComputeConnectionsToClean() {
  if (!_Factory || !_InputCCV) {
    QelVyrnull();
    return;
  }
  const int n = _InputCCV->GetNumberOfCurves();
  _Continuity.assign(n, 0);
  _ToClean.assign(n, 0);
  _NewCurve.assign(n, 0);
  _Modified.assign(n, 0);
  // -1 means that the verdict is not known yet; NeedsApproximation fills it in on demand with 0 or
  // 1.
  _Verdicts.assign(n, -1);
  _Gaps.assign(n, 0.0);
  _Angles.assign(n, 0.0);
  if (n == 0) return;
  // Continuity is asked at a tenth of the resolution. With a resolution of 0.001 it is asked at
  // 0.0001, while gaps up to 0.001 are accepted for cleaning below.
  _InputCCV->GetConnectionContinuity(_G0Resolution / 10, _Continuity.data(),
                                     QelFrFCompositeCurve::kWithDistancesAndAngles, _Gaps.data(),
                                     _Angles.data());
  const int m = _InputCCV->IsClosed() == 1 ? n : n - 1;
  for (int i = 0; i < m; ++i) {
    const bool gap = _Continuity[i] < 0 && _Gaps[i] <= _G0Resolution;
    const bool kink = _Continuity[i] == 0 && _Angles[i] <= _G1Resolution;
    if (gap || kink) {
      _ToClean[i] = 1;
      _AnyToClean = 1;
    }
  }
}

// ---- One connection ----

namespace {

/// Which sides of a connection stay fixed (a kind other than 0), from their line kinds and the
/// lengths of their curves: a line (kind 1) or a curve of a higher kind no longer than 150 `g0`,
/// unless both sides are; then, with `smallCurves`, a tiny curve beside a long one, in one pass
/// or, with `passes` 2, a second with wider bounds.
void ChooseFixedSides(double lenL, double lenR, double g0, bool smallCurves, int passes, int& kindL,
                      int& kindR) {
  if (kindL > 1 && lenL > 150 * g0) kindL = 0;
  if (kindR > 1 && lenR > 150 * g0) kindR = 0;
  // Two fixed sides would leave nothing to move. An exact line (1) wins over a near line (2), and
  // two equal kinds are both freed. On return at most one side is fixed, which
  // ComputeDeformationLaws relies on.
  if (kindL != 0 && kindR != 0) {
    if (kindL == 1 && kindR == 2) {
      kindR = 0;
    } else if (kindL == 2 && kindR == 1) {
      kindL = 0;
    } else {
      kindL = kindR = 0;
    }
  }
  if (!smallCurves || kindL != 0 || kindR != 0) return;
  for (int pass = 0; pass < passes && kindL == 0 && kindR == 0; ++pass) {
    // With g0 0.001, lengths 0.6 and 0.05 fail the first pass, since 0.05 exceeds 0.02, but pass
    // the second, where the bounds are 0.5 and 0.1: the curve of length 0.05 is then held fixed
    // and the long one takes the whole deformation.
    const double big = (pass == 0 ? 100 : 500) * g0;
    const double small = (pass == 0 ? 20 : 100) * g0;
    if (lenL > big && lenR <= small) {
      kindR = 1;
    } else if (lenR > big && lenL <= small) {
      kindL = 1;
    }
  }
}

}  // namespace

// Cleans the connection between curve i and its successor, in the working chain. The order
// matters: approximation may replace a curve, so kinds, ends, points and tangents are read only
// afterwards.
void QelCCVCleanerCx2::CleanConnection(int i) {
  if (!_Factory || !_WorkingCCV || !_InputCCV) {
    QelVyrnull();
    return;
  }
  const int n = _InputCCV->GetNumberOfCurves();
  const int j = i == n - 1 ? 0 : i + 1;
  const QelCurve* curves[2] = {_WorkingCCV->GetCurve(i), _WorkingCCV->GetCurve(j)};
  // Verdicts are stored by looking the curve up in the input chain. A curve made by the run is not
  // found there and is judged afresh at each call.
  const bool verdicts[2] = {NeedsApproximation(curves[0]), NeedsApproximation(curves[1])};
  const int indices[2] = {i, j};
  if (_Level >= QelVyrVersionLevel_CCVCleaner_ApproximateBeforeDeformation) {
    for (int side = 0; side < 2; ++side) {
      if (!verdicts[side]) continue;
      const int k = indices[side];
      // On a chain of one curve both sides are one curve, which the first side may have replaced.
      const QelCurve* curve = _WorkingCCV->GetCurve(k);
      const QelCrvLimits limits = _WorkingCCV->GetCurveLimits(k);
      QelCurve* approximation = ApproximateCurve(curve, limits, _G0Resolution);
      // Without an approximation the connection is still cleaned, on the curve as it stands.
      if (!approximation || approximation == curve) continue;
      // The old parameter values are reused on the new curve, so this counts on the approximation
      // keeping the parametrisation.
      const QelCrvLimits newLimits(approximation->CreateParam(limits.GetLowValue()),
                                   approximation->CreateParam(limits.GetHighValue()));
      _WorkingCCV->ReplaceCurve(approximation, k, _WorkingCCV->GetOrientation(k), &newLimits,
                                _WorkingCCV->GetSupportSide(k));
      _Modified[k] = 1;
      // The flag is tested before it is set: the former curve is removed only if the run made it,
      // since otherwise it belongs to the input. The chain has already let go of it at this point.
      if (_NewCurve[k]) _Factory->Remove(curve, 0);
      _NewCurve[k] = 1;
    }
  }
  int kindL = GetLineKind(_WorkingCCV->GetCurve(i));
  const double sL = _WorkingCCV->GetCurveExtremityParam(i, 0).GetParam();
  const double eL = _WorkingCCV->GetCurveExtremityParam(i, 1).GetParam();
  // The third point lies a third of the range away from the connection, on either side. For a
  // range 0 to 9, mL is 6 on the left curve, which ends at the connection, and mR is 3 on the
  // right one, which starts there.
  const double mL = eL + (sL - eL) / 3;
  int kindR = GetLineKind(_WorkingCCV->GetCurve(j));
  const double sR = _WorkingCCV->GetCurveExtremityParam(j, 0).GetParam();
  const double eR = _WorkingCCV->GetCurveExtremityParam(j, 1).GetParam();
  const double mR = sR + (eR - sR) / 3;
  // These are parameter ranges, taken as absolute values because the start may exceed the end.
  const double lenL = std::abs(eL - sL), lenR = std::abs(eR - sR);

  ChooseFixedSides(lenL, lenR, _G0Resolution, _SmallCurves || _SmallCurvesV2,
                   _SmallCurvesV2 ? 2 : 1, kindL, kindR);
  const double epsilon = _Tolerance->GetZeroRatio();
  // A null tangent gives no direction, and the laws divide by its norm. The connection is then
  // left undeformed, though an approximation made above stays in the chain.
  if (_WorkingCCV->GetEndTangent(i).Norm() <= epsilon ||
      _WorkingCCV->GetStartTangent(j).Norm() <= epsilon) {
    return;
  }
  QelMathNurbsMultiForm* lawL = nullptr;
  QelMathNurbsMultiForm* lawR = nullptr;
  ComputeDeformationLaws(i, kindL, kindR, sL, mL, eL, sR, mR, eR, lawL, lawR);
  // The laws come back as raw pointers owned by this method, null for a fixed side. They are
  // released on return, after both curves have been deformed.
  const std::unique_ptr<QelMathNurbsMultiForm> ownedL(lawL), ownedR(lawR);
  if (kindL == 0 && lawL) {
    DeformAndReplaceCurve(_WorkingCCV->GetCurve(i), i, *lawL, _WorkingCCV->GetOrientation(i), sL,
                          eL);
  }
  // The right curve is read again: on a closed chain of one curve it is the one just replaced.
  if (kindR == 0 && lawR) {
    DeformAndReplaceCurve(_WorkingCCV->GetCurve(j), j, *lawR, _WorkingCCV->GetOrientation(j), sR,
                          eR);
  }
}

// Chooses the common point and the tangents for the connection, then builds one law per free side.
// The law of a fixed side is not touched, so the caller must pass it in as null.
void QelCCVCleanerCx2::ComputeDeformationLaws(int i, int kindL, int kindR, double sL, double mL,
                                              double eL, double sR, double mR, double eR,
                                              QelMathNurbsMultiForm*& lawL,
                                              QelMathNurbsMultiForm*& lawR) {
  const int n = _InputCCV->GetNumberOfCurves();
  const int j = i == n - 1 ? 0 : i + 1;
  const double lenL = std::abs(eL - sL), lenR = std::abs(eR - sR);
  double w = 0.5;
  const double longer = std::max(lenL, lenR);
  // The test on the longer length also protects the division below from a zero length.
  if (_SmallCurves && longer > _Tolerance->GetNoiseLength()) {
    const double q = std::min(lenL, lenR) / longer;
    if (q < 0.01) {
      w = 0.9;
    } else if (q < 0.1) {
      // The weight falls linearly from 0.9 at a ratio of 0.01 to 0.5 at 0.1, so it does not jump
      // at either bound. A ratio of 0.055 gives 0.9 - 0.5 * 0.4 = 0.7.
      w = 0.9 - ((q - 0.01) / (0.1 - 0.01)) * 0.4;
    }
  }
  // The longer curve moves more: the meeting point lies nearer the shorter one.
  const double wL = lenL <= lenR ? w : 1 - w;
  const double wR = 1 - wL;
  const QelMathPoint pL = _WorkingCCV->GetEndPoint(i), pR = _WorkingCCV->GetStartPoint(j);
  const QelMathVector tL = _WorkingCCV->GetEndTangent(i), tR = _WorkingCCV->GetStartTangent(j);
  QelMathPoint target = QelMathPoint(pR * wR + pL * wL);
  // A fixed side imposes its own end point. At most one side is fixed, so the order of these two
  // lines has no effect.
  if (kindR != 0) target = pR;
  if (kindL != 0) target = pL;
  QelMathVector vL = tL, vR = tR;
  const double angle = _Angles[i];
  // Beyond the angular resolution both tangents stay as they are: the gap is closed but the corner
  // is kept.
  if (angle <= _G1Resolution) {
    const QelMathVector uL = tL / tL.Norm(), uR = tR / tR.Norm();
    QelMathVector d;
    if (kindL != 0) {
      d = uL;
    } else if (kindR != 0) {
      d = uR;
    } else {
      d = uR * wR + uL * wL;
      d = d / d.Norm();
    }
    // Only the direction becomes common. Each side keeps the length of its own tangent, so the
    // speed along its curve at the connection is unchanged.
    vL = d * tL.Norm();
    vR = d * tR.Norm();
  }
  int shapeL = 0, shapeR = 0;
  // Below the fine length both shapes stay 0. The signs tested are opposite on the two sides
  // because the left curve arrives at the connection while the right one leaves it.
  if (_Gaps[i] >= _Tolerance->GetFineLength()) {
    double t = 0, other = 0;
    int diagnostic = 0;
    QelMathLine(target, vL).DistanceTo(QelMathLine(pL, tL), t, other, diagnostic);
    shapeL = t < 0 ? 1 : 0;
    QelMathLine(target, vR).DistanceTo(QelMathLine(pR, tR), t, other, diagnostic);
    shapeR = t > 0 ? 1 : 0;
  }
  if (kindL == 0) lawL = BuildDeformationLaw(angle, shapeL, true, sL, mL, eL, pL, tL, target, vL);
  if (kindR == 0) lawR = BuildDeformationLaw(angle, shapeR, false, sR, mR, eR, pR, tR, target, vR);
}

// ---- Curve questions ----

bool QelCCVCleanerCx2::NeedsApproximation(const QelCurve* curve) {
  const int n = _InputCCV->GetNumberOfCurves();
  for (int k = 0; k < n; ++k) {
    if (_InputCCV->GetCurve(k) == curve && _Verdicts[k] != -1) return _Verdicts[k] != 0;
  }
  const auto arcsOf = [](const QelKnotVector* knots) {
    // A missing knot vector counts as one arc, so it leaves the product below unchanged.
    return knots ? std::max(1, knots->GetNumberOfKnots() - 1) : 1;
  };
  long long a = 1, u = 1, v = 1, w = 1;
  bool verdict = false;
  if (const QelKnotVector* knots = curve->GetKnotVector()) a = arcsOf(knots);
  if (curve->IsATypeOf(QelPCurveType)) {
    const QelSurface* support = static_cast<const QelPCurve*>(curve)->GetSupport();
    if (support) {
      u = arcsOf(support->GetKnotVectorU());
      v = arcsOf(support->GetKnotVectorV());
      if (support->IsATypeOf(QelTabulatedCylinderType) ||
          support->IsATypeOf(QelRevolutionSurfaceType)) {
        const QelCurve* profile = static_cast<const QelProfileSurface*>(support)->GetProfile();
        if (profile && profile->IsATypeOf(QelEdgeCurveType)) {
          // Only one level of edge curve is unwrapped; a profile that is still an edge curve after
          // that asks for approximation whatever the arc counts.
          profile = static_cast<const QelEdgeCurve*>(profile)->GetRefCurve();
        }
        if (profile && profile->IsATypeOf(QelEdgeCurveType)) {
          verdict = true;
        } else if (profile && profile->IsATypeOf(QelPCurveType)) {
          if (const QelSurface* under = static_cast<const QelPCurve*>(profile)->GetSupport()) {
            w = static_cast<long long>(arcsOf(under->GetKnotVectorU())) *
                arcsOf(under->GetKnotVectorV());
          }
        }
      }
      // A torus forces the approximation only within this window of levels. Outside it, a torus is
      // judged by its arcs like another support.
      if (_Level >= QelVyrVersionLevel_Blend_TopoSweepInfra &&
          _Level < QelVyrVersionLevel_CCVCleaner_DeepDuplicateTorusEquation &&
          support->IsATypeOf(QelTorusType)) {
        verdict = true;
      }
    }
  }
  // A curve of 10 arcs on a support of 6 by 5 arcs gives 300 and is approximated; a product of 299
  // is not. The factors are 64-bit so that the product has room.
  verdict = verdict || a * u * v * w > 299;
  // The verdict is stored at every position where the chain holds this curve, and nowhere if the
  // chain does not hold it.
  for (int k = 0; k < n; ++k) {
    if (_InputCCV->GetCurve(k) == curve) _Verdicts[k] = verdict ? 1 : 0;
  }
  return verdict;
}

// Returns a new NURBS curve that outlives the fitting operator and is removed through the factory,
// or null when there is no curve or no operator. The limits of the caller are not changed:
// shortening acts on a copy.
QelCurve* QelCCVCleanerCx2::ApproximateCurve(const QelCurve* curve, const QelCrvLimits& limits,
                                             double tolerance) {
  if (!curve) {
    QelVyrnull();
    return nullptr;
  }
  QelCrvLimits used = limits;
  QelSoftwareConfiguration* configuration = nullptr;
  // The two branches exclude each other: either the fitting receives the configuration and the
  // full range, or it receives none and a range that may have been shortened.
  if (_Level >= QelVyrVersionLevel_Fillet_ApproximationConfiguration) {
    configuration = _Configuration.GetSoftwareConfiguration();
  } else if (_Level >= QelVyrVersionLevel_CCVCleaner_ApproximateBeforeDeformation) {
    LimitCrvLimitsOnNearestDiscontinuity(curve, used);
  }
  std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(QelCreateCrvFittingToNurbsCrv(
      _Factory, configuration, curve, used, tolerance, 0, QelSkillAdvanced));
  if (!fitting) return nullptr;
  fitting->Set3DOutput();
  fitting->SetInternalMinLength(tolerance);
  fitting->SetSideContinuity(2);
  fitting->Run();
  return fitting->GetNurbsCurve();
}

// Moves an end of the range inwards when a knot of an offset support lies just ahead of it, so
// that the range does not begin or end with a sliver on the far side of that knot. Other curves
// and supports keep their limits.
void QelCCVCleanerCx2::LimitCrvLimitsOnNearestDiscontinuity(const QelCurve* curve,
                                                            QelCrvLimits& limits) {
  if (!curve || !(curve->IsATypeOf(QelPSplineType) || curve->IsATypeOf(QelPLineType) ||
                  curve->IsATypeOf(QelPNurbsType))) {
    return;
  }
  const auto* pcurve = static_cast<const QelPCurve*>(curve);
  const QelSurface* support = pcurve->GetSupport();
  if (!support || !support->IsATypeOf(QelOffsetSurfaceType)) return;
  const QelKnotVector* directions[2] = {support->GetKnotVectorU(), support->GetKnotVectorV()};
  const double eg = _Tolerance->GetFineLength();
  double ends[2] = {limits.GetLowValue(), limits.GetHighValue()};
  for (int side = 0; side < 2; ++side) {
    // The sign turns the derivative into the direction that goes from this end into the curve.
    const double sign = side == 0 ? 1 : -1;
    QelSurParam uv;
    QelMathVector2D d;
    pcurve->EvalUV(pcurve->CreateParam(ends[side]), QelCrvEvalCommand::EvalUpToFirstDerivative, &uv,
                   &d);
    const double values[2] = {uv.GetU(), uv.GetV()};
    const double slopes[2] = {d.GetX(), d.GetY()};
    bool near = false;
    for (int dir = 0; dir < 2; ++dir) {
      const QelKnotVector* knots = directions[dir];
      if (!knots) continue;
      // The knot next to the end on the side toward which the curve leaves it.
      const bool rising = slopes[dir] * sign >= 0;
      const int arc = knots->SearchArcFromParameter(values[dir]);
      // With knots 0, 1 and 2, a fine length of 0.001 and a low end at u = 0.9999 with u rising,
      // the next knot is 1 and the distance 0.0001, so the end counts as near.
      const double next =
          knots->GetKnotValue(rising ? std::min(arc + 1, knots->GetNumberOfKnots()) : arc);
      const double distance = rising ? next - values[dir] : values[dir] - next;
      if (distance >= 0 && distance < eg) {
        QelVyrOutput::GetOut() << " QelCCVCleanerCx2::LimitCrvLimitsOnNearestDiscontinuity :: "
                                  "Reduction des limites coté "
                               << side << std::endl;
        near = true;
      }
    }
    const double speed = std::hypot(slopes[0], slopes[1]);
    // Dividing by the speed turns a distance in (u, v) into a parameter step. In the example
    // above, with u alone varying, the end moves by 0.01 to u = 1.0099, past the knot. A zero
    // speed leaves the end in place.
    if (near && speed > 0) ends[side] += sign * 10 * eg / speed;
  }
  limits = QelCrvLimits(curve->CreateParam(ends[0]), curve->CreateParam(ends[1]));
}

// Answers 0 for a curve that is not a line, 1 for a line and 2 for one that is nearly straight.
// The tests go from cheap ones on the type to a NURBS fitting, which is reached only when the
// others have not decided.
int QelCCVCleanerCx2::GetLineKind(const QelCurve* curve) {
  if (!_Factory) {
    QelVyrnull();
    return 0;
  }
  if (!curve) return 0;
  {
    std::unique_ptr<QelMathCurve> canonic(curve->GetMathCurve());
    if (canonic && dynamic_cast<const QelMathLine*>(canonic.get())) return 1;
  }
  if (_LineDetectionV3 && curve->IsATypeOf(QelLineType)) return 1;
  // The support must be a plane: only there does a straight line in (u, v) stay straight in space.
  if (_LineDetectionV2 && curve->IsATypeOf(QelPCurveType) && curve->GetSupportPlane()) {
    if (curve->IsATypeOf(QelPLineType)) return 1;
    if (curve->IsATypeOf(QelPSplineType) &&
        (curve->IsStraight() ||
         (curve->GetKnotVector() && curve->GetKnotVector()->GetNumberOfKnots() == 2))) {
      return 1;
    }
    if (curve->IsATypeOf(QelPNurbsType) && curve->IsStraight()) return 2;
  }
  const QelCrvLimits limits = curve->GetLimits();
  const double r0 = _G0Resolution;
  if (_ChordPreTest && _LineDetectionV2) {
    const QelMathPoint a = curve->EvalPoint(limits.GetLow());
    const QelMathPoint b = curve->EvalPoint(limits.GetHigh());
    const QelMathPoint mid =
        curve->EvalPoint(curve->CreateParam((limits.GetLowValue() + limits.GetHighValue()) / 2));
    // A middle point farther than twice the resolution from the chord rules out a line without any
    // fitting. The chord must be longer than the resolution, as two nearly equal points give no
    // reliable direction.
    if ((b - a).Norm() > r0 && QelMathLine(a, b).DistanceTo(mid) > 2 * r0) return 0;
  }
  int kind = 0;
  try {
    QelSoftwareConfiguration* configuration =
        _Level >= QelVyrVersionLevel_Sweep_SpecialC0ComputationWithCurvature
            ? _Configuration.GetSoftwareConfiguration()
            : nullptr;
    std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(QelCreateCrvFittingToNurbsCrv(
        _Factory, configuration, curve, limits, r0, 0, QelSkillAdvanced));
    if (!fitting) return 0;
    if (_LineDetectionV2) fitting->Set3DOutput();
    fitting->Run();
    // A fitting that strays by the resolution or more says nothing about the curve itself, so the
    // kind then stays 0.
    const QelNurbsCurve* fitted =
        fitting->GetMaxDeviation() < r0 ? fitting->GetNurbsCurve() : nullptr;
    if (fitted) {
      const QelMathSetOfPoints& poles = fitted->GetControlPoints();
      QelMathPoint origin;
      QelMathVector first, second, third;
      int dimension = 0;
      poles.GetAffineSpace(_Level >= QelVyrVersionLevel_Sweep_XScaleCurveOperators
                               ? *_Tolerance
                               : QelGetDefaultTolerance(),
                           origin, first, second, third, dimension);
      // Poles that all lie on one line give a curve on that line, so the poles are enough and no
      // points need to be sampled.
      if (dimension == 1) {
        kind = 1;
      } else if (_LineDetectionV3) {
        const int count = poles.GetNumberOfElements();
        const QelMathPoint start = poles.GetPoint(0);
        QelMathPoint far = poles.GetPoint(count - 1);
        // When the first and last poles coincide, as on a closed curve, a pole near the middle
        // gives the direction instead: index 3 of 8. If that one is also too close, the kind stays
        // 0.
        if ((far - start).Norm() < r0) far = poles.GetPoint(count / 2 - 1);
        if ((far - start).Norm() >= r0) {
          const QelMathLine line(start, far);
          bool straight = true;
          for (int p = 0; p < count && straight; ++p)
            straight = line.DistanceTo(poles.GetPoint(p)) <= r0;
          if (straight) kind = 2;
        }
      }
      // The fitted curve served only for this test, so it must not stay in the factory.
      _Factory->Remove(fitted, 0);
    }
  } catch (const QelError&) {
    // The kind stays as far as it was decided.
  }
  return kind;
}

// ---- Record and replay ----

const QelString* QelCCVCleanerCx2::GetOperatorId() const {
  static const QelString identifier("QelCCVCleaner");
  return &identifier;
}

bool QelCCVCleanerCx2::IsKeptAs(const QelString& keepName) const {
  return keepName == QelString("QelCCVCleaner") || keepName == QelString("CCVCleaner");
}

QelExtVyrReplay* QelCCVCleanerCx2::IsRecordable(short& levelOfRuntime, short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, 2, 1);
}

QelBody* QelCCVCleanerCx2::WireBody(QelFrFCompositeCurve* chain, const char* name) {
  return CreateCleanerWireBody(_Factory, _Configuration.GetSoftwareConfiguration(), chain, name);
}

QelBody* QelCCVCleanerCx2::GetResult() { return GetResult(nullptr); }

// The body is built once and then reused. Nothing is returned while the record mode is 0, that is,
// for a cleaner neither loaded nor written to a stream.
QelBody* QelCCVCleanerCx2::GetResult(QelVyrJournalList* /*journal*/) {
  if (_RecordMode == 0) return nullptr;
  if (!_OutputBody) _OutputBody = WireBody(_WorkingCCV, "QelCCVCleanerBodyWireBack");
  return _OutputBody;
}

void QelCCVCleanerCx2::RequireDefinitionOfInputAndOutputObjects() {
  const char* keepName = QelVyrReplayRecord::GetKeepName();
  const bool named = keepName && (QelString(keepName) == QelString("QelCCVCleaner") ||
                                  QelString(keepName) == QelString("CCVCleaner"));
  if (named || _RecordMode != 0) {
    if (!_InputBody) _InputBody = WireBody(_InputCCV, "QelCCVCleanerBodyIn");
    AddInputObject(_InputBody, kInputRole);
    if (_InputBody) QelCCVCleaner::RequireDefinitionOfInputAndOutputObjects();
  }
}

// The fields and their order must match what QelLoadQelCCVCleaner reads: the data of the base, the
// header, the version, then the tag of the wire body.
void QelCCVCleanerCx2::WriteInput(QelVyrStream& stream) {
  // Leaving mode 0 lets GetResult supply an output body. A loaded cleaner keeps mode 1, which
  // marks that it owns its chains.
  if (_RecordMode == 0) _RecordMode = 2;
  if (!_InputBody) SetFullyDefinedForInputAndOutputObjects(false);
  QelTopOperator::WriteInput(stream);
  const QelStreamHeader header = stream.OpenWriteStreamHeader(1);
  stream.WriteShort(1, "iVersion");
  QelVyrOutput::GetOut() << "write in stream, "
                         << "(short)  "
                         << "   " << 1 << " "
                         << "iVersion" << std::endl;
  if (_InputCCV && !_InputBody) _InputBody = WireBody(_InputCCV, "QelCCVCleanerBodyIn");
  // Tag 0 stands for no wire body; the loader answers null when it reads it.
  const int tag = _InputBody ? static_cast<int>(_InputBody->GetPersistentTag()) : 0;
  stream.WriteLong(tag, "WireBodyTag");
  QelVyrOutput::GetOut() << "write in stream, "
                         << "(long)   "
                         << "   " << tag << " "
                         << "WireBodyTag" << std::endl;
  stream.CloseWriteStreamHeader(header);
}

void QelCCVCleanerCx2::Dump(QelVyrOutput& output) {
  output << "Wire   :" << static_cast<const void*>(_InputBody) << " #"
         << (_InputBody ? _InputBody->GetPersistentTag() : 0u) << std::endl;
  output << "CCV    :" << static_cast<const void*>(_InputCCV) << std::endl;
  if (_InputCCV) _InputCCV->Dump("CCV To Clean", &output);
}

void QelCCVCleanerCx2::DumpOutput(QelVyrOutput& output) {
  output << "------ QelCCVCleanerCx2 output:" << std::endl;
  if (_WorkingCCV) _WorkingCCV->Dump("Cleaned CCV", &output);
  output << "-----------------------------------------------" << std::endl;
  for (std::size_t k = 0; k < _Continuity.size(); ++k) {
    // Numbers are printed from 1, so curve number 3 is index 2 in the arrays. Before a run the
    // arrays are empty and no line is printed.
    output << "Curve number " << static_cast<int>(k + 1)
           << "Continuity (with next)=" << _Continuity[k]
           << "Connection (with next) to clean=" << _ToClean[k] << " New= " << _NewCurve[k]
           << " Approximated= " << _Modified[k] << std::endl;
  }
}

// Rebuilds a cleaner from what WriteInput stored: the tag leads to the wire body, and the chain is
// made again from that body. Returns null when the factory, the tag or the chain is missing.
extern "C" QelVyrOperator* QelLoadQelCCVCleaner(QelVyrStream& stream, short /*levelOfRuntime*/,
                                                short /*versionOfStream*/) {
  QelCleanerRecordHead head(stream);
  QelGeoFactory* factory = head.factory;
  if (!factory) {
    QelVyrnull();
    return nullptr;
  }
  const QelStreamHeader header = stream.OpenReadStreamHeader(1);
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "read  in stream, "
      << "(short)  "
      << "   ";
  const short version = stream.ReadShort("iVersion");
  out << version << " "
      << "iVersion" << std::endl;
  // A newer stream is only reported; reading goes on with the fields known here.
  if (version > 1) {
    out << "QelLoadQelCCVCleaner, version replay=" << version << " version soft=" << 1
        << " some information will be lost" << std::endl;
    qelvyrerrordebug();
  }
  out << "read  in stream, "
      << "(long)   "
      << "   ";
  const int tag = stream.ReadLong("WireBodyTag");
  out << tag << " "
      << "WireBodyTag" << std::endl;
  if (tag == 0) return nullptr;
  QelGeometry* wire =
      FindReplayObjectFromTag(factory, head.manager.get(), static_cast<unsigned>(tag));
  QelFrFCompositeCurve* chain =
      wire && wire->IsATypeOf(QelBodyType)
          ? CreateCompositeCurve(static_cast<const QelBody*>(wire), -1, -1)
          : nullptr;
  if (!chain) {
    QelVyrnull();
    return nullptr;
  }
  // This must come before the creation, because CreateCCVCleaner takes the configuration of the
  // cleaner from the chain.
  chain->SetSoftwareConfiguration(head.data.GetSoftwareConfiguration());
  // The advanced skill creates the cleaner without running it, so the run is left to whoever asked
  // for the load.
  QelCCVCleaner* cleaner = CreateCCVCleaner(factory, chain, QelSkillAdvanced);
  auto* implementation = dynamic_cast<QelCCVCleanerCx2*>(cleaner);
  if (!implementation) {
    QelVyrnull();
    return nullptr;
  }
  // From here on the cleaner owns the chain created above and removes it, either in its run or in
  // its destructor.
  implementation->MarkLoaded();
  stream.CloseReadStreamHeader(header);
  head.HandTo(*implementation);
  return implementation;
}
QEL_EXPORT_FUNCTION(QelLoadQelCCVCleaner);

}  // namespace galvorn
