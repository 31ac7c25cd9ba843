// The record key of a new custom preset.
#include <gtest/gtest.h>

#include "settings/record_key.h"

namespace {

// Builds a stored document with one small record under each key. The cases differ only in these
// keys, as the expected results depend on nothing else in the records.
qm::Document records(std::initializer_list<const char*> keys) {
    qm::Document document = qm::Document::object();
    for (const char* key : keys)
        document[key] = {{"name", key}};
    return document;
}

// The name also becomes the GoogleTest case name, so it must be unique and use only letters,
// digits and underscores.
struct KeyCase {
    const char* name;
    qm::Document stored;
    std::int64_t seconds;
    const char* key;
};

class NewRecordKey : public ::testing::TestWithParam<KeyCase> {};

// The plain key is used when free; otherwise suffixes are tried from _2 upwards and the first free
// one wins. With preset_5 and preset_5_3 stored, second 5 gives preset_5_2, not preset_5_4.
TEST_P(NewRecordKey, NeverNamesAStoredRecord) {
    EXPECT_EQ(qm::new_custom_preset_key(GetParam().stored, GetParam().seconds), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewRecordKey,
    ::testing::Values(
        KeyCase{"NothingStored", qm::Document::object(), 1766280000, "preset_1766280000"},
        KeyCase{"OtherSeconds", records({"preset_1766279999"}), 1766280000, "preset_1766280000"},
        KeyCase{"SameSecond", records({"preset_1766280000"}), 1766280000, "preset_1766280000_2"},
        KeyCase{"ThirdInTheSameSecond", records({"preset_1766280000", "preset_1766280000_2"}),
                1766280000, "preset_1766280000_3"},
        // A clock set back reproduces a key of long ago, and the first suffix was taken too.
        KeyCase{"ClockSetBack",
                records({"preset_1700000000_2", "preset_1766280000", "preset_1700000000"}),
                1700000000, "preset_1700000000_3"},
        KeyCase{"GapInSuffixes", records({"preset_5", "preset_5_3"}), 5, "preset_5_2"},
        KeyCase{"UnixEpoch", qm::Document::object(), 0, "preset_0"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
