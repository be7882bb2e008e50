// The main of every test executable: runs the tests it was asked for and ends with 77, which
// CTest counts as skipped, when every one of them was skipped and none failed (a test that needs
// root or a tool this machine lacks skips itself).
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
    if (result == 0 && tests.test_to_run_count() > 0 && tests.skipped_test_count() == tests.test_to_run_count()) {
        return 77;
    }
    return result;
}
