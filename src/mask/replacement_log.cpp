/*
 * Stores the removed texts of a masking in large string blocks, with small entries pointing into
 * them by block, offset and length and naming their category by index. Logs share one such store
 * when copied, and the first change to a shared one gives the changing log its own copy. Merging
 * moves the blocks over whole and rewrites only the indices, so the removed texts are not copied
 * unless a log's store is shared. An empty log may have no store at all, which readers must check
 * first.
 */
#include "mask/replacement_log.h"

#include <algorithm>

namespace qm {

ReplacementLog::ReplacementLog(std::initializer_list<LogEntry> entries) {
    for (const LogEntry& entry : entries)
        add(entry.category, entry.text);
}

void ReplacementLog::add(std::string_view category, std::string_view text) {
    if (!data_)
        data_ = std::make_shared<Data>();
    else if (data_.use_count() > 1)
        data_ = std::make_shared<Data>(*data_); // a copy shares the entries until one changes
    Data& data = *data_;
    // Entries come in runs of one category, so the last one is tried first.
    std::uint32_t index = 0;
    if (!data.entries.empty() && data.categories[data.entries.back().category] == category) {
        index = data.entries.back().category;
    } else {
        const auto known = std::find(data.categories.begin(), data.categories.end(), category);
        // When the category is new, this equals the current size, which is the index the append
        // below gives it.
        index = static_cast<std::uint32_t>(known - data.categories.begin());
        if (known == data.categories.end())
            data.categories.emplace_back(category);
    }
    // The texts go into blocks that never move, so the log grows without copying itself.
    constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
    // A text is never split: one that doesn't fit the last block's spare room opens a new block,
    // and one over 1 MiB gets a block of its own size.
    if (data.texts.empty() ||
        data.texts.back().capacity() - data.texts.back().size() < text.size()) {
        data.texts.emplace_back();
        data.texts.back().reserve(std::max(kBlockBytes, text.size()));
    }
    std::string& block = data.texts.back();
    // Recorded before the append, while the block's size is still the text's offset: with 9 bytes
    // held, a 6-byte text gets offset 9 and length 6.
    data.entries.push_back(
        {block.size(), text.size(), index, static_cast<std::uint32_t>(data.texts.size() - 1)});
    block += text;
}

// Requires `i` < size(); nothing is checked here, and an empty log may have no data to read.
LogEntryView ReplacementLog::operator[](std::size_t i) const {
    const Entry& entry = data_->entries[i];
    return {data_->categories[entry.category],
            std::string_view(data_->texts[entry.block]).substr(entry.offset, entry.length)};
}

ReplacementLog ReplacementLog::merged(std::vector<ReplacementLog> logs,
                                      const std::vector<Run>& runs) {
    ReplacementLog out;
    out.data_ = std::make_shared<Data>();
    Data& data = *out.data_;
    // Where each log's blocks begin among the merged blocks, and its categories' indices there.
    std::vector<std::uint32_t> first_block(logs.size());
    std::vector<std::vector<std::uint32_t>> category_index(logs.size());
    for (std::size_t i = 0; i < logs.size(); ++i) {
        if (!logs[i].data_)
            continue;
        if (logs[i].data_.use_count() > 1)
            logs[i].data_ = std::make_shared<Data>(*logs[i].data_); // shared: its copy is taken
        Data& from = *logs[i].data_;
        // If log 0 brought two blocks, block 0 of log 1 becomes block 2.
        first_block[i] = static_cast<std::uint32_t>(data.texts.size());
        for (std::string& block : from.texts)
            data.texts.push_back(std::move(block));
        for (const std::string& category : from.categories) {
            const auto known = std::find(data.categories.begin(), data.categories.end(), category);
            category_index[i].push_back(
                static_cast<std::uint32_t>(known - data.categories.begin()));
            if (known == data.categories.end())
                data.categories.push_back(category);
        }
    }
    for (const Run& run : runs) {
        // Skipped before the log's data is touched, so an empty run may name a log that has none.
        if (run.begin >= run.end)
            continue;
        const Data& from = *logs[run.log].data_;
        for (std::size_t e = run.begin; e < run.end; ++e) {
            const Entry& entry = from.entries[e];
            data.entries.push_back({entry.offset, entry.length,
                                    category_index[run.log][entry.category],
                                    first_block[run.log] + entry.block});
        }
    }
    // Also releases blocks taken over from logs that no run used.
    if (data.entries.empty())
        out.data_.reset();
    return out;
}

std::vector<ReplacementLog::Tally> ReplacementLog::tally(std::size_t first) const {
    std::vector<Tally> tallies;
    if (!data_)
        return tallies;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> tally_of(data_->categories.size(), kNone); // by category index
    std::size_t i = 0;
    for (const Entry& entry : data_->entries) {
        std::size_t& at = tally_of[entry.category];
        if (at == kNone) {
            at = tallies.size();
            tallies.push_back({data_->categories[entry.category], 0, {}});
        }
        Tally& t = tallies[at];
        // Tested before counting: with `first` = 2, entries are noted at counts 0 and 1, then only
        // counted.
        if (t.count < first)
            t.first.push_back(i);
        ++t.count;
        ++i;
    }
    return tallies;
}

// Compares the texts themselves, so logs whose blocks or category indices differ can still be
// equal.
bool ReplacementLog::operator==(const ReplacementLog& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}

} // namespace qm
