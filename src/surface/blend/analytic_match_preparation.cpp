/*
 * Turns a boundary of the support surface and a target curve into matching data: a pole patch for
 * the support, a comb of pole rows for the target, and the ratios that scale one to the other.
 * Prepare finds the matched side, settles the orientations, extracts the comb, puts comb and patch
 * on common knots along the border, and ends in BuildWorkingData. The support patch and target
 * comb are kept as the reference, while degree raising and scaling act on working copies that can
 * be rebuilt. SetContinuity rebuilds those copies, then measures the ratios on them and assigns
 * the ones in force. Poles are addressed from the matched border inwards, so most steps need not
 * know which side it is.
 */
#include <algorithm>
#include <cmath>

#include "galvorn/core/nurbs_curve_specs.h"
#include "galvorn/curve/composite/relative_orientation.h"
#include "galvorn/curve/conversion/extraction.h"
#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/homogenization.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/blend/connect_rows.h"
#include "galvorn/surface/editing/scale_curve.h"
#include "galvorn/surface/fill/comb_extraction.h"
#include "surface/blend/analytic_match_cx2.h"

namespace galvorn {

namespace {

// The fallback covers a zero vector, such as the cross product of two collinear legs, which would
// otherwise be divided by zero.
QelMathVector UnitOr(const QelMathVector& vector, const QelMathVector& fallback) {
  const double norm = vector.Norm();
  return norm > 0 ? vector * (1 / norm) : fallback;
}

/// The comb of a NURBS curve target within `limits`, removed from the factory with the scope
/// unless it is the caller's own curve.
struct MadeCurve {
  const QelGeoFactory* factory;
  const QelCurve* made = nullptr;
  const QelCurve* target;
  ~MadeCurve() {
    // The extraction result is compared with the target because a target handed back as its own
    // conversion belongs to the caller and must stay in the factory.
    if (made != nullptr && made != target) factory->Remove(made);
  }
};

}  // namespace

// Pole addressing ---------------------------------------------------------------------------------

void QelAnalyticMatchSurfaceCx2::SideToPatch(int i, int k, int& iU, int& iV) const {
  // Here i counts along the border and k counts rows inwards from it, both from 1. On side 2 with
  // _PolesV = 6, k = 1 gives iV = 6 and k = 2 gives iV = 5. The result depends on _PolesU and
  // _PolesV, which must describe the patch being addressed: the support patch after
  // ReadSupportPatch, the working patch after BuildWorkingData.
  switch (_MatchedSide) {
    case 0:
      iU = i, iV = k;
      break;
    case 2:
      iU = i, iV = _PolesV + 1 - k;
      break;
    case 1:
      iU = k, iV = i;
      break;
    default:
      iU = _PolesU + 1 - k, iV = i;
      break;
  }
}

const QelMathPoint& QelAnalyticMatchSurfaceCx2::SidePole(const QelFrFNurbsBipar& patch, int i,
                                                         int k) const {
  int iU = 0, iV = 0;
  SideToPatch(i, k, iU, iV);
  return patch.GetOneControlPoint(iU, iV);
}

void QelAnalyticMatchSurfaceCx2::SetSidePole(QelFrFNurbsBipar& patch, int i, int k,
                                             const QelMathPoint& point) const {
  int iU = 0, iV = 0;
  SideToPatch(i, k, iU, iV);
  patch.SetOneControlPoint(iU, iV, point);
}

void QelAnalyticMatchSurfaceCx2::SetSideWeight(QelFrFNurbsBipar& patch, int i, int k,
                                               double weight) const {
  int iU = 0, iV = 0;
  SideToPatch(i, k, iU, iV);
  patch.SetOneWeight(iU, iV, weight);
}

// Input preparation
// ---------------------------------------------------------------------------------

void QelAnalyticMatchSurfaceCx2::ReleasePrepared() {
  _SupportPatch.reset();
  _WorkingPatch.reset();
  _TargetComb.reset();
  _WorkingComb.reset();
  _CombKnotsAcross.reset();
  _CombKnotsAlong.reset();
  _RowsBuilder.reset();
  _KnotsAcrossFromBorder.reset();
  _SupportKnotsAlong.reset();
}

// The order of the steps is binding: the side is needed to address poles, the orientations to
// extract the comb, and the end angles must be taken before knots are inserted, while _PolesU and
// _PolesV still match the support patch. Null or invalid input raises before any member is
// changed.
void QelAnalyticMatchSurfaceCx2::Prepare(const QelPLine* boundary, const QelCurve* target,
                                         const QelCrvLimits& limits, bool clean) {
  if (boundary == nullptr || target == nullptr || !QelVyrValidObject(boundary) ||
      !QelVyrValidObject(target) || _WorkingClone == nullptr) {
    QelVyrRaiseNull();
  }
  if (clean) {
    ReleasePrepared();
    _RelativeOrientation = _SideSign = _BoundarySign = 1;
  }
  // The new reference is taken before the old one is released, so preparing again with the same
  // boundary cannot drop its last reference in between. The target below follows the same rule.
  QelAddRef(boundary, this);
  QelRelease(_Boundary, this);
  _Boundary = boundary;
  const int iso = boundary->GetIsoParameter();
  if (iso != QelIsoParameterU && iso != QelIsoParameterV) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidElementTypeInInput,
                              "QelAnalyticMatchSurface");
  }
  _IsoKind = iso;
  _AlongDirection = iso == QelIsoParameterV ? 1 : 2;
  FindMatchedSide();
  ReadSupportPatch();

  QelAddRef(target, this);
  QelRelease(_Target, this);
  _Target = target;
  _TargetLimits = limits;
  _TargetIsPLine = target->IsATypeOf(QelPLineType) ? 1 : 0;
  _TargetSupport = _TargetIsPLine ? static_cast<const QelPLine*>(target)->GetSupport() : nullptr;

  ComputeOrientations();
  // Product of three signs, telling whether the comb must be run backwards to follow the support
  // patch. For example, an inverted boundary (-1) with an opposed target (-1) and option 1 gives
  // 1, and no reversal.
  const int product = _BoundarySign * _TargetOrientationOption * _RelativeOrientation;
  // Read before the reset on the next line, since the extraction below still needs the requested
  // value.
  const int supportOption = _SupportOrientationOption;
  _SupportOrientationOption = 1;  // an inversion serves one preparation
  if (_TargetIsPLine) {
    ExtractTargetComb(product, supportOption);
  } else {
    ExtractCurveComb(product);
  }
  if (_TargetComb == nullptr) QelVyrRaiseNull();
  // Copied here because the homogenization further down works on the comb itself; this keeps the
  // knots the target had on its own.
  if (_FreeKnots) _CombKnotsAlong = std::make_unique<QelKnotVector>(*_TargetComb->GetKnotVector());
  ComputeEndAngles(product);
  InsertKnotsAlong();

  // Comb and patch go through one call in the border's direction, so that pole i of a comb row can
  // afterwards be set against pole i of the patch row in the ratio measures.
  QelFrFNurbsMultiForm* combs[1] = {_TargetComb.get()};
  QelFrFNurbsBipar* patches[1] = {_SupportPatch.get()};
  const int directions[1] = {_AlongDirection};
  QelFrFHomogenization(combs, 1, patches, 1, directions, 0);
  if (_TargetComb->IsRational()) _SupportPatch->MakeRational();
  // Read after MakeRational, so a rational comb also marks a polynomial support as rational.
  _PatchRational = _SupportPatch->IsRational() ? 1 : 0;
  const bool alongU = _AlongDirection == 1;
  const QelKnotVector& along = *_SupportPatch->GetKnotVector(_AlongDirection);
  const QelKnotVector& across = *_SupportPatch->GetKnotVector(alongU ? 2 : 1);
  _DegreeAlong = along.GetDegree();
  _DegreeAcross = across.GetDegree();
  _SpansAlong = along.GetNumberOfArcs();
  _SpansAcross = across.GetNumberOfArcs();
  _PolesAcross = alongU ? _SupportPatch->GetNumberOfCPsV() : _SupportPatch->GetNumberOfCPsU();
  // A new target may allow less than the continuity held; the ratios stay as measured.
  _Continuity = AdmissibleContinuity(_Continuity);
  // The other ratio modes serve tangency alone; mode 0 falls back on the mean ratio.
  if (_Continuity != 1) _TangentRatioMode = 0;
  BuildWorkingData();
}

void QelAnalyticMatchSurfaceCx2::FindMatchedSide() {
  // The side is chosen by the half of the domain the iso value falls in, so the value need not
  // equal a limit exactly. With v from 0 to 10, 0.001 gives side 0 and 9.999 gives side 2; the
  // exact middle goes to the high side.
  const QelSurLimits& limits = _WorkingClone->GetLimits();
  const QelSurParam at = _Boundary->GetIsoValue();
  if (_IsoKind == QelIsoParameterV) {
    _MatchedSide = at.GetV() < 0.5 * (limits.GetVLow() + limits.GetVHigh()) ? 0 : 2;
  } else {
    _MatchedSide = at.GetU() < 0.5 * (limits.GetULow() + limits.GetUHigh()) ? 1 : 3;
  }
}

void QelAnalyticMatchSurfaceCx2::ReadSupportPatch() {
  _SupportPatch =
      std::make_unique<QelFrFNurbsBipar>(PatchConfiguration(), _WorkingClone, nullptr, Tolerance());
  const bool alongU = _AlongDirection == 1;
  const QelKnotVector& along = *_SupportPatch->GetKnotVector(_AlongDirection);
  const QelKnotVector& across = *_SupportPatch->GetKnotVector(alongU ? 2 : 1);
  // Taken before knots are inserted and before the homogenization, so these remain the figures of
  // the support as read. InsertKnotsAlong uses the initial degree.
  _InitialDegreeAlong = along.GetDegree();
  _InitialDegreeAcross = across.GetDegree();
  _InitialSpansAlong = along.GetNumberOfArcs();
  _InitialSpansAcross = across.GetNumberOfArcs();
  _SupportKnotsAlong = std::make_unique<QelKnotVector>(along);
  _AlongRange[0] = along.GetFirstKnot();
  _AlongRange[1] = along.GetLastKnot();
  _PolesU = _SupportPatch->GetNumberOfCPsU();
  _PolesV = _SupportPatch->GetNumberOfCPsV();
}

void QelAnalyticMatchSurfaceCx2::ComputeOrientations() {
  _RelativeOrientation = RelativeCurveOrientation(_Boundary, _Boundary->GetLimits(), _Target,
                                                  _TargetLimits, _Configuration);
  // An undecided comparison counts as the same direction; a zero would cancel the product of signs
  // that steers the extraction.
  if (_RelativeOrientation == 0) _RelativeOrientation = 1;
  _BoundarySign = IsIsoPLineInverted(_Boundary) ? -1 : 1;
  _SideSign = 1;
  // A plain curve has no cross legs to compare, so its side sign stays 1.
  if (!_TargetIsPLine) return;
  QelKnotVector* knots = nullptr;
  // A trial comb taken with side option 1, used just to see which way its cross legs point. Its
  // knots are not kept, hence the delete; ExtractTargetComb makes the comb that is retained.
  const std::unique_ptr<QelFrFNurbsMultiForm> comb(
      ExtrairePeigne(_Factory, _Configuration, static_cast<const QelPLine*>(_Target), _TargetLimits,
                     _TargetOrientationOption * _BoundarySign * _RelativeOrientation, 1, 2, knots));
  delete knots;
  if (comb == nullptr || comb->GetNumberOfForms() < 2) QelVyrRaiseNull();
  const int n = comb->GetNumberOfCPsByForm();
  // One leg near the middle decides for the whole border: 7 poles give pole 3, and a single pole
  // gives 1 rather than 0.
  const int middle = std::max(1, n / 2);
  const QelMathVector targetLeg =
      comb->GetOneControlPoint(middle, 2) - comb->GetOneControlPoint(middle, 1);
  const int along = _MatchedSide == 0 || _MatchedSide == 2 ? _PolesU : _PolesV;
  const int position = std::max(1, along / 2);
  const QelMathVector surfaceLeg =
      SidePole(*_SupportPatch, position, 2) - SidePole(*_SupportPatch, position, 1);
  // Legs pointing the same way give 1. Opposed legs give -1, and so do perpendicular ones, because
  // the test is strict.
  _SideSign = surfaceLeg.Dot(targetLeg) > 0 ? 1 : -1;
}

void QelAnalyticMatchSurfaceCx2::ExtractTargetComb(int product, int supportOption) {
  QelKnotVector* knots = nullptr;
  // The side sign found by ComputeOrientations is combined with the caller's option, so an option
  // of -1 turns the comb to the other side. The knots across come back through the raw pointer,
  // and _CombKnotsAcross takes ownership of them for the rows builder.
  _TargetComb.reset(ExtrairePeigne(_Factory, _Configuration, static_cast<const QelPLine*>(_Target),
                                   _TargetLimits, product, _SideSign * supportOption, 2, knots));
  _CombKnotsAcross.reset(knots);
}

void QelAnalyticMatchSurfaceCx2::ExtractCurveComb(int product) {
  const std::unique_ptr<QelExtractNurbsCurve> extraction(
      QelCreateExtractNurbsCurveCx2(_ImplicitFactory, _Configuration, _Target, 1));
  if (extraction == nullptr) QelVyrRaiseNull();
  QelNurbsCrvSpecs* specs = extraction->GetNurbsCrvSpecs();
  specs->SetSupportDimension(3);
  specs->SetPeriodicityAbility(0);
  specs->SetRationalAbility(0);
  extraction->SetLimits(_TargetLimits);
  // Declared before the conversion so that the curve it makes is removed on leaving, including
  // when a later step raises, yet stays alive while the comb is built from it.
  MadeCurve made{_ImplicitFactory, nullptr, _Target};
  const QelCurve* curve = _Target;
  QelCrvLimits limits = _TargetLimits;
  if (extraction->IsConvertible()) {
    extraction->Run();
    QelNurbsCurve* nurbs = extraction->GetNurbsCurve();
    if (nurbs == nullptr) QelVyrRaiseNull();
    made.made = nurbs;
    QelCrvParam low, high;
    // The conversion may change the parameters, so the target limits are carried over to the new
    // curve. If either end cannot be carried over, the whole converted curve is used. A target
    // that is not convertible goes to the comb as it is, with its own limits.
    if (extraction->GetEquivalentParam(_Target->CreateParam(_TargetLimits.GetLowValue()), low) ==
            0 &&
        extraction->GetEquivalentParam(_Target->CreateParam(_TargetLimits.GetHighValue()), high) ==
            0) {
      limits = QelCrvLimits(low.GetParam(), high.GetParam());
    } else {
      limits = nurbs->GetLimits();
    }
    curve = nurbs;
  }
  _TargetComb =
      std::make_unique<QelFrFNurbsMultiForm>(_Configuration, curve, &limits, Tolerance(), true);
  // A p-line comb receives its direction during extraction; here the finished comb is turned
  // instead.
  if (product == -1) _TargetComb->Invert();
}

// End angles
// -------------------------------------------------------------------------------------------

void QelAnalyticMatchSurfaceCx2::ComputeEndAngles(int product) {
  // Measures, at both ends of the border, the signed angle in degrees from the support's cross
  // leg, laid into the target's tangent plane, to the comb's cross leg. Targets that are not
  // p-lines keep zero at both ends.
  _MeasuredAngles[0] = _MeasuredAngles[1] = 0.0;
  if (!_TargetIsPLine) return;
  const auto* line = static_cast<const QelPLine*>(_Target);
  double params[2] = {_TargetLimits.GetLowValue(), _TargetLimits.GetHighValue()};
  // Swapped when the comb runs against the target, so that end 0 is the parameter of the comb's
  // first pole and the normal is evaluated at the right end.
  if (product < 1) std::swap(params[0], params[1]);
  const int n = _TargetComb->GetNumberOfCPsByForm();
  const int along = _MatchedSide == 0 || _MatchedSide == 2 ? _PolesU : _PolesV;
  for (int end = 0; end < 2; ++end) {
    const QelSurParam at = line->EvalSurParam(line->CreateParam(params[end]));
    const int pole = end == 0 ? 1 : n;
    const QelMathVector t =
        _TargetComb->GetOneControlPoint(pole, 2) - _TargetComb->GetOneControlPoint(pole, 1);
    QelMathVector normal(1, 0, 0);
    if (_TargetSupport != nullptr) _TargetSupport->EvalNormal(at, normal);
    const int i = end == 0 ? 1 : along;
    const int next = end == 0 ? 2 : along - 1;
    // Here a is the corner pole, b the next one inwards and c its neighbour on the border.
    const QelMathPoint& a = SidePole(*_SupportPatch, i, 1);
    const QelMathPoint& b = SidePole(*_SupportPatch, i, 2);
    const QelMathPoint& c = SidePole(*_SupportPatch, next, 1);
    QelMathVector m = UnitOr((b - a).Cross(c - a), QelMathVector(1, 0, 0));
    // At the far end the neighbour lies backwards along the border, which flips the cross product.
    // With b - a = (0,1,0), c - a = (1,0,0) gives m = (0,0,-1) at the start, while c - a =
    // (-1,0,0) gives (0,0,1) at the end, which the sign change brings back to (0,0,-1).
    if (end == 1) m = -m;
    const QelMathVector q = (b - a).Cross(m);
    // The second cross product makes v perpendicular to the target normal. Continuing the example,
    // q = (-1,0,0), and a normal of (0,0,1) gives v = (0,1,0), the support leg itself; a comb leg
    // t in that direction then measures 0 degrees.
    const QelMathVector v = q.Cross(normal);
    double degrees = v.GetAngleTo(t, normal) * 180.0 / 3.14159265358979323846;
    // Keeps the sign of small turns: 350 becomes -10, while 180 stays as it is.
    if (degrees > 180.0) degrees -= 360.0;
    _MeasuredAngles[end] = degrees;
  }
}

void QelAnalyticMatchSurfaceCx2::InsertKnotsAlong() {
  // A copy, not a reference, because the insertions change the patch's knots while this loop
  // counts through them. The first and last knots are skipped.
  const QelKnotVector along = *_SupportPatch->GetKnotVector(_AlongDirection);
  for (int rank = 2; rank < along.GetNumberOfKnots(); ++rank) {
    const double value = along.GetKnotValue(rank);
    if (_AlongDirection == 1) {
      _SupportPatch->KnotInsertionU(value, _InitialDegreeAlong);
    } else {
      _SupportPatch->KnotInsertionV(value, _InitialDegreeAlong);
    }
  }
}

// Working data
// ------------------------------------------------------------------------------------------

void QelAnalyticMatchSurfaceCx2::BuildWorkingData() {
  // The builder holds plain pointers to the working comb and to the knots, both replaced below, so
  // it goes first and is made again last.
  _RowsBuilder.reset();
  if (_Factory == nullptr || _SupportPatch == nullptr || _TargetComb == nullptr) {
    QelVyrRaiseNull();
  }
  _WorkingPatch = std::make_unique<QelFrFNurbsBipar>(*_SupportPatch);
  _WorkingComb = std::make_unique<QelFrFNurbsMultiForm>(*_TargetComb);
  // Scaling replaces the comb's rows and must come before the homogenization and the rows builder,
  // which use the result. It reads the natural ratios from the latest measure.
  if (_TangentRatioMode == 4 && _Continuity == 1) BuildScaledComb();

  // The increase is counted from the support patch, not from the working patch of a former
  // rebuild, so that rebuilding again gives the same working patch.
  const int c = _Continuity;
  const int supportPolesAcross = _IsoKind == QelIsoParameterU ? _SupportPatch->GetNumberOfCPsU()
                                                              : _SupportPatch->GetNumberOfCPsV();
  // Rows needed are c + 1 at the matched border and _OppositeContinuity + 1 at the other, less
  // those present. Raising the degree by one adds one pole per span, so the shortfall is divided
  // by the spans and rounded up. For c = 2, an opposite continuity of 1 and 4 poles on 2 spans, 5
  // - 4 = 1 pole is missing and (1 + 1) / 2 = 1 degree is added.
  const int numerator = c + 2 + _OppositeContinuity - supportPolesAcross;
  const int byPoles =
      numerator > 0 ? (numerator + _SpansAcross - 1) / std::max(1, _SpansAcross) : 0;
  // The larger need wins, so a requested degree too low to hold the rows is exceeded.
  const int increase = std::max(_RequestedDegreeAcross - _DegreeAcross, byPoles);
  if (increase > 0) {
    if (_IsoKind == QelIsoParameterU) {
      _WorkingPatch->IncreaseDegreeU(increase);
    } else {
      _WorkingPatch->IncreaseDegreeV(increase);
    }
  }
  _CurrentDegreeAcross = _DegreeAcross + std::max(increase, 0);
  if (_RequestedDegreeAlong > _DegreeAlong) {
    if (_IsoKind == QelIsoParameterU) {
      _WorkingPatch->IncreaseDegreeV(_RequestedDegreeAlong - _DegreeAlong);
    } else {
      _WorkingPatch->IncreaseDegreeU(_RequestedDegreeAlong - _DegreeAlong);
    }
    // The patch alone was raised just above; a second homogenization puts the working comb back in
    // step with it along the border.
    QelFrFNurbsMultiForm* combs[1] = {_WorkingComb.get()};
    QelFrFNurbsBipar* patches[1] = {_WorkingPatch.get()};
    const int directions[1] = {_AlongDirection};
    QelFrFHomogenization(combs, 1, patches, 1, directions, 0);
  }
  _CurrentDegreeAlong = std::max(_RequestedDegreeAlong, _DegreeAlong);
  // From here on the side addressing refers to the working patch. The counts are read after the
  // degree changes, which add poles.
  _PolesU = _WorkingPatch->GetNumberOfCPsU();
  _PolesV = _WorkingPatch->GetNumberOfCPsV();
  _PolesAlong = _IsoKind == QelIsoParameterU ? _PolesV : _PolesU;
  _PolesAcross = _IsoKind == QelIsoParameterU ? _PolesU : _PolesV;
  // The rows builder takes the knot spacing at the start of the knots across, where the
  // neighbour's rows start too; on the last rows of the patch (sides 2 and 3) the border is at
  // their end, so it is given them reversed.
  _KnotsAcrossFromBorder = std::make_unique<QelKnotVector>(
      *_WorkingPatch->GetKnotVector(_IsoKind == QelIsoParameterU ? 1 : 2));
  if (_MatchedSide >= 2) _KnotsAcrossFromBorder->Invert();
  _RowsBuilder = std::make_unique<QelFrFConnectRows>(
      _Factory, _WorkingComb.get(), _CombKnotsAcross.get(), c, _KnotsAcrossFromBorder.get());
}

/// Tangent ratio mode 4: the comb's second row becomes row 1 + s(t) (row 2 - row 1), s running
/// linearly between the natural ratios, fitted as one multiform on row 1's knots.
void QelAnalyticMatchSurfaceCx2::BuildScaledComb() {
  // Form indices count from 0 here.
  QelNurbsCurve* first = _WorkingComb->ConvertToNthNurbsCurve(_Factory, 0);
  QelNurbsCurve* second = _WorkingComb->ConvertToNthNurbsCurve(_Factory, 1);
  if (first == nullptr || second == nullptr) QelVyrRaiseNull();
  const double start = first->GetLimits().GetLowValue();
  const double end = first->GetLimits().GetHighValue();
  QelLaw* law = _Factory->CreateLinearLaw(start, _NaturalRatios[0], end, _NaturalRatios[1]);
  const QelTolerance& tolerance = *Tolerance();
  const double approximation =
      GetVyrLevel(_Configuration, "") >= QelVyrVersionLevel_Sweep_XScaleStep15
          ? 0.001 * tolerance.GetScale()
          : 0.001;
  // The scaled curve evaluates the law's function and both row curves while the fit runs, so these
  // three are removed from the factory at the end and not before. With ratios 2 and 4, s is 3
  // halfway along, and the new leg is three times the old one there.
  QelScaleCurve scaled(first, second, law->GetFunction());
  QelListPtrQelMathCurveFunction functions;
  functions.Append(&scaled);
  QelRawColldouble ranges;
  ranges.Append(start);
  ranges.Append(end);
  const std::unique_ptr<QelFrFMultiCurveApprox> fit(QelCreateMultiCurveApprox(
      _Factory, _Configuration, approximation, {}, {}, functions, ranges, QelSkillAdvanced));
  if (fit == nullptr) QelVyrRaiseNull();
  fit->SetInternalContinuity(2);
  fit->SetMaxDegree(5);
  fit->SetMaxNbArcs(256);
  fit->SetMinSpanLength(0, 1);
  fit->Run();
  const std::unique_ptr<QelFrFNurbsMultiForm> row(fit->GetResult(1));
  if (row == nullptr) QelVyrRaiseNull();
  // The fitted row comes with knots of its own; it is put on the comb's knot vector so that it can
  // be added as a second form beside row 1.
  row->ChangeKnotVector(*_WorkingComb->GetKnotVector());
  // The new comb has row 1 and the scaled row, and any third row is dropped. This suffices because
  // mode 4 is built at continuity 1, while the curvature measure that needs three rows runs at 2.
  auto comb = std::unique_ptr<QelFrFNurbsMultiForm>(_WorkingComb->GetOneForm(0));
  comb->AddForms(*row);
  _WorkingComb = std::move(comb);
  _Factory->Remove(law);
  _Factory->Remove(first);
  _Factory->Remove(second);
}

// Continuity and ratios
// ---------------------------------------------------------------------------------

/// A target that is not a p-line allows position only; a support whose comb is fitted (rational,
/// or neither NURBS nor plane) gives two rows, so tangency at most.
int QelAnalyticMatchSurfaceCx2::AdmissibleContinuity(int continuity) const {
  // A request of 2 thus stays 2 on a plane or a polynomial NURBS support, becomes 1 on a rational
  // one, and becomes 0 on a plain curve.
  int c = _TargetIsPLine ? continuity : 0;
  if (c == 2 && _TargetSupport != nullptr && !_TargetSupport->IsATypeOf(QelPlaneType)) {
    const bool nurbs = _TargetSupport->IsATypeOf(QelNurbsSurfaceType);
    if (!nurbs || static_cast<const QelNurbsSurface*>(_TargetSupport)->IsRational()) c = 1;
  }
  return c;
}

void QelAnalyticMatchSurfaceCx2::SetContinuity(int continuity) {
  QelRequireBetween(continuity, 0, 2, "GeoMatchContinuity", QelInputErrorClass::kOperator);
  const int c = AdmissibleContinuity(continuity);
  // Stored before the rebuild, which reads it for the number of rows. The measures then need the
  // rebuilt working data, and the assignment needs the measures. At continuity 0 the ratios keep
  // their former values.
  _Continuity = c;
  if (c != 1) _TangentRatioMode = 0;
  BuildWorkingData();
  if (c >= 1) MeasureMeanTangentRatio();
  if (c >= 2) MeasureCurvatureRatios();
  if (c >= 1) AssignTangentRatios();
}

void QelAnalyticMatchSurfaceCx2::MeasureMeanTangentRatio() {
  const QelTolerance& tolerance = *Tolerance();
  const int n = std::min(_PolesAlong, _WorkingComb->GetNumberOfCPsByForm());
  // The mean ratio r minimises the sum of |a - r b|^2 over the poles, which gives r = sum(a.b) /
  // sum(b.b). For comb legs of length 1 and parallel support legs of 2 and 4, the mean is 6 / 2 =
  // 3, and the natural ratios at the ends are 2 and 4.
  double sab = 0, sbb = 0;
  for (int i = 1; i <= n; ++i) {
    const QelMathVector a = SidePole(*_WorkingPatch, i, 2) - SidePole(*_WorkingPatch, i, 1);
    const QelMathVector b =
        _WorkingComb->GetOneControlPoint(i, 2) - _WorkingComb->GetOneControlPoint(i, 1);
    sab += a.Dot(b);
    sbb += b.Dot(b);
    if (i == 1 || i == n) {
      // A comb leg of almost no length would make the quotient meaningless, so 1.0 is taken
      // instead.
      const double natural = b.Norm() >= tolerance.GetZeroLength() ? a.Norm() / b.Norm() : 1.0;
      _NaturalRatios[i == 1 ? 0 : 1] = natural;
    }
  }
  const double e = tolerance.GetNoiseLength();
  // The absolute value keeps the ratio positive even if the legs are opposed, as direction is
  // carried by the orientation signs. The trace shows the value before it is clamped.
  _MeanTangentRatio = sbb >= e * e ? std::fabs(sab / sbb) : 1.0;
  QelVyrOutput::GetOut() << "_MeanTangentRatio = " << _MeanTangentRatio << "\n";
  _MeanTangentRatio = std::clamp(_MeanTangentRatio, QelHardTol(0.01), QelHardTol(100.0));
}

void QelAnalyticMatchSurfaceCx2::MeasureCurvatureRatios() {
  const int n = std::min(_PolesAlong, _WorkingComb->GetNumberOfCPsByForm());
  // Second differences need three rows on both sides; fewer would index past the comb or the
  // patch.
  if (_WorkingComb->GetNumberOfForms() < 3 || _PolesAcross < 3) QelVyrRaiseNull();
  double stt = 0, s1 = 0, s2 = 0;
  for (int i = 1; i <= n; ++i) {
    const QelMathPoint& r1 = _WorkingComb->GetOneControlPoint(i, 1);
    const QelMathPoint& r2 = _WorkingComb->GetOneControlPoint(i, 2);
    const QelMathPoint& r3 = _WorkingComb->GetOneControlPoint(i, 3);
    const QelMathVector t = r2 - r1;
    // Both ratios are least-squares projections on the comb's first leg t: of minus the second
    // difference s of its rows, and of the support's span d from row 1 to row 3. For evenly spaced
    // comb rows s is zero and the first ratio is 0; if the support rows coincide with them, d = 2t
    // and the second ratio is 2.
    const QelMathVector s = (r3 - r2) - (r2 - r1);
    const QelMathVector d = SidePole(*_WorkingPatch, i, 3) - SidePole(*_WorkingPatch, i, 1);
    stt += t.Dot(t);
    s1 += -s.Dot(t);
    s2 += d.Dot(t);
  }
  const double e = Tolerance()->GetNoiseLength();
  if (stt >= e * e) {
    _CurvatureRatioPair[0] = s1 / stt;
    _CurvatureRatioPair[1] = s2 / stt;
  } else {
    _CurvatureRatioPair[0] = _CurvatureRatioPair[1] = 1.0;
  }
}

void QelAnalyticMatchSurfaceCx2::AssignTangentRatios() {
  if (_Continuity > 1) {
    _CurvatureRatios[0] = _CurvatureRatioPair[0];
    _CurvatureRatios[1] = _CurvatureRatioPair[1];
  }
  switch (_TangentRatioMode) {
    case 1:
      _TangentRatios[0] = _TangentRatios[1] = _NaturalRatios[0];
      break;
    case 2:
      _TangentRatios[0] = _TangentRatios[1] = _NaturalRatios[1];
      break;
    case 3:
      _TangentRatios[0] = _NaturalRatios[0];
      _TangentRatios[1] = _NaturalRatios[1];
      break;
    case 4:
      // The scaled comb already carries the varying ratio, so multiplying again would apply it
      // twice.
      _TangentRatios[0] = _TangentRatios[1] = 1.0;
      break;
    default:
      _TangentRatios[0] = _TangentRatios[1] = _MeanTangentRatio;
      break;
  }
  if (_TensionLaw == nullptr) return;
  // The tension law is read where the ratio in force was taken: halfway for the mean, at 0 or 1
  // for one end's ratio, at both for mode 3. Natural ratios 2 and 4 with a law worth 1 at the
  // start and 0.5 at the end give 2 and 2 in mode 3. Mode 4 leaves its ratios at 1.
  switch (_TangentRatioMode) {
    case 0: {
      const double value = _TensionLaw->Eval(0.5);
      _TangentRatios[0] *= value;
      _TangentRatios[1] *= value;
      break;
    }
    case 1: {
      const double value = _TensionLaw->Eval(0.0);
      _TangentRatios[0] *= value;
      _TangentRatios[1] *= value;
      break;
    }
    case 2: {
      const double value = _TensionLaw->Eval(1.0);
      _TangentRatios[0] *= value;
      _TangentRatios[1] *= value;
      break;
    }
    case 3:
      _TangentRatios[0] *= _TensionLaw->Eval(0.0);
      _TangentRatios[1] *= _TensionLaw->Eval(1.0);
      break;
    default:
      break;
  }
}

}  // namespace galvorn
