/*
 * Turns .env text into variables and merges them into an Environment. default_dotenv_candidates
 * supplies the paths, load_dotenv picks one file, and parse_dotenv splits its text into pairs,
 * with valid_name filtering names and parse_value handling quotes and comments. Lines that cannot
 * be used are skipped without a report. The whole text is parsed before the first variable is set.
 */
#include "settings/dotenv.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace qm {
namespace {

// The carriage return is here so that lines ending in CRLF lose it; the newline is not, because
// the text is already split on it.
constexpr std::string_view kSpaces = " \t\r";

std::string_view trim(std::string_view text) {
    auto first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(kSpaces);
    return text.substr(first, last - first + 1);
}

bool valid_name(std::string_view name) {
    if (name.empty())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

std::string unquote_double(std::string_view inner) {
    std::string value;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        // A backslash that ends the text has nothing to escape, fails the bound test and is kept
        // as it is.
        if (c == '\\' && i + 1 < inner.size()) {
            char next = inner[++i];
            switch (next) {
            case 'n':
                value += '\n';
                break;
            case 't':
                value += '\t';
                break;
            case 'r':
                value += '\r';
                break;
            case '"':
                value += '"';
                break;
            case '\\':
                value += '\\';
                break;
            default:
                // Unknown escapes keep their backslash, so "C:\dir" comes out unchanged.
                value += '\\';
                value += next;
                break;
            }
        } else {
            value += c;
        }
    }
    return value;
}

std::string parse_value(std::string_view raw) {
    std::string_view value = trim(raw);
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
        char quote = value.front();
        // The closing quote is the last one on the line; anything after it is a comment.
        auto close = value.rfind(quote);
        // Position 0 means the search found only the opening quote; the value then counts as
        // unquoted and keeps that quote.
        if (close > 0) {
            std::string_view inner = value.substr(1, close - 1);
            return quote == '"' ? unquote_double(inner) : std::string(inner);
        }
    }
    // A # starts a comment only after a space or tab: "a#b" stays whole, while "a #b" gives "a".
    for (std::size_t i = 0; i < value.size(); ++i)
        if (value[i] == '#' && i > 0 && (value[i - 1] == ' ' || value[i - 1] == '\t'))
            return std::string(trim(value.substr(0, i)));
    return std::string(value);
}

} // namespace

std::vector<std::pair<std::string, std::string>> parse_dotenv(std::string_view text) {
    // Without dropping the UTF-8 byte order mark, the first name would contain its bytes and fail
    // valid_name.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<std::pair<std::string, std::string>> variables;
    std::size_t start = 0;
    // A last line without a newline sets end to the text's size, so start passes it and the loop
    // stops; after a final newline, one empty line is read and skipped.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        if (line.substr(0, 7) == "export ")
            line = trim(line.substr(7));
        auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view name = trim(line.substr(0, equals));
        if (!valid_name(name))
            continue;
        std::string value = parse_value(line.substr(equals + 1));
        bool seen = false;
        // A repeated name keeps its first position and takes the new value: A=1, B=2, A=3 gives
        // A=3, B=2.
        for (auto& [known, known_value] : variables)
            if (known == name) {
                known_value = value; // a later line for the same name wins within the file
                seen = true;
            }
        if (!seen)
            variables.emplace_back(std::string(name), std::move(value));
    }
    return variables;
}

std::optional<std::filesystem::path>
load_dotenv(const std::vector<std::filesystem::path>& candidates, Environment& environment) {
    for (const auto& candidate : candidates) {
        std::error_code error;
        // The error_code overload makes a missing or unreachable path count as no file instead of
        // throwing.
        if (!std::filesystem::is_regular_file(candidate, error))
            continue;
        std::ifstream file(candidate, std::ios::binary);
        // A file that exists but cannot be opened ends the search; later candidates are not tried
        // in its place.
        if (!file)
            return std::nullopt;
        std::ostringstream content;
        content << file.rdbuf();
        for (const auto& [name, value] : parse_dotenv(content.str()))
            environment.set_if_unset(name, value);
        return candidate;
    }
    return std::nullopt;
}

std::vector<std::filesystem::path>
default_dotenv_candidates(const std::filesystem::path& base_dir) {
    std::vector<std::filesystem::path> candidates;
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    if (!error)
        candidates.push_back(cwd / ".env");
    // When the working directory is unknown, cwd has no useful value to compare, so base_dir is
    // added regardless; otherwise an equal path is not listed twice.
    if (!base_dir.empty() && (error || std::filesystem::path(base_dir) != cwd))
        candidates.push_back(base_dir / ".env");
    return candidates;
}

} // namespace qm
