#pragma once

#include <array>
#include <memory>
#include <vector>

#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/editing/vertex_operators.h"

namespace galvorn {

class QelKnotVector;
class QelTolerance;

/// The four borders in the order of the operator: v min, v max, u min, u max.
enum VertexBorder : int { kBorderU1 = 0, kBorderU2 = 1, kBorderV1 = 2, kBorderV2 = 3 };

/// What the third row keeps at one border: per cross row, the curvature, its arc-length
/// derivative and the torsion read when the borders were set.
struct CrossRowRecords {
  std::vector<double> curvature, curvatureDerivative, torsion;
};

/// The derivatives at the border of one cross row of poles (P0 to P3), from the border inwards.
struct CrossRowDerivatives {
  bool valid = false;
  bool straight = false;
  QelMathVector d1, d2, d3, n2;
};

/// The G2 modification of the poles of a NURBS surface at its borders and corners.
class QelSurVertexG2ModificationCx2 : public QelSurVertexG2Modification {
 public:
  QelSurVertexG2ModificationCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                QelNurbsSurface* surface, int first, int second, int third,
                                int fourth, const QelMathGridOfVectors* grid);
  ~QelSurVertexG2ModificationCx2() override;

  void SetBorders(int first, int second, int third, int fourth) override;
  void SetDisplacementGrid(const QelMathGridOfVectors* grid) override { _Grid = grid; }
  int RunOperator() override;

  const QelString* GetOperatorId() const override;
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& stream) override;
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  QelCheckDiagnostic CheckOutput(QelVyrOutput& output) override;
  void Dump(QelVyrOutput& output) override;

  /// Set by the loader, which hands the grid over.
  void MarkLoaded(std::unique_ptr<QelMathGridOfVectors> grid, double ratio, double recordedScale);
  const QelTolerance& Tolerance() const;
  QelNurbsSurface* GetSurface() const { return _Surface; }
  int GetRecordingStatus() const { return _RecordingStatus; }

 private:
  struct Row;
  struct Geometry;

  Row CrossRow(int border, int rank) const;
  bool Moves(const QelMathVector& v) const { return v.SquareNorm() > _Tol2s; }
  bool IsFixed(int i, int j) const;
  QelMathPoint Pole(int i, int j) const;
  void WritePole(int i, int j, const QelMathPoint& point) const;
  QelMathVector GridEntry(int i, int j) const;

  void ComputeBorderNormals();
  void RecordCurvatures();
  CrossRowDerivatives EndDerivatives(const QelMathPoint p[4], int degree, int sign) const;
  double EndKnotRatio(int border) const;
  bool ThirdRowAllowed() const;

  void MoveInterior();
  /// The rows that a border keeps, for the bounds of the rows that move: a value below -1 frees the
  /// border as -1 does, and one past the poles keeps them all.
  int KeptRows(int border) const;
  void MoveBorder(int border, int rank, bool thirdRowAllowed);
  void TangentAndCurvatureStep(const Row& row, int order, QelMathPoint& p1, QelMathPoint& p2);
  void ThirdRowStep(const Row& row);
  void MoveCorners();
  void MoveCorner(int borderV, int borderU);
  QelMathVector TwoNormalMove(const QelMathVector& g, const QelMathVector& n1,
                              const QelMathVector& n2) const;
  QelMathVector TangentNormalMove(const QelMathVector& g, const QelMathVector& d,
                                  const QelMathVector& n) const;

  QelFrFConfiguration _Configuration;
  QelNurbsSurface* _Surface;
  std::array<int, 4> _Borders{};
  const QelMathGridOfVectors* _Grid;
  std::unique_ptr<QelMathGridOfVectors> _OwnedGrid;
  std::array<std::vector<QelMathVector>, 4> _Normals;  ///< sets 0 to 3: v min, u min, v max, u max
  std::array<CrossRowRecords, 4> _Records;             ///< by border
  double _Resolution = 0.0;
  double _SquaredResolution = 0.0;
  int _RecordingStatus = 1;
  bool _ScaleFlag = false;
  bool _KnotRatioFlag = false;
  double _LoadScalingFactor = 1.0;
  double _RecordedScale = 1.0;
  int _LoadedFromReplay = 0;
  double _Tols = 0.0;   ///< the resolution, times the scale under the scale flag
  double _Tol2s = 0.0;  ///< its square
};

}  // namespace galvorn
