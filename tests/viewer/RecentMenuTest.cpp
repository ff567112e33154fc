/*
 * Runs the recent files list against a real QMenu and real files in a temporary folder, because
 * names without a file behind them are not listed. A test adds or loads paths, then reads the
 * result through Entries(), which also holds the menu captions against the list, and through
 * Click(), which reports the path an item passes on. The INI tests compare the saved text exactly
 * and load it into a second menu, so that nothing left in the first can hide a loss.
 */
#include "IniFile.h"
#include "RecentMenu.h"
#include "TempFolder.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

class RecentMenu : public ::testing::Test {
protected:
    RecentMenu()
    {
        // Hidden first, so the tests can see that adding a real file is what shows the submenu.
        Menu.menuAction()->setVisible(false);
        Recent.SetParent(&Menu);
    }

    // An existing file in the temporary folder.
    std::string Make(const std::string& name)
    {
        const std::string path = Dir.File(name);
        WriteTextFile(path, "x");
        return path;
    }

    // The entries and the captions of the items, which must agree one for one.
    std::vector<std::string> Entries() const
    {
        std::vector<QString> captions;
        for (QAction* a : Menu.actions())
            captions.push_back(a->text());
        std::vector<QString> expected;
        for (const std::string& f : Recent.Files())
            expected.push_back(TRecentMenu::CaptionOf(f));
        EXPECT_EQ(captions, expected) << "items and entries out of step";
        return Recent.Files();
    }

    // The file the item at position i opens.
    std::string Click(int i)
    {
        // Returned unchanged if the item never reaches the handler.
        std::string got = "<none>";
        // The handler refers to the local variable got, so it is meant for the trigger below
        // alone; each Click sets a new one.
        Recent.SetOnClick([&](TRecentMenu* sender, const std::string& fileName) {
            EXPECT_EQ(sender, &Recent);
            got = fileName;
        });
        Menu.actions().at(i)->trigger();
        return got;
    }

    // Members are destroyed in reverse order: Recent goes before the Menu it was given, and the
    // folder goes last.
    TTempFolder Dir;
    QMenu Menu;
    TRecentMenu Recent;
};

TEST_F(RecentMenu, KeepsTheTenNewestFilesNewestFirst)
{
    std::vector<std::string> files;
    for (int i = 0; i < 11; ++i)
        files.push_back(Make("f" + std::to_string(i) + ".TMD"));
    for (const std::string& f : files)
        Recent.AddFile(f);
    // Eleven files go in and ten stay: files[10] down to files[1], with files[0] pushed out.
    const std::vector<std::string> expected(files.rbegin(), files.rbegin() + 10);
    EXPECT_EQ(Entries(), expected);
    EXPECT_TRUE(Menu.menuAction()->isVisible());
    EXPECT_EQ(Click(0), files[10]);
    EXPECT_EQ(Click(9), files[1]);
}

TEST_F(RecentMenu, IgnoresNamesWithoutAFile)
{
    std::filesystem::create_directory(Dir.File("folder"));
    // An empty name, a path that does not exist, and a path that exists but is a folder.
    for (const std::string& name : {std::string(), Dir.File("missing.TMD"), Dir.File("folder")})
        Recent.AddFile(name);
    EXPECT_TRUE(Entries().empty());
    EXPECT_FALSE(Menu.menuAction()->isVisible()) << "the submenu shows with the first real file";
}

TEST_F(RecentMenu, DuplicatesFloatOrAreIgnored)
{
    const std::string a = Make("a.TMD"), b = Make("b.TMD"), c = Make("c.TMD");
    for (const std::string& f : {a, b, c})
        Recent.AddFile(f);
    // The list was c, b, a. Adding a again moves it to the top, without a second entry.
    Recent.AddFile(a);
    EXPECT_EQ(Entries(), (std::vector<std::string>{a, c, b}));
    EXPECT_EQ(Click(0), a);
    EXPECT_EQ(Click(2), b);

    // With rdIgnore a listed file keeps its place, so b stays last.
    Recent.SetDuplicates(rdIgnore);
    Recent.AddFile(b);
    EXPECT_EQ(Entries(), (std::vector<std::string>{a, c, b}));
}

TEST_F(RecentMenu, PathsDifferingInLetterCaseAreTwoEntries)
{
    const std::string upper = Make("Robot.TMD"), lower = Make("robot.TMD");
    Recent.AddFile(upper);
    Recent.AddFile(lower);
    // Before this call the list is lower, upper. The repeat has to find its exact spelling and
    // move that entry alone.
    Recent.AddFile(upper);
    EXPECT_EQ(Entries(), (std::vector<std::string>{upper, lower}));
    EXPECT_EQ(Click(0), upper);
    EXPECT_EQ(Click(1), lower);
}

TEST_F(RecentMenu, AmpersandInAPathIsShownNotAnAccessKey)
{
    const std::string path = Make("R&D.TMD");
    Recent.AddFile(path);
    ASSERT_EQ(Menu.actions().size(), 1);
    // In a menu caption a single & marks the next letter as the access key, so it has to be
    // doubled. iconText() gives the caption with that markup removed, which is the plain path
    // again.
    EXPECT_EQ(Menu.actions()[0]->text(), QString::fromStdString(Dir.File("R&&D.TMD")));
    EXPECT_EQ(Menu.actions()[0]->iconText(), QString::fromStdString(path)) << "what the item shows";
    EXPECT_EQ(Click(0), path);
}

TEST_F(RecentMenu, ClickWithoutHandlerDoesNothing)
{
    Recent.AddFile(Make("a.TMD"));
    Menu.actions().at(0)->trigger();
    EXPECT_EQ(Entries().size(), 1u);
}

TEST_F(RecentMenu, LoweringTheCapacityDropsTheOldestAndKeepsItemsInStep)
{
    std::vector<std::string> files;
    // emplace_back returns the new element, so the path is kept for the checks and added in one
    // step.
    for (int i = 0; i < 10; ++i)
        Recent.AddFile(files.emplace_back(Make("f" + std::to_string(i))));
    // The cut takes effect at once, not at the next AddFile.
    Recent.SetRecentNum(3);
    EXPECT_EQ(Entries(), (std::vector<std::string>{files[9], files[8], files[7]}));
    // files[0] was dropped long ago and comes back as a new entry, pushing out files[7].
    Recent.AddFile(files[0]);
    EXPECT_EQ(Entries(), (std::vector<std::string>{files[0], files[9], files[8]}));
    EXPECT_EQ(Click(2), files[8]);
}

// Paths ending in a blank are stored in double quotes, so they too read back exactly.
TEST_F(RecentMenu, SavesAndLoadsInStoredOrder)
{
    struct TName {
        const char* Name;
        bool Quoted;  // as the file holds it
    };
    // The second set ends in a space, a tab and a quote mark. The last stays unquoted: the whole
    // path starts with the folder, so it is not wrapped in quotes as a stored value would be.
    const std::vector<TName> sets[] = {
        {{"a", false}, {"b", false}, {"c", false}},
        {{"a ", true}, {"b\t", true}, {"\"c\"", false}},
    };
    int n = 0;
    for (const std::vector<TName>& names : sets) {
        const std::string ini = Dir.File("v" + std::to_string(n++) + ".ini");
        SCOPED_TRACE(ini);
        QMenu menu;
        TRecentMenu saved;
        saved.SetParent(&menu);
        std::vector<std::string> paths;
        std::string text = "[files]\n";
        for (const TName& name : names) {
            paths.push_back(Make(name.Name));
            const std::string stored = name.Quoted ? "\"" + paths.back() + "\"" : paths.back();
            text += std::to_string(paths.size() - 1) + "=" + stored + "\n";
        }
        // The newest entry comes first, so adding from the back makes the list equal to paths,
        // with paths[0] under key 0.
        for (auto p = paths.rbegin(); p != paths.rend(); ++p)
            saved.AddFile(*p);
        saved.SaveToIni(ini, "files");
        EXPECT_EQ(ReadTextFile(ini), text);

        QMenu menu2;
        TRecentMenu loaded;
        loaded.SetParent(&menu2);
        loaded.LoadFromIni(ini, "files");
        EXPECT_EQ(loaded.Files(), paths);
        EXPECT_EQ(menu2.actions().size(), 3);
    }
}

TEST_F(RecentMenu, APathWithALineBreakIsStoredAsAnEmptyValue)
{
    // Such a path would end the value's line and put keys and sections of its own in the file.
    const std::string ini = Dir.File("v.ini");
    // The old values show that keys 1 and 2 are really overwritten with nothing; if saving skipped
    // them, "old" would remain.
    WriteTextFile(ini, "[files]\n0=old\n1=old\n2=old\n3=old\n");
    const std::string a = Make("a"), lf = Make("b\n[app]\nleft=1"), cr = Make("c\rd"),
                      e = Make("e");
    for (const std::string& f : {e, cr, lf, a})
        Recent.AddFile(f);
    ASSERT_EQ(Entries(), (std::vector<std::string>{a, lf, cr, e}))
        << "listed while the program runs";
    Recent.SaveToIni(ini, "files");
    EXPECT_EQ(ReadTextFile(ini), "[files]\n0=" + a + "\n1=\n2=\n3=" + e + "\n");

    QMenu menu2;
    TRecentMenu loaded;
    loaded.SetParent(&menu2);
    loaded.LoadFromIni(ini, "files");
    // The empty values under keys 1 and 2 add no entry, and e moves up behind a.
    EXPECT_EQ(loaded.Files(), (std::vector<std::string>{a, e}));
}

TEST_F(RecentMenu, LoadingSkipsGoneFilesAndReadsOnlyTheFirstTenKeys)
{
    std::string text = "[files]\n";
    std::vector<std::string> kept;
    // Keys 10 to 12 name files that exist, so only the key limit can keep them out. With 3 and 7
    // gone, eight entries remain; later keys do not fill the gaps.
    for (int key = 0; key <= 12; ++key) {
        const std::string name = "k" + std::to_string(key);
        const bool gone = key == 3 || key == 7;
        const std::string path = gone ? Dir.File(name) : Make(name);
        if (!gone && key <= 9)
            kept.push_back(path);
        text += std::to_string(key) + "=" + path + "\n";
    }
    WriteTextFile(Dir.File("v.ini"), text);
    Recent.LoadFromIni(Dir.File("v.ini"), "files");
    EXPECT_EQ(Entries(), kept);
}

TEST_F(RecentMenu, SavingAShorterListLeavesTheHigherKeys)
{
    std::string text = "[files]\n";
    std::vector<std::string> paths;
    for (int key = 0; key < 10; ++key) {
        // Only the first three files exist. The other seven are just names in the INI, so loading
        // lists three.
        paths.push_back(key < 3 ? Make("k" + std::to_string(key))
                                : Dir.File("k" + std::to_string(key)));
        text += std::to_string(key) + "=" + paths.back() + "\n";
    }
    const std::string ini = Dir.File("v.ini");
    WriteTextFile(ini, text);
    Recent.LoadFromIni(ini, "files");
    ASSERT_EQ(Entries().size(), 3u);
    Recent.SaveToIni(ini, "files");
    // Saving rewrites keys 0 to 2 with the same paths and leaves 3 to 9 alone, so the text does
    // not change.
    EXPECT_EQ(ReadTextFile(ini), text);

    // Files among the kept keys that exist again come back below the saved ones.
    WriteTextFile(paths[5], "back");
    QMenu menu2;
    TRecentMenu again;
    again.SetParent(&menu2);
    again.LoadFromIni(ini, "files");
    EXPECT_EQ(again.Files(), (std::vector<std::string>{paths[0], paths[1], paths[2], paths[5]}));
}

TEST_F(RecentMenu, SameFileUnderTwoKeysIsListedOnceAtTheTop)
{
    const std::string a = Make("a"), b = Make("b");
    // Key 4 repeats the path of key 0; a must keep the place of its lowest key, ahead of b.
    WriteTextFile(Dir.File("v.ini"), "[files]\n0=" + a + "\n1=" + b + "\n4=" + a + "\n");
    Recent.LoadFromIni(Dir.File("v.ini"), "files");
    EXPECT_EQ(Entries(), (std::vector<std::string>{a, b}));
}

TEST_F(RecentMenu, MissingIniOrSectionLeavesTheList)
{
    const std::string a = Make("a");
    Recent.AddFile(a);
    // Neither a missing INI nor one without the section may clear what is already listed.
    Recent.LoadFromIni(Dir.File("none.ini"), "files");
    WriteTextFile(Dir.File("v.ini"), "[app]\nleft=1\n");
    Recent.LoadFromIni(Dir.File("v.ini"), "files");
    EXPECT_EQ(Entries(), std::vector<std::string>{a});
}

TEST_F(RecentMenu, SaveFailureRaisesTheWriteError)
{
    Recent.AddFile(Make("a"));
    // The folder no-folder is not created, so the INI cannot be written, and the caller must get
    // the exception.
    EXPECT_THROW(Recent.SaveToIni(Dir.File("no-folder/v.ini"), "files"), EIniFileError);
}

}  // namespace
