/*
 * Interpolates samples of values and derivatives, held per component, with one cubic or quintic
 * polynomial per segment between neighbouring samples. The samples lie in one flat array. An
 * evaluation finds the segment for t, builds the polynomials of all components in the ratio r, and
 * keeps them for later calls that land in the same segment; changes to the samples drop them
 * through `_IsLocated`. Two further entry points evaluate a single segment straight from the
 * caller's arrays and need no stored samples.
 */
#include "galvorn/curve/fitting/hermite_interpolation.h"

#include <algorithm>
#include <array>
#include <vector>

#include "galvorn/curve/fitting/work_arrays.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn {
namespace {

/// A polynomial in rising powers of the ratio r along a segment. A cubic ends with two zeros.
using Coefficients = std::array<double, 6>;

/// The data at one end of a segment, one entry per component. A cubic has no second derivatives.
struct SegmentEnd {
  const double* values;
  const double* first;
  const double* second;
};

// Slopes are multiplied by h because dv/dr = h dv/dt. The coefficients then match value and slope
// at r = 0 and at r = 1: for values 0 and 1 with zero slopes, delta is 1 and the result is 3 r^2 -
// 2 r^3.
Coefficients CubicHermiteCoefficients(const SegmentEnd& start, const SegmentEnd& end, double h,
                                      int k) {
  const double delta = end.values[k] - start.values[k];
  const double g0 = h * start.first[k];
  const double g1 = h * end.first[k];
  const double c2 = 3 * delta - g1 - 2 * g0;
  return {start.values[k], g0, c2, delta - g0 - c2, 0, 0};
}

// Matches the second derivatives at both ends too, which scale by h * h. A step from 0 to 1 with
// all derivatives zero gives 10 r^3 - 15 r^4 + 6 r^5, which is 1 at r = 1.
Coefficients QuinticHermiteCoefficients(const SegmentEnd& start, const SegmentEnd& end, double h,
                                        int k) {
  const double delta = end.values[k] - start.values[k];
  const double g0 = h * start.first[k];
  const double g1 = h * end.first[k];
  const double a0 = h * h * start.second[k];
  const double a1 = h * h * end.second[k];
  return {start.values[k],
          g0,
          a0 / 2,
          10 * delta + a1 / 2 - 6 * g0 - 1.5 * a0 - 4 * g1,
          8 * g0 + 1.5 * a0 + 7 * g1 - 15 * delta - a1,
          6 * delta + a1 / 2 - 3 * g0 - a0 / 2 - 3 * g1};
}

double EvalSegmentValue(const Coefficients& c, double r) {
  return c[0] + r * (c[1] + r * (c[2] + r * (c[3] + r * (c[4] + r * c[5]))));
}

double EvalSegmentFirstDerivative(const Coefficients& c, double r, double h) {
  // The polynomial is differentiated by r, and dr/dt is 1 / h, so each order of derivative brings
  // one more division by h.
  return (c[1] + r * (2 * c[2] + r * (3 * c[3] + r * (4 * c[4] + r * 5 * c[5])))) / h;
}

double EvalSegmentSecondDerivative(const Coefficients& c, double r, double h) {
  return (2 * c[2] + r * (6 * c[3] + r * (12 * c[4] + r * 20 * c[5]))) / (h * h);
}

double EvalSegmentThirdDerivative(const Coefficients& c, double r, double h) {
  return (6 * c[3] + r * (24 * c[4] + r * 60 * c[5])) / (h * h * h);
}

/// Leaves `out` alone for an order that is not known.
void EvalSegment(const Coefficients& c, double r, double h, int order, double& out) {
  if (order == 0) out = EvalSegmentValue(c, r);
  if (order == 1) out = EvalSegmentFirstDerivative(c, r, h);
  if (order == 2) out = EvalSegmentSecondDerivative(c, r, h);
  if (order == 3) out = EvalSegmentThirdDerivative(c, r, h);
}

class QelInterpolateCx2 final : public QelInterpolate {
 public:
  // A stride too small for one sample is raised: a quintic with 3 components needs 9 doubles, so a
  // stride of 3 becomes 9. The capacity only reserves room and is no limit.
  QelInterpolateCx2(int capacity, int stride, int components, bool quintic)
      : _Components(components),
        _Stride(std::max(stride, (quintic ? 3 : 2) * components)),
        _IsQuintic(quintic),
        _Segment(QelMathCheckedSize(components)) {
    _Parameters.reserve(std::max(capacity, 0));
    _Samples.reserve(_Parameters.capacity() * _Stride);
  }

  int Reset() override {
    _Parameters.clear();
    _Samples.clear();
    _Interval = 0;
    _IsLocated = false;
    return 0;
  }

  void AddSample(double t, const double* values, const double* firstDerivatives,
                 const double* secondDerivatives) override {
    _Parameters.push_back(t);
    // The parameter is already appended, so `Count() - 1` is the new sample. The resize may move
    // the storage, which is why the pointer is taken after it.
    _Samples.resize(_Samples.size() + _Stride);
    double* sample = Sample(Count() - 1);
    std::copy_n(values, _Components, sample);
    std::copy_n(firstDerivatives, _Components, sample + _Components);
    // For a cubic `secondDerivatives` is not read and may be null.
    if (_IsQuintic) std::copy_n(secondDerivatives, _Components, sample + 2 * _Components);
    _IsLocated = false;
  }

  void ReverseSamples() override {
    // Parameters change places but not sign, so the derivatives stay valid as they are. Whole
    // strides are swapped below, and the middle sample of an odd count stays put.
    std::reverse(_Parameters.begin(), _Parameters.end());
    for (int j = 0; j < Count() / 2; ++j) {
      std::swap_ranges(Sample(j), Sample(j + 1), Sample(Count() - 1 - j));
    }
    _IsLocated = false;
  }

  void Eval(double t, int first, int end, int order, double* out) override {
    if (end <= first) return;
    // The coefficients are ours: a range beyond the components would read past them.
    if (first < 0 || end > _Components) {
      QelRaiseInvalidValue(
          QelInputErrorClass::kMath, "range of components",
          QelDescribeValue("[%d, %d) is not within [0, %d)", first, end, _Components));
    }
    LocateInterval(t);
    const double h = IntervalLength();
    // Between parameters 2 and 6, t = 3 gives h = 4 and r = 0.25. Results go to `out[k]`, indexed
    // by component and not from `first`.
    const double r = (t - _Parameters[_Interval]) / h;
    for (int k = first; k < end; ++k) EvalSegment(_Segment[k], r, h, order, out[k]);
  }

  // Here t counts from the start of the segment, and `end` = 0 stands for all components. The kind
  // chosen at construction plays no part.
  void EvalQuinticSegment(double t, double h, const double* p0, const double* d0, const double* s0,
                          const double* p1, const double* d1, const double* s1, int order,
                          double* out, int first, int end) override {
    for (int k = first; k < (end == 0 ? _Components : end); ++k) {
      const Coefficients c = QuinticHermiteCoefficients({p0, d0, s0}, {p1, d1, s1}, h, k);
      EvalSegment(c, t / h, h, order, out[k]);
    }
    _IsLocated = false;
  }

  void EvalCubicSegment(double t, double h, const double* p0, const double* d0, const double* p1,
                        const double* d1, int order, double* out, int first, int end) override {
    for (int k = first; k < (end == 0 ? _Components : end); ++k) {
      const Coefficients c = CubicHermiteCoefficients({p0, d0, nullptr}, {p1, d1, nullptr}, h, k);
      EvalSegment(c, t / h, h, order, out[k]);
    }
    _IsLocated = false;
  }

 private:
  int Count() const { return static_cast<int>(_Parameters.size()); }
  double* Sample(int index) { return _Samples.data() + std::size_t(index) * _Stride; }
  double IntervalLength() const { return _Parameters[_Interval + 1] - _Parameters[_Interval]; }

  // For a cubic the third pointer does not lead to second derivatives; `CubicHermiteCoefficients`
  // leaves it unread.
  SegmentEnd EndAt(int index) {
    const double* sample = Sample(index);
    return {sample, sample + _Components, sample + 2 * _Components};
  }

  void LocateInterval(double t) {
    // Both ends count as inside, so a t on a shared sample stays with the current segment. The
    // flag is set only once two samples exist, so this test may come before the count check.
    if (_IsLocated && _Parameters[_Interval] <= t && t <= _Parameters[_Interval + 1]) return;
    if (Count() < 2) {
      QelRaiseInvalidValue(QelInputErrorClass::kMath, "number of samples",
                           QelDescribeValue("%d samples, fewer than 2", Count()));
    }

    const int interval = GetIntervalIndex(_Parameters.data(), Count() - 1, t, _Interval);
    if (_IsLocated && interval == _Interval) return;
    // Must be set before the loop, since `IntervalLength` reads it.
    _Interval = interval;
    _IsLocated = true;

    const auto coefficients = _IsQuintic ? QuinticHermiteCoefficients : CubicHermiteCoefficients;
    for (int k = 0; k < _Components; ++k) {
      _Segment[k] = coefficients(EndAt(interval), EndAt(interval + 1), IntervalLength(), k);
    }
  }

  const int _Components;
  const int _Stride;
  const bool _IsQuintic;
  std::vector<double> _Parameters;
  std::vector<double> _Samples;  // each: the values, the first and the second derivatives

  int _Interval = 0;
  bool _IsLocated = false;  // `_Segment` is that of `_Interval`
  std::vector<Coefficients> _Segment;
};

}  // namespace

// Any nonzero `quintic` selects quintics. The object comes from `new` and nothing here keeps it,
// so the caller owns it.
QelInterpolate* CreateQelInterpolate(int capacity, int stride, int components, int quintic) {
  return new QelInterpolateCx2(capacity, stride, components, quintic != 0);
}

}  // namespace galvorn
