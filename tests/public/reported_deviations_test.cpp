// The deviations that the curve operators report, compared with a measure of their results that
// the operators did not make: the platform's point-to-curve distance and dense sampling. A report
// may be above the truth; below it by more than rounding, it hides a result that is out of
// tolerance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "galvorn/curve/approximation/multi_curve_fitting.h"
#include "galvorn/curve/approximation/segmentation.h"
#include "galvorn/curve/approximation/smooth_curve.h"
#include "galvorn/curve/cleaning/cleaner/cleaner_v2.h"
#include "galvorn/curve/cleaning/improvement/cn_to_c2.h"
#include "galvorn/curve/cleaning/improvement/curves_improvement.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/curve/conversion/point_interpolation.h"
#include "galvorn/curve/editing/concatenation.h"
#include "galvorn/curve/editing/degree_modification.h"
#include "galvorn/curve/editing/similar_curve.h"
#include "galvorn/curve/fitting/point_smoothing.h"
#include "galvorn/curve/scan/smoothing_operator.h"
#include "galvorn/deformation/axis_frame.h"
#include "galvorn/deformation/one_object.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/surface/blend/analytic_match_surface.h"
#include "galvorn/surface/blend/geometric_match_surface.h"
#include "galvorn/surface/development/ruled_development.h"
#include "galvorn/surface/editing/convert_and_fit.h"
#include "galvorn/surface/editing/degree_modification.h"
#include "galvorn/surface/editing/offset_surface.h"
#include "galvorn/surface/editing/one_arc.h"
#include "galvorn/surface/editing/surface_fitting.h"
#include "galvorn/surface/editing/vertex_operators.h"
#include "galvorn/surface/fill/fill_surface.h"
#include "galvorn/surface/fillet/deviation_record.h"
#include "galvorn/surface/fillet/fillet_style_operator.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "galvorn/surface/net/homogenization.h"
#include "galvorn/surface/net/multi_smoothing.h"
#include "galvorn/surface/net/net_adaptation.h"
#include "galvorn/surface/net/net_mesh.h"
#include "galvorn/sweep/check/border_transition_checker.h"
#include "galvorn/sweep/check/sweep_checker.h"
#include "galvorn/sweep/operator/bi_rail_sweep.h"
#include "galvorn/sweep/operator/canonic_recognition.h"
#include "galvorn/sweep/operator/curve_unspecified_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "support/curve_checks.h"
#include "support/curves.h"
#include "support/fillets.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

/// Reports are compared with the truth within this share of the model size (some 100 units).
constexpr double kRounding = 1e-7;

/// The platform's distance from a point to a curve.
double DistanceTo(const QelGeoFactory* factory, const QelCurve* curve, const QelMathPoint& point) {
  std::unique_ptr<QelDistanceMinPtCrv> distance(
      QelCreateDistanceMin(factory, nullptr, point, curve));
  return distance->GetDistance();
}

/// Ordered points of a space curve far from the origin, on an uneven or reversed sampling.
struct PointCase {
  const char* what;
  int count;
  double exponent;  // 1 is even spacing
  bool reversed;
};

QelMathSetOfPointsND SpaceCurvePoints(const PointCase& c) {
  QelMathSetOfPointsND points(3);
  for (int k = 0; k < c.count; ++k) {
    const int i = c.reversed ? c.count - 1 - k : k;
    const double t = 40 * std::pow(static_cast<double>(i) / (c.count - 1), c.exponent);
    points.AddPoint(
        QelMathPoint(200 + 2 * t, -80 + 10 * std::sin(t / 5), 50 + 4 * std::cos(t / 7)));
  }
  return points;
}

const PointCase kPointCases[] = {
    {"even", 41, 1, false},
    {"uneven", 53, 1.4, false},
    {"reversed", 41, 1, true},
    {"few points", 6, 1, false},
};

/// A NURBS with the poles and knots of another taken backwards: the same curve, run the other way.
QelNurbsCurve* Reversed(const QelGeoFactory* factory, const QelNurbsCurve& curve) {
  const QelKnotVector& knots = *curve.GetKnotVector();
  const int count = knots.GetNumberOfKnots();
  const double a = knots.GetFirstKnot(), b = knots.GetLastKnot();
  std::vector<double> values(count);
  std::vector<int> multiplicities(count);
  for (int k = 0; k < count; ++k) {
    values[k] = a + b - knots.GetKnots()[count - 1 - k];
    multiplicities[k] = knots.GetMultiplicities()[count - 1 - k];
  }
  const QelKnotVector reversed(knots.GetDegree(), 0, count, values.data(), multiplicities.data());
  const auto& elements = curve.GetControlPoints().GetElements();
  std::vector<QelMathPoint> poles(elements.rbegin(), elements.rend());
  std::vector<double> weights;
  if (curve.IsRational()) {
    weights.assign(curve.GetWeights(), curve.GetWeights() + poles.size());
    std::reverse(weights.begin(), weights.end());
  }
  return factory->CreateNurbsCurve(reversed, curve.IsRational(), poles,
                                   curve.IsRational() ? weights.data() : nullptr);
}

/// Curves to fit: a twisted NURBS, the same reversed, an arc in a skew plane, a rational curve.
struct CurveCase {
  std::string what;
  const QelCurve* curve;
};

class ReportedDeviationsTest : public GeometryTest {
 protected:
  std::vector<CurveCase> Curves() const {
    QelNurbsCurve* twisted = MakeTwistedNurbs(factory, 3);
    return {{"twisted", twisted},
            {"reversed", Reversed(factory, *twisted)},
            {"skew arc", MakeArc(factory, 30, 0.3, 2.6)},
            {"rational", MakeTwistedNurbs(factory, 4, true)}};
  }
};

TEST_F(ReportedDeviationsTest, PointSmoothing) {
  for (const PointCase& c : kPointCases) {
    for (const double tolerance : {0.05, 1e-4}) {
      SCOPED_TRACE(testing::Message() << c.what << " " << tolerance);
      QelMathSetOfPointsND points = SpaceCurvePoints(c);
      std::unique_ptr<QelLiss> smoothing(
          QelCreateLiss(factory, config, &points, tolerance, QelSkillAdvanced));
      smoothing->Run();
      QelNurbsCurve* curve = smoothing->GetNurbsCurve();
      ASSERT_NE(curve, nullptr);
      double truest = 0;
      for (int i = 0; i < c.count; ++i) {
        truest = std::max(truest, DistanceTo(factory, curve, points.GetPoint3D(i)));
      }
      EXPECT_GE(smoothing->GetMaxDeviation(), truest - kRounding * 100);
    }
  }
}

TEST_F(ReportedDeviationsTest, PointSmoothingWithFewArcs) {
  // The limit of arcs keeps the result beyond the tolerance: the report must say by how much.
  const PointCase c = kPointCases[1];
  QelMathSetOfPointsND points = SpaceCurvePoints(c);
  std::unique_ptr<QelLiss> smoothing(
      QelCreateLiss(factory, config, &points, 1e-4, QelSkillAdvanced));
  smoothing->SetMaxNumberOfArcs(1);
  smoothing->Run();
  QelNurbsCurve* curve = smoothing->GetNurbsCurve();
  ASSERT_NE(curve, nullptr);
  double truest = 0;
  for (int i = 0; i < c.count; ++i) {
    truest = std::max(truest, DistanceTo(factory, curve, points.GetPoint3D(i)));
  }
  EXPECT_GT(truest, 1e-4);
  EXPECT_GE(smoothing->GetMaxDeviation(), truest - kRounding * 100);
}

TEST_F(ReportedDeviationsTest, CurveFittingToNurbs) {
  for (const CurveCase& c : Curves()) {
    // The default, a tight deviation, and few arcs, which leave the fit beyond its deviation.
    for (const int arcs : {0, 2}) {
      for (const double deviation : {1e-3, 1e-6}) {
        SCOPED_TRACE(testing::Message() << c.what << " " << deviation << " arcs " << arcs);
        std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(QelCreateCrvFittingToNurbsCrv(
            factory, config, c.curve, c.curve->GetLimits(), deviation, 0, QelSkillAdvanced));
        fitting->ForceFitting();
        if (arcs) fitting->SetMaxArcs(arcs);
        fitting->Run();
        const QelCurve* result = fitting->GetNurbsCurve();
        ASSERT_NE(result, nullptr);
        EXPECT_GE(fitting->GetMaxDeviation(), DenseDeviation(*c.curve, *result) - kRounding * 100);
      }
    }
  }
}

TEST_F(ReportedDeviationsTest, CurveSmoothing) {
  for (const CurveCase& c : Curves()) {
    for (const double tolerance : {1e-2, 1e-4}) {
      SCOPED_TRACE(testing::Message() << c.what << " " << tolerance);
      std::unique_ptr<QelSmoothCurve> smoothing(
          QelCreateSmoothCurve(factory, c.curve, c.curve->GetLimits(), 3, tolerance, config));
      ASSERT_NE(smoothing, nullptr);
      QelTraceCapture quiet;
      const int status = smoothing->Run();
      ASSERT_NE(status, 1);
      const QelCurve* result = smoothing->GetResult();
      ASSERT_NE(result, nullptr);
      EXPECT_GE(smoothing->GetMaxDeviation(), DenseDeviation(*c.curve, *result) - kRounding * 100);
    }
  }
}

TEST_F(ReportedDeviationsTest, Segmentation) {
  for (const CurveCase& c : Curves()) {
    for (const double wanted : {1e-2, 1e-5}) {
      SCOPED_TRACE(testing::Message() << c.what << " " << wanted);
      double tolerance = wanted;
      QelSegmentation* segmentation = QelCreateSegmentation(
          factory, config, const_cast<QelCurve*>(c.curve), tolerance, QelSkillBasic);
      const QelCurve* result = segmentation->GetCurves()[0];
      ASSERT_NE(result, nullptr);
      EXPECT_GE(segmentation->GetMaxDeviation(0),
                DenseDeviation(*result, *c.curve) - kRounding * 100);
      Remove(segmentation);
    }
    for (const int arcs : {1, 3}) {
      SCOPED_TRACE(testing::Message() << c.what << " arcs " << arcs);
      int none = 0;
      QelSegmentation* segmentation = QelCreateSegmentation(
          factory, config, const_cast<QelCurve*>(c.curve), arcs, none, nullptr, QelSkillBasic);
      const QelCurve* result = segmentation->GetCurves()[0];
      ASSERT_NE(result, nullptr);
      EXPECT_GE(segmentation->GetMaxDeviation(0),
                DenseDeviation(*result, *c.curve) - kRounding * 100);
      Remove(segmentation);
    }
  }
}

TEST_F(ReportedDeviationsTest, ScanSmoothing) {
  for (const PointCase& c : kPointCases) {
    for (const double tolerance : {0.05, 1e-3}) {
      for (const int arcs : {0, 2}) {
        SCOPED_TRACE(testing::Message() << c.what << " " << tolerance << " arcs " << arcs);
        QelMathSetOfPointsND points = SpaceCurvePoints(c);
        std::unique_ptr<QelFrFSmoothingOper> smoothing(
            QelFrFCreateSmoothingOper(factory, config, &points));
        smoothing->SetTolerance(tolerance, QelFrFTestMaxDeviation);
        if (arcs) smoothing->SetMaxNumberOfArcs(arcs, 3);
        {
          QelTraceCapture quiet;
          ASSERT_EQ(smoothing->Run(), 0);
        }
        QelCurve** curves = nullptr;
        const int count = smoothing->GetResult(curves);
        ASSERT_GE(count, 1);
        double reported = 0;
        smoothing->GetIndexMaxDeviation(reported);
        double sum = 0;
        for (int i = 0; i < c.count; ++i) {
          double truth = 1e300;
          for (int k = 0; k < count; ++k) {
            truth = std::min(truth, DistanceTo(factory, curves[k], points.GetPoint3D(i)));
          }
          sum += truth;
          EXPECT_GE(smoothing->GetDeviation(i + 1), truth - kRounding * 100) << i;
          EXPECT_GE(reported, truth - kRounding * 100) << i;
        }
        EXPECT_GE(smoothing->GetAverageDeviation(), sum / c.count - kRounding * 100);
        delete[] curves;
      }
    }
  }
}

TEST_F(ReportedDeviationsTest, MultiCurveFitting) {
  // A helix beside each curve, the helix run backwards, so that the two are approximated together
  // on one knot vector; with two arcs at most the results stay beyond a tight tolerance.
  const QelCurve* helix =
      factory->CreateHelix(QelMathLine(QelMathPoint(120, -40, 30), QelMathVector(0.2, -0.1, 1)),
                           QelMathPoint(130, -40, 28), 0, 1.7 * QelPI, 20, 1);
  for (const CurveCase& c : Curves()) {
    for (const double tolerance : {1e-3, 1e-6}) {
      for (const int arcs : {0, 2}) {
        SCOPED_TRACE(testing::Message() << c.what << " " << tolerance << " arcs " << arcs);
        const QelCrvLimits curveLimits = c.curve->GetLimits(), helixLimits = helix->GetLimits();
        QelListPtrQelCurve list;
        list.Append(const_cast<QelCurve*>(c.curve));
        list.Append(const_cast<QelCurve*>(helix));
        QelListPtrQelCrvLimits limits;
        limits.Append(const_cast<QelCrvLimits*>(&curveLimits));
        limits.Append(const_cast<QelCrvLimits*>(&helixLimits));
        QelRawCollQelLONG32 senses;
        senses.Append(1);
        senses.Append(-1);
        std::unique_ptr<QelMultiCurveFitting> fitting(QelCreateMultiCurveFitting(
            factory, config, tolerance, list, limits, {}, {}, senses, QelSkillAdvanced));
        ASSERT_NE(fitting, nullptr);
        if (arcs) fitting->SetMaxNbArcs(arcs);
        {
          QelTraceCapture quiet;
          fitting->Run();
        }
        double largest = 0;
        for (int element = 1; element <= 2; ++element) {
          const std::unique_ptr<QelFrFNurbsMultiForm> result(fitting->GetResult(element));
          ASSERT_NE(result, nullptr) << element;
          const QelCurve* fitted = result->ConvertToNurbsCurve(factory);
          const double truth = DenseDeviation(*list[element], *fitted);
          largest = std::max(largest, truth);
          EXPECT_GE(fitting->GetDeviation(element), truth - kRounding * 100) << element;
        }
        EXPECT_GE(fitting->GetMaxDeviation(), largest - kRounding * 100);
        // The limit binds, which the report must say.
        if (arcs) {
          EXPECT_GT(largest, tolerance);
        }
      }
    }
  }
}

TEST_F(ReportedDeviationsTest, Interpolation) {
  // It reports no deviation: the claim is that the curve passes through every point.
  for (const PointCase& c : kPointCases) {
    for (const bool tangents : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << " " << tangents);
      const QelMathSetOfPointsND plain = SpaceCurvePoints(c);
      QelMathSetOfPointsNDTwoTangents points(3);
      for (int i = 0; i < c.count; ++i) points.AddPoint(plain.GetPoint3D(i));
      const double first[] = {3, -1, 0.5}, last[] = {1, 2, -2};
      if (tangents) {
        points.SetFirstTangent(first);
        points.SetLastTangent(last);
      }
      QelInterpolPtToNurbsCrv* interpolation =
          QelCreateInterpolPtToNurbsCrv(factory, config, &points, 0, 1, 2, QelSkillAdvanced);
      ASSERT_NE(interpolation, nullptr);
      interpolation->Run();
      const QelCurve* curve = interpolation->GetNurbsCurve();
      ASSERT_NE(curve, nullptr);
      for (int i = 0; i < c.count; ++i) {
        EXPECT_LT(DistanceTo(factory, curve, points.GetPoint3D(i)), kRounding * 100) << i;
      }
      Remove(interpolation);
    }
  }
}

/// A chain of cubics along a space curve far from the origin; from the second on, each start is
/// moved by `gap` and its tangent turned by `kink` radians. Reversed, the chain runs backwards.
std::vector<QelCurve*> Chain(const QelGeoFactory* factory, double gap, double kink, bool reversed) {
  const auto base = [](double x) {
    return QelMathPoint(60 + x, -30 + 2 * std::sin(x / 8), 12 + 0.3 * std::cos(x / 11));
  };
  const auto tangent = [](double x) {
    return QelMathVector(1, 0.25 * std::cos(x / 8), -0.3 / 11 * std::sin(x / 11));
  };
  std::vector<QelCurve*> curves;
  for (int i = 0; i < 3; ++i) {
    const double a = 10.0 * i + (i == 2 ? 3 : 0), b = 10.0 * (i + 1) + (i == 1 ? 3 : 0);
    QelMathPoint p0 = base(a);
    QelMathVector t0 = tangent(a) * ((b - a) / 3);
    const QelMathPoint p3 = base(b);
    const QelMathVector t3 = tangent(b) * ((b - a) / 3);
    if (i > 0) {
      QelMathVector side = t0.Cross(QelMathVector(0, 0, 1));
      side.Normalize();
      p0 = p0 + side * gap;
      t0 = t0 * std::cos(kink) + side * (t0.Norm() * std::sin(kink));
    }
    std::vector<QelMathPoint> poles = {p0, p0 + t0, p3 - t3, p3};
    if (reversed) std::reverse(poles.begin(), poles.end());
    curves.push_back(
        factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(3, 0.0, 1.0), false, poles));
  }
  if (reversed) std::reverse(curves.begin(), curves.end());
  return curves;
}

/// The largest distance from the samples of the inputs to the nearest of the results: a lower
/// bound of the truth, which a report must not pass under.
double SampledDeformation(const QelGeoFactory* factory, const std::vector<QelCurve*>& inputs,
                          const std::vector<const QelCurve*>& results) {
  double largest = 0;
  for (const QelCurve* curve : inputs) {
    for (const QelCrvParam& t : curve->GetSampleParams(curve->GetLimits())) {
      double nearest = 1e300;
      for (const QelCurve* result : results) {
        nearest = std::min(nearest, DistanceTo(factory, result, curve->EvalPoint(t)));
      }
      largest = std::max(largest, nearest);
    }
  }
  return largest;
}

/// The tangent and curvature vector of a curve at one end of its limits, in the sense of the
/// chain, from one-sided differences of evaluated points (second order in the step).
struct EndJet {
  QelMathVector tangent, curvature;
};

EndJet JetAt(const QelCurve& curve, const QelCrvLimits& limits, bool forward, bool atEnd) {
  const double h = 1e-4;
  const double sigma = atEnd ? 1.0 : 0.0, step = atEnd ? -h : h;
  QelMathVector f[4];
  for (int k = 0; k < 4; ++k) {
    const double s = sigma + k * step;
    f[k] = QelMathVector(curve.EvalPoint(QelCrvParam(forward ? s : 1 - s, limits)));
  }
  const QelMathVector first = (f[0] * -3 + f[1] * 4 - f[2]) * (1 / (2 * step));
  const QelMathVector second = (f[0] * 2 - f[1] * 5 + f[2] * 4 - f[3]) * (1 / (step * step));
  QelMathVector tangent = first;
  tangent.Normalize();
  const QelMathVector normal = second - tangent * second.Dot(tangent);
  return {tangent, normal * (1 / first.SquareNorm())};
}

/// The largest angle in degrees and the smallest curvature ratio 1 / (1 + |K1 - K2| / max |K|)
/// over the connections of a chain, from differences of its curves.
void MeasuredContinuity(const std::vector<const QelCurve*>& curves,
                        const std::vector<const QelCrvLimits*>& limits,
                        const std::vector<bool>& forward, double& angle, double& ratio) {
  angle = 0;
  ratio = 1;
  for (std::size_t i = 0; i + 1 < curves.size(); ++i) {
    const EndJet a = JetAt(*curves[i], *limits[i], forward[i], true);
    const EndJet b = JetAt(*curves[i + 1], *limits[i + 1], forward[i + 1], false);
    const double cosine = std::clamp(a.tangent.Dot(b.tangent), -1.0, 1.0);
    angle = std::max(angle, std::acos(cosine) * 180 / std::acos(-1.0));
    const double largest = std::max(a.curvature.Norm(), b.curvature.Norm());
    if (largest > 0)
      ratio = std::min(ratio, 1 / (1 + (a.curvature - b.curvature).Norm() / largest));
  }
}

struct ChainCase {
  const char* what;
  double gap, kinkDegrees;
  bool reversed;
};

const ChainCase kChainCases[] = {
    {"gap and kink", 0.003, 0.2, false},
    {"reversed", 0.003, 0.2, true},
    {"kink only", 0, 0.4, false},
    {"gap near the threshold", 0.009, 0, false},
};

TEST_F(ReportedDeviationsTest, CurvesImprovement) {
  for (const ChainCase& c : kChainCases) {
    SCOPED_TRACE(c.what);
    const std::vector<QelCurve*> inputs =
        Chain(factory, c.gap, c.kinkDegrees * std::acos(-1.0) / 180, c.reversed);
    QelListPtrQelCurve list;
    for (QelCurve* curve : inputs) list.Append(curve);
    std::unique_ptr<QelCurvesImprovement> op(
        QelPrivCreateCurvesImprovement(config, factory, &list, nullptr, nullptr));
    op->SetG0Threshold(0.01);
    op->SetG1Threshold(1);
    op->SetMaxDeformation(0.02);
    QelTraceCapture quiet;
    ASSERT_EQ(op->Run(), 0);
    QelListPtrQelCurve curves;
    QelListPtrQelCrvLimits limits;
    QelRawCollint orientations, curveIndexes, sharedIndexes;
    op->GetResult(curves, limits, orientations, curveIndexes, sharedIndexes);
    std::vector<const QelCurve*> results;
    for (QelCurve* curve : curves) results.push_back(curve);
    const double reported = op->GetMaxDeformation();
    ASSERT_GE(reported, 0);
    // Between samples, from each input to the result curve it became.
    double truest = SampledDeformation(factory, inputs, results);
    for (int k = 0; k < static_cast<int>(inputs.size()); ++k) {
      const int image = curveIndexes[k + 1];
      if (image < 1) continue;
      truest = std::max(truest, QelLargestDistance(factory, config, *inputs[k],
                                                   inputs[k]->GetLimits(), *curves[image]));
    }
    EXPECT_GE(reported, truest - kRounding * 100);

    // The continuity errors of the result, against its own ends.
    double g0 = 0, g1 = 0, g2 = 0;
    op->GetResultContinuityErrors(g0, g1, g2);
    const auto end = [&](int i, bool last) {
      const bool forward = orientations[i] >= 0;
      return curves[i]->EvalPoint(QelCrvParam(forward == last ? 1.0 : 0.0, *limits[i]));
    };
    double gap = 0;
    for (int i = 1; i < curves.Size(); ++i)
      gap = std::max(gap, (end(i, true) - end(i + 1, false)).Norm());
    EXPECT_GE(std::max(g0, 0.0), gap - kRounding * 100);

    // The angle and the curvature ratio, reported and from differences (which resolve some 1e-6
    // degrees and 1e-5 of the ratio): a report may only be worse (a larger angle, a smaller ratio)
    // than the chain.
    const auto expectContinuity = [&](const std::vector<const QelCurve*>& chain,
                                      const std::vector<const QelCrvLimits*>& bounds,
                                      const std::vector<bool>& senses, double angleError,
                                      double ratioError) {
      double angle = 0, ratio = 1;
      MeasuredContinuity(chain, bounds, senses, angle, ratio);
      EXPECT_GE(angleError, angle - 2e-6);
      EXPECT_LE(ratioError, ratio + 1e-5);
    };
    std::vector<const QelCrvLimits*> resultLimits;
    std::vector<bool> resultSenses;
    for (int i = 1; i <= curves.Size(); ++i) {
      resultLimits.push_back(limits[i]);
      resultSenses.push_back(orientations[i] >= 0);
    }
    expectContinuity(results, resultLimits, resultSenses, g1, g2);
    double i0 = 0, i1 = 0, i2 = 0;
    op->GetInputContinuityErrors(i0, i1, i2);
    std::vector<const QelCurve*> inputChain(inputs.begin(), inputs.end());
    std::vector<QelCrvLimits> inputLimits;
    for (const QelCurve* curve : inputs) inputLimits.push_back(curve->GetLimits());
    std::vector<const QelCrvLimits*> inputBounds;
    for (const QelCrvLimits& l : inputLimits) inputBounds.push_back(&l);
    expectContinuity(inputChain, inputBounds, std::vector<bool>(inputs.size(), true), i1, i2);
    for (QelCrvLimits* l : limits) delete l;
  }
}

TEST_F(ReportedDeviationsTest, ChainCleaner) {
  for (const ChainCase& c : kChainCases) {
    for (const int local : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.what << " local " << local);
      std::vector<QelCurve*> inputs =
          Chain(factory, c.gap * 0.1, c.kinkDegrees * std::acos(-1.0) / 180, c.reversed);
      QelChainRef chain = QelChainRef::Adopt(
          QelInternalCreateCompositeCurve(static_cast<int>(inputs.size()), inputs.data()));
      chain->SetSoftwareConfiguration(config);
      std::unique_ptr<QelCCVCleanerV2> cleaner(CreateCCVCleanerV2(factory, config, chain.Get()));
      cleaner->SetLocalOptimization(local);
      cleaner->SetPriority(0);
      cleaner->SetAngleTol(1);
      QelTraceCapture quiet;
      ASSERT_EQ(cleaner->Run(), 0);
      QelFrFCompositeCurve* cleaned = cleaner->GetCleanedCCV();
      ASSERT_NE(cleaned, nullptr);
      QelChainRef held = cleaned == chain.Get() ? chain : QelChainRef::Adopt(cleaned);
      double truest = 0;
      for (int k = 0; k < cleaned->GetNumberOfCurves(); ++k) {
        truest =
            std::max(truest, QelLargestDistance(factory, config, *inputs[k], inputs[k]->GetLimits(),
                                                *cleaned->GetCurve(k)));
      }
      EXPECT_GE(cleaner->GetMaxDeformation(), truest - kRounding * 100);
    }
  }
}

TEST_F(ReportedDeviationsTest, DegreeLowering) {
  // Quintics that lose degrees within a coarse deviation, and one that keeps them.
  for (const bool rational : {false, true}) {
    for (const double deviation : {0.5, 0.05, 1e-6}) {
      SCOPED_TRACE(testing::Message() << rational << " " << deviation);
      const QelNurbsCurve* input = MakeTwistedNurbs(factory, 5, rational);
      std::vector<QelMathPoint> poles(input->GetControlPoints().GetElements().begin(),
                                      input->GetControlPoints().GetElements().end());
      QelNurbsCurve* copy = factory->CreateNurbsCurve(*input->GetKnotVector(), rational, poles,
                                                      rational ? input->GetWeights() : nullptr);
      QelCrvDegreeModification* lowering =
          QelCreateCrvDegreeModification(factory, config, copy, 1, deviation, QelSkillAdvanced);
      lowering->Run();
      EXPECT_GE(lowering->GetMaxDeviation(), DenseDeviation(*input, *copy) - kRounding * 100);
      Remove(lowering);
    }
  }
}

TEST_F(ReportedDeviationsTest, Concatenation) {
  // Pieces of one curve, and of the same run backwards, merged into fewer curves.
  for (const CurveCase& c : Curves()) {
    for (const double tolerance : {1e-2, 1e-5}) {
      SCOPED_TRACE(testing::Message() << c.what << " " << tolerance);
      const QelCrvLimits whole = c.curve->GetLimits();
      QelList<QelCurve*> curves;
      QelList<QelCrvLimits*> limits;
      std::vector<QelCrvLimits> pieces;
      QelRawCollint orientations;
      const double cuts[] = {0, 0.27, 0.61, 1};
      for (int k = 0; k < 3; ++k) {
        pieces.emplace_back(QelCrvParam(cuts[k], whole), QelCrvParam(cuts[k + 1], whole));
      }
      for (QelCrvLimits& piece : pieces) {
        curves.Append(const_cast<QelCurve*>(c.curve));
        limits.Append(&piece);
        orientations.Append(1);
      }
      std::unique_ptr<QelConcatenationCurve> concatenation(
          QelCreateConcatenationCurve(factory, config, curves, limits, orientations));
      concatenation->SetTolerance(tolerance);
      QelTraceCapture quiet;
      concatenation->Run();
      QelList<QelCurve*> out;
      QelList<QelCrvLimits*> outLimits;
      QelRawCollint outOrientations, merged, indices;
      concatenation->GetResult(out, outLimits, outOrientations, merged, indices);
      double reported = 0;
      concatenation->GetMaxDeviation(reported);
      double truest = 0;
      int mergedCount = 0;
      for (int k = 1; k <= merged.Size(); ++k) {
        if (!merged[k]) continue;
        ++mergedCount;
        const int holder = std::max(indices[k], 1);
        // Dense sampling: the operator itself measures with the platform's largest distance.
        truest = std::max(truest, DenseDeviation(*c.curve, *out[holder], pieces[k - 1]));
      }
      // The arc is read as quintic arcs within a tenth of the resolution: its pieces merged lie
      // farther from it than 1e-5, and are handed back as they are.
      if (!dynamic_cast<const QelNurbsCurve*>(c.curve) && tolerance < 1e-4) {
        EXPECT_EQ(out, curves);
        EXPECT_EQ(reported, 0);
        continue;
      }
      EXPECT_GT(mergedCount, 0);  // else the row compares nothing
      EXPECT_GE(reported, truest - kRounding * 100);
      for (int k = 1; k <= out.Size(); ++k) {
        if (out[k] != c.curve) delete outLimits[k];
      }
    }
  }
}

// The deformation of one object through an axis-to-axis map, whose target is known: the refit of
// a rational curve (which keeps its weights, so that the affine map carries it exactly and the
// report says so) and the quintic preview of a surface (which only approximates), measured densely
// against the original carried by the same map.
struct DeformationCase {
  const char* what;
  bool surface, moved, reversed;
  int denser;  // extra samples per interval
};

const DeformationCase kDeformationCases[] = {
    {"rational curve, identity", false, false, false, 0},
    {"rational curve, moved far from the origin", false, true, false, 0},
    {"rational curve reversed", false, true, true, 0},
    {"rational curve, denser samples", false, true, false, 2},
    {"surface preview, identity", true, false, false, 0},
    {"surface preview, moved", true, true, false, 0},
};

TEST_F(ReportedDeviationsTest, OneObjectDeformation) {
  const QelMathAxis reference;
  const QelMathAxis identity;
  const QelMathAxis moved(QelMathPoint(300, -120, 40), {0.6, 0.8, 0}, {-0.8, 0.6, 0}, {0, 0, 1});
  for (const DeformationCase& c : kDeformationCases) {
    SCOPED_TRACE(c.what);
    const QelMathAxis& target = c.moved ? moved : identity;
    const auto map = [&](const QelMathPoint& p) {
      return target.GetOrigin() + target.GetFirstDirection() * p.GetX() +
             target.GetSecondDirection() * p.GetY() + target.GetThirdDirection() * p.GetZ();
    };
    QelTkvAxis analysis(factory, config, &reference);
    QelTkvAxis synthesis(factory, config, &target);
    QelTkvBase* frames[1] = {&synthesis};
    double truest = 0, reported = -1;
    QelTraceCapture quiet;
    if (c.surface) {
      const QelKnotVector cubic =
          QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.3, 0.6, 1}, 1);
      QelMathGridOfPoints poles(6, 6);
      for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j)
          poles(i, j) = QelMathPoint(3.0 * i, 2.0 * j + 0.2 * i, 0.1 * i * j);
      }
      const QelTemporary<QelNurbsSurface> surface(
          factory->CreateNurbsSurface(cubic, cubic, false, poles));
      const QelTemporary<QelNurbsSurface> before(
          factory->CreateNurbsSurface(cubic, cubic, false, poles));
      QelTkvOneObj deformer(&analysis, 1, frames, surface.Get(), 0);
      deformer.SetPreview();
      deformer.AnalyzeResult(1);
      ASSERT_EQ(deformer.Run(), 1);
      deformer.Diagnosis(reported);
      for (int a = 0; a <= 80; ++a) {
        for (int b = 0; b <= 80; ++b) {
          const QelSurParam param(a / 80.0, b / 80.0);
          truest =
              std::max(truest, surface->EvalPoint(param).DistanceTo(map(before->EvalPoint(param))));
        }
      }
    } else {
      const QelTemporary<QelNurbsCurve> twisted(MakeTwistedNurbs(factory, 4, true));
      const auto copy = [&] {
        return c.reversed ? Reversed(factory, *twisted) : MakeTwistedNurbs(factory, 4, true);
      };
      const QelTemporary<QelNurbsCurve> curve(copy()), before(copy());
      QelTkvOneObj deformer(&analysis, 1, frames, curve.Get(), 0);
      deformer.SetMoreDenseGrid(c.denser, 0);
      deformer.AnalyzeResult(1);
      ASSERT_EQ(deformer.Run(), 1);
      deformer.Diagnosis(reported);
      const QelKnotVector& knots = *curve->GetKnotVector();
      for (int k = 0; k <= 2000; ++k) {
        const double t =
            knots.GetFirstKnot() + (knots.GetLastKnot() - knots.GetFirstKnot()) * k / 2000;
        truest = std::max(truest, curve->EvalPoint(curve->CreateParam(t))
                                      .DistanceTo(map(before->EvalPoint(before->CreateParam(t)))));
      }
    }
    if (c.surface) {
      EXPECT_GT(truest, 1e-4);  // a real refit error, which the report must see
      EXPECT_LE(reported, truest * 1.05);
    } else {
      EXPECT_LT(truest, 1e-11);
      EXPECT_LE(reported, 1e-11);
    }
    EXPECT_GE(reported, truest - kRounding * 100);
  }
}

// The conversion of a curve with C2 breaks into one C2 curve, whose deformation is measured from
// the input to the result between samples as well.
struct BreakCase {
  const char* what;
  QelMathVector offset;
  bool reversed;
  double tolerance;
};

const BreakCase kBreakCases[] = {
    {"near the origin", {0, 0, 0}, false, 0.05},
    {"far from the origin", {200, -80, 50}, false, 0.05},
    {"reversed", {200, -80, 50}, true, 0.05},
    {"tight tolerance", {0, 0, 0}, false, 1e-3},
};

TEST_F(ReportedDeviationsTest, ConversionToC2) {
  for (const BreakCase& c : kBreakCases) {
    SCOPED_TRACE(c.what);
    // A space cubic of length about 30, only C1 at its double knots 1 and 2.
    const double knots[] = {0, 1, 2, 3};
    const int multiplicities[] = {4, 2, 2, 4};
    const QelKnotVector vector(3, 0, 4, knots, multiplicities);
    std::vector<QelMathPoint> poles = {{-10, 3.2, 0.2}, {-6.7, 1.7, 0},  {-3.3, 0, 0.4},
                                       {3.3, 0, 0},     {6.7, 1.8, 0.5}, {10.5, 3.4, -0.1},
                                       {14, 2, 1},      {18, 4, 0.3}};
    for (QelMathPoint& pole : poles) pole = pole + c.offset;
    const QelTemporary<QelNurbsCurve> forward(factory->CreateNurbsCurve(vector, false, poles));
    const QelTemporary<QelNurbsCurve> input(
        c.reversed ? Reversed(factory, *forward) : factory->CreateNurbsCurve(vector, false, poles));
    const QelCrvLimits limits = input->GetLimits();
    std::unique_ptr<QelCnToC2> converter(QelCreateCnToC2(config, factory, input.Get(), &limits));
    ASSERT_TRUE(converter);
    converter->SetTolerance(c.tolerance);
    QelTraceCapture quiet;
    const int code = converter->Run();
    double reported = -1;
    converter->GetMaxDeformation(reported);
    QelCurve* result = nullptr;
    QelCrvLimits* resultLimits = nullptr;
    if (converter->GetResult(result, resultLimits) != 0) {
      delete resultLimits;
      continue;
    }
    const std::unique_ptr<QelCrvLimits> owned(resultLimits);
    ASSERT_GE(reported, 0);
    const double truest = QelLargestDistance(factory, config, *input, limits, *result);
    EXPECT_GE(reported, truest - kRounding * 100);
    if (code == 0) {
      EXPECT_LE(truest, c.tolerance + kRounding * 100);
    }
  }
}

// The similar curve's displacement, against the distance from the input to its result (the
// displacement at a point can only be at or above it).
struct SimilarCase {
  const char* what;
  QelMathVector start, end;
  bool reversed, tangents;
};

const SimilarCase kSimilarCases[] = {
    {"ends moved", {0.5, 0.3, -0.2}, {-0.4, 0.2, 0.6}, false, false},
    {"reversed", {0.5, 0.3, -0.2}, {-0.4, 0.2, 0.6}, true, false},
    {"ends and tangents", {0.5, 0.3, -0.2}, {-0.4, 0.2, 0.6}, false, true},
    {"a tiny move", {1e-6, 0, 0}, {0, -1e-6, 0}, false, false},
};

TEST_F(ReportedDeviationsTest, SimilarCurve) {
  for (const SimilarCase& c : kSimilarCases) {
    SCOPED_TRACE(c.what);
    const QelTemporary<QelNurbsCurve> twisted(MakeTwistedNurbs(factory, 4));
    const QelTemporary<QelNurbsCurve> input(c.reversed ? Reversed(factory, *twisted)
                                                       : MakeTwistedNurbs(factory, 4));
    QelCrvLimits limits = input->GetLimits();
    const QelList<QelCurve*> curves{input.Get()};
    const QelList<QelCrvLimits*> limitList{&limits};
    const QelRawCollint orientations{1};
    std::unique_ptr<QelFrFSimilarCurve> op(
        QelCreateFrFSimilarCurve(factory, config, curves, limitList, orientations));
    op->SetComputeDeformation(true);
    const QelMathPoint start = input->EvalPoint(QelCrvParam(0.0, limits)) + c.start;
    const QelMathPoint end = input->EvalPoint(QelCrvParam(1.0, limits)) + c.end;
    op->SetPointsOnSimilarCurve(&start, &end);
    const QelMathVector startTangent(1, 0.3, 0.1), endTangent(1, -0.2, 0.3);
    if (c.tangents) op->SetTgtsOnSimilarCurve(&startTangent, &endTangent);
    ASSERT_EQ(op->Run(), 0);
    const double reported = op->GetDeformation();
    QelList<QelCurve*> out;
    QelList<QelCrvLimits*> outLimits;
    QelRawCollint outOrientations;
    op->GetSimilarCurve(out, outLimits, outOrientations);
    ASSERT_EQ(out.Size(), 1);
    const QelTemporary<QelCurve> result(out[1]);
    const std::unique_ptr<QelCrvLimits> owned(outLimits[1]);
    const double truest = QelLargestDistance(factory, config, *input, limits, *result);
    EXPECT_GT(truest, 0);
    EXPECT_GE(reported, truest - kRounding * 100);
  }
}

// ---- Surfaces ----

/// The point of the surface at ratios (a, b) of its limits.
QelMathPoint At(const QelSurface& surface, double a, double b) {
  const QelSurLimits& limits = surface.GetLimits();
  return surface.EvalPoint(surface.CreateParam(std::lerp(limits.GetULow(), limits.GetUHigh(), a),
                                               std::lerp(limits.GetVLow(), limits.GetVHigh(), b)));
}

/// The largest distance from a 31 x 31 grid of points that `point` gives at ratios of the limits
/// to `result`: a lower bound of the deviation, which a report must not pass under.
template <class Point>
double DenseDeviation(const QelGeoFactory* factory, const QelSurface& result, Point point) {
  std::unique_ptr<QelDistanceMinPtSur> distance(
      QelCreateDistanceMin(factory, nullptr, point(0.0, 0.0), &result));
  double worst = 0;
  for (int i = 0; i <= 30; ++i) {
    for (int j = 0; j <= 30; ++j) {
      distance->SetPoint(point(i / 30.0, j / 30.0));
      distance->Run();
      worst = std::max(worst, distance->GetDistance());
    }
  }
  return worst;
}

/// A bicubic of 6 x 5 poles on uneven knots, a wavy roof far from the origin.
QelNurbsSurface* Roof(const QelGeoFactory* factory) {
  QelMathGridOfPoints poles(6, 5);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 5; ++j)
      poles(i, j) =
          QelMathPoint(200 + 17 * i, -40 + 21 * j + 2 * i, 30 + 6 * std::sin(1.3 * i + j));
  }
  return factory->CreateNurbsSurface(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.3, 0.45, 1}, 1),
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.6, 1}, 1), false, poles);
}

TEST_F(ReportedDeviationsTest, SurfaceFitting) {
  const QelMathAxis axis(QelMathPoint(30, -20, 12), QelMathVector(0, 0.6, 0.8),
                         QelMathVector(0, -0.8, 0.6), QelMathVector(1, 0, 0));
  struct Row {
    const char* what;
    const QelSurface* surface;
  };
  const Row rows[] = {
      {"a sphere up to its pole", factory->CreateSphere(axis, 40, 0.2, 1.9, 0.1, QelPI / 2)},
      {"a torus", factory->CreateTorus(axis, 60, 0.3, 2.2, 15, -1, 2)},
      {"a wavy roof", Roof(factory)}};
  for (const Row& row : rows) {
    // The default, a tight deviation, and one arc of degree 3, which leaves the fit beyond it.
    for (const int arcs : {0, 1}) {
      for (const double deviation : {1e-3, 1e-5}) {
        SCOPED_TRACE(testing::Message() << row.what << " " << deviation << " arcs " << arcs);
        std::unique_ptr<QelSurFittingToNurbsSur> fitter(
            QelCreateSurFittingToNurbsSur(factory, config, row.surface, row.surface->GetLimits(),
                                          deviation, 0, QelSkillAdvanced));
        fitter->ForceFitting();
        if (arcs) {
          fitter->SetMaxArcsU(arcs);
          fitter->SetMaxArcsV(arcs);
          fitter->ImposeDegree(3);
        }
        fitter->Run();
        const QelNurbsSurface* result = fitter->GetNurbsSurface();
        ASSERT_NE(result, nullptr);
        const double truth = DenseDeviation(
            factory, *result, [&](double a, double b) { return At(*row.surface, a, b); });
        if (arcs) {
          EXPECT_GT(truth, deviation);
        }
        EXPECT_GE(fitter->GetMaxDeviation(), truth - kRounding * 100);
      }
    }
  }
}

TEST_F(ReportedDeviationsTest, OffsetSurface) {
  const QelMathAxis axis(QelMathPoint(30, -20, 12), QelMathVector(0, 0.6, 0.8),
                         QelMathVector(0, -0.8, 0.6), QelMathVector(1, 0, 0));
  QelSurface* surfaces[] = {factory->CreateCylinder(axis, 25, -10, 30, 0.4, 2.9), Roof(factory)};
  for (QelSurface* surface : surfaces) {
    // A constant and a bilinear law; the default degrees, and degree 3 at most, which misses.
    const double constant[4] = {3, 3, 3, 3}, bilinear[4] = {2, 5, -1, 4};
    for (const double* corners : {constant, bilinear}) {
      for (const int degree : {11, 3}) {
        SCOPED_TRACE(testing::Message() << surface->IsA() << " " << corners[1] << " " << degree);
        std::unique_ptr<QelFrFOffsetSur> offset(
            QelCreateFrFOffsetSur(factory, surface, corners, 1e-3, 1, QelSkillAdvanced));
        offset->SetSoftwareConfiguration(config);
        offset->SetMaxDegrees(degree, degree);
        offset->Run();
        const QelNurbsSurface* result = offset->GetSurface();
        ASSERT_NE(result, nullptr);
        // The offset point S + d N at ratios (a, b), with d the bilinear law in the ratios.
        const double truth = DenseDeviation(factory, *result, [&](double a, double b) {
          const QelSurLimits& limits = surface->GetLimits();
          const QelSurParam param =
              surface->CreateParam(std::lerp(limits.GetULow(), limits.GetUHigh(), a),
                                   std::lerp(limits.GetVLow(), limits.GetVHigh(), b));
          QelMathVector normal;
          surface->EvalNormal(param, normal);
          const double d = (1 - a) * (1 - b) * corners[0] + a * (1 - b) * corners[1] +
                           (1 - a) * b * corners[2] + a * b * corners[3];
          return surface->EvalPoint(param) + normal.Normalized() * d;
        });
        if (degree == 3) {
          EXPECT_GT(truth, 1e-3);
        }
        EXPECT_GE(offset->GetMaxDeviation(), truth - kRounding * 100);
      }
    }
  }
}

// ---- Sweeps ----

/// Every surface of a sweep's results, extruded pieces and marched sweeps alike.
std::vector<QelSurface*> SweepSurfaces(QelGeneralizedSweepSurface& sweep) {
  std::vector<QelSurface*> surfaces;
  sweep.BeginningExtrudedSweep();
  while (sweep.NextExtrudedSweep()) {
    for (int i = 0; i < sweep.GetNumberOfExtrudedSurfaces(); ++i)
      surfaces.push_back(sweep.GetExtrudedSurfaces()[i]->GetExtrudedSurface());
  }
  sweep.BeginningSweep();
  while (sweep.NextSweep()) {
    for (int i = 0; i < sweep.GetNumberOfSurfaces(); ++i)
      surfaces.push_back(sweep.GetSurfaces()[i]);
  }
  return surfaces;
}

// A segment of width w swept in the plane z = 0 along the segment (0, 0, 0)-(60, 0, 0) and the
// quarter circle of radius 50 about (60, 50, 0), towards that centre. Past the centre, at w > 50,
// the sections run backwards: the surface folds over the whole arc, and its normal there points
// down where the rest points up. The section through a folded point p lies at the angle
// atan2(c - p) about the centre c, at frame parameter (60 + 50 angle) / (60 + 25 pi).
TEST_F(ReportedDeviationsTest, TwistDetectionOfASweepMadeToTwist) {
  const QelMathPoint center(60, 50, 0);
  const QelChainRef bend = QelMakeForwardChain(
      {factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(60, 0, 0)),
       factory->CreateCircle(50,
                             QelMathPlane(center, QelMathVector(0, -1, 0), QelMathVector(1, 0, 0)),
                             0, QelPI / 2)},
      config);
  const double up[3] = {0, 0, 1};
  for (const double width : {30.0, 80.0}) {
    SCOPED_TRACE(width);
    const QelChainRef profile = QelMakeForwardChain(
        {factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, width, 0))}, config);
    std::unique_ptr<QelCrvUnspecSweep> sweep(
        CreateCrvUnspecSweep(factory, bend.Get(), profile.Get(), 1, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(config);
    sweep->SetViewingDir(up);
    sweep->SetTwistDetection(true);
    sweep->SetUnTwistMode(1);
    sweep->Run();
    QelRawColldouble frameStarts, frameEnds, surfaceStarts, surfaceEnds;
    sweep->GetInfoUnTwist(frameStarts, frameEnds, surfaceStarts, surfaceEnds);

    // The sign of the normal below y = 45, which no fold reaches, and the frame parameters of
    // the sections through points whose normal has the other sign, away from the centre.
    std::vector<std::pair<QelMathPoint, QelMathVector>> samples;
    for (QelSurface* surface : SweepSurfaces(*sweep)) {
      const QelSurLimits& limits = surface->GetLimits();
      for (int i = 0; i <= 40; ++i) {
        for (int j = 0; j <= 40; ++j) {
          const QelSurParam param =
              surface->CreateParam(std::lerp(limits.GetULow(), limits.GetUHigh(), i / 40.0),
                                   std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 40.0));
          QelMathVector normal;
          const QelMathPoint p = surface->EvalPoint(param);
          if (surface->EvalNormal(param, normal) && p.DistanceTo(center) > 1)
            samples.emplace_back(p, normal);
        }
      }
    }
    ASSERT_GT(samples.size(), 100u);
    int sign = 0;
    for (const auto& [p, normal] : samples) {
      if (p.GetY() >= 45) continue;
      const int here = normal.GetZ() > 0 ? 1 : -1;
      if (sign == 0) sign = here;
      EXPECT_EQ(here, sign) << "at " << p.GetX() << " " << p.GetY();
    }
    std::vector<double> folded;
    for (const auto& [p, normal] : samples) {
      if (normal.GetZ() * sign > 0) continue;
      const QelMathVector toCenter = center - p;
      const double angle = std::atan2(toCenter.GetX(), -toCenter.GetY());
      folded.push_back((60 + 50 * angle) / (60 + 25 * QelPI));
    }
    if (width < 50) {
      EXPECT_TRUE(folded.empty());
      EXPECT_TRUE(frameStarts.IsEmpty() && frameEnds.IsEmpty());
      continue;
    }
    ASSERT_FALSE(folded.empty());
    ASSERT_FALSE(frameStarts.IsEmpty());
    for (const double at : folded) {
      bool held = false;
      for (int k = 1; k <= frameStarts.Size(); ++k)
        held = held || (frameStarts[k] - 1e-3 <= at && at <= frameEnds[k] + 1e-3);
      EXPECT_TRUE(held) << "a fold at frame parameter " << at;
    }
  }
}

// ---- Fills ----

/// The uniform bicubic on [0, 1]^2 of 8 x 8 poles (10 i, 10 j, 8 sin 0.5i cos 0.4j) + (40, -30, 5).
QelNurbsSurface* Terrain(const QelGeoFactory* factory) {
  QelMathGridOfPoints poles(8, 8);
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j)
      poles(i, j) = {40 + 10.0 * i, -30 + 10.0 * j, 5 + 8 * std::sin(0.5 * i) * std::cos(0.4 * j)};
  }
  std::vector<double> values;
  for (int i = 0; i <= 5; ++i) values.push_back(i / 5.0);
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, values, 1);
  return factory->CreateNurbsSurface(knots, knots, false, poles);
}

/// The angle in degrees between two normals, folded into 0 to 90.
double FoldedAngle(const QelMathVector& a, const QelMathVector& b) {
  const double angle = a.GetAngleTo(b) * 180 / QelPI;
  return std::min(angle, 180 - angle);
}

// A hole of four sides on a terrain, filled tangent to it at the newest level and at the oldest:
// the normal angle that the border check reports along each side is the largest angle between
// the terrain's normal and the patch's, measured at 201 points of the side and their nearest
// points on the patch. The check searches the peaks that its samples see; at the oldest level the
// normal ripples near the corners over less than its default step, so the caller asks for 101.
TEST_F(ReportedDeviationsTest, FillNormalAngleAlongItsSides) {
  const QelNurbsSurface* terrain = Terrain(factory);
  const double corners[4][2] = {{0.2, 0.25}, {0.75, 0.2}, {0.8, 0.7}, {0.3, 0.8}};
  std::vector<QelPLine*> sides;
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  for (int k = 0; k < 4; ++k) {
    const double* a = corners[k];
    const double* b = corners[(k + 1) % 4];
    sides.push_back(
        factory->CreatePLine(QelSurParam(a[0], a[1]), QelSurParam(b[0], b[1]), terrain));
    curves.push_back(sides.back());
    limits.push_back(sides.back()->GetLimits());
  }
  for (const bool newest : {true, false}) {
    SCOPED_TRACE(newest ? "newest" : "oldest");
    std::unique_ptr<QelFillSurface> fill(
        CreateFillSurface(factory, 4, curves.data(), limits.data(), QelSkillAdvanced));
    fill->SetSoftwareConfiguration(newest ? config : nullptr);
    for (int k = 1; k <= 4; ++k) fill->SetContinuity(k, 1);
    fill->Run();
    fill->Beginning();
    ASSERT_TRUE(fill->Next());
    ASSERT_EQ(fill->GetNumberOfSurfaces(), 1);
    QelSurface* patch = fill->GetSurface()[0];
    // The patch's borders, as curves on it.
    const QelSurLimits& range = patch->GetLimits();
    double u0, v0, u1, v1;
    range.GetExtremities(u0, v0, u1, v1);
    const double ends[4][4] = {
        {u0, v0, u1, v0}, {u1, v0, u1, v1}, {u1, v1, u0, v1}, {u0, v1, u0, v0}};
    std::vector<QelPLine*> borders;
    for (const double* e : ends)
      borders.push_back(
          factory->CreatePLine(QelSurParam(e[0], e[1]), QelSurParam(e[2], e[3]), patch));
    std::unique_ptr<QelDistanceMinPtSur> nearest(QelCreateDistanceMin(
        factory, nullptr, sides[0]->EvalPoint(sides[0]->GetStartLimit()), patch));
    for (QelPLine* side : sides) {
      // The border nearest the side's middle.
      const QelMathPoint middle = side->EvalPoint(QelCrvParam(0.5, side->GetLimits()));
      QelPLine* border = *std::min_element(borders.begin(), borders.end(), [&](auto* a, auto* b) {
        return DistanceTo(factory, a, middle) < DistanceTo(factory, b, middle);
      });
      QelBorderTransitionChecker checker(factory, config, side, border, nullptr, nullptr);
      checker.SetCouplingMode(1);
      if (!newest) checker.SetNumberOfSamplePoints(101);
      checker.SetTransitionCheckingOrder(QelBorderTransitionChecker::kDistance |
                                         QelBorderTransitionChecker::kNormal);
      checker.Run();
      double reported = -1;
      checker.GetNormalDeviation(reported);
      double truth = 0;
      for (int s = 0; s <= 200; ++s) {
        const QelCrvParam t(s / 200.0, side->GetLimits());
        nearest->SetPoint(side->EvalPoint(t));
        nearest->Run();
        QelMathVector onTerrain, onPatch;
        ASSERT_TRUE(terrain->EvalNormal(side->EvalSurParam(t), onTerrain));
        ASSERT_TRUE(patch->EvalNormal(nearest->GetSurParam(), onPatch));
        truth = std::max(truth, FoldedAngle(onTerrain, onPatch));
      }
      EXPECT_GE(reported, truth - 1e-9);
      EXPECT_LE(reported, truth * 1.05 + 1e-9);
    }
  }
}

// ---- Matches ----

/// A Bézier bicubic over 90 x 75 from x = x0, with a wave of height `wave` in z.
QelNurbsSurface* WavyPatch(const QelGeoFactory* factory, double x0, double wave) {
  QelMathGridOfPoints poles(4, 4);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j)
      poles(i, j) = QelMathPoint(x0 + 30.0 * i, 5 + 25.0 * j, wave * ((i + 2 * j) % 3) + 0.5 * i);
  }
  return factory->CreateNurbsSurface(QelKnotVector(3), QelKnotVector(3), false, poles);
}

/// The largest distance from 201 points of the border u = 0 of `matched` to `target`'s surface,
/// and the largest angle in degrees between the normals there.
std::pair<double, double> MatchDeviations(const QelGeoFactory* factory, const QelSurface& matched,
                                          const QelSurface& target) {
  std::unique_ptr<QelDistanceMinPtSur> nearest(
      QelCreateDistanceMin(factory, nullptr, At(matched, 0, 0), &target));
  double gap = 0, angle = 0;
  for (int k = 0; k <= 200; ++k) {
    const QelSurLimits& limits = matched.GetLimits();
    const QelSurParam param = matched.CreateParam(
        limits.GetULow(), std::lerp(limits.GetVLow(), limits.GetVHigh(), k / 200.0));
    nearest->SetPoint(matched.EvalPoint(param));
    nearest->Run();
    gap = std::max(gap, nearest->GetDistance());
    QelMathVector onMatched, onTarget;
    EXPECT_TRUE(matched.EvalNormal(param, onMatched));
    EXPECT_TRUE(target.EvalNormal(nearest->GetSurParam(), onTarget));
    angle = std::max(angle, FoldedAngle(onMatched, onTarget));
  }
  return {gap, angle};
}

/// A patch over 90 x 75 ending at x = -3, cubic across its border u = 1 and of `degree` along it
/// with `spans` equal spans, its poles on a wave of height 2 along v: a border that the cubic
/// Bezier border of `WavyPatch` cannot follow exactly.
QelNurbsSurface* MatchTarget(const QelGeoFactory* factory, int degree, int spans) {
  std::vector<double> knots(spans + 1);
  for (int k = 0; k <= spans; ++k) knots[k] = static_cast<double>(k) / spans;
  const QelKnotVector along = QelKnotVector::CreateClamped(degree, knots, 1);
  const int count = degree + spans;
  QelMathGridOfPoints poles(4, count);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < count; ++j) {
      const double v = static_cast<double>(j) / (count - 1);
      poles(i, j) = QelMathPoint(-93 + 30.0 * i, 5 + 75 * v, -2 * std::sin(9 * v) + 0.5 * i);
    }
  }
  return factory->CreateNurbsSurface(QelKnotVector(3), along, false, poles);
}

// The border u = 0 of a wavy cubic patch matched in tangency onto the border u = 1 of another a
// little apart, of a higher degree or more spans along it, by the geometric and the analytic
// match: the distance and normal angle they report are at least those measured between the
// matched border and the other patch, which the match cannot make zero.
TEST_F(ReportedDeviationsTest, SurfaceMatches) {
  struct Target {
    const char* what;
    int degree, spans;
  };
  for (const Target& t : {Target{"degree 5", 5, 1}, Target{"four spans", 3, 4}}) {
    for (const bool analytic : {false, true}) {
      SCOPED_TRACE(testing::Message() << t.what << (analytic ? " analytic" : " geometric"));
      QelNurbsSurface* surface = WavyPatch(factory, 0, 3);
      QelNurbsSurface* other = MatchTarget(factory, t.degree, t.spans);
      QelPLine* border = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(0, 1), surface);
      QelPLine* target = factory->CreatePLine(QelSurParam(1, 0), QelSurParam(1, 1), other);
      QelTransitionDeviationResult report;
      if (analytic) {
        std::unique_ptr<QelAnalyticMatchSurface> match(QelCreateAnalyticMatchSurface(
            factory, config, border, target, target->GetLimits(), QelSkillAdvanced));
        match->SetContinuity(1);
        match->Run();
        QelTraceCapture quiet;
        match->GetMaxDeviation(3, &report);
      } else {
        const QelChainRef chain = QelMakeForwardChain({target}, config);
        std::unique_ptr<QelGeometricMatchSurface> match(
            QelCreateGeometricMatchSurface(config, factory, border, chain.Get(), QelSkillAdvanced));
        match->SetContinuity(1);
        match->Run();
        match->GetMaxDeviation(3, &report);
      }
      const auto [gap, angle] = MatchDeviations(factory, *surface, *other);
      EXPECT_GT(gap, 1e-4);  // the border does not follow its target exactly
      EXPECT_GE(report.distance, gap - kRounding * 100);
      EXPECT_GE(report.normalAngle, angle - 1e-9);
    }
  }
}

/// The largest distance from 201 points of each curve of the chain to the nearest of the surfaces.
double ChainToSurfaces(const QelGeoFactory* factory, const QelFrFCompositeCurve& chain,
                       const std::vector<QelSurface*>& surfaces) {
  std::vector<std::unique_ptr<QelDistanceMinPtSur>> nearest;
  for (const QelSurface* surface : surfaces)
    nearest.emplace_back(QelCreateDistanceMin(factory, nullptr, QelMathPoint(), surface));
  double worst = 0;
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    const QelCurve* curve = chain.GetCurve(c);
    for (int k = 0; k <= 200; ++k) {
      const QelMathPoint point = curve->EvalPoint(QelCrvParam(k / 200.0, chain.GetCurveLimits(c)));
      double best = INFINITY;
      for (const auto& distance : nearest) {
        distance->SetPoint(point);
        distance->Run();
        best = std::min(best, distance->GetDistance());
      }
      worst = std::max(worst, best);
    }
  }
  return worst;
}

// A profile between two curved rails: the distances that the sweep's checker reports from each
// rail and from the profile to the result are those measured from dense points of them.
TEST_F(ReportedDeviationsTest, SweepCheckerOfABiRailSweep) {
  auto cubic = [&](std::vector<QelMathPoint> poles) {
    return factory->CreateNurbsCurve(QelKnotVector(3), false, std::span<const QelMathPoint>(poles),
                                     nullptr);
  };
  const QelChainRef first =
      QelMakeForwardChain({cubic({{0, 0, 0}, {35, 0, 0}, {65, -6, 5}, {100, -6, 5}})}, config);
  const QelChainRef second =
      QelMakeForwardChain({cubic({{0, 20, 0}, {30, 20, 0}, {70, 30, -3}, {100, 30, -3}})}, config);
  const QelChainRef profile =
      QelMakeForwardChain({cubic({{0, 0, 0}, {0, 7, 10}, {0, 14, 10}, {0, 20, 0}})}, config);
  QelFrFCompositeCurve* guides[] = {first.Get(), second.Get()};
  for (const double tolerance : {1e-3, 0.05}) {
    SCOPED_TRACE(tolerance);
    std::unique_ptr<QelBiRailSweep> sweep(
        CreateBiRailSweep(factory, guides, profile.Get(), 5, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(config);
    sweep->SetResultTolerance(tolerance);
    sweep->Run();
    const std::vector<QelSurface*> surfaces = SweepSurfaces(*sweep);
    ASSERT_FALSE(surfaces.empty());
    std::unique_ptr<QelFrFSweepChecker> checker(sweep->GetSweepChecker());
    ASSERT_NE(checker, nullptr);
    checker->ActivateGuideMaxDeviation(1);
    checker->ActivateProfileMaxDeviation(1);
    checker->Run();
    for (int g = 0; g < 2; ++g) {
      QelTransitionDeviationResult report;
      QelTransitionPositionResult positions;
      checker->GetMaxDevOnGuide(g, 0, report, positions);
      for (QelPoint* point : positions.points)
        if (point) factory->Remove(point);
      const double truth = ChainToSurfaces(factory, *guides[g], surfaces);
      EXPECT_GE(report.distance, truth - kRounding * 100) << "guide " << g;
    }
    QelTransitionDeviationResult report;
    QelTransitionPositionResult positions;
    checker->GetMaxDevOnProfile(0, 0, report, positions);
    for (QelPoint* point : positions.points)
      if (point) factory->Remove(point);
    const double truth = ChainToSurfaces(factory, *profile, surfaces);
    EXPECT_GE(report.distance, truth - kRounding * 100) << "profile";
  }
}

// ---- Nets ----

/// The largest distance from 201 points of each curve of `from` to the nearest curve of `to`.
double ChainToChain(const QelGeoFactory* factory, const QelFrFCompositeCurve& from,
                    const QelFrFCompositeCurve& to) {
  double worst = 0;
  for (int c = 0; c < from.GetNumberOfCurves(); ++c) {
    for (int k = 0; k <= 200; ++k) {
      const QelMathPoint point =
          from.GetCurve(c)->EvalPoint(QelCrvParam(k / 200.0, from.GetCurveLimits(c)));
      double best = INFINITY;
      for (int d = 0; d < to.GetNumberOfCurves(); ++d) {
        std::unique_ptr<QelDistanceMinPtCrv> distance(
            QelCreateDistanceMin(factory, nullptr, point, to.GetCurve(d)));
        distance->SetLimits(to.GetCurveLimits(d));
        distance->Run();
        best = std::min(best, distance->GetDistance());
      }
      worst = std::max(worst, best);
    }
  }
  return worst;
}

/// A chain of Hermite cubics along the wave (50 + 100 t, 20 + shift + 8 sin 4t, 10 + 6 t^2) far
/// from the origin, cut at the given parameters, t = 1 last.
QelChainRef WaveChain(const QelGeoFactory* factory, QelSoftwareConfiguration* config, double shift,
                      const std::vector<double>& cuts) {
  const auto at = [&](double t) {
    return QelMathPoint(50 + 100 * t, 20 + shift + 8 * std::sin(4 * t), 10 + 6 * t * t);
  };
  const auto tangent = [](double t) { return QelMathVector(100, 32 * std::cos(4 * t), 12 * t); };
  std::vector<QelCurve*> pieces;
  double a = 0;
  for (const double b : cuts) {
    const double h = (b - a) / 3;
    const std::vector<QelMathPoint> poles = {at(a), at(a) + tangent(a) * h, at(b) - tangent(b) * h,
                                             at(b)};
    pieces.push_back(factory->CreateNurbsCurve(QelKnotVector(3), false,
                                               std::span<const QelMathPoint>(poles), nullptr));
    a = b;
  }
  return QelMakeForwardChain(pieces, config);
}

// Two chains along translates of one wave, cut in different places, made compatible on the
// first: how far each result lies from its input is what the homogenisation reports.
TEST_F(ReportedDeviationsTest, NetHomogenization) {
  const QelChainRef first = WaveChain(factory, config, 0, {0.4, 1});
  const QelChainRef second = WaveChain(factory, config, 30, {0.25, 0.7, 1});
  QelFrFCompositeCurve* inputs[] = {first.Get(), second.Get()};
  std::unique_ptr<QelFrFCCVHomogenization> homogenization(
      QelFrFCreateNetHomogenization(factory, config, 2, inputs, 1, 0, nullptr, QelSkillBasic));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const QelFrFCompositeCurve* result = homogenization->GetCCV(i);
    ASSERT_NE(result, nullptr);
    const double truth = ChainToChain(factory, *result, *inputs[i]);
    EXPECT_GE(homogenization->GetMaxDeviation(i), truth - kRounding * 100);
  }
}

// Two waves pulled through points that lie off them by up to 0.4 at four common parameters, as
// single cubics and as chains of two cubics whose junction the adaptation keeps C2: how far each
// adapted curve lies from its input is what the adaptation reports for it.
TEST_F(ReportedDeviationsTest, NetAdaptation) {
  struct Net {
    const char* what;
    std::vector<double> cuts;
    int continuity;
  };
  for (const Net& net : {Net{"one cubic", {1}, 0}, Net{"two cubics kept C2", {0.5, 1}, 2}}) {
    SCOPED_TRACE(net.what);
    std::vector<QelChainRef> chains;
    std::vector<QelFrFCompositeCurve*> curves;
    for (const double shift : {0.0, 30.0}) {
      chains.push_back(WaveChain(factory, config, shift, net.cuts));
      curves.push_back(chains.back().Get());
    }
    // The common parameters are those of the chain's multiform, an affine image of its pieces'
    // spans laid end to end.
    const std::unique_ptr<QelFrFNurbsMultiForm> form(
        QelFrFConvertCCVToNurbsMultiForm(factory, config, curves[0]).GetResult());
    ASSERT_NE(form, nullptr);
    const double first = form->GetKnotVector()->GetFirstKnot();
    const double last = form->GetKnotVector()->GetLastKnot();
    const std::vector<double> fractions = {0, 0.35, 0.7, 1};
    const int m = static_cast<int>(fractions.size());
    const int pieces = static_cast<int>(net.cuts.size());
    std::vector<double> parameters;
    std::vector<QelMathSetOfPoints> targets;
    std::vector<std::vector<double>> distances(m, std::vector<double>(2));
    for (int i = 0; i < 2; ++i) {
      QelMathSetOfPoints set(m);
      for (int j = 0; j < m; ++j) {
        if (i == 0) parameters.push_back(std::lerp(first, last, fractions[j]));
        const int piece = std::min(static_cast<int>(fractions[j] * pieces), pieces - 1);
        const QelCurve* curve = curves[i]->GetCurve(piece);
        const double lift = 0.4 * std::sin(3.0 * j + i + 1);
        set[j] = curve->EvalPoint(curve->CreateParam(fractions[j] * pieces - piece)) +
                 QelMathVector(0, 0.3 * lift, lift);
        distances[j][i] = std::abs(lift) * std::sqrt(1.09);
      }
      targets.push_back(set);
    }
    std::vector<QelMathSetOfPoints*> sets = {&targets[0], &targets[1]};
    std::vector<double*> rows;
    for (std::vector<double>& row : distances) rows.push_back(row.data());
    std::unique_ptr<QelFrFNetAdaptation> adaptation(QelFrFCreateNetAdaptation(
        factory, config, 2, curves.data(), m, parameters.data(), sets.data(), QelSkillAdvanced));
    adaptation->SetDistances(rows.data());
    adaptation->SetContinuity(net.continuity);
    adaptation->Run();
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const QelFrFCompositeCurve* result = adaptation->GetResult(i);
      ASSERT_NE(result, nullptr);
      const double truth = ChainToChain(factory, *result, *curves[i]);
      EXPECT_GT(truth, 0.1);  // the curve did move
      EXPECT_GE(adaptation->GetMaxDeviation(i), truth - kRounding * 100);
    }
  }
}

// Smoothing two point sets together: the reported deviation is the largest distance from the
// points to their curves.
TEST_F(ReportedDeviationsTest, MultiSmoothing) {
  std::vector<QelMathSetOfPointsND> sets;
  for (const double shift : {0.0, 25.0}) {
    QelMathSetOfPointsND set(3);
    for (int k = 0; k < 40; ++k) {
      const double t = std::pow(k / 39.0, 1.3);
      set.AddPoint(QelMathPoint(50 + 100 * t,
                                20 + shift + 8 * std::sin(4 * t) + 0.02 * std::sin(40 * t),
                                10 + 6 * t * t + shift * 0.1 * t));
    }
    sets.push_back(set);
  }
  QelMathSetOfPointsND* pointers[] = {&sets[0], &sets[1]};
  for (const double tolerance : {0.05, 1e-3}) {
    SCOPED_TRACE(tolerance);
    std::unique_ptr<QelFrFMultiSmoothing> smoothing(
        QelFrFCreateMultiSmoothing(factory, config, 2, 0, pointers, 1, 40, QelFrFParamChord, 5, 0));
    ASSERT_NE(smoothing, nullptr);
    smoothing->SetTolerance(tolerance, 1);
    smoothing->Run();
    double truth = 0;
    for (int s = 1; s <= 2; ++s) {
      QelNurbsCurve* curve = smoothing->GetResult(s);
      ASSERT_NE(curve, nullptr);
      for (int k = 0; k < 40; ++k)
        truth = std::max(truth, DistanceTo(factory, curve, sets[s - 1].GetPoint3D(k)));
      factory->Remove(curve);
    }
    EXPECT_GE(smoothing->GetMaxDeviation(), truth - kRounding * 100);
  }
}

// Guides and profiles of a net that miss each other by up to 0.3: the mesh moves them to meet,
// and reports the largest deviation of a guide and of a profile from its input.
TEST_F(ReportedDeviationsTest, NetMesh) {
  auto line = [&](const QelMathPoint& a, const QelMathPoint& b, double bulge) {
    const QelMathVector up(0, 0, bulge);
    const std::vector<QelMathPoint> poles = {a, a + (b - a) * (1 / 3.0) + up,
                                             a + (b - a) * (2 / 3.0) + up, b};
    return QelMakeForwardChain(
        {factory->CreateNurbsCurve(QelKnotVector(3), false, std::span<const QelMathPoint>(poles),
                                   nullptr)},
        config);
  };
  std::vector<QelChainRef> chains;
  std::vector<QelFrFCompositeCurve*> guides, profiles;
  for (const double y : {0.0, 45.0, 100.0}) {
    chains.push_back(line({-10, y, 0}, {110, y, 0}, 0.4 * std::cos(y)));
    guides.push_back(chains.back().Get());
  }
  for (const double x : {0.0, 40.0, 100.0}) {
    chains.push_back(line({x, -10, 0.1}, {x, 110, -0.1}, 0.3));
    profiles.push_back(chains.back().Get());
  }
  std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMesh(factory, config, 3, guides.data(), 1, 3,
                                                          profiles.data(), 1, 3, QelSkillAdvanced));
  mesh->Run();
  double guideReport = -1, profileReport = -1;
  mesh->GetMaxDeviations(guideReport, profileReport);
  double guideTruth = 0, profileTruth = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(mesh->GetGuide(i), nullptr);
    ASSERT_NE(mesh->GetProfile(i), nullptr);
    guideTruth = std::max(guideTruth, ChainToChain(factory, *mesh->GetGuide(i), *guides[i]));
    profileTruth =
        std::max(profileTruth, ChainToChain(factory, *mesh->GetProfile(i), *profiles[i]));
  }
  EXPECT_GE(guideReport, guideTruth - kRounding * 100);
  EXPECT_GE(profileReport, profileTruth - kRounding * 100);
}

TEST_F(ReportedDeviationsTest, OneArcFitting) {
  for (const CurveCase& c : Curves()) {
    // A loose and a tight tolerance; the tight one is missed at degree 5, which is no error.
    for (const double tolerance : {1e-2, 1e-7}) {
      SCOPED_TRACE(testing::Message() << c.what << " " << tolerance);
      const QelCrvLimits limits(QelCrvParam(0.1, c.curve->GetLimits()),
                                QelCrvParam(0.85, c.curve->GetLimits()));
      std::unique_ptr<QelCrvFittingToNupbsArc> fit(QelCreateCrvFittingToNupbsArc(
          factory, config, c.curve, &limits, 3, tolerance, 5, QelSkillAdvanced));
      fit->Run();
      const QelNurbsCurve* arc = fit->GetNurbsCurve();
      ASSERT_NE(arc, nullptr);
      EXPECT_GE(fit->GetMaxDeviation(), DenseDeviation(*c.curve, *arc, limits) - kRounding * 100);
    }
  }
}

// Smoothing the poles of a roof moves it: the reported distance from its shape at creation is
// measured from dense points of the result to a twin of the roof, and back.
TEST_F(ReportedDeviationsTest, VertexSmoothing) {
  for (const double factor : {0.3, 1.0}) {
    SCOPED_TRACE(factor);
    QelNurbsSurface* roof = Roof(factory);
    const QelNurbsSurface* twin = Roof(factory);
    std::unique_ptr<QelSurVertexSmoothing> smoothing(
        QelCreateSurVertexSmoothing(config, roof, factor, 1, 0, 0, 1, nullptr, QelSkillAdvanced));
    smoothing->Run();
    const double truth = std::max(
        DenseDeviation(factory, *twin, [&](double a, double b) { return At(*roof, a, b); }),
        DenseDeviation(factory, *roof, [&](double a, double b) { return At(*twin, a, b); }));
    EXPECT_GT(truth, 0.01);
    EXPECT_GE(smoothing->GetMaxDeviation(), truth - kRounding * 100);
  }
}

// Lowering the degrees of a roof within a deviation: the distance that the operator reports from
// the initial shape is measured from dense points of the result to a twin of the roof, and back.
// Within 1e-3 nothing is lowered; within 1 one degree goes, within 5 more, and the largest
// distance lies away from the sample that sees the most.
TEST_F(ReportedDeviationsTest, SurfaceDegreeLowering) {
  for (const double deviation : {1e-3, 1.0, 5.0}) {
    SCOPED_TRACE(deviation);
    QelNurbsSurface* roof = Roof(factory);
    const QelNurbsSurface* twin = Roof(factory);
    std::unique_ptr<QelSurDegreeModification> lowering(
        QelCreateSurDegreeModification(factory, config, roof, 1, 2, deviation, QelSkillAdvanced));
    lowering->Run();
    const double truth = std::max(
        DenseDeviation(factory, *twin, [&](double a, double b) { return At(*roof, a, b); }),
        DenseDeviation(factory, *roof, [&](double a, double b) { return At(*twin, a, b); }));
    if (deviation > 0.1) {
      EXPECT_GT(truth, 0.5);
    }
    EXPECT_GE(lowering->GetMaxDeviation(), truth - kRounding * 100);
  }
}

// A cylinder and a torus fitted by the conversion utility: equal parameters give points within
// the deviation it reports, measured on a dense grid.
TEST_F(ReportedDeviationsTest, ConvertAndFitRevolutions) {
  const QelMathAxis axis(QelMathPoint(30, -20, 12), QelMathVector(0, 0.6, 0.8),
                         QelMathVector(0, -0.8, 0.6), QelMathVector(1, 0, 0));
  struct Row {
    const char* what;
    QelSurface* surface;
  };
  const Row rows[] = {{"cylinder", factory->CreateCylinder(axis, 25, -10, 30, 0.4, 2.9)},
                      {"torus", factory->CreateTorus(axis, 60, 0.3, 2.2, 15, -1, 2)}};
  for (const Row& row : rows) {
    for (const double tolerance : {1e-2, 1e-5}) {
      SCOPED_TRACE(testing::Message() << row.what << " " << tolerance);
      QelConvertAndFitSurUtil utility(factory, config, row.surface);
      utility.SetFitting(tolerance, 0, true);
      utility.ConvertRevolution(1);
      QelNurbsSurface* result = utility.GetResult();
      ASSERT_NE(result, nullptr);
      double truth = 0;
      const QelSurLimits& limits = row.surface->GetLimits();
      for (int i = 0; i <= 30; ++i) {
        for (int j = 0; j <= 30; ++j) {
          const double u = std::lerp(limits.GetULow(), limits.GetUHigh(), i / 30.0);
          const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 30.0);
          truth = std::max(truth, row.surface->EvalPoint(row.surface->CreateParam(u, v))
                                      .DistanceTo(result->EvalPoint(result->CreateParam(u, v))));
        }
      }
      EXPECT_GE(utility.GetMaxDeviation(), truth - kRounding * 100);
    }
  }
}

// A ruled surface between two twisted cubics, which no development keeps: the largest angle
// between the normals at the two ends of a ruling that the development reports is that measured
// on 201 rulings.
TEST_F(ReportedDeviationsTest, RuledDevelopmentNormalAngle) {
  QelMathGridOfPoints poles(4, 2);
  const double first[4][3] = {{0, 0, 0}, {30, 0, 5}, {60, 0, 0}, {90, 0, 3}};
  const double second[4][3] = {{0, 20, 8}, {30, 22, -2}, {60, 20, 6}, {90, 21, 0}};
  for (int i = 0; i < 4; ++i) {
    poles(i, 0) = QelMathPoint(first[i][0] + 40, first[i][1] - 15, first[i][2] + 7);
    poles(i, 1) = QelMathPoint(second[i][0] + 40, second[i][1] - 15, second[i][2] + 7);
  }
  QelNurbsSurface* ruled = factory->CreateNurbsSurface(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1),
      QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1), false, poles);
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  std::unique_ptr<QelDevelopRuledSurface> development(CreateDevelopRuledSurface(
      factory, config, ruled, ruled->GetLimits(), plane, QelSkillAdvanced));
  development->Run();
  ASSERT_NE(development->GetResult(), nullptr);
  const int rules = development->GetRuleDirection();
  ASSERT_NE(rules, 0);
  double report[2] = {-1, -1};
  development->GetMaxNormalAngle(1, report);
  double truth = 0;
  const QelSurLimits& limits = ruled->GetLimits();
  for (int k = 0; k <= 200; ++k) {
    // A ruling runs across the direction of the directrices.
    const double t = k / 200.0;
    const double u = std::lerp(limits.GetULow(), limits.GetUHigh(), t);
    const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), t);
    QelMathVector a, b;
    if (rules == 1) {
      ASSERT_TRUE(ruled->EvalNormal(ruled->CreateParam(u, limits.GetVLow()), a));
      ASSERT_TRUE(ruled->EvalNormal(ruled->CreateParam(u, limits.GetVHigh()), b));
    } else {
      ASSERT_TRUE(ruled->EvalNormal(ruled->CreateParam(limits.GetULow(), v), a));
      ASSERT_TRUE(ruled->EvalNormal(ruled->CreateParam(limits.GetUHigh(), v), b));
    }
    truth = std::max(truth, a.GetAngleTo(b));
  }
  EXPECT_GT(truth, 0.1);
  EXPECT_GE(report[0], truth - 1e-9);
}

// Each sample fillet approximated as NURBS: the deviation recorded on each side is at least the
// largest distance from 401 points of the result's border on that side to the nearest border of
// the input fillet, each border a curve on the fillet. On the torus the fit strays furthest a
// twentieth of the way along, between the samples at the knots and the middles between them.
TEST_F(ReportedDeviationsTest, FilletApproximationBorders) {
  for (const sample_fillets::Sample& sample : sample_fillets::AllFillets(*factory)) {
    SCOPED_TRACE(sample.name);
    QelFilletSurface* fillet = sample.fillet;
    QelBody* fillets = QelCreateShellBody(factory, {fillet}, {fillet->GetLimits()}, 1e-6);
    QelBody* support1 = QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(0)),
                                          QelSurLimits());
    QelBody* support2 = QelCreateFaceBody(factory, dynamic_cast<QelSurface*>(fillet->GetSupport(1)),
                                          QelSurLimits());
    std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
        QelCreateFrFFilletStyleGlobalNurbsOpe(factory, config, support1, support2, fillets));
    ASSERT_EQ(op->Run(), 0);
    ASSERT_TRUE(op->GetResultSurfaces());
    double u0, v0, u1, v1;
    fillet->GetLimits().GetExtremities(u0, v0, u1, v1);
    const QelPLine* borders[] = {
        factory->CreatePLine(QelSurParam(u0, v0), QelSurParam(u1, v0), fillet),
        factory->CreatePLine(QelSurParam(u0, v1), QelSurParam(u1, v1), fillet),
        factory->CreatePLine(QelSurParam(u0, v0), QelSurParam(u0, v1), fillet),
        factory->CreatePLine(QelSurParam(u1, v0), QelSurParam(u1, v1), fillet)};
    double truth[2] = {0, 0};
    for (const QelSurface* result : *op->GetResultSurfaces()) {
      const QelSurLimits& limits = result->GetLimits();
      for (int side = 0; side < 2; ++side) {
        for (int i = 0; i <= 400; ++i) {
          const QelMathPoint p = result->EvalPoint(QelSurParam(i / 400.0, side, limits));
          double nearest = INFINITY;
          for (const QelPLine* border : borders) {
            const std::unique_ptr<QelDistanceMinPtCrv> distance(
                QelCreateDistanceMin(factory, nullptr, p, border));
            nearest = std::min(nearest, distance->GetDistance());
          }
          truth[side] = std::max(truth[side], nearest);
        }
      }
    }
    QelMathPoint onInput, onResult;
    double recorded[2] = {-1, -1};
    ASSERT_EQ(op->GetDeviation1()->GetPosition(onInput, onResult, recorded[0]), 0);
    ASSERT_EQ(op->GetDeviation2()->GetPosition(onInput, onResult, recorded[1]), 0);
    // Side 1 is measured along the results' borders at v = 0, side 2 at v = 1.
    for (int side = 0; side < 2; ++side) {
      EXPECT_GE(recorded[side], truth[side] - kRounding * 100) << "side " << side + 1;
    }
  }
}

// Seven cubic sections of a sweep, one inner pole lifted a little off their plane: the
// recognition finds the plane, and the distance it reports is at least that of dense points of
// every section from the plane it made.
TEST_F(ReportedDeviationsTest, PlanarRecognitionOfSections) {
  const QelMathVector normal = QelMathVector(1, 2, -3).Normalized();
  const QelMathVector across = QelMathVector(2, -1, 0).Normalized();
  const QelMathVector along = normal.Cross(across);
  const QelMathPoint origin(7, 0, 0);
  for (const double lift : {4e-4, -7e-4}) {
    SCOPED_TRACE(lift);
    constexpr int kForms = 7, kPoles = 4;
    std::vector<QelMathPoint> poles(kForms * kPoles);
    for (int f = 0; f < kForms; ++f) {
      for (int k = 0; k < kPoles; ++k)
        poles[k * kForms + f] = origin + across * (3.0 * k + 0.2 * k * k + 0.1 * f) +
                                along * (2.0 * f + 0.15 * f * f + 0.3 * k);
    }
    poles[1 * kForms + 2] = poles[1 * kForms + 2] + normal * lift;
    poles[2 * kForms + 5] = poles[2 * kForms + 5] - normal * (0.5 * lift);
    QelFrFNurbsMultiForm sections;
    sections.Set(poles.data(), 0, QelKnotVector(3), 3, kForms);
    QelMultiFormCanonicity canonicity(factory, config, &sections, nullptr, 3);
    canonicity.SetG0MaxDeviation(1e-3);
    canonicity.Run();
    ASSERT_TRUE(canonicity.IsCanonic());
    const auto* plane = dynamic_cast<const QelPlane*>(canonicity.GetCanonicSurface());
    ASSERT_NE(plane, nullptr);
    double truth = 0;
    for (int f = 1; f <= kForms; ++f) {
      for (int i = 0; i <= 200; ++i) {
        truth = std::max(
            truth, std::abs(plane->GetPlane().SignedDistanceTo(sections.EvalPoint(i / 200.0, f))));
      }
    }
    EXPECT_GT(truth, 1e-5);
    EXPECT_GE(canonicity.GetG0MaxDeviation(), truth - kRounding);
  }
}

}  // namespace
}  // namespace galvorn
