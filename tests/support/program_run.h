// Runs a program as a user would from a shell, its arguments quoted, no
// standard input, and keeps what it printed on each stream and its exit
// status: the one way the tests run gmdc-host.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_support {

struct ProgramOutcome {
    int status = -1; // the exit status, -1 when it did not exit by itself
    std::string out, err;
};

// The text in single quotes for the shell, a quote inside it closed and reopened.
inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args) {
    char errPath[] = "/tmp/gmdc-test-stderr-XXXXXX";
    const int fd = mkstemp(errPath);
    if (fd >= 0)
        close(fd);
    std::string command = ShellQuote(program);
    for (const std::string& arg : args)
        command += " " + ShellQuote(arg);
    command += " 2>" + ShellQuote(errPath) + " </dev/null";
    ProgramOutcome outcome;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t n = 0;
        while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
            outcome.out.append(chunk, n);
        const int status = pclose(pipe);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::ifstream err(errPath, std::ios::binary);
    outcome.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    std::remove(errPath);
    return outcome;
}

} // namespace test_support
