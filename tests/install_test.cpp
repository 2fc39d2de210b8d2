// Installing: the tool and its man page under a prefix, and the .deb package.
#include "tool.hpp"

#include <cstdlib>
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

TEST_F(Install, DebPackageUnpacksToAWorkingTool)
{
    if (std::system("command -v dpkg-deb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "dpkg-deb is not installed";
    const Result pack = run_program(CPACK_COMMAND,
                                    {"--config", std::string(BUILD_DIR) + "/CPackConfig.cmake",
                                     "-G", "DEB", "-B", path("packages")},
                                    {}, false);
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    std::string deb;
    for (const auto& e : fs::directory_iterator(path("packages")))
        if (e.path().extension() == ".deb")
            deb = e.path().string();
    ASSERT_FALSE(deb.empty()) << "no .deb in " << path("packages");
    const Result unpack = run_program("dpkg-deb", {"-x", deb, path("root")}, {}, false);
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    EXPECT_TRUE(fs::is_regular_file(path("root/usr/share/man/man1/pointup.1")));

    const std::string tool = path("root/usr/bin/pointup");
    const Result version = run_program(tool, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pointup " POINTUP_VERSION "\n");
    write_bytes(path("in.raw"), {5, 6});
    const Result convert = run_program(tool, {path("in.raw"), path("out.raw"), "1", "3"});
    EXPECT_EQ(convert.status, 0);
    EXPECT_EQ(read_bytes(path("out.raw")), closed_form({5, 6}, exact_step(1, 3)));
}

} // namespace
