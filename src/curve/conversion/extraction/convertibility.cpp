/*
 * Decides whether a curve can be converted to NURBS form under the given specs, and predicts
 * degree, arc count, rationality and change of parameter before the conversion itself is run.
 * IsConvertible resets the state, unwraps edge curves, then lets the dispatch steps pair an
 * information step, which fills the prediction, with the member pointer _Conversion that Run calls
 * later. Curves on a surface go first, because that step may swap the working curve, domain and
 * trim for those of a line or an iso curve, which the later steps then read. The answer is cached
 * through the up-to-date flag of the specs, so a change of limits must clear that flag.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "curve/conversion/arc_poles.h"
#include "curve/conversion/extraction/extraction_cx2.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

[[noreturn]] void RaiseDirectionError() {
  QelVyrOutput::GetOut() << "QelExtractNurbsCurveCx2::IsConvertible  Probleme de sens de la courbe"
                         << "\n";
  throw QelGeoOpIntError("GeoOpIntNurbsConversion_ERR_3503", "QelGeometricOperators");
}

/// The coordinate of (u, v) that varies along an iso line of that kind.
double VaryingCoordinate(const QelSurParam& param, QelIsoParameter iso) {
  // An iso line of kind U holds u fixed, so v is what moves: (3, 7) gives 7 for U and 3 for any
  // other kind.
  return iso == QelIsoParameterU ? param.GetV() : param.GetU();
}

/// The temporary curve carries a use count besides the hold of its `QelTemporary`.
void DropTemporary(QelTemporary<QelCurve>& temporary) {
  // The count goes down before the reset, because afterwards the holder no longer gives access to
  // the curve.
  if (temporary) QelVyrSpecialAccess::DecUseCount(temporary.Get());
  temporary.Reset();
}

}  // namespace

// Answers 1 or 0 and fills the output pointers that are not null. Without specs or a factory it
// returns before touching either the outputs or the cached state.
unsigned char QelExtractNurbsCurveCx2::IsConvertible(int* degree, int* arcCount,
                                                     unsigned char* isRational,
                                                     unsigned char* parametrizationDiffers) {
  if (!_Specs || !GetFactory()) return 0;
  const auto write = [&] {
    if (degree) *degree = _Degree;
    if (arcCount) *arcCount = _Arcs;
    if (isRational) *isRational = _Rational;
    if (parametrizationDiffers) *parametrizationDiffers = _ParametrizationDiffers;
  };
  // Nothing has changed since the last test, so the stored prediction is given again. Temporaries
  // and results stay as they are, which lets Run follow a separate call of this method without
  // repeating the work.
  if (_Specs->IsUpToDate()) {
    write();
    return _Convertible;
  }

  // Reset, and release what the last test and run made.
  _Specs->SetUpToDate(1);
  _Specs->GetSupportDimension(_SupportDimension);
  _WorkingDimension = _SupportDimension;
  _ParametrizationDiffers = 0;
  _Rational = 1;
  _Planar = _Reparametrize = _Invert = _Convertible = 0;
  _Degree = _Arcs = 0;
  _Conversion = nullptr;
  // Until a conversion is found the outputs hold the least favourable answer: degree and arcs 0,
  // rational, parameter changed. A curve refused by DecideConvertibility leaves them so.
  if (degree) *degree = 0;
  if (arcCount) *arcCount = 0;
  if (isRational) *isRational = 1;
  if (parametrizationDiffers) *parametrizationDiffers = 1;
  DropTemporary(_TemporaryCurve);
  _Nested.reset();
  ReleaseResults();
  _SubstitutedPLine.Reset();
  _Support = nullptr;

  if (!_InputCurve) {
    QelVyrnull();
    return 0;
  }
  // The working values start from the caller's curve and limits on each new test. Dispatch may
  // replace them, while _InputCurve, _Domain and _Trim keep what the caller asked for.
  _WorkingCurve = _InputCurve;
  _WorkingDomain = _Domain;
  _WorkingTrim = _Trim;

  if (!DecideConvertibility()) return 0;
  // Written before the specs are applied, so a caller whose limits refuse the curve still learns
  // the degree and arc count it would need.
  write();
  if (!AcceptAgainstSpecs()) return 0;
  _Convertible = 1;
  return 1;
}

/// Chooses the conversion and predicts its result. False refuses the curve.
bool QelExtractNurbsCurveCx2::DecideConvertibility() {
  // Edge curves may be nested, so the loop goes on until the reference curve is no longer an edge;
  // the type tests below look at that curve only.
  while (const QelEdgeCurve* edge = QelCast<QelEdgeCurve>(_WorkingCurve)) {
    _WorkingCurve = edge->GetRefCurve();
    if (!_WorkingCurve) {
      QelVyrnull();
      return false;
    }
  }
  if (QelCast<QelPCurve>(_WorkingCurve)) {
    if (!DispatchCurveOnSurface()) return false;
  }
  // Tested anew, since the step above may have replaced the working curve by a curve of space or
  // already chosen the nested conversion.
  if (_WorkingDimension == 2 && QelCast<QelPCurve>(_WorkingCurve) && !_Conversion) {
    if (!Dispatch2D()) return false;
  }
  if (!_Conversion && !Dispatch3D()) return false;
  // A dispatch step returns true without choosing when no kind matches, so the null pointer is
  // what refuses an unknown curve here.
  return _Conversion != nullptr;
}

/// A curve of (u, v) converts in (u, v), on a plane, or as an iso line.
bool QelExtractNurbsCurveCx2::DispatchCurveOnSurface() {
  const QelPCurve* const pcurve = QelCast<QelPCurve>(_WorkingCurve);
  _Support = pcurve->GetSupport();
  if (!_Support) {
    // With an output of dimension 2 the curve is converted as it stands in (u, v), and the surface
    // is not needed for that.
    if (_SupportDimension == 2) return true;
    QelVyrnull();
    return false;
  }
  if (_SupportDimension != 3) return true;
  if (QelCast<QelPlane>(_Support)) {
    // The conversion runs on the flat (u, v) curve; this flag makes Run call MapOntoPlane
    // afterwards to bring the poles into space.
    _Planar = 1;
    _WorkingDimension = 2;
    return true;
  }
  if (const QelPNurbs* pnurbs = QelCast<QelPNurbs>(_WorkingCurve)) {
    // Only two poles can be replaced by a p-line. On success _WorkingCurve is that p-line, which
    // ConvertThroughIsoCurve relies on when it casts without a test.
    if (pnurbs->GetNumberOfControlPoints() != 2 || !SubstituteTwoPolePNurbs()) return false;
  } else {
    const QelPLine* const line = QelCast<QelPLine>(_WorkingCurve);
    if (!line || line->GetIsoParameter() == QelIsoParameterNone) return false;
  }
  return ConvertThroughIsoCurve();
}

bool QelExtractNurbsCurveCx2::Dispatch2D() {
  // The conversion is stored only if its information step succeeded, so _Conversion is not set for
  // a curve whose prediction failed.
  const auto choose = [&](bool handled, Conversion conversion) {
    if (handled) _Conversion = conversion;
    return handled;
  };
  const QelGeometry* const curve = _WorkingCurve;
  if (QelCast<QelPLine>(curve))
    return choose(LineInformation(), &QelExtractNurbsCurveCx2::ConvertLine);
  if (QelCast<QelPCircle>(curve)) {
    return choose(ArcInformation(), &QelExtractNurbsCurveCx2::ConvertCircle);
  }
  if (QelCast<QelPEllipse>(curve)) {
    return choose(ArcInformation(), &QelExtractNurbsCurveCx2::ConvertEllipse);
  }
  if (QelCast<QelPNurbs>(curve)) {
    return choose(NurbsInformation(), &QelExtractNurbsCurveCx2::ConvertNurbs);
  }
  const bool parabola = QelCast<QelPParabola>(curve) != nullptr;
  if (parabola || QelCast<QelPHyperbola>(curve)) {
    // These conics need no information step, as one arc of degree 2 represents them at any length.
    // A parabola is polynomial, while a hyperbola needs weights.
    _Arcs = 1;
    _Degree = 2;
    _Rational = parabola ? 0 : 1;
    _ParametrizationDiffers = 1;
    _Conversion = &QelExtractNurbsCurveCx2::ConvertConic;
    return true;
  }
  if (QelCast<QelPSpline>(curve)) {
    // Not passed through choose, because the small-arc rule must also hold before the conversion
    // may be set.
    if (!SplineInformation()) return false;
    if (Level() >= QelVyrVersionLevel_ExtractNurbs_SmallArcs && !SmallArcRule()) return false;
    _Conversion = &QelExtractNurbsCurveCx2::ConvertPSpline;
    return true;
  }
  if (QelCast<QelPPolynomial>(curve)) {
    return choose(PolynomialPCurveInformation(), &QelExtractNurbsCurveCx2::ConvertPolynomialPCurve);
  }
  return true;  // no kind of (u, v) matches: not convertible
}

bool QelExtractNurbsCurveCx2::Dispatch3D() {
  // A curve of space has no form in (u, v): an output of dimension 2 would be meaningless.
  const QelGeometry* const curve = _WorkingCurve;
  if (QelCast<QelPCurve>(curve) || _WorkingDimension != 3) return true;
  const auto choose = [&](bool handled, Conversion conversion) {
    if (handled) _Conversion = conversion;
    return handled;
  };
  if (QelCast<QelNurbsCurve>(curve)) {
    return choose(NurbsInformation(), &QelExtractNurbsCurveCx2::ConvertNurbs);
  }
  if (QelCast<QelCircle>(curve)) {
    return choose(ArcInformation(), &QelExtractNurbsCurveCx2::ConvertCircle);
  }
  if (QelCast<QelEllipse>(curve)) {
    return choose(ArcInformation(), &QelExtractNurbsCurveCx2::ConvertEllipse);
  }
  if (curve->IsATypeOf(QelSplineCurveType)) {
    return choose(SplineInformation(), &QelExtractNurbsCurveCx2::ConvertSpline);
  }
  if (QelCast<QelLine>(curve))
    return choose(LineInformation(), &QelExtractNurbsCurveCx2::ConvertLine);
  return true;
}

// Compares the prediction with the limits of the specs, where a degree or arc count of 0 means no
// limit. With a degree of 5 asked, a predicted 7 is refused and a predicted 3 passes. The flag
// read along with the degree plays no part here; Run uses it to decide whether a lower degree must
// be raised.
bool QelExtractNurbsCurveCx2::AcceptAgainstSpecs() const {
  if (!_Specs) {
    QelVyrnull();
    return false;
  }
  QelParameterizationOption option;
  _Specs->GetParameterizationOption(option);
  int degree = 0;
  unsigned char degreeFlag = 1;
  _Specs->GetDegree(degree, degreeFlag);
  int maxArcs = 0;
  _Specs->GetMaxNbArcs(maxArcs);
  if (_Rational && !_Specs->GetRationalAbility()) return false;
  // Option 0 demands that the result keep the input's parameter, which arcs and the other conics
  // cannot satisfy.
  if (_ParametrizationDiffers && static_cast<int>(option) == 0) return false;
  if (degree != 0 && degree < _Degree) return false;
  if (maxArcs != 0 && maxArcs < _Arcs) return false;
  return true;
}

// ---- Information steps ----

bool QelExtractNurbsCurveCx2::LineInformation() {
  if (!QelCast<QelLine>(_WorkingCurve) && !QelCast<QelPLine>(_WorkingCurve)) return false;
  _Degree = 1;
  _Arcs = 1;
  _Rational = 0;
  return true;
}

bool QelExtractNurbsCurveCx2::ArcInformation() {
  const QelGeometry* const curve = _WorkingCurve;
  if (!QelCast<QelConic>(curve) && !QelCast<QelClosedPConic>(curve)) return false;
  double a0 = 0, a1 = 0;
  // The angles come from the working domain, not from the trim, so a short trim on a long arc does
  // not lower the predicted degree.
  ConicAngles(_WorkingCurve, _WorkingDomain, a0, a1);
  // The arc is kept in one piece whatever its sweep, so a wider angle is paid for with degree
  // instead of with more arcs.
  _Degree = QelUnitArcLeastDegree(a1 - a0);
  _Arcs = 1;
  _Rational = 1;
  _ParametrizationDiffers = 1;
  return true;
}

// Reads the prediction from the curve's own knots and weights. A rational curve whose weights are
// practically equal is announced as non-rational, since equal weights cancel out of the quotient.
bool QelExtractNurbsCurveCx2::NurbsInformation() {
  const QelNurbsCurve* const nurbs = QelCast<QelNurbsCurve>(_WorkingCurve);
  const QelPNurbs* const pnurbs = QelCast<QelPNurbs>(_WorkingCurve);
  if (!nurbs && !pnurbs) return false;
  const QelKnotVector* const knots = _WorkingCurve->GetKnotVector();
  if (!knots) {
    QelVyrnull();
    return false;
  }
  _Rational = nurbs ? nurbs->IsRational() : pnurbs->IsRational();
  _Degree = knots->GetDegree();
  // The number of arcs is the number of intervals between successive knots: 4 knots give 3 arcs.
  _Arcs = knots->GetNumberOfKnots() - 1;
  _WeightsDropped = 0;
  if (_Rational) {
    const int count =
        nurbs ? nurbs->GetNumberOfControlPoints() : pnurbs->GetNumberOfControlPoints();
    const auto weight = [&](int rank) {
      return nurbs ? nurbs->GetOneWeight(rank) : pnurbs->GetOneWeight(rank);
    };
    double sum = 0;
    // Poles and weights are ranked from 1, so the loop includes count.
    for (int i = 1; i <= count; ++i) sum += weight(i);
    const double mean = sum / count;
    double spread = 0;
    for (int i = 1; i <= count; ++i) spread += (weight(i) - mean) * (weight(i) - mean);
    // The division by count stands outside the root. Weights 2, 2, 2 give a spread of 0 and are
    // dropped; weights 1, 0.5, 1 have mean 0.833 and squared deviations adding up to 0.167, so the
    // spread is 0.408 / 3 = 0.136.
    spread = std::sqrt(spread) / count;
    if (spread < Tolerance().GetZeroRatio()) {
      _Rational = 0;
      // InputIsItsOwnResult reads this flag: the input still carries its weights, so it may not be
      // handed out as the non-rational result.
      _WeightsDropped = 1;
    }
  }
  return true;
}

/// The polynomials of a spline or p-spline: coordinates of each arc in turn.
static std::span<const QelMathPolynomX> SplinePolynomials(const QelCurve* curve, int& coordinates) {
  if (const QelSplineCurve* spline = QelCast<QelSplineCurve>(curve)) {
    coordinates = 3;
    return spline->GetPolynomials();
  }
  if (const QelPSpline* pspline = QelCast<QelPSpline>(curve)) {
    coordinates = 2;
    return pspline->GetPolynomials();
  }
  coordinates = 0;
  return {};
}

bool QelExtractNurbsCurveCx2::SplineInformation() {
  const bool isSpline = _WorkingCurve->IsATypeOf(QelSplineCurveType);
  const QelPSpline* const pspline = QelCast<QelPSpline>(_WorkingCurve);
  if (!isSpline && !pspline) return false;
  const QelKnotVector* const curveKnots = _WorkingCurve->GetKnotVector();
  if (!curveKnots) {
    QelVyrnull();
    return false;
  }
  _Arcs = _WorkingCurve->GetNumberOfArcs();
  _Degree = curveKnots->GetDegree();
  _Rational = 0;
  // Only p-splines go through the checks below; a spline of space is accepted on its knot vector
  // alone.
  if (!pspline) return true;

  // Declared outside the call because the returned reference may refer to it, and must stay valid
  // through the loop.
  QelKnotVector built;
  const QelKnotVector& knots = SplineKnots(*curveKnots, built);
  int coordinates = 0;
  const std::span<const QelMathPolynomX> polynomials = SplinePolynomials(pspline, coordinates);
  const int arcs = knots.GetNumberOfKnots() - 1;
  // Two equations are needed for each arc, so 3 arcs ask for 6 polynomials. Fewer would make the
  // loop below read past the end of the span.
  if (std::ssize(polynomials) < coordinates * arcs) {
    QelVyrnull();
    return false;
  }
  for (int i = 0; i < coordinates * arcs; ++i) {
    // Every equation is checked, not only u: a higher degree would not fit its coefficient block.
    if (polynomials[i].GetDegree() > knots.GetDegree()) {
      QelVyrOutput::GetOut() << "QelExtractNurbsCurveCx2::SplineInformation  La PSpline "
                             << pspline->GetPersistentTag() << " n'est pas valide "
                             << "QelExtractNurbsCurveCx2::SplineInformation  car le degre de ses "
                                "equations est superieur a celui de son vecteur nodal"
                             << "\n";
      return false;
    }
  }
  return true;
}

bool QelExtractNurbsCurveCx2::PolynomialPCurveInformation() {
  // Used without a null test, so this step may be called only after Dispatch2D has recognised the
  // type.
  const QelPPolynomial* const curve = QelCast<QelPPolynomial>(_WorkingCurve);
  const std::span<const QelMathPolynomX> polynomials = curve->GetPolynomials();
  if (polynomials.size() < 2) {
    QelVyrnull();
    return false;
  }
  // Both coordinates share one degree in the result, so the higher one decides: u of degree 2 with
  // v of degree 5 gives 5.
  _Degree = std::max(polynomials[0].GetDegree(), polynomials[1].GetDegree());
  _Rational = 0;
  _Arcs = 1;
  return true;
}

/// From the small-arc level on, a p-spline may not have a tiny span next to one a thousand times
/// longer.
bool QelExtractNurbsCurveCx2::SmallArcRule() const {
  const QelKnotVector* const knots = _WorkingCurve->GetKnotVector();
  if (!knots) return false;
  const int n = knots->GetNumberOfKnots();
  // A single span has no neighbour to be compared with.
  if (n <= 2) return true;
  const double* const k = knots->GetKnots();
  if (!k || !GetFactory()) return false;
  const double small = 5 * FactoryResolution();
  double previous = std::abs(k[1] - k[0]);
  for (int i = 2; i <= n - 1; ++i) {
    const double span = std::abs(k[i] - k[i - 1]);
    // Both conditions must hold. If small is 0.005, neighbouring spans of 0.002 and 3 are refused,
    // as 3 exceeds 1000 * 0.002, while 0.002 and 1 pass. Spans of 0.01 and 50 pass too, because
    // neither is small. The order of the two spans does not matter.
    if ((span < small || previous < small) && (span > 1000 * previous || previous > 1000 * span)) {
      return false;
    }
    previous = span;
  }
  return true;
}

// ---- Curves of (u, v) on other surfaces ----

/// A p-NURBS of two poles along an iso line stands as the p-line through its poles.
bool QelExtractNurbsCurveCx2::SubstituteTwoPolePNurbs() {
  const QelPNurbs* const pnurbs = QelCast<QelPNurbs>(_WorkingCurve);
  const QelSurParam first = pnurbs->GetOneControlPoint(1);
  const QelSurParam second = pnurbs->GetOneControlPoint(2);
  QelTemporary<QelCurve> line(GetFactory()->CreatePLine(first, second, _Support));
  const QelPLine* const pline = QelCast<QelPLine>(line.Get());
  if (!pline) {
    QelVyrnull();
    return false;
  }
  const QelIsoParameter iso = pline->GetIsoParameter();
  if (iso != QelIsoParameterU && iso != QelIsoParameterV) return false;

  const double resolution = Tolerance().GetNoiseLength();
  const double t0 = pline->GetLimits().GetLowValue(), t1 = pline->GetLimits().GetHighValue();
  const double c1 = VaryingCoordinate(first, iso), c2 = VaryingCoordinate(second, iso);
  // Keeps the division below away from zero, and refuses a line too short to give a meaningful
  // direction.
  if (std::abs(t0 - t1) < resolution || std::abs(c1 - c2) < resolution) return false;
  // The parameter is taken as ratio * coordinate + offset. With limits 0 to 3 and v going from 2
  // to 5, the ratio is -3 / -3 = 1 and the offset 0 - 2 = -2, so v = 4 gives parameter 2. The
  // p-line must advance at unit speed, hence a ratio of 1 or -1.
  const double ratio = (t0 - t1) / (c1 - c2);
  const double offset = t0 - ratio * c1;
  if (std::abs(std::abs(ratio) - 1) > Tolerance().GetZeroRatio()) {
    QelVyrOutput::GetOut() << "QelExtractNurbsCurveCx2::IsConvertible  Erreur de parametre dans la "
                              "PLine"
                           << "\n";
    return false;
  }
  // Each end is evaluated on the p-NURBS first, and its point is then turned into a parameter,
  // because the two curves need not share one.
  const auto map = [&](const QelCrvLimits& limits) {
    const double low =
        ratio * VaryingCoordinate(pnurbs->EvalSurParam(limits.GetLow()), iso) + offset;
    const double high =
        ratio * VaryingCoordinate(pnurbs->EvalSurParam(limits.GetHigh()), iso) + offset;
    return QelCrvLimits(low, high, pline->GetParamReference());
  };
  _WorkingDomain = map(_WorkingDomain);
  _WorkingTrim = map(_WorkingTrim);
  _WorkingCurve = pline;
  // _WorkingCurve is a plain pointer to this line, so the hold must move to the member before the
  // local one ends.
  _SubstitutedPLine = std::move(line);
  return true;
}

void QelExtractNurbsCurveCx2::DropSubstitutedPLine() {
  if (!_SubstitutedPLine) return;
  // The working curve is moved off the p-line before its release, so that no pointer to a released
  // curve stays behind.
  if (_WorkingCurve == _SubstitutedPLine.Get()) _WorkingCurve = _InputCurve;
  _SubstitutedPLine.Reset();
}

/// The surface's own 3D curve along the iso line, held as the temporary curve; null when it is a
/// p-line too, or when nothing stands for it.
QelCurve* QelExtractNurbsCurveCx2::TakeIsoCurve(const QelPLine& line) {
  QelCurve* iso3D =
      _Support->CreateIsoCurve(line.GetIsoParameter(), line.GetIsoValue(), GetFactory());
  if (!iso3D) {
    QelVyrnull();
    return nullptr;
  }
  // Held from here on, so that each early return releases the new curve.
  QelTemporary<QelCurve> created(iso3D);
  if (QelCast<QelPLine>(iso3D)) return nullptr;
  if (const QelEdgeCurve* edge = QelCast<QelEdgeCurve>(iso3D)) {
    const QelCurve* const leaf = edge->GetCurve();
    if (!leaf) {
      QelVyrnull();
      return nullptr;
    }
    // An edge's underlying curve may not be edited here, and MapLimitsOntoIsoCurve sets limits on
    // the result. A clone with the edge's limits is therefore used, and the hold passes from the
    // edge to it.
    QelCloneManager clones(GetFactory(), 1);
    clones.Add(leaf);
    clones.Run();
    QelCurve* const clone = clones.ReadImage(leaf);
    if (!clone) {
      QelVyrnull();
      return nullptr;
    }
    clone->SetLimits(edge->GetLimits());
    created.Reset(clone);
    iso3D = clone;
    if (QelCast<QelPLine>(_InputCurve) && QelCast<QelPLine>(clone)) return nullptr;
  }
  // Matched by the decrement in DropTemporary or in the destructor. The returned pointer is only
  // borrowed, since the member keeps the hold.
  QelVyrSpecialAccess::IncUseCount(iso3D);
  _TemporaryCurve = std::move(created);
  return iso3D;
}

/// Expresses the working domain and trim on the iso curve, whose parameter follows the varying
/// coordinate; the result is reversed when the line runs against it.
void QelExtractNurbsCurveCx2::MapLimitsOntoIsoCurve(const QelPLine& line, QelCurve& iso3D) {
  const QelIsoParameter iso = line.GetIsoParameter();
  const QelCrvLimits lineLimits = line.GetLimits();
  // If the varying coordinate falls from the low to the high end, the line runs against the iso
  // curve. The flag only records this; Run turns the result round.
  _Invert = VaryingCoordinate(line.EvalSurParam(lineLimits.GetHigh()), iso) <
                    VaryingCoordinate(line.EvalSurParam(lineLimits.GetLow()), iso)
                ? 1
                : 0;
  const QelSurLimits& surfaceLimits = _Support->GetLimits();
  const QelCrvLimits isoLimits = iso3D.GetLimits();
  const auto onIso = [&](const QelCrvParam& end) {
    return isoLimits.GetEquivalentParam(surfaceLimits, line.EvalSurParam(end), iso).GetParam();
  };
  const double e0 = onIso(_WorkingDomain.GetLow()), e1 = onIso(_WorkingDomain.GetHigh());
  const double f0 = onIso(_WorkingTrim.GetLow()), f1 = onIso(_WorkingTrim.GetHigh());

  // The mapped ends must agree with the direction found above. Ends 2 and 5 require _Invert to be
  // 0; ends 5 and 2 require 1, and the domain is then stored as 2 to 5. Any disagreement, equal
  // ends included, raises the error.
  if ((e0 < e1) == (_Invert != 0)) RaiseDirectionError();
  if (!(e0 < e1)) _Invert = 1;
  _WorkingDomain = QelCrvLimits(std::min(e0, e1), std::max(e0, e1), iso3D.GetParamReference());
  if (f0 > f1) _Invert = 1;
  if (f0 < f1 && _Invert) RaiseDirectionError();
  _WorkingTrim = QelCrvLimits(std::min(f0, f1), std::max(f0, f1), iso3D.GetParamReference());
  // A nested operator takes its trim from the curve's current limits when it is built, so these
  // must be set before that.
  iso3D.SetLimits(_WorkingTrim);
}

/// An iso line of a surface converts as the surface's own iso curve, carried back to the line's
/// parameter by an affine change.
bool QelExtractNurbsCurveCx2::ConvertThroughIsoCurve() {
  const QelPLine* const pline = QelCast<QelPLine>(_WorkingCurve);
  // Undoes what this attempt has set up. The temporary curve goes as well, so a nested operator
  // reading it must be deleted before this is called.
  const auto refuse = [&] {
    DropTemporary(_TemporaryCurve);
    DropSubstitutedPLine();
    _Reparametrize = _Invert = 0;
    return false;
  };
  QelCurve* const iso3D = TakeIsoCurve(*pline);
  if (!iso3D) return refuse();
  _Reparametrize = 1;
  MapLimitsOntoIsoCurve(*pline, *iso3D);

  // A curve of space leaves _Conversion null on purpose: DecideConvertibility goes on to
  // Dispatch3D, which chooses by the kind of the iso curve.
  if (!QelCast<QelPCurve>(iso3D)) {
    _WorkingCurve = iso3D;
    // Nothing refers to the p-line any more, as the working curve was changed just above.
    _SubstitutedPLine.Reset();
    _WorkingDimension = 3;
    return true;
  }
  // The iso curve may itself lie on another surface. A second operator then converts it, and may
  // go through these same steps again.
  _Nested = std::make_unique<QelExtractNurbsCurveCx2>(
      GetFactory(), _Configuration.GetSoftwareConfiguration(), iso3D, _Specs.get());
  _Nested->SetMaxLimits(_WorkingDomain);
  unsigned char nestedRational = 1, nestedDiffers = 1;
  // The nested test writes its degree and arc count straight into this operator's prediction, so
  // that the specs check sees them.
  if (!_Nested->IsConvertible(&_Degree, &_Arcs, &nestedRational, &nestedDiffers)) {
    _Nested.reset();
    return refuse();
  }
  _Rational = nestedRational;
  if (!_ParametrizationDiffers) _ParametrizationDiffers = nestedDiffers;
  _Conversion = &QelExtractNurbsCurveCx2::RunSubOperator;
  return true;
}

// Returns 1 on success, the value Run expects, whereas the nested Run reports success as 0.
int QelExtractNurbsCurveCx2::RunSubOperator() {
  if (!_Nested) {
    QelVyrnull();
    return 0;
  }
  if (_Nested->Run() != 0) return 0;
  // Asking for the multiform marks it as handed out, so the nested operator will not delete it and
  // ownership can pass to this one.
  QelFrFNurbsMultiForm* const multiform = _Nested->GetMultiForm();
  ReplaceMultiForm(std::unique_ptr<QelFrFNurbsMultiForm>(multiform));
  return 1;
}

/// Carries a multiform of (u, v) onto its plane; exact, since the plane is affine in (u, v).
void QelExtractNurbsCurveCx2::MapOntoPlane() {
  if (!_ResultMultiForm || !_Support) return;
  const QelMathNurbsMultiForm& source = *_ResultMultiForm;
  QelKnotVector knots(*source.GetKnotVector(), 1, 0, &QelGetDefaultTolerance());
  knots.SetIndexOffset(source.GetIndexOffset());
  const int count = source.GetNumberOfCPs();
  std::vector<QelMathPoint> points(count);
  std::vector<double> weights;
  // The poles are mapped one by one and their weights are copied unchanged; ranks start at 1 while
  // the vector starts at 0.
  for (int i = 1; i <= count; ++i) {
    const QelMathPoint& uv = source.GetOneControlPoint(i);
    points[i - 1] = _Support->EvalPoint(QelSurParam(uv.GetX(), uv.GetY()));
    if (source.IsRational()) weights.push_back(source.GetOneWeight(i));
  }
  double low = 0, high = 0;
  source.GetLimits(low, high);
  auto mapped = std::make_unique<QelFrFNurbsMultiForm>(
      _Configuration.GetSoftwareConfiguration(), points.data(), source.IsRational() ? 1 : 0, knots,
      3, 1, weights.empty() ? nullptr : weights.data(), &Tolerance());
  // The new multiform is built from knots and poles alone, so the limits read from the source have
  // to be set again.
  mapped->SetLimits(low, high);
  // This deletes the old multiform unless it was handed out, so source must not be used after it.
  ReplaceMultiForm(std::move(mapped));
}

}  // namespace galvorn
