#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/spline/spline.h"
#include "platform/analysis/surface_fit/sample_grid.h"

namespace galvorn::analysis {

class LeastSquaresSpline;

/// A polynomial tensor-product spline of (x, y, z): pole (i, j), from 0, at (i nV + j) * 3.
struct TensorSpline {
  QelKnotVector knots[2];
  std::vector<double> poles;

  int PoleCount(int direction) const { return knots[direction].GetNumberOfControlPoints(); }
  const double* Pole(int i, int j) const {
    return poles.data() + (static_cast<std::size_t>(i) * PoleCount(kV) + j) * 3;
  }
  /// The point, and with `order` 1 also the derivatives in u and in v after it.
  void Eval(double u, double v, int order, double* out) const;

  /// The most degree + 1 of a direction.
  static constexpr int kMaxBasis = 16;
  /// The arc of one direction that holds t (from 1) and the values of its basis functions there,
  /// which `EvalPoint` takes: a caller that meets one parameter many times takes them once.
  int BasisAt(int direction, double t, double* basis) const;
  /// The point at the parameters whose arcs and bases `BasisAt` gave, as `Eval` answers it.
  void EvalPoint(int arcU, const double* basisU, int arcV, const double* basisV, double* out) const;
};

/// The orders held at the two ends of each direction: -1 for a free end.
struct HeldOrders {
  int low[2];
  int high[2];
};

/// The least-squares spline on two knot vectors at the Gauss samples of the grid.
///
/// The border curves and the derivatives across them that the orders hold are fitted first, each
/// as a curve on the knots of the border, with the partial derivatives at the corners held. The
/// normal equations of the rest factor into two banded solves: along u for each line of samples,
/// then along v for each row of the poles so found. With the held rows and columns moved to the
/// right-hand side, this is the exact least-squares solution.
class TensorFit {
 public:
  TensorFit(const SurfaceSource& source, const SampleAxis& u, const SampleAxis& v,
            const SampleGrid& grid);
  ~TensorFit();

  TensorSpline Fit(const QelKnotVector& knotsU, const QelKnotVector& knotsV,
                   const HeldOrders& orders);

  /// Solves, once after each `Fit`, the fit along u that `EvalAlongU` reads. Only a round that
  /// splits needs it, so the last round of a run does without.
  void SolveAlongUOwnEnds();
  /// At u, the fit along u alone of every line of samples, its held ends at the input's own border
  /// values rather than at the border curves: 3 values per Gauss sample of v, in the order of
  /// `RankV`. Its distance to the samples is the part of the error that u makes. Needs
  /// `SolveAlongUOwnEnds` after the last `Fit`.
  void EvalAlongU(double u, std::vector<double>& row) const;
  /// The rank of a Gauss sample of v among those of the fit, or -1 when it is not one.
  int RankV(int cellV, int j) const { return _RankV[cellV * _Axes[kV]->SamplesPerCell() + j]; }

 private:
  struct FitSample {
    int cell;
    int sample;
    int arc;  ///< from 1
    double t;
    double weight;
  };

  std::vector<FitSample> FitSamples(const SampleAxis& axis);
  void EvalPartial(int direction, double across, double along, int orderAcross, int orderAlong,
                   double* out) const;
  QelSpline FitBorder(int direction, bool atHigh, int orderAcross, const HeldOrders& orders) const;
  void StageAlongU(const HeldOrders& orders, const QelSpline& low, const QelSpline& high);
  TensorSpline StageAlongV(const HeldOrders& orders, const QelSpline& low,
                           const QelSpline& high) const;

  const SurfaceSource& _Source;
  const SampleAxis* _Axes[2];
  const SampleGrid& _Grid;

  QelKnotVector _Knots[2];
  std::vector<FitSample> _Samples[2];
  std::vector<int> _RankV;
  /// Whether a direction lost Gauss samples to banned bands: its spans may then have too few, and
  /// a faint bending term settles their poles.
  bool _Banned[2] = {false, false};
  QelSpline _AlongU;         ///< on the u knots, 3 values per v sample
  QelSpline _AlongUOwnEnds;  ///< the same, held at the input's own borders
  /// What the fit along u of the last `Fit` was solved on, kept until `SolveAlongUOwnEnds` uses it:
  /// the factorised system, the values of its samples and the held orders.
  std::unique_ptr<LeastSquaresSpline> _SystemU;
  std::vector<double> _ValuesU;
  HeldOrders _OrdersU{};
};

}  // namespace galvorn::analysis
