// The PDF module: the text layer of PDF documents, on Poppler.

// Poppler's core API (libpoppler-private-dev): unlike its C++ binding it lets the text extraction
// be stopped in the middle of a page and the document's streams be decoded one by one.
#include <Error.h>
#include <GlobalParams.h>
#include <Object.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <XRef.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/cancellation.h"
#include "base/errors.h"
#include "quillmere_version.h"
#include "read/pdf_module.h"

namespace qm {

namespace {

// Poppler reports through one process-wide callback. Its messages are kept, per thread, for the
// failure message of the document being read, and never reach the console.
thread_local std::string last_poppler_message;

void keep_poppler_message(ErrorCategory, Goffset position, const char* message) {
    last_poppler_message =
        (position >= 0 ? "error (" + std::to_string(position) + "): " : std::string("error: ")) +
        message;
}

std::string failure_with_detail(std::string what) {
    if (!last_poppler_message.empty())
        what += " (" + last_poppler_message + ")";
    return what;
}

std::string size_text(std::uint64_t bytes) {
    if (bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " バイト";
}

std::string seconds_text(std::chrono::milliseconds time) {
    if (time.count() % 1000 == 0)
        return std::to_string(time.count() / 1000) + " 秒";
    return std::to_string(time.count()) + " ミリ秒";
}

// The budget of one document: its deadline, the front end's cancellation flag, and why the work
// was stopped. Every read of the file, every few operators of a page and every character drawn
// asks it; once it has stopped, the file reads as ended, so whatever the extractor is doing
// (inflating, parsing, drawing) runs out at once.
class Budget {
public:
    enum class Stop { none, cancelled, time, characters, font_changes };

    Budget(const PdfLimits& limits, const CancellationToken* cancel)
        : limits_(limits)
        , cancel_(cancel)
        , deadline_(std::chrono::steady_clock::now() + limits.time_limit) {}

    const PdfLimits& limits() const { return limits_; }
    bool stopped() const { return stop_ != Stop::none; }

    // Asks the cancellation flag and the clock; true when the work must stop.
    bool check() {
        if (stop_ == Stop::none) {
            if (is_cancelled(cancel_))
                stop_ = Stop::cancelled;
            else if (std::chrono::steady_clock::now() >= deadline_)
                stop_ = Stop::time;
        }
        return stopped();
    }

    // Counts bytes read from the file and checks every few KiB; true when the work must stop.
    bool note_read(std::size_t bytes) {
        since_check_ += bytes;
        if (since_check_ < 4096)
            return stopped();
        since_check_ = 0;
        return check();
    }

    void stop(Stop why) {
        if (stop_ == Stop::none)
            stop_ = why;
    }

    // Throws the failure of a stop (page: the page being read, counted from 1).
    void throw_if_stopped(int page) const {
        switch (stop_) {
        case Stop::none:
            return;
        case Stop::cancelled:
            throw Cancelled(kReadingCancelled);
        case Stop::time:
            throw Error("処理時間が上限（" + seconds_text(limits_.time_limit) +
                        "）を超えたため中止しました");
        case Stop::characters:
            throw Error(std::to_string(page) + "ページ目の文字数が上限（" +
                        std::to_string(limits_.max_page_characters) +
                        " 文字）を超えるため読み込みません");
        case Stop::font_changes:
            throw Error(std::to_string(page) + "ページ目のフォントの切り替えが上限（" +
                        std::to_string(limits_.max_page_font_changes) +
                        " 回）を超えるため読み込みません");
        }
    }

private:
    PdfLimits limits_;
    const CancellationToken* cancel_;
    std::chrono::steady_clock::time_point deadline_;
    Stop stop_ = Stop::none;
    std::size_t since_check_ = 0;
};

// The document's bytes in memory, as Poppler's memory stream reads them, except that every read
// goes through the budget and a stopped budget reads as the end of the file.
class BudgetedStream : public BaseStream {
public:
    BudgetedStream(const char* buffer, Goffset start, Goffset length, Object&& dict, Budget& budget)
        : BaseStream(std::move(dict), length)
        , buffer_(buffer)
        , start_(start)
        , length_(length)
        , end_(buffer + start + length)
        , next_(buffer + start)
        , budget_(budget) {}

    BaseStream* copy() override {
        return new BudgetedStream(buffer_, start_, length_, dict.copy(), budget_);
    }

    Stream* makeSubStream(Goffset start, bool limited, Goffset length, Object&& dict) override {
        const Goffset sub_length =
            (!limited || start + length > start_ + length_) ? start_ + length_ - start : length;
        return new BudgetedStream(buffer_, start, sub_length, std::move(dict), budget_);
    }

    StreamKind getKind() const override { return strWeird; }
    void reset() override { next_ = buffer_ + start_; }
    void close() override {}

    int getChar() override {
        if (next_ >= end_ || budget_.note_read(1))
            return EOF;
        return *next_++ & 0xff;
    }

    int lookChar() override {
        if (next_ >= end_ || budget_.stopped())
            return EOF;
        return *next_ & 0xff;
    }

    Goffset getPos() override { return next_ - buffer_; }

    void setPos(Goffset position, int direction = 0) override {
        Goffset at = direction >= 0 ? position : start_ + length_ - position;
        if (at < start_)
            at = start_;
        else if (at > start_ + length_)
            at = start_ + length_;
        next_ = buffer_ + at;
    }

    Goffset getStart() override { return start_; }

    void moveStart(Goffset delta) override {
        start_ += delta;
        length_ -= delta;
        next_ = buffer_ + start_;
    }

    int getUnfilteredChar() override { return getChar(); }
    void unfilteredReset() override { reset(); }

private:
    bool hasGetChars() override { return true; }

    int getChars(int count, unsigned char* out) override {
        if (count <= 0 || next_ >= end_ || budget_.note_read(static_cast<std::size_t>(count)))
            return 0;
        const int n = end_ - next_ < count ? static_cast<int>(end_ - next_) : count;
        std::memcpy(out, next_, static_cast<std::size_t>(n));
        next_ += n;
        return n;
    }

    const char* buffer_;
    Goffset start_;
    Goffset length_;
    const char* end_;
    const char* next_;
    Budget& budget_;
};

bool abort_check(void* budget) {
    return static_cast<Budget*>(budget)->check();
}

void append_text(void* text, const char* bytes, int length) {
    static_cast<std::string*>(text)->append(bytes, static_cast<std::size_t>(length));
}

// The extractor's text output in the order the page draws it, counting the characters drawn and
// the font changes.
class BudgetedTextOutput : public TextOutputDev {
public:
    BudgetedTextOutput(std::string& text, Budget& budget)
        : TextOutputDev(&append_text, &text, false, 0, true, false)
        , budget_(budget) {}

    void drawChar(GfxState* state, double x, double y, double dx, double dy, double origin_x,
                  double origin_y, CharCode code, int bytes, const Unicode* unicode,
                  int unicode_length) override {
        if (budget_.stopped())
            return;
        if (++drawn_ > budget_.limits().max_page_characters) {
            budget_.stop(Budget::Stop::characters);
            return;
        }
        TextOutputDev::drawChar(state, x, y, dx, dy, origin_x, origin_y, code, bytes, unicode,
                                unicode_length);
    }

    void updateFont(GfxState* state) override {
        if (budget_.stopped())
            return;
        if (++font_changes_ > budget_.limits().max_page_font_changes) {
            budget_.stop(Budget::Stop::font_changes);
            return;
        }
        TextOutputDev::updateFont(state);
    }

private:
    Budget& budget_;
    std::uint64_t drawn_ = 0;
    std::uint64_t font_changes_ = 0;
};

// Whether a stream holds an image: the text layer never decodes those.
bool holds_image(Dict* dict) {
    if (dict->lookup("Subtype").isName("Image"))
        return true;
    const auto image_codec = [](const Object& name) {
        return name.isName("DCTDecode") || name.isName("DCT") || name.isName("JPXDecode") ||
               name.isName("JBIG2Decode") || name.isName("CCITTFaxDecode") || name.isName("CCF");
    };
    const Object filter = dict->lookup("Filter");
    if (image_codec(filter))
        return true;
    if (filter.isArray())
        for (int i = 0; i < filter.arrayGetLength(); ++i)
            if (image_codec(filter.arrayGet(i)))
                return true;
    return false;
}

// Decodes every stream of the document once (images aside), counting the bytes, and throws when
// they go beyond the limit. Encrypted streams are decrypted first, as for the extraction.
void check_decoded_size(PDFDoc& document, Budget& budget) {
    XRef* xref = document.getXRef();
    const std::uint64_t limit = budget.limits().max_decoded_bytes;
    std::uint64_t decoded = 0;
    std::vector<unsigned char> buffer(64 * 1024);
    for (int number = 0; number < xref->getNumObjects() && !budget.check(); ++number) {
        XRefEntry* entry = xref->getEntry(number, false);
        if (!entry || entry->type != xrefEntryUncompressed)
            continue; // objects inside object streams are never streams themselves
        Object object = xref->fetch(number, entry->gen);
        if (!object.isStream() || holds_image(object.streamGetDict()))
            continue;
        Stream* stream = object.getStream();
        stream->reset();
        for (int got;
             (got = stream->doGetChars(static_cast<int>(buffer.size()), buffer.data())) > 0;) {
            decoded += static_cast<std::uint64_t>(got);
            if (decoded > limit) {
                stream->close();
                throw Error("展開後のデータが上限（" + size_text(limit) +
                            "）を超えるため読み込みません");
            }
        }
        stream->close();
    }
    budget.throw_if_stopped(0);
}

// Page text as the extractor gives it (UTF-8, unchecked). It ends every line with a line feed and
// the page with a form feed, its page separator; both terminators of the page's end are dropped,
// so a page's text is its lines joined by line feeds.
std::string page_text(std::string text) {
#ifdef _WIN32
    // Poppler ends its lines with CR LF on Windows; the text is the same as elsewhere.
    std::string::size_type kept = 0;
    for (std::string::size_type i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            text[kept++] = text[i];
    text.resize(kept);
#endif
    if (!text.empty() && text.back() == '\f')
        text.pop_back();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::vector<std::string> page_texts(std::string file, const CancellationToken* cancel,
                                    const PdfLimits& limits) {
    // The extractor's settings (text encoding UTF-8), for as long as the document is open.
    const GlobalParamsIniter extractor_settings(keep_poppler_message);
    last_poppler_message.clear();
    Budget budget(limits, cancel);

    // The document reads `file` in place; it ends before `file` does.
    auto document = std::make_unique<PDFDoc>(new BudgetedStream(
        file.data(), 0, static_cast<Goffset>(file.size()), Object(objNull), budget));
    budget.throw_if_stopped(0);
    if (!document->isOk()) {
        // A password-protected document does not open; its pages must not be touched.
        if (document->getErrorCode() == errEncrypted)
            throw Error("パスワードで保護されたPDFは読み込めません");
        throw Error(failure_with_detail("PDFを開けませんでした"));
    }
    check_decoded_size(*document, budget);

    const int count = document->getNumPages();
    std::vector<std::string> pages;
    pages.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (int number = 1; number <= count; ++number) {
        budget.check();
        budget.throw_if_stopped(number);
        if (!document->getPage(number))
            throw Error(
                failure_with_detail(std::to_string(number) + "ページ目を読み込めませんでした"));
        std::string text;
        BudgetedTextOutput output(text, budget);
        document->displayPage(&output, number, 72, 72, 0, false, true, false, &abort_check,
                              &budget);
        budget.throw_if_stopped(number);
        pages.push_back(page_text(std::move(text)));
    }
    return pages;
}

const PdfModule kModule{{sizeof(PdfModule), QM_VERSION}, page_texts};

} // namespace

} // namespace qm

extern "C" QM_MODULE_EXPORT const qm::ModuleTable* quillmere_pdf_module() {
    return &qm::kModule.header;
}
