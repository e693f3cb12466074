#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/query/default_topology_call_backs.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/diagnosis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/operator/canonic_profile_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "support/sweep_warnings.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {
namespace {

using sample_chains::Of;
using sample_chains::Polyline;

/// The sweep surfaces of every extruded result.
std::vector<QelSurface*> SweepSurfaces(QelGeneralizedSweepSurface* sweep) {
  std::vector<QelSurface*> surfaces;
  sweep->BeginningExtrudedSweep();
  while (sweep->NextExtrudedSweep()) {
    for (int i = 0; i < sweep->GetNumberOfExtrudedSurfaces(); ++i) {
      surfaces.push_back(sweep->GetExtrudedSurfaces()[i]->GetSweepSurface(1));
    }
  }
  return surfaces;
}

/// The least and largest of `measure` over a 30 x 30 grid of every surface.
std::pair<double, double> Range(const std::vector<QelSurface*>& surfaces,
                                const std::function<double(const QelMathPoint&)>& measure) {
  if (surfaces.empty()) ADD_FAILURE() << "no surfaces";
  double low = INFINITY, high = -INFINITY;
  for (QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    for (int i = 0; i < 30; ++i) {
      for (int j = 0; j < 30; ++j) {
        const double value = measure(
            surface->EvalPoint(QelSurParam(u0 + (u1 - u0) * i / 29, v0 + (v1 - v0) * j / 29)));
        low = std::min(low, value);
        high = std::max(high, value);
      }
    }
  }
  return {low, high};
}

using SweepPtr = std::unique_ptr<QelCanonicProfileSweep>;

/// The largest distance to the surfaces of `samples` + 1 points even in the parameter of each
/// guide's first curve, by the platform's nearest points.
double FarthestGuidePoint(QelGeoFactory* factory, const std::vector<QelSurface*>& surfaces,
                          QelFrFCompositeCurve* const (&guides)[2], int samples) {
  std::vector<std::unique_ptr<QelDistanceMinPtSur>> feet;
  for (QelSurface* surface : surfaces)
    feet.emplace_back(QelCreateDistanceMin(factory, GetVyrSoftwareConfiguration(GetKqfVyrLevel()),
                                           QelMathPoint(), surface, QelSkillAdvanced));
  double farthest = 0;
  for (QelFrFCompositeCurve* chain : guides) {
    const QelCurve* curve = chain->GetCurve(0);
    for (int k = 0; k <= samples; ++k) {
      const QelMathPoint point =
          curve->EvalPoint(QelCrvParam(static_cast<double>(k) / samples, chain->GetCurveLimits(0)));
      double nearest = INFINITY;
      for (const auto& foot : feet) {
        foot->SetPoint(point);
        foot->Run();
        nearest = std::min(nearest, foot->GetDistance());
      }
      farthest = std::max(farthest, nearest);
    }
  }
  return farthest;
}

/// What the action raised: the code (hexadecimal) or message, then the parameters, or "nothing".
template <class Action>
std::string Raised(Action action) {
  try {
    action();
  } catch (const QelError& error) {
    char code[16];
    std::snprintf(code, sizeof code, "%x", error.GetId());
    std::string text = error.GetId() != 0 ? code : error.GetMsgId();
    for (int k = 1; k <= error.GetNbParameters(); ++k)
      text += std::string(" ") + error.GetParameter(k);
    return text;
  }
  return "nothing";
}

class CanonicProfileSweepTest : public GeometryTest {
 protected:
  /// The rational quadratic arc of radius 50 about (3, -4, 2) in z = 2 between two angles, on
  /// the knot interval [t0, t1].
  QelCurve* Arc(double a, double b, double t0, double t1) {
    const double h = (b - a) / 2, m = (a + b) / 2;
    const auto at = [](double radius, double angle) {
      return QelMathPoint(3 + radius * std::cos(angle), -4 + radius * std::sin(angle), 2);
    };
    const std::vector<QelMathPoint> poles = {at(50, a), at(50 / std::cos(h), m), at(50, b)};
    const double weights[3] = {1, std::cos(h), 1};
    return factory->CreateNurbsCurve(
        QelKnotVector::CreateClamped(2, std::vector<double>{t0, t1}, 1), true, poles, weights);
  }

  /// The arc from angle 0.2 to 2.0 as two rational quadratics on uneven knots.
  QelChainRef Bow() { return Of({Arc(0.2, 0.9, 0.0, 1.3), Arc(0.9, 2.0, 5.0, 5.4)}, config); }

  /// The distance of a point to the circle of radius 50 about (3, -4, 2) in z = 2.
  static double FromBow(const QelMathPoint& p) {
    return std::hypot(std::hypot(p.GetX() - 3, p.GetY() + 4) - 50, p.GetZ() - 2);
  }

  /// The pipe of `radius` about `spine`, set up as a caller does and not yet run.
  SweepPtr Pipe(QelFrFCompositeCurve* spine, double radius) {
    SweepPtr pipe(CreateCanonicProfileSweep(factory, spine, 2, nullptr, 0, QelSkillAdvanced));
    pipe->SetSoftwareConfiguration(config);
    pipe->SetCenterCurve(spine);
    QelLaw* law = factory->CreateConstantLaw(0, 1, radius);
    laws.push_back(law);
    pipe->SetFirstValueLaw(law);
    return pipe;
  }

  ~CanonicProfileSweepTest() override { RemoveLaws(); }
  void RemoveLaws() {
    for (QelLaw* law : laws) factory->Remove(law);
    laws.clear();
  }

  std::vector<QelLaw*> laws;
};

TEST_F(CanonicProfileSweepTest, PipeStaysAtItsRadiusFromTheSpine) {
  QelChainRef bow = Bow();
  ObjectCountCheck unchanged(factory);
  SweepPtr pipe = Pipe(bow.Get(), 5);
  EXPECT_EQ(pipe->ComputeCaseNumber(0), 4);
  pipe->Run();
  const std::vector<QelSurface*> surfaces = SweepSurfaces(pipe.get());
  ASSERT_EQ(surfaces.size(), 2u);  // one piece a spine curve
  const auto [low, high] = Range(surfaces, FromBow);
  EXPECT_NEAR(low, 5, 1e-3);
  EXPECT_NEAR(high, 5, 1e-3);
  EXPECT_STREQ(pipe->IsA(), "QelCanonicProfileSweep");
  EXPECT_NE(pipe->GetFirstSection(), nullptr);
  EXPECT_EQ(pipe->GetMasterGuide(), bow.Get());
  pipe.reset();
  RemoveLaws();
}

TEST_F(CanonicProfileSweepTest, PipeOnCircleArcsIsATorusWhenRecognised) {
  QelChainRef bow = Bow();
  SweepPtr pipe = Pipe(bow.Get(), 5);
  pipe->SetCanonicSurfacesDetection(true);
  pipe->Run();
  pipe->BeginningExtrudedSweep();
  int tori = 0;
  while (pipe->NextExtrudedSweep()) {
    for (int i = 0; i < pipe->GetNumberOfExtrudedSurfaces(); ++i) {
      const auto* torus =
          dynamic_cast<const QelTorus*>(pipe->GetExtrudedSurfaces()[i]->GetSupportSurface(1));
      ASSERT_NE(torus, nullptr);
      EXPECT_NEAR(torus->GetMajorRadius(), 50, 2e-3);
      EXPECT_NEAR(torus->GetMinorRadius(), 5, 2e-3);
      const QelMathAxis& axis = torus->GetAxis();
      EXPECT_LT((axis.GetOrigin() - QelMathPoint(3, -4, 2)).Norm(), 2e-3);
      EXPECT_NEAR(std::fabs(axis.GetThirdDirection().Dot(QelMathVector(0, 0, 1))), 1, 1e-6);
      ++tori;
    }
  }
  EXPECT_EQ(tori, 2);
}

/// The parabola y = x^2 / 10 in z = 0, x from -20 to 25: its least radius of curvature is 5, at
/// the origin, which it passes at a third of its length.
class ParabolaPipeTest : public CanonicProfileSweepTest {
 protected:
  QelChainRef Parabola() {
    const std::vector<QelMathPoint> poles = {{-20, 40, 0}, {2.5, -50, 0}, {25, 62.5, 0}};
    return Of({factory->CreateNurbsCurve(
                  QelKnotVector::CreateClamped(2, std::vector<double>{0, 1}, 1), false, poles)},
              config);
  }
};

TEST_F(ParabolaPipeTest, TwistAppearsWhereTheRadiusExceedsTheCurvatureRadius) {
  QelChainRef parabola = Parabola();
  struct Row {
    double radius;
    bool twisted;
  };
  // Radius 2 stays below the least radius of curvature, 5, but the circle is one rational piece of
  // degree 5 whose inner poles, of weight 0.2, lie far out and swing back near the origin: the
  // detection suspects those sections, and the analysis of the surface between them, closed in
  // one piece round the spine, must clear it. Radius 10 truly folds there.
  for (const Row row : {Row{2.0, false}, Row{10.0, true}}) {
    SCOPED_TRACE(row.radius);
    SweepPtr pipe = Pipe(parabola.Get(), row.radius);
    pipe->SetTwistDetection(true);
    pipe->SetUnTwistMode(1);
    pipe->Run();
    QelRawColldouble frameStarts, frameEnds, surfaceStarts, surfaceEnds;
    pipe->GetInfoUnTwist(frameStarts, frameEnds, surfaceStarts, surfaceEnds);
    int twistedPieces = 0;
    pipe->BeginningExtrudedSweep();
    while (pipe->NextExtrudedSweep()) {
      for (int i = 0; i < pipe->GetNumberOfExtrudedSurfaces(); ++i) {
        int twisted = 0, second = 0;
        pipe->GetExtrudedSurfaces()[i]->IsTwisted(0, twisted, second,
                                                  static_cast<QelSurface**>(nullptr));
        twistedPieces += twisted;
      }
    }
    if (!row.twisted) {
      EXPECT_EQ(twistedPieces, 0);
      EXPECT_TRUE(frameStarts.IsEmpty() && frameEnds.IsEmpty() && surfaceStarts.IsEmpty() &&
                  surfaceEnds.IsEmpty());
      continue;
    }
    EXPECT_GT(twistedPieces, 0);
    double origin = -1;
    pipe->GetMovingFrame()->GetFrameParam(QelFrFCCvParam(0, QelCrvParam(4.0 / 9)), origin);
    bool held = false;
    for (int k = 1; k <= frameStarts.Size(); ++k) {
      held = held || (frameStarts[k] <= origin && origin <= frameEnds[k]);
    }
    EXPECT_TRUE(held) << "the origin at frame parameter " << origin;
  }
}

/// The centre curve's deviation that the pipe's checker reports.
double ReportedRadiusDeviation(QelGeoFactory* factory, QelCanonicProfileSweep& pipe) {
  std::unique_ptr<QelFrFSweepChecker> checker(pipe.GetSweepChecker());
  if (!checker) return -1;
  checker->ActivateGuideMaxDeviation(1);
  checker->Run();
  QelTransitionDeviationResult report;
  QelTransitionPositionResult positions;
  checker->GetMaxDevOnGuide(0, 0, report, positions);
  for (QelPoint* point : positions.points)
    if (point) factory->Remove(point);
  return report.distance;
}

// The pipe's checker measures the radius the surfaces keep about the centre curve, read on the
// sweep parameter: a linear law from 3 to 5 and the radii 2 and 10 about the parabola, whose least
// radius of curvature is 5. Radius 10 cannot be kept near the origin, and says so.
TEST_F(ParabolaPipeTest, CheckerReportsTheRadiusThePipeMisses) {
  QelChainRef parabola = Parabola();
  const QelCurve* curve = parabola->GetCurve(0);
  struct Row {
    double start, end;
    bool kept;
  };
  for (const Row row : {Row{3, 5, true}, Row{2, 2, true}, Row{10, 10, false}}) {
    SCOPED_TRACE(row.start);
    SweepPtr pipe = Pipe(parabola.Get(), 1);
    QelLaw* law = factory->CreateLinearLaw(0, row.start, 1, row.end);
    laws.push_back(law);
    pipe->SetFirstValueLaw(law);
    pipe->SetResultTolerance(1e-3);
    pipe->Run();
    QelFrFMovingFrame* frame = pipe->GetMovingFrame();
    const auto [low, high] = Range(SweepSurfaces(pipe.get()), [&](const QelMathPoint& point) {
      std::unique_ptr<QelDistanceMinPtCrv> nearest(
          QelCreateDistanceMin(factory, nullptr, point, curve));
      double w = 0;
      frame->GetFrameParam(QelFrFCCvParam(0, nearest->GetCrvParam()), w);
      return std::fabs(nearest->GetDistance() - (row.start + (row.end - row.start) * w));
    });
    static_cast<void>(low);
    const double reported = ReportedRadiusDeviation(factory, *pipe);
    EXPECT_GE(reported, high - 1e-9);
    if (row.kept) {
      EXPECT_LE(reported, 1e-3);
    } else {
      EXPECT_GT(high, 0.5);
    }
    // The diagnosis warns on the centre curve exactly when the radius is missed.
    EXPECT_EQ(test::DeviationWarnings(*pipe),
              row.kept ? std::vector<int>{} : std::vector<int>{kGuideDeviation});
  }
}

// A law is read on the sweep parameter in [0, 1]: one on another range says so once, in a trace.
TEST_F(CanonicProfileSweepTest, ALawOnAnotherRangeIsTracedAsAWarning) {
  QelChainRef bow = Bow();
  SweepPtr pipe = Pipe(bow.Get(), 5);
  QelLaw* spineRange = factory->CreateLinearLaw(0, 3, 10, 5);
  laws.push_back(spineRange);
  {
    QelTraceCapture trace;
    pipe->SetFirstValueLaw(laws.front());
    EXPECT_EQ(trace.GetText(), "");
    pipe->SetFirstValueLaw(spineRange);
    const std::string text = trace.GetText();
    EXPECT_NE(text.find("SetFirstValueLaw"), std::string::npos) << text;
    EXPECT_NE(text.find("[0, 10]"), std::string::npos) << text;
    EXPECT_EQ(text.find("Warning"), text.rfind("Warning")) << text;
  }
}

/// Lines for the case table: none lies on a surface.
class CaseSelectionTest : public CanonicProfileSweepTest {
 protected:
  QelChainRef Line(double y) {
    return Polyline(factory, config, {QelMathPoint(0, y, 1), QelMathPoint(40, y + 3, 2)});
  }
};

/// The case table's inputs: five lines as guides, a constant law and a planar reference.
class CaseTableTest : public CaseSelectionTest {
 protected:
  using Setup = std::function<void(QelCanonicProfileSweep&)>;
  struct CaseRow {
    const char* name;
    int type;
    int guides;
    Setup setup;
    int expected;  // the case asked for, 0 for any
    int found;
  };

  CaseTableTest() { laws.push_back(law); }
  ~CaseTableTest() override {
    planar.reset();
    factory->Remove(plane);
  }

  /// Segments (type 1).
  std::vector<CaseRow> SegmentRows() {
    return {
        {"segment between two guides", 1, 2, none, 0, 1},
        {"segment, another case asked", 1, 2, none, 2, 0},
        {"segment on a guide off any surface", 1, 1, none, 0, 0},
        {"segment on a guide, line variant", 1, 1,
         [](QelCanonicProfileSweep& s) { s.SetLineVariant(); }, 0, 7},
        {"segment on a guide, planar reference", 1, 1,
         [&](QelCanonicProfileSweep& s) { s.SetReferenceElement(planar.get()); }, 0, 4},
        {"segment on a guide, reference and draft", 1, 1,
         [&](QelCanonicProfileSweep& s) {
           s.SetReferenceElement(planar.get());
           s.SetDraftMode();
         },
         0, 5},
        {"segment beside a centre curve", 1, 1,
         [&](QelCanonicProfileSweep& s) { s.SetCenterCurve(c.Get()); }, 0, 3},
        {"segment to a side curve with a law", 1, 1,
         [&](QelCanonicProfileSweep& s) {
           s.SetSideCurve(c.Get());
           s.SetSideLaws(twoLaws, 1);
         },
         0, 2},
        {"segment with a law and no side curve", 1, 1,
         [&](QelCanonicProfileSweep& s) {
           s.SetCenterCurve(c.Get());
           s.SetSideLaws(twoLaws, 1);
         },
         0, 0},
        {"segment with three guides", 1, 3, none, 0, 0},
    };
  }

  /// Circles and pipes (type 2).
  std::vector<CaseRow> CircleRows() {
    return {
        {"circle through three guides", 2, 3, none, 0, 1},
        {"circle on two guides with a radius", 2, 2,
         [&](QelCanonicProfileSweep& s) { s.SetFirstValueLaw(law); }, 0, 2},
        {"circle on two guides, nothing else", 2, 2, none, 0, 0},
        {"circle on two guides, planar side 2", 2, 2,
         [&](QelCanonicProfileSweep& s) {
           s.SetSecondSideConstraint(law, nullptr, planar.get(), 0);
         },
         0, 6},
        {"pipe", 2, 0,
         [&](QelCanonicProfileSweep& s) {
           s.SetCenterCurve(c.Get());
           s.SetFirstValueLaw(law);
         },
         0, 4},
        {"pipe with a second radius", 2, 0,
         [&](QelCanonicProfileSweep& s) {
           s.SetCenterCurve(c.Get());
           s.SetFirstValueLaw(law);
           s.SetSecondValueLaw(law);
         },
         0, 8},
        {"centre curve without radius", 2, 0,
         [&](QelCanonicProfileSweep& s) { s.SetCenterCurve(c.Get()); }, 0, 0},
        {"centre, side curve and both angles", 2, 0,
         [&](QelCanonicProfileSweep& s) {
           s.SetCenterCurve(c.Get());
           s.SetSideCurve(d.Get());
           s.SetSideLaws(twoLaws, 2);
         },
         0, 3},
        {"centre, radius, both angles, planar reference", 2, 0,
         [&](QelCanonicProfileSweep& s) {
           s.SetCenterCurve(c.Get());
           s.SetFirstValueLaw(law);
           s.SetSideLaws(twoLaws, 2);
           s.SetReferenceElement(planar.get());
         },
         0, 5},
        {"centre, radius, both angles, centre off surfaces", 2, 0,
         [&](QelCanonicProfileSweep& s) {
           s.SetCenterCurve(c.Get());
           s.SetFirstValueLaw(law);
           s.SetSideLaws(twoLaws, 2);
         },
         0, 0},
        {"radius on one guide with a planar reference", 2, 1,
         [&](QelCanonicProfileSweep& s) {
           s.SetFirstValueLaw(law);
           s.SetReferenceElement(planar.get());
         },
         0, 7},
        {"side curve without centre nor radius", 2, 0,
         [&](QelCanonicProfileSweep& s) { s.SetSideCurve(d.Get()); }, 0, 0},
    };
  }

  /// Conics, interpolations, blends and an unknown type.
  std::vector<CaseRow> OtherRows() {
    return {
        {"conic through five guides", 3, 5, none, 0, 1},
        {"conic on three guides, side curves", 3, 3,
         [&](QelCanonicProfileSweep& s) {
           s.SetFirstSideConstraint(law, d.Get(), nullptr, 0);
           s.SetSecondSideConstraint(law, e.Get(), nullptr, 0);
         },
         0, 3},
        {"conic on three guides, one side missing", 3, 3,
         [&](QelCanonicProfileSweep& s) { s.SetFirstSideConstraint(law, d.Get(), nullptr, 0); }, 0,
         0},
        {"interpolation", 4, 3, none, 0, 1},
        {"blend with both sides", 5, 2,
         [&](QelCanonicProfileSweep& s) {
           s.SetFirstSideConstraint(law, nullptr, planar.get(), 0);
           s.SetSecondSideConstraint(law, nullptr, planar.get(), 0);
         },
         0, 1},
        {"blend with nothing on side 2", 5, 2,
         [&](QelCanonicProfileSweep& s) {
           s.SetFirstSideConstraint(law, nullptr, planar.get(), 0);
         },
         0, 0},
        {"unknown type", 9, 2, none, 0, 0},
    };
  }

  const QelChainRef a = Line(0), b = Line(10), c = Line(20), d = Line(30), e = Line(40);
  QelFrFCompositeCurve* five[5] = {a.Get(), b.Get(), c.Get(), d.Get(), e.Get()};
  QelLaw* const law = factory->CreateConstantLaw(0, 1, 3);
  QelLaw* twoLaws[2] = {law, law};
  QelPlane* const plane =
      factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 0), QelMathI, QelMathJ));
  std::unique_ptr<QelFrFRefElement> planar{CreateGeomRefElement(factory, config, plane)};
  const Setup none = [](QelCanonicProfileSweep&) {};
};

TEST_F(CaseTableTest, TheInputsChooseTheCase) {
  std::vector<CaseRow> rows = SegmentRows();
  for (std::vector<CaseRow> more : {CircleRows(), OtherRows()}) {
    rows.insert(rows.end(), more.begin(), more.end());
  }
  for (const CaseRow& row : rows) {
    SCOPED_TRACE(row.name);
    SweepPtr sweep(CreateCanonicProfileSweep(
        factory, a.Get(), row.type, row.guides > 0 ? five : nullptr, row.guides, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(config);
    row.setup(*sweep);
    EXPECT_EQ(sweep->ComputeCaseNumber(row.expected), row.found);
  }
}

TEST_F(CaseSelectionTest, NoValidCaseIsRefusedByTheBuild) {
  QelChainRef a = Line(0), b = Line(10);
  QelFrFCompositeCurve* two[2] = {a.Get(), b.Get()};
  QelLaw* law = factory->CreateConstantLaw(0, 1, 30);
  laws.push_back(law);
  QelPlane* plane = factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 0), QelMathI, QelMathJ));
  std::unique_ptr<QelFrFRefElement> planar(CreateGeomRefElement(factory, config, plane));
  const std::string badCase = "20002 QelCanonicProfileSweep(Bad Case Number)";
  {
    ObjectCountCheck unchanged(factory);
    // A blend needs a constraint on both sides.
    SweepPtr blend(CreateCanonicProfileSweep(factory, a.Get(), 5, two, 2, QelSkillAdvanced));
    blend->SetSoftwareConfiguration(config);
    blend->SetFirstSideConstraint(law, nullptr, planar.get(), 1);
    EXPECT_EQ(Raised([&] { blend->Run(); }), badCase);
    EXPECT_EQ(Raised([&] { blend->Run(); }), badCase);
  }
  // A side curve removed after a run is gone from the next build: an arc centred on the spine
  // through a parallel side line, which the frame's planes always meet.
  QelChainRef spine = Polyline(factory, config, {QelMathPoint(-5, 0, 0), QelMathPoint(45, 0, 0)});
  QelChainRef side = Polyline(factory, config, {QelMathPoint(-5, 3, 4), QelMathPoint(45, 3, 4)});
  SweepPtr fresh(CreateCanonicProfileSweep(factory, spine.Get(), 2, nullptr, 0, spine.Get(),
                                           nullptr, nullptr, 0, nullptr, nullptr,
                                           QelSkillAdvanced));
  // The arc runs from the side line over a quarter turn (radians).
  QelLaw* start = factory->CreateConstantLaw(0, 1, 0);
  QelLaw* end = factory->CreateConstantLaw(0, 1, QelPIBY2);
  laws.push_back(start);
  laws.push_back(end);
  QelLaw* quarter[2] = {start, end};
  fresh->SetSoftwareConfiguration(config);
  fresh->SetSideLaws(quarter, 2);
  const std::string expected = Raised([&] { fresh->Run(); });
  EXPECT_EQ(expected, badCase);
  SweepPtr circle(CreateCanonicProfileSweep(factory, spine.Get(), 2, nullptr, 0, spine.Get(),
                                            side.Get(), nullptr, 0, nullptr, nullptr,
                                            QelSkillAdvanced));
  circle->SetSoftwareConfiguration(config);
  circle->SetSideLaws(quarter, 2);
  EXPECT_EQ(circle->ComputeCaseNumber(0), 3);
  EXPECT_EQ(Raised([&] { circle->Run(); }), "nothing");
  ASSERT_GT(circle->GetNumberOfExtrudedSweeps(), 0);
  circle->SetSideCurve(nullptr);
  EXPECT_EQ(Raised([&] { circle->Run(); }), expected);
  planar.reset();
  factory->Remove(plane);
}

TEST_F(CanonicProfileSweepTest, RuledSegmentBetweenTwoGuidesRunsAtCreation) {
  QelChainRef first = Polyline(factory, config, {QelMathPoint(0, 0, 0), QelMathPoint(100, 0, 0)});
  QelChainRef second =
      Polyline(factory, config, {QelMathPoint(0, 20, 5), QelMathPoint(100, 20, 5)});
  QelChainRef third =
      Polyline(factory, config, {QelMathPoint(0, -20, 5), QelMathPoint(100, -20, 5)});
  QelFrFCompositeCurve* guides[2] = {first.Get(), second.Get()};
  ObjectCountCheck unchanged(factory);
  SweepPtr sweep(CreateCanonicProfileSweep(factory, first.Get(), 1, guides, 2, QelSkillBasic));
  const std::vector<QelSurface*> surfaces = SweepSurfaces(sweep.get());
  ASSERT_FALSE(surfaces.empty());
  // Every point lies on the strip z = y / 4, 0 <= y <= 20.
  const auto [low, high] =
      Range(surfaces, [](const QelMathPoint& p) { return std::fabs(p.GetZ() - p.GetY() / 4); });
  EXPECT_LT(high, 1e-3);
  const auto [y0, y1] = Range(surfaces, [](const QelMathPoint& p) { return p.GetY(); });
  EXPECT_NEAR(y0, 0, 1e-3);
  EXPECT_NEAR(y1, 20, 1e-3);
  // The checker is made on request, of the two guides, and is the caller's.
  std::unique_ptr<QelFrFSweepChecker> checker(sweep->GetSweepChecker());
  ASSERT_NE(checker, nullptr);
  EXPECT_EQ(checker->GetNumberOfGuides(), 2);
  // Its curves are collected again after a change of guides.
  QelFrFCompositeCurve* three[3] = {first.Get(), second.Get(), third.Get()};
  sweep->SetProfileType(2);
  sweep->SetGuides(three, 3);
  sweep->Run();
  std::unique_ptr<QelFrFSweepChecker> renewed(sweep->GetSweepChecker());
  ASSERT_NE(renewed, nullptr);
  EXPECT_EQ(renewed->GetNumberOfGuides(), 3);
}

TEST_F(CanonicProfileSweepTest, RuledSweepFortyModelSizesOutHoldsItsGuidesAtItsFloor) {
  // A rational cubic wave 40 units long in z = 0 on uneven knots and its copy 8.6 above, in a
  // factory of scale 1e-6 (resolution 1e-9, model size 1), the tolerance unset: the sweep marches
  // to its floor of just under half the resolution, and the strip between the guides must hold
  // both within it. The former level left the lower guide 4.25 resolutions off, between sections
  // 0.73 apart whose check measured their deviation 0.
  const QelGeoFactoryPtr small(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e-6)));
  const std::vector<double> knots = {0,
                                     1.5402414749305722,
                                     3.3546919906838069,
                                     4.2202691226073359,
                                     5.7457061334872419,
                                     6.2948162704381847};
  const double weights[8] = {1,
                             0.76609200479069395,
                             1.1785678469446241,
                             0.92214063554008707,
                             0.70551907863594132,
                             0.84484993465011726,
                             1.3689944930356839,
                             1};
  const double wave[8][2] = {{0, 0},
                             {6.0274011880489118, 1.1953180703469732},
                             {12.210945097529427, 2.2274295035020604},
                             {16.743463098597406, 2.7606180916267231},
                             {23.879898528626747, 3.0956809473510902},
                             {28.147957289459484, 2.9746801576392374},
                             {34.511412957103943, 2.3696130165822216},
                             {40, 1.5133049893575277}};
  const auto guide = [&](double height) {
    std::vector<QelMathPoint> poles;
    for (const auto& pole : wave) poles.emplace_back(pole[0], pole[1], height);
    return Of(
        {small->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), true, poles, weights)},
        config);
  };
  QelChainRef lower = guide(0), upper = guide(8.6130928668045001);
  QelFrFCompositeCurve* guides[2] = {lower.Get(), upper.Get()};
  const double resolution = small->GetResolution();
  const int level = QelVyrVersionLevel_Sweep_Interpol_DistanceOnCoordinates;
  for (const int asked : {level - 1, static_cast<int>(GetKqfVyrLevel())}) {
    SCOPED_TRACE(asked);
    SweepPtr sweep(
        CreateCanonicProfileSweep(small.get(), lower.Get(), 1, guides, 2, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(asked));
    sweep->SetResultTolerance(-1e-3);
    sweep->Run();
    const std::vector<QelSurface*> surfaces = SweepSurfaces(sweep.get());
    ASSERT_FALSE(surfaces.empty());
    const double farthest = FarthestGuidePoint(small.get(), surfaces, guides, 800);
    if (asked < level) {
      EXPECT_GT(farthest, 4 * resolution);
    } else {
      EXPECT_LE(farthest, 0.5 * resolution);
    }
  }
}

TEST_F(CanonicProfileSweepTest, RuledSweepWhoseLeastStepsMissItsGuidesIsRefused) {
  // Cubic waves 40 units long on uneven knots, rational or not, and their copies above them run
  // the other way, in a factory of scale 1e-6 (resolution 1e-9), the tolerance unset. The marching
  // crawls to a knot of the lower guide in its least steps, a ten-thousandth of the range, and
  // accepts them past its tolerance: each bulges between its sections, and before the level both
  // guides lay 2.5 and 4.3 resolutions off, where the sweep promises just under half of one. From
  // the level such a run measures its guides and is refused with the distance and the tolerance;
  // from the one that marches such domains again in shorter least steps it holds them.
  struct Case {
    std::vector<double> knots, weights;
    std::vector<double> heights;  // of the poles, 5 units apart from x = 0
    double above;
    double former;  // the least distance of the former answer, in resolutions
  };
  const std::vector<Case> cases = {
      {{0, 0.3455175842200639, 1.3319400984281391, 3.0817699559572711, 4.8032164245146554,
        6.5598590876811818, 7.8901443998694214},
       {1, 1.3488333416266933, 0.8227214605706783, 0.9200712202173944, 0.9958332114997015,
        1.1030844990036472, 0.78973900208269188, 0.93028085294093721, 1},
       {2.079106015581933, 5.1019064579914266, 4.3485726912787248, 5.4762387906943939,
        7.7835601352860495, 4.0020641925656539, 4.055844465927021, 3.4847472994057149,
        3.92414324742131},
       3.7710640448656223,
       4},
      {{0, 0.60115101662412296, 1.9882930728959507, 3.1490174795175827, 4.0552855292435241,
        4.8672875489549519, 6.0750547844849736},
       {},
       {1.3921446736486776, 5.0495741271640586, 3.8223012741256488, 7.3517286327016667,
        5.2598072734089705, 7.2199736742110732, 6.7545733127753982, 6.7137564446338445,
        5.6075950953243305},
       7.7117045224973744,
       2}};
  const QelGeoFactoryPtr small(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e-6)));
  const double resolution = small->GetResolution();
  const int level = QelVyrVersionLevel_Sweep_LeastStepGuidesMeasured;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weights.empty() ? "polynomial" : "rational");
    const bool rational = !c.weights.empty();
    const auto guide = [&](double z, bool reversed) {
      std::vector<QelMathPoint> poles;
      for (std::size_t i = 0; i < c.heights.size(); ++i)
        poles.emplace_back(5.0 * static_cast<double>(i), c.heights[i], z);
      std::vector<double> weights = c.weights, knots = c.knots;
      if (reversed) {
        std::reverse(poles.begin(), poles.end());
        std::reverse(weights.begin(), weights.end());
        for (double& knot : knots) knot = c.knots.back() - knot;
        std::reverse(knots.begin(), knots.end());
      }
      return Of({small->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), rational, poles,
                                         rational ? weights.data() : nullptr)},
                config);
    };
    QelChainRef lower = guide(0, false), upper = guide(c.above, true);
    QelFrFCompositeCurve* guides[2] = {lower.Get(), upper.Get()};
    const auto sweep = [&](int asked) {
      SweepPtr made(
          CreateCanonicProfileSweep(small.get(), lower.Get(), 1, guides, 2, QelSkillAdvanced));
      made->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(asked));
      made->SetResultTolerance(-1e-3);
      return made;
    };
    SweepPtr former = sweep(level - 1);
    former->Run();
    const std::vector<QelSurface*> surfaces = SweepSurfaces(former.get());
    ASSERT_FALSE(surfaces.empty());
    EXPECT_GT(FarthestGuidePoint(small.get(), surfaces, guides, 1600), c.former * resolution);
    // Until the marching takes shorter least steps where they miss, the run is refused.
    SweepPtr measured = sweep(QelVyrVersionLevel_Sweep_LeastStepShortenedPastTolerance - 1);
    try {
      measured->Run();
      ADD_FAILURE() << "answered";
    } catch (const QelError& error) {
      EXPECT_STREQ(error.GetMsgId(), "GeoOpIntSweepInvalidError_ERR_3500");
      ASSERT_EQ(error.GetNbParameters(), 3);
      EXPECT_STREQ(error.GetParameter(1), "GuideBeyondTolerance");
      const double distance = std::atof(error.GetParameter(2));
      const double tolerance = std::atof(error.GetParameter(3));
      EXPECT_GT(distance, c.former * resolution);
      EXPECT_NEAR(tolerance, 0.5 * resolution, 1e-3 * resolution);
    }
    EXPECT_TRUE(SweepSurfaces(measured.get()).empty());
    // Since then the domains that missed are marched again in shorter steps and hold the guides.
    SweepPtr newest = sweep(GetKqfVyrLevel());
    newest->Run();
    const std::vector<QelSurface*> held = SweepSurfaces(newest.get());
    ASSERT_FALSE(held.empty());
    EXPECT_LE(FarthestGuidePoint(small.get(), held, guides, 1600), 0.5 * resolution);
  }
}

TEST_F(CanonicProfileSweepTest, RuledSweepHoldsAGuideWhoseMappingOvershootsItsEnd) {
  // A cubic wave 40 units long on uneven knots and its copy 8.16 above it, in a factory of scale
  // 1e-6, the tolerance unset. The law traced from the planes to the upper guide reaches the
  // guide's end 0.4 % of the domain early; held there, the sections fanned from the end point and
  // left the guide's last 0.16 units up to 3.8e-5 off, which the guide measure refuses. The
  // coupling takes its level from the guides.
  const QelGeoFactoryPtr small(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1e-6)));
  const double resolution = small->GetResolution();
  const std::vector<double> knots = {0,
                                     1.7102636400324274,
                                     2.3794894795761428,
                                     4.5426802258595709,
                                     6.0426736028255563,
                                     6.3001726535764435};
  const std::vector<double> heights = {2.2879131583114876, 1.4777006693111738, 4.9566430749572596,
                                       5.8216711758452604, 6.6659694870970112, 4.5435003118289865,
                                       3.6047965502607915, 2.699258914484131};
  const int level = QelVyrVersionLevel_Sweep_IntersectionMapping_EndKeptWhereItSolves;
  for (const int asked : {level - 1, static_cast<int>(GetKqfVyrLevel())}) {
    SCOPED_TRACE(asked);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(asked);
    const auto guide = [&](double z) {
      std::vector<QelMathPoint> poles;
      for (std::size_t i = 0; i < heights.size(); ++i)
        poles.emplace_back(40.0 * static_cast<double>(i) / 7, heights[i], z);
      return Of({small->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles,
                                         nullptr)},
                configuration);
    };
    QelChainRef lower = guide(0), upper = guide(8.1572932621763954);
    QelFrFCompositeCurve* guides[2] = {lower.Get(), upper.Get()};
    SweepPtr sweep(
        CreateCanonicProfileSweep(small.get(), lower.Get(), 1, guides, 2, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(configuration);
    sweep->SetResultTolerance(-1e-3);
    if (asked < level) {
      try {
        sweep->Run();
        ADD_FAILURE() << "answered";
      } catch (const QelError& error) {
        ASSERT_EQ(error.GetNbParameters(), 3);
        EXPECT_STREQ(error.GetParameter(1), "GuideBeyondTolerance");
        EXPECT_GT(std::atof(error.GetParameter(2)), 1e4 * resolution);
      }
      continue;
    }
    sweep->Run();
    const std::vector<QelSurface*> surfaces = SweepSurfaces(sweep.get());
    ASSERT_FALSE(surfaces.empty());
    EXPECT_LE(FarthestGuidePoint(small.get(), surfaces, guides, 8000), 0.5 * resolution);
  }
}

TEST_F(CanonicProfileSweepTest, SwitchingAModeOnClearsOnlyTheFirstTime) {
  QelChainRef bow = Bow();
  SweepPtr pipe = Pipe(bow.Get(), 5);
  pipe->Run();
  ASSERT_GT(pipe->GetNumberOfExtrudedSweeps(), 0);
  pipe->SetDraftMode();
  EXPECT_EQ(pipe->GetNumberOfExtrudedSweeps(), 0);
  pipe->Run();
  ASSERT_GT(pipe->GetNumberOfExtrudedSweeps(), 0);
  QelCurve* section = pipe->GetFirstSection();
  pipe->SetDraftMode();
  EXPECT_GT(pipe->GetNumberOfExtrudedSweeps(), 0);
  EXPECT_EQ(pipe->GetFirstSection(), section);
  // A change of the radius law is an input: it clears.
  pipe->SetFirstValueLaw(laws.front());
  EXPECT_EQ(pipe->GetNumberOfExtrudedSweeps(), 0);
}

TEST_F(CanonicProfileSweepTest, FactoriesCheckTheirInputsAndCopies) {
  QelChainRef bow = Bow();
  EXPECT_EQ(
      Raised([&] { CreateCanonicProfileSweep(nullptr, bow.Get(), 2, nullptr, 0, QelSkillBasic); }),
      "20003 QelCanonicProfileSweep QelGeoFactory");
  EXPECT_EQ(Raised([&] {
              CreateCanonicProfileSweep(factory, nullptr, 2, nullptr, 0, nullptr, nullptr, nullptr,
                                        0, nullptr, nullptr, QelSkillBasic);
            }),
            "20003 QelCanonicProfileSweep QelFrFCompositeCurve");
  EXPECT_EQ(Raised([&] { CreateCanonicProfileSweep(nullptr, QelSkillBasic); }),
            "20003 QelCanonicProfileSweep QelCanonicProfileSweep");
  {
    // A run that raises at the factory leaves nothing behind.
    ObjectCountCheck unchanged(factory);
    EXPECT_EQ(Raised([&] {
                CreateCanonicProfileSweep(factory, bow.Get(), 2, nullptr, 0, QelSkillBasic);
              }),
              "20002 QelCanonicProfileSweep(Bad Case Number)");
  }
  SweepPtr pipe = Pipe(bow.Get(), 5);
  EXPECT_EQ(Raised([&] { CreateCanonicProfileSweep(pipe.get(), QelSkillAdvanced); }),
            "20003 MovingFrame QelFrFMovingFrame");
  pipe->Run();
  SweepPtr copy(CreateCanonicProfileSweep(pipe.get(), QelSkillBasic));
  const auto [low, high] = Range(SweepSurfaces(copy.get()), FromBow);
  EXPECT_NEAR(low, 5, 1e-3);
  EXPECT_NEAR(high, 5, 1e-3);
  EXPECT_EQ(copy->GetMasterGuide(), bow.Get());
}

TEST_F(CanonicProfileSweepTest, LongerSpineCarriesTheRadiusLaw) {
  // The spine is the line x from 0 to 50 and the radius grows from 2 to 4 along it; the longer
  // spine runs over the same line from -10 to 60.
  QelCurve* line = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(50, 0, 0));
  const QelCrvLimits limits = line->GetLimits();
  const double t0 = limits.GetLowValue(), t1 = limits.GetHighValue();
  const double perUnit = (t1 - t0) / 50;
  QelChainRef spine = QelChainRef::Adopt(CreateCompositeCurve(line));
  spine->SetSoftwareConfiguration(config);
  QelChainRef longer = QelChainRef::Adopt(CreateCompositeCurve(
      line, QelCrvLimits(QelCrvParam(t0 - 10 * perUnit), QelCrvParam(t1 + 10 * perUnit))));
  longer->SetSoftwareConfiguration(config);
  SweepPtr pipe(CreateCanonicProfileSweep(factory, spine.Get(), 2, nullptr, 0, QelSkillAdvanced));
  pipe->SetSoftwareConfiguration(config);
  pipe->SetCenterCurve(spine.Get());
  QelLaw* radius = factory->CreateLinearLaw(0, 2, 1, 4);
  laws.push_back(radius);
  pipe->SetFirstValueLaw(radius);
  pipe->Run();
  const auto fromLaw = [](const QelMathPoint& p) {
    return std::hypot(p.GetY(), p.GetZ()) - (2 + 2 * p.GetX() / 50);
  };
  const auto before = Range(SweepSurfaces(pipe.get()), fromLaw);
  EXPECT_LT(std::max(-before.first, before.second), 1e-3);

  // The same spine again changes nothing.
  pipe->SetMasterGuide(spine.Get());
  EXPECT_GT(pipe->GetNumberOfExtrudedSweeps(), 0);

  pipe->SetMasterGuide(longer.Get());
  EXPECT_EQ(pipe->GetMasterGuide(), longer.Get());
  pipe->Run();
  const std::vector<QelSurface*> surfaces = SweepSurfaces(pipe.get());
  const auto after = Range(surfaces, fromLaw);
  EXPECT_LT(std::max(-after.first, after.second), 1e-3);
  const auto reach = Range(surfaces, [](const QelMathPoint& p) { return p.GetX(); });
  EXPECT_NEAR(reach.first, -10, 1e-3);
  EXPECT_NEAR(reach.second, 60, 1e-3);

  // A spine of other curves cannot carry the law.
  QelChainRef other = Polyline(factory, config, {QelMathPoint(0, 0, 0), QelMathPoint(0, 50, 0)});
  EXPECT_EQ(Raised([&] { pipe->SetMasterGuide(other.Get()); }),
            "20002 QelCanonicProfileSweep(Bad Extrapolation)");
}

// Before every law was carried, only the first side law was, and only a constant or a law of
// pieces could be: another one is kept, and said so to the call-backs when the sweep has
// extrapolated connexions.
TEST_F(CanonicProfileSweepTest, AFirstSideLawThatCannotBeCarriedIsOnlyDiagnosed) {
  QelSoftwareConfiguration* former =
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_Sweep_ExtrapolLawV2 - 1);
  QelChainRef spine = Polyline(factory, former, {QelMathPoint(-5, 0, 0), QelMathPoint(45, 0, 0)});
  QelChainRef longer = Polyline(factory, former, {QelMathPoint(-10, 0, 0), QelMathPoint(50, 0, 0)});
  QelChainRef side = Polyline(factory, former, {QelMathPoint(-5, 3, 4), QelMathPoint(45, 3, 4)});
  QelLaw* rising = factory->CreateLinearLaw(0, 0, 1, 0.2);
  QelLaw* constant = factory->CreateConstantLaw(0, 1, 0.2);
  QelLaw* end = factory->CreateConstantLaw(0, 1, QelPIBY2);
  laws.insert(laws.end(), {rising, constant, end});
  struct Row {
    const char* name;
    QelLaw* first;
    bool connexions;
    size_t diagnoses;
  };
  const Row rows[] = {{"a linear law", rising, true, 1},
                      {"a linear law, no connexions", rising, false, 0},
                      {"a constant law", constant, true, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QelDefaultTopologyCallBacks callBacks;
    QelRawCollint connexions;
    connexions.Append(1);
    SweepPtr circle(CreateCanonicProfileSweep(factory, spine.Get(), 2, nullptr, 0, spine.Get(),
                                              side.Get(), nullptr, 0, nullptr, nullptr,
                                              QelSkillAdvanced));
    circle->SetSoftwareConfiguration(former);
    circle->SetFrFTopologyCallBacks(&callBacks);
    if (row.connexions) circle->SetExtrapolatedConnexions(&connexions);
    QelLaw* angles[2] = {row.first, end};
    circle->SetSideLaws(angles, 2);
    circle->SetMasterGuide(longer.Get());
    EXPECT_EQ(circle->GetMasterGuide(), longer.Get());
    ASSERT_EQ(callBacks.GetDiagnoses().size(), row.diagnoses);
    if (row.diagnoses > 0) {
      EXPECT_STREQ(callBacks.GetDiagnoses()[0].GetMsgId(),
                   "GeoOpInSweepImpossibleLawExtrapolation_ERR_3045");
      EXPECT_STREQ(callBacks.GetDiagnoses()[0].GetMsgCatalog(), "QelGeometricOperators");
    }
    circle->SetFrFTopologyCallBacks(nullptr);
  }
}

TEST_F(CanonicProfileSweepTest, MiddleSpineOfABlendJoinsTheGuidesMidpoints) {
  QelChainRef inner = Polyline(factory, config,
                               {QelMathPoint(0, 0, 0), QelMathPoint(10, 0, 0),
                                QelMathPoint(10, 10, 0), QelMathPoint(0, 10, 0)},
                               true);
  QelChainRef outer = Polyline(factory, config,
                               {QelMathPoint(-2, -2, 4), QelMathPoint(12, -2, 4),
                                QelMathPoint(12, 12, 4), QelMathPoint(-2, 12, 4)},
                               true);
  QelChainRef open = Polyline(factory, config, {QelMathPoint(0, 0, 0), QelMathPoint(10, 0, 0)});
  QelChainRef higher = Polyline(factory, config,
                                {QelMathPoint(-2, -2, 8), QelMathPoint(12, -2, 8),
                                 QelMathPoint(12, 12, 8), QelMathPoint(-2, 12, 8)},
                                true);
  QelFrFCompositeCurve* guides[2] = {inner.Get(), outer.Get()};
  ObjectCountCheck unchanged(factory);
  SweepPtr blend(CreateCanonicProfileSweep(factory, inner.Get(), 5, guides, 2, QelSkillAdvanced));
  QelFrFCompositeCurve* middle = blend->GetMiddleSpine();
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(blend->GetMiddleSpine(), middle);  // kept
  ASSERT_EQ(middle->GetNumberOfCurves(), 4);
  EXPECT_TRUE(middle->IsClosed());
  const QelMathPoint corners[4] = {{-1, -1, 2}, {11, -1, 2}, {11, 11, 2}, {-1, 11, 2}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_LT((middle->EvalPoint(middle->GetCurveExtremityPosition(i, 0)) - corners[i]).Norm(),
              1e-9);
  }
  EXPECT_LT((middle->EvalPoint(middle->GetCurveExtremityPosition(3, 1)) - corners[0]).Norm(), 1e-9);

  // New guides give a new middle spine; the former one is still there to be read.
  QelFrFCompositeCurve* raised[2] = {inner.Get(), higher.Get()};
  blend->SetGuides(raised, 2);
  QelFrFCompositeCurve* renewed = blend->GetMiddleSpine();
  ASSERT_NE(renewed, nullptr);
  EXPECT_NE(renewed, middle);
  for (int i = 0; i < 4; ++i) {
    const QelMathPoint now = renewed->EvalPoint(renewed->GetCurveExtremityPosition(i, 0));
    EXPECT_LT((now - (corners[i] + QelMathVector(0, 0, 2))).Norm(), 1e-9);
    const QelMathPoint before = middle->EvalPoint(middle->GetCurveExtremityPosition(i, 0));
    EXPECT_LT((before - corners[i]).Norm(), 1e-9);
  }

  QelFrFCompositeCurve* unequal[2] = {inner.Get(), open.Get()};
  SweepPtr uneven(CreateCanonicProfileSweep(factory, inner.Get(), 5, unequal, 2, QelSkillAdvanced));
  EXPECT_EQ(Raised([&] { uneven->GetMiddleSpine(); }), "GeoOpInSweepDegeneratedCurve_ERR_3032");
}

TEST_F(CanonicProfileSweepTest, RelimitingGeometryMustBeAPlane) {
  QelChainRef bow = Bow();
  SweepPtr segment(CreateCanonicProfileSweep(factory, bow.Get(), 1, nullptr, 0, QelSkillAdvanced));
  segment->SetSoftwareConfiguration(config);
  QelPlane* plane = factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 0), QelMathI, QelMathJ));
  QelListPtrQelGeometry planes{plane};
  EXPECT_EQ(Raised([&] { segment->SetRelimitingGeometries(planes); }), "nothing");
  QelCurve* line = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(1, 0, 0));
  QelListPtrQelGeometry notPlanes{plane, line};
  EXPECT_EQ(Raised([&] { segment->SetRelimitingGeometries(notPlanes); }),
            "GeoOpIntSweepInvalidError_ERR_3500");
  factory->Remove(line);
  factory->Remove(plane);
}

TEST_F(CaseSelectionTest, DevelopableBlendRefusesGuidesThatDoNotMatch) {
  QelChainRef spine = Line(5);
  QelChainRef one = Line(0);
  QelChainRef first = Polyline(
      factory, config, {QelMathPoint(0, 0, 1), QelMathPoint(20, 1, 1), QelMathPoint(40, 3, 2)});
  QelChainRef second = Polyline(
      factory, config, {QelMathPoint(0, 10, 1), QelMathPoint(20, 11, 1), QelMathPoint(40, 13, 2)});
  QelLaw* law = factory->CreateConstantLaw(0, 1, 0);
  laws.push_back(law);
  QelPlane* plane = factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 0), QelMathI, QelMathJ));
  std::unique_ptr<QelFrFRefElement> planar(CreateGeomRefElement(factory, config, plane));
  struct Row {
    const char* name;
    QelFrFCompositeCurve* guides[2];
    bool develop;
    const char* raised;
  };
  const Row rows[] = {
      {"developable blend on guides of different edge counts",
       {first.Get(), one.Get()},
       true,
       "GeoOpInSweepDegeneratedCurve_ERR_3032"},
      {"developable blend over two edges without mappings",
       {first.Get(), second.Get()},
       true,
       "TopOpSweepInRuledDevelopMultiEdge_ERR_7087"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QelFrFCompositeCurve* guides[2] = {row.guides[0], row.guides[1]};
    ObjectCountCheck unchanged(factory);
    SweepPtr blend(CreateCanonicProfileSweep(factory, spine.Get(), 5, guides, 2, QelSkillAdvanced));
    blend->SetSoftwareConfiguration(config);
    blend->SetFirstSideConstraint(law, nullptr, planar.get(), 0);
    blend->SetSecondSideConstraint(law, nullptr, planar.get(), 0);
    if (row.develop) {
      blend->SetDevelopMode(1);
      blend->SetDevelopOption(1, 0.0);
    }
    EXPECT_EQ(Raised([&] { blend->Run(); }), row.raised);
    EXPECT_EQ(Raised([&] { blend->Run(); }), row.raised);  // nothing half-built is kept
  }
  {
    // With call-backs the error shows where the guides cannot be developed: the line between
    // their inner vertices, as a body that is the caller's.
    QelDefaultTopologyCallBacks callBacks;
    QelFrFCompositeCurve* guides[2] = {first.Get(), second.Get()};
    SweepPtr blend(CreateCanonicProfileSweep(factory, spine.Get(), 5, guides, 2, QelSkillAdvanced));
    blend->SetSoftwareConfiguration(config);
    blend->SetFrFTopologyCallBacks(&callBacks);
    blend->SetFirstSideConstraint(law, nullptr, planar.get(), 0);
    blend->SetSecondSideConstraint(law, nullptr, planar.get(), 0);
    blend->SetDevelopMode(1);
    blend->SetDevelopOption(1, 0.0);
    try {
      blend->Run();
      ADD_FAILURE() << "no error";
    } catch (const QelError& error) {
      EXPECT_STREQ(error.GetMsgId(), "TopOpSweepInRuledDevelopMultiEdge_ERR_7087");
      ASSERT_EQ(error.GetDiagnosisList().size(), 1u);
      EXPECT_EQ(error.GetDiagnosisList()[0].GetFirstLocation().Size(), 1);
    }
    blend->SetFrFTopologyCallBacks(nullptr);
  }
  planar.reset();
  factory->Remove(plane);
}

/// Guides made of p-curves on a floor z = 0 and a wall y = 10.
class SupportedGuidesTest : public CanonicProfileSweepTest {
 protected:
  ~SupportedGuidesTest() override {
    factory->Remove(floor);
    factory->Remove(wall);
  }
  /// The p-curves, end to end, as a chain on their surfaces.
  QelChainRef Chain(std::vector<QelPCurve*> pieces) {
    const int n = static_cast<int>(pieces.size());
    std::vector<QelCrvLimits> limits(n);
    for (int i = 0; i < n; ++i) pieces[i]->GetLimits(limits[i]);
    std::vector<int> orientations(n, 1), sides(n, 1);
    QelChainRef chain = QelChainRef::Adopt(QelInternalCreateCompositeCurve(
        n, limits.data(), orientations.data(), sides.data(), nullptr, nullptr, pieces.data()));
    chain->SetSoftwareConfiguration(config);
    return chain;
  }
  /// The p-lines of `surface` through the (u, v) points in turn.
  QelChainRef Lines(QelSurface* surface, const std::vector<QelSurParam>& points) {
    std::vector<QelPCurve*> pieces;
    for (size_t k = 0; k + 1 < points.size(); ++k) {
      pieces.push_back(factory->CreatePLine(points[k], points[k + 1], surface));
    }
    return Chain(pieces);
  }
  /// The bilinear patch of four corners, u along a to b.
  QelSurface* Patch(const QelMathPoint& a, const QelMathPoint& b, const QelMathPoint& c,
                    const QelMathPoint& d) {
    const QelKnotVector knots = QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
    QelMathGridOfPoints poles(2, 2);
    poles(0, 0) = a;
    poles(1, 0) = b;
    poles(0, 1) = c;
    poles(1, 1) = d;
    return factory->CreateNurbsSurface(knots, knots, false, poles);
  }

  /// u along x from -10 to 50, v along y from -10 to 10: x = 0 at u = 1/6, 40 at 5/6.
  QelSurface* floor = Patch({-10, -10, 0}, {50, -10, 0}, {-10, 10, 0}, {50, 10, 0});
  /// u along x as on the floor, v along z from -10 to 20.
  QelSurface* wall = Patch({-10, 10, -10}, {50, 10, -10}, {-10, 10, 20}, {50, 10, 20});
};

// A blend from the floor to the wall with nothing but the side continuities given. Without shape
// laws the tensions are neutral: a tension 0 would put the tangent poles on the
// guides and give the plain ruled strip.
TEST_F(SupportedGuidesTest, TangentSidesLeaveTheirSupportsTangentially) {
  QelChainRef onFloor = Lines(floor, {QelSurParam(1.0 / 6, 0.5), QelSurParam(5.0 / 6, 0.5)});
  QelChainRef onWall = Lines(wall, {QelSurParam(1.0 / 6, 0.4), QelSurParam(5.0 / 6, 0.5)});
  QelChainRef spine = Polyline(factory, config, {QelMathPoint(0, 5, 2), QelMathPoint(40, 5, 2)});
  QelFrFCompositeCurve* guides[2] = {onFloor.Get(), onWall.Get()};
  QelLaw* angle = factory->CreateConstantLaw(0, 1, 0);
  laws.push_back(angle);
  for (const int continuity : {1, 2}) {
    SCOPED_TRACE(continuity);
    ObjectCountCheck unchanged(factory);
    SweepPtr blend(CreateCanonicProfileSweep(factory, spine.Get(), 5, guides, 2, QelSkillAdvanced));
    blend->SetSoftwareConfiguration(config);
    blend->SetFirstSideConstraint(angle, nullptr, nullptr, continuity);
    blend->SetSecondSideConstraint(angle, nullptr, nullptr, continuity);
    ASSERT_EQ(Raised([&] { blend->Run(); }), "nothing");
    const std::vector<QelSurface*> surfaces = SweepSurfaces(blend.get());
    ASSERT_EQ(surfaces.size(), 1u);
    QelSurface* surface = surfaces[0];
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    for (const double s : {0.2, 0.5, 0.8}) {
      const double u = u0 + s * (u1 - u0), h = 1e-4 * (v1 - v0);
      const QelMathPoint start = surface->EvalPoint(QelSurParam(u, v0));
      const QelMathPoint end = surface->EvalPoint(QelSurParam(u, v1));
      ASSERT_LT(std::fabs(start.GetZ()), 1e-6);  // the section runs from the floor to the wall
      ASSERT_LT(std::fabs(end.GetY() - 10), 1e-6);
      const QelMathVector leaving = surface->EvalPoint(QelSurParam(u, v0 + h)) - start;
      const QelMathVector arriving = surface->EvalPoint(QelSurParam(u, v1 - h)) - end;
      EXPECT_LT(std::fabs(leaving.GetZ()) / leaving.Norm(), 1e-2);
      EXPECT_LT(std::fabs(arriving.GetY()) / arriving.Norm(), 1e-2);
    }
    blend.reset();
  }
}

// A guide made of p-curves lies on its surfaces: the segment on one guide is case 4, a strip in
// the floor on both sides of the guide, of the two lengths.
TEST_F(SupportedGuidesTest, SegmentOnAGuideOfPCurvesLiesInItsSupport) {
  QelChainRef onFloor = Lines(floor, {QelSurParam(1.0 / 6, 0.5), QelSurParam(5.0 / 6, 0.5)});
  QelChainRef spine = Polyline(factory, config, {QelMathPoint(0, 5, 2), QelMathPoint(40, 5, 2)});
  QelFrFCompositeCurve* guides[1] = {onFloor.Get()};
  QelLaw* angle = factory->CreateConstantLaw(0, 1, 0);
  QelLaw* near = factory->CreateConstantLaw(0, 1, 3);
  QelLaw* far = factory->CreateConstantLaw(0, 1, 5);
  laws.insert(laws.end(), {angle, near, far});
  QelLaw* lengths[2] = {near, far};
  {
    ObjectCountCheck unchanged(factory);
    SweepPtr segment(
        CreateCanonicProfileSweep(factory, spine.Get(), 1, guides, 1, QelSkillAdvanced));
    segment->SetSoftwareConfiguration(config);
    segment->SetSideLaws(&angle, 1);
    segment->SetShapeLaws(lengths, 2);
    EXPECT_EQ(segment->ComputeCaseNumber(0), 4);
    ASSERT_EQ(Raised([&] { segment->Run(); }), "nothing");
    const std::vector<QelSurface*> surfaces = SweepSurfaces(segment.get());
    const auto [low, high] =
        Range(surfaces, [](const QelMathPoint& p) { return std::fabs(p.GetZ()); });
    EXPECT_LT(high, 1e-6);
    const auto [y0, y1] = Range(surfaces, [](const QelMathPoint& p) { return p.GetY(); });
    EXPECT_NEAR(std::min(-y0, y1), 3, 1e-6);
    EXPECT_NEAR(std::max(-y0, y1), 5, 1e-6);
  }
}

// A segment along its own spine on the floor, a line then a quadratic that leaves it tangentially:
// the junction is tangent-only and the floor's normal is one across it, but the bending is not.
// The frame smooths there, by the spine, which is no guide followed by a coupling of kind 1;
// with smoothing option 2 only a turning normal counts.
TEST_F(SupportedGuidesTest, TangentOnlySpineJunctionSmoothsTheFrameWhereTheBendingJumps) {
  const double uv[6] = {0.5, 0.5, 0.5 + 1.0 / 6, 0.5, 0.5 + 1.0 / 6, 0.75};
  QelChainRef guide =
      Chain({factory->CreatePLine(QelSurParam(1.0 / 6, 0.5), QelSurParam(0.5, 0.5), floor),
             factory->CreatePNurbs(QelKnotVector::CreateClamped(2, std::vector<double>{0, 1}, 1),
                                   false, uv, nullptr, floor)});
  QelFrFCompositeCurve* guides[1] = {guide.Get()};
  QelLaw* angle = factory->CreateConstantLaw(0, 1, 0);
  QelLaw* length = factory->CreateConstantLaw(0, 1, 3);
  laws.insert(laws.end(), {angle, length});
  QelLaw* lengths[2] = {length, length};
  struct Row {
    int option;
    int mode;
  };
  for (const Row row : {Row{0, 0}, Row{1, 2}, Row{2, 0}}) {
    SCOPED_TRACE(row.option);
    ObjectCountCheck unchanged(factory);
    SweepPtr segment(
        CreateCanonicProfileSweep(factory, guide.Get(), 1, guides, 1, QelSkillAdvanced));
    segment->SetSoftwareConfiguration(config);
    segment->SetSideLaws(&angle, 1);
    segment->SetShapeLaws(lengths, 2);
    segment->SetSmoothOption(row.option);
    ASSERT_EQ(Raised([&] { segment->Run(); }), "nothing");
    EXPECT_EQ(segment->GetMovingFrame()->GetSmoothingMode(), row.mode);
    const auto [low, high] = Range(SweepSurfaces(segment.get()),
                                   [](const QelMathPoint& p) { return std::fabs(p.GetZ()); });
    EXPECT_LT(high, 1e-6);
  }
}

// A developable blend between two parallel one-edge guides needs no develop mappings, with the
// develop coupling or without: the plane strip between them, its sections across at one x.
TEST_F(SupportedGuidesTest, DevelopableBlendOnOneEdgeGuidesIsTheStripBetweenThem) {
  QelChainRef onFloor = Lines(floor, {QelSurParam(1.0 / 6, 0.5), QelSurParam(5.0 / 6, 0.5)});
  QelChainRef onWall = Lines(wall, {QelSurParam(1.0 / 6, 0.5), QelSurParam(5.0 / 6, 0.5)});
  QelChainRef spine = Polyline(factory, config, {QelMathPoint(0, 5, 2), QelMathPoint(40, 5, 2)});
  QelFrFCompositeCurve* guides[2] = {onFloor.Get(), onWall.Get()};
  QelLaw* angle = factory->CreateConstantLaw(0, 1, 0);
  laws.push_back(angle);
  for (const unsigned char option : {0, 1}) {
    SCOPED_TRACE(option);
    ObjectCountCheck unchanged(factory);
    SweepPtr blend(CreateCanonicProfileSweep(factory, spine.Get(), 5, guides, 2, QelSkillAdvanced));
    blend->SetSoftwareConfiguration(config);
    blend->SetFirstSideConstraint(angle, nullptr, nullptr, 0);
    blend->SetSecondSideConstraint(angle, nullptr, nullptr, 0);
    blend->SetDevelopMode(1);
    blend->SetDevelopOption(option, 0.0);
    ASSERT_EQ(Raised([&] { blend->Run(); }), "nothing");
    const std::vector<QelSurface*> surfaces = SweepSurfaces(blend.get());
    ASSERT_EQ(surfaces.size(), 1u);
    const auto [low, high] =
        Range(surfaces, [](const QelMathPoint& p) { return std::fabs(p.GetZ() - p.GetY() / 2); });
    EXPECT_LT(high, 1e-6);
    double u0, v0, u1, v1;
    surfaces[0]->GetLimits().GetExtremities(u0, v0, u1, v1);
    for (int k = 0; k <= 4; ++k) {
      const double u = u0 + (u1 - u0) * k / 4;
      const QelMathPoint start = surfaces[0]->EvalPoint(QelSurParam(u, v0));
      const QelMathPoint end = surfaces[0]->EvalPoint(QelSurParam(u, v1));
      EXPECT_NEAR(start.GetX(), end.GetX(), 1e-6);
    }
  }
}

// An imposed point of a blend side is used where it meets exactly one vertex of the side's guide:
// the constraint of that side gets the sweep parameter there, the point's integer and its unit
// direction, (1, 0, 0) for a null one.
TEST_F(SupportedGuidesTest, BlendSidePointsAtGuideVerticesImposeDirections) {
  const std::vector<QelSurParam> halves = {{1.0 / 6, 0.5}, {0.5, 0.5}, {5.0 / 6, 0.5}};
  QelChainRef onFloor = Lines(floor, halves), onWall = Lines(wall, halves);
  QelChainRef spine = Polyline(
      factory, config, {QelMathPoint(0, 5, 2), QelMathPoint(20, 5, 2), QelMathPoint(40, 5, 2)});
  QelFrFCompositeCurve* guides[2] = {onFloor.Get(), onWall.Get()};
  QelLaw* angle = factory->CreateConstantLaw(0, 1, 0);
  laws.push_back(angle);
  // The inner vertex, a point on no vertex, the start vertex.
  QelMathPoint points[3] = {{20, 0, 0}, {5, 0, 0}, {0, 0, 0}};
  QelMathPoint directions[3] = {{0, 0, 2}, {0, 1, 0}, {0, 0, 0}};
  QelListPtrQelMathPoint pointList, directionList;
  QelRawCollint values;
  for (int k = 0; k < 3; ++k) {
    pointList.Append(&points[k]);
    directionList.Append(&directions[k]);
    values.Append(7 + k);
  }
  ObjectCountCheck unchanged(factory);
  SweepPtr blend(CreateCanonicProfileSweep(factory, spine.Get(), 5, guides, 2, QelSkillAdvanced));
  blend->SetSoftwareConfiguration(config);
  blend->SetFirstSideConstraint(angle, nullptr, nullptr, 1);
  blend->SetSecondSideConstraint(angle, nullptr, nullptr, 1);
  blend->SetSidePoints(0, pointList, directionList, values);
  blend->BuildShape();
  auto* shape = dynamic_cast<QelFrFSweepShape*>(blend->GetEngine()->GetShape());
  ASSERT_NE(shape, nullptr);
  ASSERT_EQ(shape->GetNbShapeConstraints(), 2);
  QelRawColldouble parameters;
  QelRawCollint tags;
  QelListValQelMathPoint tips;
  shape->GetShapeConstraint(0)->GetDirection(parameters, tags, tips);
  ASSERT_EQ(tags.Size(), 2);
  EXPECT_EQ(tags[1], 7);
  EXPECT_EQ(tags[2], 9);
  EXPECT_GT(parameters[1], parameters[2]);  // the inner vertex lies after the start
  const QelMathVector up = tips[1] - QelMathPoint(0, 0, 0), along = tips[2] - QelMathPoint(0, 0, 0);
  EXPECT_LT((up - QelMathVector(0, 0, 1)).Norm(), 1e-12);
  EXPECT_LT((along - QelMathVector(1, 0, 0)).Norm(), 1e-12);
  shape->GetShapeConstraint(1)->GetDirection(parameters, tags, tips);
  EXPECT_EQ(tags.Size(), 0);
  blend.reset();
}

// The constraints a build makes: none for a segment with nothing but its guides; for a circle
// whose inputs concern only its second side, a null first one and the second one filled.
TEST_F(SupportedGuidesTest, ConstraintsFollowTheSidesGiven) {
  QelChainRef onFloor = Lines(floor, {{1.0 / 6, 0.5}, {5.0 / 6, 0.5}});
  QelChainRef onWall = Lines(wall, {{1.0 / 6, 0.5}, {5.0 / 6, 0.5}});
  QelChainRef spine = Polyline(factory, config, {QelMathPoint(0, 5, 2), QelMathPoint(40, 5, 2)});
  QelFrFCompositeCurve* guides[2] = {onFloor.Get(), onWall.Get()};
  QelLaw* angle = factory->CreateConstantLaw(0, 1, 0);
  laws.push_back(angle);
  QelPlane* plane = factory->CreatePlane(QelMathPlane(QelMathPoint(0, 0, 0), QelMathI, QelMathJ));
  std::unique_ptr<QelFrFRefElement> ground(CreateGeomRefElement(factory, config, plane));
  const auto constraints = [](QelCanonicProfileSweep& sweep) {
    sweep.BuildShape();
    auto* shape = dynamic_cast<QelFrFSweepShape*>(sweep.GetEngine()->GetShape());
    EXPECT_NE(shape, nullptr);
    std::vector<bool> filled;
    for (int i = 0; shape != nullptr && i < shape->GetNbShapeConstraints(); ++i) {
      filled.push_back(shape->GetShapeConstraint(i) != nullptr);
    }
    return filled;
  };
  SweepPtr segment(CreateCanonicProfileSweep(factory, spine.Get(), 1, guides, 2, QelSkillAdvanced));
  segment->SetSoftwareConfiguration(config);
  EXPECT_EQ(constraints(*segment), std::vector<bool>{});
  SweepPtr circle(CreateCanonicProfileSweep(factory, spine.Get(), 2, guides, 2, QelSkillAdvanced));
  circle->SetSoftwareConfiguration(config);
  circle->SetSecondSideConstraint(angle, nullptr, ground.get(), 0);
  EXPECT_EQ(circle->ComputeCaseNumber(0), 6);
  EXPECT_EQ(constraints(*circle), (std::vector<bool>{false, true}));
  circle.reset();
  ground.reset();
  factory->Remove(plane);
}

// A curvature-continuous blend from the floor to the wall over two domains, between guides drawn
// with the spine and against it. Drawn against it, the domains come from the spine's end: the
// smoothing of the end curvatures takes them in reverse so that they chain. Taken in their listed
// order they did not chain, and the blend was refused. Both supports are planes: the sections
// leave them with no curvature, which a tangent blend does not.
TEST_F(SupportedGuidesTest, CurvatureBlendBetweenGuidesDrawnEitherWay) {
  QelLaw* angle = factory->CreateConstantLaw(0, 1, 0);
  laws.push_back(angle);
  QelChainRef spine = Polyline(
      factory, config, {QelMathPoint(0, 5, 2), QelMathPoint(17, 5, 2), QelMathPoint(40, 5, 2)});
  for (const int continuity : {1, 2}) {
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(testing::Message() << continuity << " " << reversed);
      std::vector<QelSurParam> onFloor = {QelSurParam(1.0 / 6, 0.5), QelSurParam(0.45, 0.5),
                                          QelSurParam(5.0 / 6, 0.5)};
      std::vector<QelSurParam> onWall = {QelSurParam(1.0 / 6, 0.4), QelSurParam(0.45, 0.45),
                                         QelSurParam(5.0 / 6, 0.5)};
      if (reversed) {
        std::reverse(onFloor.begin(), onFloor.end());
        std::reverse(onWall.begin(), onWall.end());
      }
      QelChainRef first = Lines(floor, onFloor);
      QelChainRef second = Lines(wall, onWall);
      QelFrFCompositeCurve* guides[2] = {first.Get(), second.Get()};
      SweepPtr blend(
          CreateCanonicProfileSweep(factory, spine.Get(), 5, guides, 2, QelSkillAdvanced));
      blend->SetSoftwareConfiguration(config);
      blend->SetFirstSideConstraint(angle, nullptr, nullptr, continuity);
      blend->SetSecondSideConstraint(angle, nullptr, nullptr, continuity);
      ASSERT_EQ(Raised([&] { blend->Run(); }), "nothing");
      const std::vector<QelSurface*> surfaces = SweepSurfaces(blend.get());
      ASSERT_EQ(surfaces.size(), 2u);
      double flattest = INFINITY;
      for (QelSurface* surface : surfaces) {
        double u0, v0, u1, v1;
        surface->GetLimits().GetExtremities(u0, v0, u1, v1);
        for (const double s : {0.2, 0.5, 0.8}) {
          // The curvature of the section at the floor, from its height over a short chord.
          const double u = u0 + s * (u1 - u0), h = 1e-4 * (v1 - v0);
          const QelMathPoint start = surface->EvalPoint(QelSurParam(u, v0));
          const QelMathPoint near = surface->EvalPoint(QelSurParam(u, v0 + h));
          const double chord = (near - start).Norm();
          const double curvature = 2 * std::fabs(near.GetZ() - start.GetZ()) / (chord * chord);
          flattest = std::min(flattest, curvature);
          if (continuity == 2) {
            EXPECT_LT(curvature, 2e-4) << s;
          }
        }
      }
      if (continuity == 1) {
        EXPECT_GT(flattest, 1e-2);
      }
    }
  }
}

}  // namespace
}  // namespace galvorn

namespace galvorn {
namespace {

/// A blend from a curved floor to the wall y = 10: the floor is biquadratic, x along u from
/// -10 to 50 and y along v from -10 to 10, its middle row of poles raised by a bulge that changes
/// along u, so that its curvature across the guide y = 0 changes along the blend.
class CurvedSupportTest : public SupportedGuidesTest {
 protected:
  QelSurface* CurvedFloor(const double bulge[3], const QelMathVector& shift) {
    const QelKnotVector knots = QelKnotVector::CreateClamped(2, std::vector<double>{0, 1}, 1);
    QelMathGridOfPoints poles(3, 3);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        poles(i, j) = QelMathPoint(-10 + 30 * i, -10 + 10 * j, j == 1 ? bulge[i] : 0) + shift;
    return factory->CreateNurbsSurface(knots, knots, false, poles);
  }
  QelSurface* ShiftedWall(const QelMathVector& shift) {
    return Patch(QelMathPoint(-10, 10, -10) + shift, QelMathPoint(50, 10, -10) + shift,
                 QelMathPoint(-10, 10, 20) + shift, QelMathPoint(50, 10, 20) + shift);
  }
};

/// The normal curvature of a surface at a parameter along a tangent direction, from its first and
/// second derivatives there.
double NormalCurvature(const QelSurface& surface, const QelSurParam& at,
                       const QelMathVector& direction) {
  QelMathVector du, dv, duu, duv, dvv, normal;
  surface.EvalFirstDeriv(at, du, dv);
  surface.EvalSecondDeriv(at, duu, duv, dvv);
  surface.EvalNormal(at, normal);
  // direction = a du + b dv, in the tangent plane.
  const double e = du.Dot(du), f = du.Dot(dv), g = dv.Dot(dv);
  const double r = direction.Dot(du), s = direction.Dot(dv), det = e * g - f * f;
  const double a = (r * g - s * f) / det, b = (e * s - f * r) / det;
  const QelMathVector second = duu * (a * a) + duv * (2 * a * b) + dvv * (b * b);
  return second.Dot(normal) / direction.Dot(direction);
}

/// The stations of a blend along the floor and the wall: the guides' parameters on each and the
/// spine's points, at its ends and at the cuts (shares of the blend), the guides drawn backwards
/// when asked.
struct BlendStations {
  std::vector<QelSurParam> onFloor, onWall;
  std::vector<QelMathPoint> spinePoints;
};

BlendStations StationsAlong(const std::vector<double>& cuts, bool reversed,
                            const QelMathVector& shift) {
  BlendStations stations;
  stations.onFloor = {QelSurParam(1.0 / 6, 0.5)};
  stations.onWall = {QelSurParam(1.0 / 6, 0.4)};
  stations.spinePoints = {QelMathPoint(0, 5, 2) + shift};
  for (const double u : cuts) {
    stations.onFloor.push_back(QelSurParam(1.0 / 6 + u * 4 / 6, 0.5));
    stations.onWall.push_back(QelSurParam(1.0 / 6 + u * 4 / 6, 0.4 + 0.1 * u));
    stations.spinePoints.push_back(QelMathPoint(40 * u, 5, 2) + shift);
  }
  stations.onFloor.push_back(QelSurParam(5.0 / 6, 0.5));
  stations.onWall.push_back(QelSurParam(5.0 / 6, 0.5));
  stations.spinePoints.push_back(QelMathPoint(40, 5, 2) + shift);
  if (reversed) {
    std::reverse(stations.onFloor.begin(), stations.onFloor.end());
    std::reverse(stations.onWall.begin(), stations.onWall.end());
  }
  return stations;
}

/// Along the border v0 of each surface, which must lie on the floor, at 19 inner parameters: the
/// largest difference of the blend's normal curvature across its section from the floor's at the
/// foot, in size, and the largest of the floor's.
void MeasureCurvatureAcross(QelGeoFactory* factory, const std::vector<QelSurface*>& surfaces,
                            QelSurface& curved, double& miss, double& largest) {
  for (QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    for (int k = 1; k < 20; ++k) {
      const QelSurParam at(u0 + (u1 - u0) * k / 20, v0);
      const QelMathPoint point = surface->EvalPoint(at);
      std::unique_ptr<QelDistanceMinPtSur> foot(
          QelCreateDistanceMin(factory, nullptr, point, &curved));
      ASSERT_LT(foot->GetDistance(), 1e-4) << "the border v0 is not on the floor";
      // Across the guide: the blend's own direction along its section.
      QelMathVector du, dv;
      surface->EvalFirstDeriv(at, du, dv);
      const double blendCurvature = NormalCurvature(*surface, at, dv);
      const double floorCurvature = NormalCurvature(curved, foot->GetSurParam(), dv);
      miss = std::max(miss, std::abs(std::abs(blendCurvature) - std::abs(floorCurvature)));
      largest = std::max(largest, std::abs(floorCurvature));
    }
  }
}

// A curvature blend leaves its curved support with the support's normal curvature across the
// guide, measured on both surfaces at the blend's border from their derivatives. The blend's
// sections carried it, but the smoothing of the sweep asked the profile for data it does not give
// and smoothed a curvature of 0: the blend left the floor flat (off by all of its 0.008 to 0.04).
// Below the level that asks for the profile's own curvatures, the former path stays.
TEST_F(CurvedSupportTest, CurvatureBlendMeetsTheCurvatureOfACurvedSupport) {
  QelLaw* angle = factory->CreateConstantLaw(0, 1, 0);
  laws.push_back(angle);
  struct Case {
    const char* name;
    double bulge[3];
    std::vector<double> cuts;  // where the spine and the guides are cut, as shares of the blend
    bool reversed;
    double far;
  };
  const std::vector<Case> cases = {
      {"constant curvature, two domains", {-2, -2, -2}, {0.45}, false, 0},
      {"changing curvature", {-2, 1, 3}, {0.45}, false, 0},
      {"changing curvature, guides drawn backwards", {-2, 1, 3}, {0.45}, true, 0},
      {"changing sign, uneven domains", {1, -3, 2}, {0.3, 0.36, 0.7}, false, 0},
      {"the same, backwards and far out", {1, -3, 2}, {0.3, 0.36, 0.7}, true, 1e4},
  };
  const int former = QelVyrVersionLevel_Sweep_ShapeDomainsAndCoincidentProfiles - 1;
  for (const int level : {static_cast<int>(GetKqfVyrLevel()), former}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", level " << level);
      const QelMathVector shift(c.far, -0.5 * c.far, 0.2 * c.far);
      QelSurface* curved = CurvedFloor(c.bulge, shift);
      QelSurface* side = ShiftedWall(shift);
      const BlendStations stations = StationsAlong(c.cuts, c.reversed, shift);
      QelChainRef spine = Polyline(factory, config, stations.spinePoints);
      QelChainRef first = Lines(curved, stations.onFloor);
      QelChainRef second = Lines(side, stations.onWall);
      QelFrFCompositeCurve* guides[2] = {first.Get(), second.Get()};
      SweepPtr blend(
          CreateCanonicProfileSweep(factory, spine.Get(), 5, guides, 2, QelSkillAdvanced));
      blend->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
      blend->SetFirstSideConstraint(angle, nullptr, nullptr, 2);
      blend->SetSecondSideConstraint(angle, nullptr, nullptr, 2);
      ASSERT_EQ(Raised([&] { blend->Run(); }), "nothing");
      const std::vector<QelSurface*> surfaces = SweepSurfaces(blend.get());
      ASSERT_FALSE(surfaces.empty());
      double miss = 0, largest = 0;
      ASSERT_NO_FATAL_FAILURE(MeasureCurvatureAcross(factory, surfaces, *curved, miss, largest));
      EXPECT_GT(largest, 5e-3);
      if (level == former) {
        EXPECT_GT(miss, 0.5 * largest);
      } else {
        // The sections carry the support's curvature exactly; what is left comes from their
        // interpolation along the sweep.
        EXPECT_LT(miss, 1e-5);
      }
      blend.reset();
      factory->Remove(curved);
      factory->Remove(side);
    }
  }
}

}  // namespace
}  // namespace galvorn
