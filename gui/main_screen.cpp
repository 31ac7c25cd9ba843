// The main screen: file selection, options, the process button, the status line and the result
// area; the processing run and the generation step.
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "base/diagnostics.h"
#include "base/display_text.h"
#include "generate/failure_explanation.h"
#include "gui/generation_card.h"
#include "gui/material_icon.h"
#include "gui/medical_summarizer_app.h"
#include "gui/page.h"
#include "gui/palette.h"
#include "gui/result_card.h"
#include "gui/run_worker.h"
#include "gui/toggle_switch.h"
#include "gui/widgets_util.h"
#include "prompt/preset_options.h"
#include "run/app_context.h"
#include "run/send_history.h"

namespace qm::gui {

namespace fs = std::filesystem;

namespace {

// The button's text tells which mode a run will use. Both the build and the mode switch choose
// between these two, so the text and confirmation_mode stay in step.
const QString kReviewButtonText = QStringLiteral("🔍 個人情報削除を確認");
const QString kDirectButtonText = QStringLiteral("個人情報を削除して要約作成");

// The name is also the style's id selector, which keeps the border on this frame and off the
// widgets inside it.
QFrame* make_section(const char* name) {
    auto* box = new QFrame;
    box->setObjectName(name);
    box->setStyleSheet(QStringLiteral("#%1 { border: 1px solid %2; border-radius: 10px; }")
                           .arg(name, colour::kBorder));
    return box;
}

QVBoxLayout* section_column(QWidget* section) {
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(10);
    return column;
}

// Goes through UTF-16 so that Japanese names do not depend on the system's narrow encoding.
QString file_name_of(const fs::path& path) {
    return QString::fromStdU16String(path.filename().u16string());
}

// Paths compared as the platform compares them, without resolving links.
bool same_path(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
    // Letter case is ignored here: C:\Docs\A.txt and c:\docs\a.txt count as one file.
    return QString::fromStdU16String(a.u16string())
               .compare(QString::fromStdU16String(b.u16string()), Qt::CaseInsensitive) == 0;
#else
    // Elsewhere A.txt and a.txt stay two files.
    return a == b;
#endif
}

} // namespace

// Rebuilds the whole screen from state the application keeps: the selection, the mode and the
// stored preset. The sections are made first and put on the page afterwards, because several of
// them exist as members that the build functions fill in.
void MedicalSummarizerApp::_build_ui() {
    page->clear();
    // Resets the pointers to the widgets of the previous result, which the handlers test before
    // use.
    clear_result_area();
    create_file_picker();

    QWidget* title_row = build_title_row();
    QWidget* file_section = build_file_section();
    QWidget* options = build_options_section();
    build_process_controls();

    page->add(title_row);
    page->add(make_divider());
    page->add(file_section);
    page->add(options);
    page->add(process_button);
    page->add(error_explanation_);
    page->add(status_text);
    page->add(saved_location_);
    page->add(make_divider());
    page->add(result_container);

    // The tab order is set after the widgets are on the page, since Qt links two widgets only when
    // they share a window.
    QWidget::setTabOrder(settings_button_, pick_button_);
    QWidget::setTabOrder(pick_button_, confirmation_toggle);
    QWidget::setTabOrder(confirmation_toggle, preset_dropdown);
    QWidget::setTabOrder(preset_dropdown, process_button);
    QWidget::setTabOrder(process_button, status_text);
    // The button has no member of its own and is found by object name, so the name here and in
    // build_saved_location must match.
    QWidget::setTabOrder(status_text, saved_location_->findChild<QWidget*>("open_folder_button"));
    // The rebuilt screen shows the selection the application still holds; its rows take
    // their place between the settings button and the file selection area.
    if (!selected_files.empty())
        _update_file_list();
    // Fresh buttons start enabled; this brings them in line with the selection and with a run that
    // may be under way.
    update_process_button();
    page->refresh();
    // Where results go when that is not beside the program, said on the first main screen of
    // the start that made the folder.
    if (const std::string& notice = context_.config().output_notice();
        !notice.empty() && !output_notice_shown_) {
        // Marked before showing, so later rebuilds of the screen do not repeat the notice.
        output_notice_shown_ = true;
        _show_snack_bar(QString::fromStdString(notice));
    }
}

// Each build has its own file-open dialog; the one of the previous build goes.
void MedicalSummarizerApp::create_file_picker() {
    // Deletion is deferred so that a dialog still delivering a signal is not destroyed in the
    // middle of it.
    if (file_picker)
        file_picker->deleteLater();
    file_picker = new QFileDialog(page, QStringLiteral("ファイルを選択してください"));
    file_picker->setObjectName("file_picker");
    file_picker->setFileMode(QFileDialog::ExistingFiles);
    // Both letter cases are listed because matching the filter can depend on case.
    file_picker->setNameFilter(QStringLiteral("対応ファイル (*.txt *.pdf *.jpg *.jpeg *.png *.TXT "
                                              "*.PDF *.JPG *.JPEG *.PNG)"));
    connect(file_picker, &QFileDialog::filesSelected, this,
            [this](const QStringList& files) { _on_file_picker_result(files); });
    // Cancelling reaches the same handler as a choice, with nullopt in place of a list.
    connect(file_picker, &QFileDialog::rejected, this,
            [this] { _on_file_picker_result(std::nullopt); });
}

// The title and, at the other end, the settings button.
QWidget* MedicalSummarizerApp::build_title_row() {
    auto* title_row = new QWidget;
    title_row->setObjectName("title_row");
    auto* title_layout = new QHBoxLayout(title_row);
    title_layout->setContentsMargins(0, 0, 0, 0);
    auto* title = make_label(QStringLiteral("Quillmere"), 28, true, colour::kPrimary);
    title->setObjectName("title");
    title_layout->addWidget(title);
    title_layout->addStretch(1);
    auto* settings = make_icon_button("settings", QStringLiteral("設定"), colour::kPrimary);
    settings->setObjectName("settings_button");
    connect(settings, &QToolButton::clicked, this,
            [this] { _show_settings_screen(QStringLiteral("api")); });
    title_layout->addWidget(settings);
    // Kept as a member because it starts the tab chain of the file rows and is disabled during a
    // run.
    settings_button_ = settings;
    return title_row;
}

// The heading, the file list (empty when built) and the file selection area.
QWidget* MedicalSummarizerApp::build_file_section() {
    auto* file_section = make_section("file_section");
    auto* file_column = section_column(file_section);
    auto* files_heading = make_label(QStringLiteral("📄 読み込んだファイル:"), 16, true);
    files_heading->setObjectName("files_heading");
    file_column->addWidget(files_heading);
    // The rows have a container of their own, so _update_file_list can replace them without
    // touching the heading or the selection area.
    file_list = new QWidget;
    file_list->setObjectName("file_list");
    auto* list_layout = new QVBoxLayout(file_list);
    list_layout->setContentsMargins(0, 0, 0, 0);
    list_layout->setSpacing(5);
    file_column->addWidget(file_list);
    file_column->addWidget(build_file_selection_area());
    return file_section;
}

QWidget* MedicalSummarizerApp::build_file_selection_area() {
    auto* drop_area = new QFrame;
    drop_area->setObjectName("file_selection_area");
    drop_area->setFixedHeight(180);
    apply_surface(
        drop_area, QStringLiteral("#file_selection_area"), surface::kSelectionArea,
        QStringLiteral("border: 2px solid %1; border-radius: 10px;").arg(colour::kBorder));
    auto* drop_column = new QVBoxLayout(drop_area);
    drop_column->setSpacing(10);
    drop_column->setAlignment(Qt::AlignCenter);
    auto* upload_icon = new MaterialIconLabel("cloud_upload", 48, QColor(colour::kPrimary));
    upload_icon->setObjectName("upload_icon");
    drop_column->addWidget(upload_icon, 0, Qt::AlignHCenter);
    auto* choose =
        make_label(QStringLiteral("ファイルを選択してください"), 16, true, colour::kPrimary);
    choose->setObjectName("upload_heading");
    drop_column->addWidget(choose, 0, Qt::AlignHCenter);
    auto* kinds =
        make_label(QStringLiteral("txt, pdf, jpg, png に対応"), 12, false, colour::kSecondary);
    kinds->setObjectName("upload_kinds");
    drop_column->addWidget(kinds, 0, Qt::AlignHCenter);
    auto* pick = make_raised_button(QStringLiteral("📁 ファイルを選択"), "upload_file",
                                    surface::kPrimaryButton);
    pick->setObjectName("pick_files_button");
    connect(pick, &QPushButton::clicked, this, [this] { open_file_dialog(); });
    pick_button_ = pick;
    drop_column->addWidget(pick, 0, Qt::AlignHCenter);
    return drop_area;
}

// The confirmation switch and the preset drop-down.
QWidget* MedicalSummarizerApp::build_options_section() {
    auto* options = make_section("options_section");
    auto* options_column = section_column(options);
    auto* mode_heading = make_label(QStringLiteral("⚙️ 動作モード:"), 16, true);
    mode_heading->setObjectName("mode_heading");
    options_column->addWidget(mode_heading);
    confirmation_toggle = new ToggleSwitch(
        QStringLiteral("確認モード（個人情報削除を目視確認してから要約作成）"), colour::kPrimary);
    confirmation_toggle->setObjectName("confirmation_toggle");
    // The switch shows the mode that runs use, also after a rebuild.
    confirmation_toggle->setChecked(confirmation_mode);
    // Connected after the switch got its value, so restoring the mode does not run the handler as
    // if the user had switched.
    connect(confirmation_toggle, &QCheckBox::toggled, this,
            &MedicalSummarizerApp::_on_toggle_confirmation_mode);
    options_column->addWidget(confirmation_toggle);
    options_column->addWidget(make_divider());
    auto* preset_heading = make_label(QStringLiteral("📝 プリセット選択:"), 16, true);
    preset_heading->setObjectName("preset_heading");
    options_column->addWidget(preset_heading);
    auto* preset_label = make_label(QStringLiteral("プリセット"), 12, false, colour::kPrimary);
    preset_label->setObjectName("preset_label");
    options_column->addWidget(preset_label);
    // Must come before the next lines: it creates the drop-down that they give a label and place
    // in the column.
    build_preset_dropdown();
    preset_label->setBuddy(preset_dropdown);
    options_column->addWidget(preset_dropdown);
    return options;
}

// The registry's options; the stored current preset is the value.
void MedicalSummarizerApp::build_preset_dropdown() {
    preset_dropdown = new QComboBox;
    preset_dropdown->setObjectName("preset_dropdown");
    preset_dropdown->setFixedWidth(500);
    preset_dropdown->setMinimumHeight(40);
    preset_dropdown->setAccessibleDescription(QStringLiteral("プリセット"));
    // Each item shows the option's text and carries its key as data. Lookups and saving go by the
    // key, so two options with equal texts remain distinct.
    for (const PresetOption& option : preset_options(context_.presets()))
        preset_dropdown->addItem(QString::fromStdString(option.text),
                                 QString::fromStdString(option.key));
    const QString stored = QString::fromStdString(context_.config_manager().get_current_preset());
    // findData gives -1 for a key without an option, and setting index -1 leaves the drop-down
    // with nothing selected rather than on its first item.
    const int stored_index = preset_dropdown->findData(stored);
    preset_dropdown->setCurrentIndex(stored_index);
    // A stored key without an option (a custom preset since deleted) stays the drop-down's
    // value, so the next run reports it as not found.
    preset_dropdown->setProperty("qm_value", stored);
    // Connected last on purpose. Adding the first item to an empty combo box already moves the
    // index to 0, and with the handler attached that would save the first preset over the stored
    // one.
    connect(preset_dropdown, &QComboBox::currentIndexChanged, this,
            &MedicalSummarizerApp::_on_preset_changed);
}

// The process button, the status line and the (empty) result area.
void MedicalSummarizerApp::build_process_controls() {
    // Text and icon follow the current mode at build time; _on_toggle_confirmation_mode changes
    // the same pair later.
    process_button = make_raised_button(confirmation_mode ? kReviewButtonText : kDirectButtonText,
                                        confirmation_mode ? "search" : "play_arrow",
                                        surface::kPrimaryButton, 50);
    process_button->setObjectName("process_button");
    connect(process_button, &QPushButton::clicked, this, &MedicalSummarizerApp::_on_process);

    // Shown above the status line when a failure comes with advice.
    error_explanation_ = make_label(QString(), 14, true, colour::kText);
    error_explanation_->setObjectName("error_explanation");
    error_explanation_->setWordWrap(true);
    error_explanation_->setAccessibleDescription(QStringLiteral("error_explanation"));
    error_explanation_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A hidden widget takes no room in the column, so the status line moves up until there is
    // advice to show.
    error_explanation_->hide();

    status_text = make_label(QString(), 14, false, colour::kSecondary);
    status_text->setObjectName("status_text");
    status_text->setWordWrap(true);
    status_text->setAccessibleDescription(QStringLiteral("status_text"));
    // Not a tab stop, but the focus goes here when a run starts (the process button it leaves
    // is disabled), so the reader follows the progress and the outcome.
    status_text->setFocusPolicy(Qt::ClickFocus);
    status_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    build_saved_location();

    // Stays empty until a run or a review fills it. clear_result_area empties it again but keeps
    // the container, so its place on the page is fixed.
    result_container = new QWidget;
    result_container->setObjectName("result_container");
    auto* result_layout = new QVBoxLayout(result_container);
    result_layout->setContentsMargins(0, 0, 0, 0);
    result_layout->setSpacing(15);
}

// Where the last result file went: its path, selectable, and a button that opens its folder in
// the desktop's file manager. Hidden until a file is saved.
void MedicalSummarizerApp::build_saved_location() {
    saved_location_ = new QWidget;
    saved_location_->setObjectName("saved_location");
    auto* row = new QHBoxLayout(saved_location_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* path = make_label(QString(), 12, false, colour::kCount);
    path->setObjectName("saved_path_text");
    path->setWordWrap(true);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setAccessibleDescription(QStringLiteral("saved_path_text"));
    row->addWidget(path, 1);
    auto* open = make_raised_button(QStringLiteral("フォルダを開く"), "folder_open",
                                    surface::kSecondaryButton, 32);
    open->setObjectName("open_folder_button");
    connect(open, &QPushButton::clicked, this, [this] {
        // The folder is read at the moment of the click, so this one connection serves whichever
        // file was saved last. Before the first save the property is empty and the click does
        // nothing.
        const QString folder = saved_location_->property("qm_folder").toString();
        if (!folder.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    });
    row->addWidget(open);
    saved_location_->hide();
}

// Fills the row that build_saved_location made and shows it. For /out/a.txt the line reads 保存先:
// /out/a.txt and the stored folder is /out. Without a built row the call does nothing.
void MedicalSummarizerApp::show_saved_location(const fs::path& file) {
    if (!saved_location_)
        return;
    const QString shown = QString::fromStdU16String(file.u16string());
    const QString line = QStringLiteral("保存先: %1").arg(shown);
    saved_location_->findChild<QLabel*>("saved_path_text")->setText(line);
    // The path line is no tab stop: the button says which file's folder it opens.
    saved_location_->findChild<QWidget*>("open_folder_button")->setAccessibleDescription(line);
    saved_location_->setProperty("qm_folder",
                                 QString::fromStdU16String(file.parent_path().u16string()));
    saved_location_->show();
}

// Opens the dialog without waiting for it; the choice arrives later through the signals connected
// in create_file_picker. Exceptions are caught here because Qt does not support them leaving a
// slot, and the user sees the reason in a snack bar.
void MedicalSummarizerApp::open_file_dialog() {
    print_diagnostic(QStringLiteral("ファイル選択ボタンがクリックされました").toStdString());
    try {
        if (!file_picker)
            throw std::runtime_error("file dialog missing");
        // Starts where the last added file was found. With no such folder the dialog keeps its own
        // directory.
        if (!last_folder_.empty())
            file_picker->setDirectory(QString::fromStdU16String(last_folder_.u16string()));
        file_picker->open();
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        print_diagnostic(QStringLiteral("ファイルピッカーエラー: %1").arg(error).toStdString());
        _show_snack_bar(QStringLiteral("ファイル選択エラー: %1").arg(error));
    }
}

// Adds the chosen files to the selection, in the order given, and never replaces it. A cancelled
// or empty choice leaves the selection, the rows and the buttons as they are.
void MedicalSummarizerApp::_on_file_picker_result(const std::optional<QStringList>& files) {
    if (!files || files->isEmpty()) {
        print_diagnostic(QStringLiteral("ファイルが選択されませんでした").toStdString());
        return;
    }
    print_diagnostic(
        QStringLiteral("%1個のファイルが選択されました").arg(files->size()).toStdString());
    for (const QString& file : *files) {
        const fs::path path(file.toStdU16String());
        // With an error code, exists does not throw: a path that cannot be examined is skipped
        // like a missing one and the rest are still added.
        std::error_code error;
        if (!fs::exists(path, error))
            continue;
        // The check runs against the growing list, so a duplicate within one choice is caught too.
        // With a and b selected, choosing b and c gives a, b, c.
        const bool known = std::any_of(selected_files.begin(), selected_files.end(),
                                       [&](const fs::path& p) { return same_path(p, path); });
        if (known)
            continue;
        selected_files.push_back(path);
        // Set for files really added, so choosing a known file again does not change where the
        // dialog opens next.
        last_folder_ = path.parent_path();
        print_diagnostic(
            QStringLiteral("ファイルを追加: %1").arg(file_name_of(path)).toStdString());
    }
    _update_file_list();
    update_process_button();
    page->refresh();
}

// Throws away the rows and builds them anew. It must follow each change of selected_files, because
// the remove buttons hold positions in that list.
void MedicalSummarizerApp::_update_file_list() {
    if (!file_list)
        return;
    auto* layout = static_cast<QVBoxLayout*>(file_list->layout());
    // A row's remove button may be the sender: the rows go once its click is handled.
    clear_layout(layout);
    if (selected_files.empty()) {
        auto* empty = make_label(QStringLiteral("（ファイルが選択されていません）"), 14, false,
                                 colour::kPlaceholder);
        empty->setObjectName("file_list_empty");
        layout->addWidget(empty);
        return;
    }
    // The tab chain is threaded through the rows: for two files it runs from the settings button
    // to the first remove button, the second, and then the pick button.
    QWidget* previous = settings_button_;
    for (std::size_t row = 0; row < selected_files.size(); ++row) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("file_row_%1").arg(row));
        auto* row_layout = new QHBoxLayout(line);
        row_layout->setContentsMargins(0, 0, 0, 0);
        row_layout->setSpacing(10);
        row_layout->addWidget(new MaterialIconLabel("description", 20, QColor(colour::kFileIcon)));
        auto* name = make_label(file_name_of(selected_files[row]), 14);
        name->setObjectName("file_name");
        // The row shows the bare file name; the tooltip gives the full path, which tells apart
        // files of the same name in different folders.
        name->setToolTip(QString::fromStdU16String(selected_files[row].u16string()));
        row_layout->addWidget(name, 1);
        auto* remove = make_icon_button("delete", QStringLiteral("削除"), colour::kRemoveIcon);
        remove->setObjectName("remove_file_button");
        // The remove buttons all share one name, so the description says which file each belongs
        // to.
        remove->setAccessibleDescription(name->text());
        // The position is captured by value and holds until the list next changes, when
        // remove_file has the rows rebuilt.
        connect(remove, &QToolButton::clicked, this, [this, row] { remove_file(row); });
        row_layout->addWidget(remove);
        layout->addWidget(line);
        if (previous)
            QWidget::setTabOrder(previous, remove);
        previous = remove;
    }
    if (previous && pick_button_)
        QWidget::setTabOrder(previous, pick_button_);
}

// Removing row 1 of a, b, c leaves a, c, and the rebuilt button of c then carries 1. A position
// past the end, as from a click on a row already replaced, removes nothing but still refreshes the
// screen.
void MedicalSummarizerApp::remove_file(std::size_t row) {
    if (row < selected_files.size())
        selected_files.erase(selected_files.begin() + static_cast<std::ptrdiff_t>(row));
    _update_file_list();
    update_process_button();
    page->refresh();
}

// The one place where the buttons' enabled state is decided, from the selection and
// run_under_way_. Call it after changing either. Pointers are tested because the review's button
// exists only part of the time.
void MedicalSummarizerApp::update_process_button() {
    if (process_button)
        process_button->setEnabled(!selected_files.empty() && !run_under_way_);
    if (create_summary_button)
        create_summary_button->setEnabled(!run_under_way_);
    // The main screen stays while its run is under way.
    if (settings_button_)
        settings_button_->setEnabled(!run_under_way_);
}

// Returns the selected item's key. With no item selected it falls back to the key kept in
// qm_value, so a stored key that has no option is still passed on; without a drop-down the key is
// empty.
std::string MedicalSummarizerApp::current_preset_key() const {
    if (!preset_dropdown)
        return {};
    const QVariant data = preset_dropdown->currentIndex() >= 0
                              ? preset_dropdown->currentData()
                              : preset_dropdown->property("qm_value");
    return data.toString().toStdString();
}

// A negative index means that nothing is selected and is ignored, which keeps the stored key from
// being overwritten with an empty one.
void MedicalSummarizerApp::_on_preset_changed(int index) {
    if (!preset_dropdown || index < 0)
        return;
    const QString key = preset_dropdown->itemData(index).toString();
    preset_dropdown->setProperty("qm_value", key);
    context_.config_manager().save_current_preset(key.toStdString());
}

void MedicalSummarizerApp::_on_toggle_confirmation_mode(bool on) {
    confirmation_mode = on;
    if (process_button) {
        process_button->setText(on ? kReviewButtonText : kDirectButtonText);
        // The accessible name is set apart from the text, so it has to follow it or a screen
        // reader would announce the former mode.
        process_button->setAccessibleName(process_button->text());
        set_button_icon(process_button, on ? "search" : "play_arrow", QColor(colour::kWhite));
    }
    page->refresh();
}

// Without a colour the text alone changes; with one, both are set together.
void MedicalSummarizerApp::set_status(const QString& text, const std::optional<QColor>& colour) {
    if (!status_text)
        return;
    if (colour)
        set_label(status_text, text, *colour);
    else
        status_text->setText(text);
}

// Marks the run as under way and puts away the advice and saved path of the previous one, so an
// old outcome cannot be taken for the new run's.
void MedicalSummarizerApp::begin_run() {
    run_under_way_ = true;
    if (error_explanation_)
        error_explanation_->hide();
    if (saved_location_)
        saved_location_->hide();
    // The focus moves before update_process_button disables the pressed button; the other way
    // round Qt would pass it on to the next widget in the tab order.
    if (status_text)
        status_text->setFocus(Qt::OtherFocusReason);
    update_process_button();
}

// Returns the screen to idle and drops a generation still waiting to start, so the next run does
// not inherit it.
void MedicalSummarizerApp::end_run() {
    run_under_way_ = false;
    pending_generation_ = false;
    update_process_button();
    page->refresh();
    // Emitted last, so that receivers find the flags and buttons already in their idle state.
    emit run_finished();
}

// The pointers are cleared before the widgets go, and even when there is no container. Handlers
// that run later, such as on_answer_text, then see null instead of a widget that has been removed.
void MedicalSummarizerApp::clear_result_area() {
    generation_card_ = nullptr;
    search_field = nullptr;
    search_result_text = nullptr;
    masked_text_field = nullptr;
    create_summary_button = nullptr;
    suspects_panel = nullptr;
    if (!result_container)
        return;
    clear_layout(result_container->layout());
}

// First half of the work: reads and masks the files, after which on_masked decides between review
// and generation. A click during a run, or with no files selected, is ignored.
void MedicalSummarizerApp::_on_process() {
    if (run_under_way_ || selected_files.empty())
        return;
    begin_run();
    clear_result_area();
    set_status(QStringLiteral("処理中..."));
    page->refresh();
    // The mode shown when the run starts decides whether it stops for review.
    const bool review = confirmation_mode;
    // The job gets its own copy, because the rows and the pick button can still change the
    // selection while it runs.
    const std::vector<fs::path> files = selected_files;
    // The job does not touch widgets itself. It hands the masked document to on_masked through
    // post, and the lambda owns that document, so it outlives the job's local variable.
    worker_->start([this, files, review](Run& run, RunWorker& worker) {
        MaskedDocument document = run.read_and_mask(files);
        worker.post(
            [this, document = std::move(document), review] { on_masked(document, review); });
    });
}

// Turns the run's stages into status lines. The generating stage also puts up the card into which
// the streamed text goes.
void MedicalSummarizerApp::on_stage_started(RunStage stage) {
    switch (stage) {
    case RunStage::reading:
        set_status(QStringLiteral("📖 ファイルを読み込み中..."));
        break;
    case RunStage::masking:
        set_status(QStringLiteral("🔒 個人情報を削除中..."));
        break;
    case RunStage::generating:
        set_status(QStringLiteral("🤖 AI要約を生成中..."));
        show_generation_card();
        break;
    case RunStage::formatting:
        set_status(QStringLiteral("📝 テキストを整形中..."));
        break;
    // Saving keeps the formatting line; on_saved writes the outcome once the files exist.
    case RunStage::saving:
        break;
    }
    page->refresh();
}

// Shows a failure in the status line, with advice above it when there is some. It does not end the
// run: run_under_way_ is left to end_run.
void MedicalSummarizerApp::on_run_failed(const QString& message) {
    // A failure may quote a provider's text: its control characters are shown as escapes.
    const QString shown = QString::fromStdString(with_visible_controls(message.toStdString()));
    set_status(QStringLiteral("❌ エラー: %1").arg(shown), QColor(colour::kError));
    if (error_explanation_) {
        // The advice is looked up with the message as it came, since the escapes put into the
        // shown copy could keep it from being recognised.
        const auto advice = explain_generation_failure(message.toStdString());
        error_explanation_->setText(advice ? QString::fromStdString(*advice) : QString());
        error_explanation_->setVisible(advice.has_value());
    }
    page->refresh();
    // The whole message in view, the advice above it.
    page->scroll_into_view(error_explanation_ && error_explanation_->isVisible()
                               ? static_cast<QWidget*>(error_explanation_)
                               : static_cast<QWidget*>(status_text));
    // The focus moves to the message so that keyboard and screen reader users land on it.
    if (status_text)
        status_text->setFocus(Qt::OtherFocusReason);
}

void MedicalSummarizerApp::on_masked(const MaskedDocument& document, bool review) {
    // Kept because generation reads the masked text from here, in both modes, and not from the
    // document.
    cleaned_text = document.text;
    // With review the text is shown and nothing further is scheduled here. Without it, a flag asks
    // for generation, which cannot start from inside this job.
    if (review) {
        set_status(QStringLiteral("✅ 個人情報の削除が完了しました（確認してください）"),
                   QColor(colour::kPrimary));
        page->refresh();
        masked_places_ = document.places;
        _show_masked_text_with_summary(QString::fromStdString(document.text),
                                       QString::fromStdString(document.report));
        return;
    }
    // Generation starts as soon as the masking job has ended.
    pending_generation_ = true;
}

// Second half of the work: generates from cleaned_text with the chosen preset, then saves. In
// direct mode the run begun by _on_process may still be marked as under way; otherwise a new one
// begins here.
void MedicalSummarizerApp::_execute_summary_generation() {
    if (!run_under_way_)
        begin_run();
    // Key and text are copied before the job starts, so a change of preset or text on the screen
    // does not affect a request already made.
    const std::string key = current_preset_key();
    const std::string text = cleaned_text;
    // Must be reset before starting: while it is set, on_answer_text, on_generated and on_saved
    // drop whatever they receive, and a cancelled run would silence the next one.
    generation_cancelled_ = false;
    // Emptied first, so that when the preset is unknown the card does not carry the title of the
    // previous generation.
    generating_title_.clear();
    try {
        generating_title_ = QString::fromStdString(context_.presets().get_preset(key).name);
    } catch (const std::exception&) {
        // The generation reports the unknown preset itself.
    }
    const bool started = worker_->start([this, text, key](Run& run, RunWorker& worker) {
        // The answer's text so far, shown in the generation card as it streams in.
        const auto on_text = [this, &worker](const std::string& so_far) {
            // The text is converted into a copy at once, because the reference is not held beyond
            // this callback.
            worker.post([this, shown = QString::fromStdString(so_far)] { on_answer_text(shown); });
        };
        SummaryResult result = run.generate(text, key, on_text);
        // Posted before saving, so the answer can be on the screen even when writing the files
        // fails.
        worker.post([this, result] { on_generated(result); });
        if (result.error)
            return;
        // The saved paths are taken as UTF-8. Building them from plain char strings would use the
        // system's code page on Windows and garble Japanese names.
        std::vector<fs::path> saved;
        for (const auto& [kind, path] : run.save(result))
            saved.push_back(fs::path(std::u8string(path.begin(), path.end())));
        worker.post([this, saved] { on_saved(saved); });
    });
    // A refused start has no job to finish later, so the run is ended here; otherwise the buttons
    // would stay disabled.
    if (!started)
        end_run();
}

// Replaces whatever the result area holds, such as a review, with the streaming card. The title
// was set by _execute_summary_generation before the job began.
void MedicalSummarizerApp::show_generation_card() {
    if (!result_container)
        return;
    clear_result_area();
    auto* card = new GenerationCard(generating_title_, surface::kResultCard.background);
    connect(card, &GenerationCard::cancel_requested, this,
            &MedicalSummarizerApp::_on_cancel_generation);
    result_container->layout()->addWidget(card);
    // Stored after the clearing above, which sets this pointer to null.
    generation_card_ = card;
    page->refresh();
}

// Text can still arrive after a cancel or after the card was replaced; the two tests drop it.
void MedicalSummarizerApp::on_answer_text(const QString& text) {
    if (generation_cancelled_ || !generation_card_)
        return;
    generation_card_->set_text(text);
    page->refresh();
}

// Works once per generation. run_under_way_ stays set, so a new run cannot begin until end_run has
// been called for this one.
void MedicalSummarizerApp::_on_cancel_generation() {
    if (!run_under_way_ || generation_cancelled_)
        return;
    // The request stops now; what the worker still posts for it is dropped.
    generation_cancelled_ = true;
    // The flag is already set at this point, so anything delivered as a result of cancelling is
    // dropped by the handlers.
    worker_->cancel();
    clear_result_area();
    set_status(
        QStringLiteral("⏹ 生成を中止しました（結果は保存していません）"),
        QColor(colour::kSecondary));
    page->refresh();
}

void MedicalSummarizerApp::on_generated(const SummaryResult& result) {
    if (generation_cancelled_)
        return;
    // Stored even when it carries an error, so summary_result describes the latest generation that
    // was not cancelled.
    summary_result = result;
    if (result.error) {
        // The streaming card goes first, so a partial answer does not stand below the error.
        clear_result_area();
        on_run_failed(QString::fromStdString(*result.error));
        return;
    }
    _show_results();
}

// Swaps the streaming card for the finished one. When there is no result, or its content is
// missing or empty, the area is left blank; the clearing happens in either case.
void MedicalSummarizerApp::_show_results() {
    clear_result_area();
    if (!summary_result || !summary_result->content || summary_result->content->empty() ||
        !result_container)
        return;
    auto* card = _create_result_card(QString::fromStdString(summary_result->preset_name),
                                     QString::fromStdString(*summary_result->content),
                                     surface::kResultCard.background);
    card->set_usage(QString::fromStdString(
        token_usage_text(summary_result->input_tokens, summary_result->output_tokens)));
    result_container->layout()->addWidget(card);
    // The status line stands just above the result area, so the outcome comes into view together
    // with the place where the card begins.
    page->scroll_into_view(status_text);
    // The answer is what the user wants next.
    if (auto* content = card->findChild<QWidget*>("result_card_content"))
        content->setFocus(Qt::OtherFocusReason);
}

// Reports the number of files and shows the location of the first. Two files, /out/a.txt and
// /out/b.txt, give a count of 2 and the path of a.txt; an empty list gives a count of 0 and leaves
// the location row alone.
void MedicalSummarizerApp::on_saved(const std::vector<fs::path>& files) {
    if (generation_cancelled_)
        return;
    set_status(QStringLiteral("✅ 完了しました！ (%1件のファイルを保存)").arg(files.size()),
               QColor(colour::kSuccess));
    if (!files.empty())
        show_saved_location(files.front());
    page->refresh();
}

} // namespace qm::gui
