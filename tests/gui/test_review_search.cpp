// The review screen's position logic: occurrences, context, deletion and stale hits, all counted
// in code points over UTF-16 text.
#include <QTest>

#include "gui/review_search.h"

using qm::gui::CodePointText;
using qm::gui::ReviewSearch;

using Positions = std::vector<long long>;
Q_DECLARE_METATYPE(Positions)

namespace {

QString repeat(const QString& unit, int count) {
    return unit.repeated(count);
}

} // namespace

class TestReviewSearch : public QObject {
    Q_OBJECT
private slots:
    void occurrences_data();
    void occurrences();
    void context_data();
    void context();
    void removal_data();
    void removal();
    void staleHits_data();
    void staleHits();
    void describesHitInThreeLines();
};

void TestReviewSearch::occurrences_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    QTest::addColumn<Positions>("expected");
    QTest::newRow("two hits") << "田中さんと田中"
                              << "田中" << Positions{0, 5};
    QTest::newRow("overlapping") << "あああ"
                                 << "ああ" << Positions{0, 1};
    QTest::newRow("case matters") << "ABC abc"
                                  << "abc" << Positions{4};
    QTest::newRow("width not folded") << "ＡＢＣ"
                                      << "ABC" << Positions{};
    QTest::newRow("kana not folded") << "タナカ"
                                     << "たなか" << Positions{};
    QTest::newRow("none") << "さんと"
                          << "田中" << Positions{};
    QTest::newRow("empty word") << "田中"
                                << "" << Positions{};
    QTest::newRow("after a non-BMP character") << "𠮷野家の𠮷田"
                                               << "𠮷" << Positions{0, 4};
    QTest::newRow("overlapping non-BMP") << "😀😀😀"
                                         << "😀😀" << Positions{0, 1};
    QTest::newRow("word after emoji") << "😀田中😀田中"
                                      << "田中" << Positions{1, 4};
}

void TestReviewSearch::occurrences() {
    QFETCH(QString, text);
    QFETCH(QString, word);
    QFETCH(Positions, expected);
    QCOMPARE(ReviewSearch::find_occurrences(text, word), expected);
}

void TestReviewSearch::context_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    QTest::addColumn<long long>("position");
    QTest::addColumn<QString>("expected");
    // 400 characters with the hit at 120: the context runs from 70 up to, not including, 172.
    const QString long_text = repeat("あ", 120) + "田中" + repeat("い", 278);
    QTest::newRow("middle of a long text")
        << long_text << "田中" << 120LL << long_text.mid(70, 102);
    QTest::newRow("whole short text") << "田中さんと田中"
                                      << "田中" << 5LL << "田中さんと田中";
    // Code points, not UTF-16 units: 60 non-BMP characters before the hit, 50 of them shown.
    const QString wide = repeat("😀", 60) + "田中" + repeat("𠮷", 60);
    QTest::newRow("non-BMP around the hit")
        << wide << "田中" << 60LL << repeat("😀", 50) + "田中" + repeat("𠮷", 50);
}

void TestReviewSearch::context() {
    QFETCH(QString, text);
    QFETCH(QString, word);
    QFETCH(long long, position);
    QFETCH(QString, expected);
    const CodePointText view_text(text);
    const auto view = ReviewSearch::view(view_text, word, Positions{position}, 0);
    QVERIFY(view.has_value());
    QCOMPARE(view->context, expected);
    QCOMPARE(view->position, position);
}

void TestReviewSearch::removal_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    QTest::addColumn<long long>("index");
    QTest::addColumn<QString>("expected_text");
    QTest::addColumn<Positions>("expected_hits");
    QTest::addColumn<long long>("expected_index");
    QTest::newRow("first of two") << "田中さんと田中"
                                  << "田中" << 0LL << "さんと田中" << Positions{3} << 0LL;
    QTest::newRow("last of two") << "田中さんと田中"
                                 << "田中" << 1LL << "田中さんと" << Positions{0} << 0LL;
    QTest::newRow("middle of three") << "田中a田中b田中"
                                     << "田中" << 1LL << "田中ab田中" << Positions{0, 4} << 1LL;
    QTest::newRow("non-BMP word") << "𠮷田と𠮷田"
                                  << "𠮷田" << 0LL << "と𠮷田" << Positions{1} << 0LL;
    QTest::newRow("after emoji") << "😀😀田中😀田中"
                                 << "田中" << 1LL << "😀😀田中😀" << Positions{2} << 0LL;
    // Overlapping hits: the later one moves off its occurrence (before the text's start).
    QTest::newRow("overlapping") << "あああ"
                                 << "ああ" << 0LL << "あ" << Positions{-1} << 0LL;
}

void TestReviewSearch::removal() {
    QFETCH(QString, text);
    QFETCH(QString, word);
    QFETCH(long long, index);
    QFETCH(QString, expected_text);
    QFETCH(Positions, expected_hits);
    QFETCH(long long, expected_index);
    Positions hits = ReviewSearch::find_occurrences(text, word);
    const auto removal = ReviewSearch::remove_current(CodePointText(text), word, hits, index);
    QString edited = text;
    edited.remove(removal.utf16_start, removal.utf16_length);
    QCOMPARE(edited, expected_text);
    QCOMPARE(hits, expected_hits);
    QCOMPARE(index, expected_index);
}

void TestReviewSearch::staleHits_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    QTest::addColumn<Positions>("hits");
    QTest::addColumn<long long>("index");
    QTest::addColumn<bool>("searched_again");
    QTest::addColumn<Positions>("expected_hits");
    QTest::addColumn<long long>("expected_index");
    QTest::newRow("up to date") << "田中と田中"
                                << "田中" << Positions{0, 3} << 1LL << false << Positions{0, 3}
                                << 1LL;
    QTest::newRow("text edited before the hits")
        << "X田中と田中"
        << "田中" << Positions{0, 3} << 1LL << true << Positions{1, 4} << 1LL;
    QTest::newRow("word changed") << "田中と田中"
                                  << "と" << Positions{0, 3} << 0LL << true << Positions{2} << 0LL;
    QTest::newRow("overlap moved before the start")
        << "ああ"
        << "ああ" << Positions{-1, 0} << 0LL << true << Positions{0} << 0LL;
    QTest::newRow("past the end") << "あ"
                                  << "あ" << Positions{5} << 0LL << true << Positions{0} << 0LL;
    QTest::newRow("word gone") << "さんと"
                               << "田中" << Positions{0} << 0LL << true << Positions{} << 0LL;
    QTest::newRow("empty word") << "田中"
                                << "" << Positions{0} << 0LL << true << Positions{} << 0LL;
    QTest::newRow("index outside the list")
        << "田中と田中"
        << "田中" << Positions{0, 3} << 7LL << false << Positions{0, 3} << 1LL;
}

void TestReviewSearch::staleHits() {
    QFETCH(QString, text);
    QFETCH(QString, word);
    QFETCH(Positions, hits);
    QFETCH(long long, index);
    QFETCH(bool, searched_again);
    QFETCH(Positions, expected_hits);
    QFETCH(long long, expected_index);
    QCOMPARE(ReviewSearch::refresh(CodePointText(text), word, hits, index), searched_again);
    QCOMPARE(hits, expected_hits);
    QCOMPARE(index, expected_index);
}

void TestReviewSearch::describesHitInThreeLines() {
    const CodePointText text(QStringLiteral("田中さんと田中"));
    const auto view = ReviewSearch::view(text, "田中", Positions{0, 5}, 0);
    QVERIFY(view.has_value());
    QCOMPARE(ReviewSearch::describe(*view),
             QStringLiteral("🔍 1/2件目\n位置: 0文字目\n周辺: ...田中さんと田中..."));
}

QTEST_APPLESS_MAIN(TestReviewSearch)
#include "test_review_search.moc"
