// main() of the GUI test programs: a QApplication around GoogleTest.
#include <QApplication>
#include <gtest/gtest.h>

#include "Capture.h"

// Leaks inside the system libraries that a Qt program loads (session bus, fonts, GL drivers, X).
// Our own code gets no entry here.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:swrast_dri.so\n"
           "leak:libgallium\n"
           "leak:libLLVM\n"
           "leak:libX11.so\n"
           "leak:libxcb.so\n"
           // Teem leaves its gzip stream (and zlib's state in it) behind when the data ends early.
           "leak:_nrrdGzOpen\n"
           "leak:libz.so\n";
}

// This sanitizer runtime guesses the bounds of a dynamic TLS block (one made by __tls_get_addr for
// a library loaded with dlopen) from the 16 bytes before it whenever the block starts 16 bytes past
// a page boundary, the layout of an old glibc. With this glibc those bytes are the allocator's own
// header, so now and then, wherever the block happens to land, the leak check scans a garbage range
// and fails a passing test ("Tracer caught signal 11"). Only the GL driver's libraries have dynamic
// TLS here; the program's own TLS is static and is still scanned, so no leak of ours goes unseen.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}

// The GL driver is unloaded when the display closes, before the leak check runs; its leaks would
// then show as "<unknown module>" and escape the suppression above. Keeping every library loaded
// until exit lets the check name them.
extern "C" int dlclose(void*) { return 0; }

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    RivelTest::installPerTestDirectories();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
