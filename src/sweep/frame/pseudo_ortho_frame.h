#pragma once

#include <vector>

#include "galvorn/platform/math/box.h"
#include "sweep/frame/moving_frame_common.h"

namespace galvorn {

/// The frame whose profile planes all hold the viewing direction D (type 3): the plane at w runs
/// through the spine point S(w), normal to the spine tangent with its part along D removed. So
/// e2 = D, e1 = unit(D x T) and e3 = unit(e1 x D).
///
/// A point is projected by a root search of the plane function along the spine mapping, curve by
/// curve from a behaviour level on.
class QelMvFrPseudoOrthoCx2 : public QelFrFMovingFrameCx2 {
 public:
  QelMvFrPseudoOrthoCx2(const QelFrFObject& model, const QelFrFCompositeCurve* spine);
  ~QelMvFrPseudoOrthoCx2() override;

  /// Drops the curve boxes, which belong to the former spine.
  void SetCcvMasterGuide(const QelFrFCompositeCurve* spine) override;
  void ComputeAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1, QelMathVector& e2,
                         QelMathVector& e3) override;
  void GetAxisSystemAtCcvParam(const QelFrFCCvParam& position, QelMathAxis& axis) override;
  bool GetAxisSystemDerivatives(double w, QelMathAxis& axis, QelMathAxis* first,
                                QelMathAxis* second) override;
  /// N = |D|^2 T - (D.T) D, not normalised, and the same of the higher derivatives.
  bool GetPointAndNormalDerivatives(double w, QelMathPoint* point, QelMathVector* normal,
                                    QelMathVector* pointFirst, QelMathVector* normalFirst,
                                    QelMathVector* pointSecond,
                                    QelMathVector* normalSecond) override;
  QelFrFMovingFrame* Duplicate() override;
  /// Keeps e2.
  void OrthonormalizeAxes(QelMathVector& e1, QelMathVector& e2, QelMathVector& e3) override;
  void ProjectPointMulti(QelGeoFactory* factory, const QelMathPoint& point, const double* tolerance,
                         int curveIndex, int& count, double** params,
                         QelFrFCCvParam** positions) override;
  void ProjectPointSingle(QelGeoFactory* factory, const QelMathPoint& point,
                          const double* tolerance, int curveIndex, int& ok, double* w,
                          QelFrFCCvParam* position) override;

  /// The fast projection: 1 when a plane holds the point, w that of the nearest spine point.
  int ProjectPointOnFrame(QelGeoFactory* factory, const QelMathPoint& point, double& w,
                          QelFrFCCvParam* position);
  /// The search: curve index -1 the whole spine, k >= 0 curve k, -2 the whole spine with curves
  /// pruned by their boxes. `first` is the solution whose spine point is nearest (-1 for none),
  /// `params` a new array of the solutions rising. A whole spine without solution raises
  /// `QelFrFOpeInputError` 0x20008 "Moving Frame(3) Project".
  void FindPlanesThroughPoint(QelGeoFactory* factory, const QelMathPoint& point, int curveIndex,
                              int& count, double* first, double** params);

 private:
  QelMvFrPseudoOrthoCx2(const QelMvFrPseudoOrthoCx2& model);

  // The steps of `FindPlanesThroughPoint`.
  struct PlaneSearch;
  void PrepareSearch(PlaneSearch& search);
  void SearchCurves(PlaneSearch& search);
  void MergeSolutions(PlaneSearch& search, int& count);
  /// The roots of one interval, with the interval's ends that the level admits.
  void SolveOnInterval(const QelMathPoint& point, int curve, double a, double b, int endMode,
                       const QelTolerance& tolerance, std::vector<double>& roots);

  /// One per spine curve, made on the first fast projection; never copied.
  std::vector<QelMathBox> _CurveBoxes;
};

}  // namespace galvorn
