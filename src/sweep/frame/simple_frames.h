#pragma once

#include "sweep/frame/moving_frame_common.h"

// The frames whose axes need no tables: parallel to a plane, driven by the chord of two coupled
// guides, and the frame of an extrapolation shape.

namespace galvorn {

/// The frame whose profile planes are all normal to one direction G (type 1): only the origin
/// moves, e3 = G, e1 = unit(R x G) and e2 = unit(G x e1), with R the viewing direction. A point is
/// projected by intersecting the spine with the plane through it.
class QelMvFrPlaneCx2 : public QelFrFMovingFrameCx2 {
 public:
  /// The frame keeps its own copy of G; a null G is reported.
  QelMvFrPlaneCx2(const QelFrFObject& model, const QelFrFCompositeCurve* spine,
                  const QelMathDirection* planeDirection);
  ~QelMvFrPlaneCx2() override;

  /// Points at the frame's own copy of G.
  QelMovingFrameStruct GetMovingFrameStruct() override;
  void ComputeAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1, QelMathVector& e2,
                         QelMathVector& e3) override;
  void GetAxisSystemAtCcvParam(const QelFrFCCvParam& position, QelMathAxis& axis) override;
  /// Needs the viewing direction already computed. The vectors do not depend on w.
  bool GetAxisSystemDerivatives(double w, QelMathAxis& axis, QelMathAxis* first,
                                QelMathAxis* second) override;
  /// N = G, with null derivatives.
  bool GetPointAndNormalDerivatives(double w, QelMathPoint* point, QelMathVector* normal,
                                    QelMathVector* pointFirst, QelMathVector* normalFirst,
                                    QelMathVector* pointSecond,
                                    QelMathVector* normalSecond) override;
  QelFrFMovingFrame* Duplicate() override;
  /// Keeps e3.
  void OrthonormalizeAxes(QelMathVector& e1, QelMathVector& e2, QelMathVector& e3) override;
  void ProjectPointMulti(QelGeoFactory* factory, const QelMathPoint& point, const double* tolerance,
                         int curveIndex, int& count, double** params,
                         QelFrFCCvParam** positions) override;
  void ProjectPointSingle(QelGeoFactory* factory, const QelMathPoint& point,
                          const double* tolerance, int curveIndex, int& ok, double* w,
                          QelFrFCCvParam* position) override;

 private:
  QelMvFrPlaneCx2(const QelMvFrPlaneCx2& model);

  std::unique_ptr<QelMathDirection> _PlaneDirection;
};

/// The orthogonal frame driven by the chord of two coupled guides (type 4): e1 is the chord and e3
/// the spine tangent made normal to it. The coupling is borrowed, and only places the guide points.
class QelMvFrOrtho2CrvCx2 : public QelFrFMovingFrameCx2 {
 public:
  QelMvFrOrtho2CrvCx2(const QelFrFObject& model, const QelFrFCompositeCurve* spine,
                      const QelFrFCoupling* coupling);
  ~QelMvFrOrtho2CrvCx2() override;

  void ComputeAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1, QelMathVector& e2,
                         QelMathVector& e3) override;
  QelFrFMovingFrame* Duplicate() override;
  /// Keeps e1.
  void OrthonormalizeAxes(QelMathVector& e1, QelMathVector& e2, QelMathVector& e3) override;

 private:
  QelMvFrOrtho2CrvCx2(const QelMvFrOrtho2CrvCx2& model);
};

/// The pseudo-orthogonal frame driven by two coupled guides (type 5): e1 is their chord, and the
/// plane holds the viewing direction as far as e1 allows. That direction comes from the guides at
/// both ends of the coupling. It gives no derivatives and no projections.
class QelMvFrPseudoOrtho2CrvCx2 : public QelFrFMovingFrameCx2 {
 public:
  QelMvFrPseudoOrtho2CrvCx2(const QelFrFObject& model, const QelFrFCompositeCurve* spine,
                            const QelFrFCoupling* coupling);
  ~QelMvFrPseudoOrtho2CrvCx2() override;

  void ComputeAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1, QelMathVector& e2,
                         QelMathVector& e3) override;
  QelFrFMovingFrame* Duplicate() override;
  /// Keeps e1.
  void OrthonormalizeAxes(QelMathVector& e1, QelMathVector& e2, QelMathVector& e3) override;
  /// The normal of the guides' first chord and the segment joining their starts (or ends).
  /// Raises `QelFrFOpeInputError` 0x20002 when both are parallel to the chord.
  void ComputeViewingDirection() override;

 private:
  QelMvFrPseudoOrtho2CrvCx2(const QelMvFrPseudoOrtho2CrvCx2& model);
};

/// The frame of an extrapolation shape (type -1): its point and plane normal come from the shape's
/// section, and its domains are the shape's. It has no axes of its own.
class QelMvFrExtrapolShapeCx2 : public QelFrFMovingFrameCx2 {
 public:
  QelMvFrExtrapolShapeCx2(const QelFrFObject& model, const QelFrFCompositeCurve* spine);
  ~QelMvFrExtrapolShapeCx2() override;

  const QelMathInterval* GetDomain(int i) const override;
  int GetCurrentDomain() const override;
  /// Reports `QelVyrnull`: the frame gives no axes.
  void ComputeAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1, QelMathVector& e2,
                         QelMathVector& e3) override;
  /// P is the middle of the section's chord C, and N = C x (M x C) with M the mean of the first two
  /// section vectors; the derivatives are null.
  bool GetPointAndNormalDerivatives(double w, QelMathPoint* point, QelMathVector* normal,
                                    QelMathVector* pointFirst, QelMathVector* normalFirst,
                                    QelMathVector* pointSecond,
                                    QelMathVector* normalSecond) override;
  /// Deletes a former shape that the frame owned; the shape's coupling becomes the frame's.
  void SetShape(QelFrFSweepShape* shape, int owned) override;
  /// The copy refers to the same shape, without owning it.
  QelFrFMovingFrame* Duplicate() override;
  void OrthonormalizeAxes(QelMathVector&, QelMathVector&, QelMathVector&) override {}

 private:
  QelMvFrExtrapolShapeCx2(const QelMvFrExtrapolShapeCx2& model);

  QelFrFSweepShape* _Shape = nullptr;
  int _OwnsShape = 0;
};

/// The chord-driven frames' guides: the first and last with the coupling parameter, else 1 and 2
/// of three or more, else 0 and 1.
void ChooseChordGuides(const QelFrFCoupling& coupling, bool useCouplingParameter, int& first,
                       int& second);

}  // namespace galvorn
