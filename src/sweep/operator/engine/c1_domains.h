#pragma once

#include "galvorn/platform/base/list.h"

namespace galvorn {

class QelExtrudedSweepSurface;
class QelFrFMultiFormResult;
class QelFrFNurbsMultiForm;
class QelGeneralizedSweepSurfaceCx2;
class QelGeoFactory;
class QelMathSetOfPointsND;
class QelNurbsSurface;
class QelSweepEngineRun;

/// The cutting of marched domains into C1 pieces. The marching reports the breaks of each form;
/// a break survives when the surface across it is much less offsettable than on both sides (the
/// offset criterion), and is merged away otherwise. Surviving breaks cut each form into pieces,
/// kept as the engine's previous surfaces, and their spine parameters become non-C2 parameters.
class QelSweepC1Domains {
 public:
  QelSweepC1Domains(QelGeneralizedSweepSurfaceCx2& engine, QelSweepEngineRun& run);
  /// For the tests of the break types alone, on a result of one's own; `BuildC1Domains` needs a
  /// Run.
  QelSweepC1Domains(QelGeneralizedSweepSurfaceCx2& engine, QelFrFMultiFormResult* result);

  /// `process` 1 lets the Run process the domains in this pass; `secondPass` 1 marches again.
  void BuildC1Domains(bool noC1Domain, int& process, int& secondPass);

  /// Sets the break types of one form: 1 keep, 3 within a run of consecutive breaks.
  void TestBreakByOffsets(int form, const QelRawCollint& breaks, QelRawCollint& types);
  /// Removes sections first + 1 to last + 1 (from 0) of a form and of its four point sets.
  void RemoveBreakSections(int first, int last, int form);
  /// The surface through sections first to last (from 0); null when first >= last or an input is
  /// missing. `endsOnly` keeps only the two end sections.
  static QelNurbsSurface* BuildPieceSurface(QelGeoFactory* factory, int first, int last,
                                            const QelFrFNurbsMultiForm* multiForm,
                                            const QelMathSetOfPointsND* parameters,
                                            const QelMathSetOfPointsND* tangents,
                                            const QelMathSetOfPointsND* secondTangents,
                                            bool endsOnly = false);
  /// Appends the spine parameters of the surviving breaks of a form; answers how many were new.
  int RecordNonC2Parameters(int form, QelExtrudedSweepSurface* piece, const QelRawCollint& breaks);

 private:
  /// The six offset measures of the three windows around a break.
  struct Offsets {
    double plus[3], minus[3];
  };
  void MeasureWindows(int form, int i, Offsets& offsets);

  QelGeneralizedSweepSurfaceCx2& _E;
  QelSweepEngineRun* _Run;
  QelFrFMultiFormResult* _Result;
};

}  // namespace galvorn
