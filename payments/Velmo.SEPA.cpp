/*
 * Maps payment types to bank order segments and message families to version patterns, and reads
 * ISO dates, all without keeping any state.
 */
#include "payments/Velmo.SEPA.h"

#include "framework/Qev.DateUtils.h"

QString TSEPADocument::GetInitialSegmentString(TTransactionType transactionType, bool single)
{
    if (transactionType == TTransactionType::ttDirectDebit)
        return single ? QStringLiteral("HKBSE") : QStringLiteral("HKBME");
    // Salary and ttCBFF payments are credit transfers too, so everything but a direct debit ends
    // here.
    return single ? QStringLiteral("HKCCS") : QStringLiteral("HKCCM");
}

TDateTime TSEPADocument::ISODateToDate(const QString& isoDate)
{
    return TDateUtils::StrToDateTime(isoDate, QStringLiteral("yyyy-mm-dd"), u'-', QChar());
}

QString TSEPADocument::PatternOf(TSEPAStandard standard)
{
    switch (standard) {
    case TSEPAStandard::ss001X02: return QStringLiteral("pain.001.00\\d{1}.02");
    case TSEPAStandard::ss001X03: return QStringLiteral("pain.001.00\\d{1}.03");
    case TSEPAStandard::ss008X01: return QStringLiteral("pain.008.00\\d{1}.01");
    case TSEPAStandard::ss008X02: return QStringLiteral("pain.008.00\\d{1}.02");
    }
    // Reached only by a value outside the four enumerators.
    return {};
}
