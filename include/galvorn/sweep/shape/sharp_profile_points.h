#pragma once

#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelFrFSetOfBaseCurves;
class QelGeoFactory;

/// Finds where the edges of a swept surface are sharp. Each vertex of each profile (the joint of
/// its curves k and k + 1) is classified once: smooth (flag 1) or a corner (flag 0). Then, for
/// one domain at a time, the points of the domain's start or end vertex are reported at the
/// profiles where the classification changes, with a flag per stretch.
class QelFrFSweepVivicity : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFSweepVivicity, QelVyrVirtual);

  /// A null factory, then null base curves, are reported. The factory gives the distance and
  /// G1 tolerances and is not kept; `option` is not read.
  QelFrFSweepVivicity(QelGeoFactory* factory, QelFrFSetOfBaseCurves* baseCurves, int option);
  QelFrFSweepVivicity(const QelFrFSweepVivicity&) = default;
  QelFrFSweepVivicity& operator=(const QelFrFSweepVivicity&) = default;
  ~QelFrFSweepVivicity() override;

  /// Acts on the next `Run`. An angle that is not finite raises `QelFrFOpeInputError` 0x20008.
  void SetG1Tolerance(double tolerance) {
    QelRequireFinite(tolerance, "G1Tolerance", QelInputErrorClass::kOperator);
    _G1Tolerance = tolerance;
  }
  /// Classifies every vertex; nothing for profiles of one curve.
  void Run();
  /// The current domain, in frame parameter, and its index from 0.
  void SetDomain(const QelMathInterval& domain, int index);
  /// Side 0 reports the vertex at the start of the current domain, side 1 at its end. The flag
  /// list holds one entry more than the point list: entry m tells whether the stretch that ends
  /// at point m is smooth, the last whether the edge is smooth at the end of the domain.
  void GetVivicity(QelListValQelMathPoint& points, QelRawCollint& flags, int side);

  /// The flag of vertex k of profile i in sweep order; -1 before `Run`.
  int GetVertexFlag(int profile, int vertex) const;

 private:
  int Flag(int profile, int vertex) const;

  QelFrFSetOfBaseCurves* _BaseCurves;
  double _DistanceTolerance = 0.0;
  double _G1Tolerance = 0.0;
  int _NbProfiles = 0;
  int _NbCurves = 0;
  std::vector<int> _Flags;
  QelMathInterval _Domain;
  int _DomainIndex = -1;
  int _FirstProfile = -1;
  int _LastProfile = -1;
};

}  // namespace galvorn
