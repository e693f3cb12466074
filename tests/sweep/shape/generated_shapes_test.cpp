// Sweep shapes built from many generated ordinary inputs: seeded spines, rails and profiles away
// from the origin, on uneven knots. Each shape is judged by what its creator promises, measured
// from the input geometry: a carried profile keeps its place in the moving frame, a bi-rail
// section spans the two rail points of the frame's profile plane, and a cut shape answers what the
// whole one does. The program runs in every build, the sanitised one included.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/input/implicit_profile_factories.h"
#include "galvorn/sweep/input/profile_factories.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/blext_shapes.h"
#include "galvorn/sweep/shape/break_info.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "galvorn/sweep/shape/sweep_shape_base.h"
#include "galvorn/sweep/shape/untwist_shape.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "support/random.h"
#include "sweep/input/implicit_sweep_setup.h"

namespace galvorn {
namespace {

using sample_chains::Of;

constexpr int kCases = 40;
constexpr double kSweepPositions[] = {0.0, 0.13, 0.5, 0.77, 1.0};

/// The poles of a shape at w, as points.
std::vector<QelMathPoint> PolesAt(QelFrFSweepShape* shape, double w) {
  std::vector<double> xyz(3 * static_cast<std::size_t>(shape->GetNbOfPoints()));
  shape->EvalPoints(w, xyz.data());
  std::vector<QelMathPoint> points;
  for (std::size_t k = 0; k < xyz.size(); k += 3) points.emplace_back(&xyz[k]);
  return points;
}

/// A point's coordinates in an axis system.
QelMathVector InAxis(const QelMathAxis& axis, const QelMathPoint& point) {
  const QelMathVector offset = point - axis.GetOrigin();
  return {offset.Dot(axis.GetFirstDirection()), offset.Dot(axis.GetSecondDirection()),
          offset.Dot(axis.GetThirdDirection())};
}

/// The distance from a point to a curve: the nearest of dense samples, refined by halving steps
/// about it. Independent of the platform's projections.
double DistanceToCurve(const QelCurve* curve, const QelMathPoint& point) {
  const QelCrvLimits limits = curve->GetLimits();
  const double low = limits.GetLowValue();
  const double high = limits.GetHighValue();
  constexpr int kSamples = 200;
  double best = low;
  double bestDistance = curve->EvalPoint(QelCrvParam(low)).DistanceTo(point);
  for (int i = 1; i <= kSamples; ++i) {
    const double t = low + (high - low) * i / kSamples;
    const double distance = curve->EvalPoint(QelCrvParam(t)).DistanceTo(point);
    if (distance < bestDistance) bestDistance = distance, best = t;
  }
  for (double step = (high - low) / kSamples; step > 1e-14 * (high - low); step *= 0.5) {
    for (double t : {best - step, best + step}) {
      t = std::clamp(t, low, high);
      const double distance = curve->EvalPoint(QelCrvParam(t)).DistanceTo(point);
      if (distance < bestDistance) bestDistance = distance, best = t;
    }
  }
  return bestDistance;
}

/// One generated sweep: a cubic spine of five poles on knots (0, a, 1) that runs some 30 to 120
/// along a random direction with bends of up to a sixth of its length; a second rail offset across
/// its start and bent on its own; a profile in the spine's start plane, either a polyline of three
/// or four points or a cubic, whose poles are known.
struct GeneratedSweep {
  /// The profile's axis is the frame's at w = 0 or, for the bi-rail shapes, the chord's: its origin
  /// at the profile's start and its first direction towards the profile's end.
  GeneratedSweep(QelGeoFactory* factory, QelSoftwareConfiguration* config, unsigned seed,
                 bool alongChord = false)
      : random(seed), owner(factory, config) {
    const QelMathPoint start = random.Point(200);
    QelMathVector along = random.Vector();
    along = along * (1 / along.Norm());
    const double length = random.Real(30, 120);
    const double bend = length / 6;
    std::vector<QelMathPoint> spinePoles;
    for (int k = 0; k < 5; ++k) {
      QelMathPoint pole = start + along * (length * k / 4);
      if (k > 0) pole = pole + random.Vector(bend);
      spinePoles.push_back(pole);
    }
    // The offset of the second rail lies across the spine's start tangent.
    const QelMathVector startTangent = spinePoles[1] - spinePoles[0];
    QelMathVector across = random.Vector();
    across = across - startTangent * (across.Dot(startTangent) / startTangent.Dot(startTangent));
    across = across * (random.Real(8, 15) / across.Norm());
    std::vector<QelMathPoint> railPoles;
    for (int k = 0; k < 5; ++k) {
      railPoles.push_back(spinePoles[k] + across + (k > 0 ? random.Vector(2) : QelMathVector()));
    }
    // The rail runs on past the spine's end, so that every profile plane cuts it.
    const QelMathVector endTangent = spinePoles[4] - spinePoles[3];
    railPoles[4] = railPoles[4] + endTangent * (0.3 * length / endTangent.Norm());
    const double knot = random.Real(0.3, 0.7);
    const QelKnotVector knots = QelKnotVector::CreateClamped(3, std::vector<double>{0, knot, 1}, 1);
    spineCurve = factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(spinePoles));
    railCurve = factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(railPoles));
    spine = Of({spineCurve}, config);
    rail = Of({railCurve}, config);

    frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
    frame->GetAxisSystem(0.0, startAxis);
    const QelMathPoint railStart = spinePoles[0] + across;
    MakeProfile(factory, config, railStart);
    QelFrFCompositeCurve* chains[2] = {spine.Get(), rail.Get()};
    guides = CreateSetOfGuides(owner, 2, chains, 2, chains, 0, nullptr);
    QelFrFCompositeCurve* section = profile.Get();
    baseCurves = CreateSetOfBaseCurves(owner, 1, &section, 0);
    baseCurves->SetProfileAxis(0, alongChord ? &chordAxis : &startAxis);
    QelList<QelFrFCompositeCurve*> railList{spine.Get(), rail.Get()};
    coupling = CreateIntersectCoupling(owner, &railList, frame, 1);
  }
  ~GeneratedSweep() {
    Remove(coupling);
    Remove(baseCurves);
    Remove(guides);
    Remove(frame);
  }

  /// The profile runs from the spine's start to the rail's start, through points off the chord, so
  /// that the bi-rail shapes can span it too; its poles are kept for the judges.
  void MakeProfile(QelGeoFactory* factory, QelSoftwareConfiguration* config,
                   const QelMathPoint& railStart) {
    const QelMathPoint from = startAxis.GetOrigin();
    const QelMathVector chord = railStart - from;
    const QelMathVector side = startAxis.GetThirdDirection().Cross(chord);
    const QelMathVector x = chord * (1 / chord.Norm());
    const QelMathVector y = side * (1 / side.Norm());
    chordAxis = QelMathAxis(from, x, y, x.Cross(y));
    const int kind = random.Integer(0, 2);
    std::vector<QelMathPoint> points = {from};
    const int inner = kind == 2 ? 3 : kind + 1;
    for (int k = 1; k <= inner; ++k) {
      points.push_back(from + chord * (static_cast<double>(k) / (inner + 1)) +
                       side * random.Real(-0.4, 0.4));
    }
    points.push_back(railStart);
    if (kind < 2) {
      profile = sample_chains::Polyline(factory, config, points);
      for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        profilePoles.push_back(points[k]);
        profilePoles.push_back(points[k + 1]);
      }
      return;
    }
    const QelKnotVector knots =
        QelKnotVector::CreateClamped(3, std::vector<double>{0, random.Real(0.35, 0.65), 1}, 1);
    profile = Of({factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(points))},
                 config);
    profilePoles = points;
  }

  /// The length scale of the sweep, for relative bounds.
  double Size() const { return 200; }

  test::Random random;
  QelFrFObject owner;
  QelCurve* spineCurve = nullptr;
  QelCurve* railCurve = nullptr;
  QelChainRef spine;
  QelChainRef rail;
  QelChainRef profile;
  std::vector<QelMathPoint> profilePoles;
  QelMathAxis startAxis;
  QelMathAxis chordAxis;
  QelFrFMovingFrame* frame = nullptr;
  QelFrFSetOfGuides* guides = nullptr;
  QelFrFSetOfBaseCurves* baseCurves = nullptr;
  QelFrFCoupling* coupling = nullptr;
};

class GeneratedShapesTest : public GeometryTest {};

TEST_F(GeneratedShapesTest, ACarriedProfileKeepsItsPlaceInTheMovingFrameWholeOrCut) {
  for (unsigned seed = 1; seed <= kCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    GeneratedSweep sweep(factory, config, seed);
    const double bound = 1e-9 * sweep.Size();
    QelFrFSweepShape* whole = CreateCrvUnspecShape(factory, config, sweep.guides, sweep.baseCurves,
                                                   sweep.frame, nullptr, nullptr, 0, nullptr);
    QelFrFSweepShape* cut = CreateCrvUnspecMultiShape(
        factory, config, sweep.guides, sweep.baseCurves, sweep.frame, nullptr, nullptr, 0);
    ASSERT_TRUE(whole && cut);
    ASSERT_EQ(whole->GetNbOfPoints(), static_cast<int>(sweep.profilePoles.size()));
    ASSERT_EQ(cut->GetNbOfPoints(), whole->GetNbOfPoints());
    ASSERT_EQ(cut->GetNbDomains(), 1);
    cut->SetCurrentDomain(0);

    const std::vector<QelMathPoint> atStart = PolesAt(whole, 0.0);
    for (std::size_t k = 0; k < atStart.size(); ++k) {
      EXPECT_LT(atStart[k].DistanceTo(sweep.profilePoles[k]), bound) << "pole " << k;
    }
    for (double w : kSweepPositions) {
      QelMathAxis axis;
      sweep.frame->GetAxisSystem(w, axis);
      const std::vector<QelMathPoint> poles = PolesAt(whole, w);
      const std::vector<QelMathPoint> cutPoles = PolesAt(cut, w);
      for (std::size_t k = 0; k < poles.size(); ++k) {
        const QelMathVector expected = InAxis(sweep.startAxis, sweep.profilePoles[k]);
        EXPECT_LT((InAxis(axis, poles[k]) - expected).Norm(), bound) << "w " << w << " pole " << k;
        EXPECT_LT(cutPoles[k].DistanceTo(poles[k]), bound) << "w " << w << " pole " << k;
      }
    }
    Remove(cut);
    Remove(whole);
  }
}

TEST_F(GeneratedShapesTest, ABiRailSectionSpansTheRailPointsOfTheProfilePlaneWholeOrCut) {
  for (unsigned seed = 1; seed <= kCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    GeneratedSweep sweep(factory, config, seed, true);
    const double bound = 1e-6 * sweep.Size();
    const auto chord = [](const std::vector<QelMathPoint>& points) {
      return points.front().DistanceTo(points.back());
    };
    QelFrFSweepShape* whole = CreateBiRailShape(factory, config, sweep.guides, sweep.baseCurves,
                                                sweep.frame, sweep.coupling, nullptr);
    QelFrFSweepShape* cut = CreateBiRailMultiShape(factory, config, sweep.guides, sweep.baseCurves,
                                                   sweep.frame, sweep.coupling, nullptr);
    ASSERT_TRUE(whole && cut);
    ASSERT_EQ(cut->GetNbDomains(), 1);
    cut->SetCurrentDomain(0);
    for (double w : kSweepPositions) {
      QelMathAxis axis;
      sweep.frame->GetAxisSystem(w, axis);
      const std::vector<QelMathPoint> poles = PolesAt(whole, w);
      ASSERT_GE(poles.size(), 2u);
      EXPECT_LT(poles.front().DistanceTo(sweep.frame->GetSpinePoint(w)), bound) << "w " << w;
      EXPECT_LT(DistanceToCurve(sweep.railCurve, poles.back()), bound) << "w " << w;
      EXPECT_LT(std::abs(InAxis(axis, poles.back())[2]), bound) << "w " << w;
      // The section is the profile scaled onto that chord, turned about it as the frame turns.
      const QelMathVector x = (poles.back() - poles.front()) * (1 / chord(poles));
      const QelMathVector y = axis.GetThirdDirection().Cross(x);
      const QelMathAxis spanned(poles.front(), x, y * (1 / y.Norm()), x.Cross(y * (1 / y.Norm())));
      const double ratio = chord(poles) / chord(sweep.profilePoles);
      for (std::size_t k = 0; k < poles.size(); ++k) {
        const QelMathVector expected = InAxis(sweep.chordAxis, sweep.profilePoles[k]) * ratio;
        EXPECT_LT((InAxis(spanned, poles[k]) - expected).Norm(), bound) << "w " << w << " " << k;
      }
      const std::vector<QelMathPoint> cutPoles = PolesAt(cut, w);
      ASSERT_EQ(cutPoles.size(), poles.size());
      for (std::size_t k = 0; k < poles.size(); ++k) {
        EXPECT_LT(cutPoles[k].DistanceTo(poles[k]), bound) << "w " << w << " pole " << k;
      }
    }
    Remove(cut);
    Remove(whole);
  }
}

/// One generated sweep whose pole is bridged by an untwist shape, judged from the samples it was
/// given: the largest miss of the poles that the bridge keeps (the others everywhere, the replaced
/// one at the stretch's ends), and at each end the sine between the bridge's path and the sample's
/// derivative, whether it runs their way, and whether that derivative leans along the chord from
/// the first sample to the last or back against it.
struct BridgeRun {
  int range[2] = {0, 0};
  double worstKept = 0.0;  ///< a share of the sweep's size
  double sine[2] = {0.0, 0.0};
  bool runsForward[2] = {false, false};
  bool alongChord[2] = {false, false};
};

/// The samples of the replaced pole leave the wrapped shape's by a bump across the sweep; their
/// derivatives are exact, in the samples' parameter. The wrapped shape, and so the untwist shape
/// around it, works at `level`.
BridgeRun BridgeOneSweep(QelGeoFactory* factory, QelSoftwareConfiguration* config, unsigned seed,
                         QelSoftwareConfiguration* level) {
  constexpr int kSamples = 20;
  GeneratedSweep sweep(factory, config, seed);
  QelFrFSweepShape* wrapped = CreateCrvUnspecShape(factory, level, sweep.guides, sweep.baseCurves,
                                                   sweep.frame, nullptr, nullptr, 0, nullptr);
  const int count = wrapped->GetNbOfPoints();
  const int pole = sweep.random.Integer(0, count - 1);
  const QelMathVector bump = sweep.random.Vector(3);
  const double scale = wrapped->GetParameterScale();
  QelMathSetOfPointsND parameters(1, kSamples);
  QelMathSetOfPointsND values(3 * count, kSamples);
  QelMathSetOfPointsND firsts(3 * count, kSamples);
  QelMathSetOfPointsND seconds(3 * count, kSamples);
  std::vector<double> xyz(3 * static_cast<std::size_t>(count));
  std::vector<double> speed(xyz.size());
  const std::vector<double> zero(xyz.size(), 0.0);
  const auto sampleAt = [&](int i) { return static_cast<double>(i) / (kSamples - 1); };
  for (int i = 0; i < kSamples; ++i) {
    const double w = sampleAt(i);
    const double at = w * scale;
    wrapped->EvalPoints(w, xyz.data());
    EXPECT_TRUE(wrapped->EvalProfilePoints(w, speed.data()));
    for (int c = 0; c < 3; ++c) {
      xyz[3 * pole + c] += bump[c] * std::sin(std::numbers::pi * w);
      speed[3 * pole + c] += bump[c] * std::numbers::pi * std::cos(std::numbers::pi * w);
    }
    for (double& value : speed) value /= scale;
    parameters.AddPoint(&at);
    values.AddPoint(xyz.data());
    firsts.AddPoint(speed.data());
    seconds.AddPoint(zero.data());
  }
  QelFrFSweepShape* shape = CreateUntwistShape(wrapped);
  auto* untwist = dynamic_cast<QelFrFUntwistShapeCx2*>(shape);
  const int from = sweep.random.Integer(0, kSamples - 3);
  BridgeRun run;
  run.range[0] = from;
  run.range[1] = sweep.random.Integer(from + 1, kSamples - 1);
  untwist->PrepareUntwist(pole, run.range, nullptr, &parameters, &values, &firsts, &seconds);
  EXPECT_EQ(untwist->GetReplacedPole(), pole);
  EXPECT_LE(run.range[0], from);
  EXPECT_LT(run.range[0], run.range[1]);
  std::vector<double> own(xyz.size());
  for (int i = run.range[0]; i <= run.range[1]; ++i) {
    wrapped->EvalPoints(sampleAt(i), own.data());
    shape->EvalPoints(sampleAt(i), xyz.data());
    for (int c = 0; c < 3 * count; ++c) {
      if (c / 3 == pole && i != run.range[0] && i != run.range[1]) continue;  // bridged
      const double expected = c / 3 == pole ? values.GetPoint(i)[c] : own[c];
      run.worstKept = std::max(run.worstKept, std::abs(xyz[c] - expected) / sweep.Size());
    }
  }
  // The path of the bridge at each end, by a one-sided step into the stretch.
  for (int end = 0; end < 2; ++end) {
    const int i = run.range[end];
    const double h = (end == 0 ? 1 : -1) * 1e-6;
    std::vector<double> near(xyz.size());
    shape->EvalPoints(sampleAt(i), xyz.data());
    shape->EvalPoints(sampleAt(i) + h, near.data());
    const QelMathVector step(near[3 * pole] - xyz[3 * pole], near[3 * pole + 1] - xyz[3 * pole + 1],
                             near[3 * pole + 2] - xyz[3 * pole + 2]);
    const QelMathVector given(&firsts.GetPoint(i)[3 * pole]);
    run.sine[end] = step.Cross(given).Norm() / (step.Norm() * given.Norm());
    run.runsForward[end] = step.Dot(given) * h > 0;
    const QelMathVector chord = QelMathVector(&values.GetPoint(run.range[1])[3 * pole]) -
                                QelMathVector(&values.GetPoint(run.range[0])[3 * pole]);
    run.alongChord[end] = chord.Dot(given) > 0;
  }
  Remove(shape);
  Remove(wrapped);
  return run;
}

// The bridge runs the pole's way at both ends, also where the pole's path turns back so that a
// derivative leans against the chord of the stretch (seven of these 400 sweeps, 18 and 240
// among them). The former orientation took each end's way from that chord, and so ran such an end
// backwards: a cusp in the path it was meant to smooth.
TEST_F(GeneratedShapesTest, AnUntwistedPoleBridgesItsStretchAndTheOthersStayTheWrappedShapes) {
  QelSoftwareConfiguration* const former =
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_UntwistedBridgeKeepsItsOrientations - 1);
  int turningBack = 0;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    for (QelSoftwareConfiguration* level : {config, former}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " level " << GetVyrLevel(level));
      const BridgeRun run = BridgeOneSweep(factory, config, seed, level);
      EXPECT_LT(run.worstKept, 1e-9);
      for (int end = 0; end < 2; ++end) {
        EXPECT_LT(run.sine[end], 1e-4) << "end " << end;
        const bool expected = level == former ? run.alongChord[end] : true;
        EXPECT_EQ(run.runsForward[end], expected) << "end " << end;
      }
      if (level == config) turningBack += !run.alongChord[0] || !run.alongChord[1];
    }
  }
  EXPECT_GT(turningBack, 0);  // the family holds the case
}

/// Where a point lies along a segment: its distance off the segment's line, and its share of the
/// segment's length from the start.
struct OnSegment {
  OnSegment(const QelMathPoint& start, const QelMathPoint& end, const QelMathPoint& point) {
    const QelMathVector along = end - start;
    share = (point - start).Dot(along) / along.Dot(along);
    off = point.DistanceTo(start + along * share);
  }
  double share = 0;
  double off = 0;
};

/// One generated blend, extrapolation or match: two planes that meet at some angle, well away from
/// the origin, each holding a segment of length 20 to 60 as a curve on it; a bicubic support of
/// 4 x 5 poles on uneven knots whose border at minimum v faces the first plane. The couplings match
/// at equal shares of arc length.
struct GeneratedBlext {
  GeneratedBlext(QelGeoFactory* factory, QelSoftwareConfiguration* config, unsigned seed)
      : random(seed), owner(factory, config), lawFactory(factory) {
    const QelMathAxis first = random.Axis(200);
    QelMathAxis second = random.Axis(20);
    second.SetOrigin(first.GetOrigin() + (second.GetOrigin() - QelMathPoint(0, 0, 0)));
    planes[0] = factory->CreatePlane(
        QelMathPlane(first.GetOrigin(), first.GetFirstDirection(), first.GetSecondDirection()));
    planes[1] = factory->CreatePlane(
        QelMathPlane(second.GetOrigin(), second.GetFirstDirection(), second.GetSecondDirection()));
    for (int side = 0; side < 2; ++side) {
      const QelSurParamReference* on = planes[side]->GetParamReference();
      const double u = random.Real(-5, 5);
      const double v = random.Real(-5, 5);
      const double length = random.Real(20, 60);
      const double slant = random.Real(-0.5, 0.5);
      lines[side] = factory->CreatePLine(
          QelSurParam(u, v, on), QelSurParam(u + length, v + slant * length, on), planes[side]);
      guides[side] = Of({lines[side]}, config);
      ends[side][0] = lines[side]->EvalPoint(lines[side]->GetLimits().GetLow());
      ends[side][1] = lines[side]->EvalPoint(lines[side]->GetLimits().GetHigh());
    }
    MakeSupport(factory, config);
  }
  ~GeneratedBlext() {
    for (QelFrFShapeConstraint*& constraint : constraints) Remove(constraint);
    for (QelLaw* law : laws) lawFactory->Remove(law);
  }

  /// The support's border at minimum v starts near the first segment's end and runs beside it.
  void MakeSupport(QelGeoFactory* factory, QelSoftwareConfiguration* config) {
    const QelKnotVector knotsU =
        QelKnotVector::CreateClamped(3, std::vector<double>{0, random.Real(0.3, 0.7), 1}, 1);
    const QelKnotVector knotsV =
        QelKnotVector::CreateClamped(3, std::vector<double>{0, random.Real(0.2, 0.45), 1}, 1);
    QelMathGridOfPoints poles(knotsU.GetNumberOfControlPoints(), knotsV.GetNumberOfControlPoints());
    const QelMathVector along = ends[0][1] - ends[0][0];
    const QelMathVector normal(planes[0]->GetPlane().GetNormal());
    const QelMathVector across = normal.Cross(along) * (1 / along.Norm());
    for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
      for (int j = 0; j < poles.GetNumberOfColumns(); ++j) {
        const double a = static_cast<double>(i) / (poles.GetNumberOfRows() - 1);
        poles(i, j) = ends[0][0] + along * a + across * (5 + 6.0 * j) +
                      normal * (2.0 * j + random.Real(-1, 1)) + random.Vector(1);
      }
    }
    support = factory->CreateNurbsSurface(knotsU, knotsV, false, poles);
    const QelSurParamReference* on = support->GetParamReference();
    border = factory->CreatePLine(QelSurParam(0, 0, on), QelSurParam(1, 0, on), support);
    borderChain =
        Of({factory->CreatePLine(QelSurParam(0, 0, on), QelSurParam(1, 0, on), support)}, config);
  }

  QelLaw* Constant(double value) {
    laws.push_back(lawFactory->CreateConstantLaw(0, 1, value));
    return laws.back();
  }
  void SetConstraint(int side, const QelGeometry* geometry, FrFContinuityMode mode,
                     int supportOrientation, QelLaw* radius = nullptr) {
    Remove(constraints[side]);
    constraints[side] =
        CreateShapeConstraint(geometry, Constant(0), Constant(0), radius, Constant(1), Constant(0),
                              mode, 1, supportOrientation);
  }

  test::Random random;
  QelFrFObject owner;
  QelGeoFactory* lawFactory;
  QelPlane* planes[2] = {nullptr, nullptr};
  QelPLine* lines[2] = {nullptr, nullptr};
  QelChainRef guides[2];
  QelMathPoint ends[2][2];
  QelNurbsSurface* support = nullptr;
  QelPLine* border = nullptr;
  QelChainRef borderChain;
  QelFrFShapeConstraint* constraints[2] = {nullptr, nullptr};
  std::vector<QelLaw*> laws;
};

/// The poles of a blend, extrapolation or match section at t.
std::vector<QelMathPoint> SectionAt(QelFrFGeneralBlextShape* shape, double t) {
  std::vector<double> xyz(3 * static_cast<std::size_t>(shape->GetNbOfPoints()));
  shape->EvalPoints(t, xyz.data());
  std::vector<QelMathPoint> points;
  for (std::size_t k = 0; k < xyz.size(); k += 3) points.emplace_back(&xyz[k]);
  return points;
}

/// Whether a leg lies in the plane that holds its guide and normal to `square`: the guide's
/// direction for an extrapolation, the section plane's normal for a blend (θ = 0).
void ExpectInThePlaneNormalTo(const QelMathVector& leg, const QelMathVector& square,
                              const QelPlane* plane, const char* side) {
  ASSERT_GT(leg.Norm(), 0) << side;
  EXPECT_LT(std::abs(leg.Dot(square)) / (leg.Norm() * square.Norm()), 1e-9) << side;
  EXPECT_LT(std::abs(leg.Dot(plane->GetPlane().GetNormal())) / leg.Norm(), 1e-9) << side;
}

/// A unit vector along a segment.
QelMathVector Along(const QelMathPoint (&ends)[2]) {
  const QelMathVector along = ends[1] - ends[0];
  return along * (1 / along.Norm());
}

TEST_F(GeneratedShapesTest, ABlendJoinsTheGuidePointsAtEqualSharesAndLeavesEachPlaneAcrossIt) {
  const FrFContinuityMode modes[] = {FrFG0, FrFG1};
  for (unsigned seed = 1; seed <= kCases; ++seed) {
    GeneratedBlext blext(factory, config, seed);
    QelFrFCompositeCurve* chains[2] = {blext.guides[0].Get(), blext.guides[1].Get()};
    QelFrFCoupling* coupling = CreateCurvilinearCoupling(blext.owner, 1, 2, chains);
    for (FrFContinuityMode first : modes) {
      for (FrFContinuityMode second : modes) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " modes " << first << " " << second);
        blext.SetConstraint(0, blext.planes[0], first, seed % 2 ? 1 : -1);
        blext.SetConstraint(1, blext.planes[1], second, seed % 3 ? -1 : 1);
        QelFrFGeneralBlextShape* shape =
            CreateBlendShape(&blext.owner, coupling, blext.constraints, 2);
        ASSERT_EQ(shape->GetNbOfPoints(), 2 + (first == FrFG1) + (second == FrFG1));
        for (double t : kSweepPositions) {
          const std::vector<QelMathPoint> poles = SectionAt(shape, t);
          const OnSegment start(blext.ends[0][0], blext.ends[0][1], poles.front());
          const OnSegment end(blext.ends[1][0], blext.ends[1][1], poles.back());
          EXPECT_LT(start.off, 1e-9 * 200) << "t " << t;
          EXPECT_LT(end.off, 1e-9 * 200) << "t " << t;
          EXPECT_NEAR(start.share, t, 1e-9) << "t " << t;
          EXPECT_NEAR(end.share, t, 1e-9) << "t " << t;
          // The section plane holds the chord and, as far as the chord allows, the mean direction
          // of the two guides.
          const QelMathVector chord = poles.back() - poles.front();
          const QelMathVector mean = Along(blext.ends[0]) + Along(blext.ends[1]);
          const QelMathVector square = chord.Cross(mean).Cross(chord);
          if (first == FrFG1) {
            ExpectInThePlaneNormalTo(poles[1] - poles[0], square, blext.planes[0], "first");
          }
          if (second == FrFG1) {
            ExpectInThePlaneNormalTo(poles[poles.size() - 2] - poles.back(), square,
                                     blext.planes[1], "second");
          }
        }
        Remove(shape);
      }
    }
    Remove(coupling);
  }
}

TEST_F(GeneratedShapesTest, AnExtrapolationLeavesItsBorderAcrossItByTheRadiusOrTheModelScale) {
  for (unsigned seed = 1; seed <= kCases; ++seed) {
    GeneratedBlext blext(factory, config, seed);
    QelFrFCompositeCurve* chain = blext.guides[0].Get();
    QelFrFCoupling* coupling = CreateCurvilinearCoupling(blext.owner, 1, 1, &chain);
    const double radius = blext.random.Real(0.5, 8);
    for (QelLaw* law : {static_cast<QelLaw*>(nullptr), blext.Constant(radius)}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " radius law " << (law != nullptr));
      blext.SetConstraint(0, blext.planes[0], FrFG1, seed % 2 ? 1 : -1, law);
      QelFrFGeneralBlextShape* shape =
          CreateExtrapolShape(&blext.owner, coupling, blext.constraints, 1);
      ASSERT_EQ(shape->GetNbOfPoints(), 2);
      for (double t : kSweepPositions) {
        const std::vector<QelMathPoint> poles = SectionAt(shape, t);
        const OnSegment start(blext.ends[0][0], blext.ends[0][1], poles[0]);
        EXPECT_LT(start.off, 1e-9 * 200) << "t " << t;
        EXPECT_NEAR(start.share, t, 1e-9) << "t " << t;
        ExpectInThePlaneNormalTo(poles[1] - poles[0], Along(blext.ends[0]), blext.planes[0], "leg");
        EXPECT_NEAR((poles[1] - poles[0]).Norm(), law ? radius : 1.0, 1e-9) << "t " << t;
      }
      Remove(shape);
    }
    Remove(coupling);
  }
}

TEST_F(GeneratedShapesTest, AMatchRunsFromTheTargetToTheSupportBorderLeavingTheTargetPlane) {
  for (unsigned seed = 1; seed <= kCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    GeneratedBlext blext(factory, config, seed);
    QelFrFCompositeCurve* chains[2] = {blext.guides[0].Get(), blext.borderChain.Get()};
    QelFrFCoupling* coupling = CreateCurvilinearCoupling(blext.owner, 1, 2, chains);
    blext.SetConstraint(0, blext.border, FrFG1, 1);
    QelFrFGeneralBlextShape* shape = CreateMatchShape(&blext.owner, coupling, blext.constraints, 1);
    auto* match = dynamic_cast<QelFrFMatchShapeCx2*>(shape);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->GetSupportSide(), 0);
    EXPECT_EQ(match->GetSupportDegree(), 3);
    for (double t : kSweepPositions) {
      const std::vector<QelMathPoint> poles = SectionAt(shape, t);
      const OnSegment start(blext.ends[0][0], blext.ends[0][1], poles.front());
      EXPECT_LT(start.off, 1e-9 * 200) << "t " << t;
      EXPECT_NEAR(start.share, t, 1e-9) << "t " << t;
      EXPECT_LT(DistanceToCurve(blext.border, poles.back()), 1e-6 * 200) << "t " << t;
      const QelMathVector leg = poles[1] - poles[0];
      EXPECT_LT(std::abs(leg.Dot(blext.planes[0]->GetPlane().GetNormal())) / leg.Norm(), 1e-9)
          << "t " << t;
    }
    Remove(shape);
    Remove(coupling);
  }
}

/// Where the line through `start` along `along` crosses the plane through `origin` normal to
/// `normal`.
QelMathPoint CrossingOf(const QelMathPoint& start, const QelMathVector& along,
                        const QelMathPoint& origin, const QelMathVector& normal) {
  return start + along * ((origin - start).Dot(normal) / along.Dot(normal));
}

/// The centre of the circle through three points.
QelMathPoint Circumcentre(const QelMathPoint& a, const QelMathPoint& b, const QelMathPoint& c) {
  const QelMathVector ab = b - a;
  const QelMathVector ac = c - a;
  const QelMathVector n = ab.Cross(ac);
  return a + (n.Cross(ab) * ac.Dot(ac) + ac.Cross(n) * ab.Dot(ab)) * (0.5 / n.Dot(n));
}

TEST_F(GeneratedShapesTest, ACircleProfileShapeRunsThroughItsThreeGuidesWholeOrCut) {
  using implicit_setup::Sweep;
  for (unsigned seed = 1; seed <= kCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    // A straight spine 40 to 80 long; three guides about it that lean a little, at angles around
    // it at least 70 degrees apart.
    const QelMathAxis axis = random.Axis(200);
    const QelMathPoint origin = axis.GetOrigin();
    const QelMathVector spineAlong = axis.GetThirdDirection();
    const double length = random.Real(40, 80);
    std::vector<QelCurve*> lines;
    std::vector<QelMathPoint> starts;
    std::vector<QelMathVector> alongs;
    double angle = random.Real(0, 1);
    for (int g = 0; g < 3; ++g) {
      angle += random.Real(1.25, 2.0);
      const double radius = random.Real(4, 10);
      const QelMathVector out = axis.GetFirstDirection() * (radius * std::cos(angle)) +
                                axis.GetSecondDirection() * (radius * std::sin(angle));
      const QelMathPoint start = origin + out - spineAlong * 2;
      const QelMathVector lean = random.Vector(3);
      const QelMathVector along =
          spineAlong * (length + 4) + lean - spineAlong * lean.Dot(spineAlong);
      starts.push_back(start);
      alongs.push_back(along);
      lines.push_back(factory->CreateLine(start, start + along));
    }
    Sweep sweep(factory, config, lines, factory->CreateLine(origin, origin + spineAlong * length));
    QelFrFImplicitProfile* profile = CreateCircleProfile(factory, config, sweep.guides, sweep.frame,
                                                         sweep.coupling, 1, nullptr, 0);
    QelFrFSweepShape* whole =
        CreateCanonicProfileShape(factory, config, 1, sweep.guides, profile, sweep.frame,
                                  sweep.coupling, nullptr, 0, nullptr);
    QelFrFSweepShape* cut = CreateCanonicProfileMultiShape(
        factory, config, 1, sweep.guides, &profile, 1, sweep.frame, sweep.coupling, nullptr, 0);
    ASSERT_TRUE(whole && cut);
    ASSERT_EQ(whole->GetNbOfArcs(), 1);
    ASSERT_EQ(cut->GetNbDomains(), 1);
    cut->SetCurrentDomain(0);
    for (double w : kSweepPositions) {
      const QelMathPoint spinePoint = origin + spineAlong * (length * w);
      QelMathPoint onGuides[3];
      for (int g = 0; g < 3; ++g)
        onGuides[g] = CrossingOf(starts[g], alongs[g], spinePoint, spineAlong);
      const QelMathPoint centre = Circumcentre(onGuides[0], onGuides[1], onGuides[2]);
      const double radius = centre.DistanceTo(onGuides[0]);
      const QelMathVector normal = (onGuides[1] - onGuides[0]).Cross(onGuides[2] - onGuides[0]);
      for (QelFrFSweepShape* shape : {whole, cut}) {
        std::unique_ptr<QelFrFNurbsMultiForm*[]> arcs(shape->EvalArcs(w));
        std::unique_ptr<QelFrFNurbsMultiForm> arc(arcs[0]);
        ASSERT_NE(arc, nullptr);
        const QelKnotVector& knots = *arc->GetKnotVector();
        const double low = knots.GetFirstKnot();
        const double high = knots.GetLastKnot();
        double nearest[3] = {1e300, 1e300, 1e300};
        for (int k = 0; k <= 400; ++k) {
          const QelMathPoint p = arc->EvalPoint(low + k / 400.0 * (high - low));
          EXPECT_NEAR(p.DistanceTo(centre), radius, 1e-9 * 200) << "w " << w << " " << k;
          EXPECT_LT(std::abs((p - centre).Dot(normal)) / normal.Norm(), 1e-9 * 200) << "w " << w;
          for (int g = 0; g < 3; ++g) nearest[g] = std::min(nearest[g], p.DistanceTo(onGuides[g]));
        }
        // Through the three guide points: within the spacing of the samples.
        for (int g = 0; g < 3; ++g) {
          EXPECT_LT(nearest[g], 2 * std::numbers::pi * radius / 400) << "w " << w << " guide " << g;
        }
      }
    }
    Remove(cut);
    Remove(whole);
    Remove(profile);
  }
}

/// The profile's poles carried onto another chord: their coordinates in the chord's axis (first
/// direction along the chord, second normal to `normal` and the chord), scaled by the ratio of
/// the chords.
std::vector<QelMathPoint> OntoChord(const std::vector<QelMathPoint>& poles,
                                    const QelMathPoint& from, const QelMathPoint& to,
                                    const QelMathVector& normal) {
  const auto axisOf = [&](const QelMathPoint& a, const QelMathPoint& b) {
    const QelMathVector x = (b - a) * (1 / a.DistanceTo(b));
    QelMathVector y = normal.Cross(x);
    y = y * (1 / y.Norm());
    return QelMathAxis(a, x, y, x.Cross(y));
  };
  const QelMathAxis source = axisOf(poles.front(), poles.back());
  const QelMathAxis target = axisOf(from, to);
  const double ratio = from.DistanceTo(to) / poles.front().DistanceTo(poles.back());
  std::vector<QelMathPoint> carried;
  for (const QelMathPoint& pole : poles) {
    const QelMathVector local = InAxis(source, pole) * ratio;
    carried.push_back(target.EvalPoint(local[0], local[1], local[2]));
  }
  return carried;
}

TEST_F(GeneratedShapesTest, ALoftOfSimilarProfilesGivesTheSimilarSectionOnEveryChordWholeOrCut) {
  for (unsigned seed = 1; seed <= kCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    QelFrFObject owner(factory, config);
    // Two straight guides that part or close, and a cubic profile between them at each end, the
    // second the first carried onto the chord there.
    const QelMathAxis axis = random.Axis(200);
    const QelMathVector along = axis.GetThirdDirection();
    const double length = random.Real(40, 120);
    const QelMathPoint start = axis.GetOrigin();
    const QelMathPoint end = start + along * length;
    const QelMathPoint railStart = start + axis.GetFirstDirection() * random.Real(6, 12);
    const QelMathVector railAlong = along * (length + 20) +
                                    axis.GetFirstDirection() * random.Real(-4, 8) +
                                    axis.GetSecondDirection() * random.Real(-4, 4);
    const QelMathPoint railAtEnd = CrossingOf(railStart, railAlong, end, along);
    QelChainRef spine = Of({factory->CreateLine(start, end)}, config);
    QelChainRef rail = Of({factory->CreateLine(railStart, railStart + railAlong)}, config);
    std::vector<QelMathPoint> first = {start};
    for (int k = 1; k <= 2; ++k) {
      first.push_back(start + (railStart - start) * (k / 3.0) +
                      axis.GetSecondDirection() * random.Real(-3, 3));
    }
    first.push_back(railStart);
    const std::vector<QelMathPoint> last = OntoChord(first, end, railAtEnd, along);
    const QelKnotVector knots = QelKnotVector::CreateOneArc(3, 0.0, 1.0);
    QelChainRef profiles[2] = {
        Of({factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(first))}, config),
        Of({factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(last))}, config)};

    QelFrFCompositeCurve* guideChains[2] = {spine.Get(), rail.Get()};
    QelFrFSetOfGuides* guides =
        CreateSetOfGuides(owner, 2, 2, 0, guideChains, guideChains, nullptr);
    QelFrFCompositeCurve* profileChains[2] = {profiles[0].Get(), profiles[1].Get()};
    int orientations[2] = {1, 1};
    QelFrFSetOfBaseCurves* baseCurves =
        CreateSetOfBaseCurves(owner, 2, profileChains, orientations, 0, 0, nullptr, nullptr,
                              nullptr, nullptr, 0, 0, 0, 0.0, 0);
    QelFrFMovingFrame* frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
    QelList<QelFrFCompositeCurve*> list{spine.Get(), rail.Get()};
    QelFrFCoupling* coupling = CreateIntersectCoupling(owner, &list, frame, 1);
    // Each profile at its sweep parameter, every pole tagged as free, its ends on guides 1 and 2.
    std::vector<int> tags(4, 1);
    for (int k = 0; k < 2; ++k) {
      baseCurves->GetProfile(k)->SetAttachedValue(k);
      baseCurves->GetProfile(k)->SetControlPointTags(tags.data());
    }
    auto** records = new QelPGMBreakInfo*[2];
    for (int k = 0; k < 2; ++k) {
      auto* info = new QelBreakInfo(GetKqfVyrLevel());
      info->SetIsOnGuide(true);
      info->SetGuideRank(k + 1);
      records[k] = info;
    }
    baseCurves->SetVertexRecords(records, 2);

    QelFrFSweepShape* whole = CreateCrvCrvShape(factory, config, guides, baseCurves, frame,
                                                coupling, nullptr, 0, nullptr);
    QelFrFSweepShape* cut = CreateCrvCrvMultiShape(factory, config, guides, baseCurves, frame,
                                                   coupling, 0, 0, nullptr, 0, nullptr);
    ASSERT_TRUE(whole && cut);
    for (QelFrFSweepShape* shape : {whole, cut}) shape->InitiateAbstractProfile();
    ASSERT_EQ(cut->GetNbDomains(), 1);
    cut->SetCurrentDomain(0);
    for (double w : kSweepPositions) {
      const QelMathPoint onSpine = start + along * (length * w);
      const QelMathPoint onRail = CrossingOf(railStart, railAlong, onSpine, along);
      const std::vector<QelMathPoint> expected = OntoChord(first, onSpine, onRail, along);
      for (QelFrFSweepShape* shape : {whole, cut}) {
        const std::vector<QelMathPoint> poles = PolesAt(shape, w);
        ASSERT_EQ(poles.size(), expected.size());
        for (std::size_t k = 0; k < poles.size(); ++k) {
          EXPECT_LT(poles[k].DistanceTo(expected[k]), 1e-9 * 200)
              << "w " << w << " pole " << k << (shape == cut ? " cut" : "");
        }
      }
    }
    Remove(cut);
    Remove(whole);
    Remove(coupling);
    Remove(frame);
    Remove(baseCurves);
    Remove(guides);
  }
}

/// The control points of an explicit profile, three doubles each.
std::vector<double> ControlPointsOf(QelFrFProfile* profile) {
  std::vector<double> xyz(3 * static_cast<std::size_t>(profile->GetNumberOfControlPoints()));
  profile->GetControlPoints(xyz.data());
  return xyz;
}

TEST_F(GeneratedShapesTest, AProfileHoldsOneExactFormPerCurveByEveryCreator) {
  for (unsigned seed = 1; seed <= kCases; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::Random random(seed);
    // An arc of a circle, a segment and a cubic on uneven knots, end to end, far from the origin.
    const QelMathAxis axis = random.Axis(200);
    const double radius = random.Real(3, 20);
    const double sweepAngle = random.Real(0.3, 2.5);
    QelCurve* arc = factory->CreateCircle(
        radius, QelMathPlane(axis.GetOrigin(), axis.GetFirstDirection(), axis.GetSecondDirection()),
        0, sweepAngle);
    const QelMathPoint arcEnd = arc->EvalPoint(arc->GetLimits().GetHigh());
    const QelMathPoint corner = arcEnd + random.Vector(15);
    QelCurve* segment = factory->CreateLine(arcEnd, corner);
    std::vector<QelMathPoint> poles = {corner};
    for (int k = 1; k < 5; ++k) poles.push_back(poles.back() + random.Vector(8));
    const QelKnotVector knots =
        QelKnotVector::CreateClamped(3, std::vector<double>{0, random.Real(0.2, 0.8), 1}, 1);
    QelCurve* cubic = factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(poles));
    QelCurve* curves[3] = {arc, segment, cubic};
    QelChainRef chain = Of({arc, segment, cubic}, config);

    QelFrFProfile* fromChain = CreateProfile(factory, config, chain.Get(), 0.0, -1);
    QelFrFProfile* fromCurves = CreateProfile(factory, config, 3, curves, nullptr);
    ASSERT_TRUE(fromChain && fromCurves);
    for (QelFrFProfile* profile : {fromChain, fromCurves}) {
      const bool onCurves = profile == fromCurves;
      ASSERT_EQ(profile->GetNumberOfForms(), 3) << onCurves;
      for (int i = 0; i < 3; ++i) {
        const QelFrFNurbsMultiForm* form = profile->GetMultiForm(i);
        ASSERT_NE(form, nullptr);
        const QelKnotVector& formKnots = *form->GetKnotVector();
        const double low = formKnots.GetFirstKnot();
        const double high = formKnots.GetLastKnot();
        const QelCrvLimits limits = curves[i]->GetLimits();
        for (int k = 0; k <= 50; ++k) {
          const double share = k / 50.0;
          const QelMathPoint p = form->EvalPoint(low + share * (high - low));
          EXPECT_LT(DistanceToCurve(curves[i], p), 1e-9 * 200) << "form " << i << " " << onCurves;
          if (k == 0 || k == 50) {
            const double t =
                limits.GetLowValue() + share * (limits.GetHighValue() - limits.GetLowValue());
            EXPECT_LT(p.DistanceTo(curves[i]->EvalPoint(QelCrvParam(t))), 1e-9 * 200)
                << "form " << i << " end " << k;
          }
        }
      }
    }
    // The copy and a profile of the chain's own forms hold the same control points, to the bit.
    QelFrFProfile* copy = CreateProfile(fromChain);
    QelListPtrQelFrFNurbsMultiForm forms;
    for (int i = 0; i < 3; ++i) forms.Append(new QelFrFNurbsMultiForm(*fromChain->GetMultiForm(i)));
    QelFrFProfile* fromForms = CreateProfile(factory, config, chain.Get(), &forms);
    ASSERT_TRUE(copy && fromForms);
    EXPECT_EQ(ControlPointsOf(copy), ControlPointsOf(fromChain));
    EXPECT_EQ(ControlPointsOf(fromForms), ControlPointsOf(fromChain));
    for (QelFrFProfile* profile : {fromChain, fromCurves, copy, fromForms}) Remove(profile);
  }
}

}  // namespace
}  // namespace galvorn
