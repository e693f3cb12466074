#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/nurbs_surface.h"
#include "platform/geometry/surface/parameter_range.h"

namespace galvorn {

/// The evaluator of a NURBS surface. It keeps the polynomials of (wP, w) about the middle of each
/// patch, built on first use. Arcs and poles count from 0 here.
class QelNurbsPatches {
 public:
  /// Doubles per homogeneous pole or coefficient.
  static constexpr int kWidth = 4;

  explicit QelNurbsPatches(const QelNurbsSurface& surface) : _Surface(surface) {}

  /// Forgets every polynomial, after a change of the definition.
  void DropAll() { _IsBuilt.clear(); }
  /// Forgets the polynomials in which one pole takes part.
  void DropAround(int poleU, int poleV);

  /// As `QelSurface::EvalPartials`.
  void Eval(const QelSurParam& param, int order, QelMathVector* partials);

  /// Writes (wP, w) of a pole; periodic indices wrap.
  void GetHomogeneousPole(int poleU, int poleV, double* out) const;
  /// Writes the homogeneous poles of a patch, u outer and v inner.
  void GetPatchPoles(int arcU, int arcV, double* out) const;

 private:
  const QelKnotVector& KnotsU() const { return *_Surface.QelNurbsSurface::GetKnotVectorU(); }
  const QelKnotVector& KnotsV() const { return *_Surface.QelNurbsSurface::GetKnotVectorV(); }

  const double* GetCoefficients(int arcU, int arcV);
  void Reserve();
  void BuildCoefficients(int arcU, int arcV, double* out) const;
  void EvalByHorner(const surface_range::ArcPlace& u, const surface_range::ArcPlace& v, int order,
                    double* rows);
  void EvalByBasis(const surface_range::ArcPlace& u, const surface_range::ArcPlace& v, int order,
                   double* rows) const;

  const QelNurbsSurface& _Surface;
  std::vector<char> _IsBuilt;  ///< per patch; empty until the first evaluation
  std::unique_ptr<double[]> _Coefficients;
  std::size_t _Capacity = 0;
  std::size_t _PatchSize = 0;
  int _LastArcU = 0;  ///< where the next search starts; no result depends on it
  int _LastArcV = 0;
};

}  // namespace galvorn
