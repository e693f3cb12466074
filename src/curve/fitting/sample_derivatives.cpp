/*
 * Computes how the samples of a spline curve respond to its constrained poles and its free knots,
 * when each sample stays the foot of a target point. The setters only store inputs, Run does the
 * work, and the getters then hand out pointers into the results. The first class evaluates the
 * basis functions, lays out the entries through the support pattern and differentiates the foot
 * parameter, the point and the derivatives. The second class wraps the first and turns its results
 * into derivatives of speed, unit tangent and curvature vector. Derivatives by poles are packed by
 * support, while those by knots fill a full table of samples by free knots.
 */
#include "galvorn/curve/fitting/sample_derivatives.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "galvorn/curve/fitting/assembly.h"
#include "galvorn/curve/fitting/knot_derivatives.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/matrix/band_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {
namespace {

/// Three doubles of an array as a vector, and back.
QelMathVector At(const double* array, int index) { return QelMathVector(array + 3 * index); }
// The index counts vectors and not doubles: index 4 covers the doubles 12 to 14.
void Put(double* array, int index, const QelMathVector& v) { v.GetCoord(array + 3 * index); }

/// The supports of the samples: which constrained poles act on each, and its entries.
struct SupportPattern {
  // Per type 3 min(s, 2) + c: P0, P1, the inner poles, P(n-2), P(n-1).
  std::array<std::array<int, 5>, 9> blocks{};
  // One type and one first unknown per sample. The extra last offset closes the entries of the
  // last sample, so that a loop can run from offsets[i] to offsets[i + 1] for each sample.
  std::vector<int> types;
  std::vector<int> firstUnknowns;
  std::vector<int> offsets;  // N + 1

  // Needs basis values that are already evaluated, since the first pole acting on each sample is
  // read from their column starts. P1 and P(n-2) are counted as different poles, which takes at
  // least four poles.
  void Build(const QelMathMxNBandMatrix& values, int n, int degree) {
    const int samples = values.GetNumberOfColumns();
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        std::array<int, 5>& block = blocks[3 * r + c];
        block = {r == 0, r <= 1, 0, c <= 1, c == 0};
        // The inner poles are what remains of the degree + 1 poles of a support. A cubic with s =
        // 0 and c = 2 gives {1, 1, 2, 0, 0}.
        block[2] = degree + 1 - block[0] - block[1] - block[3] - block[4];
      }
    }
    types.resize(samples);
    firstUnknowns.resize(samples);
    offsets.assign(samples + 1, 0);
    for (int i = 0; i < samples; ++i) {
      const int s = values.GetColStarts()[i];
      // The last pole of the support is s + degree, and c tells how close it comes to the end: 0
      // when it is P(n-1), 1 when it is P(n-2), 2 when it lies before both. With n = 6 and degree
      // 3, s = 1 ends at pole 4, so c = 1 and the type is 4.
      const int c = s + degree >= n - 1 ? 0 : s + degree == n - 2 ? 1 : 2;
      types[i] = 3 * std::min(s, 2) + c;
      // P0 has no unknown, P1 has unknown 0, and each inner pole p has three from 3p - 5 on. A
      // support that starts at pole 2 therefore begins at unknown 1, and one that starts at pole 4
      // at unknown 7.
      firstUnknowns[i] = s <= 1 ? 0 : 3 * s - 5;
      const std::array<int, 5>& block = blocks[types[i]];
      // P0 and P(n-1) add no entry, P1 and P(n-2) add one, and an inner pole adds three. The block
      // {0, 1, 2, 1, 0} takes 1 + 6 + 1 = 8 entries. DeriveSample must write exactly this many, or
      // it runs into the next sample's entries.
      offsets[i + 1] = offsets[i] + block[1] + 3 * block[2] + block[3];
    }
  }
  int Entries() const { return offsets.empty() ? 0 : offsets.back(); }
};

// Holds the input arrays by pointer, without copying them, so they must outlive Run. The results
// belong to this object.
class QelDiffCrvByCPAndKntCx2 final : public QelDiffCrvByCPAndKnt {
 public:
  QelDiffCrvByCPAndKntCx2() : _Engine(CreateQelDiffCrvByKnots()) {}

  void SetCurveData(const QelMathSetOfPoints* poles, int n, const double* params,
                    const QelMathPoint* points, const QelMathVector* first,
                    const QelMathVector* second, const QelMathVector* third) override {
    _N = n;
    _Params = params;
    _Points = points;
    _First = first;
    _Second = second;
    _Third = third;
    // The presence of third derivatives selects second order: C'' moves with the parameter at the
    // rate C''', so its derivative can't be formed without them.
    _SecondOrder = third != nullptr;
    if (!poles) QelVyrnull();
    _Engine->SetControlPoints(poles);
  }

  void SetTargetPoints(const QelMathPoint* targets, const double* startDirection,
                       const double* endDirection) override {
    _Targets = targets;
    // The directions are copied, unlike the targets, which are read during Run.
    _StartDirection = QelMathVector(startDirection);
    _EndDirection = QelMathVector(endDirection);
  }

  void SetKnotVector(const QelKnotVector* knots, const int* freeKnots) override {
    _Knots = knots;
    _FreeKnots = freeKnots;
    _NbFree = 0;
    if (!knots) {
      QelVyrnull();
      return;
    }
    // Without flags no knot is free, and the derivatives by knots are then handed out as null.
    for (int k = 0; freeKnots && k < knots->GetNumberOfKnots(); ++k) _NbFree += freeKnots[k] != 0;
  }

  void Run() override;

  const int* GetSupportPattern(int sample) override {
    return _Pattern.blocks[_Pattern.types[sample]].data();
  }
  int GetFirstUnknown(int sample) override { return _Pattern.firstUnknowns[sample]; }
  // Also accepts the number of samples, which gives the end of the last sample's entries.
  int GetFirstEntry(int sample) override { return _Pattern.offsets[sample]; }
  const QelMathMxNBandMatrix* GetBasisValues() override { return &_Values; }
  const QelMathMxNBandMatrix* GetBasisFirstDerivatives() override { return &_FirstDerivatives; }
  const QelMathMxNBandMatrix* GetBasisSecondDerivatives() override {
    return _SecondOrder ? &_SecondDerivatives : nullptr;
  }

  // The pointers lead into vectors that Run refills, so they must be fetched again after each Run.
  void GetParameterDerivatives(double*& byUnknowns, double*& byKnots) override {
    Hand(_DtDu, _DtDk, byUnknowns, byKnots);
  }
  void GetPointDerivatives(double*& byUnknowns, double*& byKnots) override {
    Hand(_DcDu, _DcDk, byUnknowns, byKnots);
  }
  void GetFirstDerivativeDerivatives(double*& byUnknowns, double*& byKnots) override {
    Hand(_D1Du, _D1Dk, byUnknowns, byKnots);
  }
  void GetSecondDerivativeDerivatives(double*& byUnknowns, double*& byKnots) override {
    if (!_SecondOrder) {
      byUnknowns = byKnots = nullptr;
      return;
    }
    Hand(_D2Du, _D2Dk, byUnknowns, byKnots);
  }
  int GetNbEntries() override { return _Pattern.Entries(); }

  int GetNbFreeKnots() const { return _NbFree; }
  bool IsSecondOrder() const { return _SecondOrder; }

 private:
  void Hand(std::vector<double>& unknowns, std::vector<double>& knots, double*& byUnknowns,
            double*& byKnots) const {
    byUnknowns = unknowns.data();
    byKnots = _NbFree > 0 ? knots.data() : nullptr;
  }

  /// The derivative of C, C' or C'' (by order) at a sample by a free knot, at fixed parameter.
  QelMathVector KnotDerivative(int order, int sample, int knot) const {
    QelMathMxNBandMatrix* result = nullptr;
    _Engine->GetResult(result);
    const int column = 3 * (order * _N + sample);
    return {result->GetCoef(knot, column), result->GetCoef(knot, column + 1),
            result->GetCoef(knot, column + 2)};
  }

  void DeriveSample(int i);

  const QelMathPoint* _Targets = nullptr;
  const QelMathPoint* _Points = nullptr;
  const QelMathVector* _First = nullptr;
  const QelMathVector* _Second = nullptr;
  const QelMathVector* _Third = nullptr;
  const double* _Params = nullptr;
  const QelKnotVector* _Knots = nullptr;
  int _N = 0;
  int _NbFree = 0;
  bool _SecondOrder = false;
  const int* _FreeKnots = nullptr;
  QelMathMxNBandMatrix _Values;
  QelMathMxNBandMatrix _FirstDerivatives;
  QelMathMxNBandMatrix _SecondDerivatives;
  std::unique_ptr<QelDiffCrvByKnots> _Engine;
  std::vector<double> _DtDu, _DcDu, _D1Du, _D2Du;
  std::vector<double> _DtDk, _DcDk, _D1Dk, _D2Dk;
  SupportPattern _Pattern;
  QelMathVector _StartDirection{1, 0, 0};
  QelMathVector _EndDirection{1, 0, 0};
};

void QelDiffCrvByCPAndKntCx2::Run() {
  if (!_Knots) QelVyrRaiseNull();
  // The engine serves only the derivatives by knots, so it is left idle when no knot is free. It
  // must have computed before DeriveSample reads it.
  if (_NbFree > 0) {
    _Engine->SetParameters(_N, _Params);
    _Engine->SetEndOption(0);
    _Engine->SetDerivativeOrder(_SecondOrder ? 2 : 1);
    _Engine->SetKnotVector(_Knots, _FreeKnots);
    _Engine->Compute();
  }
  BasisValuesAndDerivativesForAllArcs(_Knots, _N, _Params, &_Values, &_FirstDerivatives,
                                      _SecondOrder ? &_SecondDerivatives : nullptr);
  // Follows the basis evaluation, whose column starts it reads, and precedes the allocations,
  // whose sizes it determines.
  _Pattern.Build(_Values, _Knots->GetNumberOfControlPoints(), _Knots->GetDegree());

  const std::size_t entries = _Pattern.Entries();
  const std::size_t byKnots = std::size_t(_N) * _NbFree;
  _DtDu.assign(entries, 0);
  _DtDk.assign(byKnots, 0);
  for (auto* array : {&_DcDu, &_D1Du}) array->assign(3 * entries, 0);
  for (auto* array : {&_DcDk, &_D1Dk}) array->assign(3 * byKnots, 0);
  // At first order these are emptied, so that nothing remains from an earlier second-order run.
  _D2Du.assign(_SecondOrder ? 3 * entries : 0, 0);
  _D2Dk.assign(_SecondOrder ? 3 * byKnots : 0, 0);
  for (int i = 0; i < _N; ++i) DeriveSample(i);
}

// The foot t of a target Q keeps (Q - C(t)) . C'(t) = 0, so that
// dt = (delta . dC' - C' . dC) / (|C'|^2 - delta . C''), delta = Q - C(t).
void QelDiffCrvByCPAndKntCx2::DeriveSample(int i) {
  const int n = _Knots->GetNumberOfControlPoints();
  const int degree = _Knots->GetDegree();
  const QelMathVector delta = _Targets[i] - _Points[i];
  const QelMathVector& v = _First[i];
  const QelMathVector& w = _Second[i];
  // A zero denominator leaves the foot's motion undetermined. The factor 0 then makes dt zero, and
  // only the changes at fixed parameter remain.
  const double denominator = v.SquareNorm() - delta.Dot(w);
  const double f = denominator == 0 ? 0 : 1 / denominator;

  const int order = degree + 1;
  const int start = _Values.GetColStarts()[i];
  // Each sample owns degree + 1 consecutive coefficients, and b0[k] belongs to the pole start + k.
  const double* b0 = _Values.GetCoef() + std::size_t(i) * order;
  const double* b1 = _FirstDerivatives.GetCoef() + std::size_t(i) * order;
  const double* b2 = _SecondOrder ? _SecondDerivatives.GetCoef() + std::size_t(i) * order : nullptr;
  int entry = _Pattern.offsets[i];
  // One entry: the pole moves along `direction` with weight B of the unknown.
  const auto add = [&](int k, const QelMathVector& direction) {
    // For C' = (2, 0, 0), C'' = (0, 2, 0) and delta = (0, 1, 0), f is 1 / (4 - 2) = 0.5. Along (0,
    // 1, 0) with b0 = 0.5 and b1 = 1, dt = 0.5 * (1 - 0) = 0.5.
    const double dt = f * (b1[k] * direction.Dot(delta) - b0[k] * direction.Dot(v));
    _DtDu[entry] = dt;
    // Each total derivative adds the slide along the curve, which is dt times the next higher
    // derivative, to the change at fixed parameter. In the example above, dC = (2, 0, 0) * 0.5 +
    // (0, 1, 0) * 0.5 = (1, 0.5, 0).
    Put(_DcDu.data(), entry, v * dt + direction * b0[k]);
    Put(_D1Du.data(), entry, w * dt + direction * b1[k]);
    if (b2) Put(_D2Du.data(), entry, _Third[i] * dt + direction * b2[k]);
    ++entry;
  };
  const QelMathVector axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int k = 0; k < order; ++k) {
    const int pole = start + k;
    // The end poles are fixed. Their neighbours move only along the given end directions, hence a
    // single entry each. Poles are visited in rising order, which is the order of the unknowns.
    if (pole == 0 || pole == n - 1) continue;
    if (pole == 1) {
      add(k, _StartDirection);
    } else if (pole == n - 2) {
      add(k, _EndDirection);
    } else {
      for (const QelMathVector& axis : axes) add(k, axis);
    }
  }

  for (int knot = 0; knot < _NbFree; ++knot) {
    const QelMathVector dc = KnotDerivative(0, i, knot);
    const QelMathVector d1 = KnotDerivative(1, i, knot);
    // All free knots of one sample lie together: with 2 free knots, sample 3 and knot 1 give index
    // 7.
    const int index = i * _NbFree + knot;
    const double dt = f * (delta.Dot(d1) - v.Dot(dc));
    _DtDk[index] = dt;
    Put(_DcDk.data(), index, v * dt + dc);
    Put(_D1Dk.data(), index, w * dt + d1);
    if (_SecondOrder) Put(_D2Dk.data(), index, _Third[i] * dt + KnotDerivative(2, i, knot));
  }
}

// Shares the inner object's entry layout and free knot order, so the same support pattern serves
// both sets of results.
class QelDiffCrvByCPAndKntIICx2 final : public QelDiffCrvByCPAndKntII {
 public:
  QelDiffCrvByCPAndKntIICx2() : _Inner(std::make_unique<QelDiffCrvByCPAndKntCx2>()) {}

  void SetCurveData(const QelMathSetOfPoints* poles, int n, const double* params,
                    const QelMathPoint* points, const QelMathVector* first,
                    const QelMathVector* second, const QelMathVector* third) override {
    // The count and the first two derivatives are also kept here, because Run builds the speeds,
    // tangents and curvatures from them.
    _N = n;
    _First = first;
    _Second = second;
    _Inner->SetCurveData(poles, n, params, points, first, second, third);
  }
  void SetTargetPoints(const QelMathPoint* targets, const double* startDirection,
                       const double* endDirection) override {
    _Inner->SetTargetPoints(targets, startDirection, endDirection);
  }
  void SetKnotVector(const QelKnotVector* knots, const int* freeKnots) override {
    _Inner->SetKnotVector(knots, freeKnots);
  }

  void Run() override;

  void GetPointDerivatives(double*& byUnknowns, double*& byKnots) override {
    _Inner->GetPointDerivatives(byUnknowns, byKnots);
  }
  void GetSpeeds(double*& values, double*& byUnknowns, double*& byKnots) override {
    Hand(_Speeds, _SpeedDu, _SpeedDk, values, byUnknowns, byKnots);
  }
  void GetUnitTangents(double*& values, double*& byUnknowns, double*& byKnots) override {
    Hand(_Tangents, _TangentDu, _TangentDk, values, byUnknowns, byKnots);
  }
  // The vector is T x W, so it points along the binormal, and its length is the curvature. All
  // three pointers are null at first order.
  void GetCurvatureVectors(double*& values, double*& byUnknowns, double*& byKnots) override {
    if (!_Inner->IsSecondOrder()) {
      values = byUnknowns = byKnots = nullptr;
      return;
    }
    Hand(_Curvatures, _CurvatureDu, _CurvatureDk, values, byUnknowns, byKnots);
  }

  const int* GetSupportPattern(int sample) override { return _Inner->GetSupportPattern(sample); }
  int GetFirstUnknown(int sample) override { return _Inner->GetFirstUnknown(sample); }
  int GetFirstEntry(int sample) override { return _Inner->GetFirstEntry(sample); }

 private:
  void Hand(std::vector<double>& v, std::vector<double>& du, std::vector<double>& dk,
            double*& values, double*& byUnknowns, double*& byKnots) const {
    values = v.data();
    byUnknowns = du.data();
    byKnots = _Inner->GetNbFreeKnots() > 0 ? dk.data() : nullptr;
  }

  std::unique_ptr<QelDiffCrvByCPAndKntCx2> _Inner;
  const QelMathVector* _First = nullptr;
  const QelMathVector* _Second = nullptr;
  int _N = 0;
  std::vector<double> _Speeds, _SpeedDu, _SpeedDk;
  std::vector<double> _Tangents, _TangentDu, _TangentDk;
  std::vector<double> _Curvatures, _CurvatureDu, _CurvatureDk;
};

// With s = |C'|, T = C' / s and W = C'' / s^2: ds = T . dC', dT = (dC' - T ds) / s,
// dW = dC'' / s^2 - 2 ds W / s, and the curvature vector T x W has the derivative
// dT x W + T x dW.
void QelDiffCrvByCPAndKntIICx2::Run() {
  // Must come before the pointers are fetched, since it resizes the arrays behind them.
  _Inner->Run();
  const bool second = _Inner->IsSecondOrder();
  const int free = _Inner->GetNbFreeKnots();
  const int entries = _Inner->GetNbEntries();
  double *d1Du = nullptr, *d1Dk = nullptr, *d2Du = nullptr, *d2Dk = nullptr;
  _Inner->GetFirstDerivativeDerivatives(d1Du, d1Dk);
  _Inner->GetSecondDerivativeDerivatives(d2Du, d2Dk);

  const std::size_t byKnots = std::size_t(_N) * free;
  _Speeds.assign(_N, 0);
  _SpeedDu.assign(entries, 0);
  _SpeedDk.assign(byKnots, 0);
  _Tangents.assign(3 * _N, 0);
  _TangentDu.assign(3 * entries, 0);
  _TangentDk.assign(3 * byKnots, 0);
  _Curvatures.assign(second ? 3 * _N : 0, 0);
  _CurvatureDu.assign(second ? 3 * entries : 0, 0);
  _CurvatureDk.assign(second ? 3 * byKnots : 0, 0);

  const double floor = QelHardTol(1e-10);
  for (int i = 0; i < _N; ++i) {
    const double speed = _First[i].Norm();
    _Speeds[i] = speed;
    // At or below the floor the division is by the floor instead, which keeps the results finite.
    // The tangent is then shorter than a unit vector or at most one, and zero for a zero speed,
    // while the stored speed stays the true one.
    const double w = speed <= floor ? 1 / floor : 1 / speed;
    const double w2 = speed <= floor ? 1 / (floor * floor) : 1 / (speed * speed);
    const QelMathVector tangent = _First[i] * w;
    Put(_Tangents.data(), i, tangent);
    // On a circle of radius 2 run through at speed 4, C'' has length 8, so this has length 8 / 16
    // = 0.5, which is the curvature.
    const QelMathVector scaled = second ? _Second[i] * w2 : QelMathVector();
    if (second) Put(_Curvatures.data(), i, tangent.Cross(scaled));

    // One rule serves poles and knots, because both give dC' in g and dC'' in h under the same
    // index.
    const auto derive = [&](const double* g, const double* h, int index, double* ds, double* dT,
                            double* dK) {
      const QelMathVector dFirst = At(g, index);
      const double dSpeed = tangent.Dot(dFirst);
      const QelMathVector dTangent = (dFirst - tangent * dSpeed) * w;
      ds[index] = dSpeed;
      Put(dT, index, dTangent);
      // At first order h and dK have no data behind them, so the return has to come before either
      // is used.
      if (!second) return;
      // The second term comes from the change of 1 / s^2: with w = 0.25 and dSpeed = 1, half of W
      // is taken off.
      const QelMathVector dScaled = At(h, index) * w2 - scaled * (2 * w * dSpeed);
      Put(dK, index, dTangent.Cross(scaled) + tangent.Cross(dScaled));
    };
    for (int e = _Inner->GetFirstEntry(i); e < _Inner->GetFirstEntry(i + 1); ++e) {
      derive(d1Du, d2Du, e, _SpeedDu.data(), _TangentDu.data(), _CurvatureDu.data());
    }
    for (int k = 0; k < free; ++k) {
      derive(d1Dk, d2Dk, i * free + k, _SpeedDk.data(), _TangentDk.data(), _CurvatureDk.data());
    }
  }
}

}  // namespace

// Ownership of the new object passes to the caller.
QelDiffCrvByCPAndKnt* CreateQelDiffCrvByCPAndKnt() { return new QelDiffCrvByCPAndKntCx2(); }

QelDiffCrvByCPAndKntII* CreateQelDiffCrvByCPAndKntII() { return new QelDiffCrvByCPAndKntIICx2(); }

}  // namespace galvorn
