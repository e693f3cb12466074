#pragma once

#include <memory>

#include "galvorn/core/object.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/topology/top_operator.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelMathSetOfPointsND;
class QelSurface;
class QelSurfaceToCanonic;

/// Tells whether a marched sweep is planar from its poles: they span a plane, a direction of the
/// plane crosses the sections, and the section tangents stay in the plane within the deviations.
///
/// `points` holds one point a section, the derivatives of its poles end to end. Mode 1 is the
/// oldest test, which only asks that the poles lie within the G0 deviation of the plane and that
/// no section tangent leaves it; 3 first searches the crossing direction within the G0 deviation.
/// The plane it makes stays in the factory; nothing is owned.
class QelMultiFormCanonicity : public QelFrFObject {
 public:
  /// A null factory is reported.
  QelMultiFormCanonicity(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                         QelFrFNurbsMultiForm* multiForm, QelMathSetOfPointsND* points, int mode);
  QelMultiFormCanonicity(const QelMultiFormCanonicity&) = default;
  ~QelMultiFormCanonicity() override = default;

  /// By default the resolution and the angular resolution.
  void SetG0MaxDeviation(double deviation) {
    QelRequireFinite(deviation, "G0MaxDeviation", QelInputErrorClass::kOperator);
    _G0MaxDeviation = deviation;
  }
  void SetG1MaxDeviation(double deviation) {
    QelRequireFinite(deviation, "G1MaxDeviation", QelInputErrorClass::kOperator);
    _G1MaxDeviation = deviation;
  }
  /// The largest distance of a pole to the plane found; the G1 deviation is not measured.
  double GetG0MaxDeviation() const { return _LargestDistance; }
  double GetG1MaxDeviation() const { return _G1Found; }

  void Run();
  bool IsCanonic() const { return _Canonic; }
  /// The plane surface made by a canonical run, or null.
  QelSurface* GetCanonicSurface() const { return _Plane; }

 private:
  bool FindCrossingDirection(double tolerance, QelMathVector& chord, QelMathVector& direction);
  bool SectionsStayInPlane(const QelMathVector& normal, double t2, bool& leftPlane);
  QelMathVector Tangent(int section, int row) const;

  int _SectionCount = 0;
  int _Mode;
  double _G0MaxDeviation;
  double _G1MaxDeviation;
  double _LargestDistance = 0.0;
  double _G1Found = 0.0;
  QelFrFNurbsMultiForm* _MultiForm;
  QelMathSetOfPointsND* _Points;
  bool _Canonic = false;
  QelSurface* _Plane = nullptr;
};

/// The recordable search of a cylinder, cone or torus that carries a sweep surface.
///
/// The mode's units digit, when not 0, asks iso-cones and iso-cylinders, its tens digit also
/// general cylinders; tori are asked from the torus level. The canonical surface that its own
/// run made leaves the factory with it.
class QelSweepCanonicSurfaceDetector : public QelTopOperator {
 public:
  QelSweepCanonicSurfaceDetector(QelGeoFactory* factory, const QelTopData* data);
  ~QelSweepCanonicSurfaceDetector() override;
  QelSweepCanonicSurfaceDetector(const QelSweepCanonicSurfaceDetector&) = delete;
  QelSweepCanonicSurfaceDetector& operator=(const QelSweepCanonicSurfaceDetector&) = delete;

  void Setup(QelSurface* sweepSurface, int mode);
  /// Runs the analyser and keeps its surface over the full limits.
  int RunOperator() override;

  /// A new surface of the analyser at each call, the caller's; null when none was found.
  QelSurface* GetCandidate() const;
  /// The map from the sweep surface's (u, v) to the canonical surface's, when one was found.
  bool GetBilinearMapping(QelMathTransformation2D& map) const;
  /// How the canonical surface's parameters follow the sweep surface's: swapped, and the signs
  /// along u and v. False when no orientation fits.
  bool GetCanonicOrientation(bool& swap, int& orientU, int& orientV);
  QelSurface* GetCanonicalSurface() const { return _Canonical; }
  QelSurface* GetSweepSurface() const { return _SweepSurface; }
  int GetMode() const { return _Mode; }

  const QelString* GetOperatorId() const override;
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override;
  void RequireDefinitionOfInputAndOutputObjects() override;
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& /*stream*/) override {}
  void Dump(QelVyrOutput& output) override;
  void DumpOutput(QelVyrOutput& output) override;
  QelCheckDiagnostic CheckOutput(QelVyrOutput& /*output*/) override { return QelCheckOK; }
  bool ValidateOutput(QelVyrStream&, QelVyrOutput&, int) override { return true; }
  QelBody* GetResult() override;
  void SetRecorded() { _Recorded = 1; }

 private:
  bool MatchCorners(bool& swap, int& orientU, int& orientV);

  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration = nullptr;
  int _Level = 0;
  QelSurface* _SweepSurface = nullptr;
  int _Mode = 0;
  int _TryTorus = 0;
  double _Tolerance = 0.0;
  std::unique_ptr<QelSurfaceToCanonic> _Analyser;
  int _MappingFound = 0;
  QelMathTransformation2D _Mapping;
  int _Recorded = 0;
  int _OutputOwned = 0;
  QelSurface* _Canonical = nullptr;
  QelBody* _ResultBody = nullptr;
};

/// The identifier "QelSweepCanonicSurfaceDetector", made on first use.
const QelString* GetQelSweepCanonicSurfaceDetectorDefaultOperatorId();

/// Rebuilds a recorded detector; null, after a null report, for a record without factory.
extern "C" QelVyrOperator* QelLoadQelSweepCanonicSurfaceDetector(QelVyrStream& stream,
                                                                 short levelOfRuntime,
                                                                 short versionOfStream);

}  // namespace galvorn
