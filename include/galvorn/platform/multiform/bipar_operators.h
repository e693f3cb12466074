#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/multiform/bipar.h"

namespace galvorn {

/// Whether `QelMathNurbsBipar::ConvertToC2NurbsSurfaces` gives the bipar as one surface: no knot
/// stays below C2 once made C2 where the shape allows. False for an empty bipar. No surface is
/// made.
bool QelConvertsIntoOneC2Surface(const QelMathNurbsBipar& bipar);

/// Cuts a bipar into patches of continuity C^orderU along U and C^orderV along V, judged by
/// multiplicity: wherever degree - multiplicity is below the order, even where the shape is
/// smooth. `QelMathNurbsBipar::ConvertToC2NurbsSurfaces` judges by shape instead. The input is
/// copied and left unchanged.
class QelConvertToContinuousNurbsBipar {
 public:
  /// Skill 0 runs at once. A null bipar gives no patch.
  QelConvertToContinuousNurbsBipar(int orderU, int orderV, const QelMathNurbsBipar* bipar,
                                   QelSkillValue skill = QelSkillBasic);

  /// Cuts again from the input; the former patches go.
  void Run();
  /// The numbers of patches along U and along V; 0 before a run.
  int GetNumberOfSurfacesU() const { return _CountU; }
  int GetNumberOfSurfacesV() const { return _CountV; }
  /// Patch (i, j), both counted from 1, owned by the operator; null outside the counts.
  QelFrFNurbsBipar* GetNurbsBipar(int i = 1, int j = 1) const;

 private:
  int _OrderU;
  int _OrderV;
  std::unique_ptr<QelFrFNurbsBipar> _Input;
  std::vector<std::unique_ptr<QelFrFNurbsBipar>> _Patches;  // (i, j) from 0 at i * countV + j
  int _CountU = 0;
  int _CountV = 0;
};

/// Continues a bipar beyond one of its iso-parametric lines.
///
/// Iso direction 0 is the line u = iso, 1 the line v = iso; the range is that of the other
/// parameter. Along the line the result is the bipar cut to the range. Across it is one arc: the
/// homogeneous Taylor polynomial of order max(continuity, 1) at the line, whose derivatives come
/// from the side opposite to the extension, or from the only side there is. Orientation +1 extends
/// towards higher parameters, -1 towards lower ones. The length across is the extrapolation
/// parameter e times the span the derivatives come from, so the arc covers [iso, iso + length] or
/// [iso - length, iso] of the bipar's own parameter. Where the weights of a rational arc would
/// fall to zero or below, the homogeneous arc is taken times one polynomial factor
/// 1 + a (t - iso) + b (t - iso)^2 / 2, common to all the rows, which keeps the points and their
/// derivatives across on the line and every weight positive; nothing is given when none does.
class QelBasicExtrapolNurbsBipar {
 public:
  /// Nothing is computed before `Run`. The bipar is copied.
  QelBasicExtrapolNurbsBipar(QelSoftwareConfiguration* configuration,
                             const QelMathNurbsBipar* bipar, int isoDirection, double isoParameter,
                             double rangeStart, double rangeEnd, double extrapolationParameter,
                             int continuityOrder, int orientation);

  /// Computes the result. It is null for a null bipar, e <= 0, an empty range, an iso parameter
  /// outside the bipar, or weights that no factor keeps positive.
  void Run();
  /// A new bipar, which the caller deletes; null before a run or after one that gave nothing.
  QelFrFNurbsBipar* GetResult() const;

 private:
  QelSoftwareConfiguration* _Configuration;
  std::unique_ptr<QelFrFNurbsBipar> _Input;
  int _IsoDirection;
  double _IsoParameter;
  double _RangeStart;
  double _RangeEnd;
  double _Extrapolation;
  int _Continuity;
  int _Orientation;
  std::unique_ptr<QelFrFNurbsBipar> _Result;
};

}  // namespace galvorn
