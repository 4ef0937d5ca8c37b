#pragma once
// A DTAUS payment file handed to an online order: its bytes and its kind from the A record.

#include <QByteArray>
#include <QString>

class IDtausFile
{
public:
    virtual ~IDtausFile() = default;
    /// Raises BankingComponentError when the file cannot be read.
    virtual void load(const QString& path) = 0;
    /// "GK" (credit transfers) or "LK" (direct debits): positions 6-7 of the A record.
    virtual QString type() const = 0;
    virtual QByteArray bytes() const = 0;
};

class DtausFile : public IDtausFile
{
public:
    void load(const QString& path) override;
    QString type() const override;
    QByteArray bytes() const override { return m_bytes; }

private:
    QByteArray m_bytes;
};
