#pragma once
// Ties several shell controls (trees and lists of the namespace) to one shared selection
// list, so that a change of the selection or of one control refreshes the others. Also the
// base of the non-visual shell components.

#include "framework/shell/Brivel.h"

#include <QObject>

#include <memory>
#include <vector>

class TQevSelectionList;
class TQevShellLink;

/// The base of the non-visual shell components: an Enabled switch and a version text.
class TQevBaseComponent : public QObject
{
    Q_OBJECT

public:
    explicit TQevBaseComponent(QObject* owner = nullptr) : QObject(owner) {}

    virtual bool Enabled() const { return fEnabled; }
    virtual void SetEnabled(bool value) { fEnabled = value; }
    QString Version() const { return ShellComponentVersion(QString::fromLatin1(metaObject()->className())); }

private:
    bool fEnabled = false;
};

/// A shell control attached to a link.
class IQevShellControl
{
public:
    virtual ~IQevShellControl() = default;
    /// Attaches the control to a link; null detaches it.
    virtual void SetShellLink(TQevShellLink* link) = 0;
    /// Shows the content anew.
    virtual void Refresh() = 0;
};

/// The registered controls, in the order they came.
class TQevShellControlList
{
public:
    void Add(IQevShellControl* control);
    void Remove(IQevShellControl* control);
    int Count() const { return int(m_items.size()); }
    IQevShellControl* Items(int index) const { return m_items.at(size_t(index)); }

private:
    std::vector<IQevShellControl*> m_items;
};

/// Owns its selection list (whose owner is the link) and refreshes the registered
/// controls when it changes. Destroying the link detaches every control first.
class TQevShellLink : public TQevBaseComponent
{
    Q_OBJECT

public:
    explicit TQevShellLink(QObject* owner = nullptr);
    ~TQevShellLink() override;

    TQevShellControlList& Controls() { return fQevShellControlList; }
    TQevSelectionList* SelectionList() const { return fSelectionList; }
    /// Frees the current list and takes ownership of the given one.
    void SetSelectionList(TQevSelectionList* value);
    bool ShowParentFolderItem() const { return fShowParentFolderItem; }
    void SetShowParentFolderItem(bool value) { fShowParentFolderItem = value; }

    /// While enabled, asks every registered control but Sender to refresh.
    void SmartRefresh(IQevShellControl* sender = nullptr);

    std::function<void(QObject* sender)> OnChange;

private:
    TQevShellControlList fQevShellControlList;
    TQevSelectionList* fSelectionList = nullptr;
    bool fShowParentFolderItem = true;
};
