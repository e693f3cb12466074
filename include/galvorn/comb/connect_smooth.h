#pragma once

#include <memory>

#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelGeoFactory;
class QelMathFunctionX;
class QelMathSetOfPointsND;
class QelPCurve;
class QelSoftwareConfiguration;
class QelSurface;

/// The base of the operators that smooth the directions of the sections connecting two supports.
///
/// `SetData` gives two surfaces with their orientations, a curve on each, two functions of the
/// parameter and the breakpoints of the intervals. The run gives three functions of the parameter,
/// the coordinates of the smoothed directions. Surfaces, curves and functions are borrowed; the
/// breakpoints are copied; the result functions belong to this object.
class QelConnectSmooth : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelConnectSmooth, QelVyrVirtual);

 public:
  /// One reference is taken on the configuration, which may be null.
  QelConnectSmooth(QelGeoFactory* factory, QelSoftwareConfiguration* configuration);
  QelConnectSmooth(const QelConnectSmooth&) = delete;
  QelConnectSmooth& operator=(const QelConnectSmooth&) = delete;
  ~QelConnectSmooth() override;

  /// Computes the three functions; 1 on success.
  virtual int Run() = 0;
  /// The breakpoints are a set of dimension 1 whose n + 1 values rise; it is copied.
  virtual void SetData(QelSurface* surface1, int orientation1, QelSurface* surface2,
                       int orientation2, const QelMathFunctionX* function1, QelPCurve* pcurve1,
                       QelPCurve* pcurve2, const QelMathFunctionX* function2,
                       const QelMathSetOfPointsND* breakpoints);
  /// The approximation and the smoothing tolerances; both the factory's resolution at first.
  /// A NaN or an infinity is refused with 0x20008, and neither is stored.
  virtual void SetTolerance(double approximation, double smoothing);
  /// The three coordinate functions, borrowed; null before a run.
  virtual void GetPlaneDirEquations(const QelMathFunctionX*& x, const QelMathFunctionX*& y,
                                    const QelMathFunctionX*& z) const;
  /// A new operator of the same kind on the same factory and configuration, without data.
  virtual QelConnectSmooth* Clone() const = 0;

 protected:
  /// Deletes the result functions.
  void ClearResults();

  QelGeoFactory* _Factory = nullptr;
  QelSoftwareConfiguration* _Configuration = nullptr;  ///< one reference held
  double _ApproximationTolerance = 0.0;
  double _SmoothingTolerance = 0.0;
  bool _DataSet = false;
  QelSurface* _Surfaces[2] = {};
  int _Orientations[2] = {1, 1};
  const QelMathFunctionX* _Function1 = nullptr;
  QelPCurve* _PCurves[2] = {};
  const QelMathFunctionX* _Function2 = nullptr;
  std::unique_ptr<QelMathSetOfPointsND> _Breakpoints;
  std::unique_ptr<QelMathFunctionX> _Results[3];
};

}  // namespace galvorn
