#pragma once

#include <memory>
#include <span>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelLocalizer2DFrom3D;

using QelListPtrQelCrvParam = QelList<QelCrvParam*>;

/// What the cleaning of one chain must leave where it is: for each curve, how many fixed points lie
/// at its start and at its end, in the chain's direction, and how many times the whole curve was
/// declared fixed. Curves count from 0; a count above 0 fixes. Counts only grow.
///
/// A history maps the input curves of the operator onto this chain, one entry per input curve: a
/// negative entry means that the curve is gone, and input curve j is current curve (number of
/// non-negative entries among 0 to j) - 1.
class QelFixedData : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFixedData, QelVyrVirtual);

 public:
  /// The chain and the factory are borrowed; the configuration is shared.
  QelFixedData(QelGeoFactory* factory, const QelFrFCompositeCurve* chain,
               QelSoftwareConfiguration* configuration);
  ~QelFixedData() override;
  QelFixedData(const QelFixedData&) = delete;
  QelFixedData& operator=(const QelFixedData&) = delete;

  /// 0 outside the chain.
  int GetNbFixedStart(int i) const { return CountOf(_FixedStart, i); }
  int GetNbFixedEnd(int i) const { return CountOf(_FixedEnd, i); }
  int GetNbFixedCurve(int i) const { return CountOf(_FixedCurve, i); }

  /// Carries points fixed on ends of the input curves over to the ends of their current curves.
  void SetFixedPoints(const QelFrFCompositeCurve* input, const QelListPtrQelCrvParam& points,
                      std::span<const int> history);
  /// Fixes the current curves of those input curves.
  void SetFixedCurves(const QelFrFCompositeCurve* input, const QelListPtrQelCurve& curves,
                      std::span<const int> history);
  /// Fixes lines (kind 1) or lines and curves without knots (other kinds): with mode 1 only those
  /// whose neighbours are neither candidates nor fixed, with other positive modes all of them.
  void SetFixedLinesAndCanonics(int kind, int mode);
  /// Fixes both sides of every vertex that starts a G2 interval. The angle is in radians.
  void FixNonG2Vertices(double g0Tolerance, double g1Tolerance, double g2Tolerance);
  /// Flags the curves whose ends are one point within the length, and fixes the ends of their
  /// neighbours that are not.
  void FixDegeneratedCurves(double length);
  /// Fixes both sides of every connection between curves on different supports, or whose support
  /// the localizer does not find.
  void FixSupportTransitions(QelLocalizer2DFrom3D* localizer);
  /// Fixes the small curves that the cleaning may not suppress.
  void FixSmallCurves(double length, QelLocalizer2DFrom3D* localizer, double maxDeformation,
                      int forceSuppression);
  /// The small curves that may be suppressed, from 0. The deformation is not read. Answers 0; 1 for
  /// a missing chain, factory or curve; 2 when a merged curve gives no p-curve.
  int ComputeSmallCurvesToSuppress(QelRawCollint& suppressed, double length,
                                   QelLocalizer2DFrom3D* localizer, double maxDeformation,
                                   int forceSuppression);
  /// 1 for a line, or a curve whose fit within the resolution has collinear poles.
  int IsLine(const QelCurve* curve) const;
  /// Counts each parameter at the start or the end of the curves that it lies on.
  void CountFixedPoints(const std::vector<QelCrvParam>& points);

  bool IsDegenerated(int i) const { return CountOf(_Degenerated, i) != 0; }
  const std::vector<QelCrvParam>& GetFixedPoints() const { return _FixedPoints; }

 private:
  static int CountOf(const std::vector<int>& counts, int i) {
    return i >= 0 && i < static_cast<int>(counts.size()) ? counts[i] : 0;
  }
  void FixWholeCurve(int i);
  /// Fixes the end of curve `earlier` and the start of curve `later`.
  void FixConnection(int earlier, int later);
  /// The support of the p-curve of curve i, 0 when it is not answered; -1 for no p-curve.
  int SupportOf(QelLocalizer2DFrom3D* localizer, int i, int& code) const;
  /// The curves whose limits carry that parameter reference, rising; built on first use.
  const std::vector<int>& CurvesWithReference(const QelCrvParamReference* reference);

  struct ReferenceIndex;

  const QelFrFCompositeCurve* _Chain;
  QelFrFConfiguration _Configuration;
  QelGeoFactory* _Factory;
  std::vector<QelCrvParam> _FixedPoints;
  std::vector<int> _FixedStart;
  std::vector<int> _FixedEnd;
  std::vector<int> _FixedCurve;
  std::vector<int> _Degenerated;
  int _CurveCount = 0;
  int _Level = 0;
  std::unique_ptr<ReferenceIndex> _ByReference;
};

}  // namespace galvorn
