// Emptying a layout of the screens: at once out of the widget tree, deleted later or at once.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "gui/widgets_util.h"

using namespace qm::gui;

class WidgetsUtilTest : public QObject {
    Q_OBJECT
private slots:
    void later_takes_widgets_out_at_once_and_deletes_them_after_the_event();
    void now_deletes_at_once();
    void keeps_the_last_items_asked_for();
};

namespace {

struct Column {
    QWidget root;
    QVBoxLayout* layout = new QVBoxLayout(&root);
    QPointer<QLabel> first = new QLabel("first");
    QPointer<QPushButton> nested_button = new QPushButton("nested");
    QPointer<QLabel> last = new QLabel("last");

    Column() {
        first->setObjectName("first");
        nested_button->setObjectName("nested_button");
        last->setObjectName("last");
        layout->addWidget(first);
        auto* row = new QHBoxLayout;
        row->addWidget(nested_button);
        layout->addLayout(row);
        layout->addSpacing(10);
        layout->addWidget(last);
    }
};

} // namespace

void WidgetsUtilTest::later_takes_widgets_out_at_once_and_deletes_them_after_the_event() {
    Column column;
    // Pressed from a button that the clearing removes, as a row's remove button does.
    QObject::connect(column.nested_button, &QPushButton::clicked, &column.root,
                     [&column] { clear_layout(column.layout); });
    column.nested_button->click();
    QCOMPARE(column.layout->count(), 0);
    QVERIFY(!column.root.findChild<QWidget*>("first"));
    QVERIFY(!column.root.findChild<QWidget*>("nested_button"));
    QVERIFY(column.first && column.nested_button); // not yet deleted
    QVERIFY(column.first->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!column.first && !column.nested_button && !column.last);
}

void WidgetsUtilTest::now_deletes_at_once() {
    Column column;
    clear_layout(column.layout, Disposal::now);
    QCOMPARE(column.layout->count(), 0);
    QVERIFY(!column.first && !column.nested_button && !column.last);
}

void WidgetsUtilTest::keeps_the_last_items_asked_for() {
    Column column;
    clear_layout(column.layout, Disposal::now, 1);
    QCOMPARE(column.layout->count(), 1);
    QVERIFY(!column.first && !column.nested_button);
    QVERIFY(column.last);
    QCOMPARE(column.layout->itemAt(0)->widget(), column.last.data());
}

QTEST_MAIN(WidgetsUtilTest)
#include "test_widgets_util.moc"
