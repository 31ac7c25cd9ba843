#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

// Insertion-ordered map from text key to value; replacing a key keeps its position. The
// registries hold a handful of entries, so a linear search is the simplest right choice.
template <class Value>
class OrderedMap {
public:
    using value_type = std::pair<std::string, Value>;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    const Value* find(std::string_view key) const {
        for (const auto& entry : entries_)
            if (entry.first == key)
                return &entry.second;
        return nullptr;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    void insert_or_assign(const std::string& key, Value value) {
        for (auto& entry : entries_)
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        entries_.emplace_back(key, std::move(value));
    }
    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    // The keys in order, each in single quotes, separated by ", ", in square brackets:
    // the list that the lookup failures show.
    std::string quoted_keys() const {
        std::string list = "[";
        for (const auto& entry : entries_) {
            if (list.size() > 1)
                list += ", ";
            list += '\'' + entry.first + '\'';
        }
        return list + "]";
    }

private:
    std::vector<value_type> entries_;
};

} // namespace qm
