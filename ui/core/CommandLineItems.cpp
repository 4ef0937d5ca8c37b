/*
 * Turns the raw parameters into a cleaned item list and answers questions about it. The
 * constructor notes whether an installer switch came first, trims the items and strips those that
 * only set up a run; every query then works on what is left. IsSwitch decides for all of them what
 * counts as a switch, by comparing with one list of known names. Refusal combines the search for
 * unknown switches with the rule that installer switches stand alone.
 */
#include "ui/core/CommandLineItems.h"

#include "framework/Qev.CommandLine.h"

namespace {

const QString kUpdateBlz = QStringLiteral("UPDATEBLZ");
const QString kNoGui = QStringLiteral("NOGUI");
const QString kNoAdminCheck = QStringLiteral("NOADMINCHECK");

const QStringList& InstallerSwitches()
{
    static const QStringList names{QStringLiteral("install"), QStringLiteral("uninstall")};
    return names;
}

QStringList AutomationNames()
{
    return QStringList{kUpdateBlz,
                       kNoGui,
                       QStringLiteral("CLEARHISTORY"),
                       QStringLiteral("SETTINGS"),
                       QStringLiteral("KONTO"),
                       QStringLiteral("KONTOSTAND"),
                       QStringLiteral("DTA"),
                       QStringLiteral("IMPORT"),
                       QStringLiteral("WRITE"),
                       QStringLiteral("WRITESEPA"),
                       QStringLiteral("WRITEHBCI")}
           + InstallerSwitches();
}

/// The switches whose next item, unless a switch itself, is their argument.
const QStringList& SwitchesWithArgument()
{
    static const QStringList names{QStringLiteral("KONTO"), QStringLiteral("DTA"),  QStringLiteral("IMPORT"),
                                   QStringLiteral("WRITE"), QStringLiteral("WRITESEPA"), QStringLiteral("WRITEHBCI")};
    return names;
}

QString WithoutPrefix(const QString& name)
{
    return name.startsWith(u'/') ? name.mid(1) : name;
}

/// The framework's start-up switches take a value; the others stand alone.
QStringList StartupSwitchNames()
{
    // The names are compared without their prefix everywhere else, so a leading slash is cut off
    // here.
    QStringList names;
    for (const QString& name : TCommandLineParser::StartupSwitches())
        names << WithoutPrefix(name);
    return names;
}

QStringList SetupSwitchNames()
{
    QStringList names = TCommandLineParser::FrameworkSwitches();
    // NOGUI must stay in the item list, so it is taken out of the names to strip; IsSwitch still
    // knows it through AutomationNames.
    names.removeAll(kNoGui);
    names << kNoAdminCheck;
    return names;
}

}

bool TCommandLineItems::IsSwitch(const QString& item)
{
    if (item.size() < 2 || (item[0] != u'/' && item[0] != u'-'))
        return false;
    // The whole rest must match, so "/KONTOSTAND" is not taken for KONTO, and a path such as
    // "/data/a.csv" is no switch.
    const QString name = item.mid(1);
    for (const QString& known : KnownNames())
        if (name.compare(known, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

const QStringList& TCommandLineItems::KnownNames()
{
    static const QStringList names = AutomationNames() + StartupSwitchNames() + SetupSwitchNames();
    return names;
}

TCommandLineItems::TCommandLineItems(const QStringList& parameters)
{
    const QString first = parameters.value(0).trimmed();
    // Read from the raw parameters, before anything is stripped, and with "/" only: "-install" in
    // first place leaves this false, and Refusal then rejects it.
    m_installerFirst = first.startsWith(u'/') && InstallerSwitches().contains(first.mid(1), Qt::CaseInsensitive);
    for (const QString& parameter : parameters)
        m_items << parameter.trimmed();
    // Switches with values go before the bare ones. In "/UPDATEBLZ /NOADMINCHECK x" the next item
    // is a switch, so "x" stays; with NOADMINCHECK removed first, "x" would be swallowed as the
    // value.
    RemoveWithArgument(kUpdateBlz);
    for (const QString& name : StartupSwitchNames())
        RemoveWithArgument(name);
    for (const QString& name : SetupSwitchNames())
        RemoveSwitch(name);
}

int TCommandLineItems::IndexOf(const QString& name) const
{
    // The first occurrence wins, so Argument ignores the value of a repeated switch.
    for (int i = 0; i < m_items.size(); ++i) {
        const QString& item = m_items[i];
        if (IsSwitch(item) && item.mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool TCommandLineItems::Has(const QString& name) const
{
    return IndexOf(name) >= 0;
}

bool TCommandLineItems::IsOnly(const QString& name) const
{
    return m_items.size() == 1 && Has(name);
}

QString TCommandLineItems::Argument(const QString& name) const
{
    const int index = IndexOf(name);
    if (index < 0 || index + 1 >= m_items.size() || IsSwitch(m_items[index + 1]))
        return {};
    return m_items[index + 1];
}

QString TCommandLineItems::UnknownSwitch() const
{
    for (int i = 0; i < m_items.size(); ++i) {
        const QString& item = m_items[i];
        if (IsSwitch(item)) {
            // Steps over the argument so that it is not judged as a switch: "/IMPORT /data/a.csv"
            // passes, while "/SETTINGS /data/a.csv" reports the path as unknown.
            if (SwitchesWithArgument().contains(item.mid(1), Qt::CaseInsensitive) && i + 1 < m_items.size()
                && !IsSwitch(m_items[i + 1]))
                ++i;
            continue;
        }
        if (item.startsWith(u'/') || item.startsWith(u'-'))
            return item;
    }
    return {};
}

QString TCommandLineItems::Refusal() const
{
    const QString nothingDone = QStringLiteral("; es wurde nichts ausgeführt.");
    const QString unknown = UnknownSwitch();
    if (!unknown.isEmpty())
        return QStringLiteral("Der Parameter \"%1\" ist unbekannt").arg(unknown) + nothingDone;
    for (int i = 0; i < m_items.size(); ++i) {
        const QString& item = m_items[i];
        // The position alone is not enough: "/UPDATEBLZ /install" leaves "/install" at index 0,
        // but it was not the first parameter and is refused.
        if (IsSwitch(item) && InstallerSwitches().contains(item.mid(1), Qt::CaseInsensitive) && (i > 0 || !m_installerFirst))
            return QStringLiteral("Der Parameter \"%1\" muss allein und als erster Parameter stehen").arg(item) + nothingDone;
        // Stripped switches no longer count here: "/install /NOADMINCHECK" passes, "/install
        // /NOGUI" is refused.
        if (i > 0 && m_installerFirst)
            return QStringLiteral("Der Parameter \"%1\" kann nicht mit dem Parameter \"%2\" verwendet werden")
                       .arg(item, m_items.constFirst())
                   + nothingDone;
    }
    return {};
}

void TCommandLineItems::RemoveWithArgument(const QString& name)
{
    // Searches afresh after each removal, because the positions shift and a switch may occur more
    // than once.
    for (int index = IndexOf(name); index >= 0; index = IndexOf(name)) {
        const bool hasArgument = index + 1 < m_items.size() && !IsSwitch(m_items[index + 1]);
        m_items.remove(index, hasArgument ? 2 : 1);
    }
}

void TCommandLineItems::RemoveSwitch(const QString& name)
{
    for (int index = IndexOf(name); index >= 0; index = IndexOf(name))
        m_items.removeAt(index);
}

bool CommandLineAsksForWork(const QStringList& parameters)
{
    return !TCommandLineItems(parameters).IsEmpty();
}
