#include "homogeneous_bands.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/homogenization.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

/// The detail says which side's comb, and the value and bound it broke.
[[noreturn]] void RefuseComb(const std::string& detail) {
  QelRaiseInvalidValue(QelInputErrorClass::kOperator, "Comb", detail);
}

/// A pole in homogeneous coordinates relative to a point O: (w (P - O), w).
struct Homogeneous {
  QelMathVector v;
  double w = 0;
  Homogeneous operator+(const Homogeneous& o) const { return {v + o.v, w + o.w}; }
  Homogeneous operator-(const Homogeneous& o) const { return {v - o.v, w - o.w}; }
  Homogeneous operator*(double f) const { return {v * f, w * f}; }
};

/// The spans at one end of a knot vector, read from that end inwards: the end span, and the two
/// end spans when the next knot is simple, as the end second derivative divides by them.
struct EndSpans {
  double degree = 0, first = 0, second = 0;
};

EndSpans SpansAt(const QelKnotVector& knots, bool atEnd) {
  const int n = knots.GetNumberOfKnots();
  EndSpans spans;
  spans.degree = knots.GetDegree();
  if (!atEnd) {
    spans.first = knots.GetKnotValue(2) - knots.GetKnotValue(1);
    spans.second = n >= 3 && knots.GetKnotMultiplicity(2) == 1
                       ? knots.GetKnotValue(3) - knots.GetKnotValue(1)
                       : spans.first;
  } else {
    spans.first = knots.GetKnotValue(n) - knots.GetKnotValue(n - 1);
    spans.second = n >= 3 && knots.GetKnotMultiplicity(n - 1) == 1
                       ? knots.GetKnotValue(n) - knots.GetKnotValue(n - 2)
                       : spans.first;
  }
  return spans;
}

bool AlongU(int side) { return side == 0 || side == 2; }

/// The two neighbours of a side: at the start of its direction and at the end.
int NeighbourAtStart(int side) { return AlongU(side) ? 1 : 0; }
int NeighbourAtEnd(int side) { return AlongU(side) ? 3 : 2; }

/// One side's band: the comb's spans across, the bipar's, the scales and the written poles,
/// (i along, k across, both from 1) at (i - 1) * (continuity + 1) + k - 1.
struct Band {
  int continuity = 0;
  EndSpans comb, bipar;
  double sigma = 1, mu = 0;
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
};

/// The homogeneous cross derivatives of a comb at one position along its side, relative to its
/// border pole there.
struct CrossDerivatives {
  QelMathPoint border;
  Homogeneous k0, d1, d2;
};

/// What the bands wrote at one pole, and how many of them.
struct Written {
  int count = 0;
  QelMathPoint pole;
  double weight = 0;
};

class BandBuilder {
 public:
  BandBuilder(const QelFrFNurbsBipar& bipar, QelFrFNurbsMultiForm* const rows[4],
              const QelKnotVector* const across[4], const int continuities[4],
              const int leastDegrees[2], const QelTolerance& tolerance)
      : _Result(std::make_unique<QelFrFNurbsBipar>(bipar)),
        _Tolerance(tolerance),
        _LeastDegreeU(leastDegrees[0]),
        _LeastDegreeV(leastDegrees[1]) {
    for (int side = 0; side < 4; ++side) {
      _Rows[side] = rows[side];
      _Across[side] = across[side];
      _Bands[side].continuity = std::clamp(continuities[side], 0, 2);
      if (!rows[side] || !across[side]) QelVyrRaiseNull();
      if (rows[side]->GetNumberOfForms() < _Bands[side].continuity + 1) {
        RefuseComb(QelDescribeValue("side %d has %d rows, where continuity %d needs %d", side,
                                    rows[side]->GetNumberOfForms(), _Bands[side].continuity,
                                    _Bands[side].continuity + 1));
      }
    }
  }

  std::unique_ptr<QelFrFNurbsBipar> Build() {
    RaiseForBands();
    RefineAlong();
    for (int side = 0; side < 4; ++side) {
      ReadSpans(side);
      SetScales(side);
      WriteRows(side);
    }
    MergeBands();
    return std::move(_Result);
  }

 private:
  int Along(int side) const {
    return AlongU(side) ? _Result->GetNumberOfCPsU() : _Result->GetNumberOfCPsV();
  }
  void ToBipar(int side, int i, int k, int& iU, int& iV) const;
  /// Scalar product of homogeneous vectors, the weight counted in model units.
  double Dot(const Homogeneous& a, const Homogeneous& b) const {
    const double scale = _Tolerance.GetScale();
    return a.v.Dot(b.v) + scale * scale * a.w * b.w;
  }
  /// The comb's pole of form f (from 1) at position i along, relative to `origin`.
  Homogeneous RowPole(int side, int i, int f, const QelMathPoint& origin) const {
    const double w = _Rows[side]->GetOneWeight(i, f);
    return {(_Rows[side]->GetOneControlPoint(i, f) - origin) * w, w};
  }
  CrossDerivatives CrossAt(int side, int i) const;
  /// The neighbour's border pole that the pole (i, k) of `side` lies on, relative to `origin`.
  Homogeneous NeighbourPole(int side, int neighbour, int i, int k,
                            const QelMathPoint& origin) const;
  /// The rows written at one position, relative to its border pole.
  void RowsAt(const Band& band, const CrossDerivatives& d, Homogeneous rows[3]) const;

  void RaiseForBands();
  void RefineAlong();
  void ReadSpans(int side);
  void SetScales(int side);
  void WriteRows(int side);
  void MergeBands();

  std::unique_ptr<QelFrFNurbsBipar> _Result;
  const QelTolerance& _Tolerance;
  int _LeastDegreeU, _LeastDegreeV;
  QelFrFNurbsMultiForm* _Rows[4] = {};
  const QelKnotVector* _Across[4] = {};
  Band _Bands[4];
};

void BandBuilder::ToBipar(int side, int i, int k, int& iU, int& iV) const {
  SidePoleInBipar(side, i, k, _Result->GetNumberOfCPsU(), _Result->GetNumberOfCPsV(), iU, iV);
}

/// The degrees are raised, exactly, to those asked, then until opposite bands do not overlap and
/// G2 has a degree of 2 across.
void BandBuilder::RaiseForBands() {
  const auto enough = [this](int low, int high, int count, int degree) {
    const int a = _Bands[low].continuity, b = _Bands[high].continuity;
    return count >= a + b + 2 && degree >= std::max(a, b);
  };
  if (_Result->GetDegreeV() < _LeastDegreeV) {
    _Result->IncreaseDegreeV(_LeastDegreeV - _Result->GetDegreeV());
  }
  if (_Result->GetDegreeU() < _LeastDegreeU) {
    _Result->IncreaseDegreeU(_LeastDegreeU - _Result->GetDegreeU());
  }
  for (int raise = 0; raise < 6 && !enough(0, 2, _Result->GetNumberOfCPsV(), _Result->GetDegreeV());
       ++raise) {
    _Result->IncreaseDegreeV(1);
  }
  for (int raise = 0; raise < 6 && !enough(1, 3, _Result->GetNumberOfCPsU(), _Result->GetDegreeU());
       ++raise) {
    _Result->IncreaseDegreeU(1);
  }
  if (!enough(0, 2, _Result->GetNumberOfCPsV(), _Result->GetDegreeV()) ||
      !enough(1, 3, _Result->GetNumberOfCPsU(), _Result->GetDegreeU())) {
    RefuseComb(
        QelDescribeValue("the continuities %d, %d, %d and %d of the sides need poles and "
                         "degrees the bipar cannot reach: %d by %d poles of degrees %d and "
                         "%d",
                         _Bands[0].continuity, _Bands[1].continuity, _Bands[2].continuity,
                         _Bands[3].continuity, _Result->GetNumberOfCPsU(),
                         _Result->GetNumberOfCPsV(), _Result->GetDegreeU(), _Result->GetDegreeV()));
  }
}

/// The combs' rows and the bipar take one knot vector along each direction, on the bipar's range.
void BandBuilder::RefineAlong() {
  QelFrFNurbsBipar* const bipars[] = {_Result.get()};
  for (const int direction : {1, 2}) {
    QelFrFNurbsMultiForm* const pair[] = {_Rows[direction == 1 ? 0 : 1],
                                          _Rows[direction == 1 ? 2 : 3]};
    QelFrFHomogenization(pair, 2, bipars, 1, &direction, 0);
  }
  for (int side = 0; side < 4; ++side) {
    if (_Rows[side]->GetNumberOfCPsByForm() != Along(side)) QelVyrRaiseNull();
  }
}

void BandBuilder::ReadSpans(int side) {
  Band& band = _Bands[side];
  band.comb = SpansAt(*_Across[side], false);
  const QelKnotVector& knots =
      *(AlongU(side) ? _Result->GetKnotVectorV() : _Result->GetKnotVectorU());
  band.bipar = SpansAt(knots, side >= 2);
  if (!(band.comb.first > 0) || !(band.bipar.first > 0)) QelVyrRaiseNull();
}

CrossDerivatives BandBuilder::CrossAt(int side, int i) const {
  const EndSpans& c = _Bands[side].comb;
  CrossDerivatives d;
  d.border = _Rows[side]->GetOneControlPoint(i, 1);
  d.k0 = RowPole(side, i, 1, d.border);
  if (_Rows[side]->GetNumberOfForms() < 2) return d;
  const Homogeneous k1 = RowPole(side, i, 2, d.border);
  d.d1 = (k1 - d.k0) * (c.degree / c.first);
  if (_Rows[side]->GetNumberOfForms() < 3 || c.degree < 2) return d;
  const Homogeneous k2 = RowPole(side, i, 3, d.border);
  d.d2 = ((k2 - k1) * (1 / c.second) - (k1 - d.k0) * (1 / c.first)) *
         (c.degree * (c.degree - 1) / c.first);
  return d;
}

Homogeneous BandBuilder::NeighbourPole(int side, int neighbour, int i, int k,
                                       const QelMathPoint& origin) const {
  int iU = 0, iV = 0;
  ToBipar(side, i, k, iU, iV);
  return RowPole(neighbour, AlongU(neighbour) ? iU : iV, 1, origin);
}

/// R0 = K0, R1 = R0 + sigma d1 h1 / p and, from the end second derivative
/// p (p - 1) / h1 ((R2 - R1) / h2 - (R1 - R0) / h1) = sigma^2 d2 + mu d1, the third row.
void BandBuilder::RowsAt(const Band& band, const CrossDerivatives& d, Homogeneous rows[3]) const {
  const EndSpans& b = band.bipar;
  rows[0] = d.k0;
  rows[1] = d.k0 + d.d1 * (band.sigma * b.first / b.degree);
  if (band.continuity < 2) return;
  const Homogeneous second = d.d2 * (band.sigma * band.sigma) + d.d1 * band.mu;
  rows[2] = rows[1] + (second * (b.first / (b.degree * (b.degree - 1))) +
                       (rows[1] - rows[0]) * (1 / b.first)) *
                          b.second;
}

/// sigma puts the second row onto the neighbours' borders at both corners, and mu the third; each
/// is the mean of what the two corners ask, the corners checked when the bands are merged.
void BandBuilder::SetScales(int side) {
  Band& band = _Bands[side];
  if (band.continuity < 1) return;
  const int last = Along(side);
  const int neighbours[2] = {NeighbourAtStart(side), NeighbourAtEnd(side)};
  const int positions[2] = {1, last};
  CrossDerivatives d[2];
  double sigma[2] = {}, mu[2] = {};
  const EndSpans& b = band.bipar;
  for (int corner = 0; corner < 2; ++corner) {
    d[corner] = CrossAt(side, positions[corner]);
    const double length = Dot(d[corner].d1, d[corner].d1);
    if (!(length > 0) || !(std::sqrt(length) * b.first > _Tolerance.GetZeroLength())) {
      RefuseComb(
          QelDescribeValue("side %d's first row across at corner %d is %g long, not above "
                           "%g",
                           side, corner, std::sqrt(length) * b.first, _Tolerance.GetZeroLength()));
    }
    const Homogeneous t2 =
        NeighbourPole(side, neighbours[corner], positions[corner], 2, d[corner].border);
    sigma[corner] = Dot(t2 - d[corner].k0, d[corner].d1) / length * (b.degree / b.first);
    if (!(sigma[corner] > 0)) {
      RefuseComb(
          QelDescribeValue("side %d's second row across at corner %d turns back: %g, not "
                           "above 0",
                           side, corner, sigma[corner]));
    }
  }
  band.sigma = 0.5 * (sigma[0] + sigma[1]);
  if (band.continuity < 2) return;
  for (int corner = 0; corner < 2; ++corner) {
    Homogeneous rows[3];
    RowsAt(band, d[corner], rows);
    const Homogeneous t3 =
        NeighbourPole(side, neighbours[corner], positions[corner], 3, d[corner].border);
    const Homogeneous wanted =
        ((t3 - rows[1]) * (1 / b.second) - (rows[1] - rows[0]) * (1 / b.first)) *
            (b.degree * (b.degree - 1) / b.first) -
        d[corner].d2 * (band.sigma * band.sigma);
    mu[corner] = Dot(wanted, d[corner].d1) / Dot(d[corner].d1, d[corner].d1);
  }
  band.mu = 0.5 * (mu[0] + mu[1]);
}

void BandBuilder::WriteRows(int side) {
  Band& band = _Bands[side];
  const int rows = band.continuity + 1, along = Along(side);
  band.poles.resize(static_cast<std::size_t>(along) * rows);
  band.weights.resize(band.poles.size());
  for (int i = 1; i <= along; ++i) {
    Homogeneous written[3];
    const CrossDerivatives d = CrossAt(side, i);
    RowsAt(band, d, written);
    for (int k = 0; k < rows; ++k) {
      if (!(written[k].w > 0)) {
        RefuseComb(QelDescribeValue("row %d of side %d has weight %g at pole %d, not above 0",
                                    k + 1, side, written[k].w, i));
      }
      const std::size_t at = static_cast<std::size_t>(i - 1) * rows + k;
      band.poles[at] = d.border + written[k].v * (1 / written[k].w);
      band.weights[at] = written[k].w;
    }
  }
}

/// Writes every band; a pole that two bands write must agree within the resolution, and its
/// weight within the resolution ratio, else the corner is refused. Agreeing writes are averaged.
void BandBuilder::MergeBands() {
  const int nU = _Result->GetNumberOfCPsU(), nV = _Result->GetNumberOfCPsV();
  std::vector<Written> grid(static_cast<std::size_t>(nU) * nV);
  for (int side = 0; side < 4; ++side) {
    const Band& band = _Bands[side];
    const int rows = band.continuity + 1;
    for (int i = 1; i <= Along(side); ++i) {
      for (int k = 1; k <= rows; ++k) {
        const std::size_t at = static_cast<std::size_t>(i - 1) * rows + k - 1;
        int iU = 0, iV = 0;
        ToBipar(side, i, k, iU, iV);
        Written& cell = grid[static_cast<std::size_t>(iU - 1) * nV + iV - 1];
        const QelMathPoint& pole = band.poles[at];
        const double weight = band.weights[at];
        if (cell.count > 0) {
          if (!(cell.pole.DistanceTo(pole) <= _Tolerance.GetResolution()) ||
              !(std::abs(cell.weight - weight) <=
                _Tolerance.GetUnitResolution() * std::max(cell.weight, weight))) {
            RefuseComb(
                QelDescribeValue("two sides write pole (%d, %d) %g apart with weights %g "
                                 "and %g, beyond the resolution %g",
                                 iU, iV, cell.pole.DistanceTo(pole), cell.weight, weight,
                                 _Tolerance.GetResolution()));
          }
          cell.pole = cell.pole + (pole - cell.pole) * 0.5;
          cell.weight = 0.5 * (cell.weight + weight);
        } else {
          cell.pole = pole;
          cell.weight = weight;
        }
        ++cell.count;
      }
    }
  }
  for (int iU = 1; iU <= nU; ++iU) {
    for (int iV = 1; iV <= nV; ++iV) {
      const Written& cell = grid[static_cast<std::size_t>(iU - 1) * nV + iV - 1];
      if (cell.count == 0) continue;
      _Result->SetOneControlPoint(iU, iV, cell.pole);
      _Result->SetOneWeight(iU, iV, cell.weight);
    }
  }
}

}  // namespace

void SidePoleInBipar(int side, int i, int k, int nU, int nV, int& iU, int& iV) {
  switch (side) {
    case 0:
      iU = i, iV = k;
      break;
    case 1:
      iU = k, iV = i;
      break;
    case 2:
      iU = i, iV = nV - k + 1;
      break;
    default:
      iU = nU - k + 1, iV = i;
      break;
  }
}

std::unique_ptr<QelFrFNurbsBipar> HomogeneousCoonsBands(const QelFrFNurbsBipar& bipar,
                                                        QelFrFNurbsMultiForm* const rows[4],
                                                        const QelKnotVector* const across[4],
                                                        const int continuities[4],
                                                        const int leastDegrees[2],
                                                        const QelTolerance& tolerance) {
  return BandBuilder(bipar, rows, across, continuities, leastDegrees, tolerance).Build();
}

}  // namespace galvorn
