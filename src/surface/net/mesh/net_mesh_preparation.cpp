#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "galvorn/surface/net/net_support.h"
#include "galvorn/surface/net/net_trim.h"
#include "surface/net/mesh/net_mesh_cx2.h"
#include "surface/net/tools/c2_pieces.h"
#include "surface/net/tools/knot_insertion_at_min_distance.h"
#include "surface/net/tools/net_tools.h"

namespace galvorn {

void QelFrFNetMeshCx2::ConvertInputsToNurbs() {
  for (auto [n, inputs, nurbs, is2D] :
       {std::tuple{_NG, _InputGuides, &_NurbsGuides, &_GuideIs2D},
        std::tuple{_NP, _InputProfiles, &_NurbsProfiles, &_ProfileIs2D}}) {
    for (int i = 0; i < n; ++i) {
      const QelFrFConvertCCVToNurbsCCV conversion(_Factory, _Configuration, inputs[i], 3);
      (*nurbs)[i] = conversion.GetResult();
      (*is2D)[i] = conversion.Is2D();
    }
  }
  // A rational curve comes out of the conversion approximated, and so can a curve with knots close
  // together, and every curve of another kind but lines and conics; the homogenisation measures
  // from the converted curves, so what the conversion moved is reported too (seen up to 5.8e-4 on
  // rational arcs, where the homogenisation reported 1e-8). A curve handed back as it was moved
  // nowhere.
  const auto largest = [&](int n, QelFrFCompositeCurve** inputs,
                           const std::vector<QelFrFCompositeCurve*>& nurbs) {
    double deviation = 0.0;
    for (int i = 0; i < n; ++i) {
      if (!nurbs[i]) continue;
      deviation =
          std::max(deviation, ConversionDeviation(_Factory, _Configuration, inputs[i], nurbs[i]));
    }
    return deviation;
  };
  _GuideConversionDeviation = largest(_NG, _InputGuides, _NurbsGuides);
  _ProfileConversionDeviation = largest(_NP, _InputProfiles, _NurbsProfiles);
}

void QelFrFNetMeshCx2::RunTrim() {
  _Trim.reset(QelFrFCreateNetTrim(_Factory, _Configuration, _NG, _GivenDominantGuide,
                                  _NurbsGuides.data(), _NP, _GivenDominantProfile,
                                  _NurbsProfiles.data(), QelSkillAdvanced));
  _Trim->SetGuideValues(_GuideIs2D.data());
  _Trim->SetProfileValues(_ProfileIs2D.data());
  if (_ProfileSupport) _Trim->SetProfileSupports(_ProfileSupport);
  if (_GuideSupport) _Trim->SetGuideSupports(_GuideSupport);
  _Trim->SetTrimOptions(_TrimGuides, _TrimProfiles);
  _Trim->Run();
  _DominantGuide = _Trim->GetReferenceGuideRank();
  _DominantProfile = _Trim->GetReferenceProfileRank();
  for (int i = 0; i < _NG; ++i) _TrimmedGuides[i] = _Trim->GetTrimmedGuide(i);
  for (int j = 0; j < _NP; ++j) _TrimmedProfiles[j] = _Trim->GetTrimmedProfile(j);
  _ProfilesClosure = _Trim->GetProfilesStatus();
  _GuidesClosure = _Trim->GetGuidesStatus();
  if (_ProfilesClosure == kNetReferenceClosed) _TrimProfiles = 0;
  if (_GuidesClosure == kNetReferenceClosed) _TrimGuides = 0;
  _GuideRanks.resize(_NG);
  _ProfileRanks.resize(_NP);
  for (int i = 0; i < _NG; ++i) _GuideRanks[i] = _Trim->GetGuideRank(i);
  for (int j = 0; j < _NP; ++j) _ProfileRanks[j] = _Trim->GetProfileRank(j);
  MeasureTrim();
}

namespace {

/// Whether every curve of `part` is one of `whole`'s: a cut of it, which lies on it.
bool CutFrom(const QelFrFCompositeCurve& part, const QelFrFCompositeCurve& whole) {
  for (int k = 0; k < part.GetNumberOfCurves(); ++k) {
    bool found = false;
    for (int m = 0; m < whole.GetNumberOfCurves() && !found; ++m)
      found = part.GetCurve(k) == whole.GetCurve(m);
    if (!found) return false;
  }
  return true;
}

}  // namespace

/// Where the curves fall short of each other the trim lengthens them to meet, and the surface then
/// runs along lengths that the caller never drew; a turned curve is also converted again. The
/// homogenisation and the adaptation measure from the trimmed curves, so what the trim moved is
/// measured here, from each trimmed curve to the input it came from.
void QelFrFNetMeshCx2::MeasureTrim() {
  const auto largest = [&](int n, const std::vector<QelFrFCompositeCurve*>& nurbs,
                           const std::vector<QelFrFCompositeCurve*>& trimmed,
                           const std::vector<int>& ranks) {
    double deviation = 0.0;
    for (int i = 0; i < n; ++i) {
      const int rank = ranks[i];
      if (rank < 0 || rank >= n || !nurbs[i] || !trimmed[rank]) continue;
      if (CutFrom(*trimmed[rank], *nurbs[i])) continue;
      // Curves on supports are never lengthened, and turning them round moves nothing.
      if (!IsNurbsChain(*trimmed[rank]) || !IsNurbsChain(*nurbs[i])) continue;
      deviation = std::max(
          deviation, LargestDistanceFromChain(_Factory, _Configuration, trimmed[rank], nurbs[i]));
    }
    return deviation;
  };
  _GuideTrimDeviation = largest(_NG, _NurbsGuides, _TrimmedGuides, _GuideRanks);
  _ProfileTrimDeviation = largest(_NP, _NurbsProfiles, _TrimmedProfiles, _ProfileRanks);
}

/// The arc counts that the 3D conversion would give, plus one arc per inner crossing, and the
/// curve with the most arcs as the dominant one.
void QelFrFNetMeshCx2::EstimateArcs() {
  struct Family {
    std::vector<QelFrFCompositeCurve*>* trimmed;
    int n;
    int nCross;
    int* estimated;
    int* dominant;
    int* maxCurves;
  };
  for (const Family& family :
       {Family{&_TrimmedGuides, _NG, _NP, &_EstimatedGuideArcs, &_DominantGuide, &_MaxGuideCurves},
        Family{&_TrimmedProfiles, _NP, _NG, &_EstimatedProfileArcs, &_DominantProfile,
               &_MaxProfileCurves}}) {
    int largest = 0;
    for (int i = 0; i < family.n; ++i) {
      QelFrFConvert2DCCVTo3DCCV conversion(_Factory, _Configuration, (*family.trimmed)[i]);
      conversion.SetTestC1Mode(1);
      conversion.SetImposedCubicDegree(1);
      conversion.SetOptionReparam(1);
      conversion.SetSubdivisionOption(_Subdivision ? 1 : 0);
      conversion.Run();
      if (conversion.GetNbOfArcs() > largest) {
        largest = conversion.GetNbOfArcs();
        *family.dominant = i + 1;
      }
      *family.maxCurves = std::max(*family.maxCurves, (*family.trimmed)[i]->GetNumberOfCurves());
    }
    if (largest > 0) *family.estimated = largest;
    *family.estimated += std::max(family.nCross - 2, 0);
  }
}

void QelFrFNetMeshCx2::CheckSupports() {
  _FailedGuideContacts = 0;
  _FailedProfileContacts = 0;
  CheckNetCompatibility(_Factory, _Configuration, _NoSupportAdaptation, _NG, _NP, _GuideSupport,
                        _ProfileSupport, _TrimmedGuides.data(), _TrimmedProfiles.data(),
                        _FailedGuideContacts, _FailedProfileContacts, _FailedPoints, _FailedResults,
                        _FailedGaps, _FailedPairs);
  if (_GuideSupport) _GuideSupport->SetAdaptation(true);
  if (_ProfileSupport) _ProfileSupport->SetAdaptation(true);
}

namespace {

/// Whether the conversion to 3D may move the chain by more than its fit to the resolution: a curve
/// other than a NURBS (a curve on a support, which is fitted), a rational one (fitted without
/// weights), or one with an inner knot of multiplicity above degree - 2, which the conversion
/// fits on C2 knots (after raising a quadratic to a cubic, every inner knot of it).
bool MovedByThe3DConversion(const QelFrFCompositeCurve& chain) {
  for (int c = 0; c < chain.GetNumberOfCurves(); ++c) {
    const auto* nurbs = dynamic_cast<const QelNurbsCurve*>(chain.GetCurve(c));
    if (!nurbs || nurbs->IsRational()) return true;
    const QelKnotVector& knots = *nurbs->GetKnotVector();
    for (int k = 1; k + 1 < knots.GetNumberOfKnots(); ++k) {
      if (knots.GetMultiplicities()[k] > knots.GetDegree() - 2) return true;
    }
  }
  return false;
}

}  // namespace

void QelFrFNetMeshCx2::ConvertTo3D() {
  _Guides3D = new QelFrFCompositeCurve* [_NG] {};
  _Profiles3D = new QelFrFCompositeCurve* [_NP] {};
  struct Family {
    std::vector<QelFrFCompositeCurve*>* trimmed;
    QelFrFCompositeCurve** out;
    int n;
    bool maxArcsFlag;
    int maxArcs;
    double* deviation;
  };
  for (const Family& family :
       {Family{&_TrimmedGuides, _Guides3D, _NG, _GuideMaxArcsFlag,
               std::max(_GuideMaxArcs - _NP + 2, 1), &_Guide3DDeviation},
        Family{&_TrimmedProfiles, _Profiles3D, _NP, _ProfileMaxArcsFlag,
               std::max(_ProfileMaxArcs - _NG + 2, 1), &_Profile3DDeviation}}) {
    *family.deviation = 0.0;
    for (int i = 0; i < family.n; ++i) {
      QelFrFConvert2DCCVTo3DCCV conversion(_Factory, _Configuration, (*family.trimmed)[i]);
      conversion.SetTestC1Mode(1);
      conversion.SetImposedCubicDegree(_ImposedCubicDegree ? 1 : 0);
      conversion.SetOptionForSDSOffset(_OffsetOption ? 1 : 0);
      conversion.SetOptionReparam(_ReparamOption ? 1 : 0);
      conversion.SetImposedMaxArcs(family.maxArcsFlag ? 1 : 0, family.maxArcs);
      conversion.SetSubdivisionOption(_Subdivision ? 1 : 0);
      conversion.Run();
      conversion.GetResultBis(family.out[i]);
      // The homogenisation and the adaptation measure from the converted curve: a joint only C1
      // fitted onto C2 knots moves it, by hundreds of resolutions on a cubic, unreported.
      if (family.out[i] && (*family.trimmed)[i] && MovedByThe3DConversion(*(*family.trimmed)[i])) {
        *family.deviation = std::max(
            *family.deviation,
            ConversionDeviation(_Factory, _Configuration, (*family.trimmed)[i], family.out[i]));
      }
    }
  }
}

/// Where every guide meets every profile, and how far apart they are there.
void QelFrFNetMeshCx2::ComputeCrossings(QelFrFCompositeCurve** guides,
                                        QelFrFCompositeCurve** profiles) {
  for (int i = 0; i < _NG; ++i) {
    for (int j = 0; j < _NP; ++j) {
      const QelFrFKnotInsertionAtMinDistPoint crossing(_Factory, guides[i], profiles[j],
                                                       _Configuration);
      _CrossingDistances[i][j] = crossing.GetMinDist();
      _CrossingsOnGuides[j][i] = *crossing._ParamOnFirst;
      _CrossingsOnProfiles[i][j] = *crossing._ParamOnSecond;
    }
  }
}

void QelFrFNetMeshCx2::ComputeProfileTargets() {
  for (int j = 0; j < _NP; ++j) {
    for (int i = 0; i < _NG; ++i) {
      _ProfileTargets[j][i] = _Guides3D[i]->EvalPoint(_CrossingsOnGuides[j][i]);
    }
  }
}

/// Junction continuities, homogenisation modes, and with mode 3 the dominant curve picked again:
/// the curve with the most knots when it has the highest degree, else the first of that degree.
void QelFrFNetMeshCx2::ChooseDominantCurves() {
  GetMinimalContinuity(_Factory, _NG, _Guides3D, _GuideContinuity);
  GetMinimalContinuity(_Factory, _NP, _Profiles3D, _ProfileContinuity);
  struct Family {
    int mode;
    int* homogenizationMode;
    QelFrFCompositeCurve** curves;
    int n;
    int* dominant;
  };
  for (const Family& family :
       {Family{_GuideDominantMode, &_GuideHomogenizationMode, _Guides3D, _NG, &_DominantGuide},
        Family{_ProfileDominantMode, &_ProfileHomogenizationMode, _Profiles3D, _NP,
               &_DominantProfile}}) {
    if (family.mode == 1 || family.mode == 3) *family.homogenizationMode = 1;
    if (family.mode == 2) *family.homogenizationMode = 2;
    if (family.mode != 3) continue;
    int highestDegree = -1;
    int firstOfHighest = 0;
    int mostKnots = -1;
    int withMostKnots = 0;
    std::vector<int> degrees(family.n);
    for (int i = 0; i < family.n; ++i) {
      const std::unique_ptr<QelFrFNurbsMultiForm> multiForm(
          ChainMultiForm(_Factory, _Configuration, family.curves[i]));
      const QelKnotVector& knots = *multiForm->GetKnotVector();
      degrees[i] = knots.GetDegree();
      if (degrees[i] > highestDegree) {
        highestDegree = degrees[i];
        firstOfHighest = i;
      }
      if (knots.GetNumberOfKnots() > mostKnots) {
        mostKnots = knots.GetNumberOfKnots();
        withMostKnots = i;
      }
    }
    *family.dominant =
        (degrees[withMostKnots] == highestDegree ? withMostKnots : firstOfHighest) + 1;
  }
}

}  // namespace galvorn
