/*
 * Declares two abstract factories whose entries create the library's geometric operators, together
 * with the functions that make the factories themselves. A caller obtains a builder, picks an
 * entry by name and argument types, then sets up, runs and releases what it gets. The two builders
 * are independent of each other and divide the operators between them. Many entries are overloads
 * that differ by a configuration, by limits or by the kind of geometry, so the argument types
 * decide which creator runs. The entries are pure virtual and their order is part of the binary
 * contract with compiled clients, which makes inserting or moving one a breaking change.
 */
#pragma once

#include "galvorn/component/curve_interfaces.h"
#include "galvorn/component/object_interfaces.h"
#include "galvorn/component/surface_interfaces.h"
#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/unknown.h"

// The two object builders through which the platform's component system creates the library's
// operators and objects. Each is found in the dictionary under the late type "QelVyrObjectBuilder":
//
//     QelIPGMGalvornOpeItfBldr1* builder =
//         QelDictionary::Create<QelIPGMGalvornOpeItfBldr1>("QelVyrObjectBuilder");
//
// Each entry calls one creator of the library with its arguments and answers what it creates: the
// object itself, which the caller releases as the creator says, or, where the result is an
// interface, a new interface with one reference that owns the object. Errors of the creators pass
// unchanged, and then no interface is made.

namespace galvorn {

// The operators are only named here, which keeps their headers out of every client of the
// builders. To call or release what an entry returns, the caller includes the header of that
// operator.
class QelAnalyticMatchSurface;
class QelBlendCurve;
class QelBody;
class QelBreakCurve;
class QelBreakSurface;
class QelConvertCrvToNurbsCrv;
class QelConvertSurToNurbsSur;
class QelCrvFittingToNupbsArc;
class QelCrvParametricExtend;
class QelCrvVertexG2Modification;
class QelCrvVertexSmoothing;
class QelCurveGContinuity;
class QelCurvesImprovement;
class QelEdge;
class QelEvalSurfPtAndDeriv;
class QelExtruderByCircle;
class QelExtruderByLine;
class QelFillSurface;
class QelFrFCompositeCurve;
class QelFrFCompositeCurveMapping;
class QelFrFDistanceMaxCrvCrv;
class QelFrFDistanceMinCcvCcv;
class QelFrFDistanceMinPtCcv;
class QelFrFExtrapolNurbsCrv;
class QelFrFExtrapolNurbsSur;
class QelFrFIntersectionCCvCCv;
class QelFrFNurbsBipar;
class QelFrFOffsetSur;
class QelGeometricMatchSurface;
class QelGlobalDeformation;
class QelInterpolPtToNurbsCrv;
class QelInterpolPtToPNurbs;
class QelLaw;
class QelLawEquationDistCrv;
class QelLawEquationDistLnCrvParamOnCrv;
class QelLawEquationDistPCrvPCrv;
class QelMapFunctionXYZ;
class QelMapParamCrvCrv;
class QelMatchCurve;
class QelMathAxis;
class QelMathGridOfVectors;
class QelMathMxNFullMatrix;
class QelMathSetOfVectors;
class QelPlane;
class QelPoint;
class QelPointOnCurve;
class QelPointOnSurface;
class QelSegmentation;
class QelSmoothPlaneDirCurve;
class QelSurParametricExtend;
class QelSurVertexG2Modification;
class QelSurVertexSmoothing;
class QelTkvBase;
class QelTkvOptimizeSurf;
class QelTolerance;
// Giving the underlying type allows the enumeration to be passed by value without its enumerators
// being known. The full definition must repeat `int`, or the two declarations conflict. Being
// unscoped, it also converts silently to an integer.
enum QelCurveSide : int;
using QelListPtrQelPCurve = QelList<QelPCurve*>;
using QelListPtrQelSurface = QelList<QelSurface*>;

// The lookup by type in the dictionary relies on these identifiers. Each is derived from its
// quoted text, so the text has to stay the same in the library and in its clients, whatever
// happens to the class name.
inline constexpr IID IID_QelIPGMGalvornOpeItfBldr1 = GUID::FromName("QelIPGMGalvornOpeItfBldr1");
inline constexpr IID IID_QelIPGMGalvornOpeItfBldr2 = GUID::FromName("QelIPGMGalvornOpeItfBldr2");

/// The first builder: composite curves, fitting, conversion and degree changes, interpolation and
/// smoothing of points, breaks, concatenation, curves improvement, distances, distance laws,
/// extrapolations, offsets and the conversion of wires to splines.
class QelIPGMGalvornOpeItfBldr1 : public QelBaseUnknown {
  QEL_DECLARE_INTERFACE(QelIPGMGalvornOpeItfBldr1, QelBaseUnknown);

  // Without a configuration the surface goes by reference and a skill is asked for; the overload
  // with a configuration takes a pointer and no skill. Moving a call from one to the other
  // therefore changes three arguments, not one.
  virtual QelConvertSurToNurbsSur* QelPGMCreateConvertSurToNurbsSur(QelGeoFactory* factory,
                                                                    const QelSurface& surface,
                                                                    QelSkillValue skill) = 0;
  virtual QelConvertSurToNurbsSur* QelPGMCreateConvertSurToNurbsSur(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
      const QelSurface* surface) = 0;
  // The three overloads of this name take seven, five and six arguments, so the count alone
  // selects one. In each, `maxDeviation` comes before `allowRational`, and numbers convert
  // silently: passing 1 and then 0.01 gives a deviation of 1.0 and a flag of 0.
  virtual QelIVyrCrvFittingToNurbsCrv* QelVyrCreateCrvFittingToNurbsCrv(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelCurve* curve,
      const QelCrvLimits& limits, double maxDeviation, int allowRational, QelSkillValue skill) = 0;
  // The short form: the curve is taken by reference, so there is always one, and no limits can be
  // given. Use the form with a pointer and limits to fit only a part of the curve.
  virtual QelIVyrCrvFittingToNurbsCrv* QelVyrCreateCrvFittingToNurbsCrv(QelGeoFactory* factory,
                                                                        const QelCurve& curve,
                                                                        double maxDeviation,
                                                                        int allowRational,
                                                                        QelSkillValue skill) = 0;
  // Limits without configuration. The limits are a reference, so a caller who wants the whole
  // curve has to pass the curve's own limits or use the short form.
  virtual QelIVyrCrvFittingToNurbsCrv* QelVyrCreateCrvFittingToNurbsCrv(
      QelGeoFactory* factory, const QelCurve* curve, const QelCrvLimits& limits,
      double maxDeviation, int allowRational, QelSkillValue skill) = 0;
  // The same three shapes as for the other generation, but declared in another order: short form,
  // limits, then configuration. The position of an entry in one group thus says nothing about its
  // position in the other.
  virtual QelIPGMCrvFittingToNurbsCrv* QelPGMCreateCrvFittingToNurbsCrv(QelGeoFactory* factory,
                                                                        const QelCurve& curve,
                                                                        double maxDeviation,
                                                                        int allowRational,
                                                                        QelSkillValue skill) = 0;
  virtual QelIPGMCrvFittingToNurbsCrv* QelPGMCreateCrvFittingToNurbsCrv(
      QelGeoFactory* factory, const QelCurve* curve, const QelCrvLimits& limits,
      double maxDeviation, int allowRational, QelSkillValue skill) = 0;
  // The fullest form, and the one to choose when the caller works under a given configuration; the
  // other two `QelPGM` forms have no argument for it.
  virtual QelIPGMCrvFittingToNurbsCrv* QelPGMCreateCrvFittingToNurbsCrv(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelCurve* curve,
      const QelCrvLimits& limits, double maxDeviation, int allowRational, QelSkillValue skill) = 0;
  // The surface fittings mirror the curve fittings: the same three shapes, the same order of
  // deviation and flag, with `QelSurLimits` bounding both parameters instead of `QelCrvLimits`.
  virtual QelIVyrSurFittingToNurbsSur* QelVyrCreateSurFittingToNurbsSur(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelSurface* surface,
      const QelSurLimits& limits, double maxDeviation, int allowRational, QelSkillValue skill) = 0;
  // As for curves, the form by reference has no limits and no configuration.
  virtual QelIVyrSurFittingToNurbsSur* QelVyrCreateSurFittingToNurbsSur(QelGeoFactory* factory,
                                                                        const QelSurface& surface,
                                                                        double maxDeviation,
                                                                        int allowRational,
                                                                        QelSkillValue skill) = 0;
  virtual QelIVyrSurFittingToNurbsSur* QelVyrCreateSurFittingToNurbsSur(
      QelGeoFactory* factory, const QelSurface* surface, const QelSurLimits& limits,
      double maxDeviation, int allowRational, QelSkillValue skill) = 0;
  // Returns the `QelIPGM` interface, which is not convertible to the `QelIVyr` one. The generation
  // has to be chosen here, by the name of the entry, because it cannot be changed on the result.
  virtual QelIPGMSurFittingToNurbsSur* QelPGMCreateSurFittingToNurbsSur(QelGeoFactory* factory,
                                                                        const QelSurface& surface,
                                                                        double maxDeviation,
                                                                        int allowRational,
                                                                        QelSkillValue skill) = 0;
  virtual QelIPGMSurFittingToNurbsSur* QelPGMCreateSurFittingToNurbsSur(
      QelGeoFactory* factory, const QelSurface* surface, const QelSurLimits& limits,
      double maxDeviation, int allowRational, QelSkillValue skill) = 0;
  // The configuration stands second, right after the factory, as in most entries of this builder
  // that take one; a few others put it first or last, so check the order before copying a call.
  virtual QelIPGMSurFittingToNurbsSur* QelPGMCreateSurFittingToNurbsSur(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelSurface* surface,
      const QelSurLimits& limits, double maxDeviation, int allowRational, QelSkillValue skill) = 0;
  // This generation has no overload without configuration. `impositions` comes without a length,
  // so its size must follow from the points. Tension, smoothness and tolerance are three
  // neighbouring doubles, and an exchange among them is not caught by the compiler.
  virtual QelIVyrInterproxCrv* QelVyrCreateInterproxCrv(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
      const QelListPtrQelCurve& curves, const QelMathSetOfPointsND* points,
      const QelMathSetOfVectors* vectors, const double& tension, const double& smoothness,
      const double& tolApprox, const int* impositions, QelSkillValue skill) = 0;
  // Same data as the form with a configuration. The list is constant but its elements are pointers
  // to curves that are not, so the operator can still change the curves themselves.
  virtual QelIPGMInterproxCrv* QelPGMCreateInterproxCrv(
      QelGeoFactory* factory, const QelListPtrQelCurve& curves, const QelMathSetOfPointsND* points,
      const QelMathSetOfVectors* vectors, const double& tension, const double& smoothness,
      const double& tolApprox, const int* impositions, QelSkillValue skill) = 0;
  virtual QelIPGMInterproxCrv* QelPGMCreateInterproxCrv(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
      const QelListPtrQelCurve& curves, const QelMathSetOfPointsND* points,
      const QelMathSetOfVectors* vectors, const double& tension, const double& smoothness,
      const double& tolApprox, const int* impositions, QelSkillValue skill) = 0;
  // Unlike the list of curves above, the list of surfaces is not constant: it must be a named
  // object, and the callee is able to change its content. A direction is asked for in addition, as
  // a pointer.
  virtual QelIVyrInterproxSur* QelVyrCreateInterproxSur(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
      QelListPtrQelSurface& surfaces, const QelMathSetOfPointsND* points,
      const QelMathSetOfVectors* vectors, const double& tension, const double& smoothness,
      const double& tolerance, const int* impositions, const QelMathDirection* direction,
      QelSkillValue skill) = 0;
  // Takes the same arguments as the next overload without the configuration. The doubles are
  // references, so literals are accepted through temporaries that end with the call.
  virtual QelIPGMInterproxSur* QelPGMCreateInterproxSur(
      QelGeoFactory* factory, QelListPtrQelSurface& surfaces, const QelMathSetOfPointsND* points,
      const QelMathSetOfVectors* vectors, const double& tension, const double& smoothness,
      const double& tolerance, const int* impositions, const QelMathDirection* direction,
      QelSkillValue skill) = 0;
  virtual QelIPGMInterproxSur* QelPGMCreateInterproxSur(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
      QelListPtrQelSurface& surfaces, const QelMathSetOfPointsND* points,
      const QelMathSetOfVectors* vectors, const double& tension, const double& smoothness,
      const double& tolerance, const int* impositions, const QelMathDirection* direction,
      QelSkillValue skill) = 0;
  // Offered only with a configuration for this generation, while the `QelPGM` name has both forms.
  // The set of points is not constant, so a set shared with other code may be modified through
  // this pointer.
  virtual QelIVyrLiss* QelVyrCreateLiss(QelGeoFactory* factory,
                                        QelSoftwareConfiguration* configuration,
                                        QelMathSetOfPointsND* points, const double& tolerance,
                                        QelSkillValue skill) = 0;
  // The tolerance is fixed here: the resulting interface has `GetMaxDeviation` to read what was
  // reached, but no operation to set another tolerance. A different value needs a new operator.
  virtual QelIPGMLiss* QelPGMCreateLiss(QelGeoFactory* factory, QelMathSetOfPointsND* points,
                                        const double& tolerance, QelSkillValue skill) = 0;
  virtual QelIPGMLiss* QelPGMCreateLiss(QelGeoFactory* factory,
                                        QelSoftwareConfiguration* configuration,
                                        QelMathSetOfPointsND* points, const double& tolerance,
                                        QelSkillValue skill) = 0;
  // Here the curve is a reference even with a configuration, whereas the corresponding surface
  // conversion takes a pointer. As there, the form with a configuration has no skill argument.
  virtual QelConvertCrvToNurbsCrv* QelPGMCreateConvertCrvToNurbsCrv(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelCurve& curve) = 0;
  virtual QelConvertCrvToNurbsCrv* QelPGMCreateConvertCrvToNurbsCrv(QelGeoFactory* factory,
                                                                    const QelCurve& curve,
                                                                    QelSkillValue skill) = 0;
  // Two ways to ask for a degree share this name: an exact degree, or a lowest degree with an
  // allowed deviation. This overload and the last of the group both take five arguments; the
  // second one, configuration or curve, tells them apart.
  virtual QelIVyrCrvDegreeModification* QelVyrCreateCrvDegreeModification(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelCurve* curve,
      const int& degree, QelSkillValue skill) = 0;
  virtual QelIVyrCrvDegreeModification* QelVyrCreateCrvDegreeModification(QelGeoFactory* factory,
                                                                          QelCurve* curve,
                                                                          const int& degree,
                                                                          QelSkillValue skill) = 0;
  // With a deviation, the degree passed is only the lowest one accepted. The result may then have
  // another degree, which the `QelIPGM` interface can report through `GetDegree` and the `QelIVyr`
  // one cannot.
  virtual QelIVyrCrvDegreeModification* QelVyrCreateCrvDegreeModification(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelCurve* curve,
      int lowestDegree, double maxDeviation, QelSkillValue skill) = 0;
  virtual QelIVyrCrvDegreeModification* QelVyrCreateCrvDegreeModification(QelGeoFactory* factory,
                                                                          QelCurve* curve,
                                                                          int lowestDegree,
                                                                          double maxDeviation,
                                                                          QelSkillValue skill) = 0;
  // From here the same four shapes in the same order for the `QelIPGM` interface, whose degree,
  // deviation and end continuities can be adjusted after creation.
  virtual QelIPGMCrvDegreeModification* QelPGMCreateCrvDegreeModification(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelCurve* curve,
      const int& degree, QelSkillValue skill) = 0;
  virtual QelIPGMCrvDegreeModification* QelPGMCreateCrvDegreeModification(QelGeoFactory* factory,
                                                                          QelCurve* curve,
                                                                          const int& degree,
                                                                          QelSkillValue skill) = 0;
  // The integer and the double follow each other and convert into one another. Exchanging a degree
  // of 5 and a deviation of 0.01 compiles, and asks for a lowest degree of 0 with a deviation of
  // 5.0.
  virtual QelIPGMCrvDegreeModification* QelPGMCreateCrvDegreeModification(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelCurve* curve,
      int lowestDegree, double maxDeviation, QelSkillValue skill) = 0;
  virtual QelIPGMCrvDegreeModification* QelPGMCreateCrvDegreeModification(QelGeoFactory* factory,
                                                                          QelCurve* curve,
                                                                          int lowestDegree,
                                                                          double maxDeviation,
                                                                          QelSkillValue skill) = 0;
  // Only a NURBS surface is accepted, while the curve entries take any `QelCurve`; another surface
  // has to be converted or fitted first. The two degrees are independent, and exchanging them
  // compiles.
  virtual QelIVyrSurDegreeModification* QelVyrCreateSurDegreeModification(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelNurbsSurface* surface,
      const int& degreeU, const int& degreeV, QelSkillValue skill) = 0;
  virtual QelIVyrSurDegreeModification* QelVyrCreateSurDegreeModification(QelGeoFactory* factory,
                                                                          QelNurbsSurface* surface,
                                                                          const int& degreeU,
                                                                          const int& degreeV,
                                                                          QelSkillValue skill) = 0;
  // The deviation is added to the two degrees rather than replacing one of them, so this form
  // differs from the exact one by a single argument before the skill.
  virtual QelIVyrSurDegreeModification* QelVyrCreateSurDegreeModification(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelNurbsSurface* surface,
      const int& degreeU, const int& degreeV, double maxDeviation, QelSkillValue skill) = 0;
  // Has six arguments, like the exact form with a configuration. The second argument decides: a
  // configuration there selects the other overload, a surface selects this one.
  virtual QelIVyrSurDegreeModification* QelVyrCreateSurDegreeModification(
      QelGeoFactory* factory, QelNurbsSurface* surface, const int& degreeU, const int& degreeV,
      double maxDeviation, QelSkillValue skill) = 0;
  // The `QelIPGM` group repeats the four surface shapes in the same order; the name of the entry
  // is what selects the generation.
  virtual QelIPGMSurDegreeModification* QelPGMCreateSurDegreeModification(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelNurbsSurface* surface,
      const int& degreeU, const int& degreeV, QelSkillValue skill) = 0;
  virtual QelIPGMSurDegreeModification* QelPGMCreateSurDegreeModification(QelGeoFactory* factory,
                                                                          QelNurbsSurface* surface,
                                                                          const int& degreeU,
                                                                          const int& degreeV,
                                                                          QelSkillValue skill) = 0;
  virtual QelIPGMSurDegreeModification* QelPGMCreateSurDegreeModification(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelNurbsSurface* surface,
      const int& degreeU, const int& degreeV, double maxDeviation, QelSkillValue skill) = 0;
  // Even with a null configuration this overload cannot be mistaken for the six-argument exact
  // form, because the third argument is a degree here and a surface there.
  virtual QelIPGMSurDegreeModification* QelPGMCreateSurDegreeModification(
      QelGeoFactory* factory, QelNurbsSurface* surface, const int& degreeU, const int& degreeV,
      double maxDeviation, QelSkillValue skill) = 0;
  /// Releases the chain and clears the pointer.
  virtual void QelPGMReleaseCompositeCurve(QelFrFCompositeCurve*& chain) = 0;
  /// These three hand the new chain back in `result`.
  virtual void QelPGMInternalCreateCompositeCurve_Streamable(QelFrFCompositeCurve* chain,
                                                             QelFrFCompositeCurve*& result,
                                                             QelRawCollint* refitted) = 0;
  // The new chain is written over whatever `result` held. A chain that is referenced only through
  // that variable must be released before the call.
  virtual void QelPGMInternalCreateCompositeCurve_InvertCcv(QelFrFCompositeCurve* chain,
                                                            QelFrFCompositeCurve*& result) = 0;
  // `result` is a reference and must be a variable; `mergedInto` is a pointer to an integer list,
  // so by its type it can be left null.
  virtual void QelPGMInternalCreateCompositeCurve_PackCcv(QelFrFCompositeCurve* chain,
                                                          QelFrFCompositeCurve*& result,
                                                          QelRawCollint* mergedInto) = 0;
  // Four parallel arrays of `count` entries each: with a count of 3, `curves[2]`, `limits[2]`,
  // `orientations[2]` and `supportSides[2]` describe the same piece. `limits` holds the objects
  // themselves, unlike the lists elsewhere, which hold pointers to limits.
  virtual QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(int count, QelCurve** curves,
                                                                   QelCrvLimits* limits,
                                                                   int* orientations,
                                                                   int* supportSides) = 0;
  // Gives no limits, orientations or sides. Use the longer overload as soon as one piece is
  // trimmed or run backwards.
  virtual QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(int count,
                                                                   QelCurve** curves) = 0;
  // The curves come after the limits here, not before them as in the first overload, and each
  // piece can be described by an edge curve, a curve and a p-curve. The six arrays share the one
  // `count`.
  virtual QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(
      int count, QelCrvLimits* limits, int* orientations, int* supportSides,
      QelEdgeCurve** edgeCurves, QelCurve** curves, QelPCurve** pCurves) = 0;
  virtual QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(QelCurve* curve,
                                                                   const QelCrvLimits& limits) = 0;
  // One curve without limits. A lone literal null would be ambiguous between this overload and the
  // one that takes a chain, so a null of definite type is needed to name either.
  virtual QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(QelCurve* curve) = 0;
  // `first` and `last` delimit the part of the body to use. They are two integers of the same
  // type, so their order is not checked.
  virtual QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(const QelBody* body, int first,
                                                                   int last) = 0;
  // `edges` is a pointer passed by reference, so it must be a variable and may be given another
  // value by the call; it is not an ordinary input array.
  virtual QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(const QelBody* body,
                                                                   QelEdge**& edges, int first,
                                                                   int last) = 0;
  // Orientations are `short` here but `int` in the overloads with curves, so the arrays are not
  // interchangeable. An array of `QelEdge*` does not convert to `const QelEdge**` either: declare
  // it with constant edges.
  virtual QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(const QelEdge** edges,
                                                                   const short* orientations,
                                                                   int count) = 0;
  // The source is constant, so the new chain is made without changing it. The two chains are then
  // released separately.
  virtual QelFrFCompositeCurve* QelPGMInternalCreateCompositeCurve(
      const QelFrFCompositeCurve* chain) = 0;
  // The tolerance stands between the body and the range, so a call copied from
  // `QelPGMInternalCreateCompositeCurve` needs more than a new name. The separate name avoids any
  // confusion between the two.
  virtual QelFrFCompositeCurve* QelPGMInternalCreateConnexCompositeCurve(const QelBody* body,
                                                                         double tolerance,
                                                                         int first, int last) = 0;
  /// The break along one p-curve.
  virtual QelBreakSurface* QelPGMCreateBreakSurface(QelGeoFactory* factory,
                                                    QelSoftwareConfiguration* configuration,
                                                    QelPCurve* curve, QelSkillValue skill) = 0;
  // The third argument alone selects the kind of break: a p-curve, a point on a surface or a list
  // of p-curves. A literal null there fits both pointer overloads and does not compile without a
  // cast.
  virtual QelBreakSurface* QelPGMCreateBreakSurface(QelGeoFactory* factory,
                                                    QelSoftwareConfiguration* configuration,
                                                    QelPointOnSurface* point,
                                                    QelSkillValue skill) = 0;
  // The list is not constant, so a temporary list is refused and the operator is able to change
  // the one it is given.
  virtual QelBreakSurface* QelPGMCreateBreakSurface(QelGeoFactory* factory,
                                                    QelSoftwareConfiguration* configuration,
                                                    QelListPtrQelPCurve& curves,
                                                    QelSkillValue skill) = 0;
  // The three lists describe the same pieces by rank: curve, limits and orientation. They have to
  // be filled in step, as nothing in the signature ties their lengths together.
  virtual QelIPGMConcatenationCurve* QelPGMCreateConcatenationCurve(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
      const QelListPtrQelCurve& curves, const QelListPtrQelCrvLimits& limits,
      const QelRawCollint& orientations) = 0;
  // As above without a configuration. The tolerance is no argument of either form; it is set on
  // the interface with `SetTolerance`, before the run.
  virtual QelIPGMConcatenationCurve* QelPGMCreateConcatenationCurve(
      QelGeoFactory* factory, const QelListPtrQelCurve& curves,
      const QelListPtrQelCrvLimits& limits, const QelRawCollint& orientations) = 0;
  /// Null, and nothing created, for a null factory or curve list.
  virtual QelCurvesImprovement* QelPGMCreateCurvesImprovement(
      QelSoftwareConfiguration* configuration, QelGeoFactory* factory,
      const QelListPtrQelCurve* curves, const QelListPtrQelCrvLimits* limits,
      const QelRawCollint* orientations) = 0;
  /// Writes that it is obsolete on the trace stream, then does as the other without configuration.
  virtual QelCurvesImprovement* QelPGMCreateCurvesImprovement(
      QelGeoFactory* factory, const QelListPtrQelCurve* curves,
      const QelListPtrQelCrvLimits* limits, const QelRawCollint* orientations) = 0;
  // The profile is the sole input: neither factory, configuration nor skill is taken. The result
  // is an evaluator, whose type does not follow the name of the entry.
  virtual QelEvalSurfPtAndDeriv* QelPGMCreateEvalCrvSurf(const QelCurve* profile) = 0;
  /// Null for any argument.
  virtual QelVyrVirtual* QelPGMNullCreator(void* first, void* second, double value) = 0;
  // Reference and target have the same type, so exchanging them compiles and gives the mapping in
  // the other direction. No factory is taken, unlike most creators here.
  virtual QelMapParamCrvCrv* QelPGMCreateMapParamCrvCrv(QelSoftwareConfiguration* configuration,
                                                        QelCurve* reference, QelCurve* target) = 0;
  virtual QelMapParamCrvCrv* QelPGMCreateMapParamCrvCrv(QelCurve* reference, QelCurve* target) = 0;
  // The configuration comes last here, after a skill passed by reference. The limits follow both
  // curves instead of standing next to their own curve, so the reference curve and its limits are
  // separated by the second curve.
  virtual QelFrFDistanceMaxCrvCrv* QelPGMCreateFrFDistanceMaxCrvCrv(
      QelGeoFactory* factory, const QelCurve* curveRef, const QelCurve* curveTwo,
      const QelCrvLimits& limitsRef, const QelCrvLimits& limitsTwo, const QelSkillValue& skill,
      QelSoftwareConfiguration* configuration) = 0;
  // Compares two whole chains: there are no limits, since the pieces of a chain are already
  // bounded, and no skill. The configuration is last again.
  virtual QelFrFDistanceMinCcvCcv* QelPGMCreateFrFDistanceMinCcvCcv(
      QelGeoFactory* factory, QelFrFCompositeCurve* first, QelFrFCompositeCurve* second,
      QelSoftwareConfiguration* configuration) = 0;
  // Chain first, point second, no skill. `QelPGMCreateDistanceMin` returns the same type of
  // operator but takes the point before the chain.
  virtual QelFrFDistanceMinPtCcv* QelPGMCreateFrFDistanceMinPtCcv(QelGeoFactory* factory,
                                                                  QelFrFCompositeCurve* chain,
                                                                  const QelMathPoint& point) = 0;
  // The counterpart of the previous entry with a skill. When the point and not the operator is
  // wanted, `QelPGMComputeDistanceMinPtCcv` answers the curve index and parameter directly and
  // leaves nothing to release.
  virtual QelFrFDistanceMinPtCcv* QelPGMCreateDistanceMin(QelGeoFactory* factory,
                                                          const QelMathPoint& point,
                                                          QelFrFCompositeCurve* chain,
                                                          QelSkillValue skill) = 0;
  /// The curve index and parameter of the nearest point come back in the last two.
  virtual void QelPGMComputeDistanceMinPtCcv(QelGeoFactory* factory, QelFrFCompositeCurve* chain,
                                             const QelMathPoint& point, int& curveIndex,
                                             QelCrvParam& param) = 0;
  // The degree comes first in this form and last in the forms with a source. Calling it as (0.01,
  // 0.1, 3) still compiles and means degree 0, tolerance 0.1 and tangent tolerance 3.0; the
  // intended call is (3, 0.01, 0.1).
  virtual QelTkvOptimizeSurf* QelPGMCreateTkvOptimizeSurf(int degree, double tolerance,
                                                          double tangentTolerance) = 0;
  // `synthesis` must hold `synthesisCount` pointers, and `synthesisIndex` goes with that array.
  // The analysis comes before them as a single object, and the degree moves to the end.
  virtual QelTkvOptimizeSurf* QelPGMCreateTkvOptimizeSurf(QelTkvBase* analysis, int synthesisCount,
                                                          QelTkvBase** synthesis,
                                                          int synthesisIndex, double tolerance,
                                                          double tangentTolerance, int degree) = 0;
  // Starts from a function rather than from bases. It has four arguments, like the form made of a
  // configuration and a degree, and is told apart by its first argument.
  virtual QelTkvOptimizeSurf* QelPGMCreateTkvOptimizeSurf(const QelMapFunctionXYZ* source,
                                                          double tolerance, double tangentTolerance,
                                                          int degree) = 0;
  // With a literal null for the configuration, the other arguments decide between this form and
  // the one with a function: (null, 3, 0.01, 0.1) comes here, (null, 0.01, 0.1, 3) goes there.
  virtual QelTkvOptimizeSurf* QelPGMCreateTkvOptimizeSurf(QelSoftwareConfiguration* configuration,
                                                          int degree, double tolerance,
                                                          double tangentTolerance) = 0;
  // The longest form: configuration first, then the arguments of the form with bases in unchanged
  // order.
  virtual QelTkvOptimizeSurf* QelPGMCreateTkvOptimizeSurf(QelSoftwareConfiguration* configuration,
                                                          QelTkvBase* analysis, int synthesisCount,
                                                          QelTkvBase** synthesis,
                                                          int synthesisIndex, double tolerance,
                                                          double tangentTolerance, int degree) = 0;
  // A configuration followed by the arguments of the form with a function; the five arguments make
  // it unique in this group.
  virtual QelTkvOptimizeSurf* QelPGMCreateTkvOptimizeSurf(QelSoftwareConfiguration* configuration,
                                                          const QelMapFunctionXYZ* source,
                                                          double tolerance, double tangentTolerance,
                                                          int degree) = 0;
  // `start`, `direction` and `length` describe the line, and the curve is bounded by its two
  // parameters. `wa` and `wb` are adjacent doubles, so their order is not checked by the compiler.
  virtual QelLawEquationDistCrv* QelPGMCreateLawEquationDistCrv(
      QelSoftwareConfiguration* configuration, double wa, double wb, const QelMathPoint& start,
      const QelMathVector& direction, double length, QelCurve* curve, const QelCrvParam& startParam,
      const QelCrvParam& endParam, const QelTolerance& tolerance) = 0;
  // The normal is inserted between the length and the curve. `direction` and `normal` have the
  // same type, so only their positions around `length` distinguish them.
  virtual QelLawEquationDistCrv* QelPGMCreateLawEquationDistCrv(
      QelSoftwareConfiguration* configuration, double wa, double wb, const QelMathPoint& start,
      const QelMathVector& direction, double length, const QelMathVector& normal, QelCurve* curve,
      const QelCrvParam& startParam, const QelCrvParam& endParam,
      const QelTolerance& tolerance) = 0;
  // Same arguments as the first distance law, but another law: only the name of the entry and the
  // returned type differ. A call can thus move from one to the other without touching its
  // arguments.
  virtual QelLawEquationDistLnCrvParamOnCrv* QelPGMCreateLawEquationDistLnCrvParamOnCrv(
      QelSoftwareConfiguration* configuration, double wa, double wb, const QelMathPoint& start,
      const QelMathVector& direction, double length, QelCurve* curve, const QelCrvParam& startParam,
      const QelCrvParam& endParam, const QelTolerance& tolerance) = 0;
  // The variant with a normal, inserted at the same position as for the other law.
  virtual QelLawEquationDistLnCrvParamOnCrv* QelPGMCreateLawEquationDistLnCrvParamOnCrv(
      QelSoftwareConfiguration* configuration, double wa, double wb, const QelMathPoint& start,
      const QelMathVector& direction, double length, const QelMathVector& normal, QelCurve* curve,
      const QelCrvParam& startParam, const QelCrvParam& endParam,
      const QelTolerance& tolerance) = 0;
  // The start order and the end order stand before the displacements, and both are plain integers.
  // Their sequence follows the curve, from its start to its end.
  virtual QelCrvVertexG2Modification* QelPGMCreateCrvVertexG2Modification(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelNurbsCurve* curve,
      int startOrder, int endOrder, const QelMathSetOfVectors* displacements,
      QelSkillValue skill) = 0;
  // The same modification for a p-curve. As the curve type is the only difference between the two
  // overloads, a literal null curve is ambiguous.
  virtual QelCrvVertexG2Modification* QelPGMCreateCrvVertexG2Modification(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelPNurbs* curve,
      int startOrder, int endOrder, const QelMathSetOfVectors* displacements,
      QelSkillValue skill) = 0;
  // The end is a pointer to a parameter, whereas most entries take a `QelCrvParam` by reference.
  // The side is an enumeration, so a plain integer is refused without a cast.
  virtual QelFrFExtrapolNurbsCrv* QelPGMCreateFrFExtrapolNurbsCrv(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelNurbsCurve* curve,
      const QelCrvParam* end, QelCurveSide side, double length) = 0;
  // The form without configuration; the second argument, a curve instead of a configuration,
  // selects it.
  virtual QelFrFExtrapolNurbsCrv* QelPGMCreateFrFExtrapolNurbsCrv(QelGeoFactory* factory,
                                                                  QelNurbsCurve* curve,
                                                                  const QelCrvParam* end,
                                                                  QelCurveSide side,
                                                                  double length) = 0;
  // The side is a plain integer here, not a `QelCurveSide`. A value of that enumeration would
  // convert silently, so the compiler does not notice a side meant for a curve.
  virtual QelFrFExtrapolNurbsSur* QelPGMCreateFrFExtrapolNurbsSur(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelNurbsSurface* surface,
      const QelSurParam* parameter, int side, double length) = 0;
  virtual QelFrFExtrapolNurbsSur* QelPGMCreateFrFExtrapolNurbsSur(QelGeoFactory* factory,
                                                                  QelNurbsSurface* surface,
                                                                  const QelSurParam* parameter,
                                                                  int side, double length) = 0;
  // One distance for the whole surface. Write a zero offset as 0.0: the integer literal 0 converts
  // equally well to a double and to the null pointer of the overload with corners, and the call is
  // then ambiguous.
  virtual QelFrFOffsetSur* QelPGMCreateFrFOffsetSur(QelGeoFactory* factory, QelSurface* surface,
                                                    double offset, double tolerance,
                                                    QelSkillValue skill) = 0;
  // Four distances, one for each corner. The parameter is really a pointer, so the 4 documents the
  // size that is expected and a shorter array is not detected.
  virtual QelFrFOffsetSur* QelPGMCreateFrFOffsetSur(QelGeoFactory* factory, QelSurface* surface,
                                                    const double corners[4], double tolerance,
                                                    QelSkillValue skill) = 0;
  // Adds `keepKnots` between the tolerance and the skill. Six arguments instead of five
  // distinguish it from the form without that choice.
  virtual QelFrFOffsetSur* QelPGMCreateFrFOffsetSur(QelGeoFactory* factory, QelSurface* surface,
                                                    double offset, double tolerance, int keepKnots,
                                                    QelSkillValue skill) = 0;
  // The four corner distances together with the choice on the knots. As in the other form with
  // corners, the array must hold four doubles.
  virtual QelFrFOffsetSur* QelPGMCreateFrFOffsetSur(QelGeoFactory* factory, QelSurface* surface,
                                                    const double corners[4], double tolerance,
                                                    int keepKnots, QelSkillValue skill) = 0;
  // The match is given by a plane and a constant law; `QelPGMCreateAnalyticMatchSurface`, which
  // returns the same type, takes a target curve with limits instead.
  virtual QelAnalyticMatchSurface* QelPGMCreateAnalyticMirrorMatch(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelPLine* boundary,
      QelPlane* plane, const QelLaw* law, QelSkillValue skill) = 0;
  virtual QelAnalyticMatchSurface* QelPGMCreateAnalyticMirrorMatch(QelGeoFactory* factory,
                                                                   QelPLine* boundary,
                                                                   QelPlane* plane,
                                                                   const QelLaw* law,
                                                                   QelSkillValue skill) = 0;
  // Exists only with a configuration, while the mirror match has both forms. The target can be any
  // curve, but the boundary has to be a `QelPLine`.
  virtual QelAnalyticMatchSurface* QelPGMCreateAnalyticMatchSurface(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelPLine* boundary,
      QelCurve* target, const QelCrvLimits& limits, QelSkillValue skill) = 0;
  // Each curve is followed by its own parameter, the place where the blend meets it. The two
  // halves have the same types, so exchanging them together compiles and reverses the roles.
  virtual QelBlendCurve* QelPGMCreateBlendCurve(QelGeoFactory* factory, const QelCurve* curve1,
                                                const QelCrvParam& param1, const QelCurve* curve2,
                                                const QelCrvParam& param2, QelSkillValue skill) = 0;
  // Breaks at a point, which already carries its curve, so no curve is passed.
  virtual QelBreakCurve* QelPGMCreateBreakCurve(QelGeoFactory* factory, QelPointOnCurve* point,
                                                QelSkillValue skill) = 0;
  // Breaks at a knot designated by its rank. This needs a NURBS curve, since other curves have no
  // knot vector to count in.
  virtual QelBreakCurve* QelPGMCreateBreakCurve(QelGeoFactory* factory, QelNurbsCurve* curve,
                                                int knotRank, QelSkillValue skill) = 0;
  // The limits are a pointer here, not a reference as in the fitting to a NURBS curve. `dimension`
  // and `maxDegree` are both integers, and only their positions around the tolerance distinguish
  // them.
  virtual QelCrvFittingToNupbsArc* QelPGMCreateCrvFittingToNupbsArc(
      QelGeoFactory* factory, const QelCurve* curve, const QelCrvLimits* limits,
      const int& dimension, const double& tolerance, const int& maxDegree, QelSkillValue skill) = 0;
  // The configuration is inserted second; the rest keeps its order.
  virtual QelCrvFittingToNupbsArc* QelPGMCreateCrvFittingToNupbsArc(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, const QelCurve* curve,
      const QelCrvLimits* limits, const int& dimension, const double& tolerance,
      const int& maxDegree, QelSkillValue skill) = 0;
  // Takes a wire as a body, while the next overload takes a single edge. Deviation, number of arcs
  // and degree are not arguments; they are set on the interface before `RunOperator`.
  virtual QelIPGMFrFConversionServicesToSplines* QelPGMCreateConversionServicesToSplines(
      QelGeoFactory* factory, QelTopData* data, QelBody* wire) = 0;
  // A literal null in third place would fit both this overload and the previous one, so it needs a
  // type.
  virtual QelIPGMFrFConversionServicesToSplines* QelPGMCreateConversionServicesToSplines(
      QelGeoFactory* factory, QelTopData* data, QelEdge* edge) = 0;
};

/// The second builder: parametric extensions, vertex smoothing, fills, intersections of chains,
/// matches, global deformations, interpolation of points, segmentation, clamped NURBS, moving
/// frames, curve continuity, distance laws between p-curves, extruders, similar curves, chain
/// mappings, continuity checks and the smoothing of point scans.
class QelIPGMGalvornOpeItfBldr2 : public QelBaseUnknown {
  QEL_DECLARE_INTERFACE(QelIPGMGalvornOpeItfBldr2, QelBaseUnknown);

  // No factory is taken, and the configuration comes first. The ratio is a constant reference, so
  // a literal can be passed; an implementation must not keep its address beyond the call.
  virtual QelCrvParametricExtend* QelPGMCreateCrvParametricExtend(
      QelSoftwareConfiguration* configuration, QelNurbsCurve* curve, const QelCrvParam& param,
      const double& ratio, QelSkillValue skill) = 0;
  // The same without a configuration, recognised by a curve in first place.
  virtual QelCrvParametricExtend* QelPGMCreateCrvParametricExtend(QelNurbsCurve* curve,
                                                                  const QelCrvParam& param,
                                                                  const double& ratio,
                                                                  QelSkillValue skill) = 0;
  // The overloads for a curve come in two kinds, a skill without configuration or a configuration
  // without skill. Both have four arguments, and the first one decides which is meant.
  virtual QelCrvVertexSmoothing* QelPGMCreateCrvVertexSmoothing(QelNurbsCurve* curve,
                                                                double smoothing,
                                                                QelMathMxNFullMatrix* mask,
                                                                QelSkillValue skill) = 0;
  // The configuration replaces the skill rather than joining it, so a caller cannot give both
  // through this entry.
  virtual QelCrvVertexSmoothing* QelPGMCreateCrvVertexSmoothing(
      QelSoftwareConfiguration* configuration, QelNurbsCurve* curve, double smoothing,
      QelMathMxNFullMatrix* mask) = 0;
  // The p-curve version of the first form. With a literal null curve it could not be told from the
  // version for a NURBS curve.
  virtual QelCrvVertexSmoothing* QelPGMCreateCrvVertexSmoothing(QelPNurbs* curve, double smoothing,
                                                                QelMathMxNFullMatrix* mask,
                                                                QelSkillValue skill) = 0;
  virtual QelCrvVertexSmoothing* QelPGMCreateCrvVertexSmoothing(
      QelSoftwareConfiguration* configuration, QelPNurbs* curve, double smoothing,
      QelMathMxNFullMatrix* mask) = 0;
  // `curves` and `limits` are parallel arrays of `nbCurves` entries, the second holding objects,
  // not pointers. An array of `QelCurve*` does not convert to `const QelCurve**`, so declare the
  // array with constant curves.
  virtual QelFillSurface* QelPGMCreateFillSurface(QelGeoFactory* factory, int nbCurves,
                                                  const QelCurve** curves, QelCrvLimits* limits,
                                                  QelSkillValue skill) = 0;
  // Two counts govern the arrays: `nbCurves` the curves and their limits, `nbForms` the
  // multi-forms. Both counts are integers, so one given for the other compiles and would let the
  // callee read the wrong number of entries.
  virtual QelFillSurface* QelPGMCreateFillSurface(QelGeoFactory* factory, int nbCurves,
                                                  const QelCurve** curves, QelCrvLimits* limits,
                                                  int nbForms, const QelFrFNurbsMultiForm** forms,
                                                  int* continuities, QelSkillValue skill) = 0;
  /// Releases the mapping and clears the pointer.
  virtual void QelPGMPrivRemove(QelFrFCompositeCurveMapping*& mapping) = 0;
  // The skill comes before the configuration, which is last. The two chains have the same type,
  // and results given for the first and the second follow the order used here.
  virtual QelFrFIntersectionCCvCCv* QelPGMCreateFrFIntersectionCCvCCv(
      QelGeoFactory* factory, QelFrFCompositeCurve* first, QelFrFCompositeCurve* second,
      QelSkillValue skill, QelSoftwareConfiguration* configuration) = 0;
  // The boundary and the target are constant. The target is a chain, so a single curve has to be
  // wrapped in one first, for instance by the first builder.
  virtual QelGeometricMatchSurface* QelPGMCreateGeometricMatchSurface(
      QelGeoFactory* factory, const QelPLine* boundary, const QelFrFCompositeCurve* target,
      QelSkillValue skill) = 0;
  // The configuration comes before the factory, the reverse of most entries that take both. The
  // two pointer types differ, so a call in the usual order is rejected by the compiler.
  virtual QelGeometricMatchSurface* QelPGMCreateGeometricMatchSurface(
      QelSoftwareConfiguration* configuration, QelGeoFactory* factory, const QelPLine* boundary,
      const QelFrFCompositeCurve* target, QelSkillValue skill) = 0;
  // Twelve overloads combine four descriptions of the deformation (axes, surfaces, curves with
  // surfaces, families of curves) with three forms: plain, with guides, with guides and `keep`.
  // This plain form takes any geometry. An array of `QelNurbsSurface*` does not convert to
  // `QelGeometry**`, so build it with the base type.
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformation(
      QelGeoFactory* factory, QelMathAxis* reference, QelMathAxis* target, int geometryCount,
      QelGeometry** geometries, QelSkillValue skill) = 0;
  // With guides, the geometries are restricted to NURBS surfaces, unlike in the form above. Guides
  // and geometries have identical types, so exchanging the two pairs of count and array compiles.
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformation(
      QelGeoFactory* factory, QelMathAxis* reference, QelMathAxis* target, int guideCount,
      QelNurbsSurface** guides, int geometryCount, QelNurbsSurface** geometries,
      QelSkillValue skill) = 0;
  // `keep` is an integer added just before the skill; nine arguments instead of eight select this
  // form.
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformation(
      QelGeoFactory* factory, QelMathAxis* reference, QelMathAxis* target, int guideCount,
      QelNurbsSurface** guides, int geometryCount, QelNurbsSurface** geometries, int keep,
      QelSkillValue skill) = 0;
  // The deformation goes from a reference surface to a target surface. Here even the form without
  // guides is limited to NURBS surfaces.
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformation(
      QelGeoFactory* factory, QelNurbsSurface* reference, QelNurbsSurface* target,
      int geometryCount, QelNurbsSurface** geometries, QelSkillValue skill) = 0;
  // Has as many arguments as the guided form with axes; the types of the reference and the target
  // choose between them.
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformation(
      QelGeoFactory* factory, QelNurbsSurface* reference, QelNurbsSurface* target, int guideCount,
      QelNurbsSurface** guides, int geometryCount, QelNurbsSurface** geometries,
      QelSkillValue skill) = 0;
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformation(
      QelGeoFactory* factory, QelNurbsSurface* reference, QelNurbsSurface* target, int guideCount,
      QelNurbsSurface** guides, int geometryCount, QelNurbsSurface** geometries, int keep,
      QelSkillValue skill) = 0;
  // The curve and the surface of the reference come first, then those of the target. This is not
  // curve, curve, surface, surface, and because the types alternate the compiler refuses that
  // other order.
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformation(
      QelGeoFactory* factory, QelNurbsCurve* referenceCurve, QelNurbsSurface* referenceSurface,
      QelNurbsCurve* targetCurve, QelNurbsSurface* targetSurface, int geometryCount,
      QelNurbsSurface** geometries, QelSkillValue skill) = 0;
  // Guides before geometries, as in the other guided forms, each array after its own count.
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformation(
      QelGeoFactory* factory, QelNurbsCurve* referenceCurve, QelNurbsSurface* referenceSurface,
      QelNurbsCurve* targetCurve, QelNurbsSurface* targetSurface, int guideCount,
      QelNurbsSurface** guides, int geometryCount, QelNurbsSurface** geometries,
      QelSkillValue skill) = 0;
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformation(
      QelGeoFactory* factory, QelNurbsCurve* referenceCurve, QelNurbsSurface* referenceSurface,
      QelNurbsCurve* targetCurve, QelNurbsSurface* targetSurface, int guideCount,
      QelNurbsSurface** guides, int geometryCount, QelNurbsSurface** geometries, int keep,
      QelSkillValue skill) = 0;
  // `curveCount` is given once but is the length of both families, so the reference and the target
  // must have the same number of curves: with 3, `referenceFamily[2]` corresponds to
  // `targetFamily[2]`. Like the plain form with axes, this one accepts any geometry.
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformation(
      QelGeoFactory* factory, QelNurbsCurve* referenceSpine, QelNurbsCurve* referenceDirection,
      int curveCount, QelNurbsCurve** referenceFamily, QelNurbsCurve* targetSpine,
      QelNurbsCurve* targetDirection, QelNurbsCurve** targetFamily, int geometryCount,
      QelGeometry** geometries, QelSkillValue skill) = 0;
  // Three counts in one call: `curveCount` for both families, `guideCount` and `geometryCount` for
  // the surfaces. A wrong count is not detected by the types, since all three are integers.
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformation(
      QelGeoFactory* factory, QelNurbsCurve* referenceSpine, QelNurbsCurve* referenceDirection,
      int curveCount, QelNurbsCurve** referenceFamily, QelNurbsCurve* targetSpine,
      QelNurbsCurve* targetDirection, QelNurbsCurve** targetFamily, int guideCount,
      QelNurbsSurface** guides, int geometryCount, QelNurbsSurface** geometries,
      QelSkillValue skill) = 0;
  // The longest of the twelve, with fourteen arguments; `keep` is again just before the skill.
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformation(
      QelGeoFactory* factory, QelNurbsCurve* referenceSpine, QelNurbsCurve* referenceDirection,
      int curveCount, QelNurbsCurve** referenceFamily, QelNurbsCurve* targetSpine,
      QelNurbsCurve* targetDirection, QelNurbsCurve** targetFamily, int guideCount,
      QelNurbsSurface** guides, int geometryCount, QelNurbsSurface** geometries, int keep,
      QelSkillValue skill) = 0;
  /// The twelve entries above again.
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(
      QelGeoFactory* factory, QelMathAxis* reference, QelMathAxis* target, int geometryCount,
      QelGeometry** geometries, QelSkillValue skill) = 0;
  // Each entry with the suffix is a virtual operation of its own, so an implementation has to
  // override it separately, and a signature changed in the first series needs the same change
  // here.
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(
      QelGeoFactory* factory, QelMathAxis* reference, QelMathAxis* target, int guideCount,
      QelNurbsSurface** guides, int geometryCount, QelNurbsSurface** geometries,
      QelSkillValue skill) = 0;
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(
      QelGeoFactory* factory, QelMathAxis* reference, QelMathAxis* target, int guideCount,
      QelNurbsSurface** guides, int geometryCount, QelNurbsSurface** geometries, int keep,
      QelSkillValue skill) = 0;
  // The order of the second series is that of the first: axes, surfaces, curves with surfaces,
  // families, each plain, guided, then guided with `keep`.
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(
      QelGeoFactory* factory, QelNurbsSurface* reference, QelNurbsSurface* target,
      int geometryCount, QelNurbsSurface** geometries, QelSkillValue skill) = 0;
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(
      QelGeoFactory* factory, QelNurbsSurface* reference, QelNurbsSurface* target, int guideCount,
      QelNurbsSurface** guides, int geometryCount, QelNurbsSurface** geometries,
      QelSkillValue skill) = 0;
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(
      QelGeoFactory* factory, QelNurbsSurface* reference, QelNurbsSurface* target, int guideCount,
      QelNurbsSurface** guides, int geometryCount, QelNurbsSurface** geometries, int keep,
      QelSkillValue skill) = 0;
  // The suffix is in the name, so the two series never compete in overload resolution; within this
  // one, the argument types choose just as in the first.
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(
      QelGeoFactory* factory, QelNurbsCurve* referenceCurve, QelNurbsSurface* referenceSurface,
      QelNurbsCurve* targetCurve, QelNurbsSurface* targetSurface, int geometryCount,
      QelNurbsSurface** geometries, QelSkillValue skill) = 0;
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(
      QelGeoFactory* factory, QelNurbsCurve* referenceCurve, QelNurbsSurface* referenceSurface,
      QelNurbsCurve* targetCurve, QelNurbsSurface* targetSurface, int guideCount,
      QelNurbsSurface** guides, int geometryCount, QelNurbsSurface** geometries,
      QelSkillValue skill) = 0;
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(
      QelGeoFactory* factory, QelNurbsCurve* referenceCurve, QelNurbsSurface* referenceSurface,
      QelNurbsCurve* targetCurve, QelNurbsSurface* targetSurface, int guideCount,
      QelNurbsSurface** guides, int geometryCount, QelNurbsSurface** geometries, int keep,
      QelSkillValue skill) = 0;
  // As in the first series, the plain forms with axes and with families are the two that take
  // `QelGeometry**`; the others need NURBS surfaces.
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(
      QelGeoFactory* factory, QelNurbsCurve* referenceSpine, QelNurbsCurve* referenceDirection,
      int curveCount, QelNurbsCurve** referenceFamily, QelNurbsCurve* targetSpine,
      QelNurbsCurve* targetDirection, QelNurbsCurve** targetFamily, int geometryCount,
      QelGeometry** geometries, QelSkillValue skill) = 0;
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(
      QelGeoFactory* factory, QelNurbsCurve* referenceSpine, QelNurbsCurve* referenceDirection,
      int curveCount, QelNurbsCurve** referenceFamily, QelNurbsCurve* targetSpine,
      QelNurbsCurve* targetDirection, QelNurbsCurve** targetFamily, int guideCount,
      QelNurbsSurface** guides, int geometryCount, QelNurbsSurface** geometries,
      QelSkillValue skill) = 0;
  virtual QelGlobalDeformation* QelPGMCreateGlobalDeformationBis(
      QelGeoFactory* factory, QelNurbsCurve* referenceSpine, QelNurbsCurve* referenceDirection,
      int curveCount, QelNurbsCurve** referenceFamily, QelNurbsCurve* targetSpine,
      QelNurbsCurve* targetDirection, QelNurbsCurve** targetFamily, int guideCount,
      QelNurbsSurface** guides, int geometryCount, QelNurbsSurface** geometries, int keep,
      QelSkillValue skill) = 0;
  // The integers are constant references and accept literals. There is no default value, so an
  // argument has to be supplied for `unused` as well.
  virtual QelInterpolPtToPNurbs* QelPGMCreateInterpolPtToPNurbs(
      QelGeoFactory* factory, const QelMathSetOfPointsND* points, const int& iu, const int& iv,
      const int& unused, QelSurface* surface, QelSkillValue skill) = 0;
  // Beware of the overload with a tolerance, which wants a `double` variable. A literal such as
  // 0.01 cannot bind to it, so the call comes here instead and is converted to an arc count of 0.
  virtual QelSegmentation* QelPGMCreateSegmentation(QelGeoFactory* factory,
                                                    QelSoftwareConfiguration* configuration,
                                                    QelCurve* curve, int arcCount,
                                                    QelSkillValue skill) = 0;
  // Segments a list of curves with one arc count for the request. The list is a modifiable
  // reference, so it must be a named object.
  virtual QelSegmentation* QelPGMCreateSegmentation(QelGeoFactory* factory,
                                                    QelSoftwareConfiguration* configuration,
                                                    QelListPtrQelCurve& curves, int arcCount,
                                                    QelSkillValue skill) = 0;
  // `imposedCount` is a reference to a modifiable integer: a literal is refused, and the callee is
  // able to change the value. Read it again after the call rather than assuming that it still has
  // the length that was passed.
  virtual QelSegmentation* QelPGMCreateSegmentation(QelGeoFactory* factory,
                                                    QelSoftwareConfiguration* configuration,
                                                    QelCurve* curve, int arcCount,
                                                    int& imposedCount, QelCrvParam* imposedParams,
                                                    QelSkillValue skill) = 0;
  // The tolerance must be a named `double`, which the callee may overwrite. Pass a copy if the
  // requested value is needed later.
  virtual QelSegmentation* QelPGMCreateSegmentation(QelGeoFactory* factory,
                                                    QelSoftwareConfiguration* configuration,
                                                    QelCurve* curve, double& tolerance,
                                                    QelSkillValue skill) = 0;
  // The tolerance form for a list; a literal tolerance would again select the overload with an arc
  // count.
  virtual QelSegmentation* QelPGMCreateSegmentation(QelGeoFactory* factory,
                                                    QelSoftwareConfiguration* configuration,
                                                    QelListPtrQelCurve& curves, double& tolerance,
                                                    QelSkillValue skill) = 0;
  // Both the tolerance and the imposed count are modifiable references here. The type of the
  // variable in fourth place, `double` or `int`, decides between this overload and the one with an
  // arc count.
  virtual QelSegmentation* QelPGMCreateSegmentation(QelGeoFactory* factory,
                                                    QelSoftwareConfiguration* configuration,
                                                    QelCurve* curve, double& tolerance,
                                                    int& imposedCount, QelCrvParam* imposedParams,
                                                    QelSkillValue skill) = 0;
  // The surface counterpart of the curve extension, again without factory and with the
  // configuration first. One ratio serves, and the direction and place come from the surface
  // parameter.
  virtual QelSurParametricExtend* QelPGMCreateSurParametricExtend(
      QelSoftwareConfiguration* configuration, QelNurbsSurface* surface, const QelSurParam& param,
      const double& ratio, QelSkillValue skill) = 0;
  virtual QelSurParametricExtend* QelPGMCreateSurParametricExtend(QelNurbsSurface* surface,
                                                                  const QelSurParam& param,
                                                                  const double& ratio,
                                                                  QelSkillValue skill) = 0;
  // Orders, not degrees: a cubic direction passes 4. No multiplicities are given, so a repeated
  // knot has to be repeated in its array. By the usual NURBS rule, order 4 with 7 poles goes with
  // 11 knots. The weights matter for a rational surface.
  virtual QelFrFNurbsBipar* QelPGMMakeNurbsSurfaceClamped(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int orderU, int knotSizeU,
      double* knotsU, int orderV, int knotSizeV, double* knotsV, int isRational, int isPeriodic,
      int nbPolesU, int nbPolesV, double* poles, double* weights, double tolEqualKnots) = 0;
  // The same surface data without factory and configuration. The arguments run through U
  // completely and then through V for the knots, but the two pole counts stand together after the
  // flags.
  virtual QelFrFNurbsBipar* QelPGMMakeNurbsSurfaceClamped(int orderU, int knotSizeU, double* knotsU,
                                                          int orderV, int knotSizeV, double* knotsV,
                                                          int isRational, int isPeriodic,
                                                          int nbPolesU, int nbPolesV, double* poles,
                                                          double* weights,
                                                          double tolEqualKnots) = 0;
  /// The first integer is the order, not the degree.
  virtual QelFrFNurbsMultiForm* QelPGMMakeNurbsCurveClamped(
      int order, int knotCount, double* knots, int dimension, int isRational, int isPeriodic,
      int formCount, int poleCount, double* poles, double* weights, double knotTolerance) = 0;
  // The factory and the configuration come before the same list of arguments. As orders are
  // expected, a cubic curve passes 4. Unlike the surface entry, this one is told the dimension and
  // the number of forms that share the knots.
  virtual QelFrFNurbsMultiForm* QelPGMMakeNurbsCurveClamped(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int order, int knotCount,
      double* knots, int dimension, int isRational, int isPeriodic, int formCount, int poleCount,
      double* poles, double* weights, double knotTolerance) = 0;
  // Four integers in a row have the same type, so the compiler cannot detect a wrong sequence; it
  // has to follow the one that the modification class defines. The vectors come as a grid, where
  // the curve entry takes a simple set.
  virtual QelSurVertexG2Modification* QelPGMCreateSurVertexG2Modification(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelNurbsSurface* surface,
      int first, int second, int third, int fourth, const QelMathGridOfVectors* grid,
      QelSkillValue skill) = 0;
  // The three indices go with points of N dimensions, which need not store the coordinates in a
  // fixed place. They are constant references, so literals can be passed.
  virtual QelInterpolPtToNurbsCrv* QelPGMCreateInterpolPtToNurbsCrv(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
      const QelMathSetOfPointsND* points, const int& ix, const int& iy, const int& iz,
      QelSkillValue skill) = 0;
  // Drops the configuration only; the indices keep their order, and exchanging two of them
  // compiles.
  virtual QelInterpolPtToNurbsCrv* QelPGMCreateInterpolPtToNurbsCrv(
      QelGeoFactory* factory, const QelMathSetOfPointsND* points, const int& ix, const int& iy,
      const int& iz, QelSkillValue skill) = 0;
  // The target is a place on another curve: the curve and its parameter belong together. The curve
  // to match and the target curve have the same type, so mind their order.
  virtual QelMatchCurve* QelPGMCreateMatchCurve(QelGeoFactory* factory,
                                                const QelPointOnCurve* pointOnCurve,
                                                const QelCurve* curve, const QelCurve* targetCurve,
                                                const QelCrvParam& targetParam,
                                                QelSkillValue skill) = 0;
  virtual QelMatchCurve* QelPGMCreateMatchCurve(QelGeoFactory* factory,
                                                QelSoftwareConfiguration* configuration,
                                                const QelPointOnCurve* pointOnCurve,
                                                const QelCurve* curve, const QelCurve* targetCurve,
                                                const QelCrvParam& targetParam,
                                                QelSkillValue skill) = 0;
  // The target is a single point instead of a curve with a parameter. It is not constant, unlike
  // the other geometry passed here.
  virtual QelMatchCurve* QelPGMCreateMatchCurve(QelGeoFactory* factory,
                                                const QelPointOnCurve* pointOnCurve,
                                                const QelCurve* curve, QelPoint* targetPoint,
                                                QelSkillValue skill) = 0;
  // Has six arguments, like the first overload of this name; a configuration in second place,
  // instead of a point on a curve, leads here.
  virtual QelMatchCurve* QelPGMCreateMatchCurve(QelGeoFactory* factory,
                                                QelSoftwareConfiguration* configuration,
                                                const QelPointOnCurve* pointOnCurve,
                                                const QelCurve* curve, QelPoint* targetPoint,
                                                QelSkillValue skill) = 0;
  /// The frame that the description names, on the object behind `model`; null after a null
  /// report when that object is gone.
  virtual QelIPGMFrFMovingFrame* QelPGMCreateMovingFrame(
      QelIPGMFrFObject* model, const QelFrFCompositeCurve* spine,
      const QelMovingFrameStruct& description) = 0;
  /// A frame made from the frame behind the interface.
  virtual QelIPGMFrFMovingFrame* QelPGMCreateMovingFrame(QelIPGMFrFMovingFrame* model,
                                                         unsigned char followOwnership) = 0;
  /// A new copy of the name of the library, which the caller frees with `delete[]`.
  virtual void QelPGMGetGalvornOperatorsSharedlib(char*& name) = 0;
  // Examines a chain, which already holds its limits and orientations. The next overload takes the
  // same information as separate lists.
  virtual QelCurveGContinuity* QelPGMCreateCurveGContinuity(
      QelGeoFactory* factory, const QelFrFCompositeCurve* chain,
      QelSoftwareConfiguration* configuration) = 0;
  // The orientations come before the limits here, while `QelPGMCreateConcatenationCurve` takes the
  // limits first. The list types differ, so the wrong order does not compile.
  virtual QelCurveGContinuity* QelPGMCreateCurveGContinuity(
      QelGeoFactory* factory, const QelListPtrQelCurve& curves, const QelRawCollint& orientations,
      const QelListPtrQelCrvLimits& limits, QelSoftwareConfiguration* configuration) = 0;
  // The eight parameters follow the order of the four p-curves, a start and an end for each. They
  // all have the same type, so a pair out of place goes unnoticed by the compiler.
  virtual QelLawEquationDistPCrvPCrv* QelPGMCreateLawEquationDistPCrvPCrv(
      QelSoftwareConfiguration* configuration, QelPCurve* a, QelPCurve* b2, QelPCurve* b,
      QelPCurve* r, const QelCrvParam& aStart, const QelCrvParam& aEnd, const QelCrvParam& b2Start,
      const QelCrvParam& b2End, const QelCrvParam& bStart, const QelCrvParam& bEnd,
      const QelCrvParam& rStart, const QelCrvParam& rEnd, double lambdaS, double lambdaE,
      short orientation, const QelTolerance& tolerance) = 0;
  // The form with three p-curves: one curve and its two parameters are left out, which brings the
  // call from seventeen arguments to fourteen. The rest keeps its order.
  virtual QelLawEquationDistPCrvPCrv* QelPGMCreateLawEquationDistPCrvPCrv(
      QelSoftwareConfiguration* configuration, QelPCurve* a, QelPCurve* b, QelPCurve* r,
      const QelCrvParam& aStart, const QelCrvParam& aEnd, const QelCrvParam& bStart,
      const QelCrvParam& bEnd, const QelCrvParam& rStart, const QelCrvParam& rEnd, double lambdaS,
      double lambdaE, short orientation, const QelTolerance& tolerance) = 0;
  // The same name returns different operators: an axis gives an extruder by circle, a point gives
  // an extruder by line. The two results must be stored in variables of their own type.
  virtual QelExtruderByCircle* QelPGMCreateExtruder(QelGeoFactory* factory, const QelMathAxis& axis,
                                                    QelSoftwareConfiguration* configuration) = 0;
  virtual QelExtruderByLine* QelPGMCreateExtruder(QelGeoFactory* factory, const QelMathPoint& point,
                                                  QelSoftwareConfiguration* configuration) = 0;
  // A later overload takes the same three types with the last two exchanged. Either order works
  // with typed pointers, but a call with literal nulls in both places is ambiguous.
  virtual QelIPGMFrFSimilarCurve* QelPGMCreateFrFSimilarCurve(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
      QelFrFNurbsMultiForm* multiform) = 0;
  // The three lists are modifiable references, although they serve as input, so temporaries and
  // constant lists are refused. They describe the same pieces by rank.
  virtual QelIPGMFrFSimilarCurve* QelPGMCreateFrFSimilarCurve(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelListPtrQelCurve& curves,
      QelListPtrQelCrvLimits& limits, QelRawCollint& orientations, int similar2D) = 0;
  /// As the first, with the configuration last.
  virtual QelIPGMFrFSimilarCurve* QelPGMCreateFrFSimilarCurve(
      QelGeoFactory* factory, QelFrFNurbsMultiForm* multiform,
      QelSoftwareConfiguration* configuration) = 0;
  /// As the second, with the configuration after the chain.
  virtual QelIPGMFrFSimilarCurve* QelPGMCreateFrFSimilarCurve(
      QelGeoFactory* factory, QelListPtrQelCurve& curves, QelListPtrQelCrvLimits& limits,
      QelRawCollint& orientations, QelSoftwareConfiguration* configuration, int similar2D) = 0;
  // Receives no geometry at all, so the data to smooth has to be given to the operator itself
  // after creation.
  virtual QelSmoothPlaneDirCurve* QelPGMCreateSmoothPlaneDirCurve(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration) = 0;
  /// The frames of these seven are made on the object behind `model`; each answers null after a
  /// null report when that object is gone.
  virtual QelIPGMFrFMovingFrame* QelPGMCreateParallelToPlaneMovingFrame(
      QelIPGMFrFObject* model, const QelFrFCompositeCurve* spine, const QelMathDirection* direction,
      unsigned char enable) = 0;
  // `enable` is an `unsigned char` used as a flag. An integer converts to it modulo 256, so a
  // value of 256 would arrive as 0; pass 0 or 1.
  virtual QelIPGMFrFMovingFrame* QelPGMCreateOrthoMovingFrame(QelIPGMFrFObject* model,
                                                              const QelFrFCompositeCurve* spine,
                                                              unsigned char enable) = 0;
  // Same arguments as the previous entry, so the name alone selects the kind of frame; a wrong
  // choice is not a compile error.
  virtual QelIPGMFrFMovingFrame* QelPGMCreatePseudoOrthoMovingFrame(
      QelIPGMFrFObject* model, const QelFrFCompositeCurve* spine, unsigned char enable) = 0;
  // Takes a coupling in addition to the spine, again as an interface and not as the object behind
  // it.
  virtual QelIPGMFrFMovingFrame* QelPGMCreateOrthoCrvCrvMovingFrame(
      QelIPGMFrFObject* model, const QelFrFCompositeCurve* spine, QelIPGMFrFCoupling* coupling,
      unsigned char enable) = 0;
  virtual QelIPGMFrFMovingFrame* QelPGMCreatePseudoOrthoCrvCrvMovingFrame(
      QelIPGMFrFObject* model, const QelFrFCompositeCurve* spine, QelIPGMFrFCoupling* coupling,
      unsigned char enable) = 0;
  // Works from the coupling alone: there is no spine and no flag.
  virtual QelIPGMFrFMovingFrame* QelPGMCreateMeanTangMovingFrame(QelIPGMFrFObject* model,
                                                                 QelIPGMFrFCoupling* coupling) = 0;
  // Works from one chain, with neither coupling nor flag.
  virtual QelIPGMFrFMovingFrame* QelPGMCreateExtrapolShapeMovingFrame(
      QelIPGMFrFObject* model, const QelFrFCompositeCurve* curve) = 0;
  // The mapping is released through `QelPGMPrivRemove` or its twin, which also clear the caller's
  // pointer. Copies of that pointer are not cleared and must not be used afterwards.
  virtual QelFrFCompositeCurveMapping* QelPGMCreatePreciseCompositeCurveMapping(
      const QelFrFCompositeCurve* chain) = 0;
  // Has the same signature and result type as the precise mapping. Once it is created, the type no
  // longer tells which of the two a mapping is.
  virtual QelFrFCompositeCurveMapping* QelPGMCreateDeprecatedUnpreciseCompositeCurveMapping(
      const QelFrFCompositeCurve* chain) = 0;
  /// The same as `QelPGMPrivRemove`.
  virtual void QelPGMPrivRemoveBis(QelFrFCompositeCurveMapping*& mapping) = 0;
  // Both curves come first and then both sets of limits, whereas the setters of the interface,
  // such as `SetCurveOne`, take each curve with its limits. The configuration is last.
  virtual QelIPGMFrFCheckGeometricContinuity* QelPGMCreateFrFCheckGeometricContinuity(
      QelGeoFactory* factory, const QelCurve* curveOne, const QelCurve* curveTwo,
      const QelCrvLimits& limitsOne, const QelCrvLimits& limitsTwo,
      QelSoftwareConfiguration* configuration) = 0;
  // This generation smooths sets of points only; a scan needs the `QelPGM` entry.
  virtual QelIVyrFrFSmoothingOper* QelVyrCreateSmoothingOper(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
      QelMathSetOfPointsND* points) = 0;
  // The scan and the set of points are distinguished by the third argument alone, so a literal
  // null there is ambiguous.
  virtual QelIPGMFrFSmoothingOper* QelPGMCreateSmoothingOper(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelCldScan* scan) = 0;
  // Gives the same interface as the scan form. Indices used later on it, for constraints or
  // deviations, refer to the points supplied here.
  virtual QelIPGMFrFSmoothingOper* QelPGMCreateSmoothingOper(
      QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
      QelMathSetOfPointsND* points) = 0;
  // The four borders are integers ordered by direction, U then V, and a wrong order compiles. Here
  // the mask is constant and a skill accompanies the configuration, unlike in the curve smoothing.
  virtual QelSurVertexSmoothing* QelPGMCreateSurVertexSmoothing(
      QelSoftwareConfiguration* configuration, QelNurbsSurface* surface, double factor,
      int borderU1, int borderU2, int borderV1, int borderV2, const QelMathMxNFullMatrix* mask,
      QelSkillValue skill) = 0;
};

/// The creation functions that the dictionary entries of the builders name: a new builder, with
/// one reference, that stands for `object` when there is one.
QelBaseUnknown* CreateBOAQelIPGMGalvornOpeItfBldr1QelIPGMGalvornOpeItfBldr1Impl(
    QelBaseUnknown* object, QelBaseUnknown* outer);
// Both functions share one signature, so the dictionary can call either in the same way. The
// result has the root type, and the caller asks it for the builder interface. The reference it
// comes with belongs to the caller.
QelBaseUnknown* CreateBOAQelIPGMGalvornOpeItfBldr2QelIPGMGalvornOpeItfBldr2Impl(
    QelBaseUnknown* object, QelBaseUnknown* outer);

}  // namespace galvorn
