// Circles about a path offset from a centre curve round a loop, across a reference plane leaning
// off the loop's plane. The loop is a periodic cubic on uneven knots cut into three curves, closed
// or open (then run either way); one of its knots is of multiplicity one (the loop
// curvature-continuous there), two (only tangent-continuous: its curvature jumps) or three (a
// corner), and lies at the seam, where two curves meet, or inside a curve with the seam inside a
// span. The rows run rational, reversed, far out in a turned frame and at model scales 1e-3 and
// 1e3. Every success is measured from its geometry: densely against the exact circles of every
// curve, each border across the spine against its own curve's circles (a curve ending on a knot
// takes the arc on its left), and the borders that meet against each other.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/operator/canonic_profile_sweep.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "public/sections/offset_tube.h"
#include "sweep_rows.h"

namespace galvorn {
namespace {

using test::OffsetTube;

/// Where the knot of the row's multiplicity lies on the chain round the loop.
enum class KnotPlace {
  kSeam,        // at the seam
  kInnerJoint,  // where the first curve meets the second, the seam inside a span
  kInsideSpan,  // inside the first curve, the seam inside the span after it
};

/// A centre curve round a loop: the knot's multiplicity and place, whether the chain is closed
/// (else it runs once round, its ends on each other but open), and the frame of the loop.
struct ClosedRow {
  std::string what;
  int multiplicity = 1;  // of one knot of the loop: 1 curvature-continuous, 2 tangent, 3 a corner
  KnotPlace place = KnotPlace::kSeam;
  bool rational = false;
  bool reversed = false;  // the poles and knots run backwards
  double out = 0;         // distance from the origin, in a turned frame when not 0
  double scale = 1;       // of the model, and of the loop in it
  double lean = 0.5;      // of the reference normal off the normal of the loop's plane, in radians
  bool closed = true;
  bool backwards = false;  // the chain runs the loop the other way, each curve reversed in it
};

std::vector<ClosedRow> ClosedRows() {
  std::vector<ClosedRow> rows;
  const auto add = [&](std::string what, int multiplicity, KnotPlace place) -> ClosedRow& {
    ClosedRow& made = rows.emplace_back();
    made.what = std::move(what);
    made.multiplicity = multiplicity;
    made.place = place;
    return made;
  };
  add("smooth seam at a knot", 1, KnotPlace::kSeam);
  add("smooth seam inside a span", 1, KnotPlace::kInsideSpan);
  add("tangent seam", 2, KnotPlace::kSeam);
  // Leant little, the seam's circles part by 0.65, 1.6 and 3.3 tolerances.
  add("tangent seam leant 0.002", 2, KnotPlace::kSeam).lean = 0.002;
  add("tangent seam leant 0.005", 2, KnotPlace::kSeam).lean = 0.005;
  add("tangent seam leant 0.01", 2, KnotPlace::kSeam).lean = 0.01;
  add("corner seam", 3, KnotPlace::kSeam);
  add("tangent joint leant 0.01, seam inside a span", 2, KnotPlace::kInnerJoint).lean = 0.01;
  // An open chain ends where it starts, on the knot: its ends need not meet, and the circle at
  // each is its own curve's.
  const auto open = [&](std::string what, int multiplicity, KnotPlace place) -> ClosedRow& {
    ClosedRow& made = add(std::move(what), multiplicity, place);
    made.closed = false;
    return made;
  };
  open("tangent knot leant 0.01 at the ends of an open chain", 2, KnotPlace::kSeam).lean = 0.01;
  open("tangent knot at the ends of an open chain", 2, KnotPlace::kSeam);
  open("corner knot at the ends of an open chain", 3, KnotPlace::kSeam);
  open("tangent joint leant 0.01 inside an open chain", 2, KnotPlace::kInnerJoint).lean = 0.01;
  ClosedRow* row =
      &open("tangent knot at the ends of an open chain run backwards", 2, KnotPlace::kSeam);
  row->backwards = true;
  row = &open("rational reversed tangent knot at the ends of an open chain", 2, KnotPlace::kSeam);
  row->rational = row->reversed = true;
  row = &open("rational corner knot at the ends of an open chain 1e5 out, turned", 3,
              KnotPlace::kSeam);
  row->rational = true;
  row->out = 1e5;
  row = &open("rational reversed corner knot at the ends of an open chain backwards", 3,
              KnotPlace::kSeam);
  row->rational = row->reversed = row->backwards = true;
  row =
      &open("tangent knot at the ends of an open chain backwards, scale 1e3", 2, KnotPlace::kSeam);
  row->backwards = true;
  row->scale = 1e3;
  row = &add("rational reversed smooth seam inside a span", 1, KnotPlace::kInsideSpan);
  row->rational = row->reversed = true;
  row = &add("rational reversed tangent seam leant 0.01", 2, KnotPlace::kSeam);
  row->rational = row->reversed = true;
  row->lean = 0.01;
  add("smooth seam 1e5 out, turned", 1, KnotPlace::kSeam).out = 1e5;
  row = &add("rational tangent seam 1e5 out, turned, leant 0.01", 2, KnotPlace::kSeam);
  row->rational = true;
  row->out = 1e5;
  row->lean = 0.01;
  row = &add("rational smooth seam inside a span, scale 1e-3", 1, KnotPlace::kInsideSpan);
  row->rational = true;
  row->scale = 1e-3;
  row = &add("reversed tangent seam, scale 1e3", 2, KnotPlace::kSeam);
  row->reversed = true;
  row->scale = 1e3;
  return rows;
}

void PrintTo(const ClosedRow& row, std::ostream* out) { *out << row.what; }

/// The frame a row's loop is drawn in, its origin, and the reference plane's normal, which leans
/// off the normal of the loop's plane (that of e1 and e3) towards e1.
struct LoopFrame {
  QelMathPoint origin{0, 0, 0};
  QelMathVector e1{1, 0, 0}, e2{0, 1, 0}, e3{0, 0, 1};
  double lean = 0.5;
  QelMathVector Normal() const { return e2 * std::cos(lean) + e1 * std::sin(lean); }
};

LoopFrame FrameOf(const ClosedRow& row) {
  LoopFrame frame;
  frame.lean = row.lean;
  if (row.out == 0) return frame;
  frame.origin = QelMathPoint(0.6 * row.out, -0.64 * row.out, 0.48 * row.out);
  frame.e1 = QelMathVector(1, 2, 2) / 3;
  frame.e2 = QelMathVector(-2, -1, 2) / 3;
  frame.e3 = frame.e1.Cross(frame.e2);
  return frame;
}

/// The knots of the loop's period [0, 1], and the one of the row's multiplicity.
constexpr double kKnots[] = {0, 0.11, 0.27, 0.40, 0.55, 0.68, 0.86, 1};
constexpr int kRowKnot = 3;

/// The loop of a row: a periodic cubic whose poles lie round a waved ellipse, 10 by 7 model units,
/// at the Greville abscissae of its knots, and where its knot of the row's multiplicity lies.
QelNurbsCurve* MakeLoop(const QelGeoFactory& factory, const ClosedRow& row, double& knotAt) {
  const LoopFrame frame = FrameOf(row);
  std::vector<double> flat;  // one period of the flat knots
  for (int k = 0; k < 7; ++k)
    for (int m = 0; m < (k == kRowKnot ? row.multiplicity : 1); ++m) flat.push_back(kKnots[k]);
  const int count = static_cast<int>(flat.size());
  const auto knot = [&](int j) {  // the flat knots run on by one period each round
    const int round = j >= 0 ? j / count : -((count - 1 - j) / count);
    return flat[j - round * count] + round;
  };
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 0; i < count; ++i) {
    const double a = 2 * QelPI * (knot(i - 1) + knot(i) + knot(i + 1)) / 3;
    const double x = 10 * std::cos(a) + 0.8 * std::sin(3 * a);
    const double z = 7 * std::sin(a) + 0.5 * std::cos(2 * a);
    poles.push_back(frame.origin + (frame.e1 * x + frame.e3 * z) * row.scale);
    weights.push_back(row.rational ? 1 + 0.3 * std::sin(1.9 * i + 0.4) : 1);
  }
  std::vector<double> knots(std::begin(kKnots), std::end(kKnots));
  std::vector<int> multiplicities(knots.size(), 1);
  multiplicities[kRowKnot] = row.multiplicity;
  knotAt = kKnots[kRowKnot];
  if (row.reversed) {
    for (double& k : knots) k = 1 - k;
    std::reverse(knots.begin(), knots.end());
    std::reverse(multiplicities.begin(), multiplicities.end());
    std::reverse(poles.begin(), poles.end());
    std::reverse(weights.begin(), weights.end());
    knotAt = 1 - knotAt;
  }
  return factory.CreateNurbsCurve(
      QelKnotVector(3, 1, static_cast<int>(knots.size()), knots.data(), multiplicities.data()),
      row.rational, poles, weights.data());
}

/// The loop cut into three curves round one period from the seam, each a copy within its limits,
/// in the order of the chain (the last first where it runs backwards). The cuts and the seam lie
/// inside knot spans but where the row puts its knot.
std::vector<QelCurve*> LoopPieces(const QelGeoFactory& factory, const ClosedRow& row) {
  double knotAt = 0;
  std::vector<QelNurbsCurve*> loops = {MakeLoop(factory, row, knotAt)};
  for (int k = 1; k < 3; ++k) loops.push_back(MakeLoop(factory, row, knotAt));
  const double seam = row.place == KnotPlace::kSeam         ? knotAt
                      : row.place == KnotPlace::kInnerJoint ? knotAt - 0.31
                                                            : knotAt + 0.07;
  // Cut at the knot itself, not within rounding of it.
  const double joint = row.place == KnotPlace::kInnerJoint ? knotAt : seam + 0.31;
  const double cuts[] = {seam, joint, seam + 0.67, seam + 1};
  std::vector<QelCurve*> pieces;
  for (int k = 0; k < 3; ++k) {
    loops[k]->SetLimits(QelCrvLimits(cuts[k], cuts[k + 1]));
    pieces.push_back(loops[k]);
  }
  if (row.backwards) std::reverse(pieces.begin(), pieces.end());
  return pieces;
}

constexpr double kRadius = 1.5, kOffset = 3, kPhi = 0.4;

/// The exact circles about the pieces; `wrapped`, with the first piece once more after the last,
/// so that the seam counts as a joint where the circles may part.
OffsetTube CirclesAbout(const std::vector<QelCurve*>& pieces, const ClosedRow& row, bool wrapped) {
  std::vector<OffsetTube::Piece> tube;
  for (const QelCurve* piece : pieces) {
    const QelCrvLimits limits = piece->GetLimits();
    tube.push_back({piece, limits.GetLow().GetParam(), limits.GetHigh().GetParam(), row.backwards});
  }
  if (wrapped) tube.push_back(tube.front());
  return OffsetTube(std::move(tube), FrameOf(row).Normal(), kRadius * row.scale,
                    kOffset * row.scale, kPhi);
}

/// One sweep round the loop at a level: its refusal's message and cause, empty on success.
struct ClosedSweep {
  explicit ClosedSweep(QelGeoFactory* owner) : factory(owner) {}
  ~ClosedSweep() {
    sweep.reset();
    planar.reset();
    for (QelLaw* law : laws) factory->Remove(law);
  }
  QelGeoFactory* factory;
  std::unique_ptr<QelFrFRefElement> planar;
  std::unique_ptr<QelCanonicProfileSweep> sweep;
  std::vector<QelLaw*> laws;
  std::string refusal;
};

void RunClosedSweep(QelGeoFactory* factory, const std::vector<QelCurve*>& pieces, QelPlane* plane,
                    const ClosedRow& row, int level, ClosedSweep& run) {
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(level);
  QelChainRef centre = QelMakeForwardChain(pieces, config);
  if (row.backwards) {
    const int count = static_cast<int>(pieces.size());
    std::vector<QelCrvLimits> limits;
    for (const QelCurve* piece : pieces) limits.push_back(piece->GetLimits());
    const std::vector<int> orientations(count, -1), sides(count, 1);
    centre = QelChainRef::Adopt(QelInternalCreateCompositeCurve(count, pieces.data(), limits.data(),
                                                                orientations.data(), sides.data()));
    centre->SetSoftwareConfiguration(config);
  }
  if (row.closed) centre->SetClosed(1);
  run.planar.reset(CreateGeomRefElement(factory, config, plane));
  run.sweep.reset(
      CreateCanonicProfileSweep(factory, centre.Get(), 2, nullptr, 0, QelSkillAdvanced));
  const auto law = [&](double value) {
    run.laws.push_back(factory->CreateConstantLaw(0, 1, value));
    return run.laws.back();
  };
  QelLaw* phi = law(kPhi);
  run.sweep->SetSoftwareConfiguration(config);
  run.sweep->SetCenterCurve(centre.Get());
  run.sweep->SetFirstValueLaw(law(kRadius * row.scale));
  run.sweep->SetSecondValueLaw(law(kOffset * row.scale));
  run.sweep->SetSideLaws(&phi, 1);
  run.sweep->SetReferenceElement(run.planar.get());
  run.sweep->SetResultTolerance(1e-3 * row.scale);
  try {
    run.sweep->Run();
  } catch (const QelError& error) {
    run.refusal = error.GetMsgId();
    if (error.GetNbParameters() > 0) run.refusal += std::string(" ") + error.GetParameter(1);
  }
}

/// The points of the border of `surface` at an end of its range along u (the spine).
std::vector<QelMathPoint> BorderPoints(const QelSurface& surface, bool start, int count) {
  double u0, v0, u1, v1;
  surface.GetLimits().GetExtremities(u0, v0, u1, v1);
  std::vector<QelMathPoint> points;
  for (int i = 0; i <= count; ++i)
    points.push_back(surface.EvalPoint(QelSurParam(start ? u0 : u1, v0 + (v1 - v0) * i / count)));
  return points;
}

/// The distance from a point to a border given by its points, as a polyline: dense enough that
/// its chords stay within a thousandth of the tolerance of the border.
double ToBorder(const QelMathPoint& point, const std::vector<QelMathPoint>& border) {
  double least = INFINITY;
  for (std::size_t i = 0; i + 1 < border.size(); ++i) {
    const QelMathVector chord = border[i + 1] - border[i], off = point - border[i];
    const double along = std::clamp(off.Dot(chord) / chord.Dot(chord), 0.0, 1.0);
    least = std::min(least, (off - chord * along).Norm());
  }
  return least;
}

/// What the borders across the spine show, one surface a curve: each one's distance from its own
/// curve's exact circles, and how far apart the borders that meet lie (the last surface's and the
/// first's only where the chain closes): of two neighbours, the ends that lie nearest, whichever
/// way each surface runs along the chain.
struct BorderMeasure {
  double offTheirs = 0, apart = 0;
};

BorderMeasure MeasureBorders(const std::vector<QelCurve*>& pieces, const ClosedRow& row,
                             const std::vector<QelSurface*>& surfaces) {
  BorderMeasure measure;
  const int count = static_cast<int>(pieces.size());
  for (int k = 0; k < count; ++k) {
    const OffsetTube own = CirclesAbout({pieces[k]}, row, false);
    for (const bool start : {true, false})
      for (const QelMathPoint& point : BorderPoints(*surfaces[k], start, 200))
        measure.offTheirs = std::max(measure.offTheirs, own.Distance(point));
    if (!row.closed && k + 1 == count) continue;
    double apart = INFINITY;
    for (const bool start : {true, false}) {
      const std::vector<QelMathPoint> end = BorderPoints(*surfaces[k], start, 200);
      for (const bool nextStart : {true, false}) {
        const std::vector<QelMathPoint> next =
            BorderPoints(*surfaces[(k + 1) % count], nextStart, 2000);
        double most = 0;
        for (const QelMathPoint& point : end) most = std::max(most, ToBorder(point, next));
        apart = std::min(apart, most);
      }
    }
    measure.apart = std::max(measure.apart, apart);
  }
  return measure;
}

/// The points of a grid over each surface, in order: the same bits for the same geometry.
std::vector<QelMathPoint> SurfaceGrid(const std::vector<QelSurface*>& surfaces) {
  std::vector<QelMathPoint> points;
  for (const QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    for (int i = 0; i <= 40; ++i)
      for (int j = 0; j <= 4; ++j)
        points.push_back(
            surface->EvalPoint(QelSurParam(u0 + (u1 - u0) * i / 40, v0 + (v1 - v0) * j / 4)));
  }
  return points;
}

/// How far a successful run lies from what was asked: off the exact circles of every curve, the
/// borders where its curves meet off their own curves' circles, and apart.
double MeasureRun(const std::vector<QelCurve*>& pieces, const ClosedRow& row,
                  const std::vector<QelSurface*>& surfaces) {
  const double tolerance = 1e-3 * row.scale;
  const double deviation =
      test::OffsetTubeDeviation(CirclesAbout(pieces, row, false), surfaces, 0.05 * row.scale);
  const BorderMeasure borders = MeasureBorders(pieces, row, surfaces);
  std::printf("%-56s %.4g off the circles, borders %.4g off their curves' and %.4g apart\n",
              row.what.c_str(), deviation / tolerance, borders.offTheirs / tolerance,
              borders.apart / tolerance);
  return std::max({deviation, borders.offTheirs, borders.apart});
}

class ClosedOffsetCircle : public testing::TestWithParam<ClosedRow> {};

// Round a loop, the path of the offset centre kinks wherever the curvature of the centre jumps,
// and the exact circles of the two sides part there by the radius times the kink: at a tangent or
// cornered knot where the chain closes or where two of its curves meet. There the circle made at
// the end of a curve was the next side's, past the knot, and the oldest level answered success
// with that curve's surface swept at its end onto the next curve's circles, its border 1.6 to 3.7
// tolerances off its own: where the parting is small the marching never took its least step, so
// that no checker ran (where it is wide the checker refused, after 40 to 110 s). Such a sweep is
// refused, at once, with nothing left behind. An open chain that ends on such a knot has nothing
// to meet there: its end circle, once refused as parting from its own side's, is now its own
// curve's, and the sweep answers within its tolerance, its ends on their own circles, run either
// way, tangent or cornered. Where the circles do not part, round a smooth seam, at a knot or
// inside a span, the sweep answers as before within its tolerance round the seam as elsewhere.
TEST_P(ClosedOffsetCircle, KeepsItsToleranceRoundTheSeamOrIsRefused) {
  const ClosedRow& row = GetParam();
  const double s = row.scale, tolerance = 1e-3 * s;
  QelGeoFactory* factory = VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(s));
  {
    const std::vector<QelCurve*> pieces = LoopPieces(*factory, row);
    const LoopFrame frame = FrameOf(row);
    QelPlane* plane =
        factory->CreatePlane(QelMathPlane(frame.origin, frame.e3.Cross(frame.Normal()), frame.e3));
    // The circles of the knot's two sides, and where the chain's curves meet: at the seam only
    // where the chain closes.
    const double sidesApart = CirclesAbout(pieces, row, true).LargestParting();
    const double parting =
        row.closed ? sidesApart : CirclesAbout(pieces, row, false).LargestParting();
    const bool parts = parting > tolerance;
    // An open chain that ends on the knot, whose sides' circles part: the circle at its end was the
    // next side's, past the knot; then compared with its own side's and refused; now its own.
    const bool endsPart = !parts && sidesApart > tolerance;
    // Where the circles part widely, the oldest level's marching takes its least step at the
    // kink and its checker, minutes long, refuses; it is run where they part by a few tolerances.
    std::vector<QelMathPoint> former;
    if (sidesApart < 20 * tolerance) {
      ClosedSweep run(factory);
      RunClosedSweep(factory, pieces, plane, row,
                     QelVyrVersionLevel_Sweep_Circle_OffsetSidesReadInside - 1, run);
      ASSERT_EQ(run.refusal, "") << "the circles part by " << parting / tolerance << " tolerances";
      const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*run.sweep);
      ASSERT_EQ(surfaces.size(), 3u);
      const double measured = MeasureRun(pieces, row, surfaces);
      if (parts || endsPart)
        EXPECT_GT(measured, tolerance);
      else
        former = SurfaceGrid(surfaces);
    }
    if (endsPart) {
      ClosedSweep run(factory);
      RunClosedSweep(factory, pieces, plane, row,
                     QelVyrVersionLevel_Sweep_Circle_OffsetEndsReadInside - 1, run);
      EXPECT_EQ(run.refusal, "GeoOpIntSweepInvalidError_ERR_3500 OffsetCirclesPartAtJoint");
    }
    const int objects = factory->GetNumberOfObjects();
    {
      // At the later of the check's two levels, compared with the one before the first: later
      // levels of the marching may move a surface that these sides leave alone.
      ClosedSweep run(factory);
      RunClosedSweep(factory, pieces, plane, row,
                     QelVyrVersionLevel_Sweep_Circle_OffsetEndsReadInside, run);
      if (parts) {
        EXPECT_EQ(run.refusal, "GeoOpIntSweepInvalidError_ERR_3500 OffsetCirclesPartAtJoint")
            << "the circles part by " << parting / tolerance << " tolerances";
        run.sweep.reset();
        EXPECT_EQ(factory->GetNumberOfObjects(), objects + 3);  // the three laws of the run
      } else {
        ASSERT_EQ(run.refusal, "");
        const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*run.sweep);
        ASSERT_EQ(surfaces.size(), 3u);
        EXPECT_LE(MeasureRun(pieces, row, surfaces), tolerance);
        // Where no curve ends on the knot the former surfaces stand bit for bit; where one ends
        // on a simple knot its end is read on its own side, which moves only the rounding of its
        // third derivative (measured 6.3e-14 of the size).
        if (!former.empty() && row.place == KnotPlace::kInsideSpan) {
          EXPECT_TRUE(SurfaceGrid(surfaces) == former);
        } else if (!former.empty() && row.multiplicity == 1) {
          const std::vector<QelMathPoint> grid = SurfaceGrid(surfaces);
          ASSERT_EQ(grid.size(), former.size());
          for (std::size_t i = 0; i < grid.size(); ++i)
            EXPECT_LT((grid[i] - former[i]).Norm(), 1e-12 * s);
        }
      }
    }
    factory->Remove(plane);
  }
  QelCloseVyrContainer(factory);
}

INSTANTIATE_TEST_SUITE_P(Rows, ClosedOffsetCircle, testing::ValuesIn(ClosedRows()),
                         [](const testing::TestParamInfo<ClosedRow>& made) {
                           std::string name = made.param.what;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace galvorn
