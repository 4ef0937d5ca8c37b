/*
 * Exposes plain public fields and a few sub-objects as Qt properties, so that code can find, read
 * and write them by name through the meta-object. Simple values are written directly, while the
 * sub-object, collection and string list have only a getter and must be filled in place.
 */
#pragma once
// One options class with a property of every kind the store knows, for the persistence
// tests.

#include "platform/rtl/Classes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/EnumSet.h"

#include <QChar>

class TFixtureItem : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER Caption)
    Q_PROPERTY(int Width MEMBER Width)

public:
    QString Caption;
    int Width = 0;
};

class TFixtureSub : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(int Depth MEMBER Depth)
    Q_PROPERTY(QString Label MEMBER Label)

public:
    using TPersistent::TPersistent;
    int Depth = 0;
    QString Label;
};

// The class infos tie an entry to a property by its name, so renaming a property means renaming
// its entry too.
class TFixtureOptions : public TComponent
{
    Q_OBJECT
    Q_CLASSINFO("DataPath", "QEVPath")
    Q_CLASSINFO("Secret", "QEVEncrypt:0x11234")
    Q_CLASSINFO("OldOption", "QEVDeprecated")

public:
    enum class TSwitch { False, True };
    Q_ENUM(TSwitch)
    enum class TColour { Red, Green, Blue };
    Q_ENUM(TColour)

private:
    Q_PROPERTY(int Count MEMBER Count)
    Q_PROPERTY(quint32 Number MEMBER Number)
    Q_PROPERTY(QChar Letter MEMBER Letter)
    Q_PROPERTY(bool Enabled MEMBER Enabled)
    Q_PROPERTY(TSwitch Switch MEMBER Switch)
    Q_PROPERTY(TColour Colour MEMBER Colour)
    Q_PROPERTY(EnumSet<TFixtureOptions::TColour> Colours MEMBER Colours)
    Q_PROPERTY(double Ratio MEMBER Ratio)
    Q_PROPERTY(TDateTime Stamp MEMBER Stamp)
    Q_PROPERTY(QString Title MEMBER Title)
    Q_PROPERTY(QString DataPath MEMBER DataPath)
    Q_PROPERTY(QString Secret MEMBER Secret)
    Q_PROPERTY(QString OldOption MEMBER OldOption)
    Q_PROPERTY(qint64 Big MEMBER Big)
    Q_PROPERTY(TFixtureSub* Sub READ Sub)
    Q_PROPERTY(TCollection* Items READ Items)
    Q_PROPERTY(TStringList* Names READ Names)
    Q_PROPERTY(TFixtureSub* Extra READ Extra WRITE SetExtra)

public:
    TFixtureOptions();

    int Count = 0;
    quint32 Number = 0;
    QChar Letter = u'a';
    bool Enabled = false;
    TSwitch Switch = TSwitch::False;
    TColour Colour = TColour::Red;
    EnumSet<TColour> Colours;
    double Ratio = 0;
    TDateTime Stamp;
    QString Title;
    QString DataPath;
    QString Secret;
    QString OldOption;
    qint64 Big = 0;

    // Returns the object made in the constructor, never null. The property has no WRITE, so a
    // reader has to change this object instead of replacing it.
    TFixtureSub* Sub() const { return m_sub; }
    TCollection* Items() const { return m_items.get(); }
    TStringList* Names() const { return m_names; }
    // Unlike Sub this may be null, and is so until SetExtra is called.
    TFixtureSub* Extra() const { return m_extra; }
    // Stores the pointer only; an object set earlier is not deleted.
    void SetExtra(TFixtureSub* extra) { m_extra = extra; }

    /// Fills every property with a value other than its default.
    void FillWithValues();

private:
    TFixtureSub* m_sub;
    // Held by a smart pointer, whereas the sub-object and the names are created with this object
    // as their argument.
    std::unique_ptr<TCollection> m_items;
    TStringList* m_names;
    TFixtureSub* m_extra = nullptr;
};
