// Sweeps on the shared curve families (uneven and nearly coincident knots, rational, degrees 2 to
// 7, reversed, periodic, at model scales 1e-3 and 1e3, 1e4 to 1e6 from the origin) across every
// front-end, with companion guides that run beside the spine near and far, rational and reversed,
// and profiles drawn either way. Measured and judged as sweep_rows.h says; on these smooth inputs
// the surfaces of a result must also meet tangentially. The columns run marched, and fitted by the
// approximation road that a settings record asks for.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "galvorn/core/overrides.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/former_rational_arcs.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curve_families.h"
#include "sweep_rows.h"

namespace galvorn {
namespace {

using test::sweeps::ArcOfCircle;
using test::sweeps::Companion;
using test::sweeps::FrontEnd;
using test::sweeps::MakeRow;
using test::sweeps::Row;
using test::sweeps::SideAt;
using test::sweeps::Tally;
using test::sweeps::TangentAt;

/// The shared rows, and rows farther out than they go.
std::vector<CurveFamily> SpineFamilies() {
  std::vector<CurveFamily> rows = CurveFamilies();
  CurveFamily& far5 = rows.emplace_back();
  far5.name = "cubic rational 1e5 from the origin";
  far5.rational = true;
  far5.origin = 1e5;
  CurveFamily& far6 = rows.emplace_back();
  far6.name = "quartic reversed 1e6 from the origin";
  far6.degree = 4;
  far6.origin = 1e6;
  far6.reversed = true;
  CurveFamily& close = rows.emplace_back();
  close.name = "quintic rational close knots scale 1e3";
  close.degree = 5;
  close.rational = true;
  close.closeKnots = true;
  close.scale = 1e3;
  CurveFamily& loop = rows.emplace_back();
  loop.name = "quartic periodic 1e5 from the origin scale 1e-3";
  loop.degree = 4;
  loop.periodic = true;
  loop.arcs = 8;
  loop.origin = 1e5;
  loop.scale = 1e-3;
  for (const CurveFamily& turned : FarTurnedCurveFamilies()) rows.push_back(turned);
  CurveFamily& joint = rows.emplace_back();
  joint.name = "cubic C1 joint";
  joint.joint = true;
  CurveFamily& jointReversed = rows.emplace_back();
  jointReversed.name = "quartic rational C1 joint reversed scale 1e3";
  jointReversed.degree = 4;
  jointReversed.rational = true;
  jointReversed.joint = true;
  jointReversed.reversed = true;
  jointReversed.scale = 1e3;
  CurveFamily& jointFar = rows.emplace_back();
  jointFar.name = "quintic C1 joint 1e5 turned scale 1e-3";
  jointFar.degree = 5;
  jointFar.joint = true;
  jointFar.origin = 1e5;
  jointFar.turn = 1.4;
  jointFar.scale = 1e-3;
  CurveFamily& seam = rows.emplace_back();
  seam.name = "cubic rational periodic seam inside a span";
  seam.rational = true;
  seam.periodic = true;
  seam.arcs = 7;
  seam.seam = 0.37;
  CurveFamily& seamFar = rows.emplace_back();
  seamFar.name = "quartic periodic seam inside a span 1e5 turned";
  seamFar.degree = 4;
  seamFar.periodic = true;
  seamFar.arcs = 8;
  seamFar.seam = 0.61;
  seamFar.origin = 1e5;
  seamFar.turn = 2.2;
  return rows;
}

/// A bulging rational quadratic from `from` to `to`, its middle pole `bulge` off the chord along
/// `out`.
QelNurbsCurve* Bow(const QelGeoFactory& factory, const QelMathPoint& from, const QelMathPoint& to,
                   const QelMathVector& out, double bulge) {
  const QelMathPoint middle(QelMathVector(from) * 0.5 + QelMathVector(to) * 0.5 + out * bulge);
  const std::vector<QelMathPoint> poles = {from, middle, to};
  const double weights[3] = {1, 0.8, 1};
  return factory.CreateNurbsCurve(QelKnotVector::CreateClamped(2, std::vector<double>{0.4, 2.9}, 1),
                                  true, poles, weights);
}

/// How a profile is drawn: one curve, one curve used twice in a row (each time over half its
/// range), or two curves meeting at a corner.
enum class Drawn { kOnce, kTwice, kCornered };

/// A bow from `from` to `to` as `drawn` says.
QelChainRef BowChain(const QelGeoFactory& factory, QelSoftwareConfiguration* config,
                     const QelMathPoint& from, const QelMathPoint& to, const QelMathVector& out,
                     double bulge, Drawn drawn) {
  if (drawn == Drawn::kCornered) {
    const QelMathPoint corner(QelMathVector(from) * 0.45 + QelMathVector(to) * 0.55 +
                              out * (1.2 * bulge));
    const double length = (to - from).Norm();
    const QelMathVector side = out.Cross(to - from).Normalized() * (0.1 * length);
    return QelMakeForwardChain(
        {Bow(factory, from, corner, side, 1), Bow(factory, corner, to, side, -1)}, config);
  }
  QelNurbsCurve* bow = Bow(factory, from, to, out, bulge);
  if (drawn == Drawn::kOnce) return QelMakeForwardChain({bow}, config);
  QelChainRef chain = QelMakeForwardChain({bow, bow}, config);
  chain->SetCurveLimits(0, QelCrvLimits(0.4, 1.3));
  chain->SetCurveLimits(1, QelCrvLimits(1.3, 2.9));
  return chain;
}

/// A model of one family: its factory, spine and the measures the rows are built from.
struct Model {
  QelGeoFactory& factory;
  QelSoftwareConfiguration* config;
  const CurveFamily& family;
  QelNurbsCurve* spine;
  QelChainRef spineChain;
  double least;       // the least radius of curvature of the spine
  double tolerance;   // asked of every sweep: 1e-3 model units
  double smooth;      // the angle two surfaces of a result may meet at
  double start, end;  // the spine's parameter range
  bool split;         // whether the spine and its companions are chains of three pieces
  QelMathVector up;   // a direction the spine never runs along, for the sides of its companions

  QelChainRef Chain(QelCurve* curve, bool closed = false) const {
    QelChainRef chain = QelMakeForwardChain({curve}, config);
    if (closed) chain->SetClosed(1);
    return chain;
  }
  /// The curves that `make` gives, as one curve or cut at uneven shares of the spine's range
  /// into three; `reversed` when they run from the end of that range to its start.
  QelChainRef Pieces(const std::function<QelCurve*()>& make, bool reversed) const;
  Row Make(const std::string& what, FrontEnd frontEnd) const {
    Row row = MakeRow(family.name + ", " + what, frontEnd, tolerance);
    // A profile carried by the spine's frame alone turns, in each piece of the spine, about that
    // piece's own reference direction: the frame is continuous where the pieces meet, but not
    // its turning, and the surfaces meet there at a slight angle.
    const bool frameOnly =
        frontEnd == FrontEnd::kCurveUnspecified || frontEnd == FrontEnd::kCanonicCurveUnspecified;
    row.largestNormalJump = split && frameOnly ? -1 : smooth;
    // The checker of a circle measures its guides, not the circle between them.
    row.checkedWhole =
        frontEnd != FrontEnd::kCircleThroughGuides && frontEnd != FrontEnd::kCircleOfRadius;
    return row;
  }

  void AddPipeRows(std::vector<Row>& rows) const;
  void AddSingleProfileRows(std::vector<Row>& rows) const;
  void AddTwoGuideRows(std::vector<Row>& rows, double gap, bool reversed, Drawn drawn) const;
  void AddCircleRows(std::vector<Row>& rows, double gap) const;
  void AddClosingRows(std::vector<Row>& rows, double gap) const;
};

/// The parameter of `curve` in the plane normal to the spine at `t`, from `guess` by Newton steps.
double Facing(const QelCurve& curve, const QelCurve& spine, double t, double guess) {
  const QelMathPoint at = spine.EvalPoint(QelCrvParam(t));
  const QelMathVector tangent = TangentAt(spine, t);
  for (int step = 0; step < 30; ++step) {
    const double along = (curve.EvalPoint(QelCrvParam(guess)) - at).Dot(tangent);
    guess -= along / curve.EvalFirstDeriv(QelCrvParam(guess)).Dot(tangent);
  }
  return guess;
}

QelChainRef Model::Pieces(const std::function<QelCurve*()>& make, bool reversed) const {
  if (!split) return Chain(make(), family.periodic);
  // Each piece of a guide ends where the plane normal to the spine at the spine's cut meets it.
  std::vector<double> cuts = {start, start + (end - start) * 0.37, start + (end - start) * 0.71,
                              end};
  std::vector<QelCurve*> curves;
  for (int k = 0; k < 3; ++k) curves.push_back(make());
  const QelCurve& probe = *curves.front();
  const double low = probe.GetLimits().GetLow().GetParam();
  const double high = probe.GetLimits().GetHigh().GetParam();
  std::vector<double> ends = {reversed ? high : low, 0, 0, reversed ? low : high};
  // Round a loop Newton's steps may end a period from where they began: each end is taken back
  // to the period of its guess.
  const auto facing = [&](double t, double guess) {
    const double found = Facing(probe, *spine, t, guess);
    if (!family.periodic) return found;
    const double period = high - low;
    return found + period * std::round((guess - found) / period);
  };
  for (int k = 1; k <= 2; ++k)
    ends[k] = facing(cuts[k], reversed ? start + end - cuts[k] : cuts[k]);
  // Round a loop the seam faces the spine's too, one period on; a companion has the spine's knots
  // but not its seam.
  if (family.periodic) {
    ends.front() = facing(start, start);
    ends.back() = ends.front() + (high - low);
  }
  for (int k = 0; k < 3; ++k)
    curves[k]->SetLimits(
        QelCrvLimits(std::min(ends[k], ends[k + 1]), std::max(ends[k], ends[k + 1])));
  if (reversed) std::reverse(curves.begin(), curves.end());
  QelChainRef chain = QelMakeForwardChain(curves, config);
  if (family.periodic) chain->SetClosed(1);
  return chain;
}

/// A pipe of a steady radius, and one whose radius grows by three quarters, linearly or smoothly
/// (not round a loop, where it would break at the seam).
void Model::AddPipeRows(std::vector<Row>& rows) const {
  for (const int kind : {0, 1, 2}) {
    const bool growing = kind > 0, level = kind == 2;
    if (growing && family.periodic) continue;
    Row row = Make(!growing ? "pipe"
                   : level  ? "pipe growing smoothly"
                            : "growing pipe",
                   FrontEnd::kPipe);
    row.spine = spineChain;
    row.radiusEnd = 0.35 * least;
    row.radiusStart = growing ? 0.2 * least : row.radiusEnd;
    row.smoothLaw = level;
    const double r0 = row.radiusStart, r1 = row.radiusEnd;
    row.radius = [r0, r1, level](double w) {
      return r0 + (r1 - r0) * (level ? w * w * (3 - 2 * w) : w);
    };
    rows.push_back(row);
  }
}

/// A profile in the normal plane at the spine's start, from the spine outwards or drawn back to
/// it, swept along the spine marched, scaled, and exactly where it can be.
void Model::AddSingleProfileRows(std::vector<Row>& rows) const {
  const QelMathPoint origin = spine->EvalPoint(QelCrvParam(start));
  const double size = 0.4 * least;
  const QelMathVector out = SideAt(*spine, start, 0.7, up),
                      across = SideAt(*spine, start, 0.7 + QelPIBY2, up);
  const QelMathPoint tip(QelMathVector(origin) + out * size);
  for (const bool inwards : {false, true}) {
    Row row = Make(std::string("profile along it") + (inwards ? ", drawn to the spine" : ""),
                   FrontEnd::kCurveUnspecified);
    row.spine = spineChain;
    row.profiles = {Chain(inwards ? Bow(factory, tip, origin, across, 0.3 * size)
                                  : Bow(factory, origin, tip, across, 0.3 * size))};
    // A loop brings the profile back to its start: only an open spine grows it.
    if (inwards && !family.periodic) row.scaling = 0.3;
    row.smoothLaw = true;
    rows.push_back(row);
  }
  // A profile drawn where it meets the spine, at its end or inside its range (round a loop, on
  // the far side of the seam): the sweep runs from the spine's start through it.
  for (const double share : {1.0, 0.43}) {
    const double t = start + share * (end - start);
    const QelMathPoint on = spine->EvalPoint(QelCrvParam(t));
    const QelMathVector outThere = SideAt(*spine, t, 0.7, up),
                        acrossThere = SideAt(*spine, t, 0.7 + QelPIBY2, up);
    const QelMathPoint tipThere(QelMathVector(on) + outThere * size);
    for (const FrontEnd frontEnd :
         {FrontEnd::kCurveUnspecified, FrontEnd::kCanonicCurveUnspecified}) {
      Row row = Make(std::string("profile where it meets it, ") +
                         (share == 1 ? "at its end" : "inside its range") +
                         (frontEnd == FrontEnd::kCanonicCurveUnspecified ? ", exact" : ""),
                     frontEnd);
      row.spine = spineChain;
      row.profiles = {Chain(Bow(factory, on, tipThere, acrossThere, 0.3 * size))};
      row.positioningMode = 2;
      rows.push_back(row);
    }
  }
  Row exact = Make("profile along it, exact where it can be", FrontEnd::kCanonicCurveUnspecified);
  exact.spine = spineChain;
  exact.profiles = {Chain(Bow(factory, origin, tip, across, -0.2 * size))};
  rows.push_back(exact);
  for (const Drawn drawn : {Drawn::kTwice, Drawn::kCornered}) {
    Row row = Make(std::string("profile along it, ") +
                       (drawn == Drawn::kTwice ? "one curve twice" : "with a corner"),
                   FrontEnd::kCurveUnspecified);
    row.spine = spineChain;
    row.profiles = {BowChain(factory, config, origin, tip, across, 0.3 * size, drawn)};
    if (drawn == Drawn::kCornered) row.largestNormalJump = -1;
    rows.push_back(row);
  }
}

/// Two guides, the spine and a companion `gap` beside it, with profiles between them at both ends,
/// swept as a loft, as bi-rails in two positioning modes and as a ruled surface.
void Model::AddTwoGuideRows(std::vector<Row>& rows, double gap, bool reversed, Drawn drawn) const {
  const QelChainRef companion =
      Pieces([&] { return Companion(factory, *spine, gap, 0.4, reversed, up); }, reversed);
  const int last = companion->GetNumberOfCurves() - 1;
  const QelMathPoint besideStart =
      reversed ? companion->GetEndPoint(last) : companion->GetStartPoint(0);
  const QelMathPoint besideEnd =
      reversed ? companion->GetStartPoint(0) : companion->GetEndPoint(last);
  const QelMathPoint first = spine->EvalPoint(QelCrvParam(start));
  const QelMathPoint final = spine->EvalPoint(QelCrvParam(end));
  const QelMathVector bulgeFirst = TangentAt(*spine, start).Cross(besideStart - first).Normalized();
  const QelMathVector bulgeLast = TangentAt(*spine, end).Cross(besideEnd - final).Normalized();
  // The closing profile runs from the companion back to the spine.
  const QelChainRef opening =
      BowChain(factory, config, first, besideStart, bulgeFirst, 0.2 * gap, drawn);
  const QelChainRef closing =
      BowChain(factory, config, besideEnd, final, bulgeLast, -0.2 * gap, drawn);
  const std::string beside_ = std::string(gap < 0.01 * least ? "a close" : "a") +
                              (reversed ? " reversed" : "") + " companion" +
                              (drawn == Drawn::kTwice      ? ", profiles of one curve twice"
                               : drawn == Drawn::kCornered ? ", profiles with a corner"
                                                           : "");
  Row loft = Make("loft with " + beside_, FrontEnd::kCurveCurve);
  loft.guides = {spineChain, companion};
  loft.profiles = {opening, closing};
  if (drawn == Drawn::kCornered) loft.largestNormalJump = -1;
  rows.push_back(loft);
  // Two positioning modes a set of rows; mode 3 lays the cornered profiles, which do not lie in
  // one plane, into the section planes, and reports how far it moved them.
  const std::vector<int> modes = drawn == Drawn::kOnce    ? std::vector<int>{1, 3}
                                 : drawn == Drawn::kTwice ? std::vector<int>{2, 5}
                                                          : std::vector<int>{3, 4};
  for (const int mode : modes) {
    Row rails =
        Make("bi-rail mode " + std::to_string(mode) + " with " + beside_, FrontEnd::kBiRail);
    rails.guides = {spineChain, companion};
    rails.profiles = {opening};
    rails.positioningMode = mode;
    if (drawn == Drawn::kCornered) rails.largestNormalJump = -1;
    rows.push_back(rails);
  }
  Row ruled = Make("ruled to " + beside_, FrontEnd::kSegment);
  ruled.guides = {spineChain, companion};
  rows.push_back(ruled);
}

/// A guide beside an open curve that closes onto it: each pole moved by `gap` times the share of
/// the range left after its Greville abscissa, along the side turned by `turn`, so that the guide
/// leaves the curve's start `gap` away and ends on its end point, at an angle.
QelNurbsCurve* ClosingCompanion(const QelGeoFactory& factory, const QelNurbsCurve& curve,
                                double gap, double turn, const QelMathVector& up) {
  const QelKnotVector& knots = *curve.GetKnotVector();
  const double low = knots.GetFirstKnot(), high = knots.GetLastKnot();
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 1; i <= curve.GetNumberOfControlPoints(); ++i) {  // ranks count from 1
    const double t = knots.ParameterAssociatedToVertexRank(i);
    const double left = std::clamp((high - t) / (high - low), 0.0, 1.0);
    poles.push_back(QelMathPoint(QelMathVector(curve.GetOneControlPoint(i)) +
                                 SideAt(curve, t, turn, up) * (gap * left)));
    weights.push_back(curve.GetOneWeight(i));
  }
  return factory.CreateNurbsCurve(knots, curve.IsRational(), poles, weights.data());
}

/// A guide that closes onto the spine's end, swept with the spine as a bi-rail and a loft from a
/// profile at the start, and as a ruled surface: the sections shrink to the point where they meet.
void Model::AddClosingRows(std::vector<Row>& rows, double gap) const {
  const QelChainRef closing =
      Pieces([&] { return ClosingCompanion(factory, *spine, gap, 0.4, up); }, false);
  const QelMathPoint first = spine->EvalPoint(QelCrvParam(start));
  const QelMathPoint beside = closing->GetStartPoint(0);
  const QelMathVector bulge = TangentAt(*spine, start).Cross(beside - first).Normalized();
  const QelChainRef opening =
      BowChain(factory, config, first, beside, bulge, 0.2 * gap, Drawn::kOnce);
  // Where the borders meet, the one's points lie within the tolerance of the other's, whose
  // normals there turn about the point: the measure of where two borders meet has no sense.
  const auto open = [](Row& row) { row.largestNormalJump = -1; };
  Row rails = Make("bi-rail with a guide closing onto the spine", FrontEnd::kBiRail);
  open(rails);
  rails.guides = {spineChain, closing};
  rails.profiles = {opening};
  rows.push_back(rails);
  Row loft = Make("loft with a guide closing onto the spine", FrontEnd::kCurveCurve);
  loft.guides = {spineChain, closing};
  loft.profiles = {opening};
  open(loft);
  rows.push_back(loft);
  Row ruled = Make("ruled to a guide closing onto the spine", FrontEnd::kSegment);
  open(ruled);
  // The segment's section of null length where the guides meet is an error of its evaluation.
  ruled.refusal = "GeoOpInSegmentSweepNullLength_ERR_3037";
  ruled.guides = {spineChain, closing};
  rows.push_back(ruled);
}

/// A circle through the spine and two companions a quarter turn apart, and circles of a steady
/// and a growing radius through the spine and one companion.
void Model::AddCircleRows(std::vector<Row>& rows, double gap) const {
  const QelChainRef one =
      Pieces([&] { return Companion(factory, *spine, gap, 0.2, false, up); }, false);
  const QelChainRef two =
      Pieces([&] { return Companion(factory, *spine, gap, 0.2 + QelPIBY2, false, up); }, false);
  // Five guides on an ellipse of half axes gap and 0.6 gap about the spine, over a third of it.
  Row conic = Make("conic through five", FrontEnd::kConicThroughGuides);
  conic.spine = spineChain;
  for (int k = 0; k < 5; ++k) {
    const double angle = 0.45 * k, a = gap, b = 0.6 * gap;
    const double reach = a * b / std::hypot(b * std::cos(angle), a * std::sin(angle));
    conic.guides.push_back(
        Pieces([&] { return Companion(factory, *spine, reach, angle, false, up); }, false));
  }
  conic.checkedWhole = false;
  rows.push_back(conic);
  Row three = Make("circle through three", FrontEnd::kCircleThroughGuides);
  three.guides = {spineChain, one, two};
  rows.push_back(three);
  for (const int kind : {0, 1, 2}) {
    const bool growing = kind > 0;
    if (growing && family.periodic) continue;
    Row row = Make(!growing    ? "circle of a radius"
                   : kind == 1 ? "circle of a growing radius"
                               : "circle of a radius growing smoothly",
                   FrontEnd::kCircleOfRadius);
    row.guides = {spineChain, one};
    row.radiusStart = 0.8 * gap;
    row.radiusEnd = growing ? 1.1 * gap : 0.8 * gap;
    row.smoothLaw = kind == 2;
    rows.push_back(row);
  }
}

/// The model of a family in its factory, asked `tolerance` times the family's scale.
Model MakeModel(QelGeoFactory& factory, QelSoftwareConfiguration* config, const CurveFamily& family,
                double tolerance, bool split) {
  QelNurbsCurve* spine = MakeFamilyCurve(&factory, family);
  const QelCrvLimits limits = spine->GetLimits();
  Model model{factory,
              config,
              family,
              spine,
              QelChainRef(),
              test::sweeps::LeastCurvatureRadius(*QelMakeForwardChain({spine}, config)),
              tolerance * family.scale,
              factory.GetTolerance()->GetAngleResolution(),
              limits.GetLow().GetParam(),
              limits.GetHigh().GetParam(),
              split,
              FamilyUp(family)};
  model.spineChain = model.Pieces([&] { return MakeFamilyCurve(&factory, family); }, false);
  return model;
}

/// The rows of one family.
std::vector<Row> FamilyRows(const Model& model) {
  std::vector<Row> rows;
  model.AddPipeRows(rows);
  model.AddSingleProfileRows(rows);
  const double gap = 0.3 * std::min(model.least, 8.0 * model.family.scale);
  model.AddCircleRows(rows, gap);
  // A loop has no ends for the profiles of two guides; and the coarser tolerance is asked of the
  // sweeps of one guide and of the canonic sections only.
  if (model.family.periodic || model.tolerance > 1e-3 * model.family.scale) return rows;
  model.AddTwoGuideRows(rows, gap, false, Drawn::kOnce);
  model.AddTwoGuideRows(rows, gap, true, Drawn::kTwice);
  model.AddTwoGuideRows(rows, 20 * model.tolerance, false, Drawn::kCornered);
  model.AddClosingRows(rows, gap);
  return rows;
}

/// Sweeps about a spine that is an arc of a circle of the family's size and place (a whole circle
/// of three arcs for a periodic family): a profile in its normal plane, marched and exact, whose
/// result is the profile's revolution about the circle's axis, and a pipe, which is a torus.
std::vector<Row> ArcRows(const QelGeoFactory& factory, QelSoftwareConfiguration* config,
                         const CurveFamily& family, double tolerance) {
  const double s = family.scale, radius = 12 * s;
  const QelMathPoint centre = FamilyOrigin(family);
  const QelMathVector e1 = QelMathVector(1, 0.3, -0.2).Normalized();
  const QelMathVector e2 = QelMathVector(0.2, 0.1, 1).Cross(e1).Normalized();
  std::vector<QelCurve*> arcs;
  if (family.periodic) {
    const double cuts[] = {0, 2.1, 4.3, 2 * QelPI};
    for (int k = 0; k < 3; ++k)
      arcs.push_back(ArcOfCircle(factory, centre, e1, e2, radius, cuts[k], cuts[k + 1], 0.7 * k,
                                 0.7 * k + 0.5 + 0.3 * k, false));
  } else {
    arcs.push_back(
        ArcOfCircle(factory, centre, e1, e2, radius, -0.4, 2.2, 1.3, 4.6, family.reversed));
  }
  QelChainRef spine = QelMakeForwardChain(arcs, config);
  if (family.periodic) spine->SetClosed(1);
  const QelMathPoint start = spine->GetStartPoint(0);
  const QelMathVector outwards = (start - centre).Normalized(), axis = e1.Cross(e2);
  // The profile lies in the plane of the axis through the spine's start, on the outer side.
  const QelMathPoint tip(QelMathVector(start) + (outwards * 0.8 + axis * 0.6) * (0.3 * radius));
  const QelMathVector bulge = (axis * 0.8 - outwards * 0.6) * (0.06 * radius);
  std::vector<Row> rows;
  for (const FrontEnd frontEnd :
       {FrontEnd::kCurveUnspecified, FrontEnd::kCanonicCurveUnspecified}) {
    Row row = MakeRow(family.name + ", profile about an arc" +
                          (frontEnd == FrontEnd::kCanonicCurveUnspecified ? ", exact" : ""),
                      frontEnd, tolerance);
    row.spine = spine;
    row.profiles = {
        QelMakeForwardChain({Bow(factory, start, tip, bulge.Normalized(), bulge.Norm())}, config)};
    row.axisPoint = centre;
    row.axisDirection = axis;
    // Its checker measures the spine and the profile, not the revolution between them.
    row.checkedWhole = false;
    row.largestNormalJump = factory.GetTolerance()->GetAngleResolution();
    rows.push_back(row);
  }
  Row pipe = MakeRow(family.name + ", pipe about an arc", FrontEnd::kPipe, tolerance);
  pipe.spine = spine;
  pipe.radiusStart = pipe.radiusEnd = 0.4 * radius;
  pipe.radius = [r = pipe.radiusEnd](double) { return r; };
  pipe.largestNormalJump = factory.GetTolerance()->GetAngleResolution();
  rows.push_back(pipe);
  return rows;
}

/// A column of the table: whether the spine and its companions are cut in three, the tolerance
/// asked, in model units, the number of slices that share out its rows, and the behaviour level
/// the sweeps run at (0 for the newest).
struct Column {
  const char* name;
  bool split;
  double tolerance;
  int slices;
  short level = 0;
  /// The engine's road: 0 marches, 1 and 2 fit the shape's control points in its two modes.
  int approximation = 0;
};

/// One slice of a column: its rows k with k % slices == slice. Each is a test of its own, so that
/// the slices of the long columns run side by side.
struct ColumnSlice {
  Column column;
  int slice;
};

void PrintTo(const ColumnSlice& slice, std::ostream* stream) {
  *stream << slice.column.name << ", slice " << slice.slice + 1 << " of " << slice.column.slices;
}

/// The marching keeps no finer than just under half the resolution of 1e-3 model units.
constexpr double kMarchingFloor = 0.49999999e-3;

std::vector<ColumnSlice> ColumnSlices() {
  std::vector<ColumnSlice> slices;
  for (const Column& column :
       {Column{"whole", false, 1e-3, 4}, Column{"in_three_pieces", true, 1e-3, 8},
        Column{"coarser_tolerance", false, 1e-2, 2},
        Column{"at_the_floor", false, kMarchingFloor, 4},
        Column{"finer_than_the_floor", false, 1e-4, 2},
        Column{"finer_than_the_floor_former_level", false, 1e-4, 4,
               QelVyrVersionLevel_Sweep_ResultToleranceBelowFloorRefused - 1},
        Column{"approximated", false, 1e-3, 4, 0, 1},
        Column{"approximated_second_mode", false, 1e-3, 4, 0, 2},
        Column{"approximated_at_the_floor", false, kMarchingFloor, 4, 0, 1},
        Column{"approximated_finer_than_the_floor", false, 1e-4, 4, 0, 1},
        Column{"approximated_former_level", false, 1e-3, 4,
               QelVyrVersionLevel_Sweep_ApproximationOfWeightedSections - 1, 1}}) {
    for (int slice = 0; slice < column.slices; ++slice) slices.push_back({column, slice});
  }
  return slices;
}

/// Whether a sweep's error is the refusal of a result tolerance.
bool RefusesTheTolerance(const test::sweeps::Outcome& outcome) {
  return outcome.refused && outcome.error.find("InvalidInputValue") != std::string::npos &&
         outcome.error.find("ResultTolerance") != std::string::npos;
}

/// Judges a row asked finer than the marching keeps. The newest level refuses it with 0x20008
/// "ResultTolerance" where it marches, and keeps the tolerance where its result is exact. Before
/// it the sweep marched to the floor and answered success, as it answers when asked the floor
/// itself: the same result, which the measure shows to its last bit. The loft refused such a
/// tolerance at an earlier level already.
void JudgeFinerThanTheFloor(QelGeoFactory& factory, QelSoftwareConfiguration* config,
                            const Row& row, const test::sweeps::Outcome& outcome, short level,
                            double scale, Tally& tally) {
  if (level == 0 && !outcome.refused)
    return test::sweeps::Judge(row, outcome, scale, factory.GetResolution(0), tally);
  ++tally.rows;
  if (outcome.refused) {
    ++tally.refused;
    const bool expected =
        RefusesTheTolerance(outcome) && (level == 0 || row.frontEnd == FrontEnd::kCurveCurve);
    if (!expected) ++tally.failed;
    EXPECT_TRUE(expected) << outcome.error;
    return;
  }
  Row atTheFloor = row;
  atTheFloor.tolerance = kMarchingFloor * scale;
  const test::sweeps::Outcome floor = test::sweeps::RunRow(factory, config, atTheFloor);
  EXPECT_EQ(outcome.measured, floor.measured);
  if (outcome.measured != floor.measured) ++tally.failed;
  if (outcome.measured <= row.tolerance) ++tally.kept;
  tally.worstKept = std::max(tally.worstKept, outcome.measured / row.tolerance);
}

/// Judges a row that the approximation road fits rather than marches: a success as a marched one.
/// The road refuses with its own GeoOpIntSweepInvalidError_ERR_3500 surfaces it cannot bring within
/// the tolerance: below the marching's floor, which the fit does not keep, any row it cannot fit
/// so finely (a loft refuses those by its own rule), and before the level that follows their
/// weights, circles and conics, whose sections change their weights along the sweep where the
/// surfaces kept the first section's.
void JudgeApproximated(const Row& row, const test::sweeps::Outcome& outcome, short level,
                       double resolution, double scale, Tally& tally) {
  if (!outcome.refused) return test::sweeps::Judge(row, outcome, scale, resolution, tally);
  ++tally.rows;
  ++tally.refused;
  const bool finer = row.tolerance < kMarchingFloor * scale;
  const bool weighted = level != 0 &&
                        level < QelVyrVersionLevel_Sweep_ApproximationOfWeightedSections &&
                        (row.frontEnd == FrontEnd::kCircleOfRadius ||
                         row.frontEnd == FrontEnd::kCircleThroughGuides ||
                         row.frontEnd == FrontEnd::kConicThroughGuides);
  const bool byTheFit =
      outcome.error.find("GeoOpIntSweepInvalidError_ERR_3500") != std::string::npos;
  const bool expected =
      (byTheFit && (weighted || finer)) ||
      (finer && row.frontEnd == FrontEnd::kCurveCurve && RefusesTheTolerance(outcome));
  if (!expected) ++tally.failed;
  EXPECT_TRUE(expected) << outcome.error;
}

class SweepCurveFamiliesTest : public testing::TestWithParam<ColumnSlice> {};

TEST_P(SweepCurveFamiliesTest, EverySweepKeepsItsToleranceAndTangencyOrReportsWhatItMisses) {
  const auto [name, split, tolerance, slices, level, approximation] = GetParam().column;
  const int slice = GetParam().slice;
  if (approximation != 0) CreateFrFOpeZAP()->sweepEngineNumber = approximation;
  QelScopeExit dropRecord([] { DeleteCurrentFrFOpeZAP(); });
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(level ? level : GetKqfVyrLevel());
  // A former level runs with the rational arcs of its build, as a record of it replays. Evaluated
  // about their first poles, the guides of the rational periodic family 1e5 out move by some 4e-12
  // of their size, and its conic through five is refused at the level before the floor's refusal
  // (its five points allow no arc), which the sweep marched before.
  const QelFormerRationalArcs formerArcs(level ? level : GetKqfVyrLevel());
  const bool finer = tolerance < kMarchingFloor && approximation == 0;
  std::map<FrontEnd, Tally> tallies;
  const auto begin = std::chrono::steady_clock::now();
  int index = 0;
  for (const CurveFamily& family : SpineFamilies()) {
    QelGeoFactory* factory = MakeFamilyFactory(family);
    {
      const Model model = MakeModel(*factory, config, family, tolerance, split);
      std::vector<Row> rows = FamilyRows(model);
      if (!split) {
        for (Row& row : ArcRows(*factory, config, family, tolerance * family.scale))
          rows.push_back(std::move(row));
      }
      for (Row row : rows) {
        if (index++ % slices != slice) continue;
        if (split) row.what += ", in three pieces";
        if (tolerance != 1e-3) row.what += ", tolerance " + std::to_string(tolerance);
        if (approximation != 0) row.sectionDensity = 4;
        // Before the level that keeps a knot at the spine's joint in the fit of a pipe's pole
        // trajectories, the fit stopped short of its tolerance beside the joint (the poles 1.07
        // to 2.3 times the bound off, the surface within it), and the road refused what its poles
        // did not keep. From it these pipes are judged as any other row.
        if (approximation != 0 && family.joint && row.frontEnd == FrontEnd::kPipe && level != 0 &&
            level < QelVyrVersionLevel_Sweep_ApproximationKnotsAtSpineJoints)
          row.refusal = "GeoOpIntSweepInvalidError_ERR_3500";
        SCOPED_TRACE(row.what);
        const test::sweeps::Outcome outcome = test::sweeps::RunRow(*factory, config, row);
        // A row that names the error its input is refused with passes by that error only, and is
        // judged as any other where it answers or is refused otherwise.
        if (outcome.refused && !row.refusal.empty() &&
            outcome.error.find(row.refusal) != std::string::npos) {
          test::sweeps::Judge(row, outcome, family.scale, factory->GetResolution(0),
                              tallies[row.frontEnd]);
          continue;
        }
        row.refusal.clear();
        if (approximation != 0) {
          JudgeApproximated(row, outcome, level, factory->GetResolution(0), family.scale,
                            tallies[row.frontEnd]);
        } else if (finer) {
          JudgeFinerThanTheFloor(*factory, config, row, outcome, level, family.scale,
                                 tallies[row.frontEnd]);
        } else {
          test::sweeps::Judge(row, outcome, family.scale, factory->GetResolution(0),
                              tallies[row.frontEnd]);
        }
      }
    }
    QelCloseVyrContainer(factory);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  test::sweeps::PrintTallies(tallies);
  std::printf("%.1f s\n", seconds);
}

// Circles and conics through guides round the closed spines, at tolerances coarser than the
// columns ask, whole and in three pieces: the marching takes longer steps and asks the coupling
// for stations half a loop from the last, where the plane of the spine also cuts each guide on
// the far side, next to the solution before. Before the level that walks the branch there, the
// conic through five on the periodic cubic took such a section at 2e-3: its surface flew 2.9
// units off between two stations, which the checker told as 3.43 tolerances.
TEST(SweepCurveFamiliesLoopsTest, SectionsThroughGuidesRoundALoopKeepACoarserTolerance) {
  std::map<FrontEnd, Tally> tallies;
  for (const CurveFamily& family : SpineFamilies()) {
    if (!family.periodic) continue;
    QelGeoFactory* factory = MakeFamilyFactory(family);
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    for (const double tolerance : {2e-3, 3e-3, 5e-3}) {
      for (const bool split : {false, true}) {
        const Model model = MakeModel(*factory, config, family, tolerance, split);
        std::vector<Row> rows;
        const double gap = 0.3 * std::min(model.least, 8.0 * family.scale);
        model.AddCircleRows(rows, gap);
        for (Row row : rows) {
          row.what +=
              ", tolerance " + std::to_string(tolerance) + (split ? ", in three pieces" : "");
          SCOPED_TRACE(row.what);
          const test::sweeps::Outcome outcome = test::sweeps::RunRow(*factory, config, row);
          test::sweeps::Judge(row, outcome, family.scale, factory->GetResolution(0),
                              tallies[row.frontEnd]);
        }
      }
    }
    QelCloseVyrContainer(factory);
  }
  test::sweeps::PrintTallies(tallies);
}

INSTANTIATE_TEST_SUITE_P(Columns, SweepCurveFamiliesTest, testing::ValuesIn(ColumnSlices()),
                         [](const testing::TestParamInfo<ColumnSlice>& slice) {
                           return std::string(slice.param.column.name) + "_" +
                                  std::to_string(slice.param.slice + 1) + "_of_" +
                                  std::to_string(slice.param.column.slices);
                         });

}  // namespace
}  // namespace galvorn
