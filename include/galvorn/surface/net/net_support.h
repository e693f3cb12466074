#pragma once

#include <vector>

#include "galvorn/platform/math/vector.h"

namespace galvorn {

/// The support conditions of one family of net curves, n curves crossed by m curves of the other
/// family, and the data that belong to them at the nodes: node (i, j) is where cross curve i meets
/// curve j. Indices count from 0 and are checked on both sides: a setter answers a code other than
/// 0 and changes nothing, a getter answers -1, null or the null vector.
class QelFrFNetSupport {
 public:
  /// The number of derivatives of the support kept at each node.
  static constexpr int kDerivativesOnSupport = 5;

  /// Every order -1, tolerances (0.001, 0.05, 0.1), case in mono 2, every flag false.
  QelFrFNetSupport(int n, int m);
  QelFrFNetSupport(const QelFrFNetSupport&) = delete;
  QelFrFNetSupport& operator=(const QelFrFNetSupport&) = delete;
  ~QelFrFNetSupport();

  /// n, the curves of the family.
  int GetNumberOfCurves() const { return _NbCurves; }
  /// m, the curves of the other family that cross them.
  int GetNumberOfCrossCurves() const { return _NbCrossCurves; }

  /// The contact order along curve j: -1 none, 0 point, 1 tangency, 2 curvature.
  int GetOrders(int j) const;
  /// All n orders, owned by the object.
  int* GetOrders() { return _Orders.data(); }
  /// 0, or 1 for a bad j. An order outside -1 to 2 is stored as -1.
  int SetOrders(int j, int order);
  int GetOrdersForAdaptation(int j) const;
  int SetOrdersForAdaptation(int j, int order);

  /// The three tolerances of curve j, for the conditions of order 0, 1 and 2; owned by the object.
  double* GetTolerance(int j);
  int SetTolerance(int j, double t0, double t1, double t2);
  /// Sets every order from `orders`, and each tolerance of every curve from the array given for
  /// it. 1 when `count` is not n; nothing without orders. A tolerance that is not finite, here or
  /// in `SetTolerance`, raises `QelFrFOpeInputError` 0x20008 and changes nothing.
  int SetOrdersAndTol(int count, int* orders, double* t0, double* t1, double* t2);

  /// The support normal at node (i, j). The setters answer 1 for a bad i, 2 for a bad j.
  QelMathVector GetMainNormal(int i, int j) const;
  int SetMainNormal(int i, int j, const QelMathVector& normal);
  /// The first derivative that the surface takes across curve j at node (i, j).
  QelMathVector GetMainD1(int i, int j) const;
  int SetMainD1(int i, int j, const QelMathVector& d1);
  /// The second derivative across curve j at node (i, j).
  QelMathVector GetMainD2(int i, int j) const;
  int SetMainD2(int i, int j, const QelMathVector& d2);
  /// The five derivatives of the support at node (i, j), owned by the object.
  QelMathVector* GetMainDerivOnSupport(int i, int j);
  /// 3 for a k outside 0 to 4.
  int SetMainDerivOnSupport(int i, int j, int k, const QelMathVector& derivative);

  int GetCaseInMono() const { return _CaseInMono; }
  /// Stores 1 for 0 and 0 for anything else.
  void SetCaseInMono(int value) { _CaseInMono = value == 0 ? 1 : 0; }

  bool GetLeftFirstDerIsComputed() const { return _LeftFirstDerComputed; }
  void SetLeftFirstDerIsComputed(bool computed) { _LeftFirstDerComputed = computed; }
  bool GetRigthFirstDerIsComputed() const { return _RightFirstDerComputed; }
  void SetRigthFirstDerIsComputed(bool computed) { _RightFirstDerComputed = computed; }
  bool GetLeftSecondDerIsComputed() const { return _LeftSecondDerComputed; }
  void SetLeftSecondDerIsComputed(bool computed) { _LeftSecondDerComputed = computed; }
  bool GetRigthSecondDerIsComputed() const { return _RightSecondDerComputed; }
  void SetRigthSecondDerIsComputed(bool computed) { _RightSecondDerComputed = computed; }

  /// The net was adapted to the supports.
  bool GetAdaptation() const { return _Adaptation; }
  void SetAdaptation(bool adaptation) { _Adaptation = adaptation; }
  /// An order for adaptation differs from the order asked.
  bool GetOrdreModified() const { return _OrderModified; }
  void SetOrdreModified(bool modified) { _OrderModified = modified; }

 private:
  bool IsCurve(int j) const { return j >= 0 && j < _NbCurves; }
  bool IsCross(int i) const { return i >= 0 && i < _NbCrossCurves; }
  /// 0 for a valid node, else the code of the bad index.
  int CheckNode(int i, int j) const;
  int Node(int i, int j) const { return i * _NbCurves + j; }

  int _NbCurves;
  int _NbCrossCurves;
  std::vector<int> _Orders;
  std::vector<int> _OrdersForAdaptation;
  /// By node, cross curve first.
  std::vector<QelMathVector> _MainNormal;
  std::vector<QelMathVector> _MainD1;
  std::vector<QelMathVector> _MainD2;
  /// Five a node.
  std::vector<QelMathVector> _MainDerivOnSupport;
  /// Three a curve.
  std::vector<double> _Tolerances;
  int _CaseInMono = 2;
  bool _LeftFirstDerComputed = false;
  bool _RightFirstDerComputed = false;
  bool _LeftSecondDerComputed = false;
  bool _RightSecondDerComputed = false;
  bool _Adaptation = false;
  bool _OrderModified = false;
};

}  // namespace galvorn
