/*
 * Moves one end of a NURBS curve or surface in parameter space by a percentage of its end arc, and
 * writes the longer or shorter shape back into the same object. Setting the ratio picks the end
 * nearest to the given parameter and computes the knot value to reach; running the operation
 * compares that value with the current limit and either extends or restricts. Both work on a
 * multiform or bipar built from the geometry, which is then copied back. The parameter has to be
 * set before the ratio, because the choice of the end reads it. The creation functions at the end
 * hand out the operators and, for the basic skill, run them at once.
 */
#include "galvorn/surface/editing/parametric_extension.h"

#include <cmath>
#include <memory>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pole_extent.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

// Falls back to the default tolerance when the geometry has no factory or its factory has no
// tolerance.
const QelTolerance& ToleranceOf(const QelGeometry& geometry) {
  const QelGeoFactory* factory = geometry.GetFactory();
  return factory && factory->GetTolerance() ? *factory->GetTolerance() : QelGetDefaultTolerance();
}

/// The length resolution, scaled from the earlier scale level on.
double Epsilon(const QelTolerance& tolerance, short level) {
  // Both operators treat a move of the end smaller than this as no move at all.
  return level >= QelVyrVersionLevel_Sweep_XScaleStep15 ? tolerance.GetNoiseLength()
                                                        : tolerance.GetNoiseRatio();
}

/// How many arcs the continued part of a rational end may become, so that its weights keep their
/// sign, from the level on; before it such an extension failed.
int MostArcs(short level) {
  // The value goes as the last argument of the multiform's ParametricExtend, for curves and
  // surfaces alike.
  return level >= QelVyrVersionLevel_Nurbs_ParametricExtendCutsItsWeightedArc ? 64 : 0;
}

/// The end knot moved by ratio percent of the end arc, outwards when positive.
double TargetKnot(const QelKnotVector& knots, int rank, double ratio) {
  // Knot ranks start at 1, so k is the rank of the last knot. With knots 10, 12, 20 and ratio 50,
  // rank 1 gives 10 + (10 - 12) * 0.5 = 9 and the last rank gives 20 + (20 - 12) * 0.5 = 24. A
  // ratio of -50 gives 11 and 16, inside the range.
  const int k = knots.GetNumberOfKnots();
  if (rank == 1) {
    return knots.GetKnotValue(1) + (knots.GetKnotValue(1) - knots.GetKnotValue(2)) * ratio / 100;
  }
  return knots.GetKnotValue(k) + (knots.GetKnotValue(k) - knots.GetKnotValue(k - 1)) * ratio / 100;
}

// Keeps a plain pointer to the curve and edits it in place; it does not delete it. A new parameter
// takes effect at the next SetRatio, which derives the rank and the target.
class QelCrvParametricExtendCx2 : public QelCrvParametricExtend {
 public:
  QelCrvParametricExtendCx2(QelSoftwareConfiguration* configuration, QelNurbsCurve* curve,
                            const QelCrvParam& param, double ratio)
      : _Configuration(configuration), _Curve(curve) {
    SetParam(param);
    SetRatio(ratio);
  }

  /// A parameter that is no number would pass for the start in every test of the end.
  void SetParam(const QelCrvParam& param) override {
    QelRequireFinite(param.GetParam(), "param", QelInputErrorClass::kOperator);
    _Param = param;
  }
  void SetRatio(const double& ratio) override;
  int ParametricExtend() override;

 private:
  int Extend(double old);
  void Restrict();

  QelFrFConfiguration _Configuration;
  QelNurbsCurve* _Curve;
  QelCrvParam _Param;
  double _Target = 0.0;
  // Kept for the messages of Extend; the computation uses _Target.
  double _Ratio = 0.0;
  // Either 1 for the start or the number of knots for the end, as found by the last SetRatio.
  int _Rank = 1;
};

// Rank and target are fixed here from the limits and knots of the moment. ParametricExtend does
// not derive them again, so after a change of the curve this has to be called once more.
void QelCrvParametricExtendCx2::SetRatio(const double& ratio) {
  if (!_Curve) QelVyrRaiseNull();
  QelRequireFinite(ratio, "ratio", QelInputErrorClass::kOperator);
  _Ratio = ratio;
  const double p = _Param.GetParam();
  const QelCrvLimits limits = _Curve->GetLimits();
  const QelKnotVector& knots = *_Curve->GetKnotVector();
  // The comparison is strict, so a parameter halfway between the limits selects the start: with
  // limits 0 and 10, 5 gives rank 1 and 6 gives the last rank.
  _Rank = std::abs(limits.GetLowValue() - p) > std::abs(limits.GetHighValue() - p)
              ? knots.GetNumberOfKnots()
              : 1;
  _Target = TargetKnot(knots, _Rank, ratio);
}

// Answers 0 when the end was moved or needed no move, 1 when the extension failed, and 2 when it
// moved the opposite end too far.
int QelCrvParametricExtendCx2::ParametricExtend() {
  if (!_Curve) QelVyrRaiseNull();
  const short level = _Configuration.GetLevel();
  const QelCrvLimits limits = _Curve->GetLimits();
  // The move is measured from the limit, whereas the target was computed from the end knot. On a
  // curve limited to less than its knots, even a ratio of 0 can therefore call for an extension.
  const double old = _Rank == 1 ? limits.GetLowValue() : limits.GetHighValue();
  const double delta = _Target - old;
  if (std::abs(delta) < Epsilon(ToleranceOf(*_Curve), level)) return 0;
  // Outwards means downwards at the start and upwards at the end: a delta of -1 extends at rank 1
  // and restricts at the last rank.
  const bool outward = _Rank == 1 ? delta < 0 : delta > 0;
  if (!outward) {
    Restrict();
    return 0;
  }
  return Extend(old);
}

int QelCrvParametricExtendCx2::Extend(double old) {
  const QelTolerance& tolerance = ToleranceOf(*_Curve);
  const bool v2 = _Configuration.GetLevel() >= QelVyrVersionLevel_Nurbs_ParametricExtendV2;
  const QelCrvLimits limits = _Curve->GetLimits();
  const QelCrvParam otherEnd(_Rank == 1 ? limits.GetHighValue() : limits.GetLowValue());
  // The opposite end must stay in place during an extension. Its point is taken now, because the
  // curve is overwritten below.
  const QelMathPoint before = _Curve->EvalPoint(otherEnd);
  QelFrFNurbsMultiForm whole(v2 ? _Configuration.GetSoftwareConfiguration() : nullptr, _Curve,
                             nullptr, v2 ? &tolerance : &QelGetDefaultTolerance());
  const int diagnostic =
      whole.ParametricExtend(_Rank, _Target, MostArcs(_Configuration.GetLevel()));
  // The curve has not been written yet, so it keeps its shape on this path.
  if (diagnostic != 0) {
    qelvyrerror();
    QelVyrOutput::GetOut() << "QelCrvParametricExtendCx2::ParametricExtend failing at knot rank "
                           << _Rank << " with ratio " << _Ratio << " with knot value " << _Target
                           << " old knot value " << old << std::endl;
    return 1;
  }
  whole.ExtrapolANurbsCurve(_Curve);
  whole.SetGlobalNurbsCurve(_Curve, 1);
  const double distance = _Curve->EvalPoint(otherEnd).DistanceTo(before);
  // The check comes after the write: with answer 2 the curve already holds the extended form.
  if (distance > tolerance.GetResolution()) {
    QelVyrOutput::GetOut() << "QelCrvParametricExtendCx2::ParametricExtend unprecise at knot rank "
                           << _Rank << " with ratio " << _Ratio << " with knot value " << _Target
                           << " old knot value " << old << "    error distance " << distance
                           << std::endl;
    qelvyrerror();
    return 2;
  }
  return 0;
}

void QelCrvParametricExtendCx2::Restrict() {
  const QelTolerance& tolerance = ToleranceOf(*_Curve);
  const bool v2 = _Configuration.GetLevel() >= QelVyrVersionLevel_Nurbs_ParametricExtendV2;
  const QelCrvLimits limits = _Curve->GetLimits();
  // Replaces the limit at the moved end and keeps the other: limits 0 and 10 with target 1 at rank
  // 1 become 1 and 10.
  const QelCrvLimits cut = _Rank == 1 ? QelCrvLimits(_Target, limits.GetHighValue())
                                      : QelCrvLimits(limits.GetLowValue(), _Target);
  _Curve->SetLimits(cut);
  const QelFrFNurbsMultiForm part(v2 ? _Configuration.GetSoftwareConfiguration() : nullptr, _Curve,
                                  &cut, v2 ? &tolerance : &QelGetDefaultTolerance());
  part.ExtrapolANurbsCurve(_Curve);
  part.SetGlobalNurbsCurve(_Curve, 1);
}

// Surface counterpart, which also has to choose between U and V. Its ParametricExtend answers
// nothing, so a failed extension shows through qelvyrerror and an unchanged surface.
class QelSurParametricExtendCx2 : public QelSurParametricExtend {
 public:
  QelSurParametricExtendCx2(QelSoftwareConfiguration* configuration, QelNurbsSurface* surface,
                            const QelSurParam& param, double ratio)
      : _Configuration(configuration), _Surface(surface) {
    SetParam(param);
    SetRatio(ratio);
  }

  void SetParam(const QelSurParam& param) override {
    // With a NaN in u, both comparisons that SetRatio makes would be false and the start of U
    // would be chosen silently.
    QelRequireFinite(param.GetU(), "param", QelInputErrorClass::kOperator);
    QelRequireFinite(param.GetV(), "param", QelInputErrorClass::kOperator);
    _Param = param;
  }
  int SetRatio(const double& ratio) override;
  void ParametricExtend() override;

 private:
  const QelKnotVector& Knots() const {
    return *(_Direction == 1 ? _Surface->GetKnotVectorU() : _Surface->GetKnotVectorV());
  }
  void Extend(bool atStart);
  void Restrict(const QelSurLimits& limits);

  QelFrFConfiguration _Configuration;
  QelNurbsSurface* _Surface;
  QelSurParam _Param;
  double _Target = 0.0;
  int _Rank = 1;
  // 1 stands for U and 2 for V, also where it is passed on to the bipar.
  int _Direction = 2;
};

// Chooses the nearest of the four borders and answers the rank of its knot, 1 or the number of
// knots in that direction.
int QelSurParametricExtendCx2::SetRatio(const double& ratio) {
  if (!_Surface) QelVyrRaiseNull();
  QelRequireFinite(ratio, "ratio", QelInputErrorClass::kOperator);
  const QelSurLimits& limits = _Surface->GetLimits();
  const double u = _Param.GetU(), v = _Param.GetV();
  const double du = std::min(std::abs(limits.GetULow() - u), std::abs(limits.GetUHigh() - u));
  const double dv = std::min(std::abs(limits.GetVLow() - v), std::abs(limits.GetVHigh() - v));
  // A tie goes to V, and within either direction to the start. In limits 0 to 1 both ways, (0.5,
  // 0.9) gives du = 0.5 and dv = 0.1, hence the end of V; the corner (0, 0) gives the start of V.
  if (dv <= du) {
    _Direction = 2;
    _Rank = std::abs(limits.GetVLow() - v) <= std::abs(limits.GetVHigh() - v)
                ? 1
                : _Surface->GetKnotVectorV()->GetNumberOfKnots();
  } else {
    _Direction = 1;
    _Rank = std::abs(limits.GetUHigh() - u) < std::abs(limits.GetULow() - u)
                ? _Surface->GetKnotVectorU()->GetNumberOfKnots()
                : 1;
  }
  // Knots() reads _Direction, so this has to follow the choice above.
  _Target = TargetKnot(Knots(), _Rank, ratio);
  return _Rank;
}

void QelSurParametricExtendCx2::ParametricExtend() {
  if (!_Surface) QelVyrRaiseNull();
  const QelSurLimits& limits = _Surface->GetLimits();
  const bool atStart = _Rank == 1;
  const double low = _Direction == 1 ? limits.GetULow() : limits.GetVLow();
  const double high = _Direction == 1 ? limits.GetUHigh() : limits.GetVHigh();
  const double old = atStart ? low : high;
  if (std::abs(old - _Target) < Epsilon(ToleranceOf(*_Surface), _Configuration.GetLevel())) return;
  const bool outward = atStart ? _Target <= old : _Target >= old;
  if (outward) {
    Extend(atStart);
    return;
  }
  double uLow = limits.GetULow(), vLow = limits.GetVLow(), uHigh = limits.GetUHigh(),
         vHigh = limits.GetVHigh();
  // Refers to the one bound that moves, so that the assignment below changes it and leaves the
  // other three as they are.
  double& moved = _Direction == 1 ? (atStart ? uLow : uHigh) : (atStart ? vLow : vHigh);
  moved = _Target;
  Restrict(QelSurLimits(uLow, vLow, uHigh, vHigh));
}

/// The end arc is first mapped onto [0, 1], so that the extension works on values near 1 whatever
/// the knots; the final space is then the old one with the moved end.
void QelSurParametricExtendCx2::Extend(bool atStart) {
  // Past the infinite length of the model the rounding of a pole outgrows any tolerance; the
  // surface fits refuse such poles too.
  QelRequirePolesWithin(*_Surface, ToleranceOf(*_Surface).GetInfiniteLength(), "surface",
                        QelInputErrorClass::kOperator);
  const bool scaled = _Configuration.GetLevel() >= QelVyrVersionLevel_Sweep_XScaleStep20;
  const QelTolerance* tolerance = scaled ? &ToleranceOf(*_Surface) : &QelGetDefaultTolerance();
  QelFrFNurbsBipar bipar(QelMathNurbsBipar(
      scaled ? _Configuration.GetSoftwareConfiguration() : nullptr, _Surface, nullptr, tolerance));
  QelFrFNurbsMultiForm rows(bipar.CopyRows(_Direction));
  // This refers to the knot vector inside rows, which the change of space below alters; the values
  // needed later are copied first.
  const QelKnotVector& knots = *rows.GetKnotVector();
  const int k = knots.GetNumberOfKnots();
  const double k0 = knots.GetKnotValue(1), k1 = knots.GetKnotValue(2);
  const double kLast = knots.GetKnotValue(k), kBefore = knots.GetKnotValue(k - 1);
  double finalStart = k0, finalEnd = kLast;
  int diagnostic = 0;
  if (atStart) {
    // With knots 10, 12, 20 and target 9, the space becomes 0 to 5, the second knot lands on 1 and
    // the target on -0.5.
    rows.ChangeParametricSpace(0, (kLast - k0) / (k1 - k0));
    diagnostic =
        rows.ParametricExtend(1, (_Target - k0) / (k1 - k0), MostArcs(_Configuration.GetLevel()));
    finalStart = _Target;
  } else {
    // Here the last arc becomes [0, 1] and the start falls at or below 0: knots 10, 12, 20 with
    // target 24 give a start of -0.25 and a target of 1.5.
    rows.ChangeParametricSpace((k0 - kBefore) / (kLast - kBefore), 1);
    diagnostic = rows.ParametricExtend(k, (_Target - kBefore) / (kLast - kBefore),
                                       MostArcs(_Configuration.GetLevel()));
    finalEnd = _Target;
  }
  if (diagnostic != 0) {
    // The multiform is unchanged: so is the surface.
    qelvyrerror();
    return;
  }
  // Undoes the scaling. In the first example -0.5 to 5 goes back to 9 to 20, and the knot at 1
  // returns to 12.
  rows.ChangeParametricSpace(finalStart, finalEnd);
  bipar.SetGlobal(rows, _Direction);
  bipar.ExtrapolANurbsSurface(_Surface);
  bipar.SetGlobalNurbsSurface(_Surface, 1);
}

// Unlike the curve version, this does not set the limits on the surface first; they reach it
// through the bipar built over them.
void QelSurParametricExtendCx2::Restrict(const QelSurLimits& limits) {
  const bool scaled = _Configuration.GetLevel() >= QelVyrVersionLevel_Sweep_XScaleStep20;
  const QelTolerance* tolerance = scaled ? &ToleranceOf(*_Surface) : &QelGetDefaultTolerance();
  const QelFrFNurbsBipar part(QelMathNurbsBipar(
      scaled ? _Configuration.GetSoftwareConfiguration() : nullptr, _Surface, &limits, tolerance));
  part.ExtrapolANurbsSurface(_Surface);
  part.SetGlobalNurbsSurface(_Surface, 1);
}

}  // namespace

// The caller owns the operator returned, and the curve must outlive it. A null curve is reported
// and gives a null result.
QelCrvParametricExtend* QelCreateCrvParametricExtend(QelSoftwareConfiguration* configuration,
                                                     QelNurbsCurve* curve, const QelCrvParam& param,
                                                     const double& ratio, QelSkillValue skill) {
  if (!curve) {
    QelVyrnull();
    return nullptr;
  }
  auto op = std::make_unique<QelCrvParametricExtendCx2>(configuration, curve, param, ratio);
  // The diagnostic is not passed on here. A caller who needs it creates the operator with another
  // skill and calls ParametricExtend itself.
  if (skill == QelSkillBasic) op->ParametricExtend();
  return op.release();
}

QelCrvParametricExtend* QelCreateCrvParametricExtend(QelNurbsCurve* curve, const QelCrvParam& param,
                                                     const double& ratio, QelSkillValue skill) {
  return QelCreateCrvParametricExtend(nullptr, curve, param, ratio, skill);
}

// Follows the same rules of ownership and null input as the curve version.
QelSurParametricExtend* QelCreateSurParametricExtend(QelSoftwareConfiguration* configuration,
                                                     QelNurbsSurface* surface,
                                                     const QelSurParam& param, const double& ratio,
                                                     QelSkillValue skill) {
  if (!surface) {
    QelVyrnull();
    return nullptr;
  }
  auto op = std::make_unique<QelSurParametricExtendCx2>(configuration, surface, param, ratio);
  if (skill == QelSkillBasic) op->ParametricExtend();
  return op.release();
}

QelSurParametricExtend* QelCreateSurParametricExtend(QelNurbsSurface* surface,
                                                     const QelSurParam& param, const double& ratio,
                                                     QelSkillValue skill) {
  return QelCreateSurParametricExtend(nullptr, surface, param, ratio, skill);
}

}  // namespace galvorn
