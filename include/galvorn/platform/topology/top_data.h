#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/topology/forward.h"

namespace galvorn {

/// The type of a journal item that says that one cell replaces another.
inline constexpr int QelJournalModification = 23;

/// What a topological operator did to cells, by their tags.
class QelVyrJournalList {
 public:
  struct Item {
    int type;
    unsigned fromTag;  ///< 0 for no cell
    unsigned toTag;
  };

  /// It keeps a reference on the configuration. The parent is only stored.
  explicit QelVyrJournalList(QelSoftwareConfiguration* configuration,
                             QelVyrJournalList* parent = nullptr)
      : _Configuration(configuration), _Parent(parent) {}

  /// Either cell may be null.
  void ReportItem(int type, const QelCell* from, const QelCell* to);
  int GetSize() const { return static_cast<int>(_Items.size()); }
  /// From 1. A bad rank raises `QelTopOpInError`.
  const Item& GetItem(int rank) const;

  QelSoftwareConfiguration* GetSoftwareConfiguration() const {
    return _Configuration.GetSoftwareConfiguration();
  }
  QelVyrJournalList* GetParent() const { return _Parent; }

 private:
  QelFrFConfiguration _Configuration;
  QelVyrJournalList* _Parent;
  std::vector<Item> _Items;
};

/// The configuration and the journal of a topological operation; either may be null. A value: it
/// holds a reference on the configuration and borrows the journal.
class QelTopData {
 public:
  QelTopData() = default;
  explicit QelTopData(QelSoftwareConfiguration* configuration, QelVyrJournalList* journal = nullptr)
      : _Configuration(configuration), _Journal(journal) {}

  QelSoftwareConfiguration* GetSoftwareConfiguration() const {
    return _Configuration.GetSoftwareConfiguration();
  }
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
    _Configuration.SetSoftwareConfiguration(configuration);
  }

  QelVyrJournalList* GetJournal() const { return _Journal; }
  /// Takes a journal made by `new`. This value and its copies own it together.
  void AdoptJournal(QelVyrJournalList* journal);

 private:
  QelFrFConfiguration _Configuration;
  QelVyrJournalList* _Journal = nullptr;
  std::shared_ptr<QelVyrJournalList> _OwnedJournal;
};

}  // namespace galvorn
