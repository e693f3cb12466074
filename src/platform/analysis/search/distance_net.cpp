#include "platform/analysis/search/distance_net.h"

namespace galvorn::analysis {
namespace {

constexpr int kMaxPoles = (kMaxPatchDegree + 1) * (kMaxPatchDegree + 1);

/// Turns the coefficients of a product of two functions on a patch, on the basis without
/// binomials, into the Bernstein coefficients of `factor` times the product.
void ScaleToBernstein(const BezierPatch& patch, double factor, double* net) {
  const int rowLength = 2 * patch.degreeV + 1;
  const double* inversesU = InverseBinomials(2 * patch.degreeU);
  const double* inversesV = InverseBinomials(2 * patch.degreeV);
  for (int i = 0; i <= 2 * patch.degreeU; ++i) {
    for (int j = 0; j < rowLength; ++j)
      net[i * rowLength + j] *= factor * inversesU[i] * inversesV[j];
  }
}

/// Writes the Bernstein coefficients of |F|^2, where F has `Width` components and the coefficient
/// that load(pole, components) gives for each pole of the patch.
template <int Width, class Load>
void Square(const BezierPatch& patch, const Load& load, double* net) {
  const int rowLength = 2 * patch.degreeV + 1;
  const double* binomialsU = Binomials(patch.degreeU);
  const double* binomialsV = Binomials(patch.degreeV);
  double scaled[kMaxPoles][Width];
  int places[kMaxPoles];
  int count = 0;
  for (int i = 0; i <= patch.degreeU; ++i) {
    for (int j = 0; j <= patch.degreeV; ++j, ++count) {
      load(patch.Pole(i, j), binomialsU[i] * binomialsV[j], scaled[count]);
      places[count] = i * rowLength + j;
    }
  }

  // On the basis without binomials a product is a convolution. Half of it is summed, then doubled.
  const auto dot = [](const double* a, const double* b) {
    if constexpr (Width == 3) return QelMathVector(a).Dot(QelMathVector(b));
    return a[0] * b[0];
  };
  std::fill_n(net, (2 * patch.degreeU + 1) * rowLength, 0.0);
  for (int a = 0; a < count; ++a) {
    double own[Width];
    std::copy_n(scaled[a], Width, own);
    double* shifted = net + places[a];
    shifted[places[a]] += 0.5 * dot(own, own);
    for (int b = a + 1; b < count; ++b) shifted[places[b]] += dot(own, scaled[b]);
  }
  ScaleToBernstein(patch, 2, net);
}

/// Writes the Bernstein coefficients of F G, for the coefficients that first(pole) and
/// second(pole) give for each pole of the patch.
template <class First, class Second>
void Multiply(const BezierPatch& patch, const First& first, const Second& second, double* net) {
  const int rowLength = 2 * patch.degreeV + 1;
  const double* binomialsU = Binomials(patch.degreeU);
  const double* binomialsV = Binomials(patch.degreeV);
  double firsts[kMaxPoles];
  double seconds[kMaxPoles];
  int places[kMaxPoles];
  int count = 0;
  for (int i = 0; i <= patch.degreeU; ++i) {
    for (int j = 0; j <= patch.degreeV; ++j, ++count) {
      const double factor = binomialsU[i] * binomialsV[j];
      firsts[count] = first(patch.Pole(i, j)) * factor;
      seconds[count] = second(patch.Pole(i, j)) * factor;
      places[count] = i * rowLength + j;
    }
  }
  std::fill_n(net, (2 * patch.degreeU + 1) * rowLength, 0.0);
  for (int a = 0; a < count; ++a) {
    for (int b = 0; b < count; ++b) net[places[a] + places[b]] += firsts[a] * seconds[b];
  }
  ScaleToBernstein(patch, 1, net);
}

/// The least and the greatest of some values.
struct Extent {
  double low = kUnbounded;
  double high = -kUnbounded;

  void Add(double value) {
    low = std::min(low, value);
    high = std::max(high, value);
  }
  bool KeepsSign() const { return low > 0 || high < 0; }
  double Size() const { return std::max(-low, high); }
};

/// The first and second differences of a net in one direction.
struct Differences {
  Differences(const double* net, int degree, int stride, int lineCount, int lineStride) {
    for (int line = 0; line < lineCount; ++line) {
      const double* c = net + line * lineStride;
      double before = c[stride] - c[0];
      first.Add(before);
      for (int k = 1; k < degree; ++k) {
        const double step = c[(k + 1) * stride] - c[k * stride];
        first.Add(step);
        second.Add(step - before);
        before = step;
      }
    }
  }

  Extent first;
  Extent second;
};

double GreatestTwist(const double* net, int degreeU, int degreeV) {
  double twist = 0;
  for (int i = 0; i < degreeU; ++i) {
    const double* row = net + i * (degreeV + 1);
    const double* next = row + degreeV + 1;
    for (int j = 0; j < degreeV; ++j) {
      twist = std::max(twist, std::abs(next[j + 1] - next[j] - row[j + 1] + row[j]));
    }
  }
  return twist;
}

/// De Casteljau's algorithm on every line of a net. Each level of its triangle is worked in place
/// in the high half, and the first of the level is the next coefficient of the low half. Along u,
/// a level averages whole rows, element by element.
void SplitNet(const double* net, int degreeU, int degreeV, bool alongU, double* low, double* high) {
  const int rowLength = degreeV + 1;
  std::copy_n(net, (degreeU + 1) * rowLength, high);
  if (alongU) {
    std::copy_n(high, rowLength, low);
    for (int count = degreeU; count > 0; --count) {
      for (int k = 0; k < count; ++k) {
        double* row = high + k * rowLength;
        const double* next = row + rowLength;
        for (int j = 0; j < rowLength; ++j) row[j] = 0.5 * (row[j] + next[j]);
      }
      std::copy_n(high, rowLength, low + (degreeU - count + 1) * rowLength);
    }
    return;
  }
  for (int i = 0; i <= degreeU; ++i) {
    double* c = high + i * rowLength;
    double* first = low + i * rowLength;
    first[0] = c[0];
    for (int count = degreeV; count > 0; --count) {
      for (int k = 0; k < count; ++k) c[k] = 0.5 * (c[k] + c[k + 1]);
      first[degreeV - count + 1] = c[0];
    }
  }
}

}  // namespace

DistanceNet::DistanceNet(const BezierPatch& patch, const QelMathPoint& point)
    : _DegreeU(2 * patch.degreeU), _DegreeV(2 * patch.degreeV), _Rational(patch.rational) {
  const auto offset = [&](const double* pole, double factor, double* out) {
    (WeightedOffset(pole, point) * factor).GetCoord(out);
  };
  const auto weight = [](const double* pole, double factor, double* out) {
    *out = pole[3] * factor;
  };
  Square<3>(patch, offset, _Numerator);
  if (_Rational) Square<1>(patch, weight, _Denominator);
}

std::array<DistanceNet, 2> DistanceNet::Halves(const DistanceNet& whole, bool alongU) {
  std::array<DistanceNet, 2> halves = {
      DistanceNet(whole._DegreeU, whole._DegreeV, whole._Rational),
      DistanceNet(whole._DegreeU, whole._DegreeV, whole._Rational)};
  auto& [low, high] = halves;
  SplitNet(whole._Numerator, whole._DegreeU, whole._DegreeV, alongU, low._Numerator,
           high._Numerator);
  if (whole._Rational) {
    SplitNet(whole._Denominator, whole._DegreeU, whole._DegreeV, alongU, low._Denominator,
             high._Denominator);
  }
  return halves;
}

DistanceNet::Lowest DistanceNet::FindLowest(double error) const {
  const auto quotient = [this](int k) {
    return _Rational ? _Numerator[k] / _Denominator[k] : _Numerator[k];
  };
  Extent extent;
  for (int k = 0; k < Size(); ++k) extent.Add(quotient(k));
  const double rounding = TieLength(extent.Size());

  // Among equal coefficients the first is taken, so that a tie goes to the lowest parameter.
  const double ceiling = extent.low + rounding + 8 * error * std::sqrt(std::abs(extent.low));
  int place = 0;
  while (place + 1 < Size() && quotient(place) > ceiling) ++place;
  const int row = place / (_DegreeV + 1);
  const int column = place % (_DegreeV + 1);
  const UV ratios = {static_cast<double>(row) / _DegreeU, static_cast<double>(column) / _DegreeV};
  return {extent.low, rounding, ratios};
}

DistanceNet::Shape DistanceNet::Analyse(double distance) const {
  // The patch is nearer than the distance where numerator - distance^2 denominator is negative.
  double levelled[kMaxSize];
  for (int k = 0; _Rational && k < Size(); ++k) {
    levelled[k] = _Numerator[k] - distance * distance * _Denominator[k];
  }
  const double* net = _Rational ? levelled : _Numerator;
  const Differences u(net, _DegreeU, _DegreeV + 1, _DegreeV + 1, 1);
  const Differences v(net, _DegreeV, 1, _DegreeU + 1, _DegreeV + 1);
  const bool isSimpleU = u.first.KeepsSign() || u.second.low > 0;
  const bool isSimpleV = v.first.KeepsSign() || v.second.low > 0;

  // Where no direction is monotone, the whole Hessian must be positive: Duu Dvv > Duv^2.
  const auto outweighsTwist = [&] {
    const double twist = GreatestTwist(net, _DegreeU, _DegreeV);
    return (_DegreeU - 1) * u.second.low * (_DegreeV - 1) * v.second.low >
           _DegreeU * _DegreeV * twist * twist;
  };
  const bool hasOneMinimum =
      isSimpleU && isSimpleV && (u.first.KeepsSign() || v.first.KeepsSign() || outweighsTwist());
  return {hasOneMinimum, _DegreeU * u.second.Size() >= _DegreeV * v.second.Size(), isSimpleU,
          isSimpleV};
}

SliverNet::SliverNet(const BezierPatch& patch, const QelMathPoint& point, int axis)
    : _DegreeU(2 * patch.degreeU), _DegreeV(2 * patch.degreeV), _Rational(patch.rational) {
  const auto across = [&](const double* pole, double factor, double* out) {
    (WeightedOffset(pole, point) * factor).GetCoord(out);
    out[axis] = 0;
  };
  const auto along = [&](const double* pole) { return pole[axis] - point[axis] * pole[3]; };
  const auto weight = [](const double* pole) { return pole[3]; };
  Square<3>(patch, across, _Across);
  Multiply(patch, along, weight, _Along);
  if (_Rational) Multiply(patch, weight, weight, _Denominator);
}

SliverNet::SliverNet(const BezierPatch& patch, const QelMathPoint& point,
                     const QelMathVector& direction)
    : _DegreeU(2 * patch.degreeU), _DegreeV(2 * patch.degreeV), _Rational(patch.rational) {
  const auto across = [&](const double* pole, double factor, double* out) {
    const QelMathVector offset = WeightedOffset(pole, point);
    ((offset - direction * offset.Dot(direction)) * factor).GetCoord(out);
  };
  const auto along = [&](const double* pole) { return WeightedOffset(pole, point).Dot(direction); };
  const auto weight = [](const double* pole) { return pole[3]; };
  Square<3>(patch, across, _Across);
  Multiply(patch, along, weight, _Along);
  if (_Rational) Multiply(patch, weight, weight, _Denominator);
}

std::array<SliverNet, 2> SliverNet::Halves(const SliverNet& whole, bool alongU) {
  std::array<SliverNet, 2> halves = {SliverNet(whole._DegreeU, whole._DegreeV, whole._Rational),
                                     SliverNet(whole._DegreeU, whole._DegreeV, whole._Rational)};
  auto& [low, high] = halves;
  const auto split = [&](const double* net, double* lowNet, double* highNet) {
    SplitNet(net, whole._DegreeU, whole._DegreeV, alongU, lowNet, highNet);
  };
  split(whole._Across, low._Across, high._Across);
  split(whole._Along, low._Along, high._Along);
  if (whole._Rational) split(whole._Denominator, low._Denominator, high._Denominator);
  return halves;
}

DistanceNet::Lowest SliverNet::FindLowest() const {
  const int size = Size();
  // Without weights, the quotients are the coefficients themselves.
  double quotientsAcross[kMaxSize];
  double quotientsAlong[kMaxSize];
  const double* across = _Rational ? quotientsAcross : _Across;
  const double* along = _Rational ? quotientsAlong : _Along;
  for (int k = 0; _Rational && k < size; ++k) {
    quotientsAcross[k] = _Across[k] / _Denominator[k];
    quotientsAlong[k] = _Along[k] / _Denominator[k];
  }
  double meanAcross = 0;
  double meanAlong = 0;
  for (int k = 0; k < size; ++k) {
    meanAcross += across[k] / size;
    meanAlong += along[k] / size;
  }
  double covariance = 0;
  double variance = 0;
  for (int k = 0; k < size; ++k) {
    covariance += (across[k] - meanAcross) * (along[k] - meanAlong);
    variance += (along[k] - meanAlong) * (along[k] - meanAlong);
  }
  const double multiplier = variance > 0 ? -0.5 * covariance / variance : 0;

  Extent acrossExtent;
  Extent alongExtent;
  Extent tilted;
  for (int k = 0; k < size; ++k) {
    acrossExtent.Add(across[k]);
    alongExtent.Add(along[k]);
    tilted.Add(across[k] + 2 * multiplier * along[k]);
  }
  // g lies within the range of its coefficients, as q does.
  const double gap = std::max({alongExtent.low, -alongExtent.high, 0.0});
  const double split = gap * gap + std::max(acrossExtent.low, 0.0);
  const double dual = tilted.low - multiplier * multiplier;
  const double rounding = TieLength(std::max(acrossExtent.Size(), tilted.Size())) +
                          2 * std::abs(multiplier) * TieLength(alongExtent.Size());
  return {std::max(split, dual), rounding, {}};
}

}  // namespace galvorn::analysis
