#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/cleaning/improvement/curves_improvement.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/conversion/converter.h"
#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "sweep/spine/implicit_spine_base.h"

// The spine curve from the G-points: a quintic through them, a segment, or pieces joined C2.

namespace galvorn {

void QelFrFImplicitSpineBase::BuildQuinticSpine(int validate, int pair, int first, int last) {
  if (pair) QelVyrnull();  // the pair mode belongs to the newer spine
  const bool someInvalid =
      std::any_of(_GValideTgt.begin(), _GValideTgt.end(), [](int flag) { return flag == 0; });
  if (first == -1 && last == -1 && someInvalid) ValidateGPoints(validate);
  const int n = static_cast<int>(_GPointsPrivate.size());
  const int from = first == -1 ? 0 : first;
  const int to = last == -1 ? n - 1 : last;
  if (from < 0 || to >= n || to <= from) return QelVyrnull();

  const double angular = GetTolerance()->GetFineRatio();
  QelMathSetOfPointsND points(3), firsts(3), seconds(3);
  std::vector<int> codes;
  for (int g = from; g <= to; ++g) {
    points.AddPoint(_GPointsPrivate[g]);
    firsts.AddPoint(QelMathPoint() + _GFstDers[g]);
    seconds.AddPoint(QelMathPoint());
    // A tangent along its neighbour's fixes the second derivative too.
    const auto along = [&](int other) {
      return other >= from && other <= to && _GFstDers[g].GetAngleTo(_GFstDers[other]) <= angular;
    };
    codes.push_back(along(g - 1) || along(g + 1) ? QelImposeBothDerivatives
                                                 : QelImposeFirstDerivative);
  }
  try {
    std::unique_ptr<QelQuinticInterpolation> interpolation(
        OldDeprecatedCreateCrvQuinticInterpolation(_Factory, &points, nullptr, &firsts, &seconds,
                                                   codes.data(), QelSkillBasic));
    _SpineCurve = interpolation ? interpolation->GetCurve() : nullptr;
  } catch (const QelError&) {
    _SpineCurve = nullptr;
  }
  if (_SpineCurve) {
    _SpineCurve->GetPersistentTag();
    return;
  }
  // The interpolation fails only on coincident G-points, on which chord parameters fail too.
  QelMathSetOfPointsND parameters(1);
  try {
    points.ComputeParameters(parameters);
  } catch (const QelError&) {
    throw QelGeoOpIntError("GeoOpInLoftSamePoints_ERR_3017", "QelGeometricOperators");
  }
  qelvyrerror();  // the interpolation refused distinct points
}

int QelFrFImplicitSpineBase::BuildStraightSpine(int first, int last) {
  if (!_Factory) {
    QelVyrnull();
    return 0;
  }
  const int a = _Switches.planesReview2 ? first : 0;
  const int b = _Switches.planesReview2 ? last : 1;
  if (a < 0 || b < 0 || a >= static_cast<int>(_GPointsPrivate.size()) ||
      b >= static_cast<int>(_GPointsPrivate.size())) {
    QelVyrnull();
    return 0;
  }
  const double d = _GPointsPrivate[a].DistanceTo(_GPointsPrivate[b]);
  const QelKnotVector knots = QelKnotVector::CreateOneArc(1, 0, d, GetTolerance());
  const QelMathPoint poles[] = {_GPointsPrivate[a], _GPointsPrivate[b]};
  _SpineCurve = _Factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(poles));
  if (_SpineCurve) _SpineCurve->GetPersistentTag();
  return 0;
}

namespace {

/// The number of result curves that the continuity codes ask for: one, and one more at every inner
/// section whose vertex must stay.
int ExpectedCurves(const QelRawCollint& codes) {
  int expected = 1;
  for (int k = 2; k < codes.Size(); ++k)
    if (codes[k] != 2) ++expected;
  return expected;
}

/// Asks the improvement for G2 joints that move the curves by at most `maxDeformation`, with data
/// reduction and local optimisation.
void ConfigureForSpine(QelCurvesImprovement& improvement, double maxDeformation, bool localOpti3) {
  improvement.SetLevelContinuityToImprove(2);
  improvement.SetDataReduction(1);
  improvement.SetG2Threshold(0);
  improvement.SetMaxDeformation(maxDeformation);
  improvement.SetPriority(0);
  improvement.SetLocalOptimization(1);
  if (localOpti3) improvement.SetForceLocalOpti3Level(1);
}

/// The points that the improvement must not move, owned here while it runs.
struct FixedPoints {
  std::vector<std::unique_ptr<QelCrvParam>> params;
  QelListPtrQelCrvParam list;
};

/// Fixes both sides of every inner section whose code is 1 and answers the number of curves the
/// codes ask for. Codes that do not match the sections and pieces are reported, then ignored: one
/// curve is expected and nothing is fixed.
int FixSectionVertices(const QelRawCollint& codes, int nbSections, QelListPtrQelCurve& pieces,
                       QelCurvesImprovement& improvement, FixedPoints& fixed) {
  if (codes.Size() != nbSections || codes.Size() != pieces.Size() + 1) {
    QelVyrnull();  // reported, then ignored
    return 1;
  }
  const int expected = ExpectedCurves(codes);
  for (int k = 2; k < codes.Size(); ++k) {
    if (codes[k] != 1) continue;
    fixed.params.push_back(std::make_unique<QelCrvParam>(pieces[k - 1]->GetEndLimit()));
    fixed.params.push_back(std::make_unique<QelCrvParam>(pieces[k]->GetStartLimit()));
  }
  for (auto& param : fixed.params) fixed.list.Append(param.get());
  if (!fixed.list.IsEmpty()) improvement.SetFixedPoints(&fixed.list);
  return expected;
}

/// The former acceptance: the improvement kept the first `nbPlanes` - 1 shared indexes at 1.
bool SharedAtEveryPlane(const QelRawCollint& sharedIndexes, int nbPlanes) {
  bool accepted = true;
  for (int k = 1; k <= nbPlanes - 1 && k <= sharedIndexes.Size(); ++k)
    accepted = accepted && sharedIndexes[k] == 1;
  return accepted;
}

/// The chain of the improved curves with their limits and orientations, the curves' own limits
/// and the forward orientation where the improvement gave none.
QelChainRef ChainOfResult(QelListPtrQelCurve& curves, const QelListPtrQelCrvLimits& limits,
                          const QelRawCollint& orientations) {
  std::vector<QelCrvLimits> limitValues;
  std::vector<int> orientationValues;
  for (int k = 1; k <= curves.Size(); ++k) {
    limitValues.push_back(k <= limits.Size() && limits[k] ? *limits[k] : curves[k]->GetLimits());
    orientationValues.push_back(k <= orientations.Size() ? orientations[k] : 1);
  }
  return QelChainRef::Adopt(CreateCompositeCurve(curves.Size(), curves.Data(), limitValues.data(),
                                                 orientationValues.data(), nullptr));
}

}  // namespace

int QelFrFImplicitSpineBase::ConcatenateAndRegularizeC2(QelListPtrQelCurve& pieces) {
  if (_NbPlanes == 2 && pieces.Size() == 1) {
    _SpineCurve = pieces[1];
    _SpineCurve->GetPersistentTag();
    pieces[1] = nullptr;
    _SpineChain = QelChainRef::Adopt(CreateCompositeCurve(_SpineCurve));
    FinishSpineChain();
    return 0;
  }
  QelSoftwareConfiguration* configuration =
      GetVyrLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV3
          ? GetSoftwareConfiguration()
          : GetVyrSoftwareConfiguration(0);
  std::unique_ptr<QelCurvesImprovement> improvement(
      QelPrivCreateCurvesImprovement(configuration, _Factory, &pieces, nullptr, nullptr));
  if (!improvement) {
    QelVyrnull();
    return -999;
  }
  ConfigureForSpine(*improvement, 0.1 * GetTolerance()->GetScale(),
                    GetVyrLevel() >= QelVyrVersionLevel_Sweep_CleanCurve_LocalOpti3);

  int expected = 1;
  FixedPoints fixed;
  if (_SectionsContinuityGiven)
    expected = FixSectionVertices(_SectionsContinuity, _NbProfiles + _NbPlanes, pieces,
                                  *improvement, fixed);
  if (improvement->Run() != 0) return 1;

  QelListPtrQelCurve curves;
  QelListPtrQelCrvLimits limits;
  QelRawCollint orientations, curveIndexes, sharedIndexes;
  improvement->GetResult(curves, limits, orientations, curveIndexes, sharedIndexes);
  QelScopeExit freeLimits([&] {
    for (QelCrvLimits* each : limits) delete each;
  });
  const bool accepted =
      GetVyrLevel() >= QelVyrVersionLevel_Extrapol_SmoothSpineForExtrapol1 && _Version == 10
          ? curves.Size() == expected
          : SharedAtEveryPlane(sharedIndexes, _NbPlanes);
  if (!accepted || curves.IsEmpty()) {
    qelvyrerror();
    QelVyrOutput::GetOut() << "QelFrFImplicitSpineBase::ConcatenateAndRegularizeC2 :: Clean KO "
                           << "\n";
    for (QelCurve* curve : curves)
      if (!pieces.Locate(curve)) _Factory->Remove(curve);
    return 1;
  }
  for (QelCurve* curve : curves) curve->GetPersistentTag();
  _SpineCurve = curves[1];
  _SpineChain = ChainOfResult(curves, limits, orientations);
  FinishSpineChain();
  return 0;
}

void QelFrFImplicitSpineBase::FinishSpineChain() {
  if (_SpineChain && GetVyrLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV9)
    _SpineChain->SetSoftwareConfiguration(GetSoftwareConfiguration());
}

int QelFrFImplicitSpineBase::SpineIsLooping() {
  const int n = static_cast<int>(_GPointsPrivate.size());
  if (n < 3 || !_SpineCurve) return 0;
  double polyline = 0;
  for (int g = 0; g + 1 < n; ++g) polyline += _GPointsPrivate[g].DistanceTo(_GPointsPrivate[g + 1]);
  const double reach = QelPI * polyline;
  std::unique_ptr<QelConvertCrvToNurbsCrv> conversion(
      QelCreateConvertCrvToNurbsCrv(_Factory, GetSoftwareConfiguration(), *_SpineCurve));
  conversion->SetOutputDimension(3);
  try {
    conversion->Run();
  } catch (const QelError&) {
    return 0;
  }
  const std::unique_ptr<QelFrFNurbsMultiForm> form(conversion->GetMultiForm());
  return form && form->GetPolygonLength() > 2 * reach ? 1 : 0;
}

}  // namespace galvorn
