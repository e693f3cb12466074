#pragma once

namespace galvorn {

class QelCurve;
class QelFrFCompositeCurve;
class QelKnotVector;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelMathPoint;
class QelNurbsCurve;
template <class T>
class QelTemporary;
class QelSoftwareConfiguration;

/// Converts a chain, curve by curve, into a chain of NURBS curves, or of NURBS p-curves when every
/// curve lies on a surface. Every output curve runs forward: the orientation is folded into the
/// geometry. All the work is done by the constructor; the input is left as it was.
class QelFrFConvertCCVToNurbsCCV {
 public:
  /// Raises converted curves of more than one arc to `degree` when it is higher; 0 keeps degrees.
  QelFrFConvertCCVToNurbsCCV(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             QelFrFCompositeCurve* chain, int degree);
  QelFrFConvertCCVToNurbsCCV(const QelFrFConvertCCVToNurbsCCV&) = default;
  QelFrFConvertCCVToNurbsCCV& operator=(const QelFrFConvertCCVToNurbsCCV&) = default;
  /// Leaves the result to the caller.
  ~QelFrFConvertCCVToNurbsCCV();

  /// The converted chain, which the caller removes with `Remove`.
  QelFrFCompositeCurve* GetResult() const { return _Result; }
  /// 1 when every curve of the input is a p-curve.
  int Is2D() const { return _Is2D; }

 private:
  QelFrFCompositeCurve* _Result = nullptr;
  int _Is2D = 0;
};

/// Converts a chain of curves on surfaces, or of any curves, into a chain of 3D NURBS curves that
/// follows it within the model resolution, curve by curve: fitted, optionally re-approximated on
/// arc length, given a cubic C2 knot structure, subdivided and limited in arcs. Curves too short in
/// parameter or in length are left out. Set the options, `Run` once, read.
///
/// `Run` sets the own limits of the input's curves to their limits in the chain.
class QelFrFConvert2DCCVTo3DCCV {
 public:
  QelFrFConvert2DCCVTo3DCCV(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            QelFrFCompositeCurve* chain);
  QelFrFConvert2DCCVTo3DCCV(const QelFrFConvert2DCCVTo3DCCV&) = delete;
  QelFrFConvert2DCCVTo3DCCV& operator=(const QelFrFConvert2DCCVTo3DCCV&) = delete;
  /// Removes the result.
  ~QelFrFConvert2DCCVTo3DCCV();

  /// Fits NURBS inputs with knots of too high multiplicity on a C2 copy of their knots, and
  /// refits results that have such knots.
  void SetTestC1Mode(unsigned char mode) { _TestC1Mode = mode; }
  /// Results of degree 3 at least, inner knots of multiplicity degree - 2 at most.
  void SetImposedCubicDegree(unsigned char imposed) { _ImposedCubicDegree = imposed; }
  /// At most 3 arcs of degree 5 from the fitter.
  void SetOptionForSDSOffset(unsigned char option) { _OptionForSDSOffset = option; }
  /// A p-curve whose length is far from its parameter range re-approximates every curve on arc
  /// length.
  void SetOptionReparam(unsigned char option) { _OptionReparam = option; }
  /// Shares `maxArcs` arcs among the curves by their lengths.
  void SetImposedMaxArcs(unsigned char imposed, int maxArcs) {
    _ImposedMaxArcs = imposed;
    _MaxArcs = maxArcs;
  }
  /// Off: every result gets cutting points, and the arcs are counted.
  void SetSubdivisionOption(unsigned char option) { _SubdivisionOption = option; }

  void Run();

  /// The result, owned by the converter.
  QelFrFCompositeCurve* GetResult() const { return _Result; }
  /// A copy of the result, which the caller removes with `Remove`.
  void GetResultBis(QelFrFCompositeCurve*& result) const;
  /// The arcs counted with the subdivision option off.
  int GetNbOfArcs() const { return _NbOfArcs; }

 private:
  struct Survey;
  QelCurve* ConvertCurve(int i, const Survey& survey);
  /// Puts cutting points in the result and counts its arcs.
  void Subdivide(QelTemporary<QelNurbsCurve>& result, double share, const Survey& survey);
  /// New knots for `wantedArcs` arcs at most `_MaxArcs`, without arcs below ten resolutions;
  /// null when the knots already do.
  QelKnotVector* AddCuttingPoints(const QelKnotVector& knots, int wantedArcs) const;

  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  QelFrFCompositeCurve* _Input;
  QelFrFCompositeCurve* _Result = nullptr;
  unsigned char _TestC1Mode = 0;
  unsigned char _ImposedCubicDegree = 0;
  unsigned char _OptionForSDSOffset = 0;
  unsigned char _OptionReparam = 0;
  unsigned char _ImposedMaxArcs = 0;
  int _MaxArcs = 20;
  int _NbOfArcs = 0;
  unsigned char _SubdivisionOption = 1;
  int _Level = 0;
  int _RebuildCurves = 0;
};

/// A copy of the knots of the curve, at least cubic, whose inner knots of continuity below C2 are
/// lowered to multiplicity degree - 2 (then `modified`). Null for a curve of one arc or none; the
/// caller deletes it otherwise.
QelKnotVector* BuildC2KnotVector(const QelCurve* curve, bool& modified);

/// Converts a chain into one NURBS multiform along it: each curve oriented and cut as in the chain,
/// the pieces made to meet, then joined. All the work is done by the constructor.
class QelFrFConvertCCVToNurbsMultiForm {
 public:
  QelFrFConvertCCVToNurbsMultiForm(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   QelFrFCompositeCurve* chain);

  /// The caller's from now on; null when the pieces could not be joined.
  QelFrFNurbsMultiForm* GetResult() const { return _Result; }

 private:
  QelFrFNurbsMultiForm* _Result = nullptr;
};

/// Makes consecutive multiforms of the array meet within the resolution: a pair that does not is
/// cut back to its crossing, or to the middle of its gap, and each end is moved there while the
/// other end keeps its point, tangent and curvature. Entries may be replaced by new multiforms;
/// the old ones are deleted.
void SmoothC0TabOfMfs(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int count,
                      QelFrFNurbsMultiForm** multiForms);

/// Which end of a multiform moves.
enum class QelMultiFormEnd : int { kStart = 1, kEnd = 2 };

/// Cuts the first multiform at its point nearest to p, keeping its start, and the second keeping
/// its end; a projection within the resolution of an end cuts nothing. Platform errors are dropped,
/// leaving the two as far as they got.
void CutMultiFormsAtPoint(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                          const QelMathPoint& p, QelFrFNurbsMultiForm* first,
                          QelFrFNurbsMultiForm* second);

/// Moves one end of the multiform to p, keeping the point and the first two derivatives of the
/// other end. The multiform may be replaced by a new one, the old one being deleted.
void MoveMultiFormEndToPoint(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelMathPoint& p, QelMultiFormEnd side,
                             QelFrFNurbsMultiForm*& multiForm);

}  // namespace galvorn
