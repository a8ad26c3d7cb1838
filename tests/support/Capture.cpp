/*
 * Supports tests with output capture, file and shell helpers, and a separate working directory for
 * each test. Capture works on file descriptors 1 and 2, so it catches C stdio, iostreams and child
 * processes alike. The listener enters a test's directory before its body runs, and scratch
 * directories are then created below it.
 */
#include "Capture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace RivelTest {

namespace {

// Swaps one descriptor for a temporary file for the lifetime of the object.
class Redirect {
public:
    explicit Redirect(int fd) : m_fd(fd) {
        // The file is opened before the descriptor is touched, so a failure here throws with the
        // stream still in place.
        m_file = std::tmpfile();
        if (!m_file) throw std::runtime_error("tmpfile failed");
        m_saved = dup(fd);
        dup2(fileno(m_file), fd);
    }
    // Puts the original descriptor back before reading. The duplicate shares its file offset with
    // m_file, which therefore stands at the end of the written text until rewound. Clearing m_file
    // keeps the destructor from finishing twice.
    std::string finish() {
        dup2(m_saved, m_fd);
        close(m_saved);
        std::string text;
        std::rewind(m_file);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0) text.append(buffer, n);
        std::fclose(m_file);
        m_file = nullptr;
        return text;
    }
    // Restores the descriptor when the captured call throws and finish() was never reached.
    ~Redirect() {
        if (m_file) finish();
    }

private:
    int m_fd;
    int m_saved = -1;
    std::FILE* m_file = nullptr;
};

} // namespace

Captured capture(const std::function<void()>& call) {
    // Text buffered earlier must leave before the swap, or it would turn up in the capture; the
    // second round of flushes pushes the call's own text into the files before they are read.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    Redirect out(1), err(2);
    call();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    Captured result;
    result.err = err.finish();
    result.out = out.finish();
    return result;
}

// A final newline adds no empty line, but blank lines inside count: "a\n\nb\n" gives three
// entries. Empty text gives none, so check before using back().
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

namespace {
// Deletes whatever the directory held. mkdir creates just the last path component, so the parent
// must exist.
std::string freshDir(const std::string& dir) {
    runCommand("rm -rf '" + dir + "'");
    mkdir(dir.c_str(), 0755);
    return dir;
}
} // namespace

// Asking for the same name twice in one test empties the first directory.
std::string scratchDir(const std::string& name) {
    char cwd[4096];
    std::string root = getcwd(cwd, sizeof cwd) ? cwd : "/tmp";
    return freshDir(root + "/" + name);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string littleEndianFloats(const std::vector<float>& values) {
    std::string bytes;
    for (float v : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        // Shifting makes the byte order independent of the host: 1.0f, bits 0x3F800000, becomes 00
        // 00 80 3F.
        for (int b = 0; b < 4; ++b) bytes.push_back(char((bits >> (8 * b)) & 0xFFu));
    }
    return bytes;
}

// The appended redirect applies to the last command of a chain such as "a && b". Returns the exit
// status, or -1 if the shell could not be started or did not exit normally; `output` is left
// untouched when popen fails.
int runCommand(const std::string& command, std::string* output) {
    std::string full = command + " 2>&1";
    std::FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    int status = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveProgram(const std::string& name) {
    return runCommand("command -v '" + name + "' >/dev/null") == 0;
}

std::string dataDir() { return RIVEL_TEST_DATA_DIR; }

namespace {
class PerTestDirectory : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override {
        const char* base = std::getenv("RIVEL_TEST_WORKDIR");
        std::string dir = std::string(base ? base : "/tmp") + "/" + info.test_suite_name() + "." + info.name();
        // A death test's child process re-runs the test in the directory its parent already uses.
        if (GTEST_FLAG_GET(internal_run_death_test).empty())
            freshDir(dir);
        else
            mkdir(dir.c_str(), 0755);
        if (chdir(dir.c_str()) != 0) std::cerr << "cannot enter " << dir << std::endl;
    }
};
} // namespace

// The listener list takes ownership of the new object. Call this before the tests run, since it
// acts at each test's start.
void installPerTestDirectories() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new PerTestDirectory);
}

} // namespace RivelTest
