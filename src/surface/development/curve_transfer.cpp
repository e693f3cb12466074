/*
 * Computes the affine map between the surface parameters of a support and those of its developed
 * image, for carrying curves from one to the other. A run first decides whether a map is needed,
 * then picks a formula by surface kind: cylinder, tabulated cylinder, ruled surface, or the scales
 * of a reference surface. The software level gates most of these choices, so an older level can
 * give another map for the same input. The reverse flag swaps source and target. The same operator
 * can be written to a stream, rebuilt by the loader and checked against its recorded map.
 */
#include "galvorn/surface/development/curve_transfer.h"

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/replay/stream_factory.h"
#include "galvorn/platform/analysis/check_surface.h"
#include "galvorn/platform/analysis/surface_to_canonic.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/exported_function.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/transformation_1d.h"
#include "galvorn/platform/math/transformation_2d.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/replay_extension.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "surface/development/development_tolerances.h"
#include "surface/development/parameter_line_length.h"

namespace galvorn {

namespace {

// A null surface is of no kind, so the tests built on this one accept null.
bool IsKind(const QelSurface* surface, QelGeometricType type) {
  return surface && surface->IsATypeOf(type);
}

/// Of the kind itself, or defined over a basic surface of the kind.
bool IsKindThroughBasic(const QelSurface* surface, QelGeometricType type) {
  // True only for a surface built on another one: a plain cylinder gives false here, a surface
  // based on a cylinder gives true. Code that accepts both uses the combined test below.
  return IsKind(surface, QelBasedSurfaceType) && IsKind(surface->GetBasicSurface(), type);
}

bool IsKindDirectlyOrThroughBasic(const QelSurface* surface, QelGeometricType type) {
  return IsKind(surface, type) || IsKindThroughBasic(surface, type);
}

// Both ends of each range are included. SetUseTranslation treats levels in these ranges like the
// newer ones, although they may lie below its threshold.
bool InHotFixRanges(short level) {
  const short ranges[4][2] = {
      {QelVyrVersionLevel_HotFixRange1_First, QelVyrVersionLevel_HotFixRange1_Last},
      {QelVyrVersionLevel_HotFixRange2_First, QelVyrVersionLevel_HotFixRange2_Last},
      {QelVyrVersionLevel_HotFixRange3_First, QelVyrVersionLevel_HotFixRange3_Last},
      {QelVyrVersionLevel_HotFixRange4_First, QelVyrVersionLevel_HotFixRange4_Last}};
  for (const auto& range : ranges) {
    if (level >= range[0] && level <= range[1]) return true;
  }
  return false;
}

// The surfaces are borrowed and the limits copied. The map is filled in by a run; before that the
// getters and the output methods see a default-constructed one.
class QelFrFCurveTransferForDevelopCx2 : public QelFrFCurveTransferForDevelop {
 public:
  QelFrFCurveTransferForDevelopCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   QelSurface* support, QelSurface* image, QelSurface* reference,
                                   const QelSurLimits& supportLimits,
                                   const QelSurLimits& imageLimits, bool reverse)
      : QelFrFCurveTransferForDevelop(factory),
        _Support(support),
        _Image(image),
        _SupportBasic(support ? support->GetBasicSurface() : nullptr),
        _ImageBasic(image ? image->GetBasicSurface() : nullptr),
        _Reference(reference),
        _SupportLimits(supportLimits),
        _ImageLimits(imageLimits),
        _Reverse(reverse),
        _Configuration(configuration) {}

  int Run() override { return QelVyrOperator::Run(); }
  int RunOperator() override;
  void GetTransfoInformation(QelMathTransformation2D& transformation) override {
    transformation = _Transformation;
  }
  QelSurface* GetTransferSurface() override { return Target(); }

  const QelString* GetOperatorId() const override {
    static const QelString identifier("QelFrFCurveTransferForDevelop");
    return &identifier;
  }
  QelSoftwareConfiguration* GetSoftwareConfiguration() const override {
    return _Configuration.GetSoftwareConfiguration();
  }
  QelExtVyrReplay* IsRecordable(short& levelOfRuntime, short& versionOfStream) override {
    return QelFrFOpStreamFactory::ForRecording(levelOfRuntime, versionOfStream, 1, 1);
  }
  void Dump(QelVyrOutput& output) override;
  void DumpOutput(QelVyrOutput& output) override;
  QelCheckDiagnostic CheckInput(QelVyrOutput& output) override;
  QelCheckDiagnostic CheckOutput(QelVyrOutput& /*output*/) override {
    return CheckTransfo() ? QelCheckOK : QelCheckKO;
  }
  void WriteInput(QelVyrStream& stream) override;
  void WriteOutput(QelVyrStream& stream) override;
  bool ValidateOutput(QelVyrStream& stream, QelVyrOutput& output, int version) override;

 private:
  short Level() const { return GetVyrLevel(GetSoftwareConfiguration()); }
  // The reverse flag decides which surface receives the curves. Kind tests that depend on the
  // direction go through Target and Source, while _Support and _Image keep the order in which they
  // were given.
  QelSurface* Target() const { return _Reverse ? _Support : _Image; }
  QelSurface* Source() const { return _Reverse ? _Image : _Support; }
  const QelSurLimits& SourceLimits() const { return _Reverse ? _ImageLimits : _SupportLimits; }

  void GetResTransfoInformation();
  void SetUseTranslation();
  bool SetTranslationForCylinder() const;
  bool SetTranslationForTabulatedCylinder() const;
  QelMathTransformation2D ComputeCylinderTransfo() const;
  QelMathTransformation2D ComputeTabulatedCylinderTransfo() const;
  QelMathTransformation2D ComputeRuledTransfo() const;
  int RuleDirectionOf(const QelSurface* surface, const QelSurLimits& limits) const;
  bool CheckTransfo() const;
  double DistanceOnSurface(const QelSurface* surface, const QelSurParam& a,
                           const QelSurParam& b) const;

  QelSurface* _Support;
  QelSurface* _Image;
  const QelSurface* _SupportBasic;
  const QelSurface* _ImageBasic;
  // May be null; it is consulted only when the image is a plane and no cylinder formula applies.
  QelSurface* _Reference;
  QelSurLimits _SupportLimits;
  QelSurLimits _ImageLimits;
  // Set to true by SetUseTranslation and not cleared between runs. While it is false,
  // GetResTransfoInformation leaves the map as it is.
  bool _UseTranslation = false;
  bool _Reverse;
  QelFrFConfiguration _Configuration;
  QelMathTransformation2D _Transformation;
};

// Without a factory nothing is computed and the map stays as constructed.
int QelFrFCurveTransferForDevelopCx2::RunOperator() {
  if (!GetFactory()) {
    QelVyrnull();
    return 0;
  }
  GetResTransfoInformation();
  return 0;
}

// Chooses the formula for the map. SetUseTranslation has to run first because its flag decides
// whether there is anything to compute.
void QelFrFCurveTransferForDevelopCx2::GetResTransfoInformation() {
  const short level = Level();
  SetUseTranslation();
  if (!_UseTranslation || level < QelVyrVersionLevel_UnfoldTransfer_NonConnexFix) return;
  const QelSurface* source = Source();
  const QelSurface* target = Target();
  const bool targetIsPlane = IsKind(target, QelPlaneType);
  // A cylinder itself qualifies from the first of the two levels, a surface based on a cylinder
  // only from the second.
  const bool cylinderCase =
      level >= QelVyrVersionLevel_RuledShellUnfold_CylinderIntoPlane && targetIsPlane &&
      (IsKind(source, QelCylinderType) ||
       (level >= QelVyrVersionLevel_RuledShellUnfold_TabulatedCylinderIntoPlane &&
        IsKindThroughBasic(source, QelCylinderType)));
  const bool tabulatedCase =
      level >= QelVyrVersionLevel_RuledShellUnfold_TabulatedCylinderIntoPlane && targetIsPlane &&
      IsKindDirectlyOrThroughBasic(source, QelTabulatedCylinderType);
  if (cylinderCase || tabulatedCase) {
    // The cylinder formula comes second, so it replaces the tabulated one if both tests hold.
    if (IsKindDirectlyOrThroughBasic(_Support, QelTabulatedCylinderType) ||
        IsKindDirectlyOrThroughBasic(_Image, QelTabulatedCylinderType)) {
      _Transformation = ComputeTabulatedCylinderTransfo();
    }
    if (IsKindDirectlyOrThroughBasic(_Support, QelCylinderType) ||
        IsKindDirectlyOrThroughBasic(_Image, QelCylinderType)) {
      _Transformation = ComputeCylinderTransfo();
    }
  } else if (!IsKind(_Image, QelPlaneType)) {
    // Any image that is not a plane is mapped range to range, guided by the direction of the
    // rules.
    _Transformation = ComputeRuledTransfo();
  } else if (level < QelVyrVersionLevel_Unfold_Problems1 || !_Reference) {
    // Below this level the reference surface is not consulted, even when there is one.
    if (!_Reference && level >= QelVyrVersionLevel_Unfold_Problems1) QelVyrnull();
    _Transformation = QelMathTransformation2D();
  } else {
    // Each parameter is scaled and shifted on its own, with no exchange of U and V. A U scale of 2
    // and a shift of 3 send u = 5 to 13.
    const QelMathTransformation1D mapU = _Reference->GetTransformationU();
    const QelMathTransformation1D mapV = _Reference->GetTransformationV();
    _Transformation.SetCoef(mapU.GetScale(), 0, 0, mapV.GetScale(), mapU.GetShift(),
                            mapV.GetShift());
  }
}

// Decides whether a map is needed. The order matters: old levels and ruled targets answer at once,
// and only the remaining cases require all the surfaces and look at cylinders.
void QelFrFCurveTransferForDevelopCx2::SetUseTranslation() {
  const short level = Level();
  // Older levels outside the listed ranges compute a map whatever the surfaces are.
  if (level < QelVyrVersionLevel_UnfoldTransfer_RuledUnfoldSpecificFix && !InHotFixRanges(level)) {
    _UseTranslation = true;
    return;
  }
  if (IsKind(Target(), QelGenericRuledSurfaceType)) {
    _UseTranslation = true;
    return;
  }
  if (!_Support || !_Image || !_SupportBasic || !_ImageBasic) QelVyrnull();
  if (SetTranslationForCylinder() || SetTranslationForTabulatedCylinder()) _UseTranslation = true;
}

// Uses the same conditions as cylinderCase in GetResTransfoInformation. The two must change
// together, or a case could be admitted here and then get another formula there.
bool QelFrFCurveTransferForDevelopCx2::SetTranslationForCylinder() const {
  const short level = Level();
  if (level < QelVyrVersionLevel_RuledShellUnfold_CylinderIntoPlane) return false;
  if (!IsKind(Target(), QelPlaneType)) return false;
  return IsKind(Source(), QelCylinderType) ||
         (level >= QelVyrVersionLevel_RuledShellUnfold_TabulatedCylinderIntoPlane &&
          IsKindThroughBasic(Source(), QelCylinderType));
}

// Counterpart of tabulatedCase in GetResTransfoInformation, and to be kept in step with it.
bool QelFrFCurveTransferForDevelopCx2::SetTranslationForTabulatedCylinder() const {
  return Level() >= QelVyrVersionLevel_RuledShellUnfold_TabulatedCylinderIntoPlane &&
         IsKind(Target(), QelPlaneType) &&
         IsKindDirectlyOrThroughBasic(Source(), QelTabulatedCylinderType);
}

// M = diag(a_u R, a_v) and V = (-ua, -va), from the cylinder side to the plane; inverted when the
// cylinder is the image.
QelMathTransformation2D QelFrFCurveTransferForDevelopCx2::ComputeCylinderTransfo() const {
  // The formula is written for the cylinder side, so that surface is found first, with the limits
  // that belong to it.
  const bool supportSide = IsKindDirectlyOrThroughBasic(_Support, QelCylinderType);
  const QelSurface* side = supportSide ? _Support : _Image;
  const QelSurLimits& limits = supportSide ? _SupportLimits : _ImageLimits;
  // The radius is known only to the cylinder itself, so a surface based on one is unwrapped first.
  // The parameter scales below still come from the outer surface, whose parameters are the ones
  // being mapped.
  const auto* cylinder =
      QelCast<QelCylinder>(IsKind(side, QelCylinderType) ? side : side->GetBasicSurface());
  // A failed cast leaves the U scale unchanged by using a radius of 1.
  const double radius = cylinder ? cylinder->GetRadius() : 1.0;
  const QelMathTransformation1D mapU = side->GetTransformationU();
  const QelMathTransformation1D mapV = side->GetTransformationV();
  QelMathTransformation2D transformation;
  // Multiplying by the radius turns an angle into an arc length: with scale 1, radius 10 and a low
  // U of 0, u = 0.5 lands at 5 in the plane. V already runs along the axis and needs no radius.
  transformation.SetCoef(mapU.GetScale() * radius, 0, 0, mapV.GetScale(), -limits.GetULow(),
                         -limits.GetVLow());
  if (supportSide || IsKindDirectlyOrThroughBasic(_Support, QelTabulatedCylinderType)) {
    return transformation;
  }
  QelMathTransformation2D inverse;
  transformation.Inverse(inverse);
  return inverse;
}

// Same scheme as the cylinder map but without a radius: U gets only the surface's own scale. The
// map runs from the tabulated side to the other one.
QelMathTransformation2D QelFrFCurveTransferForDevelopCx2::ComputeTabulatedCylinderTransfo() const {
  const bool supportSide = IsKindDirectlyOrThroughBasic(_Support, QelTabulatedCylinderType);
  const QelSurface* side = supportSide ? _Support : _Image;
  const QelSurLimits& limits = supportSide ? _SupportLimits : _ImageLimits;
  const QelMathTransformation1D mapU = side->GetTransformationU();
  const QelMathTransformation1D mapV = side->GetTransformationV();
  QelMathTransformation2D transformation;
  transformation.SetCoef(mapU.GetScale(), 0, 0, mapV.GetScale(), -limits.GetULow(),
                         -limits.GetVLow());
  // With the tabulated cylinder as image the formula runs from image to support, so it is inverted
  // to keep the support to image direction.
  if (supportSide) return transformation;
  QelMathTransformation2D inverse;
  transformation.Inverse(inverse);
  return inverse;
}

// Finds which parameter direction of the surface is straight within the given limits;
// ComputeRuledTransfo acts on the answers 1 and 2.
int QelFrFCurveTransferForDevelopCx2::RuleDirectionOf(const QelSurface* surface,
                                                      const QelSurLimits& limits) const {
  std::unique_ptr<QelSurfaceToCanonic> detector(
      QelCreateSurfaceToCanonic(GetFactory(), GetSoftwareConfiguration(), surface,
                                GetFactory()->GetResolution(0), QelSkillAdvanced));
  // The limits and the kind of search must be set before Run, and the direction can be read only
  // after it.
  detector->SetLimits(limits);
  detector->SearchRuleDirection(2);
  detector->Run();
  return detector->GetRuleDirection();
}

// Rule direction 2 exchanges the parameters: U follows v and V follows u, each from the support's
// range onto the image's.
QelMathTransformation2D QelFrFCurveTransferForDevelopCx2::ComputeRuledTransfo() const {
  const int supportDirection = RuleDirectionOf(_Support, _SupportLimits);
  const int imageDirection = RuleDirectionOf(_Image, _ImageLimits);
  // The source surface's rule direction decides, while the ranges below are always mapped from
  // support to image.
  const int direction = _Reverse ? imageDirection : supportDirection;
  const double ua = _SupportLimits.GetULow(), va = _SupportLimits.GetVLow();
  const double ub = _SupportLimits.GetUHigh(), vb = _SupportLimits.GetVHigh();
  const double Ua = _ImageLimits.GetULow(), Va = _ImageLimits.GetVLow();
  const double Ub = _ImageLimits.GetUHigh(), Vb = _ImageLimits.GetVHigh();
  QelMathTransformation2D transformation;
  // The range tests protect the two divisions. A direction of 2 with an empty range ends, like an
  // unknown direction, with the default-constructed map.
  if (direction == 2 && vb != va && ub != ua) {
    // For a support of u 0 to 2 and v 0 to 10 and an image of U 0 to 20 and V 0 to 4, su = 20 / 10
    // = 2 and sv = 4 / 2 = 2. The point (1, 5) then goes to U = 2 * 5 = 10 and V = 2 * 1 = 2.
    const double su = (Ub - Ua) / (vb - va), sv = (Vb - Va) / (ub - ua);
    transformation.SetCoef(0, su, sv, 0, Ua - su * va, Va - sv * ua);
  } else if (direction == 1) {
    // Three pairs of corners fix an affine map completely, and the fourth corner follows. U stays
    // with u and V with v.
    transformation.Set(QelMathPoint2D(ua, va), QelMathPoint2D(ua, vb), QelMathPoint2D(ub, vb),
                       QelMathPoint2D(Ua, Va), QelMathPoint2D(Ua, Vb), QelMathPoint2D(Ub, Vb));
  }
  return transformation;
}

double QelFrFCurveTransferForDevelopCx2::DistanceOnSurface(const QelSurface* surface,
                                                           const QelSurParam& a,
                                                           const QelSurParam& b) const {
  return ParameterLineLength(GetFactory(), GetSoftwareConfiguration(), surface, a, b);
}

// Tests the map by lengths: a development keeps them, so the diagonals of the source domain should
// be as long as those of the mapped box on the target. On a cylinder of radius 10 with u from 0 to
// 0.3 and v from 0 to 4, a diagonal measures 5, as in a plane rectangle of 3 by 4.
bool QelFrFCurveTransferForDevelopCx2::CheckTransfo() const {
  const QelSurface* source = Source();
  const QelSurface* target = Target();
  if (!source || !target || !GetFactory()) return false;
  // The surface's full limits are used here, not the limits passed to the constructor.
  const QelSurLimits& own = source->GetLimits();
  const double ua = own.GetULow(), va = own.GetVLow(), ub = own.GetUHigh(), vb = own.GetVHigh();
  const double d1 = DistanceOnSurface(source, {ua, va}, {ub, vb});
  const double d2 = DistanceOnSurface(source, {ua, vb}, {ub, va});
  // Two opposite corners are enough. For a map that scales or exchanges the parameters, the box
  // they span has the other two mapped corners as its remaining ones, so d4 can be formed from low
  // and high.
  const QelMathPoint2D low = _Transformation * QelMathPoint2D(ua, va);
  const QelMathPoint2D high = _Transformation * QelMathPoint2D(ub, vb);
  const double d3 = DistanceOnSurface(target, {low[0], low[1]}, {high[0], high[1]});
  const double d4 = DistanceOnSurface(target, {low[0], high[1]}, {high[0], low[1]});
  const DevelopmentTolerances tolerances = DevelopmentTolerances::Of(GetFactory());
  // The allowed difference depends on the surface kind. The tests run in order and the last match
  // wins, so a surface based on a cylinder gets 100 times valueB even when the other one is a
  // cone. A plain cylinder keeps the factor 10.
  double tolerance = 10 * tolerances.valueB;
  if (IsKindDirectlyOrThroughBasic(_Support, QelConeType) ||
      IsKindDirectlyOrThroughBasic(_Image, QelConeType)) {
    tolerance = 0.1;
  }
  if (IsKindThroughBasic(_Support, QelCylinderType) ||
      IsKindThroughBasic(_Image, QelCylinderType)) {
    tolerance = 100 * tolerances.valueB;
  }
  return std::abs(d1 - d3) <= tolerance && std::abs(d2 - d4) <= tolerance;
}

QelVyrOperator::QelCheckDiagnostic QelFrFCurveTransferForDevelopCx2::CheckInput(
    QelVyrOutput& output) {
  // With a surface missing there is nothing to check, and that is not reported as bad input.
  if (!_Support || !_Image) return QelCheckOK;
  int errors = 0;
  for (const QelSurface* surface :
       {static_cast<const QelSurface*>(_Support), static_cast<const QelSurface*>(_Image)}) {
    // Each surface gets its own checker, and the errors of both are added up. One finding on
    // either surface makes the input KO.
    std::unique_ptr<QelCheckSurface> checker(
        QelCreateCheckSurface(GetFactory(), GetSoftwareConfiguration(), surface));
    checker->SetOutput(&output);
    // An exception in one check is printed and does not stop the check of the other surface.
    try {
      checker->Run();
    } catch (const QelError& error) {
      output << error.what() << "\n";
    }
    errors += static_cast<int>(checker->GetCheckResult().size());
  }
  return errors == 0 ? QelCheckOK : QelCheckKO;
}

void QelFrFCurveTransferForDevelopCx2::Dump(QelVyrOutput& output) {
  QelFrFCurveTransferForDevelop::Dump(output);
  if (_Support) {
    output << " Support Surface = " << _Support->IsA() << "_" << _Support->GetPersistentTag()
           << "\n";
  }
  if (_Image) {
    output << " Image Surface   = " << _Image->IsA() << "_" << _Image->GetPersistentTag() << "\n";
  }
  output << " ReverseTransfer = " << static_cast<int>(_Reverse) << "\n";
}

// Prints the matrix row by row, then the shift; before a run these are the values of the
// default-constructed map.
void QelFrFCurveTransferForDevelopCx2::DumpOutput(QelVyrOutput& output) {
  double m11, m12, m21, m22, t1, t2;
  _Transformation.GetCoef(m11, m12, m21, m22, t1, t2);
  if (const QelSurface* target = Target()) {
    output << " Curve transferred to surface = " << target->IsA() << "_"
           << target->GetPersistentTag() << "\n";
  }
  output << "TransfoInfo     : " << m11 << " " << m12 << " " << m21 << " " << m22 << "\n";
  output << "TransfoVector : " << t1 << " " << t2 << "\n";
}

// The loader reads the eight limits back under the same keys and in the same order: low U, low V,
// high U, high V, first for the support and then for the image. A change here has to be made there
// too.
void QelFrFCurveTransferForDevelopCx2::WriteInput(QelVyrStream& stream) {
  const QelGeometry* input[3] = {_Support, _Image, _Reference};
  stream.WriteGeometryBlock(std::span<const QelGeometry* const>(input, 3), "InputGeometry");
  stream.WriteDouble(_SupportLimits.GetULow(), "UminSupp");
  stream.WriteDouble(_SupportLimits.GetVLow(), "VminSupp");
  stream.WriteDouble(_SupportLimits.GetUHigh(), "UmaxSupp");
  stream.WriteDouble(_SupportLimits.GetVHigh(), "VmaxSupp");
  stream.WriteDouble(_ImageLimits.GetULow(), "UminIma");
  stream.WriteDouble(_ImageLimits.GetVLow(), "VminIma");
  stream.WriteDouble(_ImageLimits.GetUHigh(), "UmaxIma");
  stream.WriteDouble(_ImageLimits.GetVHigh(), "VmaxIma");
  stream.WriteBoolean(_Reverse, "");
}

void QelFrFCurveTransferForDevelopCx2::WriteOutput(QelVyrStream& stream) {
  double m11, m12, m21, m22, t1, t2;
  _Transformation.GetCoef(m11, m12, m21, m22, t1, t2);
  // The matrix is stored by columns, (m11, m21) and then (m12, m22), and ValidateOutput has to
  // take it apart in the same way.
  stream.WriteVector2D(QelMathVector2D(m11, m21), "TransfoFirstColumn");
  stream.WriteVector2D(QelMathVector2D(m12, m22), "TransfoSecondColumn");
  stream.WriteVector2D(QelMathVector2D(t1, t2), "TransfoVector");
}

// Compares the map of this run with the recorded one, coefficient by coefficient within a bound,
// and the shift by direction as well. The stream must be read in the order in which WriteOutput
// wrote it.
bool QelFrFCurveTransferForDevelopCx2::ValidateOutput(QelVyrStream& stream, QelVyrOutput&, int) {
  const QelMathVector2D column1 = stream.ReadVector2D("TransfoFirstColumn");
  const QelMathVector2D column2 = stream.ReadVector2D("TransfoSecondColumn");
  const QelGeoZmtScaleManager* manager = QelGeoZmtScaleManager::GetScaleManager(this);
  // The shift is read through the scale manager if the loader attached one to this operator. The
  // matrix columns are read directly.
  const QelMathVector2D vector =
      manager ? manager->ReadVector2D(stream) : stream.ReadVector2D("TransfoVector");
  const DevelopmentTolerances tolerances = DevelopmentTolerances::Of(GetFactory());
  const QelSurface* source = Source();
  const bool planeSource = source && source->GetBasicSurface() &&
                           source->GetBasicSurface()->IsAKindOf(QelPlane::ClassName());
  // A source whose basic surface is a plane is held to the relative tolerance, any other source to
  // valueC.
  const double bound = planeSource ? 10 * tolerances.relative : 10 * tolerances.valueC;
  double m11, m12, m21, m22, t1, t2;
  _Transformation.GetCoef(m11, m12, m21, m22, t1, t2);
  // The columns are put back into row order to line up with the current values: column2[0] is m12
  // and column1[1] is m21.
  const double recorded[5] = {column1[0], column2[0], column1[1], column2[1], vector[0]};
  const double current[5] = {m11, m12, m21, m22, t1};
  for (int i = 0; i < 5; ++i) {
    if (std::abs(recorded[i] - current[i]) > bound) return false;
  }
  return vector.IsParallel(QelMathVector2D(t1, t2));
}

}  // namespace

// Creates the operator and, for the basic skill, runs it at once. With another skill the caller
// has to call Run before reading the map. The result belongs to the caller, who gives it back
// through Remove.
QelFrFCurveTransferForDevelop* CreateFrFCurveTransferForDevelop(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelSurface*& support,
    QelSurface*& image, QelSurface* reference, QelSurLimits& supportLimits,
    QelSurLimits& imageLimits, unsigned char reverse, QelSkillValue skill) {
  // Limits that are infinite or not a number are refused before anything is built, because they
  // would spread into every coefficient computed from them.
  for (const QelSurLimits* limits : {&supportLimits, &imageLimits}) {
    for (const double end :
         {limits->GetULow(), limits->GetUHigh(), limits->GetVLow(), limits->GetVHigh()}) {
      QelRequireFinite(end, "limits", QelInputErrorClass::kOperator);
    }
  }
  // Held by a unique_ptr until the end, so an exception thrown by Run does not leak the operator.
  auto transfer = std::make_unique<QelFrFCurveTransferForDevelopCx2>(
      factory, configuration, support, image, reference, supportLimits, imageLimits, reverse != 0);
  if (skill == QelSkillBasic) transfer->Run();
  return transfer.release();
}

// Also clears the caller's pointer, so a second call deletes null and does nothing.
void Remove(QelFrFCurveTransferForDevelop*& operation) {
  delete operation;
  operation = nullptr;
}

// Rebuilds an operator from what WriteInput recorded, without running it. A QelError on the way
// gives a null result and does not leave this C entry point.
extern "C" QelVyrOperator* QelLoadQelFrFCurveTransferForDevelop(QelVyrStream& stream,
                                                                short /*levelOfRuntime*/,
                                                                short /*versionOfStream*/) {
  try {
    const std::vector<QelGeometry*> read =
        stream.ReadGeometryBlock(3, "SurfaceSupportAndSurfaceIma");
    QelSurface* surfaces[3] = {nullptr, nullptr, nullptr};
    // A block with fewer than three entries leaves null pointers behind, which the test below
    // turns away together with entries that are not surfaces.
    for (int i = 0; i < 3 && i < static_cast<int>(read.size()); ++i) {
      surfaces[i] = QelCast<QelSurface>(read[i]);
    }
    if (!surfaces[0] || !surfaces[1] || !surfaces[2]) {
      QelVyrnull();
      return nullptr;
    }
    double values[8];
    const char* keys[8] = {"UminSupp", "VminSupp", "UmaxSupp", "VmaxSupp",
                           "UminIma",  "VminIma",  "UmaxIma",  "VmaxIma"};
    for (int i = 0; i < 8; ++i) values[i] = stream.ReadDouble(keys[i]);
    // Read after the eight limits because WriteInput wrote it last.
    const bool reverse = stream.ReadBoolean("");
    QelGeoFactory* factory = const_cast<QelGeoFactory*>(surfaces[0]->GetFactory());
    auto manager = std::make_unique<QelGeoZmtScaleManager>(factory);
    manager->ApplyScale();
    if (manager->GetScaledFactory()) {
      factory = manager->GetScaledFactory();
      // When the manager supplies a scaled factory, everything moves to it together: the factory,
      // all three surfaces and the limits below. Mixing scaled and unscaled inputs would give a
      // meaningless map.
      for (QelSurface*& surface : surfaces) {
        surface = QelCast<QelSurface>(manager->GetScaledGeometry(surface));
        if (!surface) {
          QelVyrnull();
          return nullptr;
        }
      }
      // The limits were recorded at the original scale, so each goes through the manager before it
      // is used with the scaled surfaces.
      for (double& value : values) value = manager->ScaleDouble(value);
    } else {
      // With no scaled factory the surfaces and their own factory stay in use, and the manager is
      // told not to own the factory.
      manager->SetOwnerFactory(false);
    }
    // The values follow the order of keys: 0 and 1 are the low corner, 2 and 3 the high corner of
    // the support, and 4 to 7 the same for the image. Each corner is created by the surface it
    // belongs to.
    const QelSurLimits supportLimits(surfaces[0]->CreateParam(values[0], values[1]),
                                     surfaces[0]->CreateParam(values[2], values[3]));
    const QelSurLimits imageLimits(surfaces[1]->CreateParam(values[4], values[5]),
                                   surfaces[1]->CreateParam(values[6], values[7]));
    QelSoftwareConfiguration* configuration = QelCreateSoftwareConfiguration(3);
    auto transfer = std::make_unique<QelFrFCurveTransferForDevelopCx2>(
        factory, configuration, surfaces[0], surfaces[1], surfaces[2], supportLimits, imageLimits,
        reverse);
    // The release has to wait until the constructor has passed the configuration to the operator's
    // _Configuration member.
    QelSoftwareConfigurationRelease(configuration);
    // Ties the manager to this operator, where ValidateOutput looks it up. The unique_ptr gives up
    // ownership here, so the manager is not destroyed when the loader returns.
    QelGeoZmtScaleManager::SetScaleManager(transfer.get(), manager.release());
    return transfer.release();
  } catch (const QelError&) {
    QelVyrnull();
    return nullptr;
  }
}
QEL_EXPORT_FUNCTION(QelLoadQelFrFCurveTransferForDevelop);

}  // namespace galvorn
