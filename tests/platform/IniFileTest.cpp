#include "IniFile.h"
#include "StderrCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

namespace {

// One text to put after "left=" and the number it must read as; -99, the default given at the
// read, marks a text that is refused.
struct TIntCase {
    const char* Value;
    std::int32_t Expected;
};

TEST(IniFile, ReadIntegerAcceptsDecimalAndHexOnly)
{
    // Hexadecimal takes a full 32-bit pattern, so 0xFFFFFFFF reads as -1, while decimal must lie
    // in the signed range and 2147483648 falls back to the default. A sign is accepted before
    // decimal digits only. The lowest value is spelled -2147483647 - 1 because 2147483648 alone
    // does not fit a 32-bit int.
    const TIntCase cases[] = {
        {"10", 10},
        {"-5", -5},
        {"+7", 7},
        {"0x20", 32},
        {"0X1f", 31},
        {"0xFFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"  42  ", 42},  // the parser trims the value
        {"abc", -99},
        {"", -99},
        {"12abc", -99},
        {"0x", -99},
        {"0xG1", -99},
        {"$20", -99},
        {"2147483648", -99},
        {"-2147483649", -99},
        {"0x100000000", -99},
        {"-0x20", -99},
        {"1.5", -99},
        {"-", -99},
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

    WriteTextFile(dir.File("s.ini"),
                  "; c\n[APP]\nLeft = 3\nname = a b \n[files]\n0=/x/y.TMD\n0=/second\n");
    TIniFile ini(dir.File("s.ini"));
    EXPECT_EQ(ini.ReadInteger("app", "left", 0), 3) << "names ignore letter case";
    EXPECT_EQ(ini.ReadString("app", "name", ""), "a b");
    EXPECT_EQ(ini.ReadString("files", "0", ""), "/x/y.TMD") << "the first of two equal keys";
    EXPECT_EQ(ini.ReadInteger("app", "top", 115), 115);
    EXPECT_EQ(ini.ReadString("other", "0", "d"), "d");
}

// Before and After are the complete text of the file, so a stray change to a comment, blank line
// or line ending fails the case as well.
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
    // A new key goes below the last valid key of its section, or directly below the header when
    // there is none: in the case with ;left=5, the new left=8 lands above the comment. Sections
    // that differ only in letter case count as one, so key 1 is found in [Files], and only the
    // first of its two lines changes. Added lines use the file's own line ending.
    const TWriteCase cases[] = {
        {"replace in place, spacing kept",
         "; top\n\n[app]\n; before left\nleft = 10\ntop=0x20\n; end of app\n\n[x]\nk=v\n; trailing\n",
         "app", "left", "33",
         "; top\n\n[app]\n; before left\nleft = 33\ntop=0x20\n; end of app\n\n[x]\nk=v\n; trailing\n"},
        {"first of duplicate keys, other section block",
         "[files]\n0=/a\n[app]\nleft=1\n[Files]\n1=/b\n1=/c\n", "files", "1", "/new",
         "[files]\n0=/a\n[app]\nleft=1\n[Files]\n1=/new\n1=/c\n"},
        {"new key after the last key of the section", "[app]\nleft=1\n\n; about x\n[x]\nk=v\n",
         "app", "top", "-4", "[app]\nleft=1\ntop=-4\n\n; about x\n[x]\nk=v\n"},
        {"new key in an empty section", "[files]\n[app]\nleft=1\n", "files", "0", "/p&q",
         "[files]\n0=/p&q\n[app]\nleft=1\n"},
        {"new section at the end, missing final newline", "[app]\nleft=1\n; last words", "files",
         "0", "/m", "[app]\nleft=1\n; last words\n[files]\n0=/m\n"},
        {"new key at the end of a file without final newline", "[app]\nleft=1", "app", "top", "2",
         "[app]\nleft=1\ntop=2\n"},
        {"CRLF file keeps CRLF", "[app]\r\nleft=1\r\n", "files", "0", "/m",
         "[app]\r\nleft=1\r\n[files]\r\n0=/m\r\n"},
        {"empty file", "", "app", "left", "192", "[app]\nleft=192\n"},
        {"commented-out key and invalid lines are not keys",
         "[app]\n;left=5\n# left=6\nleft\n=7\n[broken\n", "app", "left", "8",
         "[app]\nleft=8\n;left=5\n# left=6\nleft\n=7\n[broken\n"},
        {"byte order mark before the first section", "\xEF\xBB\xBF[app]\nleft=1\n", "app", "left",
         "9", "\xEF\xBB\xBF[app]\nleft=9\n"},
    };
    TTempFolder dir;
    for (const TWriteCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File("w.ini");
        WriteTextFile(path, c.Before);
        {
            // There is no UpdateFile here: the end of this block destroys the object, and that
            // writes the file compared below.
            TIniFile ini(path);
            ini.WriteString(c.Section, c.Key, c.Value);
            EXPECT_EQ(ini.ReadString(c.Section, c.Key, "?"), c.Value)
                << "the object sees its write";
        }
        EXPECT_EQ(ReadTextFile(path), c.After);
        EXPECT_EQ(TIniFile(path).ReadString(c.Section, c.Key, "?"), c.Value)
            << "a new reader sees it too";
    }
}

// Tells whether a file was replaced: the new file exists beside the old one before it takes the
// name, so their inode numbers differ. Gives 0 when the file cannot be examined.
ino_t InodeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Writes stay in the object until UpdateFile or its end: one new file for all of them, none
// when nothing changed.
TEST(IniFile, WritesReachTheFileOnce)
{
    TTempFolder dir;
    const std::string path = dir.File("s.ini");
    WriteTextFile(path, "[app]\nleft=1\n");
    const ino_t before = InodeOf(path);
    {
        TIniFile ini(path);
        ini.WriteInteger("app", "left", -32);
        ini.WriteInteger("app", "top", 2147483647);
        for (int i = 0; i < 10; ++i)
            ini.WriteString("files", std::to_string(i), "/f" + std::to_string(i));
        EXPECT_EQ(ReadTextFile(path), "[app]\nleft=1\n") << "nothing written yet";
        EXPECT_EQ(ini.ReadInteger("app", "top", 0), 2147483647);
        ini.UpdateFile();
        // The first 30 characters are the [app] section, 6 for the header line and 15 for each of
        // its two keys; [files] follows.
        EXPECT_EQ(ReadTextFile(path).substr(0, 30), "[app]\nleft=-32\ntop=2147483647\n");
        const ino_t written = InodeOf(path);
        EXPECT_NE(written, before);
        ini.UpdateFile();
        ini.WriteInteger("app", "left", -32);  // the same value again
        EXPECT_EQ(InodeOf(path), written) << "no change, no write";
        // This change is still pending when the block closes, so only the destructor can bring it
        // to the file.
        ini.WriteString("files", "0", "/g");
    }
    EXPECT_NE(ReadTextFile(path).find("0=/g\n"), std::string::npos)
        << "the last write lands as the object goes";
    const ino_t last = InodeOf(path);
    {
        // A write of the value already stored is followed by the object's end; a needless rewrite
        // would show as a new inode.
        TIniFile ini(path);
        ini.WriteInteger("app", "top", 2147483647);
    }
    EXPECT_EQ(InodeOf(path), last);
}

// Names and values that would not read back as written are refused; the object is unchanged.
TEST(IniFile, RefusesWhatWouldNotReadBack)
{
    struct TCase {
        const char* Section;
        const char* Key;
        std::string Value;
    };
    // Reasons for refusal: a line break splits the value, "]" ends the section name early, "="
    // ends the key, a leading ";" or "#" makes a comment and "[" a header, and blanks at the ends
    // of names would be lost. The length 4 keeps the character after the NUL in the string.
    const TCase cases[] = {
        {"files", "0", "/a\nb"}, {"files", "0", "/a\rb"}, {"files", "0", std::string("/a\0b", 4)},
        {"fi]les", "0", "x"},    {"", "0", "x"},          {" files", "0", "x"},
        {"files", "", "x"},      {"files", "a=b", "x"},   {"files", ";0", "x"},
        {"files", "#0", "x"},    {"files", "[0", "x"},    {"files", "0 ", "x"},
        {"fi\nles", "0", "x"},
    };
    TTempFolder dir;
    TIniFile ini(dir.File("s.ini"));
    ini.WriteString("files", "0", "/kept");
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Section) + "|" + c.Key + "|" + c.Value);
        EXPECT_THROW(ini.WriteString(c.Section, c.Key, c.Value), EIniValueError);
        EXPECT_EQ(ini.ReadString("files", "0", ""), "/kept");
    }
    ini.WriteString("files", "1", "");  // an empty value reads back as empty
    // Only the first "=" on the line separates key from value, and ";", "#" and "[" have no
    // meaning inside a value.
    ini.WriteString("files", "2", "a = b ; c # d [e]");
    ini.UpdateFile();
    TIniFile again(dir.File("s.ini"));
    EXPECT_EQ(again.ReadString("files", "1", "?"), "");
    EXPECT_EQ(again.ReadString("files", "2", "?"), "a = b ; c # d [e]");
}

// The parser trims blanks around a value and takes one pair of double quotes away: such
// values are written in double quotes, everything else as it is.
TEST(IniFile, ValuesWithBlankEndsOrQuotesReadBack)
{
    struct TCase {
        const char* Value;
        const char* Line;  // as the file holds it
    };
    // A value that itself begins and ends with a quote gets a second pair, since the parser
    // removes one: "q" is stored as ""q"" and reads back as "q". A lone quote character, or a
    // quote at one end, forms no pair and is stored unchanged.
    const TCase cases[] = {
        {" /lead", "0=\" /lead\""},
        {"/trail\t", "0=\"/trail\t\""},
        {"  both  ", "0=\"  both  \""},
        {"\"q\"", "0=\"\"q\"\""},
        {"\"\"", "0=\"\"\"\""},
        {" \"x\" ", "0=\" \"x\" \""},
        {"\"", "0=\""},
        {"\"open", "0=\"open"},
        {"close\"", "0=close\""},
        {"in \"the\" middle", "0=in \"the\" middle"},
        {" ", "0=\" \""},
    };
    TTempFolder dir;
    const std::string path = dir.File("s.ini");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value);
        WriteTextFile(path, "[files]\n0=old\n");
        {
            TIniFile ini(path);
            ini.WriteString("files", "0", c.Value);
            EXPECT_EQ(ini.ReadString("files", "0", "?"), c.Value);
        }
        EXPECT_EQ(ReadTextFile(path), std::string("[files]\n") + c.Line + "\n");
        EXPECT_EQ(TIniFile(path).ReadString("files", "0", "?"), c.Value);
    }
    // Written by hand: quotes and the blanks outside them go, the blanks inside stay.
    WriteTextFile(path, "[files]\n0 =  \" a b \"  \n");
    EXPECT_EQ(TIniFile(path).ReadString("files", "0", "?"), " a b ");
}

// A text that the parser reads otherwise than its lines show is not written into.
TEST(IniFile, TextsReadAcrossLinesAreLeftAlone)
{
    TTempFolder dir;
    const std::string path = dir.File("s.ini");
    struct TCase {
        const char* Text;
        bool Written;
    };
    // The parser skips line breaks after a "[": a new section after a lone "[" would read as
    // "[files"; a lone "[" before "[app]" only hides that section, and a new one still reads.
    const TCase cases[] = {{"[app]\nleft=1\n[", false}, {"[\n\n[app]\nleft=1\n", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        WriteTextFile(path, c.Text);
        TIniFile ini(path);
        try {
            ini.WriteString("files", "0", "/a");
            ini.UpdateFile();
            EXPECT_TRUE(c.Written);
            EXPECT_EQ(TIniFile(path).ReadString("files", "0", ""), "/a");
        } catch (const EIniFileError&) {
            EXPECT_FALSE(c.Written);
            // A refused write must not linger in the object either: the key still reads as absent.
            EXPECT_EQ(ini.ReadString("files", "0", "none"), "none");
            EXPECT_EQ(ReadTextFile(path), c.Text);
        }
    }
}

TEST(IniFile, WriteReplacesTheFileWhole)
{
    TTempFolder dir;
    const std::string path = dir.File("s.ini");
    WriteTextFile(path, "[app]\nleft=1\n");
    // A new file would commonly get 0644 or 0600, so with 0640 set first, permissions that were
    // not carried over show.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // A second name for the old file: a write that rewrote the file in place would show here.
    ASSERT_EQ(::link(path.c_str(), dir.File("old").c_str()), 0);

    TIniFile ini(path);
    ini.WriteInteger("app", "left", 2);
    ini.UpdateFile();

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
    struct TCase {
        std::string Path;
        std::int32_t ReadsAfter;  // the write stays in the object when the update failed
    };
    // The two cases fail at different calls. With the folder missing, WriteInteger succeeds and
    // UpdateFile raises, so the object still reads 5; with a directory at the path, WriteInteger
    // itself raises and the read gives the default -1.
    const TCase cases[] = {
        {dir.File("no-such-folder/s.ini"), 5},  // nowhere to put the new file
        {dir.File("a-folder"), -1},             // not a settings file: refused at the write
    };
    std::filesystem::create_directory(dir.File("a-folder"));
    TStderrCapture err;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        TIniFile ini(c.Path);
        try {
            ini.WriteInteger("app", "left", 5);
            ini.UpdateFile();
            ADD_FAILURE() << "no error";
        } catch (const EIniFileError& e) {
            EXPECT_EQ(e.Message(), "ファイル " + c.Path + " に書き込めません");
        }
        EXPECT_EQ(ini.ReadInteger("app", "left", -1), c.ReadsAfter);
        // This stands outside the try block, so a second error for the same failed write would
        // fail the test.
        ini.UpdateFile();  // raised once
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("a-folder")));
    int entries = 0;
    // Entries of every kind count here: a-folder alone is expected, so no-such-folder must not
    // have been created either.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "the failed write left a temporary file";
}

// What is at the name when the file is written counts too: a pipe or a device that took the
// settings file's place since it was read is left there, and the write fails.
TEST(IniFile, NeverPutsTheFileWhereAPipeOrADeviceCameToBe)
{
    TTempFolder dir;
    const std::string path = dir.File("s.ini");
    for (const mode_t mode : {S_IFIFO, S_IFCHR}) {
        SCOPED_TRACE(mode);
        TIniFile ini(path);
        ini.WriteInteger("app", "left", 5);
        if (::mknod(path.c_str(), mode | 0600, ::makedev(1, 3)) != 0)
            continue;  // a device needs root
        EXPECT_THROW(ini.UpdateFile(), EIniFileError);
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, mode);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
        ::unlink(path.c_str());
    }
}

// Only a regular file of at most MaxFileSize bytes is read: a pipe or a device would block
// or never end, a bigger file is not ours. Such a file starts the defaults, stays as it is,
// and standard error says so once.
TEST(IniFile, ReadsOnlyRegularFilesOfASettingsFileSize)
{
    TTempFolder dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo.ini").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.File("zero.ini").c_str()), 0);
    // The valid [app] section stands at the front, so reading even part of this file would give 7;
    // the expected 192 shows that none of it is used. It is 13 bytes over the limit, while
    // edge.ini is cut to exactly MaxFileSize and must be read.
    const std::string big = "[app]\nleft=7\n" + std::string(TIniFile::MaxFileSize, ';');
    WriteTextFile(dir.File("big.ini"), big);
    WriteTextFile(dir.File("edge.ini"),
                  ("[app]\nleft=7\n" + std::string(TIniFile::MaxFileSize, ';'))
                      .substr(0, TIniFile::MaxFileSize));
    struct TCase {
        const char* Name;
        bool Usable;
    };
    const TCase cases[] = {
        {"fifo.ini", false}, {"zero.ini", false}, {"big.ini", false}, {"edge.ini", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.File(c.Name);
        TStderrCapture err;
        {
            TIniFile first(path);
            // Two objects share one path, yet one message is expected: the report comes once per
            // file, not once per object.
            TIniFile second(path);
            EXPECT_EQ(first.Usable(), c.Usable);
            EXPECT_EQ(first.ReadInteger("app", "left", 192), c.Usable ? 7 : 192);
            if (!c.Usable) {
                EXPECT_THROW(first.WriteInteger("app", "left", 1), EIniFileError);
            }
        }
        const std::string text = err.Text();
        EXPECT_EQ(Occurrences(text, path), c.Usable ? 0 : 1) << text;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(dir.File("fifo.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("zero.ini")));
    EXPECT_EQ(ReadTextFile(dir.File("big.ini")), big) << "kept as it was";
}

}  // namespace
