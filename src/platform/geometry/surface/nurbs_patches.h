#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/nurbs_surface.h"
#include "platform/geometry/surface/parameter_range.h"

namespace galvorn {

/// The evaluator of a NURBS surface. It keeps the polynomials of (wP, w) about the middle of each
/// patch, built on first use, and the partials of the place evaluated last: callers often ask one
/// place again at once (a curve's tangent and then its point, a normal after a test of its
/// partials), and get the very bits that a new evaluation computes. Arcs and poles count from 0
/// here.
class QelNurbsPatches {
 public:
  /// Doubles per homogeneous pole or coefficient.
  static constexpr int kWidth = 4;

  explicit QelNurbsPatches(const QelNurbsSurface& surface) : _Surface(surface) {}

  /// Forgets every polynomial, after a change of the definition.
  void DropAll() {
    _IsBuilt.clear();
    _Last.held = false;
  }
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

  /// The partials up to `order` at the place evaluated last, after the division by the weight.
  /// Horner's rule computes each partial alike whatever the highest order asked, so those of a
  /// lower order are served too; the sums of the basis functions only serve the same order.
  struct LastPlace {
    bool held = false;
    bool byHorner = false;
    int order = 0;
    surface_range::ArcPlace u{};
    surface_range::ArcPlace v{};
    double rows[QelPartialCount(QelSurEvalLocal::kMaxOrder) * kWidth];
  };

  bool HoldsLast(const surface_range::ArcPlace& u, const surface_range::ArcPlace& v,
                 int order) const;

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
  LastPlace _Last;
};

}  // namespace galvorn
