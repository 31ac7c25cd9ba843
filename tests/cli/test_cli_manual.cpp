// The manual page of quillmere-cli says what `quillmere-cli --help` says: the same commands and
// options, with the same arguments, in the same order, each described first in the words of
// the usage text.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

using qm::test::read_bytes;
using qm::test::run_cli;

namespace {

struct Entry {
    std::string synopsis;    // "mask [--json] [FILE]"
    std::string description; // the usage text's words; in the page, its first line
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// "  mask [--json] [FILE]             mask personal information ..." after "commands:".
std::vector<Entry> help_entries(const std::string& help) {
    std::vector<Entry> entries;
    bool in_commands = false;
    for (const std::string& line : lines_of(help)) {
        if (line == "commands:") {
            in_commands = true;
            continue;
        }
        if (!in_commands || line.rfind("  ", 0) != 0)
            continue;
        const auto gap = line.find("  ", 2);
        EXPECT_NE(gap, std::string::npos) << "no description in the usage line: " << line;
        if (gap == std::string::npos)
            continue;
        entries.push_back({trimmed(line.substr(2, gap - 2)), trimmed(line.substr(gap))});
    }
    return entries;
}

// Roff as the page writes it: "\-" is a minus sign; .BR alternates quoted words.
std::string unescaped(std::string text) {
    for (std::size_t at; (at = text.find("\\-")) != std::string::npos;)
        text.replace(at, 2, "-");
    return text;
}

// The arguments of a roff macro line: words separated by blanks, or "quoted" with blanks.
std::vector<std::string> macro_arguments(const std::string& text) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
        } else if (text[at] == '"') {
            const auto close = text.find('"', at + 1);
            arguments.push_back(text.substr(at + 1, close - at - 1));
            at = close == std::string::npos ? text.size() : close + 1;
        } else {
            const auto blank = text.find(' ', at);
            arguments.push_back(text.substr(at, blank - at));
            at = blank == std::string::npos ? text.size() : blank;
        }
    }
    return arguments;
}

// An item's term: ".B words" as it stands, ".BR a b c" with its arguments joined.
std::string term_of(const std::string& line) {
    if (line.rfind(".B ", 0) == 0)
        return unescaped(line.substr(3));
    std::string term;
    if (line.rfind(".BR ", 0) == 0) {
        for (const std::string& argument : macro_arguments(line.substr(4)))
            term += argument;
    }
    return unescaped(term);
}

// The ".TP" items of the COMMANDS and OPTIONS sections: the term, then its first text line.
std::vector<Entry> page_entries(const std::string& page) {
    std::vector<Entry> entries;
    const std::vector<std::string> lines = lines_of(page);
    bool in_list = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(".SH ", 0) == 0)
            in_list = lines[i] == ".SH COMMANDS" || lines[i] == ".SH OPTIONS";
        if (!in_list || lines[i] != ".TP" || i + 2 >= lines.size())
            continue;
        entries.push_back({term_of(lines[i + 1]), unescaped(lines[i + 2])});
    }
    return entries;
}

} // namespace

TEST(CliManual, ListsTheCommandsAndOptionsOfTheUsageText) {
    const auto help = run_cli({"--help"});
    ASSERT_EQ(help.exit_code, 0);
    const std::vector<Entry> from_help = help_entries(help.out);
    ASSERT_GE(from_help.size(), 10u) << help.out;

    const std::string page =
        read_bytes(std::filesystem::path(QM_SOURCE_DIR) / "packaging/man/quillmere-cli.1");
    std::vector<Entry> from_page;
    for (const Entry& entry : page_entries(page)) {
        // The usage text does not list the option that prints it.
        if (entry.synopsis != "--help, -h")
            from_page.push_back(entry);
    }

    ASSERT_EQ(from_page.size(), from_help.size());
    for (std::size_t i = 0; i < from_help.size(); ++i) {
        EXPECT_EQ(from_page[i].synopsis, from_help[i].synopsis);
        EXPECT_EQ(from_page[i].description.rfind(from_help[i].description, 0), 0u)
            << from_help[i].synopsis << ": the page says \"" << from_page[i].description
            << "\", the usage text \"" << from_help[i].description << '"';
    }
}

TEST(CliManual, TheExitStatusesAreTheOnesTheProgramReturns) {
    const std::string page =
        read_bytes(std::filesystem::path(QM_SOURCE_DIR) / "packaging/man/quillmere-cli.1");
    std::set<int> documented;
    const std::vector<std::string> lines = lines_of(page);
    bool in_statuses = false;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind(".SH ", 0) == 0)
            in_statuses = lines[i] == ".SH EXIT STATUS";
        if (in_statuses && lines[i] == ".TP")
            documented.insert(std::stoi(term_of(lines[i + 1])));
    }
    EXPECT_EQ(documented, (std::set<int>{0, 1, 2}));

    struct Case {
        std::vector<std::string> args;
        int status;
    };
    for (const Case& c : std::vector<Case>{{{"--version"}, 0},
                                           {{"read", "/nonexistent/letter.txt"}, 1},
                                           {{"frobnicate"}, 2},
                                           {{}, 2}}) {
        const auto result = run_cli(c.args);
        EXPECT_EQ(result.exit_code, c.status) << result.err;
        EXPECT_TRUE(documented.contains(result.exit_code));
    }
}
