#include "galvorn/surface/editing/surface_fairing.h"

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pole_extent.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

namespace {

double Trace(const QelMathNxNFullSymMatrix& m) {
  double sum = 0;
  for (int i = 0; i < m.GetNumberOfRows(); ++i) sum += m.GetCoef(i, i);
  return sum;
}

/// The Gram matrices of one direction and its interior system (G0 + e G3) on the inner poles.
struct FairingDirection {
  QelMathNxNFullSymMatrix g0, g3, system, inverse;
  double base = 0.0;
  double factor = 0.0;

  FairingDirection(const QelKnotVector& knots, double weight, double epsilon) {
    L2NormForCrv(knots, &g0, nullptr, nullptr, &g3);
    const double p = knots.GetDegree();
    base = 0.1 * std::pow(p, 6);
    if (Trace(g3) > epsilon) base *= Trace(g0) / Trace(g3);
    factor = base * weight;
    Build();
  }

  void Build() {
    const int inner = g0.GetNumberOfRows() - 2;
    system = QelMathNxNFullSymMatrix(std::max(inner, 0));
    for (int i = 0; i < inner; ++i) {
      for (int j = 0; j <= i; ++j) {
        system.SetCoef(i, j, g0.GetCoef(i + 1, j + 1) + factor * g3.GetCoef(i + 1, j + 1));
      }
    }
    if (inner > 0 && system.InverseCholesky(inverse) != QelMathOK) {
      throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidElementTypeInInput);
    }
  }
};

/// Replaces each line of the grid along a direction (1 U, 2 V) by M line + e M' line, the
/// matrices centred on the line when they are larger.
void ApplyAlong(QelMathGridOfPoints& grid, int direction, const QelMathNxNFullSymMatrix& m,
                const QelMathNxNFullSymMatrix* second, double e, std::vector<QelMathPoint>& line) {
  const int rows = grid.GetNumberOfRows(), columns = grid.GetNumberOfColumns();
  const int length = direction == 1 ? rows : columns;
  const int lines = direction == 1 ? columns : rows;
  const int offset = (m.GetNumberOfRows() - length) / 2;
  line.resize(length);
  for (int l = 0; l < lines; ++l) {
    for (int k = 0; k < length; ++k) line[k] = direction == 1 ? grid(k, l) : grid(l, k);
    for (int r = 0; r < length; ++r) {
      QelMathPoint sum(0, 0, 0);
      for (int k = 0; k < length; ++k) {
        double c = m.GetCoef(offset + r, offset + k);
        if (second) c += e * second->GetCoef(offset + r, offset + k);
        for (int x = 0; x < 3; ++x) sum[x] += c * line[k][x];
      }
      (direction == 1 ? grid(r, l) : grid(l, r)) = sum;
    }
  }
}

/// The weight handed over, refused when it is not finite.
double CheckedWeight(double weight) {
  QelRequireFinite(weight, "weight", QelInputErrorClass::kOperator);
  return weight;
}

/// The weight of a creation, also refused below 0: a negative weight rewards the energy that the
/// fairing removes, and its system either cannot be inverted or roughens the surface.
double CreationWeight(double weight) {
  QelRequireAtLeast(CheckedWeight(weight), 0, "weight", QelInputErrorClass::kOperator);
  return weight;
}

class QelFairingSurCx2 : public QelFairingSur {
 public:
  QelFairingSurCx2(QelNurbsSurface* surface, double weight)
      : _Surface(surface ? surface : (QelVyrRaiseNull(), nullptr)),
        _Epsilon(QelGetDefaultTolerance().GetNoiseLength() * QelHardTol(1.0)),
        _U(*surface->GetKnotVectorU(), CreationWeight(weight), _Epsilon),
        _V(*surface->GetKnotVectorV(), weight, _Epsilon) {}

  void SetSmoothingWeight(double weight) override {
    CheckedWeight(weight);
    if (std::abs(weight * _U.base - _U.factor) < _Epsilon &&
        std::abs(weight * _V.base - _V.factor) < _Epsilon) {
      return;
    }
    if (weight < 0) return;
    _U.factor = weight * _U.base;
    _V.factor = weight * _V.base;
    _U.Build();
    _V.Build();
  }

  void Run() override;

 private:
  QelNurbsSurface* _Surface;
  double _Epsilon;
  FairingDirection _U, _V;
  std::vector<QelMathPoint> _Line;
};

void QelFairingSurCx2::Run() {
  if (!_Surface) QelVyrRaiseNull();
  // Past the infinite length of the model the rounding of a pole outgrows any tolerance, and the
  // energy of the net with it; the surface fits refuse such poles too.
  const QelGeoFactory* factory = _Surface->GetFactory();
  const QelTolerance& tolerance = factory != nullptr && factory->GetTolerance() != nullptr
                                      ? *factory->GetTolerance()
                                      : QelGetDefaultTolerance();
  QelRequirePolesWithin(*_Surface, tolerance.GetInfiniteLength(), "surface",
                        QelInputErrorClass::kOperator);
  const int nU = _Surface->GetNumberOfControlPointsU(), nV = _Surface->GetNumberOfControlPointsV();
  if (nU < 3 || nV < 3) return;
  // The interior poles X solve (AU x AV) [X; P0 on the border] = (G0U x G0V) P0 on the inner rows,
  // with A = G0 + e G3. Written as a correction of the current poles, X = P0 - A_inner^-1 R with
  // the residual R = ((AU x AV) - (G0U x G0V)) P0 = (eU G3U) x AV P0 + G0U x (eV G3V) P0, the large
  // energy terms never cancel against each other: the rounding stays that of G3 P0, which is what
  // the fairing removes, instead of growing with the weight times the size of the net.
  const QelMathGridOfPoints& poles = _Surface->GetControlPoints();
  QelMathGridOfPoints energyU = poles;
  ApplyAlong(energyU, 1, _U.g3, nullptr, 0, _Line);
  ApplyAlong(energyU, 2, _V.g0, &_V.g3, _V.factor, _Line);
  QelMathGridOfPoints energyV = poles;
  ApplyAlong(energyV, 1, _U.g0, nullptr, 0, _Line);
  ApplyAlong(energyV, 2, _V.g3, nullptr, 0, _Line);
  QelMathGridOfPoints inner(nU - 2, nV - 2);
  for (int i = 1; i < nU - 1; ++i) {
    for (int j = 1; j < nV - 1; ++j) {
      inner(i - 1, j - 1) = _U.factor * energyU(i, j) + _V.factor * energyV(i, j);
    }
  }
  ApplyAlong(inner, 1, _U.inverse, nullptr, 0, _Line);
  ApplyAlong(inner, 2, _V.inverse, nullptr, 0, _Line);
  for (int i = 1; i < nU - 1; ++i) {
    for (int j = 1; j < nV - 1; ++j)
      _Surface->SetOneControlPoint(i + 1, j + 1,
                                   poles(i, j) - (inner(i - 1, j - 1) - QelMathPoint()));
  }
}

}  // namespace

QelFairingSur* CreateFairingSur(QelGeoFactory* /*factory*/, QelNurbsSurface* surface, double weight,
                                QelSkillValue skill) {
  auto op = std::make_unique<QelFairingSurCx2>(surface, weight);
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

}  // namespace galvorn
