#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// One replacement-log entry: the category ("氏名", "生年月日", ...) and the text a rule removed.
struct LogEntry {
    std::string category;
    std::string text;
    bool operator==(const LogEntry&) const = default;
};

// An entry as the log holds it: views into the log, valid while the log is unchanged.
struct LogEntryView {
    std::string_view category;
    std::string_view text;
    bool operator==(const LogEntryView&) const = default;
    bool operator==(const LogEntry& entry) const {
        return category == entry.category && text == entry.text;
    }
};

// The entries of a masking, in the order the rules made them. A text can yield millions of
// entries (one per masked number), so they are kept compactly: each removed text in one shared
// buffer, each category once; and copies share them until one of them is changed.
class ReplacementLog {
public:
    ReplacementLog() = default;
    ReplacementLog(std::initializer_list<LogEntry> entries);

    void add(std::string_view category, std::string_view text);

    std::size_t size() const { return data_ ? data_->entries.size() : 0; }
    bool empty() const { return size() == 0; }
    LogEntryView operator[](std::size_t i) const;
    LogEntryView front() const { return (*this)[0]; }
    LogEntryView back() const { return (*this)[size() - 1]; }

    class const_iterator {
    public:
        using value_type = LogEntryView;
        using difference_type = std::ptrdiff_t;
        const_iterator() = default;
        const_iterator(const ReplacementLog* log, std::size_t i)
            : log_(log)
            , i_(i) {}
        LogEntryView operator*() const { return (*log_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++i_;
            return old;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        const ReplacementLog* log_ = nullptr;
        std::size_t i_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    bool operator==(const ReplacementLog& other) const;

    // One category's entries: how many there are and the indices of the first few.
    struct Tally {
        std::string_view category;
        std::size_t count = 0;
        std::vector<std::size_t> first;
    };
    // The categories in the order of their first entry, each with its count and the indices of
    // its first `first` entries, in one pass over the entries that compares no text.
    std::vector<Tally> tally(std::size_t first) const;

    // Entries [begin, end) of the log `log` of a merge.
    struct Run {
        std::size_t log, begin, end;
    };
    // The log with the entries of `logs` in the order of `runs`, each run's entries in turn. The
    // removed texts are taken over from `logs`, not copied.
    static ReplacementLog merged(std::vector<ReplacementLog> logs, const std::vector<Run>& runs);

private:
    struct Entry {
        std::size_t offset;     // of the text in its block
        std::size_t length;     // of the text
        std::uint32_t category; // index into categories
        std::uint32_t block;    // index into texts
    };
    struct Data {
        std::vector<std::string> categories;
        std::vector<std::string> texts; // blocks of removed texts
        std::deque<Entry> entries;
    };
    std::shared_ptr<Data> data_;
};

} // namespace qm
