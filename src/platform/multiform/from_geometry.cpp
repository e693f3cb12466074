// Multiforms and bipars from curves and surfaces.

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/interpolation.h"
#include "platform/multiform/curve_sampling.h"

namespace galvorn {
namespace {

using Form = QelMathNurbsMultiForm;

// The third coordinate stays 0, so a (u, v) pair fits the 3D points that hold the poles even when
// the form has dimension 2.
QelMathPoint Lifted(const QelSurParam& point) { return {point.GetU(), point.GetV(), 0.0}; }

// Takes the two bounds of the range as the end knots of one arc of degree 1, so the parameters of
// the line survive: for a range of [2, 5], parameter 2 falls on the start and 5 on the end.
Form Segment(const QelMathPoint& start, const QelMathPoint& end, const QelCrvLimits& range,
             int dimension) {
  const QelMathPoint poles[] = {start, end};
  return {nullptr,   poles,
          0,         QelKnotVector::CreateOneArc(1, range.GetLowValue(), range.GetHighValue()),
          dimension, 1};
}

/// The coefficients of the polynomials about 0, each padded to the degree.
std::vector<double> PaddedCoefficients(std::span<const QelMathPolynomX> polynomials, int degree) {
  // The vector starts at zero, which is the padding. With a degree of 5, a cubic fills four places
  // and leaves two zeros, and the next polynomial still starts six places on.
  std::vector<double> coefficients(polynomials.size() * (degree + 1));
  double* next = coefficients.data();
  // Taken by value because the shift alters the polynomial, while those of the curve are const.
  for (QelMathPolynomX polynomial : polynomials) {
    if (polynomial.GetOrigin() != 0.0) polynomial.FormalShiftVariable(-polynomial.GetOrigin());
    std::copy_n(polynomial.GetCoefficients(), polynomial.GetDegree() + 1, next);
    next += degree + 1;
  }
  return coefficients;
}

Form FromCoefficients(const QelKnotVector& knots, int dimension,
                      const std::vector<double>& coefficients) {
  // The conversion returns an array to be freed with delete[]. The smart pointer does it on every
  // way out, a throw from the constructor of the form included.
  const std::unique_ptr<QelMathPoint[]> poles(
      FromPolynomialBasisToNurbsBasis(knots, dimension, coefficients.data()));
  return {nullptr, poles.get(), 0, knots, dimension, 1};
}

/// Nothing ties the polynomials of a spline curve to the degree and the continuity that its knot
/// vector claims. When they do not have them, the arcs are only joined end to end.
Form FromPolynomials(const QelCurve& curve, std::span<const QelMathPolynomX> polynomials,
                     int dimension) {
  // A copy, as the degree may be raised below. The curve must have a knot vector, since it is
  // dereferenced unchecked.
  QelKnotVector claimed = *curve.GetKnotVector();
  int degree = std::max(1, claimed.GetDegree());
  // The highest degree wins, whether claimed or found. Knots that claim 3 over a polynomial of
  // degree 5 are raised to 5; otherwise copying its six coefficients would overrun the four places
  // kept for each polynomial.
  for (const QelMathPolynomX& polynomial : polynomials)
    degree = std::max(degree, polynomial.GetDegree());
  if (degree > claimed.GetDegree()) claimed.SetDegree(degree);
  const std::vector<double> coefficients = PaddedCoefficients(polynomials, degree);

  // The claim is tested by a round trip. This form trusts the knots; it is then split into Bézier
  // arcs and compared with the same coefficients converted directly on the knots of those arcs. A
  // continuity that the polynomials lack moves some pole between the two.
  const Form smooth = FromCoefficients(claimed, dimension, coefficients);
  const QelSpline smoothArcs = QelBezierSpline(smooth.GetHomogeneousSpline());
  const Form arcs = FromCoefficients(smoothArcs.knots, dimension, coefficients);
  const double bound = curve.GetTolerance()->GetFineLength();
  const auto agree = [&](double a, double b) { return std::abs(a - b) <= bound; };
  // The length comes from the first range alone, so the arcs must hold at least as many
  // coordinates; both rest on the same knots and dimension. A difference equal to the bound still
  // agrees, while a NaN does not and so selects the arcs.
  return std::equal(smoothArcs.poles.begin(), smoothArcs.poles.end(), arcs.GetCoordinates(), agree)
             ? smooth
             : arcs;
}

Form FromPNurbs(const QelPNurbs& curve) {
  const std::vector<double> uv = curve.GetControlPoints();
  std::vector<QelMathPoint> poles;
  // Coordinates come flat and in pairs: {1, 2, 3, 4} gives the poles (1, 2, 0) and (3, 4, 0). The
  // count must be even, as the second of a pair is read unchecked.
  for (std::size_t i = 0; i < uv.size(); i += 2) poles.emplace_back(uv[i], uv[i + 1], 0.0);
  return {nullptr, poles.data(),      curve.IsRational(), *curve.GetKnotVector(), 2,
          1,       curve.GetWeights()};
}

/// The exact (u, v) of a p-curve; empty for a kind that has none. Only a line reads the range.
Form ExactInUV(const QelPCurve& curve, const QelCrvLimits& range) {
  if (const auto* nurbs = dynamic_cast<const QelPNurbs*>(&curve)) return FromPNurbs(*nurbs);
  if (const auto* spline = dynamic_cast<const QelPSpline*>(&curve)) {
    return FromPolynomials(curve, spline->GetPolynomials(), 2);
  }
  if (const auto* arc = dynamic_cast<const QelPPolynomial*>(&curve)) {
    return FromPolynomials(curve, arc->GetPolynomials(), 2);
  }
  // The empty form is a signal, not an error: the constructor answers it with an approximation.
  if (!dynamic_cast<const QelPLine*>(&curve)) return {};
  return Segment(Lifted(curve.EvalSurParam(range.GetLow())),
                 Lifted(curve.EvalSurParam(range.GetHigh())), range, 2);
}

/// The exact image of a p-curve, which only a plane or no support at all allows.
Form ExactImage(const QelPCurve& curve, const QelCrvLimits& range) {
  const QelPlane* plane = curve.GetSupportPlane();
  // Moving the poles moves the whole curve exactly only when the map from (u, v) to space is
  // affine, as that of a plane is. Another support therefore yields the empty form.
  if (!plane && curve.GetSupport()) return {};
  Form form = ExactInUV(curve, range);
  if (form.IsEmpty()) return form;
  for (QelMathPoint& pole : std::span(form.GetControlPoints(), form.GetNumberOfCPs())) {
    // Replaces the pole in place, reading its x and y as u and v. The weights need no change under
    // an affine map. Without a plane the pole stays at (u, v, 0).
    if (plane) pole = plane->GetPlane().EvalPoint(pole.GetX(), pole.GetY());
  }
  // Rebuilt because the form in (u, v) declares dimension 2, and its poles are now points in
  // space.
  return {nullptr, form.GetControlPoints(), form.IsRational(), *form.GetKnotVector(), 3,
          1,       form.GetWeights()};
}

/// The exact 3D form of a curve; empty for a kind that has none. Only a line reads the range.
Form ExactIn3D(const QelCurve& curve, const QelCrvLimits& range) {
  if (const auto* nurbs = dynamic_cast<const QelNurbsCurve*>(&curve)) {
    return {nullptr,
            nurbs->GetControlPoints().GetElements().data(),
            nurbs->IsRational(),
            *curve.GetKnotVector(),
            3,
            1,
            nurbs->GetWeights()};
  }
  if (const auto* spline = dynamic_cast<const QelSplineCurve*>(&curve)) {
    return FromPolynomials(curve, spline->GetPolynomials(), 3);
  }
  // The recursion lets the reference curve be of any kind handled here, a p-curve or another edge
  // curve included. The range is passed on unchanged.
  if (const auto* edge = dynamic_cast<const QelEdgeCurve*>(&curve))
    return ExactIn3D(*edge->GetRefCurve(), range);
  if (const auto* pcurve = dynamic_cast<const QelPCurve*>(&curve))
    return ExactImage(*pcurve, range);
  if (!dynamic_cast<const QelLine*>(&curve)) return {};
  return Segment(curve.EvalPoint(range.GetLow()), curve.EvalPoint(range.GetHigh()), range, 3);
}

/// The limits as parameters of the curve, or else its whole range: that of its knots. A kind
/// without knots has no range but its current limits.
QelCrvLimits RangeOf(const QelCurve& curve, const QelCrvLimits* limits) {
  // Just the two numbers are taken from the limits; the parameter reference is that of this curve.
  if (limits) return {limits->GetLowValue(), limits->GetHighValue(), curve.GetParamReference()};
  const QelKnotVector* knots = curve.GetKnotVector();
  if (!knots) return curve.GetLimits();
  return {knots->GetFirstKnot(), knots->GetLastKnot(), curve.GetParamReference()};
}

}  // namespace

// Tries the exact form first and approximates with quintics when there is none. A p-curve stays in
// (u, v) unless in3D asks for its image in space.
QelMathNurbsMultiForm::QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration,
                                             const QelCurve* curve, const QelCrvLimits* limits,
                                             const QelTolerance* tolerance, bool in3D) {
  QelMathRequire(curve != nullptr, "curve", "null, where a curve is needed");
  // Empty limits count as no limits, so the whole range is used and the restriction below is
  // skipped.
  if (limits && limits->IsEmpty()) limits = nullptr;
  const QelCrvLimits range = RangeOf(*curve, limits);
  // Written as a positive test, so that a NaN length is refused along with a zero or negative one.
  QelMathRequire(range.GetLength() > 0.0, "parameter range", [&] {
    return QelDescribeValue("[%s, %s] is not longer than 0",
                            QelNumberText(range.GetLowValue()).c_str(),
                            QelNumberText(range.GetHighValue()).c_str());
  });

  const auto* pcurve = in3D ? nullptr : dynamic_cast<const QelPCurve*>(curve);
  *this = pcurve ? ExactInUV(*pcurve, range) : ExactIn3D(*curve, range);
  if (IsEmpty()) {
    *this = QelApproachByQuintics(*curve, range, pcurve != nullptr,
                                  tolerance ? *tolerance : *curve->GetTolerance());
  } else if (limits) {
    // Exact forms other than a line span all their knots. With knots from 0 to 10 and limits [2,
    // 5], the form covers 0 to 10 until this cut. The approximation was already given the range.
    RestrictAndClamp(range.GetLowValue(), range.GetHighValue());
  }
  // These two come last because the assignments to *this above replace the whole object. The
  // tolerance is kept as given, null included, even when that of the curve served for the
  // approximation.
  SetSoftwareConfiguration(configuration);
  _Tolerance = tolerance;
}

QelMathNurbsMultiForm::QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration,
                                             const QelNurbsCurve* const* curves, int count,
                                             const QelTolerance* tolerance) {
  QelRequireCountedArray(count, curves, "number of curves");
  QelRequireAtLeast(count, 1, "number of curves", QelInputErrorClass::kMath);
  for (int i = 0; i < count; ++i) {
    // Converts one curve over its whole range, which also refuses a null entry, and then adds it
    // to the forms gathered so far.
    AddForms(QelMathNurbsMultiForm(configuration, curves[i], nullptr, tolerance));
  }
  SetSoftwareConfiguration(configuration);
  _Tolerance = tolerance;
}

QelMathNurbsMultiForm::QelMathNurbsMultiForm(const QelNurbsCurve* const* curves, int count,
                                             const QelTolerance* tolerance)
    : QelMathNurbsMultiForm(nullptr, curves, count, tolerance) {}

// Builds a temporary bipar, already cut to the limits, and reads its pole rows along the
// direction.
QelMathNurbsMultiForm::QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration, int direction,
                                             const QelNurbsSurface* surface,
                                             const QelSurLimits* limits,
                                             const QelTolerance* tolerance)
    : QelMathNurbsMultiForm(configuration,
                            QelMathNurbsBipar(configuration, surface, limits, tolerance), direction,
                            tolerance) {}

QelMathNurbsBipar::QelMathNurbsBipar(QelSoftwareConfiguration* configuration,
                                     const QelNurbsSurface* surface, const QelSurLimits* limits,
                                     const QelTolerance* tolerance) {
  QelMathRequire(surface != nullptr, "surface", "null, where a surface is needed");
  _KnotsV = *surface->GetKnotVectorV();
  // The rows are forms along U, one for each pole along V, whose knots are held apart. The address
  // of the first pole stands for the whole grid, so the poles must lie contiguously.
  _Rows.Set(&surface->GetControlPoints().GetPoint(0, 0), surface->IsRational(),
            *surface->GetKnotVectorU(), 3, surface->GetNumberOfControlPointsV(),
            surface->GetWeights(), tolerance);
  SetSoftwareConfiguration(configuration);
  if (!limits || limits->IsEmpty()) return;

  double rangeU[2], rangeV[2];
  // The extremities come as low u, low v, high u, high v, hence the crossed arguments: a patch
  // with u in 0..1 and v in 2..3 fills {0, 1} and {2, 3}.
  limits->GetExtremities(rangeU[0], rangeV[0], rangeU[1], rangeV[1]);
  RestrictAndClamp(rangeU, rangeV);
}

}  // namespace galvorn
