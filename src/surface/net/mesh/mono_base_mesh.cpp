/*
 * Builds the net of several guides crossed by a single base curve, which serves as the only
 * profile. The shared preparation of the base class relimits the curves, and the dominant C0 step
 * then cuts the base at the crossings and gives the guide parameters. The guides are next
 * homogenised against that base, and the base is adapted to the crossing points. Closed guides
 * that are to be cut open leave this path early, with the relimited curves as results. Options and
 * imposed points must be set before Run, which works only once.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/query/distance_point_chain.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/homogenization.h"
#include "galvorn/surface/net/net_adaptation.h"
#include "galvorn/sweep/input/sweep_ordering.h"
#include "surface/net/homogenization/dominant_c0_computation.h"
#include "surface/net/homogenization/homogenization_tools.h"
#include "surface/net/mesh/closed_curves.h"
#include "surface/net/mesh/one_curve_mesh.h"
#include "surface/net/tools/c2_pieces.h"
#include "surface/net/tools/net_tools.h"

namespace galvorn {

namespace {

constexpr const char* kClosedGuidesTrace = "On rentre dans la cas de guides fermes ============= ";

/// Several guides crossed by one base curve, the only profile.
class QelFrFNetMonoBaseMeshCx2 : public QelFrFOneCurveMesh {
 public:
  QelFrFNetMonoBaseMeshCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                           QelFrFCompositeCurve** guides, int dominant, QelFrFCompositeCurve* base,
                           int level)
      : QelFrFOneCurveMesh(factory, configuration, n, guides, dominant, base, level, true) {}
  ~QelFrFNetMonoBaseMeshCx2() override;

  void Run() override;
  QelFrFCompositeCurve* GetGuide(int i) override;
  QelFrFCompositeCurve* GetProfile(int) override { return _ResultBase; }
  QelFrFCompositeCurve** GetGuides() override { return _ResultGuides; }
  QelFrFCompositeCurve** GetProfiles() override { return &_ResultBase; }
  // The pointer leads into a member array, so it is good only while the mesh lives and the array
  // is not resized.
  QelFrFCompositeCurve** GetTrimmedGuides() override {
    return _GuideSupport ? _FamilyOnSupport.data() : _RelimitedFamily.data();
  }
  QelFrFCompositeCurve** GetTrimmedProfiles() override {
    return _ProfileSupport ? &_SingleOnSupport : &_RelimitedSingle;
  }
  int GetGuideRank(int i) override;
  int GetProfileRank(int j) override;
  int GetDominantGuideIndex() override { return _DominantFamily; }
  int GetDominantProfileIndex() override { return 1; }
  int GetNumberOfGuides() override { return _NF; }
  int GetNumberOfProfiles() override { return 1; }
  // Three values held in the mesh itself; they stay 0 until the guides have been homogenised.
  double* GetProfileParameters() override { return _ProfileParameters; }
  // Null until Run has cut the base; the array is the one that the C0 operator returned.
  double* GetGuideParameters() override { return _GuideParameters; }
  int GetGuidesClosure() override { return Closure(_FamilyClosure); }
  int GetProfilesClosure() override { return Closure(_SingleClosure); }
  // Has to come before Run to count, since AdaptBase hands the support to the adaptation.
  void SetGuideSupport(QelFrFNetSupport* support) override { _GuideSupport = support; }
  void SetProfileSupport(QelFrFNetSupport* support) override { _ProfileSupport = support; }
  void SetTrimModes(int guideMode, int profileMode) override {
    _FamilyTrimMode = guideMode;
    _SingleTrimMode = profileMode;
  }
  void SetImposedPoints(QelListValQelMathPoint& points, int dimension) override;
  void SetGuideDominantMode(int mode) override { _GuideDominantMode = mode; }
  // With one profile there is no dominant to choose, so the mode is ignored.
  void SetProfileDominantMode(int) override {}
  void GetEstimatedNbOfArcs(int& guides, int& profiles) override {
    guides = _EstimatedFamilyArcs;
    profiles = _EstimatedSingleArcs;
  }
  void GetMaxNbOfCurves(int& guides, int& profiles) override {
    guides = _MaxFamilyCurves;
    profiles = _MaxSingleCurves;
  }

 private:
  // Codes 0 to 2 pass through; anything else, negative values included, is answered as 3.
  static int Closure(int closure) { return closure >= 0 && closure <= 2 ? closure : 3; }
  bool OrientGuidesLikeTheFirst();
  bool TreatClosedGuides();
  void HomogenizeGuides();
  void DumpImposedPoints();
  void AdaptBase();

  // Null until a run has produced guides, which GetGuide uses as its test. It holds either the
  // homogenised array or, for guides cut open, a new array of the relimited chains.
  QelFrFCompositeCurve** _ResultGuides = nullptr;
  QelFrFCompositeCurve* _ResultBase = nullptr;
  double _ProfileParameters[3] = {0, 0, 0};
  double* _GuideParameters = nullptr;
  int _GuideDominantMode = 0;
  std::vector<std::vector<QelMathPoint>> _ImposedSets;
  // Points into the storage of _ImposedSets, one pointer for each set. The sets may be rewritten
  // in place, but resizing one would leave its pointer dangling.
  std::vector<QelMathPoint*> _ImposedSetPointers;
  bool _ImposedPointsGiven = false;
  int _BaseContinuity = 0;
};

QelFrFNetMonoBaseMeshCx2::~QelFrFNetMonoBaseMeshCx2() {
  // The homogenised guides leave the factory with their operator, but at level 2.
  if (_Homogenization && _Level != 2) _Homogenization->SetDeleteResultCurves();
  // The base cut at the crossings is the mesh's own: only the adapted base passes to the caller.
  if (_C0) {
    QelFrFCompositeCurve* base = _C0->GetResult();
    ReleaseChain(base, true);
  }
}

QelFrFCompositeCurve* QelFrFNetMonoBaseMeshCx2::GetGuide(int i) {
  // Guides are numbered from 0. A bad index and a call before the results exist are both reported
  // and answered with null.
  if (!_ResultGuides || i < 0 || i >= _NF) {
    QelVyrnull();
    return nullptr;
  }
  return _ResultGuides[i];
}

int QelFrFNetMonoBaseMeshCx2::GetGuideRank(int i) {
  if (!_Ordering || i < 0 || i >= _NF) {
    QelVyrnull();
    return 0;
  }
  return _Ordering->GetRankOfFirst(i);
}

int QelFrFNetMonoBaseMeshCx2::GetProfileRank(int j) {
  // Closed guides meet the base at their seam, which is both their start and their end, so profile
  // 1 is taken as another name for profile 0.
  if (_FamilyClosure == kNetReferenceClosed && j == 1) j = 0;
  if (!_Ordering || j != 0) {
    QelVyrnull();
    return 0;
  }
  return _Ordering->GetRankOfSecond(0);
}

// The list is read as sets with one point for each guide, which is why the dimension must equal
// the number of guides. A second call replaces the earlier sets.
void QelFrFNetMonoBaseMeshCx2::SetImposedPoints(QelListValQelMathPoint& points, int dimension) {
  if (dimension != _NF) {
    QelVyrOutput::GetOut() << " !!!!!!!!!!! iDim doit etre egale a _NbOfGuides !!!!!!!!!!! "
                           << '\n';
    return;
  }
  // All or none: a point that is no number leaves the mesh as it was.
  for (const QelMathPoint& point : points) {
    QelRequireFinite(point, "points", QelInputErrorClass::kOperator);
  }
  _ImposedPointsGiven = true;
  // The input guides are used because the order along the base is not known yet; Run moves the
  // points to that order later.
  _ImposedSets = AssignImposedPoints(_Factory, _NF, _InputFamily, points.Data(), points.Size());
  _ImposedSetPointers.clear();
  // Collected only once all the sets are in place, as the pointers refer to their storage.
  for (std::vector<QelMathPoint>& set : _ImposedSets) _ImposedSetPointers.push_back(set.data());
}

// The order of the steps matters: the homogenisation and the adaptation both work on the base cut
// by the C0 step, and the imposed points must be in the order of the guides before they are
// sorted.
void QelFrFNetMonoBaseMeshCx2::Run() {
  const QelRunLevel runLevel(_Configuration);
  if (_HasRun) return;
  // Set before the work starts, so a run that stops early is not repeated by a second call.
  _HasRun = true;
  if (!PrepareAndRelimit("QelFrFNetMonoBaseMeshCx2")) return;
  RunDominantC0();
  _GuideParameters = _C0->GetParameters();
  ChooseDominantFamilyCurve(_GuideDominantMode);
  if (_ImposedPointsGiven) {
    // The points were given to the input guides; they follow them into the order along the base.
    for (std::vector<QelMathPoint>& set : _ImposedSets) {
      // The set is permuted in place, so the values are read from a copy. With ranks 1, 0 the
      // point of input guide 0 moves to place 1 and the other to place 0.
      const std::vector<QelMathPoint> given = set;
      for (int i = 0; i < _NF; ++i) set[_FamilyRanks[i]] = given[i];
    }
    // Comes before the sort, which goes by increasing parameter: on a guide running the other way
    // the sets would be numbered in reverse.
    OrientGuidesLikeTheFirst();
    SortImposedPoints(_Factory, _Configuration, _NF, _RelimitedFamily.data(), _ImposedSets);
  }
  // False means that the results are already set to the opened curves, and neither homogenisation
  // nor adaptation follows.
  if (!TreatClosedGuides()) return;
  HomogenizeGuides();
  QelFrFCompositeCurve* base = _C0->GetResult();
  // The lowest continuity of the cut base is kept for AdaptBase, which asks the adaptation for it.
  GetMinimalContinuity(_Factory, 1, &base, _BaseContinuity);
  AdaptBase();
}

// Guide 0 gives the direction and is never changed. The other guides are inverted, rebuilt and
// replaced among the relimited ones when they run against it.
bool QelFrFNetMonoBaseMeshCx2::OrientGuidesLikeTheFirst() {
  QelMathPoint reference;
  for (int i = 0; i < _NF; ++i) {
    std::unique_ptr<QelFrFNurbsMultiForm> multiForm(
        ChainMultiForm(_Factory, _Configuration, _RelimitedFamily[i]));
    const double t0 = multiForm->GetKnotVector()->GetFirstKnot();
    const double tm = multiForm->GetKnotVector()->GetLastKnot();
    if (i == 0) {
      // On a form from 0 to 8 this is the point at 2. A guide running the other way has it near 6,
      // which is closer to its end.
      reference = multiForm->EvalPoint((t0 + tm) * 0.25);
      continue;
    }
    const double w = ProjectOnChain(_Factory, _Configuration, _RelimitedFamily[i], reference);
    // Inverts only when the projection is strictly closer to the end; at equal distances the guide
    // keeps its direction.
    if (!(std::fabs(w - tm) <= std::fabs(w - t0) && std::fabs(w - tm) != std::fabs(w - t0))) {
      continue;
    }
    multiForm->Invert();
    QelFrFCompositeCurve* reversed =
        C2PiecesChain(_Factory, _Configuration, *multiForm, nullptr, false);
    // The old chain can go at this point because the reversed one has already been built from the
    // multiform.
    ReleaseChain(_RelimitedFamily[i], true);
    _RelimitedFamily[i] = reversed;
  }
  return true;
}

/// Closed guides get their seam at the base, and are cut open when asked: the relimited curves
/// are then the results, which pass to the caller. False when the run ends there.
bool QelFrFNetMonoBaseMeshCx2::TreatClosedGuides() {
  // Open guides, or a single closed one, need nothing here and go straight on to the
  // homogenisation.
  if (_FamilyClosure != kNetReferenceClosed || _NF <= 1) return true;
  if (_CutClosedGuides) QelVyrOutput::GetOut() << kClosedGuidesTrace << '\n';
  // The seams must reach the base first, since OpenClosedGuides makes its gap next to the seam.
  MoveFamilySeamsToSingle();
  if (!_CutClosedGuides) return true;
  QelVyrOutput::GetOut() << kClosedGuidesTrace << '\n';
  OpenClosedGuides(_Factory, _Configuration, _NF, _RelimitedFamily.data());
  // The curves and their array pass to the caller.
  _ResultGuides = new QelFrFCompositeCurve*[_NF];
  std::copy(_RelimitedFamily.begin(), _RelimitedFamily.begin() + _NF, _ResultGuides);
  _ResultBase = _RelimitedSingle;
  _OwnsRelimitedCurves = false;
  // The profile parameters keep their zeros on this path, while the guide parameters were already
  // set by Run.
  return false;
}

void QelFrFNetMonoBaseMeshCx2::HomogenizeGuides() {
  // Gives 0 only for closed guides with trim mode 2, and 1 in all other cases.
  const int ends = _FamilyTrimMode == 2 && _FamilyClosure == kNetReferenceClosed ? 0 : 1;
  // The seam of a closed guide lies at the base, so the base makes no inner row.
  if (_FamilyClosure == kNetReferenceClosed) _InnerSingleCount = 0;
  const int sets = static_cast<int>(_ImposedSets.size());
  QelMathPoint** points = sets > 0 ? _ImposedSetPointers.data() : nullptr;
  QelFrFCompositeCurve* base = _C0->GetResult();
  QelFrFCompositeCurve** family = _RelimitedFamily.data();
  if (QelGetEnv("DebugSubdivNet")) DumpImposedPoints();
  // The entries start as null, so a slot that the operator does not fill can be told from a chain.
  _Homogenized = new QelFrFCompositeCurve* [_NF] {};
  if (_FamilyClosure == kNetReferenceClosed) {
    HomogenizeASetOfCCVsOnCrossCurve(_HomogenizationMode, _KnotInsertion, ends, _Factory, _NF,
                                     family, _DominantFamily, 1, &base, _InnerSingleCount,
                                     _FirstSingleRow, _Homogenization, _Homogenized, 1,
                                     _Configuration, sets, points, &_CallerCurves);
  } else {
    HomogenizeASetOfCCVs(_HomogenizationMode, _KnotInsertion, ends, _Factory, _NF, family,
                         _DominantFamily, 1, &base, _InnerSingleCount, _FirstSingleRow,
                         _Homogenization, _Homogenized, _Configuration, sets, points,
                         &_CallerCurves);
  }
  // The getters read the homogenised array itself, not a copy of it.
  _ResultGuides = _Homogenized;
  _MaxDeviation = HomogenizedMaxDeviation();
  const double* p = _Homogenization->GetRowParameters();
  // The three values stand for the start, the base and the end of the guides. Rows at 0, 0.4 and 1
  // give (0, 0.4, 1) when nothing is cut. Guides cut at their start have the base there, so rows 0
  // and 1 give (0, 0, 1); cut at their end they give (0, 1, 1).
  if (_CutFamilyStart) {
    _ProfileParameters[0] = p[0];
    _ProfileParameters[1] = p[0];
    _ProfileParameters[2] = p[1];
  } else {
    // With closed guides the base lies at the seam, which is both ends: (p0, p1, p1) as for
    // guides cut at their end.
    const bool two = _CutFamilyEnd || _FamilyClosure == kNetReferenceClosed;
    _ProfileParameters[0] = p[0];
    _ProfileParameters[1] = p[1];
    // The third row is read only for open guides cut at neither end; in the other cases the base
    // coincides with an end row.
    _ProfileParameters[2] = two ? p[1] : p[2];
  }
}

/// The relimited guides and their imposed points in a debug container, for a viewer we lack.
void QelFrFNetMonoBaseMeshCx2::DumpImposedPoints() {
  QelGeoFactory* container = QelVyrDebug::QelCreateVyrContainer(0.001);
  // Without a container the dump is skipped and the run goes on.
  if (!container) return;
  PutInDebugContainer(container, _Factory, _Configuration, _NF, _RelimitedFamily.data(),
                      _ImposedSets);
  QelVyrDebug::Save(container, 1, 999);
  QelVyrDebug::QelCloseVyrContainer(container);
}

// Pulls the cut base to the crossing points. The adaptation takes several chains in general, so
// everything here is shaped for a family of one.
void QelFrFNetMonoBaseMeshCx2::AdaptBase() {
  QelFrFCompositeCurve* base = _C0->GetResult();
  QelMathSetOfPoints targets(_NF);
  for (int i = 0; i < _NF; ++i) targets[i] = _CrossingPoints[i];
  // One set of targets for each chain, hence a single entry.
  QelMathSetOfPoints* sets[] = {&targets};
  // The parameters are passed from the second entry on, so guide i goes with _GuideParameters[i +
  // 1].
  _Adaptation.reset(QelFrFCreateNetAdaptation(_Factory, _Configuration, 1, &base, _NF,
                                              _GuideParameters + 1, sets, QelSkillAdvanced));
  std::vector<double*> rows(_NF);
  // The distances are expected as a table with a row for each crossing; with one chain each row is
  // a single value, so its pointer leads straight to that crossing's entry.
  for (int i = 0; i < _NF; ++i) rows[i] = &_CrossingDistances[i];
  _Adaptation->SetDistances(rows.data());
  // The support, the distances and the continuity have to be handed over before the adaptation
  // runs.
  if (_GuideSupport) _Adaptation->SetNetSupport(_GuideSupport);
  _Adaptation->SetContinuity(_BaseContinuity);
  _Adaptation->Run();
  _ResultBase = _Adaptation->GetResult(0);
  // Measured on the adapted base, so it has to follow the assignment above.
  _SingleDeviation = SingleDeviation(_ResultBase);
}

}  // namespace

// The input is checked before anything is built. The caller owns the mesh that is returned; if the
// constructor or the run throws, the unique pointer frees it.
QelFrFNetMesh* QelFrFCreateNetMonoBaseMesh(QelGeoFactory* factory,
                                           QelSoftwareConfiguration* configuration, int nbGuides,
                                           QelFrFCompositeCurve** guides, int dominantGuide,
                                           QelFrFCompositeCurve* base, int level,
                                           QelSkillValue skill) {
  CheckOneCurveMeshInput(factory, nbGuides, guides, base);
  auto mesh = std::make_unique<QelFrFNetMonoBaseMeshCx2>(factory, configuration, nbGuides, guides,
                                                         dominantGuide, base, level);
  // At basic skill the mesh comes back already run, so setters called afterwards change no result.
  // At any other skill the caller sets the options and then calls Run.
  if (skill == QelSkillBasic) mesh->Run();
  return mesh.release();
}

}  // namespace galvorn
