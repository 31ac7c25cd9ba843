// A secret service that accepts the connection and never answers: saving the initial setup
// gives up within the credential store's bounded wait with "設定の保存に失敗しました: {reason}",
// the window keeps processing events meanwhile, and nothing is saved. A process of its own: the
// session bus address must be set before anything in the process uses D-Bus.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <QElapsedTimer>
#include <QTimer>

#include "settings_fixture.h"

using namespace qm;
using qm::test::type_into;
using qm::test::Window;

namespace {
int g_listener = -1;
}

class UnansweredStoreTest : public QObject {
    Q_OBJECT
private slots:
    void setup_save_fails_within_the_bound();
};

void UnansweredStoreTest::setup_save_fails_within_the_bound() {
    QVERIFY(g_listener >= 0);
    qm::test::clear_provider_environment();
    auto store = std::make_shared<KeychainCredentialStore>(std::chrono::milliseconds(1500),
                                                           "Quillmere-gui-test-unanswered");
    Window w(store);
    QVERIFY(w.find("initial_setup"));
    type_into(w.find<QLineEdit>("anthropic_key_field"), "sk-ant-FAKE-unanswered");

    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        if (w.app->api_settings_save_under_way())
            QVERIFY(!w.find<QPushButton>("setup_save_button")->isEnabled());
    });
    ticker.start(50);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(w.find<QPushButton>("setup_save_button"), Qt::LeftButton);
    WAIT_FOR_SAVE(w);
    const qint64 elapsed = clock.elapsed();

    QVERIFY2(w.snack().startsWith(
                 QStringLiteral("設定の保存に失敗しました: 資格情報ストアが応答しませんでした")),
             qPrintable(w.snack()));
    QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
    // Events went on while the store was waited for.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    QVERIFY(w.find("initial_setup"));
    QVERIFY(w.find<QPushButton>("setup_save_button")->isEnabled());
    QCOMPARE(w.find<QLineEdit>("anthropic_key_field")->text(),
             QStringLiteral("sk-ant-FAKE-unanswered"));
    QVERIFY(!w.store().config_exists());
}

int main(int argc, char** argv) {
    qm::test::TempDir dir;
    const std::string path = (dir.path() / "bus").string();
    g_listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (g_listener < 0 || path.size() >= sizeof address.sun_path)
        return 1;
    std::strcpy(address.sun_path, path.c_str());
    if (bind(g_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(g_listener, 16) != 0)
        return 1;
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("KDE_FULL_SESSION");
    QApplication application(argc, argv);
    UnansweredStoreTest test;
    const int status = QTest::qExec(&test, argc, argv);
    close(g_listener);
    return status;
}

#include "test_settings_unanswered_store.moc"
