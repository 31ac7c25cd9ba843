#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "generate/summarizer.h"
#include "prompt/custom_preset_form.h"
#include "run/run.h"
#include "settings/api_settings_entry.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "gui/restore_panel.h"
#include "gui/suspects_panel.h"
#include "gui/toggle_switch.h"

namespace qm {
class AppContext;
}

namespace qm::gui {

class GenerationCard;
class Page;
class ResultCard;
class RunWorker;

// The desktop application: owns the page's screens and the state of the user interface. Its
// operations live in one source file per screen (main_screen.cpp, review_screen.cpp, ...).
//
// Work is never done on the UI thread: reading, recognition, masking, the provider request and
// saving run on the worker, and the screens follow its progress. One run at a time: while a run
// or a generation is under way the process button and the review screen's confirm button are
// disabled and their handlers refuse to start another.
class MedicalSummarizerApp : public QObject {
    Q_OBJECT
public:
    MedicalSummarizerApp(Page* page, AppContext& context, QObject* parent = nullptr);
    ~MedicalSummarizerApp() override;

    // Page and state.
    Page* page;
    std::vector<std::filesystem::path> selected_files;
    std::string cleaned_text;
    std::optional<SummaryResult> summary_result;
    bool confirmation_mode = true;
    std::vector<long long> search_results;
    long long current_search_index = 0;

    // Controls the handlers change; null until their screen is built, and again once it is gone.
    QPointer<QFileDialog> file_picker;
    QPointer<QWidget> file_list;
    QPointer<QComboBox> preset_dropdown;
    QPointer<ToggleSwitch> confirmation_toggle;
    QPointer<QPushButton> process_button;
    QPointer<QLabel> status_text;
    QPointer<QWidget> result_container;
    QPointer<QLineEdit> search_field;
    QPointer<QLabel> search_result_text;
    QPointer<QPlainTextEdit> masked_text_field;
    QPointer<QPushButton> create_summary_button;
    QPointer<SuspectsPanel> suspects_panel;
    QPointer<RestorePanel> restore_panel; // "元に戻す" of the review screen

    // Shell (medical_summarizer_app.cpp).
    bool _check_config();
    void _show_snack_bar(const QString& message);
    ResultCard* _create_result_card(const QString& title, const QString& content,
                                    const QString& background);

    // Main screen (main_screen.cpp).
    void _build_ui();
    // The dialog's result: the picked paths, or nothing when it was cancelled.
    void _on_file_picker_result(const std::optional<QStringList>& files);
    void _update_file_list();
    void _on_preset_changed(int index);
    void _on_toggle_confirmation_mode(bool on);
    void _on_process();
    void _execute_summary_generation();
    void _show_results();

    // Review screen (review_screen.cpp).
    void _show_masked_text_with_summary(const QString& masked_text, const QString& report);
    void _on_search();
    void _on_prev_search();
    void _on_next_search();
    void _show_search_result();
    void _on_delete_current_match();
    void _on_create_summary_after_confirmation();
    // "送信内容を確認": the request the confirm button would send, in a dialog.
    void _on_preview_request();
    // Review assist: a row of the suspects panel chosen (its text is searched), and its
    // "すべて削除" button (every occurrence of the text leaves the editor).
    void _on_suspect_chosen(const QString& text);
    void _on_delete_all_suspect(const QString& text);

    // Initial setup and settings screens (settings_screen.cpp). The tab is "api" or "preset".
    void _show_initial_setup();
    void _show_settings_screen(const QString& tab = QStringLiteral("api"));
    QWidget* _create_api_settings_content();
    // Custom preset screens (preset_screens.cpp).
    QWidget* _create_custom_preset_content();
    // The editor for the record key, or for a new preset when there is none.
    void _show_preset_editor(const std::optional<std::string>& record_key = std::nullopt);
    // Whether a save of the API settings is waiting for the credential store (its screen's
    // buttons are disabled meanwhile).
    bool api_settings_save_under_way() const;

    // The cancel button of the generation card: the request stops at once, nothing is saved.
    void _on_cancel_generation();

    // Whether a run or a generation is under way.
    bool run_under_way() const { return run_under_way_; }
    // Stops the work under way and waits for its thread at most `limit`; true when it ended.
    bool stop_run(std::chrono::milliseconds limit);
    RunWorker& worker() { return *worker_; }
    AppContext& context() { return context_; }

signals:
    // A run or generation has ended (successfully or not); for tests and tools.
    void run_finished();
    // The suspects panel and the editor's marks show the suspects of the editor's text.
    void suspects_updated();

private:
    // Sections of the main screen (main_screen.cpp).
    void create_file_picker();
    QWidget* build_title_row();
    QWidget* build_file_section();
    QWidget* build_file_selection_area();
    QWidget* build_options_section();
    void build_preset_dropdown();
    void build_process_controls();
    void build_saved_location();

    // Sections of the review screen (review_screen.cpp).
    struct SearchBar;
    ResultCard* build_removal_summary(const QString& report);
    SuspectsPanel* build_suspects_panel();
    QWidget* build_review_panel(const QString& masked_text, SearchBar& bar);
    QLayout* build_search_bar(SearchBar& bar);
    QWidget* build_masked_text_editor(const QString& masked_text);
    QWidget* build_confirm_button();
    QWidget* build_preview_button();
    void chain_review_tab_order(ResultCard* summary, const SearchBar& bar);

    void install_shortcuts();
    void open_file_dialog();
    std::string current_preset_key() const;
    void remove_file(std::size_t row);
    void set_status(const QString& text, const std::optional<QColor>& colour = std::nullopt);
    void update_process_button();
    void begin_run();
    void end_run();
    void on_stage_started(RunStage stage);
    void on_run_failed(const QString& message);
    void on_masked(const MaskedDocument& document, bool review);
    void on_generated(const SummaryResult& result);
    void on_saved(const std::vector<std::filesystem::path>& files);
    void show_saved_location(const std::filesystem::path& file);
    void on_answer_text(const QString& text);
    void show_generation_card();
    void clear_result_area();
    QString editor_text() const;
    void set_search_line(const QString& text, const QColor& colour);

    // Settings screens (settings_screen.cpp, preset_screens.cpp).
    ApiSettingsSaveResult save_api_settings(const ApiSettingsEntry& entry,
                                            const std::vector<QPointer<QWidget>>& busy);
    void set_settings_tab(const QString& tab);
    void rebuild_preset_list(QWidget* list);
    QWidget* build_preset_card(const CustomPresetEntry& entry, QWidget* list);
    struct PresetEditorFields;
    PresetEditorFields build_preset_fields(QVBoxLayout* column, const CustomPresetForm& form);
    QWidget* build_preset_editor_buttons(const std::optional<std::string>& record_key,
                                         const PresetEditorFields& fields);
    void delete_custom_preset(const std::string& record_key, QWidget* list);
    QPointer<QPushButton> api_tab_button_;
    QPointer<QPushButton> preset_tab_button_;
    QPointer<QWidget> settings_content_;
    bool saving_api_settings_ = false;

    AppContext& context_;
    RunWorker* worker_;
    std::shared_ptr<SharedSuspectDetector> suspect_detector_; // the context's, for every review
    bool run_under_way_ = false;
    // Whether the main screen has said what start-up had to say about the results folder.
    bool output_notice_shown_ = false;
    bool pending_generation_ = false;   // generation follows when the masking job ends
    bool generation_cancelled_ = false; // results of a cancelled generation are dropped
    QString generating_title_;          // the preset's name while its answer is generated
    QPointer<GenerationCard> generation_card_;
    QPointer<QWidget> preview_button_; // "送信内容を確認" of the review screen
    // Where the replacements of the last masking stand, for the next review screen; the
    // screen takes them over, so the removed texts live as long as it does.
    MaskedPlaces masked_places_;
    QPointer<QWidget> settings_button_; // first and last of the file section in the tab order
    QPointer<QWidget> pick_button_;
    QPointer<QLabel> error_explanation_; // what to do about a failure, above the status line
    QPointer<QWidget> saved_location_;   // where the result file went, with its folder button
    std::filesystem::path last_folder_;  // where the file dialog opens
};

} // namespace qm::gui
