#pragma once

#include <memory>
#include <vector>

#include "galvorn/comb/connect_smooth.h"

namespace galvorn {

class QelCurve;

/// The smoothed axis directions of the circular sections that roll between two supports.
///
/// The data are those of `QelCircularSectionDirectionComb`: the first function is the radius G,
/// the second the parameter map F. Interval by interval, the directions are approximated by a
/// curve of directions, which is smoothed in angular mode; the results are piecewise functions on
/// the breakpoints. The interval curves stay in the factory.
class QelSmoothPlaneDirCurve : public QelConnectSmooth {
  QEL_DECLARE_CLASS(QelSmoothPlaneDirCurve, QelConnectSmooth);

 public:
  QelSmoothPlaneDirCurve(QelGeoFactory* factory, QelSoftwareConfiguration* configuration);
  ~QelSmoothPlaneDirCurve() override;

  /// 1 when the three functions were built, 0 without data. A failed approximation raises, and
  /// so does one that misses its tolerance, with 0x2000a: directions that turn abruptly, as they
  /// do where a support is only tangent-continuous, cannot be given as smooth ones. A failed
  /// smoothing keeps the approximated curve of its interval.
  int Run() override;
  QelConnectSmooth* Clone() const override;

 private:
  /// The curve of directions of one interval, approximated and smoothed.
  QelCurve* BuildIntervalCurve(double start, double end);
  /// Lets the former results go and makes room for those of `count` intervals.
  void InitTab(int count);
  void Release();

  std::vector<QelCurve*> _Curves;  ///< locked while held
  std::vector<std::unique_ptr<QelMathFunctionX>> _ShiftMaps;
  std::vector<std::unique_ptr<QelMathFunctionX>> _Shifted;  ///< three per interval
  std::vector<std::unique_ptr<QelMathFunctionX>> _Pieces;   ///< three per interval
  std::unique_ptr<QelMathFunctionX> _ScaleMap;
};

/// A smoothing of plane directions without data.
QelSmoothPlaneDirCurve* QelCreateSmoothPlaneDirCurve(QelGeoFactory* factory,
                                                     QelSoftwareConfiguration* configuration);

}  // namespace galvorn
