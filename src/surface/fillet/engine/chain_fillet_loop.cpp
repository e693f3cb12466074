// The fillet loop: each fillet is fitted, checked for twist, cut into segments and stored; the
// ways out of the loop and the end of the run.

#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/surface_bending.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/base/transaction.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/surface/fillet/fillet_utilities.h"
#include "galvorn/surface/fillet/topological_utilities.h"
#include "surface/fillet/engine/chain_run.h"
#include "surface/fillet/engine/fillet_fit.h"

namespace galvorn {
namespace {

// Fits the fillets of a chain one after the other and appends their surfaces and border curves to
// the engine's result lists. FilletLoop calls ApproximateFillet for each fillet, which fits one
// form, tests it and hands it to ApproximateSegments to be cut, closed onto the previous result
// and stored. The work arrays, the link to the previous fillet and the result lists are shared
// between fillets, so fillets must run in chain order. An early exit empties the results and
// releases work; an error ends the loop, and EndOfRun then removes what was stored.
bool Twisted(const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
             const QelSurface* surface, double resolution) {
  QelTwistAnalysis analysis(factory, configuration, surface, surface->GetLimits());
  // The limit is the curvature of a circle whose radius is the resolution: 0.001 gives 1000. The
  // resolution divides here, so it must not be zero.
  analysis.SetCurvatureThreshold(1 / resolution);
  analysis.SetTipsProcess(0);
  analysis.Run();
  return analysis.IsTwisted();
}

}  // namespace

// dumpList may hold the same geometry, so the entry goes before the factory removes the object;
// otherwise the dump in EndOfRun would reach a removed surface. Null is accepted, which lets
// RemoveResults pass its surfaces unchecked.
void QelFrFFSChainRun::Discard(QelGeometry* geometry) {
  if (!geometry) return;
  dumpList.RemoveValue(geometry);
  factory->Remove(geometry, 0);
}

// Returns kDone after a caught error too: the failure is then held in runError alone, which
// EndOfRun reads to remove the results. kRestart and kStop come straight from ApproximateFillet.
QelFrFFSPassEnd QelFrFFSChainRun::FilletLoop() {
  QelVyrOutput::GetOut() << " *** nrFillets : " << work->nrFillets << "\n";
  dumpList.RemoveAll();
  link = QelFrFFSFilletLink();
  collapsedEnd = false;
  checks = improvements = emptyImprovements = 0;
  try {
    for (int iFillet = 1; iFillet <= work->nrFillets; ++iFillet) {
      ReportProgress();
      const QelFrFFSPassEnd end = ApproximateFillet(iFillet);
      // The loop must be left at once: on kRestart and kStop work has been reset, and the loop
      // condition dereferences it.
      if (end != QelFrFFSPassEnd::kDone) return end;
    }
  } catch (const QelError&) {
    link.g1Tangents.clear();
    const QelVyrProgressBar* bar = engine._ProgressBar.Get();
    // The code is 110 when the progress bar carries an interrupt function and 1 otherwise. Either
    // value, being non-zero, makes EndOfRun remove the results.
    runError = bar && bar->GetInterruptFunction() ? 110 : 1;
  }
  return QelFrFFSPassEnd::kDone;
}

void QelFrFFSChainRun::ReportProgress() {
  const QelVyrProgressBar* bar = engine._ProgressBar.Get();
  // Without an interrupt function of its own, the engine borrows the one of the active
  // transaction, making a progress bar first if there is none. Once it is borrowed, later fillets
  // skip this search.
  if ((!bar || !bar->GetInterruptFunction()) && QelVyrTransaction::IsInUse(0x4000)) {
    const QelVyrTransaction* transaction = QelVyrTransaction::GetActive(0x4000);
    if (transaction && transaction->GetInterruptFunction()) {
      if (!engine._ProgressBar.Get())
        engine._ProgressBar = QelRef<QelVyrProgressBar>::Adopt(new QelVyrProgressBar());
      engine._ProgressBar.Get()->SetInterruptFunction(transaction->GetInterruptFunction());
    }
  }
  if (engine._ProgressBar.Get()) engine._ProgressBar.Get()->SetProgress(0.0, 0.0, true, nullptr);
}

// The steps share fit, each working on what the earlier ones left in it, so their order matters.
// Tests that can reject the fit come before ApproximateSegments adds to the results; the last two
// need the stored segments and so come after it.
QelFrFFSPassEnd QelFrFFSChainRun::ApproximateFillet(int iFillet) {
  QelFrFFSFilletFit fit;
  // The engine's lists count from 1, so Size() is the rank of the last entry. The pointer is null
  // while there is no result, and also when the last result is not a NURBS surface.
  previousSurface =
      engine._ResultSurfaces.Size() > 0
          ? dynamic_cast<QelNurbsSurface*>(engine._ResultSurfaces[engine._ResultSurfaces.Size()])
          : nullptr;
  // A fillet for which no spine knots are built adds no result, yet kDone lets the loop go on to
  // the next one.
  if (!BuildSpineKnots(iFillet, fit)) return QelFrFFSPassEnd::kDone;
  FillGrid(fit);
  ParametriseBorders(iFillet, fit);
  // link carries the state of one fillet to the next. The first fillet has no predecessor, so it
  // is never constrained, whatever link holds.
  fit.g1 = iFillet > 1 && link.g1WithPrevious == 1;
  if (fit.g1) ConstrainWithPrevious(fit);
  Segmentation(iFillet, fit);
  MainFit(iFillet, fit);
  if (IsTwisted(iFillet, fit)) {
    QelVyrOutput::GetOut()
        << " QelTwistAnalysis, presence de cusp/twist dans l'approx avec concatenation: " << 1
        << "\n *********** GlobalNurbs: rattrapage de QelFrFFSBlsMultiForm, relance de l'approx "
           "sans concatenation \n";
    // This clears _Concatenation, so on a new pass ConcatenateJunction gathers nothing and
    // IsTwisted returns false at its first test: the same exit is not taken again while the flag
    // stays 0.
    RestartWithoutConcatenation();
    return QelFrFFSPassEnd::kRestart;
  }
  // A fit whose borders still tilt off the supports past the angle resolution, or whose
  // curvature across still misses theirs where G2 or G3 is asked, however its knots were refined,
  // is no fillet of the continuity asked: the run fails rather than hand it out.
  if (fit.tilt > tolerance->GetAngleResolution() || fit.curvatureMiss > 1) {
    RemoveResults();
    work.reset();
    return QelFrFFSPassEnd::kStop;
  }
  if (KnotsTooClose(fit)) {
    RemoveResults();
    QelVyrOutput::GetOut() << " Approx : noeuds trop rapproches ON SORT \n";
    work.reset();
    return QelFrFFSPassEnd::kStop;
  }
  RefitRows(iFillet, fit);
  SetRationalWeights(fit);
  PrepareNextConstraint(iFillet, fit);
  // Must be read before ApproximateSegments appends anything. With 3 results already stored, those
  // of this fillet start at rank 4.
  const int firstResult = engine._ResultSurfaces.Size() + 1;
  ApproximateSegments(iFillet, fit);
  // Nor is a fillet that leaves the previous one's tangent plane where it must meet it
  // tangentially, or whose curvature across the borders misses the supports' where G2 or G3 is
  // asked, once their results are closed onto each other.
  if (JoinWithPrevious(fit, firstResult) > tolerance->GetAngleResolution() ||
      ClosingMissesCurvature(iFillet, fit, firstResult)) {
    RemoveResults();
    work.reset();
    return QelFrFFSPassEnd::kStop;
  }
  return QelFrFFSPassEnd::kDone;
}

// Each call makes a new surface in the factory, which the caller must store or remove. Below the
// V13 level the conversion gets a null configuration, as in ApproximateSegments, so that the trial
// and the final surfaces are converted alike.
QelNurbsSurface* QelFrFFSChainRun::ConvertForm(const QelFrFFSFilletFit& fit) const {
  QelSoftwareConfiguration* deployed =
      level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13 ? configuration : nullptr;
  const QelFrFNurbsBipar bipar(deployed, *fit.form, fit.sectionKnots, kAlongU, tolerance);
  return bipar.ConvertToNurbsSurface(factory, 0);
}

/// A concatenated fillet of several faces must come out without twist or cusp.
bool QelFrFFSChainRun::IsTwisted(int iFillet, const QelFrFFSFilletFit& fit) {
  const QelFrFFSChainWork& w = *work;
  if (!engine._Concatenation || engine._Faces.Size() <= 1) return false;
  // Counts the faces gathered in this fillet; the last one has no successor and is measured
  // against the end of the chain. With 5 faces and firstFace {1, 4}, fillet 1 spans 4 - 1 = 3
  // faces and fillet 2 spans 5 - 4 + 1 = 2. A fillet of one face was not concatenated, so a
  // restart could not help it.
  const int span = iFillet == w.nrFillets ? engine._Faces.Size() - w.firstFace[iFillet - 1] + 1
                                          : w.firstFace[iFillet] - w.firstFace[iFillet - 1];
  if (span <= 1) return false;
  // The analysis needs a surface while fit holds only the form, so one is converted for the test
  // alone. QelTemporary takes charge of it, and it never enters the result lists.
  QelNurbsSurface* trial = ConvertForm(fit);
  if (!trial) QelVyrRaiseNull();
  QelTemporary<QelNurbsSurface> removed(trial);
  return Twisted(factory, configuration, trial, r);
}

// Tests the spacing in mode 3, and in mode 2 when the sections span more than 1; other fits pass.
// Spine knots 0, 4, 4.05, 9 fail, since 4.05 - 4 is below 0.1.
bool QelFrFFSChainRun::KnotsTooClose(const QelFrFFSFilletFit& fit) const {
  // The range is 0 for a fillet without sections, which keeps sectionParams from being read at
  // first - 1.
  const double range = fit.sections > 0 ? work->sectionParams[fit.first + fit.sections - 1] -
                                              work->sectionParams[fit.first]
                                        : 0.0;
  if (!(engine._ParamMode == 3 || (engine._ParamMode == 2 && std::abs(range) > 1.0))) return false;
  const double* knots = fit.spineKnots.GetKnots();
  for (int i = 1; i < fit.spineKnots.GetNumberOfKnots(); ++i)
    if (knots[i] - knots[i - 1] < 0.1) return true;
  return false;
}

// Returns the cuts in knot order; n cuts give n + 1 segments and none leaves the fillet whole. The
// end knots are not candidates. For a closed chain in one fillet with knots {0, 4, 9, 12} and no
// other cut, count / 2 is 2 and the cut falls at 9.
std::vector<double> QelFrFFSChainRun::CutParameters(int iFillet,
                                                    const QelFrFFSFilletFit& /*fit*/) const {
  const QelFrFFSChainWork& w = *work;
  const std::vector<double>& knots = w.filletKnots[iFillet - 1];
  const int count = static_cast<int>(knots.size());
  std::vector<double> cuts;
  // knotContinuity has one entry for each interior knot, so knot k reads entry k - 1. With knots
  // {0, 5, 9, 14}, continuities {2, 1}, _InternalContinuity 2 and _ParamMode 1, the knot at 5
  // stays inside a segment and the fillet is cut at 9.
  for (int k = 1; k + 1 < count; ++k)
    if (engine._InternalContinuity == 0 || engine._ParamMode == 2 ||
        w.knotContinuity[iFillet - 1][k - 1] < engine._InternalContinuity)
      cuts.push_back(knots[k]);
  // A closed chain in one fillet is still cut once, at a middle knot.
  if (cuts.empty() && w.nrFillets == 1 && w.connectionsCover && count > 2)
    cuts.push_back(knots[count / 2 == count - 1 ? count / 2 - 1 : count / 2]);
  return cuts;
}

// Converts the fitted form into one surface per segment, or a single one when there is no cut, and
// stores each as soon as it is checked. A later segment or fillet can thus find the earlier ones
// in the result lists.
void QelFrFFSChainRun::ApproximateSegments(int iFillet, QelFrFFSFilletFit& fit) {
  const QelFrFFSChainWork& w = *work;
  const std::vector<double> cuts = CutParameters(iFillet, fit);
  const int nsega = static_cast<int>(cuts.size());
  QelSoftwareConfiguration* deployed =
      level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13 ? configuration : nullptr;
  const QelFrFNurbsBipar bipar(deployed, *fit.form, fit.sectionKnots, kAlongU, tolerance);
  std::vector<std::unique_ptr<QelFrFNurbsBipar>> pieces;
  if (nsega > 0) {
    // Explode hands over a raw array of nsega + 1 pieces. The pieces pass to unique_ptr, so an
    // error in a later segment still frees them, and only the array itself is deleted here.
    QelFrFNurbsBipar** exploded = bipar.Explode(cuts.data(), nsega, kAlongU);
    for (int j = 0; j <= nsega; ++j) pieces.emplace_back(exploded[j]);
    delete[] exploded;
  }
  QelVyrOutput::GetOut() << " *** nsega : " << nsega << "\n";
  // These members describe the fillet in hand and are set again for each one, so that no value
  // from the previous fillet reaches its checks.
  needToCheckNextG1Cnct = false;
  improverMode = engine._ImproverMode;
  spineArcs = fit.spineKnots.GetNumberOfArcs();
  sectionPoles = fit.poles;
  const std::vector<double>& knots = w.filletKnots[iFillet - 1];
  const int knotCount = static_cast<int>(knots.size());
  int segmentKnot = -1;
  for (int j = 0; j <= nsega; ++j) {
    ++segmentKnot;
    // A middle segment may cover several knot spans; segmentKnot moves on to the span that ends at
    // cuts[j]. With knots {0, 5, 9, 14, 20} and cuts {9, 14}, segment 1 starts from 1, steps to 2
    // because 9 < 14 - e, and stops there because the next knot is 14. The margin e keeps rounding
    // from adding a step.
    if (j > 0 && j < nsega)
      while (segmentKnot < knotCount - 1 && knots[segmentKnot + 1] < cuts[j] - e) ++segmentKnot;
    QelNurbsSurface* surface =
        (nsega > 0 ? *pieces[j] : static_cast<const QelFrFNurbsBipar&>(bipar))
            .ConvertToNurbsSurface(factory, 0);
    if (nsega > 0) pieces[j].reset();
    if (!surface) continue;
    // The surface must have as many poles across as the fit. It is removed by hand before raising
    // because the try block that discards a failed segment starts further down.
    if (surface->GetNumberOfControlPointsV() != fit.poles) {
      factory->Remove(surface, 0);
      QelVyrRaiseNull();
    }
    if (QelCX_NVyr::GetDebug("SurfaceApproxG2")) dumpList.Append(surface);
    QelFrFFSSegment segment;
    segment.j = j;
    segment.nsega = nsega;
    segment.surface = surface;
    segment.segmentKnot = segmentKnot;
    segment.segmentPosition = w.firstFace[iFillet - 1] + segmentKnot;
    segment.faceRank = w.FaceIndex(segment.segmentPosition);
    // Only the junction with the previous fillet, and the checks, name a previous result.
    segment.previousResult = nullptr;
    // connections[i] grades the junction between fillets i and i + 1, and a negative grade means
    // they are not joined. Only the first segment of a fillet touches the previous fillet.
    if (j == 0 && iFillet > 1 && iFillet - 1 <= w.connections.Size() &&
        w.connections[iFillet - 1] >= 0 && engine._ResultSurfaces.Size() > 0) {
      segment.previousResult =
          dynamic_cast<QelNurbsSurface*>(engine._ResultSurfaces[engine._ResultSurfaces.Size()]);
      // Where the faces meet at a crease (a junction graded 0) the results are closed in
      // position only, onto the previous result's row (option 1), where the run's closing asks
      // option 0: that places the middle poles of a common row of six in line with the rows
      // beside it across the junction, which is tangency, and across a crease it bent the end
      // sections of both results: the mitred fillets of a corner turned by 0.3 and 0.6 radians
      // missed the curvature across at G2 by 13.9 and 26.9 times the grade.
      const int option = w.connections[iFillet - 1] == 0 ? 1 : 0;
      if (segment.previousResult)
        QelFrFFSTopologicalUtilities::HermetizeJunction(configuration, segment.previousResult,
                                                        surface, r, option);
    }
    try {
      CheckSegment(iFillet, segment);
      if (iFillet == 1 || iFillet == w.nrFillets) RepairExtremities(segment);
      StoreSegment(iFillet, segment);
    } catch (const QelError&) {
      // The segment in hand is in no result list yet: it leaves with the results.
      if (engine._ResultSurfaces.Locate(segment.surface) == 0) Discard(segment.surface);
      throw;
    }
  }
}

// Works out the curves that bound the segment at free ends of the chain, takes the two border
// curves from the surface, then appends the segment to the results. The surface is appended only
// after both extractions, so if one throws, ApproximateSegments still finds it unlisted and
// discards it.
void QelFrFFSChainRun::StoreSegment(int iFillet, const QelFrFFSSegment& segment) {
  const QelFrFFSChainWork& w = *work;
  if (collapsedEnd) engine._Status = 1;
  QelNurbsSurface* surface = segment.surface;
  const int j = segment.j, nsega = segment.nsega;
  const QelIsoParameter iso = static_cast<QelIsoParameter>(engine._ResultIsoPar);
  const bool atEnd = (iFillet == 1 || iFillet == w.nrFillets) && (j == 0 || j == nsega);
  QelPCurve* startTrim = nullptr;
  QelPCurve* endTrim = nullptr;
  QelCrvLimits limits;
  int orientation = 0;
  // The size tests guard the reads, as connections may be shorter than the number of fillets; a
  // missing entry counts as not joined.
  const bool joinedBefore =
      iFillet > 1 && w.connections.Size() >= iFillet - 1 && w.connections[iFillet - 1] >= 0;
  const bool joinedAfter =
      iFillet < w.nrFillets && w.connections.Size() >= iFillet && w.connections[iFillet] >= 0;
  if (!joinedBefore && !(j == 0 && (engine._TrimMode == 1 || engine._TrimMode == 3)) && atEnd) {
    QelFace* face = FaceAt(segment.segmentPosition);
    QelFrFFSFilletUtilities::ExtractTrimCurve(factory, configuration, face, surface, iso, 1,
                                              startTrim, limits, orientation,
                                              engine._SegmentTolerance);
  }
  if (!joinedAfter && !(j == nsega && (engine._TrimMode == 2 || engine._TrimMode == 3)) && atEnd) {
    QelFace* face = FaceAt(w.firstFace[iFillet - 1] + w.nbFaces[iFillet - 1] - 1);
    QelFrFFSFilletUtilities::ExtractTrimCurve(factory, configuration, face, surface, iso, 0,
                                              endTrim, limits, orientation,
                                              engine._SegmentTolerance);
  }
  QelPLine* border0 = nullptr;
  QelPLine* border1 = nullptr;
  // In this case the trim curves are withheld from the extraction, so the borders are not limited
  // by them.
  const bool whole = engine._ResultMode == 2 && engine._InternalContinuity == 0;
  QelFrFFSFilletUtilities::ExtractTraceCurves(factory, configuration, surface, nullptr, iso,
                                              whole ? nullptr : startTrim,
                                              whole ? nullptr : endTrim, border0, border1);
  // The trim curves serve only to limit the borders and are stored nowhere, so they leave the
  // factory here.
  if (startTrim) factory->Remove(startTrim, 0);
  if (endTrim) factory->Remove(endTrim, 0);
  // The five lists grow together, so one rank names the same segment in each of them. The null
  // face and body hold the place, and RemoveResults skips them.
  engine._ResultSurfaces.Append(surface);
  engine._ResultFaces.Append(nullptr);
  engine._ResultBodies.Append(nullptr);
  engine._ResultCurves1.Append(border0);
  engine._ResultCurves2.Append(border1);
}

// The objects are removed from the factory before the lists that name them are emptied. It does
// not read work, so it can be called after work.reset(), as RestartWithoutConcatenation and
// EndOfRun do.
void QelFrFFSChainRun::RemoveResults() {
  for (int i = 1; i <= engine._ResultSurfaces.Size(); ++i) Discard(engine._ResultSurfaces[i]);
  for (int i = 1; i <= engine._ResultFaces.Size(); ++i)
    if (engine._ResultFaces[i]) factory->Remove(engine._ResultFaces[i], 0);
  for (int i = 1; i <= engine._ResultBodies.Size(); ++i)
    if (engine._ResultBodies[i]) factory->Remove(engine._ResultBodies[i], 0);
  for (QelListPtrQelCurve* curves : {&engine._ResultCurves1, &engine._ResultCurves2})
    for (int i = 1; i <= curves->Size(); ++i)
      if ((*curves)[i]) factory->Remove((*curves)[i], 0);
  engine._ResultSurfaces.RemoveAll();
  engine._ResultFaces.RemoveAll();
  engine._ResultBodies.RemoveAll();
  engine._ResultCurves1.RemoveAll();
  engine._ResultCurves2.RemoveAll();
}

void QelFrFFSChainRun::RestartWithoutConcatenation() {
  // Every pass starts again from the chain lists of the entry, so the junctions need no rebuild.
  work.reset();
  link = QelFrFFSFilletLink();
  RemoveResults();
  for (QelListPtrQelCurve* traces : {&engine._Traces1, &engine._Traces2}) {
    for (int i = 1; i <= traces->Size(); ++i)
      if ((*traces)[i]) factory->Remove((*traces)[i], 0);
    traces->RemoveAll();
  }
  // The support and trace indices go with the traces just removed; left in place, they would mix
  // with those of the new pass.
  engine._ResultSupportIndices1.RemoveAll();
  engine._ResultSupportIndices2.RemoveAll();
  engine._ResultTraceIndices1.RemoveAll();
  engine._ResultTraceIndices2.RemoveAll();
  engine._Concatenation = 0;
  dumpList.RemoveAll();
}

// Closes the run: a last twist check, the debug output, then the release of the shared state. It
// relies on runError as left by FilletLoop.
void QelFrFFSChainRun::EndOfRun() {
  // StoreSegment gave status 1 for a collapsed end. The first twisted surface raises it to 2 and
  // ends the search; a failed run is not analysed, as its results are about to be removed.
  if (collapsedEnd && runError == 0 && engine._Status != 2) {
    for (int i = 1; i <= engine._ResultSurfaces.Size() && engine._Status != 2; ++i) {
      const QelSurface* surface = engine._ResultSurfaces[i];
      if (!surface || !Twisted(factory, configuration, surface, r)) continue;
      engine._Status = 2;
      QelVyrOutput::GetOut() << " QelFrFFSFilletGlobalNurbs : surface " << i << " is TWISTED\n";
    }
  }
  if (checks != 0)
    QelVyrOutput::GetOut() << " idbgverif, idbgamelio, idbgrattrap : " << checks << ", "
                           << improvements << ", " << emptyImprovements << "\n";
  // Saved before RemoveResults, which takes each surface it removes out of dumpList; after it, a
  // failed run would have lost its results from the dump.
  if (QelCX_NVyr::GetDebug("SurfaceApproxG2"))
    if (const QelCX_NVyr* dump = QelCX_NVyr::GetDebug("QelFrfFSFilletGlobalNurbs_SurfaceApproxG2"))
      dump->Save(dumpList, "");
  work.reset();
  if (runError != 0) RemoveResults();
  dumpList.RemoveAll();
}

}  // namespace galvorn
