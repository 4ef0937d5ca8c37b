/*
 * Keeps pending work items in a mutex-guarded list and decides which of them a tag filter covers.
 * Items join at the back and leave at either end, so a consumer can take the oldest or the newest.
 * The queue's methods lock the mutex themselves, except TakeLocked, whose caller must already hold
 * it. WaitForItem hands nothing over: its caller still has to dequeue and may find the list empty
 * again.
 */
#include "framework/ThreadPool.h"

void TBasicWorkItem::SetOnTerminate(std::function<void(TBasicWorkItem& sender)> handler)
{
    fOnTerminate = std::move(handler);
    if (fOnTerminate)
        fOnWorkDone = [this] { fOnTerminate(*this); };
    else
        fOnWorkDone = nullptr;
}

bool WorkItemMatches(const IWorkItem& item, int tag, int groupTag, const TWorkItemClass& itemClass)
{
    // Zero tags and an empty itemClass act as wildcards; the remaining criteria must all hold.
    return (tag == 0 || item.GetTag() == tag) && (groupTag == 0 || item.GetGroupTag() == groupTag)
        && (!itemClass || itemClass(item));
}

void TWorkItemsQueue::Add(std::shared_ptr<IWorkItem> item)
{
    std::lock_guard lock(m_mutex);
    m_list.push_back(std::move(item));
    m_newItem.notify_one();
}

std::shared_ptr<IWorkItem> TWorkItemsQueue::TakeLocked(bool fromEnd)
{
    if (m_list.empty())
        return {};
    std::shared_ptr<IWorkItem> item;
    if (fromEnd) {
        item = std::move(m_list.back());
        m_list.pop_back();
    } else {
        item = std::move(m_list.front());
        m_list.pop_front();
    }
    return item;
}

std::shared_ptr<IWorkItem> TWorkItemsQueue::DequeueFirst()
{
    std::lock_guard lock(m_mutex);
    return TakeLocked(false);
}

std::shared_ptr<IWorkItem> TWorkItemsQueue::DequeueLast()
{
    std::lock_guard lock(m_mutex);
    return TakeLocked(true);
}

bool TWorkItemsQueue::DequeueInto(bool fromEnd,
                                  const std::function<void(std::shared_ptr<IWorkItem>)>& taker)
{
    std::lock_guard lock(m_mutex);
    auto item = TakeLocked(fromEnd);
    if (!item)
        return false;
    // The mutex is still held here, so no other thread can look at the queue between removal and
    // hand-over.
    taker(std::move(item));
    return true;
}

int TWorkItemsQueue::Clear()
{
    std::lock_guard lock(m_mutex);
    const int removed = static_cast<int>(m_list.size());
    m_list.clear();
    return removed;
}

int TWorkItemsQueue::RemoveItemsWithTag(int tag, int groupTag, const TWorkItemClass& itemClass)
{
    std::lock_guard lock(m_mutex);
    int removed = 0;
    // Going backwards keeps the indices still to visit valid after an erase; an empty list skips
    // the loop.
    for (auto i = m_list.size(); i-- > 0;) {
        if (WorkItemMatches(*m_list[i], tag, groupTag, itemClass)) {
            m_list.erase(m_list.begin() + static_cast<std::ptrdiff_t>(i));
            ++removed;
        }
    }
    return removed;
}

int TWorkItemsQueue::Count() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_list.size());
}

void TWorkItemsQueue::WaitForItem(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // Comparing with this snapshot lets WakeAll end the wait although the list is empty, while a
    // spurious wake-up goes back to waiting.
    const quint64 wakeUps = m_wakeUps;
    m_newItem.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return !m_list.empty() || m_wakeUps != wakeUps; });
}

void TWorkItemsQueue::WakeAll()
{
    std::lock_guard lock(m_mutex);
    ++m_wakeUps;
    m_newItem.notify_all();
}
