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

gmdc::FileError WriteText(const std::string& path, const std::string& text) {
    return gmdc::WriteWholeFile(path.c_str(), text.data(), text.size(), "test");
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
        const gmdc::FileError error = WriteText(path, "new text");
        umask(saved);
        EXPECT_TRUE(error.ok());
        EXPECT_EQ(error.number(), 0);
        EXPECT_EQ(Read(path), "new text");
        EXPECT_EQ(Mode(path), c.expected);
    }
    EXPECT_EQ(Files().size(), std::size(cases)); // no temporary file left
}

// Runs BODY with every write past LIMIT bytes of a file failing (EFBIG), as
// on a disk that is full.
template <typename Body> void WithFileSizeLimit(rlim_t limit, Body body) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    body();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
}

// Every way a write can fail leaves the chosen file as it was (or absent) and
// nothing else in the folder, and says why: the step (kOpen when the
// temporary file could not be made, so nothing was written) and the system's
// error number.
TEST_F(DurableFile, AFailedWriteLeavesTheChosenFileAsItWas) {
    {
        SCOPED_TRACE("no such folder");
        const gmdc::FileError error = WriteText(Path("missing/file"), "x");
        EXPECT_EQ(error.step(), gmdc::FileError::kOpen);
        EXPECT_EQ(error.number(), ENOENT);
    }
    {
        SCOPED_TRACE("a folder in the chosen file's place");
        ASSERT_EQ(mkdir(Path("taken").c_str(), 0700), 0);
        const gmdc::FileError error = WriteText(Path("taken"), "x");
        EXPECT_EQ(error.step(), gmdc::FileError::kWrite);
        EXPECT_EQ(error.number(), EISDIR);
        rmdir(Path("taken").c_str());
    }
    {
        SCOPED_TRACE("a disk that is full");
        Write(Path("kept"), "old");
        gmdc::FileError error;
        WithFileSizeLimit(100, [&] { error = WriteText(Path("kept"), std::string(100000, 'n')); });
        EXPECT_EQ(error.step(), gmdc::FileError::kWrite);
        EXPECT_EQ(error.number(), EFBIG);
        EXPECT_EQ(Read(Path("kept")), "old");
    }
    EXPECT_EQ(Files(), std::vector<std::string>{"kept"});
}

// A writer reports the first step that failed, from every later call too: a
// Finish after a failed write is no success, even when closing went well.
TEST_F(DurableFile, TheFirstFailureIsTheOneReported) {
    {
        SCOPED_TRACE("nothing to write to");
        gmdc::DurableFile file(nullptr, "test");
        EXPECT_EQ(file.Stream(), nullptr);
        EXPECT_EQ(file.Error().step(), gmdc::FileError::kOpen);
        EXPECT_EQ(file.Error().number(), EINVAL);
        EXPECT_EQ(file.Write("x", 1).step(), gmdc::FileError::kOpen);
        EXPECT_EQ(file.Finish().number(), EINVAL);
    }
    {
        SCOPED_TRACE("a write that did not all go");
        Write(Path("kept"), "old");
        gmdc::FileError written;
        gmdc::FileError finished;
        WithFileSizeLimit(100, [&] {
            gmdc::DurableFile file(Path("kept").c_str(), "test");
            ASSERT_NE(file.Stream(), nullptr);
            std::setvbuf(file.Stream(), nullptr, _IONBF, 0);
            written = file.Write(std::string(1000, 'n').data(), 1000);
            finished = file.Finish();
        });
        EXPECT_EQ(written.step(), gmdc::FileError::kWrite);
        EXPECT_EQ(written.number(), EFBIG);
        EXPECT_EQ(finished.step(), gmdc::FileError::kWrite);
        EXPECT_EQ(finished.number(), EFBIG);
        EXPECT_EQ(Read(Path("kept")), "old");
    }
    EXPECT_EQ(Files(), std::vector<std::string>{"kept"});
    if (access("/dev/full", W_OK) == 0) {
        SCOPED_TRACE("a device written in place that takes nothing");
        gmdc::DurableFile file("/dev/full", "test");
        ASSERT_NE(file.Stream(), nullptr);
        EXPECT_TRUE(file.Write("held in the buffer", 18).ok());
        const gmdc::FileError finished = file.Finish();
        EXPECT_EQ(finished.step(), gmdc::FileError::kWrite);
        EXPECT_EQ(finished.number(), ENOSPC);
    }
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
        ASSERT_TRUE(first.Write("first", 5).ok());
        ASSERT_TRUE(first.Finish().ok());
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
    EXPECT_TRUE(WriteText(Path("link"), "through the link").ok());
    struct stat info {};
    ASSERT_EQ(lstat(Path("link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Read(Path("real/target")), "through the link");
    EXPECT_EQ(Mode(Path("real/target")), 0640u);

    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = Read(Path("pipe")); });
    EXPECT_TRUE(WriteText(Path("pipe"), "into the pipe").ok());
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
