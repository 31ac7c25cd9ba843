#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/ordered_map.h"
#include "settings/config_manager.h"

namespace qm {

// Custom entries are registered under this prefix and their record key.
inline constexpr std::string_view kCustomKeyPrefix = "custom_";

// The mechanism both registries (presets, document templates) share: built-in entries, then
// the custom records of one map of the settings store, each made into an entry. Lookups never
// load custom records; a listing loads them once; a reload drops every custom entry and loads
// the store's current records. `Entry` has a member `bool is_custom`, set for custom entries.
//
// Thread safety: the entries are guarded by a lock; lookups and listings hand out copies. The
// settings store is read before the lock is taken, so a slow store never holds up a lookup.
template <class Entry>
class CustomRegistry {
public:
    // `read_records` gives the store's records (record key to record, always an object);
    // `from_record` makes an entry of one record (an object, its fields unchecked).
    CustomRegistry(std::function<Document()> read_records,
                   std::function<Entry(const Document&)> from_record)
        : read_records_(std::move(read_records))
        , from_record_(std::move(from_record)) {}
    CustomRegistry(const CustomRegistry&) = delete;
    CustomRegistry& operator=(const CustomRegistry&) = delete;

    // Calls `change` with the entries, under the lock (registering the built-ins).
    template <class Change>
    void edit(Change&& change) {
        const std::lock_guard lock(mutex_);
        change(entries_);
    }

    // Calls `read` with the entries, under the lock; returns what it returns.
    template <class Read>
    auto inspect(Read&& read) const {
        const std::lock_guard lock(mutex_);
        return read(entries_);
    }

    // The entry of `key`. Throws NotFound, whose text names the key and lists the registered
    // ones: "{what} '{key}' が見つかりません。\n利用可能な{what}: ['a', 'b']".
    template <class NotFound>
    Entry get(const std::string& key, std::string_view what) const {
        const std::lock_guard lock(mutex_);
        if (const Entry* entry = entries_.find(key))
            return *entry;
        throw NotFound(std::string(what) + " '" + key + "' が見つかりません。\n" + "利用可能な" +
                       std::string(what) + ": " + entries_.quoted_keys());
    }

    // Adds (or replaces in place) the store's custom records; removes nothing.
    void load_custom() {
        const Document records = read_records_();
        const std::lock_guard lock(mutex_);
        add_custom(records);
    }

    // Every entry in order, the custom ones loaded once.
    OrderedMap<Entry> all() {
        {
            const std::lock_guard lock(mutex_);
            if (custom_loaded_)
                return entries_;
        }
        const Document records = read_records_();
        const std::lock_guard lock(mutex_);
        if (!custom_loaded_)
            add_custom(records);
        return entries_;
    }

    // Drops every custom entry and loads the store's current records.
    void reload_custom() {
        const Document records = read_records_();
        const std::lock_guard lock(mutex_);
        OrderedMap<Entry> kept;
        for (const auto& [key, entry] : entries_)
            if (!entry.is_custom)
                kept.insert_or_assign(key, entry);
        entries_ = std::move(kept);
        add_custom(records);
    }

private:
    // With the lock held. Records that are not objects are skipped.
    void add_custom(const Document& records) {
        if (records.is_object()) {
            for (const auto& [record_key, record] : records.items()) {
                if (!record.is_object())
                    continue;
                Entry entry = from_record_(record);
                entry.is_custom = true;
                entries_.insert_or_assign(std::string(kCustomKeyPrefix) + record_key,
                                          std::move(entry));
            }
        }
        custom_loaded_ = true;
    }

    const std::function<Document()> read_records_;
    const std::function<Entry(const Document&)> from_record_;
    mutable std::mutex mutex_;
    OrderedMap<Entry> entries_;
    bool custom_loaded_ = false;
};

} // namespace qm
