/*
 * Fits a tensor-product spline to a sampled surface in two stages of one-dimensional least
 * squares, instead of one system over all the poles. Curves along the held borders come first,
 * then the lines of samples along u, then the poles of that result along v; both stages take their
 * end rows from the border curves. They share the knots, the chosen samples and the marks of
 * dropped samples, which must be set before a border is fitted. The u system outlives the fit so
 * that it can be solved again with the input's own end values, which is what the evaluation along
 * u reads.
 */
#include "platform/analysis/surface_fit/tensor_fit.h"

#include <algorithm>

#include "galvorn/platform/spline/scratch.h"
#include "platform/analysis/fit/least_squares_spline.h"

namespace galvorn::analysis {
namespace {

/// The arc that holds t, the last one at the high end.
int ArcOf(const QelKnotVector& knots, double t) {
  // Arcs count from 1 and the knot array from 0, so arc 3 starts at GetKnots()[2]. The clamp keeps
  // that lookup inside the array when the search lands outside the arcs.
  return std::clamp(knots.SearchArcFromParameter(t), 1, knots.GetNumberOfArcs());
}

/// The values of a spline at t.
void EvalAt(const QelSpline& spline, double t, double* out) {
  const int arc = ArcOf(spline.knots, t);
  QelEvalSpline(spline, arc, t - spline.knots.GetKnots()[arc - 1], 0, out);
}

/// The rows of end data for `Solve`: `orders + 1` rows of `width`, or none for a free end.
std::vector<double> EndRows(int order, int width) {
  // Order 1 at width 6 gives 12 zeros to be filled, order -1 an empty vector.
  return std::vector<double>(static_cast<std::size_t>(std::max(order + 1, 0)) * width);
}

}  // namespace

// Writes degree + 1 values, the functions that act on the arc, and returns the arc, because
// EvalPoint needs it to find the matching poles.
int TensorSpline::BasisAt(int direction, double t, double* basis) const {
  const QelKnotVector& along = knots[direction];
  const int arc = ArcOf(along, t);
  along.EvalBasis(arc, t - along.GetKnots()[arc - 1], 0, basis);
  return arc;
}

// Sums the poles that act on one patch, 16 of them at degree 3 both ways. Each basis must belong
// to the arc passed with it, as from BasisAt; over a grid, one basis per parameter value then
// serves a whole line of points.
void TensorSpline::EvalPoint(int arcU, const double* basisU, int arcV, const double* basisV,
                             double* out) const {
  const int degreeU = knots[kU].GetDegree();
  const int degreeV = knots[kV].GetDegree();
  // The first control point of an arc counts from 1, while Pole counts from 0.
  const int firstU = knots[kU].GetFirstControlPointOfArc(arcU) - 1;
  const int firstV = knots[kV].GetFirstControlPointOfArc(arcV) - 1;
  std::fill_n(out, 3, 0.0);
  for (int a = 0; a <= degreeU; ++a) {
    for (int b = 0; b <= degreeV; ++b) {
      const double* pole = Pole(firstU + a, firstV + b);
      const double factor = basisU[a] * basisV[b];
      for (int c = 0; c < 3; ++c) out[c] += factor * pole[c];
    }
  }
}

// `out` needs room for 3 doubles at order 0 and for 9 at any higher order.
void TensorSpline::Eval(double u, double v, int order, double* out) const {
  if (order == 0) {
    double basisU[kMaxBasis], basisV[kMaxBasis];
    const int arcU = BasisAt(kU, u, basisU);
    const int arcV = BasisAt(kV, v, basisV);
    return EvalPoint(arcU, basisU, arcV, basisV, out);
  }
  const int degreeU = knots[kU].GetDegree();
  const int degreeV = knots[kV].GetDegree();
  const int arcU = ArcOf(knots[kU], u);
  const int arcV = ArcOf(knots[kV], v);
  QelBasisScratch<2> basisU((order + 1) * (degreeU + 1));
  QelBasisScratch<2> basisV((order + 1) * (degreeV + 1));
  knots[kU].EvalBasis(arcU, u - knots[kU].GetKnots()[arcU - 1], order, basisU.Data());
  knots[kV].EvalBasis(arcV, v - knots[kV].GetKnots()[arcV - 1], order, basisV.Data());
  const int firstU = knots[kU].GetFirstControlPointOfArc(arcU) - 1;
  const int firstV = knots[kV].GetFirstControlPointOfArc(arcV) - 1;

  // Rows of the result: the point, then d/du and d/dv.
  const int rows = order == 0 ? 1 : 3;
  std::fill_n(out, 3 * rows, 0.0);
  for (int a = 0; a <= degreeU; ++a) {
    for (int b = 0; b <= degreeV; ++b) {
      const double* pole = Pole(firstU + a, firstV + b);
      // A basis buffer holds a row of degree + 1 values for each order of derivative: at degree 3,
      // basisU[4 + a] is the first derivative of function a.
      const double factors[3] = {
          basisU[a] * basisV[b],
          order ? basisU[degreeU + 1 + a] * basisV[b] : 0.0,
          order ? basisU[a] * basisV[degreeV + 1 + b] : 0.0,
      };
      for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 3; ++c) out[3 * r + c] += factors[r] * pole[c];
      }
    }
  }
}

// The axes are kept by address and must outlive this object. The grid has to be sampled on these
// same axes, since its values are looked up by their cells and samples.
TensorFit::TensorFit(const SurfaceSource& source, const SampleAxis& u, const SampleAxis& v,
                     const SampleGrid& grid)
    : _Source(source), _Axes{&u, &v}, _Grid(grid) {}

// Takes the odd samples of each cell: with 9 samples in a cell these are 1, 3, 5 and 7. The order
// of the list fixes the order of rows and columns in both stages.
std::vector<TensorFit::FitSample> TensorFit::FitSamples(const SampleAxis& axis) {
  std::vector<FitSample> samples;
  for (int cell = 0; cell < axis.CellCount(); ++cell) {
    for (int sample = 1; sample < axis.SamplesPerCell(); sample += 2) {
      if (!axis.IsValid(cell, sample)) {
        // The mark is only ever set here, so Fit clears it before each call.
        _Banned[&axis == _Axes[kU] ? kU : kV] = true;
        continue;
      }
      // Spans count from 0, arcs from 1.
      const int arc = axis.GetCell(cell).span + 1;
      samples.push_back(
          {cell, sample, arc, axis.Parameter(cell, sample), axis.FitWeight(cell, sample)});
    }
  }
  return samples;
}

// Lets FitBorder work in terms of across and along for both directions. For a border of constant
// v, order 1 across and 0 along becomes order 0 in u and 1 in v.
void TensorFit::EvalPartial(int direction, double across, double along, int orderAcross,
                            int orderAlong, double* out) const {
  if (direction == kU) return _Source.EvalPartial(across, along, orderAcross, orderAlong, out);
  _Source.EvalPartial(along, across, orderAlong, orderAcross, out);
}

// Defined where LeastSquaresSpline is a complete type, which deleting the system held by
// `_SystemU` requires.
TensorFit::~TensorFit() = default;

TensorSpline TensorFit::Fit(const QelKnotVector& knotsU, const QelKnotVector& knotsV,
                            const HeldOrders& orders) {
  _Knots[kU] = knotsU;
  _Knots[kV] = knotsV;
  for (int d = kU; d <= kV; ++d) {
    _Banned[d] = false;
    _Samples[d] = FitSamples(*_Axes[d]);
  }
  // Maps a cell and sample of the v axis to its place q among the fit samples, which is also its
  // column 3 q in the u stage. Samples that take no part in the fit, the even ones and the banned
  // ones, keep -1.
  _RankV.assign(static_cast<std::size_t>(_Axes[kV]->CellCount()) * _Axes[kV]->SamplesPerCell(), -1);
  for (int q = 0; q < static_cast<int>(_Samples[kV].size()); ++q) {
    const FitSample& sample = _Samples[kV][q];
    _RankV[sample.cell * _Axes[kV]->SamplesPerCell() + sample.sample] = q;
  }

  // The borders of constant u are curves along v and serve the u stage; those of constant v are
  // curves along u and serve the v stage.
  const QelSpline bordersU[2] = {FitBorder(kU, false, orders.low[kU], orders),
                                 FitBorder(kU, true, orders.high[kU], orders)};
  const QelSpline bordersV[2] = {FitBorder(kV, false, orders.low[kV], orders),
                                 FitBorder(kV, true, orders.high[kV], orders)};
  StageAlongU(orders, bordersU[0], bordersU[1]);
  return StageAlongV(orders, bordersV[0], bordersV[1]);
}

// The border where parameter `direction` is at an end, and the derivatives across it, as one curve
// fit along the other parameter: 3 values for each order across.
QelSpline TensorFit::FitBorder(int direction, bool atHigh, int orderAcross,
                               const HeldOrders& orders) const {
  // A free border has no curve. The stages must not evaluate this empty spline, and their loops
  // over the orders skip it.
  if (orderAcross < 0) return {};
  const int along = 1 - direction;
  const QelMathInterval& range = _Source.Range(direction);
  const double across = atHigh ? range.GetEnd() : range.GetStart();
  // At order 1 across, a row has 6 values: the point in 0 to 2 and the first derivative across in
  // 3 to 5.
  const int width = 3 * (orderAcross + 1);
  const std::vector<FitSample>& samples = _Samples[along];

  LeastSquaresSpline system(_Knots[along], static_cast<int>(samples.size()));
  std::vector<double> values(samples.size() * width);
  for (std::size_t q = 0; q < samples.size(); ++q) {
    system.AddSample(samples[q].arc, samples[q].t, samples[q].weight);
    for (int a = 0; a <= orderAcross; ++a) {
      EvalPartial(direction, across, samples[q].t, a, 0, &values[q * width + 3 * a]);
    }
  }
  // Dropped samples can leave arcs with too little data to settle their poles, so the bending term
  // joins only when some were dropped along this direction.
  if (_Banned[along]) system.AddBending();

  const QelMathInterval& alongRange = _Source.Range(along);
  std::vector<double> start = EndRows(orders.low[along], width);
  std::vector<double> end = EndRows(orders.high[along], width);
  // The ends of the border curve are held at the corner's own mixed derivatives, order a across
  // and b along. At width 6, a = b = 1 lands at offset 9. SurfaceSource raises for an order above
  // 2.
  for (int b = 0; b <= orders.low[along]; ++b) {
    for (int a = 0; a <= orderAcross; ++a) {
      EvalPartial(direction, across, alongRange.GetStart(), a, b, &start[b * width + 3 * a]);
    }
  }
  for (int b = 0; b <= orders.high[along]; ++b) {
    for (int a = 0; a <= orderAcross; ++a) {
      EvalPartial(direction, across, alongRange.GetEnd(), a, b, &end[b * width + 3 * a]);
    }
  }
  return system.Solve(values.data(), width, start, end);
}

// Each line of Gauss samples of constant v is fitted along u, its ends held by the border curves
// of constant u at that v.
void TensorFit::StageAlongU(const HeldOrders& orders, const QelSpline& low, const QelSpline& high) {
  const std::vector<FitSample>& samplesU = _Samples[kU];
  const std::vector<FitSample>& samplesV = _Samples[kV];
  const int width = 3 * static_cast<int>(samplesV.size());

  // Kept as a member with its values, because SolveAlongUOwnEnds solves the same system with other
  // end rows.
  _SystemU = std::make_unique<LeastSquaresSpline>(_Knots[kU], static_cast<int>(samplesU.size()));
  LeastSquaresSpline& system = *_SystemU;
  std::vector<double>& values = _ValuesU;
  values.assign(samplesU.size() * width, 0);
  for (std::size_t r = 0; r < samplesU.size(); ++r) {
    const FitSample& u = samplesU[r];
    system.AddSample(u.arc, u.t, u.weight);
    for (std::size_t q = 0; q < samplesV.size(); ++q) {
      // All the lines of constant v are solved at once, as columns of one right-hand side, and the
      // input is not evaluated again for them.
      const double* value = _Grid.Value(u.cell, samplesV[q].cell, u.sample, samplesV[q].sample);
      std::copy_n(value, 3, &values[r * width + 3 * q]);
    }
  }
  if (_Banned[kU]) system.AddBending();

  const auto heldRows = [&](const QelSpline& border, int order) {
    std::vector<double> rows = EndRows(order, width);
    std::vector<double> jet(3 * static_cast<std::size_t>(std::max(order + 1, 0)));
    // The test of the order keeps a free end from evaluating its empty border. Otherwise the
    // border yields 3 values for each order, as wide as `jet`.
    for (std::size_t q = 0; order >= 0 && q < samplesV.size(); ++q) {
      EvalAt(border, samplesV[q].t, jet.data());
      for (int a = 0; a <= order; ++a) std::copy_n(&jet[3 * a], 3, &rows[a * width + 3 * q]);
    }
    return rows;
  };
  const std::vector<double> start = heldRows(low, orders.low[kU]);
  const std::vector<double> end = heldRows(high, orders.high[kU]);
  _AlongU = system.Solve(values.data(), width, start, end);
  _OrdersU = orders;
}

// The same lines held at the input's own border values, on the same factorisation: what a held
// border curve misses is the doing of the v knots it is fitted on, not of the u knots.
void TensorFit::SolveAlongUOwnEnds() {
  if (!_SystemU) return;  // solved already since the last fit
  const std::vector<FitSample>& samplesV = _Samples[kV];
  const int width = 3 * static_cast<int>(samplesV.size());
  const auto ownRows = [&](double u, int order) {
    std::vector<double> rows = EndRows(order, width);
    for (int a = 0; a <= order; ++a) {
      for (std::size_t q = 0; q < samplesV.size(); ++q) {
        _Source.EvalPartial(u, samplesV[q].t, a, 0, &rows[a * width + 3 * q]);
      }
    }
    return rows;
  };
  const QelMathInterval& range = _Source.Range(kU);
  // With both ends free no end row differs, so the first solution already is the answer.
  _AlongUOwnEnds =
      _OrdersU.low[kU] < 0 && _OrdersU.high[kU] < 0
          ? _AlongU
          : _SystemU->Solve(_ValuesU.data(), width, ownRows(range.GetStart(), _OrdersU.low[kU]),
                            ownRows(range.GetEnd(), _OrdersU.high[kU]));
  // Dropping the system also marks the work as done, so a second call returns at once until Fit
  // builds a new one.
  _SystemU.reset();
  _ValuesU = {};
}

// Each row of the poles found along u is fitted along v, its ends held by the poles of the border
// curves of constant v.
TensorSpline TensorFit::StageAlongV(const HeldOrders& orders, const QelSpline& low,
                                    const QelSpline& high) const {
  const std::vector<FitSample>& samplesV = _Samples[kV];
  const int polesU = _Knots[kU].GetNumberOfControlPoints();
  const int width = 3 * polesU;

  LeastSquaresSpline system(_Knots[kV], static_cast<int>(samplesV.size()));
  std::vector<double> values(samplesV.size() * width);
  for (std::size_t q = 0; q < samplesV.size(); ++q) {
    system.AddSample(samplesV[q].arc, samplesV[q].t, samplesV[q].weight);
    // Pole k of the u stage holds a point for each v sample; here those become the rows, and the u
    // poles the columns.
    for (int k = 0; k < polesU; ++k) {
      std::copy_n(_AlongU.Pole(k) + 3 * q, 3, &values[q * width + 3 * k]);
    }
  }
  if (_Banned[kV]) system.AddBending();

  // The curves of constant v were fitted on the same u knots, so their pole k belongs to column k
  // without any evaluation.
  const auto heldRows = [&](const QelSpline& border, int order) {
    std::vector<double> rows = EndRows(order, width);
    for (int b = 0; b <= order; ++b) {
      for (int k = 0; k < polesU; ++k)
        std::copy_n(border.Pole(k) + 3 * b, 3, &rows[b * width + 3 * k]);
    }
    return rows;
  };
  const QelSpline rows = system.Solve(values.data(), width, heldRows(low, orders.low[kV]),
                                      heldRows(high, orders.high[kV]));

  TensorSpline result{{_Knots[kU], _Knots[kV]}, {}};
  const int polesV = _Knots[kV].GetNumberOfControlPoints();
  result.poles.resize(static_cast<std::size_t>(polesU) * polesV * 3);
  for (int i = 0; i < polesU; ++i) {
    for (int j = 0; j < polesV; ++j) {
      // The solution is indexed by v pole first, the result by u pole first with v running
      // fastest: with 5 poles in v, pole (2, 3) starts at (2 * 5 + 3) * 3 = 39.
      std::copy_n(rows.Pole(j) + 3 * i, 3,
                  &result.poles[(static_cast<std::size_t>(i) * polesV + j) * 3]);
    }
  }
  return result;
}

// Gives 3 values for each v fit sample, in the order of `_Samples[kV]`. SolveAlongUOwnEnds must
// run after each Fit, or this still reads the solution of an earlier one.
void TensorFit::EvalAlongU(double u, std::vector<double>& row) const {
  row.resize(_AlongUOwnEnds.width);
  EvalAt(_AlongUOwnEnds, u, row.data());
}

}  // namespace galvorn::analysis
