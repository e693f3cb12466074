#pragma once

// The section of blends and fillets: one Bezier arc between two guides lying on two supports.

#include <memory>
#include <vector>

#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/sweep/input/implicit_profile.h"

namespace galvorn {

class QelFrFCompositeCurveMapping;
class QelFrFNormalMultiComb;
class QelMathNxNFullSymMatrix;

/// The blend profile, profile type 5. At each w it joins the guide points P0 and P1 by one Bezier
/// arc whose inner poles give each side the continuity its constraint asks: G0 (no inner pole),
/// G1 (a tangent pole, leaving the support in a direction set by the angle laws, radians) or G2
/// (also a curvature pole, matching the support's normal curvature). Missing constraints count as
/// G0. A side is tangent from continuity level 1 on and curvature-continuous at level 2, so the
/// pole count min(L0, 2) + 2 + min(L1, 2) is the number of poles written.
///
/// Requests are packed as form + 10 mode (`PackEvalOrders`). Forms 1 to 3 as for every implicit
/// profile; modes 0 to 4 switch the angle rotation (off in 1 and 3), the support combs (off in 2)
/// and the spine comb (on in 0 and 1 only).
///
/// The planar mode is the status member (`SetLawState`): the section lies in the frame plane,
/// and the end directions do not turn by theta, exactly when it is 1.
///
/// The blend sweep shape pushes its data in through the five setters below before each use. All
/// the objects given are borrowed, except that combs marked owned are deleted by the profile.
class QelFrFBlendProfileCx2 : public QelFrFImplicitProfileCx2 {
 public:
  /// The integer of the creator is not taken. The constraints' reference elements become the
  /// sides' reference elements.
  QelFrFBlendProfileCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                        QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                        QelFrFCoupling* coupling, QelFrFShapeConstraint** constraints,
                        int constraintCount);
  ~QelFrFBlendProfileCx2() override;

  /// A form outside 1 to 3 writes nothing and answers false.
  bool EvalControlPoints(double w, const QelMathTransformation* placement, int request,
                         void* out) override;
  bool HasPoleDeviation() const override { return true; }
  /// Below 1 when the candidate poles (the first n of `samples`) meet the deviation tolerances
  /// against the reference ones (recomputed when `recompute` is 0, else the next n); -1 before
  /// `SetTolerances` gave a positive length tolerance.
  double ComputePoleDeviation(double w, const QelMathTransformation* placement, int recompute,
                              const double* samples) override;
  int GetNumberOfControlPoints() const override { return _PoleCount; }
  /// Kind 1: the guide tangents T0, T1 and support normals N0, N1 of the last section (twelve
  /// doubles); kind 2: the two G2 curvatures.
  void GetSideData(int kind, int* unused, double* out) override;
  /// The signed angle, radians in (-pi, pi], from a section end leg to the reference direction
  /// projected on the plane normal to the side's support normal.
  void EvalSideDirections(double w, const void* unused, int side, const QelMathVector& reference,
                          double* angle) override;
  /// Compares the sections that two domains of the shape give at w: leg ratios (what 1) or normal
  /// jumps (what 2), two values and one flag per side.
  void ComputeSideData(QelFrFSweepShape* shape, int what, double w, const int domains[2],
                       double out[4], int flags[2], int* count) override;
  /// Kind 1: the two first-leg side laws; kind 2 with a count of 2 or more: the first `count`
  /// second-leg laws, six at most.
  void SetSideParameters(int kind, int count, QelLaw** laws) override;
  /// Kind 1: records how the section leaves side `side[0]` at both ends of a domain of the shape.
  void ComputeSideVectors(QelFrFSweepShape* shape, int kind, int domain, const int side[2],
                          const double vector[2]) override;

  /// Per side: the normal multi-comb, and the first and last guide curves it covers.
  void SetSideObjectsInfo(QelFrFNormalMultiComb* const combs[2], const int firstCombCurves[2],
                          const int lastCombCurves[2]);
  /// The first-leg laws, the four side flags (which makes them valid), the offset laws of both
  /// sides, the four offset values (a, b per side) and the planar mode.
  void SetSideLawsInfo(QelLaw* const firstLegLaws[2], const int sideFlags[4],
                       QelLaw* const offsetLaws[2], const double offsetPairs[4], int planarMode);
  /// The side curves, the smoothed combs of both sides (not owned) and the spine comb. Owned
  /// combs that are replaced are deleted.
  void SetRangeInfo(QelFrFCompositeCurve* const sideCurves[4],
                    QelFrFSmoothedComb* const smoothedCombs[2], QelFrFSmoothedComb* spineComb);
  /// The side blocking flags and the transition side; the integer is not read.
  void SetIndexInfo(const int blocking[2], int unused, int transitionSide);
  /// The transition data of the current domain: the two interpolation vectors, the two further
  /// vectors, the reference vector, the transition tangent and the range.
  void SetVectorsInfo(const double interpolation[6], const double further[6],
                      const double reference[3], const double transitionTangent[3],
                      double rangeStart, double rangeEnd);

  /// What the section computation leaves, per side.
  struct SectionPoles;

 private:
  struct TransitionData {
    QelMathVector vectors[6];  // reference, tangent, two interpolation, two further
  };

  int ReadLevel(int side) const;
  void BuildEnergyMatrix();
  const QelFrFShapeConstraint* Constraint(int side) const;
  /// A law at t, on piece d + 1 of a piecewise law when d is 0 or more.
  double EvalLaw(const QelLaw* law, int domain, double t) const;
  // The section poles, for a domain (-1: none), a frame parameter and a mode.
  bool ComputeSection(int domain, double w, int mode, SectionPoles& section);
  bool ReadGuidePositions(double w, SectionPoles& section);
  void RestoreTransition();
  void EvalSideGeometry(double w, SectionPoles& section);
  QelMathVector EvalSupportNormal(int side, double w, const SectionPoles& section) const;
  bool EvalSideCurvePosition(int side, SectionPoles& section);
  QelMathVector SectionPlaneNormal(double w, SectionPoles& section);
  void ComputeTangentPoles(int domain, double w, SectionPoles& section);
  void ComputeCurvaturePoles(int domain, double w, SectionPoles& section);
  double SideNormalCurvature(int side, int domain, double w, const SectionPoles& section) const;
  double TangentialOffset(int side, int domain, double w) const;
  // What the evaluation adds.
  void ApplyAutomaticForm(double w, SectionPoles& section);
  void ApplySecondTension(double w, SectionPoles& section);
  bool WriteForm(int form, const SectionPoles& section, void* out);

  double _TransitionRange[2] = {10.0, -10.0};
  int _PoleCount = 2;
  int _Levels[2] = {0, 0};
  QelFrFSmoothedComb* _SpineComb = nullptr;
  QelFrFCompositeCurve* _RangeCurves[4] = {nullptr, nullptr, nullptr, nullptr};
  QelFrFCompositeCurveMapping* _RangeMappings[4] = {nullptr, nullptr, nullptr, nullptr};  // owned
  QelFrFNormalMultiComb* _MultiCombs[2] = {nullptr, nullptr};
  int _FirstCombCurve[2] = {123, 123};
  int _LastCombCurve[2] = {123, 123};
  int _Blocking[2] = {0, 0};
  int _TransitionSide = -1;
  TransitionData _Transition;
  QelRawCollint _TransitionKeys;
  QelMathSetOfVectors _TransitionStore;  // six vectors per key, in key order
  QelRawCollint _TransitionSides;
  QelLaw* _FirstLegLaws[2] = {nullptr, nullptr};
  bool _ExplicitSideModes = false;
  int _SideFlags[4] = {0, 0, 0, 0};
  // Offset law of side 0 and 1, form-mode law of side 0 and 1, form law of side 0 and 1.
  QelLaw* _SecondLegLaws[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  double _OffsetPairs[4] = {1.0, 1.0, 1.0, 1.0};
  std::unique_ptr<QelMathNxNFullSymMatrix> _Energy;
  double _SectionData[12] = {};  // T0, T1, N0, N1 of the last section
  int _SmoothedCombIndex[2] = {0, 1};
  bool _AutomaticForm = true;
  double _G2Curvatures[2] = {0.0, 0.0};
  std::vector<QelFrFCCvParam> _Positions;  // of every coupling guide, at the last section
  std::vector<double> _ReferencePoles;     // of the deviation ratio
};

}  // namespace galvorn
