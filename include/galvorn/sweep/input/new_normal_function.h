#pragma once

#include "galvorn/comb/general_comb.h"

namespace galvorn {

class QelFrFCCvParam;
class QelFrFCompositeCurveMapping;
class QelFrFCoupling;
class QelFrFMovingFrame;
class QelFrFRefElement;
class QelFrFSweepShape;

/// The comb of a sweep's support normal along one piece of its path: at t, the unit normal of the
/// guide's reference element at the guide point that t reaches, plus the deformation laws.
///
/// In frame mode t is the moving frame's parameter over one domain, the guide point comes from the
/// intersection coupling (or the frame's spine without one), and the normal is brought into the
/// frame plane: N - (N . K) K normalised, K the plane's normal. In mapping mode t is the global
/// parameter of a mapping of the guide, and the normal is left as it is.
///
/// Every evaluation reads its inputs at s = t - low + a, low being the current start of the
/// definition interval and a that of the construction interval: a shift, never a scaling. Frame,
/// coupling and shape are borrowed; an evaluation moves them to the comb's domain and, from the
/// sweep's first security level on and unless `SkipEvaluationContextReset` was called, puts them
/// back however it ends. Numbers passed to the constructors count from 1.
class QelNewNormalFunction : public QelFrFGeneralComb {
 public:
  /// Mapping mode over curve `curveNumber` of the reference element's chain, which is also the
  /// domain number; the guide number is 1. Without an interval, that curve's global range.
  QelNewNormalFunction(QelFrFObject* from, int level, QelFrFRefElement* element,
                       QelFrFCompositeCurveMapping* mapping, int curveNumber,
                       const double* interval);
  /// Frame mode from explicit inputs. The coupling, when given, must be an intersection coupling.
  /// Without an interval, the frame's limits of the domain ((0, 1) when it has none).
  QelNewNormalFunction(QelFrFObject* from, int level, QelFrFRefElement* element,
                       QelFrFMovingFrame* frame, int domainNumber, QelFrFCoupling* coupling,
                       int curveNumber, int guideNumber, const double* interval);
  /// Frame mode on a sweep shape's own frame and coupling; domain changes go through the shape.
  QelNewNormalFunction(QelFrFObject* from, int level, QelFrFSweepShape* shape, int curveNumber,
                       int domainNumber, QelFrFRefElement* element, int guideNumber,
                       const double* interval);
  QelNewNormalFunction(const QelNewNormalFunction&) = delete;
  QelNewNormalFunction& operator=(const QelNewNormalFunction&) = delete;
  /// Releases none of the inputs.
  ~QelNewNormalFunction() override;

  /// Evaluations then leave the frame, coupling or shape on the comb's domain.
  void SkipEvaluationContextReset() { _SkipContextReset = 1; }
  /// Whether the construction found usable inputs. A function that is not answers 1 from every
  /// evaluation and writes nothing.
  bool IsUsable() const { return _Usable; }

  /// A copy that evaluates where this one does, laws and orientations included; not the final
  /// representation, nor the skip flag. The caller owns it.
  QelFrFGeneralComb* Duplicate() const override;
  const char* IsA() const override { return "QelNewNormalFunction"; }
  /// 0 when written; 1, output unwritten, when it cannot be evaluated.
  int Eval(double t, QelMathVector& vector) const override;
  /// The derivative of `Eval` by t; 0 when written, 1 otherwise.
  int EvalFirstDerivative(double t, QelMathVector& derivative) const override;
  /// The tangent of the curve the piece runs along (the spine in frame mode), by t.
  void EvalTgtOnSupport(double t, QelMathVector& tangent) const override;
  /// The point of that curve.
  void EvalPointOnSupport(double t, QelMathPoint& point) const override;

 private:
  /// What `Init` needs; numbers count from 1.
  struct Inputs {
    QelFrFSweepShape* shape = nullptr;
    QelFrFRefElement* element = nullptr;
    QelFrFCompositeCurveMapping* mapping = nullptr;
    QelFrFMovingFrame* frame = nullptr;
    QelFrFCoupling* coupling = nullptr;
    int domainNumber = 1;
    int curveNumber = 1;
    int guideNumber = 1;
    const double* interval = nullptr;
    bool makeCurrent = false;
  };
  struct Context;

  /// 1 on success. A failure leaves the function unusable.
  int Init(const Inputs& inputs);
  void ApplyScaleOption();
  /// Puts the shape, or the frame and the coupling, on the comb's domain, recording what it
  /// replaced in the context when one is given.
  void MakeDomainCurrent(Context* context) const;
  void RestoreContext(const Context& context) const;
  /// The coupling's guide domains, all set to the domain index d.
  void SetGuideWorkingDomains(int d) const;
  bool Restores() const;
  QelFrFCCvParam EvalGuidePosition(double s) const;
  double EvalGuideParameterDerivative(double s, double p0) const;
  /// 0 when every asked output was written.
  int EvalNormalAndDerivative(double t, QelMathVector* value, QelMathVector* derivative) const;
  bool ProjectedNormalDerivative(double s, const QelMathVector& n, const QelMathVector& dn,
                                 QelMathVector& derivative) const;
  void EvalSupport(double t, QelMathPoint* point, QelMathVector* tangent) const;
  double ShiftToConstruction(double t) const;

  QelGeoFactory* _ToleranceFactory = nullptr;
  QelFrFSweepShape* _Shape = nullptr;
  QelFrFRefElement* _Element = nullptr;
  QelFrFMovingFrame* _Frame = nullptr;
  QelFrFCoupling* _Coupling = nullptr;
  QelFrFCompositeCurveMapping* _Mapping = nullptr;
  int _CurveIndex = 0;
  int _GuideIndex = 0;
  int _DomainIndex = 0;
  int _MappingMode = 0;
  int _SkipContextReset = 0;
  double _Construction[2] = {0.0, 1.0};
  bool _Usable = false;
};

}  // namespace galvorn
