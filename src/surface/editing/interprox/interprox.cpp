#include "galvorn/surface/editing/interprox.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "galvorn/core/numerics/pull_measure.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/core/replay/stream_util.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/cloud_scan.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/replay/geometry_pack.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/editing/vertex_operators.h"
#include "surface/editing/interprox/interprox_one.h"
#include "surface/editing/interprox/interprox_record.h"
#include "surface/editing/vertex/surface_record.h"

namespace galvorn {

namespace {

const QelTolerance& ToleranceOf(const QelGeoFactory* factory) {
  return factory && factory->GetTolerance() ? *factory->GetTolerance() : QelGetDefaultTolerance();
}

/// The poles that the G2 correction starts from: the former ones on the knots of the solve. Null
/// when the solved knots do not refine the former ones.
std::unique_ptr<QelMathGridOfPoints> FormerPolesOnSolvedKnots(const QelMathNurbsBipar& former,
                                                              const QelNurbsSurface& solved) {
  QelMathNurbsBipar refined(former);
  for (int direction = 1; direction <= 2; ++direction) {
    const QelKnotVector& from = *refined.GetKnotVector(direction);
    const QelKnotVector& to = *(direction == 1 ? solved.GetKnotVectorU() : solved.GetKnotVectorV());
    if (from.GetDegree() != to.GetDegree() || from.GetFirstKnot() != to.GetFirstKnot() ||
        from.GetLastKnot() != to.GetLastKnot()) {
      return nullptr;
    }
    std::vector<std::pair<double, int>> insertions;
    for (int k = 2; k < to.GetNumberOfKnots(); ++k) {
      const double value = to.GetKnotValue(k);
      int present = 0;
      for (int r = 2; r < from.GetNumberOfKnots(); ++r) {
        if (from.GetKnotValue(r) == value) present = from.GetKnotMultiplicity(r);
      }
      if (present < to.GetKnotMultiplicity(k)) {
        insertions.emplace_back(value, to.GetKnotMultiplicity(k) - present);
      }
    }
    for (const auto& [value, count] : insertions) {
      if (direction == 1) {
        refined.KnotInsertionU(value, count);
      } else {
        refined.KnotInsertionV(value, count);
      }
    }
  }
  if (!(*refined.GetKnotVectorU() == *solved.GetKnotVectorU()) ||
      !(*refined.GetKnotVectorV() == *solved.GetKnotVectorV())) {
    return nullptr;
  }
  auto poles = std::make_unique<QelMathGridOfPoints>();
  refined.GetGridOfPoints(*poles);
  return poles;
}

/// The border values of the G2 correction for a surface's impositions, in side order. A side that
/// holds k rows keeps the contact of order k - 1 across it (the correction's value k - 1: 1 the
/// tangent plane, 2 the normal curvature), which the solve, holding those rows, has kept. Before
/// `Interprox_PullEndsNearerItsPoints` the correction was given k and kept one order more: given
/// two rows held it let the third row move only within the plane normal to the border's normal,
/// and the pull lost its displacement along it.
std::array<int, 4> CorrectionValues(const int* impositions, short level) {
  std::array<int, 4> values{};
  const int drop = level >= QelVyrVersionLevel_Interprox_PullEndsNearerItsPoints ? 1 : 0;
  for (int side = 0; side < 4; ++side) values[side] = std::max(impositions[side] - drop, 0);
  return values;
}

/// Whether the vertex G2 correction, given these border values, in side order, can move any
/// pole of an nU x nV net. A border value v keeps the border row and constrains the v rows next to
/// it, so the correction's interior and its cross rows run from v + 2 to the opposite side's; where
/// that span is empty in both directions it moves nothing, and whatever the solve moved inside the
/// borders goes back where it was.
bool CorrectionMovesARow(const int* imp, int nU, int nV) {
  return nU >= imp[1] + imp[3] + 3 || nV >= imp[0] + imp[2] + 3;
}

/// The definition of a NURBS surface as the caller gave it, limits included, to give it back bit
/// for bit.
struct SurfaceDefinition {
  explicit SurfaceDefinition(const QelNurbsSurface& surface)
      : knotsU(*surface.GetKnotVectorU()),
        knotsV(*surface.GetKnotVectorV()),
        rational(surface.IsRational()),
        poles(surface.GetControlPoints()),
        limits(surface.GetLimits()) {
    if (rational) {
      weights.assign(surface.GetWeights(),
                     surface.GetWeights() +
                         surface.GetNumberOfControlPointsU() * surface.GetNumberOfControlPointsV());
    }
  }
  void Restore(QelNurbsSurface& surface) const {
    surface.Set(knotsU, knotsV, rational, poles, rational ? weights.data() : nullptr);
    surface.SetLimits(limits);
  }

  QelKnotVector knotsU, knotsV;
  bool rational;
  QelMathGridOfPoints poles;
  std::vector<double> weights;  ///< u outer, v inner, as the surface keeps them
  QelSurLimits limits;
};

/// The refusal of a surface whose G2 correction could move no pole, with the rows held and the
/// poles that the contact across them would need.
[[noreturn]] void RefuseCorrectionWithoutFreeRow(const int* imp, int nU, int nV) {
  const std::string held = std::to_string(imp[0]) + " rows held at v min, " +
                           std::to_string(imp[1]) + " at u min, " + std::to_string(imp[2]) +
                           " at v max and " + std::to_string(imp[3]) + " at u max, of " +
                           std::to_string(nU) + " x " + std::to_string(nV) + " poles";
  const std::string needed =
      "the contact kept across them leaves no pole free to move: that needs " +
      std::to_string(imp[1] + imp[3] + 3) + " poles along u or " +
      std::to_string(imp[0] + imp[2] + 3) + " along v";
  // The energy solver's own words where no pole row is left free, and the figures.
  throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputValue,
                            "Bipar's Degree is not high enough", held, needed);
}

/// A weight of the energy: a finite number of 0 or more. A negative one would reward the bending
/// it is meant to keep down.
void RequireWeight(double weight, const char* what) {
  QelRequireFinite(weight, what, QelInputErrorClass::kOperator);
  QelRequireAtLeast(weight, 0, what, QelInputErrorClass::kOperator);
}

/// Four impositions a surface, each a number of pole rows held: 0 or more.
void RequireImpositions(const int* impositions, int surfaceCount) {
  for (int k = 0; k < 4 * surfaceCount; ++k) {
    if (impositions[k] >= 0) continue;
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "impositions",
                         QelDescribeValue("%d, of side %d of surface %d, is not at least 0",
                                          impositions[k], k % 4, k / 4 + 1));
  }
}

}  // namespace

class QelInterproxSurCx2 : public QelInterproxSur {
 public:
  QelInterproxSurCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                     const QelListPtrQelSurface& surfaces, const QelMathSetOfPointsND* points,
                     const QelMathSetOfVectors* vectors, double tension, double smoothness,
                     double tolerance, const int* impositions, const QelMathDirection* direction,
                     std::unique_ptr<QelError>& error);
  ~QelInterproxSurCx2() override;

  void Run() override;
  void SetTension(double tension) override {
    RequireWeight(tension, "tension");
    _Tension = tension;
    for (const auto& solver : _Solvers) solver->SetTension(tension);
  }
  void SetSmoothness(double smoothness) override {
    RequireWeight(smoothness, "smoothness");
    _Smoothness = smoothness;
    for (const auto& solver : _Solvers) solver->SetSmoothness(smoothness);
  }
  /// Stored as given: only construction raises a tolerance below the comparison tolerance to it,
  /// and 0 here leaves the point term as it is. A NaN, an infinity or a value below 0, which would
  /// weigh the points less than the energy or against it, is refused.
  void SetTolerance(double tolerance) override {
    QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
    QelRequireAtLeast(tolerance, 0, "tolerance", QelInputErrorClass::kOperator);
    _Tolerance = tolerance;
    for (const auto& solver : _Solvers) solver->SetTolerance(tolerance);
  }
  void SetImpositions(const int* impositions) override {
    if (!impositions) return;
    RequireImpositions(impositions, _SurfaceCount);
    _Impositions.assign(impositions, impositions + 4 * _SurfaceCount);
  }
  /// Refuses a surface on which no point finds a foot: its pull would answer the energy alone.
  void RequireAPointOnEverySurface() const;

  /// The body of `Run`, which the record operator calls.
  void RunBody();
  void WriteInput(QelVyrStream& stream);
  void WriteOutput(QelVyrStream& stream) const;
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output) const;
  void Dump(QelVyrOutput& output) const;
  void DumpOutput(QelVyrOutput& output) const;
  void DumpOutput(QelVyrStream& stream, QelVyrOutput& output) const;
  QelGeoFactory* GetFactory() const { return _Factory; }
  QelSoftwareConfiguration* GetSoftwareConfiguration() const {
    return _Configuration.GetSoftwareConfiguration();
  }
  void MarkLoaded(std::unique_ptr<QelMathSetOfPointsND> points,
                  std::unique_ptr<QelMathSetOfVectors> vectors,
                  std::unique_ptr<QelMathDirection> direction, double ratio, double recordedScale) {
    _OwnedPoints = std::move(points);
    _OwnedVectors = std::move(vectors);
    _OwnedDirection = std::move(direction);
    _LoadScalingFactor = ratio;
    _RecordedScale = recordedScale;
    _LoadedFromReplay = 1;
  }
  /// The record level that every surface's run follows.
  void SetRecordedLevel(short level) {
    for (const std::unique_ptr<QelInterproxSurOne>& solver : _Solvers) {
      solver->SetRecordedLevel(level);
    }
  }

 private:
  void SolveOne(int index, const QelTolerance& poleTolerance,
                QelSoftwareConfiguration* correctionConfiguration);
  void Correct(int index, QelNurbsSurface& surface, const QelMathNurbsBipar& former,
               QelSoftwareConfiguration* configuration);
  void Pull(int index, QelNurbsSurface& surface, const QelMathNurbsBipar& former,
            QelSoftwareConfiguration* correctionConfiguration);
  std::vector<double> DistancesOfThePoints(const QelSurface& surface) const;
  void RefuseIfFarther(const QelNurbsSurface& surface, const std::vector<double>& before) const;

  QelGeoFactory* _Factory;
  QelListPtrQelSurface _Surfaces;
  QelListPtrQelSurface _Clones;
  const QelMathSetOfVectors* _Vectors;
  const QelMathSetOfPointsND* _Points;
  std::unique_ptr<QelMathSetOfPointsND> _OwnedPoints;
  std::unique_ptr<QelMathSetOfVectors> _OwnedVectors;
  std::unique_ptr<QelMathDirection> _OwnedDirection;
  QelFrFConfiguration _Configuration;
  double _Tension, _Smoothness, _Tolerance;
  int _SurfaceCount;
  const QelMathDirection* _Direction;
  std::vector<std::unique_ptr<QelInterproxSurOne>> _Solvers;
  std::vector<int> _Impositions;
  double _LoadScalingFactor = 1.0;
  double _RecordedScale;
  int _LoadedFromReplay = 0;
};

/// Records a run of the interprox operator, which is no operator of its own.
class QelInterproxSurRecordOperator : public QelVyrOperator {
 public:
  QelInterproxSurRecordOperator(QelGeoFactory* factory, QelInterproxSurCx2* interprox, int owns,
                                QelSoftwareConfiguration* configuration)
      : QelVyrOperator(factory),
        _Interprox(interprox),
        _Owns(owns),
        _Configuration(configuration) {}
  ~QelInterproxSurRecordOperator() override {
    if (_Owns) delete _Interprox;
  }

  const QelString* GetOperatorId() const override {
    static const QelString identifier("QelInterproxSur");
    return &identifier;
  }
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override {
    return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream,
                                               kInterproxLevelModelUnitEnergy, 1);
  }
  void Dump(QelVyrOutput& output) override {
    if (Held()) _Interprox->Dump(output);
  }
  void WriteInput(QelVyrStream& stream) override {
    if (Held()) _Interprox->WriteInput(stream);
  }
  void DumpOutput(QelVyrStream& stream, QelVyrOutput& output, int) override {
    if (Held()) _Interprox->DumpOutput(stream, output);
  }
  void DumpOutput(QelVyrOutput& output) override {
    if (Held()) _Interprox->DumpOutput(output);
  }
  QelCheckDiagnostic CheckOutput(QelVyrOutput&) override {
    Held();
    return QelCheckOK;
  }
  void WriteOutput(QelVyrStream& stream) override {
    if (Held()) _Interprox->WriteOutput(stream);
  }
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int) override {
    return Held() && _Interprox->ValidateOutput(stream, output);
  }
  int RunOperator() override {
    if (Held()) _Interprox->RunBody();
    return 0;
  }

 private:
  bool Held() const {
    if (_Interprox) return true;
    QelVyrnull();
    return false;
  }

  QelInterproxSurCx2* _Interprox;
  int _Owns;
  QelFrFConfiguration _Configuration;
};

QelInterproxSurCx2::QelInterproxSurCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
    const QelListPtrQelSurface& surfaces, const QelMathSetOfPointsND* points,
    const QelMathSetOfVectors* vectors, double tension, double smoothness, double tolerance,
    const int* impositions, const QelMathDirection* direction, std::unique_ptr<QelError>& error)
    : _Factory(factory),
      _Surfaces(surfaces),
      _Vectors(vectors),
      _Points(points),
      _Configuration(configuration),
      _Tension(tension),
      _Smoothness(smoothness),
      _Tolerance(tolerance),
      _SurfaceCount(surfaces.Size()),
      _Direction(direction),
      _RecordedScale(ToleranceOf(factory).GetScale()) {
  error.reset();
  _Impositions.assign(impositions, impositions + 4 * _SurfaceCount);
  for (int i = 0; i < _SurfaceCount && !error; ++i) {
    auto* nurbs = QelCast<QelNurbsSurface>(_Surfaces[i + 1]);
    if (!nurbs) QelVyrRaiseNull();
    _Solvers.push_back(std::make_unique<QelInterproxSurOne>(
        factory, configuration, nurbs, points, vectors, tension, smoothness, tolerance,
        &_Impositions[4 * i], direction, error, 0));
  }
}

QelInterproxSurCx2::~QelInterproxSurCx2() {
  if (QelVyrIsUnderZmt::IsUnderZmt() && _Factory) {
    for (QelSurface* clone : _Clones) _Factory->Remove(clone);
  }
}

/// The least number of points a pull needs on a surface is one: with fewer free poles than points
/// the energy settles the rest, and with no energy asked a weight of its own is given to it. A
/// surface that no point reaches would be pulled by the energy alone, towards nothing the caller
/// gave.
void QelInterproxSurCx2::RequireAPointOnEverySurface() const {
  constexpr int kLeastPoints = 1;
  const int given = _Points->GetNumberOfPoints();
  if (given < kLeastPoints) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "QelPoints",
                         QelDescribeValue("%d points is not at least %d, the least a pull needs",
                                          given, kLeastPoints));
  }
  for (int i = 0; i < int(_Solvers.size()); ++i) {
    const int reached = _Solvers[i]->GetNumberOfParameterisedPoints();
    if (reached >= kLeastPoints) continue;
    QelRaiseInvalidValue(
        QelInputErrorClass::kOperator, "QelPoints",
        QelDescribeValue("%d of the %d points %s surface %d, not at least %d, the least a pull "
                         "needs",
                         reached, given,
                         _Direction ? "reach, along the direction," : "have a nearest point on",
                         i + 1, kLeastPoints));
  }
}

bool IsInterproxKeepName(const char* name) {
  if (!name) return false;
  const std::string_view keep(name);
  return keep == "QelInterproxSur" || keep == "QelInterprox" || keep == "Interprox";
}

void QelInterproxSurCx2::Run() {
  const QelRunLevel runLevel(GetSoftwareConfiguration());
  if (IsInterproxKeepName(QelVyrReplayRecord::GetKeepName())) {
    QelInterproxSurRecordOperator record(_Factory, this, 0, GetSoftwareConfiguration());
    record.Run();
    return;
  }
  RunBody();
}

void QelInterproxSurCx2::RunBody() {
  const auto save = [this](const char* key) {
    if (const QelCX_NVyr* dump = QelCX_NVyr::GetDebug(key)) {
      QelList<QelGeometry*> objects;
      for (QelSurface* surface : _Surfaces) objects.Append(surface);
      dump->Save(objects, key);
    }
  };
  save("InterproxSurInput");
  const short level = _Configuration.GetLevel();
  QelSoftwareConfiguration* correctionConfiguration =
      level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV15 ? GetSoftwareConfiguration()
                                                                       : nullptr;
  const QelTolerance& poleTolerance = level >= QelVyrVersionLevel_Sweep_XScaleStep15
                                          ? ToleranceOf(_Factory)
                                          : QelGetDefaultTolerance();
  std::unique_ptr<QelError> stored;
  for (int i = 0; i < int(_Solvers.size()) && !stored; ++i) {
    try {
      SolveOne(i, poleTolerance, correctionConfiguration);
    } catch (const QelError& error) {
      stored = error.Clone();
    }
  }
  save("InterproxSurOutput");
  if (stored) stored->Throw();
}

void QelInterproxSurCx2::SolveOne(int index, const QelTolerance& poleTolerance,
                                  QelSoftwareConfiguration* correctionConfiguration) {
  QelNurbsSurface& surface = *_Solvers[index]->GetSurface();
  const QelMathNurbsBipar former(GetSoftwareConfiguration(), &surface, nullptr, &poleTolerance);
  if (_Configuration.GetLevel() < QelVyrVersionLevel_Interprox_FartherPullRefused) {
    Pull(index, surface, former, correctionConfiguration);
    return;
  }
  // Whatever refuses the surface, the solve, its correction or the measure, gives it back whole:
  // the solve resets its limits and the correction moves poles before it may fail.
  const SurfaceDefinition definition(surface);
  QelScopeExit restore([&] { definition.Restore(surface); });
  const std::vector<double> before = DistancesOfThePoints(surface);
  Pull(index, surface, former, correctionConfiguration);
  RefuseIfFarther(surface, before);
  restore.Dismiss();
}

/// The solve, then the correction of the contact across the sides that hold two rows or more.
void QelInterproxSurCx2::Pull(int index, QelNurbsSurface& surface, const QelMathNurbsBipar& former,
                              QelSoftwareConfiguration* correctionConfiguration) {
  _Solvers[index]->Run();
  const int* impositions = &_Impositions[4 * index];
  if (impositions[0] >= 2 || impositions[1] >= 2 || impositions[2] >= 2 || impositions[3] >= 2) {
    Correct(index, surface, former, correctionConfiguration);
  }
}

/// The distance from each point to its nearest point on the surface; NaN where it has none.
std::vector<double> QelInterproxSurCx2::DistancesOfThePoints(const QelSurface& surface) const {
  const int count = _Points->GetNumberOfPoints();
  const bool planar = _Points->GetDimension() == 2;
  std::vector<double> distances(count, std::numeric_limits<double>::quiet_NaN());
  std::unique_ptr<QelDistanceMinPtSur> distance;
  for (int k = 0; k < count; ++k) {
    const double* c = _Points->GetPoint(k);
    const QelMathPoint point(c[0], c[1], planar ? 0.0 : c[2]);
    if (!distance) {
      distance.reset(QelCreateDistanceMin(_Factory, GetSoftwareConfiguration(), point, &surface,
                                          QelSkillAdvanced));
    }
    distance->SetPoint(point);
    distance->Run();
    if (distance->HasSolution()) distances[k] = distance->GetDistance();
  }
  return distances;
}

/// A pull through points that ends farther from them than the surface began, root mean square over
/// the points that have a nearest point on both, is no answer: the run is refused with both
/// figures. A fine length of the model is the margin of the two measures. Where no point has a
/// nearest point on both (an empty set of points) the pull cannot be judged, and from
/// `Interprox_UnmeasuredPullRefused` on it is refused too.
void QelInterproxSurCx2::RefuseIfFarther(const QelNurbsSurface& surface,
                                         const std::vector<double>& before) const {
  const std::vector<double> after = DistancesOfThePoints(surface);
  const QelPullDistances distances = MeasurePull(before, after);
  if (distances.count == 0) {
    if (_Configuration.GetLevel() < QelVyrVersionLevel_Interprox_UnmeasuredPullRefused) return;
    throw QelFrFOpeInputError(
        QelFrFOpeInputError::InvalidInputValue, "QelPoints",
        "none of the " + std::to_string(after.size()) + " points has a nearest point",
        "on both the surface pulled and the one it began from, to tell whether it came nearer");
  }
  if (distances.EndsFarther(ToleranceOf(_Factory).GetFineLength())) RaiseFartherPull(distances);
}

/// The G2 correction starts from the former poles, on the knots of the solve, with the border
/// rows of free sides where the solve put them: it then moves every pole once, by its
/// displacement, and the contact kept across a held border is the input's.
void QelInterproxSurCx2::Correct(int index, QelNurbsSurface& surface,
                                 const QelMathNurbsBipar& former,
                                 QelSoftwareConfiguration* configuration) {
  const std::unique_ptr<QelMathGridOfPoints> start = FormerPolesOnSolvedKnots(former, surface);
  if (!start) return;  // the solve changed the space: no correction
  const int* imp = &_Impositions[4 * index];
  const std::array<int, 4> values = CorrectionValues(imp, _Configuration.GetLevel());
  const int nU = surface.GetNumberOfControlPointsU(), nV = surface.GetNumberOfControlPointsV();
  if (_Configuration.GetLevel() >= QelVyrVersionLevel_Interprox_CorrectionWithoutFreeRowRefused &&
      !CorrectionMovesARow(values.data(), nU, nV)) {
    for (int i = 1; i <= nU; ++i) {
      for (int j = 1; j <= nV; ++j) surface.SetOneControlPoint(i, j, (*start)(i - 1, j - 1));
    }
    RefuseCorrectionWithoutFreeRow(imp, nU, nV);
  }
  QelMathGridOfVectors grid(nU, nV);
  for (int i = 1; i <= nU; ++i) {
    for (int j = 1; j <= nV; ++j) {
      const QelMathPoint solved = surface.GetOneControlPoint(i, j);
      const QelMathPoint& before = (*start)(i - 1, j - 1);
      grid.SetVector(solved - before, i - 1, j - 1);
      const bool freeBorder = (j == 1 && imp[0] == 0) || (i == 1 && imp[1] == 0) ||
                              (j == nV && imp[2] == 0) || (i == nU && imp[3] == 0);
      if (!freeBorder) surface.SetOneControlPoint(i, j, before);
    }
  }
  const std::unique_ptr<QelSurVertexG2Modification> correction(QelCreateSurVertexG2Modification(
      _Factory, configuration, &surface, values[0], values[2], values[1], values[3], &grid));
  correction->Run();
}

void QelInterproxSurCx2::WriteInput(QelVyrStream& stream) {
  const QelStreamHeader header = stream.OpenWriteStreamHeader(1);
  if (_Clones.IsEmpty()) {
    QelCloneManager clone(_Factory, 1, GetSoftwareConfiguration());
    for (QelSurface* surface : _Surfaces) clone.Add(surface);
    clone.Run();
    for (QelSurface* surface : _Surfaces) {
      _Clones.Append(clone.ReadImage(static_cast<const QelSurface*>(surface)));
    }
  }
  std::vector<const QelGeometry*> clones;
  for (QelSurface* clone : _Clones) clones.push_back(clone);
  WriteSurfaceRecordHead(stream, GetSoftwareConfiguration(), clones);
  stream.WriteLong(_SurfaceCount, "");
  stream.WriteDouble(_Tension, "");
  stream.WriteDouble(_Smoothness, "");
  stream.WriteDouble(_Tolerance, "");
  WriteInterproxDirection(stream, _Direction);
  WriteInterproxPoints(stream, _Points, _Vectors);
  for (int value : _Impositions) stream.WriteLong(value, "");
  stream.CloseWriteStreamHeader(header);
}

void QelInterproxSurCx2::WriteOutput(QelVyrStream& stream) const {
  QelGeometryPack pack(GetSoftwareConfiguration());
  for (QelSurface* surface : _Surfaces) pack.AddSurface(surface);
  stream.WriteLong(pack.GetSize(), "");
  pack.Stream(stream);
}

bool QelInterproxSurCx2::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output) const {
  stream.ReadLong("");
  QelGeometryPack recorded(GetSoftwareConfiguration()), current(GetSoftwareConfiguration());
  recorded.UnStream(stream, _LoadedFromReplay && _LoadScalingFactor != 1.0);
  for (QelSurface* surface : _Surfaces) current.AddSurface(surface);
  output << " QelInterproxSur::ValidateOutput NbGeometries to compare :" << _SurfaceCount << "\n";
  const double length = ToleranceOf(_Factory).GetResolution();
  const auto diagnostic = recorded.Compare(current, output, length, length);
  return diagnostic != QelVyrOperator::QelCheckWarning && diagnostic != QelVyrOperator::QelCheckKO;
}

void QelInterproxSurCx2::Dump(QelVyrOutput& output) const {
  DumpSurfaceReplayScales(output, GetSoftwareConfiguration(), _RecordedScale, _LoadedFromReplay,
                          _LoadScalingFactor, ToleranceOf(_Factory).GetScale());
  for (QelSurface* surface : _Surfaces) {
    output << "NurbsSurface #" << (surface ? surface->GetPersistentTag() : 0u) << "\n";
  }
  DumpInterproxValues(output, _Tension, _Smoothness, _Tolerance, _Direction);
  for (int i = 0; i < _SurfaceCount; ++i) {
    output << "Impositions   " << _Impositions[4 * i] << ", " << _Impositions[4 * i + 1] << ", "
           << _Impositions[4 * i + 2] << ", " << _Impositions[4 * i + 3] << "\n";
  }
  DumpInterproxPoints(output, _Points, _Vectors);
}

void QelInterproxSurCx2::DumpOutput(QelVyrOutput& output) const {
  output << " Output surfaces (modified)";
  for (QelSurface* surface : _Surfaces) {
    output << " #" << (surface ? surface->GetPersistentTag() : 0u);
  }
  output << "\n";
}

void QelInterproxSurCx2::DumpOutput(QelVyrStream& stream, QelVyrOutput& output) const {
  stream.ReadLong("");
  QelGeometryPack recorded(GetSoftwareConfiguration());
  recorded.UnStream(stream, _LoadedFromReplay && _LoadScalingFactor != 1.0);
  output << " Output surfaces";
  for (int k = 1; k <= recorded.GetSize(); ++k) {
    output << " #" << recorded.GetGeometry(k)->GetPersistentTag();
  }
  output << "\n";
}

void WriteInterproxDirection(QelVyrStream& stream, const QelMathDirection* direction) {
  stream.WriteLong(direction ? 1 : 0, "");
  if (!direction) return;
  for (int c = 0; c < 3; ++c) stream.WriteDouble((*direction)[c], "");
}

void WriteInterproxPoints(QelVyrStream& stream, const QelMathSetOfPointsND* points,
                          const QelMathSetOfVectors* vectors) {
  const QelFrFStreamUtil util;
  stream.WriteLong(kInterproxRecordMarker, "");
  util.WriteSetOfPointsND(stream, stream.GetVersion(), points);
  stream.WriteLong(kInterproxRecordMarker, "");
  util.WriteSetOfVectors(stream, stream.GetVersion(), vectors);
}

InterproxRecordValues ReadInterproxValues(QelVyrStream& stream, double ratio,
                                          QelGeoFactory* factory) {
  InterproxRecordValues values;
  values.tension = stream.ReadDouble("");
  values.smoothness = stream.ReadDouble("");
  values.tolerance = stream.ReadDouble("") * ratio;
  if (stream.ReadLong("") == 1) {
    QelMathVector raw;
    for (int c = 0; c < 3; ++c) raw[c] = stream.ReadDouble("");
    values.direction = std::make_unique<QelMathDirection>(
        raw.SquareNorm() > 0 ? QelMathDirection(raw) : QelMathDirection());
  }
  QelFrFStreamUtil util;
  util.ForceScaleRatio(ratio);
  stream.ReadLong("");
  QelMathSetOfPointsND* points = nullptr;
  util.ReadSetOfPointsND(stream, points);
  values.points.reset(points);
  stream.ReadLong("");
  QelMathSetOfVectors* vectors = nullptr;
  util.ReadSetOfVectors(stream, vectors);
  values.vectors.reset(vectors);
  if (values.points && values.points->GetDimension() != 2 && values.points->GetDimension() != 3) {
    values.points.reset();
  }
  if (values.points && factory && !QelVyrIsUnderZmt::IsUnderZmt()) {
    QelCldScan* shown = factory->CreateCldScan();
    for (int i = 0; i < values.points->GetNumberOfPoints(); ++i) {
      const double* p = values.points->GetPoint(i);
      shown->AddPoint(QelMathPoint(p[0], p[1], values.points->GetDimension() == 3 ? p[2] : 0.0));
    }
  }
  return values;
}

void DumpInterproxValues(QelVyrOutput& output, double tension, double smoothness, double tolerance,
                         const QelMathDirection* direction) {
  output << "Tension       " << tension << "\n"
         << "Smoothness    " << smoothness << "\n"
         << "TolApprox     " << tolerance << "\n";
  if (direction) {
    output << "Dir           " << (*direction)[0] << ", " << (*direction)[1] << ", "
           << (*direction)[2] << "\n";
  }
}

void DumpInterproxPoints(QelVyrOutput& output, const QelMathSetOfPointsND* points,
                         const QelMathSetOfVectors* vectors) {
  if (points) {
    output << "Points (Dim, Nb) : " << points->GetDimension() << " ," << points->GetNumberOfPoints()
           << "\n";
  }
  if (vectors) {
    output << "Vectors(Dim, Nb) : " << 3 << " ," << vectors->GetNumberOfElements() << "\n";
  }
}

void Remove(QelInterproxSur*& interprox) {
  delete interprox;
  interprox = nullptr;
}

namespace {

/// The numbers a caller hands over: every coordinate of the points and the direction finite, the
/// weights finite and 0 or more, the tolerance finite (below the comparison tolerance it is raised
/// to it) and the impositions 0 or more.
void RequireSoundInputs(const QelMathSetOfPointsND& points, const QelMathDirection* direction,
                        double tension, double smoothness, double tolerance, const int* impositions,
                        int surfaceCount) {
  const int count = points.GetNumberOfPoints() * points.GetDimension();
  for (int k = 0; k < count; ++k) {
    QelRequireFinite(points.GetCoords()[k], "QelPoints", QelInputErrorClass::kOperator);
  }
  if (direction != nullptr)
    QelRequireFinite(*direction, "direction", QelInputErrorClass::kOperator);
  RequireWeight(tension, "tension");
  RequireWeight(smoothness, "smoothness");
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
  RequireImpositions(impositions, surfaceCount);
}

}  // namespace

QelInterproxSur* QelCreateInterproxSur(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelListPtrQelSurface& surfaces,
    const QelMathSetOfPointsND* points, const QelMathSetOfVectors* vectors, const double& tension,
    const double& smoothness, const double& tolerance, const int* impositions,
    const QelMathDirection* direction, QelSkillValue skill) {
  if (!points) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelInterproxSur", "QelPoints");
  }
  if (surfaces.IsEmpty()) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelInterproxSur", "NbSurface");
  }
  if (!factory) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelInterproxSur", "iFactory");
  }
  if (!impositions) QelVyrRaiseNull();
  RequireSoundInputs(*points, direction, tension, smoothness, tolerance, impositions,
                     surfaces.Size());
  std::unique_ptr<QelError> error;
  auto op = std::make_unique<QelInterproxSurCx2>(factory, configuration, surfaces, points, vectors,
                                                 tension, smoothness, tolerance, impositions,
                                                 direction, error);
  if (error) error->Throw();
  // Before it a surface that no point reached was taken, and its pull failed at the run with no
  // energy asked, or was answered with the energy's surface.
  if (GetVyrLevel(configuration) >= QelVyrVersionLevel_Interprox_TooFewPointsRefusedAtCreation) {
    op->RequireAPointOnEverySurface();
  }
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

QelInterproxSur* CreateInterproxSur(QelGeoFactory* factory, QelListPtrQelSurface& surfaces,
                                    const QelMathSetOfPointsND* points,
                                    const QelMathSetOfVectors* vectors, const double& tension,
                                    const double& smoothness, const double& tolerance,
                                    const int* impositions, const QelMathDirection* direction,
                                    QelSkillValue skill) {
  return QelCreateInterproxSur(factory, nullptr, surfaces, points, vectors, tension, smoothness,
                               tolerance, impositions, direction, skill);
}

extern "C" QelVyrOperator* QelLoadQelInterproxSur(QelVyrStream& stream, short levelOfRuntime,
                                                  short versionOfStream) {
  const QelStreamHeader header = stream.OpenReadStreamHeader(1);
  const SurfaceRecordHead head =
      ReadSurfaceRecordHead(stream, "QelLoadQelInterproxSur", versionOfStream);
  if (head.geometries.empty()) return nullptr;
  const int count = stream.ReadCount("");
  InterproxRecordValues values = ReadInterproxValues(stream, head.ratio, head.factory);
  // Four impositions per surface must be there before they are read.
  if (double(count) * 4 * sizeof(int) > double(stream.GetBytesLeft())) return nullptr;
  std::vector<int> impositions(4 * std::size_t(count));
  for (int& value : impositions) value = stream.ReadLong("");
  stream.CloseReadStreamHeader(header);
  if (!values.points) return nullptr;
  for (int value : impositions) {
    if (value < 0) return nullptr;
  }
  QelListPtrQelSurface surfaces;
  if (count == int(head.geometries.size())) {
    for (QelGeometry* geometry : head.geometries) {
      auto* nurbs = QelCast<QelNurbsSurface>(geometry);
      if (!nurbs) return nullptr;
      surfaces.Append(nurbs);
    }
  }
  QelSoftwareConfiguration* configuration = head.configuration.GetSoftwareConfiguration();
  std::unique_ptr<QelError> error;
  auto op = std::make_unique<QelInterproxSurCx2>(
      head.factory, configuration, surfaces, values.points.get(), values.vectors.get(),
      values.tension, values.smoothness, values.tolerance, impositions.data(),
      values.direction.get(), error);
  op->MarkLoaded(std::move(values.points), std::move(values.vectors), std::move(values.direction),
                 head.ratio, head.recordedScale);
  op->SetRecordedLevel(levelOfRuntime);
  TraceSurfaceReplayScale(head.recordedScale, head.factory->GetTolerance()->GetScale());
  if (error) op.reset();
  return new QelInterproxSurRecordOperator(head.factory, op.release(), 1, configuration);
}
QEL_EXPORT_FUNCTION(QelLoadQelInterproxSur);

}  // namespace galvorn
