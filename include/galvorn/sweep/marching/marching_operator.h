#pragma once

#include "galvorn/core/object.h"
#include "galvorn/platform/base/list.h"

namespace galvorn {

class QelFrFGeneratingShape;
class QelFrFMultiFormResult;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelMathAttribute;
class QelMathSetOfPointsND;
class QelVyrProgressBar;

/// Marches generating shapes into sampled NURBS data: for every domain of every shape, the
/// shape's section poles are sampled along the domain, checked against a quintic Hermite chain
/// and handed back as multiforms of one profile curve per sample.
///
/// Three parameters meet here. The shape parameter u; the marching parameter
/// t = u x scale - domain start, local to a domain (`GetShapeParam` of a quintic entry); and the
/// interpolation parameter, the running sum of the segment lengths (`GetParam`). The derivatives
/// of a quintic entry are with respect to the last and have a unit mean speed over the poles.
///
/// Call `SetSoftwareConfiguration` first (the level is 0 until then), then the options and
/// `SetTolerances`, then one result operation. Results belong to the caller, who releases their
/// multiforms and sets with `DeletePointedObject`; fitted surfaces live in the factory. The shapes
/// and the factory must outlive the operator.
class QelMarchingOperator : public QelFrFObject {
 public:
  ~QelMarchingOperator() override;

  /// Holds one reference on the bar, which may be null.
  virtual void SetProgressBar(QelVyrProgressBar* bar) = 0;
  /// The geometric blend's marching.
  virtual void SetBlendMode() = 0;
  /// Blend mode only, where the sections have no curvature poles: the check also holds every
  /// block of a check sample at one parameter of the segment, as the surface made of the result
  /// reads them, and not each block at the parameter nearest to it alone.
  virtual void SetSectionsAtOneParameter() = 0;
  /// Weights direction poles by an angle in the checks.
  virtual void SetBlendCheckOption() = 0;
  /// The chord tolerance and the angle in radians. A tolerance not above the construction one
  /// (half the resolution) is ignored, except in blend mode from the well-balanced level.
  virtual void SetTolerances(double tol3D, double angle) = 0;
  /// More segments in one run raise "GeoOpInSweepTooComplexSurface_ERR_3039".
  virtual void SetMaxNbSegments(int n) = 0;
  /// The pre-samples of every domain, with the first derivatives at both ends. Null after a null
  /// report.
  virtual QelFrFMultiFormResult* GetCubicResult() = 0;
  /// The sections of every profile form of a global domain (from 0) at local marching parameters
  /// inside it, read after `GetCubicResult` on the same shapes: a new result of one entry a form,
  /// laid out as that result's entries (one section a parameter, in the order given) but without
  /// end tangents. The caller owns it; null after a null report, for a domain that is not one.
  virtual QelFrFMultiFormResult* GetCubicSectionsAt(int domain,
                                                    const QelRawColldouble& parameters) = 0;
  /// The pre-sample parameters of a global domain (from 0) of the last result, local marching
  /// parameters, owned by the operator until the next result; null for a domain that is not one.
  virtual const QelMathSetOfPointsND* GetDomainSampleParameters(int domain) = 0;
  /// The multiforms of `GetCubicResult` in a new array of `nb`; the caller owns both.
  virtual QelFrFNurbsMultiForm** GetCubicMultiForms(int& nb) = 0;
  /// One entry per computed domain and profile form, in domain then form order. From the
  /// well-balanced level, a tolerance below a thousand roundings of the largest coordinate of the
  /// sections raises `QelFrFOpeInputError` 0x20008 "tolerance" before the march: no quintic can be
  /// told from the sections there, and the march would spend its segments before giving up.
  virtual QelFrFMultiFormResult* GetQuinticResult() = 0;
  /// The pre-sample parameters of the first domain, owned by the operator until the next result.
  virtual QelMathSetOfPointsND* GetSampleParameters() = 0;
  /// An extra attribute of the pre-sampling. Stop parameters are copied into the marching
  /// parameter of the current domain; any other attribute stays the caller's.
  virtual void SetSamplingAttribute(QelMathAttribute* attribute) = 0;
  /// At least 1.
  virtual void SetRefinementFactor(int n) = 0;
  /// A positive option makes the steps follow the widest domain.
  virtual void SetSamplingOption(int n) = 0;
  /// 1 treats the shape's C1 cuts domain by domain.
  virtual void SetG1DiscontinuityMode(int mode) = 0;
  /// Keeps the shape's parametrisation in the checks (no derivative normalisation).
  virtual void SetCheckOption(bool on) = 0;
  /// Whether the last run hit the minimal arc with a large minimal gap.
  virtual bool IsPatchMinReached() = 0;
  /// Whether the last run accepted a segment at its least step although its check samples lay
  /// beyond the tolerance: the quintic there is not held to the tolerance.
  virtual bool IsLeastStepPastTolerance() = 0;
  /// One flag per domain: 0 skip, 1 compute.
  virtual void SetDomainsToCompute(const QelRawCollint& flags) = 0;
  /// The flags the last run computed, and 1 when one of its domains carried a C1 cut.
  virtual void GetComputedDomains(QelRawCollint& flags, int& c1CutFound) = 0;
  /// The number of pre-samples; only values above 2 act.
  virtual void SetNbSamples(int n) = 0;

 protected:
  /// No configuration: the level is 0.
  QelMarchingOperator() : QelFrFObject(nullptr) {}
};

/// A new operator over `nbShapes` shapes, unrun; the caller deletes it. A null factory raises
/// `QelFrFOpeInputError` 0x20003; shapes that cannot be marched together (unequal pole counts or
/// weighting) raise 0x20002. A null shape array or shape is a null fault that raises.
QelMarchingOperator* CreateMarchingOperator(QelGeoFactory* factory, int nbShapes,
                                            QelFrFGeneratingShape** shapes);

}  // namespace galvorn
