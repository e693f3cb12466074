#pragma once

#include <memory>

#include "galvorn/platform/math/transformation.h"
#include "galvorn/sweep/shape/sweep_shape_base.h"

namespace galvorn {

class QelFrFSmoothedComb;

/// The shapes that carry one explicit profile by a rigid placement into the section: the poles of
/// the section at w are those of the profile moved by `ComputeTransformation`(w), which the
/// subclasses compute. A placement that cannot be computed leaves the poles where they are.
class QelFrFSweepUnspecCx2 : public QelFrFSweepShapeCx2 {
 public:
  /// Destroys the profile when it owns it.
  ~QelFrFSweepUnspecCx2() override;

  int GetNbOfArcs() override;
  QelFrFNurbsMultiForm** EvalArcs(double w) override;
  QelFrFShapeResult* EvalArcsAtParameters(const QelMathSetOfPointsND* parameters) override;
  int GetNbOfPoints() override;
  void EvalPoints(double w, double* xyz) override;
  void EvalPointSet(double w, QelMathSetOfPoints* points) override;
  QelFrFProfile* GetCurrentProfile() override { return _ExplicitProfile; }

  /// Stores the coupling, destroying a former owned one, and owns the new one when asked.
  void SetOwnedCoupling(QelFrFCoupling* coupling, int owns) { StoreCoupling(coupling, owns); }
  void SetOwnedMovingFrame(QelFrFMovingFrame* frame, int owns) { StoreFrame(frame, owns); }

 protected:
  QelFrFSweepUnspecCx2(const QelFrFObject* owner, QelFrFCoupling* coupling,
                       QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                       QelFrFShapeConstraint** constraints, int nbConstraints,
                       QelFrFSweepShapeCx2* previous, QelFrFProfile* profile, int owns);

  /// The placement at w, the identity when it cannot be computed.
  QelMathTransformation PlacementAt(double w);

  QelFrFProfile* _ExplicitProfile;
  unsigned char _OwnsExplicitProfile;
};

/// The explicit-profile shape placed by the moving frame, turned towards a reference element's
/// normal when the first constraint has one, then rotated by its angle law and scaled by its
/// scaling law; a section modifier may change the placement last.
class QelFrFSweepCrvUnspecCx2 : public QelFrFSweepUnspecCx2 {
 public:
  QelFrFSweepCrvUnspecCx2(const QelFrFObject* owner, QelFrFCoupling* coupling,
                          QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                          QelFrFShapeConstraint** constraints, int nbConstraints,
                          QelFrFSweepShapeCx2* previous, QelFrFProfile* profile, int owns);
  ~QelFrFSweepCrvUnspecCx2() override;

  /// The derivative of the poles by w through the frame alone: neither the reference normal, the
  /// laws nor the modifier.
  bool EvalProfilePoints(double w, double* derivative) override;
  bool EvalProfileVectors(double w, QelMathSetOfVectors* vectors) override;
  bool IsSectionOptionSet() const override;
  /// 10 when no placement can be computed.
  double EvalStep(double w, int given, const double* xyz) override;
  void SetSectionSolverEngine(QelSectionSolverEngine* engine) override { _Modifier = engine; }
  /// Always true.
  bool ComputeTransformation(double w, QelMathTransformation& placement,
                             const QelMathPoint* hint = nullptr) override;
  void GetAxisSystem(double w, QelMathAxis& axis, const QelMathPoint* hint = nullptr,
                     void* reserved = nullptr) override;
  /// Places the profile again from its axis.
  void PrepareShape() override;

  const QelFrFSmoothedComb* GetSmoothedComb() const { return _SmoothedComb.get(); }

 private:
  void ComputeSectionAxis(double w, QelMathAxis& axis, const QelMathPoint* hint);
  QelMathVector ReferenceNormal(const QelMathAxis& axis, const QelFrFCCvParam& spine, double w);
  void ApplyLawsAndModifier(double w, const QelMathAxis& axis, const QelMathPoint* hint,
                            QelMathTransformation& placement);
  void SpinePosition(double w, const QelMathPoint* hint, QelFrFCCvParam& position,
                     QelMathPoint* origin);

  int _SmoothingPending = 1;
  QelMathTransformation _Placement;
  std::unique_ptr<QelFrFSmoothedComb> _SmoothedComb;
  QelSectionSolverEngine* _Modifier = nullptr;
};

/// The explicit-profile shape whose chord spans, at every w, the two rail points that the
/// coupling pairs: origin on the first rail, first direction toward the second; scaled so that
/// the chord matches the rail distance in scaling mode 1.
class QelFrFSweepUnspecBiRailCx2 : public QelFrFSweepUnspecCx2 {
 public:
  /// A failure of the first `PrepareShape` comes back through `error`.
  QelFrFSweepUnspecBiRailCx2(const QelFrFObject* owner, QelFrFCoupling* coupling,
                             QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                             QelFrFShapeConstraint** constraints, int nbConstraints,
                             QelFrFSweepShapeCx2* previous, QelFrFProfile* profile,
                             std::unique_ptr<QelError>& error);
  ~QelFrFSweepUnspecBiRailCx2() override;

  /// -1 scales about the profile's end point, any other value about its start.
  void SetShapeOptionA(int anchor) override { _Anchor = anchor; }
  /// 1 scales the chord to the rail distance, 0 keeps it.
  void SetShapeOptionB(int scaling) override { _Scaling = scaling; }
  bool ComputeTransformation(double w, QelMathTransformation& placement,
                             const QelMathPoint* hint = nullptr) override;
  /// Both extra arguments must be null.
  void GetAxisSystem(double w, QelMathAxis& axis, const QelMathPoint* hint = nullptr,
                     void* reserved = nullptr) override;
  /// Scales the profile about its anchor and places it from its axis. Raises
  /// "GeoOpInSweepClosedProfile_ERR_3006" for a closed profile.
  void PrepareShape() override;

  /// The rail axis at w: origin on the first rail, first direction towards the second.
  void ComputeRailAxis(int mode, double w, QelMathAxis& axis, double& distance,
                       const QelMathPoint* hint, QelMathPoint* firstRailPoint = nullptr);

 private:
  QelMathTransformation _Placement;
  int _Anchor = 1;
  int _Scaling = 1;
  double _ReferenceLength = -1.0;
};

}  // namespace galvorn
