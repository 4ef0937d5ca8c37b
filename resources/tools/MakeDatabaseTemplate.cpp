// Build step: makes the database template, a zip archive holding the single entry
// "velmo.mdb", from SQL scripts run in order into a new SQLite file.
//
//     MakeDatabaseTemplate <output.zip> <script.sql>...

#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

// The schema's indexes name the program's collation. The template's tables hold no row that
// such an index orders, so any order serves to create them.
int CompareBytes(void*, int length1, const void* text1, int length2, const void* text2)
{
    const int common = std::min(length1, length2);
    const int compared = common > 0 ? std::memcmp(text1, text2, static_cast<size_t>(common)) : 0;
    return compared != 0 ? compared : length1 - length2;
}

bool MakeDatabase(const std::string& path, char** scripts, int count)
{
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK
              && sqlite3_create_collation(db, "VELMO_DE", SQLITE_UTF8, nullptr, CompareBytes) == SQLITE_OK;
    for (int i = 0; ok && i < count; ++i) {
        const std::string sql = ReadFile(scripts[i]);
        char* message = nullptr;
        ok = !sql.empty() && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
        if (!ok)
            std::fprintf(stderr, "%s: %s\n", scripts[i], message ? message : "cannot read");
        sqlite3_free(message);
    }
    sqlite3_close(db);
    return ok;
}

bool MakeZip(const std::string& zipPath, const std::string& databasePath)
{
    int error = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    zip_source_t* source = zip_source_file(archive, databasePath.c_str(), 0, -1);
    const zip_int64_t index = source ? zip_file_add(archive, "velmo.mdb", source, ZIP_FL_OVERWRITE) : -1;
    if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) != 0) {
        zip_source_free(source);
        zip_discard(archive);
        return false;
    }
    return zip_close(archive) == 0;
}

}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output.zip> <script.sql>...\n", argv[0]);
        return 2;
    }
    const std::string zipPath = argv[1];
    const std::string databasePath = zipPath + ".velmo.mdb";
    const std::string partPath = zipPath + ".part";
    const bool ok = MakeDatabase(databasePath, argv + 2, argc - 2) && MakeZip(partPath, databasePath)
                    && std::rename(partPath.c_str(), zipPath.c_str()) == 0;
    std::remove(databasePath.c_str());
    std::remove(partPath.c_str());
    return ok ? 0 : 1;
}
