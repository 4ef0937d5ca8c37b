/*
 * Throws a BankingComponentError, catches it by reference as std::runtime_error and expects the
 * umlaut to survive both in the UTF-8 what() and in message().
 */
#include "platform/banking/BankingComponentError.h"

#include <gtest/gtest.h>

TEST(BankingComponentError, KeepsGermanMessageThroughTheStandardBase)
{
    const QString text = QStringLiteral("Die Bank lehnte ab: Übertragung fehlgeschlagen");
    try {
        throw BankingComponentError(text);
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), text);
        EXPECT_EQ(dynamic_cast<const BankingComponentError&>(error).message(), text);
    }
}
