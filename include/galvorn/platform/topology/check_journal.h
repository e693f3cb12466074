#pragma once

#include "galvorn/platform/replay/operator.h"
#include "galvorn/platform/topology/top_data.h"

namespace galvorn {

class QelBody;
class QelGeoFactory;
class QelTopOperator;

/// What a topological operator reads back from a record: the operator, its factory, its data and
/// the result body.
///
/// The operator, the factory and the body are borrowed: the body belongs to the factory that the
/// record was read into. The data are copied, so a temporary will do; the copy shares the journal
/// of the original and keeps a reference on its configuration.
class QelTopCheckJournal : public QelVyrCheckJournal {
 public:
  /// Any of them may be null.
  QelTopCheckJournal(QelTopOperator* op, QelGeoFactory* factory, const QelTopData& data,
                     QelBody* body)
      : _Operator(op), _Factory(factory), _TopData(data), _Body(body) {}

  /// What the journal was built from, as given.
  QelTopOperator* GetOperator() const { return _Operator; }
  QelGeoFactory* GetFactory() const { return _Factory; }
  const QelTopData* GetTopData() const { return &_TopData; }
  QelBody* GetBody() const { return _Body; }

 private:
  QelTopOperator* _Operator;
  QelGeoFactory* _Factory;
  QelTopData _TopData;
  QelBody* _Body;
};

}  // namespace galvorn
