#include "Capture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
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
        m_file = std::tmpfile();
        if (!m_file) throw std::runtime_error("tmpfile failed");
        m_saved = dup(fd);
        dup2(fileno(m_file), fd);
    }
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

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string scratchDir(const std::string& name) {
    const char* base = std::getenv("RIVEL_TEST_WORKDIR");
    std::string root = base ? base : "/tmp";
    std::string dir = root + "/" + name;
    runCommand("rm -rf '" + dir + "'");
    mkdir(dir.c_str(), 0755);
    return dir;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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

} // namespace RivelTest
