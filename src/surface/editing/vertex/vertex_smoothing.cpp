#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/numerics/vertex_smoothing.h"
#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pole_extent.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/editing/vertex_operators.h"
#include "galvorn/sweep/check/maximum_distances.h"
#include "surface/editing/vertex/surface_record.h"

namespace galvorn {

namespace {

/// The levels of runtime of a record, which say how its deviation was measured: from the initial
/// shape to the result at the grid samples only, or both ways and searched between the samples.
/// A replay checks the recorded figure against the measure it was made with.
/// Every level below the second reads as the first: records of level 1 are read, none is written.
[[maybe_unused]] constexpr short kLevelOneWayAtSamples = 1;
constexpr short kLevelBothWaysSearched = 2;
// From this record level on, the search of the largest distance starts from a grid of eight
// samples per pole interval (forty at least): from the searcher's own grid, a few samples per
// arc, its climb missed the peak of a rational quintic by 2 %.
constexpr short kLevelDenseSearch = 3;
constexpr int kLeastDenseCount = 40;

/// Smooths the rows along U and the columns along V of the net as chains, and averages the two.
/// The copy made at creation keeps the initial shape in the factory, for the deviation.
class QelSurVertexSmoothingCx2 : public QelSurVertexSmoothing {
 public:
  QelSurVertexSmoothingCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           QelNurbsSurface* surface, double factor, int borderU1, int borderU2,
                           int borderV1, int borderV2, const QelMathMxNFullMatrix* mask);
  ~QelSurVertexSmoothingCx2() override {
    if (_Reference && IsValidGeometricObject(_Reference)) QelRemoveGeometry(_Reference);
  }

  /// A negative factor is ignored; a NaN or an infinity is refused.
  void SetSmoothingFactor(double factor) override {
    QelRequireFinite(factor, "factor", QelInputErrorClass::kOperator);
    if (factor >= 0) _Factor = factor;
  }
  void SetBorders(int borderU1, int borderU2, int borderV1, int borderV2) override {
    const int given[4] = {borderU1, borderU2, borderV1, borderV2};
    for (int k = 0; k < 4; ++k) {
      if (unsigned(given[k]) <= 1u) _Borders[k] = given[k];
    }
  }
  double GetMaxDeviation() override;
  int RunOperator() override;

  const QelString* GetOperatorId() const override {
    static const QelString identifier("QelSurVertexSmoothing");
    return &identifier;
  }
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override {
    return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, kLevelDenseSearch,
                                               1);
  }
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& stream) override {
    stream.WriteDouble(GetMaxDeviation(), "");
    WriteSurfacePack(stream, _Surface, GetSoftwareConfiguration());
  }
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  QelCheckDiagnostic CheckOutput(QelVyrOutput& output) override {
    output << " QelSurVertexSmoothingCx2::CheckOutput forced OK. No check"
           << "\n";
    return QelCheckOK;
  }
  void Dump(QelVyrOutput& output) override;
  void DumpOutput(QelVyrOutput& output) override {
    output << " Max deviation " << GetMaxDeviation() / Tolerance().GetScale() << "\n";
  }

  /// Set by the loader, which hands the mask over.
  void MarkLoaded(std::unique_ptr<QelMathMxNFullMatrix> mask, double ratio, double recordedScale,
                  short levelOfRuntime) {
    _RecordedLevel = levelOfRuntime;
    _OwnedMask = std::move(mask);
    _Mask = _OwnedMask.get();
    _LoadScalingFactor = ratio;
    _RecordedScale = recordedScale;
    _LoadedFromReplay = 1;
  }
  const QelTolerance& Tolerance() const {
    return GetFactory() && GetFactory()->GetTolerance() ? *GetFactory()->GetTolerance()
                                                        : QelGetDefaultTolerance();
  }

 private:
  /// The flags of one chain: its ends stay, and an interior pole moves where the mask says 1.
  void ChainFlags(int count, bool alongU, int fixedIndex, std::vector<int>& flags) const;
  /// The deviation as records of the oldest level hold it: from the initial shape to the result,
  /// at the grid samples only. It can lie below the truth, so it is never reported.
  double OneWayDeviationAtSamples();

  QelFrFConfiguration _Configuration;
  QelNurbsSurface* _Surface;
  QelNurbsSurface* _Reference = nullptr;
  QelMathGridOfPoints _Initial;
  double _Factor;
  int _Borders[4];
  const QelMathMxNFullMatrix* _Mask;
  std::unique_ptr<QelMathMxNFullMatrix> _OwnedMask;
  std::unique_ptr<FrFUtiVertexSmoothing> _SmootherU, _SmootherV;
  double _LoadScalingFactor = 1.0;
  double _RecordedScale = 1.0;
  int _LoadedFromReplay = 0;
  short _RecordedLevel = kLevelDenseSearch;
};

QelSurVertexSmoothingCx2::QelSurVertexSmoothingCx2(QelGeoFactory* factory,
                                                   QelSoftwareConfiguration* configuration,
                                                   QelNurbsSurface* surface, double factor,
                                                   int borderU1, int borderU2, int borderV1,
                                                   int borderV2, const QelMathMxNFullMatrix* mask)
    : QelSurVertexSmoothing(factory),
      _Configuration(configuration),
      _Surface(surface),
      _Factor(factor),
      _Borders{borderU1, borderU2, borderV1, borderV2},
      _Mask(mask) {
  if (!surface || !surface->GetKnotVectorU() || !surface->GetKnotVectorV()) QelVyrRaiseNull();
  QelCloneManager clone(factory, 1, configuration);
  clone.Add(surface);
  clone.Run();
  _Reference = clone.ReadImage(static_cast<const QelNurbsSurface*>(surface));
  // A constructor that raises runs no destructor: until it returns, this removes the clone.
  QelScopeExit release([this] {
    if (_Reference && IsValidGeometricObject(_Reference)) QelRemoveGeometry(_Reference);
  });
  _Initial = surface->GetControlPoints();
  _SmootherU =
      std::make_unique<FrFUtiVertexSmoothing>(Tolerance(), configuration, surface->GetKnotVectorU(),
                                              3, FrFUtiVertexSmoothing::kFiniteDifferences, 4);
  _SmootherV =
      std::make_unique<FrFUtiVertexSmoothing>(Tolerance(), configuration, surface->GetKnotVectorV(),
                                              3, FrFUtiVertexSmoothing::kFiniteDifferences, 4);
  _RecordedScale = Tolerance().GetScale();
  release.Dismiss();
}

void QelSurVertexSmoothingCx2::ChainFlags(int count, bool alongU, int fixedIndex,
                                          std::vector<int>& flags) const {
  const double tol = Tolerance().GetNoiseRatio();
  flags.assign(count, 0);
  // From its level the rows that a flag above 1 keeps across the chain stay in it too: the pass
  // along them leaves them out, and so the averaging kept only the first of them.
  const bool keepRows = GetVyrLevel(GetSoftwareConfiguration(), "") >=
                        QelVyrVersionLevel_SurfaceVertexSmoothing_EveryFlaggedRowKept;
  const int keptLow = alongU ? _Borders[2] : _Borders[0];
  const int keptHigh = alongU ? _Borders[3] : _Borders[1];
  for (int k = 1; k < count - 1; ++k) {
    if (keepRows && (k < keptLow || k >= count - keptHigh)) continue;
    const int i = alongU ? k : fixedIndex, j = alongU ? fixedIndex : k;
    flags[k] = !_Mask || std::abs(_Mask->GetCoef(i, j) - 1.0) < tol ? 1 : 0;
  }
}

int QelSurVertexSmoothingCx2::RunOperator() {
  if (!_Surface || !_Surface->GetKnotVectorU() || !_Surface->GetKnotVectorV() || !_SmootherU ||
      !_SmootherV) {
    QelVyrnull();
    return 0;
  }
  const int nU = _Initial.GetNumberOfRows(), nV = _Initial.GetNumberOfColumns();
  if (nU == 2 && nV == 2) return 0;
  // Rows and columns that a pass leaves out keep their initial poles.
  QelMathGridOfPoints result = _Initial;
  std::vector<int> flags;
  if (nU > 2) {
    QelMathSetOfPoints chain(nU);
    for (int j = _Borders[0]; j <= nV - _Borders[1] - 1; ++j) {
      for (int i = 0; i < nU; ++i) chain[i] = _Initial(i, j);
      ChainFlags(nU, true, j, flags);
      _SmootherU->Smooth(_Factor, chain, flags.data(), 0);
      for (int i = 0; i < nU; ++i) result(i, j) = chain[i];
    }
  }
  if (nV > 2) {
    QelMathSetOfPoints chain(nV);
    for (int i = _Borders[2]; i <= nU - _Borders[3] - 1; ++i) {
      for (int j = 0; j < nV; ++j) chain[j] = _Initial(i, j);
      ChainFlags(nV, false, i, flags);
      _SmootherV->Smooth(_Factor, chain, flags.data(), 0);
      for (int j = 0; j < nV; ++j) {
        result(i, j) = nU < 3 ? chain[j]
                              : QelMathPoint((result(i, j)[0] + chain[j][0]) / 2,
                                             (result(i, j)[1] + chain[j][1]) / 2,
                                             (result(i, j)[2] + chain[j][2]) / 2);
      }
    }
  }
  std::vector<double> weights;
  if (_Surface->IsRational()) {
    weights.assign(_Surface->GetWeights(), _Surface->GetWeights() + std::size_t(nU) * nV);
  }
  const QelKnotVector knotsU = *_Surface->GetKnotVectorU();
  const QelKnotVector knotsV = *_Surface->GetKnotVectorV();
  _Surface->Set(knotsU, knotsV, _Surface->IsRational(), result,
                weights.empty() ? nullptr : weights.data());
  return 0;
}

double QelSurVertexSmoothingCx2::GetMaxDeviation() {
  if (!GetFactory() || !_Reference) return 0.0;
  if (!_Surface) {
    QelVyrnull();
    return 0.0;
  }
  const QelSurLimits limits = _Surface->GetLimits();
  double largest = 0.0;
  for (const bool back : {false, true}) {
    const QelSurface* from = back ? static_cast<const QelSurface*>(_Surface) : _Reference;
    const QelSurface* to = back ? _Reference : static_cast<const QelSurface*>(_Surface);
    const bool dense = _RecordedLevel >= kLevelDenseSearch;
    QelFrFDistanceMaxSurSur distance(GetFactory(), from, to, limits, limits,
                                     dense ? QelSkillAdvanced : QelSkillBasic,
                                     GetSoftwareConfiguration());
    if (dense) {
      distance.SetNbOfDiscretizedPoints(
          std::max(kLeastDenseCount, 8 * (_Surface->GetNumberOfControlPointsU() - 1)),
          std::max(kLeastDenseCount, 8 * (_Surface->GetNumberOfControlPointsV() - 1)));
      distance.Run();
    }
    largest = std::max(largest, distance.SearchMaxDistance());
  }
  return largest;
}

double QelSurVertexSmoothingCx2::OneWayDeviationAtSamples() {
  if (!GetFactory() || !_Reference || !_Surface) return 0.0;
  const QelSurLimits limits = _Surface->GetLimits();
  QelFrFDistanceMaxSurSur distance(GetFactory(), _Reference, _Surface, limits, limits,
                                   QelSkillBasic, GetSoftwareConfiguration());
  return distance.GetMaxDistance();
}

void QelSurVertexSmoothingCx2::WriteInput(QelVyrStream& stream) {
  WriteSurfaceRecordHead(stream, GetSoftwareConfiguration(), {_Reference});
  stream.WriteDouble(_Factor, "");
  for (int value : _Borders) stream.WriteLong(value, "");
  const int nU = _Initial.GetNumberOfRows(), nV = _Initial.GetNumberOfColumns();
  stream.WriteLong(_Mask ? nU : 0, "");
  stream.WriteLong(_Mask ? nV : 0, "");
  if (!_Mask) return;
  for (int j = 0; j < nV; ++j) {
    for (int i = 0; i < nU; ++i) stream.WriteDouble(_Mask->GetCoef(i, j), "");
  }
}

bool QelSurVertexSmoothingCx2::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output,
                                              int /*version*/) {
  const double recorded = stream.ReadDouble("") * _LoadScalingFactor;
  const double current =
      _RecordedLevel >= kLevelBothWaysSearched ? GetMaxDeviation() : OneWayDeviationAtSamples();
  const double s = Tolerance().GetScale();
  output << " MaxDeviation Ref " << recorded / s << "\n"
         << " MaxDeviation     " << current / s << "\n";
  if (std::abs(recorded - current) > 0.001 * s) {
    output << " *** Too large delta on deviation *** " << (current - recorded) / s << "\n";
    return false;
  }
  return ValidateSurfacePack(stream, output, _Surface, GetSoftwareConfiguration(),
                             _LoadedFromReplay && _LoadScalingFactor != 1.0, false);
}

void QelSurVertexSmoothingCx2::Dump(QelVyrOutput& output) {
  DumpSurfaceReplayScales(output, GetSoftwareConfiguration(), _RecordedScale, _LoadedFromReplay,
                          _LoadScalingFactor, Tolerance().GetScale());
  output << "NurbsSurface #" << (_Surface ? _Surface->GetPersistentTag() : 0u) << "\n"
         << "Smoothing   " << _Factor << "\n"
         << "Border U1   " << _Borders[0] << "\n"
         << "Border U2   " << _Borders[1] << "\n"
         << "Border V1   " << _Borders[2] << "\n"
         << "Border V2   " << _Borders[3] << "\n";
}

/// A flag counts the rows it keeps, from 0 to the poles across it; a mask has one entry per pole;
/// no pole may lie past the infinite length of the model.
void RefuseSmoothingInput(const QelNurbsSurface& surface, const int borders[4],
                          const QelMathMxNFullMatrix* mask) {
  const int nU = surface.GetNumberOfControlPointsU(), nV = surface.GetNumberOfControlPointsV();
  const int across[4] = {nV, nV, nU, nU};
  for (int k = 0; k < 4; ++k)
    QelRequireBetween(borders[k], 0, across[k], "Border", QelInputErrorClass::kOperator);
  if (mask && (mask->GetNumberOfRows() != nU || mask->GetNumberOfColumns() != nV)) {
    QelRaiseInvalidValue(
        QelInputErrorClass::kOperator, "Mask",
        QelDescribeValue("%d by %d, where the surface has %d by %d poles", mask->GetNumberOfRows(),
                         mask->GetNumberOfColumns(), nU, nV));
  }
  // Past the infinite length of the model the rounding of a pole outgrows any tolerance, and the
  // deviation's nearest points would halve their cells to the bound; the surface fits refuse
  // such poles too.
  const QelTolerance& tolerance = surface.GetFactory() && surface.GetFactory()->GetTolerance()
                                      ? *surface.GetFactory()->GetTolerance()
                                      : QelGetDefaultTolerance();
  QelRequirePolesWithin(surface, tolerance.GetInfiniteLength(), "QelNurbsSurface",
                        QelInputErrorClass::kOperator);
}

}  // namespace

QelSurVertexSmoothing* QelCreateSurVertexSmoothing(QelSoftwareConfiguration* configuration,
                                                   QelNurbsSurface* surface, double factor,
                                                   int borderU1, int borderU2, int borderV1,
                                                   int borderV2, const QelMathMxNFullMatrix* mask,
                                                   QelSkillValue skill) {
  if (!surface) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelVertexSmoothing",
                              "QelNurbsSurface");
  }
  const int borders[4] = {borderU1, borderU2, borderV1, borderV2};
  RefuseSmoothingInput(*surface, borders, mask);
  QelRequireFinite(factor, "factor", QelInputErrorClass::kOperator);
  auto op = std::make_unique<QelSurVertexSmoothingCx2>(surface->GetFactory(), configuration,
                                                       surface, factor, borderU1, borderU2,
                                                       borderV1, borderV2, mask);
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

extern "C" QelVyrOperator* QelLoadQelSurVertexSmoothing(QelVyrStream& stream, short levelOfRuntime,
                                                        short versionOfStream) {
  const SurfaceRecordHead head =
      ReadSurfaceRecordHead(stream, "QelLoadQelSurVertexSmoothing", versionOfStream);
  QelNurbsSurface* surface = head.FirstNurbsSurface();
  if (!surface) return nullptr;
  const double factor = stream.ReadDouble("");
  int borders[4];
  for (int& value : borders) value = stream.ReadLong("");
  const int rows = stream.ReadCount("");
  const int columns = stream.ReadCount("");
  std::unique_ptr<QelMathMxNFullMatrix> mask;
  if (rows > 0 && columns > 0) {
    if (double(rows) * columns * sizeof(double) > double(stream.GetBytesLeft())) return nullptr;
    mask = std::make_unique<QelMathMxNFullMatrix>(rows, columns);
    // Column after column, as written.
    for (int j = 0; j < columns; ++j) {
      for (int i = 0; i < rows; ++i) mask->SetCoef(i, j, stream.ReadDouble(""));
    }
  }
  try {
    RefuseSmoothingInput(*surface, borders, mask.get());
  } catch (const QelFrFOpeInputError&) {
    return nullptr;  // a record the operator would refuse replays as no operator
  }
  std::unique_ptr<QelSurVertexSmoothing> made(QelCreateSurVertexSmoothing(
      head.configuration.GetSoftwareConfiguration(), surface, factor, borders[0], borders[1],
      borders[2], borders[3], mask.get(), QelSkillAdvanced));
  auto* op = static_cast<QelSurVertexSmoothingCx2*>(made.get());
  op->MarkLoaded(std::move(mask), head.ratio, head.recordedScale, levelOfRuntime);
  TraceSurfaceReplayScale(head.recordedScale, op->Tolerance().GetScale());
  return made.release();
}
QEL_EXPORT_FUNCTION(QelLoadQelSurVertexSmoothing);

}  // namespace galvorn
