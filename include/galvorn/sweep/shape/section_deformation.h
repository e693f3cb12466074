#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

class QelBreakInfo;
class QelFrFNurbsMultiForm;
class QelFrFSimilarCurve;
class QelGeoFactory;
class QelSoftwareConfiguration;
class QelTolerance;

/// Deforms one section of a sweep, a chain of NURBS curves that meet end to start, so that its
/// breaks become G1 (and where asked G2) and its breaks on a guide meet their external point,
/// tangency plane and curvature. The curves' poles are moved in place.
///
/// Break b lies between curve b and curve b + 1; a closed section has one more, between its last
/// curve and curve 0. Poles are numbered over the whole section from 0, and the two poles that meet
/// at a break are both kept. Per-end arrays hold entry 2c for the start of curve c and 2c + 1 for
/// its end. The break informations are indexed as the engine gives them: 0 the section start, b + 1
/// break b, the last one the section end or the closing break.
///
/// In the direct mode the poles are moved here. In the similar mode only runs of segments are
/// straightened here; the other corrections become end targets that one similar-curve operator per
/// curve (or per domain of curves between guides) reaches. Each operator stays bound to its curve:
/// the pole count of a curve must not change from section to section.
class QelSectionDeformation : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelSectionDeformation, QelVyrVirtual);

  /// `noSimilar` 0 selects the similar mode. A null factory is reported.
  QelSectionDeformation(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                        int nbCurves, int noSimilar);
  QelSectionDeformation(const QelSectionDeformation&) = delete;
  QelSectionDeformation& operator=(const QelSectionDeformation&) = delete;
  ~QelSectionDeformation() override;

  void SetClosure(unsigned char closed) { _Closed = closed; }
  /// 0 point, 1 tangency, 2 curvature.
  void SetDeformationContinuity(int continuity) { _DeformationContinuity = continuity; }
  /// Odd: the external constraints at breaks on a guide are applied.
  void SetKindOfDeformation(int kind) { _KindOfDeformation = kind; }
  /// 2 keeps a tangency correction in the plane through the pole parallel to the frame's plane.
  void SetExtContCorrectionMode(int mode) { _ExternalCorrectionMode = mode; }
  /// 1 or 2 while a section is deformed by domains, -1 never.
  void SetDeformByDomain(int pass) { _ByDomainPass = pass; }
  /// Has the similar-curve runs measure their displacement.
  void SetComputeDeformation(unsigned char on) { _ComputeDeformation = on; }
  void SetMovingFramePlane(const QelMathPlane& plane);
  /// The largest displacement measured since construction; never reset.
  double GetDeformation() const { return _Deformation; }
  int GetDeformationContinuity() const { return _DeformationContinuity; }
  bool IsSimilarMode() const { return _SimilarMode != 0; }

  /// Deforms `curves` in place; `second` is not read.
  void DeformSection(QelFrFNurbsMultiForm** curves, QelFrFNurbsMultiForm** second,
                     QelBreakInfo** breakInfos);
  void DeformSection(QelFrFNurbsMultiForm** curves, QelBreakInfo** breakInfos) {
    DeformSection(curves, curves, breakInfos);
  }

  /// Splits the section into domains at its internal breaks on a guide, once, and answers in
  /// `byDomain` whether to deform by domains: not with one domain on a closed section, nor when
  /// neither end is on a guide (the split is then forgotten).
  void ComputeDomain(QelBreakInfo** breakInfos, int& byDomain);

 private:
  struct Similar;
  struct RunTargets;

  void Alloc(QelFrFNurbsMultiForm** curves);
  void ReadBreakInfos(QelBreakInfo** breakInfos);
  void StraightenSegmentRuns();
  void FlatZoneDeformation(int first, int last);
  void CorrectBreaksToG1();
  void CorrectBreakDirect(int b, int mode, double w, QelMathVector& startRecord,
                          QelMathVector& firstRecord);
  void CorrectBreakSimilar(int b, int mode, double w);
  void QuadraticZoneDeformation(int k, const QelMathVector& endMove,
                                const QelMathVector& startMove);
  /// The control-polygon length between two coordinate indices (3 x pole index), either order.
  double ComputeLengthBetweenCPS(int first, int second) const;

  void DeformToExtConstraints(int* counts, QelBreakInfo** breakInfos);
  void ExternalTangency(int k, QelBreakInfo* info);
  void DeformToG2(QelFrFNurbsMultiForm** curves, int* counts, QelBreakInfo** breakInfos);
  void RunSimilar(QelFrFNurbsMultiForm** curves, int pass);
  int TransferTabNurbsToMultiNurbs(int direction, QelFrFNurbsMultiForm** curves);
  void WriteBack() const;

  QelMathPoint Pole(int index) const;
  void SetPole(int index, const QelMathPoint& point);
  void MovePole(int index, const QelMathVector& move);
  int Wrap(int index) const;

  QelGeoFactory* _Factory = nullptr;
  QelSoftwareConfiguration* _Configuration = nullptr;
  int _Level = 0;
  double _Resolution = 0.0;
  const QelTolerance* _Tolerance = nullptr;
  int _NbCurves = 0;
  unsigned char _Closed = 0;
  unsigned char _Allocated = 0;
  int _NbPoles = 0;
  std::vector<double> _Coordinates;
  std::vector<int> _PolesPerCurve;
  std::vector<QelMathPoint*> _CurvePoles;
  int _NbBreaks = 0;
  std::vector<int> _BreakLastPole;
  std::vector<QelMathPoint> _TargetPoints;
  std::vector<QelMathVector> _TargetTangents;
  std::vector<QelMathVector> _TargetCurvatures;
  int _StartCurvatureMode = 0;
  int _EndCurvatureMode = 0;
  double _StartCurvature = 0.0;
  double _EndCurvature = 0.0;
  QelMathVector _StartDirection;
  QelMathVector _EndDirection;
  std::vector<int> _OnGuide;
  std::vector<double> _G1Effectivity;
  std::vector<double> _G2Effectivity;
  std::vector<double> _Balance;
  /// Groups of one operator per curve: pass 1, pass 2, then from the by-domain level pass 1 and
  /// pass 2 per domain.
  std::vector<std::unique_ptr<QelFrFSimilarCurve>> _Similar;
  int _NbGroups = 2;
  /// Bit 1 tangent, bit 2 point, bit 4 curvature.
  std::vector<int> _TargetFlags;
  int _CopyBack = 0;
  int _SimilarMode = 0;
  unsigned char _ComputeDeformation = 0;
  double _Deformation = 0.0;
  int _KindOfDeformation = 3;
  int _DeformationContinuity = 2;
  int _ExternalCorrectionMode = 1;
  QelMathPlane _MovingFramePlane;
  int _ByDomainPass = -1;
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> _DomainForms;
  QelRawCollint _DomainSizes;
};

}  // namespace galvorn
