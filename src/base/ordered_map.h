#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qm {

// Insertion-ordered map from text key to value; replacing a key keeps its position. Entries stay
// in a vector in their order; an index from key to position makes lookup and insertion constant
// time, so loading many entries (thousands of custom presets) stays linear.
template <class Value>
class OrderedMap {
public:
    using value_type = std::pair<std::string, Value>;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    const Value* find(std::string_view key) const {
        const auto it = index_.find(std::string(key));
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    void insert_or_assign(const std::string& key, Value value) {
        const auto [it, inserted] = index_.try_emplace(key, entries_.size());
        if (!inserted) {
            entries_[it->second].second = std::move(value);
            return;
        }
        try {
            entries_.emplace_back(key, std::move(value));
        } catch (...) {
            index_.erase(it);
            throw;
        }
    }
    void clear() {
        entries_.clear();
        index_.clear();
    }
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
    std::unordered_map<std::string, std::size_t> index_; // key to position in entries_
};

} // namespace qm
