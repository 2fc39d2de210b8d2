// Installing: the tool, its man page and the library under a prefix, programs
// of someone else's built against that, and the .deb package.
#include "tool.hpp"

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// Runs the build tree's own install and packaging steps into a temporary folder, then uses the
// results as an outside user would: running the tool, linking C programs, importing the Python
// module and unpacking the .deb. A test that needs a prefix or a package makes its own, so none
// relies on another having run. Steps that later ones build on are asserted and end the test,
// while results are expected, so one run reports several failures. Where a helper program is not
// installed, the part that needs it is skipped.
class Install : public TempDir {};

TEST_F(Install, InstalledToolRunsAndHasItsManPage)
{
    // cmake --install copies what is already built and builds nothing itself, so BUILD_DIR has to
    // hold a finished build.
    const Result install =
        run_program(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", path("prefix")}, {}, false);
    ASSERT_EQ(install.status, 0) << install.out;
    // The man page is kept compressed.
    const Result man =
        run_program("gzip", {"-dc", path("prefix/share/man/man1/pointup.1.gz")}, {}, false);
    EXPECT_EQ(man.status, 0) << man.err;
    // The literals join into one string, so the page has to carry the same version that was
    // compiled into this test.
    EXPECT_NE(man.out.find("pointup " POINTUP_VERSION), std::string::npos);
    // And the library's, for man 3 pointup.
    const Result man3 =
        run_program("gzip", {"-dc", path("prefix/share/man/man3/pointup.3.gz")}, {}, false);
    EXPECT_EQ(man3.status, 0) << man3.err;
    // gzip only unpacks the page and nothing formats it, so the search is for the roff source,
    // with its .B macro, and man itself is not needed.
    EXPECT_NE(man3.out.find(".B POINTUP_STACK_MAX"), std::string::npos);

    const std::string tool = path("prefix/bin/pointup");
    const Result version = run_program(tool, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pointup " POINTUP_VERSION "\n");

    write_bytes(path("in.raw"), {1, 2, 3});
    const Result convert = run_program(tool, {path("in.raw"), path("out.raw"), "1", "2"});
    EXPECT_EQ(convert.status, 0);
    // From 1 to 2 the step is 65536 / 2 = 32768, so 3 input bytes give 6; output 3 is input
    // floor(3 * 32768 / 65536) = 1, the value 2.
    EXPECT_BYTES(read_bytes(path("out.raw")), (Bytes{1, 1, 2, 2, 3, 3}));
}

// What the consumer prints: the rule's frames a a b b c of 16-bit stereo
// frames a = (1, 2), b = (3, 4), c = (5, 6), and the version.
const std::string CONSUMER_OUTPUT = "1 2 1 2 3 4 3 4 5 6 " POINTUP_VERSION "\n";

TEST_F(Install, ProgramsBuildAgainstTheInstalledLibrary)
{
#ifdef POINTUP_CROSS
    GTEST_SKIP() << "programs against the installed library are built natively, not for "
                    "another target";
#endif
#ifdef POINTUP_SANITIZED
    GTEST_SKIP() << "this library is built with sanitizers, which programs of others are not; "
                    "they are built against the plain build";
#endif
    // pkg-config's flags are split by the shell: a prefix without blanks.
    const std::string prefix = path("prefix");
    const Result install =
        run_program(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", prefix}, {}, false);
    ASSERT_EQ(install.status, 0) << install.out;
    // Expected rather than asserted, so that one run names each file that was not installed.
    for (const char* file : {"include/pointup/pointup.h", "lib/libpointup.a", "lib/libpointup.so.1",
                             "lib/pkgconfig/pointup.pc", "lib/cmake/pointup/pointupConfig.cmake"})
        EXPECT_TRUE(fs::exists(fs::path(prefix) / file)) << file;

    // Through find_package, shared and static.
    const Result configure = run_program(CMAKE_COMMAND,
                                         {"-S", std::string(SOURCE_DIR) + "/tests/consumer", "-B",
                                          path("cmake-build"), "-DCMAKE_PREFIX_PATH=" + prefix},
                                         {}, false);
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    const Result build = run_program(CMAKE_COMMAND, {"--build", path("cmake-build")}, {}, false);
    ASSERT_EQ(build.status, 0) << build.out << build.err;
    // consumer-shared runs without LD_LIBRARY_PATH being set here: CMake records the directory of
    // a linked shared library in programs of a build tree.
    for (const char* program : {"consumer-shared", "consumer-static"}) {
        const Result r = run_program(path("cmake-build/") + program, {}, {}, false);
        EXPECT_EQ(r.status, 0) << program;
        EXPECT_EQ(r.out, CONSUMER_OUTPUT) << program;
    }

    // Through pkg-config, shared and static.
    if (std::system("command -v pkg-config >/dev/null 2>&1 && command -v cc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pkg-config or cc is not installed";
    // The arguments after the script's text become $0 (sh), $1 (the prefix), $2 (the build folder)
    // and $3 (main.c). The static program names the archive by its path, since -lpointup would
    // pick the shared library lying beside it. The && chain makes the first failing command the
    // status of the whole script.
    const std::string script =
        "export PKG_CONFIG_PATH=\"$1/lib/pkgconfig\" && cd \"$2\" && "
        "cc -std=c99 -o shared \"$3\" $(pkg-config --cflags --libs pointup) && "
        "cc -std=c99 -o static \"$3\" $(pkg-config --cflags pointup) "
        "\"$(pkg-config --variable=libdir pointup)/libpointup.a\" && "
        "LD_LIBRARY_PATH=\"$(pkg-config --variable=libdir pointup)\" ./shared && ./static && "
        "env -u LD_LIBRARY_PATH ./static";
    // The script changes into this folder before it compiles, so it has to exist first.
    fs::create_directory(path("pc-build"));
    const Result pc = run_program("sh",
                                  {"-c", script, "sh", prefix, path("pc-build"),
                                   std::string(SOURCE_DIR) + "/tests/consumer/main.c"},
                                  {}, false);
    EXPECT_EQ(pc.status, 0) << pc.err;
    // Three copies for three runs: shared, static, and static again with LD_LIBRARY_PATH removed.
    EXPECT_EQ(pc.out, CONSUMER_OUTPUT + CONSUMER_OUTPUT + CONSUMER_OUTPUT);

    // The static library needs libc alone, whichever compiler links the C
    // program, and whichever built the library.
    for (const char* compiler : {"gcc", "clang"}) {
        // A compiler that is not installed is passed over with continue; GTEST_SKIP would leave
        // the test and report it as skipped although the other compiler could still be tried.
        if (std::system(("command -v " + std::string(compiler) + " >/dev/null 2>&1").c_str()) != 0)
            continue;
        // The compiler comes in as $4. No further library is named on the command line, so an
        // archive that needed the C++ runtime would fail to link here.
        const std::string link =
            "export PKG_CONFIG_PATH=\"$1/lib/pkgconfig\" && cd \"$2\" && "
            "\"$4\" -std=c99 -o c-static \"$3\" $(pkg-config --cflags pointup) "
            "\"$(pkg-config --variable=libdir pointup)/libpointup.a\" && "
            "./c-static";
        const Result c = run_program("sh",
                                     {"-c", link, "sh", prefix, path("pc-build"),
                                      std::string(SOURCE_DIR) + "/tests/consumer/main.c", compiler},
                                     {}, false);
        EXPECT_EQ(c.status, 0) << compiler << ": " << c.err;
        EXPECT_EQ(c.out, CONSUMER_OUTPUT) << compiler;
    }
}

// The one-liner starts from / because python3 -c searches the current directory first, and a
// pointup lying where the tests run could be imported in place of the installed one. Holding "abc"
// from 1 to 2 doubles each byte, giving "aabbcc", which shows that the library was really loaded
// and called.
TEST_F(Install, InstalledPythonModuleFindsTheLibraryBesideIt)
{
#ifdef POINTUP_CROSS
    GTEST_SKIP() << "a library of another target loads into no python3 here";
#endif
#ifdef POINTUP_SANITIZED
    GTEST_SKIP() << "a library built with sanitizers loads into no python3";
#endif
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    const std::string prefix = path("prefix");
    const Result install =
        run_program(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", prefix}, {}, false);
    ASSERT_EQ(install.status, 0) << install.out;
    // Bytes need no numpy; no variable names the library.
    const Result r = run_program(
        "sh",
        {"-c",
         "cd / && env -u POINTUP_LIBRARY PYTHONPATH=\"$1/lib/python3/dist-packages\" python3 -c "
         "'import importlib.metadata, pointup, sys; sys.stdout.write(pointup.hold(b\"abc\", 1, "
         "2).decode() + \" \" + pointup.__version__ + \" \" + "
         "importlib.metadata.version(\"pointup\"))'",
         "sh", prefix},
        {}, false);
    EXPECT_EQ(r.status, 0) << r.err;
    // The distribution's metadata says the release too.
    EXPECT_EQ(r.out, "aabbcc " POINTUP_VERSION " " POINTUP_VERSION);
}

TEST_F(Install, SharedLibraryExportsOnlyItsApiEachInItsVersionNode)
{
    if (std::system("command -v nm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "nm is not installed";
    // awk drops the absolute symbols, which is how nm lists the version nodes themselves. Sorting
    // in the C locale fixes the order, so the output can be compared as one string, and a new
    // export fails the test until it is added to the list below.
    const Result r = run_program(
        "sh",
        {"-c", "nm -D --defined-only \"$1\" | awk '$2 != \"A\" { print $3 }' | LC_ALL=C sort", "sh",
         SHARED_LIBRARY},
        {}, false);
    ASSERT_EQ(r.status, 0) << r.err;
    // What 1.1 exported keeps its node; what came after is in its own.
    EXPECT_EQ(r.out, "pointup_kernel_at@@POINTUP_1.1\n"
                     "pointup_kernel_name@@POINTUP_1.1\n"
                     "pointup_output_frames@@POINTUP_1.1\n"
                     "pointup_output_frames_exact@@POINTUP_1.2\n"
                     "pointup_process@@POINTUP_1.1\n"
                     "pointup_start@@POINTUP_1.1\n"
                     "pointup_start_exact@@POINTUP_1.2\n"
                     "pointup_start_kernel@@POINTUP_1.1\n"
                     "pointup_start_kernel_exact@@POINTUP_1.2\n"
                     "pointup_step@@POINTUP_1.1\n"
                     "pointup_strerror@@POINTUP_1.2\n"
                     "pointup_version@@POINTUP_1.1\n"
                     "pointup_version_number@@POINTUP_1.2\n");
}

TEST_F(Install, DebPackageUnpacksToAWorkingTool)
{
    if (std::system("command -v dpkg-deb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "dpkg-deb is not installed";
    // -B sends the package into the test's folder instead of the directory the test was started
    // in.
    const Result pack = run_program(CPACK_COMMAND,
                                    {"--config", std::string(BUILD_DIR) + "/CPackConfig.cmake",
                                     "-G", "DEB", "-B", path("packages")},
                                    {}, false);
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    std::string deb;
    // rfind with position 0 tests for a prefix. The underscore ends the package name in a .deb
    // file name, so a package called pointup-dev, say, would not match.
    for (const auto& e : fs::directory_iterator(path("packages")))
        if (e.path().extension() == ".deb" &&
            e.path().filename().string().rfind("pointup_", 0) == 0)
            deb = e.path().string();
    ASSERT_FALSE(deb.empty()) << "no .deb in " << path("packages");
    // -x only extracts the files: nothing is installed on the system, no root rights are needed
    // and no maintainer script runs.
    const Result unpack = run_program("dpkg-deb", {"-x", deb, path("root")}, {}, false);
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    EXPECT_TRUE(fs::is_regular_file(path("root/usr/share/man/man1/pointup.1.gz")));

    const std::string tool = path("root/usr/bin/pointup");
    const Result version = run_program(tool, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pointup " POINTUP_VERSION "\n");
    write_bytes(path("in.raw"), {5, 6});
    const Result convert = run_program(tool, {path("in.raw"), path("out.raw"), "1", "3"});
    EXPECT_EQ(convert.status, 0);
    // The step 65536 / 3 is cut to 21845, so the result is not simply three of each: ceil(131072 /
    // 21845) = 7 bytes, and output 3 is at 65535 / 65536, still in the first input byte. That
    // makes 5 5 5 5 6 6 6, which closed_form works out.
    EXPECT_BYTES(read_bytes(path("out.raw")), closed_form({5, 6}, exact_step(1, 3)));
}

} // namespace
