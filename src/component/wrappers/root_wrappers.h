/*
 * Pairs each root interface with the class it handles and picks the template that supplies the
 * forwarding bodies. Most of the classes are therefore just a base and the wrapper macro, which
 * adds the constructors, the two creators and the meta-class. The local mapping is the exception:
 * it derives from the plain head and writes out its own operations. The meta-classes declared here
 * are defined in the source file, where their parents are set.
 */
#pragma once

#include "component/wrappers/blocks.h"

// The wrappers of the root interfaces, whose meta-classes are the parents of the others, and of
// the local mapping that the development mappings hand out.

namespace galvorn {

// Adds no operation of its own: counting, querying and the link to the object all come from
// QelItfWrapper. It handles the same class as QelIPGMVirtualImpl, so the two can share one record
// of an object.
class QelIVyrVirtualImpl final : public QelItfWrapper<QelIVyrVirtual, QelVyrVirtual> {
  using Base = QelItfWrapper<QelIVyrVirtual, QelVyrVirtual>;
  // The macro's constructors initialise Base, so the alias has to name the direct base exactly.
  QEL_DECLARE_WRAPPER(QelIVyrVirtualImpl, QelIVyrVirtual);
};

class QelIPGMVirtualImpl final : public QelItfWrapper<QelIPGMVirtual, QelVyrVirtual> {
  using Base = QelItfWrapper<QelIPGMVirtual, QelVyrVirtual>;
  QEL_DECLARE_WRAPPER(QelIPGMVirtualImpl, QelIPGMVirtual);
};

// Built on QelOperatorHead, whereas QelIPGMOperatorImpl takes QelOperatorBlock over the same
// handled class.
class QelIVyrOperatorImpl final : public QelOperatorHead<QelIVyrOperator, QelVyrOperator> {
  using Base = QelOperatorHead<QelIVyrOperator, QelVyrOperator>;
  QEL_DECLARE_WRAPPER(QelIVyrOperatorImpl, QelIVyrOperator);
};

class QelIPGMOperatorImpl final : public QelOperatorBlock<QelIPGMOperator, QelVyrOperator> {
  using Base = QelOperatorBlock<QelIPGMOperator, QelVyrOperator>;
  QEL_DECLARE_WRAPPER(QelIPGMOperatorImpl, QelIPGMOperator);
};

class QelIPGMGeoOperatorImpl final : public QelOperatorBlock<QelIPGMGeoOperator, QelGeoOperator> {
  using Base = QelOperatorBlock<QelIPGMGeoOperator, QelGeoOperator>;
  QEL_DECLARE_WRAPPER(QelIPGMGeoOperatorImpl, QelIPGMGeoOperator);
};

class QelIPGMTopOperatorImpl final
    : public QelTopOperatorBlock<QelIPGMTopOperator, QelTopOperator> {
  using Base = QelTopOperatorBlock<QelIPGMTopOperator, QelTopOperator>;
  QEL_DECLARE_WRAPPER(QelIPGMTopOperatorImpl, QelIPGMTopOperator);
};

class QelIPGMSurTo2DGlobalMappingImpl final
    : public QelGlobalMappingBlock<QelIPGMSurTo2DGlobalMapping, QelSurTo2DGlobalMapping> {
  using Base = QelGlobalMappingBlock<QelIPGMSurTo2DGlobalMapping, QelSurTo2DGlobalMapping>;
  QEL_DECLARE_WRAPPER(QelIPGMSurTo2DGlobalMappingImpl, QelIPGMSurTo2DGlobalMapping);
};

// Once the mapping is deleted or disowned, each operation here makes a null report and answers
// false, 0 or an empty interval.
class QelIPGMSurTo2DMappingImpl final
    : public QelItfWrapper<QelIPGMSurTo2DMapping, QelSurTo2DMapping> {
  using Base = QelItfWrapper<QelIPGMSurTo2DMapping, QelSurTo2DMapping>;
  QEL_DECLARE_WRAPPER(QelIPGMSurTo2DMappingImpl, QelIPGMSurTo2DMapping);

  // Can be const because Forward and Object are const, though the object they reach is not. A 0
  // may also mean that there is no object; the null report tells the two apart.
  int GetStatus() const override { QEL_FORWARD(GetStatus()); }
  // The lambda captures by reference, so the handled object writes straight into the caller's x
  // and y. Without an object they keep their former values and the answer is false.
  bool MappingEval(double u, double v, double& x, double& y) override {
    QEL_FORWARD(MappingEval(u, v, x, y));
  }
  bool MappingEvalDeriv(double u, double v, double& x, double& y, double& dxdu, double& dxdv,
                        double& dydu, double& dydv) override {
    QEL_FORWARD(MappingEvalDeriv(u, v, x, y, dxdu, dxdv, dydu, dydv));
  }
  bool MappingInvEval(double x, double y, double& u, double& v) override {
    QEL_FORWARD(MappingInvEval(x, y, u, v));
  }
  bool MappingInvEvalDeriv(double x, double y, double& u, double& v, double& dudx, double& dudy,
                           double& dvdx, double& dvdy) override {
    QEL_FORWARD(MappingInvEvalDeriv(x, y, u, v, dudx, dudy, dvdx, dvdy));
  }
  // The forwarded name is resolved inside the lambda by its arguments: two of them reach the plain
  // evaluation, four the one with derivatives.
  bool Eval(const QelSurParam& param, QelMathPoint2D& image) override {
    QEL_FORWARD(Eval(param, image));
  }
  bool Eval(const QelSurParam& param, QelMathPoint2D& image, QelMathVector2D& byU,
            QelMathVector2D& byV) override {
    QEL_FORWARD(Eval(param, image, byU, byV));
  }
  bool InvEval(const QelMathPoint2D& image, QelSurParam& param) override {
    QEL_FORWARD(InvEval(image, param));
  }
  bool InvEval(const QelMathPoint2D& image, QelSurParam& param, QelMathVector2D& byX,
               QelMathVector2D& byY) override {
    QEL_FORWARD(InvEval(image, param, byX, byY));
  }
  QelMathInterval2D ComputeImage() override { QEL_FORWARD(ComputeImage()); }
  bool CheckInvImage(const QelMathInterval2D& box) override { QEL_FORWARD(CheckInvImage(box)); }
};

}  // namespace galvorn
