/*
 * Builds splines as plain lists of knots, poles and weights, has the factory make curves and
 * surfaces of them, and measures what comes back. Wave, Arch and Patch draw their numbers from a
 * Shape in sequence, so the order of the draws decides the input. MakeCurve and MakeSurface check
 * each product at once, which keeps a bad input apart from a bad operator result. ChainOf stores
 * its chains in the Model, and callers hold plain pointers into it. A check that fails ends the
 * process through Finding.
 */
#include "factory_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn::factory_fuzz {

void Reverse(Spline& spline) {
  // Poles lie row after row, so pole (i, j) is at i * columns + j; a curve has one row.
  const int columns = static_cast<int>(spline.poles.size()) / spline.rows;
  // A curve runs backwards; a surface's u rows come in the other order.
  const auto reverseBlocks = [&](auto& values) {
    // Polynomial splines carry no weights, and the surface loop below would index into nothing.
    if (values.empty()) return;
    if (!spline.IsSurface()) {
      std::reverse(values.begin(), values.end());
      return;
    }
    // Stopping at half the rows swaps each pair once: of 5 rows, 0 trades with 4 and 1 with 3,
    // while row 2 stays.
    for (int i = 0; i < spline.rows / 2; ++i)
      for (int j = 0; j < columns; ++j)
        std::swap(values[i * columns + j], values[(spline.rows - 1 - i) * columns + j]);
  };
  reverseBlocks(spline.poles);
  reverseBlocks(spline.weights);
  // Mirrors the knots within their own range, so each keeps its distance to the poles that moved
  // with it: {0, 0.5, 2} becomes {2, 1.5, 0}, then {0, 1.5, 2} once put back in rising order.
  const double last = spline.knotsU.back() + spline.knotsU.front();
  for (double& knot : spline.knotsU) knot = last - knot;
  std::reverse(spline.knotsU.begin(), spline.knotsU.end());
}

void Finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

// The figures are printed first because the other overload aborts; 17 digits are enough to read
// the exact double back.
void Finding(const char* what, double measured, double allowed) {
  std::fprintf(stderr, "measured %.17g, allowed %.17g\n", measured, allowed);
  Finding(what);
}

bool Finite(const QelMathPoint& point) {
  return std::isfinite(point.GetX()) && std::isfinite(point.GetY()) && std::isfinite(point.GetZ());
}

// A null vector passes, as there is nothing to judge. Equal neighbours fail, since the vector must
// list distinct values.
bool SoundKnots(const QelKnotVector* knots) {
  if (knots == nullptr) return true;
  const double* values = knots->GetKnots();
  for (int k = 0; k < knots->GetNumberOfKnots(); ++k)
    if (!std::isfinite(values[k]) || (k > 0 && !(values[k - 1] < values[k]))) return false;
  return true;
}

void CheckSurfaceData(const QelSurface& surface) {
  const QelSurLimits& limits = surface.GetLimits();
  const QelSurLimits& most = surface.GetMaxLimits();
  const double values[] = {limits.GetULow(), limits.GetUHigh(), limits.GetVLow(),
                           limits.GetVHigh()};
  for (const double value : values)
    if (!std::isfinite(value)) Finding("a result surface with limits that are not finite");
  // Written as a negated "less than", so that equal limits are refused as well as swapped ones.
  if (!(limits.GetULow() < limits.GetUHigh()) || !(limits.GetVLow() < limits.GetVHigh()))
    Finding("a result surface with empty limits");
  // Empty maximal limits set no bound to compare with.
  if (!most.IsEmpty() &&
      (limits.GetULow() < most.GetULow() || limits.GetUHigh() > most.GetUHigh() ||
       limits.GetVLow() < most.GetVLow() || limits.GetVHigh() > most.GetVHigh()))
    Finding("a result surface with limits beyond its maximal ones");
  // Other kinds of surface are judged by their limits alone here.
  const auto* nurbs = dynamic_cast<const QelNurbsSurface*>(&surface);
  if (nurbs == nullptr) return;
  if (!SoundKnots(nurbs->GetKnotVectorU()) || !SoundKnots(nurbs->GetKnotVectorV()))
    Finding("a result surface with knots that are not finite or not in order");
  const QelMathGridOfPoints& poles = nurbs->GetControlPoints();
  for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
    for (int j = 0; j < poles.GetNumberOfColumns(); ++j) {
      if (!Finite(poles(i, j))) Finding("a result surface with a pole that is not finite");
      // Weights are indexed from 1, the poles from 0.
      const double weight = nurbs->GetOneWeight(i + 1, j + 1);
      // The negated comparison also catches NaN; infinity passes it and needs the second test.
      if (!(weight > 0) || !std::isfinite(weight))
        Finding("a result surface with a weight that is not positive and finite");
    }
  }
}

void CheckSurface(const QelSurface* surface) {
  if (surface == nullptr) Finding("a null surface among the results");
  CheckSurfaceData(*surface);
  const QelSurLimits& limits = surface->GetLimits();
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) {
      // std::lerp gives the exact end at 0 and at 1, so the border samples fall on the limits and
      // not slightly past them.
      const double u = std::lerp(limits.GetULow(), limits.GetUHigh(), i / 8.0);
      const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 8.0);
      const QelSurParam param = surface->CreateParam(u, v);
      if (!Finite(surface->EvalPoint(param))) Finding("a result surface with a non-finite point");
      QelMathVector du, dv;
      surface->EvalFirstDeriv(param, du, dv);
      // Finite reads points, so each derivative is added to a default point to be tested.
      if (!Finite(QelMathPoint() + du) || !Finite(QelMathPoint() + dv))
        Finding("a result surface with a non-finite derivative");
    }
  }
}

void CheckCurve(const QelCurve* curve) {
  const QelCrvLimits limits = curve->GetLimits();
  for (int k = 0; k <= 40; ++k) {
    const QelCrvParam param(k / 40.0, limits);
    if (!Finite(curve->EvalPoint(param)) || !Finite(QelMathPoint() + curve->EvalFirstDeriv(param)))
      Finding("the factory made a curve that is not finite");
  }
}

// A clamped cubic on n distinct knots with simple inner ones takes n + 2 poles: the 6 knots of an
// 8-pole wave fit. A spline changed by hand must keep that count, and one weight a pole when
// rational.
QelNurbsCurve* MakeCurve(const Model& model, const Spline& spline) {
  const bool rational = !spline.weights.empty();
  QelNurbsCurve* curve =
      model.factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, spline.knotsU, 1), rational,
                                      spline.poles, rational ? spline.weights.data() : nullptr);
  CheckCurve(curve);
  return curve;
}

QelNurbsSurface* MakeSurface(const Model& model, const Spline& spline) {
  const int columns = static_cast<int>(spline.poles.size()) / spline.rows;
  QelMathGridOfPoints grid(spline.rows, columns);
  for (int i = 0; i < spline.rows; ++i)
    for (int j = 0; j < columns; ++j) grid(i, j) = spline.poles[i * columns + j];
  const bool rational = !spline.weights.empty();
  QelNurbsSurface* surface =
      model.factory->CreateNurbsSurface(QelKnotVector::CreateClamped(3, spline.knotsU, 1),
                                        QelKnotVector::CreateClamped(3, spline.knotsV, 1), rational,
                                        grid, rational ? spline.weights.data() : nullptr);
  CheckSurface(surface);  // the factory's own result, before any operator reads it
  return surface;
}

// The negated comparison makes a pole with a NaN norm count as outside.
bool InsideModel(const Model& model, const Input& input) {
  const double far = model.factory->GetInfiniteLength();
  for (const Spline& spline : input.splines)
    for (const QelMathPoint& pole : spline.poles)
      if (!(QelMathVector(pole).Norm() <= far)) return false;
  return true;
}

// Each call makes a new curve and chain, even for the same k. The pointer stays good while the
// model holds its reference.
QelFrFCompositeCurve* ChainOf(Model& model, const Input& input, std::size_t k) {
  if (k >= input.splines.size() || !input.present[k]) return nullptr;
  model.chains.push_back(QelMakeForwardChain({MakeCurve(model, input.splines[k])}, model.newest));
  return model.chains.back().Get();
}

// The last index is included, and indices past the splines are skipped. Positions shift after a
// gap: with spline 1 dropped from 0 to 2, entry 1 is spline 2.
std::vector<QelFrFCompositeCurve*> ChainsOf(Model& model, const Input& input, std::size_t first,
                                            std::size_t last) {
  std::vector<QelFrFCompositeCurve*> chains;
  for (std::size_t k = first; k <= last; ++k)
    if (QelFrFCompositeCurve* chain = ChainOf(model, input, k)) chains.push_back(chain);
  return chains;
}

// Point (i, j) is at i * (n + 1) + j, with u as the outer direction. n must be at least 1, as 0
// would divide zero by zero.
std::vector<QelMathPoint> GridOf(const QelSurface& surface, int n) {
  std::vector<QelMathPoint> points;
  const QelSurLimits& limits = surface.GetLimits();
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j)
      points.push_back(surface.EvalPoint(
          surface.CreateParam(std::lerp(limits.GetULow(), limits.GetUHigh(), double(i) / n),
                              std::lerp(limits.GetVLow(), limits.GetVHigh(), double(j) / n))));
  return points;
}

// reach is only ever raised, so the caller sets its starting value and can gather it over several
// calls. Without patches the distance of any sample is infinite.
double FarthestOnChains(const Model& model, const std::vector<QelFrFCompositeCurve*>& chains,
                        const std::vector<const QelSurface*>& patches, double& reach) {
  double farthest = 0;
  const DistanceToSurfaces distance(model, patches);
  for (const QelFrFCompositeCurve* chain : chains) {
    for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
      const QelCurve* curve = chain->GetCurve(i);
      const QelCrvLimits limits = chain->GetCurveLimits(i);
      for (int k = 0; k <= 64; ++k) {
        const QelMathPoint point = curve->EvalPoint(QelCrvParam(k / 64.0, limits));
        reach = std::max(reach, QelMathVector(point).Norm());
        farthest = std::max(farthest, distance(point));
      }
    }
  }
  return farthest;
}

Spline Wave(Shape& shape, const Placement& place, bool rational, bool reversed, double lift) {
  const double ay = shape.Real(1, 4), az = shape.Real(2, 5), f = shape.Real(1.5, 3);
  return Curve(shape, place, 8, rational, reversed, [=](double t) {
    return QelMathPoint(40 * t, lift + ay * std::sin(f * t), az * std::cos(f * t * 1.3));
  });
}

// The factor 4t(1 - t) is 0 at both ends and 1 at t = 0.5, so the end poles are a and b
// themselves, and the clamped curve starts and stops there.
Spline Arch(Shape& shape, const Placement& place, bool rational, const QelMathPoint& a,
            const QelMathPoint& b, const QelMathVector& bulge) {
  return Curve(shape, place, 6, rational, false, [=](double t) {
    return QelMathPoint(QelMathVector(a) + (b - a) * t + bulge * (4 * t * (1 - t)));
  });
}

Spline Patch(Shape& shape, const Placement& place, bool rational, double x0) {
  Spline spline;
  spline.rows = 5;
  spline.knotsU = {0, shape.Real(0.3, 0.7), 1};
  spline.knotsV = {0, shape.Real(0.3, 0.7), 2};
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      spline.poles.push_back(place(QelMathPoint(x0 + 10 * i, 7.5 * j, 1.5 * ((i + j) % 2))));
      // i % 4 is 0 for rows 0 and 4, and likewise for columns, so just the inner 3 x 3 poles draw
      // a weight. The border keeps weight 1 and its curves stay polynomial.
      if (rational) spline.weights.push_back(i % 4 && j % 4 ? shape.Real(0.8, 1.25) : 1.0);
    }
  }
  return spline;
}

// Gives one abscissa a pole. For {0, 1, 2} the end knots are repeated to four each, and the means
// are 0, 1/3, 1, 5/3 and 2. The list must not be empty.
std::vector<double> Greville(const std::vector<double>& distinct) {
  std::vector<double> knots(3, distinct.front());
  knots.insert(knots.end(), distinct.begin(), distinct.end());
  knots.insert(knots.end(), 3, distinct.back());
  std::vector<double> abscissae;
  for (std::size_t i = 0; i + 4 < knots.size(); ++i)
    abscissae.push_back((knots[i + 1] + knots[i + 2] + knots[i + 3]) / 3);
  return abscissae;
}

// Undoes Placement in the opposite order, origin first and then scale, which must not be zero.
QelMathPoint Unplaced(const Placement& place, const QelMathPoint& point) {
  return QelMathPoint(QelMathVector(point - QelMathPoint(place.origin)) * (1 / place.scale));
}

double FarthestFrom(const Model& model, const QelSurface& surface,
                    const std::vector<QelMathPoint>& points) {
  double farthest = 0;
  // Built once outside the loop, so the search of the surface serves all the points.
  const DistanceToSurfaces distance(model, {&surface});
  for (const QelMathPoint& point : points) farthest = std::max(farthest, distance(point));
  return farthest;
}

// Measured from the model's origin, not the placement's, so a small shape placed far away has a
// large reach.
double Reach(const std::vector<QelMathPoint>& points) {
  double reach = 0;
  for (const QelMathPoint& point : points) reach = std::max(reach, QelMathVector(point).Norm());
  return reach;
}

}  // namespace galvorn::factory_fuzz
