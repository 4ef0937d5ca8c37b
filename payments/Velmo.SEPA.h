#pragma once
// The declarations every part of the payment core shares: payment types, the SEPA message
// families, and the class functions shared by the SEPA writer and importer.

#include "platform/rtl/DateTime.h"
#include "platform/rtl/EnumSet.h"

#include <QString>

enum class TTransactionType { ttTransaction, ttDirectDebit, ttSalary, ttCBFF };
using TTransactionTypes = EnumSet<TTransactionType>;

/// A family of pain message versions that differ only in their middle number.
enum class TSEPAStandard { ss001X02, ss001X03, ss008X01, ss008X02 };

class TSEPADocument
{
public:
    TSEPADocument() = delete;

    /// The online-banking order segment that carries a SEPA message of this type.
    static QString GetInitialSegmentString(TTransactionType transactionType, bool single);
    /// A "yyyy-mm-dd" date; raises EConvertError for anything else.
    static TDateTime ISODateToDate(const QString& isoDate);
    /// The pattern that recognises the message versions of a family ("pain.001.00\d{1}.03").
    static QString PatternOf(TSEPAStandard standard);
};
