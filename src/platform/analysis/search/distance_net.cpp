#include "platform/analysis/search/distance_net.h"

#include <type_traits>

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

/// Calls `kernel(degreeU, degreeV)` with the degrees of a net. Those of a bicubic patch, by far the
/// commonest, are handed over as constants, so that the compiler can unroll the loops over the net
/// and fold their index arithmetic, on which the checks of a sanitised build cost most: the same
/// operations in the same order, hence the same values.
template <class Kernel>
decltype(auto) WithNetDegrees(int degreeU, int degreeV, const Kernel& kernel) {
  using Bicubic = std::integral_constant<int, 6>;
  if (degreeU == Bicubic::value && degreeV == Bicubic::value) return kernel(Bicubic{}, Bicubic{});
  return kernel(degreeU, degreeV);
}

/// The count of coefficients along a direction of a net of that degree, a constant with it.
template <class Degree>
auto LineLength(Degree degree) {
  if constexpr (std::is_same_v<Degree, int>) {
    return degree + 1;
  } else {
    return std::integral_constant<int, Degree::value + 1>{};
  }
}

/// The first and second differences of a net in one direction.
struct Differences {
  /// Along u of a net of those degrees, or along v.
  template <class DegreeU, class DegreeV>
  Differences(const double* net, DegreeU degreeU, DegreeV degreeV, bool alongU) {
    const auto rowLength = LineLength(degreeV);
    if (alongU) {
      for (int line = 0; line < rowLength; ++line) Add(net + line, degreeU, rowLength);
    } else {
      for (int line = 0; line <= degreeU; ++line)
        Add(net + line * rowLength, degreeV, std::integral_constant<int, 1>{});
    }
  }

  Extent first;
  Extent second;

 private:
  template <class Degree, class Stride>
  void Add(const double* c, Degree degree, Stride stride) {
    double before = c[stride] - c[0];
    first.Add(before);
    for (int k = 1; k < degree; ++k) {
      const double step = c[(k + 1) * stride] - c[k * stride];
      first.Add(step);
      second.Add(step - before);
      before = step;
    }
  }
};

template <class DegreeU, class DegreeV>
double GreatestTwist(const double* net, DegreeU degreeU, DegreeV degreeV) {
  const auto rowLength = LineLength(degreeV);
  double twist = 0;
  for (int i = 0; i < degreeU; ++i) {
    const double* row = net + i * rowLength;
    const double* next = row + rowLength;
    for (int j = 0; j < degreeV; ++j) {
      twist = std::max(twist, std::abs(next[j + 1] - next[j] - row[j + 1] + row[j]));
    }
  }
  return twist;
}

/// De Casteljau's algorithm on every line of a net. Each level of its triangle is worked in place
/// in the high half, and the first of the level is the next coefficient of the low half. Along u,
/// a level averages whole rows, element by element.
template <class DegreeU, class DegreeV>
void SplitNetOfDegrees(const double* net, DegreeU degreeU, DegreeV degreeV, bool alongU,
                       double* low, double* high) {
  const auto rowLength = LineLength(degreeV);
  std::copy_n(net, LineLength(degreeU) * rowLength, high);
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

/// The same on a net of any degrees.
void SplitNet(const double* net, int degreeU, int degreeV, bool alongU, double* low, double* high) {
  WithNetDegrees(degreeU, degreeV, [&](auto constantU, auto constantV) {
    SplitNetOfDegrees(net, constantU, constantV, alongU, low, high);
  });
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
  // Without weights, the quotients are the coefficients themselves.
  double quotients[kMaxSize];
  const double* quotient = _Numerator;
  if (_Rational) {
    for (int k = 0; k < Size(); ++k) quotients[k] = _Numerator[k] / _Denominator[k];
    quotient = quotients;
  }
  return WithNetDegrees(_DegreeU, _DegreeV, [quotient, error](auto degreeU, auto degreeV) {
    const auto rowLength = LineLength(degreeV);
    const auto size = LineLength(degreeU) * rowLength;
    Extent extent;
    for (int k = 0; k < size; ++k) extent.Add(quotient[k]);
    const double rounding = TieLength(extent.Size());

    // Among equal coefficients the first is taken, so that a tie goes to the lowest parameter.
    const double ceiling = extent.low + rounding + 8 * error * std::sqrt(std::abs(extent.low));
    int place = 0;
    while (place + 1 < size && quotient[place] > ceiling) ++place;
    const int row = place / rowLength;
    const int column = place % rowLength;
    const UV ratios = {static_cast<double>(row) / degreeU, static_cast<double>(column) / degreeV};
    return Lowest{extent.low, rounding, ratios};
  });
}

DistanceNet::Shape DistanceNet::Analyse(double distance) const {
  // The patch is nearer than the distance where numerator - distance^2 denominator is negative.
  double levelled[kMaxSize];
  for (int k = 0; _Rational && k < Size(); ++k) {
    levelled[k] = _Numerator[k] - distance * distance * _Denominator[k];
  }
  const double* net = _Rational ? levelled : _Numerator;
  return WithNetDegrees(_DegreeU, _DegreeV, [net](auto degreeU, auto degreeV) {
    const Differences u(net, degreeU, degreeV, true);
    const Differences v(net, degreeU, degreeV, false);
    const bool isSimpleU = u.first.KeepsSign() || u.second.low > 0;
    const bool isSimpleV = v.first.KeepsSign() || v.second.low > 0;

    // Where no direction is monotone, the whole Hessian must be positive: Duu Dvv > Duv^2.
    const auto outweighsTwist = [&] {
      const double twist = GreatestTwist(net, degreeU, degreeV);
      return (degreeU - 1) * u.second.low * (degreeV - 1) * v.second.low >
             degreeU * degreeV * twist * twist;
    };
    const bool hasOneMinimum =
        isSimpleU && isSimpleV && (u.first.KeepsSign() || v.first.KeepsSign() || outweighsTwist());
    return Shape{hasOneMinimum, degreeU * u.second.Size() >= degreeV * v.second.Size(), isSimpleU,
                 isSimpleV};
  });
}

DistanceNet::Shape DistanceNet::AnalyseAtEveryLevel(double distance) const {
  if (!_Rational) return Analyse(distance);
  // numerator - c denominator is linear in c, and so are its differences: a difference of one sign
  // at the least and at the largest level keeps it between them, the least of second differences
  // is concave in c and the largest twist convex.
  double lowest = kUnbounded;
  double highest = 0;
  for (int k = 0; k < Size(); ++k) {
    const double quotient = _Numerator[k] / _Denominator[k];
    lowest = std::min(lowest, quotient);
    highest = std::max(highest, quotient);
  }
  lowest = std::max(lowest, 0.0);
  double low[kMaxSize];
  double high[kMaxSize];
  for (int k = 0; k < Size(); ++k) {
    low[k] = _Numerator[k] - lowest * _Denominator[k];
    high[k] = _Numerator[k] - highest * _Denominator[k];
  }
  return WithNetDegrees(_DegreeU, _DegreeV, [&low, &high](auto degreeU, auto degreeV) {
    const Differences uLow(low, degreeU, degreeV, true);
    const Differences uHigh(high, degreeU, degreeV, true);
    const Differences vLow(low, degreeU, degreeV, false);
    const Differences vHigh(high, degreeU, degreeV, false);
    const auto isMonotone = [](const Differences& a, const Differences& b) {
      return (a.first.low > 0 && b.first.low > 0) || (a.first.high < 0 && b.first.high < 0);
    };
    const auto isConvex = [](const Differences& a, const Differences& b) {
      return a.second.low > 0 && b.second.low > 0;
    };
    const bool isMonotoneU = isMonotone(uLow, uHigh);
    const bool isMonotoneV = isMonotone(vLow, vHigh);
    const bool isSimpleU = isMonotoneU || isConvex(uLow, uHigh);
    const bool isSimpleV = isMonotoneV || isConvex(vLow, vHigh);
    const auto outweighsTwist = [&] {
      const double twist =
          std::max(GreatestTwist(low, degreeU, degreeV), GreatestTwist(high, degreeU, degreeV));
      return (degreeU - 1) * std::min(uLow.second.low, uHigh.second.low) * (degreeV - 1) *
                 std::min(vLow.second.low, vHigh.second.low) >
             degreeU * degreeV * twist * twist;
    };
    const bool hasOneMinimum =
        isSimpleU && isSimpleV && (isMonotoneU || isMonotoneV || outweighsTwist());
    return Shape{hasOneMinimum, degreeU * uHigh.second.Size() >= degreeV * vHigh.second.Size(),
                 isSimpleU, isSimpleV};
  });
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
  // Without weights, the quotients are the coefficients themselves.
  double quotientsAcross[kMaxSize];
  double quotientsAlong[kMaxSize];
  const double* across = _Across;
  const double* along = _Along;
  if (_Rational) {
    for (int k = 0; k < Size(); ++k) {
      quotientsAcross[k] = _Across[k] / _Denominator[k];
      quotientsAlong[k] = _Along[k] / _Denominator[k];
    }
    across = quotientsAcross;
    along = quotientsAlong;
  }
  return WithNetDegrees(_DegreeU, _DegreeV, [across, along](auto degreeU, auto degreeV) {
    const auto size = LineLength(degreeU) * LineLength(degreeV);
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
    return DistanceNet::Lowest{std::max(split, dual), rounding, {}};
  });
}

}  // namespace galvorn::analysis
