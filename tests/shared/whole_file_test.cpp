// The one whole-file reader: a file comes back whole, or with why it did not
// (the step and the system's error number), and never beyond the caller's
// limit, whether the file is measured first or read in chunks from a pipe.
#include "whole_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using gmdc::FileError;

class WholeFile : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/gmdc-whole-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    std::string Made(const std::string& name, const std::string& content) const {
        std::ofstream(Path(name), std::ios::binary) << content;
        return Path(name);
    }

    std::string folder_;
};

// A failure always carries an error number to show, a success none.
TEST(FileError, AFailureAlwaysHasAReasonToShow) {
    struct Case {
        FileError error;
        bool ok;
        int number;
    };
    const Case cases[] = {
        {FileError(), true, 0},
        {FileError(FileError::kNone, ENOENT), true, 0},
        {FileError(FileError::kOpen, ENOENT), false, ENOENT},
        {FileError(FileError::kWrite, 0), false, EIO},
        {FileError(FileError::kRead), false, EIO},
        {FileError(FileError::kTooLarge), false, EFBIG},
        {FileError(FileError::kOutOfMemory), false, ENOMEM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.error.step()));
        EXPECT_EQ(c.error.ok(), c.ok);
        EXPECT_EQ(static_cast<bool>(c.error), !c.ok);
        EXPECT_EQ(c.error.number(), c.number);
    }
}

std::string Text(const gmdc::WholeFile& read) {
    return std::string(read.value().begin(), read.value().end());
}

TEST_F(WholeFile, ReadsUpToTheLimitAndSaysWhyNot) {
    struct Case {
        const char* name;
        std::string path;
        size_t limit;
        FileError::Step step; // kNone: EXPECTED comes back
        int number;
        std::string expected;
    };
    const std::string content = "twelve bytes";
    const Case cases[] = {
        {"exactly the limit", Made("file", content), 12, FileError::kNone, 0, content},
        {"one byte over", Path("file"), 11, FileError::kTooLarge, EFBIG, ""},
        {"empty", Made("empty", ""), 0, FileError::kNone, 0, ""},
        {"missing", Path("missing"), 100, FileError::kOpen, ENOENT, ""},
        {"a folder", Path(""), 100, FileError::kRead, EISDIR, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gmdc::WholeFile read = gmdc::ReadWholeFile(c.path.c_str(), c.limit);
        if (c.step == FileError::kNone) {
            ASSERT_TRUE(read.ok());
            EXPECT_EQ(Text(read), c.expected);
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.stop().step(), c.step);
            EXPECT_EQ(read.stop().number(), c.number);
        }
    }
    const gmdc::WholeFile none = gmdc::ReadWholeFile(static_cast<std::FILE*>(nullptr), 100);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.stop().step(), FileError::kRead);
    const gmdc::WholeFile unnamed = gmdc::ReadWholeFile(static_cast<const char*>(nullptr), 100);
    ASSERT_FALSE(unnamed.ok());
    EXPECT_EQ(unnamed.stop().step(), FileError::kOpen);
}

// What cannot be measured is read in chunks, and refused once it passes the
// limit, not read to its end; what fits comes back whole.
TEST_F(WholeFile, APipeIsReadInChunksUpToTheLimit) {
    const size_t kBytes = 200 * 1024; // several chunks
    // A reader that stops early leaves the writer a closed pipe, an error
    // rather than a signal.
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    for (const size_t limit : {kBytes, kBytes - 1}) {
        SCOPED_TRACE(limit);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        std::thread writer([&] {
            const std::string bytes(kBytes, 'p');
            size_t at = 0;
            while (at < bytes.size()) {
                const ssize_t n = write(ends[1], bytes.data() + at, bytes.size() - at);
                if (n <= 0)
                    break; // the reader stopped early
                at += static_cast<size_t>(n);
            }
            close(ends[1]);
        });
        std::FILE* stream = fdopen(ends[0], "rb");
        ASSERT_NE(stream, nullptr);
        const gmdc::WholeFile read = gmdc::ReadWholeFile(stream, limit);
        std::fclose(stream); // a writer still writing now sees the pipe closed
        writer.join();
        if (limit == kBytes) {
            ASSERT_TRUE(read.ok());
            EXPECT_EQ(read.value().size(), kBytes);
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.stop().step(), FileError::kTooLarge);
        }
    }
    std::signal(SIGPIPE, previous);
}

} // namespace
