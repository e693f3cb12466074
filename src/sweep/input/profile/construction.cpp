/*
 * Turns a list of curves, or the curves of a composite curve, into multiforms and derives from
 * these the control point count, the NURBS curves and the shape flags of a profile. The
 * constructors take the configuration first, because the shape analysis picks its tests by version
 * level. Curves, forms and end data follow, since the analysis reads the forms' control points and
 * the end derivative. The result of the analysis is a plane with planar, linear and nearly-linear
 * flags, which GetPlanarityType condenses into one number.
 */
#include <cmath>

#include "galvorn/curve/approximation/chain_to_nurbs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/explicit_profile.h"

namespace galvorn {

// ---- Construction ----

QelFrFProfileCx2::QelFrFProfileCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   int n, QelCurve* const* curves, const QelMathAxis* axis)
    : QelFrFProfile(factory, nullptr) {
  if (!curves || n < 1 || !curves[0]) QelVyrRaiseNull();
  ApplyConfiguration(configuration);
  if (axis) _Axis = *axis;
  _Curves.assign(curves, curves + n);
  // One form per curve, in the same order, so that index i means the same curve in _Curves and in
  // _Forms.
  for (QelCurve* curve : _Curves) {
    if (!curve) QelVyrRaiseNull();
    _Forms.push_back(
        std::make_unique<QelFrFNurbsMultiForm>(nullptr, curve, nullptr, &QelGetDefaultTolerance()));
  }
  RecountControlPoints();
  // At the ends of the curves' current limits, whatever their parameter ranges.
  _StartPoint = _Curves.front()->EvalPoint(_Curves.front()->GetStartLimit());
  const QelCurve* last = _Curves.back();
  // The end derivative has to be known before AnalyseShape, whose TangentFrame builds the plane of
  // a one-dimensional profile from it.
  last->Eval(last->GetEndLimit(), QelCrvEvalCommand::EvalUpToFirstDerivative, &_EndPoint,
             &_EndDerivative);
  CreateNurbsCurves();
  AnalyseShape();
}

QelFrFProfileCx2::QelFrFProfileCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   QelFrFCompositeCurve* chain, double maxDeviation,
                                   int sideContinuity)
    : QelFrFProfile(factory, nullptr) {
  ApplyConfiguration(configuration);
  InitFromChain(chain, nullptr, maxDeviation, sideContinuity);
}

// The profile takes over the forms themselves, each going into a unique_ptr, but not the list that
// holds them. The caller must not delete these forms afterwards. The deviation and continuity
// passed on here are unused, as no conversion runs when forms are given.
QelFrFProfileCx2::QelFrFProfileCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   QelFrFCompositeCurve* chain,
                                   QelListPtrQelFrFNurbsMultiForm* forms)
    : QelFrFProfile(factory, nullptr) {
  if (!forms) QelVyrRaiseNull();
  ApplyConfiguration(configuration);
  InitFromChain(chain, forms, -1.0, -1);
}

// Chain and input curves are shared with the source, while forms and converter are cloned. The
// plane is copied along with its flags, so the analysis is not repeated. The NURBS curves are
// rebuilt from the cloned forms, which must therefore exist first.
QelFrFProfileCx2::QelFrFProfileCx2(const QelFrFProfileCx2& source)
    : QelFrFProfile(source.GetFactory(1), source.GetSoftwareConfiguration()),
      _Chain(source._Chain),
      _Axis(source._Axis),
      _Curves(source._Curves),
      _FormsReparametrised(source._FormsReparametrised),
      _StartPoint(source._StartPoint),
      _EndPoint(source._EndPoint),
      _EndDerivative(source._EndDerivative),
      _Plane(source._Plane),
      _MeanPoint(source._MeanPoint),
      _Planar(source._Planar),
      _Linear(source._Linear),
      _NearlyLinear(source._NearlyLinear) {
  for (const auto& form : source._Forms)
    _Forms.push_back(std::make_unique<QelFrFNurbsMultiForm>(*form));
  if (source._Converter) _Converter = std::make_unique<QelConvertCcvToNurbs>(*source._Converter);
  RecountControlPoints();
  CreateNurbsCurves();
}

QelFrFProfileCx2::~QelFrFProfileCx2() {
  SetAttachedObjects(nullptr, 0);
  RemoveNurbsCurves();
}

/// A configuration below the deployment level is not kept.
void QelFrFProfileCx2::ApplyConfiguration(QelSoftwareConfiguration* configuration) {
  SetSoftwareConfiguration(configuration, QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4);
}

void QelFrFProfileCx2::InitFromChain(QelFrFCompositeCurve* chain,
                                     QelListPtrQelFrFNurbsMultiForm* forms, double maxDeviation,
                                     int sideContinuity) {
  if (!chain) QelVyrRaiseNull();
  _Chain = chain;
  const int n = chain->GetNumberOfCurves();
  for (int i = 0; i < n; ++i) _Curves.push_back(chain->GetCurve(i));

  _StartPoint = chain->GetStartPoint(0);
  chain->Eval(chain->GetCurveExtremityPosition(n - 1, QelFrFCompositeCurve::kEnd),
              QelCrvEvalCommand::EvalUpToFirstDerivative, &_EndPoint, &_EndDerivative);

  if (!forms) {
    _Converter = std::make_unique<QelConvertCcvToNurbs>(GetFactory(1), chain);
    _Converter->SetOutputDimension(-3);
    // The value -1 means no request and keeps the converter's own setting, whereas 0 is passed on.
    // For the deviation, zero and negative values count as no request.
    if (sideContinuity != -1) _Converter->SetSideContinuity(sideContinuity);
    if (maxDeviation > 0) _Converter->SetMaxDeviation(maxDeviation);
    _Converter->Run();
    // The list is released at the end of this block; its forms pass to _Forms. The converter
    // itself stays in the profile.
    std::unique_ptr<QelListPtrQelFrFNurbsMultiForm> list(_Converter->GetListOfNurbsMultiForm());
    if (!list) QelVyrRaiseNull();
    for (QelFrFNurbsMultiForm* form : *list) _Forms.emplace_back(form);
  } else {
    for (QelFrFNurbsMultiForm* form : *forms) _Forms.emplace_back(form);
  }
  // Covers both sources of forms, and must precede the recount, which dereferences every form.
  for (const auto& form : _Forms)
    if (!form) QelVyrRaiseNull();
  RecountControlPoints();
  AnalyseShape();
  CreateNurbsCurves();
}

// ---- NURBS curves of the forms ----

void QelFrFProfileCx2::CreateNurbsCurves() {
  // Clearing first makes a second call replace the curves instead of appending to them.
  RemoveNurbsCurves();
  QelGeoFactory* factory = GetFactory(1);
  for (const auto& form : _Forms) {
    // Without a factory a null entry is still stored, so entry k keeps belonging to form k.
    QelNurbsCurve* curve = factory ? form->ConvertToNurbsCurve(factory) : nullptr;
    _NurbsCurves.emplace_back(curve);
  }
}

void QelFrFProfileCx2::RemoveNurbsCurves() { _NurbsCurves.clear(); }

void QelFrFProfileCx2::AddCurve(QelCurve* curve) {
  if (!curve) return QelVyrnull();
  RemoveNurbsCurves();
  _Forms.push_back(
      std::make_unique<QelFrFNurbsMultiForm>(nullptr, curve, nullptr, &QelGetDefaultTolerance()));
  RecountControlPoints();
  CreateNurbsCurves();
}

void QelFrFProfileCx2::RecountControlPoints() {
  int count = 0;
  for (const auto& form : _Forms) count += form->GetNumberOfCPs();
  _ControlPointCount = count;
  ResizePoleBuffers();
}

// Three coordinates and one kind per control point: 4 points give 12 and 4 entries. Growing keeps
// the values already there and fills only the new entries, with 0.0 and 1.
void QelFrFProfileCx2::ResizePoleBuffers() {
  _ReferencePoles.resize(3 * static_cast<std::size_t>(_ControlPointCount), 0.0);
  _PoleKinds.resize(static_cast<std::size_t>(_ControlPointCount), 1);
}

// ---- Shape analysis ----

int QelFrFProfileCx2::AnalysisLevel() const {
  // The profile's own configuration wins; the chain's is consulted only when the profile holds
  // none, as can happen after ApplyConfiguration has dropped a low one.
  if (!GetSoftwareConfiguration() && _Chain && _Chain->GetSoftwareConfiguration())
    return galvorn::GetVyrLevel(_Chain->GetSoftwareConfiguration(), "QelFrFProfileCx2");
  return GetVyrLevel();
}

const QelTolerance& QelFrFProfileCx2::AnalysisTolerance(int level) const {
  if (level < QelVyrVersionLevel_Sweep_XScaleStep20) return QelGetDefaultTolerance();
  return QelToleranceOf(GetFactory(1));
}

// Points are added form by form, so the first and last points are the ends of the profile.
// TestStraightness relies on this order.
void QelFrFProfileCx2::CollectControlPoints(QelMathSetOfPoints& points) const {
  for (const auto& form : _Forms)
    for (int p = 0; p < form->GetNumberOfCPs(); ++p) points.AddPoint(form->GetControlPoints()[p]);
}

// Gives two perpendicular unit vectors, u along the end tangent. Crossing u with the axis least
// aligned to it keeps the product well away from zero. For u = (0, 0, 1) the first two axes tie at
// 0, the strict comparison keeps the first, and v = (0, -1, 0).
void QelFrFProfileCx2::TangentFrame(QelMathVector& u, QelMathVector& v) const {
  u = _EndDerivative.Normalized();
  const QelMathVector axes[3] = {QelMathI, QelMathJ, QelMathK};
  int nearest = 0;
  for (int k = 1; k < 3; ++k)
    if (std::abs(axes[k].Dot(u)) < std::abs(axes[nearest].Dot(u))) nearest = k;
  v = axes[nearest].Cross(u).Normalized();
}

/// Runs once, while the plane is unknown: the plane, and the planar, linear and nearly-linear
/// flags.
void QelFrFProfileCx2::AnalyseShape() {
  // Every path below sets the plane, which makes it the mark that the analysis is done.
  if (_Plane) return;
  const int level = AnalysisLevel();
  ResizePoleBuffers();
  QelMathSetOfPoints points;
  CollectControlPoints(points);

  QelMathPoint origin;
  QelMathVector first, second, third;
  int dimension = 0;
  points.GetAffineSpace(AnalysisTolerance(level), origin, first, second, third, dimension);
  _MeanPoint = origin;

  QelMathPlane supportPlane;
  // Planar supports take precedence over the plane fitted to the control points.
  if (IsPlanarBySupports(supportPlane)) {
    _Plane = supportPlane;
    _Planar = true;
    _Linear = _NearlyLinear = AreSupportCurvesStraight(level);
    return;
  }
  const double resolution = QelToleranceOf(GetFactory(1)).GetResolution();
  switch (dimension) {
    case 1: {
      QelMathVector u, v;
      TangentFrame(u, v);
      _Plane = QelMathPlane(origin, u, v);
      break;
    }
    case 2: {
      _Plane = QelMathPlane(origin, first, second);
      _Planar = true;
      // The affine space was found with a tolerance that depends on the level, so each point is
      // measured again against the factory's resolution. One point too far away withdraws the
      // planar flag.
      for (const QelMathPoint& point : points.GetElements())
        if (_Plane->DistanceTo(point) > resolution) _Planar = false;
      if (level >= QelVyrVersionLevel_Sweep_ProfilePositioningV5)
        TestStraightness(points, resolution);
      break;
    }
    default:
      // No plane can be fitted here, so a default one is moved to the mean point and the profile
      // stays non-planar.
      _Plane = QelMathPlane();
      _Plane->SetOrigin(origin);
      break;
  }
}

/// A chain whose curves all lie on planes of one normal.
bool QelFrFProfileCx2::IsPlanarBySupports(QelMathPlane& plane) const {
  if (!_Chain) return false;
  const QelTolerance& tolerance = QelToleranceOf(GetFactory(1));
  bool found = false;
  for (int i = 0; i < _Chain->GetNumberOfCurves(); ++i) {
    const QelPCurve* pCurve = _Chain->GetPCurveWithLimits(i);
    const auto* support = pCurve ? dynamic_cast<const QelPlane*>(pCurve->GetSupport()) : nullptr;
    // One curve without a planar support is enough to fall back on the control points.
    if (!support) return false;
    if (!found) {
      plane = support->GetPlane();
      // The cross product also vanishes for opposite normals, so the orientation of a support does
      // not matter.
      found = true;
    } else if (plane.GetNormal().Cross(support->GetPlane().GetNormal()).Norm() >
               tolerance.GetNoiseRatio()) {
      return false;
    }
  }
  return found;
}

namespace {

bool IsStraightPCurve(const QelPCurve* pCurve, int level) {
  if (dynamic_cast<const QelPLine*>(pCurve)) return true;
  // A NURBS is judged by its point count alone: three collinear control points are not reported as
  // straight.
  if (const auto* nurbs = dynamic_cast<const QelPNurbs*>(pCurve))
    return nurbs->GetNumberOfControlPoints() == 2;
  // The kinds tested below count as straight only from this level on; older configurations keep
  // the earlier answer.
  if (level < QelVyrVersionLevel_Sweep_ProfilePositioningV5) return false;
  if (dynamic_cast<const QelMathLine*>(pCurve->GetMathCurve())) return true;
  if (dynamic_cast<const QelPSpline*>(pCurve))
    return pCurve->GetKnotVector() && pCurve->GetKnotVector()->GetNumberOfControlPoints() == 2;
  return false;
}

}  // namespace

/// Every support curve straight, along the tangent of the first.
bool QelFrFProfileCx2::AreSupportCurvesStraight(int level) const {
  const double parallel = QelToleranceOf(GetFactory(1)).GetNoiseRatio();
  QelMathVector reference;
  for (int i = 0; i < _Chain->GetNumberOfCurves(); ++i) {
    const QelPCurve* pCurve = _Chain->GetPCurveWithLimits(i);
    if (!pCurve || !IsStraightPCurve(pCurve, level)) return false;
    // With unit tangents the norm of the cross product is the sine of their angle, which accepts
    // reversed directions too.
    const QelMathVector tangent = _Chain->GetStartTangent(i).Normalized();
    if (i == 0)
      reference = tangent;
    else if (reference.Cross(tangent).Norm() > parallel)
      return false;
  }
  return true;
}

/// The control points against the line from the first one to the last, or to the one at n/2 - 1
/// when the section closes.
void QelFrFProfileCx2::TestStraightness(const QelMathSetOfPoints& points, double resolution) {
  const int n = points.GetNumberOfElements();
  if (n < 2) return;
  const QelMathPoint& start = points[0];
  QelMathPoint far = points[n - 1];
  // A closed section has no chord between its ends. With two forms of 4 points each, n = 8 and the
  // index is 3, the last point of the first form. If that point coincides with the start as well,
  // the flags stay as they were.
  if (far.DistanceTo(start) < resolution) far = points[std::max(0, n / 2 - 1)];
  if (far.DistanceTo(start) < resolution) return;
  const QelMathLine chord(start, far - start);
  double largest = 0.0;
  for (const QelMathPoint& point : points.GetElements())
    largest = std::max(largest, chord.DistanceTo(point));
  // With a resolution of 0.001, a largest distance of 0.005 leaves the profile nearly linear but
  // not linear.
  _Linear = largest <= resolution;
  _NearlyLinear = largest <= 10 * resolution;
}

// Linear outranks planar: 2 for linear, 1 for planar only, 0 for neither. The nearly-linear flag
// has no influence.
int QelFrFProfileCx2::GetPlanarityType() const {
  if (_Linear) return 2;
  return _Planar ? 1 : 0;
}

// ---- Members outside the interface ----

void QelFrFProfileCx2::SetConverter(QelConvertCcvToNurbs* converter) {
  // The profile owns the converter. Resetting to the pointer already held would delete it and keep
  // a dangling pointer, hence the test.
  if (_Converter.get() != converter) _Converter.reset(converter);
}

void QelFrFProfileCx2::RestoreInputCurves(QelCurve** curves, int n) {
  SetCurves(curves, n);
  // Forms and curves are paired by index up to the shorter count: with 3 curves and 2 forms the
  // third curve changes no form. Each form takes the parameter range of its curve's limits.
  for (int i = 0; i < n && i < GetNumberOfForms(); ++i) {
    const QelCrvLimits limits = curves[i]->GetLimits();
    _Forms[i]->ChangeParametricSpace(limits.GetLow().GetParam(), limits.GetHigh().GetParam());
  }
}

}  // namespace galvorn
