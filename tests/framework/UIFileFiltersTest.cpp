#include "framework/Qev.Exceptions.h"
#include "framework/Qev.UI.FileFilters.h"

#include <gtest/gtest.h>

namespace {

TEST(FileFilters, KindByNameIgnoringCase)
{
    const std::pair<const char*, TFileFilters> cases[] = {
        {"/a/DTAUS0.TXT", TFileFilters::ffText},   {"x.csv", TFileFilters::ffCsv},
        {"x.accdb", TFileFilters::ffAccess},       {"X.MDB", TFileFilters::ffAccess},
        {"x.xlsm", TFileFilters::ffExcel},         {"x.htm", TFileFilters::ffHtml},
        {"noextension", TFileFilters::ffUndefined}, {"x.dta", TFileFilters::ffUndefined},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(TFileFilter::GetFileType(QString::fromLatin1(path)), kind) << path;
}

TEST(FileFilters, TableEdges)
{
    EXPECT_EQ(TFileFilter::GetDefaultExt(TFileFilters::ffAllFiles), QStringLiteral("*"));
    EXPECT_EQ(TFileFilter::GetFilePatterns(TFileFilters::ffUndefined), QString());
    EXPECT_THROW(TFileFilter::GetFilePatterns(TFileFilters::ffSupported), EUnknownEnumException);
    EXPECT_THROW(TFileFilter::GetDefaultExt(static_cast<TFileFilters>(26)), EUnknownEnumException);
}

} // namespace
