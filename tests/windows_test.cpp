// What only Windows has: names that differ in case, separator or length and
// lead to one file, UTF-16 names, read-only files, and text-mode streams.
#include "tool.hpp"

#include <windows.h>

#include <string>
#include <vector>

namespace {

// The built tool, in a fresh folder.
class WindowsOnly : public Tool {
  protected:
    Result run_wide(const std::vector<std::wstring>& args) const;
};

// The UTF-8 spelling of a wide name.
std::string utf8(const std::wstring& w)
{
    // A length of -1 makes the call count the terminating NUL as well, so the string is one byte
    // too long until pop_back. An empty name thus gives size 1, then an empty string.
    std::string s(static_cast<std::size_t>(
                      WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr)),
                  '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), static_cast<int>(s.size()), nullptr,
                        nullptr);
    s.pop_back();
    return s;
}

// Turns each forward slash into a backslash, so one file can be named with either separator.
std::string backslashed(std::string p)
{
    for (char& c : p)
        if (c == '/')
            c = '\\';
    return p;
}

// Only ASCII letters change, so the bytes of a multi-byte UTF-8 character in the path stay whole.
std::string upper(std::string p)
{
    for (char& c : p)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return p;
}

// Comparing path text could not catch the hard link, whose name shares nothing with in.raw. Each
// run must end with status 2 and leave the input's bytes as they were, which shows that the output
// was not truncated first.
TEST_F(WindowsOnly, EverySpellingOfTheInputIsRefused)
{
    const Bytes input = all_values(100);
    write_bytes(path("in.raw"), input);
    fs::create_hard_link(path("in.raw"), path("hard.raw"));
    std::vector<std::string> spellings{upper(path("in.raw")), backslashed(path("in.raw")),
                                       path("sub/../in.raw"), path("hard.raw")};
    fs::create_directory(path("sub"));
    std::error_code link_error;
    // Creating a symbolic link can need a privilege on Windows. The error_code overload keeps a
    // refusal from throwing, and that spelling is then left out.
    fs::create_symlink(path("in.raw"), path("link.raw"), link_error);
    if (!link_error)
        spellings.push_back(path("link.raw"));
    wchar_t short_name[MAX_PATH];
    const std::wstring long_name = fs::path(path("in.raw")).wstring();
    // A volume may keep no short names, and the result then equals the long name and would add
    // nothing.
    if (GetShortPathNameW(long_name.c_str(), short_name, MAX_PATH) > 0 && long_name != short_name)
        spellings.push_back(utf8(short_name));
    for (const std::string& out : spellings) {
        const Result r = run({path("in.raw"), out, "8000"});
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_EQ(r.out, "Can't open \"" + out + "\": it is the input file\n" + USAGE) << out;
        EXPECT_BYTES(read_bytes(path("in.raw")), input) << out;
    }
}

// The names go in as UTF-8. Going from rate 1 to 2 repeats each byte here, so 4, 5 must come out
// as 4, 4, 5, 5.
TEST_F(WindowsOnly, NamesInOtherScriptsAreOpenedAsTyped)
{
    // Greek and Japanese, outside any ANSI code page that has the other.
    const std::string in = path(utf8(L"\x03a9\x03bc\x03ad\x03b3\x03b1.raw"));
    const std::string out = path(utf8(L"\x65e5\x672c\x8a9e-out.raw"));
    write_bytes(in, {4, 5});
    ASSERT_TRUE(fs::exists(to_path(in)));
    const Result r = run({in, out, "1", "2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_BYTES(read_bytes(out), (Bytes{4, 4, 5, 5}));
    // Nothing was written under a best-fit ASCII name.
    EXPECT_EQ(listing().size(), 2U);

    // A file that can't be opened gives status 1, not the 2 of a refused argument, and the message
    // must repeat the name unchanged.
    const std::string missing = path(utf8(L"\x03a9-missing.raw"));
    const Result m = run({missing, out, "8000"});
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(m.out, "Can't open \"" + missing + "\"\n" + USAGE);
}

TEST_F(WindowsOnly, PathsLongerThanTheOldLimit)
{
    fs::path deep = dir;
    // Each level adds a separator and 40 letters, so the loop ends with a folder path of 300
    // characters or more, beyond the classic MAX_PATH of 260.
    while (deep.string().size() < 300)
        deep /= std::string(40, 'd');
    fs::create_directories(deep);
    const std::string in = (deep / "in.raw").string();
    const std::string out = (deep / "out.raw").string();
    write_bytes(in, {1, 2});
    const Result r = run({in, out, "1", "2"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_BYTES(read_bytes(out), (Bytes{1, 1, 2, 2}));
    // The runtime's remove_all gives up on such paths: the long form does not.
    const std::wstring prefix = L"\\\\?\\";
    DeleteFileW((prefix + (deep / "in.raw").wstring()).c_str());
    DeleteFileW((prefix + (deep / "out.raw").wstring()).c_str());
    // RemoveDirectoryW takes only empty folders, so the files go first and then the levels from
    // the deepest up. The walk ends because deep was built by appending to dir, which itself is
    // kept.
    for (fs::path level = deep; level != dir; level = level.parent_path())
        RemoveDirectoryW((prefix + level.wstring()).c_str());
}

TEST_F(WindowsOnly, ReadOnlyOutputIsReportedAndKept)
{
    write_bytes(path("in.raw"), {1, 2, 3});
    write_bytes(path("ro.raw"), {7});
    fs::permissions(path("ro.raw"), fs::perms::owner_read);
    // Append mode doesn't truncate, so the probe leaves the 7 in place. If it opens, the attribute
    // has no effect and the test could prove nothing.
    if (std::FILE* probe = std::fopen(path("ro.raw").c_str(), "ab")) {
        (void)std::fclose(probe);
        fs::permissions(path("ro.raw"), fs::perms::owner_all);
        GTEST_SKIP() << "the read-only attribute is not enforced here (wine run as root)";
    }
    const Result r = run({path("in.raw"), path("ro.raw"), "8000"});
    // DeleteFile refuses read-only files, so write access comes back as soon as the run is over,
    // before any check.
    fs::permissions(path("ro.raw"), fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Can't open \"" + path("ro.raw") + "\"\n" + USAGE);
    EXPECT_BYTES(read_bytes(path("ro.raw")), (Bytes{7}));
}

// In text mode, reading would stop at the 0x1A, the third byte, and writing would turn each line
// feed into two bytes. Either would change the length and the samples.
TEST_F(WindowsOnly, StandardStreamsCarryAudioInBinaryMode)
{
    // Line feeds, carriage returns and the old end-of-file byte are samples
    // like any other.
    const Bytes input{'\n', '\r', 0x1A, '\n', 0, '\r', '\n', 0xFF};
    write_bytes(path("in.raw"), input);
    // O_BINARY keeps the test's own descriptors from translating as well.
    const int in = open(path("in.raw").c_str(), O_RDONLY | O_BINARY);
    const int out = open(path("out.raw").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0600);
    const Result r = run({"-", "-", "1", "3"}, {in, out, -1});
    close(in);
    close(out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_BYTES(read_bytes(path("out.raw")), closed_form(input, exact_step(1, 3)));
}

// Runs the tool with wide arguments as they are, valid UTF-16 or not: its
// status and standard error.
Result WindowsOnly::run_wide(const std::vector<std::wstring>& args) const
{
    const std::string program = reachable(POINTUP_BINARY);
    std::wstring line = L"\"" + to_path(program).wstring() + L"\"";
    // Arguments are quoted but not escaped, so none may hold a quote or end in a backslash, which
    // would escape the closing quote.
    for (const std::wstring& a : args)
        line += L" \"" + a + L"\"";
    // TRUE makes the handles inheritable. Without it the child could not use them, even though
    // CreateProcessW is told to pass handles on.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::wstring err_log = to_path(path(".stderr")).wstring();
    const HANDLE err = CreateFileW(err_log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = nul;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    // The status stays -1 if the process can't be started, which matches no status expected here.
    // Standard output goes to NUL, so r.out is always empty.
    Result r{-1, "", ""};
    // CreateProcessW may write into the command line, hence the mutable buffer. With no
    // application name given, the program is taken from the first quoted word.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                       &pi) != 0) {
        CloseHandle(pi.hThread);
        r.status = wait_for(pi.hProcess);
    }
    // The log was opened for writing and shared only for reading, so this handle must be closed
    // before the file is read back and removed.
    CloseHandle(err);
    CloseHandle(nul);
    r.err = read_file(path(".stderr"));
    fs::remove(to_path(path(".stderr")));
    return r;
}

TEST_F(WindowsOnly, ANameThatIsNotUtf16IsRefusedAndReachesNoOtherFile)
{
    // A lone surrogate would become U+FFFD, which names another file.
    const std::wstring folder = dir.wstring() + L"\\";
    write_bytes(path("in.raw"), {1, 2, 3});
    write_bytes(path(utf8(L"\xFFFDx.raw")), {'t', 'h', 'e', 'i', 'r', 's'});
    write_bytes(path(utf8(L"\xFFFDy.raw")), {'t', 'h', 'e', 'i', 'r', 's'});
    // The first case has the bad name as output, where a replaced character would overwrite a
    // file. The second has it as input, where the wrong file would be read. In both, the message
    // shows the surrogate as U+FFFD.
    const struct Case {
        std::vector<std::wstring> args;
        std::string shown;
    } cases[] = {
        {{folder + L"in.raw", folder + L"\xD800x.raw", L"8000"}, path(utf8(L"\xFFFDx.raw"))},
        {{folder + L"\xD800y.raw", folder + L"out.raw", L"8000"}, path(utf8(L"\xFFFDy.raw"))},
    };
    for (const Case& c : cases) {
        const Result r = run_wide(c.args);
        EXPECT_EQ(r.status, 2) << c.shown;
        EXPECT_EQ(r.err,
                  "Can't use argument \"" + c.shown + "\": it is not valid UTF-16\n" + USAGE);
    }
    EXPECT_EQ(read_file(path(utf8(L"\xFFFDx.raw"))), "theirs");
    EXPECT_FALSE(fs::exists(path("out.raw")));
}

} // namespace
