// The host executable run as a real process over a file-backed stand-in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "hostile_arguments.h"
#include "record.h"
#include "registry_standin.h"

namespace {

// How the child's standard output is set up; all but read_all make the echo fail or be cut short
// while the removal must still finish.
enum class output_mode {
    read_all,             // a pipe read to the end
    closed,               // no standard output at all
    full,                 // /dev/full: every write fails with ENOSPC
    reader_leaves_early,  // a pipe whose reader takes one chunk and goes
};

struct run_result {
    std::string out;
    int exit_status;
};

constexpr std::chrono::seconds tool_timeout{30};

// Starts the tool with exactly these argv strings (argv[0] included) and
// the registry file in its environment.
run_result run_tool(std::vector<std::string> args, std::string const& registry_file, output_mode mode)
{
    // argv points into the by-value args' buffers, which live until run_tool returns, past the
    // spawn.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::string registry_variable = "REGISTRY_STANDIN_FILE=" + registry_file;
    // The child's environment holds only the variable naming the registry file.
    std::vector<char*> envp = {registry_variable.data(), nullptr};

    int pipe_ends[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (mode) {
    case output_mode::read_all:
    case output_mode::reader_leaves_early:
        // O_CLOEXEC keeps the pipe's own descriptors out of the child; it keeps only the dup on
        // descriptor 1, so the parent reads end of file once the child exits.
        EXPECT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        break;
    case output_mode::closed: posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO); break;
    case output_mode::full: posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0); break;
    }
    pid_t pid = 0;
    // posix_spawn takes the path as given, with no PATH search.
    int const spawned = posix_spawn(&pid, TOOL_EXE, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);

    // The tool gets tool_timeout in all; then it fails the test and is killed.
    auto const deadline = std::chrono::steady_clock::now() + tool_timeout;
    // Milliseconds left before the deadline, clamped at zero and narrowed to the int poll takes.
    auto const time_left_ms = [deadline] {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                               std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    };
    run_result result{std::string(), -1};
    if (pipe_ends[0] >= 0) {
        // The parent's write end must close first, or read would never see end of file.
        close(pipe_ends[1]);
        char buffer[4096];
        pollfd readable{pipe_ends[0], POLLIN, 0};
        // A poll timeout or error, end of file or a read error ends the reading.
        while (poll(&readable, 1, time_left_ms()) > 0) {
            ssize_t const n = read(pipe_ends[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            result.out.append(buffer, static_cast<std::size_t>(n));
            // One chunk of up to 4096 bytes is taken; closing the read end then makes the child's
            // further writes fail.
            if (mode == output_mode::reader_leaves_early) {
                break;
            }
        }
        close(pipe_ends[0]);
    }
    int wait_status = 0;
    // Polling waitpid with WNOHANG every 5 ms lets the wait keep the same deadline the read used.
    pid_t ended = waitpid(pid, &wait_status, WNOHANG);
    while (ended == 0 && time_left_ms() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ended = waitpid(pid, &wait_status, WNOHANG);
    }
    if (ended == 0) {
        ADD_FAILURE() << "remove_install_keys did not end within " << tool_timeout.count() << " s and was killed";
        // SIGKILL cannot be caught, so the blocking waitpid after it returns.
        kill(pid, SIGKILL);
        ended = waitpid(pid, &wait_status, 0);
    }
    EXPECT_EQ(ended, pid);
    // A child ended by a signal fails the test and reports -1 as its exit status.
    EXPECT_TRUE(WIFEXITED(wait_status)) << "ended by signal " << (WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0);
    result.exit_status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return result;
}

class ToolProcess : public testing::Test {
protected:
    void SetUp() override
    {
        standin::reset();
        // The pid in the name keeps test processes running at once from sharing one file.
        registry_file_ = testing::TempDir() + "tool_process_" + std::to_string(getpid()) + ".reg";
    }
    void TearDown() override { std::remove(registry_file_.c_str()); }

    run_result run(std::vector<std::string> args, output_mode mode = output_mode::read_all)
    {
        // The in-memory registry goes to the file before the child runs and is loaded back after,
        // so snapshots show what the child did.
        standin::save(registry_file_);
        run_result result = run_tool(std::move(args), registry_file_, mode);
        standin::load(registry_file_);
        return result;
    }

    // Runs the tool over the record and its neighbours and checks that the
    // record, and only the record, went, whatever the command line held.
    run_result run_over_record(std::vector<std::string> args, output_mode mode = output_mode::read_all)
    {
        // The seed goes into the in-memory registry; run saves it for the child.
        record::install();
        record::install_neighbours();
        std::vector<std::string> const machine_before = standin::snapshot(HKEY_LOCAL_MACHINE);
        std::vector<std::string> const user_before = standin::snapshot(HKEY_CURRENT_USER);

        run_result result = run(std::move(args), mode);

        // 0 is the status of a full record, whose game key deletion succeeds.
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(standin::snapshot(HKEY_LOCAL_MACHINE), record::without_keys(machine_before, record::whole_record));
        EXPECT_EQ(standin::snapshot(HKEY_CURRENT_USER), user_before);
        return result;
    }

    std::string registry_file_;
};

// The expected echo: each argument, argv[0] included, on its own line; an empty argument gives an
// empty line.
std::string lines_of(std::vector<std::string> const& args)
{
    std::string out;
    for (std::string const& arg : args) {
        out += arg + "\n";
    }
    return out;
}

struct echo_case {
    std::string name;
    std::vector<std::string> args;
};

// gtest prints a failing parameter through PrintTo, here by name alone rather than its long
// argument lists.
void PrintTo(echo_case const& c, std::ostream* os)
{
    *os << c.name;
}

// What a Linux command line holds: up to 128 KiB an argument, and ten such
// arguments are more than a pipe can ever buffer.
constexpr hostile_arguments::command_line_room host_room{20000, 10, 120 * 1024};

std::vector<std::string> with_program_name(std::vector<std::string> args)
{
    // Every shared case gets "prog" as argv[0], which the tool echoes like any argument.
    args.insert(args.begin(), "prog");
    return args;
}

std::vector<std::string> long_arguments()
{
    // Ten arguments of 120 KiB each, 'a' through 'j', 1228800 bytes plus ten newlines, far more
    // than a pipe buffers.
    return with_program_name(hostile_arguments::long_arguments(host_room.long_count, host_room.long_length));
}

// "percent_sequences" as "PercentSequences".
std::string camel_case(std::string const& name)
{
    std::string out;
    bool word_start = true;
    for (char const c : name) {
        if (c == '_') {
            word_start = true;
        } else {
            // Underscores are dropped and only a lowercase ASCII letter at a word start is raised,
            // so many_arguments becomes ManyArguments.
            out += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            word_start = false;
        }
    }
    return out;
}

// The program name as it may come, then the shared table's command lines.
std::vector<echo_case> echo_cases()
{
    // argv[0] alone, as a Windows path, empty, and followed by a letter, an argument with a blank
    // and an empty one.
    std::vector<echo_case> cases = {
        {"ProgramNameOnly", {"remove_install_keys"}},
        {"ProgramNameAsInvoked", {"C:\\Uninstall\\rik.exe"}},
        {"LetterBlankAndEmpty", {"prog", "a", "two words", ""}},
        {"EmptyProgramName", {""}},
    };
    for (hostile_arguments::argument_case const& c : hostile_arguments::cases(host_room)) {
        cases.push_back({camel_case(c.name), with_program_name(c.args)});
    }
    return cases;
}

class ToolEcho : public ToolProcess, public testing::WithParamInterface<echo_case> {};

TEST_P(ToolEcho, WritesEachArgumentLiterallyAndRemovesOnlyTheRecord)
{
    run_result const result = run_over_record(GetParam().args);
    std::string const expected = lines_of(GetParam().args);
    // Below 4096 bytes EXPECT_EQ prints both strings; above that only the sizes are reported, so a
    // failure stays readable.
    if (expected.size() < 4096) {
        EXPECT_EQ(result.out, expected);
    } else {
        EXPECT_TRUE(result.out == expected) << result.out.size() << " bytes written, " << expected.size() << " expected";
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ToolEcho, testing::ValuesIn(echo_cases()),
                         [](testing::TestParamInfo<echo_case> const& case_info) { return case_info.param.name; });

struct output_fault_case {
    char const* name;
    output_mode mode;
};

void PrintTo(output_fault_case const& c, std::ostream* os)
{
    *os << c.name;
}

class ToolOutputFault : public ToolProcess, public testing::WithParamInterface<output_fault_case> {};

// The echo is large enough that writes fail while it is still going.
TEST_P(ToolOutputFault, RemovalStillRunsAndTheStatusIsUnchanged)
{
    // run_over_record does the checking: exit 0, and only the record gone, though writing the echo
    // failed.
    run_over_record(long_arguments(), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ToolOutputFault,
    testing::Values(output_fault_case{"Closed", output_mode::closed}, output_fault_case{"Full", output_mode::full},
                    output_fault_case{"ReaderLeavesEarly", output_mode::reader_leaves_early}),
    [](testing::TestParamInfo<output_fault_case> const& case_info) { return std::string(case_info.param.name); });

TEST_F(ToolProcess, ExitStatusIsTheGameKeyDeletionStatus)
{
    // With nothing seeded the game key is not found, so status 2.
    EXPECT_EQ(run({"prog"}).exit_status, 2) << "empty registry";

    record::install();
    standin::add_key(HKEY_LOCAL_MACHINE, record::online_content_key + "\\Kestry_velloc_us");
    // The sibling keeps online_content and so the game key in place, and 5 comes back, though the
    // content key itself is deleted.
    EXPECT_EQ(run({"prog"}).exit_status, 5) << "sibling content key";
    EXPECT_FALSE(standin::key_exists(HKEY_LOCAL_MACHINE, record::content_key));
    EXPECT_TRUE(standin::key_exists(HKEY_LOCAL_MACHINE, record::online_content_key + "\\Kestry_velloc_us"));
    EXPECT_TRUE(standin::key_exists(HKEY_LOCAL_MACHINE, record::game_key));
}

}  // namespace
