#pragma once

#include <memory>

#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelDistanceMinPtSur;
class QelFrFFSCurvatureSection;
class QelFrFFSSupportCurvature;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelCurve;
class QelKnotVector;
class QelMathPoint;
class QelMathVector;
class QelSurface;

/// Cross-sections of one fillet face. At a spine value in [0, 1] it gives the section as a
/// one-form multiform of dimension 3, from its end on support 1 to its end on support 2, with the
/// support parameters of both ends. All sections of an evaluator share one knot vector.
///
/// A section is curvature-controlled (G2 or G3 contact with the supports), a Hermite arc on the
/// end derivatives, or the fillet's own cross curve refitted, as the options choose. Surface
/// parameters are ratios of the limits: (section, spine) when `iso` is not 2, (spine, section)
/// when it is. Not copyable.
class QelFrFFSFilletEvaluator {
 public:
  /// The factory and the fillet are required: without them the constructor stops with a fatal
  /// report. Supports may be null. `continuity` is the contact order at both ends (0 to 3);
  /// `continuity2` is not read: the fillet operator asks one order of both supports.
  QelFrFFSFilletEvaluator(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          QelSurface* fillet, const QelSurLimits& limits, QelSurface* support1,
                          QelSurface* support2, int snapOnSupports, int continuity, int continuity2,
                          int sectionMode, double radius, int localRadius, double radiusScale,
                          int tube, int fitDegree, QelIsoParameter iso, int orientation);
  QelFrFFSFilletEvaluator(const QelFrFFSFilletEvaluator&) = delete;
  QelFrFFSFilletEvaluator& operator=(const QelFrFFSFilletEvaluator&) = delete;
  virtual ~QelFrFFSFilletEvaluator();

  /// The section at spine value t, new and owned by the caller, or null when it cannot be made.
  /// `param1` and `param2` receive the support parameters of its ends when they were projected.
  void Eval(double t, QelSurParam& param1, QelSurParam& param2, QelFrFNurbsMultiForm*& section);
  /// The spine derivatives of the fillet at the section's end on support 1 and on support 2.
  void EvalDer1(double t, QelMathVector* der1, QelMathVector* der2) const;
  /// The spine derivative of the fillet in the middle of the section.
  void EvalCenterDer1(double t, QelMathVector* der) const;

  /// The knot vector that all sections share.
  const QelKnotVector* GetKnotVector() const { return _KnotVector.get(); }

 protected:
  /// Rebuilds the one-arc knot vector of the sections from the options.
  void SetKnotVector();

 private:
  struct SectionEnds;

  QelSurParam MakeParam(double section, double spine) const;
  double SupportOneSectionValue() const { return _Orientation == -1 ? 1.0 : 0.0; }
  void CreateSupportOperators();
  /// Projects a section end on support 1 or 2; false when the support exists and nothing was found.
  bool ProjectEnd(int support, const QelMathPoint& point, const QelMathVector& direction,
                  QelSurParam& param, QelMathPoint& projected, bool& hasSupport);
  /// The curvature data of the support at a section end, or those of the cross curve.
  void EndCurvature(int support, const QelSurParam& param, SectionEnds& ends, int end) const;
  QelFrFNurbsMultiForm* DegenerateSection(const QelSurParam& startParam,
                                          const QelSurParam& endParam, QelSurParam& param1,
                                          QelSurParam& param2);
  QelFrFNurbsMultiForm* RegularSection(const QelSurParam& startParam, const QelSurParam& endParam,
                                       QelSurParam& param1, QelSurParam& param2,
                                       bool firstEvaluation);
  QelFrFNurbsMultiForm* CurvatureSection(const SectionEnds& ends, bool firstEvaluation);
  QelFrFNurbsMultiForm* HermiteSection(const SectionEnds& ends, const QelSurParam& startParam);
  QelFrFNurbsMultiForm* FittedIsoSection(const QelCurve* isoCurve);

  int _Continuity;
  int _FitDegree;
  int _SnapOnSupports;
  int _Tube;
  int _SectionMode;
  int _LocalRadius;
  double _Radius;
  double _RadiusScale;
  QelIsoParameter _IsoPar;
  int _Orientation;
  QelGeoFactory* _GeoFactory;
  QelFrFConfiguration _Config;
  QelHold<QelSurface> _FilletSurf;
  QelSurLimits _Limits;
  QelHold<QelSurface> _Support1;
  QelSurLimits _Sup1LimitsA;
  QelSurLimits _Sup1LimitsB;
  QelHold<QelSurface> _Support2;
  QelSurLimits _Sup2LimitsA;
  QelSurLimits _Sup2LimitsB;
  std::unique_ptr<QelDistanceMinPtSur> _DistMinPtSur1;
  std::unique_ptr<QelDistanceMinPtSur> _DistMinPtSur2;
  std::unique_ptr<QelFrFFSSupportCurvature> _SupCurvature1;
  std::unique_ptr<QelFrFFSSupportCurvature> _SupCurvature2;
  std::unique_ptr<QelFrFFSCurvatureSection> _CurvSection;
  std::unique_ptr<QelKnotVector> _KnotVector;
  QelSurParam _LastParam1;
  QelSurParam _LastParam2;
  double _Resolution;
  bool _HasLastParams = false;
};

}  // namespace galvorn
