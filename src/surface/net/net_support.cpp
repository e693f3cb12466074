/*
 * Stores, for a net of curves and cross curves, the continuity orders and tolerances of each curve
 * and the vectors at each crossing. The constructor sizes the arrays once, and the setters then
 * overwrite entries in place. Per-curve calls go through IsCurve and per-node calls through
 * CheckNode, whose codes tell which index was bad. Setters return 0 on success, while getters
 * answer a bad index with -1, a null pointer or a default vector.
 */
#include "galvorn/surface/net/net_support.h"
#include "galvorn/platform/math/checks.h"

namespace galvorn {

namespace {

// An order outside -1 to 2 is stored as -1, the value a new support starts with, so SetOrders(j,
// 3) still returns 0 but leaves -1.
int ValidOrder(int order) { return order >= -1 && order <= 2 ? order : -1; }

// A negative count becomes 0 before the cast, which would otherwise turn it into a huge allocation
// size.
std::size_t SizeFromCount(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

}  // namespace

QelFrFNetSupport::QelFrFNetSupport(int n, int m)
    : _NbCurves(n > 0 ? n : 0),
      _NbCrossCurves(m > 0 ? m : 0),
      _Orders(SizeFromCount(n), -1),
      _OrdersForAdaptation(SizeFromCount(n), -1),
      _MainNormal(SizeFromCount(n) * SizeFromCount(m)),
      _MainD1(SizeFromCount(n) * SizeFromCount(m)),
      _MainD2(SizeFromCount(n) * SizeFromCount(m)),
      _MainDerivOnSupport(SizeFromCount(n) * SizeFromCount(m) * kDerivativesOnSupport) {
  _Tolerances.reserve(3 * SizeFromCount(n));
  // Tolerances lie three in a row per curve, so those of curve 2 occupy entries 6 to 8.
  // GetTolerance relies on this layout.
  for (int j = 0; j < _NbCurves; ++j) _Tolerances.insert(_Tolerances.end(), {0.001, 0.05, 0.1});
}

QelFrFNetSupport::~QelFrFNetSupport() = default;

int QelFrFNetSupport::GetOrders(int j) const { return IsCurve(j) ? _Orders[j] : -1; }

int QelFrFNetSupport::SetOrders(int j, int order) {
  if (!IsCurve(j)) return 1;
  _Orders[j] = ValidOrder(order);
  return 0;
}

int QelFrFNetSupport::GetOrdersForAdaptation(int j) const {
  return IsCurve(j) ? _OrdersForAdaptation[j] : -1;
}

int QelFrFNetSupport::SetOrdersForAdaptation(int j, int order) {
  if (!IsCurve(j)) return 1;
  _OrdersForAdaptation[j] = ValidOrder(order);
  return 0;
}

double* QelFrFNetSupport::GetTolerance(int j) {
  return IsCurve(j) ? &_Tolerances[3 * static_cast<std::size_t>(j)] : nullptr;
}

int QelFrFNetSupport::SetTolerance(int j, double t0, double t1, double t2) {
  // All three values are checked before the index and before any store, so a refused value leaves
  // the curve's tolerances untouched.
  for (const double tolerance : {t0, t1, t2}) {
    QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  }
  double* tolerances = GetTolerance(j);
  if (!tolerances) return 1;
  tolerances[0] = t0;
  tolerances[1] = t1;
  tolerances[2] = t2;
  return 0;
}

int QelFrFNetSupport::SetOrdersAndTol(int count, int* orders, double* t0, double* t1, double* t2) {
  if (count != _NbCurves) return 1;
  // Without orders the call succeeds at once and the tolerance arrays are not read.
  if (!orders) return 0;
  const double* given[3] = {t0, t1, t2};
  // Every tolerance is read before any is kept, so that a refusal changes nothing.
  for (const double* tolerances : given) {
    if (!tolerances) continue;
    for (int j = 0; j < _NbCurves; ++j) {
      QelRequireFinite(tolerances[j], "tolerance", QelInputErrorClass::kOperator);
    }
  }
  for (int j = 0; j < _NbCurves; ++j) {
    SetOrders(j, orders[j]);
    for (int k = 0; k < 3; ++k) {
      // A null tolerance array leaves that one tolerance of each curve as it was.
      if (given[k]) _Tolerances[3 * static_cast<std::size_t>(j) + k] = given[k][j];
    }
  }
  return 0;
}

// The cross index is tested first, so when both indices are bad the answer is 1.
int QelFrFNetSupport::CheckNode(int i, int j) const {
  if (!IsCross(i)) return 1;
  if (!IsCurve(j)) return 2;
  return 0;
}

QelMathVector QelFrFNetSupport::GetMainNormal(int i, int j) const {
  return CheckNode(i, j) == 0 ? _MainNormal[Node(i, j)] : QelMathVector();
}

int QelFrFNetSupport::SetMainNormal(int i, int j, const QelMathVector& normal) {
  QelRequireFinite(normal, "normal", QelInputErrorClass::kOperator);
  const int code = CheckNode(i, j);
  if (code == 0) _MainNormal[Node(i, j)] = normal;
  return code;
}

QelMathVector QelFrFNetSupport::GetMainD1(int i, int j) const {
  return CheckNode(i, j) == 0 ? _MainD1[Node(i, j)] : QelMathVector();
}

int QelFrFNetSupport::SetMainD1(int i, int j, const QelMathVector& d1) {
  QelRequireFinite(d1, "d1", QelInputErrorClass::kOperator);
  const int code = CheckNode(i, j);
  if (code == 0) _MainD1[Node(i, j)] = d1;
  return code;
}

QelMathVector QelFrFNetSupport::GetMainD2(int i, int j) const {
  return CheckNode(i, j) == 0 ? _MainD2[Node(i, j)] : QelMathVector();
}

int QelFrFNetSupport::SetMainD2(int i, int j, const QelMathVector& d2) {
  QelRequireFinite(d2, "d2", QelInputErrorClass::kOperator);
  const int code = CheckNode(i, j);
  if (code == 0) _MainD2[Node(i, j)] = d2;
  return code;
}

QelMathVector* QelFrFNetSupport::GetMainDerivOnSupport(int i, int j) {
  if (CheckNode(i, j) != 0) return nullptr;
  // The derivatives of one node are contiguous, so the caller may index the returned pointer from
  // 0 to kDerivativesOnSupport - 1. The cast comes before the product to keep it out of int
  // arithmetic.
  return &_MainDerivOnSupport[static_cast<std::size_t>(Node(i, j)) * kDerivativesOnSupport];
}

int QelFrFNetSupport::SetMainDerivOnSupport(int i, int j, int k, const QelMathVector& derivative) {
  QelRequireFinite(derivative, "derivative", QelInputErrorClass::kOperator);
  const int code = CheckNode(i, j);
  if (code != 0) return code;
  // Code 3 extends the codes of CheckNode to a bad derivative index.
  if (k < 0 || k >= kDerivativesOnSupport) return 3;
  GetMainDerivOnSupport(i, j)[k] = derivative;
  return 0;
}

}  // namespace galvorn
