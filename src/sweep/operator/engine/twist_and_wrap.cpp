/*
 * Detects twisted and wrapped zones on the marched forms of a sweep, collects their parameter
 * intervals and hands them out in order. For each form, DetectFormTwist runs the detection, can
 * march the zone again on an untwisting shape, and then files the intervals: untwist intervals in
 * one list shared by the whole sweep, wrap intervals in one record per domain. ResetWrapData has
 * to size those records first, since a domain without a record keeps nothing. WrapUntwist and
 * GetInfoUnTwist read what has been gathered, so they come after the detections. The interval
 * collections count from 1, while the plain arrays and std::vectors beside them count from 0.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/overrides.h"
#include "galvorn/core/results.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/check/twist_detection.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/marching/marching_operator.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/recoil_distance_untwist.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "galvorn/sweep/shape/untwist_shape.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {

namespace {

/// The value of the geometric untwisting: from the current settings record, else from the debug
/// switch "VyrSweepUntwistShape".
int GeometricUntwistValue() {
  // A zero in the settings record means "not set" and falls through to the debug switch, while any
  // other value, negative ones included, wins over it. The caller acts only on values above 0, so
  // the final 0 leaves the geometric untwisting off.
  const QelFrFOpeZAP* record = GetCurrentFrFOpeZAP();
  if (record != nullptr && record->sweepEngineValue != 0) return record->sweepEngineValue;
  if (QelVyrDebugAvailable()) return QelMathDebug::_integerGetEnv("VyrSweepUntwistShape");
  return 0;
}

void Banner(QelVyrOutput& out, const char* line) {
  const char* equals = " ======================================================================";
  out << equals << std::endl << equals << std::endl << line << std::endl;
  out << equals << std::endl << equals << std::endl;
}

/// The ranks of the starts: 1 + the number of starts smaller by more than tol + the number of
/// later starts within tol.
std::vector<int> Ranks(const QelRawColldouble& values, double tol) {
  // Counting later near-equals gives equal values distinct ranks, in reverse order of appearance.
  // With a tiny tol, 5, 2, 5 gets ranks 3, 1, 2: the first 5 counts the 2 below it and the 5 after
  // it, the last 5 only the 2.
  const int n = values.Size();
  std::vector<int> ranks(n, 1);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      if (values[j] < values[i] - tol) ++ranks[i - 1];
      if (j > i && std::fabs(values[j] - values[i]) <= tol) ++ranks[i - 1];
    }
  }
  return ranks;
}

// Moves each value to the position its rank names, so 5, 2 with ranks 2, 1 becomes 2, 5. Passing
// the ranks of one collection with the values of another lets the second follow the order of the
// first.
QelRawColldouble PlaceByRank(const QelRawColldouble& values, const std::vector<int>& ranks) {
  QelRawColldouble placed;
  placed.Resize(values.Size());
  for (int i = 1; i <= values.Size(); ++i) {
    // Ranks sit in a std::vector counted from 0, the values in a collection counted from 1. The
    // range test keeps the write inside the resized collection.
    const int rank = ranks[i - 1];
    if (rank >= 1 && rank <= values.Size()) placed[rank] = values[i];
  }
  return placed;
}

}  // namespace

// Turns the areas [a, b], with surface parameters c and d, into ascending areas that neither touch
// nor overlap, in place. All four collections must have the same size on entry, and they keep
// equal sizes because each merge removes one entry from each.
void QelGeneralizedSweepSurfaceCx2::ReorderAndMergeTwistAreas(QelRawColldouble& a,
                                                              QelRawColldouble& b,
                                                              QelRawColldouble& c,
                                                              QelRawColldouble& d, double tol) {
  // Starts and ends are ranked separately, c following a and d following b, so an area may change
  // its end here. The merge below relies on this: the nested areas [0, 5] and [1, 2] become [0, 2]
  // and [1, 5], which then join into [0, 5]. Both rankings must be taken before a and b are
  // overwritten.
  const std::vector<int> startRanks = Ranks(a, tol), endRanks = Ranks(b, tol);
  a = PlaceByRank(a, startRanks);
  c = PlaceByRank(c, startRanks);
  b = PlaceByRank(b, endRanks);
  d = PlaceByRank(d, endRanks);
  for (int i = 1; i < a.Size();) {
    // Because the ends ascend too, dropping the first of two equal starts keeps the larger end:
    // [0, 2] and [0, 3] leave [0, 3].
    if (std::fabs(a[i + 1] - a[i]) < tol) {
      // Two areas that start together: the first goes.
      a.RemovePosition(i), b.RemovePosition(i), c.RemovePosition(i), d.RemovePosition(i);
    } else if (a[i + 1] - b[i] < tol) {
      // The next area starts where this one ends: one area.
      b.RemovePosition(i), d.RemovePosition(i);
      // The difference tested is negative for overlapping areas, so they join as well as touching
      // ones: [0, 2] and [1, 3] lose the end 2 and the start 1 and leave [0, 3].
      a.RemovePosition(i + 1), c.RemovePosition(i + 1);
    } else {
      // The index advances only when nothing was removed, so a merged area is compared again with
      // its new neighbour and a chain of areas collapses into one.
      ++i;
    }
  }
}

// Adds the intervals of one detection to the target lists, joining the first to the last one kept
// when the zone runs on across the border between two pieces. `areaCount` grows only for appended
// intervals, so it keeps step with the lists if it did so before. Both `types` and `targetTypes`
// may be null.
void QelGeneralizedSweepSurfaceCx2::AppendTwistIntervals(
    int count, const double* frameStarts, const double* frameEnds, const double* surfaceStarts,
    const double* surfaceEnds, const int* types, int& areaCount,
    QelRawColldouble& targetFrameStarts, QelRawColldouble& targetFrameEnds,
    QelRawColldouble& targetSurfaceStarts, QelRawColldouble& targetSurfaceEnds,
    QelRawCollint* targetTypes) {
  if (count < 1) return;
  const double tol = _Factory->GetTolerance()->GetNoiseRatio();
  int k = 0;
  const int last = targetFrameEnds.Size();
  // The join needs a surface start of exactly 0 and a frame start that meets the last kept end.
  // With [2, 4] kept and [4, 6] arriving from surface parameter 0, the kept interval becomes [2,
  // 6].
  if (surfaceStarts[0] == 0.0 && last > 0 &&
      std::fabs(targetFrameEnds[last] - frameStarts[0]) < tol) {
    // The starts stay those of the earlier interval; only the ends move on. The surface end is
    // therefore counted on the newer piece, while the surface start still belongs to the older
    // one.
    targetSurfaceEnds[last] = surfaceEnds[0];
    targetFrameEnds[last] = frameEnds[0];
    if (targetTypes != nullptr && types != nullptr && targetTypes->Size() >= last) {
      (*targetTypes)[last] += types[0];
    }
    // The first interval has been absorbed, so the loop below must not append it a second time.
    k = 1;
  }
  for (; k < count; ++k) {
    targetFrameStarts.Append(frameStarts[k]);
    targetFrameEnds.Append(frameEnds[k]);
    targetSurfaceStarts.Append(surfaceStarts[k]);
    targetSurfaceEnds.Append(surfaceEnds[k]);
    // A 0 is appended when no types are given, so the type list stays as long as the interval
    // lists.
    if (targetTypes != nullptr) targetTypes->Append(types != nullptr ? types[k] : 0);
    ++areaCount;
  }
}

// Gives each extruded sweep one empty record and discards what earlier detections filed. Wrap
// areas are kept only for a domain index inside this vector.
void QelGeneralizedSweepSurfaceCx2::ResetWrapData() {
  _Wrap.assign(GetNumberOfExtrudedSweeps(), QelSweepWrapAreas());
}

void QelGeneralizedSweepSurfaceCx2::DetectFormTwist(
    QelFrFMultiFormResult* marching, QelFrFNurbsMultiForm* multiForm, int formIndex,
    QelExtrudedSweepSurface* piece, QelMathSetOfPointsND* tangents,
    QelMathSetOfPointsND* extraPoints, QelMathSetOfPointsND* secondTangents,
    const QelRawCollint& discontinuities, int domain, FormTwist& found) {
  // The result is cleared before the early return, so a caller that reuses `found` doesn't see the
  // findings of the previous form when detection is off.
  found = FormTwist();
  if (!_TwistDetection) return;
  QelMathSetOfPointsND* parameters = marching->GetShapeParam(formIndex);
  QelFrFSweepShape* shape = piece->GetShape();
  QelFrFMovingFrame* frame = nullptr;
  int saved = -1;
  // The moving frame is fetched with the shape set to the piece's own domain. The former domain is
  // remembered because the shape is shared with the caller.
  if (shape != nullptr) {
    saved = shape->GetCurrentDomain();
    shape->SetCurrentDomain(piece->GetDomainIndex());
    frame = shape->GetMovingFrame();
  }
  // Restores the shape's domain on every way out of the method. As it is declared before the
  // detection, it is destroyed after it, so the piece's domain stays current through the
  // detection, the geometric untwisting and the filing of areas.
  struct RestoreDomain {
    QelFrFSweepShape* shape;
    int saved;
    ~RestoreDomain() {
      if (shape != nullptr) shape->SetCurrentDomain(saved);
    }
  } restore{shape, saved};

  QelTwistDetectionOnSweep detection(_Factory, parameters, tangents, multiForm, extraPoints,
                                     secondTangents);
  if (_Level >= QelVyrVersionLevel_Sweep_TwistDetectionWhenRational && _Owner != nullptr) {
    detection.SetMicroCurvatureRadiusCheck(_Owner->IsAKindOf("QelCrvCrvSweep") ? 1 : 0);
  }
  // All settings have to be in place before Run, which takes no arguments; the answers are read
  // from the detection afterwards.
  detection.SetMovingFrame(frame);
  if (_Configuration != nullptr) detection.SetSoftwareConfiguration(_Configuration);
  if (GetVyrLevel(_Configuration, "QelGeneralizedSweepSurfaceCx2::Run()") >=
      QelVyrVersionLevel_Sweep_TwistDetectionForSweepDraft) {
    detection.SetSweepDraftType(_DraftFlag != 0);
  }
  detection.SetWrapMode(_WrapMode);
  detection.SetUnTwistMode(_UnTwistMode);
  detection.SetDiscontinuity(discontinuities);
  detection.Run();

  found.tooSharp = detection.IsTooSharp();
  found.twisted = detection.IsTwisted();
  found.wrapped = detection.IsWrapped();
  if (found.twisted || found.wrapped) {
    QelVyrOutput& out = QelVyrOutput::GetOut();
    out << "************************" << std::endl;
    out << "***       Twist      ***" << std::endl;
    out << "************************" << std::endl;
    found.twistedSurface = detection.GetTwistedSurf();
    // The list of surfaces is filled only in these modes; otherwise it stays empty, which
    // UntwistGeometrically reads from its size.
    if (_WrapMode || _UnTwistMode == 1) detection.GetTwistedSurf(found.twistedSurfaces);
  }

  const int untwist = GeometricUntwistValue();
  if (untwist > 0 && shape != nullptr && multiForm != nullptr) {
    UntwistGeometrically(detection, *shape, *multiForm, parameters, extraPoints, secondTangents,
                         untwist, found);
  }
  KeepTwistAndWrapAreas(detection, domain, found);
}

// The zone of twist marched again on an untwisting shape with a trivial recoil; with `untwist` 1
// its surface stands for the twisted one.
void QelGeneralizedSweepSurfaceCx2::UntwistGeometrically(
    QelTwistDetectionOnSweep& detection, QelFrFSweepShape& shape, const QelFrFNurbsMultiForm& form,
    QelMathSetOfPointsND* parameters, QelMathSetOfPointsND* extraPoints,
    QelMathSetOfPointsND* secondTangents, int untwist, FormTwist& found) {
  Banner(QelVyrOutput::GetOut(),
         " ===== DETWISTAGE GEOMETRIQUE ========================================== ");
  // One point of the set per form, holding x, y, z of each control point in turn: with 6 control
  // points a form, each row has 18 values.
  QelMathSetOfPointsND positions(3 * form.GetNumberOfCPsByForm());
  for (int f = 1; f <= form.GetNumberOfForms(); ++f) {
    std::vector<double> row;
    for (int p = 1; p <= form.GetNumberOfCPsByForm(); ++p) {
      const QelMathPoint& pole = form.GetOneControlPoint(p, f);
      row.insert(row.end(), {pole.GetX(), pole.GetY(), pole.GetZ()});
    }
    positions.AddPoint(row.data());
  }
  std::unique_ptr<QelFrFSweepShape> untwistShape(CreateUntwistShape(&shape));
  untwistShape->SetSoftwareConfiguration(_Configuration);
  int pair[2] = {-1, -1}, count = 0;
  detection.GetInfoOnTwist(pair, count);
  // The index range of the twist is widened by one below and four above, so 5 to 8 becomes 4 to
  // 12.
  pair[0] -= 1;
  pair[1] += 4;
  QelVyrOutput::GetOut() << "Warning: this untwisting uses a trivial recoil" << std::endl;
  const QelMathInterval unit(0.0, 1.0);
  if (auto* prepared = dynamic_cast<QelFrFUntwistShapeCx2*>(untwistShape.get())) {
    prepared->PrepareUntwist(count, pair, &unit, parameters, &positions, extraPoints,
                             secondTangents);
  }
  // The marching receives a bare pointer, so `untwistShape` keeps ownership. It is declared before
  // `remarch` and thus outlives it.
  QelFrFGeneratingShape* shapes[1] = {untwistShape.get()};
  std::unique_ptr<QelMarchingOperator> remarch(CreateMarchingOperator(_Factory, 1, shapes));
  remarch->SetSoftwareConfiguration(_Configuration);
  remarch->SetTolerances(_ResultTolerance, _AngularTolerance);
  std::unique_ptr<QelFrFMultiFormResult> result(remarch->GetQuinticResult());
  // Only the value 1 replaces the surface. Other positive values march too, but leave `found` as
  // it was.
  if (result && untwist == 1 && result->GetNurbsMultiForm(0) != nullptr) {
    QelNurbsSurface* untwisted = result->GetNurbsMultiForm(0)->QuinticInterpolToNurbsSurface(
        _Factory, result->GetParam(0), result->GetTang(0), result->GetSecondDeriv(0), nullptr, 3,
        nullptr);
    Banner(QelVyrOutput::GetOut(),
           " Construction d'une surface non twistée correspondant a la zone de twist ");
    // With a single listed surface, the twisted one is kept in the list; otherwise it is removed
    // from the factory before its pointer is overwritten.
    if (found.twistedSurfaces.Size() == 1) {
      found.twistedSurfaces[1] = found.twistedSurface;
    } else if (found.twistedSurface != nullptr) {
      _Factory->Remove(found.twistedSurface, 0);
    }
    found.twistedSurface = untwisted;
  }
  // The objects the result points to are released through the factory first; the unique_ptr then
  // deletes the result itself.
  if (result) result->DeletePointedObject(_Factory);
}

// The intervals of twist kept for the untwisting, and those of wrapping for the piece's domain.
void QelGeneralizedSweepSurfaceCx2::KeepTwistAndWrapAreas(QelTwistDetectionOnSweep& detection,
                                                          int domain, const FormTwist& found) {
  // Untwist intervals of all pieces go into the one shared list, which lets a zone crossing two
  // pieces join up. The local `areas` only satisfies the signature, as the lists' sizes tell the
  // count.
  if (_UnTwistMode == 1 && found.twisted) {
    int count = 0;
    double *frameStarts = nullptr, *frameEnds = nullptr, *starts = nullptr, *ends = nullptr;
    detection.GetInfoForUnTwist(count, frameStarts, frameEnds, starts, ends);
    int areas = 0;
    if (count > 0) {
      AppendTwistIntervals(count, frameStarts, frameEnds, starts, ends, nullptr, areas,
                           _UnTwist.frameStarts, _UnTwist.frameEnds, _UnTwist.surfaceStarts,
                           _UnTwist.surfaceEnds, nullptr);
    }
    // The arrays filled by the detection are owned here. The pointers start as null, so deleting
    // them is harmless when none was allocated.
    delete[] frameStarts, delete[] frameEnds, delete[] starts, delete[] ends;
  }
  // Wrap intervals are filed by domain, so joining happens only among detections of the same
  // domain.
  if (_WrapMode && domain >= 0 && domain < static_cast<int>(_Wrap.size())) {
    int count = 0;
    double *frameStarts = nullptr, *frameEnds = nullptr, *starts = nullptr, *ends = nullptr;
    int* types = nullptr;
    detection.GetInfoOnWrap(count, frameStarts, frameEnds, starts, ends, types);
    QelSweepWrapAreas& wrap = _Wrap[domain];
    if (count > 0) {
      AppendTwistIntervals(count, frameStarts, frameEnds, starts, ends, types, wrap.areaCount,
                           wrap.frameStarts, wrap.frameEnds, wrap.surfaceStarts, wrap.surfaceEnds,
                           &wrap.types);
    }
    delete[] frameStarts, delete[] frameEnds, delete[] starts, delete[] ends, delete[] types;
  }
}

void QelGeneralizedSweepSurfaceCx2::WrapUntwist(QelFrFShapeResult* shapeResult,
                                                QelFrFMovingFrame* frame) {
  // Without a single wrap area the method ends before building the untwisting.
  bool any = false;
  for (const QelSweepWrapAreas& wrap : _Wrap) any = any || wrap.areaCount > 0;
  if (!any) return;
  const int n = static_cast<int>(_Wrap.size());
  // The untwisting takes C arrays of rows, so each domain's collections are copied into vectors.
  // These are declared before `untwist` and so stay alive while it runs.
  std::vector<int> surfaceCounts(n), areaCounts(n);
  std::vector<std::vector<double>> starts(n), ends(n);
  std::vector<std::vector<int>> types(n);
  std::vector<double*> startRows(n), endRows(n);
  std::vector<int*> typeRows(n);
  for (int d = 0; d < n; ++d) {
    const QelSweepWrapAreas& wrap = _Wrap[d];
    surfaceCounts[d] = wrap.surfaceCount;
    areaCounts[d] = wrap.areaCount;
    starts[d].assign(wrap.frameStarts.begin(), wrap.frameStarts.end());
    ends[d].assign(wrap.frameEnds.begin(), wrap.frameEnds.end());
    types[d].assign(wrap.types.begin(), wrap.types.end());
    // A domain without areas still gets one element, so its row pointer refers to real storage;
    // its area count of 0 tells that the element carries nothing. The row pointers are taken after
    // this step because resizing may move the storage.
    starts[d].resize(std::max<std::size_t>(starts[d].size(), 1));
    ends[d].resize(std::max<std::size_t>(ends[d].size(), 1));
    types[d].resize(std::max<std::size_t>(types[d].size(), 1));
    startRows[d] = starts[d].data();
    endRows[d] = ends[d].data();
    typeRows[d] = types[d].data();
  }
  // The untwisting's results reach a caller only through its own getters: the engine reads none.
  QelFrFSweepRecoilDistanceUnTwist untwist(
      _Factory, shapeResult, surfaceCounts.data(), n, areaCounts.data(), startRows.data(),
      endRows.data(), QelRawCollint(), QelRawCollint(), typeRows.data(), frame);
  untwist.SetSoftwareConfig(_Configuration);
  untwist.Run();
}

void QelGeneralizedSweepSurfaceCx2::GetInfoUnTwist(QelRawColldouble& frameStarts,
                                                   QelRawColldouble& frameEnds,
                                                   QelRawColldouble& surfaceStarts,
                                                   QelRawColldouble& surfaceEnds) {
  frameStarts.RemoveAll(), frameEnds.RemoveAll(), surfaceStarts.RemoveAll(),
      surfaceEnds.RemoveAll();
  // Without a factory there is no tolerance to ask for, and 1e-9 takes its place.
  const double tol = _Factory != nullptr ? _Factory->GetTolerance()->GetNoiseRatio() : 1e-9;
  const bool reorder = _Level >= QelVyrVersionLevel_Sweep_ReorderAndMergeTwistArea;
  // The level decides how close areas are treated: the newer way joins overlapping areas, the
  // former one only drops repeated starts or ends.
  const auto merge = [&] {
    if (reorder) {
      ReorderAndMergeTwistAreas(frameStarts, frameEnds, surfaceStarts, surfaceEnds, tol);
    } else {
      FormerReorder(frameStarts, frameEnds, surfaceStarts, surfaceEnds, tol);
    }
  };
  if (_UnTwistMode != 0) {
    frameStarts = _UnTwist.frameStarts;
    frameEnds = _UnTwist.frameEnds;
    surfaceStarts = _UnTwist.surfaceStarts;
    surfaceEnds = _UnTwist.surfaceEnds;
    merge();
  }
  // Wrap areas are appended after any untwist areas and the whole is merged again, so with both
  // modes on an untwist area and a wrap area can become one.
  if (_WrapMode) {
    for (const QelSweepWrapAreas& wrap : _Wrap) {
      // Both bounds are checked, so a count larger than the list can't lead to a read past its
      // end.
      for (int k = 1; k <= wrap.areaCount && k <= wrap.frameStarts.Size(); ++k) {
        frameStarts.Append(wrap.frameStarts[k]);
        frameEnds.Append(wrap.frameEnds[k]);
        surfaceStarts.Append(wrap.frameStarts[k]);
        surfaceEnds.Append(wrap.frameEnds[k]);
      }
    }
    merge();
  }
}

/// The ordering of former levels: in place, a start or an end repeated within tol is dropped.
void QelGeneralizedSweepSurfaceCx2::FormerReorder(QelRawColldouble& a, QelRawColldouble& b,
                                                  QelRawColldouble& c, QelRawColldouble& d,
                                                  double tol) {
  // Sorts by start with all four collections swapped together, so each area keeps its own end,
  // unlike in ReorderAndMergeTwistAreas. Overlaps remain: [0, 2] and [1, 3] stay two areas.
  const int n = a.Size();
  for (int i = 1; i <= n; ++i) {
    for (int j = i + 1; j <= n; ++j) {
      if (a[j] < a[i]) {
        a.Swap(i, j), b.Swap(i, j), c.Swap(i, j), d.Swap(i, j);
      }
    }
  }
  // Runs from the back so that a removal shifts only entries already compared. The earlier of the
  // two areas stays: [0, 2] and [1, 2] share an end and leave [0, 2].
  for (int i = a.Size() - 1; i >= 1; --i) {
    if (std::fabs(a[i + 1] - a[i]) <= tol || std::fabs(b[i + 1] - b[i]) <= tol) {
      a.RemovePosition(i + 1), b.RemovePosition(i + 1), c.RemovePosition(i + 1),
          d.RemovePosition(i + 1);
    }
  }
}

}  // namespace galvorn
