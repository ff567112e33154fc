// A large file that a replacement takes the place of is let go of once the new one is in place
// (its pages are freed on a thread of its own), and at once when the rename fails.
#include "FileReplacement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Whether this process still holds the file that was at path, under that name or deleted.
bool Holds(const std::string& path)
{
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string link = fs::read_symlink(entry.path(), ec).string();
        if (!ec && (link == path || link == path + " (deleted)"))
            return true;
    }
    return false;
}

// Waits a while for the thread that lets go of the file.
bool LetGoSoon(const std::string& path)
{
    for (int i = 0; i < 500; ++i) {
        if (!Holds(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(FileReplacement, ALargeReplacedFileIsLetGo)
{
    const fs::path folder =
        fs::temp_directory_path() / ("velmaro-replace-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string target = (folder / "model.glb").string();
    for (const bool renames : {true, false}) {
        SCOPED_TRACE(renames ? "replaced" : "rename fails");
        {
            std::ofstream old(target, std::ios::binary);
            old.seekp((40 << 20) - 1);
            old.put('x');
        }
        TFileReplacement file(target);
        ASSERT_EQ(file.Create(), 0);
        ASSERT_EQ(::write(file.Fd(), "new", 3), 3);
        ASSERT_EQ(file.Close(), 0);
        if (!renames)
            fs::remove(file.TempPath());
        const int published = file.Publish();
        if (renames) {
            EXPECT_EQ(published, 0);
            EXPECT_EQ(Contents(target), "new");
            EXPECT_TRUE(LetGoSoon(target));
        } else {
            EXPECT_EQ(published, ENOENT);
            EXPECT_EQ(fs::file_size(target), 40u << 20);
            EXPECT_FALSE(Holds(target));
        }
    }
    fs::remove_all(folder);
}
