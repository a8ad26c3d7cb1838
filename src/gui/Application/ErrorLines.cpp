/*
 * Puts a buffer of its own under std::cerr that hands each character on and remembers finished
 * lines with a running count. A caller takes a mark before some work and afterwards asks for the
 * first or last line written since; the answer is empty when no line was finished. The static
 * functions reach the buffer through the shared `tap` pointer, so callers need no ErrorLines
 * object at hand. The object that installed the buffer also gives std::cerr its old one back.
 */
#include "ErrorLines.h"

#include <deque>
#include <iostream>
#include <mutex>
#include <streambuf>

namespace {

// Passes every character on to the console's own buffer at once (std::cerr stays unbuffered) and
// keeps the recent lines. Locked: the worker thread and the GUI thread both write.
class TapBuffer : public std::streambuf {
public:
    explicit TapBuffer(std::streambuf* console) : m_console(console) {}

    std::streambuf* console() const { return m_console; }

    std::uint64_t count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    std::string since(std::uint64_t mark, bool first) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (mark >= m_count) return {};
        // m_recent holds lines m_count - size() to m_count - 1.
        const std::uint64_t oldest = m_count - m_recent.size();
        // With 100 lines counted and 64 kept, `oldest` is 36: mark 40 reads index 4, while mark
        // 10, whose line has been dropped, reads index 0, the oldest one left.
        if (first) return m_recent[size_t(mark > oldest ? mark - oldest : 0)];
        return m_recent.back();
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        std::lock_guard<std::mutex> lock(m_mutex);
        keep(&ch, 1);
        return m_console->sputc(ch);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        keep(s, n);
        return m_console->sputn(s, n);
    }
    int sync() override { return m_console->pubsync(); }

private:
    static constexpr size_t KEPT = 64;

    void keep(const char* s, std::streamsize n) {
        for (std::streamsize i = 0; i < n; ++i) {
            // A line counts only once its newline arrives; until then it waits in m_partial,
            // across calls, and no mark sees it.
            if (s[i] != '\n') {
                m_partial += s[i];
                continue;
            }
            m_recent.push_back(m_partial);
            m_partial.clear();
            ++m_count;
            if (m_recent.size() > KEPT) m_recent.pop_front();
        }
    }

    std::streambuf* m_console; // std::cerr's own, not owned
    std::mutex m_mutex;
    std::string m_partial;
    std::deque<std::string> m_recent;
    std::uint64_t m_count = 0;
};

TapBuffer* tap = nullptr;

} // namespace

ErrorLines::ErrorLines() {
    if (tap) return;
    tap = new TapBuffer(std::cerr.rdbuf());
    std::cerr.rdbuf(tap);
    m_installed = true;
}

ErrorLines::~ErrorLines() {
    if (!m_installed) return;
    std::cerr.flush();
    std::cerr.rdbuf(tap->console());
    delete tap;
    tap = nullptr;
}

std::uint64_t ErrorLines::mark() {
    return tap ? tap->count() : 0;
}

std::string ErrorLines::firstSince(std::uint64_t mark) {
    return tap ? tap->since(mark, true) : std::string();
}

std::string ErrorLines::lastSince(std::uint64_t mark) {
    return tap ? tap->since(mark, false) : std::string();
}
