/*
 * Gives a mesh of one curve crossed by a family its surface support conditions. The first method
 * turns the inputs into NURBS chains and brings the family's support data into the mesh's order.
 * The second locates the crossings on those chains, cuts them, locates the crossings again and has
 * the contacts checked, then passes the final positions to the third, which writes the support
 * node by node. The chains and the reordered data must therefore be ready before the conditions
 * are applied. One flag tells whether the family is the guides or the profiles.
 */
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "galvorn/surface/net/net_support.h"
#include "surface/net/mesh/one_curve_mesh.h"
#include "surface/net/tools/net_tools.h"

namespace galvorn {

/// NURBS chains that keep the p-curves of the inputs, and the family's support data rewritten in
/// the family's new order.
void QelFrFOneCurveMesh::PrepareSupportData() {
  {
    const QelFrFConvertCCVToNurbsCCV conversion(_Factory, _Configuration, _InputSingle, 3);
    _SupportedSingle = conversion.GetResult();
    _SingleIs2D = conversion.Is2D();
  }
  for (int i = 0; i < _NF; ++i) {
    const QelFrFConvertCCVToNurbsCCV conversion(_Factory, _Configuration, _Ordered[i], 3);
    _SupportedFamily[i] = conversion.GetResult();
    _FamilyIs2D[i] = conversion.Is2D();
  }
  QelFrFNetSupport* support = _FamilyIsGuides ? _GuideSupport : _ProfileSupport;
  if (!support) return;
  // Support entry i follows the order given, and _FamilyRanks[i] is its place in the mesh. The
  // move goes through a copy because writing in place would overwrite entries not yet read: with
  // ranks {2, 0, 1}, entry 0 goes to place 2 while the old entry 2 still has to go to place 1.
  QelFrFNetSupport ordered(_NF, 1);
  for (int i = 0; i < _NF; ++i) {
    const int k = _FamilyRanks[i];
    ordered.SetOrders(k, support->GetOrders(i));
    const double* t = support->GetTolerance(i);
    ordered.SetTolerance(k, t[0], t[1], t[2]);
  }
  for (int k = 0; k < _NF; ++k) {
    support->SetOrders(k, ordered.GetOrders(k));
    const double* t = ordered.GetTolerance(k);
    support->SetTolerance(k, t[0], t[1], t[2]);
  }
}

/// The supported curves are cut as the 3D ones were; their contacts are checked and the supports
/// get their normals (and derivatives for curvature) at every crossing.
void QelFrFOneCurveMesh::ApplySupportConditions() {
  std::vector<QelFrFCCvParam> onFamily(_NF + 1);
  std::vector<QelFrFCCvParam> onSingle(_NF);
  const auto locate = [&](const std::vector<QelFrFCompositeCurve*>& family,
                          QelFrFCompositeCurve* single) {
    for (int i = 0; i < _NF; ++i) {
      const Crossing crossing = Cross(family[i], single);
      onFamily[i] = crossing.onFamily;
      onSingle[i] = crossing.onSingle;
    }
  };
  locate(_SupportedFamily, _SupportedSingle);
  RelimitFamily(_SupportedFamily, onFamily, _FamilyOnSupport);
  // The single curve is cut after the family because, when the family is the guides, it is cut
  // against the last guide as already trimmed. When the family is the profiles, the uncut last
  // profile is passed.
  _SingleOnSupport =
      RelimitSingle(_SupportedSingle, onSingle,
                    _FamilyIsGuides ? _FamilyOnSupport[_NF - 1] : _SupportedFamily[_NF - 1]);
  // The positions found above belong to the uncut chains. They are computed again on the cut ones,
  // since WriteNormals uses them together with those chains.
  locate(_FamilyOnSupport, _SingleOnSupport);

  const int innerGuides = _FamilyIsGuides ? _InnerFamilyCount : _InnerSingleCount;
  const int innerProfiles = _FamilyIsGuides ? _InnerSingleCount : _InnerFamilyCount;
  if (_GuideSupport) _GuideSupport->SetCaseInMono(innerGuides);

  const int nGuides = _FamilyIsGuides ? _NF : 1;
  const int nProfiles = _FamilyIsGuides ? 1 : _NF;
  QelFrFCompositeCurve** guides = _FamilyIsGuides ? _FamilyOnSupport.data() : &_SingleOnSupport;
  QelFrFCompositeCurve** profiles = _FamilyIsGuides ? &_SingleOnSupport : _FamilyOnSupport.data();
  _FailedGuideContacts = 0;
  _FailedProfileContacts = 0;
  int** pairs = nullptr;
  CheckNetCompatibility(_Factory, _Configuration, _NoSupportAdaptation, nGuides, nProfiles,
                        _GuideSupport, _ProfileSupport, guides, profiles, _FailedGuideContacts,
                        _FailedProfileContacts, _FailedPoints, _FailedResults, _FailedGaps, pairs);
  // There is one row per failed contact, guide and profile failures together: 2 and 1 give 3 rows.
  // The indices are in the mesh's order and are turned back to the order given before they are
  // stored. The rows and the array are freed here.
  if (pairs) {
    const std::vector<int> familyRanks = _FamilyRanks;
    const int singleRanks[] = {_SingleRank};
    const int* guideRanks = _FamilyIsGuides ? familyRanks.data() : singleRanks;
    const int* profileRanks = _FamilyIsGuides ? singleRanks : familyRanks.data();
    for (int k = 0; k < _FailedGuideContacts + _FailedProfileContacts; ++k) {
      _IncompatibleNodes.emplace_back(InvertPermutation(guideRanks, nGuides, pairs[k][0]),
                                      InvertPermutation(profileRanks, nProfiles, pairs[k][1]));
      delete[] pairs[k];
    }
    delete[] pairs;
  }
  if (_GuideSupport) WriteNormals(*_GuideSupport, true, onFamily, onSingle);
  if (_ProfileSupport) {
    _ProfileSupport->SetCaseInMono(innerProfiles);
    WriteNormals(*_ProfileSupport, false, onFamily, onSingle);
  }
}

/// Node (i, j) of the guide support is (profile i, guide j); of the profile support (guide i,
/// profile j).
void QelFrFOneCurveMesh::WriteNormals(QelFrFNetSupport& support, bool ofGuides,
                                      const std::vector<QelFrFCCvParam>& onFamily,
                                      const std::vector<QelFrFCCvParam>& onSingle) const {
  // The supported curves run along j and the curves crossing them along i. With a family of 3
  // profiles and the guide support, nCurves is 1 and nCross is 3, so nodes (0, 0), (1, 0) and (2,
  // 0) are written on the single guide at onSingle[0] to onSingle[2].
  const bool supportedIsFamily = ofGuides == _FamilyIsGuides;
  const int nCurves = supportedIsFamily ? _NF : 1;
  const int nCross = supportedIsFamily ? 1 : _NF;
  for (int i = 0; i < nCross; ++i) {
    for (int j = 0; j < nCurves; ++j) {
      QelFrFCompositeCurve* chain = supportedIsFamily ? _FamilyOnSupport[j] : _SingleOnSupport;
      const QelFrFCCvParam& position = supportedIsFamily ? onFamily[j] : onSingle[i];
      WriteSupportAtNode(*_Factory, support, i, j, *chain, position);
    }
  }
}

}  // namespace galvorn
