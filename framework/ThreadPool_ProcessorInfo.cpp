/*
 * Supplies the processor count and load that the pool uses for its limits and start decisions.
 * Callers go through one process-wide atomic pointer, which leads to the system's figures unless a
 * ProcessorInfoGuard has put others in place. The system load comes from a meter that compares
 * successive /proc/stat samples and reuses a recent result.
 */
#include "framework/ThreadPool.h"

#include "framework/ThreadPool_p.h"
#include "platform/clock/Clock.h"

#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>

using ThreadPoolParts::TickWithin;

namespace {

class SystemProcessorInfo final : public IProcessorInfo
{
public:
    int ProcessorCount() const override
    {
        // sysconf returns -1 on failure, which becomes 1 here.
        return std::max(1, static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
    }
    int CpuUsage() override { return m_meter.CpuUsage(); }

private:
    TCpuLoadMeter m_meter;
};

SystemProcessorInfo g_systemProcessorInfo;
std::atomic<IProcessorInfo*> g_processorInfo{&g_systemProcessorInfo};

}

// Keeps the previous source, so guards can nest if they end in reverse order.
ProcessorInfoGuard::ProcessorInfoGuard(IProcessorInfo& info) : m_previous(g_processorInfo.exchange(&info)) {}

ProcessorInfoGuard::~ProcessorInfoGuard()
{
    g_processorInfo.store(m_previous);
}

int GetProcessorCount()
{
    return g_processorInfo.load()->ProcessorCount();
}

int TWorkerThreadPool::GetCPUUsage()
{
    return std::max(0, g_processorInfo.load()->CpuUsage());
}

std::optional<TCpuTimes> ParseCpuTimes(const QByteArray& procStat)
{
    // "cpu  user nice system idle iowait irq softirq steal guest guest_nice"; guest time
    // is already part of user and nice.
    const qsizetype end = procStat.indexOf('\n');
    const QByteArray line = end < 0 ? procStat : procStat.left(end);
    const QList<QByteArray> fields = line.simplified().split(' ');
    // Idle is the fourth value, so a shorter line is refused; iowait and later fields may be
    // absent.
    if (fields.size() < 5 || fields[0] != "cpu")
        return std::nullopt;
    TCpuTimes times;
    for (qsizetype i = 1; i < std::min<qsizetype>(fields.size(), 9); ++i) {
        bool ok = false;
        const quint64 value = fields[i].toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        times.Total += value;
        if (i == 4 || i == 5)
            times.Idle += value;
    }
    return times;
}

int CpuLoadBetween(const TCpuTimes& before, const TCpuTimes& after)
{
    // Also keeps the division below from a zero total.
    if (after.Total <= before.Total)
        return 100;
    const double idle = static_cast<double>(after.Idle - before.Idle);
    const double total = static_cast<double>(after.Total - before.Total);
    // Rounds halves up: 30 idle ticks of 80 give 62.5, so 63.
    return std::clamp(static_cast<int>(std::floor(100.0 - idle * 100.0 / total + 0.5)), 0, 100);
}

TCpuLoadMeter::TCpuLoadMeter(QString statFile) : m_statFile(std::move(statFile)) {}

int TCpuLoadMeter::CpuUsage()
{
    std::lock_guard lock(m_mutex);
    const quint64 now = Clock::TickCount();
    if (m_lastTick && TickWithin(*m_lastTick, now, 200))
        return m_lastLoad;
    // Set before reading, so a failed read is also not repeated within the interval.
    m_lastTick = now;
    QFile file(m_statFile);
    std::optional<TCpuTimes> times;
    if (file.open(QIODevice::ReadOnly))
        times = ParseCpuTimes(file.read(4096));
    if (!times) {
        // m_lastTimes stays, so the next good sample compares with the last good one.
        m_lastLoad = 0;
        return m_lastLoad;
    }
    m_lastLoad = CpuLoadBetween(m_lastTimes, *times);
    m_lastTimes = *times;
    return m_lastLoad;
}
