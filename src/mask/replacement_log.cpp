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
        index = static_cast<std::uint32_t>(known - data.categories.begin());
        if (known == data.categories.end())
            data.categories.emplace_back(category);
    }
    // The texts go into blocks that never move, so the log grows without copying itself.
    constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
    if (data.texts.empty() ||
        data.texts.back().capacity() - data.texts.back().size() < text.size()) {
        data.texts.emplace_back();
        data.texts.back().reserve(std::max(kBlockBytes, text.size()));
    }
    std::string& block = data.texts.back();
    data.entries.push_back(
        {block.size(), text.size(), index, static_cast<std::uint32_t>(data.texts.size() - 1)});
    block += text;
}

LogEntryView ReplacementLog::operator[](std::size_t i) const {
    const Entry& entry = data_->entries[i];
    return {data_->categories[entry.category],
            std::string_view(data_->texts[entry.block]).substr(entry.offset, entry.length)};
}

bool ReplacementLog::operator==(const ReplacementLog& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}

} // namespace qm
