#include "galvorn/curve/cleaning/cleaner/cleaner_v2.h"

#include <cmath>
#include <memory>
#include <vector>

#include "curve/cleaning/cleaner/newer_cleaner.h"
#include "galvorn/curve/cleaning/cleaner/clean_curve_attribute.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/hybrid_curves.h"
#include "galvorn/curve/query/localizer.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/platform/topology/cells.h"
#include "support/geometry_fixture.h"
#include "support/records.h"

namespace galvorn {
namespace {

/// Ends of a curve: point, first and second derivative.
struct End {
  QelMathPoint point;
  QelMathVector first;
  QelMathVector second;
};

/// The derivatives of a curve at a parameter.
End EndAt(const QelCurve* curve, double t) {
  QelCrvEvalLocal local;
  curve->Eval(curve->CreateParam(t), QelCrvEvalCommand::EvalUpToSecondDerivative, local);
  return {local.GetPoint(), local.GetFirstDeriv(), local.GetSecondDeriv()};
}

/// K = (D2 - (D2 . T) T) / |D1|^2, T the unit tangent.
QelMathVector Curvature(const End& end) {
  const double speed = end.first.Norm();
  const QelMathVector t = end.first / speed;
  return (end.second - t * end.second.Dot(t)) / (speed * speed);
}

/// The rotation of v by an angle about a unit axis.
QelMathVector Rotate(const QelMathVector& v, const QelMathVector& axis, double angle) {
  return v * std::cos(angle) + axis.Cross(v) * std::sin(angle) +
         axis * (axis.Dot(v) * (1 - std::cos(angle)));
}

class CleanerV2Test : public GeometryTest {
 protected:
  /// The quintic Bezier on [0, 1] with these derivatives at both ends.
  QelNurbsCurve* Quintic(const End& a, const End& b) {
    const QelMathPoint q0 = a.point;
    const QelMathPoint q1 = q0 + a.first / 5;
    const QelMathPoint q2 = q0 + a.first * 0.4 + a.second / 20;
    const QelMathPoint q5 = b.point;
    const QelMathPoint q4 = q5 - b.first / 5;
    const QelMathPoint q3 = q5 - b.first * 0.4 + b.second / 20;
    const std::vector<QelMathPoint> poles = {q0, q1, q2, q3, q4, q5};
    return factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(5, 0.0, 1.0), false, poles);
  }

  /// Two clearly curved quintics of lengths near 10 and 30, away from the origin. The second
  /// starts `gap` off the end of the first, normal to its tangent, and its tangent turns by
  /// `kink` radians; `k1` and `k2` are the curvatures at the joint.
  void MakePair(double gap, double kink, double k1 = 0.1, double k2 = 0.1) {
    const QelMathPoint origin(120, -40, 15);
    const QelMathVector t(0.8, 0.6, 0);
    const QelMathVector n(-0.6, 0.8, 0);
    const QelMathVector b(0, 0, 1);
    joint = origin + t * 10 + n * 0.4;
    const End a0{origin, t * 9 + n * 2 + b * 0.5, n * 3 - b * 4};
    const End a1{joint, t * 10, n * (k1 * 100)};
    const QelMathVector t2 = Rotate(t, b, kink);
    const QelMathVector n2 = Rotate(n, b, kink);
    offset = n * gap;
    const End b0{joint + offset, t2 * 30, n2 * (k2 * 900)};
    const End b1{joint + offset + t2 * 29 + n2 * 4 - b * 3, t2 * 28 - b * 5, b * 6 - n2 * 10};
    first = Quintic(a0, a1);
    second = Quintic(b0, b1);
    curves = {first, second};
  }

  QelChainRef Chain() {
    QelChainRef chain =
        QelChainRef::Adopt(CreateCompositeCurve(static_cast<int>(curves.size()), curves.data()));
    chain->SetSoftwareConfiguration(config);
    return chain;
  }

  std::unique_ptr<QelCCVCleanerV2> Cleaner(QelFrFCompositeCurve* chain,
                                           QelSoftwareConfiguration* configuration) {
    return std::unique_ptr<QelCCVCleanerV2>(
        CreateCCVCleanerV2(factory, configuration, chain, nullptr));
  }

  /// The level just below the newer implementation.
  static QelSoftwareConfiguration* FirstImplementation() {
    return GetVyrSoftwareConfiguration(QelVyrVersionLevel_CleanCurve_OptimLocGlob - 1);
  }

  /// The gap and the tangent angle at connection c of a chain, from its own evaluations.
  static double Gap(const QelFrFCompositeCurve* chain, int c) {
    const int next = (c + 1) % chain->GetNumberOfCurves();
    return (chain->GetStartPoint(next) - chain->GetEndPoint(c)).Norm();
  }
  static double Angle(const QelFrFCompositeCurve* chain, int c) {
    const int next = (c + 1) % chain->GetNumberOfCurves();
    return chain->GetEndTangent(c).GetAngleTo(chain->GetStartTangent(next));
  }

  double Length(const QelCurve* curve) { return QelMassProperties1D(config, curve).GetLength(); }

  /// The largest distance from 1000 points of a curve to another, on their own limits.
  double LargestDistance(const QelCurve* from, const QelCrvLimits& limits, const QelCurve* to) {
    double largest = 0;
    for (int s = 0; s < 1000; ++s) {
      const double t = limits.GetLowValue() + s * limits.GetLength() / 999;
      const QelMathPoint p = from->EvalPoint(from->CreateParam(t));
      std::unique_ptr<QelDistanceMinPtCrv> distance(QelCreateDistanceMin(factory, config, p, to));
      largest = std::max(largest, distance->GetDistance());
    }
    return largest;
  }

  /// The affine patch (u, v) -> O + 60 u x + 40 v y on [0, 1]^2, with O = (30, -20, 7).
  QelSurface* AffinePatch() {
    const QelMathPoint o(30, -20, 7);
    QelMathGridOfPoints grid(2, 2);
    grid.SetPoint(o, 0, 0);
    grid.SetPoint(o + QelMathVector(0, 40, 0), 0, 1);
    grid.SetPoint(o + QelMathVector(60, 0, 0), 1, 0);
    grid.SetPoint(o + QelMathVector(60, 40, 0), 1, 1);
    return factory->CreateNurbsSurface(QelKnotVector(1), QelKnotVector(1), false, grid);
  }

  /// A quintic p-NURBS on [0, 1] with these (u, v) poles.
  QelPNurbs* OnPatch(const QelSurface* patch, const std::vector<QelMathVector2D>& poles) {
    std::vector<double> uv;
    for (const QelMathVector2D& pole : poles) uv.insert(uv.end(), {pole.GetX(), pole.GetY()});
    return factory->CreatePNurbs(QelKnotVector::CreateOneArc(5, 0.0, 1.0), false, uv.data(),
                                 nullptr, patch);
  }

  QelMathPoint joint;
  QelMathVector offset;
  QelNurbsCurve* first = nullptr;
  QelNurbsCurve* second = nullptr;
  std::vector<QelCurve*> curves;
};

// ---- The interface and its options ----

TEST_F(CleanerV2Test, NewCleanerHasTheDocumentedDefaults) {
  MakePair(5e-4, 0.2 * QelDegreeToRadian);
  QelChainRef chain = Chain();
  auto cleaner = Cleaner(chain.Get(), config);
  ASSERT_NE(cleaner, nullptr);
  EXPECT_STREQ(cleaner->ClassName(), "QelCCVCleanerV2Cx6");
  EXPECT_EQ(cleaner->GetCleanedCCV(), nullptr);
  EXPECT_EQ(cleaner->GetNewCurveFlags(), nullptr);
  EXPECT_EQ(cleaner->GetMaxDeformation(), 0.0);

  cleaner->SetAngleTol(1);
  QelTraceCapture capture;
  cleaner->Dump(QelVyrOutput::GetOut());
  const std::string text = capture.GetText();
  for (const char* line : {"MaxDegree                 11", "CurrentDim                3",
                           "Priority                  1", "LevelContToImprove        1",
                           "C1ToC2Management          1", "RatioCourbure             0.98",
                           "G2MaxThreshold            1", "AllowByPassMaxDef         -1",
                           "AngleTol           (deg)  1", "AngleTol           (rad)  0.0174533"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

// ---- Interval lengths ----

TEST_F(CleanerV2Test, IntervalLengthFollowsTheHermiteBounds) {
  MakePair(5e-4, 0.2 * QelDegreeToRadian);
  QelChainRef chain = Chain();
  QelCCVCleanerV2Cx6 cleaner(factory, nullptr, chain.Get());
  const QelMathVector zero, unit(1, 0, 0), big(2, 0, 0);
  struct Case {
    QelMathVector a1, a2, a3, b1, b2, b3;
    int codeA, codeB;
    double tolerance;
    int status;
    double length;
  };
  const Case cases[] = {
      // Values alone: too large, or nothing bounds the length.
      {big, zero, zero, zero, zero, zero, 0, 0, 1, 0, -1},
      {unit * 0.5, zero, zero, zero, zero, zero, 0, 0, 1, 2, -1},
      // Slopes only: L = min(0.14815 x 2, 0.25) and x = (tol - C) / L.
      {zero, unit, zero, zero, unit, zero, 1, 1, 1, 1, 4},
      // A quadratic term: x solves Q x^2 + L x + C = tol.
      {zero, unit, unit, zero, zero, zero, 3, 0, 1, 1,
       (std::sqrt(0.3849 * 0.3849 + 4 * 0.07407) - 0.3849) / (2 * 0.07407)},
      // Code 3 without derivative terms.
      {unit * 0.1, zero, zero, zero, zero, zero, 3, 0, 1, 2, -1},
  };
  for (const Case& c : cases) {
    double length = 0;
    int status = -1;
    cleaner.ComputeIntervalLength(c.a1, c.a2, c.a3, c.b1, c.b2, c.b3, c.codeA, c.codeB,
                                  &c.tolerance, length, status);
    EXPECT_EQ(status, c.status);
    EXPECT_NEAR(length, c.length, 1e-12);
  }
}

TEST_F(CleanerV2Test, TargetsAreProjectedAndTurned) {
  MakePair(5e-4, 0);
  QelChainRef chain = Chain();
  QelCCVCleanerV2Cx6 cleaner(factory, nullptr, chain.Get());
  const QelMathPlane skew(QelMathPoint(3, -2, 5), QelMathVector(1, 2, 2) / 3,
                          QelMathVector(2, -2, 1) / 3);
  const QelPlane* plane = factory->CreatePlane(skew);
  const QelLine* line = factory->CreateLine(QelMathPoint(1, 1, 1), QelMathPoint(4, 5, 1));
  const QelCurve* other = factory->CreateCircle(2, skew);
  const double onPlane[3] = {3 + 1.0 / 3, -2 + 2.0 / 3, 5 + 2.0 / 3};
  const double off[3] = {7, 1, -4};
  double out[3] = {9, 9, 9};
  // A point on the plane stays; one off it goes to its foot, the nearest point of the plane.
  EXPECT_EQ(cleaner.ProjectOnGeometry(onPlane, plane, out), 0);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], onPlane[c], 1e-12);
  EXPECT_EQ(cleaner.ProjectOnGeometry(off, plane, out), 0);
  EXPECT_NEAR(skew.DistanceTo(QelMathPoint(out[0], out[1], out[2])), 0, 1e-12);
  EXPECT_NEAR((QelMathPoint(off[0], off[1], off[2]) - QelMathPoint(out[0], out[1], out[2]))
                  .Cross(skew.GetNormal())
                  .Norm(),
              0, 1e-12);
  EXPECT_EQ(cleaner.ProjectOnGeometry(off, line, out), 0);
  EXPECT_NEAR(
      QelMathVector(out[0] - 1, out[1] - 1, out[2] - 1).Cross(QelMathVector(3, 4, 0)).Norm(), 0,
      1e-12);
  double untouched[3] = {9, 9, 9};
  EXPECT_EQ(cleaner.ProjectOnGeometry(off, other, untouched), 1);
  EXPECT_EQ(untouched[0], 9);

  // A direction normal to the plane becomes its first direction; a reference keeps its side.
  double normal[3];
  skew.GetNormal().GetCoord(normal);
  EXPECT_EQ(cleaner.AdjustDirection(normal, &skew, nullptr), 0);
  EXPECT_NEAR((QelMathVector(normal) - skew.GetFirstDirection()).Norm(), 0, 1e-12);
  double direction[3] = {-1, 0.1, 0};
  const double reference[3] = {2, 0, 0};
  cleaner.AdjustDirection(direction, nullptr, reference);
  EXPECT_NEAR(direction[0], -1, 1e-15);
  EXPECT_NEAR(direction[1], 0, 1e-15);
}

// ---- Runs ----

TEST_F(CleanerV2Test, DefaultsCloseTheGapAtTheLengthWeightedPoint) {
  for (QelSoftwareConfiguration* configuration : {config, FirstImplementation()}) {
    MakePair(5e-4, 0.2 * QelDegreeToRadian);
    QelChainRef chain = Chain();
    const End far1 = EndAt(first, 0.0), far2 = EndAt(second, 1.0);
    const double l1 = Length(first), l2 = Length(second);
    auto cleaner = Cleaner(chain.Get(), configuration);
    ASSERT_EQ(cleaner->Run(), 0);
    QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
    ASSERT_NE(cleaned.Get(), nullptr);
    ASSERT_NE(cleaned.Get(), chain.Get());

    const QelMathPoint expected = QelMathPoint((joint * l2 + (joint + offset) * l1) / (l1 + l2));
    EXPECT_LT((cleaned->GetEndPoint(0) - expected).Norm(), 1e-8);
    EXPECT_LT((cleaned->GetStartPoint(1) - expected).Norm(), 1e-8);
    EXPECT_LT(Angle(cleaned.Get(), 0), 1e-8);
    const int* flags = cleaner->GetNewCurveFlags();
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 1);

    // The far ends keep their point and two derivatives.
    const End new1 = EndAt(cleaned->GetCurve(0), cleaned->GetCurveLimits(0).GetLowValue());
    const End new2 = EndAt(cleaned->GetCurve(1), cleaned->GetCurveLimits(1).GetHighValue());
    EXPECT_LT((new1.point - far1.point).Norm(), 1e-9);
    EXPECT_LT((new1.first - far1.first).Norm(), 1e-9);
    EXPECT_LT((new1.second - far1.second).Norm(), 1e-9);
    EXPECT_LT((new2.point - far2.point).Norm(), 1e-9);
    EXPECT_LT((new2.first - far2.first).Norm(), 1e-9);
    EXPECT_LT((new2.second - far2.second).Norm(), 1e-9);

    // The input chain is untouched.
    EXPECT_EQ(chain->GetCurve(0), first);
    EXPECT_EQ(chain->GetCurve(1), second);
    EXPECT_LT((chain->GetStartPoint(1) - (joint + offset)).Norm(), 1e-12);
  }
}

TEST_F(CleanerV2Test, ATangentRatioSetsTheMagnitudesAtTheJoint) {
  // The ratio asks for |end tangent of curve 0| = ratio x |start tangent of curve 1|, whichever
  // curve is fixed. The fixture's own tangents are 10 and 30 long, a third.
  const double ratio = 0.5;
  enum class Fixed { kNone, kFirst, kLast };
  for (const Fixed fixed : {Fixed::kNone, Fixed::kFirst, Fixed::kLast}) {
    for (QelSoftwareConfiguration* configuration : {config, FirstImplementation()}) {
      MakePair(5e-4, 0.2 * QelDegreeToRadian);
      first->PutAttribute(new QelCleanCurveAttrId())->_EndTangentRatio = ratio;
      QelChainRef chain = Chain();
      auto cleaner = Cleaner(chain.Get(), configuration);
      if (fixed == Fixed::kFirst) cleaner->SetFirstIsFixed();
      if (fixed == Fixed::kLast) cleaner->SetLastIsFixed();
      ASSERT_EQ(cleaner->Run(), 0);
      QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
      const int where = static_cast<int>(fixed) * 2 + (configuration == config ? 0 : 1);
      EXPECT_LT(Gap(cleaned.Get(), 0), 1e-9) << where;
      EXPECT_LT(Angle(cleaned.Get(), 0), 1e-8) << where;
      const double m1 = cleaned->GetEndTangent(0).Norm(), m2 = cleaned->GetStartTangent(1).Norm();
      EXPECT_NEAR(m1 / m2, ratio, 1e-8) << where;
      if (fixed == Fixed::kFirst) {
        EXPECT_NEAR(m1, 10, 1e-8) << where;
      } else if (fixed == Fixed::kLast) {
        EXPECT_NEAR(m2, 30, 1e-8) << where;
      }
    }
  }
}

TEST_F(CleanerV2Test, CurvatureIsMatchedWhenCloseAndLeftWhenFar) {
  struct Case {
    double k2;
    bool matched;
  };
  for (QelSoftwareConfiguration* configuration : {config, FirstImplementation()})
    for (const Case& c : {Case{0.101, true}, Case{0.15, false}}) {
      MakePair(5e-4, 0.2 * QelDegreeToRadian, 0.1, c.k2);
      QelChainRef chain = Chain();
      auto cleaner = Cleaner(chain.Get(), configuration);
      cleaner->SetLevelContToImprove(2);
      ASSERT_EQ(cleaner->Run(), 0);
      QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
      const End left = EndAt(cleaned->GetCurve(0), cleaned->GetCurveLimits(0).GetHighValue());
      const End right = EndAt(cleaned->GetCurve(1), cleaned->GetCurveLimits(1).GetLowValue());
      EXPECT_LT(Gap(cleaned.Get(), 0), 1e-9);
      EXPECT_LT(Angle(cleaned.Get(), 0), 1e-8);
      const double jump = (Curvature(left) - Curvature(right)).Norm();
      if (c.matched) {
        EXPECT_LT(jump, 1e-8) << c.k2;
      } else {
        EXPECT_GT(jump, 1e-3) << c.k2;
      }
    }
}

TEST_F(CleanerV2Test, PriorityZeroStaysWithinTheBudget) {
  for (QelSoftwareConfiguration* configuration : {config, FirstImplementation()}) {
    MakePair(5e-4, 0.2 * QelDegreeToRadian);
    QelChainRef chain = Chain();
    auto cleaner = Cleaner(chain.Get(), configuration);
    cleaner->SetPriority(0);
    ASSERT_EQ(cleaner->Run(), 0);
    QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
    EXPECT_LT(Gap(cleaned.Get(), 0), 1e-9);
    EXPECT_LT(Angle(cleaned.Get(), 0), 1e-8);
    const double budget =
        1.01 * (factory->GetResolution(0) / 3 + 2 * factory->GetResolution(0) / 3);
    for (int k = 0; k < 2; ++k) {
      EXPECT_LT(LargestDistance(cleaned->GetCurve(k), cleaned->GetCurveLimits(k), curves[k]),
                budget)
          << k;
    }
    EXPECT_GT(cleaner->GetMaxDeformation(), 0.0);
    EXPECT_LT(cleaner->GetMaxDeformation(), budget);
  }
}

TEST_F(CleanerV2Test, FixedEndCurvesStayTheInputObjects) {
  // A curvature of 200 at the joint is one that a free curve has cut off its end; a fixed one
  // keeps it.
  for (QelSoftwareConfiguration* configuration : {config, FirstImplementation()})
    for (bool fixFirst : {true, false})
      for (double sharp : {0.1, 200.0}) {
        MakePair(5e-4, 0.2 * QelDegreeToRadian, fixFirst ? sharp : 0.1, fixFirst ? 0.1 : sharp);
        QelChainRef chain = Chain();
        auto cleaner = Cleaner(chain.Get(), configuration);
        if (fixFirst) {
          cleaner->SetFirstIsFixed();
        } else {
          cleaner->SetLastIsFixed();
        }
        ASSERT_EQ(cleaner->Run(), 0);
        QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
        const int fixed = fixFirst ? 0 : 1;
        EXPECT_EQ(cleaned->GetCurve(fixed), curves[fixed]);
        EXPECT_EQ(cleaner->GetNewCurveFlags()[fixed], 0);
        EXPECT_EQ(cleaner->GetNewCurveFlags()[1 - fixed], 1);
        EXPECT_EQ(cleaned->GetCurveLimits(fixed).GetLowValue(), 0.0) << fixFirst << sharp;
        EXPECT_EQ(cleaned->GetCurveLimits(fixed).GetHighValue(), 1.0) << fixFirst << sharp;
        EXPECT_LT(Gap(cleaned.Get(), 0), 1e-9) << fixFirst << sharp;
        EXPECT_LT(Angle(cleaned.Get(), 0), 1e-8) << fixFirst << sharp;
      }
}

TEST_F(CleanerV2Test, OverlappingLinesMeetOnTheFixedOne) {
  const QelMathPoint a(10, 20, 30);
  const QelMathVector t = QelMathVector(2, 1, -2) / 3;
  for (QelSoftwareConfiguration* configuration : {config, FirstImplementation()})
    for (bool fixFirst : {true, false}) {
      QelCurve* one = factory->CreateLine(a, a + t * 12);
      QelCurve* two = factory->CreateLine(a + t * (12 - 5e-4), a + t * 40);
      curves = {one, two};
      QelChainRef chain = Chain();
      auto cleaner = Cleaner(chain.Get(), configuration);
      if (fixFirst) {
        cleaner->SetFirstIsFixed();
      } else {
        cleaner->SetLastIsFixed();
      }
      ASSERT_EQ(cleaner->Run(), 0);
      QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
      const int fixed = fixFirst ? 0 : 1;
      EXPECT_EQ(cleaned->GetCurve(fixed), curves[fixed]);
      EXPECT_EQ(cleaner->GetNewCurveFlags()[fixed], 0);
      EXPECT_EQ(cleaned->GetCurveLimits(fixed).GetLowValue(),
                chain->GetCurveLimits(fixed).GetLowValue());
      EXPECT_EQ(cleaned->GetCurveLimits(fixed).GetHighValue(),
                chain->GetCurveLimits(fixed).GetHighValue());
      EXPECT_LT(Gap(cleaned.Get(), 0), 1e-9) << fixFirst;
    }
}

TEST_F(CleanerV2Test, ReversedSecondCurveIsTurnedAndCleaned) {
  MakePair(5e-4, 0.2 * QelDegreeToRadian);
  // The same geometry, the second curve parametrised the other way.
  QelMathNurbsMultiForm reversed(config, second, nullptr);
  reversed.Invert();
  curves[1] = reversed.ConvertToNurbsCurve(factory);
  QelChainRef chain = Chain();
  ASSERT_EQ(chain->GetOrientation(1), -1);
  auto cleaner = Cleaner(chain.Get(), config);
  ASSERT_EQ(cleaner->Run(), 0);
  QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
  EXPECT_EQ(cleaned->GetOrientation(1), 1);
  EXPECT_LT(Gap(cleaned.Get(), 0), 1e-9);
  EXPECT_LT(Angle(cleaned.Get(), 0), 1e-8);
  EXPECT_EQ(chain->GetCurve(1), curves[1]);
}

TEST_F(CleanerV2Test, ClosedChainCleansEveryConnection) {
  // Four curves around a loop, each joint off by a small gap and kink; one curve reversed.
  const QelMathPoint corners[4] = {{100, 0, 5}, {130, 0, 5}, {130, 20, 5}, {100, 20, 5}};
  const QelMathVector z(0, 0, 1);
  const double kinks[4] = {0.15, 0.2, 0.1, 0.25};
  std::vector<End> starts, ends;
  for (int k = 0; k < 4; ++k) {
    const QelMathVector along = corners[(k + 1) % 4] - corners[k];
    const double length = along.Norm();
    const QelMathVector t = along / length;
    const QelMathVector n = z.Cross(t);
    // Round the corners: each curve leaves along the bisector of its corner.
    const QelMathVector previous = corners[k] - corners[(k + 3) % 4];
    const QelMathVector next = corners[(k + 2) % 4] - corners[(k + 1) % 4];
    const QelMathVector in = (previous / previous.Norm() + t) / 2;
    const QelMathVector out = (t + next / next.Norm()) / 2;
    const QelMathVector shift = n * (1e-4 * (k + 1));
    starts.push_back({corners[k] + shift, Rotate(in, z, kinks[k] * QelDegreeToRadian) * length,
                      n * (0.5 * length)});
    ends.push_back({corners[(k + 1) % 4], out * length, n * (0.4 * length)});
  }
  curves.clear();
  for (int k = 0; k < 4; ++k) curves.push_back(Quintic(starts[k], ends[k]));
  QelMathNurbsMultiForm reversed(config, curves[2], nullptr);
  reversed.Invert();
  curves[2] = reversed.ConvertToNurbsCurve(factory);
  QelChainRef chain = Chain();
  chain->SetClosed(1);
  ASSERT_EQ(chain->GetOrientation(2), -1);
  for (int c = 0; c < 4; ++c) ASSERT_GT(Gap(chain.Get(), c), 5e-5) << c;

  for (QelSoftwareConfiguration* configuration : {config, FirstImplementation()}) {
    auto cleaner = Cleaner(chain.Get(), configuration);
    ASSERT_EQ(cleaner->Run(), 0);
    QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
    EXPECT_STREQ(cleaner->ClassName(),
                 configuration == config ? "QelCCVCleanerV2Cx6" : "QelCCVCleanerV2Cx2");
    for (int c = 0; c < 4; ++c) {
      EXPECT_LT(Gap(cleaned.Get(), c), 1e-9) << c;
      EXPECT_LT(Angle(cleaned.Get(), c), 1e-8) << c;
    }
  }
}

TEST_F(CleanerV2Test, GapsAboveTheResolutionAreTrimmedAtTheirOwnEnds) {
  // A loop of four curves cut open with context on both sides: the last curve comes first and the
  // first comes again at the end, the same objects at two places. The gaps exceed the resolution,
  // so the chain leaves its orientations at 0, which read as +1: the trims at a connection must
  // work at the connection's ends, not at the far ones.
  const QelMathPoint corners[4] = {{100, 0, 5}, {130, 0, 5}, {130, 20, 5}, {100, 20, 5}};
  const QelMathVector z(0, 0, 1);
  std::vector<QelCurve*> loop;
  for (int k = 0; k < 4; ++k) {
    const QelMathVector along = corners[(k + 1) % 4] - corners[k];
    const double length = along.Norm();
    const QelMathVector t = along / length;
    const QelMathVector n = z.Cross(t);
    const QelMathVector previous = corners[k] - corners[(k + 3) % 4];
    const QelMathVector next = corners[(k + 2) % 4] - corners[(k + 1) % 4];
    const QelMathVector in = (previous / previous.Norm() + t) / 2;
    const QelMathVector out = (t + next / next.Norm()) / 2;
    loop.push_back(Quintic({corners[k] + n * 5e-3, in * length, n * (0.5 * length)},
                           {corners[(k + 1) % 4], out * length, n * (0.4 * length)}));
  }
  struct Case {
    std::vector<int> order;
    bool lastFixed;
  };
  for (QelSoftwareConfiguration* configuration : {config, FirstImplementation()})
    for (const Case& c : {Case{{3, 0, 1, 2, 3, 0}, false}, Case{{0, 1, 2, 3, 0}, true}}) {
      curves.clear();
      for (int k : c.order) curves.push_back(loop[k]);
      const int n = static_cast<int>(curves.size());
      QelChainRef chain = Chain();
      ASSERT_EQ(chain->GetOrientation(0), 0);
      auto cleaner = Cleaner(chain.Get(), configuration);
      cleaner->SetDistanceTol(0.01);
      cleaner->SetTolDeform(0.02 / 3);
      cleaner->SetTolApprox(0.01 / 3);
      cleaner->SetAngleTol(2);
      cleaner->SetFirstHasReducedInterval();
      if (c.lastFixed) {
        cleaner->SetLastIsFixed();
      } else {
        cleaner->SetLastHasReducedInterval();
      }
      ASSERT_EQ(cleaner->Run(), 0);
      QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
      ASSERT_NE(cleaned.Get(), chain.Get());
      for (int k = 0; k + 1 < n; ++k) EXPECT_LT(Gap(cleaned.Get(), k), 1e-9) << n << " " << k;
      // The free far ends stay where they were, and no curve leaves its input.
      const double budget = 0.0101;
      EXPECT_LT((cleaned->GetStartPoint(0) - chain->GetStartPoint(0)).Norm(), budget) << n;
      EXPECT_LT((cleaned->GetEndPoint(n - 1) - chain->GetEndPoint(n - 1)).Norm(), budget) << n;
      for (int k = 0; k < n; ++k) {
        EXPECT_LT(LargestDistance(cleaned->GetCurve(k), cleaned->GetCurveLimits(k), curves[k]),
                  budget)
            << n << " " << k;
      }
      if (c.lastFixed) {
        EXPECT_EQ(cleaned->GetCurve(n - 1), curves[n - 1]);
        EXPECT_EQ(cleaner->GetNewCurveFlags()[n - 1], 0);
      }
      // The input keeps its curves.
      for (int k = 0; k < n; ++k) EXPECT_EQ(chain->GetCurve(k), curves[k]);
    }
}

TEST_F(CleanerV2Test, AFixedEndCurveBoundsTheFreeOneAtTheClosingConnection) {
  // Two curves round a loop; the closing connection has a small gap, kink and curvature step, and
  // curve 0 (or curve 1, the last) is fixed, so the other must take all of it within the budget.
  const QelMathPoint p(50, 10, 0), q(80, 10, 0);
  const QelMathVector x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  const double speed = 47.1, bend = speed * speed / 15;
  const QelMathVector kinked = Rotate(y, z, 0.2 * QelDegreeToRadian);
  QelCurve* one = Quintic({p, y * speed, x * bend}, {q, y * -speed, x * -bend});
  QelCurve* two =
      Quintic({q, y * -speed, x * -bend}, {p + x * 5e-4, kinked * speed, x * (1.005 * bend)});
  curves = {one, two};
  QelChainRef chain = Chain();
  chain->SetClosed(1);
  for (const bool firstIsFixed : {true, false}) {
    const int fixed = firstIsFixed ? 0 : 1, free = 1 - fixed;
    for (QelSoftwareConfiguration* configuration : {config, FirstImplementation()}) {
      auto cleaner = Cleaner(chain.Get(), configuration);
      if (firstIsFixed) {
        cleaner->SetFirstIsFixed();
      } else {
        cleaner->SetLastIsFixed();
      }
      cleaner->SetLevelContToImprove(2);
      cleaner->SetLocalOptimization(1);
      cleaner->SetPriority(0);
      ASSERT_EQ(cleaner->Run(), 0);
      QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
      const bool newest = configuration == config;
      EXPECT_EQ(cleaned->GetCurve(fixed), curves[fixed]) << firstIsFixed << newest;
      EXPECT_LT(Gap(cleaned.Get(), 1), 1e-9) << firstIsFixed << newest;
      EXPECT_LT(Angle(cleaned.Get(), 1), 1e-8) << firstIsFixed << newest;
      const QelMathVector k1 =
          Curvature(EndAt(cleaned->GetCurve(1), cleaned->GetCurveLimits(1).GetHighValue()));
      const QelMathVector k0 =
          Curvature(EndAt(cleaned->GetCurve(0), cleaned->GetCurveLimits(0).GetLowValue()));
      EXPECT_LT((k1 - k0).Norm(), 1e-8 * k0.Norm()) << firstIsFixed << newest;
      EXPECT_LT(
          LargestDistance(cleaned->GetCurve(free), cleaned->GetCurveLimits(free), curves[free]),
          1.01 * factory->GetResolution(0))
          << firstIsFixed << newest;
    }
  }
}

TEST_F(CleanerV2Test, RealGapsAndCornersAreLeftAlone) {
  struct Case {
    double gap;
    double kink;
  };
  for (const Case& c : {Case{2e-3, 0.2 * QelDegreeToRadian}, Case{1e-4, 3 * QelDegreeToRadian}}) {
    MakePair(c.gap, c.kink);
    QelChainRef chain = Chain();
    auto cleaner = Cleaner(chain.Get(), config);
    ASSERT_EQ(cleaner->Run(), 0);
    QelFrFCompositeCurve* cleaned = cleaner->GetCleanedCCV();
    if (c.gap > factory->GetResolution(0)) {
      EXPECT_EQ(cleaned, chain.Get());
      continue;
    }
    // A corner within the gap tolerance is closed in position only: the laws leave the end
    // tangents as they were.
    QelChainRef owned = QelChainRef::Adopt(cleaned);
    EXPECT_LT(Gap(cleaned, 0), 1e-9);
    EXPECT_NEAR(Angle(cleaned, 0), c.kink, 1e-9);
  }
}

TEST_F(CleanerV2Test, AReversedRationalArcBecomesAForwardPolynomialOne) {
  // A quarter circle of radius 10 as a rational quadratic, run backwards after a tangent line.
  const QelMathPoint centre(100, 50, 4);
  const QelMathPoint a = centre + QelMathVector(10, 0, 0), b = centre + QelMathVector(0, 10, 0);
  const std::vector<QelMathPoint> poles = {a, centre + QelMathVector(10, 10, 0), b};
  const double weights[3] = {1, std::sqrt(0.5), 1};
  QelNurbsCurve* arc =
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(2, 0.0, 1.0), true, poles, weights);
  QelCurve* line = factory->CreateLine(b - QelMathVector(20, 0, 0) + QelMathVector(0, 3e-4, 0), b);
  curves = {line, arc};
  QelChainRef chain = Chain();
  ASSERT_EQ(chain->GetOrientation(1), -1);
  auto cleaner = Cleaner(chain.Get(), config);
  ASSERT_EQ(cleaner->Run(), 0);
  QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
  ASSERT_NE(cleaned.Get(), chain.Get());
  const QelCurve* result = cleaned->GetCurve(1);
  ASSERT_TRUE(result->IsATypeOf(QelNurbsCurveType));
  EXPECT_FALSE(static_cast<const QelNurbsCurve*>(result)->IsRational());
  EXPECT_EQ(cleaned->GetOrientation(1), 1);
  const QelCrvLimits limits = cleaned->GetCurveLimits(1);
  for (int s = 0; s <= 100; ++s) {
    const QelMathPoint p =
        result->EvalPoint(result->CreateParam(limits.GetLowValue() + s * limits.GetLength() / 100));
    EXPECT_NEAR((p - centre).Norm(), 10, 1e-3) << s;
  }
  EXPECT_LT(Gap(cleaned.Get(), 0), 1e-10);
}

// ---- On a support ----

TEST_F(CleanerV2Test, CurvesOnACylinderAreCleanedOnIt) {
  // On a cylinder of radius 10 whose u is the arc length, (u, v) is an isometry: a gap in the
  // parameter plane is the same gap in space.
  const QelMathAxis axis(QelMathPoint(40, -25, 8), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                         QelMathVector(0, 0, 1));
  const QelCylinder* cylinder = factory->CreateCylinder(axis, 10, -20, 20, 0, QelPI);
  const auto onCylinder = [&](const QelMathVector2D& a, const QelMathVector2D& da,
                              const QelMathVector2D& sa, const QelMathVector2D& b,
                              const QelMathVector2D& db, const QelMathVector2D& sb) {
    const QelMathVector2D poles[6] = {
        a, a + da / 5, a + da * 0.4 + sa / 20, b - db * 0.4 + sb / 20, b - db / 5, b};
    std::vector<double> uv;
    for (const QelMathVector2D& pole : poles) uv.insert(uv.end(), {pole.GetX(), pole.GetY()});
    return factory->CreatePNurbs(QelKnotVector::CreateOneArc(5, 0.0, 1.0), false, uv.data(),
                                 nullptr, cylinder);
  };
  const QelMathVector2D t(0.8, 0.6), n(-0.6, 0.8);
  const double kink = 0.2 * QelDegreeToRadian;
  const QelMathVector2D t2(t.GetX() * std::cos(kink) - t.GetY() * std::sin(kink),
                           t.GetX() * std::sin(kink) + t.GetY() * std::cos(kink));
  const QelMathVector2D meeting(10, 0);
  const QelMathVector2D start = meeting + n * 5e-4;
  curves = {onCylinder({2, -6}, t * 9 + n, n * 2, meeting, t * 10, n * 5),
            onCylinder(start, t2 * 12, n * 4, start + t2 * 11 + n * 2, t2 * 10, n * 3)};
  QelChainRef chain = Chain();
  QelGeometricLocalizer2DFrom3D localizer(factory, config, cylinder, nullptr);
  struct Case {
    QelSoftwareConfiguration* configuration;
    int localOptimisation;
  };
  for (const Case& c : {Case{config, 0}, Case{config, 1}, Case{FirstImplementation(), 0}}) {
    QelSoftwareConfiguration* configuration = c.configuration;
    auto cleaner = Cleaner(chain.Get(), configuration);
    cleaner->SetLocalizer(&localizer);
    if (c.localOptimisation) {
      cleaner->SetLocalOptimization(1);
      cleaner->SetPriority(0);
    }
    ASSERT_EQ(cleaner->Run(), 0);
    QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
    ASSERT_NE(cleaned.Get(), chain.Get());
    for (int k = 0; k < 2; ++k) {
      ASSERT_TRUE(cleaned->GetCurve(k)->IsATypeOf(QelPNurbsType)) << k;
      EXPECT_EQ(static_cast<const QelPCurve*>(cleaned->GetCurve(k))->GetSupport(), cylinder);
      EXPECT_EQ(cleaner->GetNewCurveFlags()[k], 1);
    }
    // The first implementation is held to the looser bounds.
    const bool newest = configuration == config;
    EXPECT_LT(Gap(cleaned.Get(), 0), newest ? 1e-9 : 1e-8) << c.localOptimisation;
    EXPECT_LT(Angle(cleaned.Get(), 0), newest ? 1e-8 : 1e-6) << c.localOptimisation;
  }
}

/// The first curve of the chain is a merged curve whose p-curve closes over the chain's limits.
void ExpectTheMergedPCurveCloses(const QelFrFCompositeCurve& chain) {
  const QelCurve* result = chain.GetCurve(0);
  ASSERT_TRUE(result->IsATypeOf(QelMergedCurveType));
  QelPCurve* resultPCurve = nullptr;
  ASSERT_EQ(QelCurvesImprovementUtilities::ExtractPCurveFromMergedCurve(result, resultPCurve), 0);
  ASSERT_NE(resultPCurve, nullptr);
  const auto* hybrid = static_cast<const QelMergedCurve*>(result);
  const QelCrvLimits limits = chain.GetCurveLimits(0);
  const QelMathPoint start =
      resultPCurve->EvalPoint(hybrid->ConvertParam(limits.GetLow(), result, resultPCurve));
  const QelMathPoint end =
      resultPCurve->EvalPoint(hybrid->ConvertParam(limits.GetHigh(), result, resultPCurve));
  EXPECT_LT((end - start).Norm(), 1e-9);
}

TEST_F(CleanerV2Test, AClosedChainOfOneCurveTakesBothLaws) {
  // A teardrop loop on the affine patch (u, v) -> O + 60 u x + 40 v y, whose end stops short of
  // its start by a small gap, with a small kink. The patch maps Bezier poles to Bezier poles, so
  // the loop in space is exact; it is lifted by 1e-3 off the patch, so that the merged curve of
  // the two stays merged in the cleaner. At the only connection both laws go onto the one curve:
  // the second onto what the first has made of it.
  const QelMathPoint o(30, -20, 7);
  QelSurface* patch = AffinePatch();
  const double kink = 0.2 * QelDegreeToRadian;
  const double gapV = 5e-4 / 40;
  const QelMathVector2D a(0.3, 0.2), b(0.3, 0.2 + gapV);
  const QelMathVector2D arrive(std::cos(kink) * 0.08, std::sin(kink) * 0.08);
  const std::vector<QelMathVector2D> uvPoles = {a,
                                                a + QelMathVector2D(0.08, 0),
                                                a + QelMathVector2D(0.3, 0.4),
                                                a + QelMathVector2D(-0.2, 0.45),
                                                b - arrive,
                                                b};
  std::vector<QelMathPoint> space;
  for (const QelMathVector2D& pole : uvPoles) {
    space.push_back(o + QelMathVector(60 * pole.GetX(), 40 * pole.GetY(), 1e-3));
  }
  QelPNurbs* pcurve = OnPatch(patch, uvPoles);
  QelCurve* loop3D =
      factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(5, 0.0, 1.0), false, space);
  QelMergedCurve* merged = nullptr;
  ASSERT_EQ(QelCurvesImprovementUtilities::BuildMergedCurve(config, factory, loop3D, nullptr,
                                                            pcurve, nullptr, 0, 1, 1e-3, 1e-6,
                                                            merged, QelMathInfinite),
            0);
  QelGeometricLocalizer2DFrom3D localizer(factory, config, patch, nullptr);
  struct Case {
    QelSoftwareConfiguration* configuration;
    bool hybrid;
    bool lastFixed;
  };
  for (const Case& c :
       {Case{config, true, false}, Case{config, false, false}, Case{config, false, true},
        Case{FirstImplementation(), false, false}, Case{FirstImplementation(), false, true}}) {
    curves = {c.hybrid ? static_cast<QelCurve*>(merged) : static_cast<QelCurve*>(pcurve)};
    QelChainRef chain = Chain();
    chain->SetClosed(1);
    ASSERT_GT(Gap(chain.Get(), 0), 4e-4);
    auto cleaner = Cleaner(chain.Get(), c.configuration);
    cleaner->SetLocalizer(&localizer);
    cleaner->SetLocalOptimization(1);
    cleaner->SetPriority(0);
    if (c.hybrid) cleaner->SetHybridMode2D3D(1);
    if (c.lastFixed) cleaner->SetLastIsFixed();
    ASSERT_EQ(cleaner->Run(), 0);
    QelFrFCompositeCurve* cleaned = cleaner->GetCleanedCCV();
    ASSERT_NE(cleaned, nullptr);
    if (c.lastFixed) {
      // The one curve is the first and the last: it stays as it came, at both of its ends.
      EXPECT_EQ(cleaned->GetCurve(0), curves[0]);
      EXPECT_EQ(cleaner->GetNewCurveFlags()[0], 0);
      if (cleaned != chain.Get()) QelChainRef::Adopt(cleaned);
      continue;
    }
    QelChainRef owned = QelChainRef::Adopt(cleaned);
    ASSERT_NE(cleaned, chain.Get());
    EXPECT_EQ(cleaner->GetNewCurveFlags()[0], 1);
    EXPECT_LT(Gap(cleaned, 0), 1e-9) << c.hybrid;
    EXPECT_LT(Angle(cleaned, 0), 1e-8) << c.hybrid;
    if (!c.hybrid) continue;
    // Both parts of the new merged curve carry both laws: its p-curve closes on the patch too.
    ASSERT_NO_FATAL_FAILURE(ExpectTheMergedPCurveCloses(*cleaned));
  }
  // The caller's merged curve and its parts stay the caller's: removing the merged curve alone
  // leaves the curve in space and the p-curve alive.
  const unsigned tags[2] = {loop3D->GetPersistentTag(), pcurve->GetPersistentTag()};
  factory->Remove(merged, 0);
  for (unsigned tag : tags) EXPECT_NE(factory->FindObjectFromTag(tag), nullptr) << tag;
}

TEST_F(CleanerV2Test, APCurveThatALawWouldPushOffItsSupportIsLeftAsItIs) {
  // The second p-curve runs out of the cylinder's parameter box, so its deformed form would lie
  // off the support: the connection fails with code 6 after the first curve was rebuilt, and the
  // run goes on.
  const QelMathAxis axis(QelMathPoint(40, -25, 8), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                         QelMathVector(0, 0, 1));
  const QelCylinder* cylinder = factory->CreateCylinder(axis, 10, -20, 20, 0, QelPI);
  const QelSurLimits box = cylinder->GetMaxLimits();
  const QelMathVector2D meeting(10, 0), start(10, 5e-4);
  const QelMathVector2D beyond(14, box.GetVHigh() + 2);
  QelPNurbs* one = OnPatch(cylinder, {{2, -6}, {4, -5}, {6, -3.5}, {8, -2}, {9, -1}, meeting});
  QelPNurbs* two = OnPatch(cylinder, {start, {11, 1}, {12, 4}, {13, 10}, {13.5, 16}, beyond});
  curves = {one, two};
  QelChainRef chain = Chain();
  QelGeometricLocalizer2DFrom3D localizer(factory, config, cylinder, nullptr);
  auto cleaner = Cleaner(chain.Get(), config);
  cleaner->SetLocalizer(&localizer);
  QelTraceCapture trace;
  EXPECT_EQ(cleaner->Run(), 0);
  const std::string text = trace.GetText();
  EXPECT_NE(text.find("cannot add deformation law"), std::string::npos);
  EXPECT_NE(text.find("Erreur retournee : 6"), std::string::npos);
  QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
  ASSERT_NE(cleaned.Get(), chain.Get());
  EXPECT_EQ(cleaner->GetNewCurveFlags()[0], 1);
  EXPECT_EQ(cleaned->GetCurve(1), two);
  EXPECT_EQ(cleaner->GetNewCurveFlags()[1], 0);
  EXPECT_GT(Gap(cleaned.Get(), 0), 1e-4);
}

// ---- Local optimisation ----

TEST_F(CleanerV2Test, LocalOptimisationStaysWithinTheBudget) {
  // The bracketed search at the newest level, the bisection search just below its level. With
  // Priority the bisection starts at the third points, and every law spans its whole curve, so
  // the allowed deformation bounds nothing; the integrated energy is then read on the single arc
  // of each law.
  struct Case {
    QelSoftwareConfiguration* configuration;
    int priority;
  };
  QelSoftwareConfiguration* bisection =
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_CleanCurve_LocalOpti2 - 1);
  for (const Case& c : {Case{config, 0}, Case{bisection, 0}, Case{bisection, 1}}) {
    MakePair(5e-4, 0.2 * QelDegreeToRadian);
    QelChainRef chain = Chain();
    auto cleaner = Cleaner(chain.Get(), c.configuration);
    cleaner->SetPriority(c.priority);
    cleaner->SetLocalOptimization(1);
    ASSERT_EQ(cleaner->Run(), 0);
    QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
    ASSERT_NE(cleaned.Get(), chain.Get());
    EXPECT_LT(Gap(cleaned.Get(), 0), 1e-9) << c.priority;
    EXPECT_LT(Angle(cleaned.Get(), 0), 1e-8) << c.priority;
    const double budget = 1.01 * factory->GetResolution(0);
    for (int k = 0; k < 2 && c.priority == 0; ++k) {
      EXPECT_LT(LargestDistance(cleaned->GetCurve(k), cleaned->GetCurveLimits(k), curves[k]),
                budget)
          << k;
    }
    // The bounds that are knots of the new curves are marked on them.
    for (int k = 0; k < 2; ++k) EXPECT_NE(QelCleanCurveAttrId::Find(cleaned->GetCurve(k)), nullptr);
  }
}

TEST_F(CleanerV2Test, TheBracketedSearchEndsOnTheLawsOfItsBestPair) {
  // A curvature step that keeps the search to its iteration count: its last trial is over the
  // target (1.0002e-3 on the first curve), and the laws handed back must be those of the best
  // pair, rebuilt after the loop, which stay within the budget.
  MakePair(1e-4, 0.1 * QelDegreeToRadian, 0.1, 0.12);
  QelChainRef chain = Chain();
  auto cleaner = Cleaner(chain.Get(), config);
  cleaner->SetPriority(0);
  cleaner->SetLocalOptimization(1);
  QelTraceCapture trace;
  ASSERT_EQ(cleaner->Run(), 0);
  EXPECT_EQ(trace.GetText().find("stopped at its"), std::string::npos);  // the best pair met both
  QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
  ASSERT_NE(cleaned.Get(), chain.Get());
  EXPECT_LT(Gap(cleaned.Get(), 0), 1e-9);
  for (int k = 0; k < 2; ++k) {
    EXPECT_LE(LargestDistance(cleaned->GetCurve(k), cleaned->GetCurveLimits(k), curves[k]),
              factory->GetResolution(0))
        << k;
  }
}

TEST_F(CleanerV2Test, ClosedAndIntegratedFormulationsAgree) {
  QelSoftwareConfiguration* level =
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_CleanCurve_LocalOpti2);
  for (int continuity : {1, 2}) {
    QelMathPoint point[2];
    QelMathVector tangent[2];
    for (int force : {1, 0}) {
      MakePair(5e-4, 0.2 * QelDegreeToRadian, 0.1, 0.1005);
      QelChainRef chain = Chain();
      auto cleaner = Cleaner(chain.Get(), level);
      cleaner->SetLocalOptimization(1);
      cleaner->SetPriority(0);
      cleaner->SetLevelContToImprove(continuity);
      cleaner->SetForceLocalOpti3Level(force);
      ASSERT_EQ(cleaner->Run(), 0);
      QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
      EXPECT_LT(Gap(cleaned.Get(), 0), 1e-9);
      point[force] = cleaned->GetEndPoint(0);
      tangent[force] = cleaned->GetEndTangent(0);
    }
    EXPECT_LT((point[0] - point[1]).Norm(), 1e-8) << continuity;
    EXPECT_LT((tangent[0] - tangent[1]).Norm(), 1e-8 * tangent[1].Norm()) << continuity;
  }
}

// ---- Record and replay ----

TEST_F(CleanerV2Test, ARecordedRunReplaysToTheSameCurvesAndOptions) {
  MakePair(5e-4, 0.2 * QelDegreeToRadian);
  QelChainRef chain = Chain();
  std::string recordedDump;
  std::vector<QelMathPoint> recorded;
  QelVyrReplayRecord::Start();
  {
    auto cleaner = Cleaner(chain.Get(), config);
    cleaner->SetPriority(0);
    cleaner->SetAngleTol(0.7);
    cleaner->SetTolDeform(4e-4);
    ASSERT_EQ(cleaner->Run(), 0);
    QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
    for (int k = 0; k < 2; ++k) {
      const QelCrvLimits limits = cleaned->GetCurveLimits(k);
      for (int s = 0; s <= 20; ++s) {
        recorded.push_back(cleaned->GetCurve(k)->EvalPoint(
            cleaned->GetCurve(k)->CreateParam(limits.GetLowValue() + s * limits.GetLength() / 20)));
      }
    }
    QelTraceCapture capture;
    cleaner->Dump(QelVyrOutput::GetOut());
    recordedDump = capture.GetText();
  }
  std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);

  QelVyrReplayer replayer(records[0]);
  auto* loaded = dynamic_cast<QelCCVCleanerV2*>(replayer.Load());
  ASSERT_NE(loaded, nullptr);
  QelVyrOutput silent;
  replayer.Run(silent);
  EXPECT_EQ(replayer.GetValue(), 0);
  QelFrFCompositeCurve* cleaned = loaded->GetCleanedCCV();
  ASSERT_NE(cleaned, nullptr);
  ASSERT_EQ(cleaned->GetNumberOfCurves(), 2);
  std::size_t p = 0;
  for (int k = 0; k < 2; ++k) {
    const QelCrvLimits limits = cleaned->GetCurveLimits(k);
    for (int s = 0; s <= 20; ++s, ++p) {
      const QelMathPoint point = cleaned->GetCurve(k)->EvalPoint(
          cleaned->GetCurve(k)->CreateParam(limits.GetLowValue() + s * limits.GetLength() / 20));
      EXPECT_LT((point - recorded[p]).Norm(), 1e-12) << k << " " << s;
    }
  }
  // The options come back: the dump of the options is the same up to the chain's line.
  QelTraceCapture capture;
  loaded->Dump(QelVyrOutput::GetOut());
  const std::string replayedDump = capture.GetText();
  const auto options = [](const std::string& text) {
    const std::size_t from = text.find("MaxDegree");
    return text.substr(from, text.find("CCV  ") - from);
  };
  EXPECT_EQ(options(replayedDump), options(recordedDump));
}

/// 21 points on each curve of a cleaned chain, over its limits.
std::vector<QelMathPoint> SampleChain(const QelFrFCompositeCurve* chain) {
  std::vector<QelMathPoint> points;
  for (int k = 0; k < chain->GetNumberOfCurves(); ++k) {
    const QelCurve* curve = chain->GetCurve(k);
    const QelCrvLimits limits = chain->GetCurveLimits(k);
    for (int s = 0; s <= 20; ++s) {
      points.push_back(
          curve->EvalPoint(curve->CreateParam(limits.GetLowValue() + s * limits.GetLength() / 20)));
    }
  }
  return points;
}

double LargestGap(const std::vector<QelMathPoint>& a, const std::vector<QelMathPoint>& b) {
  if (a.size() != b.size()) return QeldoubleMax;
  double largest = 0;
  for (std::size_t p = 0; p < a.size(); ++p) largest = std::max(largest, (a[p] - b[p]).Norm());
  return largest;
}

TEST_F(CleanerV2Test, ARunGivenAnotherConfigurationReplaysAtIt) {
  // A kink of 0.3 degree across a gap: the earlier local optimisation and the earlier norms
  // place the joint elsewhere than the newest run does.
  MakePair(5e-4, 0.3 * QelDegreeToRadian);
  QelChainRef chain = Chain();
  const auto cleanAt = [&](QelSoftwareConfiguration* madeWith, QelSoftwareConfiguration* given) {
    auto cleaner = Cleaner(chain.Get(), madeWith);
    cleaner->SetSoftwareConfiguration(given);
    cleaner->SetLocalOptimization(1);
    cleaner->SetTolDeform(4e-4);
    EXPECT_EQ(cleaner->Run(), 0);
    QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
    return SampleChain(cleaned.Get());
  };
  const std::vector<QelMathPoint> newest = cleanAt(config, config);

  for (const int level : {QelVyrVersionLevel_CleanCurve_LocalOpti2 - 1,
                          QelVyrVersionLevel_CleanCurve_DataReductionStability1 - 1}) {
    QelSoftwareConfiguration* given = GetVyrSoftwareConfiguration(level);
    const std::vector<QelMathPoint> live = cleanAt(given, given);
    // Else the row could not tell which level the replay answered.
    ASSERT_GT(LargestGap(live, newest), 1e-9) << level;

    QelVyrReplayRecord::Start();
    EXPECT_LT(LargestGap(cleanAt(config, given), live), 1e-12) << level;
    std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
    ASSERT_EQ(records.size(), 1u) << level;
    QelVyrReplayer replayer(records[0]);
    auto* loaded = dynamic_cast<QelCCVCleanerV2*>(replayer.Load());
    ASSERT_NE(loaded, nullptr) << level;
    QelVyrOutput silent;
    replayer.Run(silent);
    EXPECT_EQ(replayer.GetValue(), 0) << level;
    ASSERT_NE(loaded->GetCleanedCCV(), nullptr) << level;
    EXPECT_LT(LargestGap(SampleChain(loaded->GetCleanedCCV()), live), 1e-12) << level;
  }

  // Across the level that picks the implementation no record could rebuild the run: none is
  // written, and the run still answers.
  for (QelSoftwareConfiguration* given :
       {FirstImplementation(), static_cast<QelSoftwareConfiguration*>(nullptr)}) {
    QelVyrReplayRecord::Start();
    {
      QelTraceCapture quiet;
      EXPECT_FALSE(cleanAt(config, given).empty());
    }
    const QelVyrRecording recording = QelVyrReplayRecord::Stop();
    EXPECT_TRUE(recording.records.empty());
    EXPECT_EQ(recording.failedCount, 1);
  }
}

// ---- Loading ----

/// The offset, in a recorded input, of the type code of the cleaner's "iVersion": it is found by
/// the fields that follow, version 1, the wire body tag, MaxDegree 9 and CurrentDim. Each item of
/// the stream is a type code (2 for a short, 3 for a long) and its little-endian value.
std::size_t CleanerFieldsAt(const QelBytes& bytes) {
  const auto at = [&](std::size_t o, std::initializer_list<int> values) {
    for (int value : values) {
      if (o >= bytes.size() || bytes[o++] != value) return false;
    }
    return true;
  };
  for (std::size_t o = 0; o < bytes.size(); ++o) {
    if (at(o, {2, 1, 0, 3}) && at(o + 8, {3, 9, 0, 0, 0, 2})) return o;
  }
  return bytes.size();
}

TEST_F(CleanerV2Test, DamagedRecordsGiveNoOperatorAndShortOnesRaise) {
  // Two p-curves on one face, cleaned with the face's localizer: the record ends with one face
  // tag and two p-curve tags.
  QelSurface* patch = AffinePatch();
  QelBody* body = QelCreateFaceBody(factory, patch, {0, 0, 1, 1});
  QelFace* face = QelCast<QelFace>(body->GetCells(2)[1]);
  const QelMathVector2D meeting(0.45, 0.5), start(0.45, 0.5 + 5e-4 / 40);
  QelPNurbs* one =
      OnPatch(patch, {{0.1, 0.3}, {0.15, 0.33}, {0.25, 0.42}, {0.35, 0.5}, {0.4, 0.5}, meeting});
  QelPNurbs* two = OnPatch(patch, {start,
                                   start + QelMathVector2D(0.05, 0.0003),
                                   {0.6, 0.52},
                                   {0.7, 0.6},
                                   {0.8, 0.7},
                                   {0.85, 0.8}});
  curves = {one, two};
  QelChainRef chain = Chain();
  QelFaceLocalizer2DFrom3D localizer(factory, config, {face}, {one, two});
  QelVyrReplayRecord::Start();
  {
    auto cleaner = Cleaner(chain.Get(), config);
    cleaner->SetLocalizer(&localizer);
    cleaner->SetMaxDegree(9);
    QelTraceCapture quiet;
    cleaner->Run();
    QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
  }
  std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  ASSERT_EQ(records.size(), 1u);
  const QelVyrRecord& record = records[0];
  const std::size_t o = CleanerFieldsAt(record.input);
  ASSERT_LT(o, record.input.size());
  // The localizer's part: its type 1 after the 24 options, one face, then two p-curves.
  const std::size_t localizerType = o + 125, faceCount = o + 128, pcurveCount = o + 138;
  ASSERT_EQ(record.input[localizerType], 2);
  ASSERT_EQ(record.input[localizerType + 1], 1);
  ASSERT_EQ(record.input[faceCount], 3);
  ASSERT_EQ(record.input[faceCount + 1], 1);
  ASSERT_EQ(record.input[pcurveCount], 3);
  ASSERT_EQ(record.input[pcurveCount + 1], 2);

  struct Case {
    const char* what;
    std::size_t at;
    std::vector<std::uint8_t> value;
    bool loads;
  };
  const Case cases[] = {
      {"as recorded", o + 1, {1, 0}, true},
      {"a later version, read with a warning", o + 1, {2, 0}, true},
      {"version 0", o + 1, {0, 0}, false},
      {"version -1", o + 1, {0xff, 0xff}, false},
      {"a wire body tag of 0", o + 4, {0, 0, 0, 0}, false},
      {"a wire body tag that finds nothing", o + 4, {0xff, 0xff, 0xff, 0x7f}, false},
      {"a dimension of 3", o + 14, {3, 0}, true},
      {"a dimension of 7", o + 14, {7, 0}, false},
      {"a dimension of 0", o + 14, {0, 0}, false},
      {"a negative face count", faceCount + 1, {0xff, 0xff, 0xff, 0xff}, false},
      {"more p-curves than the record holds", pcurveCount + 1, {100, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    QelTraceCapture trace;
    QelReportCounter reports;
    EXPECT_EQ(sample_records::LoadsWithInputBytes(record, c.at, c.value), c.loads) << c.what;
    const bool warned = trace.GetText().find("some information will be lost") != std::string::npos;
    EXPECT_EQ(warned, c.value[0] == 2 && c.at == o + 1) << c.what;
    if (warned) {
      EXPECT_GE(reports.GetCount(QelReportKind::kError), 1);
    }
  }

  // A record cut short anywhere in the cleaner's fields is refused by the stream.
  sample_records::ExpectCutRecordsToRaise(record, o, 11);
}

// ---- Bad input ----

TEST_F(CleanerV2Test, ACleanerWithoutChainReportsAndAnswersOne) {
  auto cleaner = Cleaner(nullptr, config);
  ASSERT_NE(cleaner, nullptr);
  QelReportCounter reports;
  EXPECT_EQ(cleaner->Run(), 1);
  EXPECT_GE(reports.GetCount(QelReportKind::kNull), 1);
  EXPECT_EQ(cleaner->GetCleanedCCV(), nullptr);
}

TEST_F(CleanerV2Test, ANullTangentFailsTheAnalysis) {
  MakePair(5e-4, 0.2 * QelDegreeToRadian);
  // The second curve starts with a null first derivative.
  curves[1] = Quintic({joint + offset, QelMathVector(), QelMathVector(0, 0, 50)},
                      {joint + offset + QelMathVector(20, 3, 1), QelMathVector(10, 0, 0), {}});
  QelChainRef chain = Chain();
  auto cleaner = Cleaner(chain.Get(), config);
  QelTraceCapture quiet;
  EXPECT_EQ(cleaner->Run(), 2);
  EXPECT_EQ(cleaner->GetCleanedCCV(), nullptr);
}

TEST_F(CleanerV2Test, ACuspIsReportedAndLeftAlone) {
  MakePair(1e-4, 0);
  // The second curve leaves the joint back along the first one.
  const QelMathVector back = first->EvalFirstDeriv(first->CreateParam(1.0)) * -1;
  const QelMathVector side(0, 0, 1);
  curves[1] = Quintic({joint + offset, back, side * 2},
                      {joint + offset + back * 0.8 + side * 3, back * 0.7, side});
  QelChainRef chain = Chain();
  auto cleaner = Cleaner(chain.Get(), config);
  cleaner->SetAngleTol(180);
  cleaner->SetLocalOptimization(1);
  QelTraceCapture capture;
  EXPECT_EQ(cleaner->Run(), 0);
  EXPECT_NE(capture.GetText().find("rebroussement"), std::string::npos);
  QelChainRef cleaned = QelChainRef::Adopt(cleaner->GetCleanedCCV());
  ASSERT_NE(cleaned.Get(), nullptr);
  EXPECT_EQ(cleaned->GetCurve(0), first);
  EXPECT_EQ(cleaned->GetCurve(1), curves[1]);
}

// ---- The attribute ----

TEST_F(CleanerV2Test, CleanCurveAttributeStartsEmptyAndIsRegistered) {
  QelCleanCurveAttrId attribute;
  EXPECT_EQ(attribute._StartTangentRatio, -1.0);
  EXPECT_EQ(attribute._EndTangentRatio, -1.0);
  EXPECT_EQ(attribute._StartG0Target, nullptr);
  EXPECT_EQ(attribute._EndG1TangentTarget, nullptr);
  EXPECT_EQ(attribute._StartKnotBound, QeldoubleMax);
  EXPECT_EQ(attribute._EndKnotBound, QeldoubleMax);
  EXPECT_EQ(QelVyrAttrId::FindByName("QelCleanCurveAttr"), attribute.GetVyrAttrId());
  EXPECT_STREQ(QelCleanCurveAttrIdExt::MetaObject()->GetName(), "QelCleanCurveAttrIdExt");
  EXPECT_EQ(QelCleanCurveAttrIdExt::MetaObject(), QelCleanCurveAttrIdExt::MetaObject());
}

}  // namespace
}  // namespace galvorn
