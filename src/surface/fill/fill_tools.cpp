#include "fill_tools.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/departure_bound.h"
#include "galvorn/platform/spline/knot_reduction.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/rational_reparametrisation.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "side_c2_form.h"

namespace galvorn {

std::string FillFigure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2e", value);
  return text;
}

namespace {

// Whether a fitted boundary runs back where its side runs on: the fit's derivative against the
// side's at the same point, at 16 (degree + 1) samples an arc of the fit, evenly in the side's
// parameter (a quarter of that missed a sliver within a short arc of a fit on uneven knots). A side
// that stands still (a null derivative) runs neither way.
bool RunsBack(const QelCurve& side, const QelCrvLimits& limits, QelCrvFittingToNurbsCrv& fitting,
              const QelNurbsCurve& fitted) {
  const QelKnotVector& knots = *fitted.GetKnotVector();
  const int samples = 16 * (knots.GetDegree() + 1) * std::max(knots.GetNumberOfArcs(), 1);
  for (int k = 0; k <= samples; ++k) {
    const QelCrvParam at(static_cast<double>(k) / samples, limits);
    const QelMathVector own = side.EvalFirstDeriv(at);
    const QelMathVector fit = fitted.EvalFirstDeriv(fitting.GetEquivalentParam(at));
    if (own.Dot(fit) < 0.0) return true;
  }
  return false;
}

// The fit of a side within a tolerance, its result in the factory until the boundary leaves. The
// fit made before, if any, leaves first.
const QelNurbsCurve& FitSide(const QelGeoFactory& factory, QelSoftwareConfiguration* configuration,
                             const QelCrvLimits& limits, double fitTolerance, bool toleranceIn3D,
                             NurbsBoundary& boundary) {
  boundary.fitted = QelTemporary<QelCurve>();
  boundary.fitting.reset(QelCreateCrvFittingToNurbsCrv(factory.GetWorkingFactory(), configuration,
                                                       boundary.clone.Get(), limits, fitTolerance,
                                                       0, QelSkillAdvanced));
  boundary.fitting->Set3DOutput();
  if (toleranceIn3D) boundary.fitting->SetToleranceIn3D();
  boundary.fitting->SetLimits(limits);
  boundary.fitting->Run();
  QelNurbsCurve* fitted = boundary.fitting->GetNurbsCurve();
  if (fitted == nullptr) QelVyrRaiseNull();
  boundary.fitted = QelTemporary<QelCurve>(fitted);
  return *fitted;
}

// A fit within its tolerance may still run back and forth along its side where the side runs
// slowly: its points stay within the tolerance, but its derivative turns round over a sliver, and
// the Coons patch whose border it is turns over there (a straight rational p-NURBS of degree 5 and
// 47 arcs, whose fit ran back over half a percent of it near a corner). Such a fit is made again
// within a tenth of the tolerance, down to a thousandth, until it runs the side's way; the
// tightest is kept, and traced, if none does.
constexpr int kRefits = 3;

void RefitWhereItRunsBack(const QelGeoFactory& factory, QelSoftwareConfiguration* configuration,
                          const QelCrvLimits& limits, double fitTolerance, bool toleranceIn3D,
                          NurbsBoundary& boundary) {
  const QelCurve& side = *boundary.clone;
  const auto* fitted = static_cast<const QelNurbsCurve*>(boundary.fitted.Get());
  double tolerance = fitTolerance;
  for (int pass = 0; RunsBack(side, limits, *boundary.fitting, *fitted); ++pass) {
    if (pass == kRefits) {
      QelVyrOutput::GetOut() << "BuildNurbsBoundary: the fit within " << tolerance
                             << " still runs back along its side" << '\n';
      return;
    }
    tolerance /= 10.0;
    fitted = &FitSide(factory, configuration, limits, tolerance, toleranceIn3D, boundary);
  }
}

}  // namespace

std::unique_ptr<NurbsBoundary> BuildNurbsBoundary(const QelGeoFactory& factory,
                                                  QelSoftwareConfiguration* configuration,
                                                  const QelCurve& curve, const QelCrvLimits& limits,
                                                  const QelTolerance* tolerance,
                                                  double fitTolerance, bool toleranceIn3D) {
  auto boundary = std::make_unique<NurbsBoundary>();
  QelCrvParam start(0.0, limits);
  QelCrvParam end(1.0, limits);
  const QelCurve* nurbs = &curve;
  const auto* asNurbs = dynamic_cast<const QelNurbsCurve*>(&curve);
  if (!curve.IsATypeOf(QelNurbsCurveType) || asNurbs == nullptr || asNurbs->IsRational()) {
    QelCloneManager manager(&factory, 1, nullptr);
    manager.Add(&curve);
    manager.Run();
    QelCurve* clone = manager.ReadImage(&curve);
    if (clone == nullptr) QelVyrRaiseNull();
    boundary->clone = QelTemporary<QelCurve>(clone);
    clone->SetLimits(limits);
    const short level = GetVyrLevel(configuration, "");
    // The earlier behaviour fitted with a fresh configuration, which is no configuration.
    QelSoftwareConfiguration* fittingConfiguration =
        level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV15 ? configuration : nullptr;
    FitSide(factory, fittingConfiguration, limits, fitTolerance, toleranceIn3D, *boundary);
    if (level >= QelVyrVersionLevel_Fill_SideFitRunsItsSidesWay) {
      RefitWhereItRunsBack(factory, fittingConfiguration, limits, fitTolerance, toleranceIn3D,
                           *boundary);
    }
    start = boundary->fitting->GetEquivalentParam(start);
    end = boundary->fitting->GetEquivalentParam(end);
    nurbs = boundary->fitted.Get();
  }
  const QelCrvLimits range(start, end);
  boundary->multiform =
      std::make_unique<QelFrFNurbsMultiForm>(configuration, nurbs, &range, tolerance);
  return boundary;
}

double SpeedSpread(const QelFrFNurbsMultiForm& boundary, double noise) {
  const QelKnotVector* knots = boundary.GetKnotVector();
  if (knots == nullptr) return 1.0;
  double slowest = HUGE_VAL, fastest = 0.0;
  for (int j = 1; j < boundary.GetNumberOfCPsByForm(); ++j) {
    const double step =
        knots->ParameterAssociatedToVertexRank(j + 1) - knots->ParameterAssociatedToVertexRank(j);
    const double leg =
        (boundary.GetOneControlPoint(j + 1, 1) - boundary.GetOneControlPoint(j, 1)).Norm();
    if (!(step > 0.0) || leg <= noise) continue;
    slowest = std::min(slowest, leg / step);
    fastest = std::max(fastest, leg / step);
  }
  return fastest > 0.0 ? fastest / slowest : 1.0;
}

std::unique_ptr<NurbsBoundary> BuildEvenSpeedBoundary(
    const QelGeoFactory& factory, QelSoftwareConfiguration* configuration, const QelCurve& curve,
    const QelCrvLimits& limits, const QelTolerance* tolerance, double fitTolerance, int steps,
    double within) {
  const QelMassProperties1D measure(configuration, &curve);
  const QelCrvParam low = limits.GetLow();
  const double length = std::fabs(measure.GetLengthFromParams(low, limits.GetHigh()));
  const double noise = tolerance != nullptr ? tolerance->GetNoiseLength() : 0.0;
  if (!(length > noise)) return nullptr;
  // The parameter of the spline is the share of the length, on [0, 1]: d/ds of the curve is its
  // unit tangent times the length, d2/ds2 the part of its second derivative across the tangent,
  // over its speed squared, times the length squared.
  const auto at = [&](double share) {
    return share <= 0.0   ? low
           : share >= 1.0 ? limits.GetHigh()
                          : measure.GetParamFromLength(low, share * length);
  };
  for (int count = std::max(steps, 2); count <= kEvenSpeedMostSteps; count *= 2) {
    QelMathSetOfPointsND points(3, count + 1), first(3, count + 1), second(3, count + 1);
    std::vector<double> shares(static_cast<std::size_t>(count) + 1);
    bool still = false;
    for (int k = 0; k <= count; ++k) {
      shares[k] = static_cast<double>(k) / count;
      QelMathPoint point;
      QelMathVector d1, d2, d3;
      curve.Eval(at(shares[k]), QelCrvEvalCommand::EvalUpToSecondDerivative, &point, &d1, &d2, &d3);
      const double speed = d1.Norm();
      if (!(speed * length > noise)) {
        still = true;
        break;
      }
      const QelMathVector unit = d1 * (1.0 / speed);
      const QelMathVector across = d2 - unit * d2.Dot(unit);
      const QelMathVector dS = unit * length;
      const QelMathVector dSS = across * (length * length / (speed * speed));
      const double p[3] = {point.GetX(), point.GetY(), point.GetZ()};
      const double q[3] = {dS.GetX(), dS.GetY(), dS.GetZ()};
      const double r[3] = {dSS.GetX(), dSS.GetY(), dSS.GetZ()};
      points.AddPoint(p);
      first.AddPoint(q);
      second.AddPoint(r);
    }
    if (still) return nullptr;
    QelTemporary<QelCurve> spline(factory.CreateSplineCurve(shares.data(), points, first, second));
    if (!spline) return nullptr;
    bool close = true;
    for (int k = 0; k < count && close; ++k) {
      const double middle = (k + 0.5) / count;
      const QelMathPoint own = curve.EvalPoint(at(middle));
      const QelMathPoint even = spline->EvalPoint(QelCrvParam(middle, spline->GetLimits()));
      close = (own - even).Norm() <= within;
    }
    if (!close) continue;
    return BuildNurbsBoundary(factory, configuration, *spline, spline->GetLimits(), tolerance,
                              fitTolerance, false);
  }
  return nullptr;
}

std::unique_ptr<QelFrFNurbsMultiForm> BuildSimilarityStrip(
    const QelMathPoint& a0, const QelMathPoint& a1, const QelMathPoint& b0, const QelMathPoint& b1,
    const QelFrFNurbsMultiForm& boundary, double nullLength) {
  const QelMathVector u = a1 - a0;
  const QelMathVector w = b1 - b0;
  if (u.Norm() < nullLength) {
    QelVyrnull();
    return nullptr;
  }
  QelMathTransformation map = QelMathTransformation::Homothety(a0, w.Norm() / u.Norm());
  const QelMathVector axis = u.Cross(w);
  if (axis.SquareNorm() > 0.0) {
    map = QelMathTransformation(u.GetAngleTo(w, axis), QelMathLine(a0, axis)) * map;
  }
  map = QelMathTransformation(b0 - a0) * map;
  auto strip = std::make_unique<QelFrFNurbsMultiForm>(boundary);
  strip->ApplyTransformation(map);
  strip->AddForms(boundary);
  strip->InvertForms();
  return strip;
}

bool PlaneOfNurbsPoles(const QelNurbsSurface& surface, const QelTolerance& rankTolerance,
                       double resolution, QelMathVector& normal) {
  const QelFrFNurbsBipar patch(nullptr, &surface, nullptr, &QelGetDefaultTolerance());
  QelMathSetOfPoints poles;
  const int count = patch.GetNumberOfCPsU() * patch.GetNumberOfCPsV();
  for (int k = 0; k < count; ++k) poles.AddPoint(patch.GetControlPoints()[k]);
  QelMathPoint origin;
  QelMathVector first, second, third;
  int dimension = 0;
  poles.GetAffineSpace(rankTolerance, origin, first, second, third, dimension);
  if (dimension != 2) return false;
  const QelMathVector unit = Normalised(Normalised(first).Cross(Normalised(second)));
  for (int k = 0; k < count; ++k) {
    if (std::fabs((poles.GetPoint(k) - origin).Dot(unit)) > resolution) return false;
  }
  normal = unit;
  return true;
}

namespace {

// The largest distance between two forms on one range, at equal parameters: eight samples an arc
// of the first.
double SampledDeparture(const QelMathNurbsMultiForm& from, const QelMathNurbsMultiForm& to) {
  const QelKnotVector& knots = *from.GetKnotVector();
  double worst = 0.0;
  for (int arc = 1; arc <= knots.GetNumberOfArcs(); ++arc) {
    const double a = knots.GetKnotValue(arc), b = knots.GetKnotValue(arc + 1);
    for (int s = 0; s <= 8; ++s) {
      const double t = a + (b - a) * s / 8.0;
      worst = std::max(worst, (from.EvalPoint(t) - to.EvalPoint(t)).Norm());
    }
  }
  return worst;
}

// Whether the knots of a form carry more rounding than the noise ratio of its range: a part in
// 1e16 of the largest knot's size is a part in 1e8 of a range of 1e-3 at 1e4. Such a form is
// exactly of a lower degree, or without some of its knots, only within that rounding.
bool KnotsRoundPastTheNoise(const QelKnotVector& knots, double noiseRatio) {
  const double first = knots.GetFirstKnot(), last = knots.GetLastKnot();
  const double size = std::max(std::fabs(first), std::fabs(last));
  return DBL_EPSILON * size > noiseRatio * (last - first);
}

// No order of continuity to keep at the knots: the former simplifications.
constexpr int kNoFloor = -1;

// Sixteen units in the last place of the largest coordinate of a form's poles: the least length
// that tells two forms apart at all, since the exact steps leave their rounding there. Far from the
// origin it passes the noise length of a small model: 3.6e-12 at 1e4 out against 1e-12 at scale
// 1e-3.
double CoordinatesRounding(const QelMathNurbsMultiForm& form) {
  const QelMathPoint* poles = form.GetControlPoints();
  const int count = form.GetKnotVector()->GetNumberOfControlPoints() * form.GetNumberOfForms();
  double largest = 0.0;
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) largest = std::max(largest, std::fabs(poles[i][c]));
  }
  return 16 * DBL_EPSILON * largest;
}

// A side's multiform on its way to its simplest form, and the lengths that it may depart within:
// the noise length (`exact`) or the fine length (`fine`), in space or in the support's parameters.
struct SimplestForm {
  QelMathNurbsMultiForm form;
  // The side as given, carried along the change of parameter that evens the form's weights: the
  // departures of the steps bounded against it are at equal parameters.
  QelMathNurbsMultiForm given{};
  double exact = 0.0;
  double fine = 0.0;
  // The length within which the form C2 at the knots departs from the side: the fine length, and
  // for a p-curve no more than what the support stretches to the fine length in space.
  double smoothing = 0.0;
  // The turn (radians) within which a knot of position only is a joint that the form C2 at the
  // knots spans; negative, no such knot is.
  double jointTurn = -1.0;
  int kept = 3;          // the degree that it does not go below when its knots round
  bool rounded = false;  // its knots round past the noise of its range
  bool bounded = false;  // departures are bounds, not samples
  bool changed = false;
  bool changesByPoles = false;  // knots lowered count as a change, not only knots removed

  // The distance between two forms at equal parameters: a bound within 1/64 of it, or the
  // largest of eight samples an arc of `from`.
  double Departure(const QelMathNurbsMultiForm& from, const QelMathNurbsMultiForm& to) const {
    return bounded ? QelDepartureBound(from, to, exact / 64) : SampledDeparture(from, to);
  }

  // The lowest degree, not below `least`, that holds the form within `length` of `against`, or,
  // when `against` is null, each degree within `length` of the one above it. With a `floor`, a
  // degree is taken only with every knot inside the range at that order of continuity at least.
  void LowerTheDegree(const QelMathNurbsMultiForm* against, double length, int least,
                      int floor = kNoFloor) {
    while (form.GetDegree() > least) {
      QelMathNurbsMultiForm lower = form;
      lower.DecreaseDegree(1);
      const QelMathNurbsMultiForm& from = against != nullptr ? *against : form;
      if (!(Departure(from, lower) <= length)) break;
      if (!ReachTheFloor(lower, from, length, floor)) break;
      form = lower;
      changed = true;
    }
  }

  // A degree lowered keeps the multiplicities of the knots, or 1 (`QelKnotVector::SetDegree`), so
  // a simple knot loses an order of continuity at each degree: a cubic C2 at its knots comes down
  // as a quadratic C1 there, and back up as a cubic with double knots. The knots of `lower` below
  // the floor are taken up to it within what is left of `length` (a simple knot at a degree no
  // higher than the floor goes), and `lower` is refused when one stays below it or the whole
  // departs past `length` from `from`: the form is then read one degree higher, where it keeps the
  // continuity it was given.
  bool ReachTheFloor(QelMathNurbsMultiForm& lower, const QelMathNurbsMultiForm& from, double length,
                     int floor) const {
    if (floor == kNoFloor || ContinuityAtItsKnots(lower) >= floor) return true;
    const double left = length - Departure(from, lower);
    if (!(left > 0.0)) return false;  // a tolerance of 0 or less would let the knots go unbounded
    QelKnotReduction reduction;
    reduction.tolerance = left;
    reduction.continuity = floor;
    QelReduceKnots(lower, reduction);
    return ContinuityAtItsKnots(lower) >= floor && Departure(from, lower) <= length;
  }

  // Drops the weights of a rational form whose weights all but agree, when its polynomial form
  // lies within the fine length of `against`, the form itself or the side that it was made from:
  // a polynomial form reparametrised rationally and evened again keeps weights apart by the
  // rounding of its knots. Answers whether the weights went.
  bool DropEvenWeights(const QelMathNurbsMultiForm& against) {
    if (!form.IsRational()) return false;
    QelMathNurbsMultiForm polynomial = form;
    polynomial.RemoveWeights();
    if (!(Departure(against, polynomial) <= fine)) return false;
    form = polynomial;
    changed = true;
    return true;
  }

  // Removes the knots that the form does not need, within `length` of the form as it stands. A
  // knot may only lose some of its multiplicity, which leaves the arcs as they were: the form has
  // changed once it has fewer poles (`changesByPoles`); before it only fewer arcs counted, and a
  // side whose knots were all lowered so was read as given.
  void RemoveNeedlessKnots(double length) {
    const int arcs = form.GetKnotVector()->GetNumberOfArcs();
    const int poles = form.GetKnotVector()->GetNumberOfControlPoints();
    QelKnotReduction reduction;
    reduction.tolerance = length;
    QelReduceKnots(form, reduction);
    const bool fewer = changesByPoles ? form.GetKnotVector()->GetNumberOfControlPoints() < poles
                                      : form.GetKnotVector()->GetNumberOfArcs() < arcs;
    changed = changed || fewer;
  }
};

// Each step within its own length of the form that the step before left, the departures sampled,
// so that those of the degree, the weights and the knots add up: up to a few fine lengths from the
// side.
void SimplifyStepByStep(SimplestForm& side) {
  side.LowerTheDegree(nullptr, side.exact, 1);
  if (side.rounded) side.LowerTheDegree(nullptr, side.fine, side.kept);
  side.changed = QelEvenTheWeights(side.form) || side.changed;
  const bool dropped = side.DropEvenWeights(side.form);
  side.RemoveNeedlessKnots(dropped || side.rounded ? side.fine : side.exact);
}

// Every step bounded against the side as given, carried along the change of parameter that evens
// the form's weights, so that the whole departs from the side within one length: the fine length
// where the weights are dropped or the knots round, else the noise length. The degree and the
// weights take what holds the side within it; the knots go within what those steps left, and stay
// when the bound of the result, which the removal of knots of a rational form only samples,
// passes it.
void SimplifyWithinOneLength(SimplestForm& side, int floor = kNoFloor) {
  side.given = side.form;
  QelMathNurbsMultiForm& given = side.given;
  side.LowerTheDegree(&given, side.exact, 1, floor);
  if (side.rounded) side.LowerTheDegree(&given, side.fine, side.kept, floor);
  const double rho = QelWeightsEveningRatio(side.form);
  if (rho != 1.0) {
    QelReparametriseRationally(side.form, rho);
    QelReparametriseRationally(given, rho);
    side.changed = true;
  }
  const bool dropped = side.DropEvenWeights(given);
  // A rational form comes down only as far as its weights let it, and a polynomial one
  // reparametrised rationally not at all: once they go, its degree is lowered again, bounded
  // against the side as given like the rest.
  if (dropped && floor != kNoFloor) side.LowerTheDegree(&given, side.fine, 1, floor);
  const double length = dropped || side.rounded ? side.fine : side.exact;
  const double left = length - side.Departure(given, side.form);
  if (!(left > 0.0)) return;  // a tolerance of 0 or less would let the knots go without bound
  const QelMathNurbsMultiForm before = side.form;
  const bool changed = side.changed;
  side.RemoveNeedlessKnots(left);
  if (side.Departure(given, side.form) <= length) return;
  side.form = before;
  side.changed = changed;
}

// The same within one length, keeping the order of continuity that the side has at its knots
// inside its range: the degree comes down only where its knots can reach that order again (the
// removal of knots only ever raises it), and comes down again once the weights are dropped.
void SimplifyKeepingTheContinuity(SimplestForm& side) {
  SimplifyWithinOneLength(side, ContinuityAtItsKnots(side.form));
}

constexpr int kC2FormAttempts = 3;

// A form below C2 at some of its knots (a quadratic of several arcs, a cubic with a double knot)
// taken by its quintic that is C2 at them (`MakeC2AtItsKnots`), within what the other steps left
// of the fine length, and kept when the bound of its departure from the side as given holds the
// fine length: so the one length holds in all. `reading` tells whether a form below C2 is left. A
// form that it does not take (above degree 5, or with a knot of position only) is read as it is,
// as before. For a p-curve the fine length in the support's parameters may stand for more than
// the fine length in space (a part in 1e6 of a side 1e3 long is the fill's whole tolerance on a
// scale of 1): the quintic then departs within the latter, carried by the support's stretch.
void MakeC2AtTheKnots(SimplestForm& side, SideReading& reading) {
  if (!TakesAFormC2AtItsKnots(side.form, side.jointTurn)) return;
  reading.fine = side.smoothing;
  const double spent = side.Departure(side.given, side.form);
  const double length = std::min(side.fine - spent, side.smoothing);
  reading.belowC2 = true;
  reading.departure = spent;
  if (!(length > 0.0)) return;
  // The quintic measures itself on samples: a bound past the length, which they missed, asks for
  // a quintic within half of it.
  for (int attempt = 0; attempt < kC2FormAttempts; ++attempt) {
    QelMathNurbsMultiForm smooth = side.form;
    const C2FormOutcome outcome =
        MakeC2AtItsKnots(smooth, std::ldexp(length, -attempt), side.jointTurn);
    reading.departure = spent + outcome.departure;
    if (!outcome.made) return;
    if (!(side.Departure(side.form, smooth) <= length)) continue;
    const double departure = side.Departure(side.given, smooth);
    reading.departure = departure;
    if (!(departure <= side.fine)) continue;
    side.form = smooth;
    side.changed = true;
    reading.belowC2 = false;
    reading.madeC2 = true;
    return;
  }
}

// A side joined of pieces drawn on their own has knots of position only where they meet, though
// it turns there by no more than the angle resolution (`turn`): the pieces run at other speeds,
// and a piece may end a rounding away from the next one's tangent. Such a side is no corner: each
// piece between those knots is carried onto a span of its own length so that the speeds agree at
// the joints (`NormalReparametrisationForC1`, exact, the range kept). A p-curve is so evened in
// the support's parameters, where a tangent joint becomes C1 and so does its image. Where the
// side's knots reach the patch (`spanned`), the form C2 at the knots then spans each joint within
// the fine length, as it spans a knot of first order.
void EvenTheSpeedsAtTheJoints(SimplestForm& side, double turn, bool spanned) {
  QelMathNurbsMultiForm& form = side.form;
  const QelKnotVector& knots = *form.GetKnotVector();
  bool joined = false;
  for (int rank = 2; rank < knots.GetNumberOfKnots(); ++rank) {
    joined = joined || knots.GetKnotMultiplicity(rank) == knots.GetDegree();
  }
  if (!joined || !TakesAFormC2AtItsKnots(form, turn)) return;
  if (spanned) side.jointTurn = turn;
  const double start = knots.GetFirstKnot(), end = knots.GetLastKnot();
  QelMathNurbsMultiForm even = form;
  even.NormalReparametrisationForC1(0);
  even.ChangeParametricSpace(start, end);
  form = even;
  side.changed = true;
}

// The most that the support stretches a length of its parameters along a p-curve's form: the
// norm of its two partials together, which bounds that of any combination of them, at eight
// samples an arc, and a quarter more for what lies between them.
double StretchAlong(const QelSurface& support, const QelMathNurbsMultiForm& form) {
  const QelKnotVector& knots = *form.GetKnotVector();
  double most = 0.0;
  for (int arc = 1; arc <= knots.GetNumberOfArcs(); ++arc) {
    const double a = knots.GetKnotValue(arc), b = knots.GetKnotValue(arc + 1);
    for (int s = 0; s <= 8; ++s) {
      const QelMathPoint uv = form.EvalPoint(a + (b - a) * s / 8.0);
      QelMathVector du, dv;
      support.EvalFirstDeriv(support.CreateParam(uv.GetX(), uv.GetY()), du, dv);
      most = std::max(most, std::sqrt(du.SquareNorm() + dv.SquareNorm()));
    }
  }
  return 1.25 * most;
}

}  // namespace

QelTemporary<QelCurve> CreateInSimplestForm(const QelGeoFactory& factory,
                                            QelSoftwareConfiguration* configuration,
                                            const QelCurve& side, const QelCrvLimits& limits,
                                            SideReading* reading) {
  const auto* nurbs = dynamic_cast<const QelNurbsCurve*>(&side);
  const auto* pnurbs = dynamic_cast<const QelPNurbs*>(&side);
  if (nurbs == nullptr && pnurbs == nullptr) return QelTemporary<QelCurve>();
  SimplestForm simplest{QelMathNurbsMultiForm(configuration, &side, &limits)};
  QelMathNurbsMultiForm& form = simplest.form;
  // Lengths in space, or, in the parameters of a support, those ratios of the extent of the poles.
  const QelTolerance& tolerance = *factory.GetTolerance();
  double unit = tolerance.GetScale();
  if (pnurbs != nullptr) {
    const QelMathPoint* poles = form.GetControlPoints();
    const int count = form.GetKnotVector()->GetNumberOfControlPoints();
    unit = 0.0;
    for (int i = 1; i < count; ++i) unit = std::max(unit, (poles[i] - poles[0]).Norm());
  }
  // The degree first, down to the lowest that holds the curve within the noise length, since a
  // rational change of parameter followed by a raise of the degree is undone by no change of
  // parameter at the raised degree; then the weights are evened, and dropped within the fine
  // length; then the knots go, within the noise length, or within the fine length when the
  // weights were dropped, since the knots then carry the rounding of two changes of parameter
  // (a part in 1e8 of a range of 1e-3 at 1e4). Knots that carry such rounding from the range
  // alone hold a raised degree only within the fine length: the degree then comes down within
  // that length too, to the least of 3 and its own and no lower, since below it the knots left
  // would come back up as multiple ones, and the knots go within it. The degree comes back up
  // to the least of 3 and its own. From `Fill_SimplestFormWithinOneLength` the length of the
  // weights or of the rounding is the whole's, and so is the noise length elsewhere: each step is
  // bounded against the side as given, and the knots take what the others left.
  const short level = GetVyrLevel(configuration);
  simplest.kept = std::min(3, form.GetDegree());
  simplest.exact = tolerance.GetNoiseRatio() * unit;
  if (level >= QelVyrVersionLevel_Fill_SidesExactWithinTheirCoordinatesRounding) {
    // Below it a side's exact steps took their own rounding for a departure: a rational cubic
    // raised to degree 4, 1e-3 across and 1e4 out at scale 1e-3, stayed at degree 4.
    simplest.exact = std::max(simplest.exact, CoordinatesRounding(form));
  }
  simplest.fine = tolerance.GetFineRatio() * unit;
  simplest.changesByPoles = level >= QelVyrVersionLevel_Fill_SidesWithKnotsLoweredReadLowered;
  simplest.rounded = level >= QelVyrVersionLevel_Fill_SidesLoweredWithinTheirKnotsRounding &&
                     KnotsRoundPastTheNoise(*form.GetKnotVector(), tolerance.GetNoiseRatio());
  const bool knotsReachThePatch =
      pnurbs == nullptr || dynamic_cast<const QelPlane*>(pnurbs->GetSupport()) != nullptr;
  if (level >= QelVyrVersionLevel_Fill_SideJointsOfPositionOnlySpanned) {
    EvenTheSpeedsAtTheJoints(simplest, tolerance.GetAngleResolution(), knotsReachThePatch);
  }
  if (level >= QelVyrVersionLevel_Fill_SimplestFormKeepsTheSidesContinuity) {
    simplest.bounded = true;
    SimplifyKeepingTheContinuity(simplest);
  } else if (level >= QelVyrVersionLevel_Fill_SimplestFormWithinOneLength) {
    simplest.bounded = true;
    SimplifyWithinOneLength(simplest);
  } else {
    SimplifyStepByStep(simplest);
  }
  if (form.GetDegree() < simplest.kept) form.IncreaseDegree(simplest.kept - form.GetDegree());
  // A p-curve on a support other than a plane reaches the patch as its image in space fitted C2
  // (`BuildNurbsBoundary`): its knots do not, and it is read as it is. On a plane its image is
  // exact, knots and all.
  if (level >= QelVyrVersionLevel_Fill_SidesReadC2AtTheirKnots && simplest.bounded &&
      knotsReachThePatch) {
    simplest.smoothing = simplest.fine;
    if (pnurbs != nullptr && TakesAFormC2AtItsKnots(form, simplest.jointTurn)) {
      const double stretch = StretchAlong(*pnurbs->GetSupport(), form);
      if (stretch > 0.0) {
        simplest.smoothing = std::min(simplest.fine, tolerance.GetFineLength() / stretch);
      }
    }
    SideReading c2;
    MakeC2AtTheKnots(simplest, c2);
    if (reading != nullptr) *reading = c2;
  }
  if (!simplest.changed) return QelTemporary<QelCurve>();
  const QelKnotVector& knots = *form.GetKnotVector();
  const int count = knots.GetNumberOfControlPoints();
  if (nurbs != nullptr) {
    return QelTemporary<QelCurve>(factory.CreateNurbsCurve(
        knots, form.IsRational(),
        std::span<const QelMathPoint>(form.GetControlPoints(), static_cast<std::size_t>(count)),
        form.GetWeights()));
  }
  std::vector<double> uv;
  for (int i = 1; i <= count; ++i) {
    uv.push_back(form.GetOneControlPoint(i).GetX());
    uv.push_back(form.GetOneControlPoint(i).GetY());
  }
  return QelTemporary<QelCurve>(factory.CreatePNurbs(knots, form.IsRational(), uv.data(),
                                                     form.GetWeights(), pnurbs->GetSupport()));
}

}  // namespace galvorn
