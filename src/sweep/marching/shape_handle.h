#pragma once

#include "galvorn/sweep/interfaces/shape.h"

namespace galvorn {

class QelMathInterval;

/// What the shape evaluator asks of one generating shape. The one implementation forwards to a
/// borrowed shape; with a null shape it reports and answers 0, false or null.
class QelFrFShapeHandle {
 public:
  virtual ~QelFrFShapeHandle() = default;

  virtual double GetParameterScale() = 0;
  virtual int GetNbDomains() = 0;
  virtual const QelMathInterval* GetDomain(int i) = 0;
  virtual void SetCurrentDomain(int i) = 0;
  virtual int GetNbSectionPoles() = 0;
  virtual void EvalSectionPoles(double u, double* poles) = 0;
  virtual bool HasFirstMarchingCapability() = 0;
  virtual bool HasSecondMarchingCapability() = 0;
  virtual bool HasWeightedSamples() = 0;
  virtual void EvalWeightedSectionPoles(double u, double* poles) = 0;
  virtual double GetSectionEstimate(double u, int mode, const double* values) = 0;
  /// The shape itself, for the derivative queries that bypass the handle.
  virtual QelFrFGeneratingShape* GetShape() = 0;
};

/// Forwards to a borrowed shape.
class QelFrFShapeHandleOnShape final : public QelFrFShapeHandle {
 public:
  explicit QelFrFShapeHandleOnShape(QelFrFGeneratingShape* shape) : _Shape(shape) {}

  double GetParameterScale() override { return Has() ? _Shape->GetParameterScale() : 0.0; }
  int GetNbDomains() override { return Has() ? _Shape->GetNbDomains() : 0; }
  const QelMathInterval* GetDomain(int i) override {
    return Has() ? _Shape->GetDomain(i) : nullptr;
  }
  void SetCurrentDomain(int i) override {
    if (Has()) _Shape->SetCurrentDomain(i);
  }
  int GetNbSectionPoles() override { return Has() ? _Shape->GetNbOfPoints() : 0; }
  void EvalSectionPoles(double u, double* poles) override {
    if (Has()) _Shape->EvalPoints(u, poles);
  }
  bool HasFirstMarchingCapability() override { return Has() && _Shape->QuerySectionDataC(); }
  bool HasSecondMarchingCapability() override { return Has() && _Shape->QuerySectionDataD(); }
  bool HasWeightedSamples() override { return Has() && _Shape->QuerySectionDataE(); }
  void EvalWeightedSectionPoles(double u, double* poles) override {
    if (Has()) _Shape->EvalPointsWithOption(u, poles);
  }
  double GetSectionEstimate(double u, int mode, const double* values) override {
    return Has() ? _Shape->EvalStep(u, mode, values) : 0.0;
  }
  QelFrFGeneratingShape* GetShape() override { return _Shape; }

 private:
  bool Has() const;

  QelFrFGeneratingShape* _Shape;
};

}  // namespace galvorn
