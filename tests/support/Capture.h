#pragma once
// Captures what a call writes to standard output and standard error, at the file-descriptor
// level, so that std::cout, std::cerr and printf are all seen, in the order they were flushed.
#include <functional>
#include <string>
#include <vector>

namespace RivelTest {

struct Captured {
    std::string out;
    std::string err;
};

Captured capture(const std::function<void()>& call);

// The lines of a text, without their line feeds (a last line without one is kept).
std::vector<std::string> linesOf(const std::string& text);

// A fresh empty directory under the test's scratch area; the caller may chdir into it.
std::string scratchDir(const std::string& name);

// Reads a whole file as bytes; empty when it cannot be opened.
std::string readFile(const std::string& path);

// Runs a shell command, returns its exit code and fills `output` with stdout and stderr.
int runCommand(const std::string& command, std::string* output = nullptr);

// True when a program of that name is on PATH.
bool haveProgram(const std::string& name);

// Directory of the committed fixtures (tests/data).
std::string dataDir();

} // namespace RivelTest
