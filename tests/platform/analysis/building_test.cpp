/*
 * Checks the operators that build geometry from points or extend what exists: point fitting,
 * quintic interpolation, curve extrapolation and border walls. Most inputs come from a closed
 * form, such as a known spline, a circle, a polynomial or a sphere, so results are compared with
 * exact values and not with stored ones. Objects made with QelSkillAdvanced take their settings
 * first and compute in Run, while the others are ready after creation. Some extrapolations change
 * the curve they are given, so those tests build a fresh curve for each use. Refused input is
 * recognised by the error code it raises.
 */
#include "galvorn/platform/analysis/border_offset.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/extrapolation.h"
#include "galvorn/platform/analysis/point_fitting.h"
#include "galvorn/platform/analysis/quintic_interpolation.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "measuring_fixture.h"
#include "support/curves.h"

namespace galvorn {
namespace {

// Each inner vector must hold at least as many values as the dimension, because AddPoint receives
// a bare pointer and no count.
QelMathSetOfPointsND SetOf(int dimension, const std::vector<std::vector<double>>& points) {
  QelMathSetOfPointsND set(dimension);
  for (const std::vector<double>& point : points) set.AddPoint(point.data());
  return set;
}

using Building = MeasuringTest;

TEST_F(Building, FittingRecoversASplineFromItsSamples) {
  const std::vector<double> knots = {0, 1.3, 2, 3.7, 5};
  const std::vector<QelMathPoint> poles = {{0, 0, 0},  {1, 2, 1}, {3, -1, 2}, {4, 3, 0},
                                           {6, 1, -2}, {7, 4, 1}, {9, 0, 0}};
  // A clamped cubic with three simple inner knots has 4 + 3 = 7 poles, the number that the fit
  // must return.
  const QelCurve* spline =
      factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles);
  // Uneven samples that hold the inner knots.
  std::vector<double> parameters = {1.3, 2, 3.7};
  // The power gathers the samples towards the start: the first gap is about 0.07 and the last
  // about 0.17. The ends 0 and 5 are both included.
  for (int k = 0; k <= 36; ++k) parameters.push_back(5 * std::pow(k / 36.0, 1.2));
  std::sort(parameters.begin(), parameters.end());
  int ranks[3];
  for (int i = 0; i < 3; ++i) {
    // Ranks count from 1, so a knot at index 5 has rank 6. The exact search succeeds because the
    // knots themselves were put among the parameters, and it must follow the sort, which moves
    // them.
    ranks[i] = 1 + static_cast<int>(std::find(parameters.begin(), parameters.end(), knots[i + 1]) -
                                    parameters.begin());
  }
  QelMathSetOfPointsND samples(3);
  for (const double t : parameters) samples.AddPoint(spline->EvalPoint(QelCrvParam(t)));

  const auto fitting = Own(QelCreateFitting(factory, nullptr, &samples, 1e-3, QelSkillAdvanced));
  fitting->SetDegree(3);
  // No count is passed, so the array must hold one parameter for each of the 40 samples, in the
  // same order.
  fitting->SetParameters(parameters.data());
  // Continuity 2 at a knot of a cubic is that of a simple knot, which matches the spline the
  // samples came from.
  const int continuities[] = {2, 2, 2};
  fitting->SetImposedKnots(3, ranks, continuities);
  // Without added knots the fit stays in the space of the original spline, so its seven poles can
  // be compared one by one.
  fitting->FreezeKnots();
  // The caller may reuse its set once it is given.
  samples.SetPoint(std::vector<double>{100, 100, 100}.data(), 3);
  ASSERT_EQ(fitting->Run(), 0);
  const std::unique_ptr<QelFrFNurbsMultiForm> fit(fitting->GetMultiForm());
  ASSERT_EQ(fit->GetNumberOfCPs(), 7);
  // The bound is far below the fitting tolerance of 1e-3: the samples lie exactly on a curve of
  // the same spline space and determine its poles, so only rounding may remain.
  for (int i = 0; i < 7; ++i) EXPECT_THAT(fit->GetControlPoints()[i], IsNear(poles[i], 1e-9)) << i;
  EXPECT_LE(fitting->GetMaxDeviation(), 1e-9);

  // With degree 1 and frozen knots, one arc: the chord.
  const auto chord = Own(QelCreateFitting(factory, nullptr, &samples, 1e-3, QelSkillAdvanced));
  chord->SetDegree(1);
  chord->FreezeKnots();
  chord->Run();
  const std::unique_ptr<QelFrFNurbsMultiForm> line(chord->GetMultiForm());
  // No knots were imposed before freezing, which leaves the two ends. The remaining samples may be
  // far from the line, so only the end poles are compared.
  ASSERT_EQ(line->GetNumberOfCPs(), 2);
  EXPECT_THAT(line->GetControlPoints()[0], IsNear(QelMathPoint(samples.GetPoint(0)), 1e-12));
  EXPECT_THAT(line->GetControlPoints()[1], IsNear(QelMathPoint(samples.GetLastPoint()), 1e-12));
}

TEST_F(Building, FittingHoldsTheEndTangents) {
  // Samples of a unit circle at its angle; its derivative by the angle is the unit tangent.
  std::vector<double> angles;
  QelMathSetOfPointsND samples(3);
  for (int k = 0; k <= 30; ++k) {
    // Neighbouring angles differ by about 0.067 before the wave is added, and the wave changes
    // that by at most 0.02, so the parameters keep rising.
    angles.push_back(0.3 + 2.0 * k / 30 + 0.01 * std::sin(7.0 * k));
    samples.AddPoint(QelMathPoint(std::cos(angles.back()), std::sin(angles.back()), 0));
  }
  const double first[] = {-std::sin(angles.front()), std::cos(angles.front()), 0};
  // Twice the derivative of the circle at this end, unlike the first tangent. The longer vector
  // tells an imposed derivative from an imposed direction.
  const double last[] = {-2 * std::sin(angles.back()), 2 * std::cos(angles.back()), 0};
  for (const bool withParameters : {true, false}) {
    SCOPED_TRACE(withParameters);
    const auto fitting = Own(QelCreateFitting(factory, nullptr, &samples, 1e-6, QelSkillAdvanced));
    fitting->SetDegree(3);
    fitting->SetTangents(first, last);
    // Without this call the fitting picks its own parameters, so the ends are read from the knots
    // of the result and not from the angles.
    if (withParameters) fitting->SetParameters(angles.data());
    ASSERT_EQ(fitting->Run(), 0);
    EXPECT_LE(fitting->GetMaxDeviation(), 1e-6);
    const std::unique_ptr<QelFrFNurbsMultiForm> fit(fitting->GetMultiForm());
    const QelKnotVector& knots = *fit->GetKnotVector();
    const double ends[] = {knots.GetFirstKnot(), knots.GetLastKnot()};
    const double* tangents[] = {first, last};
    for (int end = 0; end < 2; ++end) {
      QelMathPoint point;
      QelMathVector derivative;
      fit->EvalAtParameter(ends[end], QelCrvEvalCommand::EvalUpToFirstDerivative, &point,
                           &derivative, nullptr, nullptr, 1);
      const QelMathVector given(tangents[end]);
      // The end samples are met to 1e-12, much closer than the 1e-6 allowed along the curve. Index
      // 30 is the last of the 31 samples.
      EXPECT_THAT(point, IsNear(QelMathPoint(samples.GetPoint(end == 0 ? 0 : 30)), 1e-12));
      // With the parameters the tangent is the derivative; without, only its direction binds.
      if (withParameters) {
        EXPECT_THAT(derivative, IsNear(given, 1e-9));
      } else {
        EXPECT_THAT(derivative, IsAlong(given, 1e-9));
      }
    }
  }
}

TEST_F(Building, TwinRowsFitTheirDifferenceToo) {
  constexpr int kCount = 60;
  std::vector<double> parameters;
  QelMathSetOfPointsND first(3);
  QelMathSetOfPointsND second(3);
  for (int k = 0; k < kCount; ++k) {
    const double t = k / (kCount - 1.0);
    parameters.push_back(t);
    const QelMathPoint point(10 * t, 3 * std::sin(4 * t), std::cos(7 * t));
    first.AddPoint(point);
    // The offset varies along the row, from (0.2, 0.1, 0) at t = 0, so a constant shift of the
    // first row could not satisfy the checks.
    second.AddPoint(point + QelMathVector(0.2 * std::cos(9 * t), 0.1, 0.3 * t * t));
  }
  const double tolerance = 1e-3;
  const auto fitting = Own(QelCreateFitting(factory, nullptr, &first, tolerance, QelSkillAdvanced));
  // The fitting was created with a single row, so it is told of two rows of 60 before the second
  // one is handed over.
  fitting->SetSizes(2, kCount);
  fitting->SetPoints(2, second);
  fitting->SetParameters(parameters.data());
  // Two rows that each stay within 1e-3 could still differ from their given offset by 2e-3. The
  // option holds the difference itself to the tolerance.
  fitting->SetTwinOption();
  ASSERT_EQ(fitting->Run(), 0);
  const std::unique_ptr<QelFrFNurbsMultiForm> fit(fitting->GetMultiForm());
  ASSERT_EQ(fit->GetNumberOfForms(), 2);
  for (int k = 0; k < kCount; ++k) {
    QelMathPoint rows[2];
    for (int form = 1; form <= 2; ++form) {
      // Forms are numbered from 1 and the array from 0. Both rows are evaluated at one parameter,
      // since the forms share it.
      fit->EvalAtParameter(parameters[k], QelCrvEvalCommand::EvalPoint, &rows[form - 1], nullptr,
                           nullptr, nullptr, form);
    }
    const QelMathVector given = QelMathPoint(second.GetPoint(k)) - QelMathPoint(first.GetPoint(k));
    EXPECT_THAT(rows[0], IsNear(QelMathPoint(first.GetPoint(k)), tolerance)) << k;
    EXPECT_THAT(rows[1] - rows[0], IsNear(given, tolerance)) << k;
  }
}

TEST_F(Building, QuinticInterpolationReproducesQuintics) {
  // q(t) = (t^5 - 2 t^3, 3 t^4 - t, t^2 + 0.5 t^5) on uneven stations.
  const auto q = [](double t, int order) -> std::vector<double> {
    if (order == 0)
      return {std::pow(t, 5) - 2 * t * t * t, 3 * std::pow(t, 4) - t, t * t + 0.5 * std::pow(t, 5)};
    if (order == 1)
      return {5 * std::pow(t, 4) - 6 * t * t, 12 * t * t * t - 1, 2 * t + 2.5 * std::pow(t, 4)};
    return {20 * t * t * t - 12 * t, 36 * t * t, 2 + 10 * t * t * t};
  };
  const std::vector<double> stations = {-1, -0.3, 0.2, 0.9, 1.4};
  QelMathSetOfPointsND points(3);
  QelMathSetOfPointsND first(3);
  QelMathSetOfPointsND second(3);
  for (const double t : stations) {
    points.AddPoint(q(t, 0).data());
    first.AddPoint(q(t, 1).data());
    second.AddPoint(q(t, 2).data());
  }
  // Code 3 imposes both derivatives at a station and code 0 imposes neither. For one coordinate,
  // four quintic spans have 24 coefficients, fixed by 8 end values, 12 joints up to the fourth
  // derivative and 4 end derivatives, so q itself is the only such spline.
  const int codes[] = {3, 0, 0, 0, 3};
  const auto interpolation = Own(QelCreateCrvQuinticInterpolation(
      factory, nullptr, &points, stations.data(), &first, &second, codes));
  for (int i = 0; i <= 100; ++i) {
    // The parameters run from -1 to 1.4 in steps of 0.024, so most of them fall between stations,
    // where an error in the joints would show.
    const double t = -1 + 2.4 * i / 100;
    double value[3];
    double slope[3];
    interpolation->EvalUpToSecondDerivative(t, value, slope, nullptr);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(value[c], q(t, 0)[c], 1e-10) << t;
      EXPECT_NEAR(slope[c], q(t, 1)[c], 1e-9) << t;
    }
  }
}

TEST_F(Building, EveryCreatorGivesTheLeastEnergyQuintic) {
  // From f(0) = 0 with f'(0) = 1 to a null station: f = t (1 + t) (1 - t)^3, f''(0) = -4.
  const QelMathSetOfPointsND points = SetOf(1, {{0}, {0}});
  // Not const, because some of the creators below write into these sets.
  QelMathSetOfPointsND first = SetOf(1, {{1}, {0}});
  QelMathSetOfPointsND second = SetOf(1, {{0}, {0}});
  const double parameters[] = {0, 1};
  // Code 1 imposes only the first derivative, so the zero stored as second derivative at station 0
  // does not bind and -4 can come out. Expanded, f = t - 2 t^2 + 2 t^4 - t^5 has no cubic term:
  // its third derivative vanishes at 0, as the least integral of the squared third derivative
  // requires where f'' is free.
  const int codes[] = {1, 3};
  const std::function<QelQuinticInterpolation*()> creators[] = {
      [&] {
        return QelCreateCrvQuinticInterpolation(factory, nullptr, &points, parameters, &first,
                                                &second, codes);
      },
      [&] {
        return QelPrivCreateCrvQuinticInterpolation(factory, nullptr, &points, parameters, &first,
                                                    &second, codes);
      },
      [&] { return CreateCrvQuinticInterpolation(&points, parameters, &first, &second, codes); },
      [&] {
        return OldDeprecatedCreateCrvQuinticInterpolation(factory, &points, parameters, &first,
                                                          &second, codes);
      },
      [&] {
        return OldDeprecatedQelCreateCrvQuinticInterpolation(factory, &points, parameters, &first,
                                                             &second, codes);
      },
  };
  // The creators share their input sets, so one that writes back changes what the next one
  // receives. The entry that becomes -4 is the one that code 1 leaves free, so the results stay
  // the same.
  for (std::size_t creator = 0; creator < std::size(creators); ++creator) {
    SCOPED_TRACE(creator);
    const auto interpolation = Own(creators[creator]());
    for (int i = 0; i <= 50; ++i) {
      const double t = i / 50.0;
      double value = 0;
      interpolation->EvalUpToSecondDerivative(t, &value, nullptr, nullptr);
      EXPECT_NEAR(value, t * (1 + t) * std::pow(1 - t, 3), 1e-12) << t;
    }
    // The caller owns the returned set and releases it here.
    const std::unique_ptr<QelMathSetOfPointsND> found(interpolation->GetSecondDerivatives());
    EXPECT_NEAR(found->GetPoint(0)[0], -4, 1e-10);
  }
  // The former creators wrote the derivatives back.
  EXPECT_NEAR(second.GetPoint(0)[0], -4, 1e-10);

  // Refused: one station, and stations that do not rise.
  const QelMathSetOfPointsND lone = SetOf(1, {{0}});
  EXPECT_EQ(RaisedCode([&] {
              Own(QelCreateCrvQuinticInterpolation(factory, nullptr, &lone, nullptr, nullptr,
                                                   nullptr, nullptr));
            }),
            kBadValue);
  // Equal stations are refused as well as falling ones: a span of length zero has no slope.
  const double repeated[] = {0, 0};
  EXPECT_EQ(RaisedCode([&] {
              Own(QelCreateCrvQuinticInterpolation(factory, nullptr, &points, repeated, nullptr,
                                                   nullptr, nullptr));
            }),
            kBadValue);
  // A single point passes at creation with the advanced skill and is refused by Run, after which
  // there is no form to fetch.
  const auto fitting = Own(QelCreateFitting(factory, nullptr, &lone, 1e-3, QelSkillAdvanced));
  EXPECT_EQ(RaisedCode([&] { fitting->Run(); }), kBadValue);
  EXPECT_EQ(fitting->GetMultiForm(), nullptr);
}

TEST_F(Building, ExtensionsKeepTheOldPointsAndAddTheLength) {
  // y = x^2 on [0, 1], with x = t.
  const auto parabola = [&] { return Bezier({{0, 0, 0}, {0.5, 0, 0}, {1, 1, 0}}, 0, 1); };
  QelNurbsCurve* alongItself = parabola();
  // The extension is made in the curve itself, at the end with parameter 1.
  QelExtrapolNurbsCurve(factory, alongItself, 0.6, QelCrvParam(1)).Run();
  const double end = alongItself->GetLimits().GetHighValue();
  ASSERT_GT(end, 1);
  for (int i = 0; i <= 40; ++i) {
    const QelMathPoint point = alongItself->EvalPoint(QelCrvParam(end * i / 40));
    // Comparing y with the square of x, and not with that of t, checks the shape on the added part
    // whatever its parametrization.
    EXPECT_NEAR(point.GetY(), point.GetX() * point.GetX(), 1e-10);
    EXPECT_NEAR(point.GetZ(), 0, 1e-12);
  }
  // The length is measured only beyond the old end at 1 and may be off by one percent.
  EXPECT_NEAR(
      QelMassProperties1D(alongItself).GetLengthFromParams(QelCrvParam(1), QelCrvParam(end)), 0.6,
      0.006);

  // An untouched twin to compare with, since the other curve is changed by the call below.
  const QelNurbsCurve* original = parabola();
  QelNurbsCurve* straight = parabola();
  const auto tangent = Own(CreateExtrapolation(factory, straight, 1, 0.6));
  // A NURBS is extended in place, so the operator hands back the same object.
  EXPECT_EQ(tangent->GetCurve(), straight);
  // Read after the extension, so that the high limit is the new end.
  const QelCrvLimits limits = straight->GetLimits();
  for (int i = 0; i <= 20; ++i) {
    const QelCrvParam t(i / 20.0);
    EXPECT_THAT(straight->EvalPoint(t), IsNear(original->EvalPoint(t), 1e-12));
  }
  EXPECT_NEAR(QelMassProperties1D(straight).GetLengthFromParams(QelCrvParam(1), limits.GetHigh()),
              0.6, 0.006);
  // A second derivative of zero at the new end tells this straight extension from the one above,
  // which follows the parabola.
  EXPECT_THAT(straight->EvalSecondDeriv(limits.GetHigh()), IsNear(QelMathVector(), 1e-9));

  // Any other kind stays as it is and gives a new NURBS, within a tenth of the resolution.
  QelCurve* arc = MakeArc(factory);
  const QelCrvLimits arcLimits = arc->GetLimits();
  // The side is -1, so the length is added before the low limit. The later measure therefore runs
  // from the new low limit to the old one.
  const auto fitted = Own(CreateExtrapolation(factory, arc, -1, 5));
  const QelNurbsCurve* longer = fitted->GetCurve();
  ASSERT_NE(longer, arc);
  EXPECT_EQ(arc->GetLimits(), arcLimits);
  for (int i = 0; i <= 20; ++i) {
    const QelCrvParam t(i / 20.0, arcLimits);
    // The plain parameter value is used on the longer curve. A ratio would refer to its wider
    // limits and pick another point.
    EXPECT_THAT(longer->EvalPoint(QelCrvParam(t.GetParam())), IsNear(arc->EvalPoint(t), 1e-4));
  }
  EXPECT_NEAR(QelMassProperties1D(longer).GetLengthFromParams(longer->GetLimits().GetLow(),
                                                              arcLimits.GetLow()),
              5, 0.05);
}

TEST_F(Building, ExtensionAlongTheEndPolynomialStopsWhereItSlowsDown) {
  // x = t - t^3 / 3 on [0, 0.5]: the speed 1 - t^2 falls to a tenth of 0.75 at t^2 = 0.925.
  QelNurbsCurve* slowing =
      Bezier({{0, 0, 0}, {1.0 / 6, 0, 0}, {1.0 / 3, 0, 0}, {0.5 - 1.0 / 24, 0, 0}}, 0, 0.5);
  // The length of 1 is out of reach on this polynomial: x peaks at 2/3 when t = 1, only 5/24
  // beyond the old end. The extension stops earlier, at t of about 0.962, having added about
  // 0.207.
  QelExtrapolNurbsCurve(factory, slowing, 1, QelCrvParam(0.5)).Run();
  EXPECT_NEAR(slowing->GetLimits().GetHighValue(), std::sqrt(0.925), 1e-6);
  for (int i = 0; i <= 20; ++i) {
    const double t = slowing->GetLimits().GetHighValue() * i / 20;
    // The same formula holds over the old and the new part, so the extension must keep the
    // parametrization as well as the shape.
    EXPECT_NEAR(slowing->EvalPoint(QelCrvParam(t)).GetX(), t - t * t * t / 3, 1e-12);
  }
}

TEST_F(Building, BorderOfACircleOnASphereFollowsItsNormal) {
  const QelMathAxis frame = sample_surfaces::Frame();
  const QelSurface* sphere = factory->CreateSphere(frame, 10, 0, Qel2PI, -1.2, 1.2);
  // A parallel above the equator, over half a turn.
  const QelSurLimits box = sphere->GetLimits();
  const double u = box.GetULow();
  const double du = box.GetUHigh() - box.GetULow();
  // Seven tenths of the way from -1.2 to 1.2 is a latitude of 0.48. Off the equator the normals
  // leave the plane of the circle, so the wall is a cone and not a flat ring.
  const double v = box.GetVLow() + 0.7 * (box.GetVHigh() - box.GetVLow());
  const QelPCurve* circle = factory->CreatePLine(sphere->CreateParam(u + 0.1 * du, v),
                                                 sphere->CreateParam(u + 0.6 * du, v), sphere);
  const auto border =
      Own(QelCreateBorderForPocketOffset(factory, nullptr, circle, circle->GetLimits(), 0.0, 3));
  const QelSurface* wall = border->GetSurface();
  ASSERT_NE(wall, nullptr);
  const QelCrvLimits limits = circle->GetLimits();
  for (int i = 0; i <= 20; ++i) {
    const QelCrvParam t(i / 20.0, limits);
    // The contact gives the first parameter of the wall for a point of the curve; the second
    // parameter is the height itself.
    const QelSurParam contact = border->GetSurParam(t);
    QelUVDerivatives uv;
    circle->EvalUVDerivatives(t, 0, uv);
    QelMathVector normal;
    ASSERT_TRUE(sphere->EvalNormal(sphere->CreateParam(uv[0].GetX(), uv[0].GetY()), normal));
    // The middle height checks that the wall is straight between its start and its end.
    for (const double height : {0.0, 1.5, 3.0}) {
      EXPECT_THAT(wall->EvalPoint(wall->CreateParam(contact.GetU(), height)),
                  IsNear(circle->EvalPoint(t) - normal * height, 1e-4));
    }
  }
}

TEST_F(Building, BorderRefusesHeightsBeyondTheInfiniteLength) {
  const QelSurface* sphere = factory->CreateSphere(sample_surfaces::Frame(), 10, 0, 3, -1, 1.2);
  const QelPCurve* line =
      factory->CreatePLine(sphere->CreateParam(0.4, -0.5), sphere->CreateParam(2.1, 0.8), sphere);
  const double infinite = factory->GetInfiniteLength();
  struct Case {
    // The level chooses the behaviour: the level below the newest one here accepts heights that
    // the newest refuses.
    short level;
    double start, end;
    const char* refused;  // the height named, or null where the wall is taken
  };
  const short newest = QelVyrVersionLevel_PocketWall_HeightsWithinInfiniteLength;
  const Case cases[] = {
      {newest, 0, 2 * infinite, "end height"},
      {newest, -1.5 * infinite, 3, "start height"},
      {newest, -infinite, infinite, nullptr},
      {newest - 1, 0, 2 * infinite, nullptr},
  };
  for (const Case& c : cases) {
    std::string named;
    try {
      // Advanced skill: the bounds are checked at creation, before any run.
      Own(QelCreateBorderForPocketOffset(factory, GetVyrSoftwareConfiguration(c.level), line,
                                         line->GetLimits(), c.start, c.end, QelSkillAdvanced));
    } catch (const QelMathInputError& error) {
      EXPECT_EQ(error.GetId(), kBadValue);
      // The first parameter of the error names the offending height and the second one contains
      // the limit.
      named = error.GetParameter(1);
      EXPECT_THAT(error.GetParameter(2), testing::HasSubstr(QelNumberText(infinite)));
    }
    // Without an error the name stays empty, so an accepted wall and a refused one are checked by
    // the same comparison.
    EXPECT_EQ(named, c.refused ? c.refused : "") << c.level << " " << c.start << " " << c.end;
  }
}

}  // namespace
}  // namespace galvorn
