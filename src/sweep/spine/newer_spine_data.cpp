#include "sweep/spine/newer_spine_data.h"

#include <cmath>

#include "galvorn/curve/query/intersection_chain_surface.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/plane.h"

namespace galvorn {

const double QelFrFSpineDataCx10::kCosHalfDegree =
    std::sqrt(1 - QelFrFSpineDataCx10::kSinHalfDegree * QelFrFSpineDataCx10::kSinHalfDegree);
const double QelFrFSpineDataCx10::kCosFiveDegrees =
    std::sqrt(1 - QelFrFSpineDataCx10::kSinFiveDegrees * QelFrFSpineDataCx10::kSinFiveDegrees);

QelFrFSpineDataCx10::QelFrFSpineDataCx10(QelGeoFactory* factory, int nbCCVs,
                                         QelFrFCompositeCurve* const* ccvs, const int* orderCCVs,
                                         int nbPlanes, const QelMathPlane* planes,
                                         const int* orderPlanes)
    : QelFrFSpineDataBase(factory, nbCCVs, ccvs, orderCCVs, nbPlanes, planes, orderPlanes),
      _Diagnosis2(0) {
  _Diagnosis2.SetLevel(GetVyrLevel());
  _Diagnosis2.SetName("QelFrFSpineDataCx10   ");
}

QelFrFSpineDataCx10::~QelFrFSpineDataCx10() = default;

void QelFrFSpineDataCx10::SetSwitches(const QelFrFSpineSwitches& switches) {
  _SwitchRecord = switches;
  _SwitchesSet = true;
  _ReviewSwitch = switches.spineDataReview;
  _Diagnosis.SetLevel(switches.level);
  _Diagnosis2.SetLevel(switches.level);
}

int QelFrFSpineDataCx10::GetVyrLevel() const {
  return _SwitchesSet ? _SwitchRecord.level : QelFrFSpineDataBase::GetVyrLevel();
}

void QelFrFSpineDataCx10::AllocateData(
    int n, std::vector<QelPlane*>& planeSurfaces,
    std::vector<std::unique_ptr<QelFrFIntersectionCcvSur>>& intersections) {
  if (_GPointsPrivate.empty()) {
    const int g = std::max(_NbVirtualBases, 0);
    AllocateGPoints(g);
    _GravityProfil.assign(g, QelMathPoint());
    _GValideTgt.assign(g, 0);
    _GDiagnosis.assign(g, 0);
    const int m = _NbGuides * g;
    if (m > 0) {
      _TgAtIntersections.assign(m, QelMathVector());
      _TgGuideInutilisable.assign(m, 0);
      _TgGuideOrthogonal.assign(m, 0);
      _CCVParG.assign(m, QelFrFCCvParam());
      _CCVParP.assign(m, QelFrFCCvParam());
    }
    if (n > 0) {
      _ProfileClosed.assign(n, 0);
      _ProfileDirection.assign(n, QelMathVector());
    }
    AllocateGFstDers(g);
    _B2B.assign(g, 0);
    if (_GuideMustBeInverted.empty()) _GuideMustBeInverted.assign(std::max(_NbGuides, 0), 0);
  }
  _InertiaAxes.assign(_NbBases, QelMathAxis());
  planeSurfaces.clear();
  intersections.clear();
  if (_NbGuides < 1 || _OrderPlanes.empty() || _Planes.empty()) return;
  // The first section plane is the plane that comes first among the sections.
  int first = 0;
  for (int k = 1; k < _NbPlanes; ++k)
    if (_OrderPlanes[k] < _OrderPlanes[first]) first = k;
  planeSurfaces.assign(_NbPlanes, nullptr);
  planeSurfaces[0] = _Factory->CreatePlane(_Planes[first]);
  for (int guide = 0; guide < _NbGuides; ++guide)
    intersections.push_back(std::make_unique<QelFrFIntersectionCcvSur>(
        _Factory, _Guides[guide], planeSurfaces[0], QelSkillBasic));
}

namespace {

void DumpContacts(QelVyrOutput& out, const char* name, const std::vector<QelFrFCCvParam>& values,
                  int count) {
  out << name;
  if (values.empty()) {
    out << " = NULL\n";
    return;
  }
  out << " = " << static_cast<const void*>(values.data()) << "\n";
  for (int i = 0; i < count && i < static_cast<int>(values.size()); ++i)
    out << name << "[" << i << "]"
        << " index= " << values[i].GetCurveIndex()
        << " param= " << values[i].GetCrvParam().GetParam() << "\n";
}

}  // namespace

void QelFrFSpineDataCx10::Dump() const {
  QelFrFSpineDataBase::Dump();
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (!out.IsActive()) return;
  const int count = _NbVirtualBases * _NbGuides;
  DumpContacts(out, "_CCVParG", _CCVParG, count);
  DumpContacts(out, "_CCVParP", _CCVParP, count);
}

}  // namespace galvorn
