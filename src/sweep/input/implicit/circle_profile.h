#pragma once

#include <array>
#include <vector>

#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/sweep/input/implicit_profile.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelMathAxis;
class QelTolerance;

/// The section that is a circle or an arc of one, built in the frame plane at each w from the
/// guide points, the laws of one shape constraint and the normal of its reference element. It is
/// handed back as one rational arc of degree 5 with six poles. Profile type 2.
///
/// The case follows from the constraint count, the guide counts of the set of guides and the laws
/// present (see `ComputeCase`); each case has a fixed number of solutions, and the solution in
/// force is the requested one taken round that count. A solution in force below 1 (a requested
/// solution below 1) allows no section: every evaluation answers false.
///
/// The circle's laws are in radians. Guide points are indexed like the coupling's guides: a
/// construction that needs a guide the coupling lacks answers false.
class QelFrFCircleProfileCx2 : public QelFrFImplicitProfileCx2 {
 public:
  /// The cases; 0 is none.
  enum Case : int {
    kThreeGuides = 1,         ///< the circle through three guide points
    kTwoGuidesRadius = 2,     ///< two guides and a radius
    kCentreAngles = 3,        ///< centre on the first curve, radius and angles from the second
    kCentreRadius = 4,        ///< centre and radius, the full circle
    kCentreRadiusAngles = 5,  ///< centre, radius and two angles from the support normal
    kTwoGuidesTangent = 6,    ///< two guides, tangent to the support at one of them
    kOneGuideRadius = 7,      ///< one guide, a radius, tangent to the support
    kOffsetCentre = 8,        ///< centre offset from the curve, circle normal to its path
  };

  /// The set of guides must not be null. `solution` is the requested solution number.
  QelFrFCircleProfileCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                         QelFrFSetOfGuides* guides, QelFrFMovingFrame* frame,
                         QelFrFCoupling* coupling, int solution,
                         QelFrFShapeConstraint** constraints, int constraintCount);
  ~QelFrFCircleProfileCx2() override;

  /// Requests 1 to 4. Without a section, requests 1, 2 and 4 give the first guide point six times
  /// (weight 1) and answer true; request 3 answers false.
  bool EvalControlPoints(double w, const QelMathTransformation* placement, int request,
                         void* out) override;
  /// Raises the stored error, then "GeoOpInSweepUnorderedAngles_ERR_3044" when the last section
  /// ran from a larger angle to a smaller one. The deferral stays on.
  void RaiseDeferredErrors() override;
  double ComputePoleDeviation(double, const QelMathTransformation*, int, const double*) override {
    return -1.0;
  }
  int GetNumberOfControlPoints() const override { return 6; }
  bool IsConicSection() const override { return true; }
  void ComputeCase() override;
  void ReadShapeConstraints(int n, QelFrFShapeConstraint** constraints) override;

  /// The circle of case 8 at w, as the section built there would be but without watching the
  /// sweep's stations, for a check of a result once it is made: its centre, the unit normal of its
  /// plane (along the path of the centre) and its radius. It moves the frame to w. False for
  /// another case, and where w has no centre or its path no direction.
  bool OffsetCircleAt(double w, QelMathPoint& centre, QelMathVector& normal, double& radius);

  /// The solution in force, and how many the case has.
  int GetSolution() const { return _Solution; }
  int GetSolutionCount() const { return _SolutionCount; }

 private:
  struct Evaluation;
  struct Tolerances;
  struct Chord;

  /// The tolerances and level of an evaluation for a request.
  void StartEvaluation(int request, Evaluation& eval) const;
  bool PrepareInputs(double w, Evaluation& eval);
  void EvalLaws(double w, Evaluation& eval) const;
  bool EvalGuidePoints(double w, const QelMathAxis& axis, Evaluation& eval);
  QelMathVector SupportNormal(int guide, double w) const;
  QelMathVector SupportNormalDerivative(double w, const QelMathVector& dPdw) const;
  bool Construct(double w, Evaluation& eval);
  bool ConstructThroughThreeGuides(Evaluation& eval);
  bool ConstructTwoGuidesRadius(double w, Evaluation& eval);
  bool ConstructArcOffChord(double w, const Chord& chord, Evaluation& eval);
  bool ConstructCentreAngles(Evaluation& eval);
  bool ConstructCentreRadius(Evaluation& eval);
  bool ConstructCentreRadiusAngles(Evaluation& eval);
  bool ConstructTwoGuidesTangent(Evaluation& eval);
  bool ConstructOneGuideRadius(Evaluation& eval);
  struct OffsetPath;
  struct Watched;
  struct WatchedStation;
  /// Prepares the inputs at w in a probe of the settings of an evaluation, and answers the vector
  /// it watches there; false where they are not defined.
  using Probe = bool (QelFrFCircleProfileCx2::*)(double w, const Evaluation& like, Watched& at);
  bool OffsetCentreAndPath(double w, const Evaluation& eval, OffsetPath& path);
  bool ConstructOffsetCentre(double w, Evaluation& eval);
  bool OffsetAcrossAt(double w, const Evaluation& like, Watched& across);
  bool OffsetPathAt(double w, const Evaluation& like, Watched& path);
  bool OffsetHoldsSinceLastStation(double w, const Evaluation& eval);
  bool PathHoldsSinceLastStation(double w, const Evaluation& eval, const OffsetPath& path);
  bool HoldsSinceLastStation(double w, const Evaluation& eval, const Watched& now,
                             WatchedStation& last, Probe probe);
  bool SearchTurnOver(double from, QelMathVector fromVector, double to, QelMathVector toVector,
                      int domain, const Evaluation& like, Probe probe);
  bool FastTurnIsFollowed(double from, QelMathVector fromVector, double to, QelMathVector toVector,
                          int domain, const Evaluation& like, Probe probe);
  QelMathVector OffsetAcrossRate(double w, const Evaluation& eval) const;
  bool TurnOverHiddenBetween(double w, const Watched& now, const WatchedStation& last) const;
  bool SearchHiddenTurnOver(double w, const Watched& now, const WatchedStation& last, int domain,
                            const Evaluation& like, Probe probe);
  struct FormSection;
  struct PoleSection;
  template <class Section>
  bool Finish(Evaluation& eval, Section& section);
  void CheckThreeGuideOrientation(Evaluation& eval, QelMathPoint first, QelMathPoint last);
  bool WriteOutput(const PoleSection& section, int request, void* out);

  const QelLaw* _Phi = nullptr;
  const QelLaw* _Theta = nullptr;
  const QelLaw* _Radius = nullptr;
  const QelLaw* _Radius2 = nullptr;
  // `IsArcChosenLaw` of the radius, phi, theta and second radius laws, in that order.
  std::array<bool, 4> _ArcChosen = {};
  int _Solution;
  int _SolutionCount = 1;
  int _RequestedSolution;
  int _ConstraintInUse = 0;  // 1 or 2; 0 for none
  int _UnorderedAngles = 0;
  std::vector<QelFrFCCvParam> _GuideParams;  // one per coupling guide
  std::vector<QelMathPoint> _GuidePoints;
  std::vector<QelMathVector> _SupportNormals;  // at each guide point; zero without a support
  std::vector<QelMathPoint> _SectionPoles;     // the buffers of the last section's poles
  std::vector<double> _SectionWeights;

  /// A vector of the offset centre that turns over only through a station which allows no
  /// section, and the length at or below which it is null. With its w and the frame's domain at
  /// the last station of an offset centre that held, where it was not null.
  /// Its derivative by w, where known (null otherwise), tells a turn-over hidden between two
  /// stations whose own vectors agree.
  struct Watched {
    QelMathVector vector{0, 0, 0};
    double noise = 0.0;
    QelMathVector rate{0, 0, 0};
  };
  struct WatchedStation {
    bool known = false;
    double w = 0.0;
    int domain = 0;
    QelMathVector vector{0, 0, 0};
    QelMathVector rate{0, 0, 0};
  };
  WatchedStation _LastOffset;  // the offset direction n x N across the support normal, unnormalised
  WatchedStation _LastPath;    // the path dC/dw of the centre
};

}  // namespace galvorn
