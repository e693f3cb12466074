#pragma once

#include "galvorn/core/object.h"
#include "galvorn/platform/base/list.h"

namespace galvorn {

class QelCurve;
class QelFrFCompositeCurve;
class QelGeometry;

/// The curves that a sweep or blend follows, as chains, and optional support geometries.
///
/// Two lists of chains: the guides, which the profile itself passes through, and the second
/// guides, which lead the sweep. Indices count from 0; an index outside a list is reported with
/// `QelVyrnull` and answers null. A set made from curves owns its chains: it stores copies of what
/// it is given and removes the chains it replaces. A set made from chains refers to the caller's,
/// without a reference. Geometries are never owned.
class QelFrFSetOfGuides : public QelFrFObject {
 public:
  /// Takes the factory, configuration, level and call-backs of the owner.
  explicit QelFrFSetOfGuides(const QelFrFObject& owner);
  ~QelFrFSetOfGuides() override;

  virtual int GetNbGuides() const = 0;
  virtual int GetNbSecondGuides() const = 0;
  virtual int GetNbGeometries() const = 0;
  /// The lists themselves: chains for the first two.
  virtual QelListPtrVyrVoid* GetListOfGuides() = 0;
  virtual QelListPtrVyrVoid* GetListOfSecondGuides() = 0;
  virtual QelList<QelGeometry*>* GetListOfGeometries() = 0;
  /// The first curve of guide i.
  virtual QelCurve* GetGuideCurve(int i) = 0;
  virtual QelFrFCompositeCurve* GetGuide(int i) = 0;
  virtual QelCurve* GetSecondGuideCurve(int i) = 0;
  virtual QelFrFCompositeCurve* GetSecondGuide(int i) = 0;
  virtual QelGeometry* GetGuideGeometry(int i) = 0;
  /// Before position i.
  virtual void InsertGuide(int i, QelFrFCompositeCurve* guide) = 0;
  virtual void InsertSecondGuide(int i, QelFrFCompositeCurve* guide) = 0;
  virtual void InsertGeometry(int i, QelGeometry* geometry) = 0;
  virtual void ReplaceGuide(int i, QelFrFCompositeCurve* guide) = 0;
  virtual void ReplaceSecondGuide(int i, QelFrFCompositeCurve* guide) = 0;
  virtual void ReplaceGeometry(int i, QelGeometry* geometry) = 0;
  virtual void AddGuide(QelFrFCompositeCurve* guide) = 0;
  virtual void AddSecondGuide(QelFrFCompositeCurve* guide) = 0;
  virtual void AddGeometry(QelGeometry* geometry) = 0;
};

/// A set that owns one chain per curve given, each on the curve's own limits; null curves are
/// skipped. Three null arrays raise `QelFrFOpeInputError` 0x20003 ("CreateFrFSetOfGuides",
/// "QelCurve").
QelFrFSetOfGuides* CreateSetOfGuides(QelFrFObject& owner, int nGuides, int nSecond, int nGeometries,
                                     QelCurve** guides, QelCurve** second,
                                     QelGeometry** geometries);

/// A set that refers to the caller's chains. Three null arrays raise 0x20003
/// ("CreateFrFSetOfGuides", "QelFrFCompositeCurve").
QelFrFSetOfGuides* CreateSetOfGuides(QelFrFObject& owner, int nGuides, int nSecond, int nGeometries,
                                     QelFrFCompositeCurve** guides, QelFrFCompositeCurve** second,
                                     QelGeometry** geometries);

/// The same, in the order of the sweep front-ends, without the check of null arrays.
///
/// Every creator raises 0x20008 "guides" when a NURBS curve it is given has a pole past the
/// infinite length of the owner's factory: no sweep can follow such a curve within a tolerance.
QelFrFSetOfGuides* CreateSetOfGuides(QelFrFObject& owner, int nGuides,
                                     QelFrFCompositeCurve** guides, int nSecond,
                                     QelFrFCompositeCurve** second, int nGeometries,
                                     QelGeometry** geometries);

}  // namespace galvorn
