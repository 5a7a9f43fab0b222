// The one file writer: a file is written whole or the chosen file stays as it
// was, no temporary file is left behind, a replaced file keeps its mode, and a
// temporary name someone else holds is passed over, never taken.
#include "durable_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

class DurableFile : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/gmdc-durable-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder_.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            closedir(dir);
        }
        return names;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    static mode_t Mode(const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    std::string folder_;
};

int WriteText(const std::string& path, const std::string& text, bool* created = nullptr) {
    return gmdc::WriteWholeFile(path.c_str(), text.data(), text.size(), "test", created);
}

// A replaced file keeps its permission bits, a new one gets what the umask
// leaves of 0666, whatever the umask was when the replaced file was made.
TEST_F(DurableFile, ReplacedFilesKeepTheirModeAndNewOnesTakeTheUmask) {
    struct Case {
        const char* name;
        int existing; // -1: no file yet
        mode_t umask;
        mode_t expected;
    };
    const Case cases[] = {{"private", 0600, 022, 0600},   {"group", 0664, 077, 0664},
                          {"read-only", 0444, 022, 0444}, {"new", -1, 022, 0644},
                          {"new-private", -1, 077, 0600}, {"new-open", -1, 0, 0666}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(c.name);
        if (c.existing >= 0) {
            Write(path, "old");
            ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        const mode_t saved = umask(c.umask);
        const int error = WriteText(path, "new text");
        umask(saved);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(Read(path), "new text");
        EXPECT_EQ(Mode(path), c.expected);
    }
    EXPECT_EQ(Files().size(), std::size(cases)); // no temporary file left
}

// Every way a write can fail leaves the chosen file as it was (or absent) and
// nothing else in the folder, and says why.
TEST_F(DurableFile, AFailedWriteLeavesTheChosenFileAsItWas) {
    {
        SCOPED_TRACE("no such folder");
        bool created = true;
        EXPECT_EQ(WriteText(Path("missing/file"), "x", &created), ENOENT);
        EXPECT_FALSE(created);
    }
    {
        SCOPED_TRACE("a folder in the chosen file's place");
        ASSERT_EQ(mkdir(Path("taken").c_str(), 0700), 0);
        bool created = false;
        EXPECT_NE(WriteText(Path("taken"), "x", &created), 0);
        EXPECT_TRUE(created);
        rmdir(Path("taken").c_str());
    }
    {
        SCOPED_TRACE("a disk that is full");
        // A file size limit makes every write past 100 bytes fail.
        Write(Path("kept"), "old");
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 100;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const int error = WriteText(Path("kept"), std::string(100000, 'n'));
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(error, EFBIG);
        EXPECT_EQ(Read(Path("kept")), "old");
    }
    EXPECT_EQ(Files(), std::vector<std::string>{"kept"});
}

// Temporary names are taken exclusively: one that exists (another run's, or
// one a crash left) is passed over and left untouched, and an unfinished
// file is removed when its writer goes.
TEST_F(DurableFile, ATakenTemporaryNameIsPassedOver) {
    char name[64];
    std::snprintf(name, sizeof name, ".test-%x-0.tmp", static_cast<unsigned>(getpid()));
    const std::string squatter = Path(name);
    Write(squatter, "someone else's");
    {
        gmdc::DurableFile first(Path("chosen").c_str(), "test");
        gmdc::DurableFile second(Path("chosen").c_str(), "test");
        ASSERT_NE(first.Stream(), nullptr);
        ASSERT_NE(second.Stream(), nullptr);
        EXPECT_EQ(Files().size(), 3u);
        ASSERT_TRUE(first.Write("first", 5));
        ASSERT_TRUE(first.Finish());
        // second is never finished
    }
    EXPECT_EQ(Read(squatter), "someone else's");
    EXPECT_EQ(Read(Path("chosen")), "first");
    EXPECT_EQ(Files().size(), 2u);
}

// A link stands for its file: the file is replaced (keeping its mode) and the
// link stays a link. A pipe cannot be replaced: what is written goes into it,
// and it stays a pipe.
TEST_F(DurableFile, LinksAndPipesStayWhatTheyAre) {
    ASSERT_EQ(mkdir(Path("real").c_str(), 0700), 0);
    Write(Path("real/target"), "old");
    ASSERT_EQ(chmod(Path("real/target").c_str(), 0640), 0);
    ASSERT_EQ(symlink("real/target", Path("link").c_str()), 0);
    EXPECT_EQ(WriteText(Path("link"), "through the link"), 0);
    struct stat info {};
    ASSERT_EQ(lstat(Path("link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Read(Path("real/target")), "through the link");
    EXPECT_EQ(Mode(Path("real/target")), 0640u);

    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = Read(Path("pipe")); });
    EXPECT_EQ(WriteText(Path("pipe"), "into the pipe"), 0);
    reader.join();
    EXPECT_EQ(received, "into the pipe");
    ASSERT_EQ(lstat(Path("pipe").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // Nothing was left beside them.
    std::vector<std::string> files = Files();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"link", "pipe", "real"}));
}

} // namespace
