#pragma once

#include <vector>

#include "galvorn/platform/spline/homogenize.h"

namespace galvorn {

class QelFrFNurbsBipar;
class QelFrFNurbsMultiForm;
class QelMathNurbsBipar;

/// Gives multiforms, and bipars along one direction each, IDENTICAL knot vectors, as
/// `QelHomogenizeMultiForms` describes. It keeps pointers and changes its inputs in place. Form
/// counts may differ, and each input keeps its own weights, or none.
class QelFrFHomogenization {
 public:
  /// Skill 0 computes at once. Directions are 1 for U and 2 for V.
  QelFrFHomogenization(QelFrFNurbsMultiForm* const* multiforms, int count,
                       QelFrFNurbsBipar* const* bipars = nullptr, int biparCount = 0,
                       const int* directions = nullptr, int skill = 1);
  /// Two bipars.
  QelFrFHomogenization(QelMathNurbsBipar* first, QelMathNurbsBipar* second, int firstDirection,
                       int secondDirection, int skill = 1);

  /// The multiform whose range and knot values win. By default the first bipar does, or else the
  /// first multiform.
  void SetReferenceMultiForm(const QelMathNurbsMultiForm* reference) { _Reference = reference; }
  /// Knots of different inputs closer than this part of the range become one.
  void SetTolerance(double ratio) { _MergeRatio = ratio; }
  /// A null or empty input raises `QelMathInputError` before anything changes.
  void Compute(int unused = 0);

 private:
  struct BiparInput {
    QelMathNurbsBipar* bipar;
    int direction;
  };

  std::vector<QelMathNurbsMultiForm*> _MultiForms;
  std::vector<BiparInput> _Bipars;
  const QelMathNurbsMultiForm* _Reference = nullptr;
  double _MergeRatio = kDefaultKnotMergeRatio;
};

}  // namespace galvorn
