/*
 * Moves inner poles of a four-sided bipar so that its sides agree with the neighbouring combs in
 * normal (order 1) or in normal curvature across (order 2). RunOptimization picks the free poles
 * and a fixed direction for each, samples the four sides for targets and hands them to a cost with
 * one scalar variable per pole. Trials run on the cost's private copy, so the working bipar
 * changes only after a lower cost is found. Continuities, combs, lines and cost data share one
 * side index: 0 at low V, 1 at low U, 2 at high V, 3 at high U.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/numerics/curvature.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "galvorn/platform/numerics/function/function_rn.h"
#include "galvorn/platform/numerics/function/function_xy.h"
#include "galvorn/platform/numerics/function/normal.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/editing/bipar_match.h"
#include "galvorn/surface/fill/comb_strip.h"

namespace galvorn {

namespace {

// A null factory, or one without a tolerance, falls back to the default tolerance, so callers can
// pass the factory unchecked.
const QelTolerance& ToleranceOf(const QelGeoFactory* factory) {
  return factory && factory->GetTolerance() ? *factory->GetTolerance() : QelGetDefaultTolerance();
}

/// The three coordinate functions of a bipar and a normal evaluator on them, released together.
struct BiparEquations {
  QelMathFunctionXY* x = nullptr;
  QelMathFunctionXY* y = nullptr;
  QelMathFunctionXY* z = nullptr;
  std::unique_ptr<QelMathNormal> normal;

  BiparEquations(const QelMathNurbsBipar& bipar, const QelTolerance& tolerance,
                 const QelSoftwareConfiguration* configuration) {
    bipar.GetGlobalEquation(x, y, z);
    if (!x || !y || !z) {
      // The destructor does not run for an object whose constructor fails, so whichever functions
      // were obtained are deleted here before raising.
      Release();
      QelVyrRaiseNull();
    }
    normal = std::make_unique<QelMathNormal>(x, y, z, &tolerance, configuration);
  }
  ~BiparEquations() { Release(); }
  BiparEquations(const BiparEquations&) = delete;
  BiparEquations& operator=(const BiparEquations&) = delete;

  void Release() {
    delete x;
    delete y;
    delete z;
    x = y = z = nullptr;
  }
  QelMathVector UnitNormal(double u, double v) const {
    QelMathVector n;
    // A failed evaluation or a zero normal gives the X axis instead, so callers always have a
    // usable direction; a pole at such a place then moves along X.
    if (!normal->EvalNormal(n, u, v) || n.SquareNorm() == 0) return QelMathVector(1, 0, 0);
    return n;
  }
};

}  // namespace

/// The cost of the optimisation: the free poles move along their normals by the variables; the
/// terms compare the normals (order 1) and the normal curvatures across (order 2) at the samples
/// of each side with the targets of its comb.
class QelMatchFrFBiparOp : public QelMathFunctionRN {
  QEL_DECLARE_CLASS(QelMatchFrFBiparOp, QelMathFunctionRN);

 public:
  // The arrays are copied, so the caller's may go away afterwards, but each must hold n entries. A
  // null working bipar is accepted and leaves _Evaluation empty, which MonEval tests for.
  QelMatchFrFBiparOp(QelGeoFactory* factory, QelFrFNurbsBipar* working, int n, const int* rows,
                     const int* columns, const QelMathVector* normals,
                     QelSoftwareConfiguration* configuration)
      : QelMathFunctionRN(n, configuration, ToleranceOf(factory)),
        _Factory(factory),
        _Configuration(configuration),
        _Evaluation(working ? std::make_unique<QelFrFNurbsBipar>(*working) : nullptr),
        _Rows(rows, rows + n),
        _Columns(columns, columns + n),
        _Normals(normals, normals + n),
        _Initial(n) {
    // These starting positions are what the variables are measured from; without them successive
    // trials would add up.
    for (int k = 0; k < n && working; ++k)
      _Initial[k] = working->GetOneControlPoint(rows[k], columns[k]);
  }

  double Eval(const double* x) const override { return MonEval(x); }
  double MonEval(const double* x) const;

  // A side outside 0 to 3 is ignored, here and in the other setters.
  virtual void SetSideOrder(int side, int order) {
    if (side >= 0 && side < 4) _Sides[side].order = order;
  }
  // Must be called before the target setters for the same side, because they take their array
  // length from the number of samples stored here.
  virtual void SetSamples(int side, int m, const double* u, const double* v) {
    if (side < 0 || side > 3) return;
    _Sides[side].u.assign(u, u + m);
    _Sides[side].v.assign(v, v + m);
  }
  // Reads one normal per stored sample, and does nothing when the side has no samples yet.
  virtual void SetTargetNormals(int side, const QelMathVector* normals) {
    if (side < 0 || side > 3 || _Sides[side].u.empty()) return;
    _Sides[side].normals.assign(normals, normals + _Sides[side].u.size());
  }
  // Directions and curvatures are matched to the samples by index. They are needed only on a side
  // of order 2; an empty curvature list makes MonEval skip the second-order term.
  virtual void SetTargetCurvatures(int side, const QelMathVector* directions,
                                   const double* curvatures) {
    if (side < 0 || side > 3 || _Sides[side].u.empty()) return;
    _Sides[side].directions.assign(directions, directions + _Sides[side].u.size());
    _Sides[side].curvatures.assign(curvatures, curvatures + _Sides[side].u.size());
  }

 private:
  struct Side {
    // Order 0 matches neither branch of MonEval, so such a side adds nothing to the cost even when
    // it has samples and normals.
    int order = 0;
    std::vector<double> u, v, curvatures;
    std::vector<QelMathVector> normals, directions;
  };

  // The factory and configuration are borrowed and must outlive this object; the evaluation bipar
  // is owned.
  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  std::unique_ptr<QelFrFNurbsBipar> _Evaluation;
  std::vector<int> _Rows, _Columns;
  std::vector<QelMathVector> _Normals;
  std::vector<QelMathPoint> _Initial;
  std::array<Side, 4> _Sides;
};

// Although const, this rewrites the poles of the bipar behind _Evaluation, so two calls on one
// object must not overlap. The result depends on x alone, not on earlier calls, since every free
// pole is set again from its initial position.
double QelMatchFrFBiparOp::MonEval(const double* x) const {
  if (!_Evaluation) {
    QelVyrnull();
    return 0.0;
  }
  const short level = GetVyrLevel(_Configuration, "QelMatchFrFBiparOp::MonEval");
  for (std::size_t k = 0; k < _Rows.size(); ++k) {
    _Evaluation->SetOneControlPoint(_Rows[k], _Columns[k], _Initial[k] + _Normals[k] * x[k]);
  }
  const QelTolerance& own = ToleranceOf(_Factory);
  // The version level selects the tolerance for normals: the factory's own from the named level
  // upwards, the default below it. RunOptimization makes the same choice for the directions of
  // movement.
  const QelTolerance& normalTolerance =
      level >= QelVyrVersionLevel_Sweep_XScaleStep20 ? own : QelGetDefaultTolerance();
  // Built after the poles are set, so that the functions describe this trial.
  const BiparEquations equations(*_Evaluation, normalTolerance, _Configuration);
  // Keeps the quotient below defined on flat places: with both curvatures 0 and a nonzero zero
  // length, the term is 0 / epsilon = 0.
  const double epsilon = own.GetZeroLength() * own.GetZeroLength() / own.GetSquaredScale();
  double e1 = 0, e2 = 0;
  for (const Side& side : _Sides) {
    if (side.normals.empty()) continue;
    for (std::size_t i = 0; i < side.u.size(); ++i) {
      const QelMathVector n = equations.UnitNormal(side.u[i], side.v[i]);
      if (side.order == 1) {
        const double c = n.Dot(side.normals[i]);
        // Squaring the cosine makes the orientation of the normals irrelevant: c = 1 and c = -1
        // both cost 0, c = 0.8 costs 10 * (1 - 0.64) = 3.6, and perpendicular normals cost 10.
        e1 += 10 * (1 - c * c);
      } else if (side.order == 2 && !side.curvatures.empty()) {
        QelMathVector along, across;
        // The target direction was tangent to the comb, not to this trial surface, so its part
        // along the current normal is dropped before the curvature is measured.
        side.directions[i].OrthoComponents(n, along, across);
        double kappa =
            EvalNormalCurvatureOfFunctionsXY(equations.x, equations.y, equations.z, side.u[i],
                                             side.v[i], &across, MatchCurvatureTestsAt(level), own);
        // Normal curvature changes sign with the normal, so it is brought to the orientation in
        // which the target was measured.
        if (n.Dot(side.normals[i]) < 0) kappa = -kappa;
        const double target = side.curvatures[i];
        // A relative error, so strongly and weakly curved places weigh alike. Leaving epsilon
        // aside, target 0.02 and kappa 0.01 give 0.0001 / 0.0005 = 0.2; equal values of opposite
        // sign give 2, the largest possible term.
        e2 += (target - kappa) * (target - kappa) / (kappa * kappa + target * target + epsilon);
      }
    }
  }
  return e1 + e2;
}

namespace {

constexpr const char* kStars = "*************************************************";

/// The free poles of one order: the first inner row of a side of continuity 1 or 2 (order 1),
/// the second inner row of a side of continuity 2 (order 2).
void FreePoles(int order, const int c[4], int nU, int nV, std::vector<int>& rows,
               std::vector<int>& columns) {
  const auto take = [&](int i, int j) {
    rows.push_back(i);
    columns.push_back(j);
  };
  for (int side = 0; side < 4; ++side) {
    // Sides with a continuity outside 1 to 2 free no poles, and the second inner row is freed only
    // where the continuity is 2.
    if (c[side] < 1 || c[side] > 2 || (order == 2 && c[side] != 2)) continue;
    const int depth = order == 1 ? 2 : 3;
    if (side == 0 || side == 2) {
      // Depth counts rows from the side, the border being 1. With nV = 8, the first inner row is j
      // = 2 on side 0 and j = 7 on side 2.
      const int j = side == 0 ? depth : nV + 1 - depth;
      // Leaves out the border and inner rows held by the two neighbouring sides, c + 1 poles at
      // each end. With nU = 8 and c[1] = c[3] = 1, i runs from 3 to 6; with too few poles the loop
      // is empty.
      for (int i = c[1] + 2; i <= nU - c[3] - 1; ++i) take(i, j);
    } else {
      const int i = side == 1 ? depth : nU + 1 - depth;
      for (int j = c[0] + 2; j <= nV - c[2] - 1; ++j) take(i, j);
    }
  }
}

}  // namespace

/// The working data of the optimisation of the inner rows: the comb surfaces and their border
/// lines, which leave the factory with it on every exit.
struct QelMatchFrFBipar::Optimisation {
  explicit Optimisation(QelMatchFrFBipar& owner) : match(owner) {}
  Optimisation(const Optimisation&) = delete;
  Optimisation& operator=(const Optimisation&) = delete;
  ~Optimisation() {
    for (int k = 0; k < 4; ++k) {
      // The line goes before the surface it was created on. Entries are null until made, so a
      // partly completed MakeCombBorders is cleaned up too.
      if (lines[k]) QelRemoveGeometry(lines[k]);
      if (surfaces[k]) QelRemoveGeometry(surfaces[k]);
    }
  }

  /// Each comb as a NURBS surface, with the line of its transition side in its parameters.
  void MakeCombBorders();
  /// Samples side s of the working bipar and gives the cost the combs' normals there and, at
  /// order 2, their normal curvatures across the side.
  void SetSideTargets(int s, int order, const BiparEquations& equations,
                      QelMatchFrFBiparOp& cost) const;
  /// BFGS from the current poles, each move bounded to 100 model units; the poles move along
  /// their normals only when the cost fell.
  void MinimizeAndMove(int order, QelMatchFrFBiparOp& cost, const std::vector<int>& rows,
                       const std::vector<int>& columns,
                       const std::vector<QelMathVector>& normals) const;

  QelMatchFrFBipar& match;
  QelNurbsSurface* surfaces[4] = {};
  QelPLine* lines[4] = {};
};

void QelMatchFrFBipar::Optimisation::MakeCombBorders() {
  QelGeoFactory* factory = match._Factory;
  for (int k = 0; k < 4; ++k) {
    surfaces[k] = match._Combs[k]->ConvertToNurbsSurface(factory, 0);
    if (!surfaces[k]) QelVyrRaiseNull();
    const QelSurLimits& l = surfaces[k]->GetLimits();
    // Start and end of each transition side as (s, t, s, t) in the unit square: row 0 is t = 0,
    // row 1 is s = 0, row 2 is t = 1, row 3 is s = 1.
    const double a[4][4] = {{0, 0, 1, 0}, {0, 0, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}};
    // The mask keeps the row index within 0 to 3.
    const double* r = a[match._Combs[k]->GetTransitionSide() & 3];
    // Maps unit coordinates linearly onto the surface's limits: for U from 2 to 6, s = 0.5 gives
    // 4.
    const auto at = [&l](double s, double t) {
      return QelSurParam(l.GetULow() + s * (l.GetUHigh() - l.GetULow()),
                         l.GetVLow() + t * (l.GetVHigh() - l.GetVLow()));
    };
    lines[k] = factory->CreatePLine(at(r[0], r[1]), at(r[2], r[3]), surfaces[k]);
  }
}

void QelMatchFrFBipar::Optimisation::SetSideTargets(int s, int order,
                                                    const BiparEquations& equations,
                                                    QelMatchFrFBiparOp& cost) const {
  const QelFrFNurbsBipar& working = *match._Working;
  const int nU = working.GetNumberOfCPsU(), nV = working.GetNumberOfCPsV();
  const QelKnotVector& knotsU = *working.GetKnotVectorU();
  const QelKnotVector& knotsV = *working.GetKnotVectorV();
  const double umin = knotsU.GetFirstKnot(), umax = knotsU.GetLastKnot();
  const double vmin = knotsV.GetFirstKnot(), vmax = knotsV.GetLastKnot();
  const bool alongU = s == 0 || s == 2;
  // Two samples per pole along the side, spread evenly from corner to corner with both ends
  // included. For nU = 4 that is 8 samples at t = 0, 1/7, ..., 1.
  const int m = 2 * (alongU ? nU : nV);
  std::vector<double> us(m), vs(m);
  for (int index = 0; index < m; ++index) {
    const double t = double(index) / (m - 1);
    us[index] = alongU ? (1 - t) * umin + t * umax : (s == 1 ? umin : umax);
    vs[index] = alongU ? (s == 0 ? vmin : vmax) : (1 - t) * vmin + t * vmax;
  }
  // Caps the order at the side's own continuity. In an order 2 run, a side of continuity 1 is
  // therefore still held by its normals, and one of continuity 0 has no influence.
  const int sideOrder = std::min(order, match._Continuities[s]);
  cost.SetSideOrder(s, sideOrder);
  cost.SetSamples(s, m, us.data(), vs.data());
  std::vector<QelMathVector> targets(m), directions(m);
  std::vector<double> curvatures(m);
  const NormalCurvatureTests curvatureTests =
      MatchCurvatureTestsAt(GetVyrLevel(match._Configuration, "QelMatchFrFBipar::SetSideTargets"));
  for (int i = 0; i < m; ++i) {
    const double u = us[i], v = vs[i];
    const QelMathPoint p(equations.x->Eval(u, v), equations.y->Eval(u, v), equations.z->Eval(u, v));
    const QelMathVector pu(equations.x->EvalFirstDerivX(u, v), equations.y->EvalFirstDerivX(u, v),
                           equations.z->EvalFirstDerivX(u, v));
    const QelMathVector pv(equations.x->EvalFirstDerivY(u, v), equations.y->EvalFirstDerivY(u, v),
                           equations.z->EvalFirstDerivY(u, v));
    // The derivative leading across the side: by V on sides 0 and 2, by U on sides 1 and 3.
    const QelMathVector cross = alongU ? pv : pu;
    // Comb and bipar need not share a parametrisation, so the matching comb position is found as
    // the point of the border line closest to the sample.
    const std::unique_ptr<QelDistanceMinPtCrv> foot(
        QelCreateDistanceMin(match._Factory, match._Configuration, p, lines[s], QelSkillBasic));
    const QelSurParam param = lines[s]->EvalSurParam(foot->GetCrvParam());
    QelMathVector d[3];
    surfaces[s]->EvalPartials(param, 1, d);
    targets[i] = d[1].Cross(d[2]).Normalized();
    if (sideOrder == 2) {
      QelMathVector along, across;
      cross.OrthoComponents(targets[i], along, across);
      // Where nothing remains of the cross derivative in the comb's tangent plane, a default
      // direction stands in, as a zero vector cannot give one.
      QelMathDirection direction =
          across.SquareNorm() > 0 ? QelMathDirection(across) : QelMathDirection();
      directions[i] = direction;
      // Measured in the same direction that is handed to the cost, so that both curvatures
      // compared there refer to one direction.
      curvatures[i] = EvalNormalCurvature(surfaces[s], param, &direction, curvatureTests);
    }
  }
  cost.SetTargetNormals(s, targets.data());
  if (sideOrder == 2) cost.SetTargetCurvatures(s, directions.data(), curvatures.data());
}

void QelMatchFrFBipar::Optimisation::MinimizeAndMove(
    int order, QelMatchFrFBiparOp& cost, const std::vector<int>& rows,
    const std::vector<int>& columns, const std::vector<QelMathVector>& normals) const {
  const int n = int(rows.size());
  // All zeros means the poles as they stand, so f0 is the cost to beat.
  const std::vector<double> x0(n, 0.0);
  QelMathIntervalND box(n);
  for (int k = 0; k < n; ++k) box.SetInterval(QelMathInterval(-100, 100), k);
  const double f0 = cost.MonEval(x0.data());
  // Serves both ways: it carries the starting point in, and the solution is read back from its
  // first point.
  QelMathSetOfPointsND starts(n);
  starts.AddPoint(x0.data());
  const QelMathAttrString withInits("MinimizeWithInits", 1), bfgs("BFGS", 1);
  const QelMathAttrTolObject tolerance(ToleranceOf(match._Factory));
  QelMathAttrList attributes;
  // The list is given addresses of local objects, which therefore have to stay alive until
  // Minimize returns.
  attributes.Append(&withInits);
  attributes.Append(&bfgs);
  attributes.Append(&tolerance);
  const QelMathDiagnostic diagnostic =
      cost.Minimize(box, starts, &attributes, match._Configuration);
  QelVyrOutput& trace = QelVyrOutput::GetOut();
  if (diagnostic == QelMathOK && starts.GetNumberOfPoints() > 0) {
    const double* x = starts.GetPoint(0);
    const double f1 = cost.MonEval(x);
    // No improvement leaves the bipar untouched and writes no trace.
    if (f1 >= f0) return;
    trace << kStars << "\n"
          << "*              Optimization REUSSIE             *"
          << "\n"
          << "* Ordre          : " << order << "\n"
          << "* Valeur initiale: " << f0 << "\n"
          << "* Valeur finale  : " << f1 << "\n"
          << "*                                               *"
          << "\n"
          << kStars << "\n";
    QelFrFNurbsBipar& working = *match._Working;
    // The trials moved the cost's own copy, so the accepted move is repeated here with the same
    // normals, starting from poles that have not changed since the cost was built.
    for (int k = 0; k < n; ++k) {
      working.SetOneControlPoint(
          rows[k], columns[k], working.GetOneControlPoint(rows[k], columns[k]) + normals[k] * x[k]);
    }
  } else if (diagnostic == QelMathOK) {
    // The minimiser reported success but returned no point; this and the failure below are only
    // traced, and the poles stay where they are.
    trace << kStars << "\n"
          << "*              PB OPTIMISEUR                    *"
          << "\n"
          << "* NbSol             : " << starts.GetNumberOfPoints() << "\n"
          << "*                                               *"
          << "\n"
          << kStars << "\n";
  } else {
    trace << kStars << "\n"
          << "*              PB OPTIMISEUR                    *"
          << "\n"
          << "*                QelMathKO                      *"
          << "\n"
          << "* Diagnostic          : " << int(diagnostic) << "\n"
          << kStars << "\n";
  }
}

// An order other than 1 is handled as 2 when the free poles are chosen.
void QelMatchFrFBipar::RunOptimization(int order) {
  if (!_Working || !_Factory) QelVyrRaiseNull();
  const short level = GetVyrLevel(_Configuration, "QelMatchFrFBipar::RunOptimization");
  const int* c = _Continuities;
  // With every continuity below 1 there is nothing beyond the border to match.
  if (std::max({c[0], c[1], c[2], c[3]}) < 1) return;
  const int nU = _Working->GetNumberOfCPsU(), nV = _Working->GetNumberOfCPsV();
  std::vector<int> rows, columns;
  FreePoles(order, c, nU, nV, rows, columns);
  const int n = int(rows.size());
  // Bands that leave no inner row free leave nothing to move; the minimiser takes no empty box.
  if (n == 0) return;

  // Declared before the combs are converted, so its destructor removes whatever was created, on an
  // early failure as well.
  Optimisation work(*this);
  work.MakeCombBorders();

  const QelKnotVector& knotsU = *_Working->GetKnotVectorU();
  const QelKnotVector& knotsV = *_Working->GetKnotVectorV();
  const QelTolerance& normalTolerance = level >= QelVyrVersionLevel_Sweep_XScaleStep20
                                            ? ToleranceOf(_Factory)
                                            : QelGetDefaultTolerance();
  // Describes the bipar before any move, and serves both the movement directions and the side
  // targets.
  const BiparEquations equations(*_Working, normalTolerance, _Configuration);
  std::vector<QelMathVector> normals(n);
  for (int k = 0; k < n; ++k) {
    // The directions are taken once, at the parameters associated with each pole's ranks, and stay
    // fixed during the minimisation, so a pole's position is linear in its variable.
    normals[k] = equations.UnitNormal(knotsU.ParameterAssociatedToVertexRank(rows[k]),
                                      knotsV.ParameterAssociatedToVertexRank(columns[k]));
  }
  QelMatchFrFBiparOp cost(_Factory, _Working.get(), n, rows.data(), columns.data(), normals.data(),
                          _Configuration);
  // All four sides get targets, including those without free poles, because moving poles near a
  // corner can also affect the neighbouring side.
  for (int s = 0; s < 4; ++s) work.SetSideTargets(s, order, equations, cost);
  work.MinimizeAndMove(order, cost, rows, columns, normals);
}

}  // namespace galvorn
