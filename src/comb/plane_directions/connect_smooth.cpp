/*
 * Keeps the inputs, tolerances and three result functions of an operator that computes plane
 * directions between two surfaces. SetData and SetTolerance fill in what a derived class's Run
 * reads, and GetPlaneDirEquations hands out what that Run left in the results. The results are
 * owned here and lent to callers.
 */
#include "galvorn/comb/connect_smooth.h"

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

QelConnectSmooth::QelConnectSmooth(QelGeoFactory* factory, QelSoftwareConfiguration* configuration)
    : _Factory(factory) {
  QelSoftwareConfigurationModifyRef(_Configuration, configuration);
  // Both tolerances start at the factory's resolution, or at 1e-3 without a factory, until
  // SetTolerance replaces them.
  const double resolution = factory ? factory->GetResolution(0) : 1e-3;
  _ApproximationTolerance = resolution;
  _SmoothingTolerance = resolution;
}

QelConnectSmooth::~QelConnectSmooth() {
  ClearResults();
  QelSoftwareConfigurationModifyRef(_Configuration, nullptr);
}

void QelConnectSmooth::SetData(QelSurface* surface1, int orientation1, QelSurface* surface2,
                               int orientation2, const QelMathFunctionX* function1,
                               QelPCurve* pcurve1, QelPCurve* pcurve2,
                               const QelMathFunctionX* function2,
                               const QelMathSetOfPointsND* breakpoints) {
  _Surfaces[0] = surface1;
  _Surfaces[1] = surface2;
  _Orientations[0] = orientation1;
  _Orientations[1] = orientation2;
  _Function1 = function1;
  _PCurves[0] = pcurve1;
  _PCurves[1] = pcurve2;
  _Function2 = function2;
  // The breakpoints are cloned, so the caller may free its set; surfaces, curves and functions are
  // kept as plain pointers and must outlive the run. A null set is accepted here, but
  // QelSmoothPlaneDirCurve::Run raises on it.
  _Breakpoints.reset(breakpoints ? breakpoints->Clone() : nullptr);
  _DataSet = true;
}

void QelConnectSmooth::SetTolerance(double approximation, double smoothing) {
  QelRequireFinite(approximation, "approximation", QelInputErrorClass::kOperator);
  QelRequireFinite(smoothing, "smoothing", QelInputErrorClass::kOperator);
  _ApproximationTolerance = approximation;
  _SmoothingTolerance = smoothing;
}

void QelConnectSmooth::GetPlaneDirEquations(const QelMathFunctionX*& x, const QelMathFunctionX*& y,
                                            const QelMathFunctionX*& z) const {
  // The pointers are borrowed: null before a completed run, and dangling once ClearResults has
  // been called.
  x = _Results[0].get();
  y = _Results[1].get();
  z = _Results[2].get();
}

void QelConnectSmooth::ClearResults() {
  for (auto& result : _Results) result.reset();
}

}  // namespace galvorn
