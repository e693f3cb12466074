/*
 * Records the input and output of a ruled surface development, checks both, and rebuilds the
 * operator from a stream so that a recorded run can be repeated and compared. The writers and
 * readers share no description of the layout, so the order of the calls and the version tests in
 * the loader and in the output comparison are the format. The loader may move the geometry to
 * another scale; it then attaches the scale manager to the operator, where the output comparison
 * finds it again. The checks rest on what a run leaves behind: the result, the basic surfaces of
 * input and result, and the transformation.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/platform/analysis/check_surface.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/replay/geometry_pack.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/stream/levels.h"
#include "surface/development/development_tolerances.h"
#include "surface/development/parameter_line_length.h"
#include "surface/development/ruled_development_cx2.h"

namespace galvorn {

namespace {

// The version handed to the stream factory when recording. The loader tests it step by step:
// limits from 2, the cylinder flag from 3, the tabulated flag from 4, the configuration from 5. A
// new input value needs a higher number here and a matching test there, or older streams would be
// read out of step.
constexpr short kInputVersion = 5;

void TraceTested(QelVyrOutput& output, const QelSurface& surface) {
  output << "**Testing validity of " << surface.IsA() << " , " << surface.GetPersistentTag()
         << "\n";
}

/// Runs the surface checker and answers the number of errors it found; they are dropped.
int CountSurfaceErrors(const QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       const QelSurface* surface, const QelSurLimits& limits, QelVyrOutput& output,
                       bool guarded) {
  // Where no checker can be created the count is 0, so the surface passes this part of the check.
  std::unique_ptr<QelCheckSurface> checker(QelCreateCheckSurface(factory, configuration, surface));
  if (!checker) return 0;
  checker->SetLimits(limits);
  checker->SetOutput(&output);
  TraceTested(output, *surface);
  // A guarded run swallows a QelError and still counts the errors gathered so far; an unguarded
  // one lets it reach the caller. The input check is guarded, the output check is not.
  if (guarded) {
    try {
      checker->Run();
    } catch (const QelError&) {
      // a checker that failed counts what it found before
    }
  } else {
    checker->Run();
  }
  return static_cast<int>(checker->GetCheckResult().size());
}

}  // namespace

const QelString* QelDevelopRuledSurfaceCx2::GetOperatorId() const {
  // Static, so the returned pointer stays valid after the call and is the same for each instance.
  static const QelString identifier("QelDevelopRuledSurface");
  return &identifier;
}

QelExtVyrReplay* QelDevelopRuledSurfaceCx2::IsRecordable(short& levelOfRuntime,
                                                         short& versionOfStream) {
  return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, 1, kInputVersion);
}

void QelDevelopRuledSurfaceCx2::Dump(QelVyrOutput& output) {
  QelDevelopRuledSurface::Dump(output);
  if (_Plane) output << " plane   = " << _Plane->IsA() << "_" << _Plane->GetPersistentTag() << "\n";
  if (_Surface) {
    output << " surface = " << _Surface->IsA() << "_" << _Surface->GetPersistentTag() << "\n";
  }
  output << " method = " << _Method << "\n";
  // The parameter matters to method 1 alone, where the differential system blends the two end
  // velocities as (1 - p) a + p b; the default 0.5 gives their mean.
  if (_Method == 1) output << " parameter = " << _Parameter << "\n";
}

void QelDevelopRuledSurfaceCx2::DumpOutput(QelVyrOutput& output) {
  if (!_Result) {
    output << "No Result Surface found"
           << "\n";
    return;
  }
  output << "Result surface = " << _Result->IsA() << "_" << _Result->GetPersistentTag() << "\n";
}

// An absent surface counts as a pass. Otherwise the surface is checked within the work limits, and
// a single error is enough to fail it.
QelVyrOperator::QelCheckDiagnostic QelDevelopRuledSurfaceCx2::CheckInput(QelVyrOutput& output) {
  if (!_Surface) return QelCheckOK;
  const int errors = CountSurfaceErrors(GetFactory(), GetSoftwareConfiguration(), _Surface,
                                        _WorkLimits, output, true);
  return errors == 0 ? QelCheckOK : QelCheckKO;
}

// Needs a finished run: without the result or either basic surface the answer is KO before
// anything is measured. The result must then have no checker errors, be of the expected kind and
// keep its diagonals.
QelVyrOperator::QelCheckDiagnostic QelDevelopRuledSurfaceCx2::CheckOutput(QelVyrOutput& output) {
  if (!_InputBasic || !_ResultBasic || !_Surface || !_Result) return QelCheckKO;
  const short level = Level("QelDevelopRuledSurfaceCx2::CheckOutput");
  const int errors = CountSurfaceErrors(GetFactory(), GetSoftwareConfiguration(), _Result,
                                        _Result->GetLimits(), output, false);
  // Asks the shortcut tests again instead of remembering which path was taken. An input that
  // qualifies for one of them must have given a plane, any other a generic ruled surface, so a
  // change to a shortcut's condition also changes what is accepted here.
  const bool planeExpected = TabulatedShortcutApplies(level) || CylinderShortcutApplies(level) ||
                             PlaneShortcutApplies(level);
  const bool expectedKind = planeExpected ? _ResultBasic->IsATypeOf(QelPlaneType)
                                          : _ResultBasic->IsATypeOf(QelGenericRuledSurfaceType);
  if (!expectedKind) return QelCheckKO;
  QelSurLimits resultLimits;
  GetResultLimits(resultLimits);
  const bool passes = CheckDevelopedDiagonals(_Surface->GetLimits(), resultLimits);
  return passes && _Result && errors == 0 ? QelCheckOK : QelCheckKO;
}

// The two diagonals of the input and of the result, measured along straight parameter lines,
// agree within a threshold that depends on the kinds involved.
bool QelDevelopRuledSurfaceCx2::CheckDevelopedDiagonals(const QelSurLimits& inputLimits,
                                                        const QelSurLimits& resultLimits) {
  if (!_Surface || !_Result || !_InputBasic || !_ResultBasic) return false;
  auto corner = [](const QelSurface* s, const QelSurLimits& l, bool highU, bool highV) {
    return s->CreateParam(highU ? l.GetUHigh() : l.GetULow(), highV ? l.GetVHigh() : l.GetVLow());
  };
  // The first length of each pair runs from (low u, low v) to (high u, high v), the second from
  // (low u, high v) to (high u, low v). Input and result must use the same corners, since d1 is
  // compared with d3 and d2 with d4.
  const double d1 = ComputeParameterLineLength(_Surface, corner(_Surface, inputLimits, 0, 0),
                                               corner(_Surface, inputLimits, 1, 1));
  const double d2 = ComputeParameterLineLength(_Surface, corner(_Surface, inputLimits, 0, 1),
                                               corner(_Surface, inputLimits, 1, 0));
  const double d3 = ComputeParameterLineLength(_Result, corner(_Result, resultLimits, 0, 0),
                                               corner(_Result, resultLimits, 1, 1));
  const double d4 = ComputeParameterLineLength(_Result, corner(_Result, resultLimits, 0, 1),
                                               corner(_Result, resultLimits, 1, 0));
  const DevelopmentTolerances tolerances = DevelopmentTolerances::Of(GetFactory());
  double a = 0, b = 0, base = tolerances.valueC, c = 10;
  // The order of the tests matters: a plane result is judged as a plane even when the input is a
  // cone, and the cone test comes before the one for sweeps and NURBS surfaces. Other kinds keep a
  // = b = 0, which leaves 10 * valueC * scale.
  if (_ResultBasic->IsATypeOf(QelPlaneType)) {
    a = 4, b = 1, base = tolerances.relative;
  } else if (_InputBasic->IsATypeOf(QelConeType)) {
    a = 0.01, b = 2, c = 1000;
  } else if (_Surface->IsATypeOf(QelSweepSurfaceType) || _Surface->IsATypeOf(QelNurbsSurfaceType)) {
    a = 15, b = 1;
  }
  // For a plane this is (4 * 1 + relative) * scale * 10, a little over 40 times the scale; for a
  // cone it is (0.01 * 2 + valueC) * scale * 1000, which is 20 times the scale plus the valueC
  // part.
  const double threshold = (a * b + base) * tolerances.scale * c;
  // A positive scale ratio stretches the expected lengths: with ratio 2, an input diagonal of 5
  // must come out near 10. The default of -1 means no scaling, so k is 1.
  const double k = _ScaleRatio > 0 ? _ScaleRatio : 1.0;
  return std::abs(d3 - k * d1) <= threshold && std::abs(d4 - k * d2) <= threshold;
}

double QelDevelopRuledSurfaceCx2::ComputeParameterLineLength(const QelSurface* surface,
                                                             const QelSurParam& a,
                                                             const QelSurParam& b) const {
  return ParameterLineLength(GetFactory(), GetSoftwareConfiguration(), surface, a, b);
}

// The order of these calls is what the loader relies on, and several values carry an empty label,
// so a swap would not show in the names.
void QelDevelopRuledSurfaceCx2::WriteInput(QelVyrStream& stream) {
  stream.WriteShort(_Method, "_Method");
  stream.WriteDouble(_Parameter, "_Parameter");
  // The surface goes first and the plane second; the loader casts the two entries by position.
  const QelGeometry* input[2] = {_Surface, _Plane};
  stream.WriteGeometryBlock(std::span<const QelGeometry* const>(input, 2), "InputGeometry");
  stream.WriteSurLimits(_WorkLimits, "");
  stream.WriteBoolean(_CylinderIntoPlane, "");
  stream.WriteBoolean(_TabulatedIntoPlane, "");
  QelExtVyrReplay::StreamConfig(GetSoftwareConfiguration(), stream);
}

// Without a transformation the identity is written.
void QelDevelopRuledSurfaceCx2::WriteOutput(QelVyrStream& stream) {
  // The output comparison reads this count only to move past it.
  stream.WriteLong(_DirectrixKnotCount, "");
  if (!_Transformation) QelVyrnull();
  const QelMathTransformation2D transformation =
      _Transformation ? *_Transformation : QelMathTransformation2D();
  double m11, m12, m21, m22, t1, t2;
  transformation.GetCoef(m11, m12, m21, m22, t1, t2);
  // The matrix goes out by columns, (m11, m21) and then (m12, m22), and the reader puts it back in
  // row order before comparing.
  stream.WriteVector2D(QelMathVector2D(m11, m21), "TransfoFirstColumn");
  stream.WriteVector2D(QelMathVector2D(m12, m22), "TransfoSecondColumn");
  stream.WriteVector2D(QelMathVector2D(t1, t2), "TransfoVector");
  QelGeometryPack pack(GetSoftwareConfiguration());
  if (_Result) {
    pack.AddSurface(_Result);
  } else {
    QelVyrnull();
  }
  // The pack is streamed even when it is empty, so the record has the same sequence of parts with
  // or without a result.
  pack.Stream(stream);
}

// Streams older than version 4 have nothing compared: for them the answer depends only on the
// factory, the result and its basic surface being present.
bool QelDevelopRuledSurfaceCx2::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output,
                                               int version) {
  if (version >= 4) stream.ReadLong("");
  bool transformationPasses = true;
  if (version >= 4) {
    const QelMathVector2D column1 = stream.ReadVector2D("TransfoFirstColumn");
    const QelMathVector2D column2 = stream.ReadVector2D("TransfoSecondColumn");
    // The translation is a length and therefore goes through the scale manager when there is one,
    // while the matrix columns have no unit and are read as they stand. All three vectors are read
    // before the test for a current transformation, because the stream must advance in either
    // case.
    const QelGeoZmtScaleManager* manager = QelGeoZmtScaleManager::GetScaleManager(this);
    const QelMathVector2D vector =
        manager ? manager->ReadVector2D(stream) : stream.ReadVector2D("TransfoVector");
    if (_Transformation && _Result && _ResultBasic) {
      const DevelopmentTolerances tolerances = DevelopmentTolerances::Of(GetFactory());
      // An absolute bound, applied to each of the six coefficients in turn; one coefficient beyond
      // it fails the transformation.
      const double bound =
          _ResultBasic->IsATypeOf(QelPlaneType) ? 10 * tolerances.relative : 10 * tolerances.valueC;
      double m11, m12, m21, m22, t1, t2;
      _Transformation->GetCoef(m11, m12, m21, m22, t1, t2);
      const double recorded[6] = {column1[0], column2[0], column1[1],
                                  column2[1], vector[0],  vector[1]};
      const double current[6] = {m11, m12, m21, m22, t1, t2};
      for (int i = 0; i < 6; ++i) {
        if (std::abs(recorded[i] - current[i]) > bound) transformationPasses = false;
      }
      // Reached only when all six coefficients agree; the two translations must also point along
      // the same line.
      if (transformationPasses) transformationPasses = vector.IsParallel(QelMathVector2D(t1, t2));
    }
  }
  // A failed transformation ends the comparison here, before the recorded geometry is read.
  if (!transformationPasses) return false;
  if (!GetFactory() || !_Result || !_ResultBasic) {
    QelVyrnull();
    return false;
  }
  QelGeometryPack recorded(GetSoftwareConfiguration());
  QelGeometryPack current(GetSoftwareConfiguration());
  current.AddSurface(const_cast<QelSurface*>(_ResultBasic));
  bool packsAgree = true;
  if (version >= 4) {
    recorded.UnStream(stream, QelGeoZmtScaleManager::GetScaleManager(this) != nullptr);
    const QelCheckDiagnostic diagnostic =
        recorded.Compare(current, output, 10 * _Resolution, _Resolution);
    // A warning counts as a disagreement, just like KO.
    packsAgree = diagnostic != QelCheckWarning && diagnostic != QelCheckKO;
  }
  return transformationPasses && packsAgree;
}

// Builds an operator ready to run from a recorded input, or answers null when the geometry is
// unusable or a QelError is thrown. The caller receives ownership of the operator. C linkage keeps
// the exported name unmangled.
extern "C" QelVyrOperator* QelLoadQelDevelopRuledSurface(QelVyrStream& stream,
                                                         short /*levelOfRuntime*/,
                                                         short versionOfStream) {
  try {
    const short method = stream.ReadShort("_Method");
    stream.ReadDouble("_Parameter");  // recorded, never applied
    const std::vector<QelGeometry*> read = stream.ReadGeometryBlock(2, "InputSurfaceAndPlane");
    auto* surface = read.size() == 2 ? QelCast<QelSurface>(read[0]) : nullptr;
    auto* plane = read.size() == 2 ? QelCast<QelPlane>(read[1]) : nullptr;
    // Only the surface is tested at this point, because its factory is needed next; a missing
    // plane is caught after the scaling.
    if (!surface) {
      QelVyrnull();
      return nullptr;
    }
    QelGeoFactory* factory = const_cast<QelGeoFactory*>(surface->GetFactory());
    auto manager = std::make_unique<QelGeoZmtScaleManager>(factory);
    manager->ApplyScale();
    const bool scaled = manager->GetScaledFactory() != nullptr;
    // Factory, surface and plane change together, so that the operator does not mix geometry of
    // two factories.
    if (scaled) {
      factory = manager->GetScaledFactory();
      surface = QelCast<QelSurface>(manager->GetScaledGeometry(surface));
      plane = QelCast<QelPlane>(manager->GetScaledGeometry(plane));
    } else {
      manager->SetOwnerFactory(false);
    }
    if (!surface || !plane || !factory) {
      QelVyrnull();
      return nullptr;
    }
    // Version 1 streams hold no limits, so the surface's own, taken after any scaling, stand in
    // for them.
    QelSurLimits limits = surface->GetLimits();
    if (versionOfStream >= 2) {
      limits = scaled ? manager->ReadSurLimits(stream, surface) : stream.ReadSurLimits(surface, "");
    }
    // The conditional reads only what the stream holds: version 3 has the cylinder flag but not
    // the tabulated one. A flag that is not there becomes true, the same default as in the class.
    const bool cylinderIntoPlane = versionOfStream > 2 ? stream.ReadBoolean("") : true;
    const bool tabulatedIntoPlane = versionOfStream > 3 ? stream.ReadBoolean("") : true;
    // Remembers a configuration made here, as opposed to one that came from the stream, so that
    // the release below applies to the former alone. It comes after the operator has been
    // constructed with it.
    QelSoftwareConfiguration* created = nullptr;
    QelSoftwareConfiguration* configuration = nullptr;
    if (versionOfStream < 5) {
      created = configuration = QelCreateSoftwareConfiguration(3);
    } else {
      configuration = QelExtVyrReplay::UnStreamConfig(stream);
      if (!configuration) created = configuration = QelCreateSoftwareConfiguration(3);
    }
    auto development =
        std::make_unique<QelDevelopRuledSurfaceCx2>(factory, configuration, surface, limits, plane);
    // Every recorded method replays as recorded; the parameter keeps its default.
    if (method >= 0 && method <= 5) development->SetMethod(method);
    development->SetCylinderIntoPlane(cylinderIntoPlane);
    development->SetTabulatedCylinderIntoPlane(tabulatedIntoPlane);
    QelSoftwareConfigurationRelease(created);
    // The manager is attached even when nothing was scaled. Until this line both objects are held
    // by unique pointers, so an earlier error or return destroys them.
    QelGeoZmtScaleManager::SetScaleManager(development.get(), manager.release());
    return development.release();
  } catch (const QelError&) {
    QelVyrnull();
    return nullptr;
  }
}
QEL_EXPORT_FUNCTION(QelLoadQelDevelopRuledSurface);

}  // namespace galvorn
