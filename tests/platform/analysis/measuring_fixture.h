#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/points.h"
#include "support/matchers.h"
#include "support/surfaces.h"

namespace galvorn {

/// A factory, repeatable random data, and the curves that the measuring tests share.
class MeasuringTest : public testing::Test {
 protected:
  static constexpr unsigned kNoSolution = 0x20001;
  static constexpr unsigned kNullInput = 0x20003;
  static constexpr unsigned kBadValue = 0x20008;

  ~MeasuringTest() override { QelCloseVyrContainer(factory); }

  template <class Operator>
  static std::unique_ptr<Operator> Own(Operator* created) {
    return std::unique_ptr<Operator>(created);
  }

  /// The code of the `QelMathInputError` that an action raises, or 0.
  template <class Action>
  static unsigned RaisedCode(const Action& action) {
    try {
      action();
    } catch (const QelMathInputError& error) {
      return error.GetId();
    }
    return 0;
  }

  double Random(double low, double high) { return low + (high - low) * (_Engine() / 4294967296.0); }
  QelMathPoint RandomPoint(double size) {
    return {Random(-size, size), Random(-size, size), Random(-size, size)};
  }

  /// Clamped and uneven from 2 on, with inner knots of that multiplicity.
  QelKnotVector RandomKnots(int degree, int arcCount, int multiplicity = 1) {
    std::vector<double> knots = {2};
    for (int i = 0; i < arcCount; ++i) knots.push_back(knots.back() + Random(0.2, 3));
    return QelKnotVector::CreateClamped(degree, knots, multiplicity);
  }

  std::vector<double> RandomWeights(int count) {
    std::vector<double> weights;
    for (int i = 0; i < count; ++i) weights.push_back(Random(0.4, 2.5));
    return weights;
  }

  /// A tangle in the cube of half side 20 about a centre.
  QelNurbsCurve* RandomCurve(const QelKnotVector& knots, bool rational,
                             const QelMathPoint& center = {}) {
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < knots.GetNumberOfControlPoints(); ++i) {
      poles.push_back(center + RandomPoint(20));
    }
    const std::vector<double> weights = RandomWeights(knots.GetNumberOfControlPoints());
    return factory->CreateNurbsCurve(knots, rational, poles, weights.data());
  }

  QelNurbsCurve* Bezier(const std::vector<QelMathPoint>& poles, double low, double high,
                        const double* weights = nullptr) const {
    const int degree = static_cast<int>(poles.size()) - 1;
    return factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(degree, low, high),
                                     weights != nullptr, poles, weights);
  }

  /// Pole i is at the parameter i.
  QelNurbsCurve* Polyline(const std::vector<QelMathPoint>& poles) const {
    std::vector<double> knots;
    for (std::size_t i = 0; i < poles.size(); ++i) knots.push_back(static_cast<double>(i));
    return factory->CreateNurbsCurve(QelKnotVector::CreateClamped(1, knots, 1), false, poles);
  }

  /// About the origin of the plane z = 0, from the x axis to the y axis, on [3, 5].
  QelNurbsCurve* QuarterCircle(double radius) const {
    const double weights[] = {1, std::sqrt(0.5), 1};
    return Bezier({{radius, 0, 0}, {radius, radius, 0}, {0, radius, 0}}, 3, 5, weights);
  }

  /// A plane aligned with nothing.
  const QelMathPlane tilted{{4, -7, 11}, {2, 1, -1}, {-1, 3, 2}};
  QelGeoFactory* factory = VyrCreateRootContainer();

 private:
  std::mt19937 _Engine{7};
};

}  // namespace galvorn
