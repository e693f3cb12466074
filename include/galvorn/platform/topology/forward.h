#pragma once

#include "galvorn/platform/base/list.h"

// Forward declarations and lists of the topology layer, for headers that only name its classes.

namespace galvorn {

class QelBody;
class QelDomain;
class QelWire;
class QelLoop;
class QelShell;
class QelCell;
class QelVertex;
class QelEdge;
class QelFace;
class QelCellHashTable;
class QelTopData;
class QelTopOperator;
class QelTopologyCallBacks;
class QelVyrJournalList;

using QelListPtrQelBody = QelList<QelBody*>;
using QelListPtrQelCell = QelList<QelCell*>;
using QelListPtrQelVertex = QelList<QelVertex*>;
using QelListPtrQelEdge = QelList<QelEdge*>;
using QelListPtrQelFace = QelList<QelFace*>;

}  // namespace galvorn
