#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/sweep/interfaces/profile.h"

namespace galvorn {

class QelConvertCcvToNurbs;
class QelNurbsCurve;
class QelTolerance;

using QelListPtrQelFrFNurbsMultiForm = QelList<QelFrFNurbsMultiForm*>;

/// The explicit profile: section curves given by the caller, as plain curves with an axis or as one
/// chain, turned into one NURBS multiform (a "form") per curve.
///
/// It keeps one NURBS curve per form in its factory, which it holds and removes when it goes. The
/// shape of the section is analysed once, at construction: its plane, whether it is planar, linear
/// (straight within the resolution) or nearly linear (within ten resolutions), its mean point. The
/// sweep then places it in its moving frame and reads its control points.
///
/// Ownership: the forms, the converter, the direction multiforms and the attached records are the
/// profile's; the curves and the chain are borrowed, and the chain is never released. The
/// reference-pole buffer and the pole kinds always hold one entry per control point.
///
/// A configuration below `QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4` is not kept, so
/// the profile then works at level 0.
class QelFrFProfileCx2 : public QelFrFProfile {
 public:
  /// From n curves, each converted exactly into a form on its own parameter; a null axis gives the
  /// canonical one. A null array or first curve raises `QelVyrNullError`.
  QelFrFProfileCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                   QelCurve* const* curves, const QelMathAxis* axis);
  /// From a chain converted by `QelConvertCcvToNurbs`. The deviation is used only when positive,
  /// the side continuity only when not -1. A null chain raises `QelVyrNullError`.
  QelFrFProfileCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                   QelFrFCompositeCurve* chain, double maxDeviation, int sideContinuity);
  /// From a chain and its forms, one per curve; the profile takes the forms, not the list.
  QelFrFProfileCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                   QelFrFCompositeCurve* chain, QelListPtrQelFrFNurbsMultiForm* forms);
  /// A copy of the geometry and the shape analysis. Attached value, tags, directions, attached
  /// records and tolerances are not copied.
  explicit QelFrFProfileCx2(const QelFrFProfileCx2& source);
  QelFrFProfileCx2& operator=(const QelFrFProfileCx2&) = delete;
  ~QelFrFProfileCx2() override;

  // ---- QelFrFGeneralizedProfile ----

  bool EvalControlPoints(double w, const QelMathTransformation* placement, int kind,
                         void* output) override;
  void DeferEvaluationErrors() override {}
  void RaiseDeferredErrors() override {}
  bool HasPoleDeviation() const override { return true; }
  /// The largest distance of `poles` from the placed control points, in units of the first
  /// tolerance. Poles of kind 1 weigh a tenth below `Sweep_Well_Balanced_Samples` (their squared
  /// distances are divided by 10). -1 while the first tolerance is not positive.
  double ComputePoleDeviation(double w, const QelMathTransformation* placement, int flag,
                              const double* poles) override;
  void SetTolerances(const double values[3]) override;
  int GetNumberOfForms() const override { return static_cast<int>(_Forms.size()); }
  QelCurve* GetCurve(int i) override;
  int GetNumberOfControlPoints() const override { return _ControlPointCount; }

  // ---- QelFrFProfile ----

  QelFrFNurbsMultiForm* GetMultiForm(int i) override;
  QelCrvLimits GetCurveLimits(int i) const override;
  QelFrFCompositeCurve* GetCompositeCurve() override { return _Chain; }
  QelMathAxis* GetAxis() override { return &_Axis; }
  QelMathPlane* GetPlane() override { return _Plane ? &*_Plane : nullptr; }
  void GetControlPoints(double* out) override;
  void SetCurves(QelCurve** curves, int n) override;
  void SetAxis(const QelMathAxis* axis) override;

  bool ComputePositionOnFrame(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                              QelFrFMovingFrame* frame, double& w,
                              const double* tolerance) override;
  bool ComputePositionOnFrameDefault(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                                     QelFrFMovingFrame* frame) override;
  bool ComputePositionOnFrameVersioned(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                                       QelFrFMovingFrame* frame, double& w) override;
  bool ComputePositionOnMasterGuide(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                                    QelFrFMovingFrame* frame, QelFrFCCvParam& frameParameter,
                                    QelFrFCCvParam& guideParameter) override;
  void ComputeAxisFromPlane() override;
  void AddCurve(QelCurve* curve) override;
  void ConvertParameter(const QelFrFCCvParam& onComposite, QelFrFCCvParam& onForms) override;

  void GetTransformedControlPoints(const QelMathTransformation* placement, double* out) override;
  void GetTransformedControlPointSet(const QelMathTransformation* placement,
                                     QelMathSetOfPoints* out) override;
  void GetTransformedControlPointSets(const QelMathTransformation* placement,
                                      QelMathSetOfPoints** out) override;

  double GetAttachedValue() const override { return _AttachedValue; }
  void SetAttachedValue(double value) override {
    QelRequireFinite(value, "AttachedValue", QelInputErrorClass::kOperator);
    _AttachedValue = value;
  }
  int* GetControlPointTags() override { return _Tags.empty() ? nullptr : _Tags.data(); }
  void SetControlPointTags(const int* tags) override;
  /// Also resizes the reference poles and the pole kinds; new kinds are 1.
  void RecountControlPoints() override;

  QelMathPoint& GetStartPoint(QelMathPoint& point) const override;
  QelMathPoint& GetEndPoint(QelMathPoint& point) const override;
  void SetStartPoint(const QelMathPoint& point) override {
    QelRequireFinite(point, "StartPoint", QelInputErrorClass::kOperator);
    _StartPoint = point;
  }
  void SetEndPoint(const QelMathPoint& point) override {
    QelRequireFinite(point, "EndPoint", QelInputErrorClass::kOperator);
    _EndPoint = point;
  }

  int ComputeAxisFromPoints(QelMathAxis& axis) override { return ComputeAxisFromPoints(axis, 0); }

  /// Keeps an array that it already holds.
  void SetDirectionMultiForms(QelFrFNurbsMultiForm** forms, int n, int checkThreeForms) override;
  int GetNumberOfDirections() const override;
  int GetNumberOfSecondDirections() const override;
  bool GetDirections(double* out) override;
  void GetDirectionPoints(double* first, double* second, int mode) override;
  void GetDirectionLines(QelMathLine* out) override;

  /// Keeps a record that it already holds.
  void SetAttachedObjects(QelPGMBreakInfo** objects, int n) override;
  void GetAttachedObjects(QelPGMBreakInfo**& objects, int& n) override;

  int GetPlanarityType() const override;

  // ---- Members for the set of base curves, the implicit spines and the nets ----

  /// The profile owns the converter from now on.
  void SetConverter(QelConvertCcvToNurbs* converter);
  /// The forms no longer follow the chain's parameter: `ConvertParameter` projects.
  void SetFormsReparametrised() { _FormsReparametrised = true; }
  /// One direction multiform per form, or null when there are none; the profile keeps them.
  QelFrFNurbsMultiForm** GetDirectionMultiForms();
  /// One direction for every control point. A null direction raises `QelVyrNullError`.
  void SetConstantDirection(const double direction[3], int secondFamily);
  /// Gives the profile back the caller's curves and puts each form on the range of its curve.
  void RestoreInputCurves(QelCurve** curves, int n);
  /// The axis fitted to the control points (sampleComposite 0), or else to the chain: 100 points
  /// along its length, or from `ImplicitSpine_ProfilePlanesReview` its curves themselves (Gauss
  /// nodes on each knot span, weighted by arc length).
  /// Answers 0 (a point or space), 1 (a line), 2 (a plane), -1 (a straight profile whose
  /// points span a plane, from `Sweep_SpineData_StabilizeSpineForLinearProfiles_4`), or 3 (points
  /// spread in space whose best plane they do not define, its normal turning past the angle
  /// resolution when they move within the resolution, from `ImplicitSpine_ArcThroughPointSection`).
  int ComputeAxisFromPoints(QelMathAxis& axis, int sampleComposite);
  /// Whether the normal of the points' best plane turns by less than the angle resolution when the
  /// points move within the resolution.
  static bool DefinesBestPlane(const QelMathSetOfPoints& points, const QelTolerance& tolerance);
  /// Closes the gaps between consecutive forms within 10 resolutions, in place. The NURBS curves
  /// are not rebuilt.
  void PreDeformG0();

  /// The kind of each control point: 0 for the first pole once the profile touches its guide at a
  /// form end, else 1.
  const int* GetPoleKinds() const { return _PoleKinds.data(); }

 private:
  /// The axis and the answer of `ComputeAxisFromPoints` from the fit of its points.
  int AxisFromSpread(QelMathAxis& axis, const QelMathPoint& origin, const QelMathVector& first,
                     const QelMathVector& second, const QelMathVector& third, int dimension,
                     bool definesPlane);
  struct Contact;
  struct VersionedSearch;

  /// The first steps of constructors 1 to 3.
  void ApplyConfiguration(QelSoftwareConfiguration* configuration);
  void InitFromChain(QelFrFCompositeCurve* chain, QelListPtrQelFrFNurbsMultiForm* forms,
                     double maxDeviation, int sideContinuity);
  void CreateNurbsCurves();
  void RemoveNurbsCurves();
  void AnalyseShape();
  bool IsPlanarBySupports(QelMathPlane& plane) const;
  bool AreSupportCurvesStraight(int level) const;
  void TestStraightness(const QelMathSetOfPoints& points, double resolution);
  /// u along the end derivative, v normal to it.
  void TangentFrame(QelMathVector& u, QelMathVector& v) const;
  int AnalysisLevel() const;
  const QelTolerance& AnalysisTolerance(int level) const;
  void CollectControlPoints(QelMathSetOfPoints& points) const;
  QelMathPoint PlacedPole(const QelMathTransformation& placement, int form, int pole) const;
  void ResizePoleBuffers();

  // Positioning.
  Contact FindContact(QelGeoFactory* factory, QelFrFCompositeCurve* guide, bool guideGiven,
                      double tolerance) const;
  bool IsNearFormEnd(QelGeoFactory* factory, const QelMathPoint& point) const;
  void MarkContactKind(QelGeoFactory* factory, const QelMathPoint& point, bool resetAll);
  bool PositionAtGuideParameter(QelGeoFactory* factory, QelFrFCompositeCurve* guide,
                                QelFrFMovingFrame* frame, const QelMathPoint& point,
                                QelFrFCCvParam& guideParameter, double& w, QelMathAxis& axis) const;
  double ComputePlaneSpread(const QelMathPoint& origin, const QelMathVector& normal) const;
  void CorrectOnPlanarProfile(VersionedSearch& search);
  void StepOffSharpVertex(VersionedSearch& search);

  // Parameter mapping.
  void ConvertByProjection(const QelFrFCCvParam& in, QelFrFCCvParam& out);

  QelFrFCompositeCurve* _Chain = nullptr;
  QelMathAxis _Axis;
  std::vector<QelCurve*> _Curves;
  int _ControlPointCount = 0;
  bool _FormsReparametrised = false;
  double _AttachedValue = 0.0;
  std::vector<int> _Tags;
  QelMathPoint _StartPoint;
  QelMathPoint _EndPoint;
  QelMathVector _EndDerivative;
  std::optional<QelMathPlane> _Plane;
  std::optional<QelMathPoint> _MeanPoint;
  bool _Planar = false;
  bool _Linear = false;
  bool _NearlyLinear = false;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> _Forms;
  std::vector<QelTemporary<QelNurbsCurve>> _NurbsCurves;
  std::unique_ptr<QelConvertCcvToNurbs> _Converter;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> _DirectionForms;
  /// The array that `GetDirectionMultiForms` answers, kept in step with `_DirectionForms`.
  std::vector<QelFrFNurbsMultiForm*> _DirectionFormPointers;
  std::optional<std::array<double, 3>> _ConstantDirection;
  bool _SecondDirectionFamily = false;
  QelPGMBreakInfo** _AttachedObjects = nullptr;  ///< made by new[]; owned with its records
  int _AttachedCount = 0;
  double _DeviationPosition = -1.0;
  std::vector<double> _ReferencePoles;
  std::vector<int> _PoleKinds;
  std::array<double, 3> _Tolerances{0.0, 0.0, 0.0};
};

}  // namespace galvorn
