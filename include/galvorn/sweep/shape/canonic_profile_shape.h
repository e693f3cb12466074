#pragma once

// The sweep shape whose section is an implicit profile (segment, circle, conic, blend or
// interpolated profile), and the smoothing of the curvature at a profile end across the domains.

#include <memory>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/sweep/shape/sweep_shape_base.h"

namespace galvorn {

class QelError;
class QelFrFImplicitProfile;
class QelLaw;
class QelSectionDeformEngine;

/// Hands every evaluation to its implicit profile, under an exception context: request 1 (3
/// reals a point), 2 (a set of points), 3 (a multiform) or 4 (x, y, z, weight a point). In case 5
/// the request also carries the sub-order of `DataForNextEval`, for the next evaluation only.
///
/// The profile, guides, frame and coupling stay the caller's. Laws the preparation creates are
/// the shape's, each with one use count, until it is destroyed.
class QelFrFSweepCanonicProfileCx2 : public QelFrFSweepShapeCx2 {
 public:
  /// Keeps the first of the profiles; the base holds no profile.
  QelFrFSweepCanonicProfileCx2(const QelFrFObject* model, int caseNumber, QelFrFSetOfGuides* guides,
                               QelFrFImplicitProfile** profiles, int nbProfiles,
                               QelFrFMovingFrame* frame, QelFrFCoupling* coupling,
                               QelFrFShapeConstraint** constraints, int nbConstraints,
                               QelFrFSweepShape* previous);
  ~QelFrFSweepCanonicProfileCx2() override;

  bool GetPointTypes(int*& types, int& count) override;
  /// From the level of imposed parameters, the points of the first constraint's φ law in the
  /// current domain, then the base's; sorted.
  void GetBreakParameters(QelRawColldouble& params) override;
  int GetNbOfArcs() override { return 1; }
  QelFrFNurbsMultiForm** EvalArcs(double t) override;
  QelFrFMultiFormResult* EvalArcsForDomains(QelMathSetOfPointsND** parametersPerDomain) override;
  QelFrFShapeResult* EvalArcsAtParameters(const QelMathSetOfPointsND* parameters) override;
  void EvalPoints(double t, double* xyz) override;
  void EvalPointSet(double t, QelMathSetOfPoints* points) override;
  bool EvalProfilePoints(double t, double* derivative) override;
  bool QuerySectionDataC() override;
  bool QuerySectionDataE() override;
  void EvalPointsWithOption(double t, double* xyzw) override;
  bool IsSectionOptionSet() const override;
  /// The profile's step with the shape's tolerances, at most 10; 0 without profile.
  double EvalStep(double t, int given, const double* xyz) override;
  /// Kind 1: ints[0] is the sub-order of the next evaluation.
  void DataForNextEval(int kind, int* ints, double* reals) override;
  void DataFromLastEval(int kind, int* ints, double* reals) override;
  /// The frame's axis at t, with its origin on guide 0 where the set has guides.
  void GetAxisSystem(double t, QelMathAxis& axis, const QelMathPoint* hint = nullptr,
                     void* reserved = nullptr) override;

  /// Replaces, at one end of the profile (side 0 start, 1 end), the curvature of a G2 side by one
  /// smoothed across the domains, and hands it to the implicit profile, or else to the break
  /// information of the engine. 1 when done or nothing to do; 0 when an input is missing, the
  /// shape's profile size is not finite and positive, or the shape has fewer constraints than
  /// side + 1. `orientation` 1 takes the domains in order; `kind` goes to the curvature functions.
  static int StaticSmoothProfileCurvature(QelFrFSweepShapeCx2* shape,
                                          QelFrFImplicitProfile* profile,
                                          QelSectionDeformEngine* engine, QelGeoFactory* factory,
                                          int orientation, int side, int mode, int kind);

  /// The one preparation before marching: the guide distance, and for break intervals the
  /// direction laws θ of the tangent sides, their gap reduction and the break laws.
  void PrepareShape() override;
  /// The angle of the tangent planes of each side's second pole row across the border at w of
  /// the domains (left, right), at that pole's index.
  void EvalBorderJump(double w, double* angles, const int pair[2]) override;

  QelFrFImplicitProfile* GetImplicitProfile() const { return _ImplicitProfile; }
  bool IsPrepared() const { return _Prepared != 0; }
  int GetNbCreatedLaws() const { return _CreatedLaws.Size(); }
  int GetCaseNumber() const { return _CaseNumber; }

 protected:
  /// Runs one request into the first non-null output; a failure always raises.
  void Evaluate(double t, int option, void* points, QelMathSetOfPoints* set,
                QelFrFNurbsMultiForm** form);
  /// The request code, with the sub-order in case 5; the sub-order is consumed.
  int Request(int code);
  /// Smooths one side with the shape's own inputs (kind 2).
  int SmoothSide(int side, int mode);
  int SmoothBothSides(int mode);

  struct Preparation;
  struct IntervalEnd;
  void ComputeBreakParameters(Preparation& work) const;
  void MarkDegenerateGuides();
  void MeasureGuideDistance();
  /// Keeps a created law with one use count of the shape.
  void Remember(QelLaw* law);
  void DetectDirectionLawGaps(Preparation& work);
  void ImposeDirections(Preparation& work, int side, std::unique_ptr<QelError>& closureGap);
  struct ImposedDirections;
  void StartIntervalLists(Preparation& work, int side, int interval) const;
  void ImposeDirection(Preparation& work, ImposedDirections& imposed, int interval, int index);
  static bool TakeIntoInterval(const Preparation& work, const ImposedDirections& imposed,
                               int interval, double& w);
  void MarkInteriorDirection(Preparation& work, const ImposedDirections& imposed, int interval,
                             double w, int& flag);
  bool MarkEndDirection(Preparation& work, ImposedDirections& imposed, int interval, bool atEnd,
                        double& w, int& index);
  bool GuidesTouchAt(double w, double resolution);
  void EndChords(Preparation& work, int side, int interval, IntervalEnd& start, IntervalEnd& end);
  static QelMathVector MeanChord(const IntervalEnd& a, const IntervalEnd& b, bool weighted);
  void JoinIntervals(Preparation& work, int side, int interval, const IntervalEnd& previousEnd,
                     const IntervalEnd& start);
  void CloseSeam(Preparation& work, int side, const IntervalEnd& first, const IntervalEnd& last,
                 int closure, std::unique_ptr<QelError>& closureGap);
  QelLaw* BuildDirectionLaw(const Preparation& work, int side);
  void ReduceGaps(Preparation& work);
  bool GapCandidateFits(const Preparation& work, int side, int interval, int index, double w);
  void BuildBreakLaws(const Preparation& work, int pass);
  static bool FillBreaksWithoutData(const Preparation& work, std::vector<double>& values,
                                    const std::vector<int>& flags, std::vector<double>& weights,
                                    std::vector<double>& ratios);

  int _CaseNumber = 0;
  int _NbBreakIntervals = 0;
  QelFrFImplicitProfile* _ImplicitProfile = nullptr;
  int _SubOrder = 0;
  int _Prepared = 0;
  QelRawCollPV _CreatedLaws;
};

}  // namespace galvorn
