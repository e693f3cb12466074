#include "surface/net/fill/c2_correction.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "surface/net/fill/fill_knots.h"

namespace galvorn {

C2CorrectionBase::C2CorrectionBase(QelSoftwareConfiguration* configuration,
                                   const QelFrFNurbsBipar* initialBipar, int nG, int nJ,
                                   const int* positionKnots, const int* positionPoints,
                                   const int* rowKnots, const int* rowPoints, int k)
    : _Configuration(configuration),
      _initialBipar(initialBipar),
      _RowCount(nG),
      _PositionCount(nJ),
      _PositionKnots(positionKnots),
      _PositionPoints(positionPoints),
      _RowKnots(rowKnots),
      _RowPoints(rowPoints),
      _iuKV(initialBipar->GetKnotVectorU()),
      _ivKV(initialBipar->GetKnotVectorV()),
      _Nu(initialBipar->GetNumberOfCPsU()),
      _Nv(initialBipar->GetNumberOfCPsV()),
      _Order(k) {
  // The bipar stores (iU, iV) at iU nV + iV; the grid is row (iV) major.
  _Grid.resize(static_cast<size_t>(_Nu) * _Nv);
  const QelMathPoint* poles = initialBipar->GetControlPoints();
  for (int i = 0; i < _Nu; ++i) {
    for (int j = 0; j < _Nv; ++j) _Grid[j * _Nu + i] = poles[i * _Nv + j];
  }
}

C2CorrectionBase::~C2CorrectionBase() = default;

QelFrFNurbsBipar* C2CorrectionBase::TakeResult() { return _ResultingPatch.release(); }

bool C2CorrectionBase::RowBlocksFit(int reach) const {
  int previous = -1;
  for (int r = 1; r <= _RowCount - 2; ++r) {
    const int row = _RowPoints[r];
    if (row < reach + 1 || row > _Nv - reach - 2) return false;
    if (previous >= 0 && row < previous + 2 * reach + 1) return false;
    previous = row;
  }
  return true;
}

C2CorrectionBase::Spans C2CorrectionBase::SpansAt(const QelKnotVector& knots, int q) {
  const double* u = knots.GetKnots();
  Spans spans;
  spans.before = u[q] - u[q - 1];
  spans.after = u[q + 1] - u[q];
  // Multiplicities are queried by rank, from 1: knot q − 1 has rank q.
  spans.twoBefore = knots.GetKnotMultiplicity(q) == 1 ? u[q] - u[q - 2] : spans.before;
  spans.twoAfter = knots.GetKnotMultiplicity(q + 2) == 1 ? u[q + 2] - u[q] : spans.after;
  return spans;
}

std::unique_ptr<QelFrFNurbsBipar> C2CorrectionBase::BuildPatch(
    const std::vector<QelMathPoint>& points, const QelTolerance* tolerance) const {
  return std::make_unique<QelFrFNurbsBipar>(_Configuration, points.data(), 0, *_ivKV, *_iuKV, _Nv,
                                            _Nu, nullptr, tolerance);
}

int C2CorrectionBase::ReferenceMultiplicity(double t, double tolerance) const {
  if (!_KnotReference) return 0;
  int multiplicity = 0;
  for (int rank = 1; rank <= _KnotReference->GetNumberOfKnots(); ++rank) {
    if (std::abs(_KnotReference->GetKnotValue(rank) - t) <= tolerance) {
      multiplicity = _KnotReference->GetKnotMultiplicity(rank);
    }
  }
  return multiplicity;
}

double C2CorrectionBase::KnotMatchDistance(double squaredKnotTolerance) const {
  // The tolerance comes from the model's resolution, a length, while knots are parameters: on a
  // large model whose curves keep short parameter ranges (or in the correction's space, where
  // knots are divided by the scale) it can exceed the spans themselves, and the lookup would then
  // read the multiplicity of a neighbouring knot, an end knot even, and keep a C0 knot that the
  // split refuses. A tenth of the shortest span keeps neighbours apart at any scale.
  const double* u = _iuKV->GetKnots();
  double shortest = std::numeric_limits<double>::infinity();
  for (int q = 1; q < _iuKV->GetNumberOfKnots(); ++q)
    shortest = std::min(shortest, u[q] - u[q - 1]);
  return std::min(std::sqrt(squaredKnotTolerance), 0.1 * shortest);
}

void C2CorrectionBase::GiveBackKnots(QelFrFNurbsBipar& patch, double squaredKnotTolerance,
                                     const QelTolerance& knotTolerance) const {
  const double tolerance = KnotMatchDistance(squaredKnotTolerance);
  const int referenceDegree = _KnotReference ? _KnotReference->GetDegree() : _iuKV->GetDegree();
  const double* u = _iuKV->GetKnots();
  for (int i = 1; i <= _PositionCount - 2; ++i) {
    const int p = _PositionKnots[i];
    const double t = u[p];
    if (referenceDegree - ReferenceMultiplicity(t, tolerance) < _Order) continue;
    const double ratio = (u[p + 1] - u[p]) / (u[p + 1] - u[p - 1]);
    if (std::abs(ratio - 1.0) > 0.01) {
      patch.KnotRemovalV(t, _Order);
      continue;
    }
    // The knot before is nearly t itself: t goes, by its value, since earlier drops have moved
    // the indices of the patch's knots.
    const QelKnotVector& current = *patch.GetKnotVectorV();
    std::vector<double> knots;
    std::vector<int> multiplicities;
    for (int rank = 1; rank <= current.GetNumberOfKnots(); ++rank) {
      if (std::abs(current.GetKnotValue(rank) - t) <= tolerance) continue;
      knots.push_back(current.GetKnotValue(rank));
      multiplicities.push_back(current.GetKnotMultiplicity(rank));
    }
    if (static_cast<int>(knots.size()) == current.GetNumberOfKnots()) continue;
    patch.ChangeKnotVector(
        CheckedKnotVector(knotTolerance, _iuKV->GetDegree(), knots, multiplicities), kAlongV, 0, 0);
  }
}

}  // namespace galvorn
