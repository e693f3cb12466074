/*
 * Builds single test curves from fixed formulas and literal poles, each created by the factory the
 * caller passes. Two private helpers give uneven knots and weights from the number of poles, and
 * several of the NURBS makers share them. The number of arcs follows from the poles and the
 * degree, so changing a pole count also moves the knots.
 */
#include "support/curves.h"

#include <cmath>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

// Needs more poles than the degree. The sine shifts a knot by at most 0.3 of an even step, so the
// knots keep rising: 6 poles at degree 3 give 3 arcs and the knots 2, 4.97, 6.14 and 9.
QelKnotVector UnevenKnots(int degree, int poleCount) {
  const int arcs = poleCount - degree;
  std::vector<double> knots = {2};
  for (int i = 1; i < arcs; ++i) knots.push_back(2 + 7 * (i + 0.3 * std::sin(2.0 * i)) / arcs);
  knots.push_back(9);
  return QelKnotVector::CreateClamped(degree, knots, 1);
}

std::vector<double> UnevenWeights(int count) {
  std::vector<double> weights;
  // The weights stay between 0.8 and 1.4, so they are positive.
  for (int i = 0; i < count; ++i) weights.push_back(1.1 + 0.3 * std::sin(1.3 * i + 0.5));
  return weights;
}

}  // namespace

QelMathPlane SkewPlane() { return {{7, -4, 11}, {2, 1, -1}, {0.5, 2, 1.5}}; }

QelMathTransformation SkewMotion() {
  const QelMathLine axis(QelMathPoint(3, -1, 2), QelMathVector(1, -2, 0.7));
  // The right factor acts first. Swapped, the rotation would turn the translation too.
  return QelMathTransformation(QelMathVector(5, 8, -3)) * QelMathTransformation(0.9, axis);
}

QelLine* MakeSegment(const QelGeoFactory* factory) {
  // The ends differ by (12, 3, -4), and 144 + 9 + 16 = 169 = 13 squared.
  return factory->CreateLine(QelMathPoint(1, -2, 5), QelMathPoint(13, 1, 1));
}

QelCircle* MakeArc(const QelGeoFactory* factory, double radius, double startAngle,
                   double endAngle) {
  return factory->CreateCircle(radius, SkewPlane(), startAngle, endAngle);
}

QelNurbsCurve* MakeNurbs(const QelGeoFactory* factory, int degree,
                         const std::vector<QelMathPoint>& poles,
                         const std::vector<double>& weights) {
  // An empty weight list makes the curve polynomial; otherwise there must be one weight for each
  // pole.
  return factory->CreateNurbsCurve(UnevenKnots(degree, static_cast<int>(poles.size())),
                                   !weights.empty(), poles, weights.data());
}

QelNurbsCurve* MakeTwistedNurbs(const QelGeoFactory* factory, int degree, bool rational) {
  // Four more poles than the degree give four arcs at each degree.
  const int count = degree + 4;
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < count; ++i) {
    const double s = static_cast<double>(i) / (count - 1);
    poles.emplace_back(3 + 50 * s + 10 * s * s, -7 + 12 * std::sin(5 * s),
                       4 + 9 * std::cos(3.4 * s));
  }
  return MakeNurbs(factory, degree, poles, rational ? UnevenWeights(count) : std::vector<double>());
}

QelNurbsCurve* MakePeriodicNurbs(const QelGeoFactory* factory) {
  const double knots[] = {-1, 0.2, 1.9, 3, 4.7, 6};
  const int multiplicities[] = {1, 1, 1, 1, 1, 1};
  const std::vector<QelMathPoint> poles = {
      {30, 2, 5}, {14, 21, 9}, {-9, 13, 2}, {-7, -12, 8}, {17, -18, 3}};
  // Six simple knots bound five arcs, which take five poles. The temporary weights live until the
  // end of this statement, so through the call.
  return factory->CreateNurbsCurve(QelKnotVector(3, 1, 6, knots, multiplicities), true, poles,
                                   UnevenWeights(5).data());
}

QelSplineCurve* MakeQuinticSpline(const QelGeoFactory* factory) {
  const double parameters[] = {1, 2.5, 5.5, 8};
  QelMathSetOfPointsND points(3);
  QelMathSetOfPointsND first(3);
  QelMathSetOfPointsND second(3);
  for (double t : parameters) {
    points.AddPoint(QelMathPoint(5 * t - 2, 8 * std::sin(0.7 * t), 3 + 0.2 * t * t));
    // The derivative of the point above, 5.6 being 8 x 0.7. The sets are filled in step with the
    // parameters, so equal places belong together.
    first.AddPoint(QelMathPoint(5, 5.6 * std::cos(0.7 * t), 0.4 * t));
    second.AddPoint(QelMathPoint(0.3, -3.92 * std::sin(0.7 * t), 0.4));
  }
  return factory->CreateSplineCurve(parameters, points, first, second);
}

QelPNurbs* MakePNurbs(const QelGeoFactory* factory, const QelSurface* surface,
                      const QelSurLimits& box, bool rational) {
  constexpr int kCount = 6;
  constexpr double kRatios[kCount][2] = {{0.12, 0.2},  {0.22, 0.55}, {0.4, 0.8},
                                         {0.58, 0.35}, {0.74, 0.3},  {0.86, 0.66}};
  std::vector<double> poles;
  for (const auto& ratios : kRatios) {
    // The ratios place each pole within the box, well inside its edges. With positive weights the
    // curve stays in the hull of its poles, and so in the box.
    const QelSurParam pole(ratios[0], ratios[1], box);
    poles.insert(poles.end(), {pole.GetU(), pole.GetV()});
  }
  return factory->CreatePNurbs(UnevenKnots(3, kCount), rational, poles.data(),
                               UnevenWeights(kCount).data(), surface);
}

QelNurbsCurve* MakeWave(const QelGeoFactory* factory, int poleCount) {
  // Needs at least 4 poles, since 3 would leave no arc to divide by. With 8 poles there are 5 arcs
  // and the knots step by 0.2.
  const int arcs = poleCount - 3;
  std::vector<double> knots;
  for (int i = 0; i <= arcs; ++i) knots.push_back(static_cast<double>(i) / arcs);
  std::vector<QelMathPoint> poles;
  for (int i = 0; i < poleCount; ++i) {
    poles.emplace_back(10.0 * i, 20 * std::sin(0.5 * i), 15 * std::cos(0.3 * i));
  }
  return factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles);
}

}  // namespace galvorn
