// main() of the library test programs.
#include <gtest/gtest.h>

#include "Capture.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    RivelTest::installPerTestDirectories();
    return RUN_ALL_TESTS();
}
