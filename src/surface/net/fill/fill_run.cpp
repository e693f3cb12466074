#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "galvorn/core/input_error.h"
#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/bipar_operators.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "galvorn/surface/net/net_support.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "surface/net/fill/c2_continuity.h"
#include "surface/net/fill/coupled_frame.h"
#include "surface/net/fill/fill_knots.h"
#include "surface/net/fill/fill_steps.h"
#include "surface/net/fill/net_fill_operator.h"
#include "surface/net/tools/net_tools.h"

namespace galvorn {

namespace {

/// Fill modes 1 to 3 and families kept whole read the parameters of a family with its ends, n + 2
/// entries; a trimmed family's array holds n, whose curves end at the outer curves of the other:
/// its first and last entries are its ends. Reading past the n entries would read, and the run
/// would write, beyond the caller's array.
void AddEndsWhereMissing(int given, int n, int needed, double*& parameters,
                         std::vector<double>& withEnds) {
  if (given != n || needed != n + 2 || !parameters || n < 1) return;
  withEnds.assign(parameters, parameters + n);
  withEnds.insert(withEnds.begin(), parameters[0]);
  withEnds.push_back(parameters[n - 1]);
  parameters = withEnds.data();
}

[[noreturn]] void RaiseRunError(const char* what) {
  throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, what);
}

/// Whether the run cannot read a family's parameters from the `given` entries of the mesh's
/// array: it would read past them, or read the first n of n + 2, the ends of a family kept whole
/// taken for crossings. Fewer entries than the ends need are added to a copy instead.
bool UnreadableParameters(int given, int n, int needed) {
  if (given < 0 || (given == n && needed == n + 2)) return false;
  return given < needed || (given == n + 2 && needed == n);
}

/// Refuses, before anything is built, trim modes under which the fill would misread the mesh's
/// parameter arrays. A one-curve mesh lists the ends of both families whether it cut them or not,
/// so its fill needs trim modes 2 and 2; the message gives the modes that match the mesh.
/// `guidesWithEnds`: the run reads the guide parameters from a copy that lists their ends, which
/// every mode reads within.
void CheckParameterCounts(const NetFillData& data, int givenProfiles, int givenGuides,
                          bool guidesWithEnds) {
  const bool profiles =
      UnreadableParameters(givenProfiles, data.nbProfiles, data.ProfileParameterCount());
  const bool guides = !guidesWithEnds &&
                      UnreadableParameters(givenGuides, data.nbGuides, data.GuideParameterCount());
  if (!profiles && !guides) return;
  int guideMode = 1, profileMode = 1;
  QelFrFNetFillCx2::ListedTrimModes(givenProfiles, data.nbProfiles, givenGuides, data.nbGuides,
                                    guideMode, profileMode);
  char text[200];
  std::snprintf(text, sizeof text,
                "QelFrFNetFill- Trim modes unlike the mesh's, which lists %d profile and %d guide "
                "parameters: SetTrimModes(%d, %d)%s",
                givenProfiles, givenGuides, guideMode, profileMode,
                data.fillMode != 0 ? " with fill mode 0" : "");
  RaiseRunError(text);
}

/// Every knot removal of the run takes two.
constexpr int kRemovalCount = 2;
/// Reference curves longer than this many model scales are mapped onto [0, 1] for the corrections.
constexpr double kMaxLengthValue = 10000.0;

/// The multiplicity of the knot of `knots` within `distance` of `value` (the last such one), or 0
/// when there is none: the curve was smooth there.
int MultiplicityNear(const QelKnotVector& knots, double value, double distance) {
  int multiplicity = 0;
  for (int k = 1; k <= knots.GetNumberOfKnots(); ++k) {
    if (std::abs(knots.GetKnotValue(k) - value) <= distance)
      multiplicity = knots.GetKnotMultiplicity(k);
  }
  return multiplicity;
}

/// A knot vector of the same degree and knots, C2 inside and clamped at both ends.
QelKnotVector C2KnotVector(const QelTolerance& tolerance, const QelKnotVector& knots) {
  const int count = knots.GetNumberOfKnots();
  const int degree = knots.GetDegree();
  std::vector<double> values(knots.GetKnots(), knots.GetKnots() + count);
  std::vector<int> multiplicities(count, degree - 2);
  multiplicities.front() = multiplicities.back() = degree + 1;
  return CheckedKnotVector(tolerance, degree, values, multiplicities);
}

}  // namespace

/// What the run computes and releases at its end.
struct QelFrFNetFillCx2::RunState {
  std::unique_ptr<QelFrFNurbsBipar> first;    // B0
  std::unique_ptr<QelFrFNurbsBipar> surface;  // S
  /// The reference guide as one multiform, and its first and last knots.
  std::unique_ptr<QelFrFNurbsMultiForm> reference;
  double referenceStart = 0.0;
  double referenceEnd = 0.0;
  bool largeModel = false;
  int arcs = 0;
  double resolution = 0.0;
  /// The global correction gave the surface, which may move the rows of the inner guides.
  bool global = false;

  const QelKnotVector& ReferenceKnots() const { return *reference->GetKnotVector(); }
};

/// The C0 positions (profiles) and rows (guides) as both corrections take them.
struct QelFrFNetFillCx2::CorrectionTables {
  int rows = 0;
  int positions = 0;
  /// Where the U rank table starts: its second entry when its first two are one rank.
  int rankOffset = 0;
  std::vector<int> positionKnots, positionPoints, rowKnots, rowPoints;
  /// The first and the last row are no outer guide but the ends of profiles left whole.
  bool correctFirstRow = false;
  bool correctLastRow = false;
};

void QelFrFNetFillCx2::Run() {
  const QelRunLevel runLevel(_Data.configuration);
  if (_HasRun) return;
  _HasRun = true;
  NetFillData& data = _Data;
  if (data.uClosure == 1) data.uExtremity = false;
  if (_VClosure == 1) data.vExtremity = false;
  const bool guidesWithEnds = !_GuideParametersAsListed.empty();
  CheckParameterCounts(data, _GivenProfileParameters, _GivenGuideParameters, guidesWithEnds);
  AddEndsWhereMissing(_GivenProfileParameters, data.nbProfiles, data.ProfileParameterCount(),
                      data.profileParameters, _ProfileParametersWithEnds);
  if (!guidesWithEnds) {
    AddEndsWhereMissing(_GivenGuideParameters, data.nbGuides, data.GuideParameterCount(),
                        data.guideParameters, _GuideParametersWithEnds);
  }
  BuildFrame();
  HomogeniseGuides(data);
  HomogeniseProfiles(data);
  ComputeGrid();
  if (GetVyrLevel(data.configuration, "QelFrFNetFillCx2::SetSoftwareConfiguration()") >=
      QelVyrVersionLevel_NetFill_OneProfileRowsKeptBetweenGuides) {
    KeepOneProfileRowsBetweenGuides();
  }

  RunState run;
  run.first = FirstBipar();
  PrepareReference(run);
  ChooseCorrection(run);
  run.reference.reset();
  if (!run.surface) RaiseRunError("QelFrFNetFill- Surface C2 not computed");

  RemoveGuideKnots(data.tableKnotsV, run.resolution, *run.surface);
  CheckSplit(run);
  // The breaks move the rows where they meet only in position across a junction: from the level
  // on, the surface measured is the one answered.
  const bool measuredAfterBreaks =
      GetVyrLevel(data.configuration, "QelFrFNetFillCx2::SetSoftwareConfiguration()") >=
      QelVyrVersionLevel_NetFill_MeasuredAfterArcBreaks;
  if (measuredAfterBreaks) BreakAtArcs(run.arcs, *run.surface);
  {
    // One copy of the surface and one search on it serve both measures.
    const NetCurveDistances distances(data, *run.surface);
    CheckThroughCurves(run, distances);
    if (MeasuresInside()) {
      const std::string miss = MissInside(*run.surface, &distances);
      if (!miss.empty()) RaiseRunError(miss.c_str());
    }
  }
  if (!measuredAfterBreaks) BreakAtArcs(run.arcs, *run.surface);

  auto result = std::make_unique<QelFrFNurbsBipar>(*run.surface);
  if (!data.guideSupportData && !_ProfileSupportData) ImposeKnotVectors(*run.surface);
  MakePatches(*run.surface);
  _Result = std::move(result);
}

/// Breaks the surface at the arc junctions of the reference guide where every guide is at least
/// tangent continuous at its joints.
void QelFrFNetFillCx2::BreakAtArcs(int arcs, QelFrFNurbsBipar& surface) const {
  const NetFillData& data = _Data;
  int continuity = 0;
  GetMinimalContinuity(data.factory, data.nbGuides, data.guides, continuity);
  const QelFrFCompositeCurve& referenceGuide = *data.guides[data.referenceGuide - 1];
  if (arcs > 1 && continuity > 0) BreakAtGuideArcs(data, 1, referenceGuide, surface);
}

void QelFrFNetFillCx2::BuildFrame() {
  if (_FrameType == QelMovingFrameParallelToPlane && !_PlaneDirection) {
    throw QelFrFInputError(QelFrFOpeInputError::NULLPointer, "QelFrFNetFill", "PlaneDirection");
  }
  QelFrFObject owner(_Data.factory, _Data.configuration);
  _Frame =
      CreateCoupledNetFrame(owner, _FrameType, _Data.guides[_Data.referenceGuide - 1], _Coupling,
                            _PlaneDirection ? &*_PlaneDirection : nullptr, _Data.referenceGuide,
                            _ReferenceDirection ? &*_ReferenceDirection : nullptr);
  if (!_Frame) RaiseRunError("QelFrFNetFill-Internal Error");
  _Data.frame = _Frame;
}

/// The control point grid: the rank tables, then the rows of the conditions step.
void QelFrFNetFillCx2::ComputeGrid() {
  NetFillData& data = _Data;
  data.controlPoints.assign(static_cast<size_t>(data.countU) * data.countV, QelMathPoint());
  ComputeRankTables(data);
  ComputeCommonPoint(data);
  // The conditions step keeps its working arrays in its own scope: an error leaves nothing held.
  ComputeConditions(data);
  if (_VClosure != 0) {
    for (int iU = 0; iU < data.countU; ++iU) CloseRow(data, iU);
  }
}

/// A net of one profile runs no correction after its rows. Where the guides move its section by
/// displacements that alternate small and large from guide to guide (guides whose speeds at the
/// base differ fivefold), the spline of the curve adaptation swings past them and runs the rows
/// back between the guides: the surface folds along the base. Such rows are made again with the
/// displacement kept between the guides' own, and taken where fewer samples turn back.
void QelFrFNetFillCx2::KeepOneProfileRowsBetweenGuides() {
  NetFillData& data = _Data;
  if (data.nbProfiles != 1 || data.supports || data.HasSupports()) return;
  const int turned = CountRowsTurnedBack(data);
  if (turned == 0) return;
  std::vector<QelMathPoint> former = data.controlPoints;
  data.displacementBetweenGuides = true;
  const auto restore = QelScopeExit([&] { data.displacementBetweenGuides = false; });
  try {
    data.controlPoints.assign(former.size(), QelMathPoint());
    ComputeConditions(data);
    if (_VClosure != 0) {
      for (int iU = 0; iU < data.countU; ++iU) CloseRow(data, iU);
    }
  } catch (const QelError&) {
    data.controlPoints = std::move(former);
    return;
  }
  if (CountRowsTurnedBack(data) >= turned) data.controlPoints = std::move(former);
}

std::unique_ptr<QelFrFNurbsBipar> QelFrFNetFillCx2::FirstBipar() {
  const NetFillData& data = _Data;
  QelMathSetOfPoints points(data.countU * data.countV);
  for (int k = 0; k < data.countU * data.countV; ++k) points[k] = data.controlPoints[k];
  return std::make_unique<QelFrFNurbsBipar>(data.configuration, points, 0, *data.knotsU,
                                            *data.knotsV, data.countU, data.countV, nullptr,
                                            &FactoryTolerance(data.factory));
}

/// The large-model flag and the reference guide's own knots, which the corrections restore.
void QelFrFNetFillCx2::PrepareReference(RunState& run) {
  const NetFillData& data = _Data;
  QelFrFCompositeCurve* guide = data.guides[data.referenceGuide - 1];
  const QelFrFCompositeCurve* profile = data.profiles[data.referenceProfile - 1];
  const double lengthMax = std::max(std::abs(guide->GetLength()), std::abs(profile->GetLength()));
  const double scale = FactoryTolerance(data.factory).GetScale();
  if (lengthMax > kMaxLengthValue * scale) {
    QelVyrOutput::GetOut() << " LengthMax > MaxlengthValue*Scale " << lengthMax << "    "
                           << kMaxLengthValue * scale << '\n';
    run.largeModel = true;
  }
  run.arcs = guide->GetNumberOfCurves();
  run.resolution = data.factory->GetResolution(0);
  QelFrFConvertCCVToNurbsMultiForm conversion(data.factory, data.configuration, guide);
  run.reference.reset(conversion.GetResult());
  if (!run.reference || run.reference->IsEmpty()) RaiseRunError("QelFrFNetFill-Internal Error");
  run.referenceStart = run.ReferenceKnots().GetFirstKnot();
  run.referenceEnd = run.ReferenceKnots().GetLastKnot();
  if (run.largeModel) run.reference->ChangeParametricSpace(0.0, 1.0);
}

void QelFrFNetFillCx2::ChooseCorrection(RunState& run) {
  const NetFillData& data = _Data;
  if (data.knotsU->GetNumberOfKnots() == data.nbProfiles && data.nbProfiles >= 25) {
    ManyProfilesBranch(run);
  } else if (data.innerProfileRanks < 1 || data.nbProfiles < 2) {
    SimpleBranch(run);
  } else {
    CorrectionBranch(run);
  }
}

/// One U knot for each of many profiles: the knots are made C2 and nothing is corrected.
void QelFrFNetFillCx2::ManyProfilesBranch(RunState& run) {
  const NetFillData& data = _Data;
  QelVyrOutput::GetOut() << " TestPerfo =========== " << '\n';
  const QelTolerance& tolerance = FactoryTolerance(data.factory);
  const QelKnotVector knotsU = C2KnotVector(tolerance, *data.knotsU);
  const QelKnotVector knotsV = C2KnotVector(tolerance, *data.knotsV);
  run.surface = std::make_unique<QelFrFNurbsBipar>(*run.first);
  run.surface->ChangeKnotVector(knotsV, kAlongV);
  run.surface->ChangeKnotVector(knotsU, kAlongU);
}

/// No inner profile: the first bipar is the result, but for the knot of a single inner profile.
void QelFrFNetFillCx2::SimpleBranch(RunState& run) {
  NetFillData& data = _Data;
  ComputeKnotTables(data, *run.first->GetKnotVectorU(), *run.first->GetKnotVectorV());
  run.surface = std::make_unique<QelFrFNurbsBipar>(*run.first);
  if (data.nbProfiles != 1 || data.fillMode < 1 || data.fillMode > 3) return;
  const double p = data.profileParameters[1];
  const QelKnotVector& knots = *data.tableKnotsU;
  if (std::abs(p - knots.GetFirstKnot()) < data.parameterThreshold ||
      std::abs(p - knots.GetLastKnot()) < data.parameterThreshold) {
    return;
  }
  const double knot = knots.GetKnotValue(data.uKnotIndices[1] + 1);
  const QelKnotVector& reference = run.ReferenceKnots();
  // The reference guide has this knot only where it was not smooth.
  const int multiplicity = MultiplicityNear(reference, knot, 0.1 * run.resolution);
  if (reference.GetDegree() - multiplicity >= 2) run.surface->KnotRemovalU(knot, kRemovalCount);
}

void QelFrFNetFillCx2::CorrectionBranch(RunState& run) {
  NetFillData& data = _Data;
  QelFrFNurbsBipar& first = *run.first;
  if (data.GuideForm(data.referenceGuide - 1).GetDegree() < 5) first.SetDegreeU(5);
  if (data.ProfileForm(data.referenceProfile - 1).GetDegree() < 5) first.SetDegreeV(5);
  ComputeKnotTables(data, *first.GetKnotVectorU(), *first.GetKnotVectorV());
  const double u0 = first.GetKnotVectorU()->GetFirstKnot();
  const double u1 = first.GetKnotVectorU()->GetLastKnot();
  const double v0 = first.GetKnotVectorV()->GetFirstKnot();
  const double v1 = first.GetKnotVectorV()->GetLastKnot();
  if (run.largeModel) {
    first.ChangeParametricSpaceU(1.0 / (u1 - u0), -u0 / (u1 - u0));
    first.ChangeParametricSpaceV(1.0 / (v1 - v0), -v0 / (v1 - v0));
  }

  if (_C2Mode == 1) {
    LocalCorrection(run);
  } else if (_C2Mode == 2) {
    GlobalCorrection(run);
    if (run.surface && MeasuresInside() &&
        (!MissInside(*run.surface, nullptr, run.first.get()).empty() ||
         MissesInsideAsAnswered(run, u0, u1, v0, v1))) {
      // The local correction holds every row of the net's curves where the global one may fold
      // the surface between them or turn it off the supports. The global correction may also turn
      // the normal over against the blend's by steps that no pair of the fold grid sees, so its
      // surface is read against the blend too, and, where it leaves the rows at an arc junction
      // kinked, the break there may ripple it over: it is read as answered as well.
      run.surface.reset();
      run.global = false;
    }
    if (!run.surface) LocalCorrection(run);
  }

  if (run.largeModel && run.first) {
    run.first->ChangeParametricSpaceLimitsU(u0, u1);
    run.first->ChangeParametricSpaceLimitsV(v0, v1);
    run.reference->ChangeParametricSpace(run.referenceStart, run.referenceEnd);
    if (run.surface) {
      run.surface->ChangeParametricSpaceLimitsU(u0, u1);
      run.surface->ChangeParametricSpaceLimitsV(v0, v1);
    }
  }
}

/// The global correction keeps C2 only across the profiles: at an arc junction of the reference
/// guide, where the first bipar's rows are tangent, it may leave them meeting in position alone,
/// and the break there smooths that kink out by a knot removal that ripples the rows beside it,
/// far enough from the guide to turn their normal over. The surface is read here as the run will
/// answer it, on the parameters the run will give it, guide knots removed and broken at the arcs.
bool QelFrFNetFillCx2::MissesInsideAsAnswered(const RunState& run, double u0, double u1, double v0,
                                              double v1) const {
  const auto level =
      GetVyrLevel(_Data.configuration, "QelFrFNetFillCx2::SetSoftwareConfiguration()");
  if (level < QelVyrVersionLevel_NetFill_GlobalSurfaceReadAsAnswered) return false;
  QelFrFNurbsBipar answered(*run.surface);
  if (run.largeModel) {
    answered.ChangeParametricSpaceLimitsU(u0, u1);
    answered.ChangeParametricSpaceLimitsV(v0, v1);
  }
  // On a large model the tables read the first bipar's V knots on [0, 1] until the run maps it
  // back; the surface's own are those knots mapped back.
  RemoveGuideKnots(run.largeModel ? answered.GetKnotVectorV() : _Data.tableKnotsV, run.resolution,
                   answered);
  BreakAtArcs(run.arcs, answered);
  return !MissInside(answered, nullptr).empty();
}

QelFrFNetFillCx2::CorrectionTables QelFrFNetFillCx2::MakeCorrectionTables() {
  const NetFillData& data = _Data;
  CorrectionTables tables;
  tables.positions = data.matchCount;
  // The guides written in the V rank table are the C0 rows, the ends included.
  tables.rows = data.vRankEntries;
  tables.rankOffset = data.uRanks.size() > 1 && data.uRanks[0] == data.uRanks[1] ? 1 : 0;
  tables.positionKnots = data.uKnotIndices;
  tables.positionPoints.assign(data.uRanks.begin() + tables.rankOffset, data.uRanks.end());
  tables.rowKnots = data.vKnotIndices;
  tables.rowPoints = data.vRanks;
  // The guide parameters hold the profiles' ends first and last when the profiles were not
  // trimmed; an end within the threshold of its outer guide is that guide, as in the tables.
  const int nG = data.nbGuides;
  if (data.GuideParameterCount() == nG + 2) {
    const double* q = data.guideParameters;
    tables.correctFirstRow = !(std::abs(q[1] - q[0]) < data.parameterThreshold);
    tables.correctLastRow = !(std::abs(q[nG + 1] - q[nG]) < data.parameterThreshold);
  }
  return tables;
}

void QelFrFNetFillCx2::LocalCorrection(RunState& run) {
  NetFillData& data = _Data;
  CorrectionTables tables = MakeCorrectionTables();
  ComputeLocalWeights(data);
  QelFrFNetC2LocalContinuity correction(data.factory, data.configuration, run.first.get(),
                                        tables.rows, tables.positions, tables.positionKnots.data(),
                                        tables.positionPoints.data(), tables.rowKnots.data(),
                                        tables.rowPoints.data(), 2);
  correction._LeftWeights.resize(tables.positions);
  correction._RightWeights.resize(tables.positions);
  for (int i = 0; i < tables.positions; ++i) {
    const size_t entry = static_cast<size_t>(i + tables.rankOffset);
    correction._LeftWeights[i] = entry < data.localWeightsA.size() ? data.localWeightsA[entry] : 0;
    correction._RightWeights[i] = entry < data.localWeightsB.size() ? data.localWeightsB[entry] : 0;
  }
  correction._KnotReference = &run.ReferenceKnots();
  correction._CorrectFirstRow = tables.correctFirstRow;
  correction._CorrectLastRow = tables.correctLastRow;
  correction.Run();
  run.surface.reset(correction.TakeResult());
  correction.Reset();
}

void QelFrFNetFillCx2::GlobalCorrection(RunState& run) {
  NetFillData& data = _Data;
  const double scale = FactoryTolerance(data.factory).GetScale();
  // The correction works at scale 1.
  const QelTolerance& unit = *GetIsolatedScaledQelTolerance(3);
  const QelKnotVector& reference = run.ReferenceKnots();
  std::vector<double> knots(reference.GetKnots(),
                            reference.GetKnots() + reference.GetNumberOfKnots());
  for (double& knot : knots) knot /= scale;
  const std::vector<int> multiplicities(
      reference.GetMultiplicities(), reference.GetMultiplicities() + reference.GetNumberOfKnots());
  const QelKnotVector scaledReference =
      CheckedKnotVector(unit, reference.GetDegree(), knots, multiplicities);
  RescaleBipar(data, &unit, run.first, 1.0 / scale);

  CorrectionTables tables = MakeCorrectionTables();
  const double squaredKnotTolerance = 0.01 * run.resolution * run.resolution / scale;
  const auto correct = [&](const double* weights) -> int {
    QelFrFNetC2GlobalContinuity correction(unit, data.configuration, run.first.get(), tables.rows,
                                           tables.positions, tables.positionKnots.data(),
                                           tables.positionPoints.data(), tables.rowKnots.data(),
                                           tables.rowPoints.data(), 2, squaredKnotTolerance);
    for (int w = 0; w < 3; ++w) correction._NormWeights[w] = weights[w];
    correction._KnotReference = &scaledReference;
    correction._CorrectFirstRow = tables.correctFirstRow;
    correction._CorrectLastRow = tables.correctLastRow;
    correction.Run();
    const int status = correction.GetStatus();
    if (status <= 0) run.surface.reset(correction.TakeResult());
    correction.Reset();
    return status;
  };

  double weights[3] = {_GlobalWeights[0], _GlobalWeights[1], _GlobalWeights[2]};
  const auto set = [&weights](double w0, double w1, double w2) {
    weights[0] = w0;
    weights[1] = w1;
    weights[2] = w2;
  };
  if (!data.uExtremity) set(1.0, 0.0, 0.0);
  if (run.largeModel) set(0.0, 0.0, 1.0);
  if (run.arcs == 1 && data.uExtremity) {
    QelVyrOutput::GetOut() << " Verif Value In large Range : " << '\n';
    set(1e-9, 0.0, 1.0);
  }
  if (correct(weights) > 0) correct(_GlobalWeights);
  run.global = run.surface != nullptr;

  const QelTolerance& tolerance = FactoryTolerance(data.factory);
  RescaleBipar(data, &tolerance, run.first, scale);
  RescaleBipar(data, &tolerance, run.surface, scale);
  if (run.largeModel) {
    // B0 lies on [0, 1] here, where the net's parameters name none of its knots: the tables stay,
    // for the local correction that may follow, and read B0's new knot vectors.
    data.tableKnotsU = run.first->GetKnotVectorU();
    data.tableKnotsV = run.first->GetKnotVectorV();
  } else {
    ComputeKnotTables(data, *run.first->GetKnotVectorU(), *run.first->GetKnotVectorV());
  }
}

/// Gives back the V knots at the inner guides that the first profile did not need.
void QelFrFNetFillCx2::RemoveGuideKnots(const QelKnotVector* knotsV, double resolution,
                                        QelFrFNurbsBipar& surface) const {
  const NetFillData& data = _Data;
  if (data.innerGuideCount < 1 || !knotsV) return;
  QelFrFConvertCCVToNurbsMultiForm conversion(data.factory, data.configuration, data.profiles[0]);
  const std::unique_ptr<QelFrFNurbsMultiForm> profile(conversion.GetResult());
  if (!profile || profile->IsEmpty()) return;
  const QelKnotVector& knots = *profile->GetKnotVector();
  for (int i = 1; i <= data.innerGuideCount && i < static_cast<int>(data.vKnotIndices.size());
       ++i) {
    const double p = knotsV->GetKnotValue(data.vKnotIndices[i] + 1);
    const int multiplicity = MultiplicityNear(knots, p, 0.1 * resolution);
    if (knots.GetDegree() - multiplicity >= 2) surface.KnotRemovalV(p, kRemovalCount);
  }
}

/// One patch along U for each arc of the reference guide, and along V no crease where the net's
/// profiles have none: the corrections make the rows C2 across every guide, so a crease there is a
/// guide whose rows they missed (answered before as patches that met in position, their normals
/// up to 1.48 rad apart).
void QelFrFNetFillCx2::CheckSplit(RunState& run) {
  const QelConvertToContinuousNurbsBipar split(2, 2, run.surface.get(), QelSkillBasic);
  if (split.GetNumberOfSurfacesU() != run.arcs) {
    RaiseRunError("QelFrFNetFill- SurfaceDeformed not computed");
  }
  const std::optional<double> crease =
      FindCreaseAcrossGuides(_Data, *run.surface, _Data.factory->GetResolution(1));
  if (crease) {
    char text[120];
    std::snprintf(text, sizeof text, "QelFrFNetFill- Surface creased across the rows at v = %.6g",
                  *crease);
    RaiseRunError(text);
  }
}

/// A success has to pass through the net: the surface is measured along every profile and every
/// guide, and a curve that it leaves by more than the resolution is refused with its figure rather
/// than handed out. This happens where the curves do not meet at the parameters that the fill reads
/// their crossings at (a mesh of uneven parametrisations stopped before its adaptation) or where
/// no C2 surface of these knots can keep them. A profile is also measured from the surface's own
/// curve at its parameter: a surface can pass near a profile while that curve, which callers take
/// for the profile, runs far from it. The rows of the inner guides are left out after
/// the global correction, which moves them by design (see the header), and every guide in fill
/// mode 1, whose rows follow the profiles alone.
void QelFrFNetFillCx2::CheckThroughCurves(const RunState& run, const NetCurveDistances& distances) {
  const NetFillData& data = _Data;
  const auto refuse = [&](const char* what, int index, double distance) {
    char text[160];
    std::snprintf(text, sizeof text, "QelFrFNetFill- Surface off %s %d by %.3g (resolution %.3g)",
                  what, index + 1, distance, run.resolution);
    RaiseRunError(text);
  };
  // Curve j (from 1) of a family is entry j of its parameters when they hold the ends too.
  const int firstProfileEntry = data.ProfileParameterCount() == data.nbProfiles ? 0 : 1;
  const int firstGuideEntry = data.GuideParameterCount() == data.nbGuides ? 0 : 1;
  const auto check = [&](bool profile, int index) {
    QelFrFCompositeCurve& chain = profile ? *data.profiles[index] : *data.guides[index];
    const double distance = distances.From(chain);
    if (!(distance <= run.resolution)) refuse(profile ? "profile" : "guide", index, distance);
    const double at = profile ? data.profileParameters[firstProfileEntry + index]
                              : data.guideParameters[firstGuideEntry + index];
    const double iso = distances.IsoCurveFrom(
        chain, at,
        profile ? NetCurveDistances::IsoDirection::kAtU : NetCurveDistances::IsoDirection::kAtV);
    if (!(iso <= run.resolution)) {
      refuse(profile ? "profile at its parameter" : "guide at its parameter", index, iso);
    }
  };
  for (int j = 0; j < data.nbProfiles; ++j) check(true, j);
  if (data.fillMode == 1) return;
  for (int i = 0; i < data.nbGuides; ++i) {
    const bool inner = i > 0 && i < data.nbGuides - 1;
    if (!(inner && run.global)) check(false, i);
  }
}

bool QelFrFNetFillCx2::MeasuresInside() const {
  return GetVyrLevel(_Data.configuration, "QelFrFNetFillCx2::SetSoftwareConfiguration()") >=
         QelVyrVersionLevel_NetFill_MeasuredInside;
}

/// The parameters of the profiles and the guides, carried onto the surface's own ranges (the
/// global correction of a large model measures its surface on [0, 1]).
NetCurveParameters QelFrFNetFillCx2::CurveParametersOn(const QelFrFNurbsBipar& surface) const {
  const NetFillData& data = _Data;
  const auto carried = [](const double* values, int first, int count, const QelKnotVector& from,
                          const QelKnotVector& to) {
    std::vector<double> onSurface;
    const double a = from.GetFirstKnot(), b = from.GetLastKnot();
    const double c = to.GetFirstKnot(), d = to.GetLastKnot();
    for (int k = first; k < first + count; ++k) {
      onSurface.push_back(a == c && b == d ? values[k] : c + (values[k] - a) / (b - a) * (d - c));
    }
    return onSurface;
  };
  // Curve j (from 1) of a family is entry j of its parameters when they hold the ends too.
  const int firstProfile = data.ProfileParameterCount() == data.nbProfiles ? 0 : 1;
  const int firstGuide = data.GuideParameterCount() == data.nbGuides ? 0 : 1;
  return {carried(data.profileParameters, firstProfile, data.nbProfiles, *data.knotsU,
                  *surface.GetKnotVectorU()),
          carried(data.guideParameters, firstGuide, data.nbGuides, *data.knotsV,
                  *surface.GetKnotVectorV())};
}

/// The parameters of the net's curves that the surface holds, whose own turns the fold measure
/// may take for the net's: at fill mode 1 the rows are placed in the frame and moved by the first
/// guide alone, never adapted to the guides, so from `NetFill_FoldReadWithoutUnheldGuides` on its
/// curves at the guides' parameters tell nothing (they lie anywhere, a whole model off the guides
/// themselves) and none is listed.
NetCurveParameters QelFrFNetFillCx2::HeldCurvesOn(const QelFrFNurbsBipar& surface,
                                                  int level) const {
  NetCurveParameters net = CurveParametersOn(surface);
  if (_Data.fillMode == 1 && level >= QelVyrVersionLevel_NetFill_FoldReadWithoutUnheldGuides) {
    net.guides.clear();
  }
  return net;
}

/// A surface through every curve of the net may still fold between them, and the rows beside an
/// end guide may lean off its support between the ranks whose derivatives were imposed. The fold
/// is sought on four samples a knot span each way (from `NetFill_TurnsOfTheNetKept` on, a turn
/// that the net's own curves make between two samples is no fold; from
/// `NetFill_TurnsShiftAlongTheNet` on, one that they make a pair of samples either side, in a row
/// that turns over no more often than they do; from `NetFill_TurnsShiftAcrossTheNet` on, one that
/// lies between where the guides beside turn the sheet over; from
/// `NetFill_GlobalCorrectionTurnedAgainstTheBlend` on, given the `blended` surface the correction
/// started from, a sample turned over against it where neither turns over against its
/// neighbours; from `NetFill_TurnLineCrossesColumns` on, one where the rows' turn crosses a column
/// or moves beyond the outer guide, unless a row between the samples turns over more often than the
/// guides); the angle to a support along the guide, at the nearest points of the surface,
/// against the guide's angular tolerance (degrees).
std::string QelFrFNetFillCx2::MissInside(const QelFrFNurbsBipar& surface,
                                         const NetCurveDistances* distances,
                                         const QelFrFNurbsBipar* blended) const {
  const NetFillData& data = _Data;
  char text[200];
  const auto level =
      GetVyrLevel(data.configuration, "QelFrFNetFillCx2::SetSoftwareConfiguration()");
  const bool keepsNetTurns = level >= QelVyrVersionLevel_NetFill_TurnsOfTheNetKept;
  const NetTurnReading reading =
      level >= QelVyrVersionLevel_NetFill_TurnLineCrossesColumns
          ? NetTurnReading::kTurnLineCrossesColumns
      : level >= QelVyrVersionLevel_NetFill_GlobalCorrectionTurnedAgainstTheBlend
          ? NetTurnReading::kTurnedAgainstBlend
      : level >= QelVyrVersionLevel_NetFill_TurnsShiftAcrossTheNet ? NetTurnReading::kShiftAcross
      : level >= QelVyrVersionLevel_NetFill_TurnsShiftAlongTheNet  ? NetTurnReading::kShiftAlong
                                                                   : NetTurnReading::kWithinPair;
  const auto fold = keepsNetTurns ? FindFoldBesideNetTurns(surface, HeldCurvesOn(surface, level),
                                                           reading, blended)
                                  : FindFold(surface);
  if (fold) {
    std::snprintf(text, sizeof text, "QelFrFNetFill- Surface folded at (%.6g, %.6g)", fold->first,
                  fold->second);
    return text;
  }
  if (!data.HasSupports() || data.fillMode == 1) return {};
  std::optional<NetCurveDistances> own;
  if (!distances) distances = &own.emplace(data, surface);
  for (const int i : {0, data.nbGuides - 1}) {
    if (data.guideSupportData->GetOrders(i) < 1 || !data.guideSupports[i]) continue;
    const double allowed = data.guideSupportData->GetTolerance(i)[1];
    const double angle = distances->SupportAngleAlong(*data.guides[i], *data.guideSupports[i]);
    if (!(angle <= allowed)) {
      std::snprintf(text, sizeof text,
                    "QelFrFNetFill- Surface off the support of guide %d by %.3g degrees "
                    "(tolerance %.3g)",
                    i + 1, angle, allowed);
      return text;
    }
    if (data.nbGuides == 1) break;
  }
  return {};
}

/// The knot vectors of the knot-vector curves, on the patches only.
void QelFrFNetFillCx2::ImposeKnotVectors(QelFrFNurbsBipar& surface) const {
  const auto impose = [&](QelFrFCompositeCurve* curve, int direction) {
    if (!curve) return;
    QelFrFConvert2DCCVTo3DCCV conversion(_Data.factory, _Data.configuration, curve);
    conversion.Run();  // the converter removes its result
    QelFrFConvertCCVToNurbsMultiForm multiform(_Data.factory, _Data.configuration,
                                               conversion.GetResult());
    const std::unique_ptr<QelFrFNurbsMultiForm> form(multiform.GetResult());
    if (form && !form->IsEmpty()) surface.ChangeKnotVector(*form->GetKnotVector(), direction);
  };
  impose(_KnotCurveU, kAlongU);
  impose(_KnotCurveV, kAlongV);
}

void QelFrFNetFillCx2::MakePatches(const QelFrFNurbsBipar& surface) {
  const QelConvertToContinuousNurbsBipar split(2, 2, &surface, QelSkillBasic);
  const int option =
      GetVyrLevel(_Data.configuration, "QelFrFNetFillCx2::SetSoftwareConfiguration()") >=
              QelVyrVersionLevel_NetSurface_ReparamForCvgExtremeScale
          ? 1
          : 0;
  const int countU = split.GetNumberOfSurfacesU();
  const int countV = split.GetNumberOfSurfacesV();
  // Held until all are made: a failure leaves no patch in the factory.
  std::vector<QelTemporary<QelNurbsSurface>> patches;
  patches.reserve(static_cast<size_t>(countU) * countV);
  for (int i = 1; i <= countU; ++i) {
    for (int j = 1; j <= countV; ++j) {
      patches.emplace_back(split.GetNurbsBipar(i, j)->ConvertToNurbsSurface(_Data.factory, option));
    }
  }
  for (QelTemporary<QelNurbsSurface>& patch : patches) _Patches.push_back(patch.Release());
  _PatchesU = countU;
  _PatchesV = countV;
}

}  // namespace galvorn
