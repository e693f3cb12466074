#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/analysis/surface_approximation.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/string.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pole_extent.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/solver/roots.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "surface/editing/segmented_surface.h"
#include "surface/editing/surface_break_cx2.h"

// The break of a NURBS surface along curves drawn on it.

namespace galvorn {
namespace {

constexpr double kNearlyAcross = 0.001;  // |dg| e <= |dw| with this e: the cut is a graph there
constexpr int kDefaultDegree = 5;
// The approximator's own caps on the arcs, for a side that the capped fit misses.
constexpr int kLiftedArcs = 256;

[[noreturn]] void RaiseNotCrossing() {
  throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelBreakSurface",
                            "PCurve non traversante ");
}

// f(t) - w.
class ShiftedFunction final : public QelMathFunctionX {
 public:
  ShiftedFunction(const QelMathFunctionX& f, double w) : _F(f), _W(w) {}
  double Eval(const double& x) const override { return _F.Eval(x) - _W; }
  double EvalFirstDeriv(const double& x) const override { return _F.EvalFirstDeriv(x); }

 private:
  const QelMathFunctionX& _F;
  double _W;
};

// The debug switch that skips the fitted sides, read once, and only for debugging.
int OrvoApproxSwitch() {
  static const int value =
      QelVyrDebugAvailable() ? QelMathDebug::_integerGetEnv("Vyr_BREAK_Orvo_APPROX") : 0;
  return value;
}

}  // namespace

// ---- Where the cut lies ----

QelSegmentSurfacePrepareEval::QelSegmentSurfacePrepareEval(QelSoftwareConfiguration* configuration,
                                                           const QelListPtrQelPCurve& curves,
                                                           int direction)
    : _Curves(curves), _Configuration(configuration), _Direction(direction), _Resolution(0) {
  const QelGeoFactory* factory = curves.Size() > 0 && curves[1] ? curves[1]->GetFactory() : nullptr;
  if (factory) {
    _Resolution = factory->GetResolution();
    _Tolerance = factory->GetTolerance();
  }
}

void QelSegmentSurfacePrepareEval::Eval(double w, double& g, double* dg) const {
  if (_Current > 0 && w == _LastW) {
    g = _LastG;
    if (dg) *dg = _LastDg;
    return;
  }
  _LastW = w;
  if (_Current < 1) _Current = 1;
  const int count = _Curves.Size();
  for (int k = 0; k < count; ++k) {
    // The curve that answered last first, then the others in list order.
    const int index = k == 0 ? _Current : (k < _Current ? k : k + 1);
    double value = 0, derivative = 0;
    const int answer = EvalOnCurve(*_Curves[index], w, value, derivative);
    if (answer > 1) {
      _Current = -1;  // the cache holds the answer of another w
      RaiseNotCrossing();
    }
    if (answer == 1) {
      _Current = index;
      _LastG = value, _LastDg = derivative;
      g = value;
      if (dg) *dg = derivative;
      return;
    }
  }
  _Current = -1;
  RaiseNotCrossing();
}

int QelSegmentSurfacePrepareEval::EvalOnCurve(const QelPCurve& curve, double w, double& g,
                                              double& dg) const {
  const QelCrvLimits limits = curve.GetLimits();
  const double t0 = limits.GetLowValue(), t1 = limits.GetHighValue();
  const QelMathFunctionX *u, *v;
  curve.GetUVEquations(u, v);
  const ShiftedFunction f(_Direction == 1 ? *u : *v, w);
  // The solver learns the model scale from the tolerance; u(t) and t are parameters.
  const QelMathAttrTolObject toleranceAttribute(_Tolerance ? *_Tolerance
                                                           : QelGetDefaultTolerance());
  const QelMathAttrScaleOption scaleOption(0, 0);
  QelMathAttrList attributes;
  if (_Tolerance && QelTolerance_IsScaleNeeded(*_Tolerance)) {
    attributes.Append(&toleranceAttribute);
    attributes.Append(&scaleOption);
  }
  QelMathSetOfPointsND roots(1);
  SolveFunctionX(f, QelMathInterval(t0 - _Resolution, t1 + _Resolution), roots, &attributes,
                 _Configuration.GetSoftwareConfiguration());
  if (roots.GetNumberOfPoints() != 1) return roots.GetNumberOfPoints();
  const double t = roots.GetPoint(0)[0];

  auto derivatives = [&](double at, double& along, double& across) {
    QelUVDerivatives values;
    curve.EvalUVDerivatives(QelCrvParam(at, curve.GetParamReference()), 1, values);
    along = _Direction == 1 ? values[1].GetX() : values[1].GetY();
    across = _Direction == 1 ? values[1].GetY() : values[1].GetX();
    return _Direction == 1 ? values[0].GetY() : values[0].GetX();
  };
  double dw = 0, dAcross = 0;
  g = derivatives(t, dw, dAcross);
  const double e = _Configuration.GetLevel() >= QelVyrVersionLevel_Sweep_XScaleStep15
                       ? kNearlyAcross
                       : _Resolution;
  if (std::abs(dAcross) * e <= std::abs(dw)) {
    dg = dAcross / dw;
    return 1;
  }
  // Nearly across at t: the slope a little inside the curve.
  const double step = (t1 - t0) / 20;
  const double inside = t > 0.5 * (t0 + t1) ? t - step : t + step;
  derivatives(inside, dw, dAcross);
  if (std::abs(dAcross) * _Resolution <= std::abs(dw)) {
    dg = dAcross / dw;
    return 1;
  }
  return 0;
}

// ---- The support's partials ----

double QelSegmentSupportEval::Partial(double u, double v, int i, int j, int coordinate) const {
  Kept& kept = _Kept[i + j];
  // By bits, so that a point is taken again only where the surface would be evaluated alike.
  const auto same = [](double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  };
  if (!kept.valid || !same(kept.u, u) || !same(kept.v, v)) {
    kept.valid = false;  // until the evaluation has answered
    _Support.Eval({u, v}, i + j, kept.partials);
    kept.u = u, kept.v = v, kept.valid = true;
  }
  return kept.partials.GetPartial(i, j)[coordinate];
}

// ---- One side of the cut on a rectangle ----

QelSegmentSurfaceEval::QelSegmentSurfaceEval(const QelSegmentSupportEval* support, int coordinate,
                                             const QelSegmentSurfacePrepareEval* prepare, double a,
                                             double b, const QelTolerance& tolerance)
    : QelMathBasisFunctionXY(tolerance, 1, 1),
      _Support(support),
      _Coordinate(coordinate),
      _Prepare(prepare),
      _Direction(prepare->GetDirection()),
      _A(a),
      _B(b) {}

void QelSegmentSurfaceEval::SetSide(int side, double c, double d) {
  _Side = side;
  _C = c;
  _D = d;
  _K = 1 / (d - c);
}

QelSegmentSurfaceEval::Across QelSegmentSurfaceEval::Map(double w, double s) const {
  double g = 0, dg = 0;
  _Prepare->Eval(w, g, &dg);
  if (_Side == 0) {
    return {_A + (s - _C) * _K * (g - _A), _K * (g - _A), (s - _C) * _K * dg, _K * dg};
  }
  return {_B - (_D - s) * _K * (_B - g), _K * (_B - g), (_D - s) * _K * dg, -_K * dg};
}

double QelSegmentSurfaceEval::F(double w, double across, int i, int j) const {
  return _Direction == 1 ? _Support->Partial(w, across, i, j, _Coordinate)
                         : _Support->Partial(across, w, i, j, _Coordinate);
}

double QelSegmentSurfaceEval::Eval(double x, double y) const {
  const double w = _Direction == 1 ? x : y;
  const double s = _Direction == 1 ? y : x;
  return F(w, Map(w, s).value);
}

// With (u, v) the support's parameters, direction 1: F(x, y) = f(x, s'(x, y)), so
// Fx = fu + fv s'_w and Fy = fv s'_s; direction 2: F(x, y) = f(s'(y, x), y), so Fx = fu s'_s and
// Fy = fv + fu s'_w.
double QelSegmentSurfaceEval::EvalFirstDerivX(double x, double y) const {
  if (_Direction == 1) {
    const Across m = Map(x, y);
    return F(x, m.value, 1, 0) + F(x, m.value, 0, 1) * m.dw;
  }
  const Across m = Map(y, x);
  return F(y, m.value, 1, 0) * m.ds;
}

double QelSegmentSurfaceEval::EvalFirstDerivY(double x, double y) const {
  if (_Direction == 1) {
    const Across m = Map(x, y);
    return F(x, m.value, 0, 1) * m.ds;
  }
  const Across m = Map(y, x);
  return F(y, m.value, 0, 1) + F(y, m.value, 1, 0) * m.dw;
}

// Direction 1: Fxy = (fuv + fvv s'_w) s'_s + fv s'_ws; direction 2: Fxy = (fuv + fuu s'_w) s'_s +
// fu s'_ws.
double QelSegmentSurfaceEval::EvalSecondDerivXY(double x, double y) const {
  if (_Direction == 1) {
    const Across m = Map(x, y);
    return (F(x, m.value, 1, 1) + F(x, m.value, 0, 2) * m.dw) * m.ds + F(x, m.value, 0, 1) * m.dwds;
  }
  const Across m = Map(y, x);
  return (F(y, m.value, 1, 1) + F(y, m.value, 2, 0) * m.dw) * m.ds + F(y, m.value, 1, 0) * m.dwds;
}

// ---- The break ----

/// Where the cut runs, in the support's parameters.
struct QelPrivBreakSurfaceCx2::Cut {
  int direction = 1;  // 1: along u, the pieces below and above in v
  bool iso = false;
  double middle = 0;  // across
  double alongStart = 0, alongEnd = 0;
  double low = 0, high = 0;  // the support's bounds across
  QelSurLimits box;          // of the curves
};

QelPrivBreakSurfaceCx2::QelPrivBreakSurfaceCx2(QelGeoFactory* factory,
                                               QelSoftwareConfiguration* configuration,
                                               const QelListPtrQelPCurve& curves)
    : QelBreakSurfaceCx2(factory, configuration) {
  _PCurves = curves;
  _NumberOfResults = 2;
  _CurrentIndex = 0;
}

QelPrivBreakSurfaceCx2::~QelPrivBreakSurfaceCx2() { _Support = nullptr; }

int QelPrivBreakSurfaceCx2::RunOperator() {
  ClearResults();
  _NumberOfResults = 2;  // also when one side is not kept
  _CurrentIndex = 0;
  _Support = QelCast<QelNurbsSurface>(_PCurves[1]->GetSupport());
  // A single curve given limits is trimmed for the run and given back its own on every exit.
  QelPCurve* const single = _PCurves.Size() == 1 ? _PCurves[1] : nullptr;
  const bool trims = single && _PCLimitsIsSet && !_PCLimits.IsEmpty();
  if (trims) _SavedLimits = single->GetLimits();
  QelScopeExit restore([&] {
    if (trims) single->SetLimits(_SavedLimits);
  });
  if (trims) TrimSingleCurve();
  const Cut cut = FindCut();
  if (cut.iso) {
    BreakAlongIso(cut);
  } else {
    BreakByFitting(cut);
  }
  return 1;
}

// Keeps, of the single curve bounded by the given limits, the stretch between two crossings of
// the support's borders that holds the middle of its own limits.
void QelPrivBreakSurfaceCx2::TrimSingleCurve() {
  QelPCurve& curve = *_PCurves[1];
  const QelSurLimits& limits = _Support->GetLimits();
  const double u0 = limits.GetULow(), v0 = limits.GetVLow();
  const double u1 = limits.GetUHigh(), v1 = limits.GetVHigh();
  const double borders[4][4] = {
      {u0, v0, u0, v1}, {u1, v0, u1, v1}, {u0, v0, u1, v0}, {u0, v1, u1, v1}};
  std::vector<double> crossings;
  for (const auto& border : borders) {
    QelTemporary<QelPLine> line(
        GetFactory()->CreatePLine(_Support->CreateParam(border[0], border[1]),
                                  _Support->CreateParam(border[2], border[3]), _Support));
    const std::unique_ptr<QelIntersectionCrvCrv> intersection(QelCreateParametricIntersection(
        GetFactory(), GetSoftwareConfiguration(), &curve, &_PCLimits, line.Get()));
    for (intersection->BeginPoints(); intersection->NextPoint();) {
      crossings.push_back(intersection->GetCrvParam(1).GetParam());
    }
  }
  if (crossings.empty()) return;
  std::sort(crossings.begin(), crossings.end());
  const double m = 0.5 * (_SavedLimits.GetLowValue() + _SavedLimits.GetHighValue());
  double low = _PCLimits.GetLowValue(), high = _PCLimits.GetHighValue();
  if (crossings.size() == 1) {
    (m >= crossings.front() ? low : high) = crossings.front();
  } else {
    for (double p : crossings) {
      if (p < m) low = p;
    }
    for (double p : crossings) {
      if (p >= m) {
        high = p;
        break;
      }
    }
  }
  curve.SetLimits(QelCrvLimits(low, high, curve.GetParamReference()));
}

QelPrivBreakSurfaceCx2::Cut QelPrivBreakSurfaceCx2::FindCut() const {
  double bu0 = 0, bv0 = 0, bu1 = 0, bv1 = 0;
  for (int k = 1; k <= _PCurves.Size(); ++k) {
    const QelSurLimits box = _PCurves[k]->GetUVBox();
    if (k == 1) {
      bu0 = box.GetULow(), bv0 = box.GetVLow(), bu1 = box.GetUHigh(), bv1 = box.GetVHigh();
    } else {
      bu0 = std::min(bu0, box.GetULow()), bv0 = std::min(bv0, box.GetVLow());
      bu1 = std::max(bu1, box.GetUHigh()), bv1 = std::max(bv1, box.GetVHigh());
    }
  }
  const QelSurLimits& limits = _Support->GetLimits();
  const double du = bu1 - bu0, dv = bv1 - bv0;
  const double resolution = GetFactory()->GetResolution();
  Cut cut;
  cut.box = QelSurLimits(bu0, bv0, bu1, bv1);
  if (resolution > du) {
    cut.direction = 2, cut.iso = true;
  } else if (resolution > dv) {
    cut.direction = 1, cut.iso = true;
  } else {
    cut.direction =
        (limits.GetVHigh() - limits.GetVLow()) * du > (limits.GetUHigh() - limits.GetULow()) * dv
            ? 1
            : 2;
  }
  if (cut.direction == 1) {
    cut.alongStart = std::max(bu0, limits.GetULow());
    cut.alongEnd = std::min(bu1, limits.GetUHigh());
    cut.low = limits.GetVLow(), cut.high = limits.GetVHigh();
    cut.middle = 0.5 * (bv0 + bv1);
  } else {
    cut.alongStart = std::max(bv0, limits.GetVLow());
    cut.alongEnd = std::min(bv1, limits.GetVHigh());
    cut.low = limits.GetULow(), cut.high = limits.GetUHigh();
    cut.middle = 0.5 * (bu0 + bu1);
  }
  return cut;
}

void QelPrivBreakSurfaceCx2::BreakAlongIso(const Cut& cut) {
  const QelSurParam start = cut.direction == 1 ? _Support->CreateParam(cut.alongStart, cut.middle)
                                               : _Support->CreateParam(cut.middle, cut.alongStart);
  const QelSurParam end = cut.direction == 1 ? _Support->CreateParam(cut.alongEnd, cut.middle)
                                             : _Support->CreateParam(cut.middle, cut.alongEnd);
  QelTemporary<QelPLine> line(GetFactory()->CreatePLine(start, end, _Support));
  QelSoftwareConfiguration* configuration =
      _Configuration.GetLevel() >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13
          ? GetSoftwareConfiguration()
          : nullptr;
  QelBreakSurfaceIsoCx2 iso(GetFactory(), configuration, line.Get());
  iso.Run();
  _NumberOfResults = 0;
  if (_NoKeepMin > 0) {
    AddResult(iso.GetSurface(_NoKeepMin - 1));
  } else {
    AddResult(iso.GetSurface(0));
    AddResult(iso.GetSurface(1));
  }
  _NumberOfResults = 2;
}

namespace {

// The knots of the support that the fit of one side reuses, and the arcs they make: all interior
// knots along, and across those of the knot range [low, high] that lie at least 1 % of their span
// inside it.
struct SupportKnots {
  QelRawColldouble along, across;
  int arcsAlong = 1, arcsAcross = 1;
};

SupportKnots KnotsOfSupport(const QelKnotVector* along, const QelKnotVector* across, double low,
                            double high) {
  SupportKnots knots;
  if (along) {
    for (int k = 1; k + 1 < along->GetNumberOfKnots(); ++k)
      knots.along.Append(along->GetKnots()[k]);
    knots.arcsAlong = along->GetNumberOfArcs();
  }
  if (across) {
    const double* values = across->GetKnots();
    const int count = across->GetNumberOfKnots();
    auto spanAt = [&](double at) {
      for (int k = 0; k + 1 < count; ++k) {
        if (at >= values[k] && at <= values[k + 1]) return values[k + 1] - values[k];
      }
      return values[count - 1] - values[0];
    };
    const double lowSpan = spanAt(low), highSpan = spanAt(high);
    for (int k = 0; k < count; ++k) {
      const double value = values[k];
      if (value < low || value > high) continue;
      if (value - low < 0.01 * lowSpan || high - value < 0.01 * highSpan) continue;
      knots.across.Append(value);
    }
  }
  knots.arcsAcross = knots.across.Size() + 1;
  return knots;
}

}  // namespace

/// What the fits of the two sides share: the three coordinates, the degrees and the border flags.
struct QelPrivBreakSurfaceCx2::SideFit {
  QelSegmentSurfaceEval* coordinates[3];
  int degreeU = 0, degreeV = 0;
  int along = 1;  // the continuity flag of the borders that run along the cut
  int other = 1;  // and of the two others
};

void QelPrivBreakSurfaceCx2::BreakByFitting(const Cut& cut) {
  const QelTolerance& tolerance =
      GetFactory()->GetTolerance() ? *GetFactory()->GetTolerance() : QelGetDefaultTolerance();
  // Past the infinite length of the model the rounding of a pole outgrows any tolerance: each
  // side's fit would split its cells to the cap of arcs about it. The surface fits refuse such
  // poles too.
  QelRequirePolesWithin(*_Support, tolerance.GetInfiniteLength(), "pole of the support",
                        QelInputErrorClass::kOperator);
  const QelSegmentSupportEval support(*_Support);
  const QelSegmentSurfacePrepareEval prepare(GetSoftwareConfiguration(), _PCurves, cut.direction);
  QelSegmentSurfaceEval x(&support, 0, &prepare, cut.low, cut.high, tolerance);
  QelSegmentSurfaceEval y(&support, 1, &prepare, cut.low, cut.high, tolerance);
  QelSegmentSurfaceEval z(&support, 2, &prepare, cut.low, cut.high, tolerance);

  const QelKnotVector* knotsU = _Support->GetKnotVectorU();
  const QelKnotVector* knotsV = _Support->GetKnotVectorV();
  const int pu = knotsU ? knotsU->GetDegree() : kDefaultDegree;
  const int pv = knotsV ? knotsV->GetDegree() : kDefaultDegree;
  SideFit fit{{&x, &y, &z}};
  fit.degreeU = cut.direction == 1 ? pu + _DeltaDegree : pu;
  fit.degreeV = cut.direction == 1 ? pv : pv + _DeltaDegree;
  fit.along = _LowSideTangencyRelaxed != 0 && _HighSideTangencyRelaxed != 0 ? 0 : 1;

  int slot = 0;  // the pieces fill the slots from the first, one for each side kept
  for (int side = 0; side <= 1; ++side) {
    if ((side == 0 && _NoKeepMin == 2) || (side == 1 && _NoKeepMin == 1)) continue;
    if (const int skip = OrvoApproxSwitch()) {
      if (skip != 1) continue;
      QelVyrOutput::GetOut() << "Vyr_BREAK_Orvo_APPROX needs a higher minimum level"
                             << "\n";
    }
    _Results[slot] = FitSide(cut, fit, side);
    _Owned[slot++] = true;
  }
}

// The surface of one side, by the approximator on the side's rectangle, the along range by the
// across interval; its border on the cut follows the cut.
QelSurface* QelPrivBreakSurfaceCx2::FitSide(const Cut& cut, const SideFit& fit, int side) const {
  const double c = side == 0 ? cut.low : cut.middle;
  const double d = side == 0 ? cut.middle : cut.high;
  for (QelSegmentSurfaceEval* f : fit.coordinates) f->SetSide(side, c, d);
  const QelMathInterval alongInterval(cut.alongStart, cut.alongEnd);
  const QelMathInterval acrossInterval(c, d);
  const bool alongU = cut.direction == 1;
  const std::unique_ptr<QelFrFApproxSurface> approximator(QelCreateFrFApproxSurface(
      GetFactory(), GetSoftwareConfiguration(), fit.coordinates[0], fit.coordinates[1],
      fit.coordinates[2], alongU ? alongInterval : acrossInterval,
      alongU ? acrossInterval : alongInterval, _Tol, QelSkillAdvanced));
  approximator->SetMaxDegrees(fit.degreeU, fit.degreeV, 1);
  SupportKnots knots;
  if (_ApproxMode == 1) {
    // The knot range across lies between the support's border and the curves' box.
    const double boxLow = alongU ? cut.box.GetVLow() : cut.box.GetULow();
    const double boxHigh = alongU ? cut.box.GetVHigh() : cut.box.GetUHigh();
    const QelKnotVector* knotsU = _Support->GetKnotVectorU();
    const QelKnotVector* knotsV = _Support->GetKnotVectorV();
    knots = KnotsOfSupport(alongU ? knotsU : knotsV, alongU ? knotsV : knotsU,
                           side == 0 ? cut.low : boxHigh, side == 0 ? boxLow : cut.high);
    if (alongU) {
      approximator->SetImposedKnots(knots.along, knots.across);
    } else {
      approximator->SetImposedKnots(knots.across, knots.along);
    }
  }
  if (alongU) {
    approximator->SetMaxNbArcs(knots.arcsAlong, knots.arcsAcross);
    approximator->SetSideContinuity(fit.other, fit.along);
  } else {
    approximator->SetMaxNbArcs(knots.arcsAcross, knots.arcsAlong);
    approximator->SetSideContinuity(fit.along, fit.other);
  }
  approximator->Run();
  // The diagnosis is the deviation against the same tolerance, and also says a miss where a fit
  // ended with a peak still rising, whose deviation is only the height its climb reached.
  if (approximator->GetDiagnosis() != 0) {
    // The arcs above (one each way, or the support's own) seldom hold a side that the cut has
    // reshaped: a piece off the support by more than the tolerance is no break. The caps are
    // lifted, which keeps the imposed knots, and a side that still misses is refused.
    approximator->SetMaxNbArcs(kLiftedArcs, kLiftedArcs);
    approximator->Run();
    if (approximator->GetDiagnosis() != 0) {
      const std::string reason = "QelBreakSurface: side " + std::to_string(side + 1) + " fitted " +
                                 QelString::FromDouble(approximator->GetMaxDeviation()).c_str() +
                                 " off the support, tolerance " +
                                 QelString::FromDouble(_Tol).c_str();
      throw QelFrFOpeInputError(QelFrFOpeInputError::FailingCreation, reason.c_str());
    }
  }
  return approximator->GetSurface();
}

}  // namespace galvorn
