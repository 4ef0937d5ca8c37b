#pragma once
// Version numbers: parsing, comparing and formatting "a.b.c.d suffix", and the version data
// of files. Only the program itself carries version data (compiled in); any other file has
// none, like a file without version resource.

#include "platform/clock/Clock.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <shared_mutex>

enum class TFileInfoKey { fiAll, fiVersionAll, fiFileVersion, fiProductVersion, fiInternalName, fiProductName };

/// The fields of a version resource; empty texts and false flags for a file without one.
struct TFileVersionInfo
{
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFilename;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    QString SpecialBuildText;
    QString PrivateBuildText;
    QString FileType;
    bool DebugBuild = false;
    bool PreRelease = false;
    bool SpecialBuild = false;
    bool PrivateBuild = false;
    bool Patched = false;
    bool InfoInferred = false;
};

class TVersion
{
public:
    /// Up to four numbers separated by dots (0 when missing or not a number), then
    /// optionally a blank and a suffix.
    explicit TVersion(const QString& versionStr = {});

    int Major = 0;
    int Minor = 0;
    int Release = 0;
    int Build = 0;
    QString Suffix;

    /// 1 for nullptr; the numbers in order, then the suffixes ignoring case (none sorts first).
    int CompareTo(const TVersion* version) const;
    bool Equal(const TVersion* version) const { return CompareTo(version) == 0; }
    bool GreaterEqual(const TVersion* version) const { return CompareTo(version) >= 0; }
    bool Lesser(const TVersion* version) const { return CompareTo(version) < 0; }
    double AsFloat() const;
    /// "Major.Minor", with ".Release.Build" when Build is set, else ".Release" when set.
    QString ToString() const;

    /// An empty path means the program itself. The product version is cached per path for
    /// a day. Nothing is read from the file, so KeepLastAccessTime changes nothing.
    static QString GetFileInfo(TFileInfoKey keyInfo, const QString& path = {}, bool keepLastAccessTime = false);
    static std::unique_ptr<TVersion> GetFileVersion(const QString& path = {}, bool keepLastAccessTime = false);
    /// "a.b.c.d" read as the number a.bc (2.5.3.0 gives 2.53); -1 when that is no number.
    static double GetFileVersionFloat(const QString& fileName = {}, bool keepLastAccessTime = false);
    static TFileVersionInfo CreateFileVersionInfo(const QString& appNamePath = {});
};

/// The number a.bc of a file version text "a.b.c.d" (2.10.1.0 gives 2.101); -1 when none.
double FileVersionToFloat(const QString& fileVersion);

/// A dictionary for any thread (readers share, a writer excludes) that empties itself on
/// the first store a day (MaxAge) after its last clearing, by the clock seam's tick count.
template <typename Key, typename Value>
class TThreadSafeCache
{
public:
    static constexpr quint64 MaxAge = 86400000;

    void AddOrSetValue(const Key& key, const Value& value)
    {
        std::unique_lock lock(m_mutex);
        ClearWhenExpired();
        m_items.insert(key, value);
    }

    bool TryGetValue(const Key& key, Value& value) const
    {
        std::shared_lock lock(m_mutex);
        const auto it = m_items.constFind(key);
        if (it == m_items.constEnd())
            return false;
        value = it.value();
        return true;
    }

    /// A key stored with Value; false when there is none.
    bool TryFindKey(const Value& value, Key& key) const
    {
        std::shared_lock lock(m_mutex);
        for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it) {
            if (it.value() == value) {
                key = it.key();
                return true;
            }
        }
        return false;
    }

private:
    void ClearWhenExpired()
    {
        const quint64 now = Clock::TickCount();
        if (now > m_lastClear && now - m_lastClear > MaxAge) {
            m_items.clear();
            m_lastClear = now;
        }
    }

    mutable std::shared_mutex m_mutex;
    QHash<Key, Value> m_items;
    // The age counts from creation, so an entry lives its full day.
    quint64 m_lastClear = Clock::TickCount();
};
