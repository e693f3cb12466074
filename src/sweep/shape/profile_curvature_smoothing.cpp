#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "galvorn/core/debug_trace.h"
#include "galvorn/core/numerics/curvature.h"
#include "galvorn/curve/cleaning/improvement/multi_function_improvement.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/break_info.h"
#include "galvorn/sweep/shape/canonic_profile_shape.h"
#include "galvorn/sweep/shape/normal_curves_functions.h"
#include "galvorn/sweep/shape/section_deform_engine.h"

namespace galvorn {

namespace {

/// What one smoothing of a profile end works with.
struct CurvatureSmoothing {
  QelFrFSweepShapeCx2* shape = nullptr;
  QelGeoFactory* factory = nullptr;
  int level = 0;
  int side = 0;
  int mode = 0;
  int kind = 0;
  int orientation = 1;
  int domains = 0;
  double profileSize = 1.0;  // d: the length that scales the end curvature
  double epsilon = 0.0;
  double resolution = 0.0;
  double scale = 1.0;
  double angle = 0.0;  // β
  bool closed = false;
  std::vector<std::unique_ptr<QelCanonicProfileCurvatureFunction>> functions;
};

/// The break information of a side in the engine: the first, or the last for side 1.
QelBreakInfo* SideBreakInfo(QelSectionDeformEngine* engine, int side) {
  int count = 0;
  QelBreakInfo** infos = engine ? engine->GetBreakInfo(&count) : nullptr;
  if (!infos || count < 1) return nullptr;
  return infos[side == 1 ? count - 1 : 0];
}

/// Whether the sweep runs between two closed guides: the first list, or the second when the
/// first is empty.
bool IsClosedSweep(QelFrFSetOfGuides* guides) {
  if (!guides) return false;
  const bool first = guides->GetNbGuides() > 0;
  const int count = first ? guides->GetNbGuides() : guides->GetNbSecondGuides();
  if (count != 2) return false;
  for (int i = 0; i < 2; ++i) {
    const QelFrFCompositeCurve* guide = first ? guides->GetGuide(i) : guides->GetSecondGuide(i);
    if (!guide || !guide->IsClosed()) return false;
  }
  return true;
}

/// The curvature below which a function end counts as flat.
double FlatThreshold(const CurvatureSmoothing& work, const QelTolerance& tolerance) {
  if (work.level < QelVyrVersionLevel_Blend_SmoothedCurvature_2) return 0.04;
  if (work.mode == 0) {
    return QelFrFScaleCurvature(tolerance, work.level, 0, work.scale)
        .CurvatureToGeoCurvature(1e-6 / work.scale);
  }
  const bool scaled = work.level >= QelVyrVersionLevel_Sweep_XScaleStep23;
  double x = work.resolution / work.profileSize;
  if (scaled) x /= work.scale;
  double t =
      QelFrFScaleCurvature(tolerance, work.level, 1, work.profileSize).CurvatureToGeoCurvature(x);
  if (!scaled) t /= work.scale;
  return t;
}

/// The smoothed chain of all the domains' curvature functions; null when nothing was smoothed.
QelFrFCompositeCurve* SmoothFunctions(CurvatureSmoothing& work, const QelTolerance& tolerance) {
  std::vector<QelMultiCurveFunction*> raw;
  for (auto& function : work.functions) raw.push_back(function.get());
  QelRawCollint groups;
  groups.Append(0);
  QelMultiFunctionImprovement improvement(work.factory, work.domains, raw.data(), groups);
  improvement.SetVyrLevel(work.level);
  improvement.SetCurvatureMode(work.mode + 1, 1.0 / work.profileSize);
  improvement.SetClosure(work.closed);
  improvement.SetLocalOptimization(true);
  improvement.SetResolution(work.resolution, 0.1);

  const double flat = FlatThreshold(work, tolerance);
  QelRawCollint fixed;
  for (int i = 0; i < work.domains; ++i) {
    double start = 0.0;
    double end = 1.0;
    work.functions[i]->GetMaxLimits(start, end);
    QelMathPoint a;
    QelMathPoint b;
    work.functions[i]->Eval(start, 0, a);
    work.functions[i]->Eval(end, 0, b);
    if (std::abs(a.GetY()) < flat && std::abs(b.GetY()) < flat) fixed.Append(i + 1);
  }
  improvement.SetFixedFunctions(fixed);
  if (work.level >= QelVyrVersionLevel_LoftG2_CorrectCombOrientation) {
    improvement.SetFixAllExtremities(true);
  }
  improvement.Run();
  QelFrFCompositeCurve** chains = nullptr;
  int count = 0;
  improvement.GetCcv(chains, count);
  std::unique_ptr<QelFrFCompositeCurve*[]> owned(chains);
  if (!chains || count < 1) return nullptr;
  for (int k = 1; k < count; ++k) chains[k]->Release();
  return chains[0];
}

/// The abscissa along the sweep of a point of the smoothed chain: its x, or with closure the arc
/// of its angle on the wrap circle.
struct SweepAbscissa {
  bool closed = false;
  double radius = 1.0;
  double Angle(const QelMathPoint& p) const {
    return std::atan2(p.GetX() / radius, p.GetZ() / radius);
  }
};

/// The law of domain i from the sweep parameter to the parameter of curve i of the chain.
QelLaw* DomainLaw(const CurvatureSmoothing& work, const QelFrFCompositeCurve& chain,
                  const SweepAbscissa& wrap, int i) {
  double a = 0.0;
  double b = 1.0;
  work.functions[i]->GetMaxLimits(a, b);
  const QelCrvLimits limits = chain.GetCurveLimits(i);
  const QelMathPoint q0 = chain.GetStartPoint(i);
  const QelMathPoint q1 = chain.GetEndPoint(i);
  double x0 = q0.GetX();
  double span = q1.GetX() - x0;
  double theta0 = 0.0;
  double theta1 = 0.0;
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  if (wrap.closed) {
    theta0 = wrap.Angle(q0);
    theta1 = wrap.Angle(q1);
    if (theta1 < theta0) {
      // The end nearer to the seam moves by a turn.
      if (std::min(std::abs(theta0), kTwoPi - std::abs(theta0)) <
          std::min(std::abs(theta1), kTwoPi - std::abs(theta1))) {
        theta0 -= kTwoPi;
      } else {
        theta1 += kTwoPi;
      }
    }
    x0 = wrap.radius * theta0;
    span = wrap.radius * (theta1 - theta0);
  }
  double abscissae[11];
  double ordinates[11];
  for (int k = 0; k <= 10; ++k) {
    const QelCrvParam param(0.1 * k, limits);
    const QelMathPoint p = chain.EvalPoint(QelFrFCCvParam(i, param));
    double x = p.GetX();
    if (wrap.closed) {
      double theta = wrap.Angle(p);
      if (theta < theta0 - work.angle) theta += kTwoPi;
      if (theta > theta1 + work.angle) theta -= kTwoPi;
      if (std::abs(theta - theta0) <= work.angle) theta = theta0;
      if (std::abs(theta - theta1) <= work.angle) theta = theta1;
      if (theta < theta0 || theta > theta1) QelVyrRaiseNull();
      x = wrap.radius * theta;
    }
    abscissae[k] = (x - x0) * (b - a) / span + a;
    ordinates[k] = param.GetParam();
  }
  QelLaw* law = work.factory->CreateSplineLaw(11, abscissae, ordinates);
  law->SetScaleOption({1, 1, 2});
  return law;
}

/// The composite law of the domain laws, joined C1; the domain laws leave the factory.
QelLaw* SmoothingLaw(const CurvatureSmoothing& work, const QelFrFCompositeCurve& chain,
                     const double data[3]) {
  SweepAbscissa wrap;
  wrap.closed = work.closed;
  wrap.radius = data[0] / (2.0 * std::numbers::pi);
  std::vector<QelLaw*> laws;
  auto removeAll = [&] {
    for (QelLaw* law : laws) work.factory->Remove(law);
  };
  try {
    for (int i = 0; i < work.domains; ++i) laws.push_back(DomainLaw(work, chain, wrap, i));
    const int joints = work.closed ? work.domains : work.domains - 1;
    for (int i = 0; i < joints; ++i) {
      auto* left = dynamic_cast<QelSplineLaw*>(laws[i]);
      auto* right = dynamic_cast<QelSplineLaw*>(laws[(i + 1) % work.domains]);
      if (!left || !right) QelVyrRaiseNull();
      const int last = left->GetNumberOfPoints() - 1;
      double t = 0.0;
      double value = 0.0;
      left->GetPoint(last, t, value);
      const double d1 = left->EvalFirstDeriv(t);
      right->GetPoint(0, t, value);
      const double d2 = right->EvalFirstDeriv(t);
      if (d1 * d2 < work.epsilon) QelVyrRaiseNull();
      const double joint = std::sqrt(d1 * d2);
      left->SetFirstDeriv(last, joint);
      right->SetFirstDeriv(0, joint);
    }
    QelLaw* result = QelLawUtilities(work.factory).ConvertToCompositeLaw(work.domains, laws.data());
    removeAll();
    return result;
  } catch (...) {
    removeAll();
    throw;
  }
}

/// Whether the side asks for its curvature: a G2 constraint, or without constraints a reference
/// continuity of 2 in the engine's break information. Otherwise `answer` is the smoothing's: 1
/// for nothing to smooth, 0 for a missing engine or break information, or for no constraint of
/// that side.
bool SideAsksCurvature(QelFrFSweepShapeCx2* shape, QelSectionDeformEngine* engine, int side,
                       int& answer) {
  const int nbConstraints = shape->GetNbShapeConstraints();
  if (nbConstraints == 0 || !shape->GetShapeConstraints()) {
    QelBreakInfo* info = SideBreakInfo(engine, side);
    if (!engine || !info) {
      QelVyrnull();
      answer = 0;
      return false;
    }
    answer = 1;
    return info->GetReferenceContinuity() >= 2;
  }
  answer = 0;
  if (nbConstraints < side + 1) return false;
  const QelFrFShapeConstraint* constraint = shape->GetShapeConstraint(side);
  answer = 1;
  return constraint && constraint->GetContinuity() >= FrFG2;
}

/// The curvature functions of the domains, in the order of the guide's curves.
void MakeCurvatureFunctions(CurvatureSmoothing& work) {
  const double functionScale =
      work.level < QelVyrVersionLevel_Blend_SmoothedCurvature_4 && work.mode == 0
          ? work.scale
          : work.profileSize;
  for (int i = 0; i < work.domains; ++i) {
    const int domain = work.orientation == 1 ? i : work.domains - 1 - i;
    work.functions.push_back(std::make_unique<QelCanonicProfileCurvatureFunction>(
        work.shape, domain, work.mode, functionScale, work.kind, work.side));
    work.functions.back()->closed = work.closed ? 1 : 0;
  }
}

/// Hands the smoothed chain, its scales and, in mode 1, its law to the profile, or without one to
/// the engine's break information of the side. 1, or 0 when neither can take them.
int HandOverSmoothedCurvature(const CurvatureSmoothing& work, QelFrFCompositeCurve* chain,
                              QelFrFImplicitProfile* profile, QelSectionDeformEngine* engine) {
  double data[3] = {1.0, 1.0, static_cast<double>(work.mode)};
  if (work.level >= QelVyrVersionLevel_Blend_SmoothedCurvature_2) {
    data[0] = work.shape->GetParameterScale();
    data[1] = work.mode == 1 ? work.profileSize : work.scale;
  }
  QelLaw* law = nullptr;
  if (work.mode == 1) {
    try {
      law = SmoothingLaw(work, *chain, data);
    } catch (...) {
      chain->Release();
      throw;
    }
  }
  if (profile) {
    profile->SetCurvatureScaling(work.side, chain, data, law);
    chain->Release();  // the profile holds its own reference
  } else if (QelBreakInfo* info = SideBreakInfo(engine, work.side)) {
    info->SetSmoothedCurvature(chain, data, law);
  } else {
    chain->Release();
    if (law) work.factory->Remove(law);
    QelVyrnull();
    return 0;
  }
  return 1;
}

}  // namespace

int QelFrFSweepCanonicProfileCx2::StaticSmoothProfileCurvature(
    QelFrFSweepShapeCx2* shape, QelFrFImplicitProfile* profile, QelSectionDeformEngine* engine,
    QelGeoFactory* factory, int orientation, int side, int mode, int kind) {
  if (!shape) {
    QelVyrnull();
    return 0;
  }
  CurvatureSmoothing work;
  work.shape = shape;
  work.level = shape->GetVyrLevel();
  work.side = side;
  work.mode = mode;
  work.kind = kind;
  work.orientation = orientation;
  work.domains = shape->GetNbDomains();
  work.profileSize = shape->GetProfileSize();
  int answer = 0;
  if (!SideAsksCurvature(shape, engine, side, answer)) return answer;
  // The curvature is scaled by the profile size d and the smoothing divides by it: a shape that
  // measured no size has no curvature to smooth.
  if (!factory || !std::isfinite(work.profileSize) || work.profileSize <= 0) {
    QelVyrnull();
    return 0;
  }
  work.factory = factory;
  const QelTolerance& tolerance =
      factory->GetTolerance() ? *factory->GetTolerance() : QelGetDefaultTolerance();
  work.epsilon = tolerance.GetNoiseRatio();
  work.resolution = tolerance.GetResolution();
  work.scale = tolerance.GetScale();
  work.angle = tolerance.GetAngleResolution();

  QelFrFCombTraceBlock trace("StaticSmoothProfileCurvature");
  if (work.level >= QelVyrVersionLevel_Blend_SmoothedCurvature_2) {
    work.closed = IsClosedSweep(shape->GetGuides());
  }
  MakeCurvatureFunctions(work);
  QelFrFCompositeCurve* chain = SmoothFunctions(work, tolerance);
  if (!chain) {
    QelVyrnull();
    return 0;
  }
  return HandOverSmoothedCurvature(work, chain, profile, engine);
}

int QelFrFSweepCanonicProfileCx2::SmoothSide(int side, int mode) {
  // The domains follow the curves of the reference guide, so they are listed backwards when that
  // guide runs against the frame; the curvature functions must then be taken in reverse to chain.
  int orientation = 1;
  if (GetVyrLevel() >= QelVyrVersionLevel_Blend_SmoothedCurvature_7 && _Coupling) {
    orientation = _Coupling->GetGuideDomainOrder(GetIntOptionA()) < 0 ? -1 : 1;
  }
  return StaticSmoothProfileCurvature(this, _ImplicitProfile, nullptr, GetFactory(1), orientation,
                                      side, mode, 2);
}

int QelFrFSweepCanonicProfileCx2::SmoothBothSides(int mode) {
  const int first = SmoothSide(0, mode);
  if (first != 0) return SmoothSide(1, mode);
  return first;
}

}  // namespace galvorn
