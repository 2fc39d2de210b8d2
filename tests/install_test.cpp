#include "tool.hpp"

#include <string>

namespace {

class Install : public TempDir {};

TEST_F(Install, InstalledToolRunsAndHasItsManPage)
{
    const Result install =
        run_program(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", path("prefix")}, {}, false);
    ASSERT_EQ(install.status, 0) << install.out;
    EXPECT_TRUE(fs::is_regular_file(path("prefix/share/man/man1/pointup.1")));
    EXPECT_NE(read_file(path("prefix/share/man/man1/pointup.1")).find("pointup " POINTUP_VERSION),
              std::string::npos);

    const std::string tool = path("prefix/bin/pointup");
    const Result version = run_program(tool, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pointup " POINTUP_VERSION "\n");

    write_bytes(path("in.raw"), {1, 2, 3});
    const Result convert = run_program(tool, {path("in.raw"), path("out.raw"), "1", "2"});
    EXPECT_EQ(convert.status, 0);
    EXPECT_EQ(read_bytes(path("out.raw")), (Bytes{1, 1, 2, 2, 3, 3}));
}

} // namespace
