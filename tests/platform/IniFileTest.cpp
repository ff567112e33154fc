#include "IniFile.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct TIntCase {
    const char* Value;
    std::int32_t Expected;
};

TEST(IniFile, ReadIntegerAcceptsDecimalAndHexOnly)
{
    const TIntCase cases[] = {
        {"10", 10},          {"-5", -5},           {"+7", 7},
        {"0x20", 32},        {"0X1f", 31},         {"0xFFFFFFFF", -1},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"  42  ", 42},      // the parser trims the value
        {"abc", -99},        {"", -99},            {"12abc", -99},
        {"0x", -99},         {"0xG1", -99},        {"$20", -99},
        {"2147483648", -99}, {"-2147483649", -99}, {"0x100000000", -99},
        {"-0x20", -99},      {"1.5", -99},         {"-", -99},
    };
    TTempFolder dir;
    for (const TIntCase& c : cases) {
        SCOPED_TRACE(c.Value);
        WriteTextFile(dir.File("s.ini"), std::string("[app]\nleft=") + c.Value + "\n");
        TIniFile ini(dir.File("s.ini"));
        EXPECT_EQ(ini.ReadInteger("app", "left", -99), c.Expected);
    }
}

TEST(IniFile, ReadsDefaultsWhereNothingIsStored)
{
    TTempFolder dir;
    TIniFile missing(dir.File("none.ini"));
    EXPECT_EQ(missing.ReadInteger("app", "left", 192), 192);
    EXPECT_EQ(missing.ReadString("files", "0", "dflt"), "dflt");

    WriteTextFile(dir.File("s.ini"), "; c\n[APP]\nLeft = 3\nname = a b \n[files]\n0=/x/y.TMD\n0=/second\n");
    TIniFile ini(dir.File("s.ini"));
    EXPECT_EQ(ini.ReadInteger("app", "left", 0), 3) << "names ignore letter case";
    EXPECT_EQ(ini.ReadString("app", "name", ""), "a b");
    EXPECT_EQ(ini.ReadString("files", "0", ""), "/x/y.TMD") << "the first of two equal keys";
    EXPECT_EQ(ini.ReadInteger("app", "top", 115), 115);
    EXPECT_EQ(ini.ReadString("other", "0", "d"), "d");
}

struct TWriteCase {
    const char* Name;
    const char* Before;
    const char* Section;
    const char* Key;
    const char* Value;
    const char* After;
};

TEST(IniFile, WriteChangesOnlyTheOneValue)
{
    const TWriteCase cases[] = {
        {"replace in place, spacing kept",
         "; top\n\n[app]\n; before left\nleft = 10\ntop=0x20\n; end of app\n\n[x]\nk=v\n; trailing\n",
         "app", "left", "33",
         "; top\n\n[app]\n; before left\nleft = 33\ntop=0x20\n; end of app\n\n[x]\nk=v\n; trailing\n"},
        {"first of duplicate keys, other section block",
         "[files]\n0=/a\n[app]\nleft=1\n[Files]\n1=/b\n1=/c\n",
         "files", "1", "/new",
         "[files]\n0=/a\n[app]\nleft=1\n[Files]\n1=/new\n1=/c\n"},
        {"new key after the last key of the section",
         "[app]\nleft=1\n\n; about x\n[x]\nk=v\n",
         "app", "top", "-4",
         "[app]\nleft=1\ntop=-4\n\n; about x\n[x]\nk=v\n"},
        {"new key in an empty section",
         "[files]\n[app]\nleft=1\n",
         "files", "0", "/p&q",
         "[files]\n0=/p&q\n[app]\nleft=1\n"},
        {"new section at the end, missing final newline",
         "[app]\nleft=1\n; last words",
         "files", "0", "/m",
         "[app]\nleft=1\n; last words\n[files]\n0=/m\n"},
        {"new key at the end of a file without final newline",
         "[app]\nleft=1",
         "app", "top", "2",
         "[app]\nleft=1\ntop=2\n"},
        {"CRLF file keeps CRLF",
         "[app]\r\nleft=1\r\n",
         "files", "0", "/m",
         "[app]\r\nleft=1\r\n[files]\r\n0=/m\r\n"},
        {"empty file",
         "", "app", "left", "192",
         "[app]\nleft=192\n"},
        {"commented-out key and invalid lines are not keys",
         "[app]\n;left=5\n# left=6\nleft\n=7\n[broken\n",
         "app", "left", "8",
         "[app]\nleft=8\n;left=5\n# left=6\nleft\n=7\n[broken\n"},
        {"byte order mark before the first section",
         "\xEF\xBB\xBF[app]\nleft=1\n",
         "app", "left", "9",
         "\xEF\xBB\xBF[app]\nleft=9\n"},
    };
    TTempFolder dir;
    for (const TWriteCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File("w.ini");
        WriteTextFile(path, c.Before);
        {
            TIniFile ini(path);
            ini.WriteString(c.Section, c.Key, c.Value);
            EXPECT_EQ(ini.ReadString(c.Section, c.Key, "?"), c.Value) << "the object sees its write";
        }
        EXPECT_EQ(ReadTextFile(path), c.After);
        EXPECT_EQ(TIniFile(path).ReadString(c.Section, c.Key, "?"), c.Value) << "a new reader sees it too";
    }
}

TEST(IniFile, WriteIntegerIsSignedDecimal)
{
    TTempFolder dir;
    TIniFile ini(dir.File("s.ini"));
    ini.WriteInteger("app", "left", -32);
    ini.WriteInteger("app", "top", 2147483647);
    EXPECT_EQ(ReadTextFile(dir.File("s.ini")), "[app]\nleft=-32\ntop=2147483647\n");
}

TEST(IniFile, WriteReplacesTheFileWhole)
{
    TTempFolder dir;
    const std::string path = dir.File("s.ini");
    WriteTextFile(path, "[app]\nleft=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // A second name for the old file: a write that rewrote the file in place would show here.
    ASSERT_EQ(::link(path.c_str(), dir.File("old").c_str()), 0);

    TIniFile ini(path);
    ini.WriteInteger("app", "left", 2);

    EXPECT_EQ(ReadTextFile(dir.File("old")), "[app]\nleft=1\n");
    EXPECT_EQ(ReadTextFile(path), "[app]\nleft=2\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "permissions of the replaced file are kept";
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 2) << "no temporary file left behind";
}

TEST(IniFile, FailedWriteRaisesNamingTheFileAndChangesNothing)
{
    TTempFolder dir;
    const std::string cases[] = {
        dir.File("no-such-folder/s.ini"),   // nowhere to put the new file
        dir.File("a-folder"),               // the new file cannot replace a folder
    };
    std::filesystem::create_directory(dir.File("a-folder"));
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        TIniFile ini(path);
        try {
            ini.WriteInteger("app", "left", 5);
            ADD_FAILURE() << "no error";
        } catch (const EIniFileError& e) {
            EXPECT_EQ(e.Message(), "ファイル " + path + " に書き込めません");
        }
        EXPECT_EQ(ini.ReadInteger("app", "left", -1), -1);
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("a-folder")));
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "the failed write left a temporary file";
}

}  // namespace
