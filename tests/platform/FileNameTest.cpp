/*
 * Checks how file names are split, joined and given new extensions, as plain text with the slash
 * as the only separator.
 */
#include "platform/rtl/FileName.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNameTest, SplitsAtTheLastSlashOnly)
{
    // Folder, name and extension are cut at the last slash and the last dot after it, so b.tar.gz
    // has only .gz as its extension.
    const struct
    {
        QString fileName, path, dir, name, ext;
    } cases[] = {
        {"/home/a/b.txt", "/home/a/", "/home/a", "b.txt", ".txt"},
        {"/b.tar.gz", "/", "/", "b.tar.gz", ".gz"},
        {"/home/a.d/b", "/home/a.d/", "/home/a.d", "b", ""},   // a dot in a folder is no extension
        {"/home/a/", "/home/a/", "/home/a", "", ""},
        {"a\\b.txt", "", "", "a\\b.txt", ".txt"},                // a backslash is part of the name
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.fileName), c.path) << c.fileName.toStdString();
        EXPECT_EQ(ExtractFileDir(c.fileName), c.dir) << c.fileName.toStdString();
        EXPECT_EQ(ExtractFileName(c.fileName), c.name) << c.fileName.toStdString();
        EXPECT_EQ(ExtractFileExt(c.fileName), c.ext) << c.fileName.toStdString();
    }
}

TEST(FileNameTest, TrailingDelimitersAndExtensions)
{
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
    // An empty path stays empty; a slash added here would turn it into the root.
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
    // The root keeps its slash, since without it nothing would be left.
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
    // The dot in the folder x.y must survive, whether the file has an extension to replace or, as
    // in the next check, none.
    EXPECT_EQ(ChangeFileExt("/x.y/a.txt", ".xml"), "/x.y/a.xml");
    EXPECT_EQ(ChangeFileExt("/x.y/a", ".xml"), "/x.y/a.xml");
    EXPECT_EQ(ChangeFileExt("a.txt", ""), "a");
}

} // namespace
