/*
 * Builds the profile planes of a sweep frame that hold a fixed viewing direction, and finds which
 * of those planes pass through a given point. The axis methods turn a spine point and tangent into
 * three axes, and GetPointAndNormalDerivatives supplies the plane normal that both the derivative
 * axes and the interval end tests use. The three Project methods go through
 * FindPlanesThroughPoint, which fills a PlaneSearch, solves one or more intervals, merges the
 * solutions and hands back spine parameters w. Behaviour levels decide whether curves are searched
 * singly and whether interval ends are tested. The curve boxes are kept between calls and hold
 * only for the current spine.
 */
#include "sweep/frame/pseudo_ortho_frame.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/nearest_point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/sorted_array.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/solver/roots.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/frame/pseudo_ortho_function.h"

namespace galvorn {

QelMvFrPseudoOrthoCx2::QelMvFrPseudoOrthoCx2(const QelFrFObject& model,
                                             const QelFrFCompositeCurve* spine)
    : QelFrFMovingFrameCx2(model, spine) {
  _Type = 3;
}

// The curve boxes are not taken from the model; the copy starts with none, and PrepareSearch fills
// them when a fast projection first needs them.
QelMvFrPseudoOrthoCx2::QelMvFrPseudoOrthoCx2(const QelMvFrPseudoOrthoCx2& model)
    : QelFrFMovingFrameCx2(model) {
  _Type = 3;
}

QelMvFrPseudoOrthoCx2::~QelMvFrPseudoOrthoCx2() = default;

QelFrFMovingFrame* QelMvFrPseudoOrthoCx2::Duplicate() { return new QelMvFrPseudoOrthoCx2(*this); }

void QelMvFrPseudoOrthoCx2::SetCcvMasterGuide(const QelFrFCompositeCurve* spine) {
  // PrepareSearch rebuilds the boxes only when their number differs from the number of curves.
  // Without this clear, a new spine with as many curves as the former one would be pruned with the
  // former boxes.
  _CurveBoxes.clear();
  QelFrFMovingFrameCx2::SetCcvMasterGuide(spine);
}

// The order matters: e1 comes from e2 and the incoming e3, then e3 is rebuilt from the new e1,
// which removes its part along e2. With e2 = (0, 0, 1) and e3 = (0.6, 0, 0.8), e1 points along +y
// and e3 comes back along +x. The incoming value of e1 is not read.
void QelMvFrPseudoOrthoCx2::OrthonormalizeAxes(QelMathVector& e1, QelMathVector& e2,
                                               QelMathVector& e3) {
  e1 = ComputeVectorialProduct(e2, e3);
  e3 = ComputeVectorialProduct(e1, e2);
}

void QelMvFrPseudoOrthoCx2::ComputeAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1,
                                              QelMathVector& e2, QelMathVector& e3) {
  // Without a viewing direction the failure is reported and the four outputs keep the values the
  // caller gave them.
  const QelMathDirection* d = GetViewingDirection();
  if (!d) {
    QelVyrnull();
    return;
  }
  QelMathVector tangent;
  EvalSpine(w, &origin, &tangent);
  e3 = tangent.Normalized();
  e2 = *d;
  OrthonormalizeAxes(e1, e2, e3);
}

// Evaluates the spine straight from a curve position, so no conversion to w takes place. The
// tangent goes in at its raw length, since OrthonormalizeAxes replaces e3 anyway.
void QelMvFrPseudoOrthoCx2::GetAxisSystemAtCcvParam(const QelFrFCCvParam& position,
                                                    QelMathAxis& axis) {
  const QelMathDirection* d = GetViewingDirection();
  if (!_Spine || !d) {
    QelVyrnull();
    return;
  }
  QelMathPoint point;
  QelMathVector tangent;
  _Spine->Eval(position, QelCrvEvalCommand::EvalUpToFirstDerivative, &point, &tangent);
  QelMathVector e1, e2 = *d, e3 = tangent;
  OrthonormalizeAxes(e1, e2, e3);
  axis.SetOrigin(point);
  axis.SetDirections(e1, e2, e3);
}

bool QelMvFrPseudoOrthoCx2::GetPointAndNormalDerivatives(
    double w, QelMathPoint* point, QelMathVector* normal, QelMathVector* pointFirst,
    QelMathVector* normalFirst, QelMathVector* pointSecond, QelMathVector* normalSecond) {
  const QelMathDirection* direction = GetViewingDirection();
  if (!direction) {
    QelVyrnull();
    return false;
  }
  const QelMathVector& d = *direction;
  QelMathPoint s;
  QelMathVector s1, s2, s3;
  // The normal is already built on the first derivative, so each derivative of the normal needs
  // the spine one order higher: normalFirst needs s2 and normalSecond needs s3. Orders that no
  // output asks for are not requested from EvalSpine.
  const bool second = normalFirst || pointSecond || normalSecond;
  EvalSpine(w, &s, &s1, second ? &s2 : nullptr, normalSecond ? &s3 : nullptr);
  const double d2 = d.SquareNorm();
  // D does not depend on w, so this map is linear in t and the same lambda serves the normal and
  // its derivatives. With D = (0, 0, 1) and t = (3, 0, 4) it gives (3, 0, 4) - 4 (0, 0, 1) = (3,
  // 0, 0). The result is null when t is parallel to D.
  auto pseudoNormal = [&](const QelMathVector& t) { return t * d2 - d * d.Dot(t); };
  if (point) *point = s;
  if (pointFirst) *pointFirst = s1;
  if (pointSecond) *pointSecond = s2;
  if (normal) *normal = pseudoNormal(s1);
  if (normalFirst) *normalFirst = pseudoNormal(s2);
  if (normalSecond) *normalSecond = pseudoNormal(s3);
  return true;
}

namespace {

// e = u / |u| with a = 1 / |u| and s = u.u': e' = a (u' - a^2 s u) and
// e'' = a (u'' - 2 a^2 s u' - a^2 (|u'|^2 + u.u'' - 3 a^2 s^2) u). A null u stays, and its
// derivatives are normalised.
void UnitWithDerivatives(const QelMathVector& u, const QelMathVector& du, const QelMathVector& d2u,
                         QelMathVector& e, QelMathVector& de, QelMathVector& d2e) {
  const double norm = u.Norm();
  // Reached when the spine tangent is parallel to the viewing direction, because the pseudo-normal
  // and its cross product with D then vanish. The branch avoids dividing by zero.
  if (norm == 0.0) {
    e = u;
    de = du.Normalized();
    d2e = d2u.Normalized();
    return;
  }
  // Check on a circle of radius 2: u = (2, 0, 0), u' = (0, 2, 0) and u'' = 0 give a = 0.5 and s =
  // 0, hence e = (1, 0, 0), e' = (0, 1, 0) and e'' = (-1, 0, 0).
  const double a = 1.0 / norm;
  const double s = u.Dot(du);
  e = u * a;
  de = (du - u * (a * a * s)) * a;
  d2e = (d2u - du * (2.0 * a * a * s) -
         u * (a * a * (du.SquareNorm() + u.Dot(d2u) - 3.0 * a * a * s * s))) *
        a;
}

}  // namespace

bool QelMvFrPseudoOrthoCx2::GetAxisSystemDerivatives(double w, QelMathAxis& axis,
                                                     QelMathAxis* first, QelMathAxis* second) {
  const QelMathDirection* direction = GetViewingDirection();
  if (!direction) {
    QelVyrnull();
    return false;
  }
  const QelMathVector& d = *direction;
  QelMathPoint p;
  QelMathVector n, dp, dn, d2p, d2n;
  // The normal's derivatives are requested only as far as the caller wants axes. Vectors left
  // unfilled still pass through UnitWithDerivatives below, but what comes from them reaches no
  // output.
  GetPointAndNormalDerivatives(w, &p, &n, &dp, first || second ? &dn : nullptr, &d2p,
                               second ? &d2n : nullptr);
  QelMathVector e1, de1, d2e1;
  // D x N has the direction of D x T, since the part of N along D drops out of the product. As D
  // is constant, the derivatives of the product are simply D x N' and D x N''.
  UnitWithDerivatives(d.Cross(n), d.Cross(dn), d.Cross(d2n), e1, de1, d2e1);
  QelMathVector e3, de3, d2e3;
  // Normalising again keeps e3 a unit vector whatever the length of D, and feeding in the
  // derivatives of e1 carries them through to e3.
  UnitWithDerivatives(e1.Cross(d), de1.Cross(d), d2e1.Cross(d), e3, de3, d2e3);
  axis.SetOrigin(p);
  axis.SetRawDirections(e1, d, e3);
  if (first) {
    // The derivative axes are containers: the origin holds the derivative of the spine point, and
    // the directions hold derivatives that are in general not unit vectors. The middle one is null
    // because D does not change along the spine.
    first->SetOrigin(QelMathPoint(dp));
    first->SetRawDirections(de1, QelMathVector(), de3);
  }
  if (second) {
    second->SetOrigin(QelMathPoint(d2p));
    second->SetRawDirections(d2e1, QelMathVector(), d2e3);
  }
  return true;
}

// ---- Projections ----

void QelMvFrPseudoOrthoCx2::SolveOnInterval(const QelMathPoint& point, int curve, double a,
                                            double b, int endMode, const QelTolerance& tolerance,
                                            std::vector<double>& roots) {
  // Neither the direction nor the mapping is tested here; FindPlanesThroughPoint has tested both
  // before the search starts.
  const QelMathDirection* d = GetViewingDirection();
  const QelMvFrPseudoOrthoFunctionX function(tolerance, GetSpineMapping(), point, *d, curve);
  const double eps = tolerance.GetZeroRatio();
  QelMathAttrList attributes;
  const QelMathAttrTolObject toleranceAttribute(tolerance);
  QelMathAttrScaleOption scaleOption(1, 0);
  scaleOption.SetFlag(1);
  // The list holds pointers to these two local objects, so they have to stay in scope until the
  // solver has returned.
  if (QelTolerance_IsScaleNeeded(tolerance)) {
    attributes.Append(&toleranceAttribute);
    attributes.Append(&scaleOption);
  }
  QelMathSetOfPointsND found(1);
  const QelMathDiagnostic diagnostic =
      SolveFunctionX(function, QelMathInterval(a - eps, b + eps), found, &attributes, 1,
                     GetSoftwareConfiguration());
  // A solver failure leaves `roots` as it was and also skips the end tests below.
  if (diagnostic != 0) return;
  for (int i = 0; i < found.GetNumberOfPoints(); ++i) roots.push_back(found.GetPoint(i)[0]);
  if (endMode == 0) return;

  // A plane through the point at an end of the interval, which the search may miss.
  const double farPoint = tolerance.GetResolution();
  // Each end is tried in turn, and an end added for a counts as a root when b is tested. On a
  // closed curve, whose two ends are the same spine point, b is therefore not added after a.
  for (const double e : {a, b}) {
    if (!_Factory) {
      QelVyrnull();
      continue;
    }
    const double resolution = _Factory->GetResolution(0);
    QelMathPoint origin;
    QelMathVector normal;
    GetPointAndNormalDerivatives(e, &origin, &normal, nullptr, nullptr, nullptr, nullptr);
    // Signed distance from the point to the plane at this end. The normal must be normalised
    // first, as GetPointAndNormalDerivatives returns it at its raw length and the result is
    // compared with a length.
    const double distance = (origin - point).Dot(normal.Normalized());
    if (std::abs(distance) >= resolution) continue;
    bool add = false;
    if (roots.empty()) {
      // With no root found, only mode 2 admits an end; mode 1 adds ends solely beside roots that
      // already exist.
      add = endMode == 2;
    } else {
      // Nearness is measured between spine points, not between values of w, so an end that merely
      // repeats a found root is rejected whatever the parametrisation.
      const QelMathPoint atEnd = GetSpinePoint(e);
      double nearest = QelMathInfinite;
      for (const double x : roots) nearest = std::min(nearest, atEnd.DistanceTo(GetSpinePoint(x)));
      add = nearest > farPoint;
    }
    if (add) {
      roots.push_back(e);
      std::sort(roots.begin(), roots.end());
    }
  }
}

// The working data of one search for the planes through a point.
struct QelMvFrPseudoOrthoCx2::PlaneSearch {
  PlaneSearch(const QelMathPoint& at, const QelTolerance& searchTolerance)
      : point(at), tolerance(searchTolerance) {}

  // Point and tolerance are held by reference, so a search must not outlive the objects it was
  // built from.
  const QelMathPoint& point;
  const QelTolerance& tolerance;
  QelFrFCompositeCurveMapping* mapping = nullptr;
  int curveIndex = -1;
  /// Curves are pruned by their boxes, nearest first.
  bool boxMode = false;
  /// One search per spine curve.
  bool perCurve = false;
  int loops = 1;
  int endMode = 0;
  // `distances` is read by curve number, while `order` lists the curve numbers in visiting order.
  // Both stay empty when the curves are visited in their natural order.
  std::vector<double> distances;
  std::vector<int> order;
  std::vector<double> solutions;
};

void QelMvFrPseudoOrthoCx2::FindPlanesThroughPoint(QelGeoFactory* factory,
                                                   const QelMathPoint& point, int curveIndex,
                                                   int& count, double* first, double** params) {
  // The outputs are reset before anything can fail, so each early return leaves a count of 0,
  // `first` at -1 and no array.
  count = 0;
  if (first) *first = -1.0;
  if (params) *params = nullptr;
  const bool fast = curveIndex == -2;
  const QelMathDirection* d = GetViewingDirection();
  if (!_Spine || !d) {
    QelVyrnull();
    return;
  }
  PlaneSearch search(point, factory ? QelToleranceOf(factory) : QelGetDefaultTolerance());
  search.curveIndex = fast ? -1 : curveIndex;
  search.mapping = GetSpineMapping();
  if (!search.mapping) {
    QelVyrnull();
    return;
  }
  // Pruning drops curves that may hold farther solutions. That does no harm when only the nearest
  // one is wanted, but would make a list incomplete, so a request for `params` turns it off.
  search.boxMode = fast && !params;
  PrepareSearch(search);
  SearchCurves(search);

  count = static_cast<int>(search.solutions.size());
  if (count == 0) {
    // Only a search over the whole spine treats an empty result as an error; a search on one given
    // curve returns with a count of 0.
    if (search.curveIndex < 0) {
      QelRaiseInvalidValue(QelInputErrorClass::kOperator, "Moving Frame(3) Project",
                           QelDescribeValue("no plane of the frame passes through the point "
                                            "(%g, %g, %g) within the spine",
                                            point.GetX(), point.GetY(), point.GetZ()));
    }
    return;
  }
  MergeSolutions(search, count);
  const std::vector<double>& solutions = search.solutions;
  if (params) {
    // The array passes to the caller, who must free it with delete[]. MergeSolutions leaves at
    // least `count` entries in `solutions`, which this copy relies on.
    auto values = std::make_unique<double[]>(count);
    std::copy(solutions.begin(), solutions.begin() + count, values.get());
    *params = values.release();
  }
  if (first) {
    // The nearest solution is chosen by the distance from the point to the spine points, so the
    // values of w have to be evaluated first.
    std::vector<QelMathPoint> points(count);
    for (int i = 0; i < count; ++i) points[i] = search.mapping->EvalPoint(solutions[i]);
    *first = solutions[QelMathNearestPointIndex(point, points.data(), count)];
  }
}

// The curve boxes, the visiting order they give, and the options of the level.
void QelMvFrPseudoOrthoCx2::PrepareSearch(PlaneSearch& search) {
  const int n = _Spine->GetNumberOfCurves();
  if (search.boxMode && static_cast<int>(_CurveBoxes.size()) != n) {
    _CurveBoxes.assign(n, QelMathBox());
    _Spine->GetCurveBoxes(_CurveBoxes.data());
  }
  const int level = GetVyrLevel();
  search.perCurve =
      level >= QelVyrVersionLevel_SweepDraft_StabilizeCutters && search.curveIndex == -1;
  search.loops = search.perCurve ? n : 1;
  // With a single loop there is nothing to order, so `order` stays empty and SearchCurves falls
  // back to counting from 0.
  if (search.loops > 1 && search.boxMode) {
    search.distances.resize(n);
    search.order.resize(n);
    for (int i = 0; i < n; ++i) search.distances[i] = _CurveBoxes[i].DistanceTo(search.point);
    QelMathSortedArray::QelMathDoubleExtSort(n, search.distances.data(), search.order.data());
  }
  // The levels are tested from the highest down. Mode 0 tests no ends, mode 1 adds an end only
  // beside existing roots, and mode 2 also adds one when the solver found none.
  search.endMode = level >= QelVyrVersionLevel_Sweep_MovingFrame_ProjectionPseudoOrthoV4   ? 2
                   : level >= QelVyrVersionLevel_Sweep_MovingFrame_ProjectionPseudoOrthoV2 ? 1
                                                                                           : 0;
}

// One root search per curve, or one over the searched range. In box mode a curve whose box lies
// farther than the nearest solution found is skipped.
void QelMvFrPseudoOrthoCx2::SearchCurves(PlaneSearch& search) {
  const int n = _Spine->GetNumberOfCurves();
  // The bounds of curve c in w. An older mapping has several breaks per curve, so they come from
  // the curve's own ends.
  auto curveBounds = [&](int c, double& a, double& b) {
    const QelCrvLimits limits = _Spine->GetCurveLimits(c);
    const double low = search.mapping->GetGlobalParam(c, limits.GetLowValue());
    const double high = search.mapping->GetGlobalParam(c, limits.GetHighValue());
    // A curve's global parameter may fall while its own rises, so the two values are put in order
    // before they serve as an interval.
    a = std::min(low, high);
    b = std::max(low, high);
  };
  // Starts beyond any real distance, so no curve is skipped before a first solution is known.
  double best = search.tolerance.GetScale() * QelMathInfinite;
  for (int k = 1; k <= search.loops; ++k) {
    int c = search.curveIndex;
    bool skip = false;
    if (search.perCurve) {
      c = search.order.empty() ? k - 1 : search.order[k - 1];
      // No point of a curve is nearer than its box, so a box farther than `best` cannot improve
      // it. With box distances 5, 1 and 3 the order is 1, 2, 0; if curve 1 gives a solution at
      // distance 2, curves 2 and 0 are skipped.
      if (!search.order.empty()) skip = search.distances[c] > best;
    }
    double a = 0.0, b = 1.0;
    // One search over the whole spine, with c = -1, keeps the full range [0, 1].
    if ((c >= 0 || search.perCurve) && c < n) curveBounds(c, a, b);
    std::vector<double> roots;
    if (!skip) {
      SolveOnInterval(search.point, c, a, b, search.endMode, search.tolerance, roots);
      if (search.boxMode) {
        for (const double x : roots) {
          best = std::min(best, GetSpinePoint(x).DistanceTo(search.point));
        }
      }
    }
    if (search.perCurve) {
      search.solutions.insert(search.solutions.end(), roots.begin(), roots.end());
    } else {
      search.solutions = std::move(roots);
    }
  }
}

// Sorted; the same plane found from two neighbouring curves counts once. Below the level that
// reduces the count, the count stays and the entries past the merged set repeat its last value.
void QelMvFrPseudoOrthoCx2::MergeSolutions(PlaneSearch& search, int& count) {
  std::vector<double>& solutions = search.solutions;
  std::sort(solutions.begin(), solutions.end());
  // Duplicates come from neighbouring curves that share an end, so the roots of a single search
  // are sorted but not merged.
  if (!search.perCurve || search.loops <= 1) return;
  const double eps = search.tolerance.GetZeroRatio();
  std::vector<double> merged;
  double previous = 0.0;
  for (std::size_t i = 0; i < solutions.size(); ++i) {
    const double x = solutions[i];
    // Each solution is compared with the one just before it, kept or not, so a run of small steps
    // collapses into its first value. With eps = 0.01, the values 0.500, 0.508 and 0.516 leave
    // only 0.500.
    if (i == 0 || std::abs(x - previous) >= eps) merged.push_back(x);
    previous = x;
  }
  const int removed = count - static_cast<int>(merged.size());
  solutions = std::move(merged);
  // For 0.2, 0.7, 0.7 the merged set is 0.2, 0.7. From this level on the count becomes 2; below it
  // the count stays 3 and the list is padded back to 0.2, 0.7, 0.7. The padding reads the last
  // entry, so the list must not be empty on entry.
  if (GetVyrLevel() >= QelVyrVersionLevel_Sweep_MovingFrame_ProjectionPseudoOrthoV3) {
    count -= removed;
  } else {
    solutions.resize(count, solutions.back());
  }
}

void QelMvFrPseudoOrthoCx2::ProjectPointMulti(QelGeoFactory* factory, const QelMathPoint& point,
                                              const double* /*tolerance*/, int curveIndex,
                                              int& count, double** params,
                                              QelFrFCCvParam** positions) {
  count = 0;
  // Below this level a search limited to one curve gives a count of 0 and leaves `params` and
  // `positions` untouched.
  if (curveIndex != -1 &&
      GetVyrLevel() < QelVyrVersionLevel_Sweep_MovingFrame_ProjectionPseudoOrtho) {
    return;
  }
  double* found = nullptr;
  FindPlanesThroughPoint(factory, point, curveIndex, count, nullptr, &found);
  // Holds the array until the end, so it is freed if the caller did not ask for `params` or if an
  // exception leaves the method.
  std::unique_ptr<double[]> held(found);
  if (positions) {
    *positions = nullptr;
    if (count > 0) {
      QelFrFCompositeCurveMapping* mapping = GetSpineMapping();
      if (!mapping) {
        QelVyrnull();
      } else {
        auto spinePositions = std::make_unique<QelFrFCCvParam[]>(count);
        for (int i = 0; i < count; ++i) {
          int curve = 0;
          const QelCrvParam param = mapping->GetCrvParam(held[i], curve);
          spinePositions[i] = QelFrFCCvParam(curve, param, 0.0);
        }
        *positions = spinePositions.release();
      }
    }
  }
  if (params) *params = held.release();
}

void QelMvFrPseudoOrthoCx2::ProjectPointSingle(QelGeoFactory* factory, const QelMathPoint& point,
                                               const double* /*tolerance*/, int curveIndex, int& ok,
                                               double* w, QelFrFCCvParam* position) {
  double local = -1.0;
  ok = 0;
  if (curveIndex != -1 &&
      GetVyrLevel() < QelVyrVersionLevel_Sweep_MovingFrame_ProjectionPseudoOrtho) {
    return;
  }
  // `ok` receives the number of planes found, so it can exceed 1, while `local` is the one
  // solution whose spine point is nearest.
  FindPlanesThroughPoint(factory, point, curveIndex, ok, &local, nullptr);
  if (w) *w = local;
  if (position) {
    if (QelFrFCompositeCurveMapping* mapping = GetSpineMapping()) {
      int curve = 0;
      const QelCrvParam param = mapping->GetCrvParam(local, curve);
      *position = QelFrFCCvParam(curve, param, 0.0);
    }
  }
}

int QelMvFrPseudoOrthoCx2::ProjectPointOnFrame(QelGeoFactory* factory, const QelMathPoint& point,
                                               double& w, QelFrFCCvParam* position) {
  w = -1.0;
  int count = 0;
  FindPlanesThroughPoint(factory, point, -2, count, &w, nullptr);
  // Pruning makes the count depend on which curves were visited, so it is reduced to found or not
  // found.
  const int found = count >= 1 ? 1 : 0;
  if (position) {
    if (QelFrFCompositeCurveMapping* mapping = GetSpineMapping()) {
      int curve = 0;
      const QelCrvParam param = mapping->GetCrvParam(w, curve);
      *position = QelFrFCCvParam(curve, param, 0.0);
    } else {
      QelVyrnull();
    }
  }
  return found;
}

}  // namespace galvorn
