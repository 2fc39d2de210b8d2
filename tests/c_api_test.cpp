// Runs the C API checks of c_api.c, which is compiled as C.
#include <gtest/gtest.h>

extern "C" int c_api_failures(char* why, std::size_t size);

namespace {

TEST(CApi, EveryCallWorksFromC)
{
    char why[256] = "";
    EXPECT_EQ(c_api_failures(why, sizeof why), 0) << why;
}

} // namespace
