// The four-sided fills: from curves, with multi-combs made compatible at the corners and fitted in
// opposite pairs; and from four given tangent multiforms.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "fill_surface_cx2.h"
#include "galvorn/comb/comb_compatibility.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/comb/multi_form_comb.h"
#include "galvorn/core/nurbs_curve_specs.h"
#include "galvorn/curve/conversion/extraction.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/bipar_operators.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/extract_tool.h"

namespace galvorn {
namespace {

constexpr int kSides = 4;
constexpr double kCombRatio = 1.0 / 3.0;
// Both free opposite sides get this G1 deviation in their common approximation.
constexpr double kFreePairG1Deviation = 0.13;

QelMathVector ToVector(const QelMathDirection& direction) { return direction; }

}  // namespace

// The multi-combs of the four sides and what their corners need.
struct QelFillSurfaceG1S4Cx2::CombWork {
  bool newComb = false;
  int normalise = 1;
  std::vector<std::unique_ptr<QelFrFMultiComb>> multiCombs;
  std::vector<QelRawCollint> orientations;
  std::vector<int> continuities;       // the multi-combs read them by address
  std::vector<QelMathVector> normals;  // start then end of each side, in loop order
  std::vector<int> flags;              // 2N + 2 corner-end flags; 0 holds that end
};

QelFrFNurbsMultiForm** QelFillSurfaceG1S4Cx2::ComputeCombs() {
  CheckSidesAskedOutsideARun();
  const SidesAsRead read(*this, QelVyrVersionLevel_Fill_CombsAskedOfTheSidesAsRead);
  AnalyseBoundary();
  CombWork work;
  work.newComb = Level("Vyr_Versionning_Fill_NewCombComputation") >=
                 QelVyrVersionLevel_Fill_NewCombComputation;
  if (work.newComb) {
    work.normals.assign(2 * kSides, QelMathVector(1.0, 0.0, 0.0));
    work.flags.assign(2 * kSides + 2, 0);
  }
  bool anyTangency = false;
  for (int i = 0; i < kSides; ++i) {
    anyTangency = anyTangency || _SideContinuities[i] != 0 || _Curves[i]->IsATypeOf(QelPCurveType);
  }
  if (GetVyrLevel(Configuration(), "bid") >= QelVyrVersionLevel_Fill_FillAnalytique_NormalMode &&
      !anyTangency) {
    work.normalise = 0;
  }
  work.orientations.resize(kSides);
  work.continuities.resize(kSides);
  for (int i = 0; i < kSides; ++i) BuildMultiComb(i, work);
  if (work.newComb) FlagSharpCorners(work);
  if (_CompatibilityState == 1) MakeCombsCompatible(work);

  std::vector<QelFrFMultiComb*> chains(kSides);
  for (int i = 0; i < kSides; ++i) chains[i] = work.multiCombs[i].get();
  auto result = std::make_unique<QelFrFNurbsMultiForm*[]>(kSides);
  for (int i = 0; i < kSides; ++i) result[i] = nullptr;
  struct Guard {
    QelFrFNurbsMultiForm** combs;
    ~Guard() {
      if (combs == nullptr) return;
      for (int i = 0; i < kSides; ++i) delete combs[i];
    }
  } guard{result.get()};
  ComputePairMultiForms(0, chains.data(), result.get());
  ComputePairMultiForms(1, chains.data(), result.get());
  guard.combs = nullptr;
  return result.release();
}

void QelFillSurfaceG1S4Cx2::BuildMultiComb(int side, CombWork& work) {
  const QelCurve* curve = _Curves[side];
  if (curve == nullptr) QelVyrRaiseNull();
  const bool onSurface = curve->IsATypeOf(QelPCurveType);
  _SideContinuities[side] = _SideContinuities[side] != 0 && onSurface ? 1 : 0;
  const bool tangency = _SideContinuities[side] == 1;
  work.continuities[side] = _SideContinuities[side];
  work.orientations[side].Append(_Orientations[side]);
  QelSoftwareConfiguration* combConfiguration =
      Level("Vyr_Versionning_Fill_NewCombComputation") >=
              QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4
          ? Configuration()
          : nullptr;
  const QelCurve* curves[] = {curve};
  work.multiCombs.push_back(
      std::make_unique<QelFrFMultiComb>(_GeoFactory, combConfiguration, curves, &_Limits[side],
                                        &work.continuities[side], &work.orientations[side], 0));
  QelFrFMultiComb& multiComb = *work.multiCombs.back();
  multiComb.SetNormalize(work.normalise);

  QelMathVector t0, t1;
  QelMathSetOfPointsND samples(4);
  ComputeCornerVectors(side, t0, t1, nullptr, &samples);
  const QelCrvParam p0 = _Limits[side].GetLow();
  const QelCrvParam p1 = _Limits[side].GetHigh();

  if (work.newComb) {
    work.flags[2 * side] = 1;
    work.flags[2 * side + 1] = 1;
    if (tangency) {
      const int iso = GetThinDirection(curve);
      if (iso != 0) {
        multiComb.SetIsoparMode(0, iso);
        QelMathVector e0, e1;
        multiComb.EvalDirectionForG1(1, p0, &e0);
        multiComb.EvalDirectionForG1(1, p1, &e1);
        const double s = t0.Dot(e0) < 0.0 ? -1.0 : 1.0;
        const double limit = 0.95 * QelPI / 2.0;
        if (e0.GetAngleTo(t0 * s) > limit || e1.GetAngleTo(t1 * s) > limit) {
          multiComb.RemoveIsoparMode(0);
        }
      }
      QelMathDirection n0, n1;
      multiComb.EvalNormal(1, p0, n0);
      multiComb.EvalNormal(1, p1, n1);
      const bool along = _Orientations[side] == 1;
      work.normals[2 * side] = ToVector(along ? n0 : n1);
      work.normals[2 * side + 1] = ToVector(along ? n1 : n0);
    }
  }
  multiComb.Set3DCombCreationOption(1, nullptr);
  SetDirections(side, work, {t0, t1}, samples);
  multiComb.UpdateComb();
}

// The corner vectors become the directions of the comb's ends, errors there dropped, and the
// turning samples directions along the side. A tangency comb that points against them is turned.
void QelFillSurfaceG1S4Cx2::SetDirections(int side, CombWork& work,
                                          const std::array<QelMathVector, 2>& ends,
                                          const QelMathSetOfPointsND& samples) {
  QelFrFMultiComb& multiComb = *work.multiCombs[side];
  const bool tangency = _SideContinuities[side] == 1;
  const double epsilon = Tolerance().GetZeroRatio();
  bool ambiguous[2] = {false, false};
  const QelCrvParam params[2] = {_Limits[side].GetLow(), _Limits[side].GetHigh()};
  for (int end = 0; end < 2; ++end) {
    try {
      if (tangency) {
        QelMathVector tangent, comb;
        multiComb.EvalFirstDerivatives(1, params[end], &tangent, &comb);
        const double dot = comb.Dot(ends[end]);
        if (dot < -epsilon) multiComb.InvertMultiCombOrientation();
        ambiguous[end] = std::fabs(dot) <= epsilon;
      }
      multiComb.SetDirection(1, params[end], ends[end], -1.0);
    } catch (const QelError&) {
      // A direction the comb cannot take leaves the end to the comb.
    }
  }
  const QelCurve* combCurve = nullptr;
  multiComb.GetCurveAndSurface(1, combCurve, nullptr);
  for (int k = 0; k < samples.GetNumberOfPoints(); ++k) {
    const double* sample = samples.GetPoint(k);
    multiComb.SetDirection(1, combCurve->CreateParam(sample[0]),
                           QelMathVector(sample[1], sample[2], sample[3]), -1.0);
  }
  if (tangency && ambiguous[0] && ambiguous[1]) OrientMultiComb(side, work);
}

// The side of the support's edge that the curve is nearer to decides the sense of the comb.
void QelFillSurfaceG1S4Cx2::OrientMultiComb(int side, CombWork& work) {
  const auto* pcurve = dynamic_cast<const QelPCurve*>(_Curves[side]);
  if (pcurve == nullptr || pcurve->GetSupport() == nullptr) return;
  const QelSurface& support = *pcurve->GetSupport();
  const QelSurLimits box = pcurve->GetUVBox(_Limits[side]);
  const QelSurLimits& bounds = support.GetLimits();
  const double uMin = box.GetULow(), uMax = box.GetUHigh();
  const double vMin = box.GetVLow(), vMax = box.GetVHigh();
  const double UMin = bounds.GetULow(), UMax = bounds.GetUHigh();
  const double VMin = bounds.GetVLow(), VMax = bounds.GetVHigh();
  const bool useU = (uMax - uMin) / (UMax - UMin) < (vMax - vMin) / (VMax - VMin);
  const bool decreasing = useU ? UMax - uMax >= uMin - UMin : vMin - VMin <= VMax - vMax;
  const QelCrvParam middle(0.5, _Limits[side]);
  QelMathVector su, sv;
  support.EvalFirstDeriv(pcurve->EvalSurParam(middle), su, sv);
  QelMathVector tangent, comb;
  QelFrFMultiComb& multiComb = *work.multiCombs[side];
  multiComb.EvalFirstDerivatives(1, middle, &tangent, &comb);
  const double dot = comb.Dot(useU ? su : sv);
  if ((decreasing && dot > 0.0) || (!decreasing && dot < 0.0)) {
    multiComb.InvertMultiCombOrientation();
  }
}

void QelFillSurfaceG1S4Cx2::FlagSharpCorners(CombWork& work) const {
  const int n = kSides;
  work.flags[2 * n] = 1;
  work.flags[2 * n + 1] = 1;
  for (int i = 0; i < n; ++i) {
    const int next = (i + 1) % n;
    if (_SideContinuities[i] != 1 || _SideContinuities[next] != 1) continue;
    const QelMathVector& a = work.normals[2 * i + 1];
    const QelMathVector& b = work.normals[2 * next];
    const double s = a.Dot(b) >= 0.0 ? 1.0 : -1.0;
    if (b.GetAngleTo(a * s) > QelPI / 3.0) {
      work.flags[2 * i + 1] = 0;
      work.flags[2 * next] = 0;
    }
  }
  work.flags[2 * n] = work.flags[0];
  work.flags[2 * n + 1] = work.flags[1];
}

void QelFillSurfaceG1S4Cx2::MakeCombsCompatible(CombWork& work) {
  const int n = kSides;
  auto tangency = [&](int i) { return _SideContinuities[i] == 1; };
  if (Level("Vyr_Versionning_Fill_NewApprox") < QelVyrVersionLevel_Fill_NewApprox) {
    // Corner by corner, first the normals, then the cross derivatives.
    for (int order = 1; order <= 2; ++order) {
      for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        QelFrFMultiComb* pair[] = {work.multiCombs[i].get(), work.multiCombs[j].get()};
        const int combs[] = {1, 1};
        const QelCrvParam params[] = {
            _Orientations[i] == 1 ? _Limits[i].GetHigh() : _Limits[i].GetLow(),
            _Orientations[j] == 1 ? _Limits[j].GetLow() : _Limits[j].GetHigh()};
        QelFrFGeoCombCompatibilityManager manager(_GeoFactory, 2, pair, combs, params,
                                                  Configuration());
        if (tangency(i) && !tangency(j)) manager.SetPriority(1, -1);
        if (!tangency(i) && tangency(j)) manager.SetPriority(2, -1);
        manager.SetOrderOfCompatibility(order);
        manager.Run();
      }
    }
  } else {
    // One chain of the four and the first again.
    QelFrFMultiComb* chain[] = {work.multiCombs[0].get(), work.multiCombs[1].get(),
                                work.multiCombs[2].get(), work.multiCombs[3].get(),
                                work.multiCombs[0].get()};
    int combs[2 * n];
    QelCrvParam params[2 * n];
    for (int k = 0; k < n; ++k) {
      combs[2 * k] = 1;
      combs[2 * k + 1] = 1;
      chain[k]->GetOneCombExtremity(1, 1, params[2 * k]);
      chain[k + 1]->GetOneCombExtremity(1, 0, params[2 * k + 1]);
    }
    QelFrFGeoCombCompatibilityManager manager(_GeoFactory, n + 1, chain, combs, params,
                                              Configuration());
    manager.SetOrderOfCompatibility(2);
    if (!work.flags.empty()) manager.SetNoCompatOnComb(work.flags.data());
    for (int k = 0; k < n; ++k) {
      if (tangency(k)) manager.SetPriority(k + 1, -1);
    }
    if (tangency(0)) manager.SetPriority(n + 1, -1);
    manager.Run();
  }
  QelVyrOutput::GetOut() << "********************** New MEC ***********************"
                         << "\n";
  _CompatibilityState = 0;
}

void QelFillSurfaceG1S4Cx2::ComputePairMultiForms(int direction, QelFrFMultiComb** multiCombs,
                                                  QelFrFNurbsMultiForm** result) {
  if (multiCombs == nullptr || result == nullptr) QelVyrRaiseNull();
  bool allFree = true;
  for (int i = 0; i < kSides; ++i) allFree = allFree && _SideContinuities[i] == 0;
  const int a = direction;
  const int b = direction + 2;
  multiCombs[b]->InvertCurvesOrientation();

  const QelTolerance& tolerance =
      Level("Vyr_Versionning_Fill_NewApprox") < QelVyrVersionLevel_Sweep_XScaleStep13
          ? QelGetDefaultTolerance()
          : Tolerance();
  const QelFrFMultiComb* pair[] = {multiCombs[a], multiCombs[b]};
  QelMultiFormComb approximation(nullptr, _GeoFactory, 2, pair, tolerance);
  approximation.SetSoftwareConfiguration(Configuration());
  approximation.SetG0MaxDeviation(_G0Tolerance * _PairFitShare);
  const int degree = direction == 0 ? _SurfaceDegreeU : _SurfaceDegreeV;
  const int approx = direction == 0 ? _ApproxParameterU : _ApproxParameterV;
  if (degree > 0 || approx > 0 ||
      (Configuration() != nullptr &&
       Level("Vyr_Versionning_Fill_NewApprox") >= QelVyrVersionLevel_Fill_NewApprox)) {
    approximation.SetKindOfApprox(1);
    if (_SideContinuities[a] == 0 && _SideContinuities[b] == 0) {
      approximation.SetG1MaxDeviation(kFreePairG1Deviation);
    }
    approximation.SetSurfaceParameters(degree, approx);
  }
  const std::unique_ptr<QelFrFNurbsMultiForm> fitted(approximation.GetMultiForm(nullptr));
  if (fitted == nullptr) QelVyrRaiseNull();
  fitted->ChangeParametricSpace(0.0, 1.0);
  auto pairOf = [&](int firstForm) {
    std::unique_ptr<QelFrFNurbsMultiForm> comb(fitted->GetOneForm(firstForm));
    const std::unique_ptr<QelFrFNurbsMultiForm> cross(fitted->GetOneForm(firstForm + 1));
    comb->AddForms(*cross);
    return comb;
  };
  delete result[a];
  delete result[b];
  result[a] = pairOf(0).release();
  result[b] = pairOf(2).release();
  if (_SideContinuities[a] == 0) ReduceToOneArc(a, allFree ? 1 : 0, result[a]);
  if (_SideContinuities[b] == 0) ReduceToOneArc(b, allFree ? 1 : 0, result[b]);
  result[b]->Invert();
}

void QelFillSurfaceG1S4Cx2::ReduceToOneArc(int side, int allFree, QelFrFNurbsMultiForm* comb) {
  if (comb == nullptr) {
    QelVyrnull();
    return;
  }
  const int lowest = allFree != 0 ? 1 : 3;
  const std::unique_ptr<QelExtractNurbsCurve> extraction(
      QelCreateExtractNurbsCurveCx2(_GeoFactory, Configuration(), _Curves[side], 1));
  if (extraction == nullptr) return;
  extraction->SetLimits(_Limits[side]);
  QelNurbsCrvSpecs* specs = extraction->GetNurbsCrvSpecs();
  specs->SetSupportDimension(3);
  specs->SetPeriodicityAbility(0);
  specs->SetRationalAbility(0);
  specs->SetMaxNbArcs(1);
  const int degree = side == 1 || side == 3 ? _SurfaceDegreeV : _SurfaceDegreeU;
  if (degree > 0) specs->SetDegree(degree, 1);
  if (!extraction->IsConvertible(nullptr, nullptr)) return;
  extraction->Run();
  QelNurbsCurve* curve = extraction->GetNurbsCurve();
  if (curve == nullptr) return;
  // The extraction answers the side's own curve when it already has the asked degree and form.
  QelTemporary<QelNurbsCurve> made(curve == _Curves[side] ? nullptr : curve);
  const QelKnotVector* knots = curve->GetKnotVector();
  if (knots == nullptr || knots->GetNumberOfKnots() != 2) return;
  QelKnotVector oneArc(&Tolerance(), std::max(lowest, knots->GetDegree()));
  const int order = allFree != 0 ? 0 : 1;
  comb->ChangeKnotVector(oneArc, order, order);
}

void QelFillSurfaceG1S4Cx2::ComputeSideMultiForms() {
  CheckSidesAskedOutsideARun();
  const SidesAsRead read(*this, QelVyrVersionLevel_Fill_CombsAskedOfTheSidesAsRead);
  QelFrFNurbsMultiForm** combs = ComputeCombs();
  if (combs == nullptr) QelVyrRaiseNull();
  std::unique_ptr<QelFrFNurbsMultiForm> owned[kSides];
  for (int k = 0; k < kSides; ++k) owned[k].reset(combs[k]);
  delete[] combs;
  MatchFourSideCombs(owned[0].get(), owned[1].get(), owned[2].get(), owned[3].get(), 0);
  for (int k = 0; k < kSides; ++k) _SideMultiForms[k] = *owned[k];
  _CombsToCompute = 0;
}

namespace {

// The patch of a four-sided fill with the degrees asked for, when lower than its own.
void LowerDegrees(QelFrFNurbsBipar& patch, int degreeU, int degreeV) {
  if (degreeU > 0 && degreeU < patch.GetDegreeU()) patch.SetDegreeU(degreeU, 0, 0);
  if (degreeV > 0 && degreeV < patch.GetDegreeV()) patch.SetDegreeV(degreeV, 0, 0);
}

// The lowest degree at which a surface of several arcs can be C2 at its knots; below it a surface
// is C2 within one arc only.
constexpr int kLowestDegreeC2AtKnots = 3;

// The asked degree below `kLowestDegreeC2AtKnots`, that of U first, or 0 where none is asked.
int DegreeOnOneArc(int degreeU, int degreeV) {
  for (const int degree : {degreeU, degreeV}) {
    if (degree > 0 && degree < kLowestDegreeC2AtKnots) return degree;
  }
  return 0;
}

// The rows of a patch fitted again along a direction, and their errors.
struct RowsFitted {
  std::vector<int> rows;
  QelMathNurbsBipar::RowFitErrors errors;
};
// Those of a patch along a direction (`kAlongU` or `kAlongV`).
using ErrorsAlong = std::function<RowsFitted(const QelMathNurbsBipar& patch, int direction)>;

// As `LowerDegrees`, but a degree asked below `kLowestDegreeC2AtKnots` is taken on one arc over
// the patch's range in that direction, fitted keeping the corners: on its knots such a degree
// leaves the patch only C1, which no C2 surface can be. The fit is least squares, or toward the
// least largest of the `errors` given.
void LowerDegreesOnOneArc(QelFrFNurbsBipar& patch, int degreeU, int degreeV,
                          const ErrorsAlong* errors = nullptr) {
  const auto lower = [&patch, errors](int direction, int degree, const QelKnotVector& knots) {
    if (degree <= 0 || degree >= knots.GetDegree()) return;
    if (degree >= kLowestDegreeC2AtKnots) {
      return direction == kAlongU ? patch.SetDegreeU(degree, 0, 0) : patch.SetDegreeV(degree, 0, 0);
    }
    QelKnotVector oneArc(patch.GetTolerance(), degree);
    oneArc.ChangeParametricSpace(knots.GetFirstKnot(), knots.GetLastKnot());
    if (errors == nullptr) return patch.ChangeKnotVector(oneArc, direction, 0, 0);
    const RowsFitted fitted = (*errors)(patch, direction);
    patch.ChangeKnotVectorTowardsMinimax(oneArc, direction, 0, 0, fitted.rows, fitted.errors);
  };
  lower(kAlongU, degreeU, *patch.GetKnotVectorU());
  lower(kAlongV, degreeV, *patch.GetKnotVectorV());
}

// The angle in degrees between the normals of two patches at their (u, v); 0 where one is null.
double NormalsAngle(const QelMathNurbsBipar& a, double ua, double va, const QelMathNurbsBipar& b,
                    double ub, double vb) {
  QelBiparDerivatives da, db;
  a.Eval(ua, va, 1, da);
  b.Eval(ub, vb, 1, db);
  const QelMathVector na = da.du.Cross(da.dv);
  const QelMathVector nb = db.du.Cross(db.dv);
  return std::atan2(na.Cross(nb).Norm(), na.Dot(nb)) * 180.0 / QelPI;
}

// The parameter along a border of `patch` (along U at v, or along V at u) of its nearest point to
// `point`, by Newton's steps from `start`, kept within [low, high].
double NearestAlongBorder(const QelMathNurbsBipar& patch, bool alongU, double across, double start,
                          double low, double high, const QelMathPoint& point) {
  constexpr int kSteps = 8;
  double t = start;
  for (int step = 0; step < kSteps; ++step) {
    QelBiparDerivatives d;
    alongU ? patch.Eval(t, across, 2, d) : patch.Eval(across, t, 2, d);
    const QelMathVector tangent = alongU ? d.du : d.dv;
    const QelMathVector bend = alongU ? d.duu : d.dvv;
    const QelMathVector off = d.point - point;
    const double slope = tangent.Dot(tangent) + off.Dot(bend);
    if (!(slope > 0.0)) break;
    const double next = std::clamp(t - off.Dot(tangent) / slope, low, high);
    if (next == t) break;
    t = next;
  }
  return t;
}

// Side k is border k of the one patch.
std::vector<std::vector<QelFillSurfaceCx2::PatchBorder>> BordersOf(const QelFrFNurbsBipar& patch) {
  std::vector<std::vector<QelFillSurfaceCx2::PatchBorder>> borders(kSides);
  for (int k = 0; k < kSides; ++k) borders[k] = {{&patch, k}};
  return borders;
}

// Halves the first and the last arc of each strip, exactly (knots inserted); false, and the strips
// left as they are, once an end arc would fall below a billionth of its strip's range.
bool HalveEndArcs(std::vector<QelFrFNurbsMultiForm>& strips) {
  constexpr double kNarrowest = 1e-9;
  std::vector<std::array<double, 2>> middles;
  for (const QelFrFNurbsMultiForm& strip : strips) {
    const QelKnotVector& knots = *strip.GetKnotVector();
    const int count = knots.GetNumberOfKnots();
    const double t0 = knots.GetFirstKnot(), t1 = knots.GetLastKnot();
    const double first = knots.GetKnotValue(2), last = knots.GetKnotValue(count - 1);
    if (!(first - t0 > 2.0 * kNarrowest * (t1 - t0)) ||
        !(t1 - last > 2.0 * kNarrowest * (t1 - t0))) {
      return false;
    }
    middles.push_back({(t0 + first) / 2.0, (last + t1) / 2.0});
  }
  for (std::size_t k = 0; k < strips.size(); ++k) {
    // A strip of one arc has one middle.
    strips[k].KnotInsertion(middles[k][0], 1);
    if (middles[k][1] != middles[k][0]) strips[k].KnotInsertion(middles[k][1], 1);
  }
  return true;
}

// How often the end arcs are halved at most: down to 1/4096 of their width.
constexpr int kEndArcHalvings = 12;
// The largest angle of the sides, or infinity where one is NaN.
double WorstAngle(const std::vector<QelFillSurfaceCx2::SideDeviation>& sides) {
  double worst = 0.0;
  for (const QelFillSurfaceCx2::SideDeviation& side : sides) {
    if (!(side.angle <= worst)) worst = std::isnan(side.angle) ? QelMathInfinite : side.angle;
  }
  return worst;
}

}  // namespace

std::unique_ptr<QelFrFNurbsBipar> QelFillSurfaceG1S4Cx2::BuildPatch(
    const QelFrFNurbsMultiForm* strips) const {
  std::unique_ptr<QelFrFNurbsBipar> patch = PatchOrNull(strips);
  if (patch == nullptr) QelVyrRaiseNull();
  return patch;
}

std::unique_ptr<QelFrFNurbsBipar> QelFillSurfaceG1S4Cx2::PatchOrNull(
    const QelFrFNurbsMultiForm* strips) const {
  std::unique_ptr<QelFrFNurbsBipar> patch(
      ComputeCoonsPatch(&strips[0], &strips[1], &strips[2], &strips[3]));
  if (patch == nullptr || patch->GetKnotVectorU() == nullptr ||
      patch->GetKnotVectorV() == nullptr) {
    return nullptr;
  }
  if (Level() >= QelVyrVersionLevel_Fill_LowDegreeOnOneArc) {
    LowerDegreesOnOneArc(*patch, _SurfaceDegreeU, _SurfaceDegreeV);
  } else {
    LowerDegrees(*patch, _SurfaceDegreeU, _SurfaceDegreeV);
  }
  return patch;
}

std::vector<QelFillSurfaceCx2::SideDeviation> QelFillSurfaceG1S4Cx2::MeasurePatch(
    const QelFrFNurbsBipar& patch) const {
  return MeasureSides(BordersOf(patch), _SideContinuities.data());
}

namespace {

// The worst of the sides' distances and angles over their tolerances; infinity for a NaN.
double WorstShare(const std::vector<QelFillSurfaceCx2::SideDeviation>& sides, double g0,
                  double g1) {
  double worst = 0.0;
  for (const QelFillSurfaceCx2::SideDeviation& side : sides) {
    for (const double share : {side.distance / g0, side.angle / g1}) {
      if (!(share <= worst)) worst = std::isnan(share) ? QelMathInfinite : share;
    }
  }
  return worst;
}

// How many points across the patch read the normal along a side that runs across the fit.
constexpr int kCrossSideSamples = 16;

}  // namespace

std::unique_ptr<QelFrFNurbsBipar> QelFillSurfaceG1S4Cx2::PatchOnOneArcTowardsMinimax(
    const QelFrFNurbsBipar& patch) const {
  const double former = WorstShare(MeasurePatch(patch), _G0Tolerance, _G1Tolerance);
  if (former <= 1.0) return nullptr;
  const std::unique_ptr<QelFrFNurbsBipar> coons(ComputeCoonsPatch(
      &_SideMultiForms[0], &_SideMultiForms[1], &_SideMultiForms[2], &_SideMultiForms[3]));
  if (coons == nullptr || coons->GetKnotVectorU() == nullptr ||
      coons->GetKnotVectorV() == nullptr) {
    return nullptr;
  }
  // The departure from the Coons patch, which holds the sides, of a fit along `direction`: along
  // the two sides that run along it, and at its ends along the two that run across it, which the
  // poles beside the ends turn.
  const QelMathNurbsBipar& reference = *coons;
  const double g0 = _G0Tolerance;
  const double g1 = _G1Tolerance;
  const std::array<int, kSides> continuities = {_SideContinuities[0], _SideContinuities[1],
                                                _SideContinuities[2], _SideContinuities[3]};
  const ErrorsAlong errors = [&](const QelMathNurbsBipar& fitting, int direction) -> RowsFitted {
    const bool alongU = direction == kAlongU;
    const int count = alongU ? fitting.GetNumberOfCPsV() : fitting.GetNumberOfCPsU();
    RowsFitted fitted;
    // The rows of the two sides first, then those beside them, which turn the sides' normals.
    for (const int row : {1, count, 2, count - 1}) {
      if (row >= 1 && row <= count &&
          std::find(fitted.rows.begin(), fitted.rows.end(), row) == fitted.rows.end()) {
        fitted.rows.push_back(row);
      }
    }
    fitted.errors = [&, alongU, count](const QelMathNurbsBipar& fit, int row,
                                       std::span<const double> ts, std::span<double> read) {
      const QelKnotVector& knots = alongU ? *fit.GetKnotVectorV() : *fit.GetKnotVectorU();
      const double across[] = {knots.GetFirstKnot(), knots.GetLastKnot()};
      // Sides 0 and 2 run along U at the low and high V, sides 3 and 1 along V at the low and
      // high U.
      const int along[] = {alongU ? 0 : 3, alongU ? 2 : 1};
      const int crossing[] = {alongU ? 3 : 0, alongU ? 1 : 2};
      // The end row holds its side; the row beside it turns that side's normal.
      const bool holds[] = {row == 1, row == count};
      const bool turns[] = {row <= 2, row >= count - 1};
      for (std::size_t i = 0; i < ts.size(); ++i) {
        double worst = 0.0;
        for (int end = 0; end < 2; ++end) {
          const bool tangent = continuities[along[end]] >= 1;
          if (!holds[end] && !(turns[end] && tangent)) continue;
          const double u = alongU ? ts[i] : across[end];
          const double v = alongU ? across[end] : ts[i];
          // Read at the reference's nearest point, as the sides are measured.
          const QelMathPoint point = fit.EvalPoint(u, v);
          const double t = NearestAlongBorder(reference, alongU, across[end], ts[i], ts.front(),
                                              ts.back(), point);
          const double ru = alongU ? t : u;
          const double rv = alongU ? v : t;
          if (holds[end]) {
            worst = std::max(worst, (point - reference.EvalPoint(ru, rv)).Norm() / g0);
          }
          if (tangent && turns[end]) {
            worst = std::max(worst, NormalsAngle(fit, u, v, reference, ru, rv) / g1);
          }
        }
        const int atEnd = i == 0 ? 0 : i + 1 == ts.size() ? 1 : -1;
        if (atEnd >= 0 && continuities[crossing[atEnd]] >= 1) {
          for (int k = 0; k <= kCrossSideSamples; ++k) {
            const double s = across[0] + (across[1] - across[0]) * k / kCrossSideSamples;
            const double u = alongU ? ts[i] : s;
            const double v = alongU ? s : ts[i];
            worst = std::max(worst, NormalsAngle(fit, u, v, reference, u, v) / g1);
          }
        }
        read[i] = worst;
      }
    };
    return fitted;
  };
  auto refit = std::make_unique<QelFrFNurbsBipar>(*coons);
  LowerDegreesOnOneArc(*refit, _SurfaceDegreeU, _SurfaceDegreeV, &errors);
  if (!(WorstShare(MeasurePatch(*refit), g0, g1) < former)) return nullptr;
  return refit;
}

std::unique_ptr<QelFrFNurbsBipar> QelFillSurfaceG1S4Cx2::PatchMadeAgainForTangency(
    const QelFrFNurbsBipar& first) {
  const std::vector<SideDeviation> measured = MeasurePatch(first);
  if (!MeetsSides(measured, _G0Tolerance, _G1Tolerance, false) ||
      MeetsSides(measured, _G0Tolerance, _G1Tolerance, true)) {
    return nullptr;
  }
  bool cameOutNull = false;
  if (std::unique_ptr<QelFrFNurbsBipar> patch =
          PatchOnNarrowerEndArcs(_SideMultiForms.data(), WorstAngle(measured), cameOutNull)) {
    return patch;
  }
  if (cameOutNull) return nullptr;
  // The pairs fitted closer to the sides, whose borders' tangents then follow the sides closer;
  // the strips of the first fit come back whatever the outcome.
  const std::vector<QelFrFNurbsMultiForm> strips = _SideMultiForms;
  const int compatibility = _CompatibilityState;
  const QelScopeExit restore([&] {
    _PairFitShare = 1.0;
    _SideMultiForms = strips;
    _CompatibilityState = compatibility;
  });
  _PairFitShare = kCloserFitShare;
  _CompatibilityState = 1;
  ComputeSideMultiFormsOnSidesAsRead();
  std::unique_ptr<QelFrFNurbsBipar> closer = PatchOrNull(_SideMultiForms.data());
  const RemadePatch remade = JudgeRemadePatch(closer.get());
  if (remade.verdict == RemadePatch::Verdict::kAnswers) return closer;
  if (remade.verdict != RemadePatch::Verdict::kTurns) return nullptr;
  return PatchOnNarrowerEndArcs(_SideMultiForms.data(), remade.worstAngle, cameOutNull);
}

QelFillSurfaceG1S4Cx2::RemadePatch QelFillSurfaceG1S4Cx2::JudgeRemadePatch(
    const QelFrFNurbsBipar* patch) const {
  if (patch == nullptr) return {RemadePatch::Verdict::kCameOutNull, 0.0};
  const std::vector<SideDeviation> measured = MeasurePatch(*patch);
  if (!MeetsSides(measured, _G0Tolerance, _G1Tolerance, false)) {
    return {RemadePatch::Verdict::kMisses, 0.0};
  }
  if (MeetsSides(measured, _G0Tolerance, _G1Tolerance, true) &&
      FindFold({patch}, false, Level()) < 0) {
    // An answer converted into the result's surface must be one C2 surface; an answer that
    // redefines the former result's surface takes the patch as it is.
    if (Level() >= QelVyrVersionLevel_Fill_RemadePatchIsOneC2Surface && _Result == nullptr &&
        !QelConvertsIntoOneC2Surface(*patch)) {
      return {RemadePatch::Verdict::kMisses, 0.0};
    }
    return {RemadePatch::Verdict::kAnswers, 0.0};
  }
  return {RemadePatch::Verdict::kTurns, WorstAngle(measured)};
}

std::unique_ptr<QelFrFNurbsBipar> QelFillSurfaceG1S4Cx2::PatchWithFreeCrossRowsMeetingTheirCorners()
    const {
  if (std::all_of(_SideContinuities.begin(), _SideContinuities.begin() + kSides,
                  [](int continuity) { return continuity != 0; })) {
    return nullptr;
  }
  std::vector<QelFrFNurbsMultiForm> strips(_SideMultiForms.begin(),
                                           _SideMultiForms.begin() + kSides);
  ScaleFreeCrossRowsToTheirCorners(strips.data(), _SideContinuities.data());
  std::unique_ptr<QelFrFNurbsBipar> patch = PatchOrNull(strips.data());
  if (JudgeRemadePatch(patch.get()).verdict != RemadePatch::Verdict::kAnswers) return nullptr;
  return patch;
}

std::unique_ptr<QelFrFNurbsBipar> QelFillSurfaceG1S4Cx2::PatchOnNarrowerEndArcs(
    const QelFrFNurbsMultiForm* given, double worstAngle, bool& cameOutNull) const {
  std::vector<QelFrFNurbsMultiForm> strips(given, given + kSides);
  for (int round = 0; round < kEndArcHalvings && HalveEndArcs(strips); ++round) {
    std::unique_ptr<QelFrFNurbsBipar> patch = PatchOrNull(strips.data());
    const RemadePatch remade = JudgeRemadePatch(patch.get());
    if (remade.verdict == RemadePatch::Verdict::kAnswers) return patch;
    cameOutNull = remade.verdict == RemadePatch::Verdict::kCameOutNull;
    // Past some width the corners' rounding turns the patch more than the narrowing saves.
    if (remade.verdict != RemadePatch::Verdict::kTurns || !(remade.worstAngle < worstAngle)) {
      return nullptr;
    }
    worstAngle = remade.worstAngle;
  }
  return nullptr;
}

void QelFillSurfaceG1S4Cx2::Run() {
  const QelRunLevel runLevel(Configuration());
  CheckSidesWithinTheirSupports();
  RequireToleranceAboveRounding();
  RefuseLoopThatDoesNotClose();
  _CompatibilityState = 1;
  if (_CombsToCompute != 0) ComputeSideMultiFormsOnSidesAsRead();
  std::unique_ptr<QelFrFNurbsBipar> patch = BuildPatch(_SideMultiForms.data());
  if (Level() >= QelVyrVersionLevel_Fill_FourSidedEndArcsNarrowed) {
    try {
      if (std::unique_ptr<QelFrFNurbsBipar> remade = PatchMadeAgainForTangency(*patch)) {
        patch = std::move(remade);
      }
    } catch (const QelError&) {
      // A patch made again that raises leaves the first patch's answer.
    }
  }
  // A patch that misses its sides changes no result; one made on one arc of a degree below 3
  // says that it is the only arc on which that degree is C2.
  const int oneArcDegree = Level() >= QelVyrVersionLevel_Fill_LowDegreeOnOneArc
                               ? DegreeOnOneArc(_SurfaceDegreeU, _SurfaceDegreeV)
                               : 0;
  if (oneArcDegree > 0 && Level() >= QelVyrVersionLevel_Fill_OneArcRefitTowardsMinimax) {
    try {
      if (std::unique_ptr<QelFrFNurbsBipar> nearer = PatchOnOneArcTowardsMinimax(*patch)) {
        patch = std::move(nearer);
      }
    } catch (const QelError&) {
      // A refit that raises leaves the least-squares patch's answer.
    }
  }
  if (Level() >= QelVyrVersionLevel_Fill_FreeCrossRowsMeetTheirCorners &&
      FindFold({patch.get()}, false, Level()) >= 0) {
    try {
      if (std::unique_ptr<QelFrFNurbsBipar> remade = PatchWithFreeCrossRowsMeetingTheirCorners()) {
        patch = std::move(remade);
      }
    } catch (const QelError&) {
      // A patch made again that raises leaves the first patch's fold.
    }
  }
  const std::vector<std::vector<PatchBorder>> borders = BordersOf(*patch);
  const auto checkSides = [&] {
    if (oneArcDegree > 0)
      return CheckSidesOnOneArc(borders, _SideContinuities.data(), oneArcDegree);
    CheckSides(borders, _SideContinuities.data());
  };
  if (_Result != nullptr) {
    checkSides();
    CheckFolds({patch.get()}, false);
    QelSurface** surfaces = _Result->GetSurfaces();
    if (surfaces == nullptr) QelVyrRaiseNull();
    patch->SetGlobalNurbsSurface(dynamic_cast<QelNurbsSurface*>(surfaces[0]), 1);
    return;
  }
  if (_GeoFactory == nullptr) QelVyrRaiseNull();
  int countU = 0;
  int countV = 0;
  QelNurbsSurface** pieces = patch->ConvertToC2NurbsSurfaces(
      _GeoFactory->GetWorkingFactory(), QelAutomaticParameterization, &countU, &countV);
  const std::unique_ptr<QelNurbsSurface*[]> array(pieces);
  std::vector<QelTemporary<QelSurface>> made;
  for (int k = 0; k < countU * countV; ++k) made.emplace_back(pieces[k]);
  if (countU * countV != 1) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputContinuity, "Surface", "C2");
  }
  checkSides();
  CheckFolds({patch.get()}, false);
  ReplaceResult({made[0].Release()}, false);
}

int QelFillSurfaceG1S4Cx2::GetAdjacentSide(QelSurface* surface, int side) {
  FindResultSurface(surface);
  return side;
}

// ---- The four-sided fill from given multiforms ----

QelFillSurfaceG1S4MultiFormCx2::QelFillSurfaceG1S4MultiFormCx2(QelGeoFactory* factory, int nbSides,
                                                               const QelCurve** curves,
                                                               QelCrvLimits* limits,
                                                               const QelFrFNurbsMultiForm** forms,
                                                               const int* continuities)
    : QelFillSurfaceCx2(factory, nbSides, curves, limits) {
  CopyForms(kSides, forms, continuities);
  for (const std::unique_ptr<QelFrFNurbsMultiForm>& form : _MultiForms) {
    _GivenForms.push_back(std::make_unique<QelFrFNurbsMultiForm>(*form));
  }
  _CombsToCompute = 0;
}

void QelFillSurfaceG1S4MultiFormCx2::ComputeSideMultiForms() {
  QelFrFNurbsMultiForm* forms[kSides];
  bool allFree = true;
  for (int k = 0; k < kSides; ++k) {
    forms[k] = _MultiForms[k].get();
    allFree = allFree && _FormContinuities[k] == 0;
  }
  MatchFourSideCombs(forms[0], forms[1], forms[2], forms[3], 0);
  if (!allFree && _CompatibilityState == 1) {
    QelExtractTool::NBordersCase(forms, kSides, kCombRatio, 1, 1, 1, _FormContinuities.data());
  }
  for (int k = 0; k < kSides; ++k) _SideMultiForms[k] = *forms[k];
  _CombsToCompute = 0;
}

void QelFillSurfaceG1S4MultiFormCx2::Run() {
  const QelRunLevel runLevel(Configuration());
  RequireToleranceAboveRounding();
  {
    std::vector<const QelFrFNurbsMultiForm*> given;
    for (const std::unique_ptr<QelFrFNurbsMultiForm>& form : _GivenForms)
      given.push_back(form.get());
    RefuseGivenLoopThatDoesNotClose(given);
  }
  std::unique_ptr<QelFrFNurbsBipar> patch;
  // A side that misses its continuity makes the combs compatible, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (_CombsToCompute != 0) ComputeSideMultiForms();
    patch.reset(ComputeCoonsPatch(_MultiForms[0].get(), _MultiForms[1].get(), _MultiForms[2].get(),
                                  _MultiForms[3].get()));
    if (patch == nullptr) QelVyrRaiseNull();
    if (_CompatibilityState != 0) break;
    bool missed = false;
    for (int k = 0; k < kSides && !missed; ++k) {
      if (_FormContinuities[k] <= 0) continue;
      missed = CheckSideTransition(_MultiForms[k].get(), patch.get(), k + 1, _GeoFactory) <
               _FormContinuities[k];
    }
    if (!missed) break;
    _CompatibilityState = 1;
    _CombsToCompute = 1;
  }
  if (_GeoFactory == nullptr) QelVyrRaiseNull();
  // Side k is border k of the patch, measured against the multiform given for it.
  std::vector<std::vector<PatchBorder>> borders(kSides);
  std::vector<const QelFrFNurbsMultiForm*> given(kSides);
  for (int k = 0; k < kSides; ++k) {
    borders[k] = {{patch.get(), k}};
    given[k] = _GivenForms[k].get();
  }
  CheckSides(borders, _FormContinuities.data(), given);
  CheckFolds({patch.get()}, false);
  int countU = 0;
  int countV = 0;
  QelNurbsSurface** pieces =
      patch->ConvertToC2NurbsSurfaces(_GeoFactory, QelAutomaticParameterization, &countU, &countV);
  const std::unique_ptr<QelNurbsSurface*[]> array(pieces);
  std::vector<QelSurface*> surfaces(pieces, pieces + countU * countV);
  _SurfaceCountU = countU;
  _SurfaceCountV = countV;
  ReplaceResult(std::move(surfaces), true);
}

int QelFillSurfaceG1S4MultiFormCx2::GetAdjacentSide(QelSurface* surface, int side) {
  const int j = FindResultSurface(surface);
  const int row = j / _SurfaceCountV;
  const int column = j - row * _SurfaceCountV;
  if (side == 3 && row == 0) return 3;
  if (side == 1 && row == _SurfaceCountU - 1) return 1;
  if (side == 0 && column == 0) return 0;
  if (side == 2 && column == _SurfaceCountV - 1) return 2;
  return -1;
}

}  // namespace galvorn
