#pragma once
// The program's command line as the automation reads it: items trimmed and kept in their
// case, switches recognised by name ("/" or "-" plus a known name, case ignored), every
// other item an argument. A switch takes the next item as its argument unless that item is
// a switch itself, so absolute paths are arguments and "/KONTO /WRITE" names no account.

#include <QString>
#include <QStringList>

class TCommandLineItems
{
public:
    /// The items of Parameters (program path excluded), trimmed, with the "/UPDATEBLZ" pair
    /// and the framework switches that only set up a run (all but NOGUI) removed together
    /// with their values.
    explicit TCommandLineItems(const QStringList& parameters);

    /// "/" or "-" followed by a switch name of this program or of the framework.
    static bool IsSwitch(const QString& item);
    /// The known names: the automation switches, "install", "uninstall" and the framework's.
    static const QStringList& KnownNames();

    const QStringList& Items() const { return m_items; }
    bool IsEmpty() const { return m_items.isEmpty(); }
    /// The switch Name (without its "/" or "-") is on the line.
    bool Has(const QString& name) const;
    /// The switch Name is the only item.
    bool IsOnly(const QString& name) const;
    /// The item after the switch Name when there is one and it is no switch; else "".
    QString Argument(const QString& name) const;
    /// The first item that looks like a switch ("/" or "-" first) but is none this program
    /// knows, nor the argument of a switch that takes one; "" when there is none.
    QString UnknownSwitch() const;
    /// Why the line must be refused before anything is done, in German; "" when it may
    /// run: an unknown switch, "/install" or "/uninstall" anywhere but first, or anything
    /// beside them (they stand alone).
    QString Refusal() const;

private:
    int IndexOf(const QString& name) const;
    void RemoveWithArgument(const QString& name);
    void RemoveSwitch(const QString& name);

    QStringList m_items;
    /// The first parameter is "/install" or "/uninstall", which the program body obeys.
    bool m_installerFirst = false;
};

/// Whether the command line asks for work: anything but nothing or the "/UPDATEBLZ" pair.
bool CommandLineAsksForWork(const QStringList& parameters);
