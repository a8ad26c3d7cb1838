// The long run over seeded random volumes: every case is meshed in a child process of its own, so
// that a crash, an exit or a hang is a finding like any other, and checked against the invariants
// of a mesh. Prints the failure classes with their counts and, for the worst cases of each class,
// the case shrunk parameter by parameter while it still fails the same way, as a line that
// `--case` runs again.
//
//   bench_random_volumes [--cases N] [--first SEED] [--max-side S] [--jobs J] [--timeout SECONDS]
//                        [--minimise K] [--minimise-seconds S] [--case "seed=... size=..."]
//                        [--cases-from FILE] [--failures FILE]
//
// --failures writes each failing case, with its classes, as it ends; --cases-from runs such a file
// again (a longer --timeout tells a slow case from a hang).
//
// Run it from a scratch directory (the mesher writes its fixed-name files there).
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "RandomVolumes.h"

using namespace RivelTest;

namespace {

struct Options {
    std::uint64_t cases = 1000;
    std::uint64_t first = 1;
    CaseLimits limits;
    int jobs = 4;
    double timeout = 120;
    int minimise = 3;
    double minimiseSeconds = 300; // per case
    std::string single;
    std::string casesFrom;  // case lines to run instead of drawing them
    std::string failuresTo; // where each failing case goes as it ends
};

Invariants benchInvariants() {
    Invariants inv;
    inv.volumeTolerance = 0.5;
    inv.positiveTets = true;
    return inv;
}

// What a child reports: one line per failure class, "class<TAB>measure", then "tets<TAB>n".
struct Outcome {
    std::map<std::string, double> failures;
    size_t tets = 0;
    double seconds = 0;
    bool refused = false;
};

// The files the mesher writes into the working directory.
const char* const WRITTEN[] = {"background.node",     "background.ele", "sizing_field.nrrd", "boundary.nrrd",
                               "boundary_field.nrrd", "medial.nrrd",    "feature_field.nrrd"};

std::string scratchOf(pid_t pid) {
    return "case_" + std::to_string(pid);
}

// What a child that was killed or crashed left behind.
void removeScratch(pid_t pid) {
    const std::string dir = scratchOf(pid);
    for (const char* name : WRITTEN) unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
}

std::string runInChild(const RandomCase& c) {
    // Children side by side would write the same fixed-name files: each works in a directory of
    // its own. One of the same name left by a killed run is this child's now.
    const std::string dir = scratchOf(getpid());
    if ((mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) || chdir(dir.c_str()) != 0)
        return "no scratch directory\t1\n";
    CaseFindings f;
    {
        RivelBench::Quiet quiet(true);
        f = meshAndCheck(c, benchInvariants());
    }
    for (const char* name : WRITTEN) unlink(name);
    if (chdir("..") == 0) rmdir(dir.c_str());
    std::ostringstream out;
    for (const auto& [what, measure] : f.failures) out << what << '\t' << measure << '\n';
    out << "tets\t" << f.report.tets << '\n';
    if (f.refused) out << "refused\t1\n";
    return out.str();
}

// A running child: its pid, the pipe it reports on, what it has said so far, when it started.
struct Child {
    pid_t pid = -1;
    int fd = -1;
    std::string text;
    std::chrono::steady_clock::time_point start;
    RandomCase c;
    std::uint64_t index = 0;
};

Child startChild(const RandomCase& c, std::uint64_t index) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    std::fflush(nullptr);
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        close(fds[0]);
        const std::string report = runInChild(c);
        size_t written = 0;
        while (written < report.size()) {
            const ssize_t n = write(fds[1], report.data() + written, report.size() - written);
            if (n <= 0) break;
            written += size_t(n);
        }
        _exit(0);
    }
    close(fds[1]);
    child.fd = fds[0];
    child.start = std::chrono::steady_clock::now();
    child.c = c;
    child.index = index;
    return child;
}

Outcome parseOutcome(const std::string& text, int status, bool timedOut, double timeout) {
    Outcome o;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string key = line.substr(0, tab);
        const double value = std::atof(line.c_str() + tab + 1);
        if (key == "tets")
            o.tets = size_t(value);
        else if (key == "refused")
            o.refused = true;
        else
            o.failures[key] = value;
    }
    if (timedOut) {
        o.failures["hang (over " + std::to_string(int(timeout)) + " s)"] = 1;
    } else if (WIFSIGNALED(status)) {
        o.failures[std::string("crash (") + strsignal(WTERMSIG(status)) + ")"] = 1;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        o.failures["exit " + std::to_string(WEXITSTATUS(status))] = 1;
    }
    return o;
}

// Runs the cases `jobs` at a time; `done` hears of each as it ends.
template <typename Done>
void runAll(const std::vector<RandomCase>& cases, const Options& options, Done done) {
    std::vector<Child> running;
    std::uint64_t next = 0;
    while (next < cases.size() || !running.empty()) {
        while (next < cases.size() && int(running.size()) < options.jobs) {
            running.push_back(startChild(cases[next], next));
            ++next;
        }
        std::vector<pollfd> fds;
        for (const Child& c : running) fds.push_back(pollfd{c.fd, POLLIN, 0});
        poll(fds.data(), fds.size(), 200);
        for (size_t i = 0; i < running.size();) {
            Child& c = running[i];
            bool finished = false, timedOut = false;
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                char buffer[4096];
                const ssize_t n = read(c.fd, buffer, sizeof buffer);
                if (n > 0)
                    c.text.append(buffer, size_t(n));
                else
                    finished = true;
            }
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - c.start).count();
            if (!finished && seconds > options.timeout) {
                kill(c.pid, SIGKILL);
                finished = timedOut = true;
            }
            if (!finished) {
                ++i;
                continue;
            }
            int status = 0;
            waitpid(c.pid, &status, 0);
            close(c.fd);
            removeScratch(c.pid);
            Outcome o = parseOutcome(c.text, status, timedOut, options.timeout);
            o.seconds = seconds;
            done(c.index, c.c, o);
            fds.erase(fds.begin() + std::ptrdiff_t(i));
            running.erase(running.begin() + std::ptrdiff_t(i));
        }
    }
}

Outcome runOne(const RandomCase& c, const Options& options) {
    Outcome result;
    runAll({c}, options, [&](std::uint64_t, const RandomCase&, const Outcome& o) { result = o; });
    return result;
}

// Smaller variants of a case, the most shrinking first.
std::vector<RandomCase> shrinkings(const RandomCase& c) {
    std::vector<RandomCase> out;
    for (int a = 0; a < 3; ++a)
        for (int s : {1, c.size[a] / 2, c.size[a] - 1}) {
            if (s < 1 || s >= c.size[a]) continue;
            RandomCase smaller = c;
            smaller.size[a] = s;
            out.push_back(smaller);
        }
    if (c.materials > 2) {
        RandomCase fewer = c;
        fewer.materials = c.materials - 1;
        out.push_back(fewer);
    }
    auto variant = [&](auto change) {
        RandomCase v = c;
        change(v);
        out.push_back(v);
    };
    if (c.noise > 0) variant([](RandomCase& v) { v.noise = 0; });
    if (c.ties) variant([](RandomCase& v) { v.ties = false; });
    if (c.absent) variant([](RandomCase& v) { v.absent = false; });
    if (c.pattern != Pattern::Constant) variant([](RandomCase& v) { v.pattern = Pattern::Constant; });
    if (c.sizing == Sizing::Random || c.sizing == Sizing::Hostile)
        variant([](RandomCase& v) { v.sizing = Sizing::Constant; });
    return out;
}

// Shrinks a failing case while it keeps failing in the same class, for a while.
RandomCase minimised(RandomCase c, const std::string& failure, const Options& options) {
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    while (elapsed() < options.minimiseSeconds) {
        bool shrunk = false;
        for (const RandomCase& candidate : shrinkings(c)) {
            if (elapsed() >= options.minimiseSeconds) break;
            if (runOne(candidate, options).failures.count(failure)) {
                c = candidate;
                shrunk = true;
                break;
            }
        }
        if (!shrunk) break;
    }
    return c;
}

bool parseArguments(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--cases")
            o.cases = std::stoull(value());
        else if (a == "--first")
            o.first = std::stoull(value());
        else if (a == "--max-side")
            o.limits.maxSide = std::stoi(value());
        else if (a == "--jobs")
            o.jobs = std::max(1, std::stoi(value()));
        else if (a == "--timeout")
            o.timeout = std::stod(value());
        else if (a == "--minimise")
            o.minimise = std::stoi(value());
        else if (a == "--minimise-seconds")
            o.minimiseSeconds = std::stod(value());
        else if (a == "--case")
            o.single = value();
        else if (a == "--cases-from")
            o.casesFrom = value();
        else if (a == "--failures")
            o.failuresTo = value();
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseArguments(argc, argv, options)) {
        std::cerr
            << "usage: bench_random_volumes [--cases N] [--first SEED] [--max-side S] [--jobs J] "
               "[--timeout SECONDS] [--minimise K] [--minimise-seconds S] [--case \"seed=... size=...\"] "
               "[--cases-from FILE] [--failures FILE]"
            << std::endl;
        return 2;
    }
    if (!options.single.empty()) {
        RandomCase c;
        if (!RandomCase::parse(options.single, c)) {
            std::cerr << "Cannot read the case '" << options.single << "'." << std::endl;
            return 2;
        }
        const Outcome o = runOne(c, options);
        std::printf("%s\n  %zu tets in %.2f s\n", c.describe().c_str(), o.tets, o.seconds);
        for (const auto& [what, measure] : o.failures) std::printf("  %s (%g)\n", what.c_str(), measure);
        return o.failures.empty() ? 0 : 1;
    }

    std::vector<RandomCase> cases;
    if (!options.casesFrom.empty()) {
        // One case a line, as --failures writes them: what follows a tab is left out.
        std::ifstream in(options.casesFrom);
        std::string line;
        while (std::getline(in, line)) {
            RandomCase c;
            if (RandomCase::parse(line.substr(0, line.find('\t')), c)) cases.push_back(c);
        }
    } else {
        for (std::uint64_t s = options.first; s < options.first + options.cases; ++s)
            cases.push_back(RandomCase::draw(s, options.limits));
    }
    std::ofstream failures;
    if (!options.failuresTo.empty()) failures.open(options.failuresTo);

    // [class]: the cases, with their measures.
    std::map<std::string, std::vector<std::pair<double, RandomCase>>> byClass;
    std::map<std::string, int> bySizing;
    size_t tets = 0, failed = 0, refused = 0;
    double slowest = 0, seconds = 0;
    RandomCase slowestCase;
    const auto start = std::chrono::steady_clock::now();
    runAll(cases, options, [&](std::uint64_t index, const RandomCase& c, const Outcome& o) {
        tets += o.tets;
        seconds += o.seconds;
        refused += o.refused;
        if (o.seconds > slowest) slowest = o.seconds, slowestCase = c;
        if (!o.failures.empty()) {
            ++failed;
            ++bySizing[nameOf(c.sizing)];
        }
        for (const auto& [what, measure] : o.failures) byClass[what].push_back({measure, c});
        if (failures.is_open() && !o.failures.empty()) {
            failures << c.describe() << '\t';
            for (const auto& [what, measure] : o.failures) failures << what << " (" << measure << "); ";
            failures << std::endl;
        }
        if ((index + 1) % 100 == 0) std::fprintf(stderr, "%llu cases...\n", (unsigned long long)(index + 1));
    });
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (options.casesFrom.empty())
        std::printf("%zu cases (seeds %llu to %llu, sides up to %d): ", cases.size(),
                    (unsigned long long)options.first,
                    (unsigned long long)(options.first + options.cases - 1), options.limits.maxSide);
    else
        std::printf("%zu cases from %s: ", cases.size(), options.casesFrom.c_str());
    std::printf("%zu failed; %zu tets; %.0f s of meshing in %.0f s\n", failed, tets, seconds, wall);
    std::printf("slowest case %.1f s: %s\n", slowest, slowestCase.describe().c_str());
    std::printf("lattices refused as beyond the available memory: %zu\n", refused);
    for (const auto& [sizing, count] : bySizing)
        std::printf("  failed with sizing %s: %d\n", sizing.c_str(), count);
    for (auto& [what, list] : byClass) {
        std::printf("\n%s: %zu cases\n", what.c_str(), list.size());
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (int k = 0; k < options.minimise && k < int(list.size()); ++k) {
            const RandomCase small = minimised(list[size_t(k)].second, what, options);
            std::printf("  worst %d (%g): %s\n    minimised: %s\n", k + 1, list[size_t(k)].first,
                        list[size_t(k)].second.describe().c_str(), small.describe().c_str());
        }
    }
    return 0;
}
