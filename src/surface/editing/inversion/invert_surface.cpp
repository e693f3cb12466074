/*
 * Builds a surface that covers the same points as a given one but whose normal points the other
 * way, together with the limits and the 2D transformation that carry the old parameters to the
 * new. RunOperator chooses the way by the kind of the basis surface: a plane or tabulated cylinder
 * has its second direction reversed, a NURBS surface has u and v exchanged, and another kind is
 * first fitted by a NURBS surface. Reverse and Exchange set the result, its limits and the
 * transformation together, and CheckOutput and ValidateOutput rely on the three agreeing. The
 * loader rebuilds the operator from what WriteInput recorded.
 */
#include "galvorn/surface/editing/invert_surface.h"

#include <memory>

#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/timer.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/bounding_curves.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/spline/bipar.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/editing/surface_fitting.h"

namespace galvorn {

namespace {

/// The surface whose kind decides the inversion: a sweep surface stands for its NURBS surface.
const QelSurface* BasisSurfaceOf(const QelSurface* surface) {
  if (const auto* sweep = QelCast<QelSweepSurface>(surface)) return sweep->GetNurbsSurface();
  return surface;
}

// The cross product of the two first partials at the middle of the limits. It is not normalised,
// since the callers use only the sign of its dot product with another normal.
QelMathVector NormalAt(const QelSurface& surface, const QelSurLimits& limits) {
  QelMathVector d[3];
  const QelSurParam middle = limits.GetMiddle();
  surface.EvalPartials(QelSurParam(middle.GetU(), middle.GetV()), 1, d);
  return d[1].Cross(d[2]);
}

// The point at fractions a and b of the limits: (0, 0) is the low corner and (1, 1) the high one.
// With u from 2 to 6, a = 0.25 gives u = 3.
QelSurParam Inside(const QelSurLimits& limits, double a, double b) {
  return QelSurParam(limits.GetULow() + (limits.GetUHigh() - limits.GetULow()) * a,
                     limits.GetVLow() + (limits.GetVHigh() - limits.GetVLow()) * b);
}

class QelInvertSurfaceCx2 : public QelInvertSurface {
 public:
  QelInvertSurfaceCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                      const QelSurface* surface, const QelSurLimits& limits)
      : QelInvertSurface(factory),
        _Configuration(configuration),
        _Surface(surface),
        _Basis(surface ? BasisSurfaceOf(surface) : nullptr),
        _Limits(limits) {
    QelExtGeoOperator::SetConfig(this, configuration,
                                 QelVyrVersionLevel_GeometryOperator_GetSoftwareConfig);
  }

  // True for the kinds that RunOperator inverts without a fit. A sweep surface is judged by its
  // NURBS surface; a missing basis gives false.
  bool IsExactInversion() override {
    if (!_Basis) return false;
    const QelGeometricType type = _Basis->GetType();
    return type == QelPlaneType || type == QelNurbsSurfaceType || type == QelTabulatedCylinderType;
  }
  bool HasResult() override { return _Result != nullptr; }
  // Before a successful run this returns null, with the limits and transformation still as they
  // were default constructed, so HasResult should be asked first.
  QelSurface* GetResult(QelSurLimits& limits, QelMathTransformation2D& transformation) override {
    limits = _ResultLimits;
    transformation = _Transformation;
    return _Result;
  }

  int RunOperator() override;
  const QelString* GetOperatorId() const override {
    static const QelString identifier("QelInvertSurface");
    return &identifier;
  }
  QelGeoOpTimer* GetTimer() override {
    static QelGeoOpTimer timer("QelInvertSurface");
    return &timer;
  }
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override {
    return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, 1, 1);
  }
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& stream) override;
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;
  QelCheckDiagnostic CheckOutput(QelVyrOutput& output) override;
  void Dump(QelVyrOutput& output) override;
  void DumpOutput(QelVyrOutput& output) override;
  void DumpOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;

 private:
  // Without a factory there is no model resolution to ask for, and 1e-3 is used.
  double Resolution() const { return GetFactory() ? GetFactory()->GetResolution(0) : 1e-3; }
  QelSurface* CopyOfBasis() const;
  void Reverse(QelSurface* copy);
  void Exchange(const QelNurbsSurface& nurbs, bool wrapSweep);

  QelFrFConfiguration _Configuration;
  const QelSurface* _Surface;
  const QelSurface* _Basis;
  QelSurface* _Result = nullptr;
  QelSurLimits _Limits;
  QelMathTransformation2D _Transformation;
  QelSurLimits _ResultLimits;
};

// Clones the basis and not the given surface, so the caller's geometry is left unchanged when the
// copy's direction is reversed.
QelSurface* QelInvertSurfaceCx2::CopyOfBasis() const {
  QelCloneManager clone(GetFactory(), 1, GetSoftwareConfiguration());
  clone.Add(_Basis);
  clone.Run();
  return clone.ReadImage(_Basis);
}

/// The copy of a plane or a tabulated cylinder, whose second direction was reversed: v -> -v.
void QelInvertSurfaceCx2::Reverse(QelSurface* copy) {
  // The copy gets the full limits of the basis, mirrored in v, while the result limits below
  // mirror only the range asked for.
  const QelSurLimits& own = _Basis->GetLimits();
  copy->SetLimits(QelSurLimits(QelSurParam(own.GetULow(), -own.GetVLow()),
                               QelSurParam(own.GetUHigh(), -own.GetVHigh()), 1));
  _Result = copy;
  // With u from 0 to 5 and v from 2 to 10, the corners passed are (0, -2) and (5, -10): each is
  // the image of the old corner under the transformation set below.
  _ResultLimits = QelSurLimits(QelSurParam(_Limits.GetULow(), -_Limits.GetVLow()),
                               QelSurParam(_Limits.GetUHigh(), -_Limits.GetVHigh()), 1);
  // Negating both v and the second direction leaves each point in place: on a plane, (3, 4)
  // becomes (3, -4), and -4 times the reversed direction is 4 times the old one. The v partial
  // changes sign, and the normal with it.
  _Transformation = QelMathTransformation2D(QelMath2x2Matrix(1, 0, 0, -1), QelMathVector2D());
}

/// U and V exchanged: (u, v) -> (v, u).
void QelInvertSurfaceCx2::Exchange(const QelNurbsSurface& nurbs, bool wrapSweep) {
  const QelTolerance* tolerance = GetFactory() ? GetFactory()->GetTolerance() : nullptr;
  QelMathNurbsBipar bipar(GetSoftwareConfiguration(), &nurbs, nullptr, tolerance);
  bipar.ExchangeUV();
  QelNurbsSurface* exchanged = bipar.ConvertToNurbsSurface(GetFactory(), 0);
  // A failed conversion leaves _Result null, which is how the caller learns of it through
  // HasResult.
  if (!exchanged) return;
  QelSurface* result = exchanged;
  // A sweep surface was inverted through its NURBS surface, so the result is wrapped again to give
  // the caller the kind of surface that came in.
  if (wrapSweep && QelCast<QelSweepSurface>(_Surface)) {
    QelGeoFactoryProtected* protectedFactory = GetFactoryProtectedInterface(GetFactory());
    if (!protectedFactory) QelVyrRaiseNull();
    result = protectedFactory->CreateSweepSurface(exchanged);
    GetFactory()->Remove(exchanged);  // the sweep takes it over
  }
  _Result = result;
  // The corners change coordinates as the surface does: u from 0 to 5 and v from 2 to 10 become u
  // from 2 to 10 and v from 0 to 5.
  _ResultLimits = QelSurLimits(QelSurParam(_Limits.GetVLow(), _Limits.GetULow()),
                               QelSurParam(_Limits.GetVHigh(), _Limits.GetUHigh()), 1);
  // The matrix sends (3, 4) to (4, 3). Exchanging the partials reverses their cross product, and
  // so the normal.
  _Transformation = QelMathTransformation2D(QelMath2x2Matrix(0, 1, 1, 0), QelMathVector2D());
}

// Returns 0 on every path, with or without a result; only HasResult tells whether the inversion
// succeeded.
int QelInvertSurfaceCx2::RunOperator() {
  if (!_Basis) return 0;
  const QelGeometricType type = _Basis->GetType();
  if (type == QelPlaneType) {
    auto* copy = QelCast<QelPlane>(CopyOfBasis());
    if (!copy) return 0;
    const QelMathPlane& plane = static_cast<const QelPlane*>(_Basis)->GetPlane();
    // Origin and first direction are kept, so the mirrored v alone accounts for the change and the
    // transformation in Reverse holds.
    copy->SetPlane(
        QelMathPlane(plane.GetOrigin(), plane.GetFirstDirection(), -plane.GetSecondDirection()));
    Reverse(copy);
  } else if (type == QelNurbsSurfaceType) {
    Exchange(*static_cast<const QelNurbsSurface*>(_Basis), true);
  } else if (type == QelTabulatedCylinderType) {
    auto* copy = QelCast<QelTabulatedCylinder>(CopyOfBasis());
    if (!copy) return 0;
    const QelMathVector reversed =
        -static_cast<const QelTabulatedCylinder*>(_Basis)->GetDirection();
    // A zero vector has no direction to normalise, so (1, 0, 0) takes its place.
    copy->SetDirection(reversed.SquareNorm() > 0 ? reversed.Normalized() : QelMathVector(1, 0, 0));
    Reverse(copy);
  } else {
    if (!GetFactory() || !_Basis) QelVyrRaiseNull();
    // The fit covers only the limits asked for and takes the factory's resolution as its
    // tolerance, so the result is approximate.
    std::unique_ptr<QelSurFittingToNurbsSur> fitter(
        QelCreateSurFittingToNurbsSur(GetFactory(), GetSoftwareConfiguration(), _Surface, _Limits,
                                      GetFactory()->GetResolution(0), 1, QelSkillAdvanced));
    if (!fitter) QelVyrRaiseNull();
    // The fitted surface must give the same point at the same (u, v) as the original. Otherwise
    // the plain exchange of u and v set in Exchange would not lead to matching points, and
    // CheckOutput would measure the shift.
    fitter->ImposeSameParametrization();
    fitter->Run();
    // The surface is fetched before the fitter is deleted, because only the fitter can hand it
    // over.
    QelNurbsSurface* fitted = fitter->GetNurbsSurface();
    fitter.reset();
    if (!fitted) return 0;
    Exchange(*fitted, false);
    // The fitted surface served only the exchange.
    QelRemoveGeometry(fitted);
  }
  return 0;
}

// Passes a result whose normal is opposed to the original and whose points lie within twice the
// resolution of it. No result, surface or factory gives KO.
QelVyrOperator::QelCheckDiagnostic QelInvertSurfaceCx2::CheckOutput(QelVyrOutput& output) {
  if (!_Result || !_Surface || !GetFactory()) return QelCheckKO;
  // Both normals are taken at the middle of their limits, which the transformation maps onto each
  // other. A positive dot product means they point to the same side; zero, as from a degenerate
  // middle point, is let through.
  if (NormalAt(*_Result, _ResultLimits).Dot(NormalAt(*_Surface, _Limits)) > 0) {
    output << "Inversion failed, bad orientation "
           << "\n";
    return QelCheckKO;
  }
  double worst = 0;
  // Ten steps each way give 100 samples, with the borders included because 0 / 9 and 9 / 9 reach
  // both ends.
  for (int i = 0; i <= 9; ++i) {
    for (int j = 0; j <= 9; ++j) {
      const QelSurParam p = Inside(_Limits, i / 9.0, j / 9.0);
      // The sample on the result is found through the transformation, so this checks the mapping
      // handed to the caller as well as the shape.
      const QelMathPoint2D q = _Transformation * QelMathPoint2D(p.GetU(), p.GetV());
      const double d =
          _Surface->EvalPoint(p).DistanceTo(_Result->EvalPoint(QelSurParam(q[0], q[1])));
      worst = std::max(worst, d);
    }
  }
  output << "MaxDist Inverted Surface / Surface To Invert = " << worst << "\n";
  const double r = Resolution();
  // Comparing squares means worst <= 2r: a resolution of 0.001 admits a distance of 0.002.
  return worst * worst <= 4 * r * r ? QelCheckOK : QelCheckKO;
}

void QelInvertSurfaceCx2::WriteInput(QelVyrStream& stream) {
  QelExtVyrReplay::StreamConfig(GetSoftwareConfiguration(), stream);
  const QelGeometry* surface = _Surface;
  // The surface as given is written, not its basis, so that a replayed sweep surface is recognised
  // and wrapped again.
  stream.WriteGeometryBlock(std::span<const QelGeometry* const>(&surface, 1), "InputGeometry");
  stream.WriteSurLimits(_Limits, "");
}

// The surface comes before its limits because ReadSurLimits needs the surface that was read.
void QelInvertSurfaceCx2::WriteOutput(QelVyrStream& stream) {
  const QelGeometry* result = _Result;
  stream.WriteGeometryBlock(std::span<const QelGeometry* const>(&result, 1), "OutputGeometry");
  stream.WriteSurLimits(_ResultLimits, "");
}

// Compares the result with the recorded one, which must be read in the order of WriteOutput. Both
// the orientation and the distances have to agree.
bool QelInvertSurfaceCx2::ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int) {
  if (!_Result || !_Surface || !GetFactory()) return false;
  const std::vector<QelGeometry*> read = stream.ReadGeometryBlock(1, "OutputGeometry");
  auto* recorded = read.empty() ? nullptr : QelCast<QelSurface>(read.front());
  if (!recorded) {
    QelVyrnull();
    return false;
  }
  const QelSurLimits recordedLimits = stream.ReadSurLimits(recorded, "");
  const QelMathVector now = NormalAt(*_Result, _ResultLimits);
  // The new normal must not oppose the recorded one, nor point to the same side as that of the
  // surface to invert.
  if (now.Dot(NormalAt(*recorded, recordedLimits)) < 0 ||
      now.Dot(NormalAt(*_Surface, _Limits)) > 0) {
    return false;
  }
  double worst = 0;
  for (int i = 0; i <= 9; ++i) {
    for (int j = 0; j <= 9; ++j) {
      // Each surface is sampled at equal fractions of its own limits, so no transformation is
      // needed; the two parametrisations must run the same way for the points to match.
      const double d =
          _Result->EvalPoint(Inside(_ResultLimits, i / 9.0, j / 9.0))
              .DistanceTo(recorded->EvalPoint(Inside(recordedLimits, i / 9.0, j / 9.0)));
      worst = std::max(worst, d);
    }
  }
  output << "MaxDist = " << worst << "\n";
  const double r = Resolution();
  return worst * worst <= 4 * r * r;
}

/// The four border curves of the limits, shown in the debug viewer and then removed.
void ShowBorders(const QelSurface& surface, const QelSurLimits& limits, int green) {
  // The array and its curves are released here: each curve after it is shown, the array at the
  // end. An entry may be null and is skipped.
  QelPLine** borders = CreateBoundingOnSurf(&surface, limits);
  if (!borders) return;
  for (int k = 0; k < 4; ++k) {
    if (!borders[k]) continue;
    QelVyrDebug::PutColor(borders[k], 0, green, 0);
    QelVyrDebug::Show(borders[k]);
    QelRemoveGeometry(borders[k]);
  }
  delete[] borders;
}

void QelInvertSurfaceCx2::Dump(QelVyrOutput& output) {
  output << " QelInvertSurface "
         << "\n"
         << "------------------"
         << "\n"
         << "VyrLevel\t\t: " << GetVyrLevel(GetSoftwareConfiguration(), " ") << "\n"
         << "Surface to invert :";
  if (_Surface) output << _Surface->IsA() << "_" << _Surface->GetPersistentTag();
  output << "\n";
  if (_Surface) ShowBorders(*_Surface, _Limits, 0);
}

void QelInvertSurfaceCx2::DumpOutput(QelVyrOutput& output) {
  if (!_Result) return;
  output << "Inverted Surface :" << _Result->IsA() << "_" << _Result->GetPersistentTag() << "\n";
  // The value 15 sets these borders apart from those of the input, which Dump shows with 0.
  ShowBorders(*_Result, _ResultLimits, 15);
}

void QelInvertSurfaceCx2::DumpOutput(QelVyrStream& stream, QelVyrOutput& output, int) {
  const std::vector<QelGeometry*> read = stream.ReadGeometryBlock(1, "OutputGeometry");
  auto* recorded = read.empty() ? nullptr : QelCast<QelSurface>(read.front());
  if (!recorded) QelVyrRaiseNull();
  // The limits are not printed, but reading them moves the stream past the whole recorded output.
  stream.ReadSurLimits(recorded, "");
  output << "Inverted Surface :" << recorded->IsA() << "_" << recorded->GetPersistentTag() << "\n";
}

}  // namespace

// The caller owns the operator and gives it back through Remove. The limits are tested before it
// is built; a null surface is accepted and leads to a run without a result.
QelInvertSurface* CreateInvertSurface(QelGeoFactory* factory,
                                      QelSoftwareConfiguration* configuration,
                                      const QelSurface* surface, const QelSurLimits& limits) {
  QelRequireFiniteLimits(limits, "limits", QelInputErrorClass::kOperator);
  return new QelInvertSurfaceCx2(factory, configuration, surface, limits);
}

// Deleting null does nothing, so a second call with the same pointer is harmless.
void Remove(QelInvertSurface*& operation) {
  delete operation;
  operation = nullptr;
}

// Reads configuration, surface and limits in the order of WriteInput. The operator works in the
// factory of the surface that was read, so its result is created beside it.
extern "C" QelVyrOperator* QelLoadQelInvertSurface(QelVyrStream& stream, short /*levelOfRuntime*/,
                                                   short /*versionOfStream*/) {
  QelFrFConfiguration configuration(QelExtVyrReplay::UnStreamConfig(stream));
  const std::vector<QelGeometry*> read = stream.ReadGeometryBlock(1, "InputGeometry");
  auto* surface = read.empty() ? nullptr : QelCast<QelSurface>(read.front());
  if (!surface) {
    QelVyrnull();
    return nullptr;
  }
  const QelSurLimits limits = stream.ReadSurLimits(surface, "");
  return CreateInvertSurface(surface->GetFactory(), configuration.GetSoftwareConfiguration(),
                             surface, limits);
}
QEL_EXPORT_FUNCTION(QelLoadQelInvertSurface);

}  // namespace galvorn
