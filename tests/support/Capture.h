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

// A fresh empty directory of that name in the current directory (each test starts in its own).
std::string scratchDir(const std::string& name);

// Reads a whole file as bytes; empty when it cannot be opened.
std::string readFile(const std::string& path);

// The floats as a raw NRRD holds them: four little-endian bytes each, written out by hand here so
// that a writer's bytes are checked against something other than itself.
std::string littleEndianFloats(const std::vector<float>& values);

// Runs a shell command, returns its exit code and fills `output` with stdout and stderr.
int runCommand(const std::string& command, std::string* output = nullptr);

// True when a program of that name is on PATH.
bool haveProgram(const std::string& name);

// Makes every test start in a fresh directory of its own under the program's scratch area: CTest
// runs the tests of one program side by side, and several writers use fixed file names.
void installPerTestDirectories();

// Directory of the committed fixtures (tests/data).
std::string dataDir();

} // namespace RivelTest
