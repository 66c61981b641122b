// The log: ring assembly and levels, overwrite, the file cap and its notice, several threads.
#include "util/zobranavelisk.h"

#include "fixtures/hostile_files.h"
#include "fixtures/log_lines.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>
#include "util/files.h"
#include <chrono>
#include <mutex>
#include <condition_variable>

#include <string>
#include <thread>
#include <unistd.h>
#include <fcntl.h>
#include <vector>

namespace {

struct ring_line {
    std::string text;
    int level;
    bool operator==(const ring_line &o) const { return text == o.text && level == o.level; }
};

std::ostream &operator<<(std::ostream &os, const ring_line &l) {
    return os << "{\"" << l.text << "\", " << l.level << "}";
}

// Closes whatever line an earlier test left open, so the next lines start clean.
void close_open_line() { mivo_log_at(MIVO_LOG_DEBUG, "\n"); }

std::vector<ring_line> lines_since(u32 first) {
    std::vector<ring_line> out;
    for (u32 n = first; n < mivo_log_count(); n++) {
        char buf[MIVO_LOG_LINE];
        int level = -1;
        EXPECT_TRUE(mivo_log_get(n, buf, sizeof buf, &level)) << "line " << n;
        out.push_back({buf, level});
    }
    return out;
}

// Standard error sent to /dev/null while a test floods the log.
struct quiet_stderr {
    int saved = dup(2);
    quiet_stderr() {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~quiet_stderr() {
        dup2(saved, 2);
        close(saved);
    }
};

struct message {
    int level;  // -1: through mivo_log, which appends the newline
    std::string text;
};

struct ring_case {
    const char *name;
    std::vector<message> messages;
    std::vector<ring_line> expect;
};

}  // namespace

TEST(Log, RingJoinsLinesAndKeepsTheHighestLevel) {
    const std::string long_line(300, 'x');
    const ring_case cases[] = {
        {"error text continued by info", {{3, "abc"}, {-1, "def"}}, {{"abcdef", 3}}},
        {"info text ended by error", {{1, "abc"}, {3, "def\n"}}, {{"abcdef", 3}}},
        {"a lone newline", {{1, "\n"}}, {}},
        {"an empty line between two", {{1, "a\n\nb\n"}}, {{"a", 1}, {"b", 1}}},
        {"tab and carriage return", {{1, "a\tb\rc\n"}}, {{"a bc", 1}}},
        {"a long line is cut", {{1, long_line + "\n"}}, {{std::string(199, 'x'), 1}}},
        {"the level resets after a line", {{3, "x\n"}, {1, "y\n"}}, {{"x", 3}, {"y", 1}}},
        {"text after a newline keeps the level", {{3, "a\nb"}, {1, "c\n"}}, {{"a", 3}, {"bc", 3}}},
        {"high bytes are kept", {{2, "\xC3\xA9t\xC3\xA9\n"}}, {{"\xC3\xA9t\xC3\xA9", 2}}},
    };
    quiet_stderr quiet;
    for (const ring_case &c : cases) {
        close_open_line();
        u32 first = mivo_log_count();
        for (const message &m : c.messages) {
            if (m.level < 0)
                mivo_log("%s", m.text.c_str());
            else
                mivo_log_at(m.level, "%s", m.text.c_str());
        }
        EXPECT_EQ(lines_since(first), c.expect) << c.name;
    }
}

TEST(Log, RingKeepsTheLast128Lines) {
    quiet_stderr quiet;
    close_open_line();
    for (int i = 0; i < 130; i++) mivo_log("line %d", i);
    u32 count = mivo_log_count();
    char buf[MIVO_LOG_LINE];
    int level = -1;
    EXPECT_FALSE(mivo_log_get(count - 129, buf, sizeof buf, &level));
    ASSERT_TRUE(mivo_log_get(count - 128, buf, sizeof buf, &level));
    EXPECT_STREQ(buf, "line 2");
    ASSERT_TRUE(mivo_log_get(count - 1, buf, sizeof buf, nullptr));
    EXPECT_STREQ(buf, "line 129");
    EXPECT_FALSE(mivo_log_get(count, buf, sizeof buf, &level));
    char small[4];
    ASSERT_TRUE(mivo_log_get(count - 1, small, sizeof small, nullptr));
    EXPECT_STREQ(small, "lin") << "a short buffer is cut and terminated";
}

TEST(Log, FileStopsAtOneMebibyteWithANotice) {
    const std::string notice = "(the log's size limit: nothing more is written here)\n";
    struct cap_case {
        size_t message;         // the message after 1,048,000 bytes
        bool message_written;   // it fits under the cap
    } cases[] = {{600, false}, {576, true}};
    temp_dir dir;
    quiet_stderr quiet;
    for (const cap_case &c : cases) {
        std::string path = dir.file("cap.log");
        mivo_log_to_file(path.c_str());
        ASSERT_TRUE(mivo_log_has_file());
        const std::string filler(1047, 'f');
        for (int i = 0; i < 1000; i++) mivo_log("%s", filler.c_str());  // 1,048,000 bytes
        mivo_log("%s", std::string(c.message - 1, 'm').c_str());
        mivo_log("after the cap");
        mivo_log("and more");
        mivo_log_to_file(nullptr);
        EXPECT_FALSE(mivo_log_has_file());

        std::string text = read_text(path);
        std::string expect_tail = c.message_written ? std::string(c.message - 1, 'm') + "\n" + notice
                                                    : notice;
        ASSERT_EQ(text.size(), 1048000 + expect_tail.size()) << "message of " << c.message;
        EXPECT_EQ(text.substr(1048000), expect_tail) << "message of " << c.message;
    }
}

// A log file that stops taking lines (its disk full) is said once on standard error, and the
// run logs on.
TEST(Log, AFileThatStopsTakingLinesIsSaidOnce) {
    temp_dir dir;
    // Standard error into a pipe, which no file size limit stops; read back once the run logged.
    const std::string said = run_unblocked([&] {
        int p[2];
        if (pipe(p) != 0 || dup2(p[1], 2) < 0) return std::string("no pipe");
        setvbuf(stderr, nullptr, _IONBF, 0);
        mivo_log_to_file(dir.file("full.log").c_str());
        {
            full_disk full(64);
            for (int i = 0; i < 20; i++) mivo_log("a line of the run that fills the disk: %d", i);
            mivo_log_flush(-1);  // the file's own thread writes while the disk is full
        }
        mivo_log_to_file(nullptr);
        fcntl(p[0], F_SETFL, O_NONBLOCK);
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) text.append(buf, (size_t)n);
        return text;
    });
    const std::string line = "log: the log file cannot be written (File too large): it is missing what follows\n";
    const size_t at = said.find(line);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << "said once: " << said;
    EXPECT_NE(said.find("a line of the run that fills the disk: 19"), std::string::npos) << "the run logs on: " << said;
}

// The log lies beside the user's files: a pipe named like it is not waited on (the run keeps no
// log file and says so), and a link there is replaced by the log, the linked file untouched.
TEST(Log, FileIsNeverAPipeOrALinksTarget) {
    temp_dir dir;
    quiet_stderr quiet;
    ASSERT_TRUE(make_pipe(dir.file("piped.log")));
    ASSERT_TRUE(write_text(dir.file("theirs"), "somebody's notes"));
    ASSERT_EQ(symlink("theirs", dir.file("linked.log").c_str()), 0);
    std::string got = run_unblocked([&] {
        const u32 first = mivo_log_count();
        mivo_log_to_file(dir.file("piped.log").c_str());
        std::string out = mivo_log_has_file() ? "a log file\n" : "no log file\n";
        out += logged_since(first);
        mivo_log_to_file(dir.file("linked.log").c_str());
        mivo_log("the run's first line");
        mivo_log_to_file(nullptr);
        return out;
    });
    EXPECT_EQ(got, "no log file\nlog: " + dir.file("piped.log") +
                       ": cannot be written: No such device or address; this run keeps no log file");
    EXPECT_EQ(read_text(dir.file("theirs")), "somebody's notes");
    EXPECT_EQ(read_text(dir.file("linked.log")), "log: " + dir.file("linked.log") +
                                                     " was a symbolic link; it is replaced by a file of its own, the "
                                                     "linked file left as it was\nthe run's first line\n");
}

TEST(Log, FileAndStandardErrorGetLinesWhole) {
    temp_dir dir;
    std::string path = dir.file("whole.log");
    mivo_log_to_file(path.c_str());
    quiet_stderr quiet;
    mivo_log("%s", std::string(300, 'w').c_str());
    mivo_log_to_file(nullptr);
    EXPECT_EQ(read_text(path), std::string(300, 'w') + "\n");
    mivo_log_to_file(dir.file("missing/folder.log").c_str());
    EXPECT_FALSE(mivo_log_has_file()) << "a failed open leaves no log file";
}

TEST(Log, SeveralThreadsLogWholeLines) {
    temp_dir dir;
    std::string path = dir.file("threads.log");
    quiet_stderr quiet;
    close_open_line();
    mivo_log_to_file(path.c_str());
    u32 first = mivo_log_count();
    const int threads = 8, each = 200;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([t] {
            for (int i = 0; i < each; i++) mivo_log("thread %d message %03d", t, i);
        });
    for (std::thread &t : pool) t.join();
    mivo_log_to_file(nullptr);

    EXPECT_EQ(mivo_log_count() - first, (u32)(threads * each));
    std::string text = read_text(path);
    size_t lines = 0, pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(pos, end - pos);
        int t = -1, i = -1;
        ASSERT_EQ(sscanf(line.c_str(), "thread %d message %d", &t, &i), 2) << line;
        lines++;
        pos = end + 1;
    }
    EXPECT_EQ(lines, (size_t)(threads * each));
    for (const ring_line &l : lines_since(mivo_log_count() - 100))
        EXPECT_EQ(l.text.rfind("thread ", 0), 0u) << l.text;
}

// A state that cannot occur ends the process: the line goes to standard error and the log file,
// and the exit status is 1.
TEST(LogDeathTest, FatalWritesItsLineThenEndsWithStatus1) {
    temp_dir dir;
    const std::string path = dir.file("fatal.log");
    EXPECT_EXIT(
        {
            mivo_log_to_file(path.c_str());
            mivo_fatal("state %d cannot occur", 7);
        },
        ::testing::ExitedWithCode(1), "fatal: state 7 cannot occur");
    EXPECT_EQ(read_text(path), "fatal: state 7 cannot occur\n");
}

// A name from outside is escaped for the log: control characters (the line end among them) and
// backslashes as "\\xNN", cut at the room given, never inside an escape.
TEST(Log, EscapedNames) {
    struct row {
        const char *text;
        size_t room;
        const char *logged;
    };
    const row rows[] = {
        {"plain name", 64, "plain name"},
        {"a\nb\tc\x7f", 64, "a\\x0ab\\x09c\\x7f"},
        {"back\\slash", 64, "back\\x5cslash"},
        {"\x1b[31mred", 8, "\\x1b[31"},  // cut, never inside an escape
        {"abc\n", 6, "abc"},
    };
    for (const row &r : rows) {
        char out[64];
        EXPECT_STREQ(mivo_log_escape(r.text, out, r.room), r.logged) << r.text;
    }
}

// A control character in a message never reaches the terminal or the log file: only line ends
// and tabs pass, the rest are written as '?'.
TEST(Log, ControlCharactersAreNotWritten) {
    temp_dir dir;
    const std::string path = dir.file("controls.log");
    mivo_log_to_file(path.c_str());
    mivo_log("name %s here", "a\x1b[2J\x07z\tt");
    mivo_log_to_file(nullptr);
    EXPECT_EQ(read_text(path), "name a?[2J?z\tt here\n");
}

// The log file is written by a thread of its own: a line logged while the file answers late
// (a network home) returns at once, and the late write is made off the logging thread.
TEST(Log, ALateLogFileNeverStandsTheLoggingThread) {
    struct late_file {
        std::mutex m;
        std::condition_variable cv;
        bool released = false, gave_up = false;
        std::vector<std::thread::id> writers;
        static int answer(void *user, mivo_file_call call, const char *path) {
            late_file *l = (late_file *)user;
            const std::string p = path ? path : "";
            if (call != MIVO_FILE_CALL_SYNC || p.size() < 8 || p.substr(p.size() - 8) != "late.log") return 0;
            std::unique_lock<std::mutex> lock(l->m);
            l->writers.push_back(std::this_thread::get_id());
            if (!l->cv.wait_for(lock, std::chrono::seconds(120), [l] { return l->released; })) l->gave_up = true;
            return 0;
        }
    } late;
    temp_dir dir;
    quiet_stderr quiet;
    const std::string path = dir.file("late.log");
    mivo_log_to_file(path.c_str());
    mivo_file_fault_set(late_file::answer, &late);
    for (int i = 0; i < 50; i++) mivo_log("a line while the file answers late: %d", i);
    {
        std::lock_guard<std::mutex> lock(late.m);
        late.released = true;
        late.cv.notify_all();
        EXPECT_FALSE(late.gave_up) << "the logging thread waited on the file";
    }
    EXPECT_TRUE(mivo_log_flush(-1));
    mivo_file_fault_set(nullptr, nullptr);
    mivo_log_to_file(nullptr);
    {
        std::lock_guard<std::mutex> lock(late.m);
        ASSERT_FALSE(late.writers.empty()) << "the file's writes passed no file call";
        for (const std::thread::id &id : late.writers) EXPECT_NE(id, std::this_thread::get_id());
    }
    const std::string text = read_text(path);
    EXPECT_NE(text.find("a line while the file answers late: 0\n"), std::string::npos);
    EXPECT_NE(text.find("a line while the file answers late: 49\n"), std::string::npos) << "nothing dropped";
}
