#pragma once

#include <vector>

#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/point_2d.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/sweep/input/implicit_profile.h"

namespace galvorn {

class QelConicsAsNurbsComputation;
class QelMathAxis;

/// The section that is a conic arc, computed in the frame plane at each w from five conditions:
/// guide points, end tangents given by the two shape constraints, and the rho law. It is handed
/// back as one rational arc of degree 5 with six poles, and the derivatives by w of its
/// homogeneous poles are available too. Profile type 3.
///
/// | case | guides | definition |
/// |---|---|---|
/// | 1 | 5 | through five points |
/// | 2 | 4, one tangent side | four points and one end tangent |
/// | 3 | 3 | both end points and tangents, one passing point |
/// | 4 | 2 | both end points and tangents, and rho |
///
/// An end tangent comes from a tangent guide (angle type 1: the tangent passes through it) or
/// from the support normal of the side's reference element turned a quarter turn in the plane
/// (angle type 3), and then by the side's phi law, in degrees. The sign of each side is fixed at
/// the first evaluation that needs it, so the order of evaluations matters. Guide points are
/// indexed like the coupling's guides: a definition that needs a guide the coupling lacks answers
/// false.
class QelFrFConicProfileCx2 : public QelFrFImplicitProfileCx2 {
 public:
  /// The option is stored, not read. The set of guides and the coupling are required.
  QelFrFConicProfileCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                        QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                        QelFrFCoupling* coupling, int option, QelFrFShapeConstraint** constraints,
                        int constraintCount);
  ~QelFrFConicProfileCx2() override;

  /// Requests 1 to 4. Request 3 answers false, and still hands the multiform over, when its
  /// polygon is shorter than the resolution. A failed computation raises the error of its status.
  bool EvalControlPoints(double w, const QelMathTransformation* placement, int request,
                         void* out) override;
  double ComputePoleDeviation(double, const QelMathTransformation*, int, const double*) override {
    return -1.0;
  }
  int GetNumberOfControlPoints() const override { return _PoleCount; }
  bool IsConicSection() const override { return true; }
  bool HasHomogeneousFirstDerivative() const override { return _Case >= 1 && _Case <= 4; }
  /// The derivatives by w of the homogeneous poles (x w, y w, z w, w), 24 doubles. Evaluate the
  /// section first: both must see the same side signs.
  bool EvaluateHomogeneousFirstDerivative(double w, double* out) override;
  /// Side 0: guide 0; side 1: 3 in case 2, 2 in case 3, else 1.
  int GetSideGuideIndex(int side) const override;
  void ComputeCase() override;
  void ReadShapeConstraints(int n, QelFrFShapeConstraint** constraints) override;

  /// The integer given at creation.
  int GetOption() const { return _Option; }

 private:
  struct Tolerances;
  struct Section;

  Tolerances ReadTolerances() const;
  void EvalLaws(double w, Section& section, bool withRhoDerivative) const;
  bool RequiredGuidesPresent() const;
  bool EvalGuidePoints(const Section& section);
  bool HasApexGuide() const;
  void NeededSides(bool needed[2]) const;
  bool UsesSmoothedNormal(int side) const;
  void FixOrientationCells(const Section& section);
  bool EvalEndTangent(int side, double w, int domain, Section& section) const;
  bool DefineConic(double w, int domain, Section& section, QelConicsAsNurbsComputation& conic);
  QelFrFNurbsMultiForm* EvalSection(double w, Section& section, int& domain);
  bool HoldsSinceLastSection(double w, int domain, const Section& section,
                             const QelFrFNurbsMultiForm& form);
  bool SearchDegenerateSection(int side, int fromSide, double from, double to, int domain);
  bool RecordColinearTangents();
  bool WriteOutput(QelFrFNurbsMultiForm* form, int request, void* out);
  // Derivatives by w.
  bool ReadFrameAndGuideDerivatives(double w, Section& section);
  QelMathVector GuideDerivative(int guide) const;
  bool EvalNormalWithDerivative(int side, double w, int domain, QelMathVector& normal,
                                QelMathVector& derivative) const;
  bool EvalTangentDerivative(int side, double w, int domain, Section& section,
                             bool ofHomogeneousPoles);
  bool LimitApex(double w, int domain, Section& section, QelMathPoint2D& apex);
  bool DefineConicWithDerivatives(Section& section, QelConicsAsNurbsComputation& conic);

  const QelLaw* _Phi[2] = {nullptr, nullptr};  // degrees
  const QelLaw* _Rho = nullptr;
  int _AngleTypes[2] = {0, 0};
  int _Option;
  int _PoleCount = 6;
  // Start point guide, start tangent guide, end point guide, end tangent guide; -999 for none.
  int _GuideIndices[4] = {0, 0, 0, 0};
  std::vector<QelFrFCCvParam> _GuideParams;  // one per coupling guide
  std::vector<QelMathPoint> _GuidePoints;
  std::vector<QelMathPoint2D> _Points2D;    // in the frame plane
  std::vector<QelMathVector2D> _dPoints2D;  // their derivatives by w, when computed
  std::vector<double> _GuideDerivatives;    // of the guide points by w, three per guide

  /// The side of the chord that each end tangent of the last section built took, about the
  /// frame plane's normal: +1, -1, or 0 where none is known. The sides change only through a
  /// section that the conic refuses, or through a jump of the inputs.
  struct EndTangentSides {
    bool known = false;
    double w = 0.0;
    int domain = 0;
    int sides[2] = {0, 0};
  };
  EndTangentSides _LastSides;
};

}  // namespace galvorn
