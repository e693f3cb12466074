/*
 * Decides whether a family of chains shares its curve count, orientations and knots, before and
 * after each chain is reparametrised along the given rows. Run compares the inputs first, then
 * computes a new chain and a parameter table for each, and compares the new chains the same way.
 * GetCCV hands out copies, while the new chains stay owned here until destruction. The inputs and
 * rows are kept as pointers, so they must outlive the object.
 */
#include "surface/net/homogenization/parametrization_check.h"

#include <cmath>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "surface/net/homogenization/dominant_c0_computation.h"

namespace galvorn {

// Curves are matched by address: one that also sits in an input is left alone, the others are
// removed from the factory. The chain goes last because its curve list is read until then.
void ReleaseWithCreatedCurves(QelGeoFactory* factory, int n, QelFrFCompositeCurve* const* inputs,
                              QelFrFCompositeCurve*& chain) {
  if (!chain) return;
  for (int j = 0; j < chain->GetNumberOfCurves(); ++j) {
    QelCurve* curve = chain->GetCurve(j);
    bool theirs = false;
    for (int i = 0; i < n && !theirs; ++i) {
      if (!inputs[i]) continue;
      for (int k = 0; k < inputs[i]->GetNumberOfCurves() && !theirs; ++k) {
        theirs = inputs[i]->GetCurve(k) == curve;
      }
    }
    if (!theirs) factory->Remove(curve);
  }
  Remove(chain);
}

// Each table has room for the rows plus a start and an end value, zero until Run fills it; a
// negative count is taken as 0.
QelFrFNetCheckCCVParametrization::QelFrFNetCheckCCVParametrization(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelFrFCompositeCurve** inputs,
    int n, double tolerance, int nRows, QelFrFCCvParam** rows)
    : _Tables(n > 0 ? n : 0, std::vector<double>((nRows > 0 ? nRows : 0) + 2, 0.0)),
      _Reparametrized(n > 0 ? n : 0, nullptr),
      _Rows(rows),
      _Tolerance(tolerance),
      _Factory(factory),
      _Configuration(configuration),
      _Inputs(inputs),
      _N(n),
      _NRows(nRows) {}

QelFrFNetCheckCCVParametrization::~QelFrFNetCheckCCVParametrization() {
  for (int i = 0; i < _N; ++i) {
    ReleaseWithCreatedCurves(_Factory, 1, &_Inputs[i], _Reparametrized[i]);
  }
}

void QelFrFNetCheckCCVParametrization::Run() {
  if (!CheckKnotCompatibility(_Inputs)) {
    _Failed = 1;
    return;
  }
  // Compatible inputs without rows pass unchanged: no new chain is made and GetCCV falls back on
  // the input.
  if (_NRows < 1) return;
  const int m = _Inputs[0]->GetNumberOfCurves();
  std::vector<QelFrFCCvParam> buffer(_NRows);
  for (int i = 0; i < _N; ++i) {
    // Rows are stored by row, then chain; this gathers the positions of chain i into one
    // contiguous array.
    for (int k = 0; k < _NRows; ++k) buffer[k] = _Rows[k][i];
    QelFrFNetC0DominantComputation computation(_Factory, _Configuration, _Inputs[i], m, _Tolerance,
                                               _NRows, buffer.data(), 1);
    computation.Run();
    _Reparametrized[i] = computation.GetResult();
    const double* parameters = computation.GetParameters();
    // Copied now, because the computation that holds the values ends with this pass of the loop.
    _Tables[i].assign(parameters, parameters + _NRows + 2);
  }
  // A missing result also fails here, as a null chain counts as incompatible.
  if (!CheckKnotCompatibility(_Reparametrized.data())) _Failed = 1;
}

void QelFrFNetCheckCCVParametrization::GetCCV(int i, QelFrFCompositeCurve** out) const {
  const QelFrFCompositeCurve* source = _Reparametrized[i] ? _Reparametrized[i] : _Inputs[i];
  *out = CreateCompositeCurve(source);
  (*out)->SetSoftwareConfiguration(_Configuration);
}

int QelFrFNetCheckCCVParametrization::CheckKnotCompatibility(QelFrFCompositeCurve** ccvs) const {
  if (!ccvs) return 0;
  for (int c = 0; c < _N; ++c) {
    if (!ccvs[c]) return 0;
  }
  const QelFrFCompositeCurve& first = *ccvs[0];
  const int count = first.GetNumberOfCurves();
  for (int j = 0; j < count; ++j) {
    const QelCurve* curve = first.GetCurve(j);
    if (!curve || dynamic_cast<const QelPCurve*>(curve)) return 0;
  }
  // A single chain has nothing to be compared with, so its knot vectors are not looked at.
  if (_N == 1) return 1;
  for (int c = 1; c < _N; ++c) {
    if (ccvs[c]->GetNumberOfCurves() != count) return 0;
    for (int j = 0; j < count; ++j) {
      if (ccvs[c]->GetOrientation(j) != first.GetOrientation(j)) return 0;
      const QelKnotVector* a = first.GetCurve(j)->GetKnotVector();
      const QelKnotVector* b = ccvs[c]->GetCurve(j)->GetKnotVector();
      if (!a || !b || !CompareKnotVectors(a, b)) return 0;
    }
  }
  return 1;
}

int QelFrFNetCheckCCVParametrization::CompareKnotVectors(const QelKnotVector* a,
                                                         const QelKnotVector* b) const {
  if (!_Factory) return 0;
  if (a->GetDegree() != b->GetDegree() || a->GetNumberOfKnots() != b->GetNumberOfKnots()) return 0;
  const QelTolerance& tolerance = *_Factory->GetTolerance();
  // The bound is absolute and knots are not rescaled, so [0, 1] and [0, 2] differ. For a ratio of
  // 1e-12 and a scale of 100 it is 1e-6 * 10 = 1e-5.
  const double epsilon = std::sqrt(tolerance.GetZeroRatio()) * std::sqrt(tolerance.GetScale());
  for (int k = 1; k <= a->GetNumberOfKnots(); ++k) {
    if (std::fabs(a->GetKnotValue(k) - b->GetKnotValue(k)) > epsilon) return 0;
    if (a->GetKnotMultiplicity(k) != b->GetKnotMultiplicity(k)) return 0;
  }
  return 1;
}

}  // namespace galvorn
