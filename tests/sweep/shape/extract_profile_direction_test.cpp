#include "galvorn/sweep/shape/extract_profile_direction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "support/chains.h"
#include "support/evaluation_probe.h"
#include "support/geometry_fixture.h"
#include "support/sweep_doubles.h"

namespace galvorn {

/// Reaches the interpolation of the angles between the vertices whose directions are known.
struct ProfileDirectionAccess {
  /// The angles at the vertices of `chain` read in `orientation`, interpolated from `values` at
  /// the vertices `known` marks (the others' values are not read), between `guides` guides.
  static std::vector<double> Interpolate(QelGeoFactory* factory, QelFrFCompositeCurve* chain,
                                         int orientation, bool closed, int guides,
                                         std::vector<int> known, std::vector<double> values,
                                         bool newer) {
    QelFrFExtractProfileDirection extraction(factory);
    extraction.SetVyrLevel(GetKqfVyrLevel());
    extraction._Ccv = chain;
    extraction._NbCrv = chain->GetNumberOfCurves();
    extraction._Orientation = orientation;
    extraction._Closed = closed ? 1 : 0;
    extraction._NbGuide = guides;
    extraction._KnownNorms = known.data();
    std::vector<double> angles(known.size(), -9);
    extraction.InterpolateAngles(angles.data(), values.data(), newer);
    extraction._KnownNorms = nullptr;
    extraction._Ccv = nullptr;
    return angles;
  }
};

namespace {

/// A spine given by its point and derivatives at the profile.
class SpineFrame : public sweep_doubles::NullFrame {
 public:
  SpineFrame(const QelFrFObject& model, QelMathPoint p, QelMathVector t, QelMathVector s)
      : NullFrame(model), _P(p), _T(t), _S(s) {}
  bool GetPointAndNormalDerivatives(double, QelMathPoint* point, QelMathVector*,
                                    QelMathVector* first, QelMathVector*, QelMathVector* second,
                                    QelMathVector*) override {
    if (point) *point = _P;
    if (first) *first = _T;
    if (second) *second = _S;
    return true;
  }

 private:
  QelMathPoint _P;
  QelMathVector _T;
  QelMathVector _S;
};

/// The three outputs of one run, freed at the end.
struct Directions {
  std::vector<QelMathVector> directions;
  std::vector<double> norms;
  std::vector<int> known;
};

class ExtractProfileDirectionTest : public GeometryTest {
 protected:
  QelFrFSetOfBaseCurves* Set(QelFrFCompositeCurve* chain, int orientation) {
    QelFrFCompositeCurve* chains[] = {chain};
    int orientations[] = {orientation};
    QelFrFSetOfBaseCurves* set = CreateSetOfBaseCurves(
        owner, 1, chains, orientations, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0.0, 0);
    _Sets.push_back(set);
    return set;
  }

  Directions Run(QelFrFSetOfBaseCurves* set, QelMathVector* plane, QelFrFMovingFrame& frame) {
    QelFrFExtractProfileDirection extraction(factory);
    extraction.SetVyrLevel(GetKqfVyrLevel());
    extraction.SetData(0, plane, set, nullptr, &frame, nullptr, nullptr, nullptr);
    extraction.Run();
    QelMathVector** directions = nullptr;
    double* norms = nullptr;
    int* known = nullptr;
    extraction.GetData(directions, norms, known);
    Directions out;
    for (int j = 0; j <= extraction.GetNbCurves(); ++j) {
      out.directions.push_back(directions[j] ? *directions[j] : QelMathVector());
      out.norms.push_back(norms[j]);
      out.known.push_back(known[j]);
    }
    extraction.Clean(directions, norms, known);
    EXPECT_EQ(directions, nullptr);
    return out;
  }

  ~ExtractProfileDirectionTest() override {
    for (QelFrFSetOfBaseCurves* set : _Sets) Remove(set);
  }

  QelFrFObject owner{factory, config};

 private:
  std::vector<QelFrFSetOfBaseCurves*> _Sets;
};

TEST_F(ExtractProfileDirectionTest, PlaneModeTakesTheVectorAndTheSpineSpeed) {
  // A straight spine along y at speed 2; the profile in the plane y = 0.
  SpineFrame straight(owner, {0, 0, 0}, {0, 2, 0}, {0, 0, 0});
  QelChainRef chain = sample_chains::Polyline(factory, config, {{12, 0, 0}, {10, 0, 3}, {8, 0, 0}});
  QelFrFSetOfBaseCurves* set = Set(chain.Get(), 1);
  const double s60 = std::sqrt(3.0) / 2.0;
  for (QelMathVector w : {QelMathVector(s60, 0.5, 0), QelMathVector(-s60, -0.5, 0)}) {
    const Directions out = Run(set, &w, straight);
    ASSERT_EQ(out.norms.size(), 3u);
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(out.norms[j], 4.0, 1e-9) << j;  // at 60 degrees: twice the spine speed
      EXPECT_NEAR((out.directions[j] - QelMathVector(s60, 0.5, 0)).Norm(), 0.0, 1e-12) << j;
      EXPECT_EQ(out.known[j], 1);
    }
  }

  // A spine curved about the z axis with radius 10: the norm grows with the distance from it.
  SpineFrame curved(owner, {10, 0, 0}, {0, 10, 0}, {-10, 0, 0});
  QelMathVector along(0, 1, 0);
  const Directions out = Run(set, &along, curved);
  const double expected[] = {12, 10, 8};
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(out.norms[j], expected[j], 1e-9) << j;

  QelFrFExtractProfileDirection extraction(factory);
  extraction.SetData(0, &along, set, nullptr, &curved, nullptr, nullptr, nullptr);
  extraction.Run();
  QelMathLine line;
  QelMathVector tangent;
  double speed = 0;
  double radius = 0;
  EXPECT_EQ(extraction.GetSpineData(line, tangent, speed, radius), 1);
  EXPECT_NEAR(radius, 10.0, 1e-12);
  EXPECT_NEAR(line.GetOrigin().DistanceTo(QelMathPoint(0, 0, 0)), 0.0, 1e-12);
  QelMathVector** directions = nullptr;
  double* norms = nullptr;
  int* known = nullptr;
  extraction.GetData(directions, norms, known);
  extraction.Clean(directions, norms, known);

  // A plane vector across the spine gives no speed.
  QelMathVector across(1, 0, 0);
  try {
    Run(set, &across, straight);
    ADD_FAILURE() << "no error";
  } catch (const QelGeoOpInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpInLoftInvalidTangency_ERR_3003");
  }
}

// Configured by a level alone, the extraction evaluates its profile at that level, as the sweep
// that sets it does.
TEST_F(ExtractProfileDirectionTest, EvaluatesItsProfileAtItsLevel) {
  test::HeldEvaluations last;
  std::vector<test::HeldEvaluations> every;
  QelCurve* probe = factory->CreateForeignCurve(new test::ProbeParabola(last, &every));
  QelChainRef chain = sample_chains::Of({probe}, config);
  QelFrFSetOfBaseCurves* set = Set(chain.Get(), 1);
  // A spine along z through the profile's plane, curved about the line x = 20.
  SpineFrame curved(owner, {10, 0, 0}, {0, 0, 10}, {10, 0, 0});
  QelMathVector along(0, 0, 1);
  // Level 0 is that of an extraction never given one: it holds nothing, and the profile
  // evaluates as with no run around it.
  const auto run = [&](short level) {
    QelFrFExtractProfileDirection extraction(factory);
    if (level > 0) extraction.SetVyrLevel(level);
    extraction.SetData(0, &along, set, nullptr, &curved, nullptr, nullptr, nullptr);
    every.clear();
    try {
      extraction.Run();
    } catch (const QelError&) {
    }
    QelMathVector** directions = nullptr;
    double* norms = nullptr;
    int* known = nullptr;
    extraction.GetData(directions, norms, known);
    extraction.Clean(directions, norms, known);
  };
  test::ExpectEveryEvaluationAtTheRunsLevel(every, run);
  run(0);
  EXPECT_FALSE(every.empty());
  for (const test::HeldEvaluations& held : every) {
    EXPECT_EQ(held, test::HeldEvaluations::At(kQelCurrentLevel)) << "a run never given a level";
  }
}

/// The chain of two p-curves, each within its own limits and along its own sense.
QelChainRef OnSupports(QelPCurve* first, QelPCurve* second) {
  QelPCurve* curves[] = {first, second};
  QelCrvLimits limits[2];
  first->GetLimits(limits[0]);
  second->GetLimits(limits[1]);
  int orientations[] = {1, 1};
  int sides[] = {1, 1};
  return QelChainRef::Adopt(
      QelInternalCreateCompositeCurve(2, limits, orientations, sides, nullptr, nullptr, curves));
}

QelNurbsSurface* Patch(QelGeoFactory* factory, QelMathPoint origin, QelMathVector u,
                       QelMathVector v) {
  const QelKnotVector knots = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  QelMathGridOfPoints poles(2, 2);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) poles(i, j) = origin + u * (10.0 * i) + v * (10.0 * j);
  }
  return factory->CreateNurbsSurface(knots, knots, false, poles);
}

TEST_F(ExtractProfileDirectionTest, SupportModeRunsAlongTheEdgeOfTwoFaces) {
  // Two faces meet at 90 degrees along the spine's axis y: z = 0 and x = 0.
  QelNurbsSurface* floor = Patch(factory, {-2, -5, 0}, {1, 0, 0}, {0, 1, 0});
  QelNurbsSurface* wall = Patch(factory, {0, -5, -2}, {0, 1, 0}, {0, 0, 1});
  QelPCurve* onFloor = factory->CreatePLine(QelSurParam(0.7, 0.5), QelSurParam(0.2, 0.5), floor);
  QelPCurve* onWall = factory->CreatePLine(QelSurParam(0.5, 0.2), QelSurParam(0.5, 0.7), wall);
  QelChainRef chain = OnSupports(onFloor, onWall);
  ASSERT_NE(chain->GetPCurveWithLimits(1), nullptr);
  SpineFrame straight(owner, {0, 0, 0}, {0, 3, 0}, {0, 0, 0});
  const Directions out = Run(Set(chain.Get(), 1), nullptr, straight);
  ASSERT_EQ(out.norms.size(), 3u);
  for (int j = 0; j < 3; ++j) {
    // The inner vertex runs along N1 x N2; the ends are the spine carried into their faces.
    EXPECT_NEAR((out.directions[j] - QelMathVector(0, 1, 0)).Norm(), 0.0, 1e-12) << j;
    EXPECT_NEAR(out.norms[j], 3.0, 1e-12) << j;
    EXPECT_EQ(out.known[j], 1) << j;
  }

  // The same profile stored the other way round, read with orientation -1.
  QelPCurve* reversedFloor =
      factory->CreatePLine(QelSurParam(0.2, 0.5), QelSurParam(0.7, 0.5), floor);
  QelPCurve* reversedWall =
      factory->CreatePLine(QelSurParam(0.5, 0.7), QelSurParam(0.5, 0.2), wall);
  QelChainRef reversed = OnSupports(reversedWall, reversedFloor);
  const Directions back = Run(Set(reversed.Get(), -1), nullptr, straight);
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR((back.directions[j] - out.directions[2 - j]).Norm(), 0.0, 1e-12) << j;
    EXPECT_NEAR(back.norms[j], out.norms[2 - j], 1e-12) << j;
  }
}

// The angles of the vertices that no guide crosses run between those of the guides' vertices,
// by length along the profile in the newer form and by parameter range in the older one: on
// segments 1, 2 and 3 long over unit ranges, from 0.2 at the first vertex to -0.4 at the last,
// taken in the profile's sense. The known vertices themselves get 0, and one guide gives its
// angle to every vertex.
TEST_F(ExtractProfileDirectionTest, FreeVertexAnglesRunBetweenTheGuidesVertices) {
  const QelKnotVector unit = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
  const QelMathPoint corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {4, 2, 0}};
  std::vector<QelCurve*> segments;
  for (int c = 0; c < 3; ++c)
    segments.push_back(factory->CreateNurbsCurve(unit, false, std::span(corners + c, 2)));
  QelChainRef chain = QelMakeForwardChain(segments, config);
  for (int c = 0; c < 3; ++c) {
    const QelCrvLimits limits = chain->GetCurveLimits(c);
    ASSERT_NEAR(std::fabs(limits.GetHigh().GetParam() - limits.GetLow().GetParam()), 1, 1e-12);
  }
  struct Row {
    const char* what;
    int orientation;
    int guides;
    bool newer;
    std::vector<double> expected;
  };
  const Row rows[] = {
      {"by length", 1, 2, true, {0, 0.1, -0.1, 0}},
      {"by parameter", 1, 2, false, {0, 0, -0.2, 0}},
      {"by length, reversed", -1, 2, true, {0, -0.1, 0.1, 0}},
      {"one guide", 1, 1, true, {0.2, 0.2, 0.2, 0.2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Reversed, vertex 0 is the chain's end: the guides' values are given in the profile's sense.
    const std::vector<double> values = row.orientation > 0 ? std::vector<double>{0.2, 7, 7, -0.4}
                                                           : std::vector<double>{-0.4, 7, 7, 0.2};
    const std::vector<double> angles = ProfileDirectionAccess::Interpolate(
        factory, chain.Get(), row.orientation, false, row.guides, {1, 0, 0, 1}, values, row.newer);
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(angles[j], row.expected[j], 1e-12) << j;
  }
}

}  // namespace
}  // namespace galvorn
