#pragma once

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelMathPoint;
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
