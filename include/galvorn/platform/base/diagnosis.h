#pragma once

#include <string>
#include <utility>

#include "galvorn/platform/base/list.h"

namespace galvorn {

class QelBody;

/// A message that travels with an error and points at the bodies it is about. It owns none of them.
class QelVyrDiagnosis {
 public:
  QelVyrDiagnosis(const QelString& messageId, const QelString& catalog)
      : _MessageId(messageId), _Catalog(catalog) {}

  const char* GetMsgId() const { return _MessageId.c_str(); }
  const char* GetMsgCatalog() const { return _Catalog.c_str(); }

  /// Locates the fault on one body.
  void SetLocation(QelBody* body) { SetLocation(QelList<QelBody*>{body}, {}); }
  /// Locates the fault between two groups of bodies.
  void SetLocation(QelList<QelBody*> first, QelList<QelBody*> second) {
    _First = std::move(first);
    _Second = std::move(second);
  }
  const QelList<QelBody*>& GetFirstLocation() const { return _First; }
  const QelList<QelBody*>& GetSecondLocation() const { return _Second; }

 private:
  QelString _MessageId;
  QelString _Catalog;
  QelList<QelBody*> _First;
  QelList<QelBody*> _Second;
};

}  // namespace galvorn
