// The labelled corpus of the review benchmark: after masking, every label stands where it says,
// the markers are gone, and a label the masking touched is dropped.
#include <gtest/gtest.h>

#include <string>

#include "../tools/review_corpus.h"
#include "base/unicode.h"
#include "mask/pii_remover.h"

namespace {

using qm::tools::RawDocument;

// The code points [start, start + length) of UTF-8 text.
std::string code_points(const std::string& text, std::size_t start, std::size_t length) {
    std::size_t pos = 0, index = 0, begin = 0;
    while (pos < text.size() && index < start + length) {
        if (index == start)
            begin = pos;
        qm::next_code_point(text, pos);
        ++index;
    }
    return index == start + length ? text.substr(begin, pos - begin) : std::string();
}

TEST(ReviewCorpus, LabelsStandWhereTheySayInTheMaskedText) {
    qm::tools::ReviewCorpus corpus(7);
    std::size_t labels = 0, prose = 0;
    for (int i = 0; i < 60; ++i) {
        const RawDocument raw = corpus.next();
        qm::PIIRemover remover;
        const auto doc = qm::tools::resolve_labels(raw, remover.clean_text(raw.text).first);
        // No marker is left (they are private-use code points of plane 15).
        EXPECT_EQ(doc.masked.find("\xF3\xB0"), std::string::npos);
        EXPECT_TRUE(qm::is_valid_utf8(doc.masked));
        for (const auto& label : doc.labels) {
            EXPECT_EQ(code_points(doc.masked, label.start, label.length), label.text);
            EXPECT_EQ(label.text.find('['), std::string::npos) << label.text;
        }
        labels += doc.labels.size();
        prose += doc.prose_only;
        if (doc.prose_only) {
            EXPECT_TRUE(doc.labels.empty());
        }
    }
    EXPECT_GT(labels, 0u);
    EXPECT_GT(prose, 0u);
}

TEST(ReviewCorpus, SameSeedSameCorpus) {
    qm::tools::ReviewCorpus a(11), b(11), c(12);
    const RawDocument first = a.next();
    EXPECT_EQ(first.text, b.next().text);
    EXPECT_NE(first.text, c.next().text);
}

// A passage the masking took after all is no label: the rules did not miss it.
TEST(ReviewCorpus, LabelTheMaskingTookIsDropped) {
    RawDocument raw;
    const auto marker = [](char32_t c) {
        std::string out;
        qm::append_utf8(out, c);
        return out;
    };
    // Label 0 survives; label 1 is a telephone number the masking replaces.
    raw.text = "連絡先：" + marker(0xF0000) + "山本 美咲" + marker(0xF0001) + " 電話 " +
               marker(0xF0002) + "03-1234-5678" + marker(0xF0003) + "\n";
    raw.kinds = {"name", "number"};
    qm::PIIRemover remover;
    const auto doc = qm::tools::resolve_labels(raw, remover.clean_text(raw.text).first);
    EXPECT_EQ(doc.masked, "連絡先：山本 美咲 電話 [電話番号]\n");
    ASSERT_EQ(doc.labels.size(), 1u);
    EXPECT_EQ(doc.labels[0].kind, "name");
    EXPECT_EQ(doc.labels[0].start, 4u);
    EXPECT_EQ(doc.labels[0].length, 5u);
    EXPECT_EQ(doc.labels[0].text, "山本 美咲");
}

} // namespace
