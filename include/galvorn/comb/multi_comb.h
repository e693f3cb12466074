#pragma once

#include <memory>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

class QelCurve;
class QelFrFComb;
class QelGeoFactory;
class QelLaw;
class QelMathPoint;
class QelMathSetOfPointsND;
class QelSplineLaw;
class QelSurface;
class QelTolerance;

/// A chain of combs, one per curve of an ordered set (the curves of a profile, the borders of a
/// fill), read as one cross-boundary field along one global parameter.
///
/// Combs count from 1 (from 0 in the isoparametric operations); connection k joins comb k and
/// comb k + 1. The global parameter runs from 0 over the spans of the curves' limits, each in the
/// chain's sense: a curve of orientation -1 runs from its high limit to its low one. A collapsed
/// curve on a support gets a point comb of span 2w, w being 1 or the model scale.
///
/// Callers impose directions, cross derivatives and G2 vectors at points of the chain, switch
/// modes, then call `UpdateComb`, which completes the directions at the connections and ends and
/// gives every comb spline laws (direction, deformation, length and G2) that reach them. The
/// evaluators read the combs as they are and never update the chain.
///
/// The chain owns its combs and holds a reference on the two norm laws, which end with it. The
/// laws it hands to combs are shared with them. Chains are not copied.
class QelFrFMultiComb : public QelFrFObject {
 public:
  /// What `SetG2Law` is given: a value only, or a G2 vector that it stores.
  enum G2LawType : int { G2LawValue = 1, G2LawVector = 2, G2LawVectorAndValue = 3 };

  /// N is the size of `orientations` (+1 or -1 per curve); `curves`, `limits` and `onSupport`
  /// hold N entries each. A non-zero `onSupport` entry marks a curve on a surface; a non-zero
  /// `mixedCombs` gives such curves mixed 3D combs. `normValues`, when given, holds N + 1 values,
  /// one per vertex, imposed with `normLaw1` and `normLaw2` on mixed combs. Nothing else is
  /// checked than limits unset or not finite, and norm values that are not finite, which raise
  /// input error 0x20008 before the laws are taken.
  QelFrFMultiComb(QelGeoFactory* factory, QelSoftwareConfiguration* config, const QelCurve** curves,
                  const QelCrvLimits* limits, int* onSupport, const QelRawCollint* orientations,
                  unsigned char mixedCombs = 0, QelLaw* normLaw1 = nullptr,
                  double* normValues = nullptr, QelLaw* normLaw2 = nullptr);
  ~QelFrFMultiComb() override;
  QelFrFMultiComb(const QelFrFMultiComb&) = delete;
  QelFrFMultiComb& operator=(const QelFrFMultiComb&) = delete;

  /// @name Imposed data
  /// Indices outside 1 to N raise the null-object error.
  /// @{
  /// Imposes the vector at a parameter of comb `comb`: a unit direction with `norm`, or with the
  /// vector's own length when `norm` is negative. A second direction at the same place replaces
  /// the first.
  virtual void SetDirection(int comb, const QelCrvParam& param, const QelMathVector& direction,
                            double norm);
  /// Imposes the cross derivative, in the curve's own sense, at the end of comb `comb` nearest
  /// to `param`. A free 3D comb in 3D-comb mode takes it at once. Switches the global law off.
  void SetCrossDerivative(int comb, const QelCrvParam& param, const QelMathVector& derivative);
  /// Imposes G2 data at that end of comb `comb`: types 2 and 3 store the vector; the value only
  /// passes. Switches the global law off.
  void SetG2Law(int comb, const QelCrvParam& param, G2LawType type, double value,
                const QelMathVector& vector);
  /// 0 when every free 3D comb is constrained at both ends, else the number of the first that is
  /// not; -1 without combs.
  virtual int Check();
  /// @}

  /// Completes the target directions and recomputes every comb's laws, unless up to date. An
  /// under-constrained free 3D comb raises input error 0x20008.
  virtual void UpdateComb();

  /// @name Evaluation
  /// At a parameter of comb i's curve; vectors in the chain's sense. Indices outside 1 to N
  /// raise the null-object error.
  /// @{
  virtual void EvalPoint(int comb, const QelCrvParam& param, QelMathPoint& point);
  /// The comb's G1 vector; `g1` must not be null.
  virtual void EvalDirectionForG1(int comb, const QelCrvParam& param, QelMathVector* g1);
  /// The curve's first derivative times the curve orientation (the chain tangent) and the G1
  /// vector; the comb's answer.
  virtual int EvalFirstDerivatives(int comb, const QelCrvParam& param, QelMathVector* tangent,
                                   QelMathVector* g1);
  /// The curve's second derivative times the curve orientation, the G1 derivative and the G2
  /// vector.
  virtual void EvalSecondDerivatives(int comb, const QelCrvParam& param, QelMathVector* second,
                                     QelMathVector* g1Derivative, QelMathVector* g2);
  /// The comb's normal, times the curve orientation when the comb answers 0.
  virtual int EvalNormal(int comb, const QelCrvParam& param, QelMathDirection& normal);
  /// The comb's normal derivatives, the cross one times the curve orientation.
  virtual int EvalNormalDerivative(int comb, const QelCrvParam& param, QelMathVector* along,
                                   QelMathVector* across);
  /// @}

  /// @name Parameters
  /// @{
  /// The comb (from 1) and the curve parameter of a global parameter. At the junction before
  /// the preferred comb (may be null) that comb's start is given. A parameter outside
  /// [-eps, (1 + eps) x parametric space] raises input error 0x20008.
  virtual void FromGlobalToLocalParam(double global, int& comb, QelCrvParam& local,
                                      int* preferredComb) const;
  /// The global parameter of a parameter of comb `comb`'s curve.
  virtual void FromLocalToGlobalParam(int comb, const QelCrvParam& local, double& global) const;
  /// The global interval of comb `comb`, with low <= high.
  void GetLimitsForGlobalParam(int comb, double& low, double& high);
  /// The length of the global parameter space: the spans of all combs.
  double GetParametricSpace() const { return _ParametricSpace; }
  /// Side 0 the comb's start in the chain's sense, side 1 its end; another side the high limit.
  void GetOneCombExtremity(int comb, int side, QelCrvParam& param) const;
  /// @}

  /// @name Access
  /// @{
  /// N, the number of combs.
  int GetNumberOfComb() const { return _Orientations.Size(); }
  /// Comb `comb` (from 1), owned by the chain; a mode change may replace it.
  const QelFrFComb* GetOneComb(int comb) const;
  /// The comb's curve, its limits when asked, and its support when the comb lies on one.
  const QelSurface* GetCurveAndSurface(int comb, const QelCurve*& curve, QelCrvLimits* limits);
  /// Prints every comb on the trace stream.
  void Dump();
  /// @}

  /// @name Options
  /// @{
  /// Imposed directions of 3D combs are unit directions (1, the default) or whole vectors (0).
  void SetNormalize(int normalize) { _Normalize = normalize; }
  /// One length law along the whole chain (1, the default) or one per comb.
  void SetGlobalLaw(int global) { _GlobalLaw = global; }
  /// The tolerance, an angle in radians, to which the advanced computation clamps deformations.
  double GetTolForLawDef() const { return _TolForLawDef; }
  /// Refuses a tolerance that is not finite.
  void SetTolForLawDef(double tolerance);
  /// Switches the advanced computation of deformation laws on or off.
  void SetLevelForAdvancedDefCompute() { _AdvancedDefLevel = 1; }
  void RemoveLevelForAdvancedDefCompute() { _AdvancedDefLevel = 0; }
  /// Declares that comb N joins comb 1; there is no way back.
  void SetIsClosed();
  unsigned char IsClosed() const { return _IsClosed != 0; }
  /// Computes laws across fake vertices; nothing clears it.
  virtual void SetFakeConnectionTreatment() { _FakeConnectionTreatment = 1; }
  /// Leaves the sense of the combs at a connection unchecked. `connection` counts from 0 (index
  /// k stands for connection k + 1) and lies in 0 to N.
  void SetNoCheckOfSensOfDir(int connection);
  /// Builds no averaged direction at a connection, counted as above.
  void SetRemoveC0Correction(int connection);
  /// The largest angle, in radians, between the comb directions at a connection for which an
  /// averaged direction is built.
  void SetC0AngleThreshold(double angle);
  /// @}

  /// @name Connections
  /// Continuity at the end of comb `comb` with the next one: -1 for a gap (or past the end of an
  /// open chain), 1 when the angle is at most `angleTol`, else 0.
  /// @{
  int GetContinuityBetweenComb(int comb, double distanceTol, double angleTol);
  int GetContinuityBetweenCurves(int comb, double distanceTol, double angleTol);
  /// @}

  /// @name Modes
  /// @{
  /// The largest angular deviation of the combs over their ranges, at least 0.
  double GetAngularDeviation();
  /// That of comb `comb` within the limits (its whole range when null).
  double GetAngularDeviation(int comb, const QelCrvLimits* limits);
  /// `comb` counts from 0: 1 when that comb is an extruded comb.
  int GetIsoparMode(int comb);
  /// Replaces comb `comb` (from 0) by an extruded comb of that iso type.
  void SetIsoparMode(int comb, int isoType);
  /// Brings back a transversal comb in place of an extruded one.
  void RemoveIsoparMode(int comb);
  /// The normal mode of comb 1; setting another one gives it to every comb.
  unsigned char GetNormalModeOption();
  void SetNormalModeOption(unsigned char mode);
  /// Whether combs without support take part in the directions and laws.
  unsigned char Get3DCombCreationOption();
  /// The direction, from the level that knows extrusion directions on, goes to every 3D comb.
  void Set3DCombCreationOption(unsigned char on, QelMathVector* direction = nullptr);
  /// Localises the deformation of every comb near its ends, or of none.
  void ActivateLocalization();
  void RemoveLocalization();
  /// The same for one comb; `comb` counts from 1.
  void ActivateAdvancedLocalization(int comb);
  void RemoveAdvancedLocalization(int comb);
  /// True when every comb localises its deformation.
  unsigned char GetLocalizationOption();
  /// Turns every curve orientation over; the laws stay valid.
  void InvertCurvesOrientation();
  /// Turns every comb to its other side.
  void InvertMultiCombOrientation();
  /// Gives comb `comb` that orientation (+1 or -1) and skips the sense check after it.
  void SetCombOrientation(int comb, int orientation);
  /// @}

 protected:
  /// An empty chain on the default tolerance; it reports the null-object error.
  QelFrFMultiComb();

  /// Completes the imposed directions into `_WorkConstraints`; may turn combs over.
  void ComputeTargetDirections();
  /// True when the angular deviation of comb `comb` exceeds `tolerance`.
  unsigned char IsLocalizeDefNecessary(int comb, double& tolerance);
  /// Sorts the imposed directions and drops near-duplicates.
  void CleanConstraints();
  /// The end derivatives a new law must take: the given slopes, else those imposed on `law`.
  void ComputeLimitConditionsOnLaw(QelSplineLaw* law, double* startSlope, double* endSlope,
                                   int* flags, double* slopes);
  /// The law slopes that give the cross derivative imposed at comb end `end` (from 0); 1 when the
  /// comb cannot reproduce it.
  int ComputeDataForCrossDeriv(int end, double& lengthSlope, double& angleSlope,
                               double& deformSlope);
  /// The deformation law through the two end values that vanishes, flat, on the middle three
  /// fifths of [params[0], params[1]]; `count` must be 2 and becomes 4.
  void ComputeLocalizedDefLaw(QelSplineLaw*& law, int& count, double* params, double* values);
  /// What still separates the G2 vector of comb end `end` (from 0) from the imposed one, as
  /// increments of the comb's two G2 laws: along its G1 vector and across it. Answers 0.
  int ComputeDataForCrossG2Law(int end, double& along, double& across);

 private:
  struct LawWork;

  /// Refuses (0x20008) limits of a comb, or norm values, that are not finite.
  void RequireFiniteSettings(const QelCrvLimits* limits, const double* normValues) const;
  void CreateCombs(const QelCurve** curves, const QelCrvLimits* limits, int* onSupport,
                   unsigned char mixedCombs, double* normValues);
  void CheckComb(int comb) const;
  QelFrFComb* Comb(int comb) const;
  bool IsOnSupport(int comb) const;
  int IsDegenerated(int comb);
  double Span(int comb) const;

  void ComputeFreeCombDirections();
  void ComputeConnectionDirections();
  bool HasDirectionRecord(int searched, double g) const;
  void CombEnd(int comb, int side, double& global, QelMathVector* g1);
  QelMathVector CombEndDirection(int comb, int side, double& global);
  void RecordChainEndDirection(int comb, int side, int searched);
  void OrientNextComb(int k, const QelMathVector& d1, QelMathVector& d2, bool stabilise);
  void ComputeConnectionDirection(int k, int searched, bool stabilise);
  void ReverseAgainstImposedDirections();
  void ComputeOneDirection(int comb, int neighbour, const QelCrvParam& param,
                           const QelCrvParam& neighbourParam);
  void ComputeFakeVertices();
  bool MeetsNextComb(int comb, double distanceTol, int& next, QelCrvParam& end, QelCrvParam& start);

  void ComputeLaw();
  void ComputeCombLaws(int comb, LawWork& work);
  void CollectValues(int comb, int first, int last, bool ownPass, const QelSplineLaw* merged,
                     LawWork& work);
  void ComputeEndSlopes(int comb, LawWork& work);
  void DropEndSlopesThatTurnTheCombOver(int comb, LawWork& work);
  void ComputeCombG2Laws(int comb, LawWork& work);
  bool IsFakeVertex(int connection) const;
  bool IsAtFakeVertex(int record, const LawWork& work) const;
  void CheckGlobalLaw();
  unsigned char IsActiveAngleLaw(int comb);
  QelSplineLaw* ComputeLaw_CreateSplineLaw(QelSplineLaw* oldLaw, QelMathSetOfPointsND& params,
                                           QelMathSetOfPointsND& values, double* startSlope,
                                           double* endSlope);
  void ComputeLaw_DirectionLaw(int comb, QelMathSetOfPointsND& params, QelMathSetOfPointsND& values,
                               double* startSlope, double* endSlope);
  void ComputeLaw_LengthLaw(int comb, QelMathSetOfPointsND& params, QelMathSetOfPointsND& values,
                            double* startSlope, double* endSlope);
  void ComputeLaw_GlobalLengthLaw(QelMathSetOfPointsND& values);
  QelSplineLaw* GetPieceOfLaw(int comb, const QelSplineLaw* globalLaw);
  void ComputeLaw_DeformationLaw(int comb, QelMathSetOfPointsND& params,
                                 QelMathSetOfPointsND& values, double* startSlope,
                                 double* endSlope);
  void ClampDeformationLaw(int comb, QelSplineLaw* law, QelMathSetOfPointsND& params,
                           QelMathSetOfPointsND& values, const int* flags, const double* slopes);
  QelSplineLaw* LocalizedDeformationLaw(QelMathSetOfPointsND& params, QelMathSetOfPointsND& values);
  void ComputeLaw_CrossG2Law(int comb, QelMathSetOfPointsND& params,
                             QelMathSetOfPointsND& alongValues, QelMathSetOfPointsND& acrossValues,
                             double* startSlopes[2], double* endSlopes[2]);
  void GetIndexesOfConstraints(int first, int last, int& atStart, int& atEnd, int& firstIndex,
                               int& lastIndex);
  void RemoveLaw(const QelLaw* law) const;

  /// Tolerance values of the chain.
  double ParametricEpsilon() const;
  double LengthEpsilon() const;
  double NullVectorEpsilon() const;
  double SquaredLengthEpsilon() const;
  double SquaredNullVectorEpsilon() const;
  double AngleEpsilon() const;

  const QelTolerance* _Tolerance = nullptr;
  int _UpToDate = 0;
  int _IsClosed = 0;
  int _Normalize = 1;
  int _3DCombCreation = 0;
  int _GlobalLaw = 1;
  std::vector<int> _Localization;
  double _TolForLawDef = 0.0;
  int _AdvancedDefLevel = 0;
  std::vector<int> _NoCheckOfSensOfDir;
  std::vector<int> _RemoveC0Correction;
  double _C0AngleThreshold = 0.0;
  std::vector<std::unique_ptr<QelFrFComb>> _Combs;         ///< comb i at index i - 1
  QelRawCollint _Orientations;                             ///< from 1; its size is N
  std::unique_ptr<QelMathSetOfPointsND> _WorkConstraints;  ///< (g, d, n) used by the update
  std::unique_ptr<QelMathSetOfPointsND> _Constraints;      ///< (g, d, n) imposed by callers
  std::vector<int> _CrossDerivFlags;                       ///< one per comb end, 2(i-1) + side
  std::unique_ptr<QelMathSetOfPointsND> _CrossDerivs;      ///< (u, v) per comb end
  std::vector<int> _G2VectorFlags;
  std::unique_ptr<QelMathSetOfPointsND> _G2Vectors;  ///< (u, W) per comb end
  double _ParametricSpace = 0.0;
  QelLaw* _NormLaw1 = nullptr;  ///< referenced by the chain, removed with it
  QelLaw* _NormLaw2 = nullptr;
  QelMathVector _ExtrudeDir;
  int _HasExtrudeDir = 0;
  QelRawCollint _FakeVertices;
  int _FakeVerticesDone = 0;
  int _FakeConnectionTreatment = 0;
};

}  // namespace galvorn
