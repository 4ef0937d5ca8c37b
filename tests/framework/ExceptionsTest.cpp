/*
 * Pins the texts, class names and nesting of the framework's exceptions. Messages are compared
 * character for character, so a changed wording or blank fails here.
 */
#include "framework/Qev.Exceptions.h"

#include "platform/rtl/Application.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameworkExceptionTest, MessagesAreVerbatim)
{
    EXPECT_EQ(EArgumentNilException("aOwner").Message(), QStringLiteral("The parameter \"aOwner\" was not assigend."));
    // A reason is appended after five blanks and in brackets; without one the text ends right
    // after the value.
    EXPECT_EQ(EInvalidArgumentValue("Count", "-1", "negative").Message(),
              QStringLiteral("The parameter Count was invalid: -1     (negative)"));
    EXPECT_EQ(EInvalidArgumentValue("Count", "-1").Message(), QStringLiteral("The parameter Count was invalid: -1"));
    EXPECT_EQ(EUnknownEnumException("TLinkType", 7).Message(), QStringLiteral("Unexpected enumerator of type TLinkType: 7"));
    EXPECT_EQ(EInvalidPathException("x").ClassName(), QStringLiteral("EInvalidPathException"));
}

TEST(FrameworkExceptionTest, InternetTextFallsBackFromResponseToSystemTextToCode)
{
    // The response text wins over the code and loses its outer blanks and line break. Without it,
    // code 5 finds a system text, while 12002 finds none and is named by its number.
    EXPECT_EQ(EInternetException(12002, " 404 Not Found\r\n").Message(), QStringLiteral("404 Not Found"));
    EXPECT_EQ(EInternetException(5).Message(), QStringLiteral("Access is denied."));
    EXPECT_EQ(EInternetException(12002).Message(), QStringLiteral("No error message for error code 12002"));
    EXPECT_EQ(EInternetException(12002).ErrorCode(), 12002);
}

TEST(FrameworkExceptionTest, TestExceptionNamesTheApplication)
{
    Application().SetTitle("Velmo");
    EXPECT_EQ(EQEVTestException().Message(), QStringLiteral("This is a test Exception of Velmo"));
    // The title is process-wide, so it is reset for the tests that follow.
    Application().Reset();
}

TEST(FrameworkExceptionTest, DescendantsAreQevExceptionsWithTheHandledOneInside)
{
    try {
        try {
            throw EConvertError("inner");
        } catch (const EConvertError&) {
            throw EArgumentNilException("p");
        }
    } catch (const EQevException& e) {
        EXPECT_EQ(e.ClassName(), QStringLiteral("EArgumentNilException"));
        // Checked first, because rethrowing a null exception pointer is undefined. The inner
        // exception is the one being handled when the outer was created.
        ASSERT_TRUE(e.InnerException());
        EXPECT_THROW(std::rethrow_exception(e.InnerException()), EConvertError);
    }
}

} // namespace
