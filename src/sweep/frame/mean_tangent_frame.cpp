/*
 * Builds the axis system of a profile plane from two coupled guides, with the mean of their
 * tangents as plane normal. An evaluation works on the current domain and takes the normal from a
 * function made for that domain at first use, or from one smoothed comb over the domains once
 * smoothing has succeeded. Smoothing is started by the first evaluation that needs it, and its
 * status decides which source is read afterwards. Changing the domains drops the functions, since
 * each belongs to one domain index and its interval.
 */
#include "sweep/frame/mean_tangent_frame.h"

#include <vector>

#include "galvorn/comb/comb_improvement.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/point_projection_on_chain.h"
#include "galvorn/sweep/interfaces/coupling.h"

namespace galvorn {

QelMvFrMeanTangCx2::QelMvFrMeanTangCx2(const QelFrFObject& owner, QelFrFCoupling* coupling)
    : QelFrFMovingFrameCx2(owner) {
  _Type = 7;
  SetCoupling(coupling);
  SetViewingDirection(QelMathK);
}

QelMvFrMeanTangCx2::~QelMvFrMeanTangCx2() {
  _SmoothedComb.reset();
  DropFunctions();
}

// _CurrentFunction points into _Functions without owning anything, so the two must be cleared
// together. The index -1 matches no domain and makes the next evaluation look its function up
// again.
void QelMvFrMeanTangCx2::DropFunctions() {
  _CurrentFunction = nullptr;
  _CurrentFunctionDomain = -1;
  _Functions.clear();
}

// Functions made for other domains would be read past their array.
void QelMvFrMeanTangCx2::SetDomains(const QelMathInterval* domains, int n, const int* crvIndexLow,
                                    const int* crvIndexHigh) {
  DropFunctions();
  QelFrFMovingFrameCx2::SetDomains(domains, n, crvIndexLow, crvIndexHigh);
}

QelFrFMovingFrame* QelMvFrMeanTangCx2::Duplicate() {
  QelVyrnull();
  return nullptr;
}

void QelMvFrMeanTangCx2::OrthonormalizeAxes(QelMathVector& e1, QelMathVector& e2,
                                            QelMathVector& e3) {
  // The order matters, because e2 needs the incoming e1 and e1 is then rebuilt from e2. With e3 =
  // (0,0,1) and e1 = (0.6,0,0.8), e2 comes out along y and e1 along x, a right-handed system. An
  // e1 parallel to e3 leaves no direction to keep.
  e2 = ComputeVectorialProduct(e3, e1);
  e1 = ComputeVectorialProduct(e2, e3);
}

void QelMvFrMeanTangCx2::EvalGuides(double w, QelMathPoint& first, QelMathPoint& second) {
  // The coupling fills a slot for each of its guides, so the arrays must hold them all, and the
  // loop below reads slots 0 and 1 in any case.
  const int n = std::max(2, _Coupling->GetNbGuides());
  std::vector<int> curves(n, 0);
  std::vector<QelCrvParam> params(n);
  if (GetVyrLevel() < QelVyrVersionLevel_Sweep_MappingSubEvalForced || GetNbDomains() == 0) {
    _Coupling->GetCrvParamsOnAllGuides(w, curves.data(), params.data());
  } else {
    // Domain i lies on curve i of the guides. Starting from that index and staying in range keeps
    // a w at a joint on the current domain instead of the neighbouring curve.
    for (int& curve : curves) curve = GetCurrentDomain();
    _Coupling->GetCrvParamsOnAllGuidesInRange(w, curves.data(), params.data());
  }
  QelMathPoint* points[2] = {&first, &second};
  for (int k = 0; k < 2; ++k) {
    _Coupling->GetGuide(k)->EvalPointByEquations(curves[k], params[k].GetParam(),
                                                 points[k]->Data());
  }
}

// The normal and its first derivative are written before a refusal is returned, so a caller that
// also asked for an unsupported derivative still receives them along with false. The point is
// computed after that test and stays untouched on such a refusal.
bool QelMvFrMeanTangCx2::GetPointAndNormalDerivatives(
    double w, QelMathPoint* point, QelMathVector* normal, QelMathVector* pointFirst,
    QelMathVector* normalFirst, QelMathVector* pointSecond, QelMathVector* normalSecond) {
  if (!_Coupling || !_Coupling->GetGuide(0) || !_Coupling->GetGuide(1) || GetNbDomains() == 0) {
    QelVyrnull();
    return false;
  }
  // A status still at kToDo after this call means that smoothing gave nothing usable. The
  // evaluation then goes on with the domain's own function, and the next one tries again.
  if (_SmoothingMode != 0 && _SmoothingStatus == kToDo) SmoothMeanTangent();
  const int i = GetCurrentDomain();
  QelMathVector n, dn;
  bool answer = true;
  const bool smoothed = _SmoothingStatus == kDone;
  if (smoothed) {
    if (!_SmoothedComb) {
      QelVyrnull();
      return false;
    }
    if (normalFirst) {
      _SmoothedComb->EvalNormalDerivative(i, w, n, dn);
    } else {
      _SmoothedComb->EvalNormal(i, w, n);
    }
    answer = !normalSecond;
  } else {
    if (i != _CurrentFunctionDomain || !_CurrentFunction) {
      // Resizing keeps the functions already made, so going back to an earlier domain reuses its
      // function.
      _Functions.resize(GetNbDomains());
      if (!_Functions[i]) {
        const QelMathInterval* domain = GetDomain(i);
        const int curves[2] = {i, i};
        const double interval[2] = {domain->GetStart(), domain->GetEnd()};
        _Functions[i] =
            std::make_unique<QelMeanTangentFunction>(this, 0, _Coupling, curves, interval, 1);
      }
      _CurrentFunction = _Functions[i].get();
      _CurrentFunctionDomain = i;
    }
    if (normal && normalFirst) {
      _CurrentFunction->EvalValueAndDerivative(w, &n, &dn);
    } else if (normal) {
      _CurrentFunction->Eval(w, n);
    } else if (normalFirst) {
      _CurrentFunction->EvalFirstDerivative(w, dn);
    }
    answer = !normalSecond && !pointFirst && !pointSecond;
  }
  if (normal) *normal = n;
  if (normalFirst) *normalFirst = dn;
  if (!answer) return false;
  if (point) {
    QelMathPoint g0, g1;
    EvalGuides(w, g0, g1);
    *point = QelMathPoint((QelMathVector(g0) + QelMathVector(g1)) * 0.5);
  }
  if (smoothed && (pointFirst || pointSecond)) {
    QelVyrnull();
    return false;
  }
  return true;
}

// The origin is the point on guide 0, not the middle of the chord. When the normal cannot be had,
// the call returns with the caller's origin and axes unchanged.
void QelMvFrMeanTangCx2::ComputeAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1,
                                           QelMathVector& e2, QelMathVector& e3) {
  if (!_Coupling || GetNbDomains() == 0) {
    QelVyrnull();
    return;
  }
  QelMathPoint g0, g1;
  EvalGuides(w, g0, g1);
  QelMathPoint middle;
  QelMathVector n;
  if (!GetPointAndNormalDerivatives(w, &middle, &n, nullptr, nullptr, nullptr, nullptr)) return;
  origin = g0;
  e3 = n.Normalized();
  e1 = (g1 - g0).Normalized();
  // The mean tangent is in general not perpendicular to the chord. The normal e3 is kept and the
  // chord direction e1 gives way.
  OrthonormalizeAxes(e1, e2, e3);
}

void QelMvFrMeanTangCx2::SmoothMeanTangent() {
  if (_SmoothingMode == 0 || _SmoothingStatus != kToDo) return;
  // A frame without spine has the factory of its owner.
  QelGeoFactory* factory = _Factory ? _Factory : GetFactory(1);
  if (!_Coupling || !factory || _Coupling->GetNbGuides() != 2) {
    QelVyrnull();
    return;
  }
  const int domains = GetNbDomains();
  // These own the combs while the list holds plain pointers to them, so they must outlive the run.
  // Being declared before the improvement, they are also destroyed after it.
  std::vector<std::unique_ptr<QelMeanTangentFunction>> combs;
  QelListPtrQelFrFGeneralComb list;
  QelRawCollint junctions;
  for (int i = 0; i < domains; ++i) {
    const QelMathInterval* domain = GetDomain(i);
    const int curves[2] = {i, i};
    const double interval[2] = {domain->GetStart(), domain->GetEnd()};
    auto comb =
        std::make_unique<QelMeanTangentFunction>(this, 32000, _Coupling, curves, interval, 1);
    comb->SetSoftwareConfiguration(GetSoftwareConfiguration(),
                                   QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4);
    for (int j = 0; j < 2; ++j) {
      const QelFrFCompositeCurve* guide = _Coupling->GetGuide(j);
      // A degenerate curve gives no tangent of its own, so the comb blends the tangents of the
      // neighbouring curves on that guide, and the junctions around the domain are kept. Of three
      // domains, a degenerate one at index 1 enters junctions 1 and 2, one at index 0 only
      // junction 1.
      if (!guide || i >= guide->GetNumberOfCurves() || !guide->IsCrvDegenerate(i)) continue;
      comb->SetExtremityTangentSide(j);
      // The junctions of domain i, from 1: i at its start, i + 1 at its end.
      if (i > 0) junctions.Append(i);
      if (i < domains - 1) junctions.Append(i + 1);
    }
    list.Append(comb.get());
    combs.push_back(std::move(comb));
  }
  std::unique_ptr<QelCombImprovement> improvement(
      CreateQelCombImprovement(factory, list, GetVyrLevel(), QelSkillAdvanced));
  if (!improvement) {
    QelVyrnull();
    return;
  }
  improvement->SetConnectionsToKeep(junctions);
  // The factor turns the factory's angular resolution from radians into degrees.
  improvement->SetAngularTolerance(factory->GetResolution(1) * QelRadianToDegree);
  improvement->SetDerivativeRatio(QelToleranceOf(factory).GetNoiseRatio());
  improvement->SetMaxDeviation(5.0, 0);
  const QelFrFCompositeCurve* guide0 = _Coupling->GetGuide(0);
  const QelFrFCompositeCurve* guide1 = _Coupling->GetGuide(1);
  // The comb is treated as closed only when both guides are, since one open guide already leaves
  // two separate ends.
  if (guide0 && guide1 && guide0->IsClosed() && guide1->IsClosed()) {
    improvement->SetClosed(1);
    if (GetVyrLevel() < QelVyrVersionLevel_Blend_DirLaw_ClosedDomain) {
      improvement->SetConnectionsToKeep(QelRawCollint{domains + 1});
    }
  }
  const QelMathAttrScaleOption option =
      combs.empty() ? QelMathAttrScaleOption(1, 1) : combs[0]->GetScaleOption();
  QelRawCollint curveNumbers;
  QelRawColldouble offsets;
  int status = 0;
  try {
    improvement->Run();
    improvement->GetResult(_SmoothedSpine, curveNumbers, offsets);
    // Set before the diagnostic is read, so that an error thrown there finds the ownership already
    // recorded when the results are cleared.
    _OwnsSmoothedCurves = true;
    status = improvement->GetDiagnostic();
  } catch (const QelError&) {
    // Evaluation goes on with the functions of each domain.
    ClearSmoothingResults();
    _SmoothingStatus = kImpossible;
    status = -1;
  }
  // A chain given with diagnostic -1 is not used, and the smoothing is tried again at the next
  // evaluation: the chain and its curves go now, or that next try would leave them behind.
  if (status == -1 && _SmoothingStatus == kToDo) ClearSmoothingResults();
  if (status != -1 && _SmoothedSpine) {
    _SmoothedComb = std::make_unique<QelFrFSmoothedComb>(_SmoothedSpine, nullptr, curveNumbers,
                                                         offsets, option);
    // From here on evaluations read the smoothed comb, and the functions of the domains are no
    // longer asked.
    _SmoothingStatus = kDone;
  }
}

// Exactly one projection is accepted: with none or several, count stays 0 and both arrays null,
// without a report. The arrays come from new[] and pass to the caller, who must release them with
// delete[]. Either output may be null when not wanted.
void QelMvFrMeanTangCx2::ProjectPointMulti(QelGeoFactory* factory, const QelMathPoint& point,
                                           const double* tolerance, int /*curveIndex*/, int& count,
                                           double** params, QelFrFCCvParam** positions) {
  count = 0;
  if (params) *params = nullptr;
  if (positions) *positions = nullptr;
  if (!_Coupling) {
    QelVyrnull();
    return;
  }
  QelFrFProjectionPtCcv projector(factory, _Coupling->GetGuide(0), point, nullptr);
  if (tolerance) projector.SetTolerance(*tolerance);
  projector.Run();
  projector.BeginningPoint();
  if (projector.GetNumberOfPoints() != 1 || !projector.NextPoint()) return;
  int curve = 0;
  const QelCrvParam param = projector.GetParam(curve);
  if (params) {
    // The projection gives a curve and a local parameter, which the mapping of guide 0 turns into
    // one parameter along the whole guide.
    QelFrFCompositeCurveMapping** mappings = _Coupling->GetCompositeCurveMappings();
    if (!mappings || !mappings[0]) {
      QelVyrnull();
      return;
    }
    *params = new double[1]{mappings[0]->GetGlobalParam(curve, &param)};
  }
  if (positions) *positions = new QelFrFCCvParam[1]{QelFrFCCvParam(curve, param)};
  count = 1;
}

}  // namespace galvorn
