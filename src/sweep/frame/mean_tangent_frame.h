#pragma once

#include <memory>
#include <vector>

#include "galvorn/comb/smoothed_comb.h"
#include "galvorn/sweep/frame/mean_tangent_function.h"
#include "sweep/frame/moving_frame_common.h"

namespace galvorn {

/// The frame of two coupled guides without a spine of their own (type 7): the profile plane at the
/// coupling parameter w is normal to the guides' mean tangent and holds their chord, from the point
/// of guide 0. With a smoothing mode the mean tangent is first smoothed over all domains.
class QelMvFrMeanTangCx2 : public QelFrFMovingFrameCx2 {
 public:
  /// Evaluation goes through the coupling, which stays the caller's.
  QelMvFrMeanTangCx2(const QelFrFObject& owner, QelFrFCoupling* coupling);
  ~QelMvFrMeanTangCx2() override;

  /// The mean-tangent functions follow the domains.
  void SetDomains(const QelMathInterval* domains, int n, const int* crvIndexLow,
                  const int* crvIndexHigh) override;
  void ComputeAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1, QelMathVector& e2,
                         QelMathVector& e3) override;
  /// P is the middle of the guide points and N the mean tangent with its first derivative. False
  /// when other derivatives are asked, or without domains.
  bool GetPointAndNormalDerivatives(double w, QelMathPoint* point, QelMathVector* normal,
                                    QelMathVector* pointFirst, QelMathVector* normalFirst,
                                    QelMathVector* pointSecond,
                                    QelMathVector* normalSecond) override;
  /// Reports `QelVyrnull`: the frame cannot be copied.
  QelFrFMovingFrame* Duplicate() override;
  /// Keeps e3; e1 becomes its unit part normal to e3.
  void OrthonormalizeAxes(QelMathVector& e1, QelMathVector& e2, QelMathVector& e3) override;
  /// The single projection of the point on guide 0, as its parameter there.
  void ProjectPointMulti(QelGeoFactory* factory, const QelMathPoint& point, const double* tolerance,
                         int curveIndex, int& count, double** params,
                         QelFrFCCvParam** positions) override;

 private:
  /// The points of guides 0 and 1 at w.
  void EvalGuides(double w, QelMathPoint& first, QelMathPoint& second);
  void SmoothMeanTangent();
  void DropFunctions();

  std::vector<std::unique_ptr<QelMeanTangentFunction>> _Functions;
  QelMeanTangentFunction* _CurrentFunction = nullptr;
  int _CurrentFunctionDomain = -1;
  std::unique_ptr<QelFrFSmoothedComb> _SmoothedComb;
};

}  // namespace galvorn
