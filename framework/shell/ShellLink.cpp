/*
 * Registers the shell controls of one link without duplicates, owns the selection list they share
 * and passes refreshes on to them. A control that calls SmartRefresh names itself as sender and is
 * left out of the round.
 */
#include "framework/shell/ShellLink.h"

#include "framework/shell/QevSelectionList.h"

#include <algorithm>

void TQevShellControlList::Add(IQevShellControl* control)
{
    if (control && std::find(m_items.begin(), m_items.end(), control) == m_items.end())
        m_items.push_back(control);
}

void TQevShellControlList::Remove(IQevShellControl* control)
{
    m_items.erase(std::remove(m_items.begin(), m_items.end(), control), m_items.end());
}

TQevShellLink::TQevShellLink(QObject* owner) : TQevBaseComponent(owner)
{
    SetEnabled(true);
    fSelectionList = new TQevSelectionList(this);
}

TQevShellLink::~TQevShellLink()
{
    // Runs backwards, so that a control that takes itself off the list inside SetShellLink does
    // not shift the ones still to be detached.
    for (int i = fQevShellControlList.Count() - 1; i >= 0; --i)
        fQevShellControlList.Items(i)->SetShellLink(nullptr);
    delete fSelectionList;
}

void TQevShellLink::SetSelectionList(TQevSelectionList* value)
{
    // Without this check the given list would be deleted and then kept.
    if (value == fSelectionList)
        return;
    delete fSelectionList;
    fSelectionList = value;
    if (fSelectionList)
        fSelectionList->setParent(this);
}

void TQevShellLink::SmartRefresh(IQevShellControl* sender)
{
    if (!Enabled())
        return;
    for (int i = 0; i < fQevShellControlList.Count(); ++i) {
        if (fQevShellControlList.Items(i) != sender)
            fQevShellControlList.Items(i)->Refresh();
    }
}
