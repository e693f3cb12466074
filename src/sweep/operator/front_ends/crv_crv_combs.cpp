// The curve-curve front-end: the combs of its continuity conditions, the smoothing of the
// surface normals along its tangency guides and the curvature smoothing at the ends of the first
// profile.

#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/comb/comb_improvement.h"
#include "galvorn/comb/normal_multi_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/core/overrides.h"
#include "galvorn/curve/cleaning/improvement/multi_function_improvement.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/pcurve_parameter.h"
#include "galvorn/platform/analysis/continuity_analysis.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/new_normal_function.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/sweep_mesh.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "galvorn/sweep/shape/break_info.h"
#include "galvorn/sweep/shape/canonic_profile_shape.h"
#include "galvorn/sweep/shape/extract_comb_for_sweep.h"
#include "galvorn/sweep/shape/normal_curves_functions.h"
#include "galvorn/sweep/shape/section_deform_engine.h"
#include "galvorn/sweep/shape/sweep_shape_base.h"
#include "sweep/operator/engine/sweep_engine.h"
#include "sweep/operator/front_ends/crv_crv_sweep.h"

namespace galvorn {

// Builds the combs that carry the continuity conditions of a curve-curve sweep, then smooths the
// normals along its guides. ExtractCombs gathers the end placements for Create_CombExtraction,
// which fills _GuideCombs and hands the vertex records to the base curves. Create_SmoothBreakInfo
// pairs those combs with the records attached to the first profile, so the extraction has to come
// first; it then works guide by guide, through functions or through combs depending on the level.
// Create_SmoothBreakInfoG2 treats only the first and last of these records. Both smoothings stop
// early unless IsSmoothBreakInfoNeeded agrees.
void QelCrvCrvSweepCx2::ClearGuideCombs() {
  for (QelFrFNormalMultiComb*& comb : _GuideCombs) Remove(comb);
  _GuideCombs.clear();
}

// Without base curves, or below the level tested here, the four pointer vectors stay empty and
// both speeds stay 1.0, so the extraction runs without profile transformations.
void QelCrvCrvSweepCx2::ExtractCombs(int n) {
  // One placement per segment of each end, m slots for each; the n curves read theirs through
  // the guide index along the profile.
  const int m = n + 2;
  // The first m entries belong to the start and the next m to the end. With n = 3, m is 5 and each
  // vector has 10 entries; guide index 2 reads a[2] at the start and a[7] at the end. The pointers
  // collected below aim into these vectors, which must not be resized before the extraction
  // returns.
  std::vector<QelMathTransformation> a(2 * m);
  std::vector<QelMathTransformation> b(2 * m);
  double speeds[2] = {1.0, 1.0};
  std::vector<QelMathTransformation*> startA, endA, startB, endB;
  if (_BaseCurves && Level() >= QelVyrVersionLevel_Loft_ProfileComb_ExtendedSpeedLawV2) {
    int count = 0;
    std::unique_ptr<int[]> indices(GetGuideIndicesAlongProfile(count));
    auto* shape = static_cast<QelFrFSweepShape*>(_Engine->GetShape());
    if (!shape) QelVyrRaiseNull();
    shape->GetEndProfileTransformations(0, speeds[0], a.data(), b.data());
    shape->GetEndProfileTransformations(1, speeds[1], a.data() + m, b.data() + m);
    for (int i = 0; i < n; ++i) {
      // A curve without a guide index falls back to slot 0, and the clamp keeps an index outside 0
      // to m - 1 from reaching into the other end's half.
      const int k = indices && i < count ? std::clamp(indices[i], 0, m - 1) : 0;
      startA.push_back(&a[k]);
      endA.push_back(&a[m + k]);
      startB.push_back(&b[k]);
      endB.push_back(&b[m + k]);
    }
  }
  // Create_CombExtraction tests these pointers for null to decide whether an end has
  // transformations, so an empty vector has to become a null pointer.
  const auto data = [](std::vector<QelMathTransformation*>& v) {
    return v.empty() ? nullptr : v.data();
  };
  Create_CombExtraction(n, _Mesh.get(), _FixedStart.get(), _FixedEnd.get(), speeds, data(startA),
                        data(endA), data(startB), data(endB));
}

// Runs the extraction and settles who owns each result: guide combs stay in _GuideCombs,
// multiforms and break records go to the base curves, or are freed here when there are none. Only
// startA and endA are tested for null, so startB and endB must be supplied along with them.
void QelCrvCrvSweepCx2::Create_CombExtraction(int n, QelFrFSweepMesh* mesh, QelMathPoint* start,
                                              QelMathPoint* end, const double speeds[2],
                                              QelMathTransformation** startA,
                                              QelMathTransformation** endA,
                                              QelMathTransformation** startB,
                                              QelMathTransformation** endB) {
  if (!_Engine) return QelVyrnull();
  const QelFrFCombTraceBlock trace("QelCrvCrvSweepCx2::Create_CombExtraction");
  QelFrFExtractCombForSweep extraction(_Engine->GetFactory(), _Engine->GetSoftwareConfiguration());
  if (QelFrFTopologyCallBacks* callBacks = _Engine->GetFrFTopologyCallBacks())
    extraction.SetFrFTopologyCallBacks(callBacks);
  // Only the pointers are copied, which gives the extraction a plain contiguous array; it refers
  // to the same tangencies as _OrderedTangencies and lives until this method returns.
  std::vector<QelGuideTgt*> tangencies(_OrderedTangencies.begin(), _OrderedTangencies.end());
  extraction.SetData(_StartContinuity, _EndContinuity, _StartDirection.get(), _EndDirection.get(),
                     nullptr, tangencies.empty() ? nullptr : tangencies.data(), mesh, _BaseCurves,
                     _Frame, _Coupling, start, end, _MasterProfileIndex);
  extraction.SetProfileTolerance(_Engine->GetProfileApproxTolerance(),
                                 _Engine->GetSmoothAngleThreshold());
  if (startA) extraction.SetProfileTransfo(1, speeds[0], startA, startB);
  if (endA) extraction.SetProfileTransfo(2, speeds[1], endA, endB);
  extraction.Run();

  // The arrays are ours from here on; the multiforms go to the set of base curves.
  QelFrFNurbsMultiForm** firstCombs = nullptr;
  // Each array stays null when the continuity at its end is 0, because its combs are then never
  // asked for.
  QelFrFNurbsMultiForm** lastCombs = nullptr;
  if (_StartContinuity != 0) extraction.GetProfileComb(0, 1, firstCombs);
  if (_EndContinuity != 0) {
    const int last = _BaseCurves ? _BaseCurves->GetNumberOfProfiles() - 1 : 0;
    extraction.GetProfileComb(last, 1, lastCombs);
  }
  const std::unique_ptr<QelFrFNurbsMultiForm*[]> firstArray(firstCombs);
  const std::unique_ptr<QelFrFNurbsMultiForm*[]> lastArray(lastCombs);
  QelFrFNormalMultiComb** combs = nullptr;
  int count = 0;
  extraction.GetGuideCombs(combs, count);
  // The previous combs are released only once the new ones have been fetched, so an error raised
  // earlier in this method leaves the old set in place. If no combs come back, the list ends up
  // empty.
  ClearGuideCombs();
  if (combs) _GuideCombs.assign(combs, combs + count);
  delete[] combs;
  QelBreakInfo** infos = nullptr;
  extraction.GetBreakInfo(infos);
  std::vector<std::unique_ptr<QelBreakInfo>> records;
  // A profile of n curves has n + 1 vertices, hence the inclusive bound: 3 curves give 4 records.
  // Holding them in unique pointers frees them on the early return below.
  for (int v = 0; infos && v <= n; ++v) records.emplace_back(infos[v]);
  delete[] infos;
  if (!_BaseCurves) {
    // With no base curves to take the multiforms, the n forms of each array are deleted one by
    // one; the unique pointers above free only the arrays themselves.
    for (QelFrFNurbsMultiForm** forms : {firstCombs, lastCombs})
      if (forms)
        for (int i = 0; i < n; ++i) delete forms[i];
    return;
  }
  _BaseCurves->SetEndConditions(_StartContinuity, _EndContinuity, nullptr, nullptr, firstCombs,
                                lastCombs, _MasterProfileIndex);
  if (!records.empty()) {
    auto* handed = new QelPGMBreakInfo*[n + 1];
    // Ownership leaves the local records here, so their destructors no longer delete what the base
    // curves have been given.
    for (int v = 0; v <= n; ++v) handed[v] = records[v].release();
    _BaseCurves->SetVertexRecords(handed, n + 1);
  }
}

// Smoothing needs a smooth option, base curves, a coupling of type 2, guides and tangencies. Given
// these, several frame domains are enough to ask for it; with a single domain the answer depends
// on the level and on the cuts of the coupling.
bool QelCrvCrvSweepCx2::IsSmoothBreakInfoNeeded() {
  if (!_Engine || !_Frame) {
    QelVyrnull();
    return false;
  }
  if (_Engine->GetSmoothOption() == 0 || !_BaseCurves || !_Coupling) return false;
  int type = 0;
  _Coupling->GetCouplingType(type);
  if (type != 2 || _GuideCurves.empty() || _GuideTangencies.empty()) return false;
  if (_Frame->GetNbDomains() > 1) return true;
  if (Level() < QelVyrVersionLevel_Sweep_2DCombCleanerV2) return false;
  QelRawColldouble params;
  QelRawCollint domains;
  // Even on a single-domain frame the coupling may have cuts of its own, and one cut is enough to
  // require smoothing.
  _Coupling->ComputeC1Cuts(2, params, domains, -1, -1);
  return params.Size() > 0;
}

// Smooths the curvature of the first profile at its two ends. It does nothing without a multi
// shape, without attached records, or when smoothing is not needed.
void QelCrvCrvSweepCx2::Create_SmoothBreakInfoG2() {
  if (!_Engine || !_BaseCurves) return QelVyrnull();
  QelFrFSweepShape* multi = _Engine->GetMultiShape();
  if (!multi || !IsSmoothBreakInfoNeeded()) return;
  const QelFrFCombTraceBlock trace("QelCrvCrvSweepCx2::Create_SmoothBreakInfoG2");
  QelPGMBreakInfo** records = nullptr;
  int e = 0;
  _BaseCurves->GetProfile(0)->GetAttachedObjects(records, e);
  if (!records || e < 1) return;
  auto* shape = dynamic_cast<QelFrFSweepShapeCx2*>(multi);
  auto* engine = dynamic_cast<QelSectionDeformEngine*>(multi->GetProfile());
  const int orientation = _Coupling ? _Coupling->GetGuideOrientation(_MasterGuideIndex) : 1;
  // Side 0 takes the first record and side 1 the last: with 4 records these are entries 0 and 3.
  // With a single record both sides use entry 0.
  const int entries[2] = {0, e - 1};
  for (int side = 0; side < 2; ++side) {
    QelPGMBreakInfo* record = records[entries[side]];
    // A rank of 0 means that no guide passes through this end, so the end is left as it is.
    if (!record || record->GuideRank() == 0) continue;
    QelFrFSweepCanonicProfileCx2::StaticSmoothProfileCurvature(
        shape, nullptr, engine, _Engine->GetFactory(), orientation, side, 1, 3);
  }
}

}  // namespace galvorn

namespace galvorn {

namespace {

/// The per-guide state of the smoothing.
struct GuideSmoothing {
  // Stays null for a guide that does not qualify, and the smoothing loop then passes over it.
  std::unique_ptr<QelFrFRefElement> element;
  // Index of the guide's record on the first profile, used for _GuideCombs as well; -1 when no
  // record names the guide.
  int breakIndex = -1;
  bool onSurfaces = false;
};

// One curve without a pcurve makes the whole chain count as off the surfaces. A chain with no
// curves gives true.
bool LiesOnSurfaces(const QelFrFCompositeCurve* curve) {
  for (int i = 0; i < curve->GetNumberOfCurves(); ++i)
    if (!curve->GetPCurveWithLimits(i)) return false;
  return true;
}

}  // namespace

// Works in two passes: the first builds a reference element for each guide that has a tangency,
// lies on surfaces and has a comb; the second smooths those that are not yet C1. The current
// domains of the frame and the multi shape are put back even when a guide raises.
void QelCrvCrvSweepCx2::Create_SmoothBreakInfo() {
  if (!_Engine || !_Frame) return QelVyrnull();
  if (!IsSmoothBreakInfoNeeded()) return;
  const QelFrFCombTraceBlock trace("QelCrvCrvSweepCx2::Create_SmoothBreakInfo");
  QelGeoFactory* factory = _Engine->GetFactory();
  const int level = Level();
  const int option =
      QelFrFSmoothOptionConverter(_Engine->GetSmoothOption(), QelFrFSmoothOptionToPublic);
  const double threshold = _Engine->GetSmoothAngleThreshold();
  // A threshold of -1.0 means unset, and the factory's angular resolution takes its place.
  const double angle = threshold == -1.0 ? factory->GetResolution(1) : threshold;

  const int nG = static_cast<int>(_OrderedGuides.size());
  std::vector<GuideSmoothing> guides(nG);
  QelPGMBreakInfo** records = nullptr;
  int count = 0;
  _BaseCurves->GetProfile(0)->GetAttachedObjects(records, count);
  for (int k = 0; records && k < count; ++k) {
    const int rank = records[k] ? records[k]->GuideRank() : 0;
    // Guide ranks count from 1 and 0 stands for no guide. A record at index 2 with rank 1 sets
    // guides[0].breakIndex to 2, which later selects _GuideCombs[2].
    if (rank > 0 && rank <= nG) guides[rank - 1].breakIndex = k;
  }

  int candidates = 0;
  for (int g = 0; g < nG; ++g) {
    const QelFrFCombTraceBlock one("OneGuide");
    const QelGuideTgt* record =
        g < int(_OrderedTangencies.size()) ? _OrderedTangencies[g] : nullptr;
    if (!record) continue;
    GuideSmoothing& guide = guides[g];
    guide.onSurfaces = LiesOnSurfaces(_OrderedGuides[g]);
    const int b = guide.breakIndex;
    if (!guide.onSurfaces || b < 0 || b >= int(_GuideCombs.size()) || !_GuideCombs[b]) continue;
    // Counted before the C1 test of the second pass, so the total in the trace messages includes
    // guides that are later passed over as already smooth.
    ++candidates;
    try {
      guide.element.reset(CreateCcvRefElement(factory, _OrderedGuides[g], _GuideCombs[b], option,
                                              angle, level, 0, 1));
    } catch (const QelError&) {
      QelVyrOutput::GetOut() << "Pas de smooth Possible Pb de creation des RefElem" << '\n';
      throw;
    }
  }

  QelFrFSweepShape* multi = _Engine->GetMultiShape();
  const int saved = _Frame->GetCurrentDomainIndex();
  // Entry 0 is used together with entry g + 1 for guide g, hence nG + 1 entries. They all stay 1
  // when there is no multi shape to ask.
  std::vector<int> signs(nG + 1, 1);
  if (multi) multi->GetGuideOrientations(signs.data(), nG + 1);
  int successes = 0;
  // Keeps a copy of the error while the domains are restored and the reference elements released,
  // then raises it again at the end.
  std::unique_ptr<QelError> held;
  try {
    for (int g = 0; g < nG; ++g) {
      const QelFrFCombTraceBlock one("OneGuide");
      QelFrFRefElement* element = guides[g].element.get();
      if (!element) continue;
      if (!element->GetCcv()) break;
      if (element->IsC1ContinuousOnDomain()) continue;
      // An element exists only where breakIndex was set from a non-null record, so both the array
      // and the entry are valid here.
      auto* info = dynamic_cast<QelBreakInfo*>(records[guides[g].breakIndex]);
      if (!info) QelVyrRaiseNull();
      // Lower levels keep the smoothing by functions, so their results do not change; from this
      // level on the combs are used.
      if (level < QelVyrVersionLevel_Sweep_2DCombCleanerV2) {
        SmoothGuideByFunctions(g, element, info, signs.data(), successes, candidates);
      } else {
        SmoothGuideByCombs(element, info);
      }
      // Both go back to the domain that was current on entry, so each guide starts from the same
      // state whatever the previous one selected.
      _Frame->SetCurrentDomain(saved);
      if (multi) multi->SetCurrentDomain(saved);
    }
  } catch (const QelError& error) {
    held = error.Clone();
  }
  _Frame->SetCurrentDomain(saved);
  if (multi) multi->SetCurrentDomain(saved);
  guides.clear();
  if (held) held->Throw();
}

// Smooths the normals of one guide with one function per curve of its chain. The functions vector
// owns them while raw only lends them to the improvement, so functions must outlive the run.
void QelCrvCrvSweepCx2::SmoothGuideByFunctions(int guide, QelFrFRefElement* element,
                                               QelBreakInfo* info, const int* signs, int& successes,
                                               int candidates) {
  QelFrFSweepShape* multi = _Engine->GetMultiShape();
  QelFrFCompositeCurve* chain = element->GetCcv();
  const int c = chain->GetNumberOfCurves();
  std::vector<std::unique_ptr<QelSweepNormalCurvesFunction>> functions;
  std::vector<QelMultiCurveFunction*> raw;
  QelRawCollint orientations;
  for (int i = 0; i < c; ++i) {
    const int s = signs[0] * signs[guide + 1];
    // A guide with negative orientation is paired from the far end: with c = 3, i = 0 gives j = 2,
    // and the function receives the 1-based ranks 1 and 3.
    const int j = signs[guide + 1] < 0 ? c - 1 - i : i;
    auto function =
        std::make_unique<QelSweepNormalCurvesFunction>(multi, i + 1, j + 1, element, guide, 0);
    function->SetSkipNormalProjection(1);
    raw.push_back(function.get());
    functions.push_back(std::move(function));
    orientations.Append(s);
  }
  QelGeoFactory* factory = _Engine->GetFactory();
  QelMultiFunctionImprovement improvement(factory, c, raw.data(), QelRawCollint{0});
  improvement.SetOrientation(orientations);
  improvement.SetVyrLevel(Level());
  const double threshold = _Engine->GetSmoothAngleThreshold();
  const double angle = threshold == -1.0 ? factory->GetResolution(1) : threshold;
  if (angle > 0.0) improvement.SetResolution(factory->GetResolution(0), angle);
  if (chain->IsClosed()) improvement.SetClosure(true);
  improvement.SetLocalOptimization(true);
  improvement.Run();
  QelFrFCompositeCurve** ccvs = nullptr;
  int count = 0;
  improvement.GetCcv(ccvs, count);
  QelVyrOutput& out = QelVyrOutput::GetOut();
  // Only a result of exactly two composite curves is a success, and the break information then
  // takes them. With another count they are released one by one; the array itself is freed in both
  // cases.
  if (ccvs && count == 2) {
    ++successes;
    out << '\n' << "Le Smooth " << successes << " sur " << candidates << " a REUSSI " << '\n';
    DumpSmoothedCurves(ccvs);
    info->SetSmoothInfo(ccvs);
  } else {
    out << "Le Smooth " << successes << " sur " << candidates << " a echoue " << '\n';
    for (int k = 0; ccvs && k < count; ++k) ReleaseCompositeCurve(ccvs[k]);
  }
  delete[] ccvs;
}

// Splits each curve of the chain at its discontinuities and adds one normal function per piece.
// The functions are built on object, element and mapping, so the caller has to keep all three
// alive as long as combs.
void QelCrvCrvSweepCx2::CutIntoNormalCombs(
    QelFrFObject& object, QelFrFRefElement* element, QelFrFCompositeCurveMapping* mapping,
    std::vector<std::unique_ptr<QelNewNormalFunction>>& combs) {
  QelFrFCompositeCurve* chain = element->GetCcv();
  QelSoftwareConfiguration* configuration = _Engine->GetSoftwareConfiguration();
  const int level = Level();
  const bool onSurfaces = LiesOnSurfaces(chain);
  for (int i = 0; i < chain->GetNumberOfCurves(); ++i) {
    const QelFrFCombTraceBlock one("OneCrv");
    QelCrvLimits limits = chain->GetCurveLimits(i);
    const QelCurve* curve = chain->GetCurve(i);
    const QelCurve* onSupport = nullptr;
    // On surfaces the analysis runs on the pcurve, and limits is passed along so that it can match
    // that pcurve rather than the space curve.
    if (onSurfaces) onSupport = chain->GetPCurveWithLimits(i, nullptr, &limits);
    if (onSupport) curve = onSupport;
    std::unique_ptr<QelCrvContAnalysis> analysis(
        QelCreateCrvContAnalysis(configuration, curve, limits));
    if (!analysis) QelVyrRaiseNull();
    analysis->SetOrder(2);
    analysis->Run();
    std::vector<double> cuts;
    for (int k = 0; k < analysis->GetNumberOfDiscontinuities(); ++k) {
      QelCrvParam param = analysis->GetDiscontinuity(k);
      // A discontinuity found on the pcurve is in pcurve parameters and must be converted to the
      // curve's own before the mapping turns it into a global one.
      if (onSupport) param = CurveParameterFromPCurve(*chain, i, param);
      cuts.push_back(mapping->GetGlobalParam(i, &param));
    }
    std::sort(cuts.begin(), cuts.end());
    if (!_Frame->GetDomain(i)) QelVyrnull();
    // The curve's two ends frame the sorted cuts. Ends at 2.0 and 3.0 with cuts at 2.25 and 2.6
    // give three intervals: 2.0 to 2.25, 2.25 to 2.6 and 2.6 to 3.0. Without cuts the whole curve
    // is one interval.
    std::vector<double> bounds{
        mapping->GetGlobalParam(chain->GetCurveExtremityPosition(i, QelFrFCompositeCurve::kStart))};
    bounds.insert(bounds.end(), cuts.begin(), cuts.end());
    bounds.push_back(
        mapping->GetGlobalParam(chain->GetCurveExtremityPosition(i, QelFrFCompositeCurve::kEnd)));
    for (std::size_t piece = 0; piece + 1 < bounds.size(); ++piece) {
      const QelFrFCombTraceBlock disc("OneDisc");
      const double interval[2] = {bounds[piece], bounds[piece + 1]};
      combs.push_back(std::make_unique<QelNewNormalFunction>(&object, level, element, mapping,
                                                             i + 1, interval));
    }
  }
}

// Smooths one guide by improving its normal combs together, then gives the resulting curve and the
// mapping to the break information. Until that handover the mapping belongs to this method, so
// each early exit has to remove it.
void QelCrvCrvSweepCx2::SmoothGuideByCombs(QelFrFRefElement* element, QelBreakInfo* info) {
  QelFrFCompositeCurve* chain = element->GetCcv();
  QelFrFCompositeCurveMapping* mapping = CreatePreciseCompositeCurveMapping(chain);
  if (!mapping) return QelVyrnull();
  QelGeoFactory* factory = _Engine->GetFactory();
  QelSoftwareConfiguration* configuration = _Engine->GetSoftwareConfiguration();
  const int level = Level();
  // The combs are made on this object, and live no longer than it.
  QelFrFObject object(factory, nullptr);
  if (configuration && GetVyrLevel(configuration, "SweepSetSoftwareConfiguration") >=
                           QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV4) {
    object.SetSoftwareConfiguration(configuration);
  }
  // Declared after object and before improvement: locals are destroyed in reverse order, so the
  // improvement goes first, then the combs it points to, then the object they were made on.
  std::vector<std::unique_ptr<QelNewNormalFunction>> owned;
  try {
    CutIntoNormalCombs(object, element, mapping, owned);
  } catch (const QelError&) {
    Remove(mapping);
    throw;
  }
  QelListPtrQelFrFGeneralComb combs;
  for (const auto& comb : owned) combs.Append(comb.get());

  std::unique_ptr<QelCombImprovement> improvement(
      CreateQelCombImprovement(factory, combs, level, QelSkillAdvanced));
  if (!improvement) {
    Remove(mapping);
    return QelVyrnull();
  }
  // The law angle's share of the budget is kept for the laws when it leaves some for the combs.
  const double threshold = _Engine->GetSmoothAngleThreshold();
  const double a = threshold == -1.0 ? factory->GetResolution(1) : threshold;
  const double t = _Engine->GetAngularTolerance();
  // With a = 0.5 and t = 0.1 the combs get 0.4. With t = 0.3, twice t exceeds a, so nothing is set
  // aside and they get the full 0.5. The result is in radians and is converted below.
  const double smoothing = 2.0 * t <= a ? a - t : a;
  improvement->SetDerivativeRatio(QelToleranceOf(factory).GetNoiseRatio());
  improvement->SetAngularTolerance(smoothing * QelRadianToDegree);
  if (chain->IsClosed()) improvement->SetClosed(1);
  int failure = 0;
  try {
    improvement->Run();
    QelFrFCompositeCurve* curve = nullptr;
    QelRawCollint groups;
    QelRawColldouble shifts;
    improvement->GetResult(curve, groups, shifts);
    info->SetSmoothInfo(curve, mapping, groups, shifts);
    mapping = nullptr;  // the break information's now
    failure = improvement->GetDiagnostic();
  } catch (const QelError&) {
    Remove(mapping);
    throw;
  }
  // Raised outside the try block and after the handover: the break information already holds the
  // curve and the mapping, so nothing is removed here.
  if (failure != 0)
    throw QelGeoOpInError("GeoOpInSweepSmoothData_ERR_3024", "QelGeometricOperators");
}

// Debug aid that saves both curves together when the CrvCrvSmooth trace is on. It returns silently
// if either curve is missing or their numbers of curves differ.
void QelCrvCrvSweepCx2::DumpSmoothedCurves(QelFrFCompositeCurve* const pair[2]) {
  if (!pair[0] || !pair[1]) return;
  const int n = pair[0]->GetNumberOfCurves();
  if (n != pair[1]->GetNumberOfCurves()) return;
  const QelCX_NVyr* dump = QelCX_NVyr::GetDebug("CrvCrvSmooth");
  if (!dump || n < 1) return;
  QelList<QelGeometry*> curves;
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < n; ++i) curves.Append(pair[k]->GetCurve(i));
  const std::string title =
      "CrvCrvSmooth-" + std::to_string(pair[0]->GetCurve(0)->GetPersistentTag());
  dump->Save(curves, title.c_str());
}

}  // namespace galvorn
