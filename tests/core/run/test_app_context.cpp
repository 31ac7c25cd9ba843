// The application context's suspect detector: made on first use, once, for every caller and
// thread; a dictionary that cannot be loaded fails every call alike.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "run/app_context.h"
#include "test_support.h"

namespace fs = std::filesystem;
using qm::Suspect;
using qm::SuspectKind;

namespace {

TEST(AppContextSuspectDetector, OneDetectorServesEveryCaller) {
    const qm::test::TempDir dir;
    qm::AppContext context(qm::test::isolated_startup(dir.path()));

    // Several threads asking at once for the first time still get one detector.
    std::vector<const qm::SuspectDetector*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &context.suspect_detector(); });
    for (auto& thread : threads)
        thread.join();
    for (const auto* detector : seen)
        EXPECT_EQ(detector, seen.front());
    EXPECT_EQ(&context.shared_suspect_detector()->get(), seen.front());

    EXPECT_EQ(context.suspect_detector().find_suspects("付き添いの高橋さん"),
              (std::vector<Suspect>{{5, 2, SuspectKind::Name, "高橋"}}));
}

TEST(AppContextSuspectDetector, TheSharedDetectorOutlivesTheContext) {
    const qm::test::TempDir dir;
    auto context = std::make_unique<qm::AppContext>(qm::test::isolated_startup(dir.path()));
    const std::shared_ptr<qm::SharedSuspectDetector> shared = context->shared_suspect_detector();
    context.reset();
    EXPECT_EQ(shared->get().find_suspects("付き添いの高橋さん").size(), 1u);
}

TEST(AppContextSuspectDetector, ADictionaryThatCannotLoadFailsEveryCallAlike) {
    const qm::test::TempDir dir;
    qm::AppContextOptions options = qm::test::isolated_startup(dir.path());
    options.dictionary_dir = dir.path() / "no-dictionary";
    qm::AppContext context(options);

    const std::string first = qm::test::error_message([&] { context.suspect_detector(); });
    EXPECT_EQ(first.rfind("形態素解析の辞書を読み込めません: ", 0), 0u) << first;
    // The first failure is reported again, even once a dictionary appears there.
    fs::create_directories(*options.dictionary_dir);
    EXPECT_EQ(qm::test::error_message([&] { context.suspect_detector(); }), first);
    // The rest of the context is not affected.
    EXPECT_FALSE(context.presets().get_all_presets().empty());
}

} // namespace
